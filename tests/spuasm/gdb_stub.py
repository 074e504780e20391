#!/usr/bin/env python3
"""The SPU's debugger stub over a real TCP connection to 127.0.0.1.

A script loads a small program into SPU 0, prints its registers and pc,
raises the debugger request with `set gdb_stub on` and runs the machine;
this client, on the port given through spuPort, speaks the remote packets
to the stub and checks its replies, and afterwards the script's displays
show what the packets changed.  The sessions:

 1. first request: the stop reply, every packet kind, the malformed ones,
    then `s` at a `stop`, which must leave the status exactly 0x1;
 2. a second request, on the same connection: `c` moves pc back by 4;
 3. a third: Z0 at pc, then `D`: the breakpoint word runs;
 4. a fourth: the client drops the connection in a packet, the SPU goes on;
 5. a fifth waits for a new connection: `k` ends the process with status 0.

The port spuPort names is held by the client, so the stub takes the next.

Usage: gdb_stub.py PELLHARNE
"""

import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spu_asm  # noqa: E402

FAILURES = []


def check(what, got, want):
    if got != want:
        FAILURES.append("%s: got %r, want %r" % (what, got, want))


def checksum(text):
    return "%02x" % (sum(text) & 0xFF)


class Client:
    def __init__(self, port):
        deadline = time.time() + 30
        while True:
            try:
                self.s = socket.create_connection(("127.0.0.1", port), timeout=30)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        self.pending = b""

    def byte(self, timeout=30):
        if not self.pending:
            self.s.settimeout(timeout)
            data = self.s.recv(65536)
            if not data:
                raise EOFError("stub closed the connection")
            self.pending = data
        b, self.pending = self.pending[:1], self.pending[1:]
        return b

    def quiet(self, seconds=0.3):
        """True when nothing arrives within the time."""
        if self.pending:
            return False
        self.s.settimeout(seconds)
        try:
            data = self.s.recv(65536)
        except socket.timeout:
            return True
        self.pending = data
        return False

    def packet(self):
        """The next packet from the stub, acknowledged."""
        while self.byte() != b"$":
            pass
        body = b""
        while True:
            b = self.byte()
            if b == b"#":
                break
            body += b
        cs = self.byte() + self.byte()
        check("checksum of a reply", cs.decode(), checksum(body))
        self.s.sendall(b"+")
        return body.decode("latin-1")

    def send_raw(self, data):
        self.s.sendall(data)

    def send(self, body):
        if isinstance(body, str):
            body = body.encode("latin-1")
        self.s.sendall(b"$" + body + b"#" + checksum(body).encode())
        check("ack of " + body[:20].decode("latin-1"), self.byte(), b"+")

    def ask(self, body):
        self.send(body)
        return self.packet()


def hexquad(words):
    return "".join("%08x" % w for w in words)


REG0 = [0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F]
REG1 = [0x0003FFF0, 0, 0, 0]
LS0 = 0x11223344
PROGRAM = {0x100: "ai $3,$3,1", 0x104: "br -4", 0x180: "ai $3,$3,1", 0x200: "stop 0x123", 0x204: "br 0", 0x208: "br 0"}
SCRIPT = """
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
%(memory)s
m spu 0 set reg 0 0x%(reg0)s
m spu 0 set reg 1 0x%(reg1)s
m spu 0 set pc 0x100
for {set r 0} {$r < 128} {incr r} { puts "reg $r [m spu 0 display reg $r]" }
puts "pc [m spu 0 display pc]"
puts "request [m spu 0 set gdb_stub on]"
puts "cleared [m spu 0 set gdb_stub off]"
puts "request [m spu 0 set gdb_stub on]"
m spu 0 run on
m cycle 100
puts "s status [m spu 0 display status] [m spu 0 display pc]"
puts "s reg5 [m spu 0 display reg 5]"
puts "s mem [string trim [m spu 0 display memory 0x300 word 2]] [m spu 0 display memory 0x310 word]"
puts "s bp [m spu 0 display memory 0x180 word]"
m spu 0 set gdb_stub on
m cycle 100
puts "c status [m spu 0 display status] [m spu 0 display pc]"
m spu 0 set gdb_stub on
m spu 0 run on
m cycle 100
puts "D status [m spu 0 display status] [m spu 0 display pc] [m spu 0 display memory 0x204 word]"
m spu 0 set gdb_stub on
m spu 0 run on
m cycle 100
puts "lost status [m spu 0 display status] [m spu 0 display pc]"
m spu 0 set gdb_stub on
m spu 0 run on
m cycle 100
puts "not reached"
"""


def first_session(c):
    stop = c.packet()
    check("stop reply", stop, "T0500:%s;01:%s;80:%08x%08x;" % (hexquad(REG0), hexquad(REG1), 0x100, LS0))
    check("?", c.ask("?"), "S0000")

    # A wrong checksum: '-' and no reply; then a sequence id is echoed.
    c.send_raw(b"$?#00")
    check("nak", c.byte(), b"-")
    check("nothing after a nak", c.quiet(), True)
    c.send("1a:?")
    check("sequence id", c.byte() + c.byte(), b"1a")
    check("reply after a sequence id", c.packet(), "S0000")

    # A packet longer than the buffer is dropped without a word.
    big = b"m" + b"0" * 9000
    c.send_raw(b"$" + big + b"#" + checksum(big).encode())
    check("nothing for an oversized packet", c.quiet(), True)

    regs = c.ask("g")
    check("g length", len(regs), 4104)
    check("g register 0", regs[0:32], hexquad(REG0))
    check("g register 1", regs[32:64], hexquad(REG1))
    check("g pc", regs[4096:], "%08x" % 0x100)

    for body, want in [
        ("P5=00112233445566778899aabbccddeeff", "OK"),
        ("P80=00000200", "OK"),
        ("P5", "ENN"),
        ("P5=" + "0" * 33, "ENN"),
        ("P81=00", "ENN"),
        ("P80=000000000", "ENN"),
        ("M300,8:0123456789abcdef", "OK"),
        ("M300,4", "ENN"),
        ("M3fffe,4:00000000", "ENN"),
        ("M300,4:0011", "ENN"),
        ("m300,8", "0123456789abcdef"),
        ("m3fffc,4", "00000000"),
        ("m3fffd,4", "ENN"),
        ("m0,fa1", "ENN"),
        ("m", "ENN"),
        ("m300", "ENN"),
        ("Z0,180,4", "OK"),
        ("m180,4", "00003ffe"),
        ("Z0,180,4", "OK"),
        ("z0,180,4", "OK"),
        ("m180,4", "%08x" % spu_asm.assemble("ai $3,$3,1")),
        ("z0,180,4", "OK"),
        ("Z0,3fffc,4", "OK"),
        ("z0,3fffc,4", "OK"),
        ("Z0,3fffd,4", "ENN"),
        ("Z0,180,2", "ENN"),
        ("Z1,180,4", ""),
        ("Z4,180,4", ""),
        ("Z5,180,4", "ENN"),
        ("z0,180,2", "ENN"),
        ("z2,180,4", ""),
        ("z7,180,4", "ENN"),
        ("Hg0", "OK"),
        ("qC", "QC0"),
        ("qOffsets", "Text=0;Data=0;Bss=0;"),
        ("qfThreadInfo", "qfThreadInfo"),
        ("qSupported", ""),
        ("R00", "ENN"),
        ("G00", "ENN"),
        ("", "ENN"),
    ]:
        check("packet %r" % body, c.ask(body), want)

    # X carries binary data with its 0x7d escapes; the last byte of the
    # local store is in range.
    data = b"\x7d\x5d\x7d\x03\x7d\x04\x01"
    c.send(b"X310,4:" + data)
    check("X", c.packet(), "OK")
    check("X read back", c.ask("m310,4"), "7d232401")
    check("X at the end", c.ask(b"X3ffff,1:\x42"), "OK")
    check("X past the end", c.ask(b"X3ffff,2:\x42\x43"), "ENN")
    check("X short of data", c.ask(b"X310,4:\x01"), "ENN")
    check("X read at the end", c.ask("m3ffff,1"), "42")

    regs = c.ask("g")
    check("g after P: register 5", regs[5 * 32:6 * 32], "00112233445566778899aabbccddeeff")
    check("g after P: pc", regs[4096:], "00000200")
    check("g after P: register 0 kept", regs[0:32], hexquad(REG0))

    # mx and gc send one '+' of their own before the reply.
    c.send("mx1000,6")
    check("mx extra ack", c.byte(), b"+")
    check("mx", c.packet(), "deadbeefdead")
    c.send("gc")
    check("gc extra ack", c.byte(), b"+")
    check("gc length", len(c.packet()), 8192)

    # The planted word is left at 0x180 for the script to see.
    check("Z0 left planted", c.ask("Z0,180,4"), "OK")
    check("s", c.ask("s"), "OK")
    return regs


def second_session(c):
    check("second stop reply pc", c.packet()[-17:], "%08x%08x;" % (0x204, LS0))
    check("c", c.ask("c"), "OK")


def third_session(c):
    check("third stop reply pc", c.packet()[-17:], "%08x%08x;" % (0x204, LS0))
    check("Z0 at pc", c.ask("Z0,204,4"), "OK")
    check("D", c.ask("D"), "D")


def main():
    pellharne = sys.argv[1]
    # The port spuPort names is taken: the stub takes the next one.
    blocker = socket.socket()
    blocker.bind(("127.0.0.1", 0))
    blocker.listen(1)
    taken = blocker.getsockname()[1]
    port = taken + 1
    words = {a: spu_asm.assemble(t) for a, t in PROGRAM.items()}
    words[0] = LS0
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "run.tcl")
        memory = "\n".join("m spu 0 set memory 0x%x word 0x%08x" % kv for kv in sorted(words.items()))
        with open(script, "w") as out:
            out.write(SCRIPT % {"memory": memory, "reg0": hexquad(REG0), "reg1": hexquad(REG1)})
        env = dict(os.environ, spuPort=":%d" % taken)
        log = open(os.path.join(tmp, "out.txt"), "w+")
        run = subprocess.Popen([pellharne, "-q", "-t", "-i", "-n", "-f", script], stdin=subprocess.DEVNULL,
                               stdout=log, stderr=subprocess.STDOUT, env=env)
        try:
            c = Client(port)
            regs = first_session(c)
            second_session(c)
            third_session(c)
            # Fourth: the client goes away in the middle of a packet.
            c.packet()
            c.send_raw(b"$m0,4")
            c.s.close()
            # Fifth: the stub waits for a new connection.
            c = Client(port)
            check("fifth stop reply pc", c.packet()[-17:], "%08x%08x;" % (0x208, LS0))
            check("k", c.ask("k"), "OK")
            status = run.wait(timeout=60)
        except Exception as e:  # noqa: BLE001
            run.kill()
            run.wait()
            log.seek(0)
            print(log.read())
            raise e
        log.seek(0)
        text = log.read()
    check("exit status after k", status, 0)
    lines = {}
    for line in text.splitlines():
        head, _, rest = line.partition(" ")
        if head in ("reg", "pc", "s", "c", "D", "lost", "request", "cleared"):
            key = head + " " + rest.split(" ")[0] if head in ("reg", "s") else head
            lines[key] = rest
    # The first g reply against the displays before the run.
    for r in range(128):
        shown = lines.get("reg %d" % r, "").split(" ")[-1].lower()
        want = "0x" + (regs[r * 32:(r + 1) * 32] if r != 5 else "0" * 32)
        check("display reg %d against g" % r, shown, want)
    check("display pc", lines.get("pc"), "0x100")
    check("request word", lines.get("request"), "on")
    check("clear word", lines.get("cleared"), "off")
    # s at the stop of 0x200 leaves the status exactly 0x1; the SPU runs on
    # in the loop after it.
    check("after s", lines.get("s status"), "status 0x1 0x204")
    check("P reached the SPU", lines.get("s reg5"), "reg5 0x00112233445566778899AABBCCDDEEFF")
    check("M and X reached the SPU", lines.get("s mem"), "mem 0x01234567 0x89ABCDEF 0x7D232401")
    check("Z0 reached the SPU", lines.get("s bp"), "bp 0x00003FFE")
    # c: pc back by 4, onto the stop at 0x200.
    check("after c", lines.get("c"), "status 0x1230002 0x204")
    # D with the breakpoint word at pc: pc kept, the word stops the SPU.
    check("after D", lines.get("D"), "status 0x3FFE0002 0x208 0x00003FFE")
    # A lost connection hands the SPU back as D does: pc back by 4 onto the
    # breakpoint word.
    check("after a lost connection", lines.get("lost"), "status 0x3FFE0002 0x208")
    check("k ends the process", "not reached" in text, False)
    check("the port warning", text.count("WARNING! Failed to attach to desired port, use port %d instead." % port), 2)
    blocker.close()
    if FAILURES:
        print("\n".join(FAILURES))
        print(text)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
