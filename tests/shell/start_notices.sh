#!/usr/bin/env bash
# Start-up notices of the options: each is printed unless quiet mode is on
# at the moment the option is read.
set -u
prog=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'puts script-ran\nexit 0\n' >"$tmp/quit.tcl"
unset DISPLAY

# args | lines that must appear (| separated) | lines that must not
cases=(
  "-q -g|-|GUI Enabled"
  "-g -q|GUI Enabled|-"
  "-n|Console XTerms Disabled|-"
  "-q -n|-|Console XTerms Disabled"
  "-s 4567|Server port 4567|-"
  "-e -s 4567|-|Server port 4567"
  "-T 30|Time limit of 30 seconds|-"
  "-r -T 30|-|Time limit of 30 seconds"
  "-T 30 -q|Time limit of 30 seconds|-"
  "-T 3x|Bad number '3x' for option -T -- ignored.|Time limit of"
  "-H -L|-|usage:"
)
for row in "${cases[@]}"; do
  IFS='|' read -r args want nowant <<<"$row"
  # shellcheck disable=SC2086
  out=$("$prog" $args -f "$tmp/quit.tcl" </dev/null 2>&1)
  # Without a display -g cannot start Tk, so the script does not run there.
  if [[ $args != *-g* ]] && ! grep -qxF "script-ran" <<<"$out"; then
    echo "FAIL [$args]: the script did not run"; printf '%s\n' "$out"; fail=1
  fi
  if [ "$want" != "-" ] && ! grep -qxF "$want" <<<"$out"; then
    echo "FAIL [$args]: missing '$want'"; printf '%s\n' "$out"; fail=1
  fi
  if [ "$nowant" != "-" ] && grep -qF "$nowant" <<<"$out"; then
    echo "FAIL [$args]: unexpected '$nowant'"; printf '%s\n' "$out"; fail=1
  fi
done

# The banner always shows (it comes before the options are read); the
# second notice only without -q, and never with -Q.
banner_rule=$(printf '=%.0s' $(seq 78))
for args in "" "-q" "-Q"; do
  # shellcheck disable=SC2086
  out=$("$prog" $args -f "$tmp/quit.tcl" </dev/null 2>&1)
  n=$(grep -cxF "$banner_rule" <<<"$out")
  [ "$n" = 2 ] || { echo "FAIL [$args]: banner rules: $n"; printf '%s\n' "$out"; fail=1; }
done
plain=$("$prog" -f "$tmp/quit.tcl" </dev/null 2>&1)
quiet=$("$prog" -q -f "$tmp/quit.tcl" </dev/null 2>&1)
vquiet=$("$prog" -Q -f "$tmp/quit.tcl" </dev/null 2>&1)
notice=$(diff <(printf '%s\n' "$quiet") <(printf '%s\n' "$plain") | sed -n 's/^> //p' | grep -v "Using initial run script")
[ -n "$notice" ] || { echo "FAIL: no second notice without -q"; fail=1; }
if [ -n "$notice" ] && grep -qF "$notice" <<<"$vquiet"; then
  echo "FAIL [-Q]: the second notice shows"; fail=1
fi

# -o: messages after the option go to the file, those before stay on stdout.
out=$("$prog" -n -o "$tmp/out.txt" -T 5 -f "$tmp/quit.tcl" </dev/null 2>&1)
grep -qxF "Console XTerms Disabled" <<<"$out" || { echo "FAIL [-o]: early notice not on stdout"; fail=1; }
grep -qxF "Time limit of 5 seconds" "$tmp/out.txt" || { echo "FAIL [-o]: late notice not in the file"; fail=1; }
grep -qF "Time limit" <<<"$out" && { echo "FAIL [-o]: late notice on stdout"; fail=1; }
out=$("$prog" -o "$tmp/no/such/dir/x" -f "$tmp/quit.tcl" </dev/null 2>&1)
grep -qxF "Can not open file '$tmp/no/such/dir/x' for output" <<<"$out" || { echo "FAIL [-o bad]: message"; printf '%s\n' "$out"; fail=1; }

exit $fail
