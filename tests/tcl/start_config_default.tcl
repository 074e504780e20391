# Without -m the configuration is the chip family's default; the prompt and
# the start-up script are set for the Tcl main loop.
puts "config=$config"
puts "prompt=$tcl_prompt1"
puts "rc=[file tail $tcl_rcFileName]"
exit 0
