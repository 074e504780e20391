#!/usr/bin/env bash
# The TURBO check of turbo_equality.sh for its longest guest, the
# fixed-point oracle in 64-bit mode, as a test of its own.
MODE_TURBO=1 FASTMODE_ONLY=fx64 exec bash "$(dirname "$0")/fastmode_equality.sh" "$@"
