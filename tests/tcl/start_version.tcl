# args: -q -t -i -r
# In regression mode the banner is three fixed lines; unknown words and
# extra arguments are errors.
puts [version list]
puts [catch {version nosuchword}]
puts [catch {version list extra}]
set flags [version flags]
puts [llength [split [string trim $flags] "\n"]]
puts [string equal [string map {"\n" ""} $flags] [string map {"\n" ""} [version display]]]
exit 0
