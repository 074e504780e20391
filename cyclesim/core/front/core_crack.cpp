// Cracking the instruction table into internal operations, uncracking it,
// the counts and attributes the core's dispatch reads, and the scaling of
// latencies into ticks while the table is cracked.
#include "cyclesim/core/front/core_crack.h"


#include <strings.h>

#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/processor/core/processor_hooks.h"
#include "cyclesim/core/issue/core_operands.h"
#include "common/processor/core/sem/sem_fixed_point.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/sem/semantics.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"

// Switches an instruction table between the form the functional modes read and the form the
// cycle-level core dispatches from. IOP_set_crack_mode puts the table in these globals, and the
// helpers find their records through that pointer, so it has to be set while they run. Cracking
// walks a list of rows that give records their routines, counts and follow-on records, then scales
// times and marks the table as cracked. Uncracking undoes the scaling, keeps the core's values
// aside and reloads the functional ones. Follow-on indexes and both saved forms live beside the
// table, found by its address.
IOPCrackGlobals IOP_Globals;

// ---------------------------------------------------------------------------
// The installed routines.

int IOP_nop_semantic(IOPDesc*) { return 1; }
int operands_none(IOPDesc*) { return 1; }

namespace {

#define CRACK(kind, when, mnemonic, first, n2, n3, n4, semantic, operands) \
  {IOP_CRACK_##kind, IOP_WHEN_##when, mnemonic, first, {n2, n3, n4}, semantic, operands},
// Rows are applied from top to bottom, and a row may copy routines from a record an earlier row
// has changed, so their order matters.
const IOPCrackRow kCrackRows[] = {
#include "cyclesim/core/front/crack_table.inc"
};
#undef CRACK

// The fields of a record that the functional modes read too (the class
// and attribute bits, the op type, the time and the count): the cycle-level
// core keeps its own values of them while it is away.
// The functional modes' routines come back too: a processor's options may
// have given its table routines the static table does not hold.
struct Form {
  uint32_t class_bits, attributes, optype, throughput;
  uint8_t iops;
  Semantic_Fn semantic;
  CycleOperands_Fn operands;
};
using Forms = std::vector<Form>;

// Follow-on slots, the cracked mark and the two forms of one table.
struct TableSide {
  const InstrInfo* table;
  bool cracked;
  // Follow-on IOPs 2 to 4 sit at positions 0 to 2; IOP 1 is the record itself, and 0 means no
  // follow-on.
  std::vector<std::array<uint16_t, 3>> slots;
  Forms functional, cycle;  // empty until saved
};

void SaveForm(const InstrInfo* t, Forms& forms) {
  forms.resize(InstrInfo_Count());
  for (uint32_t i = 0; i < forms.size(); ++i)
    forms[i] = Form{t[i].class_bits, t[i].attributes, t[i].optype, t[i].throughput, t[i].iops, t[i].semantic,
                    t[i].cycle_operands};
}

// The semantic routines only with `semantics` (the cracking table sets the
// core's own each time).
void LoadForm(InstrInfo* t, const Forms& forms, bool semantics) {
  for (uint32_t i = 0; i < forms.size(); ++i) {
    t[i].class_bits = forms[i].class_bits;
    t[i].attributes = forms[i].attributes;
    t[i].optype = forms[i].optype;
    t[i].throughput = forms[i].throughput;
    t[i].iops = forms[i].iops;
    t[i].cycle_operands = forms[i].operands;
    if (semantics) t[i].semantic = forms[i].semantic;
  }
}
// Entries are matched by table address, so a new table at an old address would inherit the old
// state unless IOP_forget_tables runs first. Adding an entry may move the others, so a reference
// from Side holds only until another table is added.
std::vector<TableSide> g_tables;

// Creates the entry when the table is new. IOP_follow_on and IOP_table_cracked search by
// themselves so that a mere query adds nothing.
TableSide& Side(const InstrInfo* table) {
  for (TableSide& s : g_tables)
    if (s.table == table) return s;
  g_tables.push_back(TableSide{table, false, std::vector<std::array<uint16_t, 3>>(InstrInfo_Count()), {}, {}});
  return g_tables.back();
}

uint32_t TableCount() { return InstrInfo_Count(); }

// The current run's record of a mnemonic, or none.
InstrInfo* Current(const char* mnemonic) { return InstrTable_find(IOP_Globals.current_instr_table, mnemonic); }

// A null name and a name that is not in the table both store 0, which also clears whatever an
// earlier crack left in that slot.
void SetSlots(InstrInfo* record, const char* a, const char* b, const char* c) {
  InstrInfo* t = IOP_Globals.current_instr_table;
  const char* names[3] = {a, b, c};
  for (int k = 0; k < 3; ++k)
    IOP_set_follow_on(t, record->index, k + 2, static_cast<uint16_t>(names[k] ? InstrTable_index(t, names[k]) : 0));
}

// Whether the record may take `expected` IOPs: with the counts forced it
// takes them; otherwise its count must match, and a checked helper reports
// a mismatch and makes the record unsupported.
bool CountFits(InstrInfo* r, int expected, bool checked) {
  if (IOP_Globals.iop_counts_forced) {
    r->iops = static_cast<uint8_t>(expected);
    return true;
  }
  if (r->iops == expected) return true;
  if (checked) {
    WARNING(3, "%s has wrong num_iops: expect=%d, got=%d", r->mnemonic, expected, r->iops);
    IOP_mark_unsupported(r);
  }
  return false;
}

// IOP 1 from `first`, then the follow-on IOPs.
void CrackFrom(const char* mnemonic, int expected, bool checked, bool optype_warn, const char* first,
               const char* a, const char* b, const char* c) {
  InstrInfo* r = Current(mnemonic);
  // A missing record or a count that does not fit leaves the slots alone; with a checked helper
  // the mismatch has also made the record unsupported by now.
  if (!r || !CountFits(r, expected, checked)) return;
  // The record takes over the routines that `first` holds at this moment but keeps its own op
  // type, which is why a difference can be worth a warning. If `first` is not found, the record
  // keeps its routines and still gets its slots.
  if (const InstrInfo* f = Current(first)) {
    if (optype_warn && f->optype != r->optype) WARNING(2, "%s different optype with %s", mnemonic, first);
    r->semantic = f->semantic;
    r->cycle_operands = f->cycle_operands;
  }
  SetSlots(r, a, b, c);
}

// The static table's routines of a mnemonic (the functional ones).
const InstrInfo* Static(const char* mnemonic) {
  return InstrTable_find(InstrInfo_Static.records, mnemonic);
}

// The semantic routine a record of the table holds now, or none.
Semantic_Fn SemanticOf(InstrInfo* table, const char* mnemonic) {
  const InstrInfo* r = InstrTable_find(table, mnemonic);
  return r ? r->semantic : nullptr;
}

bool StartsWith(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// The count is read from the table as it stands, so the answer can change once rows have been
// applied.
bool AddcIs3(const InstrInfo* table) { return InstrTable_iop_count(table, "addc.") == 3; }

}  // namespace

const IOPCrackRow* IOP_crack_rows(int* count) {
  *count = static_cast<int>(sizeof kCrackRows / sizeof kCrackRows[0]);
  return kCrackRows;
}

// The caller passes addc3 in because it must stay the same for a whole pass over the rows. A
// condition outside the listed ones does not apply.
bool IOP_row_applies(const IOPCrackRow& row, const CycleCoreConfig* c, bool addc3) {
  switch (row.when) {
    case IOP_WHEN_ALWAYS: return true;
    case IOP_WHEN_FP_ALL_ON: return c->crack_all_fpstores;
    case IOP_WHEN_FP_ALL_OFF: return !c->crack_all_fpstores;
    case IOP_WHEN_FP_EITHER_ON: return c->crack_all_fpstores || c->crack_xform_fpstores;
    case IOP_WHEN_FP_BOTH_OFF: return !c->crack_all_fpstores && !c->crack_xform_fpstores;
    case IOP_WHEN_ADDC_NOT3: return !addc3;
    case IOP_WHEN_ADDC_IS3: return addc3;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Table helpers.

namespace {

// The first record of each mnemonic of the static table, by its lower-case
// form. The tables names are looked up in are copies of the static one, so
// the record it names is the first of that name in them too; a table whose
// record there has another name is walked as before.
uint32_t StaticIndexOf(const char* mnemonic) {
  // Built once, on the first lookup, and kept for the whole run.
  static const std::unordered_map<std::string, uint32_t> index = [] {
    std::unordered_map<std::string, uint32_t> m;
    const InstrInfo* t = InstrInfo_Static.records;
    // Record 0 is left out because index 0 stands for "not found" throughout these helpers.
    for (uint32_t i = 1; i < TableCount(); ++i) {
      std::string key(t[i].mnemonic, strnlen(t[i].mnemonic, sizeof t[i].mnemonic));
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // emplace does not overwrite, so the first record of a repeated mnemonic wins, as it would
      // in a front-to-back walk.
      m.emplace(std::move(key), i);
    }
    return m;
  }();
  std::string key(mnemonic);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = index.find(key);
  return found == index.end() ? 0 : found->second;
}

}  // namespace

uint32_t InstrTable_index(const InstrInfo* table, const char* mnemonic) {
  if (!table || !mnemonic) return 0;
  const uint32_t count = TableCount();
  const uint32_t at = StaticIndexOf(mnemonic);
  // The static position is just a hint and is checked against this table's own mnemonic; on a
  // mismatch the walk below decides.
  if (at && at < count && strcasecmp(table[at].mnemonic, mnemonic) == 0) return at;
  for (uint32_t i = 1; i < count; ++i)
    if (strcasecmp(table[i].mnemonic, mnemonic) == 0) return i;
  return 0;
}

InstrInfo* InstrTable_find(InstrInfo* table, const char* mnemonic) {
  const uint32_t i = InstrTable_index(table, mnemonic);
  return i ? &table[i] : nullptr;
}

uint32_t InstrTable_iop_count(const InstrInfo* table, const char* mnemonic) {
  const uint32_t i = InstrTable_index(table, mnemonic);
  // An unknown mnemonic gives 0, the same as a record whose count is 0.
  return i ? table[i].iops : 0;
}

uint32_t InstrTable_set_optype(const char* mnemonic, uint32_t optype) {
  const uint32_t i = InstrTable_index(IOP_Globals.current_instr_table, mnemonic);
  if (i) IOP_Globals.current_instr_table[i].optype = optype;
  return i;
}

void InstrTable_set_routines(const char* mnemonic, Semantic_Fn semantic, CycleOperands_Fn operands) {
  // Unlike the crack helpers, this checks no count and leaves the follow-on slots as they are.
  if (InstrInfo* r = Current(mnemonic)) {
    r->semantic = semantic;
    r->cycle_operands = operands;
  }
}

void InstrTable_restore_routines(const char* mnemonic, Semantic_Fn semantic, CycleOperands_Fn operands) {
  InstrInfo* r = Current(mnemonic);
  if (!r) return;
  r->semantic = semantic;
  // A null operand routine means "keep the present one"; uncracking relies on this for the
  // microcoded records and mtxer.
  if (operands) r->cycle_operands = operands;
  for (int k = 2; k <= 4; ++k) IOP_set_follow_on(IOP_Globals.current_instr_table, r->index, k, 0);
}

uint16_t IOP_follow_on(const InstrInfo* table, uint32_t index, int k) {
  // Only IOPs 2 to 4 have slots, so another k reads as no follow-on, as does a table that has no
  // entry yet.
  if (!table || index >= TableCount() || k < 2 || k > 4) return 0;
  for (const TableSide& s : g_tables)
    if (s.table == table) return s.slots[index][k - 2];
  return 0;
}

void IOP_set_follow_on(InstrInfo* table, uint32_t index, int k, uint16_t value) {
  if (!table || index >= TableCount() || k < 2 || k > 4) return;
  Side(table).slots[index][k - 2] = value;
}

bool IOP_table_cracked(const InstrInfo* table) {
  for (const TableSide& s : g_tables)
    if (s.table == table) return s.cracked;
  return false;
}

// The cracked marks go too, so a table that is still cracked would be cracked again on the next
// request and its times scaled twice.
void IOP_forget_tables() { g_tables.clear(); }

// Saves the functional values before the core changes them, so it has to come before any such
// change. The result is true just for the call that saved them; cracking later finds the form
// present and does not overwrite it.
bool IOP_prepare_cycle_form(InstrInfo* table) {
  if (!table) return false;
  TableSide& side = Side(table);
  if (!side.functional.empty()) return false;
  SaveForm(table, side.functional);
  return true;
}

// ---------------------------------------------------------------------------
// Crack helpers.

void IOP_mark_unsupported(InstrInfo* r) {
  // This value is what bit 0x1 grows into in IOP_derive_attributes: 0x1 brings in 0x4, and those
  // bring in 0x30, giving 0x35.
  r->attributes = 0x35;
  r->optype = OPT_FX;
  r->iops = 1;
  // The null routine makes the state last: when IOP_derive_attributes meets it, it marks the
  // record unsupported again.
  r->cycle_operands = nullptr;
  r->class_bits = (r->class_bits & 0x480u) | 1u;
}

void IOP_crack_operands(const char* mnemonic, CycleOperands_Fn operands, const char* second) {
  InstrInfo* r = Current(mnemonic);
  if (!r || !CountFits(r, 2, false)) return;
  // Only the operand routine changes; the record runs IOP 1 with its own semantic routine.
  r->cycle_operands = operands;
  SetSlots(r, second, nullptr, nullptr);
}

void IOP_crack2(const char* mnemonic, const char* first, const char* second) {
  CrackFrom(mnemonic, 2, false, false, first, second, nullptr, nullptr);
}

void IOP_crack2_checked(const char* mnemonic, const char* first, const char* second) {
  CrackFrom(mnemonic, 2, true, false, first, second, nullptr, nullptr);
}

void IOP_crack_crins(const char* mnemonic) {
  InstrInfo* r = Current(mnemonic);
  if (!r || !CountFits(r, 2, false)) return;
  // Both routines of the record stay, and crins becomes IOP 2.
  SetSlots(r, "crins", nullptr, nullptr);
}

void IOP_crack_with(const char* mnemonic, Semantic_Fn semantic, CycleOperands_Fn operands, const char* second,
                    const char* third) {
  InstrInfo* r = Current(mnemonic);
  // The presence of a third name sets the expected count: 3 with it, 2 without.
  if (!r || !CountFits(r, third ? 3 : 2, false)) return;
  r->semantic = semantic;
  r->cycle_operands = operands;
  SetSlots(r, second, third, nullptr);
}

void IOP_crack3(const char* mnemonic, const char* first, const char* second, const char* third) {
  CrackFrom(mnemonic, 3, false, true, first, second, third, nullptr);
}

void IOP_crack3_checked(const char* mnemonic, const char* first, const char* second, const char* third) {
  CrackFrom(mnemonic, 3, true, false, first, second, third, nullptr);
}

void IOP_crack4(const char* mnemonic, const char* first, const char* second, const char* third,
                const char* fourth) {
  CrackFrom(mnemonic, 4, false, true, first, second, third, fourth);
}

void IOP_crack4_checked(const char* mnemonic, const char* first, const char* second, const char* third,
                        const char* fourth) {
  CrackFrom(mnemonic, 4, true, false, first, second, third, fourth);
}

void IOP_crack_self(const char* mnemonic, Semantic_Fn semantic, CycleOperands_Fn operands) {
  InstrInfo* r = Current(mnemonic);
  if (!r || !CountFits(r, 2, true)) return;
  r->semantic = semantic;
  r->cycle_operands = operands;
  // The record follows itself, so both IOPs run the same pair of routines.
  IOP_set_follow_on(IOP_Globals.current_instr_table, r->index, 2, r->index);
  IOP_set_follow_on(IOP_Globals.current_instr_table, r->index, 3, 0);
  IOP_set_follow_on(IOP_Globals.current_instr_table, r->index, 4, 0);
}

void IOP_crack_microcoded(const char* mnemonic, Semantic_Fn semantic, CycleOperands_Fn operands) {
  InstrInfo* r = Current(mnemonic);
  if (!r) return;
  // Microcode needs at least three IOPs, not an exact number, so CountFits cannot be used here.
  if (!IOP_Globals.iop_counts_forced && r->iops < 3) {
    WARNING(3, "%s has wrong num_iops: expect=%d, got=%d", r->mnemonic, 3, r->iops);
    IOP_mark_unsupported(r);
    return;
  }
  r->semantic = semantic;
  r->cycle_operands = operands;
  // 255 marks the record as microcoded and exempts it from the sweep for uncovered counts. It
  // stays in the saved cycle form, and since 255 is not below 3, the next crack accepts it.
  r->iops = 255;
  InstrInfo* t = IOP_Globals.current_instr_table;
  IOP_set_follow_on(t, r->index, 2, 0xFFFF);
  IOP_set_follow_on(t, r->index, 3, 0);
  IOP_set_follow_on(t, r->index, 4, 0);
}

// ---------------------------------------------------------------------------
// Counts and attributes.

void IOP_default_counts(CycleCoreConfig* config) {
  InstrInfo* t = config ? config->instr_table : nullptr;
  if (!t) return;
  const uint32_t count = TableCount();
  for (uint32_t i = 1; i < count; ++i) {
    if (t[i].iops == 0) t[i].iops = 1;
    if (t[i].throughput == 0) t[i].throughput = 1;
    // This overrides the table's counts, so an in-order pipeline starts with one IOP for each
    // record. It has to precede the derivation, which reads the counts.
    if (config->in_order_pipeline) t[i].iops = 1;
  }
  IOP_derive_attributes(config, t);
}

// The numbered steps build on each other, with later ones overriding earlier ones, so their order
// is part of the result.
void IOP_derive_attributes(CycleCoreConfig* c, InstrInfo* table) {
  if (!c || !table) return;
  static const char* const kOverflowForms[] = {"addeo", "subfeo", "addmeo", "subfmeo", "addzeo", "subfzeo"};
  Semantic_Fn overflow[6];
  // Records are recognised by the routine they hold, not by name, so others sharing the routine
  // count as the same form. A mnemonic that is not in the table gives null.
  for (int k = 0; k < 6; ++k) overflow[k] = SemanticOf(table, kOverflowForms[k]);
  const Semantic_Fn isync = SemanticOf(table, "isync");
  const Semantic_Fn mtxer = SemanticOf(table, "mtxer");
  const bool div_many_slots = std::popcount(static_cast<unsigned>(c->slot_mask[OPT_DIV])) > 1;
  const bool decode_one = c->insts_per_group * c->groups_per_cycle == 1;
  const uint32_t count = TableCount();
  for (uint32_t i = 1; i < count; ++i) {
    InstrInfo& r = table[i];
    // The work starts from the bits already present, so a second run adds to the first: 0x20000,
    // for example, is set below but not cleared.
    uint32_t a = r.attributes;
    const uint32_t cl = r.class_bits;
    const uint32_t t = r.optype;
    if (c->chicken_switch) a |= 0x1;                                                // 1
    if (!r.cycle_operands) {                                                        // 2
      IOP_mark_unsupported(&r);
      // The remaining steps are skipped, and the record keeps exactly the attributes just given to
      // it.
      continue;
    }
    if ((cl & 0x800) && !StartsWith(r.mnemonic, "mf") && !StartsWith(r.mnemonic, "mtxer") &&
        !StartsWith(r.mnemonic, "mtsr") && !StartsWith(r.mnemonic, "mtspr") && !StartsWith(r.mnemonic, "mtlr") &&
        !StartsWith(r.mnemonic, "mtctr"))
      a |= 0x1;                                                                     // 3
    if ((cl & 0x4000) && !StartsWith(r.mnemonic, "mf") && !StartsWith(r.mnemonic, "mtsr")) a |= 0x1;  // 4
    if (cl & 0x20000) a |= 0x30;                                                    // 5
    if (a & 0x1) a |= 0x4;                                                          // 6
    // This has to follow the step above: starting from 0x1, the value becomes 0x5 and then 0x35.
    if (a & 0x7) a |= 0x30;                                                         // 7
    if (!r.semantic) r.iops = 1;                                                    // 8
    bool overflow_form = false;                                                     // 9
    // The test for null matters: without it, a record with no semantic routine would match an
    // overflow form missing from the table.
    for (Semantic_Fn f : overflow) overflow_form = overflow_form || (f && r.semantic == f);
    // The overflow forms keep their two IOPs even with cracking turned off.
    if (c->no_cracking && r.iops == 2 && !overflow_form) r.iops = 1;
    if (r.iops == 0) r.iops = 1;
    if ((cl & 0x800) && (a & 0x1)) a |= 0x30;                                       // 10
    // Takes back a bit that earlier steps may have set, so 0x35 becomes 0x15.
    if (cl & 0x2) a &= ~0x20u;                                                      // 11
    if (t == OPT_CR && !c->cr_start_group) a &= ~0x10u;                             // 12
    if (t == OPT_DIV && div_many_slots) a &= ~0x10u;
    // Placed after the clearing steps so that 0x8 brings both bits back whatever they removed.
    if (a & 0x8) a |= 0x30;                                                         // 13
    if (r.iops == 2 && c->cracked_start_group) a |= 0x10;                           // 14
    if (r.iops > 2) {
      a |= 0x10;
      if (c->microcode_private_group) a |= 0x20;
      // More than three IOPs adds 0x20000, microcoded records with their 255 included; records
      // running mtxer's routine are left out.
      if (r.iops > 3 && r.semantic != mtxer) a |= 0x20000;
    }
    // With one instruction decoded per cycle the grouping bits are dropped, including those set
    // for cracked and microcoded records, so this must come after steps 13 and 14.
    if (decode_one) a &= ~0x30u;                                                    // 15
    if (t == OPT_MULT || (isync && r.semantic == isync)) a &= ~0x2000u;             // 16
    else a |= 0x2000;
    // For OPT_FX the time decides: more than 1 sets the bit. Other op types go by type alone,
    // whatever their time.
    if (t != OPT_FX) {                                                              // 17
      if (t == OPT_MULT || t == OPT_DIV || t == OPT_FDIV || t == OPT_FSQRT) a |= 0x4000;
      else a &= ~0x4000u;
    } else if (r.throughput > 1) {
      a |= 0x4000;
    } else {
      a &= ~0x4000u;
    }
    if (r.semantic == semantic_mfspr || r.semantic == micro_mfxer_field || r.semantic == semantic_mfxer_add ||
        t == OPT_FDIV)                                                              // 18
      a |= 0x8000;
    else
      a &= ~0x8000u;
    r.attributes = a;
  }
}

// ---------------------------------------------------------------------------
// Crack and uncrack.

void IOP_set_crack_mode(CycleCoreConfig* config, int core, int crack) {
  if (!config || !config->instr_table || core != config->owner) return;
  // A table that is not private is switched by owner 0 alone, so other cores cannot crack or
  // uncrack it under its feet.
  if (config->owner != 0 && !config->private_ii_table) return;
  IOP_Globals.current_instr_table = config->instr_table;
  if (crack)
    IOP_crack_instr_table(config);
  else
    IOP_uncrack_instr_table(config);
  // With the pointer cleared, a helper called outside a switch finds no record and changes
  // nothing.
  IOP_Globals.current_instr_table = nullptr;
}

void IOP_crack_instr_table(CycleCoreConfig* c) {
  InstrInfo* t = IOP_Globals.current_instr_table;
  // A second request has to stop here, or the times would be multiplied twice.
  if (!t || IOP_table_cracked(t)) return;
  const uint32_t count = TableCount();
  {
    TableSide& side = Side(t);
    // The functional form is saved once, before anything below changes the table. The core's own
    // values exist from the first uncrack on and are put back from then on.
    if (side.functional.empty()) SaveForm(t, side.functional);
    if (!side.cycle.empty()) LoadForm(t, side.cycle, false);
  }
  // The records whose IOPs the cracking table gives: any other record of
  // more than two IOPs would reach decode with nothing to run them by.
  std::vector<bool> cracked(count, false);
  CycleCore_attach_operand_routines(t, count);

  if (InstrInfo* nop = Current("nop")) {                                   // 1
    nop->semantic = IOP_nop_semantic;
    nop->cycle_operands = operands_none;
    IOP_Globals.nop_instr = nop;
  }
  IOP_Globals.emask_instr = Current("emask");                              // 2
  if (IOP_Globals.emask_instr && !c->emask_support_on) {
    IOP_Globals.emask_instr->attributes = 0x20;
    IOP_Globals.emask_instr->optype = OPT_BR;
  }

  // Read before the loop, because a row may change the count of addc. and so flip the condition
  // halfway through.
  const bool addc3 = AddcIs3(t);                                           // 3
  for (const IOPCrackRow& row : kCrackRows) {
    if (!IOP_row_applies(row, c, addc3)) continue;
    const char* m = row.mnemonic;
    switch (row.kind) {
      case IOP_CRACK_OPERANDS: IOP_crack_operands(m, row.operands, row.next[0]); break;
      case IOP_CRACK_CRACK2: IOP_crack2(m, row.first, row.next[0]); break;
      case IOP_CRACK_CRACK2_CHECKED: IOP_crack2_checked(m, row.first, row.next[0]); break;
      case IOP_CRACK_CRINS: IOP_crack_crins(m); break;
      case IOP_CRACK_WITH: IOP_crack_with(m, row.semantic, row.operands, row.next[0], row.next[1]); break;
      case IOP_CRACK_CRACK3: IOP_crack3(m, row.first, row.next[0], row.next[1]); break;
      case IOP_CRACK_CRACK3_CHECKED: IOP_crack3_checked(m, row.first, row.next[0], row.next[1]); break;
      case IOP_CRACK_CRACK4: IOP_crack4(m, row.first, row.next[0], row.next[1], row.next[2]); break;
      case IOP_CRACK_CRACK4_CHECKED:
        IOP_crack4_checked(m, row.first, row.next[0], row.next[1], row.next[2]);
        break;
      case IOP_CRACK_MICROCODED: IOP_crack_microcoded(m, row.semantic, row.operands); break;
      case IOP_CRACK_ROUTINES: InstrTable_set_routines(m, row.semantic, row.operands); break;
      case IOP_CRACK_OPTYPE_FX: InstrTable_set_optype(m, OPT_FX); break;
    }
    // A record counts as covered once a row applies to it, whether or not the helper accepted its
    // count. Names not in the table give 0 and are passed over.
    if (const uint32_t i = InstrTable_index(t, m)) cracked[i] = true;
  }
  for (uint32_t i = 1; i < count; ++i) {
    InstrInfo& r = t[i];
    // One or two IOPs need no row, and 255 belongs to the microcoded records; an uncovered count
    // of 4, say, is reported and made unsupported.
    if (cracked[i] || r.iops <= 2 || r.iops == 255) continue;
    WARNING(3, "%s has wrong num_iops: expect=%d, got=%d", r.mnemonic, 1, r.iops);
    IOP_mark_unsupported(&r);
  }

  // Forcing may have changed the counts that the attributes depend on. This has to run before the
  // scaling, or a time of 1 scaled by 4 would look like a long operation.
  if (IOP_Globals.iop_counts_forced) IOP_derive_attributes(c, t);         // 4

  if (c->td_scaling > 1)                                                   // 5
    for (uint32_t i = 1; i < count; ++i) t[i].throughput *= c->td_scaling;

  if (c->fx_st_take_iq_slot || c->fp_st_take_iq_slot) {                   // 6
    const uint16_t st_data = static_cast<uint16_t>(InstrTable_index(t, "st_data"));
    const uint16_t st_fpdata = static_cast<uint16_t>(InstrTable_index(t, "st_fpdata"));
    const uint16_t st_vmdata = static_cast<uint16_t>(InstrTable_index(t, "st_vmdata"));
    const uint16_t st_vsdata = static_cast<uint16_t>(InstrTable_index(t, "st_vsdata"));
    for (uint32_t i = 1; i < count; ++i) {
      const InstrInfo& r = t[i];
      // Only records with either of these class bits and one or two IOPs qualify, so the data IOP
      // lands in slot 2 or 3.
      if (!(r.class_bits & (0x1000u | 0x800000u)) || (r.iops != 1 && r.iops != 2)) continue;
      // The first matching class wins: 0x8000000 is tested before the 0x40000 and 0x8000 pair, and
      // 0x40 comes last, with st_data for the rest.
      uint16_t data = st_data;
      if (r.class_bits & 0x8000000u)
        data = st_vsdata;
      else if (r.class_bits & (0x40000u | 0x8000u))
        data = st_vmdata;
      else if (r.class_bits & 0x40u)
        data = st_fpdata;
      // The data record goes in the slot after the record's last IOP: a count of 1 fills slot 2
      // and a count of 2 fills slot 3. The count itself is not raised.
      IOP_set_follow_on(t, i, r.iops + 1, data);
    }
  }

  // The level is kept so that uncracking can restore it; until then the flag stays at 0 unless
  // something else sets it.
  IOP_Globals.saved_helpful_level = static_cast<uint32_t>(DebugFlag_Get(DEBUG_HELPFUL));  // 7
  DebugFlag_Set(DEBUG_HELPFUL, 0);
  Side(t).cracked = true;
}

void IOP_uncrack_instr_table(CycleCoreConfig* c) {
  InstrInfo* t = IOP_Globals.current_instr_table;
  if (!t || !IOP_table_cracked(t)) return;
  if (const InstrInfo* s = Static("nop")) {
    InstrTable_restore_routines("nop", s->semantic, s->cycle_operands);
    IOP_Globals.nop_instr = Current("nop");
  }
  for (const IOPCrackRow& row : kCrackRows) {
    // Both carry-form choices name the same records.
    const bool carry = row.when == IOP_WHEN_ADDC_NOT3 || row.when == IOP_WHEN_ADDC_IS3;
    // addc. may have changed while cracking, so its condition cannot be repeated here and the
    // carry rows are undone regardless. The false passed in is not consulted for the others.
    if (!carry && !IOP_row_applies(row, c, false)) continue;
    if (row.kind == IOP_CRACK_OPTYPE_FX) {
      // Changes the op type back before the core's values are saved; the next crack applies the
      // row again.
      InstrTable_set_optype(row.mnemonic, OPT_LOAD);
      continue;
    }
    const InstrInfo* s = Static(row.mnemonic);
    if (!s) continue;
    // The microcoded records and mtxer keep the operand routine they were
    // given.
    const bool keep = row.kind == IOP_CRACK_MICROCODED || strcmp(row.mnemonic, "mtxer") == 0;
    // This also clears the follow-on slots of the record.
    InstrTable_restore_routines(row.mnemonic, s->semantic, keep ? nullptr : s->cycle_operands);
  }
  const uint32_t count = TableCount();
  // Undone before the core's values are saved, since the next crack scales them again: a time of 3
  // scaled by 4 goes from 12 back to 3, where skipping this would lead to 48.
  if (c->td_scaling > 1)
    for (uint32_t i = 1; i < count; ++i) t[i].throughput /= c->td_scaling;
  DebugFlag_Set(DEBUG_HELPFUL, static_cast<int>(IOP_Globals.saved_helpful_level));
  TableSide& side = Side(t);
  // The core's values must be saved before the functional ones are loaded over them; in the other
  // order both forms would hold the functional values.
  SaveForm(t, side.cycle);
  if (!side.functional.empty()) LoadForm(t, side.functional, true);
  side.cracked = false;
}
