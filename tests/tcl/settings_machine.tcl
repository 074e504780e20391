# args: -q -t -i -n
# Machine facts, time domains and processor options of a defined machine.
define machine CALDRIN m
foreach w {features number_of_MCMs instruction_count cycles ticks memory_size
           mcm_attachment number_of_threads number_of_cpus cpus} {
  puts "$w: [m display $w]"
}
puts "mcm cycles: [m mcm 0 display cycles]"
puts "mcm threads: [m mcm 0 display number_of_threads]"
puts "cpu cycles: [m cpu 0 display cycles]"
puts [string match "SPI data will be loaded from file *" [m display NVRAM_file]]
puts [regexp -line {^    memory_size = } [m display config memory_size]]
puts [llength [m display config_tcl memory_size]]
puts "list: [m tdomains list base]"
puts "missing -> [catch {m tdomains list base no_such_domain} r] [string map {\n |} $r]"
puts [regexp {^\tbase +\S+  \(\S+\)} [m tdomains display]]
puts -nonewline [m processor_options display MMU_DISABLED]
puts -nonewline [m cpu 0 processor_options set mmu_disabled on]
puts -nonewline [m processor_options set MMU_DISABLED maybe]
puts -nonewline [m processor_options display mmu_disabled]
puts "unknown option -> [catch {m processor_options set NO_SUCH_OPTION on} r] <$r>"
puts [llength [split [string trimright [m processor_options list] \n] \n]]
puts "<[m processor_options display no_such_thing]>"
exit 0
