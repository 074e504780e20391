# Two processors share a counter: each adds 1 with ldarx/stdcx. r4 times
# (r3 is its number) and publishes its own count in a word of the line
# after the counter; then it spins.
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
2:  b     2b
