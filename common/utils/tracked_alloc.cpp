// Tracking allocation calls and their hooks.
#include "common/utils/tracked_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

MemMgmt_FreeHook g_free_hook = nullptr;
MemMgmt_MallocHook g_malloc_hook = nullptr;
MemMgmt_CallocHook g_calloc_hook = nullptr;
MemMgmt_ReallocHook g_realloc_hook = nullptr;

}  // namespace

void Set_MemMgmt_Hooks(MemMgmt_FreeHook free_hook, MemMgmt_MallocHook malloc_hook,
                       MemMgmt_CallocHook calloc_hook, MemMgmt_ReallocHook realloc_hook) {
  g_free_hook = free_hook;
  g_malloc_hook = malloc_hook;
  g_calloc_hook = calloc_hook;
  g_realloc_hook = realloc_hook;
}

void* Tracked_Malloc(size_t total, size_t elem, const char* tag, const char* file, int line) {
  if (g_malloc_hook) return g_malloc_hook(total, elem, tag, file, line);
  return std::malloc(total);
}

void* Tracked_Calloc(size_t total, size_t elem, const char* tag, const char* file, int line) {
  if (g_calloc_hook) return g_calloc_hook(total, elem, tag, file, line);
  // A total that is not a multiple of the element size would come back
  // short as total / elem elements; the caller asked for total bytes.
  if (elem == 0 || total % elem != 0) return std::calloc(total, 1);
  return std::calloc(total / elem, elem);
}

namespace {

// Bytes of the whole pages that hold total bytes (one page at least).
size_t Page_Length(size_t total) {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return total <= page ? page : (total + page - 1) / page * page;
}

// The blocks Tracked_Calloc_Pages mapped, with their lengths: hooks may be
// installed or removed while a block lives, so its giving back goes by
// this list, not by the hooks of the moment. A machine holds a few dozen.
struct MappedBlocks {
  std::mutex lock;
  std::vector<std::pair<void*, size_t>> blocks;
  bool process_ending = false;
};

MappedBlocks& Mapped() {
  static auto* mapped = new MappedBlocks;  // never destroyed: blocks may be given back during exit
  return *mapped;
}

}  // namespace

void* Tracked_Calloc_Pages(size_t total, size_t elem, const char* tag, const char* file, int line) {
  if (g_calloc_hook) return g_calloc_hook(total, elem, tag, file, line);
  const size_t length = Page_Length(total);
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker looks for pointers in the heap, not in mappings of
  // one's own: what such a block points at is reachable through it.
  __lsan_register_root_region(p, length);
#endif
  MappedBlocks& mapped = Mapped();
  std::lock_guard<std::mutex> hold(mapped.lock);
  mapped.blocks.emplace_back(p, length);
  return p;
}

void Tracked_Free_Pages(void* p, const char* file, int line) {
  if (!p) return;
  {
    MappedBlocks& mapped = Mapped();
    std::lock_guard<std::mutex> hold(mapped.lock);
    for (size_t i = mapped.blocks.size(); i-- > 0;) {
      if (mapped.blocks[i].first != p) continue;
      if (!mapped.process_ending) {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_unregister_root_region(p, mapped.blocks[i].second);
#endif
        munmap(p, mapped.blocks[i].second);
      }
      mapped.blocks[i] = mapped.blocks.back();
      mapped.blocks.pop_back();
      return;
    }
  }
  Tracked_Free(p, file, line);
}

void Tracked_Pages_Process_Ending() {
  MappedBlocks& mapped = Mapped();
  std::lock_guard<std::mutex> hold(mapped.lock);
  mapped.process_ending = true;
}

bool Tracked_Process_Is_Ending() {
  MappedBlocks& mapped = Mapped();
  std::lock_guard<std::mutex> hold(mapped.lock);
  return mapped.process_ending;
}

void* Tracked_Realloc(void* p, size_t total, size_t elem, const char* tag, const char* file, int line) {
  if (g_realloc_hook) return g_realloc_hook(p, total, elem, tag, file, line);
  return std::realloc(p, total);
}

void Tracked_Free(void* p, const char* file, int line) {
  if (g_free_hook) {
    g_free_hook(p, file, line);
    return;
  }
  std::free(p);
}

char* Tracked_Strdup(const char* text, const char* file, int line) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(Tracked_Malloc(n, 1, "char", file, line));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

char* Tracked_AllocChars(size_t n, const char* file, int line) {
  return static_cast<char*>(Tracked_Malloc(n, 1, "char", file, line));
}

char* Tracked_StrJoin(const char* a, const char* b, char separator, const char* file, int line) {
  if (!a && !b) return nullptr;
  size_t la = a ? std::strlen(a) : 0;
  size_t lb = b ? std::strlen(b) : 0;
  char* joined = static_cast<char*>(Tracked_Malloc(la + lb + 2, 1, "char", file, line));
  if (!joined) return nullptr;
  char* p = joined;
  if (la) std::memcpy(p, a, la);
  p += la;
  if (separator) *p++ = separator;
  if (lb) std::memcpy(p, b, lb);
  p[lb] = '\0';
  return joined;
}
