# args: -q -t -i -n
# The SPE register areas from the command line: the local-store window
# opens with MFC_SR1, the inbound mailbox fills in SPU_Mbox_Stat, run
# control starts and stops the SPU, and a bad length is refused.
fconfigure stdout -buffering line
define machine caldrin m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
# SPE 1: local store at 0x20000080000, problem state at +0x40000, PRIV1 at 0x20000402000.
try m memory display 0x20000080100 word
try m memory set 0x20000402000 8 0x21
try m memory set 0x20000080100 8 0x0123456789ABCDEF
try m memory display 0x20000080100 word 2
try m memory display 0x20000080103 1
try m memory display 0x200000C4014 word
try m memory set 0x200000C400C word 0x1234
try m memory set 0x200000C400C word 0x5678
try m memory display 0x200000C4014 word
try m memory set 0x200000C401C word 1
try m memory display 0x200000C4024 word
try m memory set 0x200000C401C word 0
try m memory display 0x200000C4024 word
try m memory display 0x200000C4024 2
try m memory display 0x20000402018 8
