#!/usr/bin/env python3
"""SPU programs that end the simulator through the host services while the
machine runs them: an unknown service code ends the process with status 1,
and nothing the script would do after the run happens.

Usage: host_exit.py PELLHARNE
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spu_asm  # noqa: E402


SCRIPT = """
define dup caldrin c
define machine c m
m spu 0 load %(elf)s
m spu 0 run on
m cycle 100000
puts "after the run"
"""

CASES = [
    # (service code, exit status, line the SPU's output holds)
    (126, 1, "SYSCALL 126 ... illegal system call"),
    (127, 1, "SYSCALL 127 ... illegal system call"),
]


def run_case(pellharne, tmp, code):
    words = [spu_asm.assemble("il $3,7"), spu_asm.service(code), spu_asm.assemble("stop 0x2000")]
    elf = spu_asm.link_elf(".text\n.globl _start\n_start:\n" + "\n".join(".long 0x%08x" % w for w in words) + "\n",
                           os.path.join(tmp, "p%d" % code))
    script = os.path.join(tmp, "run%d.tcl" % code)
    with open(script, "w") as out:
        out.write(SCRIPT % {"elf": elf})
    return subprocess.run([pellharne, "-q", "-t", "-i", "-n", "-f", script], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=120)


def main():
    pellharne = sys.argv[1]
    tool = spu_asm.missing_elf_tool()
    if tool:
        print("missing " + tool)
        return 1
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for code, status, line in CASES:
            run = run_case(pellharne, tmp, code)
            output = run.stdout + run.stderr
            if run.returncode != status:
                failures.append("code %d: exit status %d, not %d" % (code, run.returncode, status))
            if line not in output.splitlines():
                failures.append("code %d: no line %r" % (code, line))
            if "after the run" in output:
                failures.append("code %d: the script went on after the run" % code)
            if failures:
                print(output)
    print("\n".join(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
