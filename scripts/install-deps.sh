#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
# With the argument "fuzz": also Debian's clang and its runtime libraries (libFuzzer and the
# sanitizers) for the fuzz targets of `make fuzz`. With "kernel": also what building the Linux
# kernel of `make kernel-test` needs.
set -euo pipefail
packages=(
  cmake ninja-build g++ ccache make pkg-config
  tcl8.6-dev tk8.6-dev blt-dev zlib1g-dev libx11-dev
  libgtest-dev libgmock-dev
  gcc-powerpc64-linux-gnu binutils-powerpc64-linux-gnu binutils-multiarch qemu-user
  gdb-multiarch libmpfr-dev xvfb xauth python3 tcpdump iproute2 valgrind util-linux
  hdparm pciutils bzip2 device-tree-compiler
)
# clang and libclang-rt-dev both follow the release's default clang version.
[ "${1:-}" = fuzz ] && packages+=(clang libclang-rt-dev)
[ "${1:-}" = kernel ] && packages+=(linux-source-6.1 bc flex bison libssl-dev libelf-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
