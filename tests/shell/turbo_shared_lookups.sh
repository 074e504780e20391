#!/usr/bin/env bash
# Loops whose accesses off one base share one page lookup, through
# `m mode turbo` against `m mode simple`:
# - a loop that rewrites the immediate of its own addi r6,r6,1 with a load
#   and a store off r9 on the page of its code: the store must reach the
#   code the loop runs next (r6 = 2 + 3 + ... + 21 = 230, the word ends as
#   addi r6,r6,21);
# - a loop of three lwbrx off one base, which the statistics must count
#   as SIMPLE does (90 data loads in 30 passes); two of them load into the
#   register an addi gave their address, as gcc writes them, and a clrldi
#   clears the high word of the xor of the two.
set -u
prog=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; for m in simple turbo; do echo "--- $m"; tail -40 "$tmp/out.$m"; done; exit 1; }

cat >"$tmp/run.tcl" <<'TCL'
fconfigure stdout -buffering line
define machine CALDRIN m
m cpu 0 config_on
m cpu 0 set spr msr 0x9000000000000000
m mode $::env(MODE)
#   li r4,20; li r6,0; li r9,0x1000
#   loop: lwz r5,0x1C(r9); addi r5,r5,1; stw r5,0x1C(r9); addi r4,r4,-1;
#         addi r6,r6,1; cmpwi r4,0; bne loop; b .
foreach {address word} {0x1000 0x38800014 0x1004 0x38C00000 0x1008 0x39201000 0x100C 0x80A9001C
                        0x1010 0x38A50001 0x1014 0x90A9001C 0x1018 0x3884FFFF 0x101C 0x38C60001
                        0x1020 0x2C040000 0x1024 0x4082FFE8 0x1028 0x48000000} {
  m memory set $address word $word
}
m cpu 0 set spr pc 0x1000
m cpu 0:0 step 200
puts "== rewrite r6 [m cpu 0 display gpr 6] word [m memory display 0x101C word]"
#   li r9,0x4000; li r12,30; mtctr r12
#   loop: lwbrx r5,0,r9; addi r6,r9,4; lwbrx r6,0,r6; addi r7,r9,8; lwbrx r7,0,r7;
#         xor r10,r6,r7; clrldi r10,r10,32; add r8,r8,r5; add r8,r8,r10;
#         addi r9,r9,16; bdnz loop; b .
foreach {address word} {0x3000 0x39204000 0x3004 0x3980001E 0x3008 0x7D8903A6 0x300C 0x7CA04C2C
                        0x3010 0x38C90004 0x3014 0x7CC0342C 0x3018 0x38E90008 0x301C 0x7CE03C2C
                        0x3020 0x7CCA3A78 0x3024 0x794A0020 0x3028 0x7D082A14 0x302C 0x7D085214
                        0x3030 0x39290010 0x3034 0x4200FFD8 0x3038 0x48000000} {
  m memory set $address word $word
}
for {set i 0} {$i < 120} {incr i} { m memory set [expr {0x4000 + 4 * $i}] word [expr {$i * 0x01010101}] }
m cpu 0 stats reset
m cpu 0 set spr pc 0x3000
m cpu 0:0 step 400
puts "== reversed r8 [m cpu 0 display gpr 8]"
m cpu 0 stats print
exit 0
TCL

for mode in simple turbo; do
  MODE=$mode timeout 120 "$prog" -q -t -i -n -f "$tmp/run.tcl" </dev/null >"$tmp/out.$mode" 2>&1 || fail "the $mode run failed"
done
grep -q "^== rewrite r6 0x00000000000000E6 word 0x38C60015$" "$tmp/out.simple" || fail "SIMPLE's rewrite loop"
loads() { sed -n 's/^ *Data loads : *\([0-9]*\)$/\1/p' "$1" | tail -1; }
[ "$(loads "$tmp/out.simple")" = 90 ] || fail "SIMPLE counted $(loads "$tmp/out.simple") data loads, not 90"
for line in rewrite reversed; do
  want=$(grep "^== $line " "$tmp/out.simple")
  got=$(grep "^== $line " "$tmp/out.turbo")
  [ -n "$want" ] && [ "$got" = "$want" ] || fail "TURBO's $line loop: '$got', SIMPLE's '$want'"
done
[ "$(loads "$tmp/out.turbo")" = 90 ] || fail "TURBO counted $(loads "$tmp/out.turbo") data loads, not 90"
echo "ok: $(grep '^== ' "$tmp/out.turbo" | tr '\n' ' ')"
