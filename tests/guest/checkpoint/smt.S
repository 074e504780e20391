# A bare-metal guest for the checkpoint tests on a processor of two
# threads: thread 0 counts in r3 for ever; thread 1, once thread 0 turns it
# on through CTRL, notes 0x77 in r9 and turns itself off through CTRL. It
# would note 0x99 if it ever ran on.
#
# Loaded as a raw image at real address 0; thread 0 is entered at 0x1000,
# thread 1 starts at the reset vector 0x100.

        .text
        .org 0x100
thread1:
        li      9, 0x77
        li      4, 0
        mtspr   152, 4                  # CTRL: this thread's run bit off
        li      9, 0x99
stop:
        b       stop

        .org 0x1000
thread0:
        li      3, 0
count:
        addi    3, 3, 1
        b       count
