// TEMPORARY stand-ins for neighbour services the configuration modules call
// before their owners' code is in the tree. Each is weak, so the owner's
// real definition replaces it at link time; the lead removes this file at
// integration.
#include <cstring>

#include <tcl.h>

#include "common/processor/config_cmds.h"
#include "common/processor/config_object.h"
#include "common/utils/sim_error.h"
#include "common/zorva/options.h"

struct GenericMachine;
void ZEM_MachineDefaults(ConfigObject* object);

// Machine framework: the machine options and the simulation defaults.
__attribute__((weak)) void Machine_DefineOptions(ConfigObject* object, const char* prefix) {
  static const char* const kOptions[][2] = {
      {"NO_ROM", "No ROM"},
      {"NO_RAM", "No RAM"},
      {"NO_PPCIC", "No PPCIC"},
      {"MEMORY_OVERFLOW", "send extra addresses to the memory overflow agent"},
      {"CONSOLE_CR", "Add a CR at end of console output lines"},
  };
  char base[CONFIG_KEY_BUFFER];
  if (prefix && *prefix)
    snprintf(base, sizeof base, "%s/machine_option", prefix);
  else
    snprintf(base, sizeof base, "machine_option");
  for (const auto& o : kOptions) ConfigObject__Define(object, base, o[0], "FALSE", o[1]);
}

__attribute__((weak)) void GenericMachine_DefineSimDefaults(ConfigObject* object, const char* prefix) {
  static const char* const kDefaults[][3] = {
      {"gdb/break_on_zero", "TRUE", "should 0 be an implicit breakpoint for GDB"},
      {"enable_sim_support", "TRUE", "special sim support for cut-thrus"},
      {"enable_rtas_support", "TRUE", "special RTAS support by Zorva"},
      {"enable_breakpoint_instruction", "TRUE", "special breakpoint instruction support by Zorva"},
      {"chunky_instructions_default", "100000",
       "default number of instructions to run in chunky mode: used for 'set chunky on"},
      {"turbo/xlimit", "2000", "limits the number of translated frames"},
      {"turbo/minimum", "20", "smallest number of instructions to run in turbo mode"},
      {"turbo/maximum", "100000", "largest number of instructions to run in turbo mode"},
      {"turbo/debug", "FALSE", "turbo mode honors debug flags"},
      {"turbo/standalone", "FALSE", "agressive turbo mode optimization for standalone applications"},
      {"turbo/mftb", "FALSE", "turbo mode does mftb"},
      {"turbo/nop", "FALSE", "turbo mode short-circuits special nop instructions"},
  };
  for (const auto& d : kDefaults) ConfigObject__Define(object, prefix, d[0], d[1], d[2]);
  ZEM_MachineDefaults(object);
}

// ROM device: its configuration keys.
__attribute__((weak)) void ROM_DefineConfig(ConfigObject* object, const char* prefix) {
  ConfigObject__Define(object, prefix, "start", "0xF0000000", "starting memory address of the ROM memory area");
  ConfigObject__Define(object, prefix, "size", "0", "size of the ROM memory area");
}

// Machine list: no machines exist yet.
__attribute__((weak)) GenericMachine* Machine_FindByName(const char*) { return nullptr; }

// Command layer: the name check of every new object.
__attribute__((weak)) int CheckNewObjectName(const char* name) {
  if (Machine_FindByName(name)) {
    FATAL_ERROR("common/tcl/sim_commands", __LINE__, "Name %s already in use as a machine", name);
    return 0;
  }
  if (ConfigObject__Find(name)) {
    FATAL_ERROR("common/tcl/sim_commands", __LINE__, "Name %s already in use as a configuration object", name);
    return 0;
  }
  Tcl_CmdInfo info;
  if (Sim_Globals.interp && Tcl_GetCommandInfo(Sim_Globals.interp, name, &info)) {
    FATAL_ERROR("common/tcl/sim_commands", __LINE__, "Name %s is a TCL command", name);
    return 0;
  }
  return 1;
}
