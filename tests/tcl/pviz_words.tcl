# Without the graphical interface every pviz word, with wrong arguments
# too, does nothing and answers an empty result.
define dup caldrin c
define machine c m
source lib/try.tcl
foreach words {
  {run} {stop} {get state} {get mode} {get bin} {get time} {get time index 5} {get mark all 0}
  {get mark} {get spu max} {get vorn x} {get enabled 9} {get overflow} {get callback list}
  {get callback bogus} {set delta 0} {set delta x} {set vorn 9} {set spu -1} {set mode fancy}
  {set callback rescale nosuchproc} {set scroll} {set compress}
} {
  puts "$words -> [try [list m pviz {*}$words]]"
}
exit 0
