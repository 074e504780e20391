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
