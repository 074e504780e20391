// What the effective-address map asks of the translator above it: the
// blocks of translated code of a frame. The translator fills the record at
// start-up; until then no block is ever made.
#pragma once

struct MemoryMap;
struct frame_s;

struct EmatTurboHooks {
  // Translates the frame's page into a block of translated code for 32-bit
  // or 64-bit mode; none when nothing could be built.
  void* (*frame_new)(MemoryMap* owner, frame_s* frame, int flag, int is64);
  // Frees a block made by frame_new (none: nothing).
  void (*frame_free)(void* block);
};

struct EmatHooks {
  EmatTurboHooks turbo;
};

extern EmatHooks Emat_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const EmatHooks Emat_Hooks_Standins;

// Fills the hooks through which the layers below reach the map. Start-up
// calls it once.
void Emat_FillHooks();
