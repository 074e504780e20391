#!/usr/bin/env bash
# SPE 0's DMA-complete interrupt from a guest (tests/guest/chip/
# spe_dma_interrupt.c, built now with the cross compiler) in hypervisor real
# mode: a tag query "any" on a completed GET raises class 2, which reaches
# the guest's 0x500 handler once, when MSR[EE] is set, from SPE 0's source.
exec bash ../guest/chip/run_chip_guest.sh "$1" spe_dma_interrupt \
    "get status 0x00000000" "drained 0x80000008" "count with EE clear 0x0000000000000000" \
    "count with EE set 0x0000000000000001" "pending 0x0000000080020400" "class2 0x0000000000000008" \
    "query type 0x00000000" "moved 0xFFFFFFFFFFFFFFFF"
