// The callouts of generated code: the reservation of lwarx and ldarx, the
// decision of stwcx. and stdcx., and the MSR changes of mtmsrd and rfid.
// Each runs between two guest instructions of a frame call with the
// thread's registers as generated code left them (they live in the thread),
// and either does its instruction's part or refuses before changing
// anything, so that the instruction leaves for the slow path.
#include <cstdint>

#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/sem/sem_system.h"
#include "common/turbo/fast_interp.h"
#include "common/turbo/jit.h"
#include "common/utils/debug_flags.h"

namespace {

using ull = unsigned long long;

inline bool Flag(int index) { return DebugFlag_Level[index] > 0; }

// Where a conditional store that fails puts its bytes.
alignas(8) char g_scratch[8];

// The reservation rules the fast interpreter also runs by: thread-based
// reservations (the modes below the cache models), no storage attribute
// that makes a reservation access fault, and no trace the routines print.
bool Reservations_Inline(ThreadState* t) {
  const GenericMachine* m = t->machine;
  if (!t->memory_client || (m && m->mode > 9)) return false;
  if (Flag(DEBUG_RESERVATIONS) || Flag(DEBUG_EA_MEMTRACE)) return false;
  return fastinterp_reservations_plain(t, t->processor, t->MSR.value);
}

// The real address of the data access at `ea` whose host address the
// thread's lookup gave: the page's frame from the data map the run walks.
// False when the map's page does not lead to that host byte.
bool Real_Address(ThreadState* t, uint64_t ea, const char* host, uint64_t* real) {
  emat_s* map = Thread_Get_EMAT(t, t->MSR.value, MEM_ACCESS_LOAD);
  if (!map) return false;
  // The map's key of the address, as emat_add forms it.
  const uint64_t key = (((t->MSR.value & MSR_SF) ? ea : (ea & 0xFFFFFFFFull)) & t->jit.fetch_mask) | t->jit.fetch_offset;
  emat_segment* table = emat_lookup_segment(map, key);
  if (!table) return false;
  const auto* frame = emat_target<frame_s>(table->pages[(key >> 12) & (EMAT_SEGMENT_PAGES - 1)].frame);
  if (!frame || frame->host_page + (key & 0xFFF) != host) return false;
  *real = frame->pa | (key & 0xFFF);
  return true;
}

}  // namespace

char* jit_reserve(ThreadState* t, char* host, uint64_t ea, uint64_t budget) {
  jit_lookup_cache_clear(t);
  uint64_t real = 0;
  if (!Reservations_Inline(t) || !Real_Address(t, ea, host, &real)) return nullptr;
  MemoryClient* client = t->memory_client;
  Reservation_Set(client, real);
  // The byte-reversed stores' plain road tests no reservation of its own.
  jit_reversed_stores_shut(t);
  // The instructions of this pass before the larx: the budget register
  // is the pass's limit less their cycles, once this one's prologue has
  // run, and those beyond one each are the pass's extra cycles.
  client->reserved_at = t->instruction_count + (t->jit.limit - budget) - t->jit.extra_cycles;
  return host;
}

char* jit_store_conditional(ThreadState* t, char* host, uint64_t ea, uint64_t) {
  jit_lookup_cache_clear(t);
  uint64_t real = 0;
  if (!Reservations_Inline(t) || !Real_Address(t, ea, host, &real)) return nullptr;
  MemoryClient* client = t->memory_client;
  // A reservation on another granule is lost all the same.
  const bool held = client->reservation_valid && client->reservation_granule == (real & RESERVATION_GRANULE_MASK);
  Reservation_Clear(client);
  const uint32_t so = (t->XER.value & 0x80000000ull) ? 1u : 0u;
  t->CR.value = (t->CR.value & 0x0FFFFFFFu) | ((held ? 2u : 0u) | so) << 28;
  return held ? host : g_scratch;
}

int jit_change_msr(ThreadState* t, uint64_t old_msr, uint64_t new_msr, uint64_t, int pc_flag) {
  jit_lookup_cache_clear(t);
  // What the routines would trace, and a trigger on the MSR, are theirs.
  if (Flag(DEBUG_GPR) || Flag(DEBUG_MSR) || Flag(DEBUG_RFI) || Flag(DEBUG_TRACKER) || Flag(DEBUG_TRACE2) ||
      t->MSR.trigger)
    return 0;
  const uint64_t masked = new_msr & Reg64_Mask(&t->MSR);
  const uint64_t applied = MSR_Apply_Implemented_Bits(t, t->iop, old_msr, masked, "common/turbo/jit", __LINE__);
  if (Flag(DEBUG_TURBO))
    DEBUG_MESSAGE("TURBO", nullptr, t, "change msr: old = 0x%016llX, new = 0x%016llX", static_cast<ull>(old_msr),
                  static_cast<ull>(applied));
  if (((old_msr ^ applied) & MSR_LE) || (!(old_msr & MSR_EE) && (applied & MSR_EE))) return 0;
  // mtmsrd that changes the width moves the PC the slow way, as do a
  // change of the wait state and floating-point exceptions enabled anew.
  if (!pc_flag && ((old_msr ^ applied) & MSR_SF)) return 0;
  if (((old_msr ^ applied) & MSR_WE) || ((applied & (MSR_FE0 | MSR_FE1)) && !(old_msr & (MSR_FE0 | MSR_FE1))))
    return 0;
  if (!Thread_Get_EMAT(t, applied, MEM_ACCESS_LOAD) || !Thread_Get_EMAT(t, applied, MEM_ACCESS_FETCH)) return 0;
  Write_MSR(t, nullptr, masked, pc_flag ? "common/processor/semantics" : "common/processor/semantics_core", __LINE__);
  // The next instruction's address, where a pending exception returns to:
  // for rfid SRR0 under the MSR now in force.
  uint64_t next = t->jit.pc;
  if (pc_flag) {
    next = t->SRR0.value;
    if (!(t->MSR.value & MSR_SF) && !t->processor->options[PROC_OPT_PC_STICKY]) next &= 0xFFFFFFFFull;
    next &= ~3ull;
  }
  t->next_pc = next;
  t->PC.value = next & Reg64_Mask(&t->PC);
  t->PC.valid = 1;
  t->last_written_pc = t->PC.value;
  t->jit.pc = next;
  if (Check_Pending_Exceptions(t, t->iop, 1)) t->jit.pc = t->PC.value;
  return 1;
}

int jit_rfid(ThreadState* t, uint64_t budget) {
  const uint64_t msr = t->MSR.value;
  return jit_change_msr(t, msr, rfid_compute_new_msr(t, msr, t->SRR1.value), budget, 1);
}

int jit_mtmsrd(ThreadState* t, uint64_t value, uint64_t l, uint64_t budget) {
  const uint64_t msr = t->MSR.value;
  return jit_change_msr(t, msr, MSR_For_mtmsrd(t->processor, static_cast<int>(l), msr, value), budget, 0);
}
