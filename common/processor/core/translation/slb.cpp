// The SLB of a hardware thread and the segment instructions slbmte,
// slbmfee, slbmfev, slbie and slbia.
#include "common/processor/core/translation/slb.h"

#include <cstddef>
#include <cstring>

#include "common/processor/config/config_object.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/translation/erat.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/translate_internal.h"
#include "common/utils/tracked_alloc.h"

using namespace xlate_detail;

namespace {

// Holds each thread's SLB as an array whose entries carry both decoded fields and the two register
// words built from them. Writes, whether from slbmte or through the SLBE and SLBV registers,
// decode the value into fields and then rebuild the word, and the move-from instructions return
// the stored words. The semantic routines check the privilege, read operands, call a micro
// operation and advance the PC. slbie and slbia also drop what was derived from the entries: the
// EA map, the ERAT and, through Translation_Epoch, other cached results.
constexpr int SLB_DEFAULT_ENTRIES = 64;

// Entry index of slbmte, slbmfee and slbmfev: RB bits 0-11, reduced
// modulo the entry count after a warning.
int Entry_Index(ThreadState* t, uint64_t rb, const char* instruction) {
  int index = static_cast<int>(rb & 0xFFF);
  const int n = t->slb_count;
  // An empty SLB must be caught before the modulo below, which would divide by zero. Callers treat
  // -1 as nothing to do.
  if (n <= 0) return -1;
  if (index >= n) {
    if (strcmp(instruction, "slbmte") == 0)
      WARNING(2, "slbmte: slb_index=%d (0x%03X), should be less than %d", index, static_cast<unsigned>(index), n);
    else
      WARNING(2, "%s: slb_index=%d, should be less than %d", instruction, index, n);
    // With 64 entries, index 70 warns and then selects entry 6.
    index %= n;
  }
  return index;
}

void Decode_E(SLB_Entry* e, uint64_t value) {
  // Bits outside the two masks are dropped, so the word rebuilt later can differ from the value
  // written; slbmte, for one, passes an RB that also carries the entry index.
  e->esid = value & SLB_ESID_MASK;
  e->valid = (value & SLB_E_VALID) ? 1 : 0;
}

void Decode_V(SLB_Entry* e, uint64_t value) {
  e->vsid_field = value & SLB_VSID_MASK;
  e->Ks = (value & SLB_V_KS) ? 1 : 0;
  e->Kp = (value & SLB_V_KP) ? 1 : 0;
  e->N = (value & SLB_V_N) ? 1 : 0;
  e->L = (value & SLB_V_L) ? 1 : 0;
  e->C = (value & SLB_V_C) ? 1 : 0;
  // LP is kept as 0 or 1, which stays within the range that SLB_Large_Page_Shift takes without a
  // warning.
  e->LP = (value & SLB_V_LP) ? 1 : 0;
}

void Trace_E(const SLB_Entry* e) {
  XL_TRACE(SLBS, e->thread, "SetSLB_E: V:%d ESID: 0x%016llX", e->valid, static_cast<ull>(e->esid));
}

void Trace_V(const SLB_Entry* e) {
  if (!XL_ON(SLBS)) return;
  DEBUG_MESSAGE("SLBS", nullptr, e->thread, "SetSLB_V: VSID: 0x%016llX Ks:%d Kp:%d N:%d L:%d CLASS:%d",
                static_cast<ull>(e->vsid_field), e->Ks, e->Kp, e->N, e->L, e->C);
  DEBUG_MESSAGE("SLBS", nullptr, e->thread, "SetSLB_V: LP: %d", e->LP);
}

// The inverse of Decode_E: it uses the fields alone, so the word and the fields agree after each
// rebuild.
uint64_t Build_E(const SLB_Entry* e) { return e->esid | (e->valid ? SLB_E_VALID : 0); }

uint64_t Build_V(const SLB_Entry* e) {
  return e->vsid_field | (e->Ks ? SLB_V_KS : 0) | (e->Kp ? SLB_V_KP : 0) | (e->N ? SLB_V_N : 0) |
         (e->L ? SLB_V_L : 0) | (e->C ? SLB_V_C : 0) | (e->LP ? SLB_V_LP : 0);
}

void Set_Word(Reg64* slot, uint64_t value) {
  slot->value = value;
  // This flag belongs to the register word and not to the SLB entry. An entry with its V bit off
  // still has a valid word that can be read.
  slot->valid = 1;
}

void Rebuild_E(SLB_Entry* e) {
  // Must run after the fields have changed; until then esid_word still shows the old state, and
  // slbmfee returns that word.
  Set_Word(&e->esid_word, Build_E(e));
  XL_TRACE(SLBS, e->thread, "Build SetSLB_E: 0x%016llX", static_cast<ull>(e->esid_word.value));
}

void Rebuild_V(SLB_Entry* e) {
  Set_Word(&e->vsid_word, Build_V(e));
  XL_TRACE(SLBS, e->thread, "Build SetSLB_V: 0x%016llX", static_cast<ull>(e->vsid_word.value));
}

SLB_Entry* Entry_Of_Slot(Register_File_Entry* entry, size_t word_offset) {
  if (!entry || !entry->slot) return nullptr;
  // The register file's slot points at a word inside an SLB_Entry, so stepping back by the word's
  // offset gives the entry. The offset has to be that of the very word the register was bound to.
  return reinterpret_cast<SLB_Entry*>(static_cast<char*>(entry->slot) - word_offset);
}

// Problem state may not use the segment instructions.
bool Privileged_Refused(IOPDesc* record) {
  // When this returns true the interrupt has already been raised. The callers then return 0
  // without reading operands or advancing the PC.
  if (!(Sem_Read_MSR(record->thread, record) & MSR_PR)) return false;
  interrupt_PrivilegedInstruction(record->thread, record);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and reset.

SLB_Entry* SLB_Init(ThreadState* thread, ConfigObject* config) {
  const int cpu = thread->processor ? thread->processor->cpu_number : 0;
  int n = static_cast<int>(
      ConfigObject__GetIndexedIntDefault(config, "processor", cpu, "number_of_SLB_Entries", SLB_DEFAULT_ENTRIES));
  // A negative count becomes zero, which leaves the thread with a null array and makes the loops
  // and index checks do nothing.
  if (n < 0) n = 0;
  thread->slb_count = n;
  thread->slb = n > 0 ? static_cast<SLB_Entry*>(Tracked_Calloc(sizeof(SLB_Entry) * static_cast<size_t>(n),
                                                               sizeof(SLB_Entry), "SLB", __FILE__, __LINE__))
                      : nullptr;
  // The back pointer lets a register write, which starts from the entry alone, find its thread and
  // index. It is set here once, and SLB_Reset leaves it in place.
  for (int i = 0; thread->slb && i < n; ++i) thread->slb[i].thread = thread;
  return thread->slb;
}

void SLB_Reset(ThreadState* thread) {
  for (int i = 0; thread->slb && i < thread->slb_count; ++i) {
    SLB_Entry* e = &thread->slb[i];
    e->esid = 0;
    e->valid = 0;
    e->vsid_field = 0;
    e->Ks = e->Kp = e->N = e->L = e->C = e->LP = 0;
    Trace_E(e);
    // Rebuilding marks both words valid as well as zero, which the zeroed allocation alone does
    // not do.
    Rebuild_E(e);
    Trace_V(e);
    Rebuild_V(e);
  }
}

void SLB_Free(ThreadState* thread) {
  if (thread->slb) Tracked_Free(thread->slb, __FILE__, __LINE__);
  // Clearing the pointer and the count together keeps later loops from touching freed memory and
  // makes a second call do nothing.
  thread->slb = nullptr;
  thread->slb_count = 0;
}

// Brings both words into line for a caller that has set the decoded fields directly.
void SLB_Build_Words(SLB_Entry* entry) {
  Rebuild_E(entry);
  Rebuild_V(entry);
}

// ---------------------------------------------------------------------------
// The SLBE<n> and SLBV<n> registers.

void SetSLB_E(ThreadState* thread, int index, const uint64_t* value, uint64_t* result) {
  // A bad index is ignored here without a warning, unlike the instructions, whose index is reduced
  // modulo the count.
  if (!thread || !thread->slb || index < 0 || index >= thread->slb_count || !value) return;
  SLB_Entry* e = &thread->slb[index];
  Decode_E(e, *value);
  Trace_E(e);
  Rebuild_E(e);
  // The result is the value as passed in, not the rebuilt word, so bits that the decoding dropped
  // still appear in it.
  if (result) *result = *value;
}

void SetSLB_V(ThreadState* thread, int index, const uint64_t* value, uint64_t* result) {
  if (!thread || !thread->slb || index < 0 || index >= thread->slb_count || !value) return;
  SLB_Entry* e = &thread->slb[index];
  Decode_V(e, *value);
  Trace_V(e);
  Rebuild_V(e);
  if (result) *result = *value;
}

void SLB_Register_Set_E(Register_File_Entry* entry, uint64_t value) {
  SLB_Entry* e = Entry_Of_Slot(entry, offsetof(SLB_Entry, esid_word));
  if (!e || !e->thread) return;
  // The index comes from the entry's position in the array, and the write then goes through the
  // same range check and rebuild as a direct SetSLB_E call.
  SetSLB_E(e->thread, static_cast<int>(e - e->thread->slb), &value, nullptr);
}

void SLB_Register_Set_V(Register_File_Entry* entry, uint64_t value) {
  SLB_Entry* e = Entry_Of_Slot(entry, offsetof(SLB_Entry, vsid_word));
  if (!e || !e->thread) return;
  SetSLB_V(e->thread, static_cast<int>(e - e->thread->slb), &value, nullptr);
}

// ---------------------------------------------------------------------------
// The micro operations.

void micro_slbmte(ThreadState* thread, uint64_t rs, uint64_t rb) {
  const int index = Entry_Index(thread, rb, "slbmte");
  if (index < 0) return;
  SLB_Entry* e = &thread->slb[index];
  // This must come before Decode_E, which overwrites the ESID whose mappings are to be dropped. An
  // invalid entry has nothing to replace and is skipped.
  if (e->valid && thread->chunk_flag) {
    Processor_Hooks.ea_map.invalidate_ea_all(thread, e->esid, "SLBE Replace");
    XL_TRACE(CHUNKY, thread, "micro_slbmte: Replacing SLBE (EMAT_INVALIDATE) for VSID:0x%016llX ESID:0x%016llX",
             static_cast<ull>(e->vsid_field), static_cast<ull>(e->esid));
  }
  // RB supplies the ESID and the valid bit besides the index, and RS supplies the VSID with its
  // flags. Both halves are replaced, so nothing of the old entry remains.
  Decode_E(e, rb);
  Decode_V(e, rs);
  Trace_E(e);
  Rebuild_E(e);
  Trace_V(e);
  Rebuild_V(e);
  XL_TRACE(SLBS, thread, "slbmte RS:0x%016llX RB:0x%016llX: filling in slb_index=%d with VSID:0x%016llX ESID:0x%016llX",
           static_cast<ull>(rs), static_cast<ull>(rb), index, static_cast<ull>(e->vsid_field),
           static_cast<ull>(e->esid));
}

uint64_t micro_slbmfee(ThreadState* thread, uint64_t rb, SLB_Entry** entry) {
  const int index = Entry_Index(thread, rb, "slbmfee");
  if (index < 0) return 0;
  SLB_Entry* e = &thread->slb[index];
  // The pointer is left alone when the SLB is empty, so a caller that tests it has to set it to
  // null first.
  if (entry) *entry = e;
  // With this option an invalid entry reads as 0. Without it the stored word comes back, which
  // still shows the old ESID with V off after an slbie or slbia.
  if (!e->valid && Opt(thread, PROC_OPT_INVALID_SLB_IS_ZERO)) return 0;
  return e->esid_word.value;
}

uint64_t micro_slbmfev(ThreadState* thread, uint64_t rb, SLB_Entry** entry) {
  const int index = Entry_Index(thread, rb, "slbmfev");
  if (index < 0) return 0;
  SLB_Entry* e = &thread->slb[index];
  if (entry) *entry = e;
  // The stored word is returned whatever the entry's valid bit; slbie and slbia clear V alone, so
  // the VSID of an invalidated entry can still be read.
  const uint64_t value = e->vsid_word.value;
  XL_TRACE(SLBS, thread, "slbmfev: slb_index=%d VALID:%d with VSID:0x%016llX ESID:0x%016llX returning 0x%016llX", index,
           e->valid, static_cast<ull>(e->vsid_field), static_cast<ull>(e->esid), static_cast<ull>(value));
  return value;
}

void micro_slbie(ThreadState* thread, uint64_t rb) {
  const uint64_t esid = rb & SLB_ESID_MASK;
  // In RB of slbie the bit at the position of SLB_E_VALID carries the class to match, not a valid
  // flag.
  const int c = (rb & SLB_E_VALID) ? 1 : 0;
  // The EA map is cleared for this ESID before any entry is looked at, so it happens even if none
  // matches.
  Processor_Hooks.ea_map.invalidate_ea_all(thread, esid, "slbie");
  XL_TRACE(SLBS, thread, "slbie: called for ESID:0x%016llX CLASS:0x%X", static_cast<ull>(esid), static_cast<unsigned>(c));
  Processor_Hooks.chip.perfmon_alter_signal(thread->mcm, thread->iop, PERF_SIGNAL_SLBIE, 1);
  // The loop does not stop at a match, so several entries with the same ESID and class all go.
  for (int i = 0; thread->slb && i < thread->slb_count; ++i) {
    SLB_Entry* e = &thread->slb[i];
    if (e->esid != esid) continue;
    // The class is tested before validity. Both cases leave the entry as it is and differ in the
    // trace text alone.
    if (e->C != c) {
      XL_TRACE(SLBS, thread,
               "slbie: found match on ESID (0x%016llX) but class (SLB-C:0x%X, SEARCH-C:0x%X) does not match.  No effect "
               "to slb_index=%d",
               static_cast<ull>(esid), static_cast<unsigned>(e->C), static_cast<unsigned>(c), i);
    } else if (!e->valid) {
      XL_TRACE(SLBS, thread, "slbie: found match on ESID (0x%016llX) but already invalid.  No effect to slb_index=%d",
               static_cast<ull>(esid), i);
    } else {
      XL_TRACE(SLBS, thread, "slbie: invalidating slb_index=%d with VSID:0x%016llX ESID:0x%016llX", i,
               static_cast<ull>(e->vsid_field), static_cast<ull>(e->esid));
      if (thread->chunk_flag) {
        Processor_Hooks.ea_map.invalidate_ea_all(thread, e->esid, "slbie");
        XL_TRACE(CHUNKY, thread, "micro_slbie: (EMAT_INVALIDATE) for VSID:0x%016llX ESID:0x%016llX",
                 static_cast<ull>(e->vsid_field), static_cast<ull>(e->esid));
      }
      // Only V is cleared, so the E word alone needs rebuilding.
      e->valid = 0;
      Rebuild_E(e);
    }
  }
  // The ERAT and the epoch follow after the entries are updated, and whether or not one matched,
  // so cached translations are dropped on each slbie.
  ERAT_Invalidate_Processor(thread, ERAT_REASON_SLBIE, "slbie");
  Translation_Epoch++;
}

void micro_slbia(ThreadState* thread) {
  // Starts at 1 because slbia keeps entry 0. An SLB with one entry passes through unchanged.
  for (int i = 1; thread->slb && i < thread->slb_count; ++i) {
    SLB_Entry* e = &thread->slb[i];
    // V is not tested here, so with chunk_flag set the mappings are dropped for the ESID of
    // invalid entries too.
    if (thread->chunk_flag) {
      Processor_Hooks.ea_map.invalidate_ea_all(thread, e->esid, "slbia");
      XL_TRACE(CHUNKY, thread, "micro_slbia: (EMAT_INVALIDATE) for VSID:0x%016llX ESID:0x%016llX",
               static_cast<ull>(e->vsid_field), static_cast<ull>(e->esid));
    }
    e->valid = 0;
    Rebuild_E(e);
  }
  XL_TRACE(SLBS, thread, "slbia: invalidating all entries (except 0)");
  // Clears the map as a whole, also when chunk_flag is off and the loop dropped nothing from it.
  Processor_Hooks.ea_map.invalidate_all(thread, 1, "slbia");
  ERAT_Invalidate_Processor(thread, ERAT_REASON_SLBIA, "slbia");
  Translation_Epoch++;
}

// ---------------------------------------------------------------------------
// Semantic routines.

int semantic_slbmte(IOPDesc* record) {
  if (Privileged_Refused(record)) return 0;
  const uint64_t rs = Sem_Read_RS(record, static_cast<int>(Field_RS(record->word)));
  const uint64_t rb = Sem_Read_RB(record, static_cast<int>(Field_RB(record->word)));
  micro_slbmte(record->thread, rs, rb);
  // micro_slbmte does not advance the epoch itself, whereas micro_slbie and micro_slbia do, so
  // code that calls it directly has to take care of this step.
  Translation_Epoch++;
  Sem_Advance_PC(record);
  return 1;
}

int semantic_slbmfee(IOPDesc* record) {
  if (Privileged_Refused(record)) return 0;
  ThreadState* t = record->thread;
  const uint64_t rb = Sem_Read_RB(record, static_cast<int>(Field_RB(record->word)));
  // Must start as null: with an empty SLB the micro operation does not set it, and the test below
  // then skips the trace. RT still receives 0 in that case.
  SLB_Entry* e = nullptr;
  const uint64_t value = micro_slbmfee(t, rb, &e);
  if (e)
    XL_TRACE(SLBS, t, "slbmfee: slb_index=%d VALID:%d with VSID:0x%016llX ESID:0x%016llX returning 0x%016llX",
             static_cast<int>(e - t->slb), e->valid, static_cast<ull>(e->vsid_field), static_cast<ull>(e->esid),
             static_cast<ull>(value));
  Sem_Write_RT(record, static_cast<int>(Field_RT(record->word)), value);
  Sem_Advance_PC(record);
  return 1;
}

int semantic_slbmfev(IOPDesc* record) {
  if (Privileged_Refused(record)) return 0;
  const uint64_t rb = Sem_Read_RB(record, static_cast<int>(Field_RB(record->word)));
  // No entry pointer is needed, as micro_slbmfev writes the trace line itself.
  const uint64_t value = micro_slbmfev(record->thread, rb, nullptr);
  Sem_Write_RT(record, static_cast<int>(Field_RT(record->word)), value);
  Sem_Advance_PC(record);
  return 1;
}

int semantic_slbie(IOPDesc* record) {
  if (Privileged_Refused(record)) return 0;
  const uint64_t rb = Sem_Read_RB(record, static_cast<int>(Field_RB(record->word)));
  // The invalidation is complete before the PC moves on, so the next instruction is handled with
  // the new SLB state and epoch.
  micro_slbie(record->thread, rb);
  Sem_Advance_PC(record);
  return 1;
}

int semantic_slbia(IOPDesc* record) {
  if (Privileged_Refused(record)) return 0;
  micro_slbia(record->thread);
  Sem_Advance_PC(record);
  return 1;
}
