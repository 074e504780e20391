# Two processors share a counter: each adds 1 with ldarx/stdcx. r4 times
# (r3 is its number) and publishes its own count in a word of the line
# after the counter. After each addition it reads the other's count, which
# may never go down (a stale copy would show an older count after a newer
# one): each time it does, the word at 0x100100 + 8 * id counts one. Once
# done it waits until the other's count reaches r4 too (a copy that never
# sees the other's stores waits for ever) and sets the word at
# 0x100110 + 8 * id to 1. Then, when r20 is not 0, it writes the words 0,
# 1, 2 ... over r20 bytes from 0x200000, reads them back and stores their
# sum at 0x100090; then it spins.
    .text
    .globl _start
_start:
    lis   5, 0x10          # counter at 0x100000
    addi  8, 5, 0x80       # per-processor words at 0x100080 + 8 * id
    sldi  9, 3, 3
    add   8, 8, 9
    xori  10, 3, 1         # the other's word
    sldi  10, 10, 3
    add   10, 10, 5
    addi  10, 10, 0x80
    addi  14, 5, 0x100     # stale reads at 0x100100 + 8 * id
    add   14, 14, 9
    li    6, 0
    li    12, 0            # the other's count last seen
    li    13, 0
1:  ldarx 7, 0, 5
    addi  7, 7, 1
    stdcx. 7, 0, 5
    bne-  1b
    addi  6, 6, 1
    std   6, 0(8)
    ld    11, 0(10)
    cmpd  11, 12
    bge   3f
    addi  13, 13, 1
    std   13, 0(14)
3:  mr    12, 11
    cmpd  6, 4
    blt   1b
4:  ld    11, 0(10)
    cmpd  11, 4
    blt   4b
    li    11, 1
    std   11, 0x10(14)
    cmpdi 20, 0
    beq   2f
    lis   11, 0x20         # the sweep from 0x200000
    srdi  12, 20, 3
    mtctr 12
    mr    13, 11
    li    14, 0
5:  std   14, 0(13)
    addi  14, 14, 1
    addi  13, 13, 8
    bdnz  5b
    mtctr 12
    mr    13, 11
    li    15, 0
6:  ld    16, 0(13)
    add   15, 15, 16
    addi  13, 13, 8
    bdnz  6b
    std   15, 0x90(5)
2:  b     2b
