#!/usr/bin/env python3
"""Seeded random SPU programs through the machine, once by the instruction
model (SPU 0), once by the fast model (SPU 1) and once by the pipeline model
(SPU 2), set up and read back through the `spu N` words: every register,
the pc, the status, the FPSCR and every byte of the local store of each
model must agree with the instruction model's.

The programs are written with the tests' assembler: integer, logical,
shift, rotate, shuffle, compare, select, floating-point and conversion rows
with RT often equal to a source, quadword loads and stores at addresses
that wrap at the local-store limit, forward branches (relative, absolute
and indirect) with their hints, the special registers, and now and then a
halt or a word no row matches.

Usage: model_equality.py PELLHARNE
"""

import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spu_asm  # noqa: E402

PROGRAMS = 40
LENGTH = 80
LS_BYTES = 0x40000
# Rows the programs do not use: channels wait on the MFC, interrupt returns
# and stops are written where they belong.
LEFT_OUT = {"rdch", "rchcnt", "wrch", "iret", "bisled", "stop", "stopd", "heq", "heqi", "hgt", "hgti", "hlgt",
            "hlgti"}
HALTS = ["heq", "heqi", "hgt", "hgti", "hlgt", "hlgti"]
REGS = list(range(2, 14)) + [0, 127]
# The SPU of each model; the first is the one the others are held to.
MODELS = [(0, "instruction"), (1, "fast"), (2, "pipeline")]
SPUS = [n for n, _ in MODELS]


def reg(g):
    return "$%d" % g.choice(REGS)


def imm(g, bits):
    lo, hi = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return g.choice([lo, hi, -1, 0, 1, 31, 32, g.randint(lo, hi)])


def straight_line(g, row):
    """Operands of a row that does not branch, or None to skip it."""
    m, f = row.mnemonic, row.form
    if f == 0:
        return [reg(g), reg(g), reg(g)]
    if f == 1:
        return [reg(g), reg(g), str(imm(g, 7))]
    if f == 2:
        return [reg(g), reg(g), reg(g), reg(g)]
    if f == 8:
        return [reg(g)]
    if f == 11:
        return [reg(g), reg(g)]
    if f == 16:
        return []
    if f == 17:
        return [reg(g), "$sp%d" % g.randrange(32)]
    if f == 18:
        return ["$sp%d" % g.randrange(32), reg(g)]
    if f == 22:
        return [str(4 * imm(g, 9)), str(4 * imm(g, 16))]
    if f == 24:
        return [str(4 * g.randrange(512)), reg(g)]
    if f == 27:
        return [reg(g), reg(g), str(imm(g, 10))]
    if f == 29:
        return [reg(g), str(imm(g, 16))]
    if f == 30:
        return [reg(g), reg(g), "0x%02x" % g.randrange(256)]
    if f == 31:
        return [reg(g)]
    if f == 33:
        return [reg(g), "0x%x(%s)" % (g.randrange(16), reg(g))]
    if f == 34:
        return [reg(g), "%d(%s)" % (16 * imm(g, 10), reg(g))]
    if f == 35 and row.pipe == "LS":
        return [reg(g), str(4 * imm(g, 16))]
    if f == 36 and m == "r60":
        return [str(4 * imm(g, 16))]
    if f == 37:
        return [reg(g), str(imm(g, 18))]
    if f == 12:
        return [reg(g), reg(g)]
    return None


def program(g):
    """Words of one program ending in a stop, branches only forward."""
    rows = [r for m, r in spu_asm.ROWS.items() if m not in LEFT_OUT]
    lines = []
    while len(lines) < LENGTH:
        pos = len(lines)
        room = LENGTH - pos
        kind = g.random()
        if kind < 0.08 and room > 2:
            # A relative branch forward, conditional or not.
            m = g.choice(["br", "brsl", "brz", "brnz", "brhz", "brhnz"])
            ahead = 4 * g.randint(1, min(8, room))
            ops = ([reg(g)] if m != "br" else []) + [".%+d" % ahead]
            lines.append("%s %s" % (m, ",".join(ops)))
        elif kind < 0.11 and room > 3:
            # An absolute or indirect branch to a later word.
            target = 4 * (pos + g.randint(2, min(8, room)))
            m = g.choice(["bra", "brasl", "bi", "bisl", "biz", "binz", "bihz", "bihnz"])
            if m == "bra":
                lines.append("bra %d" % target)
            elif m == "brasl":
                lines.append("brasl %s,%d" % (reg(g), target))
            else:
                r = g.choice(REGS[:12])
                lines.append("ila $%d,%d" % (r, target))
                if m == "bi":
                    lines.append("bi $%d" % r)
                else:
                    rt = g.choice([x for x in REGS[:12] if x != r])
                    lines.append("%s $%d,$%d" % (m, rt, r))
        elif kind < 0.115:
            m = g.choice(HALTS)
            ops = [reg(g), reg(g)] if m in ("heq", "hgt", "hlgt") else [reg(g), str(imm(g, 10))]
            lines.append("%s %s" % (m, ",".join(ops)))
        elif kind < 0.117:
            lines.append(None)  # a word no row matches
        else:
            row = g.choice(rows)
            ops = straight_line(g, row)
            if ops is None:
                continue
            lines.append("%s %s" % (row.mnemonic, ",".join(ops)))
    words = [0x00800000 if ln is None else spu_asm.assemble(ln) for ln in lines]
    words.append(spu_asm.assemble("stop 0x%x" % g.randrange(1, 0x4000)))
    return words


def quad(g):
    edges = [0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x3F800000, 0x7F800000, 0x00800000, 31, 32, 0x80, 0xC0,
             0xE0, 0x1F, 0x3FFF0, 0x40000]
    words = [g.choice(edges) if g.random() < 0.4 else g.getrandbits(32) for _ in range(4)]
    if g.random() < 0.3:
        # Shuffle controls with the special bytes.
        b = bytearray(b"".join(w.to_bytes(4, "big") for w in words))
        for i in range(16):
            if g.random() < 0.3:
                b[i] = g.choice([0x80, 0xC0, 0xE0]) | g.randrange(0x20)
        return "0x" + b.hex().upper()
    return "0x" + "".join("%08X" % w for w in words)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    g = random.Random(7009)
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "run.tcl")
        with open(script, "w") as out:
            out.write("define dup caldrin c\ndefine machine c m\n")
            for n, model in MODELS:
                out.write("m spu %d set model %s\n" % (n, model))
            for p in range(PROGRAMS):
                image = bytearray(LS_BYTES)
                for i, w in enumerate(program(g)):
                    image[4 * i:4 * i + 4] = w.to_bytes(4, "big")
                for i in range(0x1000, 0x1000 + 0x400):
                    image[i] = g.getrandbits(8)
                for _ in range(16):
                    at = g.randrange(LS_BYTES // 16) * 16
                    image[at:at + 16] = bytes.fromhex(quad(g)[2:])
                image_path = os.path.join(tmp, "image%d.bin" % p)
                with open(image_path, "wb") as f:
                    f.write(image)
                regs = [quad(g) for _ in range(128)]
                fpscr = "0x%08X%08X%08X%08X" % tuple(g.getrandbits(32) for _ in range(4))
                for n in SPUS:
                    out.write("m spu %d fread 0 %d {%s}\n" % (n, LS_BYTES, image_path))
                    for r, v in enumerate(regs):
                        out.write("m spu %d set reg %d %s\n" % (n, r, v))
                    out.write("m spu %d set fpscr %s\n" % (n, fpscr))
                    out.write("m spu %d set pc 0\nm spu %d run on\n" % (n, n))
                out.write("m cycle 20000\n")
                for n in SPUS:
                    out.write("puts \"P%d S%d pc [m spu %d display pc] status [m spu %d display status]"
                              " fpscr [m spu %d display fpscr]\"\n" % (p, n, n, n, n))
                    out.write("for {set r 0} {$r < 128} {incr r} "
                              "{puts \"P%d S%d r$r [m spu %d display reg $r]\"}\n" % (p, n, n))
                    out.write("m spu %d fwrite 0 %d {%s}\n" % (n, LS_BYTES, os.path.join(tmp, "ls%d_%d.bin" % (p, n))))
                    out.write("m spu %d run off\n" % n)
            out.write("exit 0\n")
        run = subprocess.run([sys.argv[1], "-q", "-t", "-i", "-n", "-f", script], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=900)
        if run.returncode != 0:
            print("simulator exit %d" % run.returncode)
            print(run.stdout[-3000:], run.stderr[-3000:])
            return 1
        state = {}
        for line in run.stdout.splitlines():
            if line.startswith("P") and " S" in line:
                key, spu, rest = line.split(" ", 2)
                state.setdefault((key, spu), []).append(rest)
        failures = 0
        for p in range(PROGRAMS):
            a = state.get(("P%d" % p, "S0"))
            bad = False
            # Each program ends by a stop, a halt or an illegal word: never still running.
            if a and len(a) == 129 and (int(a[0].split()[3], 16) & 1) != 0:
                bad = True
                print("program %d still runs: %s" % (p, a[0]))
            with open(os.path.join(tmp, "ls%d_0.bin" % p), "rb") as f0:
                l0 = f0.read()
            for n, model in MODELS[1:]:
                b = state.get(("P%d" % p, "S%d" % n))
                if not a or len(a) != 129 or a != b:
                    bad = True
                    diff = [(x, y) for x, y in zip(a or [], b or []) if x != y][:4]
                    print("program %d: the %s model disagrees: %s" % (p, model, diff or (len(a or []), len(b or []))))
                with open(os.path.join(tmp, "ls%d_%d.bin" % (p, n)), "rb") as f1:
                    l1 = f1.read()
                if len(l0) != LS_BYTES or l0 != l1:
                    bad = True
                    first = next((i for i in range(min(len(l0), len(l1))) if l0[i] != l1[i]), None)
                    print("program %d: the %s model's local store differs (first at %s)" % (p, model, first))
            failures += bad
    print("%d programs, %d failed" % (PROGRAMS, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
