/*
 * A freestanding 64-bit (ELFv1) guest for debugger sessions: it zeroes the
 * registers a session compares (all but r1, which holds the stack), then
 * runs straight-line code and each kind of branch once: bc not taken and
 * taken, b, bl, bclr and bcctr. The labels are where the sessions stop.
 */
        .section ".opd", "aw"
        .balign 8
        .globl _start
_start:
        .quad .L_start, .TOC.@tocbase, 0

        .data
        .balign 8
        .globl data
data:
        .quad 0x0102030405060708, 0x1112131415161718, 0x2122232425262728, 0x3132333435363738

        .text
.L_start:
        li 0, 0
        mtcrf 0xff, 0
        mtlr 0
        mtctr 0
        mtxer 0
        .irp r, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
        li \r, 0
        .endr
        .globl zeroed
zeroed:
        li 3, 1
        addi 4, 3, 2
        add 5, 3, 4
        cmpdi 5, 5
        beq 1f                  /* not taken */
        cmpdi 5, 3
        bne 2f                  /* taken */
1:      li 6, 99
2:      b 3f
        li 6, 98
3:      bl func
        lis 7, target@highest
        ori 7, 7, target@higher
        rldicr 7, 7, 32, 31
        oris 7, 7, target@h
        ori 7, 7, target@l
        mtctr 7
        bctr
        li 6, 97
target:
        addi 8, 5, 10
        .globl stop_here
stop_here:
        addi 9, 8, 1
        .globl last
last:
        li 3, 0
        li 0, 1                 /* exit(0) */
        sc

func:
        addi 10, 3, 7
        blr
