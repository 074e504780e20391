// What the host services reach in the guest platform services above this
// layer: the tag stacks. Start-up fills it (TStack_FillHooks).
#pragma once

#include <cstdint>

struct SpuTagStackHooks {
  int32_t (*create)(const char* name);
  int (*push)(int64_t id, const char* tag);
  int (*pop)(int64_t id, char* out);
  int (*top)(int64_t id, char* out);
  const char* (*name)(int64_t id);
  uint32_t (*depth)(int64_t id);
  void (*remove)(int64_t id);
  void (*remove_all)();
};

struct SpuHostHooks {
  SpuTagStackHooks tstack;
};

extern SpuHostHooks SPU_Host_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const SpuHostHooks SPU_Host_Hooks_Standins;
