#!/usr/bin/env python3
"""Loopback HTTPS server that the HTTPS client's tests script and inspect.

Usage: tls_test_server.py CERT_DIR

CERT_DIR holds <flavour>.pem and <flavour>.key for each flavour below. The server listens on
127.0.0.1 only, one port per flavour, and prints one JSON line:
    {"ports": {"good": P, "untrusted": P, "wrong_host": P, "expired": P}, "dead_port": P}
"dead_port" is bound but never listens, so a connection to it is refused.

Then it reads one JSON command per line on standard input and answers each with one JSON line:
    {"op": "script", "responses": [SPEC, ...]}  queue answers for the next requests
    {"op": "await_requests", "count": N}        wait (10 s at most) until N requests arrived
    {"op": "report"}                            wait until no request is being answered, then
                                                give {"connections": {flavour: n}, "requests":
                                                [...], "unused": n} and start counting afresh
It exits when standard input closes.

A request is recorded as {"method", "path", "headers": [[lower-case name, value], ...],
"body_hex"}; a "hold" or "hang" answer adds "client_closed" (did the client hang up before the
server gave up waiting?).

SPEC (every key optional):
    "status": 200           the status code
    "headers": [[k, v]]     extra header lines
    "body": "text"          the body; or "fill": N for N bytes of "abc...z" repeated;
                            or "echo_path": true for the request's path
    "framing": "length"     Content-Length of the real body, connection kept open (default)
               "chunked"    Transfer-Encoding: chunked, "chunk" bytes per chunk (16384)
               "close"      no length; the connection closes after the body
               "bare"       no length and no body (for 204), connection kept open
               "announce"   Content-Length "length", the real body, then close
               "hold"       Content-Length "length", no body; wait for the client to hang up
               "hang"       send nothing at all; wait for the client to hang up
    "extra": "text"         raw bytes sent after the body (the connection stays open)
An unscripted request gets status 599.
"""

import json
import os
import socket
import ssl
import sys
import threading

FLAVOURS = ("good", "untrusted", "wrong_host", "expired")
WAIT_SECONDS = 10
ALPHABET = b"abcdefghijklmnopqrstuvwxyz"


class State:
    def __init__(self):
        self.cond = threading.Condition()
        self.responses = []
        self.requests = []
        self.connections = {flavour: 0 for flavour in FLAVOURS}
        self.busy = 0


STATE = State()


def fill(size):
    return (ALPHABET * (size // len(ALPHABET) + 1))[:size]


def read_request(reader):
    """One HTTP/1.1 request, or None when the client closed the connection."""
    line = reader.readline(65537)
    if not line:
        return None
    method, path, _version = line.decode("latin-1").rstrip("\r\n").split(" ", 2)
    headers = []
    while True:
        line = reader.readline(65537)
        if line in (b"\r\n", b"\n", b""):
            break
        name, _, value = line.decode("latin-1").rstrip("\r\n").partition(":")
        headers.append([name.strip().lower(), value.strip(" ")])
    body = b""
    lengths = [v for n, v in headers if n == "content-length"]
    if lengths:
        body = reader.read(int(lengths[0]))
    elif any(n == "transfer-encoding" and "chunked" in v.lower() for n, v in headers):
        while True:
            size = int(reader.readline().split(b";")[0].strip(), 16)
            if size == 0:
                while reader.readline() not in (b"\r\n", b"\n", b""):
                    pass
                break
            body += reader.read(size)
            reader.readline()
    return {"method": method, "path": path, "headers": headers, "body_hex": body.hex()}


def wait_for_hang_up(tls):
    """True when the client closes the connection within WAIT_SECONDS."""
    tls.settimeout(WAIT_SECONDS)
    try:
        while tls.recv(4096):
            pass
        return True
    except socket.timeout:
        return False
    except (OSError, ssl.SSLError):
        return True


def answer(tls, request, spec):
    """Sends one answer; returns False when the connection must end afterwards."""
    status = spec.get("status", 200)
    if "fill" in spec:
        body = fill(spec["fill"])
    elif spec.get("echo_path"):
        body = request["path"].encode("latin-1")
    else:
        body = spec.get("body", "").encode("latin-1")
    framing = spec.get("framing", "length")
    if framing == "hang":
        request["client_closed"] = wait_for_hang_up(tls)
        return False
    head = ["HTTP/1.1 %d Test" % status]
    head += ["%s: %s" % (k, v) for k, v in spec.get("headers", [])]
    if framing == "length":
        head.append("Content-Length: %d" % len(body))
    elif framing == "chunked":
        head.append("Transfer-Encoding: chunked")
    elif framing in ("announce", "hold"):
        head.append("Content-Length: %d" % spec["length"])
        head.append("Connection: close")
    elif framing == "close":
        head.append("Connection: close")
    elif framing == "bare":
        body = b""
    data = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")
    if framing == "hold":
        tls.sendall(data)
        request["client_closed"] = wait_for_hang_up(tls)
        return False
    if framing == "chunked":
        step = spec.get("chunk", 16384)
        for start in range(0, len(body), step):
            piece = body[start:start + step]
            data += b"%x\r\n" % len(piece) + piece + b"\r\n"
            if len(data) > 65536:
                tls.sendall(data)
                data = b""
        data += b"0\r\n\r\n"
    else:
        data += body
    data += spec.get("extra", "").encode("latin-1")
    tls.sendall(data)
    return framing in ("length", "chunked", "bare")


def serve(flavour, conn, context):
    try:
        conn.settimeout(WAIT_SECONDS)
        tls = context.wrap_socket(conn, server_side=True)
    except (OSError, ssl.SSLError):
        conn.close()
        return
    reader = tls.makefile("rb")
    try:
        while True:
            request = read_request(reader)
            if request is None:
                return
            with STATE.cond:
                STATE.busy += 1
                STATE.requests.append(request)
                spec = STATE.responses.pop(0) if STATE.responses else {"status": 599}
                STATE.cond.notify_all()
            try:
                keep_open = answer(tls, request, spec)
            finally:
                with STATE.cond:
                    STATE.busy -= 1
                    STATE.cond.notify_all()
            if not keep_open:
                return
    except (OSError, ssl.SSLError, ValueError):
        return
    finally:
        try:
            reader.close()
            tls.close()
        except (OSError, ssl.SSLError):
            pass


def accept_loop(flavour, sock, context):
    while True:
        conn, _ = sock.accept()
        with STATE.cond:
            STATE.connections[flavour] += 1
        threading.Thread(target=serve, args=(flavour, conn, context), daemon=True).start()


def command(line):
    request = json.loads(line)
    op = request["op"]
    with STATE.cond:
        if op == "script":
            STATE.responses.extend(request["responses"])
            return {"ok": True}
        if op == "await_requests":
            ok = STATE.cond.wait_for(lambda: len(STATE.requests) >= request["count"], WAIT_SECONDS)
            return {"ok": ok}
        if op == "report":
            STATE.cond.wait_for(lambda: STATE.busy == 0, WAIT_SECONDS)
            report = {"connections": dict(STATE.connections), "requests": STATE.requests,
                      "unused": len(STATE.responses)}
            STATE.requests = []
            STATE.responses = []
            STATE.connections = {flavour: 0 for flavour in FLAVOURS}
            return report
    return {"error": "unknown op"}


def main():
    cert_dir = sys.argv[1]
    ports = {}
    for flavour in FLAVOURS:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(cert_dir, flavour + ".pem"),
                                os.path.join(cert_dir, flavour + ".key"))
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind(("127.0.0.1", 0))
        sock.listen(64)
        ports[flavour] = sock.getsockname()[1]
        threading.Thread(target=accept_loop, args=(flavour, sock, context), daemon=True).start()
    dead = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    dead.bind(("127.0.0.1", 0))
    print(json.dumps({"ports": ports, "dead_port": dead.getsockname()[1]}), flush=True)
    for line in sys.stdin:
        if line.strip():
            print(json.dumps(command(line)), flush=True)


if __name__ == "__main__":
    main()
