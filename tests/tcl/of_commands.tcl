# args: -q -t -i -n
# The of table over the machine's device tree: walking, reading every value
# kind, editing with its failures in the error information, the token and
# kind lookups, the machine facts, clear and print.
fconfigure stdout -buffering line
define dup caldrin ofm
ofm config pci/start 0xE0000000
ofm config pci/end 0xE000000F
define machine ofm m
proc show {what script} {
  set status [catch {uplevel 1 $script} result]
  if {$status} {
    puts "$what: status $status result {$result} info {[lindex [split $::errorInfo \n] 0]}"
  } else {
    puts "$what: {$result}"
  }
}
set cpu [m of find_device /cpus/PowerPC@0]
set mem [m of find_device /memory@0]
set pci [m of find_device /pci@e0000000]
show "find_device /" {m of find_device /}
show "find_device missing" {m of find_device /nowhere}
show "find_device of a property" {m of find_device /model}
show "peer 0" {m of peer 0}
show "child of the root" {m of package_to_path [m of child 1]}
show "child of a leaf" {m of child [m of find_device /openprom]}
show "child bad handle" {m of child zz}
show "peer of the last child" {m of peer [m of find_device /zorva]}
show "peer bad handle" {m of peer zz}
show "package_to_path unknown" {m of package_to_path 99999}
show "nextprop first" {m of nextprop 1}
show "nextprop after #size-cells" {m of nextprop 1 #size-cells}
show "nextprop after the last" {m of nextprop 1 name}
show "nextprop unknown previous" {m of nextprop 1 nothing}
show "nextprop no handle" {m of nextprop}
show "getprop str" {m of getprop 1 model}
show "getprop int" {m of getprop 1 #address-cells}
show "getprop array" {m of getprop $cpu talvane,ppc-interrupt-gserver#s}
show "getprop empty" {m of getprop $cpu 64-bit}
show "getprop enum reg" {m of getprop $mem reg}
show "getprop enum available" {m of getprop $mem available}
show "getprop enum pci reg" {m of getprop $pci reg}
show "getprop enum bus-range" {m of getprop $pci bus-range}
show "getprop enum ranges" {m of getprop $pci ranges}
show "getprop missing" {m of getprop 1 nothing}
show "getprop bad handle" {m of getprop zz model}
show "getproplen str" {m of getproplen $cpu name}
show "getproplen enum" {m of getproplen $pci ranges}
show "getproplen missing" {m of getproplen 1 nothing}
foreach p {model #address-cells} {show "getproptype $p" {m of getproptype 1 $p}}
foreach p {64-bit talvane,ppc-interrupt-server#s} {show "getproptype $p" {m of getproptype $cpu $p}}
show "getproptype enum" {m of getproptype $mem reg}
show "addprop byte_array" {m of addprop 1 byte_array bytes {1 2 3}}
show "getprop byte_array" {m of getprop 1 bytes}
show "addprop byte_array empty" {m of addprop 1 byte_array nobytes {xyz}}
show "addprop byte_array 01 AB" {m of addprop 1 byte_array two 01ab}
show "getprop two bytes" {m of getprop 1 two}
set one {7}
set two {1 0x20}
show "addprop array one" {m of addprop 1 array one one}
show "addprop array two" {m of addprop 1 array two two}
show "getprop one" {m of getprop 1 one}
show "getprop two" {m of getprop 1 two}
show "addprop array no variable" {m of addprop 1 array three no_such_variable}
show "addprop array64 no variable" {m of addprop 1 array64 three no_such_variable}
set wide {0x100000000}
show "addprop array64" {m of addprop 1 array64 wide wide}
show "getprop array64" {m of getprop 1 wide}
show "addprop int" {m of addprop 1 int answer 42}
show "addprop int bad" {m of addprop 1 int bad forty-two}
show "addprop string" {m of addprop 1 string greeting {hello world}}
show "addprop empty" {m of addprop 1 empty nothing ignored}
show "addprop enum" {m of addprop 1 enum bus 2}
show "addprop other type" {m of addprop 1 float pi 3}
show "addprop bad handle" {m of addprop 99999 int x 1}
show "getprop enum added" {m of getprop 1 bus}
show "setprop int" {m of setprop 1 answer 0x2a0}
show "getprop int" {m of getprop 1 answer}
show "setprop string" {m of setprop 1 greeting bye}
show "getprop string" {m of getprop 1 greeting}
show "setprop missing" {m of setprop 1 nothere 1}
show "setprop bad handle" {m of setprop zz answer 1}
show "addchild" {m of package_to_path [m of addchild 1 extra 3]}
show "addchild again" {m of addchild 1 extra 3}
show "addchild bad handle" {m of addchild zz extra 4}
show "addchild unknown node" {m of addchild 99999 extra 4}
show "mmapinfo PCI" {m of mmapinfo PCI}
show "mmapinfo region at 0" {m of mmapinfo MEMORY-REGION-0}
show "mmapinfo missing" {m of mmapinfo NOTHING}
show "enuminfo list" {m of enuminfo list}
show "enuminfo pci_r" {m of enuminfo pci_r}
show "enuminfo missing" {m of enuminfo zz}
show "rtasinfo lines" {llength [split [string trimright [m of rtasinfo LIST] \n] \n]}
show "rtasinfo nvram" {m of rtasinfo nvram}
show "rtasinfo rtas-s" {m of rtasinfo rtas-s}
show "rtasinfo missing" {m of rtasinfo zz}
show "test claim" {m of test claim}
show "test quiesce" {m of test quiesce}
show "machineinfo" {m of machineinfo}
foreach key [lsort [array names machine_info]] {puts "  $key $machine_info($key)"}
show "clear" {m of clear}
show "print" {m of print}
show "find_device after clear" {m of find_device /cpus}
quit
