# The 64-bit commands against Tcl's own integers masked to 64 bits, then their
# failures, after each of which the script goes on.
set M 0xFFFFFFFFFFFFFFFF
proc u {w} { expr {$w & $::M} }
set pairs {{0xFFFFFFFFFFFFFFFF 1} {0 1} {-1 1} {0x8000000000000000 2}
           {12345678901234567890 987654321} {010 3} {0xDEADBEEFCAFEF00D 0x0123456789ABCDEF}}
set mismatches 0
foreach {op sym} {add64 + sub64 - mul64 * and64 & or64 | div64 /} {
  foreach p $pairs {
    lassign $p a b
    set want [format 0x%016llX [expr "([u $a] $sym [u $b]) & $M"]]
    if {[$op $a $b] ne $want} { puts "$op $a $b: [$op $a $b], Tcl: $want"; incr mismatches }
  }
}
foreach p $pairs {
  lassign $p a b
  set x [u $a]; set y [u $b]
  set want [expr {$x == $y ? 0 : ($x < $y ? -1 : 1)}]
  if {[compare64 $a $b] ne $want} { puts "compare64 $a $b: [compare64 $a $b]"; incr mismatches }
  if {[lessthan_u64 $a $b] != ($x < $y)} { puts "lessthan_u64 $a $b"; incr mismatches }
  foreach n {0 1 63 64 127 128 200} {
    set k [expr {$n % 128}]
    set l [format 0x%016llX [expr {$k >= 64 ? 0 : ($x << $k) & $M}]]
    set r [format 0x%016llX [expr {$k >= 64 ? 0 : $x >> $k}]]
    if {[lshift64 $a $n] ne $l || [rshift64 $a $n] ne $r} { puts "shift $a $n"; incr mismatches }
  }
  if {[invert64 $a] ne [format 0x%llX [expr {~$x & $M}]]} { puts "invert64 $a"; incr mismatches }
}
puts "mismatches: $mismatches"
puts [list [add64 0xFFFFFFFFFFFFFFFF 1] [sub64 0 1] [compare64 -1 1] [invert64 0] [invert64 -1]]
puts [list [percent64 1 3] [percent64 5 0] [uint32_to_float 0x3F800000] [uint32_to_float 0x123F800000]]
set v 0xFFFFFFFFFFFFFFFF
puts [list [incr64 v] $v [incr64 v 0x10] [format64 %llu -1] [format64 {%d %%} 0xFFFFFFFFFFFFFFFE]]
foreach cmd {
  {div64 5 0}
  {add64 12z 1}
  {sub64 1x 2y}
  {mul64 0x1FFFFFFFFFFFFFFFF 2}
  {or64 1}
  {incr64 nosuch}
  {format64 %s 1}
  {format64 {%d %d} 1}
  {format64 %n 1}
} {
  set rc [catch $cmd r]
  puts "$cmd -> $rc [string map {\n \\n} $r]"
}
exit 0
