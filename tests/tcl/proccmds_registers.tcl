# args: -q -t -i -n
# Register and processor-state commands on a thread of a fresh machine:
# GPRs, FPRs, vector registers and their text forms, SPRs by name (aliases,
# the register table, strict mode), the decrementer and time base records,
# counts, KIPS interval, the simulator's MSR bits, frequency and CPI.
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

# GPRs: numbers are checked unsigned, values before numbers.
try m cpu 0 set gpr 3 0x10
try m cpu 0 display gpr 3
try m cpu 0 set gpr 31 0xFFFFFFFFFFFFFFFF
try m cpu 0 display gpr 31
try m cpu 0 display gpr 32
try m cpu 0 display gpr -1
try m cpu 0 set gpr 32 zz
try m cpu 0 set gpr 32 1
try m cpu 0 set gpr 5 12
try m cpu 0 display gpr 5
try m cpu 0 display gpr five
set lines [split [m cpu 0 display gprs] \n]
puts "gprs: [llength $lines] parts, last empty: [expr {[lindex $lines end] eq {}}]"
puts "gprs line 3: <[lindex $lines 3]> line 31: <[lindex $lines 31]>"
try m cpu 0 display ngpr

# FPRs.
try m cpu 0 set fpr 1 0x3FF8000000000000
try m cpu 0 display fpr 1
try m cpu 0 display fpr_as_fp 1
try m cpu 0 set fpr 2 0xC0590000FFFFFFFF
try m cpu 0 display fpr_as_fp 2
try m cpu 0 display fpr 32
try m cpu 0 set fpr 2 1.5
try m cpu 0 display nfpr
puts "fprs line 1: <[lindex [split [m cpu 0 display fprs] \n] 1]>"

# Vector registers: values fill from the right, elements count from the
# least significant end, an index past the elements changes nothing.
try m cpu 0 set vmxr 4 0x1
try m cpu 0 set vmxr 4 0xabc
try m cpu 0 set vmxr 4 0x1g
try m cpu 0 set vmxr 4 0x
try m cpu 0 set vmxr 4 0x112233445566778899AABBCCDDEEFF00
try m cpu 0 set vmxr 4 0x112233445566778899AABBCCDDEEFF0011
foreach size {1 2 4 8 16} { try m cpu 0 display vmx 4 $size }
try m cpu 0 display vmx 4 3
try m cpu 0 display vmx 32 4
try m cpu 0 display vmxr 32
try m cpu 0 set vmxr 5 0
try m cpu 0 set vmx 5 4 0 0x11223344
try m cpu 0 set vmx 5 4 4 0x55
try m cpu 0 set vmx 5 2 7 0xBEEF
try m cpu 0 set vmx 5 1 15 0x99
try m cpu 0 set vmx 5 8 1 0x0102030405060708
try m cpu 0 set vmx 5 16 0 0xF
try m cpu 0 set vmx 5 16 1 0xE
try m cpu 0 set vmx 5 16 0 0xq
try m cpu 0 set vmx 32 4 0 1
try m cpu 0 set vmx 5 5 0 1
try m cpu 0 set vmx 5 4 16 1
try m cpu 0 display vmxr 5

# SPRs by name, then the further named registers (PC, MSR, CR, ...).
try m cpu 0 set spr lr 0x1234
try m cpu 0 display spr LR
try m cpu 0 display spr pvr
try m cpu 0 display spr msr
try m cpu 0 display spr cr
try m cpu 0 set spr cr 0x20000000
try m cpu 0 display spr CR
try m cpu 0 set spr lr 0x12q
try m cpu 0 display spr nosuch
try m cpu 0 set spr nosuch 1
try m cpu 0 display spr hid_g
puts "list: [string equal [m cpu 0 display spr LIST] [m cpu 0 display spr list]]\
      first [lindex [split [m cpu 0 display spr list] \n] 0]"
puts "values: [regexp -line {^8\. LR = 0x0000000000001234$} [m cpu 0 display spr values]]\
      [regexp -line {^CR = 0x20000000$} [m cpu 0 display spr values]]"
m set strict off
try m cpu 0 display spr nosuch
try m cpu 0 set spr nosuch 1
m set strict on

# Decrementer and time base records: value and cycle stamp; a text that
# gives only the value keeps the stamp.
try m cpu 0 set dec 0x10,5
try m cpu 0 display dec
try m cpu 0 set dec 0x20
try m cpu 0 display dec
try m cpu 0 set timebase 0xFF,9
try m cpu 0 display timebase

# Counts, names, intervals.
try m cpu 0 set instruction_count 42
try m cpu 0 display instruction_count
try m cpu 0:1 display instruction_count
try m cpu 0 display instruction_seq
try m cpu 0 display number_of_threads
try m cpu 0 display max_threads
try m cpu 0:1 display currentthread
try m cpu 0:1 set kips 1000
try m cpu 0:1 display kips
try m cpu 0 set kips -1
try m cpu 0 set msr_zorva_bit 0x10
try m cpu 0 set msr_zorva_bit 0x1q
try m display msr_zorva_bit
try m cpu 0 display frequency

# Cycles per instruction: per processor in the result, machine-wide with
# its messages on the console.
try m cpu 0 display cpi
try m cpu 0 set cpi -1
try m cpu 0 set cpi 1.5x
try m cpu 0 set cpi 1.25
try m set cpi 2
try m set cpi -3
try m set cpi z
try m cpu 0 display cpi
m quit
exit 0
