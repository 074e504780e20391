#!/usr/bin/env bash
# The restructuring script moves a file that a later branch added to an old
# folder through every rule that takes it, rewrites the paths that name
# moved files (before and now) and leaves alone paths that only look alike:
# another tree's folder of the same name, a sub-folder, a file no rule
# takes, a stale path whose file is gone.
set -u
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/restructure.py"
command -v git >/dev/null || { echo "SKIP: no git"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
cd "$tmp" || exit 1

cat >map.txt <<'EOF'
lib lib/core *
library lib lib/core
lib/core lib/core/sem sem_*
EOF
mkdir -p lib/core/sem lib/config tests/unit/lib other
printf 'old\n' >lib/core/sem/sem_old.h
printf '#pragma once\n' >lib/sem_new.h
printf '#include "lib/core/sem/sem_old.h"\n#include "lib/run.h"\n' >lib/sem_new.cpp
printf '#pragma once\n' >lib/run.h
printf '#pragma once\n' >lib/config/config.h
printf 'x\n' >tests/unit/lib/sem_test.cpp
printf 'x\n' >tests/unit/lib/run.h
cat >other/user.cpp <<'EOF'
#include "lib/sem_new.h"
#include "lib/sem_old.h"
#include "lib/run.h"
#include "lib/config/config.h"
#include "lib/gone.h"
// see tests/unit/lib/sem_test.cpp, tests/unit/lib/run.h and lib/run.h.
// the folder lib/config stays; ${ROOT}/lib/run.h moves
EOF
printf 'set(DIRS\n  lib\n  lib/config\n)\n' >CMakeLists.txt
git init -q . && git add -A && git -c user.email=t@t -c user.name=t commit -qm t

python3 "$script" --source "$tmp" --map "$tmp/map.txt" >log.txt 2>&1 || { echo "FAIL: the script failed"; cat log.txt; exit 1; }

expect_file() {  # expect_file PATH
  [ -f "$1" ] || { echo "FAIL: no $1"; fail=1; }
}
expect_line() {  # expect_line FILE LINE
  grep -qxF -- "$2" "$1" || { echo "FAIL: $1 lacks '$2':"; cat "$1"; fail=1; }
}
expect_file lib/core/sem/sem_new.h
expect_file lib/core/sem/sem_new.cpp
expect_file lib/core/run.h
expect_file lib/config/config.h
expect_file tests/unit/lib/sem_test.cpp
for moved in lib/sem_new.h lib/run.h; do
  [ ! -e "$moved" ] || { echo "FAIL: $moved is still there"; fail=1; }
done

expect_line lib/core/sem/sem_new.cpp '#include "lib/core/sem/sem_old.h"'
expect_line lib/core/sem/sem_new.cpp '#include "lib/core/run.h"'
expect_line other/user.cpp '#include "lib/core/sem/sem_new.h"'
expect_line other/user.cpp '#include "lib/core/sem/sem_old.h"'
expect_line other/user.cpp '#include "lib/core/run.h"'
expect_line other/user.cpp '#include "lib/config/config.h"'
expect_line other/user.cpp '#include "lib/gone.h"'
expect_line other/user.cpp '// see tests/unit/lib/sem_test.cpp, tests/unit/lib/run.h and lib/core/run.h.'
expect_line other/user.cpp '// the folder lib/config stays; ${ROOT}/lib/core/run.h moves'
expect_line CMakeLists.txt '  lib/core'
expect_line CMakeLists.txt '  lib/config'

# A second run finds nothing left to do.
python3 "$script" --source "$tmp" --map "$tmp/map.txt" --dry-run >again.txt 2>&1
[ ! -s again.txt ] || { echo "FAIL: a second run still acts:"; cat again.txt; fail=1; }

[ $fail = 0 ] && echo PASS
exit $fail
