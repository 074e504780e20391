#!/usr/bin/env bash
# The call-through is a door from the guest into the host: code 86 (CallTCL)
# runs the guest's Tcl command in the simulator's interpreter, exec
# included, so a guest can start a host program. `m set sim_support_enable
# off`, or the configuration key enable_sim_support FALSE, closes it: the
# same guest instruction then takes the illegal-instruction interrupt and
# nothing runs on the host.
set -u
prog=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1

# One guest instruction, the call-through word, with GPR3 = 86 and the
# command's text at 0x2000: a host program that makes a file.
cat > door.tcl <<'TCL'
fconfigure stdout -buffering line
set how $env(DOOR_HOW)
define dup caldrin c
if {$how eq "config"} { c config enable_sim_support FALSE }
define machine c m
if {$how eq "command"} { m set sim_support_enable off }
puts "sim_support_enable: [m display sim_support_enable]"
set text "exec touch [file join [pwd] marker-$how]"
set at 0x2000
foreach char [split $text {}] {
  m memory set $at byte [scan $char %c]
  incr at
}
m memory set $at byte 0
m memory set 0x1000 word 0x000EAEB0
m cpu 0 set gpr 3 86
m cpu 0 set gpr 4 0x2000
m cpu 0 set gpr 5 [string length $text]
m cpu 0 set spr msr 0x9000000000000000
m cpu 0 set spr pc 0x1000
m cpu 0 config_on
catch {m cpu 0:0 step 1}
puts "pc: [m cpu 0 display spr pc]"
puts "gpr3: [m cpu 0 display gpr 3]"
quit
TCL

# how it is set | the door | the setting shown | the PC after the step
cases=(
  "open|open|on|0x0000000000001004"
  "command|closed|off|0x0000000000000700"
  "config|closed|off|0x0000000000000700"
)
for c in "${cases[@]}"; do
  IFS='|' read -r how door want_shown want_pc <<<"$c"
  out=$(env -u LIB_DIR -u ZORVA_FILE DOOR_HOW="$how" timeout 60 "$prog" -q -t -i -n -f door.tcl </dev/null 2>&1)
  if [ "$door" = open ]; then
    [ -e "marker-$how" ] || { echo "FAIL [$how]: the guest's exec did not run (the door this test shows is open)"; fail=1; }
    grep -qx "gpr3: 0x0000000000000001" <<<"$out" || { echo "FAIL [$how]: CallTCL did not answer 1"; fail=1; }
  else
    [ -e "marker-$how" ] && { echo "FAIL [$how]: the guest ran a host program with the call-through off"; fail=1; }
  fi
  grep -qx "sim_support_enable: $want_shown" <<<"$out" || { echo "FAIL [$how]: the setting does not show $want_shown"; fail=1; }
  grep -qx "pc: $want_pc" <<<"$out" || { echo "FAIL [$how]: the PC after the step is not $want_pc"; fail=1; }
  [ $fail -eq 0 ] || { printf '%s\n' "$out"; break; }
done

[ $fail -eq 0 ] && echo PASS
exit $fail
