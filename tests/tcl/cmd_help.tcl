# The global help text is fixed and ignores its arguments.
puts -nonewline [help]
puts [string equal [help] [help all of it]]
puts "mallocs: \[[mallocs]\]"
