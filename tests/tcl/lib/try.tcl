# try SCRIPT: runs SCRIPT in the caller's frame and gives "status:result",
# so a test's output shows both what a command answered and whether it failed.
proc try {script} {
  set status [catch {uplevel 1 $script} result]
  return "$status:$result"
}
