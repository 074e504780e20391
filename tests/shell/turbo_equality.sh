#!/usr/bin/env bash
# TURBO mode is the functional mode, translated: the guests of
# fastmode_equality.sh run in TURBO mode and under plans that switch among
# SIMPLE, FAST and TURBO between machine and cpu steps, and must end as the
# run in SIMPLE mode alone does (output, instruction count, cycles,
# registers, memory); the guest that rewrites its own code prints in TURBO
# mode what it prints under qemu-ppc64.
# cost: 240
MODE_TURBO=1 exec bash "$(dirname "$0")/fastmode_equality.sh" "$@"
