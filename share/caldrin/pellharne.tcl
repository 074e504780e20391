# Default start-up script of the bundled machine: boots the demo guest, a
# stand-alone PowerPC program built beside the simulator program
# (<build>/share/demo/hello), runs it until it exits, and leaves.
puts [version list]
set demo [file join [file dirname [info nameofexecutable]] share demo hello]
if {![file exists $demo]} {
  puts stderr "The demo guest $demo is not built (it needs powerpc64-linux-gnu-gcc)."
  exit 1
}
# A stand-alone application: its Linux system calls are served by the
# simulator; it links at 256 MB, so the machine gets 512 MB.
define dup caldrin demo
demo config standalone-app true
demo config memory_size 512M
define machine demo mysim
mysim load elf $demo
mysim go
quit
