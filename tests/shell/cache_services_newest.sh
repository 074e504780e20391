#!/usr/bin/env bash
# The services that read guest memory outside the instruction stream see
# the newest data in the cache modes, where a store lives in an L2 line and
# not yet in memory: a stand-alone guest writes buffers, then hands them to
# the call-through console write (its real-address form), the open and
# stat64 system calls and the write system call; after its exit the script saves
# the machine and writes the guest's marker with "memory fwrite", then
# loads other bytes over the marker with "memory fread" and writes them out
# again (a stale cached copy of the marker would come back). In
# SIMPLE_WARMUP and FULL every one of them shows what SIMPLE shows.
set -u
prog=$1
top=$(cd ../.. && pwd)
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc powerpc64-linux-gnu-nm
enter_scratch
fail=0
build_freestanding "$tmp/services" "$top/tests/guest/caches/services.c"
marker=0x$(powerpc64-linux-gnu-nm "$tmp/services" | awk '$3 == "marker" { print $1 }')
[ "$marker" != 0x ] || { echo "no marker symbol"; exit 1; }
run() {  # run MODE: the run's files are $tmp/MODE.*
  rm -rf "$tmp/$1.ckpt"
  ORACLE_GUEST="$tmp/services" CACHE_MODE=$1 MARKER_ADDRESS=$marker MARKER_FILE="$tmp/$1.marker" \
    NEW_FILE="$tmp/new" NEW_COPY="$tmp/$1.new" \
    CKPT_DIR="$tmp/$1.ckpt" timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 -o "$tmp/$1.msgs" \
    -f "$top/tests/guest/caches/services_run.tcl" >"$tmp/$1.out" 2>"$tmp/$1.err" ||
    { echo "$1: exit status $?"; tail -3 "$tmp/$1.err"; fail=1; }
}
head -c 64 /dev/zero | tr '\0' 'N' >"$tmp/new"
run simple
console=$(grep -a '^crest console ' "$tmp/simple.out")
mark=$(grep -a '^CRESTMARK-' "$tmp/simple.out")
stat=$(grep -ao 'stat64(fname = [^,]*' "$tmp/simple.msgs")
open=$(grep -ao 'SYSCALL -- open("[^"]*"' "$tmp/simple.msgs")
# The reference itself: every service saw the whole text.
[ ${#console} -eq 22 ] && [ ${#mark} -eq 18 ] && [ "$stat" = "stat64(fname = /nonexistent/crest-path-vpooluzj" ] &&
  [ "$open" = 'SYSCALL -- open("/nonexistent/crest-path-vpooluzj"' ] ||
  { echo "simple: unexpected reference ($console / $mark / $stat / $open)"; exit 1; }
for mode in simple simple_warmup full; do
  [ "$mode" = simple ] || run $mode
  grep -aqxF "$console" "$tmp/$mode.out" || { echo "$mode: the console write lost its text"; fail=1; }
  grep -aqxF "$mark" "$tmp/$mode.out" || { echo "$mode: the write system call lost its bytes"; fail=1; }
  grep -aqF "$stat," "$tmp/$mode.msgs" || { echo "$mode: stat64 read another path"; grep -a stat64 "$tmp/$mode.msgs"; fail=1; }
  grep -aqF "$open" "$tmp/$mode.msgs" || { echo "$mode: open read another path"; grep -a 'open(' "$tmp/$mode.msgs"; fail=1; }
  [ "$(head -c ${#mark} "$tmp/$mode.marker" 2>/dev/null)" = "$mark" ] ||
    { echo "$mode: memory fwrite wrote stale bytes"; fail=1; }
  grep -aqF "$mark" "$tmp/$mode.ckpt/memory" 2>/dev/null || { echo "$mode: the saved memory lacks the marker"; fail=1; }
  cmp -s "$tmp/new" "$tmp/$mode.new" || { echo "$mode: memory fread left older cached bytes"; fail=1; }
done
exit $fail
