# Two processors share a counter: each adds 1 with ldarx/stdcx. r4 times
# (r3 is its number) and publishes its own count in a word of the line
# after the counter; then, when r10 is not 0, it writes the words 0, 1, 2
# ... over r10 bytes from 0x200000, reads them back and stores their sum at
# 0x100090; then it spins.
    .text
    .globl _start
_start:
    lis   5, 0x10          # counter at 0x100000
    addi  8, 5, 0x80       # per-processor words at 0x100080 + 8 * id
    sldi  9, 3, 3
    add   8, 8, 9
    li    6, 0
1:  ldarx 7, 0, 5
    addi  7, 7, 1
    stdcx. 7, 0, 5
    bne-  1b
    addi  6, 6, 1
    std   6, 0(8)
    cmpd  6, 4
    blt   1b
    cmpdi 10, 0
    beq   5f
    lis   11, 0x20         # the sweep from 0x200000
    srdi  12, 10, 3
    mtctr 12
    mr    13, 11
    li    14, 0
3:  std   14, 0(13)
    addi  14, 14, 1
    addi  13, 13, 8
    bdnz  3b
    mtctr 12
    mr    13, 11
    li    15, 0
4:  ld    16, 0(13)
    add   15, 15, 16
    addi  13, 13, 8
    bdnz  4b
    std   15, 0x90(5)
5:  b     5b
