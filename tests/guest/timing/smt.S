# Two threads of one core in endless loops, for the cycle-level core's SMT
# timing: a run (smt_run.tcl) steps the machine and reads the cycles and
# each thread's instruction count at two points. Loaded as a raw image at
# real address 0; thread 0 is entered at 0x1000, thread 1 at 0x2000.
# Assembled with --defsym KERNEL=0 or 1:
#
# KERNEL 0: both threads run eight independent divw (distinct targets,
# loop-invariant sources) and a bdnz, forever (CTR starts at 0).
# KERNEL 1: thread 0 sets its SMT priority high (or 3,3,3), thread 1 low
# (or 1,1,1); both then loop over fifteen no-operations and a branch back,
# which decode hands on as fast as its turns come.

# The kernel both threads run; under KERNEL 1 `priority` names the register
# of the thread's priority no-op (or N,N,N).
        .macro  kernel priority
        li      4, 7
        lis     3, 15
        ori     3, 3, 0x4243
        li      5, 0
        mtctr   5
.if KERNEL == 0
0:      divw    20, 3, 4
        divw    21, 3, 4
        divw    22, 3, 4
        divw    23, 3, 4
        divw    24, 3, 4
        divw    25, 3, 4
        divw    26, 3, 4
        divw    27, 3, 4
        bdnz    0b
.else
        or      \priority, \priority, \priority
0:      .rept 15
        nop
        .endr
        b       0b
.endif
        .endm

        .text
        .org 0x1000
thread0:
        kernel  3

        .org 0x2000
thread1:
        kernel  1
