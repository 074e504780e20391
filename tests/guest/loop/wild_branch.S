# A stand-alone program that leaves RAM at once: with a target in r3 it
# branches there through CTR, with r3 = 0 it runs a branch word of random
# bits (ba with a negative displacement: the top of the address space).
# Linked at 256 MB; the run script puts the target in r3 after loading.
        .section ".opd", "aw"
        .align  3
        .globl  _start
_start: .quad   .L.start, .TOC.@tocbase, 0

        .text
.L.start:
        cmpdi   3, 0
        beq     1f
        mtctr   3
        bctr
1:      .long   0x4AC0FFEE
