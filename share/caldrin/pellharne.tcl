# Default start-up script of the bundled machine.
puts "pellharne [info patchlevel] ready"
exit 0
