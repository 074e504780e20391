#!/usr/bin/env bash
# An SPE context switch from a guest (tests/guest/chip/spe_context.c, built
# now with the cross compiler) in hypervisor real mode: the suspended proxy
# queue's save words match the guest's own packing, a restore over the
# unpurged queue leaves it as it was, a purge and restore bring back the
# same queue, and once resumed the three commands move their bytes where
# they belong; the SPU command channels come back through MFC_CSR_CMD1/2.
exec bash ../guest/chip/run_chip_guest.sh "$1" spe_context \
    "refused 0x0" "qstatus suspended 0x00000005" "saved active 0x00000003" "saved unmatched 0x00000000" \
    "qstatus unpurged restore 0x00000005" "unpurged differing 0x00000000" "qstatus purged 0x80000008" \
    "qstatus restored 0x00000005" "restored differing 0x00000000" "moved while suspended 0x0" \
    "qstatus resumed 0x80000008" "wrong bytes 0x00000000" "tag status 0x00000088" \
    "csr cmd1 0x0000123000000001" "csr cmd2 0x0001000000800006" "channel data mismatches 0x00000000"
