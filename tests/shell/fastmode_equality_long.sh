#!/usr/bin/env bash
# The mode-equality check of fastmode_equality.sh for its longest guest, the
# 64-bit fixed-point oracle, as a test of its own.
FASTMODE_ONLY=fx64 exec bash "$(dirname "$0")/fastmode_equality.sh" "$@"
