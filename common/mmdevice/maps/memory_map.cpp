// Memory maps, map lists and elements, memory clients, the mapped access
// paths and the write log.
#include "common/mmdevice/maps/memory_map.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map_internal.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/watch.h"

// Keeps the address maps of a simulated machine and carries reads, writes, copies and fills to the
// devices mapped there. A client leads through its MCM to a map, whose elements are sorted by
// start address; the element found supplies the callbacks and private data for the access. Host
// addresses of plain RAM pages are cached per map so that later accesses can skip the search.
// Adding or unlinking elements raises MemMap_Layout_Epoch, and a cache filled under an older value
// is emptied before use. Writes may also flush translated code and feed a binary log.
MapList* ALL_MAP_LIST = nullptr;
// Starts at 1 because a new map is zeroed: its ram_epoch of 0 differs from this, so the first
// lookup clears the cache and adopts the current epoch.
uint64_t MemMap_Layout_Epoch = 1;
// Follows g_write_log.on. While it is set, Plain_Ram_Write refuses the page shortcut, so writes
// take the full path where they are recorded.
bool MemMap_Write_Log_On = false;

namespace {

#define MM_TRACE(flag, name, ...)                                  \
  do {                                                             \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(name, nullptr, nullptr, __VA_ARGS__); \
  } while (0)
#define TRACE_MAP(...) MM_TRACE(DEBUG_MEM_MAP, "MEM_MAP", __VA_ARGS__)
#define TRACE_UP(...) MM_TRACE(DEBUG_UP, "UP", __VA_ARGS__)
#define TRACE_CUT(...) MM_TRACE(DEBUG_CUTTHRU, "CUTTHRU", __VA_ARGS__)

constexpr uint64_t PAGE_MASK_4K = ~uint64_t{0xFFF};

const char* Text(const char* s) { return s ? s : ""; }

// Unlinks exactly this element from its list (several may share a name).
void UnlinkElement(MapList* list, MapListElement* element) {
  // Raised before the element goes, so no cached host page can outlive the mapping it came from. A
  // missing element still raises it, which costs only a refill.
  ++MemMap_Layout_Epoch;
  for (MapListElement** p = &list->head; *p; p = &(*p)->next) {
    if (*p == element) {
      *p = element->next;
      element->next = nullptr;
      element->list = nullptr;
      list->count--;
      return;
    }
  }
}

void QuitAndFree(MapListElement* element) {
  // The device's quit gets its private data first, then the plugin hook sees the interface, and
  // the element is freed last. The interface record itself is not freed, since several elements
  // may share it.
  if (element->mmapi && element->mmapi->quit) element->mmapi->quit(element->private_data);
  if (element->mmapi) MemMap_Hooks.plugin.element_quit(element->mmapi);
  MLE_Free(element);
}

MemoryMap* ClientMap(const MemoryClient* client) {
  return client && client->mcm ? MemMap_McmMap(client->mcm) : nullptr;
}

// ---------------------------------------------------------------------------
// RAM page cache.

constexpr uint64_t kPageMask = ~uint64_t{0xFFF};

// The slot is picked by the low 6 bits of the page number, so pages 0x1000 and 0x41000 share slot
// 1 and push each other out. The whole cache is emptied at once when the layout has changed since
// it was filled.
inline MemoryMap::RamPage& RamSlot(MemoryMap* map, uint64_t address) {
  if (map->ram_epoch != MemMap_Layout_Epoch) {
    std::memset(map->ram_pages, 0, sizeof map->ram_pages);
    map->ram_epoch = MemMap_Layout_Epoch;
  }
  return map->ram_pages[(address >> 12) & 63];
}

// The host address of a plain RAM access that stays in one cached page, or
// null: the caller then takes the full path. Debug traces of the RAM device
// and the cycle-level modes' timed accesses keep the full path.
inline char* RamHost(MemoryMap* map, uint64_t address, int length) {
  if (!map) return nullptr;
  RamSlot(map, address);  // empties a cache of an older layout
  return MemMap_Cached_Ram(map, address, length);
}

// Accesses the page shortcuts may serve: untimed (or in a mode that charges
// no latency) and without the RAM device's traces.
inline bool Plain_Ram_Access(int timed, int mode) {
  // The cast to unsigned turns a negative mode into a large number, so a timed access in such a
  // mode takes the full path as well.
  return !(timed && static_cast<unsigned>(mode) > 9) && !DebugFlag_IsOn(DEBUG_MEMREF_CALLS);
}
// The writes they may serve: not where a write flushes translated code
// (the turbo modes) or is logged.
inline bool Plain_Ram_Write(int timed, int mode) {
  return Plain_Ram_Access(timed, mode) && !SimulationMode_IsTurbo(mode) && !MemMap_Write_Log_On;
}

// After a full access served by RAM, remembers the page's host address.
// Only a page that the element alone holds: a search for any of its bytes
// must find this element (an earlier element of the sorted list that
// reaches into the page would answer some of them), and its resolve must
// give the same host page (MemMap_Resolve answers from the cache).
void RamRemember(MemoryMap* map, MapListElement* element, uint64_t address) {
  // Comparing all three callbacks shows that the private data is a sim_memory, which the cast
  // further down depends on.
  if (!element->mmapi || element->mmapi->read != Read_Memory || element->mmapi->write != Write_Memory ||
      element->mmapi->resolve != MEMORY_Resolve)
    return;
  const uint64_t page = address & kPageMask;
  // A page that the element covers only in part stays uncached. An element from 0x1800 to 0x3FFF
  // can have pages 0x2000 and 0x3000 remembered, but not 0x1000.
  if (page < element->start || page + 0xFFF > element->end) return;
  // The overflow element belongs to no list and is turned away here, so addresses it answers are
  // not cached.
  if (!map->list || element->list != map->list) return;
  for (MapListElement* e = map->list->head; e != element; e = e->next)
    if (!e || (e->start <= page + 0xFFF && e->end >= page)) return;
  char* host = MEMORY_HostPage(static_cast<sim_memory*>(element->private_data), page - element->start);
  if (!host) return;
  MemoryMap::RamPage& slot = RamSlot(map, address);
  // Page addresses have 12 zero bits at the bottom. Setting bit 0 keeps the tag of page 0
  // different from the zero tag of an emptied slot.
  slot.tag = page | 1;
  slot.host = host;
}

// The element that may serve an access of `length` bytes at `address`, or
// null. `beyond` tells a found element that the access runs past.
MapListElement* AccessElement(MemoryMap* map, uint64_t address, int length, bool* beyond) {
  *beyond = false;
  MapListElement* element = map ? MemMap_SearchByAddr(map, address) : nullptr;
  if (!element) return nullptr;
  // A length of zero or less counts as one byte. Ends are inclusive, so 8 bytes at 0xFFC have
  // their last byte at 0x1003 and run past an element that ends at 0xFFF.
  uint64_t last = address + static_cast<uint64_t>(length > 0 ? length - 1 : 0);
  // The first test catches an access that wraps past the top of the 64-bit address space, whose
  // last byte would otherwise look like a low address.
  if (last < address || last > element->end) *beyond = true;
  return element;
}

// ---------------------------------------------------------------------------
// Write log.

struct WriteLog {
  int fd = -1;
  std::string path;
  uint32_t blocks = 0;        // records per block
  std::vector<uint8_t> buffer;  // room for blocks + 1 records of 8 bytes
  uint32_t count = 0;         // records buffered
  uint64_t previous = 0;      // cycles at the previous record
  bool on = false;

  // Writes may be partial or interrupted by a signal, so the loop goes on from the bytes already
  // written. After a real failure the remaining records are dropped and the count is still reset,
  // which keeps Append inside the buffer.
  void WriteBuffered() {
    size_t total = size_t{count} * 8;
    size_t done = 0;
    while (done < total) {
      ssize_t n = write(fd, buffer.data() + done, total - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        WARNING(1, "memtrace: writing %s failed: %s", path.c_str(), std::strerror(errno));
        break;
      }
      done += static_cast<size_t>(n);
    }
    count = 0;
  }

  // A record is the address followed by the cycles since the previous record, both 32 bits.
  // Flushing as soon as count reaches blocks leaves room for the next record at every call.
  void Append(uint32_t address, uint32_t cycles) {
    guest::st32(&buffer[size_t{count} * 8], address);
    guest::st32(&buffer[size_t{count} * 8 + 4], cycles);
    if (++count >= blocks) WriteBuffered();
  }

  // The tail that did not fill a block reaches the file too.
  void Close() {
    if (fd >= 0) {
      if (count > 0) WriteBuffered();
      close(fd);
    }
    fd = -1;
    // Only a log that was switched on gives its watch interest back. Close can therefore run
    // repeatedly, from start, stop and the destructor, without unbalancing the count.
    if (on) Watch_Interest(WATCH_EVERY_THREAD, WATCH_WRITE_LOG, -1);
    on = false;
    MemMap_Write_Log_On = false;
    count = 0;
    previous = 0;
    buffer.clear();
    buffer.shrink_to_fit();
  }

  // Runs for the global log at normal program exit, so buffered records reach the file even
  // without an explicit stop.
  ~WriteLog() { Close(); }
};

WriteLog g_write_log;

constexpr uint64_t WRITE_LOG_MAX_GAP = 0x4000000;
constexpr uint32_t WRITE_LOG_FILLER = 0x3FFFFFF;

// Stores time as the difference from the previous record. Only the low 32 bits of the address are
// kept.
void WriteLog_Record(GenericMachine* machine, uint64_t address) {
  tsim* sim = machine ? MemMap_MachineTsim(machine) : nullptr;
  uint64_t now = 0;
  if (!sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
  } else {
    now = MemMap_MachineBaseCycles(machine);
  }
  WriteLog& log = g_write_log;
  // Long pauses are split into filler records with address 0. With 0x4000001 cycles since the last
  // record, one filler takes 0x3FFFFFF and the real record carries the remaining 2; a gap of
  // exactly 0x4000000 needs no filler.
  while (now - log.previous > WRITE_LOG_MAX_GAP) {
    log.Append(0, WRITE_LOG_FILLER);
    log.previous += WRITE_LOG_FILLER;
  }
  log.Append(static_cast<uint32_t>(address), static_cast<uint32_t>(now - log.previous));
  log.previous = now;
}

// ---------------------------------------------------------------------------
// Element printing.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string FormatElement(const char* format, const char* name, uint64_t start, uint64_t end,
                          const char* description) {
  char small[256];
  // snprintf returns the full length even when it had to cut the text, so a long result is
  // formatted a second time into a string of the right size. The format has to take a string, two
  // unsigned long long values and another string, in that order.
  int n = std::snprintf(small, sizeof small, format, name, static_cast<unsigned long long>(start),
                        static_cast<unsigned long long>(end), description);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, name, static_cast<unsigned long long>(start),
                static_cast<unsigned long long>(end), description);
  // Drops the extra byte that held snprintf's terminator.
  text.resize(static_cast<size_t>(n));
  return text;
}
#pragma GCC diagnostic pop

}  // namespace

const char* MCM_QualifyName(MCM* mcm, const char* name) {
  // The buffer is shared by all calls, so a result must be used or copied before the next one;
  // names over 255 characters are cut. With fewer than two MCMs the caller's own pointer comes
  // back, even when it is null.
  static char buffer[256];
  if (!mcm || !mcm->machine || mcm->machine->number_of_MCMs < 2) return name;
  snprintf(buffer, sizeof buffer, "%s:%s", mcm->name ? mcm->name : "", name ? name : "");
  return buffer;
}

// ---------------------------------------------------------------------------
// Interface records.

MMAPIentry_s* MMAPIentry_New(MCM* mcm) {
  // The record is zeroed, so callbacks that are not filled in stay null. The map code tests init,
  // quit, read, write and resolve for null before calling them.
  return static_cast<MMAPIentry_s*>(
      Tracked_Calloc(sizeof(MMAPIentry_s), sizeof(MMAPIentry_s), "MMAPIentry_s", __FILE__, __LINE__));
}

// ---------------------------------------------------------------------------
// Lists and elements.

MapList* MapList_Init(const char* name) {
  auto* list = static_cast<MapList*>(Tracked_Calloc(sizeof(MapList), sizeof(MapList), "MapList", __FILE__, __LINE__));
  if (!list) return nullptr;
  list->name = Tracked_Strdup(Text(name), __FILE__, __LINE__);
  TRACE_MAP("MapList_Init(%s)", list->name);
  TRACE_MAP("Add %s to ALL_MAP_LIST", list->name);
  // New lists go to the front, so MapList_DumpAll prints the newest first.
  list->next = ALL_MAP_LIST;
  ALL_MAP_LIST = list;
  return list;
}

void MapList_Show(MapList* list) {
  if (!list) return;
  for (MapListElement* e = list->head; e; e = e->next)
    MESSAGE("%s: start: 0x%016llX, end: 0x%016llX\n", e->name, static_cast<unsigned long long>(e->start),
            static_cast<unsigned long long>(e->end));
}

// Neither elements nor the overflow element are released here. MapList_Quit_All is the call that
// ends the devices first, or MapList_Clear when their private data must survive.
void MapList_Delete(MapList* list) {
  if (!list) return;
  if (list->head) {
    WARNING(2, "deleting non-empty maplist: %s", list->name);
    MapList_Show(list);
    // The elements outlive the list; they must not point at it.
    for (MapListElement* e = list->head; e; e = e->next) e->list = nullptr;
  }
  TRACE_MAP("Remove %s from ALL_MAP_LIST", list->name);
  bool found = false;
  for (MapList** p = &ALL_MAP_LIST; *p; p = &(*p)->next) {
    if (*p == list) {
      *p = list->next;
      found = true;
      break;
    }
  }
  if (!found) FATAL_ERROR(__FILE__, __LINE__, "maplist '%s' missing from global map list", list->name);
  Tracked_Free(list->name, __FILE__, __LINE__);
  Tracked_Free(list, __FILE__, __LINE__);
}

MapListElement* MLE_New(const char* name) {
  auto* e = static_cast<MapListElement*>(
      Tracked_Calloc(sizeof(MapListElement), sizeof(MapListElement), "MapListElement", __FILE__, __LINE__));
  if (!e) INTERNAL_ERROR(__FILE__, __LINE__, "Too many mapped devices");
  e->name = Tracked_Strdup(Text(name), __FILE__, __LINE__);
  e->print = MLE_DefaultPrint;
  e->description = Tracked_Strdup("", __FILE__, __LINE__);
  // The default printer reads this pointer as a string. It aliases description, which MLE_Free
  // releases once through its own field; print_data is not freed.
  e->print_data = e->description;
  TRACE_MAP("MLE_New(%s)", e->name);
  return e;
}

// The range end is inclusive and the element starts out active. It still belongs to no list, so
// the caller has to add it or free it.
MapListElement* MLE_Create(const char* name, MMAPIentry_s* mmapi, uint64_t start, uint64_t end,
                           void* private_data) {
  MapListElement* e = MLE_New(name);
  e->mmapi = mmapi;
  e->start = start;
  e->end = end;
  e->private_data = private_data;
  e->active = 1;
  return e;
}

void MLE_Free(MapListElement* element) {
  if (!element) return;
  TRACE_MAP("MLE_Free(%s)", element->name);
  Tracked_Free(element->name, __FILE__, __LINE__);
  Tracked_Free(element->description, __FILE__, __LINE__);
  Tracked_Free(element, __FILE__, __LINE__);
}

// Keeps the list ordered by start. An element whose start equals an existing one goes behind it,
// and since searches take the first hit, the older element keeps answering where both overlap.
void MapList_Add_Element(MapList* list, MapListElement* element) {
  if (!list || !element) return;
  ++MemMap_Layout_Epoch;
  TRACE_MAP("MapList_Add_Element(%s) to %s at 0x%016llX,0x%016llX", element->name, list->name,
            static_cast<unsigned long long>(element->start), static_cast<unsigned long long>(element->end));
  if (!list->head || element->start < list->head->start) {
    element->next = list->head;
    list->head = element;
  } else {
    MapListElement* after = list->head;
    while (after->next && after->next->start <= element->start) after = after->next;
    element->next = after->next;
    after->next = element;
  }
  list->count++;
  element->list = list;
}

// The element enters the list inactive with the range 0 to 0. The caller gives it a place with
// MLE_set_range and then calls MLE_Activate, which makes it count in later overlap checks.
MapListElement* MapList_NewElement(MapList* list, const char* name, void* private_data) {
  MapListElement* e = MLE_New(name);
  e->private_data = private_data;
  MapList_Add_Element(list, e);
  return e;
}

// Only unlinks the first element of that name and hands it to the caller, who must free it; the
// device's quit is not run.
MapListElement* MapList_Delete_Element(MapList* list, const char* name) {
  MapListElement* e = MapList_FindByName(list, name);
  if (!e) return nullptr;
  TRACE_MAP("MapList_Delete_Element(%s) from %s", e->name, list->name);
  UnlinkElement(list, e);
  return e;
}

MapListElement* MapList_Search(MapList* list, uint64_t address) {
  if (!list) return nullptr;
  for (MapListElement* e = list->head; e; e = e->next)
    if (e->start <= address && address <= e->end) return e;
  // The overflow element answers whatever no other element holds, without a look at its own range.
  // With one set, no address of the list counts as unmapped.
  return list->overflow;
}

MapListElement* MapList_First(MapList* list) { return list ? list->head : nullptr; }

MapListElement* MapList_FindByName(MapList* list, const char* name) {
  if (!list || !name) return nullptr;
  for (MapListElement* e = list->head; e; e = e->next)
    if (std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

void* MapList_Define(MapList* list, ConfigObject* config, GLOBAL_CONFIG* global, const char* name,
                     MMAPIentry_s* mmapi, uint64_t start, uint64_t end, void* private_data) {
  // Private data supplied by the caller takes the place of init. Unlike MemMap_Define, this adds
  // the element without checking for a duplicate name or an overlap.
  if (!private_data && mmapi && mmapi->init) private_data = mmapi->init(name, config, global, start, end);
  MapList_Add_Element(list, MLE_Create(name, mmapi, start, end, private_data));
  return private_data;
}

void* MemMap_Define_Overflow(MapList* list, ConfigObject* config, GLOBAL_CONFIG* global, const char* name,
                             MMAPIentry_s* mmapi, uint64_t start, uint64_t end) {
  if (!list) return nullptr;
  void* private_data = mmapi && mmapi->init ? mmapi->init(name, config, global, start, end) : nullptr;
  // A list has one overflow element; a replaced one is released.
  ++MemMap_Layout_Epoch;
  // The replacement's init has already run at this point, so for a short time both devices exist.
  if (list->overflow) QuitAndFree(list->overflow);
  list->overflow = MLE_Create(name, mmapi, start, end, private_data);
  return private_data;
}

// Returns 1 only for a null list or an active element with the same name and range, meaning there
// is nothing to add. A real overlap just warns and returns 0: a new 0x1800 to 0x27FF against
// 0x1000 to 0x1FFF is reported and the caller carries on.
int MapList_CheckOverlap(MapList* list, const char* name, uint64_t start, uint64_t end) {
  if (!list) return 1;
  for (MapListElement* e = list->head; e; e = e->next) {
    if (!e->active || !(start <= e->end && end >= e->start)) continue;
    if (e->start == start && e->end == end && name && std::strcmp(e->name, name) == 0) return 1;
    WARNING(1, "Address overlap between previous %s (0x%016llX,0x%016llX) and new %s (0x%016llX,0x%016llX)",
            e->name, static_cast<unsigned long long>(e->start), static_cast<unsigned long long>(e->end), Text(name),
            static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  }
  return 0;
}

void MLE_set_range(MapListElement* element, uint64_t start, uint64_t size) {
  if (!element) return;
  // The end is inclusive: start 0x1000 with size 0x100 gives 0x10FF.
  uint64_t end = start + size - 1;
  TRACE_MAP("MLE_set_range, name = %s, (0x%016llX to 0x%016llX)", element->name,
            static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  MapList* list = element->list;
  // The order of the list depends on start, so the element leaves before its range changes and is
  // inserted again afterwards. Being off the list also keeps the overlap check from comparing it
  // with itself.
  if (list) UnlinkElement(list, element);
  element->start = start;
  element->end = end;
  if (list) {
    if (element->active) MapList_CheckOverlap(list, element->name, start, end);
    MapList_Add_Element(list, element);
  }
}

void MLE_Activate(MapListElement* element) {
  if (!element || element->active) return;
  MapList* list = element->list;
  if (list) {
    // The element is in its own list; it is not yet active, so the check
    // does not see it.
    MapList_CheckOverlap(list, element->name, element->start, element->end);
  }
  element->active = 1;
}

void MapList_Quit_All(MapList* list) {
  if (!list) return;
  TRACE_MAP("MapList_Quit_All(%s)", list->name);
  while (MapListElement* e = list->head) {
    // Each element is off the list before its quit runs, and the head is read afresh every round,
    // so the loop holds no pointer to a freed element.
    UnlinkElement(list, e);
    QuitAndFree(e);
  }
  if (MapListElement* overflow = list->overflow) {
    list->overflow = nullptr;
    QuitAndFree(overflow);
  }
}

// Frees the elements without calling their quit routines, so private data stays with whoever made
// it. The overflow element is kept.
void MapList_Clear(MapList* list) {
  if (!list) return;
  TRACE_MAP("MapList_Clear(%s)", list->name);
  while (MapListElement* e = list->head) {
    UnlinkElement(list, e);
    MLE_Free(e);
  }
}

void MLE_DefaultPrint(Tcl_Interp* interp, const char* format, const char* name, uint64_t start, uint64_t end,
                      void* print_data) {
  if (!interp || !format) return;
  std::string text = FormatElement(format, Text(name), start, end, Text(static_cast<const char*>(print_data)));
  Tcl_AppendResult(interp, text.c_str(), static_cast<char*>(nullptr));
}

void MLE_SetPrint(MapListElement* element, MLE_PrintFn print, void* print_data) {
  if (!element) return;
  element->print = print ? print : MLE_DefaultPrint;
  // Going back to the default printer also restores the description, because that printer would
  // treat other data as a string.
  element->print_data = print ? print_data : element->description;
}

void MapList_Print(MapList* list, Tcl_Interp* interp, const char* format) {
  if (!list) return;
  for (MapListElement* e = list->head; e; e = e->next)
    if (e->print) e->print(interp, format, e->name, e->start, e->end, e->print_data);
}

void MapList_DumpAll(Tcl_Interp* interp, const char* prefix, const char* format) {
  size_t prefix_length = prefix ? std::strlen(prefix) : 0;
  for (MapList* list = ALL_MAP_LIST; list; list = list->next) {
    // The prefix is compared without regard to case; a null or empty one selects every list.
    if (prefix_length && strncasecmp(list->name, prefix, prefix_length) != 0) continue;
    Tcl_AppendResult(interp, "LIST: ", list->name, static_cast<char*>(nullptr));
    if (list->overflow) Tcl_AppendResult(interp, " (Overflow: ", list->overflow->name, ")", static_cast<char*>(nullptr));
    Tcl_AppendResult(interp, "\n", static_cast<char*>(nullptr));
    MapList_Print(list, interp, format);
    Tcl_AppendResult(interp, "\n", static_cast<char*>(nullptr));
  }
}

// ---------------------------------------------------------------------------
// Maps and clients.

MemoryMap* MemMap_New(MCM* mcm, const char* name) {
  auto* map =
      static_cast<MemoryMap*>(Tracked_Calloc(sizeof(MemoryMap), sizeof(MemoryMap), "MemoryMap", __FILE__, __LINE__));
  if (!map) return nullptr;
  const char* mcm_name = mcm ? Text(MemMap_McmName(mcm)) : "<null>";
  if (name) {
    map->name = Tracked_Strdup(name, __FILE__, __LINE__);
  } else {
    std::string text = std::string("MemoryMap for ") + mcm_name;
    map->name = Tracked_Strdup(text.c_str(), __FILE__, __LINE__);
  }
  TRACE_UP("MemMap_New for %s (part of %s)", map->name, mcm_name);
  map->mcm = mcm;
  map->list = MapList_Init(map->name);
  map->ipt = MemMap_Hooks.ea_map.ipt_new(map);
  map->segment_table = MemMap_Hooks.ea_map.segtab_new();
  return map;
}

MemoryMap* MemMap_Attach(MCM* mcm) {
  GenericMachine* machine = mcm ? MemMap_McmMachine(mcm) : nullptr;
  if (!machine) return MemMap_New(mcm, nullptr);
  MemoryMap** head = MemMap_MachineMapList(machine);
  // When the machine shares maps, the first map serves all its MCMs and its mcm field still names
  // the one that created it.
  if (MemMap_MachineSharedMaps(machine) && *head) return *head;
  MemoryMap* map = MemMap_New(mcm, nullptr);
  if (!map) return nullptr;
  TRACE_UP("Link MemoryMap %s into MemoryMap_List", map->name);
  map->next = *head;
  *head = map;
  // Without a tsim the gate is not initialized. gate_ready records this, and both FillGate and
  // MemMap_Free test it before touching the gate.
  if (tsim* sim = MemMap_MachineTsim(machine)) {
    gate_init(&map->gate, sim, 1);
    map->gate_ready = 1;
  }
  return map;
}

// Call MemMap_DeleteAll first when devices are still mapped: the list's deletion only warns about
// leftover elements and does not run their quit routines.
void MemMap_Free(MemoryMap* map) {
  if (!map) return;
  MapList_Delete(map->list);
  if (map->ipt) MemMap_Hooks.ea_map.ipt_free(map->ipt);
  if (map->gate_ready) gate_cleanup(&map->gate);
  Tracked_Free(map->name, __FILE__, __LINE__);
  Tracked_Free(map, __FILE__, __LINE__);
}

void MemMap_DeleteAll(MemoryMap* map) {
  if (!map || !map->list) return;
  TRACE_MAP("Delete All entries in memory map %s", map->name);
  while (map->list->head) MemMap_Delete(map, map->list->head->name);
  // The overflow agent is a device of the map too: its quit runs with the rest.
  if (MapListElement* overflow = map->list->overflow) {
    map->list->overflow = nullptr;
    QuitAndFree(overflow);
  }
}

MemoryClient* MemoryClientCreate(void* owner, MCM* mcm, const char* name, uint64_t kind) {
  auto* client = static_cast<MemoryClient*>(
      Tracked_Calloc(sizeof(MemoryClient), sizeof(MemoryClient), "MemoryClient", __FILE__, __LINE__));
  if (!client) return nullptr;
  client->kind = kind;
  client->name = Tracked_Strdup(Text(name), __FILE__, __LINE__);
  client->owner = owner;
  client->mcm = mcm;
  TRACE_UP("MemoryClientCreate for %s (part of %s)", client->name, mcm ? Text(MemMap_McmName(mcm)) : "<null>");
  if (MemoryMap* map = mcm ? MemMap_McmMap(mcm) : nullptr) {
    // Clients are linked at the front of the map's chain. If the MCM has no map yet, the client is
    // created unlinked.
    client->next = map->clients;
    map->clients = client;
  }
  return client;
}

void MemoryClientDelete(MCM* mcm, MemoryClient* client) {
  if (!client) return;
  const char* mcm_name = mcm ? Text(MemMap_McmName(mcm)) : "<null>";
  TRACE_UP("MemoryClientDelete for %s (part of %s)", client->name, mcm_name);
  MemoryMap* map = mcm ? MemMap_McmMap(mcm) : nullptr;
  if (map) {
    MemoryClient** p = &map->clients;
    while (*p && *p != client) p = &(*p)->next;
    if (!*p) {
      WARNING(1, "MemoryClientDelete for MCM %s, client %s failed.  Client not found on mcm clients list.",
              mcm_name, client->name);
      // A client missing from the chain is not freed, so the caller's pointer stays valid after
      // the warning.
      return;
    }
    *p = client->next;
  }
  // A client made without a map was never linked.
  Tracked_Free(client->name, __FILE__, __LINE__);
  Tracked_Free(client, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Map-level operations.

void* MemMap_Define(MCM* mcm, const char* name, MMAPIentry_s* mmapi, uint64_t start, uint64_t end,
                    void* private_data) {
  MemoryMap* map = mcm ? MemMap_McmMap(mcm) : nullptr;
  if (!map) {
    WARNING(1, "MemMap_Define(%s): the MCM has no memory map", Text(name));
    return nullptr;
  }
  GenericMachine* machine = MemMap_McmMachine(mcm);
  if (MEMORY_SingleChunk && machine) {
    uint32_t shift = MemMap_MachineRegionShift(machine);
    // Shifting a 64-bit value by 64 or more is undefined, so such a shift selects region 0. A
    // start that is not exactly the beginning of an existing region is refused without a warning.
    uint64_t region = shift < 64 ? start >> shift : 0;
    if (region >= static_cast<uint64_t>(MemMap_MachineRegionCount(machine)) ||
        MemMap_MachineRegionStart(machine, static_cast<int>(region)) != start)
      return nullptr;
  }
  MapList* list = map->list;
  TRACE_MAP("[%s] MemMap_Define(%s, 0x%016llX to 0x%016llX)", list->name, Text(name),
            static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  if (MapListElement* same = MapList_FindByName(list, name)) {
    // Defining the same name and range again is harmless and returns the first device's data
    // without a second init. The same name with another range only warns, and the new element is
    // still added.
    if (same->start == start && same->end == end) return same->private_data;
    WARNING(1, "Duplicate device name already exists: %s: 0x%016llX to 0x%016llX and %s: 0x%016llX to 0x%016llX",
            same->name, static_cast<unsigned long long>(same->start), static_cast<unsigned long long>(same->end),
            Text(name), static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  }
  // A result of 1 remains possible after the name lookup, which sees only the first element of
  // that name; a later one may have exactly this range.
  if (MapList_CheckOverlap(list, name, start, end) == 1) {
    MapListElement* found = MapList_Search(list, start);
    return found ? found->private_data : nullptr;
  }
  if (!private_data && mmapi && mmapi->init) {
    TRACE_MAP("[%s] MemMap_Init(%s)", list->name, Text(name));
    TRACE_UP("MemMap_Init(%s)", Text(name));
    private_data = mmapi->init(name, machine ? MemMap_MachineConfig(machine) : nullptr,
                               machine ? MemMap_MachineGlobalConfig(machine) : nullptr, start, end);
  }
  MapList_Add_Element(list, MLE_Create(name, mmapi, start, end, private_data));
  // Null is also the normal result for a device without private data, so it does not prove that
  // the definition failed.
  return private_data;
}

// The name may be the element's own string, as when MemMap_DeleteAll passes the head's name. It
// must not be used once QuitAndFree has released the element.
void MemMap_Delete(MemoryMap* map, const char* name) {
  MapListElement* e = map ? MapList_Delete_Element(map->list, name) : nullptr;
  if (!e) {
    WARNING(1, "1: Delete undefined memory mapped region for %s", Text(name));
    return;
  }
  TRACE_UP("MemMap_Delete %s from memory_map %s", e->name, map->name);
  QuitAndFree(e);
}

MapListElement* MemMap_SearchByAddr(MemoryMap* map, uint64_t address) {
  MapListElement* e = map ? MapList_Search(map->list, address) : nullptr;
  if (!e) TRACE_MAP("MemMap_SearchByAddr(0x%016llX) is NOT valid", static_cast<unsigned long long>(address));
  return e;
}

MapListElement* MemMap_SearchByName(MemoryMap* map, const char* name) {
  MapListElement* e = map ? MapList_FindByName(map->list, name) : nullptr;
  if (!e) TRACE_MAP("MemMap_SearchByName(%s) is NOT valid", Text(name));
  return e;
}

uint64_t MemMap_StartByName(MemoryMap* map, const char* name) {
  MapListElement* e = map ? MapList_FindByName(map->list, name) : nullptr;
  if (!e) {
    TRACE_MAP("MemMap_StartByName(%s) is NOT valid", Text(name));
    // Also the true start of a region mapped at 0, so the result alone cannot tell a missing name
    // from that region.
    return 0;
  }
  return e->start;
}

uint64_t MemMap_EndByName(MemoryMap* map, const char* name) {
  MapListElement* e = map ? MapList_FindByName(map->list, name) : nullptr;
  if (!e) {
    TRACE_MAP("MemMap_EndByName(%s) is NOT valid", Text(name));
    return 0;
  }
  return e->end;
}

int MemMap_AddrIsMapped(MemoryMap* map, uint64_t address) { return MemMap_SearchByAddr(map, address) ? 1 : 0; }

IPT* MemMap_IptForAddr(MemoryMap* map, uint64_t address) {
  // A null map finds no element, so the map is not dereferenced in that case.
  return MemMap_SearchByAddr(map, address) ? map->ipt : nullptr;
}

void MemMap_WarnIfCached(MCM* mcm, const char* name, int line) {
  GenericMachine* machine = mcm ? MemMap_McmMachine(mcm) : nullptr;
  if (machine && MemMap_MachineMode(machine) > 6) WARNING(1, "%s-%d called when cache is enabled.", Text(name), line);
}

// ---------------------------------------------------------------------------
// Accesses.

namespace {

// The host address of the plain RAM page holding `address` (4 KB aligned),
// remembered as MemMap_RamPage_Fill does, or null.
char* Ram_Page_Host(MemoryMap* map, uint64_t address) {
  if (!map) return nullptr;
  const uint64_t page = address & kPageMask;
  if (char* host = RamHost(map, page, 8)) return host;
  MapListElement* e = MemMap_SearchByAddr(map, page);
  if (!e) return nullptr;
  // RamRemember may decline, for example for a device or a partly covered page. The second lookup
  // then finds nothing and the caller takes the slow path.
  RamRemember(map, e, page);
  return RamHost(map, page, 8);
}

}  // namespace

// The result points at the start of the 4 KB page, not at the address itself; the caller adds
// address & 0xFFF.
const char* MemMap_RamPage_Fill(MemoryClient* client, uint64_t address) {
  return Ram_Page_Host(ClientMap(client), address);
}

int Read_Memory_Reg(MemoryClient* client, uint64_t address, int length, uint64_t* value, uint32_t kind,
                    int timed) {
  MemoryMap* map = ClientMap(client);
  // The client must not be null from here on, although ClientMap accepts one.
  GenericMachine* machine = MemMap_McmMachine(client->mcm);
  int mode = machine ? MemMap_MachineMode(machine) : 0;
  const bool plain = Plain_Ram_Access(timed, mode);
  if (plain) {
    if (const char* host = RamHost(map, address, length)) {
      if (value) *value = guest::ld(host, static_cast<unsigned>(length));
      return 1;
    }
  }
  bool beyond;
  MapListElement* e = AccessElement(map, address, length, &beyond);
  if (!e) {
    // Untimed reads of unmapped addresses fail quietly with 0, while the write path warns in both
    // cases.
    if (timed)
      WARNING(2, "Read_Memory_Reg: Unknown address: 0x%016llX, length=%d", static_cast<unsigned long long>(address),
              length);
    return 0;
  }
  if (beyond) {
    if (timed)
      WARNING(2, "Read_Memory_Reg (2): Unknown address: 0x%016llX, length=%d",
              static_cast<unsigned long long>(address), length);
    return 0;
  }
  // Status starts at 0 and a device sets it to report a rejected access. The device sees an offset
  // from the element's start, not the full address.
  MemMapAccess access{kind, 0, client};
  int device_timed = timed && static_cast<unsigned>(mode) > 9 ? 1 : 0;
  int result = e->mmapi && e->mmapi->read
                   ? e->mmapi->read(&access, e->private_data, address - e->start, value, length, device_timed)
                   : 0;
  // Only a clean success fills the cache. RamRemember then makes sure that the element really is
  // plain RAM.
  if (result && plain && !access.status) RamRemember(map, e, address);
  if (access.status && machine && MemMap_MachinePhantomMmio(machine)) {
    // With phantom MMIO a rejected read returns the value last kept by a rejected write on the
    // same MCM, and both count as successful.
    if (value) *value = *MemMap_McmPhantom(client->mcm);
    return 1;
  }
  return result;
}

int Write_Mapped_Memory_Reg(MemoryClient* client, uint64_t address, int length, uint64_t value, uint32_t kind,
                            int timed) {
  MemoryMap* map = ClientMap(client);
  GenericMachine* machine = MemMap_McmMachine(client->mcm);
  int mode = machine ? MemMap_MachineMode(machine) : 0;
  // Turbo modes flush translated code and the write log records every
  // write: those keep the full path.
  const bool turbo = SimulationMode_IsTurbo(mode);
  const bool plain = Plain_Ram_Write(timed, mode);
  // The shortcut returns before the flush and the log below, which is why Plain_Ram_Write excludes
  // turbo modes and an active log.
  if (plain) {
    if (char* host = RamHost(map, address, length)) {
      guest::st(host, static_cast<unsigned>(length), value);
      return 1;
    }
  }
  bool beyond;
  MapListElement* e = AccessElement(map, address, length, &beyond);
  if (!e) {
    WARNING(2, "Write_Mapped_Memory_Reg: Unknown address: 0x%016llX, length=%d",
            static_cast<unsigned long long>(address), length);
    return 0;
  }
  if (beyond) {
    WARNING(2, "Write_Mapped_Memory_Reg (2): Unknown address: 0x%016llX, length=%d",
            static_cast<unsigned long long>(address), length);
    return 0;
  }
  MemMapAccess access{kind, 0, client};
  int device_timed = timed && static_cast<unsigned>(mode) > 9 ? 1 : 0;
  int result = e->mmapi && e->mmapi->write
                   ? e->mmapi->write(&access, e->private_data, address - e->start, value, length, device_timed)
                   : 0;
  if (result && plain && !access.status) RamRemember(map, e, address);
  if (turbo) {
    // Translated code of every page the write touched is stale.
    uint64_t last_page = (address + static_cast<uint64_t>(length > 0 ? length - 1 : 0)) & PAGE_MASK_4K;
    // A write of 8 bytes at 0x1FFC flushes pages 0x1000 and 0x2000. Stopping on equality also ends
    // the loop when the last page is the top one, where adding 0x1000 would wrap to 0.
    for (uint64_t page = address & PAGE_MASK_4K;; page += 0x1000) {
      MemMap_Hooks.turbo.flush_pa(page, map->ipt, map);
      if (page == last_page) break;
    }
  }
  // Unmapped writes returned earlier and are not logged; a write that the device refused is.
  if (g_write_log.on) WriteLog_Record(machine, address);
  if (access.status && machine && MemMap_MachinePhantomMmio(machine)) {
    *MemMap_McmPhantom(client->mcm) = value;
    result = 1;
  }
  return result;
}

// Copies page by page: RAM pages with memcpy, anything else one byte at a time through the device.
// Bytes that cannot be read become 0 and the copy goes on.
void PA_copy_buffer_directly_from(MemoryClient* client, uint64_t address, void* buffer, int64_t length,
                                  int timed) {
  TRACE_CUT("PA_copy_buffer_directly_from [addr=0x%016llX, length=%d]", static_cast<unsigned long long>(address),
            static_cast<int>(length));
  auto* bytes = static_cast<uint8_t*>(buffer);
  MemoryMap* map = ClientMap(client);
  GenericMachine* machine = MemMap_McmMachine(client->mcm);
  const bool plain = Plain_Ram_Access(timed, machine ? MemMap_MachineMode(machine) : 0);
  for (int64_t done = 0; done < length;) {
    const uint64_t at = address + static_cast<uint64_t>(done);
    // A chunk stops at the page boundary because a host address covers just one page. For 0x30
    // bytes at 0x1FF0 the chunks are 0x10 and then 0x20.
    const int64_t chunk = std::min<int64_t>(length - done, static_cast<int64_t>(0x1000 - (at & 0xFFF)));
    if (const char* host = plain ? Ram_Page_Host(map, at) : nullptr) {
      std::memcpy(bytes + done, host + (at & 0xFFF), static_cast<size_t>(chunk));
    } else {
      for (int64_t i = 0; i < chunk; i++) {
        uint64_t v = 0;
        if (!Read_Memory_Reg(client, at + static_cast<uint64_t>(i), 1, &v, 0, timed)) v = 0;
        bytes[done + i] = static_cast<uint8_t>(v);
      }
    }
    done += chunk;
  }
}

void PA_copy_buffer_directly_to(MemoryClient* client, uint64_t address, const void* buffer, int64_t length,
                                int timed) {
  TRACE_CUT("PA_copy_buffer_directly_to [addr=0x%016llX, length=%d]", static_cast<unsigned long long>(address),
            static_cast<int>(length));
  auto* bytes = static_cast<const uint8_t*>(buffer);
  MemoryMap* map = ClientMap(client);
  GenericMachine* machine = MemMap_McmMachine(client->mcm);
  const bool plain = Plain_Ram_Write(timed, machine ? MemMap_MachineMode(machine) : 0);
  for (int64_t done = 0; done < length;) {
    const uint64_t at = address + static_cast<uint64_t>(done);
    const int64_t chunk = std::min<int64_t>(length - done, static_cast<int64_t>(0x1000 - (at & 0xFFF)));
    if (char* host = plain ? Ram_Page_Host(map, at) : nullptr) {
      std::memcpy(host + (at & 0xFFF), bytes + done, static_cast<size_t>(chunk));
    } else {
      for (int64_t i = 0; i < chunk; i++)
        Write_Mapped_Memory_Reg(client, at + static_cast<uint64_t>(i), 1, bytes[done + i], 0, timed);
    }
    done += chunk;
  }
}

void PA_copy_memory_directly_to_memory(MemoryClient* client, uint64_t destination, uint64_t source,
                                       int64_t length, int timed) {
  TRACE_CUT("PA_copy_memory_directly_to_memory [dst=0x%016llX, src=0x%016llX, length=%d]",
            static_cast<unsigned long long>(destination), static_cast<unsigned long long>(source),
            static_cast<int>(length));
  if (length <= 0) return;
  auto copy_byte = [&](uint64_t i) {
    uint64_t v = 0;
    if (!Read_Memory_Reg(client, source + i, 1, &v, 0, timed)) v = 0;
    Write_Mapped_Memory_Reg(client, destination + i, 1, v, 0, timed);
  };
  // Overlapping ranges: a destination above the source is copied from the
  // end so that no source byte is overwritten before it is read.
  uint64_t n = static_cast<uint64_t>(length);
  // Copying 8 bytes from 0x100 to 0x104 runs from the last byte down, because going up would
  // overwrite 0x104 before it was read. The subtraction is evaluated only for a higher
  // destination, so it cannot wrap.
  if (destination > source && destination - source < n) {
    for (uint64_t i = n; i-- > 0;) copy_byte(i);
  } else {
    for (uint64_t i = 0; i < n; i++) copy_byte(i);
  }
}

namespace {

// The fills hold the map's gate. Outside a job (a command between runs) no
// job can hold it, so it is only taken when free.
struct FillGate {
  tsim_gate* gate = nullptr;
  explicit FillGate(MemoryMap* map) {
    if (!map || !map->gate_ready) return;
    // Inside a job gate_enter gets the gate before the fill starts. Elsewhere a gate that is taken
    // is left alone and the fill goes ahead without it.
    if (tsim_current_job()) {
      gate_enter(&map->gate);
      gate = &map->gate;
    } else if (gate_try_enter(&map->gate)) {
      gate = &map->gate;
    }
  }
  ~FillGate() {
    if (gate) gate_leave(gate);
  }
  // A copy would leave the gate a second time in its destructor, so copying is ruled out.
  FillGate(const FillGate&) = delete;
  FillGate& operator=(const FillGate&) = delete;
};

void RevokeReservations(MemoryClient* client, MemoryMap* map, uint64_t address) {
  if (!map || map->reservations <= 0) return;
  GenericMachine* machine = MemMap_McmMachine(client->mcm);
  int mode = machine ? MemMap_MachineMode(machine) : 0;
  if (mode >= 0 && mode <= 9) MemMap_Hooks.processor.reservation_kill_others(client->mcm, client, address);
}

}  // namespace

void MemMap_ClearMemory(MemoryClient* client, uint64_t address, uint32_t length, int timed) {
  TRACE_CUT("PA_clear_memory [addr=0x%016llX, length=%d]", static_cast<unsigned long long>(address),
            static_cast<int>(length));
  MemoryMap* map = ClientMap(client);
  // Taken before reservations are revoked and held until the function returns, so revocation and
  // fill fall under one hold of the gate.
  FillGate hold(map);
  RevokeReservations(client, map, address);
  uint64_t a = address;
  uint32_t remaining = length;
  // A length of 19 gives two stores of 8 bytes and three of 1. Each is an ordinary mapped write,
  // with its own flush or log record where the mode calls for one.
  for (; remaining >= 8; remaining -= 8, a += 8) Write_Mapped_Memory_Reg(client, a, 8, 0, 0, timed);
  for (; remaining > 0; remaining--, a++) Write_Mapped_Memory_Reg(client, a, 1, 0, 0, timed);
}

void MemMap_SetMemory(MemoryClient* client, uint64_t address, uint32_t length, uint8_t byte, int timed) {
  TRACE_CUT("PA_set_memory_to %d [addr=0x%016llX, length=%d]", byte, static_cast<unsigned long long>(address),
            static_cast<int>(length));
  MemoryMap* map = ClientMap(client);
  FillGate hold(map);
  RevokeReservations(client, map, address);
  // Stores single bytes, so a device sees one write per byte and an active log gets one record for
  // each.
  for (uint32_t i = 0; i < length; i++) Write_Mapped_Memory_Reg(client, address + i, 1, byte, 0, timed);
}

char* MemMap_Resolve(MemoryClient* client, uint64_t address) {
  uint64_t page = address & PAGE_MASK_4K;
  // A cached RAM page is the host page the RAM element's resolve gives.
  if (char* host = RamHost(ClientMap(client), page, 8)) return host;
  MapListElement* e = MemMap_SearchByAddr(ClientMap(client), page);
  if (!e) return nullptr;
  if (!e->mmapi || !e->mmapi->resolve) {
    WARNING(1, "resolve is null for %s", e->name);
    return nullptr;
  }
  return e->mmapi->resolve(e->private_data, page - e->start);
}

// ---------------------------------------------------------------------------
// Write log.

int MemWriteLog_Start(const char* path, int blocks) {
  WriteLog& log = g_write_log;
  // Ends a running log before the arguments are checked, so a failed start also leaves logging
  // off.
  log.Close();
  if (!path || blocks < 1) {
    WARNING(1, "memtrace: a file name and a block count of at least 1 are needed");
    return 0;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    WARNING(1, "memtrace: can not open %s: %s", path, std::strerror(errno));
    return 0;
  }
  log.fd = fd;
  log.path = path;
  log.blocks = static_cast<uint32_t>(blocks);
  // Every record takes 8 bytes, so 4 blocks reserve 40 bytes, one record more than a full block.
  log.buffer.assign((size_t{log.blocks} + 1) * 8, 0);
  log.count = 0;
  log.previous = 0;
  MESSAGE("memtrace output going to %s in blocks of %d units\n", path, blocks);
  if (!log.on) Watch_Interest(WATCH_EVERY_THREAD, WATCH_WRITE_LOG, 1);
  log.on = true;
  // Set last, when the file and the buffer are ready for the first recorded write.
  MemMap_Write_Log_On = true;
  return 1;
}

void MemWriteLog_Stop() { g_write_log.Close(); }

int MemWriteLog_IsOn() { return g_write_log.on ? 1 : 0; }

