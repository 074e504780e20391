#!/usr/bin/env bash
# The TURBO check of turbo_equality.sh for its longest guest, the
# fixed-point oracle in 64-bit mode, as a test of its own.
# Its guest prints some 11 MB a byte at a time, each byte flushed to the
# console, so on a loaded host one run may need more than the usual host time.
# cost: 220
RUN_SECONDS=${RUN_SECONDS:-600} MODE_TURBO=1 FASTMODE_ONLY=fx64 exec bash "$(dirname "$0")/fastmode_equality.sh" "$@"
