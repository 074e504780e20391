// The SPU bus interface unit's side of the bus: as a master it carries its
// MFC's DMA chunks, as a slave it answers other agents' accesses of its
// SPE's local store and registers.
#include "cyclesim/bus/bus_spu_biu.h"

#include <cstring>

#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "zem/chip/mfc/mfc_biu.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_registers.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

namespace {

using ull = unsigned long long;

// The arguments are evaluated when the debug flag is on and not otherwise, so they must have no
// side effects. The do-while makes the macro one statement, usable in an unbraced if.
#define SBI_TRACE(...)                                                                  \
  do {                                                                                  \
    if (DebugFlag_IsOn(DEBUG_SBI)) DEBUG_MESSAGE("SBI", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// The span of the local store window from spe_first: 256 KB.
constexpr uint64_t kLocalStorePart = 0x40000;
// A finished READ waits this many MFC cycles before its element completes.
constexpr uint64_t kReadFinishCycles = 8;
// Attribute bit that makes a write pass through the unit's order gate in Issue.
constexpr uint16_t kOrderedAttr = 4;

BusModel* ModelOf(uint32_t bus) {
  const BusGlobals& g = Bus_Globals;
  return g.models && bus < g.buses ? g.models[bus] : nullptr;
}

BusModel* BusOf(const SPUBiu* u) { return static_cast<BusModel*>(u->bus); }

// A range test, so it depends on the write commands being numbered without a gap between these two
// ends.
bool IsWrite(uint32_t cmd) { return cmd >= BUS_CMD_WR_KILL && cmd <= BUS_CMD_AMO_OP; }

uint32_t FirstWord(const BusTrans* t, uint32_t offset = 0) {
  // Feeds the traces. It gives 0 when fewer than four bytes remain: with a length of 128, offset
  // 124 is the last one that reads.
  return t->data && t->length >= offset + 4 ? guest::ld32(t->data + offset) : 0;
}

// Falls back to 2^7 = 128 bytes when the bus has no configuration.
uint32_t BufferBytes(const BusModel* bus) { return 1u << (bus->config ? bus->config->log2_block_size : 7); }

// The outstanding entry of a transaction from the unit's agent that the unit
// itself sent, or none.
SPUBiuOutstanding* OwnEntryOf(SPUBiu* u, const BusTrans* t) {
  if (t->bus != BusOf(u) || !t->context) return nullptr;
  const auto* at = static_cast<const uint8_t*>(t->context);
  const MFC_DMAQueue& q = u->outstanding;
  // The atomic cache sends under the same agent id, so the context may point to something other
  // than an entry of this queue. The range test must come before the pointer is read as an entry.
  if (!q.entries || at < q.entries || at >= q.entries + q.entry_size * static_cast<size_t>(q.capacity)) return nullptr;
  auto* o = static_cast<SPUBiuOutstanding*>(t->context);
  // The back pointer must match too, because a queue slot is reused and may by now belong to
  // another transaction.
  return o->unit == u && o->transaction == t ? o : nullptr;
}

// OwnEntryOf, with another agent's transaction (nearly every one the unit
// sees) answered in the caller.
[[gnu::always_inline]] inline SPUBiuOutstanding* OwnEntry(SPUBiu* u, const BusTrans* t) {
  return t->src == u->agent_id ? OwnEntryOf(u, t) : nullptr;
}

// Comparing first keeps the subtraction from wrapping, and comparing the difference avoids an
// overflow in spe_first plus the size.
bool InLocalStore(const SPUBiu* u, uint64_t pa) { return pa >= u->spe_first && pa - u->spe_first < kLocalStorePart; }

// Has no range check of its own: callers test InLocalStore first.
uint32_t LsOffset(const SPUBiu* u, uint64_t pa) { return static_cast<uint32_t>(pa - u->spe_first); }

// Winning takes two things: this agent is the winner in this bus's part, and the winning bus is
// either still unset (negative) or this one. The same agent id on another bus is therefore not
// mistaken for this unit.
bool Winner(const SPUBiu* u, const BusTrans* t) {
  const BusModel* bus = BusOf(u);
  return t->parts[bus->id].winner == static_cast<int16_t>(u->agent_id) &&
         (t->win_bus < 0 || t->win_bus == static_cast<int16_t>(bus->id));
}

// A unit without an MFC counts as having its local store disabled.
bool LsEnabled(const SPUBiu* u) { return u->mfc && (u->mfc->regs.sr1 & MFC_SR1_LS_ACCESS); }

void Wait(uint64_t ticks) {
  // Delays apply inside a simulation job; elsewhere there is nothing to suspend, so the work goes
  // ahead without the wait.
  if (ticks && tsim_current_job()) current_delay_ticks(ticks);
}

// The transfer type of a DMA transaction: coherent (M).
constexpr uint16_t kDmaTransferType = 8;

// The SPE's atomic cache, which answers for addresses outside the unit's
// windows and owns the transactions of origin kind 2 the unit carries.
CacheImp_s* CacheOf(const SPUBiu* u) { return u->mfc ? u->mfc->biu_cache : nullptr; }

bool CacheOwn(const SPUBiu* u, const BusTrans* t) {
  // Agent id and bus are not enough here, because the unit's own DMA shares them with the cache;
  // the origin tells the two apart.
  return t->origin == BUS_ORIGIN_ATOMIC_CACHE && t->src == u->agent_id && t->bus == BusOf(u);
}

// The cache's own transactions and, outside the unit's windows, another
// agent's ones go to the cache (not the unit's own DMA).
[[gnu::always_inline]] inline bool CacheRoutes(const SPUBiu* u, const BusTrans* t) {
  // The unit's own DMA to main memory also lies outside its windows and would pass the second
  // test, so callers must rule it out with OwnEntry first.
  return CacheOf(u) && (CacheOwn(u, t) || !SPU_BIU_OwnsAddress(u, t->pa));
}

// A local-store access of the unit, with its wait and its begin and end for
// the SPU pipeline's contention.
void LsRead(SPUBiu* u, uint32_t lsa, uint8_t* out, uint32_t length) {
  SPU_BIU_PostLsRequest(u, SBI_LS_READ_BEGIN);
  Wait(SPU_BIU_DelayTicks(u, ZEM_DELAY_SBI_LS_READ));
  // A null buffer models the time and the contention without moving bytes, for data that was
  // already copied.
  if (out) SPU_BIU_ReadLS(u, lsa, out, length);
  SPU_BIU_PostLsRequest(u, SBI_LS_READ_END);
}

void LsWrite(SPUBiu* u, uint32_t lsa, const uint8_t* in, uint32_t length) {
  SPU_BIU_PostLsRequest(u, SBI_LS_WRITE_BEGIN);
  // The bytes are stored after the wait, so the old contents stay visible until the modelled write
  // time has passed.
  Wait(SPU_BIU_DelayTicks(u, ZEM_DELAY_SBI_LS_WRITE));
  SPU_BIU_WriteLS(u, lsa, in, length);
  SPU_BIU_PostLsRequest(u, SBI_LS_WRITE_END);
}

void SendCommand(SPUBiu* u, BusTrans* t) {
  Wait(SPU_BIU_DelayTicks(u, ZEM_DELAY_SBI_BUS_CMD_ENQUEUE));
  Bus_trans_send(u->cmd_port ? *u->cmd_port : nullptr, t);
}

void SendResponse(SPUBiu* u, BusTrans* t) {
  Wait(SPU_BIU_DelayTicks(u, ZEM_DELAY_SBI_BUS_DATA_ENQUEUE));
  // The message is the transaction's address, not a copy, so the transaction must stay alive until
  // the bus has handled it. An agent without a data request port sends nothing.
  BusAgent& agent = BusOf(u)->agents[u->agent_id];
  if (agent.data_req_port) port_send_value(agent.data_req_port, nullptr, reinterpret_cast<uintptr_t>(t));
}

void LeaveOrder(SPUBiu* u, SPUBiuOutstanding* o) {
  // The flag pairs each leave with one enter, so calling this for an entry that does not hold the
  // gate does nothing.
  if (!o->holds_order) return;
  o->holds_order = 0;
  gate_leave(u->order_gate);
}

// Runs from later_call, both for the first attempt and after each backoff. The entry must be fully
// set up by then, since unit and transaction are taken from it.
void Issue(void* argument) {
  auto* o = static_cast<SPUBiuOutstanding*>(argument);
  SPUBiu* u = o->unit;
  auto* t = static_cast<BusTrans*>(o->transaction);
  // Entering the gate can block behind an earlier ordered write. The holds_order test keeps the
  // entry from entering twice; a retry has already left the gate and so queues for it again.
  if (IsWrite(t->cmd) && (t->attr & kOrderedAttr) && u->order_gate && !o->holds_order) {
    gate_enter(u->order_gate);
    o->holds_order = 1;
  }
  Bus_trans_track(t, "SBI", "VORNB Issue");
  SBI_TRACE("%s: BIU Issue %s, PA=0x%016llX, length=%d", u->name, Bus_cmd_name(t->cmd), static_cast<ull>(t->pa),
            t->length);
  SendCommand(u, t);
}

// One DMA element done: a READ's bytes go to local store first, then the
// element completes and its outstanding entry is freed.
void Finish(SPUBiu* u, SPUBiuOutstanding* o, BusTrans* t) {
  SBI_TRACE("%s: FINISH: <%p> <- (%d bytes), PA:0x%016llX", u->name, static_cast<void*>(o),
            static_cast<int>(o->length), static_cast<ull>(t->pa + o->offset));
  // Writes skip the local store step, because their bytes were taken from it when the element was
  // queued.
  const bool read = !IsWrite(t->cmd);
  if (read) {
    Wait(kReadFinishCycles * SPU_BIU_CycleTicks(u));
    Bus_trans_track(t, "SBI", "LS Write Begin");
    // A read may have fetched a whole coherence block, so just the element's own bytes, starting
    // at its offset, are copied.
    LsWrite(u, o->lsa, t->data + o->offset, o->length);
    Bus_trans_track(t, "SBI", "LS Write End");
    TRID_SetDone(&t->id, 1);
  }
  Bus_trans_track(t, "SBI", "Complete");
  SBI_TRACE("%s: BIU Finished %s, PA=0x%016llX, length=%d", u->name, Bus_cmd_name(t->cmd),
            static_cast<ull>(t->pa + o->offset), static_cast<int>(o->length));
  // Read before the dequeue, which gives the outstanding entry back.
  MFC_DMAQEntry* entry = o->entry;
  // Cut before the slot is freed, so a later notice for this transaction is not matched to a slot
  // that has a new user.
  t->context = nullptr;
  SPU_BIU_dequeue(u, o);
  if (entry) DMAQ_BusChunkDone(entry);
}

// A read of the unit's registers for another agent, big-endian into the
// transaction's buffer.
void ReadRegisters(SPUBiu* u, BusTrans* t) {
  const uint32_t n = t->length;
  // Register accesses come in these sizes only, which also guarantees that the value fits 64 bits.
  if (n != 1 && n != 2 && n != 4 && n != 8) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: SPU_BIU_read_spc: MMIO access to PA: 0x%016llX with unsupported length %d",
                u->name, static_cast<ull>(t->pa), static_cast<int>(n));
    return;
  }
  uint64_t value = 0;
  MemoryClient* client = u->mfc ? u->mfc->dmaq.client : nullptr;
  if (!client || !Read_Memory_Reg(client, t->pa, static_cast<int>(n), &value, MEMMAP_KIND_MFC, 1)) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: SPU_BIU_read_spc: PA_Read_Memory_Reg failed for PA: 0x%016llX", u->name,
                static_cast<ull>(t->pa));
    return;
  }
  // Most significant byte first: a 4-byte value 0x11223344 is stored as 11, 22, 33, 44.
  for (uint32_t k = 0; k < n; ++k) t->data[k] = static_cast<uint8_t>(value >> (8 * (n - 1 - k)));
}

void WriteRegisters(SPUBiu* u, BusTrans* t) {
  const uint32_t n = t->length;
  if (n != 1 && n != 2 && n != 4 && n != 8) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: SPU_BIU_write_spc: MMIO access to PA: 0x%016llX with unsupported length %d",
                u->name, static_cast<ull>(t->pa), static_cast<int>(n));
    return;
  }
  uint64_t value = 0;
  // The reverse of ReadRegisters: bytes 12, 34 build 0x1234.
  for (uint32_t k = 0; k < n; ++k) value = (value << 8) | t->data[k];
  MemoryClient* client = u->mfc ? u->mfc->dmaq.client : nullptr;
  if (!client || !Write_Mapped_Memory_Reg(client, t->pa, static_cast<int>(n), value, MEMMAP_KIND_MFC, 1))
    FATAL_ERROR(__FILE__, __LINE__, "%s: SPU_BIU_write_spc: PA_Write_Memory_Reg failed for PA: 0x%016llX", u->name,
                static_cast<ull>(t->pa));
}

// Another agent's read of the unit's local store or registers.
void ServeRead(SPUBiu* u, BusTrans* t) {
  Bus_trans_track(t, "SBI", "Begin LS Read");
  // The length is capped at the pool buffer's size, so a local store read cannot run past the end
  // of it.
  const uint32_t n = t->length <= BufferBytes(BusOf(u)) ? t->length : BufferBytes(BusOf(u));
  if (!InLocalStore(u, t->pa)) {
    ReadRegisters(u, t);
  } else if (!LsEnabled(u)) {
    WARNING(2, "%s: MMIO Read for SPU Local Store failed.  Local Store access is disabled (MFC_SR1=0x%llx)", u->name,
            static_cast<ull>(u->mfc ? u->mfc->regs.sr1 : 0));
    // The buffer comes from the bus's pool: a refused read carries zeros,
    // never the bytes of an earlier transaction.
    std::memset(t->data, 0, n);
  } else {
    // The gate is held across the whole timed read and left before the breakpoint check.
    if (u->ls_read_gate) gate_enter(u->ls_read_gate);
    LsRead(u, LsOffset(u, t->pa), t->data, n);
    if (u->ls_read_gate) gate_leave(u->ls_read_gate);
    if (u->mfc) MFC_CheckLSBreakpoint(u->mfc, LsOffset(u, t->pa), n, 1);
  }
  SBI_TRACE("%s: BIU finished LS read for %s, srcid is %d, PA=0x%016llX, length=%d, data=0x%08X ...", u->name,
            Bus_cmd_name(t->cmd), t->src, static_cast<ull>(t->pa), t->length, FirstWord(t));
  Bus_trans_track(t, "SBI", "Finished LS Read");
  // The answer goes out even when access was refused, since the requester is waiting for data
  // either way. The slave slot is freed after that, found by the same command and address the
  // snoop used.
  SendResponse(u, t);
  SPU_BIU_SlaveDone(u, SPU_BIU_SlaveQueue(u, t->cmd, t->pa));
}

// Another agent's write into the unit's local store or registers.
void TakeWrite(SPUBiu* u, BusTrans* t) {
  // The slot kept since the combined response is given back as soon as the data is here, before
  // the timed store, so another access can be accepted meanwhile.
  SPU_BIU_SlaveDone(u, SBI_SLAVE_OTHER);
  Bus_trans_track(t, "SBI", "Begin LS Write");
  const uint32_t n = t->length <= BufferBytes(BusOf(u)) ? t->length : BufferBytes(BusOf(u));
  if (!InLocalStore(u, t->pa)) {
    WriteRegisters(u, t);
  } else if (LsEnabled(u)) {
    LsWrite(u, LsOffset(u, t->pa), t->data, n);
    if (u->mfc) MFC_CheckLSBreakpoint(u->mfc, LsOffset(u, t->pa), n, 0);
  }
  Bus_trans_track(t, "SBI", "Finished LS Write");
  // Data and combined response may come in either order. Each side sets its own flag and then
  // tests the other's, so whichever comes second releases the transaction.
  t->flags |= SBI_TRANS_DATA_SEEN;
  if (t->flags & SBI_TRANS_CRESP_SEEN) Bus_trans_release(t);
}

}  // namespace

void SPU_BIU_send_command(SPUBiu* unit, BusTrans* trans) {
  // Off the bus or without a transaction nothing is sent, and the caller is not told. No
  // outstanding entry is made here, so later notices are routed by the transaction's origin.
  if (!unit || !unit->on_bus || !trans) return;
  Bus_trans_track(trans, "SBI", "Cache Issue");
  SBI_TRACE("%s: BIU Issue %s, PA=0x%016llX, length=%d", unit->name, Bus_cmd_name(trans->cmd),
            static_cast<ull>(trans->pa), trans->length);
  SendCommand(unit, trans);
}

void SPU_BIU_send_response(SPUBiu* unit, BusTrans* trans) {
  if (!unit || !unit->on_bus || !trans) return;
  SendResponse(unit, trans);
}

int Bus_sbi_register(SPUBiu* unit, uint32_t bus) {
  BusModel* model = unit ? ModelOf(bus) : nullptr;
  // A bus without a free core slot leaves the unit off it: the MFC then
  // moves its data itself.
  if (!model || !model->agents || model->reg_cores >= model->config->cores) return 0;
  tsim_port** cmd_port = nullptr;
  // The handlers given here are how the bus calls back into the unit. The returned agent id is
  // what OwnEntry and Winner compare against, and the call also fills in the command port.
  unit->agent_id = Bus_register_core(model, unit, unit->name, 1, SPU_BIU_snoop, 0, SPU_BIU_process_cresp, 0,
                                     SPU_BIU_process_recv_notice, 0, SPU_BIU_process_done_notice, &cmd_port);
  unit->bus = model;
  unit->bus_number = bus;
  unit->cmd_port = cmd_port;
  // Set last, because the send and enqueue functions take this flag to mean that the bus, agent id
  // and port are in place.
  unit->on_bus = 1;
  return 1;
}

// Returns 1 once the bus has taken the chunk, and 0 when the caller must move it by other means.
// The refusals come before a transaction is created or an entry pushed, so there is nothing to
// undo.
int Bus_sbi_enqueue(SPUBiu* u, MFC_DMAQEntry* entry, uint64_t ra, uint32_t length, uint32_t lsa, int get) {
  BusModel* bus = u && u->on_bus ? BusOf(u) : nullptr;
  if (!bus || !u->issue_later || length == 0) return 0;
  const GenericMachine* m = u->mfc && u->mfc->chip ? u->mfc->chip->machine : nullptr;
  const uint64_t block = m && m->coherence_block_size ? m->coherence_block_size : 128;
  const uint32_t buffer = BufferBytes(bus);
  // A chunk never crosses a coherence block, so it fits the transaction's
  // buffer; anything else stays with the MFC.
  if (length > buffer || length > block) return 0;
  MFC_QEntry* slot = MFCQueue_GetEntry(&u->outstanding);
  if (!slot) return 0;
  auto* o = reinterpret_cast<SPUBiuOutstanding*>(slot);
  uint64_t pa = ra;
  uint32_t size = length;
  uint32_t offset = 0;
  // A GET from RAM is widened to its whole coherence block: address 0x1234 with length 16 and a
  // block of 128 becomes address 0x1200, offset 0x34, size 128. Addresses outside the RAM regions
  // keep their exact address and length. The mask needs a block size that is a power of two.
  if (get && m && m->memory_regions > 0) {
    // Shifting a 64-bit value by 64 or more is undefined in C++, so such a shift is taken as
    // region 0.
    const uint64_t region = m->region_shift < 64 ? ra >> m->region_shift : 0;
    if (region < static_cast<uint64_t>(m->memory_regions) && region < MACHINE_MAX_RAM_REGIONS &&
        ra >= m->regions[region].start && ra <= m->regions[region].end && block <= buffer) {
      pa = ra & ~(block - 1);
      offset = static_cast<uint32_t>(ra - pa);
      size = static_cast<uint32_t>(block);
    }
  }
  // Chosen from the length asked for, not from the widened size.
  const uint32_t cmd = SPU_BIU_CommandCode(get != 0, length, block);
  // The entry is stored as the transaction's context, which is how the later callbacks find their
  // way back to it through OwnEntry.
  BusTrans* t = Bus_trans_new(bus, static_cast<uint16_t>(cmd), pa, static_cast<uint16_t>(size), BUS_ATTR_GLOBAL,
                              u->agent_id, 0, nullptr, o);
  // DMA is coherent: the caches snoop it and give up or write back their
  // copies of the block (transfer type M).
  t->ttype = kDmaTransferType;
  if (!get) {
    // The data leaves local store now; zeroing commands carry zeros.
    if (entry && entry->opcode == MFC_SDCRZ)
      std::memset(t->data, 0, size);
    else
      SPU_BIU_ReadLS(u, lsa, t->data, size);
  }
  // Slots are reused, so every field is set again, including the retry count and the gate flag,
  // before the entry is pushed and the issue scheduled.
  o->unit = u;
  o->transaction = t;
  o->entry = entry;
  o->lsa = lsa;
  o->offset = offset;
  o->length = length;
  o->retries = 0;
  o->holds_order = 0;
  MFCQueue_Push(&u->outstanding, slot);
  SPU_BIU_QueueStats(u);
  SBI_TRACE("%s: BIU Enqueue %s, PA=0x%016llX, length=%d", u->name, Bus_cmd_name(cmd), static_cast<ull>(pa),
            static_cast<int>(size));
  Bus_trans_track(t, "SBI", get ? "Enqueue GET" : "Enqueue PUT");
  // The extra delay applies in machine modes above 9. Even a delay of 0 goes through later_call,
  // because Issue waits and may block on the order gate, which must not hold up the caller.
  const uint64_t delay = SPU_BIU_MachineMode(u) > 9 ? SPU_BIU_DelayTicks(u, ZEM_DELAY_SBI_ENQUE) : 0;
  later_call(u->issue_later, Issue, o, delay);
  return 1;
}

void SPU_BIU_snoop(void* owner, BusTrans* t) {
  auto* u = static_cast<SPUBiu*>(owner);
  BusModel* bus = BusOf(u);
  // Stays the answer for the unit's own DMA, whatever its address, and for foreign addresses when
  // there is no cache.
  uint32_t answer = BUS_RESP_NULL;
  CacheImp_s* cache = CacheOf(u);
  const bool unit_address = SPU_BIU_OwnsAddress(u, t->pa);
  if (cache && (CacheOwn(u, t) || (!unit_address && !OwnEntry(u, t)))) {
    // The unit answers for the cache at once, as it answers for itself.
    answer = Zem_Hooks.cache.snoop_response(cache, t);
  } else if (unit_address && !OwnEntry(u, t)) {
    SBI_TRACE("%s: BIU Snoop Ack %s, PA=0x%016llX, length=%d", u->name, Bus_cmd_name(t->cmd),
              static_cast<ull>(t->pa), t->length);
    // An acknowledged access occupies a slave slot until the data or combined response phase gives
    // it back.
    answer = SPU_BIU_SnoopAnswer(u, t->cmd, t->pa);
    if (answer == SBI_RESRETRY) Bus_trans_track(t, "SBI", "Snoop response is Retry");
  }
  // Kept per bus and per agent; SPU_BIU_process_cresp reads it again to learn whether this unit
  // holds a slot.
  t->parts[bus->id].resp[u->agent_id] = answer;
}

void SPU_BIU_process_cresp(void* owner, BusTrans* t) {
  auto* u = static_cast<SPUBiu*>(owner);
  BusModel* bus = BusOf(u);
  SPUBiuOutstanding* own = OwnEntry(u, t);
  // Own DMA is ruled out first, since its address would otherwise send it to the cache.
  if (!own && CacheRoutes(u, t)) {
    Zem_Hooks.cache.process_cresp(CacheOf(u), t);
    return;
  }
  const bool winner = Winner(u, t);
  if (own || winner) {
    SBI_TRACE("%s: BIU CRESP received for %s, srcid is %d, winner is %d, PA=0x%016llX, length=%d", u->name,
              Bus_cmd_name(t->cmd), t->src, t->parts[bus->id].winner, static_cast<ull>(t->pa), t->length);
    Bus_trans_track(t, "SBI", "CRESP received");
  }
  if (own) {
    // A retried element keeps its entry and transaction and is issued again after a backoff based
    // on its retry count. It leaves the order gate first, so other ordered writes are not held up
    // during the backoff.
    if (t->retry) {
      LeaveOrder(u, own);
      own->retries += 1;
      later_call(u->issue_later, Issue, own, SPU_BIU_Backoff(u, own->retries, SPU_BIU_MachineMode(u)));
      return;
    }
    // Without a retry, an empty combined response means that no agent took the access, so the
    // element could never finish.
    if (t->cresp == BUS_RESP_NULL) {
      FATAL_ERROR(__FILE__, __LINE__,
                  "%s: SPU_BIU_process_cresp: receives a NULL cresp. (Bus transaction address 0x%016llX)", u->name,
                  static_cast<ull>(t->pa));
      return;
    }
    if (IsWrite(t->cmd)) {
      Bus_trans_track(t, "SBI", "Begin LS Read");
      // Timing only: the bytes were copied into the transaction when it was queued, hence the null
      // buffer.
      LsRead(u, own->lsa, nullptr, own->length);
      SBI_TRACE("%s: BIU finished LS read for %s, winner is %d, PA=0x%016llX, length=%d, data=0x%08X ...", u->name,
                Bus_cmd_name(t->cmd), t->parts[bus->id].winner, static_cast<ull>(t->pa), t->length, FirstWord(t));
      Bus_trans_track(t, "SBI", "Finished LS Read");
      SendResponse(u, t);
      // An ordered write thus holds the gate from issue until its data is handed to the bus; the
      // element itself completes later, on the done notice.
      LeaveOrder(u, own);
    } else {
      t->flags |= SBI_TRANS_CRESP_SEEN;
      if (t->flags & SBI_TRANS_DATA_SEEN) Bus_trans_release(t);
    }
    return;
  }
  const uint32_t answered = t->parts[bus->id].resp[u->agent_id];
  // Any other answer took no slave slot, so there is nothing to serve or give back.
  if (answered != SBI_ACK) return;
  if (winner && !t->retry && t->cresp != BUS_RESP_NULL) {
    if (IsWrite(t->cmd)) {
      // The slot stays taken until the data arrives.
      t->flags |= SBI_TRANS_CRESP_SEEN;
      if (t->flags & SBI_TRANS_DATA_SEEN) Bus_trans_release(t);
    } else if (t->cmd <= BUS_CMD_RWNITC) {
      ServeRead(u, t);
    } else {
      SPU_BIU_SlaveDone(u, SPU_BIU_SlaveQueue(u, t->cmd, t->pa));
    }
    return;
  }
  // Only snooped, or the access is retried: the slot is free again.
  SPU_BIU_SlaveDone(u, SPU_BIU_SlaveQueue(u, t->cmd, t->pa));
}

void SPU_BIU_process_recv_notice(void* owner, BusTrans* t) {
  auto* u = static_cast<SPUBiu*>(owner);
  SPUBiuOutstanding* own = OwnEntry(u, t);
  if (!own && CacheRoutes(u, t)) {
    Zem_Hooks.cache.recv_notice(CacheOf(u), t);
    return;
  }
  // A widened read starts before the address the element asked for, so the trace is shifted to the
  // element's own bytes.
  const uint32_t offset = own ? own->offset : 0;
  SBI_TRACE("%s: BIU Data received for %s from %d, PA=0x%016llX, length=%d, data=0x%08X ...", u->name,
            Bus_cmd_name(t->cmd), t->data_src, static_cast<ull>(t->pa + offset),
            own ? static_cast<int>(own->length) : t->length, FirstWord(t, offset));
  if (own && !IsWrite(t->cmd) && t->cmd <= BUS_CMD_RWNITC) {
    // Must come before any release, since it still copies from the transaction's buffer.
    Finish(u, own, t);
    t->flags |= SBI_TRANS_DATA_SEEN;
    if (t->flags & SBI_TRANS_CRESP_SEEN) Bus_trans_release(t);
    return;
  }
  if (!own && IsWrite(t->cmd) && SPU_BIU_OwnsAddress(u, t->pa)) {
    TakeWrite(u, t);
    return;
  }
  WARNING(2, "%s: SPU_BIU_process_recv_notice received unexpected transaction type %d!", u->name, t->cmd);
  // Released even when unexpected, so that it does not stay in the pool for good.
  Bus_trans_release(t);
}

void SPU_BIU_process_done_notice(void* owner, BusTrans* t) {
  auto* u = static_cast<SPUBiu*>(owner);
  SBI_TRACE("%s: Send done for %s to %d, PA=0x%016llX, length=%d, data=0x%08X ...", u->name, Bus_cmd_name(t->cmd),
            t->data_dst, static_cast<ull>(t->pa), t->length, FirstWord(t));
  // Transactions handed to the cache return here and do not reach the release at the end.
  if (!OwnEntry(u, t) && CacheRoutes(u, t)) {
    Zem_Hooks.cache.done_notice(CacheOf(u), t);
    return;
  }
  if (IsWrite(t->cmd)) {
    // For the unit's own write this is the point where the element completes towards the MFC. For
    // a read it served to another agent, nothing is left but the release.
    if (SPUBiuOutstanding* own = OwnEntry(u, t)) Finish(u, own, t);
  } else if (t->cmd >= BUS_CMD_PREF_INJECT) {
    WARNING(2, "%s: SPU_BIU_process_done_notice received unexpected transaction type %d!", u->name, t->cmd);
  }
  Bus_trans_release(t);
}
