# Two threads of one core, each running a program of its own over its own
# data, and both adding 1 to one shared word with lwarx/stwcx. N times.
#
# Loaded as a raw image at real address 0; thread 0 is entered at 0x1000,
# thread 1 at 0x2000 (started by the run script). Each thread ends spinning
# at its own last instruction after both have set their done words, with
# what it computed in registers and in its data area and the shared word
# read back into r30 (2N).
#
#   0x100000  the shared counter (word)
#   0x100040  thread 0's done word, 0x100080 thread 1's
#   0x110000  thread 0's data: 64 words kept sorted at the end, 256 bytes
#   0x120000  thread 1's data: 256 bytes of a table, 32 doublewords

        .set N, 800
        .set COUNTER, 0x100000
        .set DATA0, 0x110000
        .set DATA1, 0x120000

        .text
        .org 0x1000
# Thread 0: a congruential stream written over a ring of 64 words and 256
# bytes, summed as it goes, then the ring sorted by insertion.
thread0:
        lis     5, COUNTER@h
        lis     20, DATA0@h
        addi    22, 20, 0x100          # the bytes
        li      4, N
        li      6, 0                   # i
        lis     9, 0x1234
        ori     9, 9, 0x5678           # x
        lis     10, 0x4119
        ori     10, 10, 0x4E6D         # the multiplier 1103515245
        li      21, 0                  # the sum
        li      23, 0                  # the rotated mix
0:      mullw   9, 9, 10
        addi    9, 9, 12345
        andi.   11, 6, 63
        slwi    11, 11, 2
        stwx    9, 20, 11
        mulli   12, 6, 7
        andi.   12, 12, 63
        slwi    12, 12, 2
        lwzx    13, 20, 12
        add     21, 21, 13
        lha     14, 2(20)
        subf    21, 14, 21
        andi.   11, 6, 255
        stbx    9, 22, 11
        andis.  15, 9, 0x8000
        beq     1f
        rlwinm  15, 9, 7, 0, 31
        xor     23, 23, 15
        b       2f
1:      rlwnm   15, 9, 6, 4, 27
        add     23, 23, 15
2:      lwarx   7, 0, 5
        addi    7, 7, 1
        stwcx.  7, 0, 5
        bne-    2b
        addi    6, 6, 1
        cmpw    6, 4
        blt     0b
        # Insertion sort of the 64 words, as signed words.
        li      6, 1
3:      slwi    11, 6, 2
        lwzx    13, 20, 11             # the word to place
        mr      12, 6                  # j
4:      cmpwi   12, 0
        beq     5f
        addi    14, 12, -1
        slwi    14, 14, 2
        lwzx    15, 20, 14
        cmpw    15, 13
        ble     5f
        slwi    16, 12, 2
        stwx    15, 20, 16
        addi    12, 12, -1
        b       4b
5:      slwi    16, 12, 2
        stwx    13, 20, 16
        addi    6, 6, 1
        cmpwi   6, 64
        blt     3b
        # A checksum of the sorted words and bytes into r24.
        li      24, 0
        li      6, 64
        mtctr   6
        addi    11, 20, -4
6:      lwzu    13, 4(11)
        rotldi  24, 24, 5
        xor     24, 24, 13
        bdnz    6b
        li      6, 256
        mtctr   6
        addi    11, 22, -1
7:      lbzu    13, 1(11)
        add     24, 24, 13
        bdnz    7b
        li      7, 0                   # the last count seen depends on the other thread
        li      11, 1
        stw     11, 0x40(5)
8:      lwz     12, 0x80(5)            # wait for thread 1
        cmpwi   12, 0
        beq     8b
        lwz     30, 0(5)
thread0_end:
        b       thread0_end

        .org 0x2000
# Thread 1: a table of squares hashed byte by byte with a multiplicative
# hash, divided by the round number, with the quotients, remainders and
# CR images stored over a ring of 32 doublewords.
thread1:
        lis     5, COUNTER@h
        lis     20, DATA1@h
        addi    22, 20, 0x100          # the doublewords
        li      6, 256
        mtctr   6
        li      6, 0
0:      mullw   11, 6, 6
        stbx    11, 20, 6
        addi    6, 6, 1
        bdnz    0b
        li      4, N
        li      6, 0                   # i
        lis     21, 0x811C
        ori     21, 21, 0x9DC5         # h
        lis     10, 0x0100
        ori     10, 10, 0x0193         # the multiplier
        li      23, 0
        li      24, 0
1:      andi.   11, 6, 255
        lbzx    12, 20, 11
        xor     21, 21, 12
        mullw   21, 21, 10
        rldicl  21, 21, 0, 32
        addi    13, 6, 1
        divwu   14, 21, 13
        mullw   15, 14, 13
        subf    15, 15, 21             # the remainder
        add     23, 23, 15
        andi.   11, 6, 31
        sldi    11, 11, 3
        stdx    14, 22, 11
        ldx     16, 22, 11
        add     24, 24, 16
        mtcrf   0x81, 21
        mfcr    17
        xor     24, 24, 17
        cmplwi  15, 3
        bgt     2f
        addi    24, 24, 0x55
2:      lwarx   7, 0, 5
        addi    7, 7, 1
        stwcx.  7, 0, 5
        bne-    2b
        addi    6, 6, 1
        cmpw    6, 4
        blt     1b
        std     21, 0xF8(22)
        li      7, 0
        li      11, 1
        stw     11, 0x80(5)
3:      lwz     12, 0x40(5)            # wait for thread 0
        cmpwi   12, 0
        beq     3b
        lwz     30, 0(5)
thread1_end:
        b       thread1_end
