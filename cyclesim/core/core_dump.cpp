// The cycle-level core's state dumps.
#include "cyclesim/core/core_dump.h"

#include <cstdio>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_diag.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/lsu/core_tlb.h"

namespace {

// The low 24 bits, one per operation class. It is compared for equality, so a mask with a bit
// missing, or with a bit above 23 set, is spelled out by name instead of shortened to "ALL".
constexpr uint32_t kAllClasses = 0xFFFFFF;

// The table belongs to the statistics code, which also sets its bound; a state at or past that
// bound prints as "?" instead of reading beyond the table.
const char* FetchStallName(unsigned state) {
  return state < STATS_FETCH_STALLS ? Stats_FetchStallNames[state] : "?";
}

// Indexed directly by a thread's decode_wait value, so the order here has to follow that
// numbering.
const char* const kDecodeStallNames[] = {"Decoding", "X-fault", "Erat-miss", "Cache-miss", "CR-busy", "Dsp-Busy"};

// The bound comes from the table's own size, so adding a name needs no second edit. A negative
// value converts to a large unsigned one and also gives "?".
const char* DecodeStallName(unsigned state) {
  return state < sizeof kDecodeStallNames / sizeof kDecodeStallNames[0] ? kDecodeStallNames[state] : "?";
}

// Position is the memory operation's kind value. MemOP_dump relies on entry 1 being LOAD and entry
// 2 being STORE when it names an operation whose kind is still 0.
const char* const kMemOpKindNames[] = {"INVALID", "LOAD",  "STORE",  "DCBT",   "DCBTP", "DCBTST", "DCBST",
                                       "DCBF",    "DCBI",  "DCBZ",   "UC_LD",  "UC_STR", "NMP",   "AMO",
                                       "ICBI",    "TLBIE", "TLBIA",  "SYNC",   "PTESYN", "LWSYNC", "EIEIO"};
const char* const kMemOpResultNames[] = {"Success", "Exception", "Cross-page", "Failure", "Reservation-lost",
                                         "Xlate-miss", "L1Cache-miss"};
const char* const kRegClassNames[] = {"GPR", "FPR", "VMR", "VSR",  "CTR",  "LR", "CR",
                                      "XER", "FPSCR", "SPR", "IBIT", "WIXENR", "ER"};

// N is deduced from the array, so the range check follows the table when names are added or
// removed. An index outside it gives "?", which keeps a dump of a half-built record readable.
template <size_t N>
const char* NameOf(const char* const (&table)[N], unsigned value) {
  return value < N ? table[value] : "?";
}

// The source-operand flag of a waiter: the name of its lowest set bit.
const char* SourceFlagName(uint32_t bit) {
  // Rows must stay in ascending bit order, because the first match wins: a value of 12 (4 and 8)
  // prints "RC". A value that matches no row, such as 0, falls through to "?".
  static const struct {
    uint32_t bit;
    const char* name;
  } kFlags[] = {{1, "RA"},      {2, "RB"},       {4, "RC"},      {8, "RS"},      {16, "ER"},    {32, "CTR"},
                {64, "LR"},     {128, "SPR"},    {256, "OV"},    {512, "CAOC"},  {1024, "FXCC"}, {2048, "XER"},
                {8192, "FPSCR"}, {16384, "CRB"}, {32768, "DST"}, {65536, "CR0"}, {131072, "CR1"},
                {262144, "CR2"}, {524288, "CR3"}, {1048576, "CR4"}, {2097152, "CR5"}, {4194304, "CR6"},
                {8388608, "CR7"}};
  for (const auto& f : kFlags)
    if (bit & f.bit) return f.name;
  return "?";
}

// Variadic arguments must have exactly the type their format names, and the type behind uint64_t
// differs between platforms. U goes with %lu, ULL with %llu and P with %p. In the "%lut" formats
// below, the t is a literal letter printed after the number.
unsigned long U(uint64_t v) { return static_cast<unsigned long>(v); }
unsigned long long ULL(uint64_t v) { return static_cast<unsigned long long>(v); }
const void* P(const void* p) { return p; }

// A sequence of 0 in the output can therefore also mean that the element has no operation.
uint64_t OpSequence(const CoreIOP* op) { return op ? op->sequence : 0; }

// Finds the element that holds an operation by scanning the issue queues in order and stopping at
// the first match. It is the fallback for IOP_dump when the operation has no element pointer of
// its own; a missing core, configuration or queue array simply yields null.
const IssueQElm* QueueElement(const CycleCoreState* core, const CoreIOP* op) {
  for (uint32_t q = 0; core && core->config && core->iqs && op && q < core->config->num_iqs; ++q) {
    const InstIssueQ& iq = core->iqs[q];
    for (uint32_t e = 0; iq.elements && e < iq.num_elements; ++e)
      if (iq.elements[e].iop == op) return &iq.elements[e];
  }
  return nullptr;
}

// Fits Dump_walk_message to the callback signature of Print_Port_Stats; the unused last parameter
// is the context, which Dump_erat_miss_manager passes as null.
void WalkMessagePrinter(int level, void* item, void*) { Dump_walk_message(level, item); }

}  // namespace

const char* OpClassMask_to_text(uint32_t mask) {
  // Static, so the returned pointer stays valid after the call.
  static char text[512];
  if (mask == kAllClasses) return std::strcpy(text, "ALL");
  return CycleCore_ops_mask_text(mask, text, sizeof text);
}

// The -1 stands for a record with no thread attached, and "?" for one without decode information,
// so a partly filled record can still be printed.
void Dump_iop_line(int level, const IOPDesc* r) {
  if (!r) return;
  Print_Indented(level, "EA=0x%016llX PC=0x%016llX %s(<%p>):T=%d,seq=%llu,id=%d\n",
                 static_cast<unsigned long long>(r->data.ea), static_cast<unsigned long long>(r->pc),
                 r->info ? r->info->mnemonic : "?", static_cast<const void*>(r),
                 r->thread ? static_cast<int>(r->thread->index) : -1, static_cast<unsigned long long>(r->sequence),
                 static_cast<int>(r->crack_position));
}

int Dump_name_value(int level, int value, const char* name, int n) {
  // Zeros return before the counter moves, so skipped items leave no gap in the five-per-line
  // layout.
  if (value == 0) return n;
  // The position in the line is n % 5. For n = 5 the pair is indented and opens a line; for n = 9
  // it ends one; for n = 7 it does neither. A list that stops at any other count than a multiple
  // of five leaves its line open, and the caller has to end it.
  Print_Indented(n % 5 == 0 ? level : 0, n % 5 == 4 ? "%s=%d\n" : "%s=%d ", name ? name : "", value);
  return n + 1;
}

// The record may be omitted when the core record is given, since it is then taken from there. With
// neither, nothing is printed.
void IOP_dump(int level, const IOPDesc* r, int kind, const CoreIOP* op) {
  if (!r && op) r = op->iop;
  if (!r) return;
  const char* name = r->info ? r->info->mnemonic : "?";
  const int thread = r->thread ? static_cast<int>(r->thread->index) : -1;
  Print_Indented(level, "%s(<%p>):T=%d seq=%llu id=%d uid=%d pc=0x%016llX\n", name, P(r), thread, ULL(r->sequence),
                 static_cast<int>(r->crack_position), static_cast<int>(r->crack_step), ULL(r->pc));
  // Past this point op is dereferenced freely, so this test is also the null guard for the
  // detailed lines.
  if ((kind != 17 && kind != 144) || !op) return;
  const CycleCoreState* core = op->thread ? op->thread->core : nullptr;
  // The operation's own link is preferred; the scan over the queues runs only when that link is
  // null.
  const IssueQElm* element = op->element ? op->element : QueueElement(core, op);
  // Reduces a flag at any position of the 64-bit word to 0 or 1. Casting the masked value straight
  // to int could lose a high bit.
  const auto bit = [op](uint64_t flag) { return (op->flags & flag) ? 1 : 0; };
  Print_Indented(level + 1, "iq0=<%p>", P(element));
  // The printed labels do not always match the fields: cycle_mode shows replay, and tlbw_out on
  // the next line shows the ERAT service flag.
  Print_Indented(0, " mop=<%p> cycle_mode=%d async=%d\n", P(op->memop), static_cast<int>(r->replay),
                 bit(CORE_IOP_ASYNC));
  Print_Indented(level + 1, "reg:map=%d status=0x%x/0x%x srcmask=0x%x tlbw_out=%d so=%d done=%d",
                 static_cast<int>(r->rename_slots), op->reg_status1, op->reg_status2, op->src_mask,
                 bit(CORE_IOP_ERAT_SERVICE), static_cast<int>(r->so_bit & 1), bit(CORE_IOP_COMPLETED));
  Print_Indented(0, " fcr=0x%x", op->fpscr_mask);
  // The queue field is masked out in place and then moved down three bits, so a masked value of 16
  // would print as 2.
  Print_Indented(0, " in_iq=%d\n", static_cast<int>((op->flags & CORE_IOP_IQ_MASK) >> 3));
  // The operation's rename records hang off dests, and each one prints its own waiters below it.
  for (const MapReg* w = op->dests; w; w = w->next) RegMapEntry_dump(level + 2, w);
}

void RegMapEntry_dump(int level, const MapReg* entry) {
  if (!entry) return;
  Print_Indented(level, "type=%s writes_needed=%d reg_id=%d available=%lut\n", NameOf(kRegClassNames, entry->reg_class),
                 static_cast<int>(entry->pending),
                 // An operation's rename record names its register; a map entry is its register's.
                 static_cast<int>(entry->owner ? entry->reg : entry->group_index), U(entry->avail_time));
  // Waiters come out in list order. SourceFlagName shows a single operand, so a waiter with
  // several source bits set prints just one name; the full mask beside it is a separate field.
  for (const RegWaiter* w = entry->head; w; w = w->next)
    Print_Indented(level + 1, "seq=%llu mask=0x%016llX flag=%s\n", ULL(w->sequence), ULL(w->mask),
                   SourceFlagName(w->src_bit));
}

void InstGroup_dump(int level, const InstGroup* group, int kind) {
  if (!group) return;
  // The index is two hops away, from the group's core-side thread to the architectural thread
  // behind it. If either is missing, -1 is printed.
  const int thread = group->thread && group->thread->thread ? static_cast<int>(group->thread->thread->index) : -1;
  Print_Indented(level, "T=%d iops=%d uc=%d serial_bits=%d end_cycle=%d", thread, static_cast<int>(group->count & 0xFF),
                 0, static_cast<int>(group->flags),
                 static_cast<int>(group->last_of_cycle));
  Print_Indented(0, " ready=%lut committable=%d\n", U(group->commit_time), static_cast<int>(group->ready));
  // The operations of a group are linked through their group links.
  uint32_t n = 0;
  // The walk ends at whichever comes first: a null link, count operations, or the group's last
  // operation. The last test comes after the print, so that operation is still shown.
  for (const CoreIOP* op = group->first; op && n < group->count; op = op->group_next, ++n) {
    // Adding 16 turns the kind 1 that GCT_dump passes into 17, which makes IOP_dump print the
    // detailed lines.
    IOP_dump(level + 1, op->iop, kind + 16, op);
    if (op == group->last) break;
  }
  if (group->exception) Print_Indented(level + 1, "exception_iop=%llu\n", ULL(group->exception->sequence));
}

void GCT_dump(int level, const GCT* gct) {
  if (!gct || !gct->head) return;
  int used = 0;
  // The occupancy is counted from the list itself, so it shows what is really linked, next to the
  // pool's capacity and independent of the pool's counter printed further down.
  for (const InstGroup* g = gct->head; g; g = g->next) ++used;
  Print_Indented(level, "GCT-%d (used/max=%d/%d):::\n", static_cast<int>(gct->index), used,
                 gct->pool ? static_cast<int>(gct->pool->capacity) : 0);
  for (const InstGroup* g = gct->head; g; g = g->next) InstGroup_dump(level + 1, g, 1);
  if (gct->pool) Print_Counter_Stats(level + 1, gct->pool->counter);
  Print_Counter_Stats(level + 1, gct->head_completed);
}

void MemOP_dump(int level, const MemOP* m, int kind) {
  if (!m) return;
  const IOPDesc* r = m->iop ? m->iop->iop : nullptr;
  // The flags word is split in two: the upper 32 bits hold a sequence number, the lower 32 the
  // state bits. A value of 0x0000000700C00000 prints seq=7 and has bits 23 and 22 set.
  const uint32_t sequence = static_cast<uint32_t>(m->flags >> 32);
  // An operation whose kind is not set yet is named by its queue.
  const unsigned name = m->kind ? m->kind : kind == 32 ? 2u : 1u;
  Print_Indented(level, "%-6s(seq=%u)=<%p> iop(seq=%llu)=<%p>", NameOf(kMemOpKindNames, name), sequence, P(m),
                 ULL(r ? r->sequence : 0), P(r));
  Print_Indented(0, "status=%s\n", NameOf(kMemOpResultNames, m->status));
  // The ready lists in MMU_dump use kind 17 and get just the summary line; kinds 16 and 32 go on
  // to the address, data and flags.
  if (kind == 17) return;
  const uint32_t f = static_cast<uint32_t>(m->flags);
  const auto bit = [f](int b) { return static_cast<int>((f >> b) & 1); };
  // Bit 23 is addr_resolved in the flag table below, and bit 22, tested for the data, is
  // data_resolved. Until the address is resolved, neither the addresses nor the bytes are shown.
  if (bit(23)) {
    Print_Indented(level + 1, "ea=0x%016llX pa=0x%016llX len=%d ", ULL(r ? r->data.ea : 0), ULL(m->ra),
                   static_cast<int>(m->length));
    // The forwarding link is read for loads alone; other kinds print a null pointer here.
    Print_Indented(0, "LHS=<%p>\n", P(m->kind == MEMOP_KIND_LOAD ? m->fwd_link : nullptr));
  }
  // The bytes, once the address and the data are resolved: a store's data,
  // a load's when its access is done.
  const bool data_valid = m->kind == MEMOP_KIND_STORE || (m->kind == MEMOP_KIND_LOAD && (f & MEMOP_DONE));
  if (bit(23) && bit(22) && data_valid) {
    // The length is clamped to 0..16 before it bounds the loop over the data bytes: a length of 20
    // prints 16 bytes, a negative one prints none.
    const int n = m->length < 0 ? 0 : m->length > 16 ? 16 : m->length;
    Print_Indented(level + 1, "Data: 0x");
    for (int k = 0; k < n; ++k) Print_Indented(0, "%02x", m->data[k]);
    Print_Indented(0, "\n");
  }
  // Ordered from bit 29 downward: entry k names bit 29 - k, so "atomic" is bit 29, "done" is bit
  // 19 and "split" is bit 9. Inserting a name shifts the meaning of those after it, and the loop
  // bound of 21 must equal the number of entries.
  static const char* const kFlagNames[] = {
      "atomic",        "serializing",   "uncached",      "issued",         "erat_miss",     "slb_miss",
      "addr_resolved", "data_resolved", "agen_done",     "good_to_go",     "done",          "not_in_issueq",
      "in_ready_queue", "sent_out",     "invalidated",   "wait_forwarding", "second_larx",  "free_iop",
      "doing_forwarding", "accessing_tlb", "split"};
  // One counter runs through the flags and the two numeric items after them, so they share the
  // same five-per-line layout.
  int n = 0;
  for (int k = 0; k < 21; ++k) n = Dump_name_value(level + 1, bit(29 - k), kFlagNames[k], n);
  n = Dump_name_value(level + 1, static_cast<int>(f & MEMOP_PIECES), "cops", n);
  n = Dump_name_value(level + 1, m->linked_loads, "loads_waiting", n);
  // Ends a line left partly filled. With 7 items two are on the open line and a newline is needed;
  // with 5 the helper has already ended the line, and with 0 nothing was printed.
  if (n % 5 != 0) Print_Indented(0, "\n");
}

// A walk message carries the operation's core record in its first word.
void Dump_walk_message(int level, const void* message) {
  // The message is copied into a local record, so the untyped pointer needs no particular
  // alignment, but it must cover the whole record. Zero-initialising it makes a null message look
  // like one without an operation, which prints nothing.
  TlbWalkMsg walk{};
  if (message) std::memcpy(&walk, message, sizeof walk);
  if (walk.iop) Dump_iop_line(level, walk.iop->iop);
}

void Dump_issue_element(int level, const IssueQElm* e) {
  if (!e) return;
  Print_Indented(level, "<%p>:seq=%llu ready=%d in: iq=%d readyq=%d eq=%d", P(e), ULL(OpSequence(e->iop)),
                 static_cast<int>(e->ready), static_cast<int>(e->in_iq), static_cast<int>(e->in_readyq),
                 e->has_eq_time ? 1 : 0);
  // The ready time is shown just for ready elements, so its absence means the element is still
  // waiting.
  if (e->ready) Print_Indented(0, " ready_c=%lut", U(e->ready_time));
  Print_Indented(0, "\n");
}

void DispatchQueue_dump(int level, const InstDispatchQ* q, int index) {
  // An empty queue is normally skipped, but it is still shown when its not_full counter has gone
  // below zero, so that the counter and job states can be inspected.
  if (!q || (q->count == 0 && (!q->not_full || counter_value(q->not_full) >= 0))) return;
  Print_Indented(level, "Dispatch-Q-%d (used/max=%d/%d):::\n", index, static_cast<int>(q->count),
                 static_cast<int>(q->capacity));
  // The inner loop turns op into null after the group's last operation instead of following that
  // operation's group link. Kind 0 keeps each operation to its summary line.
  for (const InstGroup* g = q->head; g; g = g->next)
    for (const CoreIOP* op = g->first; op; op = op == g->last ? nullptr : op->group_next)
      IOP_dump(level + 1, op->iop, 0, op);
  Print_Counter_Stats(level + 1, q->not_full);
  Print_Counter_Stats(level + 1, q->not_empty);
  Print_Job_Stats(level + 1, q->job);
  const CycleCoreConfig* c = q->config;
  // The per-thread jobs exist in the dump for an in-order pipeline only; other configurations end
  // here.
  if (!c || !c->in_order_pipeline || !q->ieqs) return;
  for (uint32_t t = 0; t < c->num_threads; ++t) Print_Job_Stats(level + 1, q->ieqs[t].job);
}

void IssueQueue_dump(int level, const InstIssueQ* q, int index) {
  if (!q) return;
  bool listed = false;
  // Stops at the first occupied element, since one is enough to make the queue worth printing.
  for (uint32_t e = 0; q->elements && e < q->num_elements && !listed; ++e) listed = q->elements[e].in_iq != 0;
  // Idle needs all of it together: no element listed, nothing used or reserved in either half, and
  // a positive readyq_free counter where there is one. A queue with no elements but a reservation
  // outstanding is therefore still dumped.
  const bool idle = !listed && !q->used[0] && !q->used[1] && !q->reserved[0] && !q->reserved[1] &&
                    (!q->readyq_free || counter_value(q->readyq_free) > 0);
  if (idle) return;
  char classes[512];
  const CycleCoreConfig* c = q->config;
  // The class mask is kept in the configuration, not in the queue. If the configuration is missing
  // or the queue's index lies outside it, 0 is used.
  const uint32_t mask = c && c->iqs && q->index < c->num_iqs ? c->iqs[q->index].op_mask : 0;
  // The class text lives in a buffer that the next call overwrites.
  std::snprintf(classes, sizeof classes, "%s", OpClassMask_to_text(mask));
  Print_Indented(level, "Issue-Q-%d (%s) (reserved/used/max=%d/%d/%d, %d/%d/%d):::\n", index, classes,
                 q->reserved[0], q->used[0], q->capacity[0], q->reserved[1], q->used[1], q->capacity[1]);
  for (uint32_t e = 0; q->elements && e < q->num_elements; ++e)
    if (q->elements[e].in_iq) Dump_issue_element(level + 1, &q->elements[e]);
  // The wakeup list here, the ready list below and the list in Dump_ls_pipeline all chain through
  // the element's one link field. An element already shown by the scan above can appear again
  // under either heading.
  if (q->wake_head) {
    Print_Indented(level + 1, "Wakeup queue ops:\n");
    for (const IssueQElm* e = q->wake_head; e; e = e->link) Dump_issue_element(level + 2, e);
  }
  Print_Job_Stats(level + 1, q->wake_job);
  if (q->ready_head) {
    Print_Indented(level + 1, "Ready queue ops:\n");
    for (const IssueQElm* e = q->ready_head; e; e = e->link) Dump_issue_element(level + 2, e);
  }
  Print_Counter_Stats(level + 1, q->readyq_free);
  Print_Job_Stats(level + 1, q->select_job);
  Print_Counter_Stats(level + 1, q->not_full);
  // The second counter is printed just for queues split in two halves.
  if (q->eo_split) Print_Counter_Stats(level + 1, q->not_full_odd);
}

void MMU_dump(int level, const MMU* m, int index) {
  if (!m) return;
  // The load queue is skipped only when nothing is reserved or used and its some_ready counter is
  // exactly 1. Any other value, or a missing counter, forces the section out even with no loads in
  // it. The store queue below follows the same rule.
  if (m->lrq_reserved + m->lrq_vused != 0 || !m->lrq_some_ready || counter_value(m->lrq_some_ready) != 1) {
    Print_Indented(level, "LRQ of MMU %d::: reserved=%d used=%d/%d max=%d/%d larxs=%d\n", index, m->lrq_reserved,
                   m->lrq_vused, m->lrq_rused, m->lrq_vsize, m->lrq_rsize, m->larx_count);
    for (const MemOP* op = m->lrq_head; op; op = op->next) MemOP_dump(level + 1, op, 16);
    // The per-thread ready lists use ready_next while the queue itself uses next, so one operation
    // can be on both and be printed twice, the second time in short form.
    for (uint32_t t = 0; m->ready && t < m->threads; ++t) {
      if (!m->ready[t].head) continue;
      Print_Indented(level + 1, "Ready queue %d:\n", static_cast<int>(t));
      for (const MemOP* op = m->ready[t].head; op; op = op->ready_next) MemOP_dump(level + 2, op, 17);
    }
    Print_Counter_Stats(level + 1, m->lrq_not_full);
    Print_Counter_Stats(level + 1, m->lrq_some_ready);
    Print_Job_Stats(level + 1, m->lrq_job);
  }
  if (m->srq_reserved + m->srq_vused != 0 || !m->srq_some_ready || counter_value(m->srq_some_ready) != 1) {
    Print_Indented(level, "SRQ of MMU %d::: reserved=%d used=%d/%d max=%d/%d\n", index, m->srq_reserved,
                   m->srq_vused, m->srq_rused, m->srq_vsize, m->srq_rsize);
    // Kind 32 also makes an operation whose kind is not yet set print as STORE; the loads' kind 16
    // gives LOAD.
    for (const MemOP* op = m->srq_head; op; op = op->next) MemOP_dump(level + 1, op, 32);
    Print_Counter_Stats(level + 1, m->srq_not_full);
    Print_Counter_Stats(level + 1, m->srq_some_ready);
    Print_Job_Stats(level + 1, m->srq_job);
  }
}

void Dump_biq(int level, const BIQInfo* b) {
  if (!b || b->used == 0) return;
  Print_Indented(level, "biq-%d: (used %d; actives:%d)\n", static_cast<int>(b->index), static_cast<int>(b->used),
                 static_cast<int>(b->active));
  for (const BIQEntry* e = b->head; e; e = e->next)
    Print_Indented(level + 1, "pc=0x%016llX, npc=0x%016llX\n", ULL(e->address), ULL(e->target));
}

void Dump_ifb(int level, const IFetchBuffer* f) {
  if (!f || f->used == 0 || !f->ring) return;
  Print_Indented(level, "IFB-%d (used=%d uc_pa=0x%016llX)\n", static_cast<int>(f->index), static_cast<int>(f->used),
                 ULL(f->uc_pa));
  for (uint32_t k = 0; k < f->used; ++k) {
    // Walks from the oldest position and wraps with the mask, which requires a power-of-two ring
    // size. With head 6, mask 7 and three entries used, the slots are 6, 7 and 0, and those slot
    // numbers are what gets printed.
    const uint32_t i = (f->head + k) & f->ring_mask;
    const IFBEntry& e = f->ring[i];
    Print_Indented(level + 1, "%d: idx=%d, max=%d, pc=0x%016llX, ready=%lut\n", static_cast<int>(i),
                   static_cast<int>(e.first), static_cast<int>(e.end), ULL(e.pc), U(e.ready_time));
    // The entry covers first up to but not including end, while insts is indexed from 0: first = 2
    // and end = 5 print insts[0] to insts[2]. End must not be below first, because the difference
    // is compared as unsigned.
    for (uint32_t n = 0; e.insts && n < static_cast<uint32_t>(e.end - e.first); ++n)
      Print_Indented(level + 1, "   seq=%lld, %s\n", static_cast<long long>(e.insts[n].sequence),
                     e.insts[n].info ? e.insts[n].info->mnemonic : "?");
  }
}

// The heading is printed even with no misses queued, so an empty list can be told from a missing
// structure.
void Dump_ifu_icache(int level, const IFU_ICInfo* ic) {
  if (!ic) return;
  Print_Indented(level, "IFU_icache:\n");
  for (const ICMissQElm* e = ic->head; e; e = e->next)
    Print_Indented(level + 1, "tid=%d,ea=0x%016llX,pa=0x%016llX,len=%d,uc=%d\n",
                   e->thread && e->thread->thread ? static_cast<int>(e->thread->thread->index) : -1, ULL(e->ea),
                   ULL(e->ra), static_cast<int>(e->length), static_cast<int>(e->uc));
  Print_Job_Stats(level + 1, ic->job);
}

void Dump_ifu(int level, const IFetchUnit* u, int index) {
  if (!u) return;
  Print_Indented(level, "IFU-%d:::\n", index);
  Print_Job_Stats(level + 1, u->ifu);
  Print_Counter_Stats(level + 1, u->not_all_stalled);
  Dump_ifu_icache(level + 1, u->icache);
  // Every queue and buffer is passed on, and Dump_biq and Dump_ifb drop the empty ones themselves.
  for (uint32_t i = 0; u->biqs && i < u->num_biqs; ++i) Dump_biq(level + 1, &u->biqs[i]);
  for (uint32_t i = 0; u->buffers && i < u->num_buffers; ++i) Dump_ifb(level + 1, &u->buffers[i]);
  Print_Job_Stats(level + 1, u->idu);
}

void Dump_execute_queue(int level, const InstExecuteQ* q, int index) {
  if (!q) return;
  uint32_t to_exe = 0;
  // The mask is the last valid index, hence the <=: a mask of 7 means eight slots. Occupied slots
  // are counted because the ring may have holes.
  for (uint32_t k = 0; q->release_ring && k <= q->release_mask; ++k) to_exe += q->release_ring[k] ? 1 : 0;
  // The queue is quiet when no element waits in either ring and no operation is on the list;
  // nothing is printed then.
  if (!q->ring_count && !to_exe && !q->head) return;
  // The first stage number is derived, not stored: wb_stages = 8 and is_stages = 3 print 4. The
  // other three are printed as they are.
  Print_Indented(level, "Execute-Q-%d (busy_until=%lut stages=%u/%u/%u/%u):::\n", index, U(q->busy_until),
                 q->wb_stages - q->is_stages - 1, q->is_stages, q->rf_stages, q->ex_stages);
  if (q->ring_count) {
    Print_Indented(level + 1, "ToRF-Q-%d:\n", static_cast<int>(q->ring_count));
    for (uint32_t k = 0; q->ring && k < q->ring_count; ++k)
      Dump_issue_element(level + 1, q->ring[(q->ring_head + k) & q->ring_mask]);
    Print_Counter_Stats(level + 1, q->ring_used);
    Print_Job_Stats(level + 1, q->ring_job);
  }
  if (to_exe) {
    Print_Indented(level + 1, "ToEXE-Q-%d:\n", static_cast<int>(to_exe));
    // No null test on the ring is needed here, since to_exe can be non-zero only if the ring
    // exists. Elements appear in slot order, which need not be the order of their release.
    for (uint32_t k = 0; k <= q->release_mask; ++k)
      if (q->release_ring[k]) Dump_issue_element(level + 1, q->release_ring[k]);
    Print_Counter_Stats(level + 1, q->release_used);
    Print_Job_Stats(level + 1, q->release_job);
  }
  for (const CoreIOP* op = q->head; op; op = op->next) IOP_dump(level + 1, op->iop, 0, op);
  Print_Counter_Stats(level + 1, q->not_empty);
  Print_Job_Stats(level + 1, q->complete_job);
}

void Dump_ls_pipeline(int level, const LSExecuteQ* q, int index) {
  if (!q || !q->list_head) return;
  Print_Indented(level, "LS-pipeline-%d (busy_until=%lut):::\n", index, U(q->busy_until));
  Print_Indented(level + 1, "LS-pipeline:\n");
  for (const IssueQElm* e = q->list_head; e; e = e->link) Dump_issue_element(level + 1, e);
  Print_Counter_Stats(level + 1, q->not_empty);
  Print_Job_Stats(level + 1, q->job);
}

void Dump_iq_releaser(int level, const IQRelease* r) {
  if (!r || !r->head) return;
  Print_Indented(level, "::: IssueQueue releaser :::\n");
  // The list is two-dimensional: next leads from one entry to the following one, and chain leads
  // through further entries hanging off it. The inner loop starts at the outer entry itself, so
  // that one is printed too.
  for (const IQReleaseEntry* t = r->head; t; t = t->next)
    for (const IQReleaseEntry* e = t; e; e = e->chain) {
      const IOPDesc* rec = e->iop ? e->iop->iop : nullptr;
      Print_Indented(level + 1, "seq=%llu <%p> dead=%d cycle=%lut\n", ULL(OpSequence(e->iop)), P(rec), 0, U(e->time));
    }
  Print_Job_Stats(level + 1, r->job);
}

void Dump_erat_miss_manager(int level, const TlbManager* m) {
  // Printed ahead of the null check, so the heading appears even for a core without a manager.
  Print_Indented(level, ":::ERAT miss manager:::\n");
  if (!m) return;
  Print_Job_Stats(level + 1, m->job);
  Print_Counter_Stats(level + 1, m->access);
  // Messages on the walk port are untyped, so the port printer is given a callback that knows how
  // to read them.
  Print_Port_Stats(level + 1, m->walk_port, "tlb-walk", WalkMessagePrinter, nullptr);
  Print_Counter_Stats(level + 1, m->walk);
  // Puts the instruction-side and data-side slot arrays in one table so that a single loop prints
  // both.
  const struct {
    const TlbQElm* slots;
    uint16_t count;
    const char* title;
  } kinds[] = {{m->ierat_slots, m->num_ierat_slots, "IERAT misses:\n"},
               {m->derat_slots, m->num_derat_slots, "DERAT misses:\n"}};
  for (const auto& k : kinds) {
    bool titled = false;
    for (uint32_t i = 0; k.slots && i < k.count; ++i) {
      if (!k.slots[i].in_use) continue;
      // The title waits for the first slot in use, so a side without misses prints nothing. A slot
      // in use but without an operation yields the title and no line of its own.
      if (!titled) Print_Indented(level + 1, "%s", k.title);
      titled = true;
      if (k.slots[i].iop) Dump_iop_line(level + 1, k.slots[i].iop->iop);
    }
  }
}

void CycleThread_dump_extra(int level, const CycleThreadState* c) {
  if (!c) return;
  const ThreadState* t = c->thread;
  // This one value feeds both the pc and the ifar fields below; it is 0 when no architectural
  // thread is attached.
  const unsigned long long pc = t ? static_cast<unsigned long long>(t->PC.value) : 0;
  Print_Indented(level, ":::Extra State of Thread %d:::\n", t ? static_cast<int>(t->index) : -1);
  Print_Indented(level + 1, "next_fetch=%lut groups:%d(gct=%d) ", static_cast<unsigned long>(c->resume_time),
                 c->groups_in_flight, c->groups_in_gct);
  Print_Indented(0, "pc=0x%016llX %s\n", pc, FetchStallName(c->state));
  Print_Indented(level + 1, "ifar=0x%016llX stall.ea=0x%016llX decode=%s\n", pc,
                 static_cast<unsigned long long>(c->awaited_address), DecodeStallName(c->decode_wait));
  Print_Indented(level + 1, "smt_priority=%u, step_size=%u, count=%u\n", c->priority, c->step_size, c->step_count);
  Print_Indented(level + 1, "EAT: size=%d used=%d\n", c->eat_size, c->eat_in_use);
  const IOPDesc* x = c->stalled_iop;
  // The exception lines need both a stalled operation and an exception record on it.
  if (x && x->exceptions) {
    Print_Indented(level + 1, "exception=<%p> ", static_cast<const void*>(x));
    Print_Indented(0, "Exception type %d (%s)\n", static_cast<int>(x->exceptions->kind),
                   Interrupt_Table_Name(x->exceptions->kind));
    // Its core record, while that still names it.
    const auto* op = static_cast<const CoreIOP*>(x->cycle_record);
    // When the core record no longer belongs to this operation, null is passed and IOP_dump stops
    // after the summary line, so details of another operation are not shown under this one.
    IOP_dump(level + 1, x, 144, op && op->iop == x ? op : nullptr);
  }
}

void CycleCore_dump(ProcessorState* processor) {
  if (!processor || !processor->cycle_core) return;
  const auto* core = static_cast<const CycleCoreState*>(processor->cycle_core);
  const CycleCoreConfig* c = core->config;
  Print_Indented(0, "::::::::::::::::::::::::\n");
  Print_Indented(0, "::: State of Core %d :::\n", processor->cpu_number);
  Print_Indented(0, "::::::::::::::::::::::::\n");
  // The configuration supplies most of the unit counts, so without it these units are skipped,
  // while the threads, the ERAT miss manager and the releaser below are still dumped.
  if (c) {
    for (uint32_t i = 0; core->gcts && i < c->num_gcts; ++i) GCT_dump(0, &core->gcts[i]);
    for (uint32_t i = 0; core->ddqs && i < c->num_ddqs; ++i) DispatchQueue_dump(0, &core->ddqs[i], static_cast<int>(i));
    for (uint32_t i = 0; core->iqs && i < c->num_iqs; ++i) IssueQueue_dump(0, &core->iqs[i], static_cast<int>(i));
    // The execute and load/store pipelines take their counts from the core itself, unlike the
    // other units in this block.
    for (uint32_t i = 0; core->eqs && i < core->num_eqs; ++i) Dump_execute_queue(0, &core->eqs[i], static_cast<int>(i));
    for (uint32_t i = 0; core->lsqs && i < core->num_lsqs; ++i)
      Dump_ls_pipeline(0, &core->lsqs[i], static_cast<int>(i));
    for (uint32_t i = 0; core->mmus && i < c->num_mmus; ++i) MMU_dump(0, &core->mmus[i], static_cast<int>(i));
    for (uint32_t i = 0; core->ifus && i < c->num_ifus; ++i) Dump_ifu(0, &core->ifus[i], static_cast<int>(i));
  }
  for (uint32_t t = 0; core->threads && t < core->num_threads; ++t) CycleThread_dump_extra(0, &core->threads[t]);
  Dump_erat_miss_manager(0, core->tlb);
  Dump_iq_releaser(0, &core->iq_release);
  Print_Indented(0, "\n");
}

void CycleCore_dump_processor(GenericMachine* machine, int n) {
  const CycleCoreModels* m = CycleCore_models(machine);
  // The models are checked first, so machine->devices is not read unless a model record was found.
  if (!m || !m->cores || !machine->devices) return;
  DeviceMgr* devices = machine->devices;
  const int major = DeviceMgr__GetDeviceMajorNum(devices, "Processor");
  if (major < 0 || n < 0 || n >= DeviceMgr__GetDeviceCount(devices, major)) return;
  // The n-th processor is an ordinal, and the device manager translates it into the minor number
  // that the lookup needs; n must not be passed as the minor directly.
  const int minor = DeviceMgr__GetDeviceIndex(devices, major, n);
  CycleCore_dump(static_cast<ProcessorState*>(DeviceMgr__GetDevice(devices, major, minor)));
}

void CycleCore_dump_machine(GenericMachine* machine) {
  const CycleCoreModels* m = CycleCore_models(machine);
  // Empty core slots are skipped, so the number of dumps can be smaller than num_cores.
  for (uint32_t i = 0; m && m->cores && i < m->num_cores; ++i)
    if (m->cores[i]) CycleCore_dump(m->cores[i]->processor);
}

// Needs no argument because it walks the global machine list; a machine without core models
// contributes nothing.
void CycleCore_dump_all() {
  for (GenericMachine* machine = Machine_List; machine; machine = machine->next) CycleCore_dump_machine(machine);
}
