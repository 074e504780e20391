# The same endless integer loop on each thread of one core, each over a
# data word of its own: add, multiply, xor, a store and a load back, an
# add, a compare and a branch. Loaded as a raw image at real address 0;
# thread 0 is entered at 0x1000, thread 1 at 0x2000.
        .macro  loop data
        lis     7, \data@h
        li      3, 0
        lis     4, 16
        li      9, 0
0:      addi    3, 3, 1
        mulld   5, 3, 3
        xor     6, 5, 4
        std     6, 0(7)
        ld      8, 0(7)
        add     9, 9, 8
        cmpd    3, 4
        bne     0b
        li      3, 0
        b       0b
        .endm

        .text
        .org 0x1000
thread0:
        loop    0x110000
        .org 0x2000
thread1:
        loop    0x120000
