#!/usr/bin/env python3
"""Start-up time and memory of the program against a bare WebKitGTK window, in one run.

Usage (under a display and a session bus): startup.py PROGRAM BARE_WINDOW DIST [STARTS]

Each start gets a fresh home. The program's time is from its start to the first answered
wallet_state (its test hook reports it); the bare window's, from its start to its one-line page
loaded. Beside them the bare window shows the built interface (DIST) with a fixed wallet of its
own answering the page (its time: to the first wallet_state answered): the page's cost without
the program. BENCH_PAGES names those interface variants, comma-separated, each a screen
(starting, onboarding, workspace) with options joined by "+": "never" (no compositing), "flat"
(no shadows or filters), "static" (the painted markup again, without script). Default:
"onboarding".

Starts go round the variants in turn so that a busy machine disturbs all alike. Memory is the
proportional set size (PSS) of the process and every process below it (the web engine's
helpers), read SETTLE seconds (default 2) after each is ready, once the page has painted.
Prints the medians and the ratios / differences against the bare window, then every process's
PSS split into anonymous, file-backed and shared memory, and its largest mappings.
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

SETTLE = float(os.environ.get("SETTLE", "2"))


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


def rollup(pid):
    """{Pss, Pss_Anon, Pss_File, Pss_Shmem} of one process, in KiB."""
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem"):
                fields[name] = int(rest.split()[0])
    return fields


def mappings(pid):
    """PSS in KiB per mapping name: the file's path, or [heap], [anon] and the like."""
    sizes = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            first = line.split(None, 5)
            if "-" in first[0] and len(first) >= 5 and not first[0].endswith(":"):
                name = first[5].strip() if len(first) > 5 else "[anon]"
                if name.startswith("/memfd:"):
                    name = "[memfd " + name[len("/memfd:"):].split(" (")[0] + "]"
            elif first[0] == "Pss:":
                sizes[name] = sizes.get(name, 0) + int(first[1])
    return sizes


def process_name(pid):
    with open(f"/proc/{pid}/comm") as f:
        name = f.read().strip()
    return {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}.get(name, name)


def measure(pid):
    """{role: (rollup, mappings)} of the process and those below it."""
    found = {}
    for process in descendants(pid):
        try:
            role = "window" if process == pid else process_name(process)
            found[role] = (rollup(process), mappings(process))
        except OSError:
            pass
    return found


def one_start(command, ready_prefix):
    root = tempfile.mkdtemp(prefix="orvex-bench-")
    for folder in ("home", "data", "state", "tmp"):
        os.makedirs(os.path.join(root, folder))
    ours, theirs = socket.socketpair()
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")}
    env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data", XDG_STATE_HOME=f"{root}/state",
               TMPDIR=f"{root}/tmp", ORVEX_TEST_HOOK_FD=str(theirs.fileno()), LIBGL_ALWAYS_SOFTWARE="1")
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, pass_fds=[theirs.fileno()],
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
    memory = None
    if elapsed is not None:
        # The page paints its screen after the answer; memory is read once that has settled.
        time.sleep(SETTLE)
        memory = measure(process.pid)
    process.kill()
    process.wait()
    ours.close()
    shutil.rmtree(root, ignore_errors=True)
    if elapsed is None:
        sys.exit(f"bench: {command} never reported {ready_prefix!r}")
    return elapsed, memory


def total(memory, field="Pss"):
    return sum(fields.get(field, 0) for fields, _ in memory.values())


def main():
    program, bare, dist = sys.argv[1], sys.argv[2], sys.argv[3]
    starts = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    variants = {"program": ([program], b"reply orvex://localhost wallet_state "), "bare window": ([bare], b"ready")}
    for page in filter(None, os.environ.get("BENCH_PAGES", "onboarding").split(",")):
        screen, *extras = page.split("+")
        command = [bare, "--interface", dist, "--screen", screen]
        for extra in extras:
            command += {"never": ["--acceleration", "never"], "flat": ["--flat"], "static": ["--static"]}[extra]
        variants[f"interface {page}"] = (command, b"ready")
    one_start([bare], b"ready")  # warm the caches of the web engine's files once
    results = {name: [] for name in variants}
    for _ in range(starts):
        for name, (command, prefix) in variants.items():
            results[name].append(one_start(command, prefix))

    def median_time(name):
        return statistics.median(t for t, _ in results[name])

    def median_mb(name, role=None, field="Pss"):
        values = []
        for _, memory in results[name]:
            if role is None:
                values.append(total(memory, field))
            else:
                values.append(memory.get(role, ({}, {}))[0].get(field, 0))
        return statistics.median(values) / 1024

    base_time, base_mem, base_own = median_time("bare window"), median_mb("bare window"), median_mb("bare window", "window")
    print(f"medians of {starts} starts; memory read {SETTLE:g} s after ready")
    for name in variants:
        t, m, own = median_time(name), median_mb(name), median_mb(name, "window")
        spread = [t2 for t2, _ in results[name]]
        print(f"{name:28s} start-up {t * 1000:6.0f} ms (range {min(spread) * 1000:.0f}-{max(spread) * 1000:.0f}) "
              f"ratio {t / base_time:.3f}; PSS {m:6.1f} MB ({m - base_mem:+.1f}); own process {own:5.1f} MB ({own - base_own:+.1f})")
    t, m, own = median_time("program"), median_mb("program"), median_mb("program", "window")
    print(f"program: start-up ratio {t / base_time:.3f} (target at most 1.10); PSS with web processes "
          f"{m - base_mem:+.1f} MB (target at most +25 MB); own process {own - base_own:+.1f} MB (target at most +8 MB)")

    print("\nPSS per process, MB (medians): total = anonymous + file-backed + shared memory")
    for name in variants:
        for role in ("window", "web", "network"):
            parts = [median_mb(name, role, f) for f in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem")]
            print(f"  {name:28s} {role:8s} {parts[0]:6.1f} = {parts[1]:6.1f} + {parts[2]:6.1f} + {parts[3]:5.1f}")

    print("\nlargest mappings of the web process, MB (the last start of each)")
    for name in variants:
        sizes = results[name][-1][1].get("web", ({}, {}))[1]
        biggest = sorted(sizes.items(), key=lambda item: -item[1])[:10]
        print(f"  {name}: " + "; ".join(f"{os.path.basename(k) or k} {v / 1024:.1f}" for k, v in biggest))
    print("\nlargest mappings of the window's own process, MB (the last start of each)")
    for name in ("program", "bare window"):
        sizes = results[name][-1][1].get("window", ({}, {}))[1]
        biggest = sorted(sizes.items(), key=lambda item: -item[1])[:10]
        print(f"  {name}: " + "; ".join(f"{os.path.basename(k) or k} {v / 1024:.1f}" for k, v in biggest))


if __name__ == "__main__":
    main()
