// Start of the command layer: the global command tables, the global Tcl
// commands, and the simulator's exit handler.
#pragma once

#include <tcl.h>

#include "common/tcl/core/sim_cmd_roots.h"

struct SimCmdTable;


// Called once by the simulator's Tcl initialisation.
void SimCommands_Init(Tcl_Interp* interp);
void SimCommands_InitGlobal(Tcl_Interp* interp);
// Deletes the global tables at exit (in their fixed order) and nulls them.
void SimCommands_DeleteTables();

// The Tcl exit handler registered at start-up. Every machine is taken down
// (its streams, files, connections and shared memory closed), the QUIT
// trigger fires and the subsystems let go. With &Sim_ProcessEnds as its
// client data the process ends right after it: the command tables, which
// hold nothing but memory, are left to the process end. Test programs that
// start the simulator again pass null and get them deleted.
extern const int Sim_ProcessEnds;
void Simulator_Quit(ClientData client_data);

// Tcl command procedures of the global commands.
int Global_help_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_helprecursive_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_reveal_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_mallocs_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
// quit: resets the terminal and leaves Tcl with status 0.
int Global_quit_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
// zorva_update {force}: refreshes the graphical interface (fully when force
// is above 0) and answers the value.
int Global_zorva_update_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_alias_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_define_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_display_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_ereader_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_modify_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_object_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_simstop_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_trc_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Global_trigger_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);

// 1 when no machine, configuration object or Tcl command has the name
// (each case is reported).
int CheckNewObjectName(const char* name);

// Fills the hooks through which the layers below reach the command layer.
// Start-up calls it once.
void Commands_FillHooks();
