#!/usr/bin/env bash
# A start-up script (-f) that ends in an error it does not catch makes the
# program's status non-zero, as tclsh's is for a failing script, wherever the
# program then ends: at the end of its input, by quit, or by exit 0. The
# input is still read after the error; a status other than 0 stays as it was
# given, and a script that catches its error, or succeeds, still ends with 0.
set -u
prog=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1

printf 'puts "script ran"\nerror "the script failed"\nputs "not reached"\n' >failing.tcl
printf 'puts "script ran"\ncatch {error caught}\n' >catching.tcl
printf 'puts "script ran"\n' >passing.tcl
printf 'puts "script ran"\nproc p {} {error "inside a procedure"}\np\n' >deep.tcl

# script | input | status | a line the output must hold
cases=(
  "failing.tcl||1|the script failed"
  "failing.tcl|quit|1|the script failed"
  "failing.tcl|exit 0|1|the script failed"
  "failing.tcl|puts {input read}|1|input read"
  "failing.tcl|exit 3|3|the script failed"
  "deep.tcl||1|inside a procedure"
  "catching.tcl||0|script ran"
  "passing.tcl||0|script ran"
  "passing.tcl|quit|0|script ran"
)
for c in "${cases[@]}"; do
  IFS='|' read -r script input want_status want_line <<<"$c"
  if [ -n "$input" ]; then
    out=$(printf '%s\n' "$input" | env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -f "$script" 2>&1)
  else
    out=$(env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -f "$script" </dev/null 2>&1)
  fi
  status=$?
  label="$script with input '$input'"
  [ "$status" = "$want_status" ] || { echo "FAIL [$label]: status $status, expected $want_status"; fail=1; }
  grep -qxF "$want_line" <<<"$out" || { echo "FAIL [$label]: no line '$want_line'"; fail=1; }
  grep -qxF "script ran" <<<"$out" || { echo "FAIL [$label]: the script did not run"; fail=1; }
  [ "$(grep -c 'script ran' <<<"$out")" = 1 ] || { echo "FAIL [$label]: the script ran more than once"; fail=1; }
  grep -q "not reached" <<<"$out" && { echo "FAIL [$label]: the script went on after its error"; fail=1; }
  [ $fail -eq 0 ] || { printf '%s\n' "$out"; break; }
done

[ $fail -eq 0 ] && echo PASS
exit $fail
