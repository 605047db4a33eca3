#!/usr/bin/env python3
"""netlink-peer against well-behaved and hostile peers over loopback.

Usage: netlink_peer_test.py NETLINK_PEER boundary|hostile
Each check prints a line; the script exits non-zero on the first failure. Every wait is
for an event, bounded by minutes (a busy machine may starve either side for long), and the
listener ends by itself after the messages it is told to expect.
"""
import os
import queue
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

PEER = sys.argv[1]
MODE = sys.argv[2]
MAX = 16 * 1024 * 1024
WAIT = 180  # seconds: the longest any event is waited for
LIFE = 540  # seconds: the longest a listener stays, as a last resort


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


class Listener:
    def __init__(self, messages, extra=()):
        self.proc = subprocess.Popen([PEER, "listen", "0", "--messages", str(messages), "--seconds", str(LIFE), *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.err = []
        threading.Thread(target=self._pump, args=(self.proc.stdout, self.lines), daemon=True).start()
        threading.Thread(target=self._collect, daemon=True).start()
        first = self.next_line(WAIT)
        parts = first.split()
        if len(parts) != 3 or parts[0] != "listening" or parts[1] != "127.0.0.1":
            fail("unexpected first line: %r" % first)
        self.port = int(parts[2])

    @staticmethod
    def _pump(stream, q):
        for line in stream:
            q.put(line.rstrip("\n"))
        q.put(None)

    def _collect(self):
        for line in self.proc.stderr:
            self.err.append(line)

    def next_line(self, seconds):
        try:
            line = self.lines.get(timeout=seconds)
        except queue.Empty:
            fail("no line from netlink-peer within %s s" % seconds)
        if line is None:
            fail("netlink-peer ended early (exit %s): %s" % (self.proc.wait(), "".join(self.err)))
        return line

    def expect(self, text, seconds=WAIT):
        line = self.next_line(seconds)
        if line != text:
            fail("expected %r, got %r" % (text, line))

    def finish(self):
        try:
            code = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("netlink-peer did not end by itself")
        err = "".join(self.err)
        if code != 0 or "Sanitizer" in err:
            fail("netlink-peer ended with %s: %s" % (code, err))


def fail(text):
    print("FAIL: " + text)
    sys.stdout.flush()
    os._exit(1)


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def frame(payload):
    return struct.pack("<i", len(payload)) + payload


def send_good(listener, payload=b"ok", last=False):
    with connect(listener.port) as s:
        s.sendall(frame(payload))
        listener.expect("message %d %08x" % (len(payload), fnv1a(payload)))
    if not last:
        listener.expect("dropped")  # the good peer closes after its message


def boundary():
    with tempfile.TemporaryDirectory() as d:
        payloads = [b"", b"x", bytes(range(256)) * 3, bytes(range(255, -1, -1)) * (MAX // 256)]
        files = []
        for i, p in enumerate(payloads):
            path = os.path.join(d, "m%d" % i)
            with open(path, "wb") as f:
                f.write(p)
            files.append(path)
        listener = Listener(len(payloads))
        out = subprocess.run([PEER, "send", "127.0.0.1", str(listener.port), *files], capture_output=True, text=True,
                             timeout=WAIT)
        if out.returncode != 0 or out.stdout.strip() != "sent %d" % len(payloads):
            fail("send: %s %s %s" % (out.returncode, out.stdout, out.stderr))
        for p in payloads:
            listener.expect("message %d %08x" % (len(p), fnv1a(p)))
        listener.finish()
        print("ok boundary messages carried byte-exact")

        too_big = os.path.join(d, "big")
        with open(too_big, "wb") as f:
            f.truncate(MAX + 1)
        listener = Listener(1)
        out = subprocess.run([PEER, "send", "127.0.0.1", str(listener.port), too_big], capture_output=True, text=True,
                             timeout=WAIT)
        if out.returncode != 1:
            fail("a message of 16 MiB + 1 was not refused: %s" % out.returncode)
        listener.expect("dropped")  # the sender went away without a message
        send_good(listener, last=True)
        listener.finish()
        print("ok a message of 16 MiB + 1 is refused")

        out = subprocess.run([PEER, "send", "127.0.0.1", "1", "--seconds", "1", files[1]], capture_output=True,
                             text=True, timeout=WAIT)
        if out.returncode != 1:
            fail("send without a listener: %s" % out.returncode)
        print("ok send without a listener fails")


def hostile():
    def cut_body(s):
        s.sendall(struct.pack("<i", 100) + b"\xAA" * 10)
        time.sleep(1.0)

    def drip(s):
        # One byte every 150 ms: the message may not take longer than the limit.
        for b in frame(b"slow message"):
            try:
                s.sendall(bytes([b]))
            except OSError:
                return
            time.sleep(0.15)

    cases = [
        ("negative length", lambda s: s.sendall(struct.pack("<i", -5))),
        ("oversized length", lambda s: s.sendall(struct.pack("<i", MAX + 1))),
        ("largest length", lambda s: s.sendall(struct.pack("<i", 0x7FFFFFFF))),
        ("cut-off length", lambda s: (s.sendall(b"\x04\x00"), time.sleep(0.7))),
        ("cut-off body", cut_body),
        ("garbage", lambda s: s.sendall(b"\xde\xad\xbe\xef" + os.urandom(4096))),
        ("slow drip", drip),
        ("silent", lambda s: time.sleep(0.7)),
        ("closes at once", lambda s: None),
    ]
    listener = Listener(len(cases) + 1, ("--idle-ms", "500", "--message-ms", "500"))
    for name, act in cases:
        s = connect(listener.port)
        act(s)
        if name == "closes at once":
            s.close()
        listener.expect("dropped")
        s.close()
        send_good(listener)
        print("ok %s: dropped, the next peer served" % name)

    # A bounded flood of connections that close at once.
    socks = [connect(listener.port) for _ in range(40)]
    for s in socks:
        s.close()
    for _ in socks:
        listener.expect("dropped")
    send_good(listener, b"after the flood", last=True)
    listener.finish()
    print("ok a flood of 40 closing connections, then a good peer")


if MODE == "boundary":
    boundary()
elif MODE == "hostile":
    hostile()
else:
    fail("unknown mode " + MODE)
