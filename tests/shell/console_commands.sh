#!/usr/bin/env bash
# The console commands on a machine's console: creation of every kind (a
# string, a file, a program on a pseudo-terminal, an outgoing socket to a
# server on 127.0.0.1 and a listening socket a client reaches on
# 127.0.0.1), their usage and number errors, enable, disable and destroy
# with the listing each ends with, and the buffering setting. The server
# sees its connection closed once it is destroyed; the file is made 0644;
# the program's process is gone after its destroy.
set -u
prog=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v python3 >/dev/null || { echo "missing python3"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/run.tcl" <<'END'
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
# A server in this interpreter: what it accepts is kept, its end noticed.
set ::server_closed 0
proc accept {chan addr port} {
  set ::peer $chan
  fconfigure $chan -blocking 0
  fileevent $chan readable [list peer_readable $chan]
}
proc peer_readable {chan} {
  read $chan
  if {[eof $chan]} { set ::server_closed 1; close $chan }
}
set server [socket -server accept -myaddr 127.0.0.1 0]
set port [lindex [fconfigure $server -sockname] 2]

try m console create
try m console create k in string {text [x] $y}
try m console create log out file $::env(TMP)/log.txt
puts "file mode [format %o [expr {[file attributes $::env(TMP)/log.txt -permissions] & 0777}]]"
try m console create s out socket 127.0.0.1
try m console create s out socket 127.0.0.1:$port
update
try m console create l inout listen
try m console create l inout listen 4077 -1
try m console create l inout listen 4077 1 -5
try m console create l inout listen 4077 1 x
try m console create p inout program
# A client reaches the listening connection while the command waits.
set lport [exec python3 -c {import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])}]
exec python3 -c "import socket,time\nfor i in range(100):\n  try:\n    c=socket.create_connection(('127.0.0.1',$lport)); time.sleep(3); break\n  except OSError: time.sleep(0.05)" &
set rc [catch {m console create l inout listen $lport 1 20} r]
puts "listen -> $rc"
try m console create p inout program $::env(TMP)/prog.sh
set pid [string trim [exec sh -c "sleep 1; cat $::env(TMP)/prog.pid"]]
try m console list
try m console disable log
try m console enable nosuch
try m console disable nosuch
try m console enable log
try m console destroy s
try m console destroy s
# (A descriptor a later program inherited would keep the connection open.)
after 10000 { set ::server_closed timeout }
vwait ::server_closed
puts "server saw the close: $::server_closed"
try m console destroy p
puts "program gone: [expr {![file exists /proc/$pid]}]"
try m console display buffered
try m console set buffered maybe
try m console set buffered on
try m console display buffered
try m console modify buffered off
try m console display buffered
try m console destroy l
try m console destroy k
try m console destroy log
try m console list
exit 0
END
cat >"$tmp/prog.sh" <<END
#!/bin/sh
echo \$\$ > $tmp/prog.pid
exec sleep 60
END
chmod +x "$tmp/prog.sh"
(cd "$tmp" && TMP=$tmp timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -f run.tcl </dev/null 2>&1) |
  sed -e '1,/^Using initial run script/d' -e "s|$tmp|TMP|g" -e 's/127\.0\.0\.1:[0-9]*/127.0.0.1:PORT/g' \
      -e 's/port [0-9][0-9]*/port PORT/g' -e 's/listen : [0-9]*/listen : PORT/' \
      -e 's/listen [0-9][0-9][0-9][0-9]* /listen PORT /g' >"$tmp/out"
diff -u "$(dirname "$0")/console_commands.expected" "$tmp/out"
