// The maps themselves: the two sparse levels that lead from an effective
// address to a segment table, the installation of translated accesses, the
// invalidations that translation-state changes trigger, ZAP, and the dump.
#include <sys/mman.h>

#include <cstring>

#include "common/emat/emat.h"
#include "common/emat/emat_internal.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

emat_s* g_maps = nullptr;

constexpr const char* kContextNames[EMAT_CONTEXTS] = {"user_xlate",  "user_real",   "super_xlate",
                                                      "super_real",  "hyper_xlate", "hyper_real"};

constexpr int64_t kDefaultXlimit = 2000;  // "turbo/xlimit": translated frames before everything is zapped

uint64_t* Second_Level(const emat_s* map, uint64_t ea) {
  if (!map->first_level) return nullptr;
  return emat_target<uint64_t>(map->first_level[(ea >> EMAT_L1_SHIFT) & EMAT_LEVEL_MASK]);
}

// Clears EA's slot without making a level that does not exist.
void Clear_Slot(emat_s* map, uint64_t ea) {
  uint64_t* second = Second_Level(map, ea);
  if (!second) return;
  uint64_t& slot = second[(ea >> EMAT_SEGMENT_SHIFT) & EMAT_LEVEL_MASK];
  auto* old = emat_target<emat_segment>(slot);
  if (EMAT_ON(EMAT))
    DEBUG_MESSAGE("EMAT", nullptr, nullptr,
                  "emat_set_segment (%s#%d): ea = 0x%016llX, old = 0x%016llX, new = 0x%016llX",
                  emat_context_name(map->context), 0, static_cast<ull>(ea),
                  static_cast<ull>(old ? old->KNVB_vsid : ~0ull), static_cast<ull>(~0ull));
  if (!old) return;
  old->references--;
  slot = 0;
}

emat_entry_s* Take_Entry(emat_s* map) {
  emat_entry_s* entry = map->free_entries;
  if (entry) {
    map->free_entries = entry->next;
    return entry;
  }
  return static_cast<emat_entry_s*>(
      Tracked_Calloc(sizeof(emat_entry_s), sizeof(emat_entry_s), "emat_entry_s", __FILE__, __LINE__));
}

uint64_t Read_HRMOR(ThreadState* thread) {
  return Reg64_Read(thread->iop, &thread->processor->HRMOR, "HRMOR");
}

uint64_t Read_RMOR(ThreadState* thread) { return Reg64_Read(thread->iop, &thread->processor->RMOR, "RMOR"); }

}  // namespace

const char* emat_context_name(int32_t context) {
  return context >= 0 && context < EMAT_CONTEXTS ? kContextNames[context] : "unknown";
}

emat_s* emat_all_maps() { return g_maps; }

IPT* emat_owner_ipt(const emat_s* map) {
  return map && map->owner && map->owner->memory_map ? map->owner->memory_map->ipt : nullptr;
}

segtab* emat_owner_pool(const emat_s* map) {
  return map && map->owner && map->owner->memory_map ? map->owner->memory_map->segment_table : nullptr;
}

// ---------------------------------------------------------------------------
// Maps and levels.

emat_s* emat_new(int32_t context, MCM* owner) {
  auto* map = static_cast<emat_s*>(Tracked_Calloc(sizeof(emat_s), sizeof(emat_s), "emat_s", __FILE__, __LINE__));
  if (!map) return nullptr;
  map->owner = owner;
  map->context = context;
  map->next = g_maps;
  g_maps = map;
  return map;
}

void emat_alloc_l1(emat_s* map) {
  if (!map || map->first_level) return;
  map->first_level = static_cast<uint64_t*>(emat_map("emat", EMAT_LEVEL_BYTES, PROT_READ | PROT_WRITE, 0, nullptr));
}

uint64_t* emat_lookup_segs(emat_s* map, uint64_t ea, int create) {
  if (!map) return nullptr;
  emat_alloc_l1(map);
  if (!map->first_level) return nullptr;
  uint64_t& link = map->first_level[(ea >> EMAT_L1_SHIFT) & EMAT_LEVEL_MASK];
  if (link) return emat_target<uint64_t>(link);
  if (create != 1) return nullptr;
  char* bias = emat_get_bias();
  auto* table = static_cast<uint64_t*>(
      emat_map("emat_lookup_segs", EMAT_LEVEL_BYTES, PROT_READ | PROT_WRITE, 0, bias));
  // The fallback is the bias, whose link is 0: an empty level that must
  // never be written through.
  if (!table || reinterpret_cast<char*>(table) == bias) return nullptr;
  auto* record = static_cast<emat_entry2_s*>(
      Tracked_Calloc(sizeof(emat_entry2_s), sizeof(emat_entry2_s), "emat_entry2_s", __FILE__, __LINE__));
  if (!record) {
    emat_unmap(table, EMAT_LEVEL_BYTES);
    return nullptr;
  }
  record->table = table;
  record->next = map->second_levels;
  map->second_levels = record;
  link = emat_link(table);
  return table;
}

emat_segment* emat_lookup_segment(emat_s* map, uint64_t ea) {
  if (!map) return nullptr;
  uint64_t* second = Second_Level(map, ea);
  return second ? emat_target<emat_segment>(second[(ea >> EMAT_SEGMENT_SHIFT) & EMAT_LEVEL_MASK]) : nullptr;
}

void emat_set_segment(emat_s* map, uint64_t ea, emat_segment* table) {
  if (!map) return;
  if (!table) {
    Clear_Slot(map, ea);
    return;
  }
  uint64_t* second = emat_lookup_segs(map, ea, 1);
  if (!second) return;
  uint64_t& slot = second[(ea >> EMAT_SEGMENT_SHIFT) & EMAT_LEVEL_MASK];
  auto* old = emat_target<emat_segment>(slot);
  if (EMAT_ON(EMAT))
    DEBUG_MESSAGE("EMAT", nullptr, nullptr,
                  "emat_set_segment (%s#%d): ea = 0x%016llX, old = 0x%016llX, new = 0x%016llX",
                  emat_context_name(map->context), 0, static_cast<ull>(ea),
                  static_cast<ull>(old ? old->KNVB_vsid : ~0ull), static_cast<ull>(table->KNVB_vsid));
  if (old == table) return;
  if (old) old->references--;
  table->references++;
  slot = emat_link(table);
}

void emat_free_tables(emat_s* map) {
  while (map->active_entries) emat_invalidate_one(map, &map->active_entries);
  while (emat_entry_s* entry = map->free_entries) {
    map->free_entries = entry->next;
    Tracked_Free(entry, __FILE__, __LINE__);
  }
  while (emat_entry2_s* record = map->second_levels) {
    map->second_levels = record->next;
    emat_unmap(record->table, EMAT_LEVEL_BYTES);
    Tracked_Free(record, __FILE__, __LINE__);
  }
  if (map->first_level) emat_unmap(map->first_level, EMAT_LEVEL_BYTES);
  map->first_level = nullptr;
}

void emat_free(emat_s* map) {
  if (!map) return;
  for (emat_s** link = &g_maps; *link; link = &(*link)->next) {
    if (*link == map) {
      *link = map->next;
      break;
    }
  }
  emat_free_tables(map);
  Tracked_Free(map, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Translation-source kinds.

int emat_translation_enabled(ThreadState* /*thread*/, uint64_t msr, int access_kind) {
  return access_kind == MEM_ACCESS_FETCH ? ((msr & MSR_IR) ? 1 : 0) : ((msr & MSR_DR) ? 1 : 0);
}

int emat_real_address(ThreadState* thread, int is_fetch) {
  uint64_t msr = thread->MSR.value;
  if (emat_translation_enabled(thread, msr, is_fetch ? MEM_ACCESS_FETCH : MEM_ACCESS_LOAD)) return 5;
  if (msr & MSR_HV) return Read_HRMOR(thread) ? 1 : 2;
  return Read_RMOR(thread) ? 3 : 4;
}

void emat_xsrc_mask_offset(ThreadState* thread, int kind, uint64_t* mask, uint64_t* offset) {
  constexpr uint64_t kRealMask = (1ull << 60) - 1;
  switch (kind) {
    case 0:
      *mask = thread->processor->real_mode_address_mask;
      *offset = 0;
      break;
    case 1:
    case 2:
      *mask = kRealMask;
      *offset = Read_HRMOR(thread);
      break;
    case 3:
    case 4:
      *mask = kRealMask;
      *offset = Read_RMOR(thread);
      break;
    case 5:
      *mask = ~0ull;
      *offset = 0;
      break;
    default:
      FATAL_ERROR(__FILE__, __LINE__, "unknown xmode, %s(%d)", "emat_xsrc_mask_offset", kind);
      *mask = ~0ull;
      *offset = 0;
      break;
  }
}

// ---------------------------------------------------------------------------
// Installation.

void emat_add(emat_s* map, ThreadState* thread, MemAccess* access) {
  if (!map || !thread || !access) return;
  const uint32_t source = access->xlate_source;
  if (source != 1 && source != 2) {
    WARNING(2, "unknown xsrc(%d)", static_cast<int>(source));
    return;
  }
  const bool translated = source == 2;
  uint64_t vsid = access->vsid >> 12;
  // The instruction-side state decides the key for every kind of access.
  uint64_t mask = 0, offset = 0;
  emat_xsrc_mask_offset(thread, emat_real_address(thread, 1), &mask, &offset);
  const uint64_t key = ((access->xlate_ea & mask) | offset) & ~0xFFFull;
  const bool big = translated && access->entry_byte != 0;
  if (big) vsid |= (key >> 28) & 0xFFF;

  char* host = MemMap_Resolve(thread->memory_client, access->ra & ~0xFFFull);
  if (!host) {
    if (EMAT_ON(EMAT))
      DEBUG_MESSAGE("EMAT", nullptr, thread, "no ma for ea = 0x%016llX, vsid = 0x%016llX, pa = 0x%016llX",
                    static_cast<ull>(key), static_cast<ull>(vsid), static_cast<ull>(access->ra));
    return;
  }
  if (EMAT_ON(EMAT))
    DEBUG_MESSAGE("EMAT", nullptr, thread,
                  "emat_add (%s#%d): xsrc = %s, ea = 0x%016llX, vsid = 0x%016llX, pa = 0x%016llX, ma = <%p>, "
                  "op = %d (%s segment) page_offset_bits=%d",
                  emat_context_name(map->context), 0, translated ? "xlate" : "real", static_cast<ull>(key),
                  static_cast<ull>(vsid), static_cast<ull>(access->ra), static_cast<void*>(host), access->kind,
                  big ? "big" : "little", access->page_shift);

  GenericMachine* machine = thread->machine;
  utils_check(machine && machine->turbo_xlimit > 0 ? machine->turbo_xlimit : kDefaultXlimit);

  IPT* ipt = emat_owner_ipt(map);
  frame_s* frame = ipt ? frame_lookup(ipt, host, 1, access) : nullptr;

  const uint64_t msr = thread->MSR.value;
  emat_segment* table = emat_lookup_segment(map, key);
  if (!table) {
    int k = 0, n = 0, b = 0;
    if (translated) {
      k = (msr & MSR_PR) ? ((access->prot & 4) ? 1 : 0) : ((access->prot & 8) ? 1 : 0);
      n = (access->prot & 16) ? 1 : 0;
      b = big ? 1 : 0;
    } else {
      vsid = (access->ra & ~0xFFFull) >> 28;
    }
    table = segtab_lookup(emat_owner_pool(map), thread, vsid, k, n, translated ? 1 : 0, b, 1);
    if (!table) return;
    emat_set_segment(map, key, table);
    if (emat_lookup_segment(map, key) != table) return;  // no second level could be made
    emat_entry_s* entry = Take_Entry(map);
    if (entry) {
      entry->ea = key & ~0xFFFFFFFull;
      entry->next = map->active_entries;
      map->active_entries = entry;
    }
  } else if (translated && (table->KNVB_vsid & EMAT_VSID_MASK) != (vsid & EMAT_VSID_MASK)) {
    WARNING(2, "emat_add : mappped vsid = 0x%016llX, va = 0x%016llX",
            static_cast<ull>(table->KNVB_vsid & EMAT_VSID_MASK), static_cast<ull>(vsid));
  }
  segment_set_frame(table, frame, key, access, (msr & MSR_SF) ? 1 : 0);
  if (frame) frame_event(frame, access, thread);
}

void* emat_lookup_xframe(emat_s* map, uint64_t ea, int is64) {
  emat_segment* table = emat_lookup_segment(map, ea);
  if (!table) return nullptr;
  auto* frame = emat_target<frame_s>(table->pages[(ea >> 12) & (EMAT_SEGMENT_PAGES - 1)].fetch);
  return frame ? frame_get_xframe(frame, is64) : nullptr;
}

void* emat_add_fetch(emat_s* map, ThreadState* thread, uint64_t ea, int is64) {
  if (thread && thread->iop) emat_add(map, thread, &thread->iop->fetch);
  return emat_lookup_xframe(map, ea, is64);
}

// ---------------------------------------------------------------------------
// Invalidation.

void emat_invalidate_one(emat_s* map, emat_entry_s** link) {
  if (!map || !link || !*link) return;
  emat_entry_s* entry = *link;
  if (EMAT_ON(EMAT))
    DEBUG_MESSAGE("EMAT", nullptr, nullptr, "emat_invalidate_one: ea = 0x%016llX", static_cast<ull>(entry->ea));
  emat_set_segment(map, entry->ea, nullptr);
  *link = entry->next;
  entry->next = map->free_entries;
  map->free_entries = entry;
}

void emat_invalidate_ea(emat_s* map, uint64_t ea, const char* reason) {
  if (!map) return;
  if (EMAT_ON(EMAT))
    DEBUG_MESSAGE("EMAT", nullptr, nullptr, "emat_invalidate_ea (%s): ea = 0x%016llX", reason ? reason : "",
                  static_cast<ull>(ea & ~0xFFFFFFFull));
  constexpr uint64_t kTerabyte = ~((1ull << 40) - 1);
  emat_entry_s** link = &map->active_entries;
  while (*link) {
    if (((*link)->ea & kTerabyte) == (ea & kTerabyte))
      emat_invalidate_one(map, link);
    else
      link = &(*link)->next;
  }
}

void emat_invalidate_ea_all(emat_s** maps, uint64_t ea, const char* reason) {
  if (!maps) return;
  for (int i = 0; i < EMAT_THREAD_SLOTS; i++) emat_invalidate_ea(maps[i], ea, reason);
}

void emat_invalidate_ea_all(ThreadState* thread, uint64_t ea, const char* reason) {
  if (thread) emat_invalidate_ea_all(thread->emat, ea, reason);
}

void EMAT_INVALIDATE_ALL(emat_s** maps, int leave_zero, const char* reason) {
  if (EMAT_ON(EMAT))
    DEBUG_MESSAGE("EMAT", nullptr, nullptr, "EMAT_INVALIDATE_ALL (%s): leave_zero = %d", reason ? reason : "",
                  leave_zero);
  if (!maps) return;
  for (int i = 0; i < EMAT_THREAD_SLOTS; i++) {
    emat_s* map = maps[i];
    if (!map) continue;
    while (map->active_entries) emat_invalidate_one(map, &map->active_entries);
  }
}

void EMAT_INVALIDATE_ALL(ThreadState* thread, int leave_zero, const char* reason) {
  if (thread) EMAT_INVALIDATE_ALL(thread->emat, leave_zero, reason);
}

void EMAT_TLBIA(ThreadState* thread, const char* reason) {
  if (EMAT_ON(EMAT)) DEBUG_MESSAGE("EMAT", nullptr, thread, "EMAT_TLBIA (%s)", reason ? reason : "");
  GenericMachine* machine = thread ? thread->machine : nullptr;
  if (!machine) {
    if (thread) EMAT_INVALIDATE_ALL(thread, 0, reason);
    return;
  }
  DeviceMgr* devices = machine->devices;
  const int major = devices ? DeviceMgr__GetDeviceMajorNum(devices, "Thread") : -1;
  if (major >= 0) {
    const int count = DeviceMgr__GetDeviceCount(devices, major);
    for (int i = 0; i < count; i++) {
      const int minor = DeviceMgr__GetDeviceIndex(devices, major, i);
      auto* t = static_cast<ThreadState*>(DeviceMgr__GetDevice(devices, major, minor));
      if (t) EMAT_INVALIDATE_ALL(t, 0, reason);
    }
  } else {
    EMAT_INVALIDATE_ALL(thread, 0, reason);
  }
  for (MemoryMap* memory_map = machine->memory_maps; memory_map; memory_map = memory_map->next) {
    if (EMAT_ON(EMAT))
      DEBUG_MESSAGE("EMAT", nullptr, thread, "drop segtab for %s", memory_map->name ? memory_map->name : "");
    segtab_free(memory_map->segment_table);
  }
}

void ZAP(const char* reason, const char* file, int line) {
  emat_region_stats* regions = emat_regions_mutable();
  regions->zaps++;
  if (EMAT_ON(EMAT))
    DEBUG_MESSAGE("EMAT", nullptr, nullptr, "ZAP (%s) %s", reason ? reason : "",
                  Source_Location(file ? file : "", line));
  for (emat_s* map = g_maps; map; map = map->next) emat_free_tables(map);
  segtab_free_all();
  for (GenericMachine* machine = Machine_List; machine; machine = machine->next) {
    for (int i = 0; machine->mcms && i < machine->mcm_count; i++) {
      MCM* mcm = machine->mcms[i];
      if (mcm && mcm->memory_map) ipt_clear(mcm->memory_map->ipt);
    }
  }
  regions->live_at_zap = regions->live;
}

// ---------------------------------------------------------------------------
// Dump.

void emat_dump(emat_s* map, int indent) {
  if (!map) return;
  MESSAGE("\n|%*s%s#%d:", indent, "", emat_context_name(map->context), 0);
  for (emat_entry_s* entry = map->active_entries; entry; entry = entry->next) {
    MESSAGE("\n|%*sea = 0x%016llX", indent + 4, "", static_cast<ull>(entry->ea));
    emat_segment* table = emat_lookup_segment(map, entry->ea);
    if (!table) continue;
    MESSAGE("\n|%*sKNVB_vsid = 0x%016llX", indent + 8, "", static_cast<ull>(table->KNVB_vsid));
    for (uint64_t p = 0; p < EMAT_SEGMENT_PAGES; p++) {
      const emat_page& page = table->pages[p];
      if (!page.store && !page.load && !page.fetch && !page.frame) continue;
      char line[256];
      int n = snprintf(line, sizeof line, "off = 0x%016llX", static_cast<ull>(p << 12));
      auto append = [&](const char* format, auto value) {
        if (n >= 0 && static_cast<size_t>(n) < sizeof line) n += snprintf(line + n, sizeof line - n, format, value);
      };
      if (auto* f = emat_target<frame_s>(page.store)) append(" store_pa = 0x%016llX", static_cast<ull>(f->pa));
      if (page.load) append(" load_ma = <%p>", emat_target<void>(page.load));
      if (auto* f = emat_target<frame_s>(page.fetch)) append(" fetch_pa = 0x%016llX", static_cast<ull>(f->pa));
      if (auto* f = emat_target<frame_s>(page.frame)) append(" frame_pa = 0x%016llX", static_cast<ull>(f->pa));
      MESSAGE("\n|%*s%s", indent + 8, "", line);
    }
  }
}

// Walks the map for the page: the segment table of the address, then its
// page entry and the frame the entry links to.
uint64_t EMAT_LookupPage(emat_s* map, uint64_t ea, uint64_t, uint64_t* ra) {
  emat_segment* segment = map ? emat_lookup_segment(map, ea) : nullptr;
  if (!segment) return 0;
  const emat_page& page = segment->pages[(ea >> 12) & (EMAT_SEGMENT_PAGES - 1)];
  auto* frame = emat_target<frame_s>(page.frame);
  if (!frame) return 0;
  if (ra) *ra = frame->pa + (ea & 0xFFF);
  return reinterpret_cast<uint64_t>(frame->host_page) + (ea & 0xFFF);
}
