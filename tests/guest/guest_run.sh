# Shell functions of the test scripts that build and run guest programs,
# sourced by them. run_guest, run_state and show_differences read prog (the
# simulator), tmp (the script's scratch folder) and name (the program's
# name) from the caller.

# need_tools TOOL...: each tool must be on PATH, else the script ends.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (make deps installs it)"; exit 1; }
  done
}

# enter_scratch: makes the scratch folder tmp, removed when the script
# ends, and works in it.
enter_scratch() {
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  cd "$tmp" || exit 1
}

# build_freestanding OUT SOURCE [FLAG...]: builds the freestanding guest
# SOURCE with the cross compiler, the FLAGs added, into OUT; else the script
# ends.
build_freestanding() {
  local out=$1 source=$2
  shift 2
  if ! powerpc64-linux-gnu-gcc -O2 "$@" -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx \
      -msoft-float -Wall -Werror -o "$out" "$source" -lgcc; then
    echo "${source##*/} does not build"; exit 1
  fi
}

# host_seconds N: N seconds of host time for one run, times RUN_TIME_SCALE
# (1 by default; the sanitizer build's tests run with a larger one, as its
# simulator runs several times slower).
host_seconds() { echo $(($1 * ${RUN_TIME_SCALE:-1})); }

# run_guest IMAGE SCRIPT: runs IMAGE on the simulator as a stand-alone
# application under SCRIPT. -e: the guest's console bytes go to standard
# output as they are; -o: the simulator's own messages go to a file. Only
# the start banner (5 lines) precedes the guest's bytes. Leaves
# $tmp/$name.out, .msgs, .err, the guest's bytes in .sim and the exit status
# in status.
run_guest() {
  local seconds
  seconds=$(host_seconds 240)
  ORACLE_GUEST=$1 timeout $((seconds + 60)) env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T "$seconds" -o "$tmp/$name.msgs" \
    -f "$2" >"$tmp/$name.out" 2>"$tmp/$name.err"
  status=$?
  tail -n +6 "$tmp/$name.out" >"$tmp/$name.sim"
}

# run_state NAME PLAN TAG: runs the guest $tmp/NAME under the state script
# (script, from the caller) with the plan; the run's state goes to
# $tmp/NAME.TAG.* (state.tcl's files, .out with the output, .msgs). A run
# gets RUN_SECONDS of host time (240 by default), scaled by host_seconds.
run_state() {
  local seconds
  seconds=$(host_seconds "${RUN_SECONDS:-240}")
  timeout $((seconds + 60)) env -u LIB_DIR -u ZORVA_FILE ORACLE_GUEST="$tmp/$1" STATE_PLAN="$2" STATE_OUT="$tmp/$1.$3" \
    "$prog" -e -T "$seconds" -o "$tmp/$1.$3.msgs" -f "$script" >"$tmp/$1.$3.out" 2>&1
}

# same_state NAME TAG LABEL [PART...]: the run TAG of $tmp/NAME left what
# its run "base" left: the same output and state (the cycle count aside:
# each mode charges its own time) and the same memory of each PART (by
# default image and stack; the tags of STATE_RANGES). Else says what
# differs, under LABEL, and returns 1. Output may be binary.
same_state() {
  local part status=0 name=$1 tag=$2 label=$3
  shift 3
  [ $# -gt 0 ] || set -- image stack
  if ! cmp -s <(grep -av '^cycles: ' "$tmp/$name.base.out") <(grep -av '^cycles: ' "$tmp/$name.$tag.out"); then
    echo "$label: output or state differs"
    diff -a <(grep -av '^cycles: ' "$tmp/$name.base.out") <(grep -av '^cycles: ' "$tmp/$name.$tag.out") | head -20
    status=1
  fi
  for part in "$@"; do
    cmp -s "$tmp/$name.base.$part" "$tmp/$name.$tag.$part" || { echo "$label: $part memory differs"; status=1; }
  done
  return $status
}

# same_plans NAME PLAN...: each PLAN run as the run pN (N from 1) and left
# as the run "base" left (same_state); says which failed or differed and
# returns 1 when any did. The plans run side by side (a test that calls this
# asks ctest for as many processors); what each says comes in plan order.
same_plans() {
  local name=$1 plan i=0 status=0 pids=()
  shift
  for plan in "$@"; do
    i=$((i + 1))
    one_plan "$name" "$plan" "p$i" >"$tmp/$name.p$i.verdict" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[i]}" || status=1
    cat "$tmp/$name.p$((i + 1)).verdict"
  done
  return $status
}

# one_plan NAME PLAN TAG: the run TAG of same_plans.
one_plan() {
  local name=$1 plan=$2 tag=$3
  if ! run_state "$name" "$plan" "$tag"; then
    echo "$name <$plan>: the run failed"; tail -40 "$tmp/$name.$tag.out"; tail "$tmp/$name.$tag.msgs"; return 1
  fi
  same_state "$name" "$tag" "$name <$plan>"
}

# show_differences LABEL WHAT: the first differing lines of $tmp/$name.ref
# and $tmp/$name.sim, each pair the LABEL line first, a count of all that
# differ (WHAT names the reference there), and the simulator's last
# messages.
show_differences() {
  awk -v label="$1" -v what="$2" '
     NR == FNR { q[FNR] = $0; nq = FNR; next }
     { s[FNR] = $0; ns = FNR }
     END {
       sim = sprintf("%-" (length(label) + 1) "s", "sim:")
       n = nq > ns ? nq : ns; shown = 0; differ = 0
       for (i = 1; i <= n; ++i) {
         qi = i <= nq ? q[i] : "(no line)"; si = i <= ns ? s[i] : "(no line)"
         if (qi == si) continue
         ++differ
         if (shown < 6) { printf "line %d\n  %s: %s\n  %s %s\n", i, label, qi, sim, si; ++shown }
       }
       printf "%d of %d lines differ (%s %d lines, simulator %d)\n", differ, n, what, nq, ns
     }' "$tmp/$name.ref" "$tmp/$name.sim"
  echo "-- simulator messages:"; tail -8 "$tmp/$name.msgs" 2>/dev/null; tail -5 "$tmp/$name.err"
}
