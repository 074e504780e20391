#!/usr/bin/env bash
# own_display.sh COMMAND [ARG...]: runs COMMAND under a virtual X server of
# its own and returns COMMAND's status.
#
# The server picks its display number itself (-displayfd): it takes the
# first number whose listening sockets it can have and names it once it
# accepts clients, so servers that start at the same moment never share a
# number, as two `xvfb-run -a` that both see a number free can. A server
# that ends before it names a display is started again, up to three times.
# When Xvfb is missing or no start succeeds, the status is 77 (the test is
# skipped: no display could be had). The server accepts only clients that
# hold its cookie, and it ends with the command.
set -u
[ $# -gt 0 ] || { echo "usage: own_display.sh COMMAND [ARG...]" >&2; exit 2; }
for tool in Xvfb xauth mcookie; do
  command -v $tool >/dev/null || { echo "own_display: $tool is not installed" >&2; exit 77; }
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/own-display.XXXXXX") || exit 77
server=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie of its file whatever display the entry
# names; the client's file gets the entry of the display the server chose.
cookie=$(mcookie)
xauth -q -f "$dir/server" add :0 . "$cookie" >/dev/null 2>&1 || { echo "own_display: xauth failed" >&2; exit 77; }
mkfifo -m 600 "$dir/number" || exit 77
display=
for _ in 1 2 3; do
  # Opening the pipe for writing waits for the reader below; the number
  # comes once the server accepts clients, end of file if it ends first.
  Xvfb -displayfd 3 -nolisten tcp -auth "$dir/server" -screen 0 1280x1024x24 \
    3>"$dir/number" </dev/null >>"$dir/log" 2>&1 &
  server=$!
  read -r display <"$dir/number"
  [ -n "$display" ] && break
  wait "$server" 2>/dev/null
  server=
done
if [ -z "$display" ]; then
  echo "own_display: no X server could be started:" >&2
  cat "$dir/log" >&2
  exit 77
fi
xauth -q -f "$dir/client" add ":$display" . "$cookie" >/dev/null 2>&1 || { echo "own_display: xauth failed" >&2; exit 77; }

DISPLAY=":$display" XAUTHORITY="$dir/client" "$@"
status=$?
exit $status
