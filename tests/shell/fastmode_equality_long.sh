#!/usr/bin/env bash
# The mode-equality check of fastmode_equality.sh for its longest guest, the
# 64-bit fixed-point oracle, as a test of its own.
# Its guest prints some 11 MB a byte at a time, each byte flushed to the
# console, so on a loaded host one run may need more than the usual host time.
# cost: 290
RUN_SECONDS=${RUN_SECONDS:-600} FASTMODE_ONLY=fx64 exec bash "$(dirname "$0")/fastmode_equality.sh" "$@"
