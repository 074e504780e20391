# args: -q -t -i -n
# The memory commands: display in value and string forms, set, the range
# checks and messages of the file commands, and unit names.
fconfigure stdout -buffering line
define machine caldrin m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

# One value, nothing after it; four values of four bytes end in a newline.
try m memory display 0 word
try m memory set 0x100 word 0x41420143
try m memory set 0x104 2 0x12345678
try m memory set 0x106 int8 0xFFFFFFFFFFFFFF00
try m memory display 0x100 word 4
try m memory display 0x100 byte 6
try m memory display 0x100 SHORT 2
try m memory display 0x100 long -5
# The string form: 0 ends it, other values outside 32..126 show as dots.
try m memory display 0x100 STRING
try m memory display 0x100 1 -1
try m memory display 0x100 half -1
# Unit names are all lower or all upper case.
try m memory display 0x100 Word
try m memory display 0x100 string
try m memory set 0x100 12 1
# Bad words.
try m memory display 0x10g word
try m memory set 0x100 word 12abc
try m memory set zz word 1
try m memory display 0x100
try m memory display 0x100 word 1 extra
# Addresses no region holds.
try m memory display 0x0000F00000000000 word
try m memory set 0x0000F00000000000 word 1
try m memory set 0x0FFFFFFE word 1
# The deprecated form.
try m display memory 0x100 word
# File commands: the RAM range and the usage texts.
set size [m display memory_size]
try m memory fread $size 0 /dev/null
try m memory fread $size 1 /dev/null
try m memory fread 0x10x 1 /dev/null
try m memory fwrite 0 1
try m memory fwrite $size 1 /tmp/never-written
try m memory fwritecmp 0 1
try m memory fread 0 16 /nonexistent/callthru/file
try m memory freadgz 0 16 /nonexistent/callthru/file
exit 0
