# args: -q -t -i -n
# Simulation mode and machine option commands: mode names by prefix, the
# boolean mode words, the chunk limit, flags, colour, the numeric options
# with their range messages on the console, time domains and the restore
# flag. Each line shows the status and the result of one command.
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

# Mode names are matched by prefix in the table's order; a name with a blank
# cannot be typed as one word, and cycle_mode takes a mode name, not on/off.
foreach w {s f spu fastest warmup spu_turbo} {
  try m mode $w
  puts [m display mode]
}
try m set cycle_mode on
try m set cycle_mode simple
try m display mode
try m turbo on
try m display turbo
try m set turbo off
try m set spu_turbo on
try m display spu_turbo
try m set fast on
try m display fast
try m display loose
try m set loose on
try m display fast
try m set turbo maybe
try m caches set on
try m caches display status
try m mcm 0 display core_based_reservation
try m caches set off
try m caches display status
try m mcm 0 display core_based_reservation

# Chunk limit: 0 and negative numbers disable it, on takes the configured
# default, and a limit outside turbo and simple modes is inactive.
try m set chunky 0
try m set chunky -5
try m set chunky on
try m set chunky 250
try m mode fast
try m display chunky
try m set chunky off
try m set chunky maybe
try m mode simple

# Flags.
foreach w {inst_profile strict running_hypervisor breakpt_inst_enable sim_support_enable
           rtas_support_enable emulate_floating_point} {
  try m set $w off
  try m display $w
  try m set $w on
}
try m set strict perhaps
try m display strict
try m display power_saving_mode
try m set power_saving_mode off
try m set power_saving_mode on
try m mcm 0 set phantom_mmio on
try m mcm 0 display phantom_mmio
try m mcm 0 set phantom_mmio bad
try m mcm 0 display phantom_mmio
try m set vmx_fake_mode 2DP
try m set vmx_fake_mode 4dp
try m set vmx_fake_mode 3dp
try m display vmx_fake_mode
try m set vmx_fake_mode off

# Colour: the first character decides; off in any case is off.
foreach w {Print pink OFF display no 0 xyz} { try m set color $w }
try m display color
try m color display

# Numeric options. Range errors go to the console and leave the result empty.
foreach p {0 65536 -1 65535} { try m set gdb_port $p }
try m display gdb_port
try m display console_format
try m set console_format 64
try m set console_format 63
try m set console_format 0
try m set kips_format 8
try m set kips_format 7
try m display kips_format
try m set max_smt_quanta 0
try m set max_smt_quanta 12
try m mcm 0 display max_smt_quanta
try m set fast_minimum 9
try m set fast_minimum nine
try m display fast_minimum
try m set PTEG_RA_search_mask 0x12z
try m set PTEG_RA_search_mask 0xFFF0
try m display PTEG_RA_search_mask

# The memory-dump file of the guest call-through.
try m display hexdump_file_name
try m set hexdump_file_name dump.txt
try m set hexdump_file_name dump.txt

# Time domains.
try m set time_domain_for_step no_such_domain
try m set time_domain_for_step base
try m display time_domain_for_display
try m set time_domain_for_display no_such_domain
try m set time_domain_for_display base

# The restore flag answers nothing, even for a bad word.
try m set restore_in_progress on
try m set restore_in_progress bogus

# Once the machine has run, a mode switch waits for the run loop.
try m tick 5
try m set loose on
try m display mode
m quit
exit 0
