// The lower half of the storage-access layer: reads and writes of 1 to 8
// bytes at a real address, through the cache models in the cache modes
// (simulation mode above 6) or through the MCM's memory map otherwise, with
// the memory-trigger check and the byte counters; the byte reversal of the
// byte-reversed loads and stores; and the memory events of the event
// stream, which the effective-address layer and the page-table routines
// write.
#pragma once
#include "common/processor/core/emitter/emitter.h"

#include <cstdint>

struct ThreadState;
struct IOPDesc;
struct MemAccess;
struct MemoryClient;

// Statuses of the real-address routines (the cache models' 4 and 8 pass
// through unchanged).
enum : int {
  PA_STATUS_OK = 0,
  PA_STATUS_NO_REGION = 1,   // no memory-map region holds the address
  PA_STATUS_RESV_LOST = 4,   // cached store conditional whose reservation was lost
  PA_STATUS_L1_MISS = 6,     // cache modes: not done yet
  PA_STATUS_STOPPED = 8,     // a memory trigger stopped the run during the access
};

// Reads access->length bytes (1..8) at access->ra into *value (big-endian
// bytes taken as a number). `raise` reports a machine check for an address
// no region holds.
int PA_Read_Memory_Cached_Data(ThreadState* thread, IOPDesc* record, uint64_t* value, MemAccess* access,
                               int raise);
// Writes the low access->length bytes of value at access->ra.
int PA_Write_Memory_Reg(ThreadState* thread, IOPDesc* record, uint64_t value, MemAccess* access, int raise);

// Read_Memory_Reg's read of 1 to 8 bytes at a real address, untimed, for the
// services that read guest memory on the guest's behalf: in the cache modes
// the newest copy wherever a cache holds it. Nonzero when read.
int PA_Read_Memory_Newest(MemoryClient* client, uint64_t real_address, int length, uint64_t* value);

// The low `length` bytes in reverse order (1: the value unchanged; 2 and 4:
// zeros above). Any other length: the fatal error and the value unchanged.
uint64_t Reverse_RegValue(uint64_t value, int length);

// ---------------------------------------------------------------------------
// Memory events.

enum : int {
  EMIT_TAG_MEMORY_WRITE = 3,
  EMIT_TAG_MEMORY_READ = 4,
  EMIT_TAG_MEMORY_DATA_FAULT_EVENT = 22,
};

// A Memory_Write (tag 3) or Memory_Read (tag 4) record of the access: the
// owner's PC, the VSID, the value, RA, EA and the length; true when the
// record was written (the machine's memory-access echo goes only with a
// written record). The tag test is inline: every load and store asks.
bool Emit_Memory_Access_Record(int tag, ThreadState* thread, const MemAccess* access, uint64_t value);
inline bool Emit_Memory_Access(int tag, ThreadState* thread, const MemAccess* access, uint64_t value) {
  return access && Emitter_Tag_Enabled(tag) && Emit_Memory_Access_Record(tag, thread, access, value);
}
// A Memory_Data_Fault (tag 22) record: the EA and the low byte of the length.
void Emit_Memory_Data_Fault(ThreadState* thread, uint64_t ea, int length);
// The instruction address a memory event records for the access.
uint64_t MemAccess_Owner_PC(const MemAccess* access);

// Fills through the thread's client, holding the map's gate.
void PA_clear_memory(ThreadState* thread, uint64_t address, uint32_t length, int timed);
void PA_set_memory_to(ThreadState* thread, uint64_t address, uint32_t length, uint8_t byte, int timed);
