// What the runtime services ask of the modules above them: the processor's
// statistics events, the companion chip's mailbox self-test and the
// cycle-level core's, bus's, memory unit's, I/O bridge's and trace input's
// callbacks. Each slot is filled at start-up by the module named in it;
// until then there are no processor events and no mailbox to test.
#pragma once

struct CommonProcessorHooks {
  // Registers the processor's statistics events and the "tlb-miss" event.
  void (*register_stats_events)();
};

struct CommonBoardHooks {
  // The companion chip's mailbox self-test; its result.
  int (*mailbox_selftest)();
};

// The cycle-level core.
struct CommonCycleCoreHooks {
  // Adds the core's functions to the callback lists.
  void (*register_callbacks)();
};

// The cycle-level bus.
struct CommonBusHooks {
  // Adds the bus's functions to the callback lists.
  void (*register_callbacks)();
};

// The cycle-level memory unit.
struct CommonMemoryUnitHooks {
  // Adds the memory unit's functions to the callback lists.
  void (*register_callbacks)();
};

// The I/O bridge.
struct CommonIOBridgeHooks {
  // Adds the bridge's functions to the callback lists.
  void (*register_callbacks)();
};

// The trace-driven input of the cycle-level core.
struct CommonVorbelHooks {
  // Adds the trace input's functions to the callback lists.
  void (*register_callbacks)();
};

struct CommonHooks {
  CommonProcessorHooks processor;
  CommonBoardHooks board;
  CommonCycleCoreHooks cycle_core;
  CommonBusHooks bus;
  CommonMemoryUnitHooks memory_unit;
  CommonIOBridgeHooks io_bridge;
  CommonVorbelHooks vorbel;
};

extern CommonHooks Common_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const CommonHooks Common_Hooks_Standins;
