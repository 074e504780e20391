// What the machine framework asks of the layers above it while it builds,
// switches and tears down a machine. Each record is filled at start-up by the
// module named in it; until then its slots are the least stand-ins, which
// build a machine with nothing of that module.
#pragma once

#include <cstdint>

struct ConfigObject;
struct GenericMachine;
struct MCM;
struct ProcessorState;
struct ProcessTree;

// The processor: processor records and the MCMs' set-up.
struct MachineProcessorHooks {
  ProcessorState* (*alloc)(const char* name);   // null: no processor is added
  // Places the processor as CPU `cpu_number` of the machine's MCM and
  // initialises it from the configuration.
  void (*init)(ProcessorState* processor, GenericMachine* machine, MCM* mcm, int cpu_number,
               ConfigObject* config);
  void (*quit)(ProcessorState* processor);
  MCM* (*mcm_new)(GenericMachine* machine, int number, ConfigObject* config);
  int (*mcm_fix)(MCM* mcm, ConfigObject* config);
  void (*mcm_populate)(MCM* mcm, ConfigObject* config);
  void (*mcm_quit)(MCM* mcm);
  // Frees every per-processor copy of the instruction table.
  void (*instr_tables_free_all)();
  // The event stream's goodbye for the machine's first MCM.
  void (*emitter_machine_exit)(MCM* mcm);
};

// The generic devices the machine itself places: the real-time clock and
// the memory overflow agent.
struct MachineDeviceHooks {
  // The clock's element on MCM 0 over [start, end], set up for the machine.
  void* (*rtc_define)(GenericMachine* machine, MCM* mcm, uint64_t start, uint64_t end);
  // The agent that takes the addresses no other element holds.
  void* (*overflow_define)(GenericMachine* machine, MCM* mcm, ConfigObject* config);
};

// The effective-address map: every thread's map is dropped (cause, source).
struct MachineEaMapHooks {
  void (*zap)(const char* cause, const char* file, int line);
};

// The cache models follow a mode switch.
struct MachineCacheHooks {
  void (*switch_mode)(GenericMachine* machine, int mode);
};

// The Caldrin chip: its configuration defaults, its fix step after the
// machine is built, and its SPUs' model and pipeline views.
struct MachineChipHooks {
  void (*machine_defaults)(ConfigObject* config);
  void (*quorrel_fix)(GenericMachine* machine);
  void (*spu_set_model_all)(GenericMachine* machine, int mode);
  void (*spu_pipe_quit)();
  void (*pviz_initialize)(GenericMachine* machine);
  void (*pviz_quit)(GenericMachine* machine);
};

// The guest platform services.
struct MachineGuestHooks {
  ProcessTree* (*process_tree_init)(GenericMachine* machine);
  void (*process_tree_quit)(ProcessTree* tree);
  void (*net_machine_init)(GenericMachine* machine);
  void (*net_quit)(GenericMachine* machine);
  void (*sync_init_machine)(GenericMachine* machine);
  void (*sync_disconnect)(GenericMachine* machine);
  void (*device_tree_quit)(GenericMachine* machine);
};

// The cycle-level bus: its agents, their positions and groups.
struct MachineBusHooks {
  void (*create_all)(GenericMachine* machine);
  void (*set_agent_positions)(GenericMachine* machine);
  void (*set_agent_groups)(GenericMachine* machine);
};

// The command layer's peers of a machine: the command server and the
// remote debugger agent.
struct MachineControlHooks {
  void (*server_machine_init)(GenericMachine* machine);
  void (*gdb_agent_close)(void* agent);
};

// The command layer: a machine's triggers go with it.
struct MachineTriggerHooks {
  void (*quit)(GenericMachine* machine);   // frees machine->triggers and clears it
};

// The cycle-level core: its reading of the object's core keys, tried
// before anything of a machine is made (1: the keys can be read; 0: they
// are refused, with the reason printed).
struct MachineCycleCoreHooks {
  int (*check_config)(ConfigObject* config, int cores);
  // Whether the machine may switch into the mode (0: refused, the reason
  // printed; the machine stays in its mode).
  int (*prepare_switch)(GenericMachine* machine, int mode);
};

struct MachineHooks {
  MachineProcessorHooks processor;
  MachineDeviceHooks devices;
  MachineEaMapHooks ea_map;
  MachineCacheHooks caches;
  MachineChipHooks chip;
  MachineGuestHooks guest;
  MachineBusHooks bus;
  MachineControlHooks control;
  MachineTriggerHooks triggers;
  MachineCycleCoreHooks cycle_core;
};

extern MachineHooks Machine_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const MachineHooks Machine_Hooks_Standins;
