// Instruction instance records: the free list, initialisation, the operand
// accessors with their rename rules, triggers and traces, the completion
// step, instruction accounting, the invalid-form report and the event and
// trigger helpers of semantic code.
#include "common/processor/core/decode/iopdesc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// A level of 0 or below means that the flag is off.
inline bool Flag(int flag) { return DebugFlag_Level[flag] > 0; }

// A register can have a descriptor with nothing enabled for reads, so the count is tested as well
// as the pointer.
inline bool Has_Read_Triggers(const Reg_Trigger_Desc* t) { return t && t->read_enabled.count > 0; }
inline bool Has_Write_Triggers(const Reg_Trigger_Desc* t) { return t && t->write_enabled.count > 0; }

// A missing thread or processor counts as the option being off.
inline bool Option(const ThreadState* thread, ProcessorOptionIndex option) {
  return thread && thread->processor && thread->processor->options[option] != 0;
}

// The global free list of records.
IOPDesc* g_free_list = nullptr;
// The index of the nop record, looked up once through the decoder slot.
int32_t g_nop_index = -1;

constexpr uint32_t kNopWord = 0x60000000;

// A record from the free list keeps what its last user left in it, apart from the link; the fixed
// fields below are set only once, when the record is first allocated. Returns null when allocation
// fails.
IOPDesc* Pop_Or_New() {
  if (IOPDesc* r = g_free_list) {
    g_free_list = r->next_free;
    r->next_free = nullptr;
    return r;
  }
  auto* r = static_cast<IOPDesc*>(Tracked_Calloc(sizeof(IOPDesc), sizeof(IOPDesc), "IOPDesc", __FILE__, __LINE__));
  if (!r) return nullptr;
  r->pc_step = 4;
  // The template must be copied before the length, kind and owner are set, as the copy overwrites
  // the whole access record.
  r->fetch = MemAccess_Template;
  r->data = MemAccess_Template;
  r->fetch.length = 4;
  r->fetch.kind = MEM_ACCESS_FETCH;
  // Both access records point back to the record that contains them, so these pointers fit only
  // this one address.
  r->fetch.owner = r;
  r->data.owner = r;
  return r;
}

// Resets what one instruction may leave behind for the next. The word, the information record and
// the access records are not touched and stay as the last use left them.
void Prepare(IOPDesc* r, ThreadState* thread) {
  r->thread = thread;
  r->update_ea = 0;
  r->algebraic = 0;
  r->byte_reverse = 0;
  // The accessors set isig_logged whenever they set a mask bit, so an unlogged record has nothing
  // to clear. The values arrays may stay stale, since an entry counts only while its mask bit is
  // set.
  if (r->isig_logged) {
    r->isig_gpr_read.mask = 0;
    r->isig_gpr_written.mask = 0;
    r->isig_fpr_read.mask = 0;
    r->isig_fpr_written.mask = 0;
    r->isig_vr_read.mask = 0;
    r->isig_vr_written.mask = 0;
    r->isig_logged = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Access records.

const MemAccess_KindName MemAccess_Kind_Names[] = {
    {0, "Load"},       {1, "Store"},      {2, "Fetch"},           {3, "CacheLoad"},
    {4, "CacheTouch"}, {5, "CacheFlush"}, {6, "CacheInvalidate"}, {0, nullptr},
};

namespace {
constexpr MemAccess Make_Template() {
  MemAccess a{};
  a.align_unit = -1;
  a.ac_attrs = 0xFFFFFFFFu;
  a.page_shift = 12;
  return a;
}
}  // namespace

// constinit guarantees that the template is ready before any dynamic initialiser runs, so static
// objects may use it too.
constinit const MemAccess MemAccess_Template = Make_Template();

// ---------------------------------------------------------------------------
// Obtaining records.

IOPDesc* IOPDesc_Alloc(ThreadState* thread) {
  // The record goes through the same renewal as a reused one and so gets a new sequence number.
  IOPDesc* r = Pop_Or_New();
  return r ? IOPDesc_Renew(r, thread) : nullptr;
}

// Unlike IOPDesc_Alloc this draws no sequence number and leaves per_inst_word alone; a recycled
// record keeps its former values of both.
IOPDesc* IOPDesc_AllocClear(ThreadState* thread) {
  IOPDesc* r = Pop_Or_New();
  if (!r) return nullptr;
  Prepare(r, thread);
  return r;
}

IOPDesc* IOPDesc_Renew(IOPDesc* record, ThreadState* thread) {
  // The record must already be off the free list: clearing the link of one still on it would cut
  // off all records behind it.
  record->next_free = nullptr;
  Prepare(record, thread);
  record->per_inst_word = 0;
  record->sequence = Id_Next_Sequence();
  return record;
}

void FreeList_Push(IOPDesc* record) {
  if (!record) return;
  // The list is last in, first out. A record may be pushed only once until it is taken again; a
  // second push in a row would link it to itself.
  record->next_free = g_free_list;
  g_free_list = record;
}

// The memory is not given back to the allocator but kept on the list for the next allocation.
void IOPDesc_Free(IOPDesc* record) { FreeList_Push(record); }

void IOPDesc_Init(IOPDesc* record, ThreadState* thread) {
  if (!record) return;
  // Wipes the whole record, the thread included, so this has to come before the assignments below.
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->thread = thread;
  record->word = kNopWord;
  // The nop word is decoded once; what is kept is its place in the table, so
  // that a processor's copy of the table (freed when its machine quits) is
  // never referred to after it is gone.
  if (g_nop_index < 0) g_nop_index = static_cast<int32_t>(Decoder_Slot(InstrInfo_Static.records, 0, kNopWord)->index);
  const InstrInfo* table = thread && thread->processor && thread->processor->instruction_table
                               ? thread->processor->instruction_table
                               : InstrInfo_Static.records;
  // The index was found in the static table but is applied to the processor's copy as well, so
  // both tables must keep their records in the same order.
  record->info = &table[g_nop_index];
}

// ---------------------------------------------------------------------------
// Operand accessors: the full forms behind the inline common cases.

uint64_t Sem_Read_GPR_Full(IOPDesc* r, int reg, const uint64_t* slot, uint32_t valid_bit, const char* slot_name) {
  // Without rename slots the value comes from the thread's register; with them it comes from the
  // operand captured in `slot`, and valid_bit must be set in src_valid to show that the capture
  // took place.
  ThreadState* t = r->thread;
  reg &= 31;
  uint64_t value;
  if (!r->rename_slots) {
    value = t->GPR[reg].value;
  } else {
    if (!(r->src_valid & valid_bit)) CycleCore_internal_error(r, "reading to un-read %s-%d\n", slot_name, reg);
    value = *slot;
  }
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "gpr[%d] -> 0x%016llX", reg, static_cast<ull>(value));
  if (Flag(DEBUG_ISIG)) {
    // Reading the same register again just replaces the logged value, so the log holds one value
    // per register.
    r->isig_gpr_read.mask |= 1u << reg;
    r->isig_logged = 1;
    r->isig_gpr_read.values[reg] = value;
  }
  Reg_Trigger_Desc* trigger = t->GPR[reg].trigger;
  if (Has_Read_Triggers(trigger)) {
    // During a replay the trigger is not run, only noted in trigger_flags as deferred.
    if (r->replay)
      r->trigger_flags |= IOP_DEFER_READ;
    else
      Reg_Trigger_Check_Read(r, trigger, value);
  }
  return value;
}

void Sem_Write_GPR_Full(IOPDesc* r, int reg, uint64_t value, IOPRenameDest* slot) {
  ThreadState* t = r->thread;
  reg &= 31;
  Reg_Trigger_Desc* trigger = t->GPR[reg].trigger;
  if (r->rename_slots) {
    if (!slot->has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "GPR", reg);
    // Value and tag are stored first, because the hook is handed the slot and should find it
    // complete. The thread's own register is left unchanged on this path.
    slot->value = value;
    slot->tag = r->op_tag;
    Processor_Hooks.cycle_core.gpr_written(slot, slot->scoreboard);
    if (Has_Write_Triggers(trigger)) {
      if (r->replay)
        r->trigger_flags |= IOP_DEFER_WRITE;
      else
        Reg_Trigger_Check_Write(r, trigger, nullptr, value);
    }
  } else {
    if (Has_Write_Triggers(trigger)) {
      if (r->replay) {
        r->trigger_flags |= IOP_DEFER_WRITE;
      } else {
        // The old value must be saved and checked before the register is assigned further down, or
        // the trigger could not compare old with new.
        const uint64_t old = t->GPR[reg].value;
        Reg_Trigger_Check_Write(r, trigger, &old, value);
      }
    }
    t->GPR[reg].value = value;
  }
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "gpr[%d] <- 0x%016llX", reg, static_cast<ull>(value));
  if (Flag(DEBUG_ISIG)) {
    r->isig_gpr_written.mask |= 1u << reg;
    r->isig_logged = 1;
    r->isig_gpr_written.values[reg] = value;
  }
}

// The scratch registers go through the same rename check as the GPRs but have no triggers, trace
// or log. The thread holds two of them, hence the mask with 1 instead of 31.
uint64_t Sem_Read_Scratch(IOPDesc* r, int reg, const uint64_t* slot, uint32_t valid_bit, const char* slot_name) {
  if (r->rename_slots) {
    if (!(r->src_valid & valid_bit)) CycleCore_internal_error(r, "reading to un-read %s-%d\n", slot_name, reg);
    return *slot;
  }
  return r->thread->scratch_gpr[reg & 1];
}

void Sem_Write_Scratch(IOPDesc* r, int reg, uint64_t value, IOPRenameDest* slot) {
  if (r->rename_slots) {
    if (!slot->has) CycleCore_internal_error(r, "writing to un-renamed %s-%d\n", "GPR", reg);
    slot->value = value;
    slot->tag = r->op_tag;
    Processor_Hooks.cycle_core.gpr_written(slot, slot->scoreboard);
    return;
  }
  r->thread->scratch_gpr[reg & 1] = value;
}

void Sem_Write_CR_Full(IOPDesc* record, int field, uint32_t value) {
  ThreadState* t = record->thread;
  field &= 7;
  // Field 0 is the most significant nibble. For field 1 and value 4 the shift is 24, the mask
  // 0xF0FFFFFF and the new bits 0x04000000; the other seven fields keep their contents.
  const unsigned shift = 4u * static_cast<unsigned>(7 - field);
  const uint32_t mask = ~(0xFu << shift);
  const uint32_t bits = (value & 0xFu) << shift;
  if (record->rename_slots) {
    IOPRenameDest& slot = record->dst_cr;
    if (!slot.has) CycleCore_internal_error(record, "writing to un-renamed %s-%d\n", "CR", field);
    // The new bits are merged into the slot and not into the thread's CR, so an instruction that
    // writes several fields collects them all in one slot value.
    slot.value = (static_cast<uint32_t>(slot.value) & mask) | bits;
    // CR tags are offset by a base asked from the cycle core, while GPR slots carry the plain
    // op_tag.
    slot.tag = record->op_tag + Processor_Hooks.cycle_core.cr_rename_base(t);
    Processor_Hooks.cycle_core.cr_written(&slot, slot.scoreboard);
  } else {
    t->CR.value = (t->CR.value & mask) | bits;
  }
  if (Flag(DEBUG_GPR)) {
    DEBUG_MESSAGE("GPR", nullptr, t, "CR <- 0x%08X", t->CR.value);
    DEBUG_MESSAGE("GPR", nullptr, t, "CR[%d] <- %X", field, value & 0xFu);
  }
}

// Always reads the thread's register, even when the record has rename slots; that case is only
// warned about at the end and the value is returned all the same.
uint64_t GET_GPR(IOPDesc* record, int reg) {
  ThreadState* t = record->thread;
  reg &= 31;
  const uint64_t value = t->GPR[reg].value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "gpr[%d] -> 0x%016llX", reg, static_cast<ull>(value));
  if (Flag(DEBUG_ISIG)) {
    record->isig_gpr_read.mask |= 1u << reg;
    record->isig_logged = 1;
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

void SET_GPR(IOPDesc* record, int reg, uint64_t value) {
  ThreadState* t = record->thread;
  reg &= 31;
  Reg_Trigger_Desc* trigger = t->GPR[reg].trigger;
  if (Has_Write_Triggers(trigger)) {
    if (record->replay) {
      record->trigger_flags |= IOP_DEFER_WRITE;
    } else {
      // Read here because the register is overwritten below and the trigger check wants both
      // values.
      const uint64_t old = t->GPR[reg].value;
      Reg_Trigger_Check_Write(record, trigger, &old, value);
    }
  }
  // With the option on and the thread in 32-bit mode, a fixed-point arithmetic result loses its
  // upper half: 0x100000004 is stored as 4. Other instruction classes, and records without
  // information, keep all 64 bits.
  if (Option(t, PROC_OPT_ARITH_ZERO_HIGHER_BITS) && !(t->MSR.value & MSR_SF) && record->info &&
      (record->info->class_bits & INSTR_CLASS_FX_ARITH))
    value &= 0xFFFFFFFFull;
  t->GPR[reg].value = value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "gpr[%d] <- 0x%016llX", reg, static_cast<ull>(value));
  if (Flag(DEBUG_ISIG)) {
    record->isig_gpr_written.mask |= 1u << reg;
    record->isig_logged = 1;
    record->isig_gpr_written.values[reg] = value;
  }
  // As in GET_GPR, the access has already been made on the thread's register when the warning
  // appears.
  if (record->rename_slots) WARNING(2, "Cyclesim doesn't allow %s-%d", "SET_GPR", reg);
}

// ---------------------------------------------------------------------------
// Completion and accounting.

void Sem_Advance_PC_Full(IOPDesc* record) {
  // A replayed instruction must not move the PC a second time.
  if (record->replay) return;
  ThreadState* t = record->thread;
  const uint64_t pc = t->PC.value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "%s -> 0x%016llX", "PC", static_cast<ull>(pc));
  uint64_t next = pc + record->pc_step;
  // In 32-bit mode the address wraps at 4 GiB, so 0xFFFFFFFC + 4 continues at 0. The sticky option
  // keeps the full sum, and the MSR is then not read at all.
  if (!Option(t, PROC_OPT_PC_STICKY) && !(Sem_Read_MSR(t, record) & MSR_SF)) next &= 0xFFFFFFFFull;
  t->next_pc = next;
  t->PC.valid = 1;
  // next_pc keeps the address computed above, while the register itself also goes through its own
  // mask.
  t->PC.value = next & Reg64_Mask(&t->PC);
  t->last_written_pc = t->PC.value;
  if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "          0x%016llX -> %s", static_cast<ull>(next), "PC");
}

namespace {

// Kind names for the PPC_STATS trace (none: not a kind).
constexpr const char* kKindNames[47] = {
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

// A kind has a name exactly when it has counters.
constexpr bool Kind_Tables_Agree() {
  // Looks at the first slot only, so a kind that has counters must fill its row from the front; a
  // negative entry means no counter.
  for (int k = 0; k < 47; ++k)
    if ((kKindNames[k] != nullptr) != (PPCStats_Kind_Slots[k].slot[0] >= 0)) return false;
  return true;
}
// A kind added to only one of the two tables stops the build here.
static_assert(Kind_Tables_Agree(), "kind names and counter rows disagree");

}  // namespace

// Adds one to each counter that belongs to the kind. `count` is not an amount to add; it serves
// the trace and the alignment test at the end.
void PPCStats_Count_Instruction_Full(IOPDesc* record, int kind, int count, uint64_t instruction_address,
                                     uint64_t data_address) {
  if (record->replay) return;
  // Refuses the unnamed kinds 13 to 18 as well as numbers outside the table, before either table
  // is indexed.
  if (kind < 0 || kind > 46 || !kKindNames[kind]) {
    FATAL_ERROR("common/processor/ppc_stat", __LINE__, "ppc_stat: Unknown action %d", kind);
    return;
  }
  ThreadState* t = record->thread;
  // The trace comes before the test for counters, so it is printed even for a thread that has
  // none.
  if (Flag(DEBUG_PPC_STATS))
    DEBUG_MESSAGE("PPC_STATS", nullptr, t, "ppc_stat::%s, count = %d, IEA=0x%016llX, DEA=0x%016llX", kKindNames[kind],
                  count, static_cast<ull>(instruction_address), static_cast<ull>(data_address));
  PPCStats* stats = t ? t->stats : nullptr;
  if (!stats) return;
  const PPCStats_KindSlots& k = PPCStats_Kind_Slots[kind];
  for (int8_t slot : k.slot)
    if (slot >= 0) ++stats->slot[slot];
  // For a power of two, count - 1 masks the address bits that must be zero. Count 8 at 0x1004
  // gives 7 & 0x1004 = 4 and counts as misaligned; count 4 at the same address gives 0 and does
  // not.
  if (k.misaligned >= 0 && ((static_cast<uint64_t>(count) - 1) & data_address) != 0) ++stats->slot[k.misaligned];
}

// ---------------------------------------------------------------------------
// Reports, events and triggers.

int Invalid_Form(IOPDesc* record, const char* reason) {
  // Returns 1 when the illegal-instruction interrupt was raised and 0 when the form was only
  // warned about, so the caller can tell whether to carry on with the instruction.
  ThreadState* t = record->thread;
  WARNING(2, "Invalid Form of %s: %s", record->info ? record->info->name : "?", reason ? reason : "");
  if (!Option(t, PROC_OPT_INVALID_FORMS_ARE_ILLEGAL)) return 0;
  interrupt_IllegalInstruction(t, record);
  return 1;
}

int Sem_Null_Stub(IOPDesc* record) {
  WARNING(2, "NULL semantics stub");
  // Moves past the instruction, so that execution does not stay on the same address.
  Sem_Advance_PC(record);
  return 1;
}

emit_data* Emit_Next_Record() { return emitter_next_record(); }

void Emit_Record_Header(emit_data* record, int tag, ThreadState* thread) { emitter_fill_header(record, tag, thread); }

void Emit_Address_Record(ThreadState* thread, uint64_t address, uint64_t second) {
  constexpr int kTagAddress = 22;
  // Tested before a record is requested, so a disabled tag takes nothing from the emitter.
  if (!Emitter_Tag_Enabled(kTagAddress)) return;
  emit_data* e = Emit_Next_Record();
  // With no record to be had, the event is dropped without a report.
  if (!e) return;
  Emit_Record_Header(e, kTagAddress, thread);
  unsigned char* p = reinterpret_cast<unsigned char*>(e);
  // The two addresses lie at byte offsets 24 and 32 of the record. They must be in place before
  // the publish call below, after which a reader may pick the record up.
  std::memcpy(p + 24, &address, sizeof address);
  std::memcpy(p + 32, &second, sizeof second);
  Emitter_Publish(e);  // full barrier, then the ring's write count moves on
}

void Trigger_Fire_Event(const char* event, const char* format, ...) {
  // With no trigger set for the event, the call ends before the arguments are touched.
  if (!Assoc_Trigger_Lookup(event)) return;
  va_list args;
  va_start(args, format);
  Raise_Assoc_Trigger_Common(event, format, args);
  // Each va_start needs its va_end in the same function, so the list is closed here and not in the
  // function that consumed it.
  va_end(args);
}
