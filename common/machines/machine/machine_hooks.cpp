// The least stand-ins of the machine framework's hooks, each named for the
// module that fills its slot at start-up.
#include "common/machines/machine/machine_hooks.h"

#include "common/machines/record/machine_record.h"
#include "common/tcl/core/triggers.h"

namespace {

ProcessorState* processor_standin_alloc(const char*) { return nullptr; }
void processor_standin_init(ProcessorState*, GenericMachine*, MCM*, int, ConfigObject*) {}
void processor_standin_quit(ProcessorState*) {}
MCM* processor_standin_mcm_new(GenericMachine*, int, ConfigObject*) { return nullptr; }
int processor_standin_mcm_fix(MCM*, ConfigObject*) { return 1; }
void processor_standin_mcm_populate(MCM*, ConfigObject*) {}
void processor_standin_mcm_quit(MCM*) {}
void processor_standin_instr_tables_free_all() {}
void emitter_standin_machine_exit(MCM*) {}

void* devices_standin_rtc_define(GenericMachine*, MCM*, uint64_t, uint64_t) { return nullptr; }
void* devices_standin_overflow_define(GenericMachine*, MCM*, ConfigObject*) { return nullptr; }

void emat_standin_zap(const char*, const char*, int) {}

void chip_standin_machine_defaults(ConfigObject*) {}
void chip_standin_quorrel_fix(GenericMachine*) {}
void chip_standin_spu_set_model_all(GenericMachine*, int) {}

ProcessTree* process_tree_standin_init(GenericMachine*) { return nullptr; }
void process_tree_standin_quit(ProcessTree*) {}

void command_server_standin_machine_init(GenericMachine*) {}
void gdb_agent_standin_close(void*) {}

// Without the machine trigger commands a machine holds no address triggers.
void machine_triggers_standin_quit(GenericMachine* machine) {
  TriggerTable_Free(machine->triggers);
  machine->triggers = nullptr;
}

int cyclecore_standin_check_config(ConfigObject*, int) { return 1; }
int cyclecore_standin_prepare_switch(GenericMachine*, int) { return 1; }

}  // namespace

constexpr MachineHooks Machine_Hooks_Standins = {
    .processor = {.alloc = processor_standin_alloc,
                  .init = processor_standin_init,
                  .quit = processor_standin_quit,
                  .mcm_new = processor_standin_mcm_new,
                  .mcm_fix = processor_standin_mcm_fix,
                  .mcm_populate = processor_standin_mcm_populate,
                  .mcm_quit = processor_standin_mcm_quit,
                  .instr_tables_free_all = processor_standin_instr_tables_free_all,
                  .emitter_machine_exit = emitter_standin_machine_exit},
    .devices = {.rtc_define = devices_standin_rtc_define, .overflow_define = devices_standin_overflow_define},
    .ea_map = {.zap = emat_standin_zap},
    .caches = {.switch_mode = nullptr},
    .chip = {.machine_defaults = chip_standin_machine_defaults,
             .quorrel_fix = chip_standin_quorrel_fix,
             .spu_set_model_all = chip_standin_spu_set_model_all,
             .spu_pipe_quit = nullptr,    // filled by the SPU simulator
             .pviz_initialize = nullptr,  // filled by the SPU simulator
             .pviz_quit = nullptr},       // filled by the SPU simulator
    .guest = {.process_tree_init = process_tree_standin_init,
              .process_tree_quit = process_tree_standin_quit,
              .net_machine_init = nullptr,  // filled by the simulator network
              .net_quit = nullptr,
              .sync_init_machine = nullptr,  // filled by the synchronisation client
              .sync_disconnect = nullptr,    // filled by the synchronisation client
              .device_tree_quit = nullptr},  // filled by the guest platform services
    .bus = {.create_all = nullptr,  // filled by the cycle-level bus
            .set_agent_positions = nullptr,
            .set_agent_groups = nullptr},
    .control = {.server_machine_init = command_server_standin_machine_init,
                .gdb_agent_close = gdb_agent_standin_close},
    .triggers = {.quit = machine_triggers_standin_quit},
    .cycle_core = {.check_config = cyclecore_standin_check_config,
                   .prepare_switch = cyclecore_standin_prepare_switch},
};
constinit MachineHooks Machine_Hooks = Machine_Hooks_Standins;
