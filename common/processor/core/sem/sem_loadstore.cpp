// Fixed-point load and store semantics: the D, X and DS bodies with their
// update, algebraic and byte-reverse flags, address generation and its
// internal operations, the alignment rule tables these instructions apply
// on top of translation, and the storage helpers of the floating-point
// loads and stores.
#include <cstring>

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/storage/loadstore_internal.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/sem/sem_float.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/translate.h"
#include "common/utils/sim_error.h"

// ---------------------------------------------------------------------------
// Alignment rule tables (consulted only with SARNEL7_ALIGNMENT_INTERRUPTS).

namespace {

// One row: the conditions that must all hold, the instructions it names
// (none: any), its message, and whether it schedules at once.
struct Align_Rule {
  uint16_t crosses;         // boundary the access must cross (0: none)
  uint8_t ci;               // the access's WIMG must have I
  uint8_t dabr_bit;         // DABR bit that must be set (1 DR, 2 DW; 0: none)
  uint8_t word_misaligned;  // EA not a multiple of 4
  uint8_t special;          // alignment unit above 0 and EA not a multiple of it
  uint8_t at_once;
  const char* names[6];
  const char* message;
};

// P1, cache-inhibited loads (after the read).
constexpr Align_Rule kP1[] = {
    {2, 1, 0, 0, 0, 0, {"lhax", "lhzx", "lhzux", "lhbrx", "lhaux"},
     "lha*|lhbrx|lhz* in cache-inhibited & crosses natural alignment 2-byte boundary"},
    {2, 1, 0, 0, 0, 0, {"lhz", "lhzu", "lha", "lhau"},
     "lh(a|z)[u] in cache-inhibited & crosses natural alignment 2-byte boundary"},
    {4, 1, 0, 0, 0, 0, {"lwa"}, "lwa in cache-inhibited & crosses natural alignment 4-byte boundary"},
    {4, 1, 0, 0, 0, 0, {"lwz", "lwzu"}, "lwz/lwzu in cache-inhibited & crosses natural alignment 4-byte boundary"},
    {4, 1, 0, 0, 0, 0, {"lwax", "lwzx", "lwzux", "lwbrx", "lwaux"},
     "lwa*, lwbrx, lwz* in cache-inhibited & crosses natural alignment 4-byte boundary"},
    {8, 1, 0, 0, 0, 1, {"ldux", "ldx", "ldbrx"},
     "ld... in cache-inhibited & crosses natural alignment 8-byte boundary"},
    {8, 1, 0, 0, 0, 1, {"ld", "ldu"}, "ld/ldu in cache-inhibited & crosses natural alignment 8-byte boundary"},
};

// P2, stores (after translation, before the write).
constexpr Align_Rule kP2[] = {
    {0, 0, 0, 0, 1, 0, {}, "store violates special alignment"},
    {4, 0, 0, 0, 0, 0, {"stwcx.", "stwcx"}, "stwcx crosses natural alignment 4-byte boundary"},
    {4, 0, 0, 0, 0, 0, {"stmw"}, "stmw crosses natural alignment 4-byte boundary"},
    {8, 0, 0, 0, 0, 0, {"stdcx.", "stdcx"}, "stdcx crosses natural alignment 8-byte boundary"},
    {0, 1, 0, 0, 0, 0, {"stmw"}, "stmw in cache-inhibited"},
    {0, 1, 0, 0, 0, 0, {"stswx", "stswi"}, "sts(w|d)(i|x) string in cache-inhibited"},
    {2, 1, 0, 0, 0, 0, {"sthx", "sthux", "sthbrx"},
     "sthux, sthux, sthbrx, sthcix in cache-inhibited & crosses natural alignment 2-byte boundary"},
    {2, 1, 0, 0, 0, 0, {"sth", "sthu"}, "sth, sthu in cache-inhibited & crosses natural alignment 2-byte boundary"},
    {4, 1, 0, 0, 0, 0, {"stwx", "stwux", "stwbrx"},
     "stwux, stwx, stwbrx, stwcix in cache-inhibited & crosses natural alignment 4-byte boundary"},
    {4, 1, 0, 0, 0, 0, {"stw", "stwu"}, "stw, stwu in cache-inhibited & crosses natural alignment 4-byte boundary"},
    {8, 1, 0, 0, 0, 1, {"stdx", "stdux", "stdbrx"},
     "std... in cache-inhibited & crosses natural alignment 8-byte boundary"},
    {8, 1, 0, 0, 0, 1, {"std", "stdu"}, "std/stdu in cache-inhibited & crosses natural alignment 8-byte boundary"},
};

// F1, floating-point stores (after translation).
constexpr Align_Rule kF1[] = {
    {4096, 0, 0, 0, 0, 0, {"stfiwx", "stfsux", "stfsx"},
     "stfiwx, stfsux or stfsx floating point single crosses 4-Kbyte boundary"},
    {4096, 0, 0, 0, 0, 0, {"stfs", "stfsu"}, "stfs or stfsu floating point single crosses 4-Kbyte boundary"},
    {4096, 0, 0, 1, 0, 0, {"stfdx", "stfdux"},
     "stfdx or stfdux floating point crosses 4-Kbyte boundary & non-word-aligned"},
    {4096, 0, 0, 1, 0, 0, {"stfd", "stfdu"}, "stfd or stfdu floating point crosses 4-Kbyte boundary & non-word-aligned"},
    {8, 0, 2, 0, 0, 0, {"stfiwx", "stfsux", "stfsx"},
     "stfiwx, stfsux or stfsx in DABR mode, DABR_DW=1 & crosses 8-byte boundary"},
    {8, 0, 2, 0, 0, 0, {"stfs", "stfsu"},
     "stfs or stfsu floating point single in DABR mode, DABR_DW=1 & crosses 8-byte boundary"},
    {8, 0, 2, 1, 0, 0, {"stfdx", "stfdux"},
     "stfdx or stfdux floating point in DABR mode, DABR_DW=1, crosses 8-byte boundary & non-word-aligned"},
    {8, 0, 2, 1, 0, 0, {"stfd", "stfdu"},
     "stfd or stfdu floating point in DABR mode, DABR_DW=1, crosses 8-byte boundary & non-word-aligned"},
    {4, 1, 0, 0, 0, 0, {"stfsux", "stfsx", "stfiwx"},
     "stfsux, stfsx,stfiwx in cache-inhibited & crosses natural alignment 4-byte boundary"},
    {4, 1, 0, 0, 0, 0, {"stfs", "stfsu"}, "stfs or stfsu in cache-inhibited & crosses natural alignment 4-byte boundary"},
    {8, 1, 0, 0, 0, 0, {"stfdx", "stfdux"},
     "stfdx or stfdux in cache-inhibited & crosses natural alignment 8-byte boundary"},
    {8, 1, 0, 0, 0, 0, {"stfd", "stfdu"}, "stfd or stfdu in cache-inhibited & crosses natural alignment 8-byte boundary"},
};

// F2, floating-point loads (after the read).
constexpr Align_Rule kF2[] = {
    {32, 0, 0, 0, 0, 0, {"lfiwax", "lfsux", "lfsx"},
     "lfiwax,lfiwzx, lfsux or lfsx floating point single crosses 32-byte boundary"},
    {32, 0, 0, 0, 0, 0, {"lfs", "lfsu"}, "lfs or lfsu floating point single crosses 32-byte boundary"},
    {8, 0, 1, 0, 0, 0, {"lfiwax", "lfsux", "lfsx"},
     "lfiwax, lfiwzx, lfsux or lfsx in DABR mode, DABR_DR=1 & crosses 8-byte boundary"},
    {8, 0, 1, 0, 0, 0, {"lfs", "lfsu"},
     "lfs or lfsu floating point single in DABR mode, DABR_DR=1 & crosses 8-byte boundary"},
    {4, 1, 0, 0, 0, 0, {"lfsux", "lfsx", "lfiwax"},
     "lfsux, lfsx,lfiwax or lfiwzx in cache-inhibited & crosses natural alignment 4-byte boundary"},
    {4, 1, 0, 0, 0, 0, {"lfs", "lfsu"}, "lfs or lfsu in cache-inhibited & crosses natural alignment 4-byte boundary"},
    {8, 1, 0, 0, 0, 1, {"lfdx", "lfdux"},
     "lfdx or lfdux in cache-inhibited & crosses natural alignment 8-byte boundary"},
    {8, 1, 0, 0, 0, 1, {"lfd", "lfdu"}, "lfd or lfdu in cache-inhibited & crosses natural alignment 8-byte boundary"},
};

bool Names_Match(const Align_Rule& rule, const char* name) {
  if (!rule.names[0]) return true;
  for (const char* n : rule.names)
    if (n && std::strcmp(n, name) == 0) return true;
  return false;
}

// Name n of a rule table's names, or none (n is counted down by the names
// passed, so the next table goes on from there).
template <size_t N>
const char* Rule_Name(const Align_Rule (&table)[N], uint32_t& n) {
  for (const Align_Rule& rule : table)
    for (const char* name : rule.names)
      if (name && n-- == 0) return name;
  return nullptr;
}

// Runs a rule table over the access; 1 when an alignment interrupt was
// scheduled (of the given kind).
template <size_t N>
[[gnu::noinline, gnu::cold]] int Apply_Rules_Full(IOPDesc* record, const MemAccess* access,
                                                  const Align_Rule (&table)[N], int kind) {
  ThreadState* thread = record->thread;
  const char* name = record->info ? record->info->name : "";
  const uint64_t ea = access->ea;
  const int length = access->length;
  const bool ci = (access->wimg & MEM_WIMG_I) != 0;
  bool dabr_read = false;
  uint64_t dabr = 0;
  const char* pending = nullptr;
  for (const Align_Rule& rule : table) {
    if (rule.dabr_bit && !dabr_read) {
      dabr = Reg64_Read(record, &thread->DABR, "DABR");
      dabr_read = true;
    }
    if (!Names_Match(rule, name)) continue;
    if (rule.ci && !ci) continue;
    if (rule.crosses && !Crosses(ea, length, rule.crosses)) continue;
    if (rule.dabr_bit && !(dabr & rule.dabr_bit)) continue;
    if (rule.word_misaligned && (ea & 3) == 0) continue;
    if (rule.special && !(access->align_unit > 0 && ea % static_cast<uint64_t>(access->align_unit) != 0)) continue;
    pending = rule.message;
    if (rule.at_once) break;
  }
  if (!pending) return 0;
  interrupt_AlignmentException(thread, record, kind, pending);
  return 1;
}

// The tables apply only under their option.
template <size_t N>
inline int Apply_Rules(IOPDesc* record, const MemAccess* access, const Align_Rule (&table)[N], int kind) {
  if (__builtin_expect(!LS_Option(record, PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS), 1)) return 0;
  return Apply_Rules_Full(record, access, table, kind);
}

bool Is_Cycle(const IOPDesc* record) { return record->probe_only != 0; }

uint64_t Base(IOPDesc* record) {
  const int ra = static_cast<int>(Field_RA(record->word));
  return ra ? Sem_Read_RA(record, ra) : 0;
}

void Set_EA(IOPDesc* record, uint64_t ea, uint64_t operand, bool set_length) {
  if (set_length) record->data.length = static_cast<int16_t>(record->info ? record->info->data_size : 0);
  record->data.ea = ea;
  record->data.origin_ea = ea;
  // The cycle-level core keeps the second operand for its own replay.
  if (record->replay) record->src_rb = operand;
}

uint64_t D_EA(IOPDesc* record, bool set_length) {
  const uint64_t d = static_cast<uint64_t>(Field_D(record->word));
  const uint64_t ea = Base(record) + d;
  Set_EA(record, ea, d, set_length);
  return ea;
}

uint64_t DS_EA(IOPDesc* record, bool set_length) {
  const uint64_t ds = static_cast<uint64_t>(Field_DS(record->word));
  const uint64_t ea = Base(record) + ds;
  Set_EA(record, ea, ds, set_length);
  return ea;
}

uint64_t X_EA(IOPDesc* record, bool set_length) {
  const uint64_t base = Base(record);
  const uint64_t rb = Sem_Read_RB(record, static_cast<int>(Field_RB(record->word)));
  const uint64_t ea = base + rb;
  Set_EA(record, ea, rb, set_length);
  return ea;
}

void Emit_Read(IOPDesc* record, uint64_t value) {
  if (Emit_Memory_Access(EMIT_TAG_MEMORY_READ, record->thread, &record->data, value) && LS_Echo_On(record))
    MESSAGE("Read address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(record->data.ea),
            static_cast<ull>(record->data.ra));
}

void Write_Update_EA(IOPDesc* record) {
  Set_GPR_EA(record, static_cast<int>(Field_RA(record->word)), record->data.ea);
}

uint64_t Bytes_Value(const uint8_t* bytes, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | bytes[i];
  return v;
}

bool Double_Byte_Reverse(const IOPDesc* record) {
  return LS_Option(record, PROC_OPT_DOUBLE_BYTE_REVERSE_INSTS) || LS_Option(record, PROC_OPT_POWERPC_V207);
}

enum class Form { D, X, DS };

int Load_Body(IOPDesc* record, Form form) {
  if (record->update_ea) {
    const uint32_t ra = Field_RA(record->word);
    if (ra == 0 || ra == Field_RT(record->word)) {
      const char* text = form == Form::D   ? "load (d) with update and RA=0 or RA=RT"
                         : form == Form::X ? "load (x) with update and RA=0 or RA=RT"
                                           : "load (ds) with update and RA=0 or RA=RT";
      if (Invalid_Form(record, text)) return 0;
    }
  }
  record->data.kind = MEM_ACCESS_LOAD;
  switch (form) {
    case Form::D: d_agen_fx(record); break;
    case Form::X: x_agen_fx(record); break;
    case Form::DS: ds_agen_fx(record); break;
  }
  return Load_Execute(record, 1);
}

int Store_Body(IOPDesc* record, Form form) {
  if (form == Form::DS) record->byte_reverse = 0;
  if (record->update_ea && form != Form::X && Field_RA(record->word) == 0) {
    if (Invalid_Form(record, form == Form::D ? "store (d) with update and RA=0" : "store (ds) with update and RA=0"))
      return 0;
  }
  record->data.kind = MEM_ACCESS_STORE;
  switch (form) {
    case Form::D: d_agen_fx(record); break;
    case Form::X: x_agen_fx(record); break;
    case Form::DS: ds_agen_fx(record); break;
  }
  const int rs = static_cast<int>(Field_RS(record->word));
  const uint64_t value = Sem_Read_RS(record, rs);
  return Store_Execute(record, value, static_cast<int>(Field_RA(record->word)), 1);
}

// The full roads of the table's loads and stores. Not cold: every access
// with relocation on (an operating system's) takes them.
[[gnu::noinline]] int Load(IOPDesc* record, Form form, bool update, bool algebraic, bool reverse) {
  record->update_ea = update;
  record->algebraic = algebraic;
  record->byte_reverse = reverse;
  return Load_Body(record, form);
}

[[gnu::noinline]] int Store(IOPDesc* record, Form form, bool update, bool reverse) {
  record->update_ea = update;
  record->byte_reverse = reverse;
  return Store_Body(record, form);
}

// ---------------------------------------------------------------------------
// The plain loads and stores: the common case of the full roads above, a
// fixed-point access that the short road translates and a RAM page of the
// map's page cache serves. There the full road would do nothing beyond
// forming the EA, moving the bytes and completing, because:
//  - the record is not replayed, probed, renamed or owned by the cycle-level
//    core (the plan tests the last);
//  - nothing watches the thread's storage accesses (its watch word): no
//    trace the road's steps write, no enabled register trigger that a read
//    of RA, RB, RS, HID4 or of the registers the plan names would fire, no
//    memory trigger, event record (data prefix, memory read or write),
//    instruction profile or address echo;
//  - no alignment rule option applies, and the access neither crosses 32
//    bytes under HID4's forced alignment nor takes part in a reservation;
//  - a store finds no reservation in the map and its gate idle;
//  - the update forms are valid forms.
// Everything is read afresh and tested before anything is written, so when
// a test fails the full road runs from its start as before. The writes, the
// counters and the completion steps are the full road's own, in its order.

// Classes with rules of their own in translation (the table routines are
// none of them; a table that says otherwise takes the full road).
constexpr uint32_t kOwnRuleClasses = INSTR_CLASS_MULTIPLE | INSTR_CLASS_RESERVE | INSTR_CLASS_FP | 0x2000000;

// The tests both kinds share (`watchers` the kind's: WATCH_OF_LOAD or
// WATCH_OF_STORE; `refused` the classes whose rules the road does not
// take); the thread's processor, or none when the full road must run.
[[gnu::always_inline]] inline ProcessorState* Plain_Record(const IOPDesc* record, ThreadState* t, uint32_t watchers,
                                                           uint32_t refused = kOwnRuleClasses) {
  if (!t || !record->info) return nullptr;
  if (t->watch & watchers) return nullptr;
  ProcessorState* p = t->processor;
  if (!p || !LS_Plain_Record_State(record, p)) return nullptr;
  if (record->info->class_bits & refused) return nullptr;
  return p;
}

// The EA of the form from plainly read registers (with no register trigger
// enabled, a trigger record on one has nothing to fire).
template <Form F>
[[gnu::always_inline]] inline uint64_t Plain_EA(const ThreadState* t, uint32_t word) {
  const uint32_t ra = Field_RA(word);
  const uint64_t base = ra ? t->GPR[ra].value : 0;
  uint64_t offset;
  if constexpr (F == Form::X) {
    offset = t->GPR[Field_RB(word)].value;
  } else if constexpr (F == Form::D) {
    offset = static_cast<uint64_t>(Field_D(word));
  } else {
    offset = static_cast<uint64_t>(Field_DS(word));
  }
  return base + offset;
}

// The access fields that address generation and the short road leave.
[[gnu::always_inline]] inline void Plain_Access_Fields(MemAccess* access, int kind, int16_t length, uint64_t ea,
                                                       const Short_Road_Plan& plan) {
  access->kind = static_cast<uint16_t>(kind);
  access->length = length;
  access->ea = ea;
  access->origin_ea = ea;
  access->ra = 0;
  Short_Road_Apply(access, plan);
}

// The address and the translation plan of a plain access of N bytes, for
// an instruction whose table row gives N bytes; false (nothing written)
// when the access needs the full road.
template <Form F, int N>
[[gnu::always_inline]] inline bool Plain_Plan(IOPDesc* record, ThreadState* t, const ProcessorState* p, int kind,
                                              uint64_t* ea, Short_Road_Plan* plan) {
  *ea = Plain_EA<F>(t, record->word);
  if (record->info->data_size != N) return false;
  if ((p->HID4.value & HID4_FORCE_ALIGNMENT) && Crosses(*ea, N, 32)) return false;
  // (Without the classes Plain_Record refused, which the plan then need not test.)
  const uint32_t cls = record->info->class_bits & ~kOwnRuleClasses;
  return Address_Translate_Short_Road_Plan(XLATE_FLAGS_NONE, t, record, cls, kind, *ea, N, record->data.align_unit,
                                           plan);
}

template <Form F, int N, bool Update, bool Algebraic, bool Reverse>
[[gnu::always_inline]] inline bool Load_Plain(IOPDesc* record) {
  ThreadState* t = record->thread;
  const uint32_t w = record->word;
  const uint32_t ra = Field_RA(w);
  if (Update && (ra == 0 || ra == Field_RT(w))) return false;
  ProcessorState* p = Plain_Record(record, t, WATCH_OF_LOAD);
  if (!p) return false;
  uint64_t ea;
  Short_Road_Plan plan;
  if (!Plain_Plan<F, N>(record, t, p, MEM_ACCESS_LOAD, &ea, &plan)) return false;
  constexpr int16_t length = N;
  const char* host = LS_Plain_Ram_Host_At(t, plan.ra, length, 1, false);
  if (!host) return false;

  record->update_ea = Update;
  record->algebraic = Algebraic;
  record->byte_reverse = Reverse;
  Plain_Access_Fields(&record->data, MEM_ACCESS_LOAD, length, ea, plan);
  uint64_t value = guest::ld(host, static_cast<unsigned>(length));
  LS_Count_Bytes(t, PPCSTAT_BYTES_READ, length);
  // Load_Value_Writeback (the length is 1, 2, 4 or 8).
  if (Reverse) value = Reverse_RegValue(value, length);
  if constexpr (Algebraic && length < 8) {
    const int shift = 64 - 8 * length;
    value = static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift);
  }
  // (A trigger on RT runs in the write: what follows reads the record
  // afresh, as the full road does.)
  Sem_Write_RT(record, static_cast<int>(Field_RT(w)), value);
  PPCStats_Count_Instruction(record, PS_DLOAD, record->data.length, LS_PC(record), record->data.ea);
  if (Update) Write_Update_EA(record);
  Sem_Advance_PC(record);
  record->plain_ram = 1;
  return true;
}

// Store_Body's plain case for an instruction whose table row gives N bytes:
// true when the store was done (its routine returns 1).
template <Form F, int N, bool Update, bool Reverse>
[[gnu::always_inline]] inline bool Store_Plain(IOPDesc* record) {
  // Store_Body clears the reversal of the DS forms.
  constexpr bool kReverse = Reverse && F != Form::DS;
  ThreadState* t = record->thread;
  const uint32_t w = record->word;
  const uint32_t ra = Field_RA(w);
  if (Update && F != Form::X && ra == 0) return false;
  ProcessorState* p = Plain_Record(record, t, IOP_Store_Watchers(record));
  if (!p) return false;
  const Reg64& source = t->GPR[Field_RS(w)];
  uint64_t ea;
  Short_Road_Plan plan;
  if (!Plain_Plan<F, N>(record, t, p, MEM_ACCESS_STORE, &ea, &plan)) return false;
  constexpr int16_t length = N;
  char* host = LS_Plain_Ram_Host_At(t, plan.ra, length, 1, true, record->store_untranslated != 0);
  if (!host) return false;
  // A host page means the client's map is the thread's MCM's (and exists).
  const MemoryMap* map = t->mcm->memory_map;
  if (!LS_Reservation_Gate_Idle(map) || map->reservations > 0) return false;

  record->update_ea = Update;
  record->byte_reverse = kReverse;
  uint64_t value = source.value;
  Plain_Access_Fields(&record->data, MEM_ACCESS_STORE, length, ea, plan);
  if (kReverse) value = Reverse_RegValue(value, length);
  if constexpr (length < 8) value &= (1ull << (8 * length)) - 1;
  LS_Ram_Write(t, length, host, value);
  if constexpr (Update) {
    Set_GPR_EA(record, static_cast<int>(ra), ea);
    // (A trigger on RA runs in the update: the record is read afresh.)
    PPCStats_Count_Instruction(record, PS_DSTORE, record->data.length, LS_PC(record), record->data.ea);
  } else {
    PPCStats_Count_Instruction(record, PS_DSTORE, length, LS_PC(record), ea);
  }
  Sem_Advance_PC(record);
  record->plain_ram = 1;
  return true;
}

template <Form F, int N, bool Update, bool Algebraic, bool Reverse>
[[gnu::always_inline]] inline int Load_Road(IOPDesc* record) {
  if (Load_Plain<F, N, Update, Algebraic, Reverse>(record)) return 1;
  return Load(record, F, Update, Algebraic, Reverse);
}

template <Form F, int N, bool Update, bool Reverse>
[[gnu::always_inline]] inline int Store_Road(IOPDesc* record) {
  if (Store_Plain<F, N, Update, Reverse>(record)) return 1;
  return Store(record, F, Update, Reverse);
}

}  // namespace

void LS_Emit_Data_Prefix(IOPDesc* record, int count) {
  if (!Emitter_Tag_Enabled(EMIT_TAG_DATA_PREFIX)) return;
  emit_data* event = Emit_Next_Record();
  if (!event) return;
  Emit_Record_Header(event, EMIT_TAG_DATA_PREFIX, record->thread);
  const uint8_t byte = static_cast<uint8_t>(count);
  std::memcpy(reinterpret_cast<unsigned char*>(event) + 64, &byte, 1);
  Emitter_Publish(event);
}

bool LS_Echo_On(const IOPDesc* record) {
  return record && record->thread && Machine_Address_Echo(record->thread->machine);
}

// ---------------------------------------------------------------------------
// Address generation.

int d_agen_fx(IOPDesc* record) {
  D_EA(record, true);
  return 2;
}

int x_agen_fx(IOPDesc* record) {
  X_EA(record, true);
  return 2;
}

int ds_agen_fx(IOPDesc* record) {
  DS_EA(record, true);
  return 2;
}

int d_agen_fp(IOPDesc* record) {
  D_EA(record, true);
  return 2;
}

int x_agen_fp(IOPDesc* record) {
  X_EA(record, true);
  return 2;
}

int semantic_d_agen(IOPDesc* record) {
  D_EA(record, false);
  return 1;
}

int semantic_ds_agen(IOPDesc* record) {
  DS_EA(record, false);
  return 1;
}

int semantic_x_agen(IOPDesc* record) {
  X_EA(record, false);
  return 1;
}

int semantic_d_agenu(IOPDesc* record) {
  Sem_Write_RA(record, static_cast<int>(Field_RA(record->word)), D_EA(record, false));
  return 1;
}

int semantic_ds_agenu(IOPDesc* record) {
  Sem_Write_RA(record, static_cast<int>(Field_RA(record->word)), DS_EA(record, false));
  return 1;
}

int semantic_x_agenu(IOPDesc* record) {
  Sem_Write_RA(record, static_cast<int>(Field_RA(record->word)), X_EA(record, false));
  return 1;
}

// Scratch register 32 holds the EA between the cracked steps.
int semantic_x_ls_add(IOPDesc* record) {
  const uint64_t ea = X_EA(record, false);
  Sem_Write_Scratch(record, 32, ea, &record->dst_ra);
  return 1;
}

int semantic_x_ls_update(IOPDesc* record) {
  const uint64_t ea = Sem_Read_Scratch(record, 32, &record->src_rb, IOP_SRC_RB, "GRB");
  Sem_Write_RA(record, static_cast<int>(Field_RA(record->word)), ea);
  return 1;
}

int semantic_ld_exts(IOPDesc* record) {
  const uint32_t w = record->word;
  const uint32_t primary = Field_Primary(w);
  const uint32_t xo = Field_XO10(w);
  const bool halfword = primary == 42 || primary == 43 || (primary == 31 && (xo == 343 || xo == 375));
  const int rt = static_cast<int>(Field_RT(w));
  // The loaded value arrives in slot A (the operand routine reads RT there).
  const uint64_t v = Sem_Read_RA(record, rt);
  const uint64_t extended = halfword ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v)))
                                     : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
  Sem_Write_RT(record, rt, extended);
  return 1;
}

// ---------------------------------------------------------------------------
// Loads.

uint64_t HID4_Read(IOPDesc* record) { return Reg64_Read(record, &record->thread->processor->HID4, "HID4"); }

int Load_Memory_Value_Part2(IOPDesc* record, uint64_t* value) {
  ThreadState* thread = record->thread;
  MemAccess* access = &record->data;
  access->kind = MEM_ACCESS_LOAD;
  LS_Profile_Ref(record, access->ea, access->length, 0);
  if ((HID4_Read(record) & HID4_FORCE_ALIGNMENT) && Crosses(access->ea, access->length, 32)) {
    interrupt_AlignmentException(thread, record, MEM_ACCESS_LOAD, "load crosses 32-byte boundary (with forced alignment)");
    Emit_Memory_Data_Fault(thread, access->ea, access->length);
    return 0;
  }
  if (LS_ON(EA_MEMTRACE))
    DEBUG_MESSAGE("EA_MEMTRACE", nullptr, thread, "ADDRESS_TRANSLATE_DATA(ea=0x%016llX length=%d)",
                  static_cast<ull>(access->ea), access->length);
  int status = Address_Translate_Short_Road<true>(XLATE_FLAGS_NONE, thread, record, access);
  if (__builtin_expect(status == XLATE_SHORT_ROAD_DECLINED, 0))
    status = Address_Translate(thread->mcm, XLATE_FLAGS_NONE, thread, record, access);
  if (status == XLATE_FAULT) {
    Emit_Memory_Data_Fault(thread, access->ea, access->length);
    return 0;
  }
  if (status != XLATE_CYCLE_MISS) LS_Profile_Resolved(record, access->ea, access->ra);
  if (status == XLATE_CROSSES &&
      LS_Option(record, PROC_OPT_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION)) {
    interrupt_AlignmentException(thread, record, MEM_ACCESS_LOAD, "(Fixed point) load crosses page boundary");
    return 0;
  }
  if (Is_Cycle(record)) {
    Processor_Hooks.cycle_core.set_pending(record, CACHE_OP_LOAD, status);
    return 0;
  }
  int read_status;
  uint64_t v = 0;
  switch (status) {
    case XLATE_OK:
      if (access->resv_class == 2 && EA_Reservation_Attribute_Rule(record, access)) return 0;
      read_status =
          LS_Ram_Read(thread, access, &v, 1) ? PA_STATUS_OK : PA_Read_Memory_Cached_Data(thread, record, &v, access, 1);
      break;
    case XLATE_CROSSES: {
      uint8_t bytes[8] = {};
      access->split = 1;
      read_status = EA_Read_Across_Page(record, access, bytes, 1);
      access->split = 0;
      v = Bytes_Value(bytes, access->length < 8 ? access->length : 8);
      break;
    }
    case XLATE_CYCLE_MISS:
      return 0;
    default:
      FATAL_ERROR("common/processor/semantics", 406,
                  "Load_Memory_Value_Part2: Unexpected return status of address translation : %d", status);
      return 0;
  }
  Emit_Read(record, v);
  *value = v;
  return read_status == PA_STATUS_OK ? 1 : 0;
}

void Load_Value_Writeback(IOPDesc* record, uint64_t value) {
  const int length = record->data.length;
  if (record->byte_reverse) value = Reverse_RegValue(value, length);
  if (record->algebraic && length > 0 && length < 8) {
    const int shift = 64 - 8 * length;
    value = static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift);
  }
  Sem_Write_RT(record, static_cast<int>(Field_RT(record->word)), value);
  PPCStats_Count_Instruction(record, PS_DLOAD, length, LS_PC(record), record->data.ea);
}

int Load_Execute(IOPDesc* record, int advance) {
  LS_Emit_Data_Prefix(record, 0);
  if (record->update_ea && Is_Cycle(record)) Write_Update_EA(record);
  uint64_t value = 0;
  if (!Load_Memory_Value_Part2(record, &value)) return 0;
  if (Apply_Rules(record, &record->data, kP1, MEM_ACCESS_LOAD)) return 0;
  Load_Value_Writeback(record, value);
  if (record->update_ea && !Is_Cycle(record)) Write_Update_EA(record);
  if (advance) Sem_Advance_PC(record);
  return 1;
}

// ---------------------------------------------------------------------------
// Stores.

int Store_Memory_Value(IOPDesc* record, uint64_t value, int /*ignored*/, int reverse) {
  ThreadState* thread = record->thread;
  MemAccess* access = &record->data;
  MemoryClient* client = thread->memory_client;
  const bool conditional = access->resv_class == 2;
  LS_Profile_Ref(record, access->ea, access->length, 1);
  if ((HID4_Read(record) & HID4_FORCE_ALIGNMENT) && Crosses(access->ea, access->length, 32)) {
    interrupt_AlignmentException(thread, record, MEM_ACCESS_STORE, "store crosses 32-byte boundary (with forced alignment)");
    return STORE_NOT_DONE;
  }
  if (conditional && LS_Option(record, PROC_OPT_CHECK_RESERVATION_BEFORE_TRANSLATION) &&
      !(client && client->reservation_valid)) {
    if (LS_ON(RESERVATIONS))
      DEBUG_MESSAGE("RESERVATIONS", nullptr, thread, "Short-circuit Failing stcx for %s to EA=0x%016llX.  Nothing reserved.",
                    client && client->name ? client->name : "", static_cast<ull>(access->ea));
    if (LS_Option(record, PROC_OPT_DABR_AND_FAILED_STORE_CONDITIONAL_MATCHES) &&
        DABR_Check_Match(record, access->ea, MEM_ACCESS_STORE, static_cast<uint32_t>(access->length)))
      return STORE_NOT_DONE;
    return STORE_CONDITIONAL_FAILED;
  }
  const int status = ADDRESS_TRANSLATE_DATA(record, 1);
  if (Is_Cycle(record)) {
    Processor_Hooks.cycle_core.set_pending(record, CACHE_OP_STORE, status);
    return STORE_NOT_DONE;
  }
  if (status == XLATE_FAULT || status == XLATE_CYCLE_MISS) return STORE_NOT_DONE;
  if (Apply_Rules(record, access, kP2, MEM_ACCESS_STORE)) return STORE_NOT_DONE;
  if (status == XLATE_CROSSES &&
      LS_Option(record, PROC_OPT_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION)) {
    interrupt_AlignmentException(thread, record, MEM_ACCESS_STORE, "(Fixed point) store crosses page boundary");
    return STORE_NOT_DONE;
  }
  if (reverse) {
    const uint64_t reversed = Reverse_RegValue(value, access->length);
    if (LS_ON(LITTLE_ENDIAN))
      DEBUG_MESSAGE("LITTLE_ENDIAN", nullptr, thread, "Reversing value = 0x%016llX and got 0x%016llX",
                    static_cast<ull>(value), static_cast<ull>(reversed));
    value = reversed;
  }
  LS_Profile_Resolved(record, access->ea, access->ra);

  // Thread-based reservations: the gate is held from the reservation test
  // across the write (which may suspend this job in a device) to the
  // revocation of the other requesters' reservations.
  const bool thread_based = Loadstore_Thread_Reservations(thread->machine);
  MemoryMap* map = Reservation_Map(client);
  // The short road of a plain store to cached RAM (EA_Write_Memory_Reg and
  // PA_Write_Memory_Reg in one): it cannot suspend, so a free gate need not
  // be taken, and with no reservation in the map there is nothing to revoke.
  // The write event, whose publication might run other jobs, keeps the full
  // road.
  if (!conditional && status == XLATE_OK && LS_Reservation_Gate_Idle(map) && !(map && map->reservations > 0) &&
      !Emitter_Tag_Enabled(EMIT_TAG_MEMORY_WRITE)) {
    if (char* host = LS_Plain_Ram_Host(thread, access, 1, true)) {
      const int length = access->length;
      if (length < 8) value &= (1ull << (8 * length)) - 1;
      LS_Ram_Write(thread, access, host, value);
      return STORE_DONE;
    }
  }
  Reservation_Gate gate(thread_based ? map : nullptr);
  if (thread_based && conditional) {
    if (!client || !client->reservation_valid) {
      gate.Leave();
      if (LS_ON(RESERVATIONS))
        DEBUG_MESSAGE("RESERVATIONS", nullptr, thread, "Failing stcx for %s to 0x%016llX.  Nothing reserved.",
                      client && client->name ? client->name : "", static_cast<ull>(access->ra));
      return STORE_CONDITIONAL_FAILED;
    }
    Reservation_Clear(client);
    if (client->reservation_granule != (access->ra & RESERVATION_GRANULE_MASK) &&
        !LS_Option(record, PROC_OPT_STWCX_SUCCEEDS_WHEN_ADDRESSES_DIFFER)) {
      if (LS_ON(RESERVATIONS))
        DEBUG_MESSAGE("RESERVATIONS", nullptr, thread, "Almost successful stcx for %s to 0x%016llX with reservation at 0x%016llX",
                      client->name ? client->name : "", static_cast<ull>(access->ra),
                      static_cast<ull>(client->reservation_granule));
      gate.Leave();
      return STORE_CONDITIONAL_FAILED;
    }
    if (map && map->reservations > 0) Reservation_Kill_Others(thread->mcm, client, access->ra);
    if (LS_ON(RESERVATIONS))
      DEBUG_MESSAGE("RESERVATIONS", nullptr, thread, "Successful-to-be stcx for %s to 0x%016llX",
                    client->name ? client->name : "", static_cast<ull>(access->ra));
  }
  const int write_status = EA_Write_Memory_Reg(record, value, 1, status);
  if (thread_based && map && map->reservations > 0) Reservation_Kill_Others(thread->mcm, client, access->ra);
  gate.Leave();
  if (write_status == PA_STATUS_RESV_LOST) return STORE_CONDITIONAL_FAILED;
  return write_status != 0 ? STORE_NOT_DONE : STORE_DONE;
}

int Store_Execute(IOPDesc* record, uint64_t value, int ra, int advance) {
  LS_Emit_Data_Prefix(record, 0);
  if (record->update_ea && Is_Cycle(record)) Set_GPR_EA(record, ra, record->data.ea);
  if (Store_Memory_Value(record, value, 0, record->byte_reverse) == STORE_NOT_DONE) return 0;
  if (record->update_ea && !Is_Cycle(record)) Set_GPR_EA(record, ra, record->data.ea);
  PPCStats_Count_Instruction(record, PS_DSTORE, record->data.length, LS_PC(record), record->data.ea);
  if (advance) Sem_Advance_PC(record);
  return 1;
}

// ---------------------------------------------------------------------------
// Floating-point storage helpers.

int FP_Load_Crossing_Check(IOPDesc* record, MemAccess* access) {
  if (LS_Option(record, PROC_OPT_ALIGNMENT_INTERRUPT_FOR_FLOAT_LOAD_CROSSING_32_BYTE_BOUNDARY) &&
      !LS_Option(record, PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS) && access->length == 4 &&
      Crosses(access->ea, access->length, 32)) {
    interrupt_AlignmentException(record->thread, record, MEM_ACCESS_LOAD, "(Floating point) load crosses 32-byte boundary");
    return 0;
  }
  return 1;
}

int FP_Load_Alignment_Check(IOPDesc* record, MemAccess* access) {
  return Apply_Rules(record, access, kF2, MEM_ACCESS_LOAD) ? 0 : 1;
}

int FP_Load_Memory_Value(IOPDesc* record, int fpr, int ra) {
  if (!LS_Option(record, PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS) && !FP_Load_Crossing_Check(record, &record->data))
    return 0;
  LS_Emit_Data_Prefix(record, 0);
  if (record->update_ea && Is_Cycle(record)) Set_GPR_EA(record, ra, record->data.ea);
  uint64_t value = 0;
  if (EA_Read_Memory_Emit(record, &value, 1) != 0) return 0;
  if (!FP_Load_Alignment_Check(record, &record->data)) return 0;
  FP_Load_Data_To_Reg(record, fpr, value);
  if (record->update_ea && !Is_Cycle(record)) Set_GPR_EA(record, ra, record->data.ea);
  return 1;
}

int FP_Store_Memory_Value(IOPDesc* record, uint64_t value) {
  ThreadState* thread = record->thread;
  MemAccess* access = &record->data;
  access->kind = MEM_ACCESS_STORE;
  const int status = ADDRESS_TRANSLATE_DATA(record, 1);
  if (Is_Cycle(record)) {
    Processor_Hooks.cycle_core.set_pending(record, CACHE_OP_STORE, status);
    return status;
  }
  if (status == XLATE_FAULT || status == XLATE_CYCLE_MISS) {
    Emit_Memory_Data_Fault(thread, access->ea, access->length);
    return status;
  }
  if (Apply_Rules(record, access, kF1, MEM_ACCESS_STORE)) return 1;
  if (status == XLATE_CROSSES &&
      LS_Option(record, PROC_OPT_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION)) {
    interrupt_AlignmentException(thread, record, MEM_ACCESS_STORE, "Floating point store crosses page boundary");
    return 1;
  }
  if (access->length <= 8) {
    // EA_Write_Memory_Reg records the access's one Memory_Write event.
    return EA_Write_Memory_Reg(record, value, 1, status);
  }
  uint8_t bytes[64] = {};
  const int n = access->length < 64 ? access->length : 64;
  for (int i = 0; i < 8 && i < n; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * (7 - i)));
  access->split = 1;
  const int write_status = EA_Write_Across_Page(record, access, bytes, 1);
  access->split = 0;
  if (Emit_Memory_Access(EMIT_TAG_MEMORY_WRITE, thread, access, value) && LS_Echo_On(record))
    MESSAGE("Write address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(access->ea),
            static_cast<ull>(access->ra));
  return write_status;
}

// ---------------------------------------------------------------------------
// The plain road of the floating-point loads and stores, their storage part
// (the semantic routines, sem_float_loadstore.cpp, do the rest): the case
// where FP_Load_Memory_Value's read or FP_Store_Memory_Value's write would
// do nothing beyond moving the bytes of one RAM page and counting them. Its
// conditions are the fixed-point plain road's, with the floating-point
// class's own rules in translation left to the plan (which takes only a
// word-aligned access), and without the two tests of that road which these
// full roads do not make: HID4's forced alignment and the store's
// reservation gate. On a word-aligned access neither FP_Load_Crossing_Check
// (a single crossing 32 bytes) nor the store rule of an access off a word
// boundary across 32 bytes applies, and with the alignment rule option
// refused neither do the F tables.

namespace {

constexpr uint32_t kFPRefusedClasses = kOwnRuleClasses & ~INSTR_CLASS_FP;

// The recent data pages of the thread (ThreadState::data_pages): what the
// short road of translation and the RAM page cache gave for an EA page and
// a kind of access, reused while everything they read that an access does
// not test afresh is as it was (the key). The rest of their tests (the
// watch word, the cycle-level ownership, the fill request, the DABR, the
// alignment and the page crossing, the class, the chunk flag, the
// replacement class) are made on every access as before.
constexpr uint64_t kDataPageCount = sizeof(ThreadState::data_pages) / sizeof(ThreadState::data_pages[0]);

[[gnu::always_inline]] inline ThreadState::Data_Pages_Key Data_Pages_Key_Of(const ThreadState* t,
                                                                          const ProcessorState* p) {
  return {Translation_Epoch, MemMap_Layout_Epoch, t->MSR.value, p->HRMOR.value, p->HID4.value, p->HID6.value,
          t->LPCR.value,     t->mcm,              t->machine ? t->machine->mode : 0};
}

[[gnu::always_inline]] inline bool Data_Pages_Current(const ThreadState* t, const ProcessorState* p) {
  const ThreadState::Data_Pages_Key& k = t->data_pages_key;
  const uint64_t mode = static_cast<uint64_t>(t->machine ? t->machine->mode : 0);
  return ((k.translation_epoch ^ Translation_Epoch) | (k.layout_epoch ^ MemMap_Layout_Epoch) |
          (k.msr ^ t->MSR.value) | (k.hrmor ^ p->HRMOR.value) | (k.hid4 ^ p->HID4.value) |
          (k.hid6 ^ p->HID6.value) | (k.lpcr ^ t->LPCR.value) |
          (reinterpret_cast<uintptr_t>(k.mcm) ^ reinterpret_cast<uintptr_t>(t->mcm)) |
          (static_cast<uint64_t>(k.mode) ^ mode)) == 0;
}

// The entry of an EA page (pages of the stack and of the data far below it
// spread over the entries).
[[gnu::always_inline]] inline ThreadState::Data_Page& Data_Page_Of(ThreadState* t, uint64_t ea) {
  return t->data_pages[((ea >> 12) ^ (ea >> 17) ^ (ea >> 22)) % kDataPageCount];
}

// The tests of the short road and the RAM page cache that the key does not
// stand for and Plain_Record has not made (it has tested the watch word for
// the access and its RAM page), for an instruction of classes `cls`: true
// when a recent data page may serve the access or be filled by it.
[[gnu::always_inline]] inline bool Data_Page_Usable(const IOPDesc* record, const ThreadState* t, uint32_t cls) {
  return (record->cycle_owned | t->emat_fill_request | t->chunk_flag | (t->DABR.value & 3) | (cls & 0x4000000)) == 0;
}

// The host bytes of the access of `length` bytes of the D form or the X
// form, with the access fields written as the full road leaves them; none,
// with nothing written, when the full road must run.
template <int Kind>
[[gnu::always_inline]] inline char* FP_Plain_Host(IOPDesc* record, bool x_form, int length) {
  constexpr bool kWrite = Kind == MEM_ACCESS_STORE;
  ThreadState* t = record->thread;
  // (The watchers of the RAM page's access refuse it too: the RAM page cache
  // would not serve it.)
  const ProcessorState* p =
      Plain_Record(record, t, kWrite ? WATCH_OF_STORE | WATCH_OF_RAM_WRITE : WATCH_OF_LOAD | WATCH_OF_RAM_READ,
                   kFPRefusedClasses);
  if (!p || record->info->data_size != length) return nullptr;
  const uint64_t ea = x_form ? Plain_EA<Form::X>(t, record->word) : Plain_EA<Form::D>(t, record->word);
  const uint32_t cls = record->info->class_bits & ~kFPRefusedClasses;
  const bool usable = Data_Page_Usable(record, t, cls);
  if (usable) {
    // The short road's own tests of the address (a hit's entry was made in
    // hypervisor real mode, with the MSR it has now).
    const uint64_t xea = (t->MSR.value & MSR_SF) ? ea : ea & 0xFFFFFFFFull;
    const ThreadState::Data_Page& page = Data_Page_Of(t, xea);
    if ((page.tag & ~(0xFFFull & ~(1ull << Kind))) == ((xea & ~0xFFFull) | (1ull << Kind)) && (xea & 3) == 0 &&
        (xea & 0xFFF) + static_cast<uint64_t>(length) <= 0x1000 && Data_Pages_Current(t, p)) {
      Short_Road_Plan plan;
      plan.ea = xea;
      plan.ra = page.ra | (xea & 0xFFF);
      plan.wimg = page.wimg;
      plan.ac_attrs = xlate_road::Replacement_Class(t, Kind, 0, plan.ra);
      plan.prot = page.prot;
      plan.rmsc = page.rmsc != 0;
      Plain_Access_Fields(&record->data, Kind, static_cast<int16_t>(length), ea, plan);
      return page.host + (xea & 0xFFF);
    }
  }
  Short_Road_Plan plan;
  if (!Address_Translate_Short_Road_Plan(XLATE_FLAGS_NONE, t, record, cls, Kind, ea, length, record->data.align_unit,
                                         &plan))
    return nullptr;
  char* host = LS_Plain_Ram_Host_At(t, plan.ra, length, 1, kWrite);
  if (!host) return nullptr;
  Plain_Access_Fields(&record->data, Kind, static_cast<int16_t>(length), ea, plan);
  // Remember the page when the map that gave it is the one of the thread's
  // machine (whose mode the key holds) and real addresses keep the EA's
  // offset in the page (no HRMOR bit and no cleared mask bit below 4 KB), so
  // that the real page stands for every EA of the page.
  const uint64_t real_mask = p->real_mode_address_mask ? p->real_mode_address_mask : ~0ull;
  // (The alignment option refuses every floating-point access of the short
  // road; an entry is made only without it.)
  if (usable && t->mcm && t->mcm->machine == t->machine && (p->HRMOR.value & 0xFFF) == 0 &&
      (real_mask & 0xFFF) == 0xFFF && !p->options[PROC_OPT_FP_WORD_VENDRY_ALIGNED]) {
    if (!Data_Pages_Current(t, p)) {
      for (ThreadState::Data_Page& entry : t->data_pages) entry.tag = 0;
      t->data_pages_key = Data_Pages_Key_Of(t, p);
    }
    // (A load and a store of the page find the same real page and
    // attributes: the entry serves both kinds once each has filled it.)
    ThreadState::Data_Page& page = Data_Page_Of(t, plan.ea);
    const uint64_t ea_page = plan.ea & ~0xFFFull;
    page.tag = ((page.tag & ~0xFFFull) == ea_page ? page.tag : ea_page) | (1ull << Kind);
    page.ra = plan.ra & ~0xFFFull;
    page.host = host - (plan.ra & 0xFFF);
    page.wimg = plan.wimg;
    page.prot = plan.prot;
    page.rmsc = plan.rmsc;
  }
  return host;
}

}  // namespace

template <bool XForm, int Length>
bool FP_Plain_Load(IOPDesc* record, uint64_t* value) {
  const char* host = FP_Plain_Host<MEM_ACCESS_LOAD>(record, XForm, Length);
  if (!host) return false;
  *value = guest::ld(host, static_cast<unsigned>(Length));
  LS_Count_Bytes(record->thread, PPCSTAT_BYTES_READ, Length);
  return true;
}

template <bool XForm, int Length>
bool FP_Plain_Store(IOPDesc* record, uint64_t value) {
  char* host = FP_Plain_Host<MEM_ACCESS_STORE>(record, XForm, Length);
  if (!host) return false;
  LS_Ram_Write(record->thread, Length, host, value);
  return true;
}

template bool FP_Plain_Load<false, 4>(IOPDesc*, uint64_t*);
template bool FP_Plain_Load<false, 8>(IOPDesc*, uint64_t*);
template bool FP_Plain_Load<true, 4>(IOPDesc*, uint64_t*);
template bool FP_Plain_Load<true, 8>(IOPDesc*, uint64_t*);
template bool FP_Plain_Store<false, 4>(IOPDesc*, uint64_t);
template bool FP_Plain_Store<false, 8>(IOPDesc*, uint64_t);
template bool FP_Plain_Store<true, 4>(IOPDesc*, uint64_t);
template bool FP_Plain_Store<true, 8>(IOPDesc*, uint64_t);

// ---------------------------------------------------------------------------
// The table's routines.

int semantic_lbz(IOPDesc* r) { return Load_Road<Form::D, 1, false, false, false>(r); }
int semantic_lhz(IOPDesc* r) { return Load_Road<Form::D, 2, false, false, false>(r); }
int semantic_lwz(IOPDesc* r) { return Load_Road<Form::D, 4, false, false, false>(r); }
int semantic_lha(IOPDesc* r) { return Load_Road<Form::D, 2, false, true, false>(r); }
int semantic_lbzu(IOPDesc* r) { return Load_Road<Form::D, 1, true, false, false>(r); }
int semantic_lhzu(IOPDesc* r) { return Load_Road<Form::D, 2, true, false, false>(r); }
int semantic_lwzu(IOPDesc* r) { return Load_Road<Form::D, 4, true, false, false>(r); }
int semantic_lhau(IOPDesc* r) { return Load_Road<Form::D, 2, true, true, false>(r); }

int semantic_lbzx(IOPDesc* r) { return Load_Road<Form::X, 1, false, false, false>(r); }
int semantic_lhzx(IOPDesc* r) { return Load_Road<Form::X, 2, false, false, false>(r); }
int semantic_lwzx(IOPDesc* r) { return Load_Road<Form::X, 4, false, false, false>(r); }
int semantic_ldx(IOPDesc* r) { return Load_Road<Form::X, 8, false, false, false>(r); }
int semantic_lhax(IOPDesc* r) { return Load_Road<Form::X, 2, false, true, false>(r); }
int semantic_lwax(IOPDesc* r) { return Load_Road<Form::X, 4, false, true, false>(r); }
int semantic_lhbrx(IOPDesc* r) { return Load_Road<Form::X, 2, false, false, true>(r); }
int semantic_lwbrx(IOPDesc* r) { return Load_Road<Form::X, 4, false, false, true>(r); }
// (Without the doubleword reversal option ldbrx and stdbrx move the bytes
// as ldx and stdx do.)
int semantic_ldbrx(IOPDesc* r) {
  return Double_Byte_Reverse(r) ? Load_Road<Form::X, 8, false, false, true>(r)
                                : Load_Road<Form::X, 8, false, false, false>(r);
}
int semantic_lbzux(IOPDesc* r) { return Load_Road<Form::X, 1, true, false, false>(r); }
int semantic_lhzux(IOPDesc* r) { return Load_Road<Form::X, 2, true, false, false>(r); }
int semantic_lwzux(IOPDesc* r) { return Load_Road<Form::X, 4, true, false, false>(r); }
int semantic_ldux(IOPDesc* r) { return Load_Road<Form::X, 8, true, false, false>(r); }
int semantic_lhaux(IOPDesc* r) { return Load_Road<Form::X, 2, true, true, false>(r); }
int semantic_lwaux(IOPDesc* r) { return Load_Road<Form::X, 4, true, true, false>(r); }

int semantic_ld(IOPDesc* r) { return Load_Road<Form::DS, 8, false, false, false>(r); }
int semantic_lwds(IOPDesc* r) { return Load(r, Form::DS, false, false, false); }
int semantic_lwa(IOPDesc* r) { return Load_Road<Form::DS, 4, false, true, false>(r); }
int semantic_ldu(IOPDesc* r) { return Load_Road<Form::DS, 8, true, false, false>(r); }

int semantic_stb(IOPDesc* r) { return Store_Road<Form::D, 1, false, false>(r); }
int semantic_sth(IOPDesc* r) { return Store_Road<Form::D, 2, false, false>(r); }
int semantic_stw(IOPDesc* r) { return Store_Road<Form::D, 4, false, false>(r); }
int semantic_stbu(IOPDesc* r) { return Store_Road<Form::D, 1, true, false>(r); }
int semantic_sthu(IOPDesc* r) { return Store_Road<Form::D, 2, true, false>(r); }
int semantic_stwu(IOPDesc* r) { return Store_Road<Form::D, 4, true, false>(r); }

int semantic_stbx(IOPDesc* r) { return Store_Road<Form::X, 1, false, false>(r); }
int semantic_sthx(IOPDesc* r) { return Store_Road<Form::X, 2, false, false>(r); }
int semantic_stwx(IOPDesc* r) { return Store_Road<Form::X, 4, false, false>(r); }
int semantic_stdx(IOPDesc* r) { return Store_Road<Form::X, 8, false, false>(r); }
int semantic_sthbrx(IOPDesc* r) { return Store_Road<Form::X, 2, false, true>(r); }
int semantic_stwbrx(IOPDesc* r) { return Store_Road<Form::X, 4, false, true>(r); }
int semantic_stdbrx(IOPDesc* r) {
  return Double_Byte_Reverse(r) ? Store_Road<Form::X, 8, false, true>(r) : Store_Road<Form::X, 8, false, false>(r);
}
int semantic_stbux(IOPDesc* r) { return Store_Road<Form::X, 1, true, false>(r); }
int semantic_sthux(IOPDesc* r) { return Store_Road<Form::X, 2, true, false>(r); }
int semantic_stwux(IOPDesc* r) { return Store_Road<Form::X, 4, true, false>(r); }
int semantic_stdux(IOPDesc* r) { return Store_Road<Form::X, 8, true, false>(r); }

int semantic_std(IOPDesc* r) { return Store_Road<Form::DS, 8, false, false>(r); }
int semantic_stdu(IOPDesc* r) { return Store_Road<Form::DS, 8, true, false>(r); }

const char* LS_Alignment_Rule_Name(uint32_t n) {
  if (const char* name = Rule_Name(kP1, n)) return name;
  if (const char* name = Rule_Name(kP2, n)) return name;
  if (const char* name = Rule_Name(kF1, n)) return name;
  return Rule_Name(kF2, n);
}
