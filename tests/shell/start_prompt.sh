#!/usr/bin/env bash
# The interactive prompt "pellharne % ", and commands read from a pipe.
set -u
prog=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"   # no .pellharne.tcl here

# From a pipe, commands run (Tcl shows no prompt when input is not a terminal).
out=$(printf 'puts hi\nputs [expr 6*7]\n' | env -u LIB_DIR -u ZORVA_FILE "$prog" -q 2>&1)
grep -qxF hi <<<"$out" || { echo "FAIL: piped command did not run"; printf '%s\n' "$out"; fail=1; }
grep -qxF 42 <<<"$out" || { echo "FAIL: piped command did not run"; printf '%s\n' "$out"; fail=1; }

# On a terminal the prompt is shown before each command.
if command -v script >/dev/null; then
  out=$(printf 'puts marker-[expr 2+3]\nexit\n' |
        env -u LIB_DIR -u ZORVA_FILE TERM=dumb script -qec "$prog -q" /dev/null 2>&1 | tr -d '\r')
  grep -qF "pellharne % " <<<"$out" || { echo "FAIL: no prompt on a terminal"; printf '%s\n' "$out"; fail=1; }
  grep -qF "marker-5" <<<"$out" || { echo "FAIL: terminal command did not run"; printf '%s\n' "$out"; fail=1; }
else
  echo "FAIL: the 'script' program is needed for the terminal case"; fail=1
fi
exit $fail
