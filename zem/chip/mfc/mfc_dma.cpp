// The MFC's DMA job: selection of the next entry under the ordering rules,
// its issue, the transfers between local store and memory (puts, gets and
// their lists, signals, the cache commands and the lock-line commands), and
// the completion sweep with the tag-group accounting of both queues.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/run/run_control.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_biu.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_interrupts.h"
#include "zem/chip/mfc/mfc_records.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/mfc/mfc_trace.h"
#include "zem/chip/mfc/mfc_translate.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

namespace {

using ull = unsigned long long;

// Runs an MFC's two DMA queues as one simulated job. A pass of DMAQ_Iterate flips the put/get
// turn, picks at most one entry, issues it and may sweep out finished ones. Data commands move one
// chunk per issue, so a long command is selected many times; a list element fetch or a TLB miss
// uses up an issue without moving data. An issue raises the in-flight counts of entry and MFC, and
// InflightDone must lower them exactly once: on the issuing path, or in DMAQ_BusChunkDone when the
// bus carries the chunk. With nothing to pick, the job freezes until DMAQ_Wake.
#define DMA_DEBUG(flag, ...)                                                           \
  do {                                                                                 \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(#flag + 6, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

MFC_DMAQEntry* AsDma(MFC_QEntry* e) { return reinterpret_cast<MFC_DMAQEntry*>(e); }

bool IsPutClass(uint32_t op) { return op >= 0x20 && op <= 0x3F; }
bool IsGetClass(uint32_t op) { return op >= 0x40 && op <= 0x7F; }
bool IsOrdering(uint32_t op) { return op == MFC_BARRIER || op == MFC_EIEIO || op == MFC_SYNC; }
// PUTQLLUC is left out: it keeps its place among the ordinary commands, takes the put turn and
// posts no atomic status.
bool IsAtomic(uint32_t op) { return op == MFC_GETLLAR || op == MFC_PUTLLC || op == MFC_PUTLLUC; }

// 0 put turn, 1 get turn, -1 no turn.
int TurnClass(uint32_t op) {
  if (IsPutClass(op) || op == MFC_SNDSIG || op == MFC_SNDSIGB || op == MFC_SNDSIGF || op == MFC_SDCRZ ||
      op == MFC_SDCRS || op == MFC_SDCRF || op == MFC_PUTQLLUC)
    return 0;
  if (IsGetClass(op) || op == MFC_EIEIO || op == MFC_SYNC || op == MFC_BARRIER || op == MFC_SDCRT ||
      op == MFC_SDCRTST)
    return 1;
  return -1;
}

int MachineMode(const SPUComplexData* mfc) {
  const GenericMachine* m = mfc->chip ? mfc->chip->machine : nullptr;
  return m ? m->mode : 0;
}

uint64_t MfcCycles(const SPUComplexData* mfc) {
  const time_domain* d = mfc->chip ? mfc->chip->mfc_domain : nullptr;
  return d ? TimeDomain_CurrentCycles(d) : 0;
}

uint64_t MfcPeriod(const SPUComplexData* mfc) {
  const time_domain* d = mfc->chip ? mfc->chip->mfc_domain : nullptr;
  // A period of 1 stands in for a missing or zero scale, so a delay computed as cycles times
  // period does not collapse to 0.
  return d && d->scale ? d->scale : 1;
}

// In the timed modes, the MFC cycle at which the first queued entry that
// waits out its enqueue delay may be selected; 0 when none waits.
uint64_t NextIssueTime(const SPUComplexData* mfc) {
  if (MachineMode(mfc) <= 9) return 0;
  const uint64_t now = MfcCycles(mfc);
  uint64_t next = 0;
  for (const MFC_DMAQueue* queue : {&mfc->dmaq.spu_queue, &mfc->dmaq.proxy_queue})
    for (const MFC_QEntry* h = queue->head; h; h = h->next) {
      const uint64_t at = reinterpret_cast<const MFC_DMAQEntry*>(h)->issue_time;
      // At cycle 100, issue times of 90, 130 and 120 give 120; the entry at 90 is already due.
      if (at > now && (next == 0 || at < next)) next = at;
    }
  return next;
}

// Outstanding bus transfers the MFC allows at once: as many as its bus
// interface unit's outstanding queue holds.
int32_t DmaInflightLimit(const SPUComplexData* mfc) {
  return mfc->biu && mfc->biu->outstanding.capacity > 0 ? mfc->biu->outstanding.capacity : 16;
}

// Undoes the two increments DMAQ_Iterate makes before an issue. A missed call would keep the entry
// from finishing and use up a place under DmaInflightLimit; a second call would let it finish
// while a transfer is still out.
void InflightDone(MFC_DMAQEntry* e) {
  e->sbi_inflight -= 1;
  e->mfc->dmaq.inflight -= 1;
}

// The walk of one queue under the ordering rules. The SPU queue also returns
// a ready atomic command ahead of the rest and holds back list entries that
// fetch their next element or wait for a stall acknowledgement.
MFC_DMAQEntry* SelectFrom(SPUComplexData* mfc, MFC_DMAQueue* queue, bool spu_queue) {
  MFC_QueueState& q = mfc->dmaq;
  const bool timed = MachineMode(mfc) > 9;
  const uint64_t now = timed ? MfcCycles(mfc) : 0;
  // Tag bitmaps built up along the walk: seen holds the tags of older entries, barred the tags
  // closed by an older barrier command. Once a candidate is found they are no longer updated, as
  // the walk then looks for atomic commands alone.
  uint32_t seen = 0;
  uint32_t barred = 0;
  MFC_DMAQEntry* candidate = nullptr;
  const bool sole = q.proxy_queue.count + q.spu_queue.count == 1;
  for (MFC_QEntry* h = queue->head; h; h = h->next) {
    MFC_DMAQEntry* e = AsDma(h);
    // An entry that is not yet due stops the walk instead of being skipped, so nothing behind it,
    // an atomic command included, overtakes it.
    if (timed && e->issue_time > now) break;
    const uint32_t op = e->opcode;
    if (spu_queue && IsAtomic(op)) {
      // Atomic commands are checked before the tag rules and skip the bookkeeping below, so they
      // neither wait for their tag group nor hold it back.
      if (!e->done && !e->error && !e->SMM_translation && !e->xlate_miss && e->sbi_inflight == 0) return e;
      continue;
    }
    if (candidate) continue;
    const uint32_t bit = 1u << (e->tag & 31);
    bool blocked = (barred & bit) != 0;
    // Value 2 in the opcode is a fence and value 1 a barrier: both wait for older entries of the
    // same tag. With a put, a fenced put and a plain put on tag 3, the second waits and the third
    // may go ahead; had the second been a barrier, the third would wait too.
    if (((op & 2) || op == MFC_PUTQLLUC || (op & 1)) && (seen & bit)) blocked = true;
    if (IsOrdering(op) && h != queue->head) blocked = true;
    bool eligible = !e->error && !e->done;
    const int turn = TurnClass(op);
    if (eligible && turn >= 0 && static_cast<uint32_t>(turn) != q.dmaq_turn) {
      // A lone entry that has not started flips the turn instead of losing a pass: a put arriving
      // in the get turn goes at once. Otherwise it waits for a later pass, as DMAQ_Iterate flips
      // the turn each time.
      if (sole && !e->writeback_pending && !e->started)
        q.dmaq_turn ^= 1;
      else
        eligible = false;
    }
    if (eligible && !blocked && !e->SMM_translation && !e->xlate_miss) {
      // Covers a list that has moved its flagged element, both before CheckSPUEntryDone has told
      // the SPU and after, until the stall is acknowledged.
      const bool waiting = (e->stall && !e->EA_valid) || e->stall_wait;
      if (!spu_queue || (!e->list_entry_fetch && !waiting)) {
        // A barrier completes right here without being issued. The blocked test made sure that it
        // heads the queue, which lets the head check in DMAQ_Iterate start the sweep that removes
        // it.
        if (op == MFC_BARRIER)
          e->done = 1;
        else if (spu_queue)
          candidate = e;
        else
          return e;
      }
    }
    seen |= bit;
    if (op & 1) barred |= bit;
    // After an ordering command all 32 tag bits are set, so later entries that obey the tag rules
    // are blocked in this walk.
    if (IsOrdering(op)) barred = ~0u;
  }
  return candidate;
}

void FireDmaTrigger(const char* event, const MFC_DMAQEntry* e) {
  const SPUComplexData* mfc = e->mfc;
  const ZEM_VORN* chip = mfc->chip;
  const GenericMachine* m = chip ? chip->machine : nullptr;
  const std::string mcm = std::to_string(chip && chip->mcm ? chip->mcm->number : 0);
  const std::string spu = std::to_string(mfc->spe_number);
  char ea[24];
  char ls[16];
  std::snprintf(ea, sizeof ea, "0x%016llX", static_cast<ull>(e->ea));
  std::snprintf(ls, sizeof ls, "0x%08X", e->lsa);
  const char* sim = m && m->name ? m->name : "";
  if (MFC_IsListCommand(e->opcode)) {
    char list[16];
    std::snprintf(list, sizeof list, "0x%08X", e->list_addr);
    const std::string entries = std::to_string(e->list_count);
    // Skips the four characters "SPE_", so SPE_DMA_START becomes SPE_LIST_DMA_START; an event name
    // needs a prefix of that length.
    const std::string list_event = std::string("SPE_LIST_") + (event + 4);
    ZEM_TriggerFire(list_event.c_str(), {"sim", sim, "mcm", mcm, "spu", spu, "action", MFC_OpcodeName(e->opcode),
                                         "list_entries", entries, "list_addr", list});
    return;
  }
  const std::string size = std::to_string(e->size);
  ZEM_TriggerFire(event, {"sim", sim, "mcm", mcm, "spu", spu, "action", MFC_OpcodeName(e->opcode), "size", size,
                          "EA", ea, "LS", ls});
}

MemoryClient* TransferClient(const SPUComplexData* mfc) {
  // An MFC without a client of its own borrows that of the first thread of the chip's processor.
  // The result may be null, which the copy loops test.
  if (mfc->dmaq.client) return mfc->dmaq.client;
  ProcessorState* p = mfc->chip ? IIC_ChipProcessor(mfc->chip) : nullptr;
  return p && p->thread_count > 0 ? Thread_MemoryClient(&p->threads[0]) : nullptr;
}

}  // namespace

MFC_DMAQEntry* DMAQ_SelectEntry(SPUComplexData* mfc) {
  // The proxy queue gets its chance when the SPU queue offers nothing. Even a walk that returns
  // null can flip the turn or mark a barrier done.
  if (MFC_DMAQEntry* e = SelectFrom(mfc, &mfc->dmaq.spu_queue, true)) return e;
  return SelectFrom(mfc, &mfc->dmaq.proxy_queue, false);
}

// Returns 0 when page_ra may be used in this issue. On any other result the caller gives back its
// in-flight count and returns; after a TLB miss that was resolved the entry is selected again.
int MFC_TranslateDMAAddress(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  const uint32_t op = e->opcode;
  MFC_XlateRequest request{};
  request.kind = IsGetClass(op) || op == MFC_GETLLAR ? MFC_ACCESS_LOAD : MFC_ACCESS_STORE;
  request.ea = (e->ea + e->bytes_done) & ~0xFFFull;
  // Keeps SelectFrom off the entry until the translation ends; the complete lambda and the other
  // return paths lower it again.
  e->SMM_translation = 1;
  e->writeback_pending = 0;
  const uint64_t current = e->ea + e->bytes_done;
  auto complete = [&](int result) {
    e->page_ra = request.ra & ~0xFFFull;
    e->ea_compare = request.compare;
    e->PA_valid = 1;
    DMAQ_TraceStep(e, current, e->size, "MMU Translation Complete : PA=0x%016llX", static_cast<ull>(e->page_ra));
    e->SMM_translation = 0;
    return result;
  };
  int result = MFC_AddressTranslateLoadStore(mfc, MFC_XLATE_REPORT_MISS, &request, e->entry_id);
  if (result == MFC_XLATE_DONE) {
    if (MachineMode(mfc) > 9 && tsim_current_job() && mfc->chip)
      current_delay_ticks(mfc->chip->delays[ZEM_DELAY_DMA_SMM_HIT] * MfcPeriod(mfc));
    return complete(0);
  }
  if (result == MFC_XLATE_TLB_MISS) {
    DMAQ_TraceStep(e, current, e->size, "MMU Translation Miss");
    e->xlate_miss = 1;
    MFC_QueueState& q = mfc->dmaq;
    // One table walk runs at a time per MFC. An entry that misses meanwhile keeps xlate_miss and
    // stays out of selection until the running walk succeeds.
    if (q.table_walk) {
      e->SMM_translation = 0;
      return MFC_XLATE_TLB_MISS;
    }
    q.table_walk = 1;
    request.ea = (e->ea + e->bytes_done) & ~0xFFFull;
    result = MFC_AddressTranslateLoadStore(mfc, 0, &request, e->entry_id);
    q.table_walk = 0;
    if (result == MFC_XLATE_DONE) {
      // The miss flag is cleared in both queues, as entries that missed during the walk can now
      // try their own translation again.
      for (MFC_DMAQueue* queue : {&q.spu_queue, &q.proxy_queue})
        for (MFC_QEntry* h = queue->head; h; h = h->next) AsDma(h)->xlate_miss = 0;
      // The page is known now, but the miss result still ends this issue; with PA_valid set the
      // next one goes straight to the transfer.
      return complete(MFC_XLATE_TLB_MISS);
    }
  }
  DMAQ_TraceStep(e, current, e->size, "MMU Exception");
  const ZEM_VORN* chip = mfc->chip;
  const GenericMachine* m = chip ? chip->machine : nullptr;
  const std::string mcm = std::to_string(chip && chip->mcm ? chip->mcm->number : 0);
  const std::string spu = std::to_string(mfc->spe_number);
  char ea[24];
  std::snprintf(ea, sizeof ea, "0x%016llX", static_cast<ull>(request.ea));
  ZEM_TriggerFire("SPE_XLATE_FAULT", {"sim", m && m->name ? m->name : "", "mcm", mcm, "spu", spu, "ea", ea});
  e->SMM_translation = 0;
  return MFC_XLATE_FAILED;
}

void MFC_CheckAddressCompare(SPUComplexData* mfc, const MFC_DMAQEntry* e, uint64_t ea, uint32_t ls,
                             uint64_t length) {
  if (length == 0) return;
  const bool load = IsGetClass(e->opcode) || e->opcode == MFC_GETLLAR;
  // The control bits live in the register's high word, where its command
  // words and its 4-byte image put them.
  const uint32_t control = static_cast<uint32_t>(mfc->regs.accr >> 32);
  const uint32_t mask = static_cast<uint32_t>(mfc->regs.lsacr >> 32);
  const uint32_t address = static_cast<uint32_t>(mfc->regs.lsacr);
  if ((control & (load ? 8u : 16u)) && address <= ls && ls - address < length) {
    bool hit = false;
    for (uint64_t i = 0; !hit && i < length; ++i)
      hit = ((ls + static_cast<uint32_t>(i)) & mask) == (address & mask);
    if (hit) {
      DMA_DEBUG(DEBUG_FUNC_DMA, "%s: Local Store address compares near LS: 0x%08X", MFC_PrintName(mfc), ls);
      Func_MFC_ScheduleLocalStoreAddressCompareInterrupt(mfc, e->entry_id, ls, load ? 1 : 0);
      // A local-store match returns before the effective-address compare, so one call schedules at
      // most one of the two interrupts.
      return;
    }
  }
  if ((control & (load ? 1u : 2u)) && e->ea_compare) {
    DMA_DEBUG(DEBUG_FUNC_DMA, "%s: EA data address compares for EA: 0x%016llX", MFC_PrintName(mfc),
              static_cast<ull>(ea));
    Func_MFC_ScheduleDataStorageAddressCompareInterrupt(mfc, e->entry_id, ea, load ? 1 : 0);
  }
}

void MFC_CheckLSBreakpoint(SPUComplexData* mfc, uint32_t ls, uint32_t length, int kind) {
  if (mfc->spu && mfc->spu->mem_breaks) Zem_Hooks.spu.dma_ls_breakpoint(mfc->spu, ls, length, kind);
}

namespace {

uint32_t LsMask(const SPUComplexData* mfc) {
  // lslr is cut to the size of the local store, so a masked address is a valid index whatever the
  // register holds.
  return mfc->spu ? (mfc->spu->lslr & (SPU_LS_BYTES - 1)) : SPU_LS_BYTES - 1;
}

// Big-endian local-store bytes; every byte address is wrapped by the mask.
uint64_t LsLoad(const APU_t* spu, uint32_t at, int length, uint32_t mask) {
  // The first byte becomes the most significant: bytes 0x12 and 0x34 give 0x1234, right-aligned in
  // the result. Masking byte by byte lets a piece run past the end of local store and go on at its
  // start. Without an SPU the result is 0.
  uint64_t value = 0;
  if (spu)
    for (int i = 0; i < length; ++i) value = (value << 8) | spu->ls[(at + static_cast<uint32_t>(i)) & mask];
  return value;
}

void LsStore(APU_t* spu, uint32_t at, int length, uint64_t value, uint32_t mask) {
  if (spu)
    for (int i = 0; i < length; ++i)
      spu->ls[(at + static_cast<uint32_t>(i)) & mask] = static_cast<uint8_t>(value >> (8 * (length - 1 - i)));
}

// The chip's own register window stays on the functional path.
constexpr uint64_t kChipRegistersFirst = 0x20000500000ull;
constexpr uint64_t kChipRegistersLast = 0x20000507FFFull;

// Above mode 6 a chunk outside the chip's own register window is the
// caches' and the bus's.
bool PastTheChip(const SPUComplexData* mfc, uint64_t ra) {
  // Up to mode 6 nothing counts as past the chip, which sends DMAQ_TransferStep down the
  // functional path.
  if (MachineMode(mfc) <= 6) return false;
  const ZEM_VORN* chip = mfc->chip;
  const uint64_t first = chip ? ZEM_VORN_ChipAddress(chip, kChipRegistersFirst) : kChipRegistersFirst;
  const uint64_t last = chip ? ZEM_VORN_ChipAddress(chip, kChipRegistersLast) : kChipRegistersLast;
  return ra < first || ra > last;
}

bool OverTheBus(const SPUComplexData* mfc, uint64_t ra) { return mfc->biu && PastTheChip(mfc, ra); }

// SDCRS and SDCRF in the cache modes: the caches write the newest copy of
// the chunk's line to memory, and SDCRF drops every copy as well.
void StoreOrFlushCaches(SPUComplexData* mfc, uint64_t ea, uint64_t ra, uint64_t chunk, bool flush) {
  MemoryClient* own = mfc->dmaq.client;
  if (!own) return;
  MemAccess access = MemAccess_Template;
  access.ea = access.origin_ea = access.xlate_ea = ea;
  access.ra = ra;
  access.length = static_cast<int16_t>(chunk);
  access.wimg = MEM_WIMG_M;
  if (flush)
    Zem_Hooks.cache.dcbf(own, &access);
  else
    Zem_Hooks.cache.dcbst(own, &access);
}

// The machine's memory triggers see a moved piece as an access of the SPU
// at its effective address; each piece is a new access of it, with a stamp
// of its own (a trigger fires once per stamp, and PUTQLLUC counts in no
// counter that could tell two of them apart).
void CheckMemoryTriggers(SPUComplexData* mfc, uint64_t ea, uint64_t length, bool store) {
  GenericMachine* machine = mfc->chip ? mfc->chip->machine : nullptr;
  if (!machine || !machine->triggers || machine->triggers->mem_enabled_count == 0) return;
  const uint64_t stamp = mfc->trigger_accesses++;
  Processor_Hooks.triggers.memory_check_addr(machine, nullptr, ea, static_cast<int>(length),
                                             (mfc->regs.sr1 & MFC_SR1_RELOCATE) ? 1 : 0, store ? 1 : 0,
                                             mfc->spu ? mfc->spu->object_id : 0, stamp);
}

bool WritesMemory(uint32_t op) { return !IsGetClass(op) && op != MFC_SDCRS && op != MFC_SDCRF; }

// Reservations live in the requesters up to mode 9.
bool ThreadReservations(const SPUComplexData* mfc) { return mfc->chip && mfc->chip->mcm && MachineMode(mfc) < 10; }

MemoryMap* ClientMap(const SPUComplexData* mfc) {
  return mfc->chip && mfc->chip->mcm ? mfc->chip->mcm->memory_map : nullptr;
}

void CopyLineToLs(SPUComplexData* mfc, MemoryClient* client, uint64_t ra, uint32_t lsa) {
  const uint32_t mask = LsMask(mfc);
  // Sixteen doublewords make up the 128-byte line. A failed read returns at once and leaves the
  // doublewords before it in local store.
  for (uint32_t off = 0; off < 128; off += 8) {
    uint64_t value = 0;
    if (!client || !Read_Memory_Reg(client, ra + off, 8, &value, MEMMAP_KIND_PROCESSOR, 0)) {
      INTERNAL_ERROR(__FILE__, __LINE__, "DMAQ_ProcessEntry: PA_Read_Memory_Reg failed for PA: 0x%016llX",
                     static_cast<ull>(ra + off));
      return;
    }
    LsStore(mfc->spu, lsa + off, 8, value, mask);
    MFC_RecordPiece(mfc, MFC_TAG_MEM_READ, ra + off, 8, value);
  }
}

void CopyLineFromLs(SPUComplexData* mfc, MemoryClient* client, uint64_t ra, uint32_t lsa) {
  const uint32_t mask = LsMask(mfc);
  for (uint32_t off = 0; off < 128; off += 8) {
    const uint64_t value = LsLoad(mfc->spu, lsa + off, 8, mask);
    if (!client || !Write_Mapped_Memory_Reg(client, ra + off, 8, value, MEMMAP_KIND_PROCESSOR, 0)) {
      INTERNAL_ERROR(__FILE__, __LINE__, "DMAQ_ProcessEntry: PA_WRITE_MEMORY_REG failed for PA: 0x%016llX",
                     static_cast<ull>(ra + off));
      return;
    }
  }
}

// In every cache mode (7 and up), inside the DMA job that issues them, the
// lock-line commands move their line through the MFC's own memory client,
// whose L1D is the SPE's atomic cache: it keeps the reservation and stays
// coherent with the processors' caches over the bus, whose transactions
// wait in that job.
bool CachedLockLine(const SPUComplexData* mfc) {
  const MemoryClient* own = mfc->dmaq.client;
  return SimulationMode_UsesCaches(MachineMode(mfc)) && own && own->caches && tsim_current_job();
}

// The lock-line access of the line at real address `ra`.
MemAccess LineAccess(const MFC_DMAQEntry* e, uint64_t ra) {
  MemAccess a = MemAccess_Template;
  a.ea = a.origin_ea = a.xlate_ea = e->ea;
  a.ra = ra;
  a.length = 128;
  a.wimg = MEM_WIMG_M;
  return a;
}

void CompletedDebug(const SPUComplexData* mfc, const MFC_DMAQEntry* e) {
  if (MFC_IsListCommand(e->opcode))
    DMA_DEBUG(DEBUG_FUNC_DMA, "%s: %s completed, List=0x%08X LSA=0x%08X entries=%d", MFC_PrintName(mfc),
              MFC_OpcodeName(e->opcode), e->list_addr, e->lsa, e->list_count);
  else
    DMA_DEBUG(DEBUG_FUNC_DMA, "%s: %s completed, EA=0x%016llX LSA=0x%08X size=0x%X bytes", MFC_PrintName(mfc),
              MFC_OpcodeName(e->opcode), static_cast<ull>(e->ea), e->lsa, e->size);
}

// The SPU queue's completion check: a list stalled after its flagged
// element tells the SPU and waits; a command whose data has moved frees its
// MFC_Cmd slot and leaves its tag group.
void CheckSPUEntryDone(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  MFC_QueueState& q = mfc->dmaq;
  const uint32_t tag_bit = 1u << (e->tag & 31);
  // A stall flag with EA_valid clear means that the flagged element has moved and another follows,
  // since DMAQ_TransferStep clears EA_valid in that case. The zero count makes sure that its last
  // bus chunk has landed.
  if (e->stall && !e->EA_valid && e->sbi_inflight == 0) {
    e->stall = 0;
    // Stalls of several lists add up in one status word: tag 5 adds 0x20 to whatever is there.
    const uint32_t stalled = mfc->spu ? guest::ld32(mfc->spu->channel[MFC_CH_RD_LIST_STALL_STAT].data) : 0;
    MFC_WriteChannel(mfc, MFC_CH_RD_LIST_STALL_STAT, stalled | tag_bit);
    e->stall_wait = 1;
  }
  // The finished flag makes the slot release and the tag count happen once. Both wait for the
  // in-flight count, or the SPU could see a tag group complete with data still on its way.
  if (e->done && e->sbi_inflight == 0 && !e->stall_wait && !e->finished) {
    MFC_WriteChannel(mfc, MFC_CH_MFC_CMD, 0);
    // A tag of 32 or more has no counter, so the count array is left alone.
    if (!(e->tag & 0xFFE0) && q.spu_tag_count[e->tag] > 0) {
      q.spu_tag_count[e->tag] -= 1;
      if (q.spu_tag_count[e->tag] == 0 && (q.tag_mask & tag_bit))
        MFC_RecordWords(mfc, MFC_TAG_SPU_TAG_COMPLETE, {static_cast<uint32_t>(mfc->spe_number), e->tag});
    }
    if (q.tag_mask & tag_bit) MFC_TagUpdateCheck(mfc);
    e->finished = 1;
  }
}

void CheckProxyEntryDone(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  MFC_QueueState& q = mfc->dmaq;
  if (!e->done || e->sbi_inflight != 0 || e->finished) return;
  if (!(e->tag & 0xFFE0) && q.proxy_tag_count[e->tag] > 0) {
    q.proxy_tag_count[e->tag] -= 1;
    if (q.proxy_tag_count[e->tag] == 0 && (q.proxy_query_mask & (1u << e->tag)))
      MFC_RecordWords(mfc, MFC_TAG_PROXY_TAG_COMPLETE, {e->tag});
  }
  const uint32_t op = e->opcode;
  // Put and get opcodes with value 8 set, 0x48 for instance, start the SPU once their data has
  // moved. The SPU queue's check has no such step.
  if ((IsPutClass(op) || IsGetClass(op)) && (op & 8) && mfc->spu) Zem_Hooks.spu.enter_run_mode(mfc->spu);
  e->finished = 1;
}

}  // namespace

void DMAQ_ScheduleListFetch(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  if (MachineMode(mfc) > 9 && tsim_current_job() && mfc->chip)
    current_delay_ticks(mfc->chip->delays[ZEM_DELAY_DMA_GET_LIST] * MfcPeriod(mfc));
  dma_get_list_entry(e);
}

void dma_get_list_entry(MFC_DMAQEntry* e) {
  SPUComplexData* mfc = e->mfc;
  const uint32_t mask = LsMask(mfc);
  // The element's address is wrapped like every local-store address.
  const uint32_t at = (e->list_addr + static_cast<uint32_t>(e->list_index) * 8u) & mask;
  const uint32_t word0 = static_cast<uint32_t>(LsLoad(mfc->spu, at, 4, mask));
  const uint32_t word1 = static_cast<uint32_t>(LsLoad(mfc->spu, at + 4, 4, mask));
  // The element's first word holds the stall flag in its top bit and the size in the low 15:
  // 0x80000100 is 256 bytes and then a stall. The second word replaces the low half of the
  // address; the upper half stays as the command gave it.
  e->size = static_cast<uint16_t>(word0 & 0x7FFF);
  e->ea = (e->ea & 0xFFFFFFFF00000000ull) | word1;
  e->stall = word0 >> 31;
  e->EA_valid = 1;
  // The new element may lie on another page, so the old translation is not reused.
  e->PA_valid = 0;
  e->bytes_done = 0;
  DMAQ_SizeCheck(mfc, e);
  // A new element starts on a quadword and then takes the low four address bits. With lsa 0x1000,
  // ls_offset 0x24 and an address ending in 8, the offset goes to 0x30 and then 0x38, which gives
  // both sides the same place in their quadword.
  const uint32_t misaligned = (e->lsa + e->ls_offset) & 15;
  if (misaligned) e->ls_offset += 16 - misaligned;
  e->ls_offset += static_cast<uint32_t>(e->ea & 15);
  e->list_entry_fetch = 0;
  DMAQ_TraceStep(e, e->ea, e->size, "List Entry Fetched");
  DMA_DEBUG(DEBUG_FUNC_DMA, "%s: dma_get_list_entry: Entry_Addr:0x%08X: LIST entry # %d EA=0x%016llX and size=0x%08X",
            MFC_PrintName(mfc), at, static_cast<int>(e->list_index), static_cast<ull>(e->ea),
            static_cast<uint32_t>(e->size));
}

void DMAQ_ResumeStalledList(SPUComplexData* mfc, uint32_t tag) {
  for (MFC_QEntry* h = mfc->dmaq.spu_queue.head; h; h = h->next) {
    MFC_DMAQEntry* e = AsDma(h);
    if (e->tag != tag || !e->stall_wait) continue;
    // list_index already names the next element, so clearing the wait is enough: on its next
    // selection the entry goes through the fetch in DMAQ_TransferStep.
    e->stall_wait = 0;
    DMA_DEBUG(DEBUG_FUNC_DMA, "%s: Resuming stall DMA list entry %d", MFC_PrintName(mfc),
              static_cast<int>(e->list_index));
  }
  DMAQ_Wake(mfc);
}

void DMAQ_TransferStep(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  const uint32_t op = e->opcode;
  const bool list = MFC_IsListCommand(op);
  // No element is loaded, so this issue fetches one and moves no data. The in-flight count goes
  // back before the fetch, which can take simulated time.
  if (list && !e->EA_valid) {
    InflightDone(e);
    e->writeback_pending = 0;
    // A list without elements has nothing to fetch.
    if (e->list_count == 0) {
      e->done = 1;
      return;
    }
    e->list_entry_fetch = 1;
    DMAQ_ScheduleListFetch(mfc, e);
    return;
  }
  // A command or element of size 0 skips the translation; its chunk comes out as 0, and the
  // progress steps below still run.
  if (e->size != 0 && !e->PA_valid && MFC_TranslateDMAAddress(mfc, e) != 0) {
    InflightDone(e);
    return;
  }
  const bool get = IsGetClass(op);
  APU_t* spu = mfc->spu;
  const uint32_t mask = LsMask(mfc);
  const uint64_t valid_block = MFC_CoherenceBlock(mfc);
  // The fallback also keeps the modulo below from dividing by 0.
  const uint64_t block = valid_block ? valid_block : 128;
  const uint64_t ea = e->ea + e->bytes_done;
  const uint32_t ls = (e->lsa + e->ls_offset) & mask;
  const uint64_t ra = e->page_ra + (ea & 0xFFF);
  const uint64_t remaining = static_cast<uint64_t>(e->size) - e->bytes_done;
  const uint64_t ls_in = ls % block;
  const uint64_t ra_in = ra % block;
  // The chunk ends at the nearer block boundary of the two sides and so crosses neither. With
  // 128-byte blocks, 256 bytes starting 16 into a block on both sides go as 112, 128 and 16. If
  // the sides start 16 and 80 in, the first chunk is 48.
  uint64_t chunk = block - (ls_in > ra_in ? ls_in : ra_in);
  if (remaining < chunk) chunk = remaining;
  if (get)
    DMA_DEBUG(DEBUG_FUNC_DMA_TRANSFER, "%s: Performing DMA GET of %d bytes from EA: 0x%016llX PA: 0x%016llX to LS: 0x%08X",
              MFC_PrintName(mfc), static_cast<int>(chunk), static_cast<ull>(ea), static_cast<ull>(ra), ls);
  else
    DMA_DEBUG(DEBUG_FUNC_DMA_TRANSFER, "%s: Performing DMA PUT of %d bytes to EA: 0x%016llX PA: 0x%016llX from LS: 0x%08X",
              MFC_PrintName(mfc), static_cast<int>(chunk), static_cast<ull>(ea), static_cast<ull>(ra), ls);
  if (spu && chunk > 0 && chunk <= 16384)
    Zem_Hooks.spu.ls_dma(spu, ls, static_cast<uint32_t>(chunk), get ? 1 : 0);
  DMAQ_TraceStep(e, ea, static_cast<int64_t>(chunk), "Unroll");
  // The entry moves on before the bytes do. From here on the code must use ea, ls, ra and chunk as
  // computed above, not the entry's own position.
  e->ls_offset += static_cast<uint32_t>(chunk);
  e->bytes_done = static_cast<uint16_t>(e->bytes_done + chunk);
  // Clears the translation when the next byte is on another 4 KB page: 0x1FC0 plus 0x40 is 0x2000,
  // so the following issue translates again.
  if (((ea + chunk) ^ ea) & ~0xFFFull) e->PA_valid = 0;
  bool fetch_next = false;
  if (e->bytes_done >= e->size) {
    if (list && e->list_index + 1 < e->list_count) {
      // A flagged element leaves EA_valid clear without a fetch, which is the state
      // CheckSPUEntryDone turns into a stall. Without the flag the fetch is put off to the end of
      // the step, since it overwrites the size and address.
      e->EA_valid = 0;
      e->list_index = static_cast<uint16_t>(e->list_index + 1);
      if (!e->stall) {
        e->list_entry_fetch = 1;
        fetch_next = true;
      }
    } else {
      e->done = 1;
    }
  }
  e->writeback_pending = 0;
  // Above mode 6 the bus interface unit carries the chunk, except for the
  // chip's own register window. There the cache commands are the caches'
  // work alone: the chunk meets no trigger and no breakpoint, only the
  // address compare.
  bool carried = false;
  bool cached = false;
  if (chunk != 0) {
    MFC_CountTransfer(mfc, get, ea, chunk);
    if (op == MFC_SDCRS || op == MFC_SDCRF) {
      cached = PastTheChip(mfc, ra);
      if (cached) StoreOrFlushCaches(mfc, ea, ra, chunk, op == MFC_SDCRF);
    } else if (OverTheBus(mfc, ra)) {
      // A result of 0 means that the bus interface unit did not take the chunk, and the functional
      // copy below moves it instead.
      carried = SPU_BIU_enqueue(mfc->biu, e, ra, static_cast<uint32_t>(chunk), ls, get) != 0;
    }
  }
  if (chunk != 0 && !carried && !cached) {
    MemoryClient* client = TransferClient(mfc);
    const bool writes = WritesMemory(op);
    // Writes are serialised with the processors' conditional stores and
    // cancel every other reservation on the lines they touch.
    MemoryMap* gate_map = writes && ThreadReservations(mfc) ? ClientMap(mfc) : nullptr;
    if (gate_map && gate_map->gate_ready && gate_map->gate.in_use >= gate_map->gate.capacity)
      DMAQ_TraceStep(e, ea, static_cast<int64_t>(chunk), "STCX Gate Blocked");
    // Declared in this block so that it covers both the reservation kill and the whole copy; a
    // conditional store cannot slip in between them.
    Reservation_Gate gate(gate_map);
    if (writes && ThreadReservations(mfc)) Reservation_Kill_Range(mfc->chip->mcm, client, ra, chunk);
    // SDCRS and SDCRF get here when the caches did not handle them, and then no bytes move.
    const bool copies = op != MFC_SDCRS && op != MFC_SDCRF;
    // The PowerPC side's L2 gives up its copies before memory is touched.
    if (copies && mfc->chip) Zem_Hooks.cache.dma_access(mfc->chip->machine, ra, chunk, get ? 0 : 1);
    for (uint64_t done = 0; copies && done < chunk;) {
      // Pieces are at most 8 bytes, the last one possibly shorter: 20 bytes go as 8, 8 and 4.
      const int piece = chunk - done < 8 ? static_cast<int>(chunk - done) : 8;
      const uint64_t pa = ra + done;
      const uint32_t at = ls + static_cast<uint32_t>(done);
      if (get) {
        uint64_t value = 0;
        if (!client || !Read_Memory_Reg(client, pa, piece, &value, MEMMAP_KIND_PROCESSOR, 0)) {
          FATAL_ERROR(__FILE__, __LINE__, "%s: DMAQ_ProcessEntry: PA_Read_Memory_Reg failed for PA: 0x%016llX",
                      MFC_PrintName(mfc), static_cast<ull>(pa));
          break;
        }
        LsStore(spu, at, piece, value, mask);
        MFC_RecordPiece(mfc, MFC_TAG_MEM_READ, pa, static_cast<uint32_t>(piece), value);
      } else {
        const uint64_t value = op == MFC_SDCRZ ? 0 : LsLoad(spu, at, piece, mask);
        if (!client || !Write_Mapped_Memory_Reg(client, pa, piece, value, MEMMAP_KIND_PROCESSOR, 0)) {
          FATAL_ERROR(__FILE__, __LINE__, "%s: DMAQ_ProcessEntry: PA_WRITE_MEMORY_REG failed for PA: 0x%016llX",
                      MFC_PrintName(mfc), static_cast<ull>(pa));
          break;
        }
        MFC_RecordPiece(mfc, MFC_TAG_MEM_WRITE, pa, static_cast<uint32_t>(piece), value);
      }
      done += static_cast<uint64_t>(piece);
    }
  }
  // A carried chunk keeps its count until the bus reports back through DMAQ_BusChunkDone, so an
  // entry already marked done stays queued until then.
  if (!carried) InflightDone(e);
  if (chunk != 0 && !carried && !cached) {
    CheckMemoryTriggers(mfc, ea, chunk, !get);
    MFC_CheckLSBreakpoint(mfc, ls, static_cast<uint32_t>(chunk), get ? 1 : 0);
  }
  if (chunk != 0) MFC_CheckAddressCompare(mfc, e, ea, ls, chunk);
  if (fetch_next) DMAQ_ScheduleListFetch(mfc, e);
}

void DMAQ_ProcessGetllar(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  DMA_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: GETLLAR command started.", MFC_PrintName(mfc));
  if (!e->PA_valid && MFC_TranslateDMAAddress(mfc, e) != 0) {
    InflightDone(e);
    return;
  }
  // Counted after the translation, since a resolved TLB miss brings the same command here a second
  // time.
  MFC_CountEvent(mfc, MFC_STAT_DMA_GETLLAR, 1);
  // The entry is marked done while its in-flight count is still up. The completion check wants
  // both, so it stays queued through the cache or memory access.
  e->done = 1;
  e->writeback_pending = 0;
  const uint64_t ra = e->page_ra + (e->ea & 0xFFF);
  DMA_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: GETLLAR from EA: 0x%016llX PA: 0x%016llX to LS: 0x%08X", MFC_PrintName(mfc),
            static_cast<ull>(e->ea), static_cast<ull>(ra), e->lsa);
  DMA_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: Performing DMA copy from PA: 0x%016llX to LS: 0x%08X", MFC_PrintName(mfc),
            static_cast<ull>(ra), e->lsa);
  if (CachedLockLine(mfc)) {
    // The read lists the reservation in the atomic cache, which keeps it
    // where the caches charge their time; below that the MFC sets it before
    // the read, as a processor's load-and-reserve does.
    uint8_t line[128];
    MemAccess access = LineAccess(e, ra);
    if (!SimulationMode_ChargesLatency(MachineMode(mfc))) Reservation_Set(mfc->dmaq.client, ra);
    if (Zem_Hooks.cache.read_line(mfc->dmaq.client, &access, line, 1) != 0) {
      WARNING(2, "PA_Read_Memory_Bytes failed at line %d, file %s", __LINE__, __FILE__);
    } else {
      const uint32_t mask = LsMask(mfc);
      for (uint32_t i = 0; mfc->spu && i < 128; ++i) mfc->spu->ls[(e->lsa + i) & mask] = line[i];
    }
  } else {
    MemoryClient* client = TransferClient(mfc);
    // Set before the copy, so that a store by another requester during the read cancels the
    // reservation instead of going unnoticed.
    if (mfc->dmaq.client) Reservation_Set(mfc->dmaq.client, ra);
    if (mfc->chip) Zem_Hooks.cache.dma_access(mfc->chip->machine, ra, 128, 0);
    CopyLineToLs(mfc, client, ra, e->lsa);
  }
  DMA_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: GETLLAR from PA: 0x%016llX (reservation=0x%016llX) to LS: 0x%08X data=0x%08X ...",
            MFC_PrintName(mfc), static_cast<ull>(ra), static_cast<ull>(ra & RESERVATION_GRANULE_MASK), e->lsa,
            static_cast<uint32_t>(LsLoad(mfc->spu, e->lsa, 4, LsMask(mfc))));
  // The line was read from memory and written into local store: a load for
  // the compare and the triggers, the store breakpoints of local store.
  MFC_CheckAddressCompare(mfc, e, e->ea, e->lsa, 128);
  CheckMemoryTriggers(mfc, e->ea, 128, false);
  MFC_CheckLSBreakpoint(mfc, e->lsa & LsMask(mfc), 128, 0);
  InflightDone(e);
  // Posted after the line is in local store, because the status tells the SPU that it may use the
  // data.
  MFC_WriteChannel(mfc, MFC_CH_RD_ATOMIC_STAT, 4);
  DMA_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: GETLLAR command completed.", MFC_PrintName(mfc));
}

void DMAQ_ProcessEntry(SPUComplexData* mfc, MFC_DMAQEntry* e, bool conditional) {
  const char* name = MFC_OpcodeName(e->opcode);
  // Status 0 is a conditional store that went through, 2 an unconditional one; 1 replaces either
  // when the line was not written.
  uint32_t status = conditional ? 0 : 2;
  if (!e->PA_valid && MFC_TranslateDMAAddress(mfc, e) != 0) {
    InflightDone(e);
    return;
  }
  if (e->opcode == MFC_PUTLLC) MFC_CountEvent(mfc, MFC_STAT_DMA_PUTLLC, 1);
  if (e->opcode == MFC_PUTLLUC) MFC_CountEvent(mfc, MFC_STAT_DMA_PUTLLUC, 1);
  e->done = 1;
  e->writeback_pending = 0;
  const uint64_t ra = e->page_ra + (e->ea & 0xFFF);
  DMA_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: %s from LS:0x%08X to EA:0x%016llX(RA:0x%016llX) data=0x%08X ...",
            MFC_PrintName(mfc), name, e->lsa, static_cast<ull>(e->ea), static_cast<ull>(ra),
            static_cast<uint32_t>(LsLoad(mfc->spu, e->lsa, 4, LsMask(mfc))));
  // The reservation belongs to own, while client, which moves the bytes, may be that of a
  // processor thread.
  MemoryClient* own = mfc->dmaq.client;
  MemoryClient* client = TransferClient(mfc);
  if (CachedLockLine(mfc)) {
    // The atomic cache decides: a conditional store finds its reservation
    // there, or gives 4 when a store of another requester took it.
    uint8_t line[128];
    const uint32_t mask = LsMask(mfc);
    for (uint32_t i = 0; i < 128; ++i) line[i] = mfc->spu ? mfc->spu->ls[(e->lsa + i) & mask] : 0;
    MemAccess access = LineAccess(e, ra);
    const int result = Zem_Hooks.cache.write_line(own, &access, line, conditional ? 1 : 0, 1);
    if (result != 0) {
      DMA_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: %s ****FAILED (%s) ***** from LS: 0x%08X to EA: 0x%016llX PA: 0x%016llX",
                MFC_PrintName(mfc), name, result == 4 ? "NO RESERVATION" : "MMU ERROR", e->lsa,
                static_cast<ull>(e->ea), static_cast<ull>(ra));
      status = 1;
    }
  } else {
    const bool thread_based = ThreadReservations(mfc);
    Reservation_Gate gate(thread_based ? ClientMap(mfc) : nullptr);
    // The granule is compared, not the exact address. PUTLLC stores if the MFC's own reservation
    // is valid and names this line; on this path the unconditional commands go ahead without one.
    const bool holds = own && own->reservation_valid && own->reservation_granule == (ra & RESERVATION_GRANULE_MASK);
    if (!conditional || holds) {
      MemoryMap* map = ClientMap(mfc);
      // Under the gate the other requesters' reservations go first, then the MFC's own, and the
      // bytes last, so nobody keeps a reservation on the old contents.
      if (thread_based && map && map->reservations > 0) Reservation_Kill_Others(mfc->chip->mcm, own, ra);
      Reservation_Clear(own);
      if (mfc->chip) Zem_Hooks.cache.dma_access(mfc->chip->machine, ra, 128, 1);
      CopyLineFromLs(mfc, client, ra, e->lsa);
    } else {
      DMA_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: PUTLLC ****FAILED (%s) ***** from LS: 0x%08X to EA: 0x%016llX PA: 0x%016llX",
                MFC_PrintName(mfc), own && own->reservation_valid ? "NON-MATCHING RESERVATION" : "NO RESERVATION",
                e->lsa, static_cast<ull>(e->ea), static_cast<ull>(ra));
      status = 1;
      // A failed PUTLLC gives up its reservation as well, so a retry has to start with a new
      // GETLLAR.
      Reservation_Clear(own);
    }
  }
  if (status != 1) {
    DMA_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: %s succeeded from LS: 0x%08X to EA: 0x%016llX PA: 0x%016llX data: 0x%08X ...",
              MFC_PrintName(mfc), name, e->lsa, static_cast<ull>(e->ea), static_cast<ull>(ra),
              static_cast<uint32_t>(LsLoad(mfc->spu, e->lsa, 4, LsMask(mfc))));
    // A line that was written: a store for the compare and the triggers,
    // the load breakpoints of local store, which it was read from.
    MFC_CheckAddressCompare(mfc, e, e->ea, e->lsa, 128);
    CheckMemoryTriggers(mfc, e->ea, 128, true);
    MFC_CheckLSBreakpoint(mfc, e->lsa & LsMask(mfc), 128, 1);
  }
  InflightDone(e);
  // PUTQLLUC shows its completion through its tag group in the sweep, so a status posted here
  // would be one the SPU does not expect.
  if (e->opcode != MFC_PUTQLLUC) MFC_WriteChannel(mfc, MFC_CH_RD_ATOMIC_STAT, status);
  DMA_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: %s command completed.", MFC_PrintName(mfc), name);
}

void DMAQ_IssueEntry(MFC_DMAQEntry* e) {
  SPUComplexData* mfc = e->mfc;
  const uint32_t op = e->opcode;
  // A data command comes here once per chunk, so the started flag limits the start message and
  // trigger to the first time.
  if (!e->started) {
    e->started = 1;
    if (MFC_IsListCommand(op))
      DMA_DEBUG(DEBUG_FUNC_DMA, "%s: %s started, List=0x%08X LSA=0x%08X entries=%d", MFC_PrintName(mfc),
                MFC_OpcodeName(op), e->list_addr, e->lsa, e->list_count);
    else
      DMA_DEBUG(DEBUG_FUNC_DMA, "%s: %s started, EA=0x%016llX LSA=0x%08X size=0x%X bytes", MFC_PrintName(mfc),
                MFC_OpcodeName(op), static_cast<ull>(e->ea), e->lsa, e->size);
    FireDmaTrigger("SPE_DMA_START", e);
  }
  DMAQ_TraceStep(e, DMAQ_TraceAddress(e), e->size, "Issue");
  if (IsPutClass(op) || IsGetClass(op) || op == MFC_SDCRZ || op == MFC_SDCRS || op == MFC_SDCRF ||
      op == MFC_SNDSIG || op == MFC_SNDSIGB || op == MFC_SNDSIGF) {
    DMAQ_TransferStep(mfc, e);
  } else if (op == MFC_EIEIO || op == MFC_SYNC) {
    // Their ordering effect came from SelectFrom, which held them until they headed the queue;
    // there is nothing to move here.
    e->done = 1;
    InflightDone(e);
  } else if (op == MFC_SDCRT || op == MFC_SDCRTST) {
    DMA_DEBUG(DEBUG_FUNC_DMA, "%s: MFC_SDCR Touch commands are NOPs if there is no SL1 cache", MFC_PrintName(mfc));
    e->done = 1;
    InflightDone(e);
    const uint32_t size = e->size;
    // Below 16 bytes the address must be a multiple of the size, from 16 up a multiple of 16. Size
    // 8 at an address ending in 4 warns. The size is tested before the modulo, so a size of 0 does
    // not divide.
    if (MFC_ChipVersion(mfc) <= 0x10100 && ((size < 16 && size && e->ea % size) || (size >= 16 && e->ea % 16)))
      WARNING(2, "DD1.0 HW Errata #102 - HW will report alignment error for SDCRx dma command,  EA=0x%016llXsize = %d",
              static_cast<ull>(e->ea), static_cast<int>(size));
  } else if (op == MFC_GETLLAR) {
    DMAQ_ProcessGetllar(mfc, e);
  } else if (op == MFC_PUTLLUC || op == MFC_PUTQLLUC || op == MFC_PUTLLC) {
    DMAQ_ProcessEntry(mfc, e, op == MFC_PUTLLC);
  } else {
    InflightDone(e);
    WARNING(2, "%s: DMAQ: CMD 0x%X is not supported. Generating Interrupt.", MFC_PrintName(mfc), op);
    Func_MFC_ScheduleInvalidDMACommandErrorInterrupt(mfc, e->entry_id);
  }
}

int DMAQ_CompleteEntries(SPUComplexData* mfc) {
  MFC_QueueState& q = mfc->dmaq;
  int in_flight = 0;
  bool marked = false;
  for (MFC_DMAQueue* queue : {&q.spu_queue, &q.proxy_queue}) {
    const bool proxy = queue == &q.proxy_queue;
    for (MFC_QEntry* h = queue->head; h;) {
      // Saved first, because h may be unlinked and freed in this round.
      MFC_QEntry* next = h->next;
      MFC_DMAQEntry* e = AsDma(h);
      if (proxy)
        CheckProxyEntryDone(mfc, e);
      else
        CheckSPUEntryDone(mfc, e);
      if (e->finished) {
        CompletedDebug(mfc, e);
        // A barrier finishes in SelectFrom without an issue, so it fired no start event that a
        // stop would pair with.
        if (e->opcode != MFC_BARRIER) FireDmaTrigger("SPE_DMA_STOP", e);
        TRID_SetDone(&e->trid, 1);
        DMAQ_TraceStep(e, DMAQ_TraceAddress(e), e->size, proxy ? "Proxy Entry Done" : "SPU Entry Done");
        // The message, trigger and trace above read the entry and must come before this line. The
        // proxy query check comes after it, once the entry is out of the queue.
        MFCQueue_FreeEntry(queue, MFCQueue_DeleteEntry(queue, h));
        if (proxy) MFC_ProxyQueryCheck(mfc);
      } else {
        if (e->sbi_inflight > 0) in_flight = 1;
        if (e->sync_mark) marked = true;
      }
      h = next;
    }
  }
  if (q.ms_sync_pending && !marked) MFC_MSSyncComplete(mfc);
  return in_flight;
}

int DMAQ_Iterate(SPUComplexData* mfc, int* progress) {
  MFC_QueueState& q = mfc->dmaq;
  // State 2 is suspended, 0 empty and 1 running, and selection needs state 1. Suspended queues can
  // still finish transfers that are already out, as the sweep below does not test the state.
  if (q.queue_suspended) {
    if (q.dmaq_state != 2) {
      q.dmaq_state = 2;
      DMA_DEBUG(DEBUG_FUNC_DMA, "%s: DMAQ Processing suspended", MFC_PrintName(mfc));
    }
  } else if (MFC_BothQueuesEmpty(mfc)) {
    if (q.dmaq_state != 0) {
      q.dmaq_state = 0;
      DMA_DEBUG(DEBUG_FUNC_DMA, "%s: DMAQ is empty", MFC_PrintName(mfc));
    }
  } else if (q.dmaq_state != 1) {
    q.dmaq_state = 1;
    DMA_DEBUG(DEBUG_FUNC_DMA, "%s: DMAQ is running", MFC_PrintName(mfc));
  }
  q.dmaq_turn ^= 1;
  bool selected = false;
  bool issued = false;
  if (q.dmaq_state == 1 && q.inflight < DmaInflightLimit(mfc)) {
    selected = true;
    if (MFC_DMAQEntry* e = DMAQ_SelectEntry(mfc)) {
      e->sbi_inflight += 1;
      q.inflight += 1;
      DMA_DEBUG(DEBUG_FUNC_DMA, "%s: DMAQ Entry 0x%X (%s) selected for issue", MFC_PrintName(mfc),
                static_cast<uint32_t>(e->entry_id), MFC_OpcodeName(e->opcode));
      e->writeback_pending = 1;
      DMAQ_IssueEntry(e);
      *progress = 1;
      issued = true;
    }
  }
  auto head_done = [](const MFC_DMAQueue& queue) { return queue.head && AsDma(queue.head)->done; };
  // The head check catches an entry that became done without an issue in this pass, such as a
  // barrier. The sweep's result goes back into progress: while transfers are out it stays 1, and
  // the next pass sweeps again.
  if (*progress || (selected && (head_done(q.spu_queue) || head_done(q.proxy_queue))))
    *progress = DMAQ_CompleteEntries(mfc);
  // 2 reports an issue or transfers still out, 1 a running queue with nothing to pick, 0 a
  // suspended or empty one.
  if (issued || *progress) return 2;
  return q.dmaq_state == 1 ? 1 : 0;
}

void DMAQ_Job(void* argument) {
  auto* mfc = static_cast<SPUComplexData*>(argument);
  DMA_DEBUG(DEBUG_EVENTS, "%s: Starting DMAQ", MFC_PrintName(mfc));
  int progress = 0;
  int idle = 0;
  for (;;) {
    uint64_t start = MfcCycles(mfc);
    for (;;) {
      const int result = DMAQ_Iterate(mfc, &progress);
      idle = result == 1 ? idle + 1 : 0;
      // A pending mode switch waits for every DMA job to check in; the
      // transfer goes on in the new mode from where it stood.
      GenericMachine* machine = mfc->chip ? mfc->chip->machine : nullptr;
      if (machine && machine->pending_mode) Machine_switch_mode(machine);
      // Both turns tried without an issue: only an enqueue, a resume or a
      // purge can change the choice now, and each of them wakes the job.
      if (result == 2 || (result == 1 && idle < 2)) break;
      // An entry that waits out its enqueue delay is selectable later with
      // nothing to wake the job: it sleeps until then instead.
      if (const uint64_t next = NextIssueTime(mfc); next > MfcCycles(mfc)) {
        idle = 0;
        current_delay_ticks((next - MfcCycles(mfc)) * MfcPeriod(mfc));
        start = MfcCycles(mfc);
        continue;
      }
      DMA_DEBUG(DEBUG_FUNC_DMA, "%s: DMAQ job is going to sleep", MFC_PrintName(mfc));
      idle = 0;
      job_set_frozen(mfc->dmaq.job, 1);
      job_wait_thawed(mfc->dmaq.job);
      start = MfcCycles(mfc);
    }
    // Paces the passes at two MFC cycles: a pass that took 1 cycle waits 1 more, and one that took
    // 2 or longer in delays just yields.
    const uint64_t passed = MfcCycles(mfc) - start;
    if (passed < 2)
      current_delay_ticks((2 - passed) * MfcPeriod(mfc));
    else
      current_yield();
  }
}

void DMAQ_NewJob(SPUComplexData* mfc) {
  if (mfc->dmaq.job || !mfc->chip || !mfc->chip->mcm || !mfc->chip->mcm->link) return;
  tsim* sim = InstanceLink__GetTsim(mfc->chip->mcm->link);
  if (!sim) return;
  char name[64];
  std::snprintf(name, sizeof name, "%s Advance DMA", MFC_PrintName(mfc));
  mfc->dmaq.job = job_new(sim, name, nullptr, DMAQ_Job, mfc);
}

void DMAQ_DeleteJob(SPUComplexData* mfc) {
  if (mfc->dmaq.job) job_delete(mfc->dmaq.job);
  // Clearing the pointer lets DMAQ_Wake skip the deleted job and DMAQ_NewJob start another.
  mfc->dmaq.job = nullptr;
}

// Gives back the count that DMAQ_TransferStep left up for a carried chunk. The wake comes after
// it, so the job sees the lowered counts and can finish the entry or issue another.
void DMAQ_BusChunkDone(MFC_DMAQEntry* e) {
  InflightDone(e);
  DMAQ_Wake(e->mfc);
}

int ZEM_Thaw_DMAQ_Jobs(MCM* mcm) {
  const ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  int count = 0;
  for (int s = 0; chip && chip->spes && s < chip->number_of_spes; ++s) {
    SPUComplexData* mfc = chip->spes[s].mfc;
    // An MFC without a job is skipped and not counted, while one whose job is already awake is
    // counted.
    if (!mfc || !mfc->dmaq.job) continue;
    job_set_frozen(mfc->dmaq.job, 0);
    ++count;
  }
  return count;
}

void DMAQ_Wake(SPUComplexData* mfc) {
  if (mfc->dmaq.job) job_set_frozen(mfc->dmaq.job, 0);
}
