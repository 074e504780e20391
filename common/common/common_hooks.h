// What the runtime services ask of the modules above them: the processor's
// statistics events and the companion chip's mailbox self-test. Each slot
// is filled at start-up by the module named in it; until then there are no
// processor events and no mailbox to test.
#pragma once

struct CommonProcessorHooks {
  // Registers the processor's statistics events and the "tlb-miss" event.
  void (*register_stats_events)();
};

struct CommonBoardHooks {
  // The companion chip's mailbox self-test; its result.
  int (*mailbox_selftest)();
};

struct CommonHooks {
  CommonProcessorHooks processor;
  CommonBoardHooks board;
};

extern CommonHooks Common_Hooks;
