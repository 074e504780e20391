// The engine of the fast interpreter, one source for both instances
// (included once by fast_interp.cpp; W64 picks the instance). Each handler
// is a label reached through the instance's dispatch table; it either
// completes its instruction and ends in one of the tails (the step to the
// next word, which each handler makes itself, or the shared taken branch)
// or leaves everything as it was and exits, so that the chunk runner
// executes the instruction the normal way. Within a page the PC and the
// remaining count follow from the host pointer of the word: a straight-line
// step only moves the pointer and compares it with where the page ends or
// the count runs out.
//
// What a handler computes is what the instruction's semantic routine
// computes for the processor's options in the quiet case (nothing
// watching): the same results, the same 32-bit cuts. Where a routine would
// warn, trap, raise an interrupt or consult something a handler cannot see,
// the handler exits before the instruction instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/emat/emat.h"
#include "common/fplib/fp_storage.h"
#include "common/fplib/fpscr.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/sem/fixed_values.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/sem/vmx_values.h"
#include "common/utils/guest_endian.h"

// The forms the interpreter executes itself, in dispatch order (the exit
// handler first). X(identifier, name).
#define FASTINTERP_FORMS(X)                                                                                       \
  X(exit, "exit")                                                                                                 \
  X(addi, "addi") X(addis, "addis") X(add, "add") X(add_rc, "add.") X(subf, "subf") X(subf_rc, "subf.")            \
  X(neg, "neg") X(neg_rc, "neg.") X(addic, "addic") X(addic_rc, "addic.") X(addc, "addc") X(adde, "adde")          \
  X(adde_rc, "adde.") X(addze, "addze") X(addme, "addme") X(subfic, "subfic") X(subfc, "subfc") X(subfe, "subfe")  \
  X(subfe_rc, "subfe.") X(mulli, "mulli") X(mullw, "mullw") X(mulld, "mulld") X(mulhw, "mulhw")                    \
  X(mulhwu, "mulhwu") X(divw, "divw") X(divwu, "divwu") X(divd, "divd") X(divdu, "divdu")                          \
  X(mulhd, "mulhd") X(mulhdu, "mulhdu")                                                                            \
  X(andi_rc, "andi.") X(andis_rc, "andis.") X(ori, "ori") X(oris, "oris") X(xori, "xori") X(xoris, "xoris")         \
  X(and_, "and") X(and_rc, "and.") X(andc, "andc") X(andc_rc, "andc.") X(or_, "or") X(or_rc, "or.")                \
  X(orc, "orc") X(nor, "nor") X(nor_rc, "nor.") X(nand, "nand") X(xor_, "xor") X(xor_rc, "xor.") X(eqv, "eqv")     \
  X(extsb, "extsb") X(extsb_rc, "extsb.") X(extsh, "extsh") X(extsw, "extsw") X(cntlzw, "cntlzw")                 \
  X(cntlzd, "cntlzd") X(rlwinm, "rlwinm") X(rlwinm_rc, "rlwinm.") X(rlwimi, "rlwimi") X(rlwimi_rc, "rlwimi.")      \
  X(rlwnm, "rlwnm") X(rldicl, "rldicl") X(rldicl_rc, "rldicl.") X(rldicr, "rldicr") X(rldicr_rc, "rldicr.")       \
  X(rldic, "rldic") X(rldimi, "rldimi") X(slw, "slw") X(srw, "srw") X(sld, "sld") X(srd, "srd") X(sraw, "sraw")    \
  X(srawi, "srawi") X(srawi_rc, "srawi.") X(srad, "srad") X(sradi, "sradi") X(cmp, "cmp") X(cmpl, "cmpl")          \
  X(cmpi, "cmpi") X(cmpli, "cmpli") X(tw, "tw") X(twi, "twi") X(tdi, "tdi") X(mcrf, "mcrf") X(crxor, "crxor")      \
  X(cror, "cror") X(mfcr, "mfcr") X(mtcrf, "mtcrf") X(b, "b") X(ba, "ba") X(bl, "bl") X(bc, "bc") X(bcl, "bcl")    \
  X(bclr, "bclr") X(bclrl, "bclrl") X(bcctr, "bcctr") X(bcctrl, "bcctrl") X(mfspr, "mfspr") X(mtspr, "mtspr")      \
  X(lbz, "lbz") X(lbzu, "lbzu") X(lbzx, "lbzx") X(lbzux, "lbzux") X(lhz, "lhz") X(lhzu, "lhzu") X(lhzx, "lhzx")    \
  X(lha, "lha") X(lhax, "lhax") X(lwz, "lwz") X(lwzu, "lwzu") X(lwzx, "lwzx") X(lwa, "lwa") X(lwax, "lwax")        \
  X(lwbrx, "lwbrx") X(ld, "ld") X(ldu, "ldu") X(ldx, "ldx") X(stb, "stb") X(stbu, "stbu") X(stbx, "stbx")          \
  X(sth, "sth") X(sthu, "sthu") X(sthx, "sthx") X(stw, "stw") X(stwu, "stwu") X(stwx, "stwx") X(stwux, "stwux")    \
  X(stwbrx, "stwbrx") X(std, "std") X(stdu, "stdu") X(stdx, "stdx") X(stdux, "stdux")                          \
  X(fmr, "fmr") X(lfd, "lfd") X(lfdu, "lfdu") X(stfd, "stfd") X(stfdu, "stfdu") X(fp_call, "fp routine")         \
  X(lfdx, "lfdx") X(lfdux, "lfdux") X(stfdx, "stfdx") X(stfdux, "stfdux") X(lfs, "lfs") X(lfsu, "lfsu")           \
  X(lfsx, "lfsx") X(lfsux, "lfsux") X(stfs, "stfs") X(stfsu, "stfsu") X(stfsx, "stfsx") X(stfsux, "stfsux")       \
  X(stfiwx, "stfiwx") X(vmx_call, "vmx routine") X(lvx, "lvx") X(lvxl, "lvxl") X(stvx, "stvx") X(stvxl, "stvxl")    \
  X(vadduwm, "vadduwm") X(vand, "vand") X(vor, "vor") X(vxor, "vxor") X(vslw, "vslw") X(vsrw, "vsrw")              \
  X(vsraw, "vsraw") X(vrlw, "vrlw") X(vminsw, "vminsw") X(vmaxsw, "vmaxsw") X(vmulouh, "vmulouh")                  \
  X(vmsumuhm, "vmsumuhm") X(vperm, "vperm")                                                                       \
  X(sync, "sync") X(eieio, "eieio") X(isync, "isync") X(dcbz, "dcbz") X(dcbst, "dcbst") X(dcbf, "dcbf")            \
  X(dcbt, "dcbt") X(dcbtst, "dcbtst") X(icbi, "icbi") X(lmw, "lmw") X(stmw, "stmw") X(lswi, "lswi")             \
  X(stswi, "stswi") X(lwarx, "lwarx") X(ldarx, "ldarx") X(stwcx, "stwcx.") X(stdcx, "stdcx.") X(mfmsr, "mfmsr")

namespace fastinterp {

#define FASTINTERP_ID(id, name) F_##id,
enum Form : uint8_t { FASTINTERP_FORMS(FASTINTERP_ID) F_COUNT };
#undef FASTINTERP_ID

constexpr uint32_t kTableEntries = 0x20000;

// The FPSCR's exception enable bits.
constexpr uint32_t kFPSCR_Enables = FPSCR_VE | FPSCR_OE | FPSCR_UE | FPSCR_ZE | FPSCR_XE;

// Whether a run may store, from the count of active reservations in the
// thread's memory map: none at all (free), only the thread's own (own: the
// run knows the host address of its block), or another requester's
// (blocked: stores, dcbz and the conditional stores end the run).
enum Permission : uint8_t { PERM_BLOCKED = 0, PERM_OWN = 1, PERM_FREE = 2 };

// What one run needs beside the thread, prepared by the caller.
struct Setup {
  emat_s* fetch_map;
  emat_s* data_map;
  char* bias;
  uint64_t key_mask, key_offset;   // the map's keys: (EA & mask) | offset, as emat_add forms them
  const uint32_t* cost;            // cycles of each form on this processor
  const InstrInfo* table;          // the processor's instruction table
  const std::vector<uint32_t>* odd;  // the dispatch indexes whose words cost otherwise: each word its record's
  uint64_t odd_key;                // which list that is
  uint64_t budget;                 // cycles the run may use: an instruction starts while some are left
  uint64_t charged;                // cycles the run used (set at its end)
  uint32_t last;                   // cycles of the run's last instruction (set at its end)
  uint64_t pc_mask, lr_mask, ctr_mask, xer_write_mask;
  uint32_t cr_mask;
  Permission permission;           // the store permission (set at entry, changed by the run)
  char* granule;                   // own: the host address of the reserved 128-byte block (none: null)
  bool reserved;                   // a lwarx or ldarx of the run took the granule
  bool conditional;                // a stwcx. or stdcx. of the run dropped the reservation
  int32_t count;                   // the run's count n
  int32_t reserved_left;           // the remaining count at that lwarx or ldarx
  bool reserve_plain;              // no storage attribute can make lwarx, ldarx, stwcx. or stdcx. fault
  bool stcx_plain;                 // the conditional stores take no option's way
  bool oc;                         // XER_OC_BEHAVIOR
  bool mulhw_doubles, mulhw_zeros, divw_clears, div_zero_copies_ra, shift_clears_oc, tgcc, update_cut;
  bool fp;                         // MSR[FP] set on a processor with floating point, no FP trace
  bool fp_calls;                   // fp and nothing watches the thread: fp_call runs the routines
  bool vmx;                        // MSR[VEC] set, nothing watches the thread, no VMX trace: the vector
                                   // routines of vmx_call and the quadword loads and stores
  bool eieio;                      // EIEIO_SUPPORTED
  bool multithread;                // the processor has more than one thread
  bool dcbf_loses;                 // RESERVATION_LOST_FOR_DCBF: dcbf drops the thread's reservation
  uint32_t sync_level_mask;        // the L bits sync looks at (0: none)
  uint64_t dcbz_block;             // the bytes dcbz clears (0: dcbz exits)
  uint32_t* fpr_rep;               // the FPRs' representation tags
  bool wimg_split;                 // WIMG_CHECK_ON_PAGE_CROSSINGS: multiples may not cross a page
  bool lswi_checked;               // lswi's invalid form is reported (not NO_INVALID_FORM_LSXXX_INST)
  bool lswi_shortened;             // LSWX_SHORTENED
};

// Fills an instance's table of form numbers (once per process).
const uint8_t* Form_Table(int is64);

// A page of the map for an access: the host address of the key's byte, or
// none. Three dependent reads through the links; the one-entry cache of the
// kind answers repeated accesses to the same page.
enum Page_Kind { PAGE_READ, PAGE_WRITE, PAGE_FETCH };
struct Page_Cache {
  uint64_t page = ~0ull;
  char* host = nullptr;
};

[[gnu::always_inline]] inline char* Walk(const emat_s* map, char* bias, uint64_t key, Page_Kind kind) {
  const uint64_t* first = map->first_level;
  if (!first) return nullptr;
  const uint64_t l1 = first[(key >> EMAT_L1_SHIFT) & EMAT_LEVEL_MASK];
  if (!l1) return nullptr;
  const uint64_t l2 = reinterpret_cast<const uint64_t*>(bias + l1)[(key >> EMAT_SEGMENT_SHIFT) & EMAT_LEVEL_MASK];
  if (!l2) return nullptr;
  const emat_page& page = reinterpret_cast<const emat_segment*>(bias + l2)->pages[(key >> 12) & (EMAT_SEGMENT_PAGES - 1)];
  char* host = nullptr;
  if (kind == PAGE_READ) {
    if (page.load) host = bias + page.load;
  } else if (kind == PAGE_WRITE) {
    if (page.store) {
      const uint64_t link = reinterpret_cast<const frame_s*>(bias + page.store)->host_page_link;
      if (link) host = bias + link;
    }
  } else if (page.fetch) {
    host = reinterpret_cast<const frame_s*>(bias + page.fetch)->host_page;
  }
  return host;
}

[[gnu::noinline]] inline char* Walk_Data(const emat_s* map, char* bias, uint64_t key, Page_Kind kind, Page_Cache* c) {
  char* host = Walk(map, bias, key, kind);
  if (host) {
    c->page = key >> 12;
    c->host = host;
  }
  return host;
}

[[gnu::always_inline]] inline char* Data_Page(const Setup& s, uint64_t key, Page_Kind kind, Page_Cache* c) {
  if ((key >> 12) == c->page) return c->host + (key & 0xFFF);
  char* host = Walk_Data(s.data_map, s.bias, key, kind, c);
  return host ? host + (key & 0xFFF) : nullptr;
}

// What the handlers compute is what the semantic routines compute: the
// pure helpers of fixed_values.h.
constexpr uint64_t Mask64(unsigned b, unsigned e) { return fxval::Mask(b, e); }
using fxval::Rotl32;
using fxval::Rotl64;
[[gnu::always_inline]] inline uint64_t Sext32(uint64_t v) { return fxval::Extsw(v); }

constexpr uint64_t kSO = 0x80000000ull, kCA = 0x20000000ull, kOC = 0x10000000ull, kFXCC = 0x0F000000ull;

// The CR-field mask tables: 0xF in the nibble of every field whose bit is
// set in v (bit 7 selects CR0, the most significant nibble), and 0xF in the
// nibble of v's highest set bit.
struct Mask_Tables {
  uint32_t field_set[256];
  uint32_t single[256];
};
constexpr Mask_Tables Make_Mask_Tables() {
  Mask_Tables t{};
  for (uint32_t v = 0; v < 256; ++v) {
    for (int k = 7; k >= 0; --k)
      if (v & (1u << k)) {
        t.field_set[v] |= 0xFu << (4 * k);
        if (!t.single[v]) t.single[v] = 0xFu << (4 * k);
      }
  }
  return t;
}
inline constexpr Mask_Tables kCrMasks = Make_Mask_Tables();

using fxval::Offset_Carry;

// The high product word of mulhw/mulhwu as the processor's options place it.
[[gnu::always_inline]] inline uint64_t High_Word(const Setup& s, uint32_t word, bool is_signed) {
  return fxval::Place_High_Word(word, is_signed, s.mulhw_doubles, s.mulhw_zeros);
}

// MASK(MB + 32, ME + 32) of the word rotates.
using fxval::Word_Mask;
inline unsigned Sh64(uint32_t w) { return ((w >> 11) & 31) | ((w << 4) & 0x20); }
inline unsigned Mb64(uint32_t w) { return ((w >> 6) & 31) | (w & 0x20); }
inline uint64_t Li(uint32_t w) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w << 6)) >> 6) & ~3ull;
}
inline uint64_t Bd(uint32_t w) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(w & 0xFFFC))); }

// The result of an algebraic shift, with its CA into the XER; OC cleared
// with it where the processor asks for that.
[[gnu::always_inline]] inline uint64_t Shifted_Result(const Setup& s, uint64_t& xer, fxval::Shifted v) {
  if (s.shift_clears_oc)
    xer = (xer & ~(kCA | kOC)) | (v.ca ? kCA : 0) | (s.oc ? 0 : (xer & kOC));
  else
    xer = (xer & ~kCA) | (v.ca ? kCA : 0);
  return v.value;
}

// CR field BF of a compare: its LT, GT or EQ bits, and SO.
[[gnu::always_inline]] inline void Compare(uint32_t& cr, uint64_t xer, uint32_t w, uint32_t bits) {
  cr = fxval::With_Field(cr, (w >> 23) & 7, bits | ((xer & kSO) ? 1u : 0u));
}

[[gnu::always_inline]] inline bool Trap_Condition(uint32_t w, uint64_t a, uint64_t b) {
  return fxval::Trap_Condition((w >> 21) & 31, a, b);
}

// The BO condition of bc, bclr and bcctr: the CTR decrement into *nctr (in
// the instance's width) and the CR bit BI.
template <bool W64>
[[gnu::always_inline]] inline bool Branch_Condition(uint32_t w, uint32_t cr, uint64_t ctr, uint64_t* nctr) {
  const uint32_t bo = (w >> 21) & 31, bi = (w >> 16) & 31;
  bool ok = true;
  if (!(bo & fxval::kBoNoCtr)) {
    *nctr = ctr - 1;
    ok = fxval::Ctr_Condition(bo, *nctr, W64);
  }
  if (!(bo & fxval::kBoNoCr)) ok = ok && fxval::Cr_Condition(bo, fxval::Cr_Bit(cr, bi));
  return ok;
}

// The register lines of the write-back (debug flag GPR).
void Exit_Traces(ThreadState* t, uint64_t pc, uint64_t lr, uint64_t ctr, uint64_t xer, uint32_t cr);

// The thread's reservation and the map's count after a run that ends with
// `permission` and `granule` (taken: a lwarx or ldarx of the run reserved
// it, at the thread's instruction count `reserved_at`).
void Publish_Reservation(ThreadState* t, Permission permission, char* granule, bool taken, uint64_t reserved_at);

// The routine of `info` for `word` at `pc`, on the thread's record as the
// quiet steps leave it, with the CR of the run in and out: true when it
// completed plainly (no exception, nothing pending, the PC at `next`).
bool Call_Routine(ThreadState* t, const InstrInfo* info, uint32_t word, uint64_t pc, uint64_t next, uint32_t* cr);

// The loop bits of the records vmx_call runs (the vector records that
// reach only registers), among those it looks at.
constexpr uint32_t kVmxCallLook = INSTR_LOOP_REGISTERS_ONLY | INSTR_LOOP_PLAIN_ACCESS | INSTR_LOOP_MAY_STOP |
                                  INSTR_LOOP_CHANGES_FLOW | INSTR_LOOP_BY_FIELDS | INSTR_LOOP_VECTOR;
constexpr uint32_t kVmxCallBits = INSTR_LOOP_REGISTERS_ONLY | INSTR_LOOP_VECTOR;

// The event a vector instruction gives the chip's performance monitor (the
// thread's VMX signal), as the routines' availability check gives it.
void Vmx_Busy(ThreadState* t);

// The count a register-only integer vector instruction gives the thread's
// statistics, as its routine's closing step gives it.
[[gnu::always_inline]] inline void Vmx_Count(ThreadState* t) {
  if (PPCStats* stats = t->stats) ++stats->slot[PPCSTAT_VMX32_OPS];
}

// mfmsr and the privileged SPR moves: false (nothing changed) when the
// thread is in problem state or the register is not the plain one, so the
// routine moves it.
bool Move_From_Msr(ThreadState* t, uint64_t* value);
bool Move_From_Privileged(ThreadState* t, uint32_t spr, uint64_t* value);
bool Move_To_Privileged(ThreadState* t, uint32_t spr, uint64_t value);
// The privileged SPR numbers the interpreter moves itself.
constexpr bool Privileged_Spr(uint32_t spr, bool write) {
  return spr == 18 || spr == 19 || spr == 26 || spr == 27 || (spr >= 272 && spr <= 275) || (!write && spr == 287);
}

// The cycles of each form for the run in progress, copied from the run's
// costs when they differ from the last run's: the handlers read them at a
// fixed address.
inline uint32_t g_run_cost[F_COUNT];
inline uint64_t g_run_cost_key;  // the odd_key of the costs copied (0: none yet)

// The engine: the remaining count. Writes back the locals whatever ends the
// run.
template <bool W64>
int32_t Engine(ThreadState* t, int32_t n, Setup& s, const void** table) {
#define FASTINTERP_LABEL(id, name) &&L_##id,
  static const void* const labels[F_COUNT] = {FASTINTERP_FORMS(FASTINTERP_LABEL)};
#undef FASTINTERP_LABEL
  // Each handler past its own cost: where the odd entry goes on with the
  // cost of the word's own record.
#define FASTINTERP_COSTED(id, name) &&C_##id,
  static const void* const costed[F_COUNT] = {FASTINTERP_FORMS(FASTINTERP_COSTED)};
#undef FASTINTERP_COSTED
  const uint8_t* forms = Form_Table(W64 ? 1 : 0);
  if (!table[0]) {
    for (uint32_t i = 1; i < kTableEntries; ++i) table[i] = labels[forms[i]];
    if (s.odd)
      for (uint32_t i : *s.odd) table[i] = &&L_odd;
    table[0] = labels[F_exit];
  }

  s.count = n;
  Reg64* gpr = t->GPR;
  // The PC and the remaining count where the run enters a page or ends;
  // within a page both follow from the host pointer of the instruction
  // (HERE and LEFT below), so that a straight-line step only moves it on.
  uint64_t pc = t->PC.value;
  int32_t remaining = n;
  uint64_t lr = t->LR.value, ctr = t->CTR.value, xer = t->XER.value;
  uint32_t cr = t->CR.value;
  // Negative once the last instruction overran what was left.
  int64_t budget = static_cast<int64_t>(s.budget);
  const char* ip = nullptr;
  uint64_t pc_bias = 0;     // the PC minus the host address of its word
  uintptr_t count_end = 0;  // the host address the count runs out at (past the page, as it may be)
  uintptr_t stop = 0;       // the nearer of that and the page's end
  uint32_t w = 0;
  Page_Cache rcache, wcache;
  Page_Cache fcache;  // the page of the last fetch lookup
  // (Both as wide as the budget they are taken from.)
  uint64_t c_ = 0;   // the cycles of the instruction being run
  uint64_t last = 0;  // the cycles of the last instruction run
  if (g_run_cost_key != s.odd_key) {
    std::memcpy(g_run_cost, s.cost, sizeof g_run_cost);
    g_run_cost_key = s.odd_key;
  }

#define CUT(v) (W64 ? (v) : ((v) & 0xFFFFFFFFull))
#define KEY(ea) ((CUT(ea) & s.key_mask) | s.key_offset)
#define G(r) (gpr[(r)].value)
  // The operand fields' registers: the field shifted straight to its
  // record's offset in sixteenths (a record is a whole number of them).
  static_assert(sizeof(Reg64) % 16 == 0 && offsetof(Reg64, value) == 0, "GPR records");
#define GREG(shift) \
  (*reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(gpr) + ((w >> ((shift) - 4)) & 0x1F0) * (sizeof(Reg64) / 16)))
#define GT GREG(21)
#define GA GREG(16)
#define GB GREG(11)
#define HERE (pc_bias + reinterpret_cast<uintptr_t>(ip))
#define LEFT() static_cast<int32_t>(static_cast<uint32_t>((count_end - reinterpret_cast<uintptr_t>(ip)) >> 2))
#define RT ((w >> 21) & 31)
#define RA ((w >> 16) & 31)
#define RB ((w >> 11) & 31)
#define SI static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(w & 0xFFFF)))
#define UI static_cast<uint64_t>(w & 0xFFFF)
#define BASE (RA ? GA : 0)
#define HANDLER(id)                 \
  L_##id : c_ = g_run_cost[F_##id]; \
  C_##id : {                        \
    if (budget <= 0) goto L_exit;
#define END }
#define NEXT              \
  do {                    \
    budget -= c_;         \
    last = c_;            \
    ADVANCE();            \
  } while (0)
#define TAKEN(target)       \
  do {                      \
    budget -= c_;           \
    last = c_;              \
    remaining = LEFT() - 1; \
    pc = (target);          \
    goto L_page;            \
  } while (0)
#define EXIT goto L_exit
#define MISS(kind)                      \
  do {                                  \
    t->emat_fill_request = (kind);      \
    goto L_exit;                        \
  } while (0)
#define DISPATCH()                                          \
  do {                                                      \
    w = guest::ld32(ip);                                    \
    goto* table[((w >> 15) & 0x1F800) | (w & 0x7FF)];       \
  } while (0)
  // The step to the next word, in each handler's own tail: the word after
  // it, unless the page ends or the count runs out there.
#define ADVANCE()                                                 \
  do {                                                            \
    ip += 4;                                                      \
    if (reinterpret_cast<uintptr_t>(ip) == stop) goto L_boundary; \
    DISPATCH();                                                   \
  } while (0)
#define CR0(v)                                                                                         \
  do {                                                                                                 \
    uint32_t c0_ = fxval::Result_Bits((v), W64);                                                        \
    if (xer & kSO) c0_ |= 1;                                                                           \
    cr = (cr & 0x0FFFFFFFu) | (c0_ << 28);                                                             \
  } while (0)
#define CARRY(a, b, c) fxval::Carry_Out((a), (b), (c), W64 ? 64 : 32)
#define SET_CA_OC(a, b, c, ra)                                                                       \
  do {                                                                                               \
    uint64_t oc_ = xer & kOC;                                                                        \
    if (s.oc) oc_ = Offset_Carry((a), (b), (c), (ra)) ? kOC : 0;                                     \
    xer = (xer & ~(kCA | kOC)) | (CARRY((a), (b), (c)) ? kCA : 0) | oc_;                             \
  } while (0)
#define LOAD(id, ea_expr, size, update, value_expr)     \
  HANDLER(id)                                           \
    if (update && (RA == 0 || RA == RT)) EXIT;          \
    const uint64_t ea = (ea_expr);                      \
    if (ea & ((size) - 1)) EXIT;                        \
    const char* h = Data_Page(s, KEY(ea), PAGE_READ, &rcache); \
    if (!h) MISS(1);                                    \
    GT = (value_expr);                                  \
    if (update) GA = UPDATE_EA(ea);                     \
    NEXT;                                               \
  END
#define STORE(id, ea_expr, size, update_d, update_x, store_expr) \
  HANDLER(id)                                           \
    if (s.permission == PERM_BLOCKED) EXIT;             \
    if (update_d && RA == 0) EXIT;                      \
    const uint64_t ea = (ea_expr);                      \
    if (ea & ((size) - 1)) EXIT;                        \
    char* h = Data_Page(s, KEY(ea), PAGE_WRITE, &wcache); \
    if (!h) MISS(2);                                    \
    const uint64_t v = GT;                              \
    store_expr;                                         \
    if (update_d || update_x) GA = UPDATE_EA(ea);       \
    NEXT;                                               \
  END
// DIV_BY_ZERO_COPIES_RA, asked only for a divide by zero.
#define ZERO_COPIES_RA [&s] { return s.div_zero_copies_ra; }
#define UPDATE_EA(ea) ((!W64 && s.update_cut) ? ((ea) & 0xFFFFFFFFull) : (ea))
// The FP loads and stores of `size` bytes at an EA on a boundary of it: a
// single is widened as the single loads widen it; a single store converts
// FRS where no rounding is involved and leaves the single denormal range
// to the routine.
#define FP_LOAD_OF(id, ea_expr, update, size, value_expr, rep) \
  HANDLER(id)                                           \
    if (!s.fp || (update && RA == 0)) EXIT;             \
    const uint64_t ea = (ea_expr);                      \
    if (ea & ((size) - 1)) EXIT;                        \
    const char* h = Data_Page(s, KEY(ea), PAGE_READ, &rcache); \
    if (!h) MISS(1);                                    \
    t->FPR[RT].value = (value_expr);                    \
    s.fpr_rep[RT] = (rep);                              \
    if (update) GA = UPDATE_EA(ea);                     \
    NEXT;                                               \
  END
#define FP_STORE_OF(id, ea_expr, update, size, single, store_stmt) \
  HANDLER(id)                                           \
    if (s.permission == PERM_BLOCKED || !s.fp || (update && RA == 0)) EXIT; \
    const uint64_t ea = (ea_expr);                      \
    if (ea & ((size) - 1)) EXIT;                        \
    const uint64_t v = t->FPR[RT].value;                \
    uint32_t word = static_cast<uint32_t>(v);           \
    if ((single) && !DP_To_SP_Store_Word(v, &word)) EXIT; \
    char* h = Data_Page(s, KEY(ea), PAGE_WRITE, &wcache); \
    if (!h) MISS(2);                                    \
    store_stmt;                                         \
    if (update) GA = UPDATE_EA(ea);                     \
    NEXT;                                               \
  END
#define FP_LOAD(id, ea_expr, update) FP_LOAD_OF(id, ea_expr, update, 8, guest::ld64(h), FPR_REP_DOUBLE)
#define FP_STORE(id, ea_expr, update) FP_STORE_OF(id, ea_expr, update, 8, false, guest::st64(h, v))
#define FP_LOAD_SINGLE(id, ea_expr, update) \
  FP_LOAD_OF(id, ea_expr, update, 4, SP_To_DP_Bits(guest::ld32(h)), FPR_REP_SINGLE)
#define FP_STORE_SINGLE(id, ea_expr, update) FP_STORE_OF(id, ea_expr, update, 4, true, guest::st32(h, word))
// The word's own record's routine, charged the record's cycles while some
// budget is left; a routine that did not complete plainly ends the run
// after it.
#define CALL_ROUTINE(info_expr)                                                  \
  do {                                                                           \
    const InstrInfo* ci_ = (info_expr);                                          \
    const uint64_t c_ = ci_->cycles;                                             \
    if (budget <= 0) EXIT;                                                       \
    const uint64_t next = CUT(HERE + 4) & s.pc_mask;                             \
    uint32_t ncr = cr & s.cr_mask;                                               \
    const bool plain = Call_Routine(t, ci_, w, CUT(HERE) & s.pc_mask, next, &ncr); \
    cr = ncr;                                                                    \
    budget -= c_;                                                                \
    last = c_;                                                                   \
    if (!plain) {                                                                \
      pc = t->PC.value;                                                          \
      remaining = LEFT() - 1;                                                    \
      goto L_write_back;                                                         \
    }                                                                            \
    ADVANCE();                                                                   \
  } while (0)
#define VMX_LOAD(id)                                    \
  HANDLER(id)                                           \
    if (!s.vmx) EXIT;                                   \
    const uint64_t ea = (BASE + GB) & ~15ull;           \
    const char* h = Data_Page(s, KEY(ea), PAGE_READ, &rcache); \
    if (!h) MISS(1);                                    \
    Vmx_Busy(t);                                        \
    t->VMX[RT].value[0] = guest::ld64(h);               \
    t->VMX[RT].value[1] = guest::ld64(h + 8);           \
    NEXT;                                               \
  END
#define VMX_STORE(id)                                   \
  HANDLER(id)                                           \
    if (s.permission == PERM_BLOCKED || !s.vmx) EXIT;   \
    const uint64_t ea = (BASE + GB) & ~15ull;           \
    char* h = Data_Page(s, KEY(ea), PAGE_WRITE, &wcache); \
    if (!h) MISS(2);                                    \
    Vmx_Busy(t);                                        \
    guest::st64(h, t->VMX[RT].value[0]);                \
    guest::st64(h + 8, t->VMX[RT].value[1]);            \
    NEXT;                                               \
  END
// A register-only vector instruction computed here: vT := the value the
// routine computes (vmx_values.h) from vA and vB (and vC), while MSR[VEC] is
// set and nothing watches the thread (s.vmx, fixed for the run), with the
// routine's performance-monitor event and count.
#define VR(r) (VMX_Vec{{t->VMX[(r)].value[0], t->VMX[(r)].value[1]}})
#define VMX_WRITE_VT(value_expr)                        \
    const VMX_Vec vt = (value_expr);                    \
    Vmx_Busy(t);                                        \
    t->VMX[RT].value[0] = vt.half[0];                   \
    t->VMX[RT].value[1] = vt.half[1];                   \
    Vmx_Count(t)
#define VMX_VALUE2(id, fn)                              \
  HANDLER(id)                                           \
    if (!s.vmx) EXIT;                                   \
    VMX_WRITE_VT(fn(VR(RA), VR(RB)));                   \
    NEXT;                                               \
  END
#define VMX_VALUE3(id, fn)                              \
  HANDLER(id)                                           \
    if (!s.vmx) EXIT;                                   \
    VMX_WRITE_VT(fn(VR(RA), VR(RB), VR((w >> 6) & 31))); \
    NEXT;                                               \
  END
#define VMX_LOGICAL(id, op)                             \
  HANDLER(id)                                           \
    if (!s.vmx) EXIT;                                   \
    const VMX_Vec va = VR(RA), vb = VR(RB);             \
    VMX_WRITE_VT((VMX_Vec{{va.half[0] op vb.half[0], va.half[1] op vb.half[1]}})); \
    NEXT;                                               \
  END
#define BLOCK_LOOKUP(align)                             \
  do {                                                  \
    const uint64_t ea = BASE + GB;                      \
    if (ea & ((align) - 1)) EXIT;                       \
    if (!Data_Page(s, KEY(ea), PAGE_READ, &rcache)) MISS(1); \
  } while (0)

  // A page entered at pc with `remaining` instructions left: the run's
  // start, a sequential crossing and every taken branch. The map does not
  // change during a run, so a lookup of the page looked up last gives what
  // that one gave.
L_page : {
  pc = CUT(pc) & s.pc_mask;
  const uint64_t key = KEY(pc);
  char* page = fcache.host;
  if ((key >> 12) != fcache.page) {
    page = Walk(s.fetch_map, s.bias, key, PAGE_FETCH);
    if (!page) {
      t->emat_fill_request = 3;
      goto L_write_back;
    }
    fcache.page = key >> 12;
    fcache.host = page;
  }
  if (remaining == 0) goto L_write_back;
  ip = page + (key & 0xFFF);
  pc_bias = pc - reinterpret_cast<uintptr_t>(ip);
  count_end = reinterpret_cast<uintptr_t>(ip) + 4 * static_cast<uint64_t>(static_cast<uint32_t>(remaining));
  const uintptr_t page_end = reinterpret_cast<uintptr_t>(ip) + (0x1000 - (pc & 0xFFF));
  stop = count_end < page_end ? count_end : page_end;
  DISPATCH();
}

  // An index whose words do not all cost what their form costs: the word's
  // own record says what this one costs.
L_odd : {
  const uint32_t index = ((w >> 15) & 0x1F800) | (w & 0x7FF);
  c_ = s.table[Decoder_Index_Cached(w)].cycles;
  goto* costed[forms[index]];
}

  // The next instruction starts the next page, or the count is used up.
L_boundary:
  pc = CUT(HERE);
  remaining = LEFT();
  if ((pc & 0xFFF) == 0) goto L_page;
  goto L_write_back;

  // The current instruction is not executed: the exit handler of the
  // encodings outside the set, and every handler's exit.
C_exit:
L_exit:
  pc = HERE;
  remaining = LEFT();
  goto L_write_back;

  // ---- Arithmetic.
  HANDLER(addi) GT = BASE + SI; NEXT; END
  HANDLER(addis) GT = BASE + (SI << 16); NEXT; END
  HANDLER(add) GT = GA + GB; NEXT; END
  HANDLER(add_rc) const uint64_t v = GA + GB; GT = v; CR0(v); NEXT; END
  HANDLER(subf) GT = GB - GA; NEXT; END
  HANDLER(subf_rc) const uint64_t v = GB - GA; GT = v; CR0(v); NEXT; END
  HANDLER(neg) GT = ~GA + 1; NEXT; END
  HANDLER(neg_rc) const uint64_t v = ~GA + 1; GT = v; CR0(v); NEXT; END
  HANDLER(addic) const uint64_t a = GA, b = SI; GT = a + b; SET_CA_OC(a, b, 0, a); NEXT; END
  HANDLER(addic_rc) const uint64_t a = GA, b = SI, v = a + b; GT = v; SET_CA_OC(a, b, 0, a); CR0(v); NEXT; END
  HANDLER(addc) const uint64_t a = GA, b = GB; GT = a + b; SET_CA_OC(a, b, 0, a); NEXT; END
  HANDLER(adde)
    const uint64_t a = GA, b = GB, c = (xer & kCA) ? 1 : 0;
    GT = a + b + c; SET_CA_OC(a, b, c, a); NEXT;
  END
  HANDLER(adde_rc)
    const uint64_t a = GA, b = GB, c = (xer & kCA) ? 1 : 0, v = a + b + c;
    GT = v; SET_CA_OC(a, b, c, a); CR0(v); NEXT;
  END
  HANDLER(addze) const uint64_t a = GA, c = (xer & kCA) ? 1 : 0; GT = a + c; SET_CA_OC(a, 0, c, a); NEXT; END
  HANDLER(addme)
    const uint64_t a = GA, c = (xer & kCA) ? 1 : 0;
    GT = a + ~0ull + c; SET_CA_OC(a, ~0ull, c, a); NEXT;
  END
  HANDLER(subfic) const uint64_t a = GA, b = SI; GT = ~a + b + 1; SET_CA_OC(~a, b, 1, a); NEXT; END
  HANDLER(subfc) const uint64_t a = GA, b = GB; GT = ~a + b + 1; SET_CA_OC(~a, b, 1, a); NEXT; END
  HANDLER(subfe)
    const uint64_t a = GA, b = GB, c = (xer & kCA) ? 1 : 0;
    GT = ~a + b + c; SET_CA_OC(~a, b, c, a); NEXT;
  END
  HANDLER(subfe_rc)
    const uint64_t a = GA, b = GB, c = (xer & kCA) ? 1 : 0, v = ~a + b + c;
    GT = v; SET_CA_OC(~a, b, c, a); CR0(v); NEXT;
  END
  HANDLER(mulli) GT = GA * SI; NEXT; END
  HANDLER(mullw) GT = static_cast<uint64_t>(fxval::Mullw_Product(GA, GB)); NEXT; END
  HANDLER(mulld) GT = GA * GB; NEXT; END
  HANDLER(mulhw) GT = High_Word(s, fxval::Mulhw_Word(GA, GB), true); NEXT; END
  HANDLER(mulhwu) GT = High_Word(s, fxval::Mulhwu_Word(GA, GB), false); NEXT; END
  // mulhd and mulhdu: the high doubleword of the 128-bit product, in both
  // instances (the 32-bit one too computes on all 64 bits, as the routines
  // do).
  HANDLER(mulhd) GT = fxval::Mulhd_High(GA, GB); NEXT; END
  HANDLER(mulhdu) GT = fxval::Mulhdu_High(GA, GB); NEXT; END
  HANDLER(divw) GT = fxval::Divw(GA, GB, ZERO_COPIES_RA, s.divw_clears).value; NEXT; END
  HANDLER(divwu) GT = fxval::Divwu(GA, GB, ZERO_COPIES_RA, s.divw_clears).value; NEXT; END
  HANDLER(divd) GT = fxval::Divd(GA, GB, ZERO_COPIES_RA).value; NEXT; END
  HANDLER(divdu) GT = fxval::Divdu(GA, GB, ZERO_COPIES_RA).value; NEXT; END

  // ---- Logical (RA := RS op ...).
  HANDLER(andi_rc) const uint64_t v = GT & UI; GA = v; CR0(v); NEXT; END
  HANDLER(andis_rc) const uint64_t v = GT & (UI << 16); GA = v; CR0(v); NEXT; END
  HANDLER(ori) GA = GT | UI; NEXT; END
  HANDLER(oris) GA = GT | (UI << 16); NEXT; END
  HANDLER(xori)
    // xori 0,0,0 is the guest's halt request: the routine handles it.
    if ((w & 0x03FFFFFF) == 0) EXIT;
    GA = GT ^ UI;
    NEXT;
  END
  HANDLER(xoris) GA = GT ^ (UI << 16); NEXT; END
  HANDLER(and_) GA = fxval::And(GT, GB); NEXT; END
  HANDLER(and_rc) const uint64_t v = fxval::And(GT, GB); GA = v; CR0(v); NEXT; END
  HANDLER(andc) GA = fxval::Andc(GT, GB); NEXT; END
  HANDLER(andc_rc) const uint64_t v = fxval::Andc(GT, GB); GA = v; CR0(v); NEXT; END
  HANDLER(or_)
    // or n,n,n: or 1,1,1 to 3,3,3 set the thread priority on a processor
    // with more than one thread, and 10 and above are the hints the no-op
    // triggers see: the routine's. The others change nothing.
    if (RT == RA && RT == RB) {
      if (RT >= 10 || (s.multithread && RT >= 1 && RT <= 3)) EXIT;
      NEXT;
    }
    GA = fxval::Or(GT, GB);
    NEXT;
  END
  HANDLER(or_rc) const uint64_t v = fxval::Or(GT, GB); GA = v; CR0(v); NEXT; END
  HANDLER(orc) GA = fxval::Orc(GT, GB); NEXT; END
  HANDLER(nor) GA = fxval::Nor(GT, GB); NEXT; END
  HANDLER(nor_rc) const uint64_t v = fxval::Nor(GT, GB); GA = v; CR0(v); NEXT; END
  HANDLER(nand) GA = fxval::Nand(GT, GB); NEXT; END
  HANDLER(xor_) GA = fxval::Xor(GT, GB); NEXT; END
  HANDLER(xor_rc) const uint64_t v = fxval::Xor(GT, GB); GA = v; CR0(v); NEXT; END
  HANDLER(eqv) GA = fxval::Eqv(GT, GB); NEXT; END
  HANDLER(extsb) GA = fxval::Extsb(GT); NEXT; END
  HANDLER(extsb_rc) const uint64_t v = fxval::Extsb(GT); GA = v; CR0(v); NEXT; END
  HANDLER(extsh) GA = fxval::Extsh(GT); NEXT; END
  HANDLER(extsw) GA = fxval::Extsw(GT); NEXT; END
  HANDLER(cntlzw) GA = fxval::Cntlzw(GT); NEXT; END
  HANDLER(cntlzd) GA = fxval::Cntlzd(GT); NEXT; END

  // ---- Rotates and shifts.
  HANDLER(rlwinm) GA = fxval::Rlwinm(GT, RB, Word_Mask(w)); NEXT; END
  HANDLER(rlwinm_rc) const uint64_t v = fxval::Rlwinm(GT, RB, Word_Mask(w)); GA = v; CR0(v); NEXT; END
  HANDLER(rlwimi) GA = fxval::Rlwimi(GT, GA, RB, Word_Mask(w)); NEXT; END
  HANDLER(rlwimi_rc) const uint64_t v = fxval::Rlwimi(GT, GA, RB, Word_Mask(w)); GA = v; CR0(v); NEXT; END
  HANDLER(rlwnm) GA = fxval::Rlwnm(GT, GB, Word_Mask(w)); NEXT; END
  HANDLER(rldicl) GA = fxval::Rldicl(GT, Sh64(w), Mb64(w)); NEXT; END
  HANDLER(rldicl_rc) const uint64_t v = fxval::Rldicl(GT, Sh64(w), Mb64(w)); GA = v; CR0(v); NEXT; END
  HANDLER(rldicr) GA = fxval::Rldicr(GT, Sh64(w), Mb64(w)); NEXT; END
  HANDLER(rldicr_rc) const uint64_t v = fxval::Rldicr(GT, Sh64(w), Mb64(w)); GA = v; CR0(v); NEXT; END
  HANDLER(rldic) GA = fxval::Rldic(GT, Sh64(w), Mb64(w)); NEXT; END
  HANDLER(rldimi) GA = fxval::Rldimi(GT, GA, Sh64(w), Mb64(w)); NEXT; END
  HANDLER(slw) GA = fxval::Slw(GT, GB); NEXT; END
  HANDLER(srw) GA = fxval::Srw(GT, GB); NEXT; END
  HANDLER(sld) GA = fxval::Sld(GT, GB); NEXT; END
  HANDLER(srd) GA = fxval::Srd(GT, GB); NEXT; END
  HANDLER(sraw) GA = Shifted_Result(s, xer, fxval::Sraw(GT, GB)); NEXT; END
  HANDLER(srawi) GA = Shifted_Result(s, xer, fxval::Srawi(GT, RB)); NEXT; END
  HANDLER(srawi_rc) const uint64_t v = Shifted_Result(s, xer, fxval::Srawi(GT, RB)); GA = v; CR0(v); NEXT; END
  HANDLER(srad) GA = Shifted_Result(s, xer, fxval::Srad(GT, GB)); NEXT; END
  HANDLER(sradi) GA = Shifted_Result(s, xer, fxval::Sradi(GT, Sh64(w))); NEXT; END

  // ---- Compares and traps.
  HANDLER(cmp) Compare(cr, xer, w, fxval::Compare_Signed(GA, GB, w & 0x00200000)); NEXT; END
  HANDLER(cmpl) Compare(cr, xer, w, fxval::Compare_Logical(GA, GB, w & 0x00200000)); NEXT; END
  HANDLER(cmpi) Compare(cr, xer, w, fxval::Compare_Signed(GA, SI, w & 0x00200000)); NEXT; END
  HANDLER(cmpli) Compare(cr, xer, w, fxval::Compare_Logical(GA, UI, w & 0x00200000)); NEXT; END
  HANDLER(tw) if (Trap_Condition(w, Sext32(GA), Sext32(GB))) EXIT; NEXT; END
  HANDLER(twi) if (Trap_Condition(w, Sext32(GA), SI)) EXIT; NEXT; END
  HANDLER(tdi) if (Trap_Condition(w, GA, SI)) EXIT; NEXT; END

  // ---- Condition register.
  HANDLER(mcrf) cr = fxval::With_Field(cr, (w >> 23) & 7, (cr >> (4 * (7 - ((w >> 18) & 7)))) & 0xF); NEXT; END
  HANDLER(crxor)
    cr = fxval::With_Bit(cr, RT, static_cast<uint32_t>(fxval::Xor(fxval::Cr_Bit(cr, RA), fxval::Cr_Bit(cr, RB))));
    NEXT;
  END
  HANDLER(cror)
    cr = fxval::With_Bit(cr, RT, static_cast<uint32_t>(fxval::Or(fxval::Cr_Bit(cr, RA), fxval::Cr_Bit(cr, RB))));
    NEXT;
  END
  HANDLER(mfcr)
    // mfocrf takes the routine's options.
    if (w & 0x00100000) EXIT;
    GT = cr;
    NEXT;
  END
  HANDLER(mtcrf)
    // mtocrf takes the routine's options.
    if (w & 0x00100000) EXIT;
    const uint32_t m = kCrMasks.field_set[(w >> 12) & 0xFF];
    cr = ((cr & ~m) | (static_cast<uint32_t>(GT) & m)) & s.cr_mask;
    NEXT;
  END

  // ---- Branches.
  HANDLER(b)
    const uint64_t target = CUT(HERE + Li(w)) & ~3ull;
    if (target == HERE) EXIT;  // a branch to itself: the halt request and its trigger
    TAKEN(target);
  END
  HANDLER(ba)
    const uint64_t target = CUT(Li(w)) & ~3ull;
    if (target == HERE) EXIT;
    TAKEN(target);
  END
  HANDLER(bl)
    const uint64_t target = CUT(HERE + Li(w)) & ~3ull;
    if (target == HERE) EXIT;
    lr = (CUT(HERE + 4) & ~3ull) & s.lr_mask;
    TAKEN(target);
  END
  HANDLER(bc)
    uint64_t nctr = ctr;
    if (Branch_Condition<W64>(w, cr, ctr, &nctr)) {
      ctr = nctr & s.ctr_mask;
      TAKEN(CUT(HERE + Bd(w)) & ~3ull);
    }
    ctr = nctr & s.ctr_mask;
    NEXT;
  END
  HANDLER(bcl)
    uint64_t nctr = ctr;
    const bool taken = Branch_Condition<W64>(w, cr, ctr, &nctr);
    ctr = nctr & s.ctr_mask;
    lr = (CUT(HERE + 4) & ~3ull) & s.lr_mask;
    if (taken) TAKEN(CUT(HERE + Bd(w)) & ~3ull);
    NEXT;
  END
  HANDLER(bclr)
    uint64_t nctr = ctr;
    const bool taken = Branch_Condition<W64>(w, cr, ctr, &nctr);
    ctr = nctr & s.ctr_mask;
    if (taken) TAKEN(CUT(lr) & ~3ull);
    NEXT;
  END
  HANDLER(bclrl)
    uint64_t nctr = ctr;
    const bool taken = Branch_Condition<W64>(w, cr, ctr, &nctr);
    const uint64_t target = CUT(lr) & ~3ull;
    ctr = nctr & s.ctr_mask;
    lr = (CUT(HERE + 4) & ~3ull) & s.lr_mask;
    if (taken) TAKEN(target);
    NEXT;
  END
  HANDLER(bcctr)
    // A decrementing bcctr is an invalid form the routine reports.
    if (!(w & 0x00800000)) EXIT;
    uint64_t unused = ctr;
    if (Branch_Condition<W64>(w, cr, ctr, &unused)) TAKEN(CUT(ctr) & ~3ull);
    NEXT;
  END
  HANDLER(bcctrl)
    if (!(w & 0x00800000)) EXIT;
    uint64_t unused = ctr;
    const bool taken = Branch_Condition<W64>(w, cr, ctr, &unused);
    lr = (CUT(HERE + 4) & ~3ull) & s.lr_mask;
    if (taken) TAKEN(CUT(ctr) & ~3ull);
    NEXT;
  END

  // ---- SPR moves: XER, LR and CTR in the locals; the privileged registers
  // of an interrupt handler's prologue in their slots; every other SPR takes
  // the routine.
  HANDLER(mfspr)
    const uint32_t spr = ((w >> 16) & 31) | ((w >> 6) & 0x3E0);
    if (spr == 8) {
      GT = lr;
    } else if (spr == 9) {
      GT = ctr;
    } else if (spr == 1) {
      GT = s.tgcc ? xer : (xer & 0xFFFFFFFFull) & ~0x1FF00000ull;
    } else {
      uint64_t v;
      if (!Privileged_Spr(spr, false) || !Move_From_Privileged(t, spr, &v)) EXIT;
      GT = v;
    }
    NEXT;
  END
  HANDLER(mtspr)
    const uint32_t spr = ((w >> 16) & 31) | ((w >> 6) & 0x3E0);
    if (spr == 8) {
      lr = GT & s.lr_mask;
    } else if (spr == 9) {
      ctr = GT & s.ctr_mask;
    } else if (spr == 1) {
      xer = (GT & s.xer_write_mask & ~kFXCC) | (xer & kFXCC);
    } else if (!Privileged_Spr(spr, true) || !Move_To_Privileged(t, spr, GT)) {
      EXIT;
    }
    NEXT;
  END

  // ---- Loads.
  LOAD(lbz, BASE + SI, 1, false, guest::ld8(h))
  LOAD(lbzu, GA + SI, 1, true, guest::ld8(h))
  LOAD(lbzx, BASE + GB, 1, false, guest::ld8(h))
  LOAD(lbzux, GA + GB, 1, true, guest::ld8(h))
  LOAD(lhz, BASE + SI, 2, false, guest::ld16(h))
  LOAD(lhzu, GA + SI, 2, true, guest::ld16(h))
  LOAD(lhzx, BASE + GB, 2, false, guest::ld16(h))
  LOAD(lha, BASE + SI, 2, false, fxval::Extsh(guest::ld16(h)))
  LOAD(lhax, BASE + GB, 2, false, fxval::Extsh(guest::ld16(h)))
  LOAD(lwz, BASE + SI, 4, false, guest::ld32(h))
  LOAD(lwzu, GA + SI, 4, true, guest::ld32(h))
  LOAD(lwzx, BASE + GB, 4, false, guest::ld32(h))
  LOAD(lwa, BASE + (SI & ~3ull), 4, false, Sext32(guest::ld32(h)))
  LOAD(lwax, BASE + GB, 4, false, Sext32(guest::ld32(h)))
  LOAD(lwbrx, BASE + GB, 4, false, __builtin_bswap32(guest::ld32(h)))
  LOAD(ld, BASE + (SI & ~3ull), 8, false, guest::ld64(h))
  LOAD(ldu, GA + (SI & ~3ull), 8, true, guest::ld64(h))
  LOAD(ldx, BASE + GB, 8, false, guest::ld64(h))

  // ---- Stores.
  STORE(stb, BASE + SI, 1, false, false, guest::st8(h, static_cast<uint8_t>(v)))
  STORE(stbu, GA + SI, 1, true, false, guest::st8(h, static_cast<uint8_t>(v)))
  STORE(stbx, BASE + GB, 1, false, false, guest::st8(h, static_cast<uint8_t>(v)))
  STORE(sth, BASE + SI, 2, false, false, guest::st16(h, static_cast<uint16_t>(v)))
  STORE(sthu, GA + SI, 2, true, false, guest::st16(h, static_cast<uint16_t>(v)))
  STORE(sthx, BASE + GB, 2, false, false, guest::st16(h, static_cast<uint16_t>(v)))
  STORE(stw, BASE + SI, 4, false, false, guest::st32(h, static_cast<uint32_t>(v)))
  STORE(stwu, GA + SI, 4, true, false, guest::st32(h, static_cast<uint32_t>(v)))
  STORE(stwx, BASE + GB, 4, false, false, guest::st32(h, static_cast<uint32_t>(v)))
  STORE(stwux, BASE + GB, 4, false, true, guest::st32(h, static_cast<uint32_t>(v)))
  STORE(stwbrx, BASE + GB, 4, false, false, guest::st32(h, __builtin_bswap32(static_cast<uint32_t>(v))))
  STORE(std, BASE + (SI & ~3ull), 8, false, false, guest::st64(h, v))
  STORE(stdu, GA + (SI & ~3ull), 8, true, false, guest::st64(h, v))
  STORE(stdx, BASE + GB, 8, false, false, guest::st64(h, v))
  STORE(stdux, BASE + GB, 8, false, true, guest::st64(h, v))

  // ---- Floating-point moves, loads and stores: the raw doubleword.
  HANDLER(fmr)
    if (!s.fp) EXIT;
    t->FPR[RT].value = t->FPR[RB].value;
    s.fpr_rep[RT] = s.fpr_rep[RB];
    NEXT;
  END
  FP_LOAD(lfd, BASE + SI, false)
  FP_LOAD(lfdu, GA + SI, true)
  FP_STORE(stfd, BASE + SI, false)
  FP_STORE(stfdu, GA + SI, true)
  FP_LOAD(lfdx, BASE + GB, false)
  FP_LOAD(lfdux, GA + GB, true)
  FP_STORE(stfdx, BASE + GB, false)
  FP_STORE(stfdux, GA + GB, true)
  FP_LOAD_SINGLE(lfs, BASE + SI, false)
  FP_LOAD_SINGLE(lfsu, GA + SI, true)
  FP_LOAD_SINGLE(lfsx, BASE + GB, false)
  FP_LOAD_SINGLE(lfsux, GA + GB, true)
  FP_STORE_SINGLE(stfs, BASE + SI, false)
  FP_STORE_SINGLE(stfsu, GA + SI, true)
  FP_STORE_SINGLE(stfsx, BASE + GB, false)
  FP_STORE_SINGLE(stfsux, GA + GB, true)
  // stfiwx: FRS's low word, as it is.
  FP_STORE_OF(stfiwx, BASE + GB, false, 4, false, guest::st32(h, word))

  // ---- Floating-point arithmetic, compares and sign moves: the
  // instruction's own routine (its quiet road, which computes on the host
  // where the result is exact) for the records the driver admits (see
  // Costs_For), each charged its record's cycles. Only while the FPSCR
  // enables no exception, so that the routine completes without an
  // interrupt; one that did not complete plainly all the same ends the run
  // after it, for the driver's exception check.
  // A dispatch index of these is odd when its records are not admitted:
  // such a word leaves the run.
  C_fp_call : EXIT;
  L_fp_call : {
    if (!s.fp_calls || (t->FPSCR.value & kFPSCR_Enables)) EXIT;
    const InstrInfo* info = &s.table[Decoder_Index_Cached(w)];
    CALL_ROUTINE(info);
  }

  // ---- Vector (VMX) instructions that reach only registers: the
  // instruction's own routine while MSR[VEC] is set and nothing watches,
  // each charged its record's cycles. The record of the word itself must be
  // one (its loop bits), whatever the row took it for; one that did not
  // complete plainly (an assist interrupt) ends the run after it.
  C_vmx_call : EXIT;
  L_vmx_call : {
    if (!s.vmx) EXIT;
    const InstrInfo* info = &s.table[Decoder_Index_Cached(w)];
    if ((info->loop_bits & kVmxCallLook) != kVmxCallBits) EXIT;
    CALL_ROUTINE(info);
  }
  // The quadword loads and stores (lvx, lvxl, stvx, stvxl): EA AND NOT 15,
  // inside one page of the map.
  VMX_LOAD(lvx)
  VMX_LOAD(lvxl)
  VMX_STORE(stvx)
  VMX_STORE(stvxl)
  // The hot register-only integer vector instructions, computed here.
  VMX_VALUE2(vadduwm, vxval::Add_Words)
  VMX_LOGICAL(vand, &)
  VMX_LOGICAL(vor, |)
  VMX_LOGICAL(vxor, ^)
  VMX_VALUE2(vslw, vxval::Shift_Left_Words)
  VMX_VALUE2(vsrw, vxval::Shift_Right_Words)
  VMX_VALUE2(vsraw, vxval::Shift_Right_Algebraic_Words)
  VMX_VALUE2(vrlw, vxval::Rotate_Words)
  VMX_VALUE2(vminsw, vxval::Min_Signed_Words)
  VMX_VALUE2(vmaxsw, vxval::Max_Signed_Words)
  VMX_VALUE2(vmulouh, vxval::Multiply_Odd_Unsigned_Halves)
  VMX_VALUE3(vmsumuhm, vxval::Multiply_Sum_Unsigned_Halves)
  VMX_VALUE3(vperm, vxval::Permute)

  // ---- Synchronisation: nothing to do in a functional run.
  HANDLER(sync)
    if ((((w >> 21) & s.sync_level_mask)) == 3) EXIT;  // level 3 is warned about
    NEXT;
  END
  HANDLER(eieio) if (!s.eieio) EXIT; NEXT; END
  HANDLER(isync) NEXT; END

  // ---- Cache blocks.
  HANDLER(dcbz)
    if (s.permission == PERM_BLOCKED || s.dcbz_block == 0) EXIT;
    const uint64_t ea = (BASE + GB) & ~(s.dcbz_block - 1);
    char* h = Data_Page(s, KEY(ea), PAGE_WRITE, &wcache);
    if (!h) MISS(2);
    // A power of two from 8 to 4096 at its own alignment: inside the page.
    std::memset(h, 0, s.dcbz_block);
    NEXT;
  END
  // The others only need the page: present, nothing to do; missing, the
  // routine performs the instruction and the map gains the page.
  HANDLER(dcbst) BLOCK_LOOKUP(1); NEXT; END
  HANDLER(dcbf)
    // Dropping the thread's reservation is the routine's.
    if (((w >> 21) & 3) || (s.dcbf_loses && s.permission != PERM_FREE)) EXIT;
    BLOCK_LOOKUP(1);
    NEXT;
  END
  HANDLER(dcbt) if (RT) EXIT; BLOCK_LOOKUP(4); NEXT; END
  HANDLER(dcbtst) if (RT) EXIT; BLOCK_LOOKUP(4); NEXT; END
  HANDLER(icbi) BLOCK_LOOKUP(4); NEXT; END

  // ---- Load and store multiple: the words to the end of EA's page there,
  // the rest in the next page, both looked up before anything changes.
  HANDLER(lmw)
    if (RT <= RA) EXIT;  // the invalid form the routine reports
    const uint64_t ea = BASE + SI;
    if (ea & 3) EXIT;
    const uint32_t words = 32 - RT;
    const char* h = Data_Page(s, KEY(ea), PAGE_READ, &rcache);
    if (!h) MISS(1);
    const uint32_t first = std::min<uint32_t>(words, static_cast<uint32_t>((0x1000 - (ea & 0xFFF)) / 4));
    const char* h2 = nullptr;
    if (first < words) {
      if (s.wimg_split) EXIT;
      h2 = Data_Page(s, KEY((ea & ~0xFFFull) + 0x1000), PAGE_READ, &rcache);
      if (!h2) MISS(1);
    }
    for (uint32_t i = 0; i < words; ++i)
      G(RT + i) = guest::ld32(i < first ? h + 4 * i : h2 + 4 * (i - first));
    NEXT;
  END
  HANDLER(stmw)
    if (s.permission == PERM_BLOCKED) EXIT;
    const uint64_t ea = BASE + SI;
    if (ea & 3) EXIT;
    const uint32_t words = 32 - RT;
    char* h = Data_Page(s, KEY(ea), PAGE_WRITE, &wcache);
    if (!h) MISS(2);
    const uint32_t first = std::min<uint32_t>(words, static_cast<uint32_t>((0x1000 - (ea & 0xFFF)) / 4));
    char* h2 = nullptr;
    if (first < words) {
      if (s.wimg_split) EXIT;
      h2 = Data_Page(s, KEY((ea & ~0xFFFull) + 0x1000), PAGE_WRITE, &wcache);
      if (!h2) MISS(2);
    }
    for (uint32_t i = 0; i < words; ++i)
      guest::st32(i < first ? h + 4 * i : h2 + 4 * (i - first), static_cast<uint32_t>(G(RT + i)));
    NEXT;
  END

  // ---- Load and store string immediate: whole words inside one page.
  HANDLER(lswi)
    const uint32_t nb = RB ? RB : 32, nr = nb / 4;
    if ((nb & 3) || s.lswi_shortened) EXIT;
    if (s.lswi_checked) {
      const uint32_t ra = RA, rt = RT;
      if ((ra >= rt && ra <= rt + nr - 1) || (ra < rt && rt + nr - 1 >= 33 && ra < rt + nr - 32)) EXIT;
    }
    const uint64_t ea = BASE;
    if ((ea & 3) || (ea & 0xFFF) + nb > 0x1000) EXIT;
    const char* h = Data_Page(s, KEY(ea), PAGE_READ, &rcache);
    if (!h) MISS(1);
    for (uint32_t i = 0; i < nr; ++i) G((RT + i) & 31) = guest::ld32(h + 4 * i);
    NEXT;
  END
  HANDLER(stswi)
    const uint32_t nb = RB ? RB : 32, nr = nb / 4;
    if (s.permission == PERM_BLOCKED || (nb & 3)) EXIT;
    const uint64_t ea = BASE;
    if ((ea & 3) || (ea & 0xFFF) + nb > 0x1000) EXIT;
    char* h = Data_Page(s, KEY(ea), PAGE_WRITE, &wcache);
    if (!h) MISS(2);
    for (uint32_t i = 0; i < nr; ++i) guest::st32(h + 4 * i, static_cast<uint32_t>(G((RT + i) & 31)));
    NEXT;
  END

  // ---- Reservations: lwarx and ldarx take the block of the item they
  // load (free becomes own); a conditional store succeeds only when the run
  // owns the reservation on its block, and drops it either way.
#define LARX(id, size, value_expr)                             \
  HANDLER(id)                                                  \
    if (!s.reserve_plain) EXIT;                                \
    const uint64_t ea = BASE + GB;                             \
    if (ea & ((size) - 1)) EXIT;                               \
    const char* h = Data_Page(s, KEY(ea), PAGE_READ, &rcache); \
    if (!h) MISS(1);                                           \
    GT = (value_expr);                                         \
    s.granule = const_cast<char*>(h) - (reinterpret_cast<uintptr_t>(h) & 127); \
    if (s.permission == PERM_FREE) s.permission = PERM_OWN;    \
    s.reserved = true;                                         \
    s.reserved_left = LEFT();                                  \
    NEXT;                                                      \
  END
#define STCX(id, size, store_expr)                             \
  HANDLER(id)                                                  \
    if (s.permission == PERM_BLOCKED || !s.reserve_plain || !s.stcx_plain) EXIT; \
    const uint64_t ea = BASE + GB;                                               \
    if (ea & ((size) - 1)) EXIT;                               \
    char* h = Data_Page(s, KEY(ea), PAGE_WRITE, &wcache);      \
    if (!h) MISS(2);                                           \
    uint32_t c0 = (xer & kSO) ? 1u : 0u;                       \
    if (s.permission == PERM_OWN && s.granule && h - (reinterpret_cast<uintptr_t>(h) & 127) == s.granule) { \
      const uint64_t v = GT;                                                                                \
      store_expr;                                              \
      c0 |= 2;                                                 \
    }                                                          \
    cr = (cr & 0x0FFFFFFFu) | (c0 << 28);                      \
    s.permission = PERM_FREE;                                  \
    s.granule = nullptr;                                       \
    s.conditional = true;                                      \
    NEXT;                                                      \
  END
  LARX(lwarx, 4, guest::ld32(h))
  LARX(ldarx, 8, guest::ld64(h))
  STCX(stwcx, 4, guest::st32(h, static_cast<uint32_t>(v)))
  STCX(stdcx, 8, guest::st64(h, v))

  // ---- mfmsr: MSR with the processor's read-one bits.
  HANDLER(mfmsr)
    uint64_t v;
    if (!Move_From_Msr(t, &v)) EXIT;
    GT = v;
    NEXT;
  END

L_write_back:
  t->next_pc = pc;
  t->PC.value = pc & s.pc_mask;
  t->PC.valid = 1;
  t->last_written_pc = t->PC.value;
  t->LR.value = lr & s.lr_mask;
  t->LR.valid = 1;
  t->CTR.value = ctr & s.ctr_mask;
  t->CTR.valid = 1;
  t->XER.value = xer & Reg64_Mask(&t->XER);
  t->XER.valid = 1;
  t->CR.value = cr & s.cr_mask;
  Exit_Traces(t, pc, lr, ctr, xer, t->CR.value);
  // A run that reserved nothing, stored nothing conditionally and owns no
  // reservation leaves the records as they were.
  if (s.reserved || s.conditional || s.permission == PERM_OWN)
    Publish_Reservation(t, s.permission, s.granule, s.reserved,
                        t->instruction_count + static_cast<uint32_t>(s.count - s.reserved_left));
  s.charged = static_cast<uint64_t>(static_cast<int64_t>(s.budget) - budget);
  s.last = static_cast<uint32_t>(last);
  return remaining;

#undef CALL_ROUTINE
#undef CUT
#undef GREG
#undef GT
#undef GA
#undef GB
#undef HERE
#undef LEFT
#undef KEY
#undef G
#undef RT
#undef RA
#undef RB
#undef SI
#undef UI
#undef BASE
#undef HANDLER
#undef END
#undef NEXT
#undef TAKEN
#undef EXIT
#undef MISS
#undef DISPATCH
#undef ADVANCE
#undef CR0
#undef CARRY
#undef SET_CA_OC
#undef LOAD
#undef STORE
#undef UPDATE_EA
#undef ZERO_COPIES_RA
#undef FP_LOAD
#undef FP_STORE
#undef FP_LOAD_OF
#undef FP_STORE_OF
#undef FP_LOAD_SINGLE
#undef FP_STORE_SINGLE
#undef VMX_LOAD
#undef VMX_STORE
#undef VR
#undef VMX_WRITE_VT
#undef VMX_VALUE2
#undef VMX_VALUE3
#undef VMX_LOGICAL
#undef BLOCK_LOOKUP
#undef LARX
#undef STCX
}

}  // namespace fastinterp
