# Default start-up script of the bundled machine: shows what this build is
# and how it was started, then leaves. Booting a guest comes later.
puts [version list]
puts ""
puts "Machine configuration: $config"
puts "Build flags:"
puts -nonewline [version display]
puts "Tcl [info patchlevel]"
exit 0
