# The floating-point instruction programs (tests/guest/fpu/fp_*.c), each a
# test of its own: fpu.NAME runs it under qemu-ppc64 and on the simulator
# and compares the outputs; fpu.NAME.qemu runs it under qemu alone and
# checks the lines of NAME.spot, so the programs stay right while the
# simulator cannot run them yet. Included from tests/CMakeLists.txt.
file(GLOB _fpu_programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fp_*.c)
foreach(program IN LISTS _fpu_programs)
  get_filename_component(_name ${program} NAME_WE)
  add_test(NAME fpu.${_name}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run.sh $<TARGET_FILE:pellharne> ${program}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  add_test(NAME fpu.${_name}.qemu
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run.sh $<TARGET_FILE:pellharne> ${program} qemu
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
endforeach()
