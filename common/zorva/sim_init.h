// Start-up of the simulator: the early reset of the global Tcl record, the
// application-initialisation procedure handed to the Tcl (or Tk) main loop,
// and the initialisation of every subsystem in its fixed order.
#pragma once

#include <tcl.h>

// The graphical interface needs Tk (found by the build) and BLT.
#if defined(PELL_HAVE_TK) && __has_include(<blt.h>)
#define PELL_HAVE_BLT 1
#endif

// Fills every layer's hooks with the calls of the layers above it, lowest
// layer first. Sim_EarlyInit starts with it.
void Sim_InstallHooks();

// Resets Sim_Globals: no interpreter, no trigger context, console format 3,
// no command-server port.
void Sim_EarlyInit();

// The application-initialisation procedure: Tcl (and Tk and BLT with -g),
// the simulator, the exit handler, the prompt and the start-up script.
int Sim_AppInit(Tcl_Interp* interp);

// The simulator's part of the initialisation: the subsystems, the callback
// lists, the command tree, the default configuration objects, the chosen
// configuration and the command server. The test programs bring the
// simulator up through this same call (tests/support), so a step that every
// run of the simulator needs belongs here or in the subsystem list, not in
// Sim_AppInit. With host_signals false the host's signal handlers are left
// as they are (a test program keeps its own).
void Sim_Tcl_Init(Tcl_Interp* interp, bool host_signals = true);

// The subsystem initialisers, in their fixed order, then (unless
// host_signals is false) the host's signal handlers.
void Sim_Subsystems_Init(bool host_signals = true);

