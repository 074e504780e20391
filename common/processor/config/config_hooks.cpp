// The least stand-ins of the configuration objects' hooks, each named for
// the module that fills its slot at start-up.
#include "common/processor/config/config_hooks.h"

#include <tcl.h>

#include "common/processor/config/config_object.h"
#include "common/utils/cmdline_options.h"

namespace {

void machine_standin_define(ConfigObject*, const char*) {}
TimeDomainSet* machine_standin_time_domain_set(GenericMachine*) { return nullptr; }
void machine_standin_count_io(GenericMachine*) {}

void chip_standin_processor_defaults(const char*) {}
void chip_standin_define(ConfigObject*, const char*) {}
uint32_t chip_standin_version_pvr(uint32_t) { return 0; }

void caches_standin_define_config(ConfigObject*, const char*) {}

void devices_standin_rom_define_config(ConfigObject*, const char*) {}

void emac_standin_define(ConfigObject*, const char*) {}

// Without the command layer a name is free unless a configuration object or
// a Tcl command has it.
int commands_standin_check_new_object_name(const char* name) {
  if (ConfigObject__Find(name)) return 0;
  Tcl_CmdInfo info;
  return !(Sim_Globals.interp && Tcl_GetCommandInfo(Sim_Globals.interp, name, &info));
}

}  // namespace

constexpr ConfigHooks Config_Hooks_Standins = {
    .machine = {.define_options = machine_standin_define,
                .define_sim_defaults = machine_standin_define,
                .time_domain_set = machine_standin_time_domain_set,
                .count_io = machine_standin_count_io},
    .chip = {.processor_defaults = chip_standin_processor_defaults,
             .vorn_defaults = chip_standin_define,
             .edp_defaults = chip_standin_define,
             .version_pvr = chip_standin_version_pvr},
    .caches = {.define_config = caches_standin_define_config},
    .devices = {.rom_define_config = devices_standin_rom_define_config},
    .board = {.emac_defaults = emac_standin_define,
              .mcmal_defaults = emac_standin_define,
              .rgmii_defaults = emac_standin_define},
    .commands = {.check_new_object_name = commands_standin_check_new_object_name},
};
constinit ConfigHooks Config_Hooks = Config_Hooks_Standins;
