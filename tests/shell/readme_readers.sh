#!/usr/bin/env bash
# The README's event-stream readers, as a reader of it copies them: its
# readers.tcl and kelwick.ini run the SPU demo with ondrel, kelwick and
# regionreader attached (ondrel lists the SPU's DMA PUT, kelwick names its
# trace file, the configuration with the machine's cache block size and its
# totals, regionreader prints no region), then its charts.tcl runs in
# tavrille_live under a real X server of its own: stripdata's lists line up
# with columnnames and the two charted columns fill, and the collector
# writes its tables when the stream ends.
# parts: readers charts
set -u
prog=$1
root=$(cd ../.. && pwd)
build=$(dirname "$prog")
scale=${RUN_TIME_SCALE:-1}
block() { python3 "$root/tests/shell/readme_block.py" "$root/README.md" "Event-stream readers" "$1"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
# The README's paths are those of the top folder's build/.
from_readme() { block "$1" | sed "s|build/|$build/|g" >"$2" || exit 1; }
fail=0

case ${TEST_PARTS:-readers charts} in
*readers*)
  from_readme 1 readers.tcl
  from_readme 2 kelwick.ini
  timeout $((120 * scale)) "$prog" -q -n -f readers.tcl </dev/null >out 2>&1
  status=$?
  [ "$status" = 0 ] || { echo "readers.tcl: status $status"; fail=1; }
  # Each of the three ends with the stream, on its own time.
  for _ in $(seq $((200 * scale))); do [ "$(grep -c "^Reader Terminating" out)" -ge 3 ] && break; sleep 0.1; done
  grep -q "^\[[0-9]*\]:0> 'PUT\[0x20\]' at 'DMA' (mcm=0, sid=0, addr=[0-9a-f]*, len=16) 'Issue'$" transactions.txt ||
    { echo "ondrel: no Issue step of the SPU's PUT"; cat transactions.txt; fail=1; }
  for text in "Opening demo.pqx2 for output" "   0: Ident =    1, Tag = 0x05, VANTICK Threshold = 1000" \
      "   1: Ident =    3, Tag = 0x05,   ZEDTRAIL Metric = 0" "    L1D Block Size: 128" "    L1I Block Size: 128" \
      "Total instructions:" "Total ZedTrail hooks:" "Kelwick terminating"; do
    grep -qF -- "$text" out || { echo "kelwick: missing $text"; fail=1; }
  done
  [ -s demo.pqx2 ] || { echo "kelwick wrote no demo.pqx2"; fail=1; }
  [ "$(grep -c "^Reader Started" out)" = 2 ] && [ "$(grep -c "^Reader Terminating" out)" = 3 ] ||
    { echo "the three readers did not all start and end"; fail=1; }
  if grep -q "^Region:" out; then echo "regionreader printed a region"; fail=1; fi
  [ "$fail" = 0 ] || { echo "-- output:"; cat out; }
  [ "$fail" = 0 ] && echo "readers.tcl: ondrel $(wc -l <transactions.txt) lines, kelwick $(stat -c %s demo.pqx2) bytes, regionreader no region"
  ;;
esac

case ${TEST_PARTS:-readers charts} in
*charts*)
  from_readme 3 charts.tcl
  # The viewer's script: the README's charts.tcl, then, once the run has
  # stood still, what it drew.
  cat >viewer.tcl <<'TCL'
source charts.tcl
proc report {} {
  set data [stripdata]
  set names [columnnames]
  set load [lsearch -exact $names INST_TYPE_LOAD]
  set drawn [x_INST_TYPE_LOAD length]
  set f [open report.tmp w]
  puts $f "lists [llength $data] names [llength $names] first [lindex $names 0] load $load"
  puts $f "samples [llength [lindex $data 0]] drawn $drawn loads [expr [join [lindex $data $load] +]]"
  puts $f "stores [expr [join [y_INST_TYPE_STORE range 0 end] +]]"
  close $f
  file rename report.tmp report.txt
  exit 0
}
proc follow {last still} {
  set now [string trim [cycles]]
  if {$now > 0 && $now == $last} { incr still } else { set still 0 }
  if {$still >= 10} { after 600 report; return }
  after 50 [list follow $now $still]
}
follow 0 0
TCL
  cat >tavrille.tcl <<TCL
simemit set Instructions 1
ereader expect 1
ereader start $build/tavrille_live [pid] viewer.tcl
define machine caldrin mysim
mysim load elf $build/share/demo/spu_demo
mysim go
set n 0
while {![file exists report.txt] && [incr n] < $((300 * scale))} { after 100 }
quit
TCL
  timeout $((120 * scale)) "$root/tests/support/own_display.sh" "$prog" -q -n -f tavrille.tcl </dev/null >out 2>&1
  # No X server could be had.
  [ "$?" = 77 ] && { cat out; exit 77; }
  for _ in $(seq $((100 * scale))); do grep -q "Graph Tool Done" out && [ -s tavrilledata_spu.out ] && break; sleep 0.1; done
  if [ ! -f report.txt ]; then
    echo "charts.tcl did not report"; fail=1
  else
    read -r _ lists _ names _ first _ load <report.txt
    [ "$lists/$names/$first/$load" = "51/51/CYCLE/43" ] ||
      { echo "stripdata and columnnames do not line up: $(head -1 report.txt)"; fail=1; }
    read -r _ samples _ drawn _ loads < <(sed -n 2p report.txt)
    [ "$samples" -gt 0 ] && [ "$drawn" = "$samples" ] && [ "${loads%.*}" -gt 0 ] ||
      { echo "the load chart is empty: $(sed -n 2p report.txt)"; fail=1; }
    read -r _ stores < <(sed -n 3p report.txt)
    [ "${stores%.*}" -gt 0 ] || { echo "the store chart is empty: $(sed -n 3p report.txt)"; fail=1; }
  fi
  grep -q "^CYCLE  L1I_CACHE_MISS L1I_CACHE_MISS_SUPER" tavrilledata.out ||
    { echo "tavrilledata.out has no column line"; fail=1; }
  grep -q "^CYCLE  SPU0_SPU_INST" tavrilledata_spu.out || { echo "tavrilledata_spu.out has no column line"; fail=1; }
  [ "$fail" = 0 ] || { echo "-- output:"; cat out; }
  [ "$fail" = 0 ] && echo "charts.tcl drew: $(tr '\n' ' ' <report.txt)"
  ;;
esac
exit $fail
