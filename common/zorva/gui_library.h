// The graphical interface's library, loaded into the process the first time
// the interface is asked for: a run without a window maps neither Tk nor
// the X11 libraries under it. BLT comes later through Tcl's package index.
#pragma once

#include <tcl.h>

// Tk's calls the simulator makes itself.
struct GuiLibrary {
  void (*main_ex)(int argc, char** argv, Tcl_AppInitProc* app_init, Tcl_Interp* interp);
  Tcl_PackageInitProc* init;
  Tcl_PackageInitProc* safe_init;
};

// Loads Tk once and gives its calls; later calls give the same record. When
// the library cannot be loaded (or lacks a call) the result is null and
// *why, when given, says why in the loader's words; a later call tries again.
const GuiLibrary* Gui_Library(const char** why);
