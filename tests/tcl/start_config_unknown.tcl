# args: -q -t -i -m nosuchconfig
# An -m name that no configuration object has: a warning, and the default.
puts "config=$config"
exit 0
