#!/usr/bin/env bash
# Every run command ends, bounded in simulated work: one table of the
# patterns that used to run on for ever. Each runs as its own program with
# a CPU-time limit (-T) as the safety net; a case passes when the program
# exits with the status given, every wanted line is in its output, and no
# unwanted text is. Guest cases run tests/guest/loop/wild_branch.S (built
# now with the cross tools) as a stand-alone program with its target in r3.
set -u
prog=$1
src=$(cd ../guest/loop && pwd)
. ../guest/guest_run.sh
need_tools powerpc64-linux-gnu-as powerpc64-linux-gnu-ld
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
powerpc64-linux-gnu-as -a64 -mbig -o "$tmp/wild.o" "$src/wild_branch.S" || exit 1
powerpc64-linux-gnu-ld -m elf64ppc -Ttext=0x10000000 -e _start -o "$tmp/wild" "$tmp/wild.o" || exit 1

# A stand-alone run of the guest with the branch target $1 (0: the branch
# word of random bits).
guest() {
  cat <<EOF
define dup caldrin wild
wild config standalone-app true
wild config memory_size 512M
define machine wild m
m load elf $tmp/wild
m cpu 0 set gpr 3 $1
puts "ended: [m go]"
EOF
}

# Nops from 0x2000 on, where start_thread sends a thread.
nops='for {set a 0x2000} {$a < 0x2400} {incr a 4} { m memory set $a 4 0x60000000 }'

# Cases: name, exit status, script, then the lines the output must hold
# (one per line; a line that starts with "!" is text it must not hold).
cases=()
add() { cases+=("$1" "$2" "$3" "$4"); }

for target in 0x20000000 0x40000000 0x7FFFFFFFFFFFF000 -4; do
  case $target in
    -4) ra=0x0FFFFFFFFFFFFFFC ;;
    *) ra=$(printf '0x%016X' "$target") ;;
  esac
  add "branch to $target out of 512 MB of RAM" 1 "$(guest "$target")" \
"WARNING: 1: Attempt to load non-existent address $ra
FATAL INTERNAL ERROR: Exception in standalone mode."
done
add "a branch word of random bits out of RAM" 1 "$(guest 0)" \
"WARNING: 1: Attempt to load non-existent address 0x0FFFFFFFFEC0FFEC
FATAL INTERNAL ERROR: Exception in standalone mode."

add "a system reset to a vector outside RAM" 0 \
'define machine CALDRIN m
m interrupt SystemReset
m config_on
puts "ended: [m tick 603]"' \
"WARNING: 1: Attempt to load non-existent address 0x00000000FFF00100
FATAL ERROR: Check Stop: Machine Check with ME bit of MSR off
1: ** Execution stopped: Zorva Error, Machine Check Stop, Instruction caused exception,  **
ended: "

stopped="WARNING: No thread can make progress: processors off or check-stopped, threads stalled by command or switched off
0: ** Execution stopped: No activity in 3 secs,  **"

add "a heartbeat while every thread is stalled" 0 \
'define machine CALDRIN m
m set heartbeat 256
m stall
puts "ended: [m step 10]"' \
"$stopped
ended: 0
!HEARTBEAT"

add "go on a machine nothing has started" 0 \
'define machine CALDRIN m
puts "ended: [m go]"' \
"$stopped
ended: "

add "the only running thread switched off" 0 \
'define machine CALDRIN m
m cpu 0 config_on
m cpu 0 stop_thread
puts "ended: [m go]"' \
"$stopped
ended: "

add "a step of a second processor that nothing started" 0 \
'define dup caldrin two
two config cpus 2
define machine two m
puts "ended: [m cpu 1 step 100]"' \
"WARNING: processor 0:1 is not running
$stopped
ended: 0"

add "a second processor started by start_thread" 0 \
"define dup caldrin two
two config cpus 2
define machine two m
$nops
m cpu 1 start_thread 0x2000
puts \"ended: [m cpu 1 step 100]\"
puts \"pc [m cpu 1 display spr pc]\"" \
"ended: 100
pc 0x0000000000002190
!not running"

add "a second thread of an unstarted processor started by start_thread" 0 \
"define dup caldrin two
two config cpus 2
define machine two m
$nops
m cpu 1 thread 1 start_thread 0x2000
puts \"ended: [m cpu 1 thread 1 step 100]\"
puts \"pc [m cpu 1 thread 1 display spr pc] [m cpu 1 thread 0 display spr pc]\"" \
"ended: 100
pc 0x0000000000002190 0x0000000000000100
!Invalid/unsupported"

for setting in "processor/cpu_frequency -1" "base_frequency -1" "base_frequency 99999999999999999999"; do
  value=${setting#* }
  add "$setting refused" 0 \
"define dup caldrin f
f config $setting
define machine f m
puts \"ended: [m step 5]\"" \
"WARNING: Bad scaled argument value: $value
$stopped
ended: 0
!bit clock"
done

fail=0
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  name=${cases[i]} want_status=${cases[i + 1]} script=${cases[i + 2]} want=${cases[i + 3]}
  printf '%s\n' "$script" >"$tmp/case.tcl"
  out=$(cd "$tmp" && timeout 30 env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -T 10 -f case.tcl 2>&1 </dev/null)
  status=$?
  bad=""
  [ "$status" = "$want_status" ] || bad="exit status $status, expected $want_status"
  while IFS= read -r line; do
    if [ "${line#!}" != "$line" ]; then
      if printf '%s\n' "$out" | grep -qF -- "${line#!}"; then bad="$bad; has: ${line#!}"; fi
    elif ! printf '%s\n' "$out" | grep -qxF -- "$line"; then
      bad="$bad; missing: $line"
    fi
  done <<<"$want"
  if [ -n "$bad" ]; then
    echo "FAIL: $name: $bad"
    printf '%s\n' "$out" | tail -n 20
    fail=1
  fi
done
[ "$fail" = 0 ] && echo PASS
exit $fail
