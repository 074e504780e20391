/*
 * Instruction words whose disassembly is compared with objdump's. Every
 * word is encoded by hand (.long) where the assembler would refuse the
 * field values (reserved BO bits, BH hints, the simulator's own opcodes) or
 * where its extended mnemonics would hide the fields; elsewhere the base
 * mnemonics are used so that objdump's reading of the fields is checked.
 * Assembled with: powerpc64-linux-gnu-as -a64 -mbig -many
 */
        .text

/* ---- Conditional branches: every BO with a spread of BI, the four AA/LK
   forms, forward and backward displacements. */
        .macro BFORM bo, bi
        .long (16 << 26) | (\bo << 21) | (\bi << 16) | 0x0008
        .long (16 << 26) | (\bo << 21) | (\bi << 16) | 0xFFF8 | 1
        .long (16 << 26) | (\bo << 21) | (\bi << 16) | 0x0100 | 2
        .long (16 << 26) | (\bo << 21) | (\bi << 16) | 0xFF00 | 3
        .endm
        .macro XLFORM bo, bi
        /* bclr, bclrl, bcctr, bcctrl; the BH hint (bits 11-12) 0 and 2 */
        .long (19 << 26) | (\bo << 21) | (\bi << 16) | (16 << 1)
        .long (19 << 26) | (\bo << 21) | (\bi << 16) | (16 << 1) | 1
        .long (19 << 26) | (\bo << 21) | (\bi << 16) | (2 << 11) | (16 << 1)
        .long (19 << 26) | (\bo << 21) | (\bi << 16) | (528 << 1)
        .long (19 << 26) | (\bo << 21) | (\bi << 16) | (528 << 1) | 1
        .long (19 << 26) | (\bo << 21) | (\bi << 16) | (3 << 11) | (528 << 1)
        .endm
        .irp bo, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        .irp bi, 0,1,2,3,6,13,30,31
        BFORM \bo, \bi
        XLFORM \bo, \bi
        .endr
        .endr

/* ---- Unconditional branches. */
        .long 0x48000010        /* b    +0x10 */
        .long 0x4BFFFFF0        /* b    -0x10 */
        .long 0x48000001        /* bl   +0 */
        .long 0x4BFFFFFD        /* bl   -4 */
        .long 0x48000102        /* ba   0x100 */
        .long 0x4BFFFF02        /* ba   negative: sign-extended absolute */
        .long 0x48001003        /* bla  0x1000 */
        .long 0x49FFFFFC        /* b    largest forward */
        .long 0x4A000000        /* b    largest backward */

/* ---- Rotates and their masks, wrap-around masks included. */
        .irp mb, 0,1,6,16,30,31
        .irp me, 0,1,7,16,31
        rlwinm 3, 4, 5, \mb, \me
        .endr
        .endr
        rlwimi 3, 4, 0, 30, 1
        rlwimi. 7, 8, 31, 0, 31
        rlwnm 3, 4, 5, 8, 23
        rlwnm. 3, 4, 5, 24, 7
        rlwinm. 0, 31, 1, 0, 0
        .irp sh, 0, 1, 31, 32, 63
        .irp mx, 0, 1, 31, 32, 33, 63
        rldicl 3, 4, \sh, \mx
        rldicr 5, 6, \sh, \mx
        rldic 7, 8, \sh, \mx
        rldimi 9, 10, \sh, \mx
        .endr
        .endr
        rldcl 3, 4, 5, 0
        rldcl. 3, 4, 5, 40
        rldcr 3, 4, 5, 63
        rldcr. 3, 4, 5, 17
        rldicl. 3, 4, 33, 35
        rldimi. 3, 4, 2, 62

/* ---- Traps with every TO. */
        .irp to, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        tw \to, 3, 4
        td \to, 5, 6
        twi \to, 7, 5
        tdi \to, 8, -48
        .endr
        twi 4, 3, 0x7FFF
        tdi 31, 0, -0x8000

/* ---- SPR moves: named and numbered SPRs, defined and undefined. */
        .irp spr, 1, 8, 9, 18, 19, 22, 25, 26, 27, 136, 152, 256, 259, 268, 269, 272, 273, 274, 275, 280, 284, 285, 287, 304, 305, 309, 310, 311, 312, 313, 314, 315, 318, 319, 882, 896, 921, 922, 1006, 1008, 1009, 1010, 1012, 1013, 1014, 1017, 1018, 1023, 0, 2, 100, 500, 700, 1000
        mfspr 3, \spr
        mtspr \spr, 4
        .endr
        mftb 5, 268
        mftb 6, 269

/* ---- The fixed rewrites: nop, li, mr. */
        nop
        ori 0, 0, 1
        ori 3, 4, 0xFFFF
        .irp imm, 0, 5, 30, 31, 48, 50, -1, -30, -31, -48, 100, 1000, 0x7FFF, -0x8000
        addi 3, 0, \imm
        addi 4, 5, \imm
        .endr
        or 3, 4, 4
        or 3, 4, 5
        or. 3, 4, 4
        or 31, 31, 31

/* ---- Arithmetic, logical, compare, CR and moves. */
        add 3, 4, 5
        add. 3, 4, 5
        addo 3, 4, 5
        addo. 3, 4, 5
        addc 6, 7, 8
        adde 9, 10, 11
        addze 3, 4
        addme 3, 4
        addic 3, 4, -1
        addic. 3, 4, 200
        addis 3, 4, 0x1234
        addis 3, 0, -1
        subf 3, 4, 5
        subfc 3, 4, 5
        subfe 3, 4, 5
        subfic 3, 4, 100
        neg 3, 4
        mullw 3, 4, 5
        mulhw 3, 4, 5
        mulhwu 3, 4, 5
        mulld 3, 4, 5
        mulhd 3, 4, 5
        mulli 3, 4, -7
        divw 3, 4, 5
        divwu 3, 4, 5
        divd 3, 4, 5
        divdu. 3, 4, 5
        and 3, 4, 5
        andc 3, 4, 5
        andi. 3, 4, 0xF0
        andis. 3, 4, 0x8000
        nand 3, 4, 5
        nor 3, 4, 5
        eqv 3, 4, 5
        xor 3, 4, 5
        xori 3, 4, 12
        xoris 3, 4, 12
        oris 3, 4, 40
        orc 3, 4, 5
        slw 3, 4, 5
        srw 3, 4, 5
        sraw 3, 4, 5
        srawi 3, 4, 7
        sld 3, 4, 5
        srd 3, 4, 5
        srad 3, 4, 5
        sradi 3, 4, 7
        sradi 3, 4, 39
        cntlzw 3, 4
        cntlzd 3, 4
        extsb 3, 4
        extsh 3, 4
        extsw 3, 4
        cmpw 0, 3, 4
        cmpw 7, 3, 4
        cmpd 1, 3, 4
        cmplw 0, 3, 4
        cmpld 6, 3, 4
        cmpwi 0, 3, 5
        cmpwi 7, 3, -48
        cmpdi 2, 3, 48
        cmplwi 0, 3, 50
        cmpldi 5, 3, 0xFFFF
        crand 1, 2, 3
        cror 31, 0, 17
        crxor 6, 6, 6
        crnor 4, 5, 6
        creqv 7, 8, 9
        crnand 10, 11, 12
        crandc 13, 14, 15
        crorc 16, 17, 18
        mcrf 7, 0
        mtcrf 0xFF, 3
        mtcrf 0x81, 3
        mtcrf 0x01, 3
        mfcr 3
        mfmsr 3
        mtmsr 3, 0
        mtmsr 3, 1
        mtmsrd 3, 0
        mtmsrd 3, 1

/* ---- Loads and stores. */
        lwz 3, 8(4)
        lwz 3, -8(1)
        lwz 3, 0x100(0)
        lbz 3, 1(4)
        lhz 3, 2(4)
        lha 3, -2(4)
        lwzu 3, 4(5)
        stw 3, 8(4)
        stb 3, 1(4)
        sth 3, 2(4)
        stwu 1, -112(1)
        ld 3, 8(4)
        ld 3, -8(1)
        ldu 3, 16(4)
        lwa 3, 4(4)
        std 3, 0x7FF8(4)
        stdu 1, -48(1)
        lwzx 3, 4, 5
        lwzx 3, 0, 5
        stwx 3, 4, 5
        ldx 3, 4, 5
        stdx 3, 4, 5
        lwarx 3, 4, 5
        stwcx. 3, 4, 5
        ldarx 3, 4, 5
        stdcx. 3, 4, 5

/* ---- System instructions. */
        sc
        .long 0x44000000        /* sc with its two low bits clear */
        .long 0x44000022        /* sc LEV 1 */
        rfid
        .long 0x4C000064        /* rfi */
        .long 0x4C000224        /* hrfid */
        isync
        sync
        .long 0x7C2004AC        /* sync L=1 */
        .long 0x7C4004AC        /* sync L=2 */
        .long 0x7C6004AC        /* sync L=3 */
        eieio
        .long 0x00000200        /* attn */
        .long 0x7C0007CC        /* icread */
        .long 0x7C6407CC        /* icread with fields */
        .long 0x4C000364        /* nap */
        .long 0x4C000324        /* doze */
        .long 0x4C0003A4        /* sleep */
        .long 0x4C0003E4        /* winkle */
        .long 0x000006B0        /* support */
        .long 0x000006B2        /* support_halt */
        .long 0x7C0007CA        /* rtascall */
        .long 0x7C0007CE        /* breakpt */
        .long 0x7C64299E        /* isel r3,r4,r5,6 */
        .long 0x00000000        /* no instruction */
        .long 0x04000000        /* primary opcode 1: no instruction */
