#!/usr/bin/env bash
# Damaged inputs that once kept the simulator running for ever now end with
# a message, each run under a time limit so that a hang fails: an XCOFF
# image whose .bss claims more than the machine's memory (refused before
# anything is written), and vorbel traces with an instruction address off
# a word boundary, a record the reader refuses, or all three queued on one
# thread (each refused at its load or ending the run where it is damaged).
# parts: xcoff vorbel
set -u
prog=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../guest/guest_run.sh"
format="$here/../trace/vorbel_format.py"
enter_scratch
fail=0
no() { echo "FAIL: $*"; fail=1; }
limit=$(host_seconds 60)

# run NAME SCRIPT-LINES...: the lines after a machine "m" is made (in vorbel
# mode for the vorbel part), under the time limit; the output in NAME.out.
run() {
  local name=$1
  shift
  {
    echo "define dup caldrin good"
    [ "${TEST_PARTS:-}" = vorbel ] && echo "good config vorbel on"
    echo "define machine good m"
    printf '%s\n' "$@"
    echo "exit 0"
  } >"$name.tcl"
  timeout -k 5 "$limit" "$prog" -q -t -i -n "$name.tcl" </dev/null >"$name.out" 2>&1
  local status=$?
  [ $status = 124 ] || [ $status = 137 ] && no "$name: still running after $limit seconds"
  [ $status = 0 ] || [ $status = 124 ] || [ $status = 137 ] || no "$name: exit status $status"
}

# expect NAME TEXT...: each text is a line (or part of one) of NAME.out.
expect() {
  local name=$1 text
  shift
  for text in "$@"; do
    grep -qF -- "$text" "$name.out" || no "$name: no line with: $text"
  done
}

case ${TEST_PARTS:-xcoff} in
xcoff)
  need_tools powerpc64-linux-gnu-gcc python3
  src=$(cd "$here/../guest/xcoff" && pwd)
  powerpc64-linux-gnu-gcc -m64 -mabi=elfv1 -O1 -ffreestanding -fno-builtin -fno-asynchronous-unwind-tables \
    -fno-exceptions -c -o p64.o "$src/prog.c" || exit 1
  python3 "$src/xcoff_writer.py" p64.o p64 || exit 1
  # The 64-bit section header whose s_flags is 0x80 (bss) gets an s_size
  # (u64 at 24) of 0x10000002e6d: from its place in memory the range runs
  # through the hole above the RAM and the devices.
  python3 - p64 big-bss <<'EOF' || exit 1
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
count, = struct.unpack_from(">H", b, 2)
aux, = struct.unpack_from(">H", b, 16)
for i in range(count):
    h = 24 + aux + 72 * i
    if struct.unpack_from(">I", b, h + 64)[0] == 0x80:
        struct.pack_into(">Q", b, h + 24, 0x10000002e6d)
        break
else:
    sys.exit("no bss section")
open(sys.argv[2], "wb").write(b)
EOF
  run bss 'puts "load: [catch {m load xcoff big-bss} r]"' 'puts "after: [m cpu 0 display gpr 1]"'
  expect bss "LOAD XCOFF : big-bss: section 3 " "0x10000002E6D bytes) does not fit in memory" "load: 1" "after: "
  [ "$(grep -c 'Unknown address' bss.out)" = 0 ] || no "bss: memory outside the RAM was written"
  # The same image as it was written still loads and runs.
  run whole 'puts "load: [catch {m load xcoff p64 - data} r]"' 'm go'
  expect whole "load: 0" "hello from xcoff 42 0"
  ;;
vorbel)
  need_tools python3
  # The fetch stage waited for ever on these two once records followed.
  twenty=(a a a a a a a a a a a a a a a a a a a a)
  # A start address off a word boundary: refused at the load.
  python3 "$format" mix 0x10003 odd-start.vbl "${twenty[@]}" || exit 1
  # A branch whose target is off a word boundary: the run ends at it.
  python3 "$format" mix 0x10000 odd-branch.vbl a a br3:0x20002 "${twenty[@]}" || exit 1
  # A node number of 70 (above 63): the reader refuses the record and the
  # run ends there instead of reading on inside it.
  python3 "$format" mix 0x10000 bad-node.vbl a a a node70:0x10010 a a a || exit 1
  step=('m cpu 0 config_on' 'puts "step: [catch {m step 200} r] <$r>"')
  run start 'puts "load: [catch {m cpu 0 thread 0 load vorbel odd-start.vbl} r]"' "${step[@]}"
  expect start "Load_Vorbel: trace file odd-start.vbl starts at 0x0000000000010003, which is not a multiple of 4" \
    "load: 1" "step: 0 <"
  run branch 'puts "load: [catch {m cpu 0 thread 0 load vorbel odd-branch.vbl} r]"' "${step[@]}"
  expect branch "trace file odd-branch.vbl is damaged at byte " \
    "(a next instruction at 0x0000000000020002, not a multiple of 4): the trace ends there" "step: 0 <2>"
  run node 'puts "load: [catch {m cpu 0 thread 0 load vorbel bad-node.vbl} r]"' "${step[@]}"
  expect node "malformed record at offset " "node number above 63" \
    "trace file bad-node.vbl is damaged at byte " "(a record the reader refused): the trace ends there" "step: 0 <3>"
  # All three on one thread: the first is read, the others queued; each
  # ends or is refused in turn, and the run ends.
  run three 'puts "load: [catch {m cpu 0 thread 0 load vorbel odd-branch.vbl} r]"' \
    'puts "load: [catch {m cpu 0 thread 0 load vorbel bad-node.vbl} r]"' \
    'puts "load: [catch {m cpu 0 thread 0 load vorbel odd-start.vbl} r]"' "${step[@]}" \
    'puts "again: [catch {m step 200} r] <$r>"'
  expect three "trace file bad-node.vbl is damaged" "trace file odd-start.vbl starts at" \
    "trace file odd-branch.vbl is damaged" "step: 0 <" "again: "
  ;;
esac
[ $fail = 0 ] || for f in *.out; do echo "== $f"; cat "$f"; done
exit $fail
