#!/usr/bin/env python3
"""Every instruction row with random fields, through the simulator's
disassembler and back: the tests' assembler turns a line into a word,
`util spu_disasm` turns the word into text, and that text must name the
row and assemble to the same word again.

Usage: roundtrip.py PELLHARNE
"""

import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spu_asm  # noqa: E402

VARIANTS = 24


def reg(g):
    return "$%d" % g.choice([0, 1, 127, g.randrange(128)])


def signed(g, bits, scale=1):
    lo, hi = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return scale * g.choice([lo, hi, -1, 0, 1, g.randint(lo, hi)])


def unsigned(g, bits, scale=1):
    return scale * g.choice([0, 1, (1 << bits) - 1, g.randrange(1 << bits)])


def channel(g):
    return spu_asm.channel_name(g.choice([0, 14, 28, 29, 36, 5, 127, g.randrange(128)]))


def operands(g, row):
    """Random operand text for the row's form, as the disassembler writes it."""
    m, f = row.mnemonic, row.form
    lead = []
    if spu_asm.no_result(m) and g.random() < 0.5:
        lead = ["$%d" % g.randint(1, 127)]
    if f == 0:
        ops = [reg(g), reg(g), reg(g)]
    elif f == 1:
        ops = [reg(g), reg(g), str(signed(g, 7))]
    elif f == 2:
        ops = [reg(g), reg(g), reg(g), reg(g)]
    elif f == 7:
        ops = [reg(g), reg(g)]
    elif f == 8:
        ops = [reg(g)]
    elif f == 11:
        ops = [reg(g), reg(g)]
    elif f == 16:
        ops = ["0x%x" % g.randint(1, 0x3FFF)] if m == "stop" and g.random() < 0.7 else []
    elif f == 17:
        ops = [reg(g), "$sp%d" % g.randrange(128)]
    elif f == 18:
        ops = ["$sp%d" % g.randrange(128), reg(g)]
    elif f == 19:
        ops = [reg(g), channel(g)]
    elif f == 20:
        ops = [channel(g), reg(g)]
    elif f == 22:
        ops = [str(signed(g, 9, 4)), str(signed(g, 16, 4))]
    elif f == 24:
        ops = [str(unsigned(g, 9, 4)), reg(g)]
    elif f == 27:
        ops = [reg(g), reg(g), str(signed(g, 10))]
    elif f == 28:
        ops = [reg(g), str(signed(g, 10))]
    elif f == 29:
        ops = [reg(g), str(signed(g, 16))]
    elif f == 30:
        ops = [reg(g), reg(g), "0x%02x" % unsigned(g, 8)]
    elif f == 31:
        ops = [reg(g)]
    elif f == 33:
        ops = [reg(g), "0x%x(%s)" % (unsigned(g, 4), reg(g))]
    elif f == 34:
        ops = [reg(g), "%d(%s)" % (signed(g, 10, 16), reg(g))]
    elif f in (35, 36):
        target = signed(g, 16, 4)
        text = ".%+d" % target if row.is_branch and not m.startswith("bra") else "%d" % target
        ops = ([reg(g)] if f == 35 else []) + [text]
    elif f == 37:
        ops = [reg(g), str(signed(g, 18))]
    elif f in (12, 41):
        ops = [] if g.random() < 0.3 else ["$%d" % g.randrange(128), "$%d" % g.randint(1, 127)]
    elif f in (39, 40):
        ops = [] if g.random() < 0.3 else ["$%d" % g.randint(1, 127)]
    else:
        raise ValueError("form %d" % f)
    return lead + ops


def suffix(g, m):
    if m in spu_asm.INDIRECT:
        return g.choice(["", ".ei", ".di", ".illegal"])
    if m == "sync":
        return g.choice(["", ".ch"])
    if m == "hbr":
        return g.choice(["", ".p"])
    return ""


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    g = random.Random(227)
    cases = []
    for m in spu_asm.ORDER:
        row = spu_asm.ROWS[m]
        for _ in range(VARIANTS):
            line = m + suffix(g, m) + " " + ",".join(operands(g, row))
            cases.append((m, line, spu_asm.assemble(line)))
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "disasm.tcl")
        with open(script, "w") as out:
            out.write("define dup caldrin c\ndefine machine c m\n")
            for _, _, word in cases:
                out.write("puts \"<[m util spu_disasm 0x%08X]>\"\n" % word)
            out.write("exit 0\n")
        run = subprocess.run([sys.argv[1], "-q", "-t", "-i", "-n", "-f", script], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=600)
    lines = [ln[1:-1] for ln in run.stdout.splitlines() if ln.startswith("<") and ln.endswith(">")]
    if run.returncode != 0 or len(lines) != len(cases):
        print("simulator exit %d, %d lines for %d words" % (run.returncode, len(lines), len(cases)))
        print(run.stdout[-2000:], run.stderr[-2000:])
        return 1
    failures = 0
    for (m, line, word), text in zip(cases, lines):
        named = text.split(" ", 1)[0].split(".", 1)[0]
        try:
            again = spu_asm.assemble(text)
        except spu_asm.AsmError as e:
            again = "error: %s" % e
        if named != m or again != word:
            failures += 1
            print("%-8s %-28s 0x%08X -> %-30r -> %s" % (m, line, word, text,
                                                        again if isinstance(again, str) else "0x%08X" % again))
    print("%d words, %d failed" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
