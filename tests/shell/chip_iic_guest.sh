#!/usr/bin/env bash
# An interrupt of the chip's interrupt controller taken by a guest
# (tests/guest/chip/iic_ipi.c, built now with the cross compiler): loaded
# without the stand-alone mode, so it runs in hypervisor real mode and takes
# real exceptions. An IPI asked for while MSR[EE] is clear is not taken;
# setting EE takes exactly one at 0x500 with SRR0 the next instruction; the
# destructive pending read then gives the IPI's word once and moves the
# thread's priority to the IPI's.
exec bash ../guest/chip/run_chip_guest.sh "$1" iic_ipi \
    "count with EE clear 0x0000000000000000" "count with EE set 0x0000000000000001" \
    "srr0 is next 0x0000000000000001" "pending 0x00000000C0000040" "pending again 0x0000000000000000" \
    "cpl 0x0000000000000040"
