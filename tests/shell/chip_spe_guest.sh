#!/usr/bin/env bash
# SPE 0's areas from a guest (tests/guest/chip/spe_proxy.c, built now with
# the cross compiler) in hypervisor real mode: the local-store window, the
# inbound mailbox in SPU_Mbox_Stat, proxy commands through MFC_CMDStatus
# with the queue's free slots, a GET and a PUT that move bytes the guest
# reads back, a spoiled sequence, and an alignment error
# that suspends the queues until MFC_CNTL purges them.
exec bash ../guest/chip/run_chip_guest.sh "$1" spe_proxy \
    "qstatus 0x80000008" "ls word 0x89ABCDEF" "ls byte 0x23" "mbox empty 0x00000400" \
    "mbox two 0x00000200" "get status 0x00000000" "qstatus after get 0x80000008" \
    "get moved 0xF0E0D0C0B0A09000" "get moved last 0xF0E0D0C0B0A090F8" "put status 0x00000000" \
    "qstatus after put 0x80000008" "put moved 0x0011223344556677" "put moved second 0x8899AABBCCDDEEFF" \
    "out of order status 0x00000001" "misaligned status 0x00000000" "cntl suspended 0x0000000000000300" \
    "class0 0x0000000000000001" "cntl purged 0x0000000003004000" "qstatus purged 0x80000008"
