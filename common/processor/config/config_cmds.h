// Configuration commands: every configuration object is a Tcl command named
// after it, dispatched through the "config object" table; the `define`
// command's config and dup forms; the default objects made at start-up.
#pragma once

#include <tcl.h>

struct ConfigObject;
struct SimCmdSelection;
struct SimCmdTable;

// Builders (the command layer keeps the tables).
SimCmdTable* ConfigObject_CmdTable(const char* name);
SimCmdTable* Define_CmdTable(const char* name);

ConfigObject* ConfigObject_NewNamed(Tcl_Interp* interp, const char* name);
ConfigObject* ConfigObject__Dup(Tcl_Interp* interp, ConfigObject* source, const char* new_name);
void SimConfig_DefaultsUnprefixed(ConfigObject* object);
// A base object of the given types; `model` (or null) is an earlier base
// object whose values it copies when their types are the same.
ConfigObject* ConfigObject_DefineBase(Tcl_Interp* interp, const char* name, const char* machine_type,
                                      const char* processor_type, ConfigObject* model);
void Init_Default_Config_Objects(Tcl_Interp* interp);

// Tcl command procedure of every configuration object.
int ConfigObject_TclCmd(ClientData client_data, Tcl_Interp* interp, int argc, const char* argv[]);

// Handlers of the "config object" table.
int Config_ConfigObject_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ListConfigObject_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int DisplayConfigObject_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int QueryConfigObject_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int DeleteConfigObjectValue_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int QuitConfigObject_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// Handlers of the `define` table's config and dup forms.
int SimConfig_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int SimDupConfig_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// The name of the chip family's default configuration object.
inline constexpr char Sim_DefaultConfigName[] = "CALDRIN";

// Stores the configuration object in the selection; a second one warns.
void SimCmdSelection_SetConfig(SimCmdSelection* sel, ConfigObject* config);
