// What the effective-address map calls in modules whose own headers are not
// in the tree yet: the page translator's frame blocks (fast execution).
// When the translator's header comes, these declarations give way to it.
#pragma once

#include <cstdint>

struct MemoryMap;
struct frame_s;

// Translates the frame's page into a block of translated code for 32-bit or
// 64-bit mode; none when nothing could be built.
void* xframe_new(MemoryMap* owner, frame_s* frame, int flag, int is64);
// Frees a block made by xframe_new (none: nothing).
void xframe_free(void* block);
