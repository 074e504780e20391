# args: -q -t -i -n
# The console port multiplexer's port: 2101 at start-up, 1 to 65535 accepted.
define dup caldrin c
define machine c m
puts [m display fendrel_port]
foreach port {0 65536 -1} {
  puts "[catch {m set fendrel_port $port} r] $r"
}
puts [m set fendrel_port 1]
puts [m set fendrel_port 65535]
puts [m display fendrel_port]
quit
