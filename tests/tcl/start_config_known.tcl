# args: -q -t -i -m CaldrinEDP
# An -m name that a configuration object has (ignoring case) is kept as typed.
puts "config=$config"
exit 0
