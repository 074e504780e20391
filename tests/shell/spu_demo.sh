#!/usr/bin/env bash
# The SPU demo of `make run-spu` (share/demo/spu_demo.c, run by
# share/caldrin/spu_demo.tcl), run as make runs it: exit status 0, its lines
# in order, the SPU stopped by its stop 0x2000. The SPU program's words are
# what the tests' SPU assembler makes of the source line beside each. And
# what the README says of placing an SPU program: loadimage and fread put
# it into the local store without starting the SPU, spu load starts it.
set -u
prog=$1
root=$(cd ../.. && pwd)
demo=$(dirname "$prog")/share/demo/spu_demo
[ -x "$demo" ] || { echo "the SPU demo guest $demo is not built (it needs powerpc64-linux-gnu-gcc)"; exit 1; }
scale=${RUN_TIME_SCALE:-1}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

LIB_DIR=$root/share timeout $((60 * scale)) "$prog" -n -f "$root/share/caldrin/spu_demo.tcl" </dev/null >"$tmp/out" 2>&1
status=$?
[ "$status" = 0 ] || { echo "make run-spu's run ends with status $status"; fail=1; }
at=0
for text in "SPU demo: opening SPE 0's local store and run control (MFC_SR1)" \
    "SPU demo: starting SPU 0 at 0 (SPU_NPC, then SPU_RunCntl)" "SPU demo: SPU_Status 0x00000009" \
    "SPU demo: sending 10 through the inbound mailbox" "SPU demo: outbound mailbox 0x00000020 (tag group 5 complete)" \
    "SPU demo: SPU_Status 0x20000002 (stopped by stop 0x2000)" \
    "SPU demo: the DMA wrote 0x0000000A 0x00000064 0x00000037 0x53505521" "SPU demo: the SPU's answer is right" \
    "** Execution stopped: user (tcl),  **" "SPU 0 after the run: status 0x20000002, pc 0x9C"; do
  line=$(grep -nF -- "$text" "$tmp/out" | head -1 | cut -d: -f1)
  if [ -z "$line" ] || [ "$line" -le "$at" ]; then echo "missing or out of order: $text"; fail=1; else at=$line; fi
done
if grep -E "WARNING|FATAL|INTERNAL" "$tmp/out"; then echo "the run warns"; fail=1; fi
[ "$fail" = 0 ] || { echo "-- output:"; cat "$tmp/out"; }

# The words against the assembler.
if ! python3 - "$root" <<'PY'; then fail=1; fi
import re, sys
root = sys.argv[1]
sys.path.insert(0, root + "/tests/spuasm")
import spu_asm
text = open(root + "/share/demo/spu_demo.c").read()
rows = re.findall(r"^\s+0x([0-9A-F]{8}), /\* (.*?)\s*\*/$", text, re.M)
bad = 0
for word, line in rows:
    source = re.split(r"\s{2,}", line)[0]
    if spu_asm.assemble(source) != int(word, 16):
        print("0x%s is not %s (0x%08X)" % (word, source, spu_asm.assemble(source)))
        bad = 1
if len(rows) < 30:
    print("only %d SPU program words found" % len(rows))
    bad = 1
sys.exit(bad)
PY

# Placing a program: loadimage and fread leave the SPU stopped; load starts
# it, and it runs up to its mailbox read (the image starts at 0x100).
python3 - "$root" "$tmp" <<'PY' || { echo "the SPU image does not build"; exit 1; }
import struct, sys
sys.path.insert(0, sys.argv[1] + "/tests/spuasm")
import spu_asm
words = spu_asm.assemble_program("rdch $3,$SPU_RdInMbox\nstop 0x2000\n")
open(sys.argv[2] + "/words.bin", "wb").write(struct.pack(">%dI" % len(words), *words))
tool = spu_asm.missing_elf_tool()
if tool:
    sys.exit("missing " + tool)
source = ".text\n.globl _start\n_start:\n" + "".join(".long 0x%08X\n" % w for w in words)
spu_asm.link_elf(source, sys.argv[2] + "/mailbox")
PY
cat >"$tmp/place.tcl" <<'TCL'
define machine caldrin m
set dir $::env(PLACE_DIR)
puts "loadimage: [m spu 0 loadimage $dir/words.bin 0 8], status [m spu 0 display status]"
puts "fread: [m spu 0 fread 0x100 8 $dir/words.bin], status [m spu 0 display status]"
puts "words at 0: [m spu 0 display memory 0 word 2]"
puts "words at 0x100: [m spu 0 display memory 0x100 word 2]"
puts "load: [m spu 0 load $dir/mailbox.elf], status [m spu 0 display status]"
m cycle 1000
puts "after 1000 cycles: status [m spu 0 display status], pc [m spu 0 display pc]"
exit 0
TCL
PLACE_DIR=$tmp timeout $((60 * scale)) "$prog" -q -t -i -n -f "$tmp/place.tcl" </dev/null >"$tmp/place.out" 2>&1
placed=1
for text in "^loadimage: 8 bytes read!, status 0x0$" "^fread: 8 bytes read!, status 0x0$" \
    "^words at 0: 0x01A00E83 0x00002000 $" "^words at 0x100: 0x01A00E83 0x00002000 $" \
    "^load: Marrick Load: .*, status 0x1$" "^after 1000 cycles: status 0x9, pc 0x100$"; do
  grep -qE -- "$text" "$tmp/place.out" || { echo "placing a program: missing $text"; placed=0; fail=1; }
done
[ "$placed" = 1 ] || { echo "-- placing:"; cat "$tmp/place.out"; }
[ "$fail" = 0 ] && echo "the SPU demo runs and checks its answer; loadimage and fread place, load starts"
exit $fail
