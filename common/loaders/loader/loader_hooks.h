// What the image loaders ask of the layers above them: the remote debugger
// agent's kernel-debug window of a moved kernel. The agent fills the record
// at start-up; until then no window is kept (there is no agent).
#pragma once

#include <cstdint>

struct GenericMachine;

struct LoaderDebuggerHooks {
  // Records the kernel-debug window of the machine's agent and marks it
  // enabled; nothing while the machine has no agent.
  void (*kdebug_set_window)(GenericMachine* machine, uint64_t virtual_base, uint64_t real_base, uint64_t size);
};

struct LoaderHooks {
  LoaderDebuggerHooks debugger;
};

extern LoaderHooks Loader_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const LoaderHooks Loader_Hooks_Standins;
