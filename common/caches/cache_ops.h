// The operation table of a cache: 47 slots in a fixed order, one dispatch
// per slot that runs what the target cache's slot holds, the rules that
// fill the slots from a cache's flags, top flag and bottom, and the small
// operations that pass a request to the level below or to memory.
#pragma once

#include <vector>

#include "common/caches/cache_records.h"

enum CacheSlot : int {
  SLOT_CachSizedRead = 0,
  SLOT_CachSizedWrite,
  SLOT_CO_NC_Sized_Read,
  SLOT_CO_NC_Sized_Write,
  SLOT_CacheReadAndReserve,
  SLOT_CacheWrite,
  SLOT_Cache_isync,
  SLOT_Cache_dcbf,
  SLOT_CO_Sync,
  SLOT_CO_Touch_Line_Read,
  SLOT_CO_Touch_Line_Write,
  SLOT_CO_Zero_Line,
  SLOT_CO_Store_line,
  SLOT_Cache_icbi,
  SLOT_CacheStateLookup,
  SLOT_CO_Locked_Line_Allocate,
  SLOT_CO_Locked_Line_Reload,
  SLOT_CO_DMA_Line_Store,
  SLOT_CO_Load_Line_Read,
  SLOT_Unused19,
  SLOT_CO_Castout_Line,
  SLOT_Unused21,
  SLOT_CO_Register_Cache,
  SLOT_CO_Accept_Castout,
  SLOT_Unused24,
  SLOT_Unused25,
  SLOT_CO_Evict_Line,
  SLOT_CO_Get_Snoop_Response,
  SLOT_CO_Is_In_Snoop_Queue,
  SLOT_CO_Set_Snoop_Result,
  SLOT_CO_Do_Special_Request,
  SLOT_CO_Get_Line_Write_bottom,
  SLOT_CO_Get_Line_Read_bottom,
  SLOT_CO_Flush_Line_bottom,
  SLOT_CO_Store_Line_bottom,
  SLOT_CO_NC_Sized_Read_bottom,
  SLOT_CO_NC_Sized_Write_bottom,
  SLOT_CO_Push_Line_bottom,
  SLOT_CO_Castout_Line_bottom,
  SLOT_CO_Invalidate_Instruction_Line_bottom,
  SLOT_CO_Sized_Write_bottom,
  SLOT_CO_Write_bottom,
  SLOT_CO_Sync_bottom,
  SLOT_CO_Zero_Line_bottom,
  SLOT_Co_Set_Reservation_Bottom,
  SLOT_Co_Lookup_Reservation_Bottom,
  SLOT_Co_Kill_Reservation_Bottom,
};

// The name an empty slot's message gives ("CacheWrite*", "CO_Write_bottom").
const char* Cache_slot_message_name(int slot);

// Runs the slot of the cache; an empty slot is an internal error
// "Method <name> not implemented!".
int Cache_dispatch(CacheImp_s* cache, int slot, CacheOpArgs* args);
// Stores one operation into the slot.
void Cache_set_operation(CacheImp_s* cache, int slot, CacheOpFn operation);
inline bool Cache_has_operation(const CacheImp_s* cache, int slot) { return cache->ops[slot] != nullptr; }

// Fills the table from the cache's flags, top flag and bottom; a cache with
// another below registers with it first (CommonCache_new does that).
void Cache_fill_operations(CacheImp_s* cache);

// Registers the upper cache with the lower one; the lower cache's
// descriptor.
CacheDescr_s* CO_Register_Cache(CacheImp_s* lower, CacheImp_s* upper);

// Waits until neither the castout nor the push queue of a store-in data
// cache holds the line.
void Cache_wait_line_free(CacheImp_s* cache, uint64_t line_address);

// In a cache mode an internal error; otherwise nothing.
void Cache_flushall(GenericMachine* machine);

// A line of a cache's own size for one request: on the stack for the common
// sizes, else on the heap. Its bytes start undefined.
class CacheLineBuffer {
 public:
  explicit CacheLineBuffer(uint32_t size) {
    if (size > sizeof small_) {
      large_.assign(size, 0);
      data_ = large_.data();
    }
  }
  CacheLineBuffer(const CacheLineBuffer&) = delete;
  CacheLineBuffer& operator=(const CacheLineBuffer&) = delete;
  uint8_t* data() { return data_; }

 private:
  alignas(8) uint8_t small_[512];
  uint8_t* data_ = small_;
  std::vector<uint8_t> large_;
};
