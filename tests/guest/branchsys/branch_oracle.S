/*
 * Branch outcomes under a real PowerPC implementation.
 *
 * For every conditional-branch form below (bc, bcl, bclr, bclrl, bcctr,
 * bcctrl with each BO value and each BI value) and each row of the input
 * table, the program loads CR, CTR and LR, executes the branch once and
 * records what happened. The records go to standard output as raw
 * big-endian doublewords, eight per record:
 *
 *   word, CR in, CTR in, LR in, address of the branch, taken (0/1),
 *   CTR out, LR out
 *
 * so that the reader needs no copy of the table: it replays each record on
 * its own thread and compares. Built freestanding for 64-bit (ELFv1) and
 * 32-bit big-endian Linux; on 32 bits the upper word of every field is 0.
 *
 * bcctr with BO 0x04 clear (decrement CTR) is an invalid form whose effect
 * depends on the implementation, so it is not generated.
 */

#ifdef __powerpc64__
#define LOADV(r, off, base) ld r, off(base)
#define STOREV(r, off) std r, off(31)
#define LOADP(r, off, base) ld r, off(base)
#define CMPL cmpld
#define CMPLI cmpldi
#define CMPI cmpdi
#define PTR .quad
#define PTRSIZE 8
#else
#define LOADV(r, off, base) lwz r, (off + 4)(base)
#define STOREV(r, off) li 0, 0; stw 0, off(31); stw r, (off + 4)(31)
#define LOADP(r, off, base) lwz r, off(base)
#define CMPL cmplw
#define CMPLI cmplwi
#define CMPI cmpwi
#define PTR .long
#define PTRSIZE 4
#endif

#define RECORD_BYTES 64

/* CR, CTR, LR of each input row (LR is the value bc forms see; the bclr
   and bcctr forms replace LR or CTR with their taken target). */
        .data
        .balign 8
inputs:
        .quad 0x00000000, 0x0000000000000000, 0x0000000000001230
        .quad 0xFFFFFFFF, 0x0000000000000001, 0x0000000000004560
        .quad 0x9A6C35E1, 0x0000000000000002, 0x0000000000007890
        .quad 0x6593CA1E, 0x0000000100000001, 0x0000000000000ABC
        .quad 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x0000000000000DEF
        .quad 0x00000000, 0x0000000000000001, 0x0000000000000FF0
        .quad 0x6593CA1E, 0x0000000000000000, 0x0000000000000F00
inputs_end:
#define INPUT_ROWS 7

        .section .data.stubs, "aw"
        .balign 8
stubs:

/*
 * One case: entered with r3 = CR, r4 = CTR, r5 = LR, r31 = output cursor;
 * returns through r30 with r31 advanced by one record.
 * kind 0: bc BO,BI,target; 1: bclr; 2: bcctr. lk: 0 or 1.
 */
        .macro CASE kind, bo, bi, lk
        .pushsection .data.stubs, "aw"
        PTR stub\@
        .popsection
        .text
        .balign 4
stub\@:
        mflr 30
        mtcrf 0xff, 3
        mtctr 4
        bl .Lhere\@
.Lhere\@:
        mflr 6
        addi 6, 6, (.Lbranch\@ - .Lhere\@)
        addi 7, 6, (.Ltaken\@ - .Lbranch\@)
        .if \kind == 0
        mtlr 5
        .elseif \kind == 1
        mtlr 7
        .else
        mtctr 7
        .endif
        mfctr 8
        mflr 9
        /* Encoded by hand: the assembler refuses BO values whose reserved
           bits are set, and those must be covered too. */
.Lbranch\@:
        .if \kind == 0
        .long (16 << 26) | (\bo << 21) | (\bi << 16) | ((.Ltaken\@ - .Lbranch\@) & 0xFFFC) | \lk
        .elseif \kind == 1
        .long (19 << 26) | (\bo << 21) | (\bi << 16) | (16 << 1) | \lk
        .else
        .long (19 << 26) | (\bo << 21) | (\bi << 16) | (528 << 1) | \lk
        .endif
        li 10, 0
        b .Lstore\@
.Ltaken\@:
        li 10, 1
.Lstore\@:
        mfctr 11
        mflr 12
        lwz 14, 0(6)
        STOREV(14, 0)
        STOREV(3, 8)
        STOREV(8, 16)
        STOREV(9, 24)
        STOREV(6, 32)
        STOREV(10, 40)
        STOREV(11, 48)
        STOREV(12, 56)
        addi 31, 31, RECORD_BYTES
        mtlr 30
        blr
        .endm

        .macro ALL_BI kind, bo, lk
        .irp bi, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        CASE \kind, \bo, \bi, \lk
        .endr
        .endm

        .irp bo, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        ALL_BI 0, \bo, 0
        ALL_BI 0, \bo, 1
        ALL_BI 1, \bo, 0
        ALL_BI 1, \bo, 1
        .endr
        /* bcctr: only the forms that do not decrement CTR (BO 0x04 set). */
        .irp bo, 4,5,6,7,12,13,14,15,20,21,22,23,28,29,30,31
        ALL_BI 2, \bo, 0
        ALL_BI 2, \bo, 1
        .endr

        .section .data.stubs, "aw"
stubs_end:

#define STUB_COUNT ((32 * 4 + 16 * 2) * 32)

        .lcomm outbuf, STUB_COUNT * INPUT_ROWS * RECORD_BYTES

#ifdef __powerpc64__
        .section ".opd", "aw"
        .balign 8
        .globl _start
_start:
        .quad .L_start, .TOC.@tocbase, 0
        .text
        .balign 4
#else
        .text
        .balign 4
        .globl _start
_start:
#endif
.L_start:
        /* r24/r25: stub table cursor and end; r31: output cursor. */
        bl 0f
0:      mflr 20
        LOADP(24, (.L_addr_stubs - 0b), 20)
        LOADP(25, (.L_addr_stubs_end - 0b), 20)
        LOADP(31, (.L_addr_outbuf - 0b), 20)
        LOADP(26, (.L_addr_inputs - 0b), 20)
.L_next_stub:
        CMPL 24, 25
        bge .L_done
        li 27, 0
.L_next_row:
        mulli 28, 27, 24
        add 28, 28, 26
        lwz 3, 4(28)
        LOADV(4, 8, 28)
        LOADV(5, 16, 28)
        LOADP(29, 0, 24)
        mtctr 29
        bctrl
        addi 27, 27, 1
        CMPLI 27, INPUT_ROWS
        blt .L_next_row
        addi 24, 24, PTRSIZE
        b .L_next_stub
.L_done:
        /* write(1, outbuf, cursor - outbuf), repeated until all is out. */
        LOADP(21, (.L_addr_outbuf - 0b), 20)
.L_write:
        subf 5, 21, 31
        CMPLI 5, 0
        beq .L_exit
        li 0, 4
        li 3, 1
        mr 4, 21
        sc
        bso .L_fail
        CMPI 3, 0
        ble .L_fail
        add 21, 21, 3
        b .L_write
.L_exit:
        li 0, 1
        li 3, 0
        sc
.L_fail:
        li 0, 1
        li 3, 2
        sc

        .balign 8
.L_addr_stubs:      PTR stubs
.L_addr_stubs_end:  PTR stubs_end
.L_addr_outbuf:     PTR outbuf
.L_addr_inputs:     PTR inputs
