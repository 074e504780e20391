// Plug-ins: shared objects loaded into the running simulator with the
// plugin commands. A normal plug-in names events and exports one listener
// per name; a device plug-in names device classes, each with the device
// interface its CLASS_init hands back, and devices of a class are mapped
// into the selected MCM's memory with "plugin new device". The interface a
// plug-in writer sees is share/plugin/pellharne_plugin.h.
#pragma once

#include <cstdint>

#include <tcl.h>

struct Listener;
struct MMAPIentry_s;
struct SimCmdSelection;
struct SimCmdTable;
struct Device_Class_Info;

// Plug-in types.
enum : int32_t {
  PLUGIN_TYPE_NORMAL = 0,
  PLUGIN_TYPE_DEVICE = 1,
};

// One loaded plug-in (tag "Plugin_Info"), in the plug-in list in ascending
// order of its file name.
struct Plugin_Info {
  Plugin_Info* next;
  Plugin_Info* previous;
  Device_Class_Info* classes;   // its own classes, ascending by name
  char* file_name;              // the path as typed: the plug-in's identity
  void* handle;                 // the dynamic loader's
  int32_t type;                 // PLUGIN_TYPE_*
  int32_t listener_count;
  Listener** listeners;         // every listener it registered, in order (tag "Listener*")
  int32_t class_count;          // classes registered at load
  int32_t listener_capacity;
};

// One device class (tag "Device_Class_Info"), in the device-class list in
// ascending order of its name.
struct Device_Class_Info {
  Device_Class_Info* next;
  Device_Class_Info* previous;
  Plugin_Info* owner;
  Device_Class_Info* next_in_owner;
  Device_Class_Info* previous_in_owner;
  char* name;                   // current name (rename changes it)
  char* load_name;              // the name plugin_init gave: finds CLASS_quit
  MMAPIentry_s* mmapi;          // the plug-in's
  uint32_t device_count;        // devices of the class that exist now
};

// The first device class whose interface is the given one, or null.
Device_Class_Info* PluginDeviceClass_FindByInterface(const MMAPIentry_s* mmapi);
// The loaded plug-in with exactly that file name, or null.
Plugin_Info* Plugin_FindByFileName(const char* file_name);
// The heads of the two lists (for listings and tests).
Plugin_Info* Plugin_List();
Device_Class_Info* PluginDeviceClass_List();

int PluginLoad_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PluginUnload_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PluginRename_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PluginSignal_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PluginListPluginType_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PluginListFilename_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PluginListEvent_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PluginListDeviceClass_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PluginListAll_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PluginNewDevice_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PluginDeleteDevice_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// The "plugin" table of simtop with its new, delete and list tables.
SimCmdTable* Plugin_CmdTable(const char* word);

// Fills the memory maps' plug-in hook: the class device counts follow every
// deletion of a device's element, a machine's teardown included.
void Plugin_FillHooks();
