// The words of the "mfc #" table (`mfc N ...`): the MFC's privileged
// registers, interrupt classes, real-mode values, queue listings, SLB and TLB,
// its name and its counters; and the `spu N` words that show the same for the
// SPU's own MFC.
#include "zem/chip/zem_commands.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/processor/config/config_parse.h"
#include "common/processor/core/translation/tlb.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/vorn_chip.h"

namespace {

using ull = unsigned long long;

// Both flags go into the hide argument when a word is registered. The deprecated one also marks
// second spellings, such as "istatus" beside "int_stat", which run the same handler, so a change
// to the handler shows under both words.
constexpr uint32_t kShown = SIMCMD_REVEALED;
constexpr uint32_t kDeprecated = SIMCMD_DEPRECATED;

// The handlers reach their MFC through this one step, which is why the `mfc N` and `spu N` tables
// can share them. Nothing is checked for null on the way, so a word that uses it belongs only in a
// table whose selection names an SPE.
SPUComplexData* Mfc(SimCmdSelection* sel) { return ZEM_SpeSelection(sel)->spe->mfc; }

// A number in C notation that uses the whole text.
bool ReadValue(const char* text, uint64_t* value) {
  // An empty text is refused here, before strtoull, and `*value` is left as it was. On the later
  // failures `*value` has already been overwritten, so callers must look at the result before they
  // use it.
  if (!text || !*text) return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would make
  // a good number fail. Base 0 picks the notation by prefix: "0x10" is 16, "010" is 8 and "10" is
  // 10.
  errno = 0;
  char* end = nullptr;
  *value = std::strtoull(text, &end, 0);
  // `end != text` refuses a text without digits, and the test for the final zero refuses trailing
  // characters: "12x" stops at the x and fails.
  return errno == 0 && end != text && *end == '\0';
}

// ---- register displays ---------------------------------------------------------

int Show64(Tcl_Interp* interp, uint64_t value) {
  // The width is fixed at 16 digits, leading zeros included. The function returns 0, the handlers'
  // success code, so that a display can end with `return Show64(...)`; failures return 1.
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(value));
  return 0;
}

// ACCR is kept in the upper half of a 64-bit field, and only that half is shown, as 8 digits.
// MFCSetPriv_accr shifts the other way.
int MFCDisplayPriv_accr(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "0x%08X", static_cast<uint32_t>(Mfc(sel)->regs.accr >> 32));
  return 0;
}
int MFCDisplayPriv_cer(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show64(interp, Mfc(sel)->regs.cer);
}
int MFCDisplayPriv_dar(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show64(interp, Mfc(sel)->regs.dar);
}
int MFCDisplayPriv_dsipr(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show64(interp, Mfc(sel)->regs.dsipr);
}
int MFCDisplayPriv_dsisr(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show64(interp, Mfc(sel)->regs.dsisr);
}
// This is not the raw field: the suspend bits come from the queue's present state, so the value
// can differ from the one last written with `set priv mfc_cntl`.
int MFCDisplayPriv_mfc_cntl(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show64(interp, ZEM_MfcControlImage(Mfc(sel)));
}
int MFCDisplayPriv_sdr(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show64(interp, Mfc(sel)->regs.sdr);
}
int MFCDisplayPriv_sr1(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show64(interp, Mfc(sel)->regs.sr1);
}

int MFCDisplay_rmab(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show64(interp, Mfc(sel)->regs.rmab);
}
// The real-mode limit: the bytes below which real-mode transfers are cached,
// 2^(27 + n) for the limit code n of MFC_RMAB's low four bits (0: none).
int MFCDisplay_rmlr(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  // The code runs from 0 to 15, so the largest shift is 42 and the constant must be 64 bits wide.
  // With MFC_RMAB at 0x13, n is 3 and the limit is 2^30, 0x40000000.
  const uint32_t n = static_cast<uint32_t>(Mfc(sel)->regs.rmab & 0xF);
  return Show64(interp, n ? 1ull << (27 + n) : 0);
}
// The real-mode offset: real-mode addresses are the effective ones.
int MFCDisplay_rmor(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) { return Show64(interp, 0); }

// Reads the same flag that ZEM_MfcControlImage turns into the 0x300 bits, so this word and
// `display priv mfc_cntl` agree.
int MFCDisplay_status(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "%s", Mfc(sel)->dmaq.queue_suspended ? "suspended" : "active");
  return 0;
}

int MFCDisplayNameCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "MFC name is %s", Mfc(sel)->name);
  return 0;
}

// The interrupt class of `text`: a decimal number, 0, 1 or 2.
bool ReadClass(Tcl_Interp* interp, const char* path, const char* text, int* index) {
  // An empty text starts at the refused value, so it skips the loop and reaches the error.
  // Otherwise the loop would not run and the class would come out as 0.
  int value = text[0] ? 0 : MFC_INT_CLASSES;
  // The loop ends as soon as the value is out of range, so long digit strings cannot overflow the
  // int. "02" gives 0, then 2, and is accepted; "12" gives 1, then 12, and is refused; "1x" is
  // refused because a character that is no digit sets the value to the limit.
  for (const char* p = text; *p && value < MFC_INT_CLASSES; ++p)
    value = *p >= '0' && *p <= '9' ? value * 10 + (*p - '0') : MFC_INT_CLASSES;
  if (value < MFC_INT_CLASSES) {
    *index = value;
    return true;
  }
  // The message uses `path`, which the callers fill with argv[0], and the text as typed. `*index`
  // is not written on this way out.
  SimCmd_AppendResult(interp, "Error: (%s) : Invalid interrupt class found: %s\n", path, text);
  SimCmd_AppendResult(interp, "need 0 <= {index} < %d\n", MFC_INT_CLASSES);
  return false;
}

// argc is ignored: the handler relies on the argument count of 1 in its registration for argv[1].
// The class is checked before it indexes the register array.
int MFCDisplay_int_stat(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  int index = 0;
  if (!ReadClass(interp, argv[0], argv[1], &index)) return 1;
  return Show64(interp, Mfc(sel)->regs.int_stat[index]);
}

int MFCDisplay_int_mask(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  int index = 0;
  if (!ReadClass(interp, argv[0], argv[1], &index)) return 1;
  return Show64(interp, Mfc(sel)->regs.int_mask[index]);
}

// ---- queue listings ------------------------------------------------------------

const char kQueueHeader[] = "                                        DMA         RMT-Class  List  DMA-List     DMA-LSA\n";

const char* Flag(uint32_t value) { return value ? "T" : "F"; }

// Walks one queue from its head along the `next` links and prints one row per entry, without
// changing anything. An empty queue gives just the two heading lines.
void ListQueue(Tcl_Interp* interp, const MFC_DMAQueue* queue, bool spu_queue) {
  SimCmd_AppendResult(interp, "%s", kQueueHeader);
  if (spu_queue)
    SimCmd_AppendResult(interp, "       LSA        EA/List Addr   Size   Cmd    Tag      ID      Len   Index        "
                                "Offset  Err  Stall  Done\n");
  else
    SimCmd_AppendResult(interp, "       LSA                  EA   Size   Cmd    Tag      ID      Len   Index        "
                                "Offset  Err  Stall  Done\n");
  for (const MFC_QEntry* h = queue->head; h; h = h->next) {
    // The links point to the entry's MFC_QEntry header, and the cast turns that into the whole
    // entry. It holds only while the header lies at the very start of MFC_DMAQEntry.
    const auto* e = reinterpret_cast<const MFC_DMAQEntry*>(h);
    const char* name = MFC_OpcodeName(e->opcode);
    // For a list command in the SPU queue the address column holds the 32-bit list address instead
    // of the EA. Ten spaces fill the gap: 10 + 10 + 10 characters here equal 10 + 2 + 18 in the
    // other row, so the columns after it stay aligned. In the proxy queue the EA is printed for
    // every entry.
    if (spu_queue && MFC_IsListCommand(e->opcode))
      SimCmd_AppendResult(interp, "0x%08X          0x%08X  %5d %-8.8s 0x%02X     %2d     %4d      %4d  0x%08X    %s      %s     %s\n",
                          e->lsa, e->list_addr, static_cast<int>(e->size), name, static_cast<unsigned>(e->tag),
                          static_cast<int>(e->rclass_id), static_cast<int>(e->list_count),
                          static_cast<int>(e->list_index), e->ls_offset, Flag(e->error), Flag(e->stall),
                          Flag(e->done));
    else
      SimCmd_AppendResult(interp, "0x%08X  0x%016llX  %5d %-8.8s 0x%02X     %2d     %4d      %4d  0x%08X    %s      %s     %s\n",
                          e->lsa, static_cast<ull>(e->ea), static_cast<int>(e->size), name,
                          static_cast<unsigned>(e->tag), static_cast<int>(e->rclass_id),
                          static_cast<int>(e->list_count), static_cast<int>(e->list_index), e->ls_offset,
                          Flag(e->error), Flag(e->stall), Flag(e->done));
  }
}

int MFCDisplay_puq(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ListQueue(interp, &Mfc(sel)->dmaq.proxy_queue, false);
  return 0;
}
int MFCDisplay_spuq(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ListQueue(interp, &Mfc(sel)->dmaq.spu_queue, true);
  return 0;
}

// ---- SLB and TLB ---------------------------------------------------------------

constexpr uint64_t kVsidMask = 0x0001FFFFFFFFF000ull;
// The valid bit, 0x8000000, lies just under the lowest ESID bit, 0x10000000, so the two can share
// one word without overlap.
constexpr uint64_t kEsidMask = 0xFFFFFFFFF0000000ull;
constexpr uint64_t kSlbValid = 0x8000000ull;

// Joins the two fields that MFCSetSLBECmd takes apart. The entry keeps the valid bit outside
// `esid`, so code that needs the register's image has to come through here.
uint64_t EsidWord(const MFC_SlbEntry& e) { return e.esid | (e.valid ? kSlbValid : 0); }

// The VSID word is split into its number and its flag columns. V is the exception: it comes from
// the entry's own `valid` field, and the ESID column is printed without that bit, unlike the value
// `slbe` shows.
void ShowSlbEntry(Tcl_Interp* interp, int n, const MFC_SlbEntry& e) {
  const auto bit = [&](uint64_t b) { return (e.vsid & b) ? 1 : 0; };
  SimCmd_AppendResult(interp, "%2d 0x%016llX 0x%016llX %d  %d  %d  %d  %d  %d  %d\n", n,
                      static_cast<ull>(e.vsid & kVsidMask), static_cast<ull>(e.esid), bit(0x800), bit(0x400),
                      bit(0x200), bit(0x100), bit(0x80), e.valid ? 1 : 0, bit(0x10));
}

// Takes "all", "valid" or one entry number. A number shows its entry even when that entry is
// invalid, and "valid" with no valid entries prints the heading alone.
int MFCDisplay_SLB(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const MFC_Registers& r = Mfc(sel)->regs;
  const char* which = argv[1];
  int only = -1;
  const bool all = !std::strcmp(which, "all");
  const bool valid = !std::strcmp(which, "valid");
  if (!all && !valid) {
    uint64_t n = 0;
    // The range is tested in 64 bits, before the cast to int; after it, 0x100000001 could pass as
    // entry 1.
    if (!ReadValue(which, &n) || n >= MFC_SLB_ENTRIES) {
      SimCmd_AppendResult(interp, "Error: (%s) : Invalid SLB number found:%s", argv[0], which);
      return 1;
    }
    only = static_cast<int>(n);
  }
  SimCmd_AppendResult(interp, " #        VSID              ESID         Ks Kp N  L  C  V  LP\n");
  // `only` stays -1 for "all" and "valid", which turns the number filter off.
  for (int i = 0; i < MFC_SLB_ENTRIES; ++i) {
    if (only >= 0 && i != only) continue;
    if (valid && !r.slb[i].valid) continue;
    ShowSlbEntry(interp, i, r.slb[i]);
  }
  return 0;
}

// The entry number of the SLB words: 0 to 7 by the integer reader.
bool ReadSlbNumber(Tcl_Interp* interp, const char* path, const char* text, int* n) {
  int ok = 0;
  const uint64_t v = Parse_Int(text, &ok);
  if (!ok || v >= MFC_SLB_ENTRIES) {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid slb number found:%s", path, text);
    return false;
  }
  *n = static_cast<int>(v);
  return true;
}

int MFCDisplay_SLBE(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  int n = 0;
  if (!ReadSlbNumber(interp, argv[0], argv[1], &n)) return 1;
  return Show64(interp, EsidWord(Mfc(sel)->regs.slb[n]));
}

int MFCDisplay_SLBV(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  int n = 0;
  if (!ReadSlbNumber(interp, argv[0], argv[1], &n)) return 1;
  return Show64(interp, Mfc(sel)->regs.slb[n].vsid);
}

// The flag is tested first, so the arguments are evaluated only while SLB debugging is on; they
// must not have side effects that the command needs. The do/while makes the macro a single
// statement, usable under an unbraced `if`.
#define SLB_DEBUG(...)                                                               \
  do {                                                                               \
    if (DebugFlag_IsOn(DEBUG_SLBS)) DEBUG_MESSAGE("SLBS", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Splits the value into the valid flag and the ESID and drops all other bits. Setting 0x18000001
// stores valid 1 and ESID 0x10000000, and `display slbe` then gives 0x18000000. The VSID word is
// untouched, so the two halves of an entry can be set in either order.
int MFCSetSLBECmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  int n = 0;
  if (!ReadSlbNumber(interp, argv[0], argv[1], &n)) return 1;
  // Number and value are both read before the entry is touched, so a bad argument leaves the SLB
  // as it was.
  uint64_t value = 0;
  if (!ReadValue(argv[2], &value)) {
    SimCmd_AppendResult(interp, "set slbe: error reading value");
    return 1;
  }
  MFC_SlbEntry& e = Mfc(sel)->regs.slb[n];
  e.valid = (value & kSlbValid) ? 1 : 0;
  e.esid = value & kEsidMask;
  SLB_DEBUG("SetSLB_E: V:%d ESID: 0x%016llX", static_cast<int>(e.valid), static_cast<ull>(e.esid));
  SLB_DEBUG("Build SetSLB_E: 0x%016llX", static_cast<ull>(EsidWord(e)));
  // The reply is the text as typed, not the stored value, which may have lost bits.
  SimCmd_AppendResult(interp, "%s", argv[2]);
  return 0;
}

int MFCSetSLBVCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  int n = 0;
  if (!ReadSlbNumber(interp, argv[0], argv[1], &n)) return 1;
  uint64_t value = 0;
  if (!ReadValue(argv[2], &value)) {
    SimCmd_AppendResult(interp, "set slbv: error reading value");
    return 1;
  }
  // Only the VSID and the flags named below survive. For 0x1CFF the VSID part is 0x1000, and Ks,
  // Kp, class and LP are set, so the word stored is 0x1C90.
  const uint64_t vsid = value & kVsidMask;
  const auto bit = [&](uint64_t b) { return (value & b) ? 1 : 0; };
  const int ks = bit(0x800), kp = bit(0x400), nx = bit(0x200), l = bit(0x100), c = bit(0x80), lp = bit(0x10);
  SLB_DEBUG("SetSLB_V: VSID: 0x%016llX Ks:%d Kp:%d N:%d L:%d CLASS:%d", static_cast<ull>(vsid), ks, kp, nx, l, c);
  SLB_DEBUG("SetSLB_V: LP: %d", lp);
  MFC_SlbEntry& e = Mfc(sel)->regs.slb[n];
  // The masks here must match those in ShowSlbEntry, which reads the flags back out of this word.
  // The entry's valid flag is not changed by this command.
  e.vsid = vsid | (ks ? 0x800 : 0) | (kp ? 0x400 : 0) | (nx ? 0x200 : 0) | (l ? 0x100 : 0) | (c ? 0x80 : 0) |
           (lp ? 0x10 : 0);
  SLB_DEBUG("Build SetSLB_V: 0x%016llX", static_cast<ull>(e.vsid));
  SimCmd_AppendResult(interp, "%s", argv[2]);
  return 0;
}

// The argument goes to TLB_Display unread, so its forms are decided there. The MFC's TLB pointer
// may be null, which ends in an error text instead of the call, and every result other than TCL_OK
// becomes 1.
int MFCDisplay_TLB(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  TLB_Struct* tlb = Mfc(sel)->tlb;
  if (!tlb) {
    SimCmd_AppendResult(interp, "%s: the MFC has no TLB", argv[0]);
    return 1;
  }
  return TLB_Display(tlb, interp, argv[1]) == TCL_OK ? 0 : 1;
}

// ---- set words -----------------------------------------------------------------

// Reads the value of a set word; the error text names the register.
bool ReadSetValue(Tcl_Interp* interp, const char* text, const char* reg, uint64_t* value) {
  if (ReadValue(text, value)) return true;
  SimCmd_AppendResult(interp, "set %s: error reading value", reg);
  return false;
}

// Echoes the argument as typed. Where a setter masks or shifts the value, only the matching
// display word shows what was kept.
int SetDone(Tcl_Interp* interp, const char* text) {
  SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

int MFCSetPriv_accr(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t v = 0;
  if (!ReadSetValue(interp, argv[1], "accr", &v)) return 1;
  MFC_Registers& r = Mfc(sel)->regs;
  // Only the upper half is replaced; the lower 32 bits of the field are preserved. Setting 0x5
  // makes the upper half 0x00000005, which is what the display prints. Bits of the argument above
  // the low 32 are shifted out.
  r.accr = (v << 32) | (r.accr & 0xFFFFFFFFull);
  return SetDone(interp, argv[1]);
}
int MFCSetPriv_dar(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t v = 0;
  if (!ReadSetValue(interp, argv[1], "dar", &v)) return 1;
  Mfc(sel)->regs.dar = v;
  return SetDone(interp, argv[1]);
}
int MFCSetPriv_dsisr(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t v = 0;
  if (!ReadSetValue(interp, argv[1], "dsisr", &v)) return 1;
  Mfc(sel)->regs.dsisr = v;
  return SetDone(interp, argv[1]);
}
int MFCSetPriv_sdr(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t v = 0;
  if (!ReadSetValue(interp, argv[1], "sdr", &v)) return 1;
  Mfc(sel)->regs.sdr = v;
  return SetDone(interp, argv[1]);
}
int MFCSetPriv_sr1(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t v = 0;
  if (!ReadSetValue(interp, argv[1], "sr1", &v)) return 1;
  Mfc(sel)->regs.sr1 = v;
  return SetDone(interp, argv[1]);
}
int MFCSetPriv_mfc_cntl(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t v = 0;
  if (!ReadSetValue(interp, argv[1], "mfc_cntl", &v)) return 1;
  SPUComplexData* mfc = Mfc(sel);
  // The raw value is stored first, and MFC_WriteControl then gets the same value to act on.
  // Storing alone would not be a control write, which is why this setter is longer than its
  // neighbours.
  mfc->regs.cntl = v;
  MFC_WriteControl(mfc, v);
  return SetDone(interp, argv[1]);
}
int MFCSet_rmab(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t v = 0;
  if (!ReadSetValue(interp, argv[1], "rmab", &v)) return 1;
  // Only the low 32 bits are kept: 0x100000003 is stored as 3. Its low four bits then also decide
  // what `display rmlr` computes.
  Mfc(sel)->regs.rmab = v & 0xFFFFFFFFull;
  return SetDone(interp, argv[1]);
}

int MFCSetNameCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  SPUComplexData* mfc = Mfc(sel);
  // Keeps at most 15 characters of the name, and snprintf ends it with a zero within the field's
  // size. The reply comes from the display handler, so it shows the name as stored, after any cut.
  std::snprintf(mfc->name, sizeof mfc->name, "%.15s", argv[1]);
  return MFCDisplayNameCmd(sel, interp, argc, argv);
}

// ---- counters ------------------------------------------------------------------

int MFCStatsResetCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  MFC_StatsReset(Mfc(sel));
  return 0;
}
// MFC_StatsPrint is not given the interpreter, so this handler puts nothing in the Tcl result
// itself; the export word passes the interpreter on.
int MFCStatsPrintCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  MFC_StatsPrint(Mfc(sel));
  return 0;
}
int MFCStatsExportCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  MFC_StatsExport(Mfc(sel), interp);
  return 0;
}

// `#fn` registers the handler under its own C++ name, so renaming a function also changes its
// registered name. Registrations that need another name call Add_SimCmdTableCmd directly.
#define ADD(table, word, fn, argc, hide, usage) Add_SimCmdTableCmd(table, word, fn, #fn, argc, hide, usage)

}  // namespace

// Returns the table already under `word`, or makes one and attaches it as a shown word. Reusing it
// lets separate registration functions add to one "display" or "set" table. `name` matters only
// when the table is made.
SimCmdTable* ZEM_SubTable(SimCmdTable* table, const char* word, const char* name) {
  if (SimCmdTableEntry* entry = SimCmdTableLookup(table, word))
    if (entry->is_sub_table && entry->sub_table) return entry->sub_table;
  SimCmdTable* sub = Init_SimCmdTable(name);
  Add_SimCmdTableExistingSubTable(table, word, sub, kShown, nullptr);
  return sub;
}

// Drops the stored 0x300 bits and sets both when the queue is suspended, neither when it is not. A
// stored 0x101 therefore reads as 0x301 while suspended and as 0x001 while active.
uint64_t ZEM_MfcControlImage(const SPUComplexData* mfc) {
  const uint64_t v = mfc->regs.cntl & ~0x300ull;
  return mfc->dmaq.queue_suspended ? v | 0x300 : v;
}

// The counts given here are what the handlers rely on when they read argv[1] and argv[2] without
// looking at argc, so a handler that starts to use another argument needs its count raised here as
// well.
void ZEM_MfcNumber_AddCommands(SimCmdTable* table) {
  SimCmdTable* display = ZEM_SubTable(table, "display", "MFCDisplay");
  ADD(display, "int_stat", MFCDisplay_int_stat, 1, kShown, "{index}");
  ADD(display, "istatus", MFCDisplay_int_stat, 1, kDeprecated, "{index}");
  ADD(display, "int_mask", MFCDisplay_int_mask, 1, kShown, "{index}");
  ADD(display, "imask", MFCDisplay_int_mask, 1, kDeprecated, "{index}");
  ADD(display, "name", MFCDisplayNameCmd, 0, kShown, nullptr);
  SimCmdTable* priv = ZEM_SubTable(display, "priv", "MFCDisplayPriv");
  ADD(priv, "accr", MFCDisplayPriv_accr, 0, kShown, nullptr);
  ADD(priv, "cer", MFCDisplayPriv_cer, 0, kShown, nullptr);
  ADD(priv, "dar", MFCDisplayPriv_dar, 0, kShown, nullptr);
  ADD(priv, "dsipr", MFCDisplayPriv_dsipr, 0, kShown, nullptr);
  ADD(priv, "dsir", MFCDisplayPriv_dsipr, 0, kDeprecated, nullptr);
  ADD(priv, "dsisr", MFCDisplayPriv_dsisr, 0, kShown, nullptr);
  ADD(priv, "mfc_cntl", MFCDisplayPriv_mfc_cntl, 0, kShown, nullptr);
  ADD(priv, "mfc_control", MFCDisplayPriv_mfc_cntl, 0, kDeprecated, nullptr);
  ADD(priv, "sdr", MFCDisplayPriv_sdr, 0, kShown, nullptr);
  ADD(priv, "sr1", MFCDisplayPriv_sr1, 0, kShown, nullptr);
  ADD(display, "puq", MFCDisplay_puq, 0, kShown, nullptr);
  ADD(display, "spuq", MFCDisplay_spuq, 0, kShown, nullptr);
  ADD(display, "rmab", MFCDisplay_rmab, 0, kShown, nullptr);
  ADD(display, "rm_boundary", MFCDisplay_rmab, 0, kDeprecated, nullptr);
  ADD(display, "rmlr", MFCDisplay_rmlr, 0, kDeprecated, nullptr);
  ADD(display, "rmor", MFCDisplay_rmor, 0, kDeprecated, nullptr);
  ADD(display, "status", MFCDisplay_status, 0, kShown, nullptr);
  ADD(display, "slb", MFCDisplay_SLB, 1, kShown, "{slb-num}");
  ADD(display, "slbe", MFCDisplay_SLBE, 1, kShown, "{slb-num}");
  ADD(display, "slbv", MFCDisplay_SLBV, 1, kShown, "{slb-num}");
  ADD(display, "tlb", MFCDisplay_TLB, 1, kShown, "{number|valid|all}");

  SimCmdTable* set = ZEM_SubTable(table, "set", "MFCSet");
  // This "priv" is a different table from the one under "display". It has no "cer" or "dsipr", so
  // those two registers can be shown but not set by these words.
  SimCmdTable* set_priv = ZEM_SubTable(set, "priv", "MFCSetPriv");
  ADD(set_priv, "accr", MFCSetPriv_accr, 1, kShown, "{value}");
  ADD(set_priv, "dar", MFCSetPriv_dar, 1, kShown, "{value}");
  ADD(set_priv, "dsisr", MFCSetPriv_dsisr, 1, kShown, "{value}");
  ADD(set_priv, "mfc_cntl", MFCSetPriv_mfc_cntl, 1, kShown, "{value}");
  ADD(set_priv, "sdr", MFCSetPriv_sdr, 1, kShown, "{value}");
  ADD(set_priv, "sr1", MFCSetPriv_sr1, 1, kShown, "{value}");
  ADD(set, "name", MFCSetNameCmd, 1, kShown, "{MFC name}");
  ADD(set, "rmab", MFCSet_rmab, 1, kShown, "{value}");
  ADD(set, "rm_boundary", MFCSet_rmab, 1, kDeprecated, "{value}");
  ADD(set, "slbv", MFCSetSLBVCmd, 2, kShown, "{number} {value}");
  ADD(set, "slbe", MFCSetSLBECmd, 2, kShown, "{number} {value}");

  SimCmdTable* stats = ZEM_SubTable(table, "stats", "MFCStats");
  ADD(stats, "reset", MFCStatsResetCmd, 0, kShown, nullptr);
  ADD(stats, "print", MFCStatsPrintCmd, 0, kShown, nullptr);
  ADD(stats, "export", MFCStatsExportCmd, 0, kShown, nullptr);
}

// Reuses the handlers of `mfc N` under SPU names, which are spelled out because ADD would register
// the MFC ones. A change to a shared handler therefore changes both commands.
void ZEM_SpuNumber_AddMfcCommands(SimCmdTable* table) {
  SimCmdTable* display = ZEM_SubTable(table, "display", "SPUDisplay");
  // Built directly, since ZEM_SubTable would attach the table as a shown word and this one is to
  // be deprecated. There is no lookup either, so each call of the function makes a new "smf"
  // table.
  SimCmdTable* smf = Init_SimCmdTable("SPUDisplaySMF");
  Add_SimCmdTableCmd(smf, "accr", MFCDisplayPriv_accr, "SPUDisplay_accr", 0, kShown, nullptr);
  Add_SimCmdTableCmd(smf, "cer", MFCDisplayPriv_cer, "SPUDisplay_cer", 0, kShown, nullptr);
  // The word "ctfr" shows the same register field as `mfc N display priv dsipr`.
  Add_SimCmdTableCmd(smf, "ctfr", MFCDisplayPriv_dsipr, "SPUDisplay_ctfr", 0, kShown, nullptr);
  Add_SimCmdTableCmd(smf, "dar", MFCDisplayPriv_dar, "SPUDisplay_dar", 0, kShown, nullptr);
  Add_SimCmdTableCmd(smf, "mfc_cntl", MFCDisplayPriv_mfc_cntl, "SPUDisplay_mfc_cntl", 0, kShown, nullptr);
  Add_SimCmdTableCmd(smf, "dsisr", MFCDisplayPriv_dsisr, "SPUDisplay_dsisr", 0, kShown, nullptr);
  Add_SimCmdTableCmd(smf, "int_stat", MFCDisplay_int_stat, "SPUDisplay_int_stat", 1, kShown, "{index}");
  Add_SimCmdTableCmd(smf, "imask", MFCDisplay_int_mask, "SPUDisplay_int_mask", 1, kShown, "{index}");
  Add_SimCmdTableCmd(smf, "puq", MFCDisplay_puq, "SPUDisplay_puq", 0, kShown, nullptr);
  Add_SimCmdTableCmd(smf, "sdr", MFCDisplayPriv_sdr, "SPUDisplay_sdr", 0, kShown, nullptr);
  Add_SimCmdTableCmd(smf, "spuq", MFCDisplay_spuq, "SPUDisplay_spuq", 0, kShown, nullptr);
  Add_SimCmdTableCmd(smf, "status", MFCDisplay_status, "SPUDisplay_status", 0, kShown, nullptr);
  // The words inside "smf" are registered as shown; the deprecated mark sits on the table's own
  // word.
  Add_SimCmdTableExistingSubTable(display, "smf", smf, kDeprecated, nullptr);
  Add_SimCmdTableCmd(display, "slb", MFCDisplay_SLB, "SPUDisplaySLBCmd", 1, kDeprecated, "{slb-num}");
  Add_SimCmdTableCmd(display, "slbe", MFCDisplay_SLBE, "SPUDisplaySLBECmd", 1, kDeprecated, "{slb-num}");
  Add_SimCmdTableCmd(display, "slbv", MFCDisplay_SLBV, "SPUDisplaySLBVCmd", 1, kDeprecated, "{slb-num}");
  Add_SimCmdTableCmd(display, "tlb", MFCDisplay_TLB, "SPUDisplayTLBCmd", 1, kDeprecated, "{number|valid|all}");
  // Only the two SLB words can be set through the SPU here; the other registers are set with the
  // `mfc N set` words.
  SimCmdTable* set = ZEM_SubTable(table, "set", "SPUSet");
  Add_SimCmdTableCmd(set, "slbe", MFCSetSLBECmd, "SPUSetSLBECmd", 2, kDeprecated, "{number} {value}");
  Add_SimCmdTableCmd(set, "slbv", MFCSetSLBVCmd, "SPUSetSLBVCmd", 2, kDeprecated, "{number} {value}");
}
