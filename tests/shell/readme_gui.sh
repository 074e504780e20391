#!/usr/bin/env bash
# The README's -g script, as a reader of it copies it, under a real X server
# of its own: its UpdateAll shows the run's instruction count in the label
# and no refresh warns, also when the machine quits at the end; without an
# UpdateAll every refresh warns as the README says.
set -u
prog=$1
root=$(cd ../.. && pwd)
build=$(dirname "$prog")
scale=${RUN_TIME_SCALE:-1}
own_display=$root/tests/support/own_display.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
# Under the sanitizers: the font library behind Tk's label text keeps its
# caches to the end of the process, which is not the simulator's leak.
echo 'leak:libfontconfig.so' >lsan.supp
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$tmp/lsan.supp
# Matching a leak against that list at exit makes the sanitizer runtime
# read the system libraries' debug links, where its own strrchr wrapper can
# report on stale stack poison and then wait forever on the symbolizer's
# lock it already holds (the run hangs until the timeout). The wrapper is
# the runtime's, not the simulator's; the other string checks stay on.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strchr=0
python3 "$root/tests/shell/readme_block.py" "$root/README.md" "The graphical interface" 1 | sed "s|build/|$build/|g" >gui.tcl || exit 1
grep -q "^proc UpdateAll" gui.tcl || { echo "the README's script defines no UpdateAll"; exit 1; }
# After the README's lines: what the label shows, and the end of the
# program (which quits the machine).
cat >>gui.tcl <<'TCL'
puts "label: [.count cget -text]"
puts "count: [mysim display instruction_count]"
exit 0
TCL
# The same script without its UpdateAll.
awk '/^proc UpdateAll/ {skip=1} !skip {print} skip && /^}/ {skip=0}' gui.tcl >bare.tcl
fail=0
for script in gui bare; do
  timeout $((60 * scale)) "$own_display" "$prog" -q -n -g -f $script.tcl </dev/null >$script.out 2>&1
  status=$?
  # No X server could be had.
  [ "$status" = 77 ] && { cat $script.out; exit 77; }
  [ "$status" = 0 ] || { echo "$script.tcl: status $status"; cat $script.out; fail=1; }
done
count=$(sed -n 's/^count: //p' gui.out)
[ -n "$count" ] && grep -qxF "label: instructions: $count" gui.out || { echo "the label does not show the count"; cat gui.out; fail=1; }
if grep -F "Tcl Error processing command : UpdateAll" gui.out; then echo "the README's script still warns"; fail=1; fi
for full in 0 1; do
  grep -qF "Tcl Error processing command : UpdateAll $full" bare.out || { echo "without UpdateAll: no warning for UpdateAll $full"; fail=1; }
done
[ "$fail" = 0 ] && echo "the README's UpdateAll shows $count instructions without a warning; without it each refresh warns"
exit $fail
