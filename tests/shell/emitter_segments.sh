#!/usr/bin/env bash
# The event stream's two shared-memory segments, judged by ipcs: while the
# stream exists they are listed under the keys pid x 4 | 1 (280 bytes) and
# pid x 4 | 2 (18,874,368 bytes), owned by this user, mode 600; after every
# way the program ends neither is listed.
set -u
prog=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
me=$(id -un)

# name | options | the script's end | exit status (- for any but 0)
cases=(
  "quit|-q -t -i -n|quit|0"
  "end of script|-q -t -i -n||0"
  "exit|-q -t -i -n|exit 3|3"
  "time limit|-q -t -i -n -T 1|while 1 {}|-"
  "second set-up|-q -t -i -n|simemit init; ereader expect 1; ereader expect 0; quit|0"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name opts tail want <<<"$c"
  printf 'simemit init\nputs "pid [pid]"\nputs [exec ipcs -m]\n%s\n' "$tail" >"$tmp/s.tcl"
  # shellcheck disable=SC2086
  timeout 60 "$prog" $opts -f "$tmp/s.tcl" </dev/null >"$tmp/out" 2>&1
  status=$?
  if [ "$want" = "-" ]; then
    [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || { echo "$name: exit status $status"; fail=1; }
  elif [ "$status" != "$want" ]; then
    echo "$name: exit status $status, expected $want"; cat "$tmp/out"; fail=1
  fi
  pid=$(sed -n 's/^pid \([0-9]*\)$/\1/p' "$tmp/out")
  [ -n "$pid" ] || { echo "$name: no pid"; cat "$tmp/out"; fail=1; continue; }
  control=$(printf '0x%08x' $((pid * 4 | 1)))
  ring=$(printf '0x%08x' $((pid * 4 | 2)))
  # While the stream existed: key, owner, perms, bytes.
  for want_seg in "$control 280" "$ring 18874368"; do
    read -r key bytes <<<"$want_seg"
    if ! awk -v k="$key" -v u="$me" -v b="$bytes" '$1 == k && $3 == u && $4 == "600" && $5 == b { f = 1 } END { exit !f }' "$tmp/out"; then
      echo "$name: segment $key ($bytes bytes, $me, 600) not listed while the stream existed"; cat "$tmp/out"; fail=1
    fi
  done
  [ "$(grep -c "^$control " "$tmp/out")" = 1 ] || { echo "$name: not exactly one control segment"; fail=1; }
  if ipcs -m | grep -q -e "^$control " -e "^$ring "; then
    echo "$name: a segment is still listed after the end"; ipcs -m; fail=1
  fi
  [ "$name" != "second set-up" ] || [ "$(grep -c '^Emitter Setup Completed' "$tmp/out")" = 1 ] ||
    { echo "$name: set up more than once"; cat "$tmp/out"; fail=1; }
done
[ "$fail" = 0 ] && echo PASS
exit $fail
