#!/usr/bin/env bash
# Builds the 64-bit big-endian Linux kernel of the firmware-phase test once,
# from Debian's linux-source-6.1, into a cache outside the build tree:
#   ${PELL_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pellharne/linux-VERSION}/vmlinux
#   (the directory's name carries the source package's version when dpkg
#   knows it, so a new kernel source is built afresh)
# A kernel already there is kept. Prints the vmlinux path on success.
# With --cached, builds nothing: prints the path of a kernel already built,
# or ends with status 77 when there is none.
set -eu
version=$(dpkg-query -W -f='${Version}' linux-source-6.1 2>/dev/null || true)
cache=${PELL_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pellharne/linux-${version:-6.1}}
jobs=${KERNEL_JOBS:-4}
tarball=/usr/src/linux-source-6.1.tar.xz
if [ -f "$cache/vmlinux" ]; then echo "$cache/vmlinux"; exit 0; fi
if [ "${1:-}" = --cached ]; then echo "no kernel built yet in $cache (make kernel-test builds it)" >&2; exit 77; fi
for tool in powerpc64-linux-gnu-gcc bc flex bison; do
  command -v "$tool" >/dev/null || { echo "missing $tool (make deps installs it)" >&2; exit 1; }
done
[ -f "$tarball" ] || { echo "missing $tarball (make deps installs linux-source-6.1)" >&2; exit 1; }
mkdir -p "$cache"
src=$cache/src
if [ ! -f "$src/Makefile" ]; then
  rm -rf "$src.part"
  mkdir -p "$src.part"
  tar -xJf "$tarball" -C "$src.part" --strip-components=1
  mv "$src.part" "$src"
fi
make -C "$src" -s ARCH=powerpc CROSS_COMPILE=powerpc64-linux-gnu- ppc64_defconfig >&2
make -C "$src" -s -j"$jobs" ARCH=powerpc CROSS_COMPILE=powerpc64-linux-gnu- vmlinux >&2
cp "$src/vmlinux" "$cache/vmlinux.part"
mv "$cache/vmlinux.part" "$cache/vmlinux"
echo "$cache/vmlinux"
