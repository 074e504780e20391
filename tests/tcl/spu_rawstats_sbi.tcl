# args: -q -t -i -n
# With SBI contention on, `display rawstats` has its sbi_contention field
# between ls_contention and single_cycle.
fconfigure stdout -buffering line
define dup caldrin c
c config spu/pipe/feature/sbi-contend-ls TRUE
define machine c m
m spu 0 set model pipeline
set raw [m spu 0 display rawstats]
puts "fields [llength $raw]"
puts [lrange $raw 14 19]
quit
