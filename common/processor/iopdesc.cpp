// Instruction instance records: the free list, initialisation, the operand
// accessors with their rename rules, triggers and traces, the completion
// step, instruction accounting, the invalid-form report and the event and
// trigger helpers of semantic code.
#include "common/processor/iopdesc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/machines/generic_machine.h"
#include "common/processor/decoder.h"
#include "common/processor/except_neighbours.h"
#include "common/processor/interrupts.h"
#include "common/processor/loop_neighbours.h"
#include "common/processor/msr.h"
#include "common/processor/ppc_loop.h"
#include "common/processor/ppc_stat.h"
#include "common/processor/processor.h"
#include "common/processor/reg_trigger.h"
#include "common/processor/spr.h"
#include "common/processor/registers.h"
#include "common/processor/regs_peers.h"
#include "common/processor/thread_regs.h"
#include "common/tcl/triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

// Cycle-level core: the thread's CR rename base, added to a renamed CR
// result's tag.
uint64_t CycleCore_CR_Rename_Base(ThreadState* thread);

namespace {

using ull = unsigned long long;

// A debug flag counts as on at any level above zero, so a negative level reads as off.
inline bool Flag(int flag) { return DebugFlag_Level[flag] > 0; }

// A register with no descriptor and one whose descriptor has no enabled read trigger look the same
// here. The fast paths rely on that: a descriptor whose triggers are all disabled does not force
// the slow path.
inline bool Has_Read_Triggers(const Reg_Trigger_Desc* t) { return t && t->read_enabled.count > 0; }
inline bool Has_Write_Triggers(const Reg_Trigger_Desc* t) { return t && t->write_enabled.count > 0; }

// A null thread, or a thread without a processor, reads every option as off, so callers need no
// null checks of their own.
inline bool Option(const ThreadState* thread, ProcessorOptionIndex option) {
  return thread && thread->processor && thread->processor->options[option] != 0;
}

// The global free list of records.
IOPDesc* g_free_list = nullptr;
// The index of the nop record, looked up once through the decoder slot.
int32_t g_nop_index = -1;

// The Power architecture's preferred no-op, ori 0,0,0: primary opcode 24 in the top six bits and
// zero in all the other fields.
constexpr uint32_t kNopWord = 0x60000000;

// Takes the most recently freed record, or allocates one when the list is empty. Only a new record
// gets the set-up below; a recycled one keeps whatever its last use left, apart from the link, so
// Prepare must clear what the next instruction relies on. Returns null when the allocation fails.
IOPDesc* Pop_Or_New() {
  if (IOPDesc* r = g_free_list) {
    g_free_list = r->next_free;
    r->next_free = nullptr;
    return r;
  }
  auto* r = static_cast<IOPDesc*>(Tracked_Calloc(sizeof(IOPDesc), sizeof(IOPDesc), "IOPDesc", __FILE__, __LINE__));
  if (!r) return nullptr;
  // Set once in a record's life and kept across recycling; Sem_Advance_PC adds it to the PC.
  r->pc_step = 4;
  // The template assignments replace both access records whole, so the length, kind and owner have
  // to be set after them.
  r->fetch = MemAccess_Template;
  r->data = MemAccess_Template;
  r->fetch.length = 4;
  r->fetch.kind = MEM_ACCESS_FETCH;
  // The back pointers stay right across recycling because the free list passes records by address
  // and never moves them.
  r->fetch.owner = r;
  r->data.owner = r;
  return r;
}

// Resets the fields that must not leak from one instruction into the next. For the ISIG logs only
// the masks are cleared: a value counts only while its mask bit is set, so the value arrays can
// stay stale.
void Prepare(IOPDesc* r, ThreadState* thread) {
  r->thread = thread;
  r->update_ea = 0;
  r->algebraic = 0;
  r->byte_reverse = 0;
  r->isig_gpr_read.mask = 0;
  r->isig_gpr_written.mask = 0;
  r->isig_fpr_read.mask = 0;
  r->isig_fpr_written.mask = 0;
  r->isig_vr_read.mask = 0;
  r->isig_vr_written.mask = 0;
}

// The register accessors below have a short common path (functional
// setting, no trace, no trigger on the register) that the callers inline,
// and the full path out of line.
inline bool Plain_Access(const IOPDesc* r) {
  // Renaming, the GPR trace and the ISIG log each need the full path. The trigger test is left to
  // the callers, because reads and writes look at different trigger counts.
  return !r->rename_slots && DebugFlag_Level[DEBUG_GPR] <= 0 && DebugFlag_Level[DEBUG_ISIG] <= 0;
}

// Reading a GPR through one of the three source slots.
[[gnu::noinline, gnu::cold]] uint64_t Read_GPR_Full(IOPDesc* r, int reg, uint64_t slot, uint32_t valid_bit,
                                                    const char* slot_name) {
  ThreadState* t = r->thread;
  uint64_t value;
  if (!r->rename_slots) {
    value = t->GPR[reg].value;
  } else {
    // A renamed record takes its source from the slot, not from the thread's register file. The
    // valid bit shows that the slot was filled; without it the value would be left over from
    // something else, hence the internal error.
    if (!(r->src_valid & valid_bit)) CycleCore_internal_error(r, "reading to un-read %s-%d\n", slot_name, reg);
    value = slot;
  }
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "gpr[%d] -> 0x%016llX", reg, static_cast<ull>(value));
  // The register number was already cut to 0..31 by Read_GPR, which keeps both the shift and the
  // array index in range.
  if (Flag(DEBUG_ISIG)) {
    r->isig_gpr_read.mask |= 1u << reg;
    r->isig_gpr_read.values[reg] = value;
  }
  // Triggers are looked up on the thread's register even when the value came from a rename slot.
  // During replay the trigger is not fired, only noted in trigger_flags.
  Reg_Trigger_Desc* trigger = t->GPR[reg].trigger;
  if (Has_Read_Triggers(trigger)) {
    if (r->replay)
      r->trigger_flags |= IOP_DEFER_READ;
    else
      Reg_Trigger_Check_Read(r, trigger, value);
  }
  return value;
}

// The slot value, valid bit and name matter only on the full path; the short path returns the
// thread's register directly. Only the low five bits of the register number count, so 35 reads GPR
// 3.
inline uint64_t Read_GPR(IOPDesc* r, int reg, uint64_t slot, uint32_t valid_bit, const char* slot_name) {
  reg &= 31;
  const Reg64& g = r->thread->GPR[reg];
  if (__builtin_expect(Plain_Access(r) && !Has_Read_Triggers(g.trigger), 1)) return g.value;
  return Read_GPR_Full(r, reg, slot, valid_bit, slot_name);
}

// Has two exclusive outcomes: a renamed record writes only its destination slot and leaves the
// thread's GPR alone, while a functional one writes the GPR itself. Traces and the ISIG log come
// last and are common to both.
[[gnu::noinline, gnu::cold]] void Write_GPR_Full(IOPDesc* r, int reg, uint64_t value, IOPRenameDest* slot) {
  ThreadState* t = r->thread;
  Reg_Trigger_Desc* trigger = t->GPR[reg].trigger;
  if (r->rename_slots) {
    if (!slot->has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "GPR", reg);
    // Value and tag are stored before the scoreboard is told, so whatever acts on that notice
    // finds a complete result in the slot.
    slot->value = value;
    slot->tag = r->op_tag;
    RegSB_GPR_written(slot, slot->scoreboard);
    // A null old value is passed to the trigger check here, since this path does not read the
    // register's previous contents.
    if (Has_Write_Triggers(trigger)) {
      if (r->replay)
        r->trigger_flags |= IOP_DEFER_WRITE;
      else
        Reg_Trigger_Check_Write(r, trigger, nullptr, value);
    }
  } else {
    // The check runs before the store below, while the register still holds the old value that the
    // trigger is given. Moving the store up would make old and new the same.
    if (Has_Write_Triggers(trigger)) {
      if (r->replay) {
        r->trigger_flags |= IOP_DEFER_WRITE;
      } else {
        const uint64_t old = t->GPR[reg].value;
        Reg_Trigger_Check_Write(r, trigger, &old, value);
      }
    }
    t->GPR[reg].value = value;
  }
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "gpr[%d] <- 0x%016llX", reg, static_cast<ull>(value));
  if (Flag(DEBUG_ISIG)) {
    r->isig_gpr_written.mask |= 1u << reg;
    r->isig_gpr_written.values[reg] = value;
  }
}

// The short path is the plain store and must stay equivalent to the functional branch of
// Write_GPR_Full with traces and triggers off.
inline void Write_GPR(IOPDesc* r, int reg, uint64_t value, IOPRenameDest* slot) {
  reg &= 31;
  Reg64& g = r->thread->GPR[reg];
  if (__builtin_expect(Plain_Access(r) && !Has_Write_Triggers(g.trigger), 1)) {
    g.value = value;
    return;
  }
  Write_GPR_Full(r, reg, value, slot);
}

}  // namespace

// ---------------------------------------------------------------------------
// Access records.

const MemAccess_KindName MemAccess_Kind_Names[] = {
    {0, "Load"},       {1, "Store"},      {2, "Fetch"},           {3, "CacheLoad"},
    {4, "CacheTouch"}, {5, "CacheFlush"}, {6, "CacheInvalidate"}, {0, nullptr},
};

namespace {
// Fields not named here start as zero. A page shift of 12 stands for 4096-byte pages.
constexpr MemAccess Make_Template() {
  MemAccess a{};
  a.align_unit = -1;
  a.ac_attrs = 0xFFFFFFFFu;
  a.page_shift = 12;
  return a;
}
}  // namespace

// Built at compile time, so code that runs during static initialisation can copy it whatever the
// order of the source files.
constinit const MemAccess MemAccess_Template = Make_Template();

// ---------------------------------------------------------------------------
// Obtaining records.

IOPDesc* IOPDesc_Alloc(ThreadState* thread) {
  // The sequence number is drawn only after a record has been obtained, so a failed allocation
  // uses none up.
  IOPDesc* r = Pop_Or_New();
  if (!r) return nullptr;
  Prepare(r, thread);
  r->per_inst_word = 0;
  r->sequence = Id_Next_Sequence();
  return r;
}

// Differs from IOPDesc_Alloc in drawing no sequence number and leaving per_inst_word alone; on a
// recycled record both still hold the values of the previous use.
IOPDesc* IOPDesc_AllocClear(ThreadState* thread) {
  IOPDesc* r = Pop_Or_New();
  if (!r) return nullptr;
  Prepare(r, thread);
  return r;
}

// Links the record in at the head, so it is the next one handed out. A record must be pushed only
// once per use: a second push in a row would make it its own successor, and two later allocations
// would then receive the same record.
void FreeList_Push(IOPDesc* record) {
  if (!record) return;
  record->next_free = g_free_list;
  g_free_list = record;
}

void IOPDesc_Free(IOPDesc* record) { FreeList_Push(record); }

// Works on storage the caller supplies and does not touch the free list. The whole record is
// zeroed, including what Pop_Or_New sets up: the access templates, their owner pointers and
// pc_step, which is 0 afterwards.
void IOPDesc_Init(IOPDesc* record, ThreadState* thread) {
  if (!record) return;
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->thread = thread;
  record->word = kNopWord;
  // The nop word is decoded once; what is kept is its place in the table, so
  // that a processor's copy of the table (freed when its machine quits) is
  // never referred to after it is gone.
  if (g_nop_index < 0) g_nop_index = static_cast<int32_t>(Decoder_Slot(InstrInfo_Static.records, 0, kNopWord)->index);
  // The index was found in the static table but may be applied to the processor's own, so a
  // processor's copy must keep its records in the same order. Without a thread, a processor or a
  // table of its own, the static table serves.
  const InstrInfo* table = thread && thread->processor && thread->processor->instruction_table
                               ? thread->processor->instruction_table
                               : InstrInfo_Static.records;
  record->info = &table[g_nop_index];
}

// ---------------------------------------------------------------------------
// Operand accessors.

uint64_t Sem_Read_RA(IOPDesc* record, int reg) { return Read_GPR(record, reg, record->src_ra, IOP_SRC_RA, "GRA"); }
// The three readers differ only in the slot and valid bit they pass. The name is used for the
// error text alone.
uint64_t Sem_Read_RB(IOPDesc* record, int reg) { return Read_GPR(record, reg, record->src_rb, IOP_SRC_RB, "GRB"); }
uint64_t Sem_Read_RS(IOPDesc* record, int reg) { return Read_GPR(record, reg, record->src_rs, IOP_SRC_RS, "GRS"); }

// RA and RT have separate destination slots because one instruction can write both, as a load with
// update does.
void Sem_Write_RA(IOPDesc* record, int reg, uint64_t value) { Write_GPR(record, reg, value, &record->dst_ra); }
void Sem_Write_RT(IOPDesc* record, int reg, uint64_t value) { Write_GPR(record, reg, value, &record->dst_rt); }

// Replaces one four-bit field and keeps the other seven. Field 0 is the most significant: for
// field 2 and value 5 the shift is 4 * (7 - 2) = 20, the mask 0xFF0FFFFF and the inserted bits
// 0x00500000.
void Sem_Write_CR(IOPDesc* record, int field, uint32_t value) {
  ThreadState* t = record->thread;
  field &= 7;
  const unsigned shift = 4u * static_cast<unsigned>(7 - field);
  const uint32_t mask = ~(0xFu << shift);
  const uint32_t bits = (value & 0xFu) << shift;
  if (record->rename_slots) {
    // The other fields are merged from the slot's own earlier value, not from the thread's CR, so
    // several field writes by one instruction add up in the slot.
    IOPRenameDest& slot = record->dst_cr;
    if (!slot.has) CycleCore_internal_error(record, "writing to un-renamed %s-%d\n", "CR", field);
    slot.value = (static_cast<uint32_t>(slot.value) & mask) | bits;
    // Unlike a GPR result, whose tag is the bare op_tag, a CR result is tagged relative to the
    // thread's CR rename base.
    slot.tag = record->op_tag + CycleCore_CR_Rename_Base(t);
    RegSB_CR_written(&slot, slot.scoreboard);
  } else {
    t->CR.value = (t->CR.value & mask) | bits;
  }
  if (Flag(DEBUG_GPR)) {
    DEBUG_MESSAGE("GPR", nullptr, t, "CR <- 0x%08X", t->CR.value);
    DEBUG_MESSAGE("GPR", nullptr, t, "CR[%d] <- %X", field, value & 0xFu);
  }
}

// Reads the thread's register whether or not the record is renamed, bypassing the source slots and
// valid bits; a renamed record gets a warning at the end but still receives the value.
uint64_t GET_GPR(IOPDesc* record, int reg) {
  ThreadState* t = record->thread;
  reg &= 31;
  const uint64_t value = t->GPR[reg].value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "gpr[%d] -> 0x%016llX", reg, static_cast<ull>(value));
  if (Flag(DEBUG_ISIG)) {
    record->isig_gpr_read.mask |= 1u << reg;
    record->isig_gpr_read.values[reg] = value;
  }
  Reg_Trigger_Desc* trigger = t->GPR[reg].trigger;
  if (Has_Read_Triggers(trigger)) {
    if (record->replay)
      record->trigger_flags |= IOP_DEFER_READ;
    else
      Reg_Trigger_Check_Read(record, trigger, value);
  }
  if (record->rename_slots) WARNING(2, "Cyclesim doesn't allow %s-%d", "GET_GPR", reg);
  return value;
}

// The counterpart of GET_GPR: it writes the thread's register directly, ignoring the destination
// slots, and warns afterwards if the record is renamed.
void SET_GPR(IOPDesc* record, int reg, uint64_t value) {
  ThreadState* t = record->thread;
  reg &= 31;
  Reg_Trigger_Desc* trigger = t->GPR[reg].trigger;
  if (Has_Write_Triggers(trigger)) {
    if (record->replay) {
      record->trigger_flags |= IOP_DEFER_WRITE;
    } else {
      const uint64_t old = t->GPR[reg].value;
      Reg_Trigger_Check_Write(record, trigger, &old, value);
    }
  }
  // With the option on and the thread in 32-bit mode (SF clear), a fixed-point arithmetic result
  // loses its upper half: 0x100000004 is stored as 4. Results of other instruction classes keep
  // all 64 bits.
  if (Option(t, PROC_OPT_ARITH_ZERO_HIGHER_BITS) && !(t->MSR.value & MSR_SF) && record->info &&
      (record->info->class_bits & INSTR_CLASS_FX_ARITH))
    value &= 0xFFFFFFFFull;
  t->GPR[reg].value = value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "gpr[%d] <- 0x%016llX", reg, static_cast<ull>(value));
  if (Flag(DEBUG_ISIG)) {
    record->isig_gpr_written.mask |= 1u << reg;
    record->isig_gpr_written.values[reg] = value;
  }
  if (record->rename_slots) WARNING(2, "Cyclesim doesn't allow %s-%d", "SET_GPR", reg);
}

// ---------------------------------------------------------------------------
// Completion and accounting.

uint64_t Sem_Read_MSR(ThreadState* thread, IOPDesc* record) { return Read_MSR(thread, record); }

void Sem_Advance_PC(IOPDesc* record) {
  // A replayed record must not move the thread's PC.
  if (record->replay) return;
  ThreadState* t = record->thread;
  const uint64_t pc = t->PC.value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "%s -> 0x%016llX", "PC", static_cast<ull>(pc));
  // In 32-bit mode the address wraps at 4 GB: PC 0xFFFFFFFC plus a step of 4 gives 0x100000000,
  // which the next line cuts to 0. The sticky option turns the cut off and also skips the MSR
  // read.
  uint64_t next = pc + record->pc_step;
  if (!Option(t, PROC_OPT_PC_STICKY) && !(Sem_Read_MSR(t, record) & MSR_SF)) next &= 0xFFFFFFFFull;
  t->next_pc = next;
  t->PC.valid = 1;
  // next_pc keeps the address as computed above, while the PC register and last_written_pc take it
  // with the register's own mask applied.
  t->PC.value = next & Reg64_Mask(&t->PC);
  t->last_written_pc = t->PC.value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "          0x%016llX -> %s", static_cast<ull>(next), "PC");
}

namespace {

// Kind names for the PPC_STATS trace (none: not a kind).
const char* const kKindNames[47] = {
    "PS_DLOAD",          "PS_DSTORE",          "PS_ALIGNMENT_INTERRUPT", "PS_ALU",
    "PS_ILOAD",          "PS_UBRANCH",         "PS_TBRANCH",             "PS_FBRANCH",
    "PS_PBRANCH",        "PS_MBRANCH",         "PS_CRLOP",               "PS_SPR_MOVE",
    "PS_PRIV",           nullptr,              nullptr,                  nullptr,
    nullptr,             nullptr,              nullptr,                  "PS_FLOP",
    "PS_FMAS",           "PS_FMAS_SINGLE",     "PS_FP_LOAD",             "PS_FP_STORE",
    "PS_FDIV",           "PS_FDIV_SINGLE",     "PS_FP_FRES",             "PS_FRSQRTE",
    "PS_FRSQRTE_SINGLE", "PS_FRSP",            "PS_FCONV",               "PS_FSQRT",
    "PS_FSQRT_SINGLE",   "PS_FEXPTE_SINGLE",   "PS_FLOGE_SINGLE",        "PS_FP_SINGLE",
    "PS_FMOV",           "PS_FMR",             "PS_VMX32",               "PS_VMX32_FLOAT",
    "PS_VMX32_FMAS",     "PS_VMX32_LOAD",      "PS_VMX32_STORE",         "PS_VMX_FAKE_2DP_OPS",
    "PS_VMX_FAKE_2DP_FMAS", "PS_VMX_FAKE_4DP_OPS", "PS_VMX_FAKE_4DP_FMAS",
};

// The counters of each kind (slots of the PPCStats record; -1 ends a row).
// "misaligned" rows add the misaligned-access slot when the access is.
struct KindSlots {
  // Signed bytes, so that -1 can mark an unused place; a slot number must therefore not exceed
  // 127.
  int8_t slot[3];
  int8_t misaligned;
};
// Indexed by kind in step with kKindNames, so a kind must be added at the same position in both.
// One event may raise several counters: PS_FDIV_SINGLE raises the general floating-point count as
// well as slots 15 and 19. Kinds 13 to 18 have neither a name nor slots.
constexpr KindSlots kKindSlots[47] = {
    {{PPCSTAT_DATA_LOADS, -1, -1}, PPCSTAT_MISALIGNED_LOADS},            // 0 PS_DLOAD
    {{PPCSTAT_DATA_STORES, -1, -1}, PPCSTAT_MISALIGNED_STORES},          // 1 PS_DSTORE
    {{9, -1, -1}, -1},                                                   // 2 PS_ALIGNMENT_INTERRUPT
    {{PPCSTAT_ALU_OPS, -1, -1}, -1},                                     // 3 PS_ALU
    {{4, -1, -1}, -1},                                                   // 4 PS_ILOAD
    {{PPCSTAT_TAKEN_BRANCHES, PPCSTAT_UNCONDITIONAL_BRANCHES, -1}, -1},  // 5 PS_UBRANCH
    {{PPCSTAT_TAKEN_BRANCHES, PPCSTAT_CONDITIONAL_BRANCHES, -1}, -1},    // 6 PS_TBRANCH
    {{PPCSTAT_FALL_THROUGH_BRANCHES, PPCSTAT_CONDITIONAL_BRANCHES, -1}, -1},  // 7 PS_FBRANCH
    {{27, -1, -1}, -1},                                                  // 8 PS_PBRANCH
    {{28, 27, -1}, -1},                                                  // 9 PS_MBRANCH
    {{PPCSTAT_CR_LOGICAL_OPS, -1, -1}, -1},                              // 10 PS_CRLOP
    {{PPCSTAT_SPR_MOVES, -1, -1}, -1},                                   // 11 PS_SPR_MOVE
    {{PPCSTAT_KERNEL_OPS, -1, -1}, -1},                                  // 12 PS_PRIV
    {{-1, -1, -1}, -1},                                                  // 13
    {{-1, -1, -1}, -1},                                                  // 14
    {{-1, -1, -1}, -1},                                                  // 15
    {{-1, -1, -1}, -1},                                                  // 16
    {{-1, -1, -1}, -1},                                                  // 17
    {{-1, -1, -1}, -1},                                                  // 18
    {{PPCSTAT_FP_OPS, -1, -1}, -1},                                      // 19 PS_FLOP
    {{PPCSTAT_FP_FMA, -1, -1}, -1},                                      // 20 PS_FMAS
    {{19, PPCSTAT_FP_FMA, -1}, -1},                                      // 21 PS_FMAS_SINGLE
    {{PPCSTAT_FP_LOADS, -1, -1}, -1},                                    // 22 PS_FP_LOAD
    {{PPCSTAT_FP_STORES, -1, -1}, -1},                                   // 23 PS_FP_STORE
    {{15, PPCSTAT_FP_OPS, -1}, -1},                                      // 24 PS_FDIV
    {{PPCSTAT_FP_OPS, 15, 19}, -1},                                      // 25 PS_FDIV_SINGLE
    {{PPCSTAT_FP_OPS, 19, 22}, -1},                                      // 26 PS_FP_FRES
    {{22, PPCSTAT_FP_OPS, -1}, -1},                                      // 27 PS_FRSQRTE
    {{22, PPCSTAT_FP_OPS, -1}, -1},                                      // 28 PS_FRSQRTE_SINGLE
    {{16, PPCSTAT_FP_OPS, -1}, -1},                                      // 29 PS_FRSP
    {{17, PPCSTAT_FP_OPS, -1}, -1},                                      // 30 PS_FCONV
    {{18, PPCSTAT_FP_OPS, -1}, -1},                                      // 31 PS_FSQRT
    {{18, PPCSTAT_FP_OPS, 19}, -1},                                      // 32 PS_FSQRT_SINGLE
    {{19, PPCSTAT_FP_OPS, -1}, -1},                                      // 33 PS_FEXPTE_SINGLE
    {{19, PPCSTAT_FP_OPS, -1}, -1},                                      // 34 PS_FLOGE_SINGLE
    {{19, PPCSTAT_FP_OPS, -1}, -1},                                      // 35 PS_FP_SINGLE
    {{20, PPCSTAT_FP_OPS, -1}, -1},                                      // 36 PS_FMOV
    {{20, PPCSTAT_FP_OPS, 21}, -1},                                      // 37 PS_FMR
    {{PPCSTAT_VMX32_OPS, -1, -1}, -1},                                   // 38 PS_VMX32
    {{PPCSTAT_VMX32_FP_OPS, -1, -1}, -1},                                // 39 PS_VMX32_FLOAT
    {{PPCSTAT_VMX32_FP_FMA, -1, -1}, -1},                                // 40 PS_VMX32_FMAS
    {{PPCSTAT_VMX32_LOADS, -1, -1}, PPCSTAT_MISALIGNED_LOADS},           // 41 PS_VMX32_LOAD
    {{PPCSTAT_VMX32_STORES, -1, -1}, PPCSTAT_MISALIGNED_STORES},         // 42 PS_VMX32_STORE
    {{PPCSTAT_VMX_FAKE_2DP_OPS, -1, -1}, -1},                            // 43 PS_VMX_FAKE_2DP_OPS
    {{PPCSTAT_VMX_FAKE_2DP_FMA, -1, -1}, -1},                            // 44 PS_VMX_FAKE_2DP_FMAS
    {{PPCSTAT_VMX_FAKE_4DP_OPS, -1, -1}, -1},                            // 45 PS_VMX_FAKE_4DP_OPS
    {{PPCSTAT_VMX_FAKE_4DP_FMA, -1, -1}, -1},                            // 46 PS_VMX_FAKE_4DP_FMAS
};

}  // namespace

// Each call adds one to every counter of the kind. The count argument is not a multiplier; it
// serves the trace and, as the access size in bytes, the misalignment test.
void PPCStats_Count_Instruction(IOPDesc* record, int kind, int count, uint64_t instruction_address,
                                uint64_t data_address) {
  // Leaving early on replay keeps a re-executed instruction from being counted again.
  if (record->replay) return;
  // Must come before either table is indexed. The name test also rejects the gaps inside the
  // range, kinds 13 to 18.
  if (kind < 0 || kind > 46 || !kKindNames[kind]) {
    FATAL_ERROR("common/processor/ppc_stat", __LINE__, "ppc_stat: Unknown action %d", kind);
    return;
  }
  ThreadState* t = record->thread;
  if (Flag(DEBUG_PPC_STATS))
    DEBUG_MESSAGE("PPC_STATS", nullptr, t, "ppc_stat::%s, count = %d, IEA=0x%016llX, DEA=0x%016llX", kKindNames[kind],
                  count, static_cast<ull>(instruction_address), static_cast<ull>(data_address));
  // A thread without a statistics record still gets the trace above; only the counting is skipped.
  PPCStats* stats = t ? t->stats : nullptr;
  if (!stats) return;
  const KindSlots& k = kKindSlots[kind];
  for (int8_t slot : k.slot)
    if (slot >= 0) ++stats->slot[slot];
  // Tests whether the address is a multiple of the size, which holds for powers of two: with size
  // 8, address 0x1004 gives 7 & 4 = 4 and counts as misaligned, while 0x1008 gives 0.
  if (k.misaligned >= 0 && ((static_cast<uint64_t>(count) - 1) & data_address) != 0) ++stats->slot[k.misaligned];
}

// ---------------------------------------------------------------------------
// Reports, events and triggers.

int Invalid_Form(IOPDesc* record, const char* reason) {
  ThreadState* t = record->thread;
  WARNING(2, "Invalid Form of %s: %s", record->info ? record->info->name : "?", reason ? reason : "");
  // The result tells the caller whether to stop: 0 means only a warning was given and execution
  // may go on, 1 means the illegal-instruction interrupt was raised. This is the reverse of a
  // semantic routine's own result, where 1 means completed, so it cannot be returned as it is.
  if (!Option(t, PROC_OPT_INVALID_FORMS_ARE_ILLEGAL)) return 0;
  interrupt_IllegalInstruction(t, record);
  return 1;
}

// Behaves as a no-op that warns: the PC moves on and the result is 1, so the instruction counts as
// completed.
int Sem_Null_Stub(IOPDesc* record) {
  WARNING(2, "NULL semantics stub");
  Sem_Advance_PC(record);
  return 1;
}

emit_data* Emit_Next_Record() { return emitter_next_record(); }

void Emit_Record_Header(emit_data* record, int tag, ThreadState* thread) {
  if (!record) return;
  // A null thread, or one without a machine, is accepted; only a machine that lacks its simulator
  // pointer is fatal.
  GenericMachine* m = thread ? thread->machine : nullptr;
  if (m && !m->sim) FATAL_ERROR("common/machines/generic_machine.h", __LINE__, "tsim in machine is NULL!!!!");
  emitter_fill_header(record, tag, thread);
  if (Flag(DEBUG_EMIT)) {
    uint64_t sequence = 0;
    // The sequence is read back from byte 8 of the filled header, so this must follow
    // emitter_fill_header. Copying the bytes avoids any demand on alignment or on the record's
    // type.
    std::memcpy(&sequence, reinterpret_cast<const unsigned char*>(record) + 8, sizeof sequence);
    DEBUG_MESSAGE("EMIT", nullptr, nullptr, "Emit header for sequence %lld: tag %d", static_cast<long long>(sequence),
                  tag);
  }
}

// Follows the order the ring needs: check that the tag is selected, take a record, fill header and
// payload, then publish. Publishing must come last, since it is what lets readers see the record.
void Emit_Address_Record(ThreadState* thread, uint64_t address, uint64_t second) {
  constexpr int kTagAddress = 22;
  if (!Emitter_Tag_Enabled(kTagAddress)) return;
  emit_data* e = Emit_Next_Record();
  // No record comes back when the writer gave up; the event is then dropped without an error.
  if (!e) return;
  Emit_Record_Header(e, kTagAddress, thread);
  unsigned char* p = reinterpret_cast<unsigned char*>(e);
  // The two addresses fill bytes 24 to 39 of the record, in host byte order. Reader programs
  // depend on these offsets.
  std::memcpy(p + 24, &address, sizeof address);
  std::memcpy(p + 32, &second, sizeof second);
  Emitter_Publish(e);  // full barrier, then the ring's write count moves on
}

void Trigger_Fire_Event(const char* event, const char* format, ...) {
  // Without a trigger for the event nothing is formatted, which keeps calls cheap when nobody
  // listens.
  if (!Assoc_Trigger_Lookup(event)) return;
  va_list args;
  // The argument list is handed over once and not reused, because its state after the call is
  // indeterminate; only va_end may follow.
  va_start(args, format);
  Raise_Assoc_Trigger_Common(event, format, args);
  va_end(args);
}
