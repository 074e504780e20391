#!/usr/bin/env bash
# Looking into a program running through the cycle-level pipeline
# (tests/guest/pipetrace/small.c):
# - under `simdebug set TESSVAR 1` every event of an instruction is traced,
#   in pipeline order, and the run still ends as in SIMPLE;
# - under `simdebug set INSTRUCTION 1` the committed instructions print the
#   very lines the SIMPLE mode prints for the same program;
# - `m core dump 0` between `m cycle N` runs shows the instructions in
#   flight and answers ":::CycleCore DUMP DONE!:::";
# - a created statistics bucket counts nothing until it is started, then
#   exactly the instructions run until it is stopped.
set -u
prog=$1
top=$(cd ../.. && pwd)
script=$top/tests/guest/fastmode/state.tcl
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc
enter_scratch
fail=0
name=small
build_freestanding "$tmp/$name" "$top/tests/guest/pipetrace/small.c"

run_state "$name" "go" base || { echo "the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; exit 1; }
grep -q '^sum=0x' "$tmp/$name.base.out" || { echo "the program printed no sum"; exit 1; }

# ---- The instruction trace: the same lines as SIMPLE's, in the same order.
instruction_lines() { grep -o 'INSTRUCTION: .*' "$tmp/$name.$1.msgs" "$tmp/$name.$1.out" 2>/dev/null | sed 's/^[^:]*://'; }
run_state "$name" "itrace go" itrace_simple || { echo "the traced SIMPLE run failed"; fail=1; }
run_state "$name" "cycle watch itrace go" itrace_cycle || { echo "the traced CYCLE run failed"; tail -20 "$tmp/$name.itrace_cycle.out"; fail=1; }
instruction_lines itrace_simple >"$tmp/simple.lines"
instruction_lines itrace_cycle >"$tmp/cycle.lines"
simple_count=$(wc -l <"$tmp/simple.lines")
instructions=$(sed -n 's/^instructions: //p' "$tmp/$name.base.out")
if [ "$simple_count" -lt 100 ] || [ "$simple_count" != "$instructions" ]; then
  echo "the SIMPLE run traced $simple_count lines for $instructions instructions"; fail=1
fi
if ! cmp -s "$tmp/simple.lines" "$tmp/cycle.lines"; then
  echo "CYCLE's instruction trace differs from SIMPLE's ($(wc -l <"$tmp/cycle.lines") lines against $simple_count):"
  diff "$tmp/simple.lines" "$tmp/cycle.lines" | head -10; fail=1
fi
same_state "$name" itrace_cycle "traced CYCLE run" || fail=1

# ---- The pipeline event trace of the first 400 instructions.
run_state "$name" "cycle watch trace s400 notrace go" events || { echo "the CYCLE run with the event trace failed"; fail=1; }
same_state "$name" events "CYCLE run with the event trace" || fail=1
grep -h -E '^([0-9]+: )?[A-Z][A-Z_ -]*[A-Z]: +T=' "$tmp/$name.events.msgs" "$tmp/$name.events.out" | sed -E 's/^[0-9]+: //' >"$tmp/events"
for kind in IFETCH FETCH DECODE DSPTCH WAKEUP SELECT ISSUE EXECUT WBACK CASTRT CADONE IQ_REL NEW-PC COMPLT COMMIT FLUSH LSU; do
  grep -q "^$kind: " "$tmp/events" || { echo "no $kind line in the event trace"; fail=1; }
done
# The stages of one operation, in the order its lines appear: each kind
# named must be there, after the one before it.
check_order() {
  local seq=$1 what=$2
  shift 2
  local seen
  seen=$(grep -E "^[A-Z_ -]+: +T=0 seq=$seq iid=" "$tmp/events" | sed -E 's/: .*//' | awk '!s[$0]++' | tr '\n' ' ')
  local at=0 kind pos
  for kind in "$@"; do
    pos=$(echo "$seen" | tr ' ' '\n' | grep -n -x -E "$kind" | head -1 | cut -d: -f1)
    if [ -z "$pos" ] || [ "$pos" -le "$at" ]; then
      echo "$what (seq=$seq): expected $* in order, got: $seen"; fail=1; return
    fi
    at=$pos
  done
}
first=$(sed -n -E 's/^COMMIT: T=0 seq=([0-9]+) iid=0$/\1/p' "$tmp/events" | head -1)
[ -n "$first" ] || { echo "no operation committed in the event trace"; fail=1; }
[ -z "$first" ] || check_order "$first" "the first committed operation" DECODE DSPTCH ISSUE EXECUT 'WBACK|CASTRT' COMPLT COMMIT
load=$(sed -n -E 's/^CADONE: T=0 seq=([0-9]+) iid=0 .*/\1/p' "$tmp/events" | head -1)
[ -n "$load" ] || { echo "no access done in the event trace"; fail=1; }
[ -z "$load" ] || check_order "$load" "the first finished access" DECODE DSPTCH ISSUE EXECUT CASTRT CADONE COMPLT COMMIT
# The trace ends with notrace: about the 400 instructions traced commit.
committed=$(grep -c '^COMMIT: ' "$tmp/events")
instructions=$(sed -n 's/^instructions: //p' "$tmp/$name.base.out")
if [ "$committed" -lt 400 ] || [ "$committed" -ge "$instructions" ]; then
  echo "$committed operations committed under the trace of 400 instructions"; fail=1
fi

# The plan words' own answers ("dump: ", "roi: ") leave a run's output.
without_answers() { sed -i -E '/^(dump|roi): /d' "$tmp/$name.$1.out"; }

# ---- The core's dump in the middle of a run (at 200 cycles groups are in
# the completion table when every access hits: the caches' first misses
# would still be on their way).
STATE_CONFIG="core/perfect_caches on" run_state "$name" "cycle watch k200 dump k7 dump go" dump || { echo "the CYCLE run with dumps failed"; fail=1; }
[ "$(grep -c '^dump: :::CycleCore DUMP DONE!:::$' "$tmp/$name.dump.out")" = 2 ] || { echo "dump answered otherwise"; fail=1; }
without_answers dump
same_state "$name" dump "CYCLE run with dumps" || fail=1
dumped=$(cat "$tmp/$name.dump.msgs" "$tmp/$name.dump.out")
for text in '::: State of Core 0 :::' 'GCT-0 (used/max=' '    iq0=<' ':::Extra State of Thread 0:::' ':::ERAT miss manager:::' 'IFU-0:::'; do
  echo "$dumped" | grep -q -F "$text" || { echo "the dump in the middle of the run has no '$text'"; fail=1; }
done
echo "$dumped" | grep -q -E '^ +[a-z][a-z0-9.]*\(<0x[0-9a-f]+>\):T=0 seq=[0-9]+ id=-?[0-9]+ uid=[0-9]+ pc=0x' ||
  { echo "the dump shows no operation in flight"; fail=1; }

# ---- A bucket counts from its start to its stop.
run_state "$name" "cycle watch bcreate binsts s300 binsts bstart s500 bstop binsts s200 binsts go" bucket ||
  { echo "the CYCLE run with a bucket failed"; tail "$tmp/$name.bucket.out"; fail=1; }
counts=$(sed -n 's/^roi: //p' "$tmp/$name.bucket.out" | tr '\n' ' ')
[ "$counts" = "0 0 500 500 " ] || { echo "the bucket counted <$counts>, not <0 0 500 500 >"; fail=1; }
without_answers bucket
same_state "$name" bucket "CYCLE run with a bucket" || fail=1

# Runs with both traces off print none of their lines.
if grep -q -E '(INSTRUCTION|COMMIT|DECODE|DSPTCH): ' "$tmp/$name.dump.msgs" "$tmp/$name.bucket.msgs"; then
  echo "a run without the traces printed trace lines"; fail=1
fi

[ "$fail" = 0 ] && echo "pipeline trace, instruction trace, dumps and buckets of a CYCLE run: as expected"
exit "$fail"
