// What the utilities ask of the layers above them. The message core prints
// the current machine's cycles and instructions, the thread that speaks and
// the kernel job's prefix and colour; a fatal error stops the run and fires
// its event. Each owner fills its slots at start-up; until then every slot
// answers as with no machine, no thread, no job and no Tcl, which is also how
// the core behaves before a machine exists.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include <tcl.h>

struct GenericMachine;
struct ThreadState;

// The machine framework's answers.
struct MachineContextHooks {
  GenericMachine* (*current)();                         // the program's current machine, or none
  uint64_t (*cycles)(GenericMachine* machine);          // none: the current machine (none: 0)
  uint64_t (*instructions)(const GenericMachine* machine);
  int (*processor_count)(GenericMachine* machine);      // devices of the major type "Processor"
};

// The processor's answers about a hardware thread.
struct ThreadContextHooks {
  const char* (*name)(const ThreadState* thread);
  GenericMachine* (*machine)(const ThreadState* thread);
  int (*processor_thread_count)(const ThreadState* thread);
};

// How the simulation kernel's current job styles its debug lines.
struct JobDebugStyle {
  bool silent;          // the job turned its debug lines off
  const char* prefix;   // or null
  char colour;          // 'k' for none
};
struct KernelContextHooks {
  JobDebugStyle (*current_job_style)();
  uint64_t (*now)();    // ~0 without an active kernel
};

// The runtime services: the stop word, the exit path and the internal-error
// callback list.
struct RunControlHooks {
  void (*stop_for_error)();
  void (*exit)(int status);
  void (*internal_error_callbacks)();
};

// The command layer: events bound to Tcl procedures and script evaluation.
struct CommandHooks {
  int (*raise_event_words)(const char* event, std::initializer_list<std::string_view> words);
  int (*tcl_eval)(Tcl_Interp* interp, const char* command);
};

struct UtilsHooks {
  MachineContextHooks machine;
  ThreadContextHooks thread;
  KernelContextHooks kernel;
  RunControlHooks run;
  CommandHooks command;
};

extern UtilsHooks Utils_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const UtilsHooks Utils_Hooks_Standins;
