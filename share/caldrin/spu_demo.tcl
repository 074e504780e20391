# Start-up script of `make run-spu`: the SPU demo guest, a freestanding
# PowerPC program built beside the simulator program
# (<build>/share/demo/spu_demo, from share/demo/spu_demo.c), runs on the
# default Caldrin machine. It places an SPU program in SPE 0's local store,
# starts it through SPU_NPC and SPU_RunCntl, talks to it through the
# mailboxes and checks what its DMA wrote; it stops the run with its verdict
# in GPR4, which becomes the exit status.
puts [version list]
set demo [file join [file dirname [info nameofexecutable]] share demo spu_demo]
if {![file exists $demo]} {
  puts stderr "The SPU demo guest $demo is not built (it needs powerpc64-linux-gnu-gcc)."
  exit 1
}
define machine caldrin mysim
mysim load elf $demo
mysim go
puts "SPU 0 after the run: status [mysim spu 0 display status], pc [mysim spu 0 display pc]"
exit [expr {[mysim cpu 0 display gpr 4] != 0}]
