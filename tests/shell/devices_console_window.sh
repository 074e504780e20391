#!/usr/bin/env bash
# The default console's terminal window: started only without -n, as a
# program with its own argument vector ("-S" naming the pseudo-terminal the
# console keeps, "-T" and the MCM's name), never through a shell. A stand-in
# xterm on PATH records what it was given.
set -u
prog=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset DISPLAY

mkdir "$tmp/bin"
cat >"$tmp/bin/xterm" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >"$XTERM_LOG"
# The terminal named by -S: "-S" then its number and "/fd", or two digits
# and the descriptor.
opt=$1
case $opt in
  -S*/*) n=${opt#-S}; n=${n%/*} ;;
  -S??*) n=$(printf '%s' "${opt#-S}" | cut -c1-2) ;;
  *) n= ;;
esac
if [ -n "$n" ] && [ -c "/dev/pts/$n" ]; then echo pty-ok >>"$XTERM_LOG"; fi
printf '4242\n'   # the window id the console throws away
exec sleep 5
EOF
chmod +x "$tmp/bin/xterm"

cat >"$tmp/m.tcl" <<'EOF'
define dup caldrin c
c config rtc/start 0x20001000
puts [define machine c m]
m quit
puts done
exit 0
EOF

# With -n no window is opened.
out=$(cd "$tmp" && PATH="$tmp/bin:$PATH" XTERM_LOG="$tmp/none.log" "$prog" -q -n -t -i -f m.tcl </dev/null 2>&1)
if ! grep -qxF done <<<"$out"; then echo "FAIL [-n]: the script did not finish"; printf '%s\n' "$out"; fail=1; fi
if [ -e "$tmp/none.log" ]; then echo "FAIL [-n]: a terminal window was started"; cat "$tmp/none.log"; fail=1; fi

# Without -n the default console starts its window.
out=$(cd "$tmp" && PATH="$tmp/bin:$PATH" XTERM_LOG="$tmp/window.log" "$prog" -q -t -i -f m.tcl </dev/null 2>&1)
if ! grep -qxF done <<<"$out"; then echo "FAIL [window]: the script did not finish"; printf '%s\n' "$out"; fail=1; fi
if ! grep -qxF "Set RTC to 22:26:59 of 6/13/2002" <<<"$out"; then
  echo "FAIL [window]: no RTC line"; printf '%s\n' "$out"; fail=1
fi
if [ ! -e "$tmp/window.log" ]; then
  echo "FAIL [window]: no terminal window was started"; fail=1
else
  mapfile -t args <"$tmp/window.log"
  if [ "${#args[@]}" -lt 4 ] || ! [[ ${args[0]} =~ ^-S([0-9]/1|[0-9]{2}1|[0-9]{3,}/1)$ ]] ||
     [ "${args[1]}" != "-T" ] || [ "${args[2]}" != "m" ] || [ "${args[3]}" != "pty-ok" ]; then
    echo "FAIL [window]: unexpected arguments"; cat "$tmp/window.log"; fail=1
  fi
fi
exit $fail
