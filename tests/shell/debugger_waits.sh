#!/usr/bin/env bash
# The waits of the debugger stubs end on a stop signal and on the -T time
# limit instead of holding the simulator for ever. Each row starts the
# simulator waiting for a debugger (the SPU stub in a run, or the gdb
# agent's "debugger break" at the prompt), with or without a python3 peer
# that connects and then says nothing, does what the row says, and expects
# the simulator to go on or to end with the time limit's error within a
# bounded time (a simulator still waiting then is killed and the row fails).
# parts: spu_accept_sigint spu_accept_term spu_accept_limit spu_silent_sigint agent_accept_limit agent_silent_limit
# processors: 1
set -u
prog=$1
command -v python3 >/dev/null || { echo "missing python3"; exit 77; }
exec python3 - "$prog" "${TEST_PARTS:-}" "${RUN_TIME_SCALE:-1}" <<'PY'
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

prog, only, scale = sys.argv[1], sys.argv[2], int(sys.argv[3])

SPU = """define dup caldrin c
define machine c m
m spu 0 set gdb_stub on
m spu 0 run on
m cycle 100
puts "after the wait"
exit 0
"""
AGENT = """define dup caldrin c
define machine c m
m set gdb_port %(port)d
puts "listening on [m display gdb_port]"
m debugger break
puts "after the wait"
exit 0
"""

# name: (script, -T seconds or None, a silent peer connects, signal or None, expected text, exit status)
ROWS = {
    "spu_accept_sigint": (SPU, None, False, signal.SIGINT, "after the wait", 0),
    "spu_accept_term": (SPU, None, False, signal.SIGTERM, "after the wait", 0),
    "spu_accept_limit": (SPU, 3, False, None, "Time Limit expired", None),
    "spu_silent_sigint": (SPU, None, True, signal.SIGINT, "after the wait", 0),
    "agent_accept_limit": (AGENT, 3, False, None, "Time Limit expired", None),
    "agent_silent_limit": (AGENT, 3, True, None, "Time Limit expired", None),
}


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    """True when a socket listens on the loopback port (from /proc)."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            local, state = fields[1], fields[3]
            if state == "0A" and int(local.split(":")[1], 16) == port:
                return True
    return False


def run(name):
    script, limit, silent, sig, expected, status = ROWS[name]
    port = free_port()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "run.tcl")
        with open(path, "w") as f:
            f.write(script % {"port": port} if "%(port)" in script else script)
        args = [prog, "-q", "-t", "-i", "-n"] + (["-T", str(limit)] if limit else []) + ["-f", path]
        env = dict(os.environ, spuPort=":%d" % port)
        env.pop("LIB_DIR", None)
        env.pop("ZORVA_FILE", None)
        out = open(os.path.join(tmp, "out.txt"), "w+")
        sim = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env)
        peer = None
        problems = []
        try:
            deadline = time.time() + 60 * scale
            while not listening(port):
                if sim.poll() is not None or time.time() > deadline:
                    problems.append("nothing listened on the port")
                    break
                time.sleep(0.02)
            if not problems and silent:
                peer = socket.create_connection(("127.0.0.1", port), timeout=10 * scale)
                if name.startswith("spu"):
                    # The stub's stop reply comes first: it now waits for its '+'.
                    got = peer.recv(1)
                    if got != b"$":
                        problems.append("no stop reply from the stub: %r" % got)
                else:
                    # The agent says when it has taken the connection.
                    while time.time() < deadline and sim.poll() is None:
                        out.seek(0)
                        if "attached" in out.read():
                            break
                        time.sleep(0.02)
            if not problems and sig is not None:
                time.sleep(0.2)  # inside the wait
                sim.send_signal(sig)
            try:
                code = sim.wait(timeout=(30 if limit else 15) * scale)
            except subprocess.TimeoutExpired:
                problems.append("the simulator still waited")
                sim.kill()
                code = sim.wait()
        finally:
            if peer:
                peer.close()
        out.seek(0)
        text = out.read()
    if not problems:
        if expected not in text:
            problems.append("missing %r" % expected)
        if status is not None and code != status:
            problems.append("exit status %d, not %d" % (code, status))
        if status is None and code == 0:
            problems.append("the time limit did not end the process")
    if problems:
        print("%s: %s\n%s" % (name, "; ".join(problems), text))
        return 1
    return 0


names = [only] if only else list(ROWS)
sys.exit(max(run(n) for n in names))
PY
