#!/usr/bin/env bash
# SPE 0's translated DMA from a guest (tests/guest/chip/spe_translate.c,
# built now with the cross compiler) in hypervisor real mode: the bytes a
# GET of a mapped address moves and a PUT leaves equal what the thread reads
# through its own MMU; a segment and a page fault with their registers, each
# transfer completing after the guest maps it and restarts the queue; and
# the thread's tlbie reaching the MFC TLB.
exec bash ../guest/chip/run_chip_guest.sh "$1" spe_translate \
    "get status 0x00000000" "get drained 0x80000008" "get differences 0x00000000" \
    "mapped first 0x5A00000000300080" \
    "put status 0x00000000" "put drained 0x80000008" "put differences 0x00000000" \
    "put real 0xC300000000000008" \
    "segment fault status 0x00000000" "segment class1 0x0000000000000001" "segment dar 0x0000000050000000" \
    "segment cntl 0x0300" "segment restarted 0x80000008" "segment moved 0x6B00000000000078" \
    "page fault status 0x00000000" "page class1 0x0000000000000002" "page dsisr 0x0000000040000000" \
    "page dar 0x0000000030009000" "page restarted 0x80000008" \
    "before tlbie 0x5A00000000300000" "after tlbie 0x7E00000000000000"
