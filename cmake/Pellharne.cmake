# Shared build helpers.

set(PELL_ALL_LIBRARIES "" CACHE INTERNAL "")

# pell_library(name): one static library of every C/C++/assembly source in the
# current folder (main.cpp, which holds a program entry, is left out).
function(pell_library name)
  file(GLOB _srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _srcs)
    # An empty folder still gets a library so the link line stays the same.
    set(_srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${TCL_INCLUDE_PATH})
  if(PELL_HAVE_TK)
    target_include_directories(${name} PUBLIC ${TK_INCLUDE_PATH})
    target_compile_definitions(${name} PUBLIC PELL_HAVE_TK=1)
  endif()
  set_property(TARGET ${name} PROPERTY POSITION_INDEPENDENT_CODE ON)
  if(PELL_LTO)
    target_compile_options(${name} PRIVATE -flto=auto -ffat-lto-objects)
  endif()
  set(PELL_ALL_LIBRARIES ${PELL_ALL_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

# pell_link_all(target): links every library of the tree (the layers call each
# other through hooks in both directions, so they are linked as one group) and
# the outside dependencies.
function(pell_link_all target)
  string(JOIN "," _group ${PELL_ALL_LIBRARIES})
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${_group}>"
    ${TCL_LIBRARY} ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
  if(PELL_HAVE_TK)
    target_link_libraries(${target} PRIVATE ${TK_LIBRARY} ${X11_LIBRARIES})
    if(BLT_LIBRARY)
      target_link_libraries(${target} PRIVATE ${BLT_LIBRARY})
    endif()
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${TCL_INCLUDE_PATH})
endfunction()

# pell_link_optimised(target): the target is linked with link-time
# optimisation (its own sources compiled for it too).
function(pell_link_optimised target)
  if(PELL_LTO)
    target_compile_options(${target} PRIVATE -flto=auto)
    target_link_options(${target} PRIVATE -flto=auto)
  endif()
endfunction()
