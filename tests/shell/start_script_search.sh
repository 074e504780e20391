#!/usr/bin/env bash
# The initial script: -f, then ZORVA_FILE, then ./.pellharne.tcl, then
# LIB_DIR/caldrin/pellharne.tcl, then LIB_DIR/pellharne.tcl; a named script
# that cannot be found ends the program with status 1.
set -u
prog=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# script NAME PATH: a script that says which one ran.
script() { mkdir -p "$(dirname "$2")"; printf 'puts "ran %s"\nexit 0\n' "$1" >"$2"; }

# Layout: every candidate exists, so each case removes what outranks it.
setup() {
  rm -rf "$tmp/w" "$tmp/lib"
  mkdir -p "$tmp/w" "$tmp/lib/caldrin"
  script given "$tmp/w/given.tcl"
  script env "$tmp/w/env.tcl"
  script dot "$tmp/w/.pellharne.tcl"
  script libfamily "$tmp/lib/caldrin/pellharne.tcl"
  script libdir "$tmp/lib/pellharne.tcl"
  script libnamed "$tmp/lib/caldrin/named.tcl"
}

# run WANT_STATUS WANT_RAN WANT_USING [env and options...]
run() {
  local want_status=$1 want_ran=$2 want_using=$3; shift 3
  local env_args=() opts=()
  for a in "$@"; do case $a in *=*) env_args+=("$a") ;; *) opts+=("$a") ;; esac; done
  out=$(cd "$tmp/w" && env -u ZORVA_FILE -u LIB_DIR "${env_args[@]}" "$prog" "${opts[@]}" </dev/null 2>&1)
  status=$?
  local label="$*"
  [ "$status" = "$want_status" ] || { echo "FAIL [$label]: status $status, expected $want_status"; printf '%s\n' "$out"; fail=1; }
  if [ "$want_ran" = "-" ]; then
    grep -q "^ran " <<<"$out" && { echo "FAIL [$label]: a script ran"; printf '%s\n' "$out"; fail=1; }
  else
    grep -qxF "ran $want_ran" <<<"$out" || { echo "FAIL [$label]: expected 'ran $want_ran'"; printf '%s\n' "$out"; fail=1; }
  fi
  if [ "$want_using" = "-" ]; then
    grep -q "Using initial run script" <<<"$out" && { echo "FAIL [$label]: unexpected script notice"; fail=1; }
  else
    grep -qxF "Using initial run script $want_using" <<<"$out" || { echo "FAIL [$label]: expected notice for $want_using"; printf '%s\n' "$out"; fail=1; }
  fi
}

L=LIB_DIR=$tmp/lib
setup
run 0 given given.tcl        -f given.tcl ZORVA_FILE=env.tcl "$L"
run 0 env env.tcl            ZORVA_FILE=env.tcl "$L"
run 0 dot .pellharne.tcl     "$L"
rm "$tmp/w/.pellharne.tcl"
run 0 libfamily "$tmp/lib/caldrin/pellharne.tcl" "$L"
rm "$tmp/lib/caldrin/pellharne.tcl"
run 0 libdir "$tmp/lib/pellharne.tcl" "$L"
run 0 - -                    # no LIB_DIR, no default: no script at all
rm "$tmp/lib/pellharne.tcl"
run 0 - -                    "$L"

# A named script missing here is looked up in the library directory.
setup
run 0 libnamed "$tmp/lib/caldrin/named.tcl" -f named.tcl "$L"
run 0 libnamed "$tmp/lib/caldrin/named.tcl" ZORVA_FILE=named.tcl "$L"
# ... and when it is nowhere, the program ends.
run 1 - -                    -f nosuch.tcl "$L"
run 1 - -                    ZORVA_FILE=nosuch.tcl "$L"
run 1 - -                    -f named.tcl
grep -qxF "FATAL ERROR: Could not find initial run script nosuch.tcl" <<<"$(cd "$tmp/w" && env -u LIB_DIR "$prog" -t -i -f nosuch.tcl </dev/null 2>&1)" \
  || { echo "FAIL: missing-script message"; fail=1; }
# An empty ZORVA_FILE counts as unset.
run 0 dot .pellharne.tcl     ZORVA_FILE= "$L"
# Quiet mode keeps the notice: it says which script runs.
run 0 given given.tcl        -q -f given.tcl

exit $fail
