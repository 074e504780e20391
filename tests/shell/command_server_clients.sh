#!/usr/bin/env bash
# The command server of -s with many python3 clients at once:
#  many: 50 clients, all connected together, each evaluates five scripts in
#        rounds (every client has its answer before the next round), so no
#        client may wait for another to go; every script is evaluated once,
#        in the order each client sent them, and each answer is its own
#        script's (the counter a script reads is its place in the log);
#  slow: a client that sends a script whose reply (32 MB) it never reads,
#        and one that sends half a script and stops, hold nothing: another
#        client and standard input are served at once; the reader that
#        takes nothing is dropped, with a message, after the server's
#        10-second limit.
# Every wait is bounded; a client that gets no answer in time fails the row.
# parts: many slow
set -u
prog=$1
command -v python3 >/dev/null || { echo "missing python3"; exit 77; }
exec python3 - "$prog" "${TEST_PARTS:-}" "${RUN_TIME_SCALE:-1}" <<'PY'
import os
import socket
import subprocess
import sys
import tempfile
import time

prog, only, scale = sys.argv[1], sys.argv[2], int(sys.argv[3])
DONE = b"\nDONE\n"
problems = []


def check(what, ok):
    if not ok:
        problems.append(what)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Client:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10 * scale)
        self.got = b""

    def send(self, text):
        self.s.sendall(text.encode())

    def reply(self, seconds=10):
        """The text before the next end marker; None when none comes in time."""
        deadline = time.time() + seconds * scale
        while DONE not in self.got:
            left = deadline - time.time()
            if left <= 0:
                return None
            self.s.settimeout(left)
            try:
                data = self.s.recv(65536)
            except socket.timeout:
                return None
            if not data:
                return None
            self.got += data
        text, _, self.got = self.got.partition(DONE)
        return text.decode()

    def ask(self, text, seconds=10):
        self.send(text)
        return self.reply(seconds)


def start(tmp):
    port = free_port()
    env = dict(os.environ)
    env.pop("LIB_DIR", None)
    env.pop("ZORVA_FILE", None)
    out = open(os.path.join(tmp, "sim.out"), "w+")
    sim = subprocess.Popen([prog, "-q", "-e", "-t", "-s", str(port)], stdin=subprocess.PIPE, stdout=out,
                           stderr=subprocess.STDOUT, env=env)
    deadline = time.time() + 60 * scale
    while True:
        try:
            Client(port).s.close()
            return sim, out, port
        except OSError:
            if time.time() > deadline or sim.poll() is not None:
                raise RuntimeError("the server did not listen")
            time.sleep(0.05)


def many(port):
    clients = [Client(port) for _ in range(50)]
    answers = {}
    for r in range(5):
        for i, c in enumerate(clients):
            c.send("lappend ::log %d.%d; incr ::n" % (i, r))
        for i, c in enumerate(clients):
            answers[(i, r)] = c.reply()
        if None in answers.values():
            check("round %d: %d clients got no answer" % (r, list(answers.values()).count(None)), False)
            return
    log = Client(port).ask("set ::log").split()
    check("250 evaluations logged, not %d" % len(log), len(log) == 250)
    check("every script evaluated once", sorted(log) == sorted("%d.%d" % k for k in answers))
    for (i, r), value in answers.items():
        at = int(value) - 1
        check("%d.%d answered %s, the count of another script" % (i, r, value), 0 <= at < len(log)
              and log[at] == "%d.%d" % (i, r))
    for i in range(len(clients)):
        mine = [entry.split(".")[1] for entry in log if entry.split(".")[0] == str(i)]
        check("client %d evaluated in its order: %s" % (i, mine), mine == [str(r) for r in range(5)])


def slow(port, sim, out):
    reader = Client(port)
    reader.s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    size = 32 * 1000 * 1000
    reader.send("string repeat y %d" % size)
    half = Client(port)
    half.send("expr {6 *")
    time.sleep(0.3)  # the reply waits on the reader
    other = Client(port)
    check("another client answered while one does not read", other.ask("expr 6*7") == "42")
    check("the client of half a script waits for the rest", half.ask(" 7}") == "42")
    sim.stdin.write(b"puts \"stdin [expr 3*3]\"; flush stdout\n")
    sim.stdin.flush()
    deadline = time.time() + 10 * scale
    while time.time() < deadline:
        out.seek(0)
        if "stdin 9" in out.read():
            break
        time.sleep(0.05)
    out.seek(0)
    check("standard input served while one client does not read", "stdin 9" in out.read())
    # Dropped after the server's limit: the connection ends short of the
    # whole reply.
    deadline = time.time() + 30 * scale
    dropped = False
    while time.time() < deadline and not dropped:
        time.sleep(0.1)
        out.seek(0)
        dropped = "connection dropped" in out.read()
    check("the reader that takes nothing is dropped with a message", dropped)
    reader.s.settimeout(10 * scale)
    total = 0
    try:
        while True:
            data = reader.s.recv(1 << 20)
            if not data:
                break
            total += len(data)
    except OSError:
        pass
    check("the dropped reader's connection ends short of its reply (%d bytes)" % total, total < size)
    check("the server goes on", other.ask("expr 1+1") == "2")


with tempfile.TemporaryDirectory() as tmp:
    sim, out, port = start(tmp)
    try:
        if only in ("", "many"):
            many(port)
        if only in ("", "slow"):
            slow(port, sim, out)
    except (OSError, RuntimeError) as e:
        check("client failure: %s" % e, False)
    try:
        sim.stdin.write(b"exit 0\n")
        sim.stdin.close()
        sim.wait(timeout=10 * scale)
    except (OSError, subprocess.TimeoutExpired):
        sim.kill()
        sim.wait()
    out.seek(0)
    text = out.read()
if problems:
    print("\n".join(problems))
    print(text[-4000:])
    sys.exit(1)
PY
