#!/usr/bin/env python3
"""Start-up time and memory of the program against a bare WebKitGTK window, in one run.

Usage (under a display and a session bus): startup.py PROGRAM BARE_WINDOW [STARTS]

Each start gets a fresh home. The program's time is from its start to the first answered
wallet_state (its test hook reports it); the bare window's, from its start to its one-line page
loaded. Starts alternate between the two so that a busy machine disturbs both alike. Memory is
the proportional set size (PSS) of the process and every process below it (the web engine's
helpers), read once each has answered. Prints the medians and their ratio / difference.
"""
import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def pss_kib(pid):
    total = 0
    for process in descendants(pid):
        try:
            with open(f"/proc/{process}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def one_start(program, ready_prefix):
    root = tempfile.mkdtemp(prefix="orvex-bench-")
    for folder in ("home", "data", "state", "tmp"):
        os.makedirs(os.path.join(root, folder))
    ours, theirs = socket.socketpair()
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")}
    env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data", XDG_STATE_HOME=f"{root}/state",
               TMPDIR=f"{root}/tmp", ORVEX_TEST_HOOK_FD=str(theirs.fileno()), LIBGL_ALWAYS_SOFTWARE="1")
    started = time.monotonic()
    process = subprocess.Popen([program], env=env, pass_fds=[theirs.fileno()],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    buffer = b""
    elapsed = None
    deadline = started + 120
    while elapsed is None and time.monotonic() < deadline:
        readable, _, _ = select.select([ours], [], [], deadline - time.monotonic())
        if not readable:
            break
        chunk = ours.recv(65536)
        if not chunk:
            break
        buffer += chunk
        for line in buffer.split(b"\n")[:-1]:
            if line.startswith(ready_prefix):
                elapsed = time.monotonic() - started
                break
        buffer = buffer.rsplit(b"\n", 1)[-1]
    memory = pss_kib(process.pid) if elapsed is not None else None
    process.kill()
    process.wait()
    ours.close()
    shutil.rmtree(root, ignore_errors=True)
    if elapsed is None:
        sys.exit(f"bench: {program} never reported {ready_prefix!r}")
    return elapsed, memory


def main():
    program, bare = sys.argv[1], sys.argv[2]
    starts = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    ours, baseline = [], []
    one_start(bare, b"ready")  # warm the caches of the web engine's files once
    for _ in range(starts):
        ours.append(one_start(program, b"reply orvex://localhost wallet_state "))
        baseline.append(one_start(bare, b"ready"))
    time_ours = statistics.median(t for t, _ in ours)
    time_bare = statistics.median(t for t, _ in baseline)
    mem_ours = statistics.median(m for _, m in ours) / 1024
    mem_bare = statistics.median(m for _, m in baseline) / 1024
    print(f"start-up to first wallet_state: {time_ours * 1000:.0f} ms; bare window: {time_bare * 1000:.0f} ms; "
          f"ratio {time_ours / time_bare:.3f} (target at most 1.15); medians of {starts} starts")
    print(f"memory (PSS with web processes): {mem_ours:.1f} MB; bare window: {mem_bare:.1f} MB; "
          f"difference {mem_ours - mem_bare:+.1f} MB (target at most +10 MB)")


if __name__ == "__main__":
    main()
