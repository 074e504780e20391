// Helpers shared by the storage-access layer and the load/store semantic
// routines; internal to those files.
#pragma once

#include <cstdint>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/translation/translate.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"

using ull = unsigned long long;

// A debug flag's level is above 0 (tested before any argument is built).
#define LS_ON(flag) (DebugFlag_Level[DEBUG_##flag] > 0)

// Cache mode: accesses go through the cache models (simulation mode above 6).
[[gnu::always_inline]] inline bool Loadstore_Cache_Mode(const GenericMachine* machine) {
  return machine && machine->mode > 6;
}
// Thread-based reservations and the reservation gate (modes 9 and below).
[[gnu::always_inline]] inline bool Loadstore_Thread_Reservations(const GenericMachine* machine) {
  return !machine || machine->mode <= 9;
}
// Functional modes (6 and below): cache-block operations act on memory directly.
[[gnu::always_inline]] inline bool Loadstore_Functional_Mode(const GenericMachine* machine) {
  return !machine || machine->mode <= 6;
}

[[gnu::always_inline]] inline bool Loadstore_Memory_Triggers_Active(const GenericMachine* machine) {
  return machine && machine->triggers && machine->triggers->mem_enabled_count > 0;
}

inline bool LS_Option(const ThreadState* thread, ProcessorOptionIndex option) {
  return thread && thread->processor && thread->processor->options[option] != 0;
}
inline bool LS_Option(const IOPDesc* record, ProcessorOptionIndex option) {
  return record && LS_Option(record->thread, option);
}

// (EA + length - 1) XOR EA is at least n: the access crosses an n-byte boundary.
[[gnu::always_inline]] inline bool Crosses(uint64_t ea, int length, uint64_t n) {
  return ((ea + static_cast<uint64_t>(length) - 1) ^ ea) >= n;
}

// The instruction's own address (the PC that memory events record).
inline uint64_t LS_PC(const IOPDesc* record) { return record->fetch.ea; }

// Instruction profiler reports of data references (nothing when the
// profiler is not collecting).
void LS_Profile_Ref(IOPDesc* record, uint64_t data_ea, int length, int kind);
void LS_Profile_Resolved(IOPDesc* record, uint64_t data_ea, uint64_t data_ra);

// The machine echoes data addresses (the address trace of the access commands).
bool LS_Echo_On(const IOPDesc* record);
// The data-prefix event (the element count of a multiple access), when the
// event stream takes it.
void LS_Emit_Data_Prefix(IOPDesc* record, int count);

// ---------------------------------------------------------------------------
// Short roads of the real-address layer: a read or write of plain RAM whose
// page the memory map's RAM page cache holds. They stand for
// PA_Read_Memory_Cached_Data and PA_Write_Memory_Reg in the case where the
// full path would find no watcher (memory trigger, trace, write log: the
// thread's watch word), no cache model and no device to call, and leave
// what it leaves (the value, the byte counter). They read every condition
// afresh; null or false sends the caller to the full path, nothing done.

// The host bytes of `length` bytes at real address `ra` when the short road
// may serve them (`timed` is what the full path passes to the map as its
// timed word; `untranslated`: a write the translator found no translated
// code for, IOPDesc::store_untranslated).
// The map whose RAM page cache may serve the thread's plain accesses
// (`timed` an access whose time counts, `write` a store, `untranslated`
// one into a page known to hold no translated code), or none when the full
// path must run: the thread's memory client on its MCM, and a machine mode
// whose accesses of the kind take no path of their own. (Not the watchers:
// LS_Plain_Ram_Host_At tests those.)
[[gnu::always_inline]] inline MemoryMap* LS_Plain_Ram_Map(const ThreadState* thread, int timed, bool write,
                                                          bool untranslated = false) {
  const GenericMachine* machine = thread->machine;
  // (Loadstore_Cache_Mode, with the mode read once for the tests below.)
  const int own_mode = machine ? machine->mode : 0;
  if (own_mode > 6) return nullptr;
  // The map of the thread's memory client (its MCM's; looked up from the
  // thread's MCM, which the client's is as a rule, to keep the chain short).
  const MemoryClient* client = thread->memory_client;
  MCM* mcm = thread->mcm;
  if (!client || !mcm || client->mcm != mcm) return nullptr;
  // The map's own conditions: the cycle-level modes' timed accesses and the
  // turbo modes' writes keep the full path (the map's machine may be
  // another than the thread's). (Not in a cache mode, the thread's machine
  // runs in mode 6 or below.)
  const GenericMachine* map_machine = mcm->machine;
  const int mode = map_machine ? (map_machine == machine ? own_mode : map_machine->mode) : 0;
  if (timed && static_cast<unsigned>(mode) > 9) return nullptr;
  if (write && SimulationMode_IsTurbo(mode) && !untranslated) return nullptr;
  return mcm->memory_map;
}

[[gnu::always_inline]] inline char* LS_Plain_Ram_Host_At(ThreadState* thread, uint64_t ra, int length, int timed,
                                                         bool write, bool untranslated = false) {
  const uint32_t watchers =
      write ? (untranslated ? WATCH_OF_RAM_WRITE & ~WATCH_TRANSLATOR : WATCH_OF_RAM_WRITE) : WATCH_OF_RAM_READ;
  if (thread->watch & watchers) return nullptr;
  MemoryMap* map = LS_Plain_Ram_Map(thread, timed, write, untranslated);
  return map ? MemMap_Cached_Ram(map, ra, length) : nullptr;
}

// The record's part of the plain roads' tests (of the fixed-point and of
// the quadword accesses): a record neither replayed, probed nor renamed
// that takes no part in a reservation.
[[gnu::always_inline]] inline bool LS_Plain_Record_Free(const IOPDesc* record) {
  return !(record->replay | record->probe_only | record->rename_slots) && record->data.resv_class != 2;
}

// The record's and the processor's part of the plain fixed-point loads'
// and stores' tests: the record's, and no alignment interrupt option.
[[gnu::always_inline]] inline bool LS_Plain_Record_State(const IOPDesc* record, const ProcessorState* p) {
  return LS_Plain_Record_Free(record) && !p->options[PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS];
}

// The tests of the plain fixed-point loads' and stores' road (the record's
// state, the short road's thread state and real-mode steps, the maps of
// loads and of stores into pages without translated code) that depend on
// neither the instruction's operands nor its address, each made by the
// same helper as the road makes it. True when every one of them holds, as
// they then do for every such access of the thread until one of the states
// they read changes: a translated run tests them once on entry.
[[gnu::always_inline]] inline bool LS_Plain_Road_State(const IOPDesc* record, const ThreadState* t,
                                                       const ProcessorState* p) {
  const uint64_t msr = t->MSR.value;
  return LS_Plain_Record_State(record, p) && Short_Road_Data_State(t, msr) && Short_Road_Real_Mode_Plain(t, p, msr) &&
         LS_Plain_Ram_Map(t, 1, false) && LS_Plain_Ram_Map(t, 1, true, true);
}

// The host bytes of the access when the short road may serve it.
[[gnu::always_inline]] inline char* LS_Plain_Ram_Host(ThreadState* thread, const MemAccess* access, int timed,
                                                      bool write) {
  if (!thread || !access) return nullptr;
  return LS_Plain_Ram_Host_At(thread, access->ra, access->length, timed, write);
}

[[gnu::always_inline]] inline void LS_Count_Bytes(ThreadState* thread, int slot, int length) {
  if (thread->stats && length > 0) thread->stats->slot[slot] += static_cast<uint64_t>(length);
}

// PA_Read_Memory_Cached_Data's short road; true when it read *value.
[[gnu::always_inline]] inline bool LS_Ram_Read(ThreadState* thread, MemAccess* access, uint64_t* value, int raise) {
  const char* host = LS_Plain_Ram_Host(thread, access, raise, false);
  if (!host) return false;
  *value = guest::ld(host, static_cast<unsigned>(access->length));
  LS_Count_Bytes(thread, PPCSTAT_BYTES_READ, access->length);
  return true;
}

// PA_Write_Memory_Reg's short road, for a host address LS_Plain_Ram_Host gave
// (`length` the access's).
[[gnu::always_inline]] inline void LS_Ram_Write(ThreadState* thread, int length, char* host, uint64_t value) {
  guest::st(host, static_cast<unsigned>(length), value);
  LS_Count_Bytes(thread, PPCSTAT_BYTES_WRITTEN, length);
}
[[gnu::always_inline]] inline void LS_Ram_Write(ThreadState* thread, const MemAccess* access, char* host,
                                                 uint64_t value) {
  LS_Ram_Write(thread, access->length, host, value);
}

// A store may skip the memory map's reservation gate when taking and
// leaving it would change nothing: no gate, or a free gate without waiters,
// handed-over units, clocking or a pending capacity change. (Whether the
// store may suspend while it would hold the gate is the caller's question.)
[[gnu::always_inline]] inline bool LS_Reservation_Gate_Idle(const MemoryMap* map) {
  if (!map || !map->gate_ready) return true;
  const tsim_gate& gate = map->gate;
  return !gate.clock.clocked && gate.in_use < gate.capacity && gate.handed_over == 0 &&
         gate.capacity == gate.nominal_capacity && !gate.queue.head;
}
