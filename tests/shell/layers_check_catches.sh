#!/usr/bin/env bash
# The layer check fails on an include of a layer above (from or of a file in
# a library's sub-folder too), on a library folder inside another, on a
# dependency cycle and on a dependency that is no library, and passes a tree
# that points down.
set -u
check="$(dirname "$0")/../../scripts/check-layers.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

tree() {  # tree NAME DEPS_OF_B INCLUDE_OF_A
  rm -rf "$tmp/$1"
  mkdir -p "$tmp/$1/common/a" "$tmp/$1/common/b"
  echo 'pell_library(pell_a)' >"$tmp/$1/common/a/CMakeLists.txt"
  echo "pell_library(pell_b DEPENDS $2)" >"$tmp/$1/common/b/CMakeLists.txt"
  printf '#pragma once\n' >"$tmp/$1/common/a/a.h"
  printf '#pragma once\n#include "common/a/a.h"\n' >"$tmp/$1/common/b/b.h"
  printf '#include "%s"\n' "$3" >"$tmp/$1/common/a/a.cpp"
}

expect() {  # expect STATUS PATTERN TREE
  out=$(python3 "$check" --source "$tmp/$3" 2>&1)
  status=$?
  [ "$status" = "$1" ] || { echo "FAIL: $3: status $status, expected $1: $out"; fail=1; }
  grep -q -- "$2" <<<"$out" || { echo "FAIL: $3: no '$2' in: $out"; fail=1; }
}

tree down pell_a common/a/a.h
expect 0 "every include and symbol points down" down
tree up pell_a common/b/b.h
expect 1 "common/a/a.cpp:1: pell_a includes common/b/b.h of pell_b, which is not below it" up
tree cycle "pell_a" common/a/a.h
echo 'pell_library(pell_a DEPENDS pell_b)' >"$tmp/cycle/common/a/CMakeLists.txt"
expect 1 "form a cycle" cycle
tree unknown pell_nowhere common/a/a.h
expect 1 "pell_nowhere, which is no library" unknown

# Sources in sub-folders belong to the nearest library folder above them.
tree subdown pell_a common/a/a.h
mkdir -p "$tmp/subdown/common/b/part"
printf '#include "common/a/a.h"\n' >"$tmp/subdown/common/b/part/b2.cpp"
expect 0 "every include and symbol points down" subdown
tree subfrom pell_a common/a/a.h
mkdir -p "$tmp/subfrom/common/a/part"
printf '#include "common/b/b.h"\n' >"$tmp/subfrom/common/a/part/a2.cpp"
expect 1 "common/a/part/a2.cpp:1: pell_a includes common/b/b.h of pell_b, which is not below it" subfrom
tree subof pell_a common/b/part/b2.h
mkdir -p "$tmp/subof/common/b/part"
printf '#pragma once\n' >"$tmp/subof/common/b/part/b2.h"
expect 1 "common/a/a.cpp:1: pell_a includes common/b/part/b2.h of pell_b, which is not below it" subof

# A library folder inside another library's folder.
tree nested pell_a common/a/a.h
mkdir -p "$tmp/nested/common/b/inner"
echo 'pell_library(pell_inner DEPENDS pell_a)' >"$tmp/nested/common/b/inner/CMakeLists.txt"
expect 1 "common/b/inner/CMakeLists.txt: the folder of pell_inner lies inside the folder of pell_b" nested

[ $fail = 0 ] && echo PASS
exit $fail
