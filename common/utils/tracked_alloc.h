// Tracking allocation: every heap record is taken and returned through these
// calls, tagged with its type name and the caller's source position. By
// default they are thin layers over the C library; an embedding program can
// put its own allocator behind them with Set_MemMgmt_Hooks.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

typedef void (*MemMgmt_FreeHook)(void* pointer, const char* file, int line);
typedef void* (*MemMgmt_MallocHook)(size_t total, size_t elem, const char* tag, const char* file, int line);
typedef void* (*MemMgmt_CallocHook)(size_t total, size_t elem, const char* tag, const char* file, int line);
typedef void* (*MemMgmt_ReallocHook)(void* pointer, size_t total, size_t elem, const char* tag, const char* file,
                                     int line);

// Installs all four at once; a null hook means the C library for that call.
// Install them before the first allocation that is to be freed through them.
void Set_MemMgmt_Hooks(MemMgmt_FreeHook free_hook, MemMgmt_MallocHook malloc_hook,
                       MemMgmt_CallocHook calloc_hook, MemMgmt_ReallocHook realloc_hook);

// Contents undefined.
void* Tracked_Malloc(size_t total, size_t elem, const char* tag, const char* file, int line);
// Zeroed; total is meant to be a multiple of elem.
void* Tracked_Calloc(size_t total, size_t elem, const char* tag, const char* file, int line);
void* Tracked_Realloc(void* p, size_t total, size_t elem, const char* tag, const char* file, int line);
void Tracked_Free(void* p, const char* file, int line);

// Zeroed, as Tracked_Calloc, but without hooks in whole pages of their own
// taken from the kernel: a page nothing writes is never faulted in or
// cleared. For big tables of which a run may use a few entries (calloc
// clears every byte of heap memory it hands out again). With hooks
// installed it is the hooks' calloc.
void* Tracked_Calloc_Pages(size_t total, size_t elem, const char* tag, const char* file, int line);
// Gives back a block of Tracked_Calloc_Pages: its own pages are unmapped,
// a block the hooks made goes to Tracked_Free (whichever hooks are
// installed by then, as for any other block).
void Tracked_Free_Pages(void* p, const char* file, int line);
// The process ends once the caller's teardown is done: blocks of pages
// given back from here on stay mapped and go with the process (unmapping
// each one is a system call and a flush of the host's TLBs).
void Tracked_Pages_Process_Ending();
// Whether the process end was announced: memory given back from then on
// may stay mapped, for the process's end takes it all down at once.
bool Tracked_Process_Is_Ending();

// A tracked copy (tag "char"); none for none.
char* Tracked_Strdup(const char* text, const char* file, int line);
// n bytes, tag "char".
char* Tracked_AllocChars(size_t n, const char* file, int line);
// a, the separator (when not 0), b; a missing part counts as empty, both
// missing give none.
char* Tracked_StrJoin(const char* a, const char* b, char separator, const char* file, int line);

// A C++ record constructed in tracked memory (tag = its type name), and its
// destruction; none when the memory cannot be had.
template <typename T, typename... Args>
T* Tracked_New(const char* tag, const char* file, int line, Args&&... args) {
  void* p = Tracked_Malloc(sizeof(T), sizeof(T), tag, file, line);
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void Tracked_Delete(T* object, const char* file, int line) {
  if (!object) return;
  object->~T();
  Tracked_Free(object, file, line);
}
