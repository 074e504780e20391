#!/usr/bin/env bash
# -h, an unknown option and an option without its value print the usage
# text and end with status 255 before anything else starts.
set -u
prog=$1
fail=0

usage=$(cat <<'TXT'
usage: PROG [-f file] [options] ...
	-f file : name of initial TCL file (.pellharne.tcl)
	-T time : time limit (in seconds)
	-o name : output file name (stdout by default)

	-C      : no console to command window
	-e      : expect mode
	-g      : Enable Tk Graphical Interface
	-H      : Configure high-end system
	-i      : no instruction numbers
	-L      : Configure low-end system
	-m name : Machine configuration
	-n      : Disable opening XTerms for the consoles
	-q      : quiet mode
	-Q      : very very quiet mode
	-r      : regression mode
	-S      : spin on "zorva_go" until cleared by attached debugger
	-t      : no time stamps
	-W      : no warnings
	-Dname=v: Define config parameters that will be passed into TCL
	-Uname=v: Define user parameters that will be passed into TCL
TXT
)
usage=${usage//PROG/$prog}

cases=(
  "-h"
  "-Z"
  "-q -h"
  "-T"
  "-f"
  "-n -x -q"
)
for args in "${cases[@]}"; do
  # shellcheck disable=SC2086
  out=$("$prog" $args </dev/null 2>/dev/null)
  status=$?
  if [ "$status" != 255 ]; then
    echo "FAIL [$args]: exit status $status, expected 255"; fail=1
  fi
  got=$(printf '%s\n' "$out" | sed -n '/^usage: /,$p')
  if [ "$got" != "$usage" ]; then
    echo "FAIL [$args]: usage text differs"; diff <(printf '%s\n' "$usage") <(printf '%s\n' "$got"); fail=1
  fi
  # Nothing after the usage: no notice, no script search.
  if printf '%s\n' "$out" | grep -q "Using initial run script\|GUI Enabled"; then
    echo "FAIL [$args]: start-up went on after the usage"; fail=1
  fi
done

# The usage goes to the message stream, which -Q silences; the status stays.
"$prog" -Q -h </dev/null >/dev/null 2>&1
[ $? = 255 ] || { echo "FAIL [-Q -h]: status"; fail=1; }

exit $fail
