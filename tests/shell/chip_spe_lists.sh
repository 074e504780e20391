#!/usr/bin/env bash
# SPE 0's list, cache, signal and lock-line commands from a guest
# (tests/guest/chip/spe_lists.c, built now with the cross compiler) in
# hypervisor real mode: a GETL whose landing places the guest computes
# itself, an SDCRZ of one line, a SNDSIG into SPE 1's signal register, a
# PUT that cancels the guest's reservation, and PUTLLC holding only while
# no store of the guest's comes between it and its GETLLAR.
exec bash ../guest/chip/run_chip_guest.sh "$1" spe_lists \
    "getl status 0x00000000" "getl drained 0x80000008" "getl mismatches 0x00000000" \
    "sdcrz status 0x00000000" "sdcrz zeroed 0x00000080" "sdcrz after 0x77" \
    "sndsig status 0x00000000" "sndsig 0x00001234" \
    "stwcx alone 0x1" "stwcx after put 0x0" \
    "putllc alone 0x5151515151515151" "putllc after store 0x1111111111111111" "class0 0x0000000000000000"
