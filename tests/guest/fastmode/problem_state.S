# A bare-metal guest that drops to problem state and tries the moves that
# only the supervisor may make: mfmsr, mfspr and mtspr of SPRG0, mfspr of
# SDR1. Each must give the program interrupt for a privileged instruction;
# the handler logs SRR0 and SRR1 and resumes past the instruction, still in
# problem state. The moves a program may make (LR, CTR, XER) run between
# them and must not trap.
#
# Problem state runs with translation on (rfid to MSR[PR] sets IR and DR),
# so the guest first maps the page of that code onto itself through a
# hashed page table and an SLB entry, as tests/guest/translate/relocate.S
# does, and sets the decrementer far off.
#
# Loaded as a raw image at real address 0 and entered at 0x1000 in
# hypervisor real mode. Results:
#   0x2000  the log: SRR0, SRR1 of each program interrupt (doublewords)
#   r29     the number of program interrupts taken
#   r27     1 when the problem-state code reached its end

        .set LOG, 0x2000
        .set USER, 0x1800
        .set VSID, 0x5A5
        .set HTAB, 0x100000

        .text
        .org 0x700
# Program interrupt: log SRR0 and SRR1, return past the instruction.
program:
        mfspr   20, 26
        mfspr   21, 27
        std     20, 0(30)
        std     21, 8(30)
        addi    30, 30, 16
        addi    29, 29, 1
        addi    20, 20, 4
        mtspr   26, 20
        rfid

        .org 0x1000
main:
        lis     3, HTAB@h
        mtspr   25, 3                   # SDR1: HTABORG 0x100000, HTABSIZE 0
        li      4, VSID
        li      5, USER                 # EA 0x1800, page 0x1000

        # The primary group: (VSID XOR ((EA & 0x0FFFFFFF) >> 12)) << 7, under
        # the group mask of a 256 KB table, ORed with HTABORG.
        rldicl  6, 5, 52, 48
        xor     6, 6, 4
        sldi    6, 6, 7
        lis     7, 3
        ori     7, 7, 0xFF80
        and     6, 6, 7
        or      6, 6, 3

        # PTE: VSID << 12 | API 0 | V; RA 0x1000, PP 2.
        sldi    8, 4, 12
        ori     8, 8, 1
        std     8, 0(6)
        li      9, 0x1002
        std     9, 8(6)

        # SLB entry 1: ESID 0, valid.
        sldi    10, 4, 12
        lis     11, 0x0800
        ori     11, 11, 1
        slbmte  10, 11

        lis     3, 0x7FFF
        ori     3, 3, 0xFFFF
        mtspr   22, 3                   # DEC

        li      30, LOG
        li      29, 0
        li      27, 0
        lis     5, 0x5A5A
        ori     5, 5, 0xA5A5
        mtspr   272, 5                  # SPRG0, which problem state may not touch
        li      12, 0x77
        li      4, USER
        mtspr   26, 4                   # SRR0: the problem-state code
        mfmsr   3
        ori     3, 3, 0x4000            # MSR[PR]
        mtspr   27, 3
        rfid

        .org USER
user:
        mfmsr   10                      # privileged
        li      6, 0x123
        mtspr   8, 6                    # LR: allowed
        mfspr   11, 272                 # privileged
        mtspr   9, 6                    # CTR: allowed
        mtspr   272, 12                 # privileged
        mfspr   7, 8
        mfspr   8, 9
        mfspr   9, 1                    # XER: allowed
        mfspr   13, 25                  # SDR1: privileged
        add     14, 7, 8
        li      27, 1
done:
        b       done
