// Translation-structure commands. The handlers parse their words, check
// indices against the structures of the selected processor or thread, and
// read or write the records of the TLB, SLB and ERAT modules; the listings
// and text forms are the ones the structures' own users see.
#include "common/tcl/commands/translation_cmds.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/translation/erat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/tlb.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

ThreadState* Need_Thread(SimCmdSelection* sel) {
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (!t) WARNING(2, "Need to define a thread");
  return t;
}

ProcessorState* Need_Processor(SimCmdSelection* sel) {
  ProcessorState* p = SimCmdSelection_GetCpu(sel);
  if (!p) WARNING(2, "Need to define a CPU");
  return p;
}

TLB_Struct* Need_TLB(SimCmdSelection* sel) {
  ProcessorState* p = Need_Processor(sel);
  return p ? p->tlb : nullptr;
}

// An index, row or column: the integer parse (a bad word warns and reads as 0).
int64_t Int_Word(const char* word) {
  int ok = 0;
  return static_cast<int64_t>(Parse_Int(word, &ok));
}

// A value that must use the whole word: unsigned 64-bit in C notation.
bool Whole_U64(const char* word, uint64_t* value) {
  *value = 0;
  if (!word || !*word) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(word, &end, 0);
  return *end == '\0' && errno != ERANGE;
}

// ---- TLB helpers.

bool TLB_Index(Tcl_Interp* interp, TLB_Struct* tlb, const char* path, const char* word, int* index) {
  const int64_t n = Int_Word(word);
  if (n < 0 || n >= tlb->entries) {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid tlb index found:%s", path, word);
    return false;
  }
  *index = static_cast<int>(n);
  return true;
}

// Rewrites entry `index` from a V and an R word through the TLB's add-entry
// operation, as a software write does.
int Rewrite_TLB_Entry(Tcl_Interp* interp, TLB_Struct* tlb, int index, uint64_t value, uint64_t v, uint64_t r) {
  const uint64_t ea = (v >> 4) << 12;
  const int32_t lpid = static_cast<int32_t>((r >> 56) & 31);
  const int large = ((v & PTE_UPPER_L) && (r & 0x1000)) ? 1 : 0;
  const PTE pte{v, r};
  TLB_Add_Entry(tlb, index, &pte, ea, lpid, 12, 28, large);
  SimCmd_AppendResult(interp, "0x%016llX for index %d, ea = 0x%016llX, L=%d, lpid=%d", static_cast<ull>(value), index,
                      static_cast<ull>(ea), (v & PTE_UPPER_L) ? 1 : 0, lpid);
  return TCL_OK;
}

// ---- SLB helpers.

bool SLB_Index(Tcl_Interp* interp, ThreadState* t, const char* path, const char* word, int* index) {
  const int64_t n = Int_Word(word);
  if (n < 0 || n >= t->slb_count || !t->slb) {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid slb index found: %s (slb_index=%d)", path, word,
                        static_cast<int>(n));
    return false;
  }
  *index = static_cast<int>(n);
  return true;
}

// ---- ERAT helpers.

// The selected thread's ERAT of a side, with the row (and column) checked.
ERAT_Struct* ERAT_Checked(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], bool fetch,
                          bool with_column, int* row, int* column) {
  ThreadState* t = Need_Thread(sel);
  if (!t) return nullptr;
  ERAT_Struct* erat = ERAT_For_Thread(t, fetch ? MEM_ACCESS_FETCH : MEM_ACCESS_LOAD);
  const char* side = fetch ? "ierat" : "derat";
  if (!erat) {
    SimCmd_AppendResult(interp, "Error: (%s): Invalid %s row:%s", argv[0], side, argc > 1 ? argv[1] : "");
    return nullptr;
  }
  const int64_t r = Int_Word(argv[1]);
  if (r < 0 || r >= erat->rows) {
    SimCmd_AppendResult(interp, "Error: (%s): Invalid %s row:%s", argv[0], side, argv[1]);
    return nullptr;
  }
  *row = static_cast<int>(r);
  if (with_column) {
    const int64_t c = Int_Word(argv[2]);
    if (c < 0 || c >= erat->columns) {
      SimCmd_AppendResult(interp, "Error: (%s): Invalid %s col:%s", argv[0], side, argv[2]);
      return nullptr;
    }
    *column = static_cast<int>(c);
  }
  return erat;
}

// The text form of an entry: the 14 fields of the filling access (the
// access record's EA page, length, alignment unit, kind, reservation class,
// RA, VSID, WIMG, replacement class, protection code, translation source,
// page-size code, spare byte and page shift), then the ERAT's own: fill
// time, page shift, mapping shift, fill kind and thread.
int Display_Entry(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], bool fetch) {
  int row = 0, column = 0;
  ERAT_Struct* erat = ERAT_Checked(sel, interp, argc, argv, fetch, true, &row, &column);
  if (!erat) return TCL_ERROR;
  const ERAT_Entry& e = erat->entries[static_cast<size_t>(row) * static_cast<size_t>(erat->columns) + column];
  const MemAccess& a = e.access;
  SimCmd_AppendResult(interp,
                      "0x%016llX,%d,%d,%d,%hd,0x%016llX,0x%016llX,%d,%d,%hd,%d,%hhd,%u,%d,%lu,%hd,%hd,%d,%u",
                      static_cast<ull>(a.ea), a.length, a.align_unit, a.kind, static_cast<short>(a.resv_class),
                      static_cast<ull>(a.ra), static_cast<ull>(a.vsid), static_cast<int>(a.wimg),
                      static_cast<int>(a.ac_attrs), static_cast<short>(a.prot), static_cast<int>(a.xlate_source),
                      static_cast<signed char>(a.large_page), static_cast<unsigned>(a.entry_byte),
                      static_cast<int>(a.page_shift), static_cast<unsigned long>(e.last_use),
                      static_cast<short>(e.page_shift), static_cast<short>(e.mapping_shift), e.fill_kind,
                      static_cast<unsigned>(e.thread));
  return TCL_OK;
}

// Reads the text form back; the fields the text does not supply keep their
// values, every field is stored at its own width.
int Set_Entry(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], bool fetch) {
  int row = 0, column = 0;
  ERAT_Struct* erat = ERAT_Checked(sel, interp, argc, argv, fetch, true, &row, &column);
  if (!erat) return TCL_ERROR;
  ERAT_Entry& e = erat->entries[static_cast<size_t>(row) * static_cast<size_t>(erat->columns) + column];
  MemAccess& a = e.access;
  unsigned long long ea = a.ea, ra = a.ra, vsid = a.vsid;
  int length = a.length, unit = a.align_unit, kind = a.kind, resv = a.resv_class, wimg = static_cast<int>(a.wimg);
  int ac = static_cast<int>(a.ac_attrs), prot = a.prot, source = static_cast<int>(a.xlate_source);
  int large = a.large_page, spare = a.entry_byte, shift = a.page_shift;
  unsigned long last_use = e.last_use;
  short page_shift = static_cast<short>(e.page_shift), mapping_shift = static_cast<short>(e.mapping_shift);
  int fill_kind = e.fill_kind;
  unsigned thread = e.thread;
  sscanf(argv[3], "0x%16llX,%d,%d,%d,%d,0x%16llX,0x%16llX,%d,%d,%d,%d,%d,%d,%d,%lu,%hd,%hd,%d,%u", &ea, &length, &unit,
         &kind, &resv, &ra, &vsid, &wimg, &ac, &prot, &source, &large, &spare, &shift, &last_use, &page_shift,
         &mapping_shift, &fill_kind, &thread);
  a.ea = ea;
  a.length = static_cast<int16_t>(length);
  a.align_unit = static_cast<int16_t>(unit);
  a.kind = static_cast<uint16_t>(kind);
  a.resv_class = static_cast<uint16_t>(resv);
  a.ra = ra;
  a.vsid = vsid;
  a.wimg = static_cast<uint32_t>(wimg);
  a.ac_attrs = static_cast<uint32_t>(ac);
  a.prot = static_cast<uint8_t>(prot);
  a.xlate_source = static_cast<uint32_t>(source);
  a.large_page = static_cast<uint8_t>(large);
  a.entry_byte = static_cast<uint8_t>(spare);
  a.page_shift = static_cast<uint8_t>(shift);
  e.last_use = last_use;
  e.page_shift = static_cast<uint16_t>(page_shift);
  e.mapping_shift = static_cast<uint16_t>(mapping_shift);
  e.fill_kind = static_cast<uint16_t>(fill_kind);
  e.thread = static_cast<uint16_t>(thread);
  return TCL_OK;
}

int Display_Count(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], bool fetch) {
  int row = 0;
  ERAT_Struct* erat = ERAT_Checked(sel, interp, argc, argv, fetch, false, &row, nullptr);
  if (!erat) return TCL_ERROR;
  SimCmd_AppendResult(interp, "0x%08X", static_cast<unsigned>(erat->row_counts[row]));
  return TCL_OK;
}

int Set_Count(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], bool fetch) {
  int row = 0;
  ERAT_Struct* erat = ERAT_Checked(sel, interp, argc, argv, fetch, false, &row, nullptr);
  if (!erat) return TCL_ERROR;
  unsigned count = static_cast<unsigned>(erat->row_counts[row]);
  sscanf(argv[2], "0x%8X", &count);
  erat->row_counts[row] = static_cast<int32_t>(count);
  return TCL_OK;
}

// ---- Pattern walks.

// 1 match, 0 no match, -1 a bad pattern (the message is in the result).
int Matches(Tcl_Interp* interp, const char* name, const char* pattern) {
  if (!name) return 0;
  return Tcl_RegExpMatch(interp, name, pattern);
}

template <typename Fn>
int For_Matching_TLBs(SimCmdSelection* sel, Tcl_Interp* interp, const char* pattern, Fn fn) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  const int count = m ? Machine_NumProcessors(m) : 0;
  for (int n = 0; n < count; ++n) {
    ProcessorState* p = Machine_GetProcessor(m, n);
    if (!p || !p->tlb) continue;
    const int match = Matches(interp, p->tlb->name, pattern);
    if (match < 0) return TCL_ERROR;
    if (match) fn(p->tlb);
  }
  return TCL_OK;
}

template <typename Fn>
int For_Matching_ERATs(SimCmdSelection* sel, Tcl_Interp* interp, const char* pattern, Fn fn) {
  ProcessorState* p = Need_Processor(sel);
  if (!p) return TCL_ERROR;
  for (int side = 1; side >= 0; --side) {  // every I-ERAT first, then every D-ERAT
    const uint32_t count = side ? p->iERAT_count : p->dERAT_count;
    for (uint32_t k = 0; k < count; ++k) {
      ERAT_Struct* erat = ERAT_At_Index(p, side, k);
      if (!erat || !erat->name) continue;
      const int match = Matches(interp, erat->name, pattern);
      if (match < 0) return TCL_ERROR;
      if (match) fn(erat);
    }
  }
  return TCL_OK;
}

// The trigger descriptors of both structures have the same two fields.
template <typename Desc>
void Trigger_Set(Desc*& trigger, const char* tag, const char* procedure) {
  if (!trigger) trigger = static_cast<Desc*>(Tracked_Calloc(sizeof(Desc), sizeof(Desc), tag, __FILE__, __LINE__));
  if (trigger->procedure) Tracked_Free(trigger->procedure, __FILE__, __LINE__);
  trigger->procedure = Tracked_Strdup(procedure, __FILE__, __LINE__);
  trigger->enabled = 1;
}

template <typename Desc>
void Trigger_Clear(Desc* trigger) {
  if (!trigger) return;
  if (trigger->procedure) Tracked_Free(trigger->procedure, __FILE__, __LINE__);
  trigger->procedure = nullptr;
  trigger->enabled = 0;
}

template <typename Desc>
void Trigger_Append(Tcl_Obj* list, const char* name, const Desc* trigger) {
  if (!trigger) return;
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
  Tcl_Obj* info = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(nullptr, info, Tcl_NewStringObj("enable", -1));
  Tcl_ListObjAppendElement(nullptr, info, Tcl_NewIntObj(trigger->enabled ? 1 : 0));
  Tcl_ListObjAppendElement(nullptr, info, Tcl_NewStringObj("proc", -1));
  Tcl_ListObjAppendElement(nullptr, info, Tcl_NewStringObj(trigger->procedure ? trigger->procedure : "none", -1));
  Tcl_ListObjAppendElement(nullptr, list, info);
}

Tcl_Obj* Hex(uint64_t value, int digits) {
  char text[32];
  snprintf(text, sizeof text, digits == 8 ? "0x%08llX" : "0x%016llX", static_cast<ull>(value));
  return Tcl_NewStringObj(text, -1);
}

void Append_Pair(Tcl_Obj* list, const char* key, Tcl_Obj* value) {
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(key, -1));
  Tcl_ListObjAppendElement(nullptr, list, value);
}

Tcl_Obj* PTE_Pair(uint64_t upper, uint64_t lower) {
  Tcl_Obj* pte = Tcl_NewListObj(0, nullptr);
  Append_Pair(pte, "0", Hex(upper, 16));
  Append_Pair(pte, "1", Hex(lower, 16));
  return pte;
}

// The listings outgrow the formatted appends; the list's text goes in whole.
void Append_Result_List(Tcl_Interp* interp, Tcl_Obj* list) {
  Tcl_IncrRefCount(list);
  Tcl_AppendResult(interp, Tcl_GetString(list), static_cast<char*>(nullptr));
  Tcl_DecrRefCount(list);
}

}  // namespace

// ---------------------------------------------------------------------------
// TLB.

int PPC_DisplayTLBCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  TLB_Struct* tlb = Need_TLB(sel);
  if (!tlb) return TCL_ERROR;
  return TLB_Display(tlb, interp, argv[1]);
}

int PPC_DisplayTLBEntryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  TLB_Struct* tlb = Need_TLB(sel);
  int n = 0;
  if (!tlb || !TLB_Index(interp, tlb, argv[0], argv[1], &n)) return TCL_ERROR;
  const TLB_ENTRY_t& e = tlb->entry[n];
  SimCmd_AppendResult(interp, "%d,0x%016llX,%u,0x%016llX,0x%016llX,%u", static_cast<int>(e.valid),
                      static_cast<ull>(e.tag), static_cast<unsigned>(e.lpid), static_cast<ull>(e.pte_upper),
                      static_cast<ull>(e.pte_lower), e.stamp);
  return TCL_OK;
}

int PPC_SetTLBEntryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  TLB_Struct* tlb = Need_TLB(sel);
  int n = 0;
  if (!tlb || !TLB_Index(interp, tlb, argv[0], argv[1], &n)) return TCL_ERROR;
  TLB_ENTRY_t& e = tlb->entry[n];
  int valid = static_cast<int>(e.valid);
  unsigned long long tag = e.tag, upper = e.pte_upper, lower = e.pte_lower;
  unsigned lpid = static_cast<unsigned>(e.lpid), stamp = e.stamp;
  sscanf(argv[2], "%d,0x%16llX,%u,0x%16llX,0x%16llX,%u", &valid, &tag, &lpid, &upper, &lower, &stamp);
  e.valid = static_cast<uint32_t>(valid);
  e.tag = tag;
  e.lpid = static_cast<int32_t>(lpid);
  e.pte_upper = upper;
  e.pte_lower = lower;
  e.stamp = stamp;
  return TCL_OK;
}

int PPC_DisplayTLBVCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  TLB_Struct* tlb = Need_TLB(sel);
  int n = 0;
  if (!tlb || !TLB_Index(interp, tlb, argv[0], argv[1], &n)) return TCL_ERROR;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(tlb->entry[n].pte_upper));
  return TCL_OK;
}

int PPC_DisplayTLBRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  TLB_Struct* tlb = Need_TLB(sel);
  int n = 0;
  if (!tlb || !TLB_Index(interp, tlb, argv[0], argv[1], &n)) return TCL_ERROR;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(tlb->entry[n].pte_lower));
  return TCL_OK;
}

int PPC_SetTLBVCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t value = 0;
  if (!Whole_U64(argv[2], &value)) {
    SimCmd_AppendResult(interp, "set tlbv: error reading value");
    return TCL_ERROR;
  }
  TLB_Struct* tlb = Need_TLB(sel);
  int n = 0;
  if (!tlb || !TLB_Index(interp, tlb, argv[0], argv[1], &n)) return TCL_ERROR;
  return Rewrite_TLB_Entry(interp, tlb, n, value, value, tlb->entry[n].pte_lower);
}

int PPC_SetTLBRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t value = 0;
  if (!Whole_U64(argv[2], &value)) {
    SimCmd_AppendResult(interp, "set tlbr: error reading value");
    return TCL_ERROR;
  }
  TLB_Struct* tlb = Need_TLB(sel);
  int n = 0;
  if (!tlb || !TLB_Index(interp, tlb, argv[0], argv[1], &n)) return TCL_ERROR;
  return Rewrite_TLB_Entry(interp, tlb, n, value, tlb->entry[n].pte_upper, value);
}

int PPC_DisplayTLBInfoCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  TLB_Struct* tlb = Need_TLB(sel);
  if (!tlb) return TCL_ERROR;
  SimCmd_AppendResult(interp, "0x%08X,%d", tlb->stamp_counter, tlb->rotating_pointer);
  return TCL_OK;
}

int PPC_SetTLBInfoCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  TLB_Struct* tlb = Need_TLB(sel);
  if (!tlb) return TCL_ERROR;
  unsigned counter = tlb->stamp_counter;
  int pointer = tlb->rotating_pointer;
  sscanf(argv[1], "0x%8X,%d", &counter, &pointer);
  tlb->stamp_counter = counter;
  tlb->rotating_pointer = pointer;
  return TCL_OK;
}

int PPC_DisplayTLBRegsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ThreadState* t = Need_Thread(sel);
  if (!t) return TCL_ERROR;
  ProcessorState* p = t->processor;
  const uint64_t hint = Reg64_Get(&t->TLB_index_hint, "TLB_index_hint");
  SimCmd_AppendResult(interp, "0x%016llX, 0x%016llX, 0x%016llX, 0x%016llX", static_cast<ull>(p->TLB_index),
                      static_cast<ull>(p->TLB_vpn), static_cast<ull>(p->TLB_rpn), static_cast<ull>(hint));
  return TCL_OK;
}

int PPC_SetTLBRegsCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  ThreadState* t = Need_Thread(sel);
  if (!t) return TCL_ERROR;
  ProcessorState* p = t->processor;
  p->TLB_index = static_cast<uint64_t>(Int_Word(argv[1]));
  p->TLB_vpn = static_cast<uint64_t>(Int_Word(argv[2]));
  p->TLB_rpn = static_cast<uint64_t>(Int_Word(argv[3]));
  const uint64_t hint = static_cast<uint64_t>(Int_Word(argv[4])) & Reg64_Mask(&t->TLB_index_hint);
  Reg64_Set(&t->TLB_index_hint, "TLB_index_hint", hint);
  t->TLB_index_hint.valid = 1;
  return TCL_OK;
}

int PPC_DisplayTLBRMTCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ProcessorState* p = Need_Processor(sel);
  if (!p) return TCL_ERROR;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(p->TLB_RMT));
  return TCL_OK;
}

int PPC_SetTLBRMTCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  ProcessorState* p = Need_Processor(sel);
  if (!p) return TCL_ERROR;
  p->TLB_RMT = static_cast<uint64_t>(Int_Word(argv[1]));
  return PPC_DisplayTLBRMTCmd(sel, interp, argc, argv);
}

// ---------------------------------------------------------------------------
// SLB.

int PPC_DisplaySLBCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = Need_Thread(sel);
  if (!t) return TCL_ERROR;
  const char* which = argv[1];
  const bool all = strcmp(which, "all") == 0;
  const bool valid_only = strcmp(which, "valid") == 0;
  int only = -1;
  if (!all && !valid_only) {
    const int64_t n = Int_Word(which);
    if (n < 0 || n >= t->slb_count) {
      SimCmd_AppendResult(interp, "Error: (%s) : Invalid SLB number found:%s", argv[0], which);
      return TCL_ERROR;
    }
    only = static_cast<int>(n);
  }
  SimCmd_AppendResult(interp, " #        VSID              ESID         Ks Kp N  L  C  V  LP\n");
  for (int i = 0; t->slb && i < t->slb_count; ++i) {
    const SLB_Entry& e = t->slb[i];
    if ((only >= 0 && i != only) || (valid_only && !e.valid)) continue;
    SimCmd_AppendResult(interp, "%2d 0x%016llX 0x%016llX %d  %d  %d  %d  %d  %d  %d\n", i,
                        static_cast<ull>(e.vsid_field), static_cast<ull>(e.esid), e.Ks, e.Kp, e.N, e.L, e.C, e.valid,
                        e.LP);
  }
  return TCL_OK;
}

int PPC_DisplaySLBECmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = Need_Thread(sel);
  int n = 0;
  if (!t || !SLB_Index(interp, t, argv[0], argv[1], &n)) return TCL_ERROR;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(t->slb[n].esid_word.value));
  return TCL_OK;
}

int PPC_DisplaySLBVCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = Need_Thread(sel);
  int n = 0;
  if (!t || !SLB_Index(interp, t, argv[0], argv[1], &n)) return TCL_ERROR;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(t->slb[n].vsid_word.value));
  return TCL_OK;
}

int PPC_DisplaySLBEntryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = Need_Thread(sel);
  int n = 0;
  if (!t || !SLB_Index(interp, t, argv[0], argv[1], &n)) return TCL_ERROR;
  SimCmd_AppendResult(interp, "0x%016llX 0x%016llX", static_cast<ull>(t->slb[n].esid_word.value),
                      static_cast<ull>(t->slb[n].vsid_word.value));
  return TCL_OK;
}

int PPC_ExplainSLBEntryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = Need_Thread(sel);
  int n = 0;
  if (!t || !SLB_Index(interp, t, argv[0], argv[1], &n)) return TCL_ERROR;
  const SLB_Entry& e = t->slb[n];
  SimCmd_AppendResult(interp, "0x%016llX # esid=0x%016llX, V=%d\n", static_cast<ull>(e.esid_word.value),
                      static_cast<ull>(e.esid), e.valid);
  SimCmd_AppendResult(interp, "0x%016llX # vsid=0x%016llX, Ks=%d, Kp=%d, N=%d, L=%d, class=%d, LP=%d, B=%d",
                      static_cast<ull>(e.vsid_word.value), static_cast<ull>(e.vsid_field), e.Ks, e.Kp, e.N, e.L, e.C,
                      e.LP, 0);
  return TCL_OK;
}

int PPC_SetSLBECmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t value = 0;
  if (!Whole_U64(argv[2], &value)) {
    SimCmd_AppendResult(interp, "set slbe: error reading value");
    return TCL_ERROR;
  }
  ThreadState* t = Need_Thread(sel);
  int n = 0;
  if (!t || !SLB_Index(interp, t, argv[0], argv[1], &n)) return TCL_ERROR;
  SetSLB_E(t, n, &value, nullptr);
  SimCmd_AppendResult(interp, "%s", argv[2]);
  return TCL_OK;
}

int PPC_SetSLBVCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t value = 0;
  if (!Whole_U64(argv[2], &value)) {
    SimCmd_AppendResult(interp, "set slbv: error reading value");
    return TCL_ERROR;
  }
  ThreadState* t = Need_Thread(sel);
  int n = 0;
  if (!t || !SLB_Index(interp, t, argv[0], argv[1], &n)) return TCL_ERROR;
  SetSLB_V(t, n, &value, nullptr);
  SimCmd_AppendResult(interp, "%s", argv[2]);
  return TCL_OK;
}

int PPC_SetSLBEntryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = Need_Thread(sel);
  int n = 0;
  if (!t || !SLB_Index(interp, t, argv[0], argv[1], &n)) return TCL_ERROR;
  const uint64_t e_value = static_cast<uint64_t>(Int_Word(argv[2]));
  const uint64_t v_value = static_cast<uint64_t>(Int_Word(argv[3]));
  SLB_Request_Init(&t->slb[n], t);
  SetSLB_E(t, n, &e_value, nullptr);
  SetSLB_V(t, n, &v_value, nullptr);
  return TCL_OK;
}

// ---------------------------------------------------------------------------
// ERATs and effective-address maps.

int PPC_DisplayDERATECmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Display_Entry(sel, interp, argc, argv, false);
}
int PPC_DisplayIERATECmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Display_Entry(sel, interp, argc, argv, true);
}
int PPC_SetDERATECmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Set_Entry(sel, interp, argc, argv, false);
}
int PPC_SetIERATECmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Set_Entry(sel, interp, argc, argv, true);
}
int PPC_DisplayDERATCCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Display_Count(sel, interp, argc, argv, false);
}
int PPC_DisplayIERATCCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Display_Count(sel, interp, argc, argv, true);
}
int PPC_SetDERATCCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Set_Count(sel, interp, argc, argv, false);
}
int PPC_SetIERATCCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Set_Count(sel, interp, argc, argv, true);
}

int EMAT_Set_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  if (!Str_NCaseEqual(argv[1], "reset", 5)) return TCL_OK;
  ThreadState* t = Need_Thread(sel);
  if (!t) return TCL_ERROR;
  EMAT_INVALIDATE_ALL(t, 0, "tcl");
  return TCL_OK;
}

// ---------------------------------------------------------------------------
// The TLB and ERAT tables and their triggers.

int TLB_DisplayMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(result);
  const int status = For_Matching_TLBs(sel, interp, argv[1], [&](TLB_Struct* tlb) {
    const int classes = tlb->entries >> tlb->log2_associativity;
    Tcl_Obj* contents = Tcl_NewListObj(0, nullptr);
    for (int g = 0; g < tlb->associativity; ++g) {
      Tcl_Obj* group = Tcl_NewListObj(0, nullptr);
      for (int i = 0; i < classes; ++i) {
        const TLB_ENTRY_t& e = tlb->entry[g * classes + i];
        if (!e.valid) continue;
        Tcl_Obj* info = Tcl_NewListObj(0, nullptr);
        Append_Pair(info, "valid", Tcl_NewIntObj(static_cast<int>(e.valid)));
        Append_Pair(info, "tag", Hex(e.tag, 16));
        Append_Pair(info, "lpidr", Hex(static_cast<uint32_t>(e.lpid), 8));
        Append_Pair(info, "pte", PTE_Pair(e.pte_upper, e.pte_lower));
        Append_Pair(info, "access", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(e.stamp)));
        Tcl_ListObjAppendElement(nullptr, group, Tcl_NewIntObj(i));
        Tcl_ListObjAppendElement(nullptr, group, info);
      }
      int length = 0;
      Tcl_ListObjLength(nullptr, group, &length);
      if (length == 0) {
        Tcl_DecrRefCount(group);
        continue;
      }
      Tcl_ListObjAppendElement(nullptr, contents, Tcl_NewIntObj(g));
      Tcl_ListObjAppendElement(nullptr, contents, group);
    }
    Tcl_ListObjAppendElement(nullptr, result, Tcl_NewStringObj(tlb->name, -1));
    Tcl_ListObjAppendElement(nullptr, result, contents);
  });
  if (status == TCL_OK) Append_Result_List(interp, result);
  Tcl_DecrRefCount(result);
  return status;
}

int TLB_TriggerListMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(result);
  const int status =
      For_Matching_TLBs(sel, interp, argv[1], [&](TLB_Struct* tlb) { Trigger_Append(result, tlb->name, tlb->trigger); });
  if (status == TCL_OK) Append_Result_List(interp, result);
  Tcl_DecrRefCount(result);
  return status;
}

int TLB_TriggerSetMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const char* procedure = argv[2];
  return For_Matching_TLBs(sel, interp, argv[1],
                           [&](TLB_Struct* tlb) { Trigger_Set(tlb->trigger, "TLB_Trigger_Desc", procedure); });
}

int TLB_TriggerClearMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return For_Matching_TLBs(sel, interp, argv[1], [&](TLB_Struct* tlb) { Trigger_Clear(tlb->trigger); });
}

int TLB_TriggerEnableMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return For_Matching_TLBs(sel, interp, argv[1], [&](TLB_Struct* tlb) {
    if (tlb->trigger) tlb->trigger->enabled = 1;
  });
}

int TLB_TriggerDisableMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return For_Matching_TLBs(sel, interp, argv[1], [&](TLB_Struct* tlb) {
    if (tlb->trigger) tlb->trigger->enabled = 0;
  });
}

int ERAT_DisplayMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(result);
  const int status = For_Matching_ERATs(sel, interp, argv[1], [&](ERAT_Struct* erat) {
    Tcl_Obj* contents = Tcl_NewListObj(0, nullptr);
    for (int r = 0; r < erat->rows; ++r) {
      int n = erat->row_counts[r];
      if (n <= 0) continue;
      if (n > erat->columns) n = erat->columns;
      Tcl_Obj* row = Tcl_NewListObj(0, nullptr);
      for (int i = 0; i < n; ++i) {
        const ERAT_Entry& e = erat->entries[static_cast<size_t>(r) * static_cast<size_t>(erat->columns) + i];
        Tcl_Obj* info = Tcl_NewListObj(0, nullptr);
        Append_Pair(info, "thread", Tcl_NewIntObj(e.thread));
        Append_Pair(info, "ea", Hex(e.access.ea, 16));
        Append_Pair(info, "ra", Hex(e.access.ra, 16));
        Append_Pair(info, "pte", PTE_Pair(e.pte_upper, e.pte_lower));
        Append_Pair(info, "access", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(e.last_use)));
        Tcl_ListObjAppendElement(nullptr, row, Tcl_NewIntObj(i));
        Tcl_ListObjAppendElement(nullptr, row, info);
      }
      Tcl_ListObjAppendElement(nullptr, contents, Tcl_NewIntObj(r));
      Tcl_ListObjAppendElement(nullptr, contents, row);
    }
    Tcl_ListObjAppendElement(nullptr, result, Tcl_NewStringObj(erat->name, -1));
    Tcl_ListObjAppendElement(nullptr, result, contents);
  });
  if (status == TCL_OK) Append_Result_List(interp, result);
  Tcl_DecrRefCount(result);
  return status;
}

int ERAT_TriggerListMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(result);
  const int status = For_Matching_ERATs(sel, interp, argv[1],
                                        [&](ERAT_Struct* erat) { Trigger_Append(result, erat->name, erat->trigger); });
  if (status == TCL_OK) Append_Result_List(interp, result);
  Tcl_DecrRefCount(result);
  return status;
}

int ERAT_TriggerSetMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const char* procedure = argv[2];
  return For_Matching_ERATs(sel, interp, argv[1],
                            [&](ERAT_Struct* erat) { Trigger_Set(erat->trigger, "ERAT_Trigger_Desc", procedure); });
}

int ERAT_TriggerClearMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return For_Matching_ERATs(sel, interp, argv[1], [&](ERAT_Struct* erat) { Trigger_Clear(erat->trigger); });
}

int ERAT_TriggerEnableMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return For_Matching_ERATs(sel, interp, argv[1], [&](ERAT_Struct* erat) {
    if (erat->trigger) erat->trigger->enabled = 1;
  });
}

int ERAT_TriggerDisableMatchingCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return For_Matching_ERATs(sel, interp, argv[1], [&](ERAT_Struct* erat) {
    if (erat->trigger) erat->trigger->enabled = 0;
  });
}

// ---------------------------------------------------------------------------
// TLB and ERAT trigger command tables of the processor's command tree.

namespace {

struct TableRow {
  const char* word;
  SimCmdHandler handler;
  const char* handler_name;
  int argc;
  const char* usage;
};

SimCmdTable* Build(const char* name, const TableRow* rows, size_t count) {
  SimCmdTable* table = Init_SimCmdTable(name);
  if (!table) return nullptr;
  for (size_t k = 0; k < count; ++k)
    Add_SimCmdTableCmd(table, rows[k].word, rows[k].handler, rows[k].handler_name, rows[k].argc, SIMCMD_REVEALED,
                       rows[k].usage);
  return table;
}

#define ROW(word, handler, argc, usage) \
  { word, handler, #handler, argc, usage }

const TableRow kTlbTrigger[] = {
    ROW("list", TLB_TriggerListMatchingCmd, 1, "{pattern}"),
    ROW("set", TLB_TriggerSetMatchingCmd, 2, "{pattern tcl-proc}"),
    ROW("clear", TLB_TriggerClearMatchingCmd, 1, "{pattern}"),
    ROW("enable", TLB_TriggerEnableMatchingCmd, 1, "{pattern}"),
    ROW("disable", TLB_TriggerDisableMatchingCmd, 1, "{pattern}"),
};
const TableRow kTlb[] = {
    ROW("display", TLB_DisplayMatchingCmd, 1, "{pattern}"),
};
const TableRow kEratTrigger[] = {
    ROW("list", ERAT_TriggerListMatchingCmd, 1, "{pattern}"),
    ROW("set", ERAT_TriggerSetMatchingCmd, 2, "{pattern tcl-proc}"),
    ROW("clear", ERAT_TriggerClearMatchingCmd, 1, "{pattern}"),
    ROW("enable", ERAT_TriggerEnableMatchingCmd, 1, "{pattern}"),
    ROW("disable", ERAT_TriggerDisableMatchingCmd, 1, "{pattern}"),
};
const TableRow kErat[] = {
    ROW("display", ERAT_DisplayMatchingCmd, 1, "{pattern}"),
};

#undef ROW

}  // namespace

SimCmdTable* TLB_Trigger_Table_Build(const char* /*word*/) {
  return Build("TLB_Trigger", kTlbTrigger, sizeof kTlbTrigger / sizeof kTlbTrigger[0]);
}
SimCmdTable* TLB_Table_Build(const char* /*word*/) { return Build("TLB", kTlb, sizeof kTlb / sizeof kTlb[0]); }
SimCmdTable* ERAT_Trigger_Table_Build(const char* /*word*/) {
  return Build("ERAT_Trigger", kEratTrigger, sizeof kEratTrigger / sizeof kEratTrigger[0]);
}
SimCmdTable* ERAT_Table_Build(const char* /*word*/) { return Build("ERAT", kErat, sizeof kErat / sizeof kErat[0]); }
