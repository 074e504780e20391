# Shared build helpers.

# The project root on the include path: sources include headers by paths
# from the root. Every library of the tree links it, and nothing else comes
# with it.
add_library(pellharne_root INTERFACE)
target_include_directories(pellharne_root INTERFACE ${PROJECT_SOURCE_DIR})

# pell_library(name [USES package ...] [DEPENDS lib ...]): one static library
# of every C/C++/assembly source in the current folder and its sub-folders
# (main.cpp, which holds a program entry, is left out; no library folder
# lies inside another, so the sub-folders are this library's own). DEPENDS
# names the libraries below it that it uses; nothing else is linked to it,
# so a call into a layer above fails to link and the layer check
# (scripts/check-layers.py, run under ctest) names it. USES names the
# outside packages its own sources use:
#   Tcl      the Tcl headers (for its users too: headers of the tree hand
#            Tcl's types on) and the Tcl library (pell_tcl_library: the
#            shared one, or the static one in a program that asks for it)
#   Tk       the Tk headers, PELL_HAVE_TK=1 where Tk is there and, for
#            loading it at run time (the library is not linked),
#            PELL_TK_LIBRARY: its file name where it lies in a folder the
#            dynamic loader searches itself, else its path
#   ZLIB     zlib
#   Threads  the system's threads
#   dl       dynamic loading
# A package's library is linked privately: a static library's private links
# still reach the programs that link it.
#
# pell_library(name STANDALONE [DEPENDS lib ...]): a library that a program
# outside the project links by itself (the event-stream readers' libraries):
# named without the "pell_" prefix (libNAME.a), its own folder on the
# include path, nothing else linked to it, no link-time optimisation.
function(pell_library name)
  cmake_parse_arguments(PARSE_ARGV 1 _lib "STANDALONE" "" "USES;DEPENDS")
  set(_known Tcl Tk ZLIB Threads dl)
  foreach(_use IN LISTS _lib_USES)
    if(NOT _use IN_LIST _known)
      message(FATAL_ERROR "pell_library(${name}): USES ${_use} is none of ${_known}")
    endif()
  endforeach()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  if(_lib_STANDALONE)
    add_library(${name} STATIC ${_srcs})
    string(REGEX REPLACE "^pell_" "" _output ${name})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${_output} POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${_lib_DEPENDS})
    return()
  endif()
  if(NOT _srcs)
    # A Layout folder with nothing built in it yet.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE pellharne_root ${_lib_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${_srcs})
  target_link_libraries(${name} PUBLIC pellharne_root ${_lib_DEPENDS})
  if(Tcl IN_LIST _lib_USES)
    target_include_directories(${name} PUBLIC ${TCL_INCLUDE_PATH})
    target_link_libraries(${name} PRIVATE pell_tcl_library)
  endif()
  if(Tk IN_LIST _lib_USES AND PELL_HAVE_TK)
    target_include_directories(${name} PUBLIC ${TK_INCLUDE_PATH})
    target_compile_definitions(${name} PUBLIC PELL_HAVE_TK=1)
    get_filename_component(_tk_real ${TK_LIBRARY} REALPATH)
    get_filename_component(_tk_dir ${_tk_real} DIRECTORY)
    set(_tk_load ${_tk_real})
    if(_tk_dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
      get_filename_component(_tk_load ${_tk_real} NAME)
    endif()
    target_compile_definitions(${name} PRIVATE PELL_TK_LIBRARY="${_tk_load}")
  endif()
  if(ZLIB IN_LIST _lib_USES)
    target_link_libraries(${name} PRIVATE ZLIB::ZLIB)
  endif()
  if(Threads IN_LIST _lib_USES)
    target_link_libraries(${name} PRIVATE Threads::Threads)
  endif()
  if(dl IN_LIST _lib_USES)
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  endif()
  set_property(TARGET ${name} PROPERTY POSITION_INDEPENDENT_CODE ON)
  if(PELL_LTO)
    target_compile_options(${name} PRIVATE -flto=auto -ffat-lto-objects)
  endif()
endfunction()

# pell_link_simulator(target): the whole simulator (the program entry's
# library and everything below it). Tk, with X11 under it, is loaded only
# when the graphical interface starts (common/zorva/gui_library.cpp), and
# BLT through Tcl's package index: a run without a window maps none of them.
function(pell_link_simulator target)
  target_link_libraries(${target} PRIVATE pell_zorva)
endfunction()

# pell_link_optimised(target): the target is linked with link-time
# optimisation (its own sources compiled for it too).
function(pell_link_optimised target)
  if(PELL_LTO)
    target_compile_options(${target} PRIVATE -flto=auto)
    target_link_options(${target} PRIVATE -flto=auto)
  endif()
endfunction()
