#!/usr/bin/env bash
# Tk is loaded into the process only when something asks for it. Each way
# in runs first thing in a fresh process, so none finds Tk already there:
# the graphical interface's own start, Tk's initialisation through the
# static package in a child and a safe child interpreter (Tk's safe entry),
# Tcl's package index in a child and without -g; and a Tk library the loader cannot use, which stops -g
# with the loader's reason and leaves a run without a window untouched.
set -u
prog=$1
own_display=$(cd "$(dirname "$0")/../support" && pwd)/own_display.sh
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Under the sanitizers: the font library behind Tk keeps its caches to the
# end of the process, which is not the simulator's leak; and matching a
# leak against that list must not go through the runtime's strrchr wrapper
# (see readme_gui.sh).
echo 'leak:libfontconfig.so' >"$tmp/lsan.supp"
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$tmp/lsan.supp
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strchr=0

# name | options | script | expected lines (extended regular expressions,
# whole lines), separated by ";"
rows=(
  "-g start|-g|puts \"main [winfo exists .]\"|main 1"
  "child load|-g|interp create c; load {} Tk c; puts \"child [c eval {winfo exists .}]\"|child 1"
  "safe child load|-g|::safe::interpCreate s; ::safe::loadTk s; puts \"safe [s eval {winfo exists .}]\"|safe 1"
  "child package|-g|interp create c; puts \"pkg [c eval {package require Tk}] [c eval {winfo exists .}]\"|pkg 8\\.6[.0-9]* 1"
  "package without -g||puts \"pkg [package require Tk] [winfo exists .]\"|pkg 8\\.6[.0-9]* 1"
)

skipped=0
for row in "${rows[@]}"; do
  IFS='|' read -r name options script want <<<"$row"
  # An error still ends the program: Tk's main loop would wait on.
  printf 'if {[catch {%s} e]} {puts "error: $e"}\nexit 0\n' "$script" >"$tmp/s.tcl"
  # shellcheck disable=SC2086
  out=$(timeout 120 "$own_display" "$prog" -q -t -i $options -f "$tmp/s.tcl" </dev/null 2>&1)
  status=$?
  if [ "$status" = 77 ]; then
    skipped=1
    continue
  fi
  [ "$status" = 0 ] || { echo "FAIL [$name]: status $status"; printf '%s\n' "$out"; fail=1; continue; }
  IFS=';' read -ra lines <<<"$want"
  for line in "${lines[@]}"; do
    grep -qxE "$line" <<<"$out" || { echo "FAIL [$name]: missing '$line'"; printf '%s\n' "$out"; fail=1; }
  done
done

# A library by Tk's name that the loader refuses, first on its search path.
tk_name=libtk8.6.so
mkdir "$tmp/lib"
: >"$tmp/lib/$tk_name"
printf 'puts "ran"\nexit 0\n' >"$tmp/plain.tcl"

out=$(env -u DISPLAY LD_LIBRARY_PATH="$tmp/lib" "$prog" -q -t -i -f "$tmp/plain.tcl" </dev/null 2>&1)
status=$?
[ "$status" = 0 ] || { echo "FAIL [no window, unusable Tk]: status $status"; printf '%s\n' "$out"; fail=1; }
grep -qxF "ran" <<<"$out" || { echo "FAIL [no window, unusable Tk]: the script did not run"; printf '%s\n' "$out"; fail=1; }

out=$(env -u DISPLAY LD_LIBRARY_PATH="$tmp/lib" "$prog" -q -t -i -g -f "$tmp/plain.tcl" </dev/null 2>&1)
status=$?
[ "$status" = 1 ] || { echo "FAIL [-g, unusable Tk]: status $status, expected 1"; fail=1; }
grep -q "^FATAL ERROR: The graphical interface could not start: .*$tk_name" <<<"$out" \
  || { echo "FAIL [-g, unusable Tk]: message"; printf '%s\n' "$out"; fail=1; }
grep -qxF "ran" <<<"$out" && { echo "FAIL [-g, unusable Tk]: the script ran"; fail=1; }

[ "$skipped" = 1 ] && echo "note: no X server could be had; the rows with a display were not run"
exit $fail
