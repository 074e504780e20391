# Process-wide settings through the global display and modify commands.
puts [display warning]
puts [modify warning 1]
puts [display warning]
foreach w {-1 4 2x} {
  puts "modify warning $w -> [catch {modify warning $w} r] $r"
}
puts [display warning]
puts [display default_configure]
puts "quiet [display quiet_mode], regress [display regress_mode]"
puts [modify regress_mode on]
puts [modify quiet_mode off]
puts "quiet [display quiet_mode], regress [display regress_mode]"
puts "modify quiet_mode maybe -> [catch {modify quiet_mode maybe} r] $r"
puts [display kips]
puts [display kips_dump_interval]
puts [modify kips 0x100]
puts [modify kips_dump_interval 1000]
puts "modify kips 5k -> [catch {modify kips 5k} r] $r"
puts [display kips]
set rc [catch {modify output_file_name /nonexistent-dir/out.txt} r]
puts "$rc [string map {\n |} $r]"
puts [modify output_file_name -]
puts "modify warning -> [catch {modify warning} r] $r"
exit 0
