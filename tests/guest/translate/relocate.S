# A bare-metal guest that sets up address translation as an operating
# system does: it computes the primary PTE group of a page from the
# architected hash of VSID and page index, stores the PTE there, loads an
# SLB entry and turns data relocation on. Then it stores and loads through
# the translation, takes a data storage interrupt on an unmapped page,
# remaps the page and invalidates the old translation with tlbie.
#
# Loaded as a raw image at real address 0 and entered at 0x1000 in
# hypervisor real mode. Results are left in registers:
#   r20  the word loaded back through the translation (0x12345678)
#   r21  DAR and r22 DSISR of the data storage interrupt
#   r23  the PTE's lower doubleword read back in real mode (R and C set)
#   r26  the word loaded after the remap (0xCAFEBABE from the new page)
#   r27  1 when the guest reached its end

        .set VSID, 0x5A5
        .set HTAB, 0x100000

        .text
        .org 0x300
# Data storage interrupt: note DAR and DSISR, return past the access.
dsi:
        mfspr   21, 19
        mfspr   22, 18
        mfspr   24, 26
        addi    24, 24, 4
        mtspr   26, 24
        rfid

        .org 0x1000
main:
        lis     3, HTAB@h
        mtspr   25, 3                   # SDR1: HTABORG 0x100000, HTABSIZE 0
        li      4, VSID
        lis     5, 0x2000
        ori     5, 5, 0x3000            # EA 0x20003000

        # The primary group: (VSID XOR ((EA & 0x0FFFFFFF) >> 12)) << 7, under
        # the group mask of a 256 KB table, ORed with HTABORG.
        rldicl  6, 5, 52, 48
        xor     6, 6, 4
        sldi    6, 6, 7
        lis     7, 3
        ori     7, 7, 0xFF80
        and     6, 6, 7
        or      6, 6, 3

        # PTE: VSID << 12 | API 0 | V; RA 0x400000, PP 2.
        sldi    8, 4, 12
        ori     8, 8, 1
        std     8, 0(6)
        lis     9, 0x40
        ori     9, 9, 2
        std     9, 8(6)

        # The new page's word, for after the remap.
        lis     15, 0x50
        lis     16, 0xCAFE
        ori     16, 16, 0xBABE
        stw     16, 0x10(15)

        # SLB entry 1: ESID 0x20000000, valid.
        sldi    10, 4, 12
        lis     11, 0x2800
        ori     11, 11, 1
        slbmte  10, 11

        # Data relocation on.
        mfmsr   12
        ori     12, 12, 0x10
        mtmsrd  12

        lis     13, 0x1234
        ori     13, 13, 0x5678
        stw     13, 0x10(5)
        lwz     20, 0x10(5)
        lwz     25, 0x1000(5)           # EA 0x20004000: no PTE

        # Data relocation off; read the PTE back.
        mfmsr   12
        li      14, 0x10
        andc    12, 12, 14
        mtmsrd  12
        ld      23, 8(6)

        # Remap to RA 0x500000 and invalidate the old translation.
        lis     9, 0x50
        ori     9, 9, 2
        std     9, 8(6)
        sldi    17, 4, 28
        ori     17, 17, 0x3000          # RB: VSID << 28 | page offset in the segment
        tlbie   17
        mfmsr   12
        ori     12, 12, 0x10
        mtmsrd  12
        lwz     26, 0x10(5)

        li      27, 1
done:
        b       done
