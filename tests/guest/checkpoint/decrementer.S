# A bare-metal guest for the checkpoint tests: it loads the decrementer,
# enables external interrupts and counts in a loop until the decrementer
# interrupt arrives. The handler notes the time base and the count.
#
# Loaded as a raw image at real address 0 and entered at 0x1000 in
# hypervisor real mode. Results are left in registers:
#   r20  the time base when the interrupt was taken
#   r21  the loop count at that moment
#   r22  1 once the interrupt was taken

        .text
        .org 0x900
dec_interrupt:
        mfspr   20, 268
        mr      21, 3
        li      22, 1
done:
        b       done

        .org 0x1000
main:
        li      3, 0
        li      22, 0
        li      4, 600
        mtspr   22, 4                   # DEC
        mfmsr   5
        ori     5, 5, 0x8000            # EE
        mtmsrd  5
count:
        addi    3, 3, 1
        b       count
