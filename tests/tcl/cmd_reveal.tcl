# reveal answers the revealed hide reasons and changes them word by word.
puts [reveal]
reveal DEPRECATED private
puts [reveal]
reveal REVEALED
puts [reveal]
reveal all
puts [reveal]
reveal none
puts [reveal]
puts [catch {reveal EXPERIMENTAL bogus GUI_ONLY} msg]
puts $msg
puts [reveal]
