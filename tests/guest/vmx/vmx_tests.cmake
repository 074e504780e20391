# The vector instruction programs (tests/guest/vmx/vmx_*.c), each a test of
# its own: vmx.NAME runs it under qemu-ppc64 -cpu 970 and on the simulator
# and compares the outputs; vmx.NAME.qemu runs it under qemu alone and
# checks the lines of NAME.spot. Included from tests/CMakeLists.txt.
file(GLOB _vmx_programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/vmx_*.c)
foreach(program IN LISTS _vmx_programs)
  get_filename_component(_name ${program} NAME_WE)
  add_test(NAME vmx.${_name}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run.sh $<TARGET_FILE:pellharne> ${program}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  add_test(NAME vmx.${_name}.qemu
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run.sh $<TARGET_FILE:pellharne> ${program} qemu
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
endforeach()

# The lane program (lanes_fp.c) under vmx_fake_mode 2dp and 4dp against its
# scalar reference under qemu-ppc64 -cpu POWER7 (lanes.sh).
foreach(_lane_mode 2dp 4dp)
  add_test(NAME vmx.lanes_fp.${_lane_mode}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/lanes.sh $<TARGET_FILE:pellharne> ${_lane_mode}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
endforeach()
