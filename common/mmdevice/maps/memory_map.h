// Memory maps: the sorted lists of named physical address ranges through
// which every simulated physical access passes. Each range (a MapListElement)
// is bound to a device interface (MMAPIentry_s) and the device's private
// data; RAM, ROM, RTC, UART, PCI and every board or chip device live here.
// A MapList is also used on its own by devices that decode a sub-range
// further (the companion chip's buses, the chip's I/O interface windows).
//
// Ranges are inclusive at both ends. One simulation thread does everything;
// only the two fill operations take the map's gate.
#pragma once

#include <cstdint>

#include <tcl.h>

#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"

struct ConfigObject;
struct GLOBAL_CONFIG;
struct GenericMachine;
struct MCM;
struct ThreadState;
struct MemoryClient;
struct cache_s;
struct MemoryMap;
struct MapList;
struct MapListElement;
// Address-translation structures a map keeps for the storage layer and the
// translator; opaque here.
struct segtab;
struct IPT;

// ---------------------------------------------------------------------------
// The access record built on the stack of every mapped read and write and
// handed to the device's callback.
struct MemMapAccess {
  uint32_t kind;         // requester word: 0 processors and loaders, 256 the MFC
  uint32_t status;       // 0 on entry; a device sets nonzero when no register answered
  MemoryClient* client;  // on whose behalf the access is made
};

// Requester kinds passed as `kind`.
constexpr uint32_t MEMMAP_KIND_PROCESSOR = 0;
constexpr uint32_t MEMMAP_KIND_MFC = 256;

// ---------------------------------------------------------------------------
// Device interface: a table of callbacks, one per device class (static data
// of the device, or made zeroed by MMAPIentry_New). Any callback may be
// null: the map checks before it calls (a missing read or write fails the
// access).
typedef void* (*MMAPI_InitFn)(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                              uint64_t end);
typedef void (*MMAPI_QuitFn)(void* private_data);
// `value` holds the 1, 2, 4 or 8 accessed bytes as a big-endian number.
typedef int (*MMAPI_ReadFn)(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value,
                            int length, int timed);
typedef int (*MMAPI_WriteFn)(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value,
                             int length, int timed);
// `context` is the caller's MCM (may be null).
typedef int (*MMAPI_BlockReadFn)(void* context, void* private_data, uint64_t offset, uint64_t length,
                                 void* buffer);
typedef int (*MMAPI_BlockWriteFn)(void* context, void* private_data, uint64_t offset, uint64_t length,
                                  const void* buffer);
// Host pointer of the simulated byte at offset, or null.
typedef char* (*MMAPI_ResolveFn)(void* private_data, uint64_t offset);

struct MMAPIentry_s {
  uint32_t word;  // 7 for memory, ROM, RTC, PCI, overflow agent, companion chip; 0 otherwise; unread here
  MMAPI_InitFn init;
  MMAPI_QuitFn quit;
  MMAPI_ReadFn read;
  MMAPI_WriteFn write;
  MMAPI_BlockReadFn block_read;
  MMAPI_BlockWriteFn block_write;
  MMAPI_ResolveFn resolve;
};

// A zeroed interface record (tag "MMAPIentry_s"); the MCM is not kept.
MMAPIentry_s* MMAPIentry_New(MCM* mcm);

// ---------------------------------------------------------------------------
// Lists and elements.

// Prints an element for the display commands: (interpreter, format, name,
// start, end, print data). The default takes its print data as the
// description and appends the formatted text to the interpreter's result;
// the format takes name, start, end, description in that order (a format may
// use fewer). A device that lists its own regions in place of the element
// installs its routine and itself as print data (MLE_SetPrint).
typedef void (*MLE_PrintFn)(Tcl_Interp* interp, const char* format, const char* name, uint64_t start,
                            uint64_t end, void* print_data);

struct MapListElement {
  MapListElement* next;  // next element of the sorted list
  char* name;            // own copy
  MMAPIentry_s* mmapi;
  void* private_data;    // handed to every callback
  uint64_t start;
  uint64_t end;          // inclusive
  int32_t active;        // only active elements take part in the overlap check
  MLE_PrintFn print;
  void* print_data;      // handed to print; the description by default
  char* description;     // own copy, empty by default
  MapList* list;         // the list that holds it, null while unlinked
};

struct MapList {
  char* name;                // own copy
  uint64_t count;            // elements in the sorted list
  MapListElement* head;      // ascending start address
  MapListElement* overflow;  // answers every address no element holds; not in the sorted list
  MapList* next;             // link in ALL_MAP_LIST (newest first)
};

// Every map list of the program, newest first.
extern MapList* ALL_MAP_LIST;

MapList* MapList_Init(const char* name);
// Warns about and lists remaining elements (which are not freed), unlinks the
// list from ALL_MAP_LIST and frees it.
void MapList_Delete(MapList* list);
// Console listing of the elements, "%s: start: 0x%016llX, end: 0x%016llX\n" each.
void MapList_Show(MapList* list);

MapListElement* MLE_New(const char* name);
MapListElement* MLE_Create(const char* name, MMAPIentry_s* mmapi, uint64_t start, uint64_t end,
                           void* private_data);
void MLE_Free(MapListElement* element);
// Sorted insert: equal starts keep their order of insertion.
void MapList_Add_Element(MapList* list, MapListElement* element);
// Start and end 0, no interface, inactive, inserted.
MapListElement* MapList_NewElement(MapList* list, const char* name, void* private_data);
// Unlinks and returns the first element of that name, or null.
MapListElement* MapList_Delete_Element(MapList* list, const char* name);
// The first element holding the address, else the overflow element, else null.
MapListElement* MapList_Search(MapList* list, uint64_t address);
MapListElement* MapList_First(MapList* list);
// The first element of that name in the sorted list, or null.
MapListElement* MapList_FindByName(MapList* list, const char* name);
// Calls init when private data is null, then creates and inserts the element.
void* MapList_Define(MapList* list, ConfigObject* config, GLOBAL_CONFIG* global, const char* name,
                     MMAPIentry_s* mmapi, uint64_t start, uint64_t end, void* private_data);
// Calls init and installs the new element as the list's overflow element.
void* MemMap_Define_Overflow(MapList* list, ConfigObject* config, GLOBAL_CONFIG* global, const char* name,
                             MMAPIentry_s* mmapi, uint64_t start, uint64_t end);
// end := start + size - 1; re-checked against its list and re-inserted.
void MLE_set_range(MapListElement* element, uint64_t start, uint64_t size);
void MLE_Activate(MapListElement* element);
// Overlap check of [start, end] against the active elements: 1 when an element
// of that name and exactly that range exists (or the list is null), else 0
// after warning about every intersecting element.
int MapList_CheckOverlap(MapList* list, const char* name, uint64_t start, uint64_t end);
// Removes every element calling its device's quit, then the overflow element.
void MapList_Quit_All(MapList* list);
// Removes and frees every element without calling quit.
void MapList_Clear(MapList* list);
// The formats of MapList_Print and MapList_DumpAll: the display lines and
// the Tcl list of "display memorymap listformat".
constexpr const char* MEMMAP_DISPLAY_FORMAT = "NAME: %10s START:0x%016llX END:0x%016llX DESC:%s\n";
constexpr const char* MEMMAP_LIST_FORMAT = "{NAME {%s} START 0x%016llX END 0x%016llX} ";
void MapList_Print(MapList* list, Tcl_Interp* interp, const char* format);
// Every list whose name begins with prefix (any case; null matches all).
void MapList_DumpAll(Tcl_Interp* interp, const char* prefix, const char* format);
// The default print routine: print_data is the description text.
void MLE_DefaultPrint(Tcl_Interp* interp, const char* format, const char* name, uint64_t start, uint64_t end,
                      void* print_data);
// Installs a print routine with its data; a null routine restores the
// default and the description.
void MLE_SetPrint(MapListElement* element, MLE_PrintFn print, void* print_data);

// ---------------------------------------------------------------------------
// Memory maps and clients.

struct MemoryClient {
  uint64_t kind;          // word given by the creator
  MemoryClient* next;
  char* name;             // own copy
  void* owner;            // the thread, SPU or device that makes accesses
  MCM* mcm;
  // Thread-based load-and-reserve state, kept by the storage layer.
  int32_t reservation_valid;
  uint64_t reservation_granule;  // low 7 bits 0
  uint64_t reserved_at;          // executed-instruction count at the larx
  void (*revoke)(MemoryClient* client, void* argument);
  void* revoke_argument;
  cache_s* caches;  // the caches it reaches in a cache mode, none before they are built
};

struct MemoryMap {
  MemoryMap* next;        // link in the machine's MemoryMap_List (newest first)
  MCM* mcm;               // the MCM that created it
  char* name;             // own copy
  MemoryClient* clients;  // newest first
  int32_t reservations;   // active load-and-reserve reservations
  segtab* segment_table;
  IPT* ipt;
  tsim_gate gate;         // capacity 1; serialises the fills
  int32_t gate_ready;     // 1 once the gate is initialised on the machine's tsim
  MapList* list;
  // Recently reached 4 KB pages of RAM: host pointers that let a plain
  // read or write skip the element search and the device call. Emptied
  // whenever any map's layout or any RAM backing changes (MemMap_Layout_Epoch).
  struct RamPage {
    uint64_t tag;  // page address | 1; 0 for an empty entry
    char* host;
  } ram_pages[64];
  uint64_t ram_epoch;
};


// Bumped by every change of a map's elements and every release of RAM
// backing; the page caches of the maps compare against it.
extern uint64_t MemMap_Layout_Epoch;

// The lookup of the RAM page cache, for the storage layer's short roads:
// the host address of `length` (1, 2, 4 or 8) bytes at real address
// `address` when the map's cache holds the page under the current layout
// and the bytes stay in it, else null (the full access path then decides
// and fills the cache). Holding the page means: a search of the map finds
// one RAM element for every byte of the page, and its device would read and
// write these host bytes.
[[gnu::always_inline]] inline char* MemMap_Cached_Ram(MemoryMap* map, uint64_t address, int length) {
  if (!map || map->ram_epoch != MemMap_Layout_Epoch) return nullptr;
  if (length != 1 && length != 2 && length != 4 && length != 8) return nullptr;
  if ((address & 0xFFF) + static_cast<uint64_t>(length) > 0x1000) return nullptr;
  const MemoryMap::RamPage& slot = map->ram_pages[(address >> 12) & 63];
  if (slot.tag != ((address & ~uint64_t{0xFFF}) | 1)) return nullptr;
  return slot.host + (address & 0xFFF);
}

// The write log is on (MemWriteLog_IsOn): every mapped write takes the full path.
extern bool MemMap_Write_Log_On;

// The host address of the RAM page holding real address `address` in the
// client's map (4 KB aligned), or null when the page is not plain RAM
// reachable at once. Valid until MemMap_Layout_Epoch changes. A page the
// cache holds is answered inline; MemMap_RamPage_Fill looks the rest up
// (and remembers what it finds).
const char* MemMap_RamPage_Fill(MemoryClient* client, uint64_t address);
inline const char* MemMap_RamPage(MemoryClient* client, uint64_t address) {
  MemoryMap* map = client && client->mcm ? client->mcm->memory_map : nullptr;
  if (const char* host = MemMap_Cached_Ram(map, address & ~uint64_t{0xFFF}, 8)) return host;
  return MemMap_RamPage_Fill(client, address);
}

// name null: "MemoryMap for %s" with the MCM's name ("<null>" without an MCM).
MemoryMap* MemMap_New(MCM* mcm, const char* name);
// The machine's shared map when the MCM attachment is shared and one exists;
// else a new map, linked into the machine's MemoryMap_List, its gate ready.
MemoryMap* MemMap_Attach(MCM* mcm);
void MemMap_Free(MemoryMap* map);
// Deletes every element (each device's quit runs).
void MemMap_DeleteAll(MemoryMap* map);

MemoryClient* MemoryClientCreate(void* owner, MCM* mcm, const char* name, uint64_t kind);
void MemoryClientDelete(MCM* mcm, MemoryClient* client);

// Map-level operations; names are compared exactly.
void* MemMap_Define(MCM* mcm, const char* name, MMAPIentry_s* mmapi, uint64_t start, uint64_t end,
                    void* private_data);
void MemMap_Delete(MemoryMap* map, const char* name);
MapListElement* MemMap_SearchByAddr(MemoryMap* map, uint64_t address);
MapListElement* MemMap_SearchByName(MemoryMap* map, const char* name);
uint64_t MemMap_StartByName(MemoryMap* map, const char* name);
uint64_t MemMap_EndByName(MemoryMap* map, const char* name);
int MemMap_AddrIsMapped(MemoryMap* map, uint64_t address);
IPT* MemMap_IptForAddr(MemoryMap* map, uint64_t address);
void MemMap_WarnIfCached(MCM* mcm, const char* name, int line);

// ---------------------------------------------------------------------------
// Accesses; the client selects the map. 1 done, 0 failed.
int Read_Memory_Reg(MemoryClient* client, uint64_t address, int length, uint64_t* value, uint32_t kind,
                    int timed);
int Write_Mapped_Memory_Reg(MemoryClient* client, uint64_t address, int length, uint64_t value, uint32_t kind,
                            int timed);
// Byte-wise copies through the full access path (devices see ordinary
// accesses); a failed byte reads as 0. Lengths of 0 or less copy nothing.
void PA_copy_buffer_directly_from(MemoryClient* client, uint64_t address, void* buffer, int64_t length,
                                  int timed);
void PA_copy_buffer_directly_to(MemoryClient* client, uint64_t address, const void* buffer, int64_t length,
                                int timed);
void PA_copy_memory_directly_to_memory(MemoryClient* client, uint64_t destination, uint64_t source,
                                       int64_t length, int timed);
// The same fills for a caller that holds the client itself (the thread's
// variants resolve the thread's client and come here).
void MemMap_ClearMemory(MemoryClient* client, uint64_t address, uint32_t length, int timed);
void MemMap_SetMemory(MemoryClient* client, uint64_t address, uint32_t length, uint8_t byte, int timed);
// Host pointer of the first byte of the 4 KB page holding the address, or null.
char* MemMap_Resolve(MemoryClient* client, uint64_t address);

// The thread's memory client (the processor core provides it; null for none).
MemoryClient* Thread_MemoryClient(ThreadState* thread);

// ---------------------------------------------------------------------------
// Memory write log: one 8-byte record {address low 32 bits, cycles since the
// previous record} per mapped write while it is on, written in blocks.
// Opens the file (created, truncated, 0644), prints the notice and turns the
// log on; 1 when it opened. A log already open is flushed and closed first.
int MemWriteLog_Start(const char* path, int blocks);
// Writes the buffered records, closes the file and turns the log off.
void MemWriteLog_Stop();
int MemWriteLog_IsOn();

// "%s:%s" (MCM name, name) with two or more MCMs, else the name. One static
// buffer, overwritten by the next call.
const char* MCM_QualifyName(MCM* mcm, const char* name);
