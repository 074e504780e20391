// The MFC's DMA job: selection of the next entry under the ordering rules,
// its issue, the transfer of plain puts and gets between local store and
// memory, and the completion sweep with the proxy tag-group accounting.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/machines/generic_machine.h"
#include "common/mmdevice/memory_map.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/processor.h"
#include "common/processor/reservation.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apu_record.h"
#include "zem/iic.h"
#include "zem/mfc.h"
#include "zem/mfc_dmaq.h"
#include "zem/mfc_stats.h"
#include "zem/vorn_chip.h"

namespace {

using ull = unsigned long long;

#define DMA_DEBUG(flag, ...)                                                           \
  do {                                                                                 \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(#flag + 6, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

MFC_DMAQEntry* AsDma(MFC_QEntry* e) { return reinterpret_cast<MFC_DMAQEntry*>(e); }

bool IsPutClass(uint32_t op) { return op >= 0x20 && op <= 0x3F; }
bool IsGetClass(uint32_t op) { return op >= 0x40 && op <= 0x7F; }
bool IsOrdering(uint32_t op) { return op == MFC_BARRIER || op == MFC_EIEIO || op == MFC_SYNC; }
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
  return d && d->scale ? d->scale : 1;
}

// Outstanding issues the MFC allows at once.
constexpr int32_t kDmaInflightLimit = 16;

// Commands the job moves: plain puts and gets, the ordering commands, the
// cache touches and opcodes without a name. Lists, lock-line, signal and
// the other cache commands stay queued.
bool Movable(uint32_t op) {
  if ((IsPutClass(op) || IsGetClass(op)) && !MFC_IsListCommand(op)) return true;
  if (IsOrdering(op) || op == MFC_SDCRT || op == MFC_SDCRTST) return true;
  return std::string_view(MFC_OpcodeName(op)) == "INVALID";
}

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
  uint32_t seen = 0;
  uint32_t barred = 0;
  MFC_DMAQEntry* candidate = nullptr;
  const bool sole = q.proxy_queue.count + q.spu_queue.count == 1;
  for (MFC_QEntry* h = queue->head; h; h = h->next) {
    MFC_DMAQEntry* e = AsDma(h);
    if (timed && e->issue_time > now) break;
    const uint32_t op = e->opcode;
    if (spu_queue && IsAtomic(op)) {
      if (!e->done && !e->error && !e->SMM_translation && !e->xlate_miss && e->sbi_inflight == 0) return e;
      continue;
    }
    if (candidate) continue;
    const bool movable = Movable(op);
    const uint32_t bit = 1u << (e->tag & 31);
    bool blocked = (barred & bit) != 0;
    if (((op & 2) || op == MFC_PUTQLLUC || (op & 1)) && (seen & bit)) blocked = true;
    if (IsOrdering(op) && h != queue->head) blocked = true;
    bool eligible = !e->error && !e->done && movable;
    const int turn = TurnClass(op);
    if (eligible && turn >= 0 && static_cast<uint32_t>(turn) != q.dmaq_turn) {
      if (sole && !e->writeback_pending && !e->started)
        q.dmaq_turn ^= 1;
      else
        eligible = false;
    }
    if (eligible && !blocked && !e->SMM_translation && !e->xlate_miss) {
      const bool waiting = (e->stall && !e->EA_valid) || e->stall_wait;
      if (!spu_queue || (!e->list_entry_fetch && !waiting)) {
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
  const std::string size = std::to_string(e->size);
  ZEM_TriggerFire(event, {"sim", m && m->name ? m->name : "", "mcm", mcm, "spu", spu, "action",
                          MFC_OpcodeName(e->opcode), "size", size, "EA", ea, "LS", ls});
}

// Real addressing: with relocation off the effective address is the real
// one. Relocated transfers wait under translation suspension.
int TranslateDMAAddress(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  e->writeback_pending = 0;
  if (mfc->regs.sr1 & MFC_SR1_RELOCATE) {
    mfc->dmaq.queue_suspended |= 1;
    return 1;
  }
  e->page_ra = (e->ea + e->bytes_done) & ~0xFFFull;
  e->PA_valid = 1;
  return 0;
}

MemoryClient* TransferClient(const SPUComplexData* mfc) {
  ProcessorState* p = mfc->chip ? IIC_ChipProcessor(mfc->chip) : nullptr;
  return p && p->thread_count > 0 ? Thread_MemoryClient(&p->threads[0]) : nullptr;
}

}  // namespace

MFC_DMAQEntry* DMAQ_SelectEntry(SPUComplexData* mfc) {
  if (MFC_DMAQEntry* e = SelectFrom(mfc, &mfc->dmaq.spu_queue, true)) return e;
  return SelectFrom(mfc, &mfc->dmaq.proxy_queue, false);
}

void DMAQ_TransferStep(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  if (e->size != 0 && !e->PA_valid && TranslateDMAAddress(mfc, e) != 0) {
    InflightDone(e);
    return;
  }
  const uint32_t op = e->opcode;
  const bool get = IsGetClass(op);
  APU_t* spu = mfc->spu;
  const uint32_t mask = spu ? (spu->lslr & (SPU_LS_BYTES - 1)) : SPU_LS_BYTES - 1;
  const GenericMachine* m = mfc->chip ? mfc->chip->machine : nullptr;
  const uint64_t block = m && m->coherence_block_size ? m->coherence_block_size : 128;
  const uint64_t ea = e->ea + e->bytes_done;
  const uint32_t ls = (e->lsa + e->ls_offset) & mask;
  const uint64_t ra = e->page_ra + (ea & 0xFFF);
  const uint64_t remaining = static_cast<uint64_t>(e->size) - e->bytes_done;
  const uint64_t ls_in = ls % block;
  const uint64_t ra_in = ra % block;
  uint64_t chunk = block - (ls_in > ra_in ? ls_in : ra_in);
  if (remaining < chunk) chunk = remaining;
  if (get)
    DMA_DEBUG(DEBUG_FUNC_DMA_TRANSFER, "%s: Performing DMA GET of %d bytes from EA: 0x%016llX PA: 0x%016llX to LS: 0x%08X",
              MFC_PrintName(mfc), static_cast<int>(chunk), static_cast<ull>(ea), static_cast<ull>(ra), ls);
  else
    DMA_DEBUG(DEBUG_FUNC_DMA_TRANSFER, "%s: Performing DMA PUT of %d bytes to EA: 0x%016llX PA: 0x%016llX from LS: 0x%08X",
              MFC_PrintName(mfc), static_cast<int>(chunk), static_cast<ull>(ea), static_cast<ull>(ra), ls);
  e->ls_offset += static_cast<uint32_t>(chunk);
  e->bytes_done = static_cast<uint16_t>(e->bytes_done + chunk);
  if (((ea + chunk) ^ ea) & ~0xFFFull) e->PA_valid = 0;
  if (e->bytes_done >= e->size) e->done = 1;
  e->writeback_pending = 0;
  if (chunk == 0) {
    InflightDone(e);
    return;
  }
  MFC_CountTransfer(mfc, get, ea, chunk);
  MemoryClient* client = TransferClient(mfc);
  if (!get && mfc->chip && mfc->chip->mcm && MachineMode(mfc) < 10)
    Reservation_Kill_Range(mfc->chip->mcm, client, ra, chunk);
  for (uint64_t done = 0; done < chunk;) {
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
      if (spu)
        for (int i = 0; i < piece; ++i)
          spu->ls[(at + static_cast<uint32_t>(i)) & mask] = static_cast<uint8_t>(value >> (8 * (piece - 1 - i)));
    } else {
      uint64_t value = 0;
      if (spu)
        for (int i = 0; i < piece; ++i) value = (value << 8) | spu->ls[(at + static_cast<uint32_t>(i)) & mask];
      if (!client || !Write_Mapped_Memory_Reg(client, pa, piece, value, MEMMAP_KIND_PROCESSOR, 0)) {
        FATAL_ERROR(__FILE__, __LINE__, "%s: DMAQ_ProcessEntry: PA_WRITE_MEMORY_REG failed for PA: 0x%016llX",
                    MFC_PrintName(mfc), static_cast<ull>(pa));
        break;
      }
    }
    done += static_cast<uint64_t>(piece);
  }
  InflightDone(e);
}

void DMAQ_IssueEntry(MFC_DMAQEntry* e) {
  SPUComplexData* mfc = e->mfc;
  const uint32_t op = e->opcode;
  if (!e->started) {
    e->started = 1;
    DMA_DEBUG(DEBUG_FUNC_DMA, "%s: %s started, EA=0x%016llX LSA=0x%08X size=0x%X bytes", MFC_PrintName(mfc),
              MFC_OpcodeName(op), static_cast<ull>(e->ea), e->lsa, e->size);
    FireDmaTrigger("SPE_DMA_START", e);
  }
  if ((IsPutClass(op) || IsGetClass(op)) && !MFC_IsListCommand(op)) {
    DMAQ_TransferStep(mfc, e);
  } else if (op == MFC_EIEIO || op == MFC_SYNC) {
    e->done = 1;
    InflightDone(e);
  } else if (op == MFC_SDCRT || op == MFC_SDCRTST) {
    DMA_DEBUG(DEBUG_FUNC_DMA, "%s: MFC_SDCR Touch commands are NOPs if there is no SL1 cache", MFC_PrintName(mfc));
    e->done = 1;
    InflightDone(e);
    const uint32_t size = e->size;
    if (MFC_ChipVersion(mfc) <= 0x10100 && ((size < 16 && size && e->ea % size) || (size >= 16 && e->ea % 16)))
      WARNING(2, "DD1.0 HW Errata #102 - HW will report alignment error for SDCRx dma command,  EA=0x%016llXsize = %d",
              static_cast<ull>(e->ea), static_cast<int>(size));
  } else {
    InflightDone(e);
    WARNING(2, "%s: DMAQ: CMD 0x%X is not supported. Generating Interrupt.", MFC_PrintName(mfc), op);
    Func_MFC_ScheduleInvalidDMACommandErrorInterrupt(mfc, e->entry_id);
  }
}

int DMAQ_CompleteEntries(SPUComplexData* mfc) {
  MFC_QueueState& q = mfc->dmaq;
  int in_flight = 0;
  for (MFC_DMAQueue* queue : {&q.spu_queue, &q.proxy_queue}) {
    const bool proxy = queue == &q.proxy_queue;
    for (MFC_QEntry* h = queue->head; h;) {
      MFC_QEntry* next = h->next;
      MFC_DMAQEntry* e = AsDma(h);
      if (e->done && e->sbi_inflight == 0 && !e->finished) {
        e->finished = 1;
        if (proxy) {
          if (!(e->tag & 0xFFE0) && q.proxy_tag_count[e->tag] > 0) q.proxy_tag_count[e->tag] -= 1;
        } else if (!(e->tag & 0xFFE0) && q.spu_tag_count[e->tag] > 0) {
          q.spu_tag_count[e->tag] -= 1;
        }
      }
      if (e->finished) {
        DMA_DEBUG(DEBUG_FUNC_DMA, "%s: %s completed, EA=0x%016llX LSA=0x%08X size=0x%X bytes", MFC_PrintName(mfc),
                  MFC_OpcodeName(e->opcode), static_cast<ull>(e->ea), e->lsa, e->size);
        if (e->opcode != MFC_BARRIER) FireDmaTrigger("SPE_DMA_STOP", e);
        MFCQueue_FreeEntry(queue, MFCQueue_DeleteEntry(queue, h));
        if (proxy) MFC_ProxyQueryCheck(mfc);
      } else if (e->sbi_inflight > 0) {
        in_flight = 1;
      }
      h = next;
    }
  }
  return in_flight;
}

int DMAQ_Iterate(SPUComplexData* mfc, int* progress) {
  MFC_QueueState& q = mfc->dmaq;
  const char* name = MFC_PrintName(mfc);
  if (q.queue_suspended) {
    if (q.dmaq_state != 2) {
      q.dmaq_state = 2;
      DMA_DEBUG(DEBUG_FUNC_DMA, "%s: DMAQ Processing suspended", name);
    }
  } else if (MFC_BothQueuesEmpty(mfc)) {
    if (q.dmaq_state != 0) {
      q.dmaq_state = 0;
      DMA_DEBUG(DEBUG_FUNC_DMA, "%s: DMAQ is empty", name);
    }
  } else if (q.dmaq_state != 1) {
    q.dmaq_state = 1;
    DMA_DEBUG(DEBUG_FUNC_DMA, "%s: DMAQ is running", name);
  }
  q.dmaq_turn ^= 1;
  bool selected = false;
  bool issued = false;
  if (q.dmaq_state == 1 && q.inflight < kDmaInflightLimit) {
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
  if (*progress || (selected && (head_done(q.spu_queue) || head_done(q.proxy_queue))))
    *progress = DMAQ_CompleteEntries(mfc);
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
      // Both turns tried without an issue: only an enqueue, a resume or a
      // purge can change the choice now, and each of them wakes the job.
      if (result == 2 || (result == 1 && idle < 2)) break;
      DMA_DEBUG(DEBUG_FUNC_DMA, "%s: DMAQ job is going to sleep", MFC_PrintName(mfc));
      idle = 0;
      job_set_frozen(mfc->dmaq.job, 1);
      job_wait_thawed(mfc->dmaq.job);
      start = MfcCycles(mfc);
    }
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
  mfc->dmaq.job = nullptr;
}

void DMAQ_Wake(SPUComplexData* mfc) {
  if (mfc->dmaq.job) job_set_frozen(mfc->dmaq.job, 0);
}
