#!/usr/bin/env python3
"""SPU programs that call the host services, put into ELF32 images by
binutils, loaded with `spu 0 load` and run by the machine: formatted
output (codes 21 and 6) with the count printf leaves in $3, printed on the
SPU's output stream in program order.

Usage: host_programs.py PELLHARNE
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spu_asm  # noqa: E402


PROGRAM = [
    ("il $3,0x400", None),   # "a=%d\n"
    ("il $4,-1", None),
    (None, spu_asm.service(21)),
    ("stqd $3,768($0)", None),  # the count to 0x300
    ("il $3,0x420", None),   # "%d %u\n"
    ("ilh $4,-1", None),
    (None, spu_asm.service(6)),
    ("il $3,0x440", None),   # "%qx\n"
    ("lqd $4,1120($0)", None),  # {1,2,3,4} from 0x460
    (None, spu_asm.service(21)),
    ("stop 0x2000", None),
]

SOURCE = """.text
.globl _start
_start:
%(words)s
.org 0x300
.asciz "a=%%d\\n"
.org 0x320
.asciz "%%d %%u\\n"
.org 0x340
.asciz "%%qx\\n"
.org 0x360
.long 1, 2, 3, 4
"""

SCRIPT = """
define dup caldrin c
define machine c m
m spu 0 load %(elf)s
m spu 0 run on
m cycle 1000
puts "status [m spu 0 display status] count [m spu 0 display memory 0x300 word]"
"""


def main():
    pellharne = sys.argv[1]
    tool = spu_asm.missing_elf_tool()
    if tool:
        print("missing " + tool)
        return 1
    words = [w if w is not None else spu_asm.assemble(t) for t, w in PROGRAM]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        elf = spu_asm.link_elf(SOURCE % {"words": "\n".join(".long 0x%08x" % w for w in words)},
                               os.path.join(tmp, "p"))
        script = os.path.join(tmp, "run.tcl")
        with open(script, "w") as out:
            out.write(SCRIPT % {"elf": elf})
        run = subprocess.run([pellharne, "-q", "-t", "-i", "-n", "-f", script], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=120)
    text = run.stdout
    if "status 0x20000002 count 0x00000005" not in text.splitlines():
        failures.append("no status and count line")
    if run.returncode != 0:
        failures.append("exit status %d" % run.returncode)
    # The SPU's output stream, in program order.
    want = ["a=-1", "-1 65535", "{1,2,3,4}"]
    got = [l for l in run.stderr.splitlines() if l in want]
    if got != want:
        failures.append("SPU output %r" % got)
    if failures:
        print("\n".join(failures))
        print(text)
        print(run.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
