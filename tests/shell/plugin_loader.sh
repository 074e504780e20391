#!/usr/bin/env bash
# The plug-in commands with real shared objects built now by the host
# compiler (tests/plugin/*.c): every load failure, the listings, device
# classes and their devices in memory, rename and unload, as
# tests/plugin/loader.expected shows them. A second path to the same
# library (a symbolic link) is another plug-in.
set -u
prog=$1
src=$(cd ../plugin && pwd)
. ../guest/guest_run.sh
need_tools gcc
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/alias"
for p in names device noinit; do
  gcc -shared -fPIC -Wall -Werror -I"$src/../../share/plugin" -o "$tmp/$p.so" "$src/$p.c" || exit 1
done
ln -s ../names.so "$tmp/alias/names.so"
ln -s ../device.so "$tmp/alias/device.so"
(cd "$tmp" && timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -f "$src/loader.tcl" \
  </dev/null >"$tmp/out" 2>&1)
status=$?
[ "$status" = 0 ] || { echo "exit status $status"; cat "$tmp/out"; exit 1; }
tail -n +7 "$tmp/out" | diff -u "$src/loader.expected" - || exit 1
