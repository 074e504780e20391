# The watchdog of the cycle-level runs: once armed, 100,000 cycles in which
# no instruction finishes end the script with status 3 after the core's dump.
proc watchdog_arm {} {
  set ::watch_count [m display instruction_count]
  m trigger set cycle [expr {[m display cycles] + 100000}] watchdog_fire
}
proc watchdog_fire {} {
  if {[m display instruction_count] == $::watch_count} {
    puts "\nwatchdog: no instruction finished in 100000 cycles"
    catch {m core dump 0} dump
    puts $dump
    exit 3
  }
  watchdog_arm
}
