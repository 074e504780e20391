# The Linux kernel named by KERNEL_IMAGE runs its firmware phase on the
# default machine. As soon as the flattened tree its early boot code builds
# is complete (the header that the kernel's dt_header_start, at the real
# address DT_HEADER_VAR, points to holds its magic number), the tree is
# written to DTB_FILE; then the run goes on to 500,000,000 cycles, and the
# script LOG_SCRIPT, when given, runs at the end.
# KERNEL_FORM "vmlinux" (the default) loads the ELF file with load vmlinux;
# "bootblock" loads a boot-block image of it (placed and started at 0) with
# load linux, which leaves GPR5 as the reset gave it: the kernel takes the
# client interface's road only with GPR5 set, so it is set here to the start
# of the ROM, as load vmlinux does.
define machine caldrin m
set form vmlinux
if {[info exists ::env(KERNEL_FORM)]} {set form $::env(KERNEL_FORM)}
switch -- $form {
  vmlinux {m load vmlinux $::env(KERNEL_IMAGE) 0}
  bootblock {
    m load linux $::env(KERNEL_IMAGE)
    lassign [m of mmapinfo ROM] start_high start_low
    m cpu 0 set gpr 5 [format 0x%X [expr {(($start_high & 0xFFFFFFFF) << 32) | ($start_low & 0xFFFFFFFF)}]]
  }
  default {puts "unknown KERNEL_FORM $form"; exit 2}
}
set step 1000000
set written 0
for {set cycles 0} {$cycles < 500000000} {incr cycles $step} {
  m cycle $step
  if {$written} continue
  set header [m memory display $::env(DT_HEADER_VAR) 8]
  if {$header == 0 || [m memory display $header 4] != 0xD00DFEED} continue
  set total [m memory display [expr {$header + 4}] 4]
  puts "flattened tree at [format 0x%x $header], [expr {$total}] bytes"
  m memory fwrite $header [expr {$total}] $::env(DTB_FILE)
  set written 1
}
# Then the README's lines that write the kernel's log ring out (LOG_SCRIPT).
if {[info exists ::env(LOG_SCRIPT)]} { source $::env(LOG_SCRIPT) }
exit [expr {$written ? 0 : 1}]
