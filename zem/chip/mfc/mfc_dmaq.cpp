// The MFC's command queues, the validation and enqueue of a command, the
// class-0 error interrupts and the queue control of MFC_CNTL.
#include "zem/chip/mfc/mfc_dmaq.h"

#include <cstdio>
#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_channels.h"
#include "zem/chip/mfc/mfc_records.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/mfc/mfc_trace.h"
#include "zem/chip/vorn_chip.h"

namespace {

using ull = unsigned long long;

// Stringizing leaves the flag name unexpanded, and adding 6 skips its "DEBUG_" prefix, so
// DEBUG_FUNC_DMA prints as "FUNC_DMA". The arguments are evaluated only while the flag is on, so
// they must have no side effects. The do/while makes the macro a single statement, which the
// unbraced if/else uses below depend on.
#define DMAQ_DEBUG(flag, ...)                                                          \
  do {                                                                                 \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(#flag + 6, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Limits both the bytes of a plain transfer and the byte length of a list; at 8 bytes an element
// the latter allows 2048 elements.
constexpr int kMaxTransfer = 16384;

// Gives all ones when no machine is current or it has no simulation kernel, so queue operations
// can also run outside a simulation; the times they store then carry no meaning.
uint64_t Now() {
  GenericMachine* m = Machine_Get_Current();
  return m && m->sim ? tsim_now(m->sim) : ~0ull;
}

void QueueProblem(const MFC_DMAQueue* queue, const char* text) {
  WARNING(2, "generic queue problem for %s: %s", queue->name ? queue->name : "", text);
}

// Only warns. The callers go on to change the links whatever is found here, so a warning means
// that the lists may already be inconsistent.
void CheckEntry(const MFC_DMAQueue* queue, const MFC_QEntry* entry, bool want_free) {
  if (entry->owner != queue) QueueProblem(queue, "element from one queue used with another queue");
  if (want_free && !entry->free) QueueProblem(queue, "element should be free, and is not");
  if (!want_free && entry->free) QueueProblem(queue, "element should not be free, and is");
}

struct NamedOpcode {
  uint16_t opcode;
  const char* name;
};
// The low bits of the put and get codes are modifiers: 1 adds B, 2 adds F, 4 adds L and 8 adds S.
// For example 0x25 is 0x20 + 4 + 1, PUTLB. A new code must stay below 0x100, because it indexes
// the 256-entry name table directly.
constexpr NamedOpcode kOpcodes[] = {
    {0x20, "PUT"},      {0x21, "PUTB"},    {0x22, "PUTF"},     {0x24, "PUTL"},     {0x25, "PUTLB"},
    {0x26, "PUTLF"},    {0x28, "PUTS"},    {0x29, "PUTBS"},    {0x2A, "PUTFS"},    {0x30, "PUTR"},
    {0x31, "PUTRB"},    {0x32, "PUTRF"},   {0x34, "PUTRL"},    {0x35, "PUTRLB"},   {0x36, "PUTRLF"},
    {0x40, "GET"},      {0x41, "GETB"},    {0x42, "GETF"},     {0x44, "GETL"},     {0x45, "GETLB"},
    {0x46, "GETLF"},    {0x48, "GETS"},    {0x49, "GETBS"},    {0x4A, "GETFS"},    {0x80, "SDCRT"},
    {0x81, "SDCRTST"},  {0x89, "SDCRZ"},   {0x8D, "SDCRS"},    {0x8F, "SDCRF"},    {0xA0, "SNDSIG"},
    {0xA1, "SNDSIGB"},  {0xA2, "SNDSIGF"}, {0xB0, "PUTLLUC"},  {0xB4, "PUTLLC"},   {0xB8, "PUTQLLUC"},
    {0xC0, "BARRIER"},  {0xC8, "MFCEIEIO"}, {0xCC, "MFCSYNC"}, {0xD0, "GETLLAR"},
};

// Expands the sparse list into a direct lookup. The INVALID fill has to come first, so that codes
// without a name still yield a printable string.
struct OpcodeTable {
  const char* names[256];
  OpcodeTable() {
    for (const char*& n : names) n = "INVALID";
    for (const NamedOpcode& o : kOpcodes) names[o.opcode] = o.name;
  }
};
const OpcodeTable kOpcodeTable;

// The flag bit means this only inside the put and get range: 0x28 (PUTS) qualifies, while 0x89
// (SDCRZ) has the same bit set but lies outside.
bool IsStartSpu(uint32_t op) { return op >= 0x20 && op <= 0x7F && (op & 8); }
bool IsAtomic(uint32_t op) { return op == MFC_GETLLAR || op == MFC_PUTLLC || op == MFC_PUTLLUC; }
// PUTQLLUC works on a whole line like the atomics and gets the same address alignment, but it is
// kept out of IsAtomic, so it neither waits for an outstanding atomic nor blocks the next one.
bool IsLockLine(uint32_t op) { return IsAtomic(op) || op == MFC_PUTQLLUC; }
bool IsSndsig(uint32_t op) { return op == MFC_SNDSIG || op == MFC_SNDSIGB || op == MFC_SNDSIGF; }

// Valid because MFCQueue_Init places the generic header at the start of every entry slot, and both
// DMA queues are created with slots of sizeof(MFC_DMAQEntry). It must not be used on a queue with
// another entry type.
MFC_DMAQEntry* AsDma(MFC_QEntry* e) { return reinterpret_cast<MFC_DMAQEntry*>(e); }

// count & (count - 1) clears the lowest set bit, so anything left over means more than one bit: 6
// & 5 = 4 is rejected, 8 & 7 = 0 passes. Zero passes this test too, hence the separate check. The
// count starts at 0, so a read that leaves it untouched also ends in the fatal error.
int32_t QueueSize(SPUComplexData* mfc, ConfigObject* config, const char* key, const char* label) {
  const int mcm = mfc->chip && mfc->chip->mcm ? mfc->chip->mcm->number : 0;
  uint32_t count = 0;
  MCM_Config_ReadInt(mcm, config, key, &count);
  if (count & (count - 1)) INTERNAL_ERROR(__FILE__, __LINE__, "%s DMAQ entries=%d is not a power of two", label, count);
  if (count == 0) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: %s DMAQ entries=0: a DMA queue needs at least one entry", MFC_PrintName(mfc),
                label);
  }
  return static_cast<int32_t>(count);
}

// The error class: the queues stop; a second fault while one is recorded is dropped.
void ErrorInterrupt(SPUComplexData* mfc, int32_t entry_id, uint64_t bit, const char* routine, const char* masked) {
  MFC_QueueState& q = mfc->dmaq;
  MFC_Registers& r = mfc->regs;
  // queue_suspended holds independent reasons: 1 a translation fault, 2 an error, 4 a request
  // through MFC_CNTL. The error bit is set before the pending test, so a fault that is dropped
  // below still stops the queues.
  q.queue_suspended |= 2;
  DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: DMA Queue suspended for ERROR", MFC_PrintName(mfc));
  // Both conditions are needed. Once the class-0 status has been cleared, the next fault is
  // recorded even if error_pending is still set from the last one.
  if (q.error_pending && r.int_stat[0] != 0) {
    WARNING(2, "%s: %s: Error fault already pending, ignoring fault", MFC_PrintName(mfc), routine);
    return;
  }
  // The id is kept as an unsigned word, so an entry of the SPU queue shows up with its top bit
  // set.
  q.error_entry = static_cast<uint32_t>(entry_id);
  q.error_pending = 1;
  r.int_stat[0] |= bit;
  // The mask affects only this message; the status bit stays set and the interrupt is posted
  // either way.
  if (!(r.int_mask[0] & bit)) DMAQ_DEBUG(DEBUG_FUNC_MFC, "%s: %s", MFC_PrintName(mfc), masked);
  MFC_PostInterrupt(mfc->chip);
}

}  // namespace

// ---- generic queue -------------------------------------------------------------

void MFCQueue_Init(MFC_DMAQueue* queue, int capacity, size_t entry_size, const char* name) {
  DMAQ_DEBUG(DEBUG_GQ, "init queue %s with %d entries", name, capacity);
  queue->name = name;
  // A zero or negative capacity leaves a valid queue without storage, from which MFCQueue_GetEntry
  // returns null. A failed allocation below ends in the same state.
  queue->capacity = capacity > 0 ? capacity : 0;
  queue->count = 0;
  queue->entry_size = entry_size;
  queue->head = queue->tail = queue->free_list = nullptr;
  queue->entries = nullptr;
  if (queue->capacity == 0) return;
  const size_t bytes = entry_size * static_cast<size_t>(queue->capacity);
  queue->entries = static_cast<uint8_t*>(Tracked_Calloc(bytes, 1, "char", __FILE__, __LINE__));
  if (!queue->entries) {
    queue->capacity = 0;
    return;
  }
  // Each slot goes through MFCQueue_FreeEntry, which checks the owner and expects an entry not yet
  // marked free, so both fields are set first. Freeing pushes on the front of the free list, so
  // with 16 slots index 15 is handed out first.
  for (int i = 0; i < queue->capacity; ++i) {
    auto* e = reinterpret_cast<MFC_QEntry*>(queue->entries + entry_size * static_cast<size_t>(i));
    e->owner = queue;
    e->index = i;
    e->free = 0;
    MFCQueue_FreeEntry(queue, e);
  }
}

// Ends with null lists and capacity 0, so a repeated call releases nothing. Entry pointers still
// held by a caller are dangling from here on.
void MFCQueue_Free(MFC_DMAQueue* queue) {
  if (queue->entries) Tracked_Free(queue->entries, __FILE__, __LINE__);
  queue->entries = nullptr;
  queue->head = queue->tail = queue->free_list = nullptr;
  queue->count = 0;
  queue->capacity = 0;
}

// Takes the entry off the free list but leaves its free mark set, because MFCQueue_Push checks for
// that mark. Until it is pushed the entry is on neither list and is not counted, so a caller that
// drops it loses the slot.
MFC_QEntry* MFCQueue_GetEntry(MFC_DMAQueue* queue) {
  MFC_QEntry* e = queue->free_list;
  if (!e) {
    QueueProblem(queue, "ran out of entries");
    return nullptr;
  }
  queue->free_list = e->next;
  e->next = nullptr;
  DMAQ_DEBUG(DEBUG_GQ, "get queue entry %d from queue %s", e->index, queue->name);
  return e;
}

// Appends at the tail, so walking from the head visits the entries in the order they were queued.
void MFCQueue_Push(MFC_DMAQueue* queue, MFC_QEntry* entry) {
  DMAQ_DEBUG(DEBUG_GQ, "push queue entry %d onto queue %s", entry->index, queue->name);
  CheckEntry(queue, entry, true);
  entry->free = 0;
  entry->next = nullptr;
  entry->prev = queue->tail;
  if (queue->tail)
    queue->tail->next = entry;
  else
    queue->head = entry;
  queue->tail = entry;
  queue->count += 1;
  if (queue->count > queue->capacity) QueueProblem(queue, "more entries than in queue");
  if (queue->count > 1) {
    const uint64_t now = Now();
    queue->push_interval = now - queue->last_push;
    queue->last_push = now;
    if (queue->count == queue->capacity) queue->full_since = now;
  }
}

// Unlinks the entry without recycling it; MFCQueue_FreeEntry has to follow before the slot can be
// used again. A null entry is returned untouched.
MFC_QEntry* MFCQueue_DeleteEntry(MFC_DMAQueue* queue, MFC_QEntry* entry) {
  if (!entry) return entry;
  DMAQ_DEBUG(DEBUG_GQ, "delete queue entry %d from queue %s", entry->index, queue->name);
  CheckEntry(queue, entry, false);
  // Without a predecessor the head moves only if it really is this entry, so an entry that was
  // never linked here does not disturb the list. The tail is treated the same way.
  if (entry->prev)
    entry->prev->next = entry->next;
  else if (queue->head == entry)
    queue->head = entry->next;
  if (entry->next)
    entry->next->prev = entry->prev;
  else if (queue->tail == entry)
    queue->tail = entry->prev;
  entry->next = entry->prev = nullptr;
  const uint64_t now = Now();
  queue->push_interval = now - queue->last_push;
  // Compared before the count drops, since this removal is what ends the full period.
  if (queue->count == queue->capacity) queue->full_time = now - queue->full_since;
  queue->count -= 1;
  if (queue->count < 0) QueueProblem(queue, "delete too many entries");
  return entry;
}

// Expects an entry that has already been unlinked, as it overwrites both links. The most recently
// freed slot is the next one handed out, so fields left by its last command must be reset on
// reuse.
void MFCQueue_FreeEntry(MFC_DMAQueue* queue, MFC_QEntry* entry) {
  DMAQ_DEBUG(DEBUG_GQ, "free queue entry %d from queue %s", entry->index, queue->name);
  CheckEntry(queue, entry, false);
  entry->free = 1;
  entry->prev = nullptr;
  entry->next = queue->free_list;
  queue->free_list = entry;
}

// ---- the DMA queues ------------------------------------------------------------

const char* MFC_OpcodeName(uint32_t opcode) { return kOpcodeTable.names[opcode & 0xFF]; }

// The range test matters because other codes use the same bit: 0x44 (GETL) is a list command, 0xB4
// (PUTLLC) is not.
bool MFC_IsListCommand(uint32_t opcode) { return opcode >= 0x20 && opcode <= 0x7F && (opcode & 4); }

void Func_DMA_Init(SPUComplexData* mfc, ConfigObject* config) {
  if (DebugFlag_IsOn(DEBUG_UP) && DebugFlag_IsOn(DEBUG_FUNC_DMA))
    DEBUG_MESSAGE("FUNC_DMA", nullptr, nullptr, "%s: Func_DMA_Init called", MFC_PrintName(mfc));
  MFC_QueueState& q = mfc->dmaq;
  const int32_t proxy = QueueSize(mfc, config, "mfc/Proxy_DMAQ_entries", "Proxy");
  const int32_t spu = QueueSize(mfc, config, "mfc/SPU_DMAQ_entries", "SPU");
  q.dmaq_turn = 0;
  MFCQueue_Init(&q.proxy_queue, proxy, sizeof(MFC_DMAQEntry), "DMA");
  for (int i = 0; i < q.proxy_queue.capacity; ++i)
    reinterpret_cast<MFC_DMAQEntry*>(q.proxy_queue.entries + sizeof(MFC_DMAQEntry) * static_cast<size_t>(i))->entry_id = i;
  for (uint32_t& c : q.proxy_tag_count) c = 0;
  MFCQueue_Init(&q.spu_queue, spu, sizeof(MFC_DMAQEntry), "DMA");
  // SPU-queue ids carry the top bit and are therefore negative as int32_t: slot 3 is 0x80000003.
  // Proxy ids are the plain slot index. Other code tells the two queues apart by the sign alone,
  // and DMAQ_FillEntry reads the id without assigning it, so it is set up here for the life of the
  // queue.
  for (int i = 0; i < q.spu_queue.capacity; ++i)
    reinterpret_cast<MFC_DMAQEntry*>(q.spu_queue.entries + sizeof(MFC_DMAQEntry) * static_cast<size_t>(i))->entry_id =
        static_cast<int32_t>(static_cast<uint32_t>(i) | 0x80000000u);
  for (uint32_t& c : q.spu_tag_count) c = 0;
  q.dmaq_state = 0;
  q.queue_suspended = 0;
}

void Func_DMA_Quit(SPUComplexData* mfc) {
  MFCQueue_Free(&mfc->dmaq.proxy_queue);
  MFCQueue_Free(&mfc->dmaq.spu_queue);
}

// With spu and seq at -1 the block cannot pass the sequence test of MFC_ProxyCommandWrite, so a
// cleared block is not enqueued by accident. The full flag decides only whether the reserved field
// is cleared too.
void MFC_ResetCmdParams(MFC_CmdParams* params, bool full) {
  params->lsa = 0;
  params->ea = 0;
  params->size = 0;
  params->tag = 0;
  params->command = 0;
  if (full) params->reserved = 0;
  params->spu = -1;
  params->seq = -1;
}

// With 8 slots the word is 0x80000008 when empty, 5 with three commands queued and 0 when full.
uint32_t MFC_ProxyQueueStatus(const SPUComplexData* mfc) {
  const MFC_DMAQueue& q = mfc->dmaq.proxy_queue;
  if (q.count == 0) return 0x80000000u | static_cast<uint32_t>(q.capacity);
  return static_cast<uint32_t>(q.capacity - q.count);
}

bool MFC_BothQueuesEmpty(const SPUComplexData* mfc) {
  return mfc->dmaq.proxy_queue.count == 0 && mfc->dmaq.spu_queue.count == 0;
}

// Size 0 is legal. Sizes 1, 2, 4 and 8 need an EA that is a multiple of the size, so size 8 at EA
// 0x1004 fails with remainder 4; from 16 up to the maximum both size and EA must be multiples of
// 16. Only the EA is looked at here; DMAQ_FillEntry compares it with the local-store address
// afterwards.
void DMAQ_SizeCheck(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  const char* name = MFC_OpcodeName(e->opcode);
  const uint32_t size = e->size;
  bool bad = false;
  if (size == 0) return;
  if (size == 1 || size == 2 || size == 4 || size == 8) {
    if (e->ea % size) {
      WARNING(2, "%s: %s command with size %d has misaligned address EA=0x%016llX", MFC_PrintName(mfc), name,
              static_cast<int>(size), static_cast<ull>(e->ea));
      bad = true;
    }
  } else if (size < 16) {
    WARNING(2, "%s command with illegal size (%d) (< %d and not 0, 1, 2, 4, or 8)", name, static_cast<int>(size), 16);
    bad = true;
  } else if (size <= kMaxTransfer) {
    if (size % 16) {
      WARNING(2, "%s: %s command with size %d not a multiple of %d", MFC_PrintName(mfc), name, static_cast<int>(size),
              16);
      bad = true;
    } else if (e->ea % 16) {
      WARNING(2, "%s: %s command with size %d has misaligned address EA=0x%016llX", MFC_PrintName(mfc), name,
              static_cast<int>(size), static_cast<ull>(e->ea));
      bad = true;
    }
  } else {
    WARNING(2, "%s: %s command with size > %d", MFC_PrintName(mfc), name, kMaxTransfer);
    // The message is the only difference for these chip versions: the command is still refused and
    // the interrupt still raised.
    if (MFC_ChipVersion(mfc) <= 0x10100) WARNING(2, "DD1.0 HW Errata #102 - HW will not detect this dma command error.");
    bad = true;
  }
  if (bad) {
    // Illegal sizes are reported through the alignment interrupt as well. The function returns
    // nothing, so the caller learns of the refusal from the error flag.
    Func_MFC_ScheduleDMAAlignmentErrorInterrupt(mfc, e->entry_id);
    e->error = 1;
  }
}

// Copies the command first and validates it afterwards, stopping at the first refusal. Refusal
// shows only in the error flag: both command writers still enqueue the entry and report it as
// accepted. The checks read entry_id, so the entry must come from one of the two DMA queues.
void DMAQ_FillEntry(SPUComplexData* mfc, MFC_DMAQEntry* e, const MFC_CmdParams* p) {
  if (p->spu != mfc->spe_number)
    INTERNAL_ERROR(__FILE__, __LINE__, "Assert : %s at line %d, file %s", "spc->spuid == regs->last_spu", __LINE__,
                   __FILE__);
  e->lsa = p->lsa;
  e->ea = p->ea;
  e->size = p->size;
  e->tag = p->tag;
  // The command word packs three fields: 0x02010044 gives opcode 0x44 (GETL), rclass_id 1 and
  // tclass_id 2.
  e->opcode = static_cast<uint16_t>(p->command & 0xFFFF);
  e->tclass_id = static_cast<uint8_t>(p->command >> 24);
  e->rclass_id = static_cast<uint8_t>(p->command >> 16);
  e->mfc = mfc;
  e->EA_valid = 1;
  e->PA_valid = 0;
  const uint32_t op = e->opcode;
  // For a list command the parameter block's EA is the address of the list and its size the length
  // of the list in bytes, 8 per element, so size 24 means three elements. There is no data address
  // yet, hence EA_valid is 0.
  if (MFC_IsListCommand(op)) {
    e->list_addr = static_cast<uint32_t>(e->ea);
    e->EA_valid = 0;
    e->list_count = static_cast<uint16_t>(e->size / 8);
  } else {
    e->list_addr = 0;
    e->list_count = 0;
  }
  e->bytes_done = 0;
  e->ls_offset = 0;
  e->list_index = 0;
  e->sync_mark = 0;
  DMAQ_NewTransaction(e);
  // Slots are recycled, so every flag of the previous command has to go. A stale error flag would
  // make the test after DMAQ_SizeCheck abandon a good command, and a stale done flag could hide a
  // running atomic from the scan further down.
  e->SMM_translation = e->xlate_miss = e->list_entry_fetch = e->stall = e->stall_wait = 0;
  e->writeback_pending = e->error = e->started = e->done = e->finished = 0;
  e->sbi_inflight = 0;
  // The earliest MFC cycle at which the entry may be selected; only the
  // timed modes compare it.
  // The MFC's own kernel gives the time: the command may come from outside
  // any run.
  const time_domain* clock = mfc->chip ? mfc->chip->mfc_domain : nullptr;
  const GenericMachine* machine = mfc->chip ? mfc->chip->machine : nullptr;
  const uint64_t now = clock && machine && machine->sim ? TimeDomain_TicksToCycles(tsim_now(machine->sim), clock) : 0;
  e->issue_time = now + (mfc->chip ? mfc->chip->delays[ZEM_DELAY_DMA_ENQUE] : 0);
  // Works on whole 128-byte lines: EA 0x1234 becomes 0x1200 and size 0x81 becomes 0x100. With the
  // local-store address forced to 0, the low address bits agree in the alignment comparison below.
  if (op == MFC_SDCRZ) {
    e->lsa = 0;
    e->ea &= ~0x7Full;
    e->size = static_cast<uint16_t>((static_cast<uint32_t>(e->size) + 0x7F) & ~0x7Fu);
  }
  const char* queue = e->entry_id < 0 ? "SPU" : "Proxy";
  if (MFC_IsListCommand(op))
    DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: DMA %s enqueued on %s queue: List=0x%08X LSA=0x%08X entries=%d, tag=%d",
               MFC_PrintName(mfc), MFC_OpcodeName(op), queue, e->list_addr, e->lsa, e->list_count, e->tag);
  else
    DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: DMA %s enqueued on %s queue: EA=0x%016llX LSA=0x%08X size=0x%X bytes, tag=%d",
               MFC_PrintName(mfc), MFC_OpcodeName(op), queue, static_cast<ull>(e->ea), e->lsa, e->size, e->tag);
  const char* name = MFC_OpcodeName(op);
  // Tags 0 to 31 select one of the tag counts and one bit of the 32-bit status words; 32 is the
  // first value refused.
  if (e->tag & 0xFFE0) {
    WARNING(2, "%s: DMA tag value is has reserved bits set.  dma_tag is %d, max value is 31", MFC_PrintName(mfc),
            e->tag);
    Func_MFC_ScheduleInvalidDMACommandErrorInterrupt(mfc, e->entry_id);
    e->error = 1;
    return;
  }
  // Misaligned lock-line addresses are rounded down with a warning, not refused: EA 0x10C4 becomes
  // 0x1080. The size of these commands is not checked.
  if (IsLockLine(op)) {
    if (e->lsa & 0x7F) {
      WARNING(2, "%s: %s command with misaligned LSA=0x%8.8x", MFC_PrintName(mfc), name, e->lsa);
      e->lsa &= ~0x7Fu;
    }
    if (e->ea & 0x7F) {
      WARNING(2, "%s: %s command with misaligned EA=0x%016llX", MFC_PrintName(mfc), name, static_cast<ull>(e->ea));
      e->ea &= ~0x7Full;
    }
  } else if (MFC_IsListCommand(op)) {
    bool bad = false;
    // Only the list as a whole is checked here, not its elements. All three failures raise the
    // invalid-command interrupt, whereas a badly aligned plain transfer raises the alignment one.
    if (e->list_addr & 7) {
      WARNING(2, "%s: DMA list address 0x%08X is not 8-byte aligned", MFC_PrintName(mfc), e->list_addr);
      bad = true;
    } else if (e->size & 7) {
      WARNING(2, "%s: DMA list size %d is not a multiple of 8 bytes", MFC_PrintName(mfc), e->size);
      bad = true;
    } else if (e->size > kMaxTransfer) {
      WARNING(2, "%s: DMA list command with dma size %d > max size (%d)", MFC_PrintName(mfc), e->size, kMaxTransfer);
      bad = true;
    }
    if (bad) {
      Func_MFC_ScheduleInvalidDMACommandErrorInterrupt(mfc, e->entry_id);
      e->error = 1;
      return;
    }
  } else {
    DMAQ_SizeCheck(mfc, e);
    // Without this return a command already refused for its size could report a second fault
    // below.
    if (e->error) return;
    // Both addresses must have the same offset within 16 bytes. EA 0x1004 with LSA 0x204 gives 0
    // and passes; with LSA 0x208 the result is 0xC and the command is refused.
    if ((e->lsa ^ static_cast<uint32_t>(e->ea)) & 0xF) {
      WARNING(2, "%s: %s command with misaligned addresses (EA=0x%016llX, LSA=0x%8.8x)", MFC_PrintName(mfc), name,
              static_cast<ull>(e->ea), e->lsa);
      Func_MFC_ScheduleDMAAlignmentErrorInterrupt(mfc, e->entry_id);
      e->error = 1;
      return;
    }
  }
  // The general size check has already let sizes such as 0, 8 and 16 through, so the signal
  // commands need this narrower test.
  if (IsSndsig(op) && e->size != 4) {
    WARNING(2, "%s: SNDSIG with size %d != 4, Generating Error Interrupt", MFC_PrintName(mfc), e->size);
    Func_MFC_ScheduleInvalidDMACommandErrorInterrupt(mfc, e->entry_id);
    e->error = 1;
    return;
  }
  // The start variants are accepted from the proxy queue only; a negative id marks an entry of the
  // SPU queue.
  if (IsStartSpu(op) && e->entry_id < 0) {
    WARNING(2, "%s: DMA command with Start SPU in SPUQ. Generating Error Interrupt", MFC_PrintName(mfc));
    Func_MFC_ScheduleInvalidDMACommandErrorInterrupt(mfc, e->entry_id);
    e->error = 1;
    return;
  }
  // Only the SPU queue is scanned. The new entry is not on it yet, because the callers push after
  // filling, so the loop cannot mistake the command for its own predecessor.
  if (IsAtomic(op)) {
    // An atomic command that has moved its line and given its status is
    // complete, even while the completion sweep has yet to take it off the
    // queue: in the timed modes the SPU may read the status and issue the
    // next one in between.
    for (MFC_QEntry* q = mfc->dmaq.spu_queue.head; q; q = q->next)
      if (IsAtomic(AsDma(q)->opcode) && !(AsDma(q)->done && AsDma(q)->sbi_inflight == 0)) {
        WARNING(2, "%s: Attempt to issue atomic DMA before previous atomic completed. Generating Error Interrupt",
                MFC_PrintName(mfc));
        Func_MFC_ScheduleInvalidDMACommandErrorInterrupt(mfc, e->entry_id);
        e->error = 1;
        return;
      }
    if (mfc->spu && mfc->spu->channel[27].count > 0)
      WARNING(2, "%s: Atomic DMA %s issued before read channel to obtain status of previous atomic command.",
              MFC_PrintName(mfc), name);
  }
  // The limit serves as both bound and mask, so an address beyond it wraps: with a limit of
  // 0x3FFFF, LSA 0x40010 becomes 0x10. Addresses from 0x80000000 up wrap without a warning.
  // Commands refused above never get here and keep the address as given.
  const uint32_t limit = mfc->spu ? mfc->spu->lslr : SPU_LS_BYTES - 1;
  if (e->lsa > limit) {
    if (e->lsa < 0x80000000u)
      WARNING(3, "%s: %s with LSA=0x%8.8x larger than LS size", MFC_PrintName(mfc), name, e->lsa);
    e->lsa &= limit;
  }
}

// The entry is linked and its tag counted before the job is woken, so the job finds both in place.
// A refused command with a valid tag is counted as well, and its tag group reads as busy until the
// count falls again.
void DMAQ_EnqueueProxy(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  MFC_QueueState& q = mfc->dmaq;
  MFCQueue_Push(&q.proxy_queue, &e->header);
  // A tag with reserved bits was refused and is counted under no tag.
  if (!(e->tag & 0xFFE0)) q.proxy_tag_count[e->tag] += 1;
  DMAQ_TraceStep(e, DMAQ_TraceAddress(e), e->size, "Proxy Enqueue (tag:%d)", e->tag);
  DMAQ_Wake(mfc);
}

void DMAQ_EnqueueSPU(SPUComplexData* mfc, MFC_DMAQEntry* e) {
  MFC_QueueState& q = mfc->dmaq;
  MFCQueue_Push(&q.spu_queue, &e->header);
  if (!(e->tag & 0xFFE0)) q.spu_tag_count[e->tag] += 1;
  DMAQ_TraceStep(e, DMAQ_TraceAddress(e), e->size, "SPU Enqueue (tag:%d)", e->tag);
  // A refused entry is queued without waking the job; the proxy path wakes it in either case.
  if (!e->error) DMAQ_Wake(mfc);
}

// The free list is tested before MFCQueue_GetEntry so that a full queue, a normal condition here,
// neither changes anything nor triggers the "ran out of entries" warning. A result of 1 means that
// a slot was taken, not that the command passed its checks.
int MFC_SPUCommandWrite(SPUComplexData* mfc, MFC_CmdParams* params) {
  if (!mfc->dmaq.spu_queue.free_list) return 0;
  MFC_DMAQEntry* e = AsDma(MFCQueue_GetEntry(&mfc->dmaq.spu_queue));
  DMAQ_FillEntry(mfc, e, params);
  DMAQ_EnqueueSPU(mfc, e);
  MFC_RecordEnqueue(mfc, MFC_TAG_ENQUEUE_SPU, e);
  const ZEM_VORN* chip = mfc->chip;
  const GenericMachine* m = chip ? chip->machine : nullptr;
  const std::string mcm = std::to_string(chip && chip->mcm ? chip->mcm->number : 0);
  const std::string spu = std::to_string(mfc->spe_number);
  ZEM_TriggerFire("SPE_DMA_ENQUEUE", {"sim", m && m->name ? m->name : "", "mcm", mcm, "spu", spu, "queue", "spu"});
  return 1;
}

uint32_t MFC_ProxyCommandWrite(SPUComplexData* mfc, MFC_CmdParams* params) {
  uint32_t status = 0;
  // The block must name this SPE and have reached sequence value 5. The two status bits are
  // independent, so an incomplete block on a full queue returns 3; any nonzero status leaves the
  // queue untouched.
  if (params->spu != mfc->spe_number || params->seq != 5) status |= 1;
  if (!mfc->dmaq.proxy_queue.free_list) status |= 2;
  if (status) return status;
  MFC_DMAQEntry* e = AsDma(MFCQueue_GetEntry(&mfc->dmaq.proxy_queue));
  DMAQ_FillEntry(mfc, e, params);
  DMAQ_EnqueueProxy(mfc, e);
  MFC_RecordEnqueue(mfc, MFC_TAG_ENQUEUE_PROXY, e);
  const ZEM_VORN* chip = mfc->chip;
  const GenericMachine* m = chip ? chip->machine : nullptr;
  const std::string mcm = std::to_string(chip && chip->mcm ? chip->mcm->number : 0);
  const std::string spu = std::to_string(mfc->spe_number);
  ZEM_TriggerFire("SPE_DMA_ENQUEUE",
                  {"sim", m && m->name ? m->name : "", "mcm", mcm, "spu", spu, "queue", "proxy"});
  return 0;
}

// ---- class-0 interrupts ----------------------------------------------------------

void Func_MFC_ScheduleDMAAlignmentErrorInterrupt(SPUComplexData* mfc, int32_t entry_id) {
  DMAQ_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleDMAAlignmentErrorInterrupt", MFC_PrintName(mfc));
  ErrorInterrupt(mfc, entry_id, 1, "Func_MFC_ScheduleDMAAlignmentErrorException",
                 "Setting dma alignment fault but it is masked off");
}

void Func_MFC_ScheduleInvalidDMACommandErrorInterrupt(SPUComplexData* mfc, int32_t entry_id) {
  DMAQ_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleInvalidDMACommandErrorInterrupt istatus=0x%llX",
             MFC_PrintName(mfc), static_cast<ull>(mfc->regs.int_stat[0]));
  ErrorInterrupt(mfc, entry_id, 2, "Func_MFC_ScheduleInvalidDMACommandErrorException",
                 "Setting illegal dma command fault but it is masked off");
  // For SPU-queue commands on these versions the status ends up with both bits, 2 | 1 = 3. The
  // extra bit is set outside ErrorInterrupt, so it appears even when that call dropped the fault
  // as already pending.
  if (entry_id < 0 && MFC_ChipVersion(mfc) < 0x10001) {
    WARNING(3, "DD1.0 HW Errata #103 - HW will report alignment error with invalid DMA command error.");
    mfc->regs.int_stat[0] |= 1;
    MFC_PostInterrupt(mfc->chip);
  }
}

// ---- MFC_CNTL ----------------------------------------------------------------------

uint64_t MFC_ReadControl(const SPUComplexData* mfc) {
  // The 0x4000 and 0x300 fields are masked out and rebuilt from the live queues, so copies in the
  // register are ignored. With a zero register, empty running queues read 0x4000 and empty
  // suspended ones 0x4300, whatever the reason for the suspension.
  uint64_t v = mfc->regs.cntl & ~0x4300ull;
  if (MFC_BothQueuesEmpty(mfc)) v |= 0x4000;
  if (mfc->dmaq.queue_suspended) v |= 0x300;
  return v;
}

int DMAQ_Purge(SPUComplexData* mfc) {
  MFC_QueueState& q = mfc->dmaq;
  int removed = 0;
  for (MFC_DMAQueue* queue : {&q.spu_queue, &q.proxy_queue}) {
    while (MFC_QEntry* head = queue->head) {
      MFC_DMAQEntry* e = AsDma(head);
      if (e->xlate_miss)
        WARNING(2, "%s: Unresolved translation for %s command with address EA=0x%016llX", MFC_PrintName(mfc),
                MFC_OpcodeName(e->opcode), static_cast<ull>(e->ea));
      // The order matters: MFCQueue_DeleteEntry needs the links that MFCQueue_FreeEntry
      // overwrites. Deleting also moves the head on, which is what ends the loop.
      MFCQueue_FreeEntry(queue, MFCQueue_DeleteEntry(queue, head));
      if (queue == &q.spu_queue) ++removed;
    }
  }
  // No entry is left in either queue, so the counts are zeroed outright and every tag group reads
  // as idle.
  for (uint32_t& c : q.spu_tag_count) c = 0;
  for (uint32_t& c : q.proxy_tag_count) c = 0;
  // A conditional tag update still waiting is dropped without an answer on the status channel. A
  // pending proxy query is left as it is.
  q.tag_update_pending = 0;
  DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: DMA Queues purged", MFC_PrintName(mfc));
  DMAQ_ResumeXlate(mfc);
  if (q.queue_suspended & 2) DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: DMA Queue resumed from ERROR", MFC_PrintName(mfc));
  // Purging lifts the translation and error suspensions but keeps bit 4, so queues stopped through
  // MFC_CNTL stay stopped.
  q.queue_suspended &= ~2u;
  DMAQ_Wake(mfc);
  return removed;
}

void DMAQ_ResumeXlate(SPUComplexData* mfc) {
  MFC_QueueState& q = mfc->dmaq;
  // The trigger and the event count belong to the end of a real fault; a purge also calls this
  // function when there was none, and must not report one.
  if (q.queue_suspended & 1) {
    DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: DMA Queue resumed from XLATE fault", MFC_PrintName(mfc));
    const ZEM_VORN* chip = mfc->chip;
    const GenericMachine* m = chip ? chip->machine : nullptr;
    const std::string mcm = std::to_string(chip && chip->mcm ? chip->mcm->number : 0);
    const std::string spu = std::to_string(mfc->spe_number);
    ZEM_TriggerFire("SPE_DMAQ_SUSPEND_XLATE_STOP", {"sim", m && m->name ? m->name : "", "mcm", mcm, "spu", spu});
    MFC_CountEvent(mfc, MFC_STAT_XLATE_FAULT, 1);
  }
  q.queue_suspended &= ~1u;
  for (MFC_DMAQueue* queue : {&q.spu_queue, &q.proxy_queue})
    for (MFC_QEntry* e = queue->head; e; e = e->next) AsDma(e)->xlate_miss = 0;
  DMAQ_Wake(mfc);
}

// One write can carry several requests, handled in a fixed order: suspend or resume, purge,
// restart, key protection, decrementer.
void MFC_WriteControl(SPUComplexData* mfc, uint64_t value) {
  MFC_QueueState& q = mfc->dmaq;
  MFC_Registers& r = mfc->regs;
  const char* name = MFC_PrintName(mfc);
  // Bit 0x10 leaves the suspend state alone; without it, bit 0 decides. So 0x8000 resumes and
  // purges, 0x8001 suspends and purges, and 0x8010 purges without touching that state.
  if (!(value & 0x10)) {
    if (value & 1) {
      DMAQ_DEBUG(DEBUG_SPUAREA, "%s: PRIV2_Write: MFC_CONTROL suspend queue operations request", name);
      q.queue_suspended |= 4;
      DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: DMA Queue suspended by MMIO write to MFC_CNTL register", name);
    } else {
      DMAQ_DEBUG(DEBUG_SPUAREA, "%s: PRIV2_Write: MFC_CONTROL normal queue operations request", name);
      if (q.queue_suspended & 4)
        DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: DMA Queue resumed by MMIO write to MFC_CNTL register", name);
      // Only the suspension requested through this register is lifted. A translation fault or an
      // error keeps the queues suspended through its own bit.
      q.queue_suspended &= ~4u;
      DMAQ_Wake(mfc);
    }
  }
  if (value & 0x8000) {
    DMAQ_DEBUG(DEBUG_SPUAREA, "%s: PRIV2_Write: MFC_CONTROL purge dma queue request", name);
    DMAQ_Purge(mfc);
    // The purge has already finished when these bits are set. MFC_ReadControl passes them through,
    // and nothing in this function clears them again.
    r.cntl |= 0x3000000;
  }
  if (value & 0x100000000ull) {
    DMAQ_DEBUG(DEBUG_SPUAREA, "%s: PRIV2_Write: MFC_CONTROL restart faulted dma command request", name);
    DMAQ_DEBUG(DEBUG_MFC_XLATE_FAULTS, "%s: Restart from xlate fault", name);
    DMAQ_ResumeXlate(mfc);
  }
  if (value & 0x600000000ull) {
    DMAQ_DEBUG(DEBUG_SPUAREA, "%s: PRIV2_Write: MFC_CONTROL key protection change request", name);
    r.key_protection = value & 0x600000000ull;
    r.cntl |= value & 0x600000000ull;
  }
  if (value & 0x800000000ull) MFC_DecrementerStop(mfc);
}

// ---- proxy tag groups ----------------------------------------------------------------

uint32_t dma_get_proxy_tag_group_status(const SPUComplexData* mfc) {
  // A set bit means idle: with commands queued only under tag 3 the word is 0xFFFFFFF7, and with
  // none at all 0xFFFFFFFF.
  uint32_t status = 0;
  for (int t = 0; t < 32; ++t)
    if (mfc->dmaq.proxy_tag_count[t] == 0) status |= 1u << t;
  DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: dma_get_proxy_tag_group_status = 0x%08X", MFC_PrintName(mfc), status);
  return status;
}

// The status bit is set and the interrupt posted even while masked; the mask decides only whether
// the debug line is written.
void Func_MFC_ScheduleDMACompleteInterrupt(SPUComplexData* mfc) {
  DMAQ_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleDMACompleteInterrupt", MFC_PrintName(mfc));
  mfc->regs.int_stat[2] |= 8;
  if (!(mfc->regs.int_mask[2] & 8))
    DMAQ_DEBUG(DEBUG_FUNC_MFC, "%s: Setting spu dma complete interrupt but it is masked off", MFC_PrintName(mfc));
  MFC_PostInterrupt(mfc->chip);
}

// Type 1 completes when any selected group is idle, every other nonzero type when all are. With
// mask 0x6 and only tag 2 busy, the masked status is 0x2: type 1 is done, the others wait. A zero
// mask never satisfies type 1 but satisfies the others at once.
void MFC_ProxyQueryCheck(SPUComplexData* mfc) {
  MFC_QueueState& q = mfc->dmaq;
  if (q.proxy_query_type == 0) return;
  const uint32_t status = dma_get_proxy_tag_group_status(mfc) & q.proxy_query_mask;
  const bool complete = q.proxy_query_type == 1 ? status != 0 : status == q.proxy_query_mask;
  if (!complete) return;
  if (mfc->regs.int_mask[2] & 8)
    MFC_RecordWords(mfc, MFC_TAG_PROXY_QUERY_DONE, {q.proxy_query_type, status, q.proxy_query_mask});
  Func_MFC_ScheduleDMACompleteInterrupt(mfc);
  // Makes the query one-shot: later checks return early, so the interrupt is raised once for each
  // type written.
  q.proxy_query_type = 0;
}

// The query is evaluated at once, so groups that are already idle raise the interrupt during this
// write. Type 0 cancels a waiting query, and replacing one pending type by another only warns.
void MFC_WriteProxyQueryType(SPUComplexData* mfc, uint32_t type) {
  MFC_QueueState& q = mfc->dmaq;
  if (type != 0 && q.proxy_query_type != 0)
    WARNING(2, "%s: Tag Group Query Type should not be changed from %d to %lld", MFC_PrintName(mfc),
            static_cast<int>(q.proxy_query_type), static_cast<long long>(type));
  q.proxy_query_type = type;
  MFC_ProxyQueryCheck(mfc);
}

// Storing the mask does not evaluate the query; a waiting query meets the new mask at the next
// check. The mask therefore belongs before the type.
void MFC_WriteProxyQueryMask(SPUComplexData* mfc, uint32_t mask) {
  MFC_QueueState& q = mfc->dmaq;
  q.proxy_query_mask = mask;
  if (q.proxy_query_type != 0)
    WARNING(2, "%s: Tag Group Query Mask should not be changed when a tag group completion is pending.",
            MFC_PrintName(mfc));
}

// ---- SPU tag groups and multisource sync ---------------------------------------------

uint32_t dma_get_spu_tag_group_status(const SPUComplexData* mfc) {
  uint32_t status = 0;
  for (int t = 0; t < 32; ++t)
    if (mfc->dmaq.spu_tag_count[t] == 0) status |= 1u << t;
  DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: dma_get_spu_tag_group_status = 0x%08X", MFC_PrintName(mfc), status);
  return status;
}

// Answers both immediate and conditional requests. As it clears the pending flag in either case,
// an immediate request also ends a conditional one that was still waiting.
void MFC_TagUpdateComplete(SPUComplexData* mfc, uint32_t status) {
  MFC_QueueState& q = mfc->dmaq;
  DMAQ_DEBUG(DEBUG_FUNC_DMA, "%s: ***CH_MFC_TAG_UPDATE request=%d status=0x%X tag_mask = 0x%X", MFC_PrintName(mfc),
             static_cast<int>(q.tag_update_request), status, q.tag_mask);
  MFC_WriteChannel(mfc, MFC_CH_RD_TAG_STAT, status);
  MFC_RecordWords(mfc, MFC_TAG_SPU_TAG_ANSWER, {static_cast<uint32_t>(mfc->spe_number), status, q.tag_mask, 1});
  q.tag_update_pending = 0;
}

// Uses the tag mask as it stands at the time of the check, not as it was at the request. With a
// zero mask, request 1 keeps waiting while request 2 completes at once.
void MFC_TagUpdateCheck(SPUComplexData* mfc) {
  MFC_QueueState& q = mfc->dmaq;
  if (!q.tag_update_pending) return;
  const uint32_t status = dma_get_spu_tag_group_status(mfc) & q.tag_mask;
  const bool complete = q.tag_update_request == 1 ? status != 0 : status == q.tag_mask;
  if (complete) MFC_TagUpdateComplete(mfc, status);
}

void MFC_TagUpdateRequest(SPUComplexData* mfc, uint32_t value) {
  MFC_QueueState& q = mfc->dmaq;
  const bool v2 = MFC_ChipVersion(mfc) >= 0x20000;
  // Value 3 counts as immediate only from version 0x20000 on; on earlier chips it falls through to
  // the fatal error.
  const bool immediate = value == 0 || (v2 && value == 3);
  if (q.tag_update_pending && !immediate)
    WARNING(3, "%s: Conditional tag update request made with a request pending", MFC_PrintName(mfc));
  q.tag_update_request = value;
  MFC_RecordWords(mfc, MFC_TAG_SPU_TAG_REQUEST, {static_cast<uint32_t>(mfc->spe_number), value, q.tag_mask});
  if (immediate) {
    MFC_TagUpdateComplete(mfc, dma_get_spu_tag_group_status(mfc) & q.tag_mask);
  } else if (value == 1 || value == 2) {
    // Set before the check, which returns early without it. If the groups are already idle, the
    // answer is given within this call.
    q.tag_update_pending = 1;
    MFC_TagUpdateCheck(mfc);
  } else {
    FATAL_ERROR(__FILE__, __LINE__, "%s: CH_MFC_TAG_UPDATE w/ unknown value written!", MFC_PrintName(mfc));
  }
  // Written once the request has been taken in, whether it was answered or is still waiting for
  // its tag groups.
  MFC_WriteChannel(mfc, MFC_CH_WR_TAG_UPDATE, 0);
}

// Marks the gets (0x40 to 0x7F) now in either queue. A get queued later starts with a cleared mark
// from DMAQ_FillEntry, so it does not hold up this request.
void MFC_MSSyncRequest(SPUComplexData* mfc) {
  MFC_QueueState& q = mfc->dmaq;
  bool marked = false;
  for (MFC_DMAQueue* queue : {&q.spu_queue, &q.proxy_queue})
    for (MFC_QEntry* h = queue->head; h; h = h->next) {
      MFC_DMAQEntry* e = AsDma(h);
      if (e->opcode >= 0x40 && e->opcode <= 0x7F) {
        e->sync_mark = 1;
        marked = true;
      }
    }
  q.ms_sync_pending = 1;
  // With no get queued there is nothing to wait for, so the request completes here. The pending
  // flag is set beforehand because the completion clears it; the other order would leave it set.
  if (!marked) MFC_MSSyncComplete(mfc);
}

void MFC_MSSyncComplete(SPUComplexData* mfc) {
  MFC_WriteChannel(mfc, MFC_CH_WR_MS_SYNC_REQ, 0);
  mfc->dmaq.ms_sync_pending = 0;
}
