# args: -q -t -i -n
# The bogus net words: every argument-count form of init with its texts, a
# device on a UDP peer of loopback (the first datagram to a port no one
# listens on still leaves), its node in the device tree, the poll job that
# an IRQ starts, and cleanup.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
proc show {script} {
  set status [catch {uplevel 1 $script} result]
  puts "$script -> $status <$result>"
}
show {m bogus net init}
show {m bogus net init 0}
show {m bogus net init 0 02:00:00:00:00:01 udp:127.0.0.1:9 16}
show {m bogus net init 0 02:00:00:00:00:zz udp:127.0.0.1:9}
show {m bogus net init 0 02:00:00:00:00:01 udp:127.0.0.1}
show {m bogus net init 0 02:00:00:00:00:01 udp:127.0.0.1:9}
set node [m of find_device /pellharne/bogus-net@0]
foreach prop {mac-address name device_type reg version} {
  show "m of getprop $node $prop"
}
show {m of getprop $node interrupts}
show {m bogus net init 1 02:00:00:00:00:02 udp:127.0.0.1:9 16 16 0}
show {m of getprop [m of find_device /pellharne/bogus-net@1] interrupts}
puts "poll job: [llength [lsearch -all -index 0 [m job display listformat] {Bogus Net}]]"
show {m bogus net init 2 02:00:00:00:00:03 udp:127.0.0.1:9 17 16}
show {m of getprop [m of find_device /pellharne/bogus-net@2] interrupts}
puts "poll job: [llength [lsearch -all -index 0 [m job display listformat] {Bogus Net}]]"
show {m bogus net cleanup}
puts "poll job: [llength [lsearch -all -index 0 [m job display listformat] {Bogus Net}]]"
quit
