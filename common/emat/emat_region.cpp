// Regions of the effective-address map and of the translators: anonymous
// private mappings, counted so that the map can be zapped before it grows
// without bound, and the bias region that every link is relative to.
#include <sys/mman.h>

#include "common/emat/emat.h"
#include "common/emat/emat_internal.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

emat_region_stats g_regions{};
bool g_bias_tried = false;

void Count_Mapped(const char* name, void* address, size_t length, int reserve) {
  g_regions.bytes += length;
  g_regions.live++;
  if (EMAT_ON(MMAP))
    DEBUG_MESSAGE("MMAP", nullptr, nullptr, "map(%s) 0x%016llx @ <%p> for %s (0x%llx / %d)",
                  reserve == 1 ? "reserved" : "unreserved", static_cast<ull>(length), address,
                  name ? name : "", static_cast<ull>(g_regions.bytes), g_regions.live);
}

void Count_Unmapped(void* address, size_t length) {
  g_regions.bytes -= length;
  g_regions.live--;
  if (EMAT_ON(MMAP))
    DEBUG_MESSAGE("MMAP", nullptr, nullptr, "unmap 0x%016llx @ <%p> (0x%llx / %d)", static_cast<ull>(length),
                  address, static_cast<ull>(g_regions.bytes), g_regions.live);
}

}  // namespace

const emat_region_stats* emat_regions() { return &g_regions; }

emat_region_stats* emat_regions_mutable() { return &g_regions; }

void* emat_map(const char* name, size_t length, int protection, int reserve, void* fallback) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (reserve != 1) flags |= MAP_NORESERVE;
  void* address = mmap(nullptr, length, protection, flags, -1, 0);
  if (address == MAP_FAILED) {
    FATAL_ERROR(__FILE__, __LINE__, "can't allocate %s (%d bytes)\n", name ? name : "",
                static_cast<int>(length));
    return fallback;
  }
  Count_Mapped(name, address, length, reserve);
  return address;
}

void emat_unmap(void* address, size_t length) {
  if (!address) return;
  Count_Unmapped(address, length);
  // Once the process is ending its end takes the region down with the rest.
  if (!Tracked_Process_Is_Ending()) munmap(address, length);
}

void emat_region_keep(void* address, size_t length) {
  if (address) Count_Unmapped(address, length);
}

void emat_region_reuse(const char* name, void* address, size_t length) {
  if (address) Count_Mapped(name, address, length, 0);
}

char* emat_bias_base = nullptr;

char* emat_make_bias() {
  // Nothing is ever read through the bias: it only anchors the links, so it
  // takes address space and no memory.
  if (!emat_bias_base && !g_bias_tried) {
    g_bias_tried = true;
    emat_bias_base = static_cast<char*>(emat_map("emat_bias", EMAT_BIAS_SIZE, PROT_NONE, 0, nullptr));
  }
  return emat_bias_base;
}

int emat_store_offset() { return static_cast<int>(offsetof(emat_page, store)); }
int emat_load_offset() { return static_cast<int>(offsetof(emat_page, load)); }
int emat_fetch_offset() { return static_cast<int>(offsetof(emat_page, fetch)); }

void utils_check(int64_t limit) {
  if (g_regions.live - g_regions.live_at_zap <= limit) return;
  if (EMAT_ON(MMAP))
    DEBUG_MESSAGE("MMAP", nullptr, nullptr, "mmap (%s) : 0x%llx / %d / %d", "before",
                  static_cast<ull>(g_regions.bytes), g_regions.live, g_regions.live_at_zap);
  ZAP("utils_check", __FILE__, __LINE__);
  g_regions.live_at_zap = g_regions.live;
  if (EMAT_ON(MMAP))
    DEBUG_MESSAGE("MMAP", nullptr, nullptr, "mmap (%s) : 0x%llx / %d / %d", "after",
                  static_cast<ull>(g_regions.bytes), g_regions.live, g_regions.live_at_zap);
}

void emat_print_zaps() {
  if (g_regions.zaps) {
    MESSAGE(" [%lld Zaps]", static_cast<long long>(g_regions.zaps));
    g_regions.zaps = 0;
  }
  if (g_regions.live_at_zap != g_regions.reported) {
    MESSAGE(" [%d leaks]", g_regions.live_at_zap);
    g_regions.reported = g_regions.live_at_zap;
  }
}
