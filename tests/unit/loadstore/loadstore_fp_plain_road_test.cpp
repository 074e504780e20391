// The plain road of the floating-point loads and stores (their short cut
// while nothing watches the record, the short road translates and the map's
// RAM page cache serves the access) stands for the full road step by step.
// Each case runs once with the page cache emptied, so that the full road
// runs, and once with the page cached; everything the instruction leaves
// must be the same both times, and the record says which road served it.
#include <cstdio>
#include <string>

#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/storage/reservation.h"
#include "tests/unit/fpinstr/fpinstr_test_support.h"

namespace {

using fp_test::Bits;
using fp_test::Bytes;
using fp_test::D;
using fp_test::Flags;
using fp_test::kArea;
using fp_test::kPC;
using fp_test::MessageCapture;
using fp_test::Rig;
using fp_test::X;

// Primary opcodes of the D forms and extended opcodes of the X forms.
enum : uint32_t { LFS = 48, LFSU = 49, LFD = 50, LFDU = 51, STFS = 52, STFSU = 53, STFD = 54, STFDU = 55 };
enum : uint32_t { LFSX = 535, LFSUX = 567, LFDX = 599, LFDUX = 631, STFSX = 663, STFSUX = 695, STFDX = 727,
                  STFDUX = 759 };

constexpr uint64_t kOne = 0x3FF0000000000000ull;
constexpr uint64_t kJunk = 0x5555AAAA5555AAAAull;  // FRT before a load

// Another requester on the map (the reservation case), while it exists.
MemoryClient* g_other = nullptr;

struct Case {
  const char* name;
  uint32_t word;            // FRT/FRS 1 (3 where named), RA 3, RB 4
  uint64_t ra, rb;          // r3 and r4
  uint64_t frs;             // f1 (and f3) before the instruction
  Bytes data;               // memory at `at` before it
  uint64_t at;
  bool plain = true;        // the plain road serves it
  int width = 64;           // 32: MSR[SF] clear
  bool zero_upper = false;  // M64IN32_ZERO_UPPERBIT
};

// The areas the cases touch: the first 0x40 bytes and a page boundary.
constexpr uint64_t kBoundary = kArea + 0x1000;

// Everything the instruction leaves that a later step could see.
std::string Outcome(const Rig& rig, int status) {
  ThreadState* t = rig.thread();
  const IOPDesc* r = t->iop;
  const MemAccess& a = r->data;
  char text[768];
  std::snprintf(text, sizeof text,
                "status %d pc %llx r0 %llx r3 %llx r4 %llx f1 %llx f3 %llx tags %u/%u fpscr %x | u%d a%d b%d w%d m%x | "
                "ea %llx oea %llx len %d kind %u ra %llx vsid %llx src %u xea %llx wimg %x ac %x prot %u lp %u eb %u "
                "shift %u | pending %d | ",
                status, static_cast<unsigned long long>(t->PC.value), static_cast<unsigned long long>(rig.gpr(0)),
                static_cast<unsigned long long>(rig.gpr(3)), static_cast<unsigned long long>(rig.gpr(4)),
                static_cast<unsigned long long>(rig.fpr(1)), static_cast<unsigned long long>(rig.fpr(3)), rig.tag(1),
                rig.tag(3), rig.fpscr(), r->update_ea, r->algebraic, r->byte_reverse, r->fpscr_written,
                r->fp.fpscr_modified, static_cast<unsigned long long>(a.ea),
                static_cast<unsigned long long>(a.origin_ea), a.length, a.kind, static_cast<unsigned long long>(a.ra),
                static_cast<unsigned long long>(a.vsid), a.xlate_source, static_cast<unsigned long long>(a.xlate_ea),
                a.wimg, a.ac_attrs, a.prot, a.large_page, a.entry_byte, a.page_shift,
                r->pending_exceptions ? static_cast<int>(r->pending_exceptions->kind) : -1);
  std::string out = text;
  out += "resv " + std::to_string(rig.client()->reservation_valid) + "/" +
         std::to_string(g_other ? g_other->reservation_valid : -1) + "/" + std::to_string(rig.map()->reservations) +
         " | stats";
  if (t->stats)
    for (uint64_t count : t->stats->slot) out += " " + std::to_string(count);
  out += " | mem";
  char byte[4];
  for (uint64_t from : {kArea, kBoundary - 0x10}) {
    for (uint8_t b : rig.peek(from, from == kArea ? 0x40 : 0x20)) {
      std::snprintf(byte, sizeof byte, " %02x", b);
      out += byte;
    }
    out += " |";
  }
  return out;
}

// The same start for both runs: registers, memory, counters, record flags.
void Start(Rig& rig, const Case& c) {
  rig.mode(c.width);
  rig.thread()->MSR.value |= MSR_FP;
  rig.option(PROC_OPT_M64IN32_ZERO_UPPERBIT, c.zero_upper);
  Bytes pattern(0x40);
  for (size_t i = 0; i < pattern.size(); i++) pattern[i] = static_cast<uint8_t>(0x81 + 7 * i);
  rig.poke(kArea, pattern);
  rig.fill(kBoundary - 0x10, 0x20, 0xA5);
  rig.poke(c.at, c.data);
  rig.gpr(0) = 0x0123456789ABCDEFull;
  rig.gpr(3) = c.ra;
  rig.gpr(4) = c.rb;
  rig.fpr(1) = rig.fpr(3) = c.frs;
  rig.fpscr() = 0;
  ThreadState* t = rig.thread();
  t->after_fpr[1] = t->after_fpr[3] = FPR_REP_NONE;
  if (t->stats) PPCStats_Reset(t);
  // What the execution loop leaves before each instruction.
  IOPDesc* r = t->iop;
  r->data.size = 0xFFFF;
  r->data.size2 = 0xFFFF;
  r->plain_ram = 0;
  r->fpscr_written = 1;
  r->fp.fpscr_modified = 0xFFFFFFFF;
}

// The case's two runs, with `on` and `off` around each (a condition that
// holds while the instruction runs) and the messages of each run appended.
void Compare(Rig& rig, const Case& c, void (*on)(Rig&) = nullptr, void (*off)(Rig&) = nullptr) {
  SCOPED_TRACE(c.name);
  MessageCapture messages(MessageCapture::Form::Console);
  // The full road: a new layout epoch empties the page cache.
  Start(rig, c);
  if (on) on(rig);
  ++MemMap_Layout_Epoch;
  const int full_status = rig.exec(c.word);
  const std::string full = Outcome(rig, full_status) + " | " + messages.text();
  EXPECT_EQ(rig.record()->plain_ram, 0);
  if (off) off(rig);
  messages.clear();

  // The plain road where it applies: the page is cached (the set-up's
  // writes filled it).
  Start(rig, c);
  if (on) on(rig);
  ASSERT_NE(MemMap_Cached_Ram(rig.map(), kArea, 8), nullptr);
  const int plain_status = rig.exec(c.word);
  const std::string plain = Outcome(rig, plain_status) + " | " + messages.text();
  EXPECT_EQ(rig.record()->plain_ram, c.plain ? 1 : 0);
  if (off) off(rig);
  EXPECT_EQ(plain, full);
}

TEST(LoadStoreFpPlainRoad, LeavesWhatTheFullRoadLeaves) {
  constexpr uint64_t k32 = 0xFFFFFFFF00000000ull | kArea;
  const Case cases[] = {
      // Loads: the single formats widened, doubles as they are.
      {"lfs 1.0", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {0x3F, 0x80, 0, 0}, kArea + 0x10},
      {"lfs the smallest denormal", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {0, 0, 0, 1}, kArea + 0x10},
      {"lfs the largest negative denormal", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {0x80, 0x7F, 0xFF, 0xFF},
       kArea + 0x10},
      {"lfs a signalling NaN with a payload", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {0x7F, 0xA1, 0x23, 0x45},
       kArea + 0x10},
      {"lfs a quiet NaN with a payload", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {0xFF, 0xC0, 0, 1}, kArea + 0x10},
      {"lfs -infinity", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {0xFF, 0x80, 0, 0}, kArea + 0x10},
      {"lfs -0", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {0x80, 0, 0, 0}, kArea + 0x10},
      {"lfs the largest single", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {0x7F, 0x7F, 0xFF, 0xFF}, kArea + 0x10},
      {"lfd a signalling NaN with a payload", D(LFD, 1, 3, 0x10), kArea, 0, kJunk,
       {0x7F, 0xF0, 0, 0, 0, 0, 0, 1}, kArea + 0x10},
      {"lfd a double denormal", D(LFD, 1, 3, 0x18), kArea, 0, kJunk, {0, 0, 0, 0, 0, 0, 0, 1}, kArea + 0x18},
      {"lfd with a negative displacement", D(LFD, 1, 3, -0x10), kArea + 0x30, 0, kJunk, {}, kArea},
      {"lfsx", X(LFSX, 1, 3, 4), kArea, 0x14, kJunk, {0xC0, 0, 0, 0}, kArea + 0x14},
      {"lfdx", X(LFDX, 1, 3, 4), kArea, 0x28, kJunk, {}, kArea},
      {"lfdx with RA 0", X(LFDX, 1, 0, 4), 0, kArea + 0x18, kJunk, {}, kArea},
      {"lfsu", D(LFSU, 1, 3, 0x20), kArea, 0, kJunk, {0x00, 0x40, 0, 0}, kArea + 0x20},
      {"lfdu", D(LFDU, 1, 3, 0x8), kArea, 0, kJunk, {}, kArea},
      {"lfdu with FRT and RA both 3 (two register files)", D(LFDU, 3, 3, 0x8), kArea, 0, kJunk, {}, kArea},
      {"lfsux", X(LFSUX, 1, 3, 4), kArea, 0x24, kJunk, {}, kArea},
      {"lfdux", X(LFDUX, 1, 3, 4), kArea, 0x30, kJunk, {}, kArea},
      {"lfdux with RA 0 (GPR 0 takes the EA)", X(LFDUX, 1, 0, 4), 0, kArea + 0x30, kJunk, {}, kArea},
      {"lfs in 32-bit mode", D(LFS, 1, 3, 0x14), k32, 0, kJunk, {}, kArea, true, 32},
      {"lfdu in 32-bit mode, upper bits cleared", D(LFDU, 1, 3, 0x18), k32, 0, kJunk, {}, kArea, true, 32, true},
      {"lfdu in 32-bit mode, upper bits kept", D(LFDU, 1, 3, 0x18), k32, 0, kJunk, {}, kArea, true, 32},
      {"lfd at the end of a page", D(LFD, 1, 3, 0xFF8), kArea, 0, kJunk, {}, kArea},
      // Stores: the single-precision conversion's cases.
      {"stfs 1.0", D(STFS, 1, 3, 0x10), kArea, 0, kOne, {}, kArea},
      {"stfs 1e-46 (below the denormals: +0)", D(STFS, 1, 3, 0x10), kArea, 0, Bits(1e-46), {}, kArea},
      {"stfs -1e-46 (below the denormals: -0)", D(STFS, 1, 3, 0x10), kArea, 0, Bits(-1e-46), {}, kArea},
      {"stfs 2^-149 (the smallest denormal)", D(STFS, 1, 3, 0x10), kArea, 0, 0x36A0000000000000ull, {}, kArea},
      {"stfs a value between two denormals", D(STFS, 1, 3, 0x10), kArea, 0, 0xB7F0000000000001ull, {}, kArea},
      {"stfs 2^-127", D(STFS, 1, 3, 0x10), kArea, 0, 0x3800000000000000ull, {}, kArea},
      {"stfs 2^-126 (the smallest normal)", D(STFS, 1, 3, 0x10), kArea, 0, 0x3810000000000000ull, {}, kArea},
      {"stfs a signalling NaN with a payload", D(STFS, 1, 3, 0x10), kArea, 0, 0x7FF4123450000000ull, {}, kArea},
      {"stfs a quiet NaN whose payload is below the single", D(STFS, 1, 3, 0x10), kArea, 0, 0xFFF8000000000001ull,
       {}, kArea},
      {"stfs infinity", D(STFS, 1, 3, 0x10), kArea, 0, 0x7FF0000000000000ull, {}, kArea},
      {"stfs -0", D(STFS, 1, 3, 0x10), kArea, 0, 0x8000000000000000ull, {}, kArea},
      {"stfs beyond the single range", D(STFS, 1, 3, 0x10), kArea, 0, Bits(1e300), {}, kArea},
      {"stfs a double denormal", D(STFS, 1, 3, 0x10), kArea, 0, 0x8000000000000001ull, {}, kArea},
      {"stfd a signalling NaN", D(STFD, 1, 3, 0x18), kArea, 0, 0x7FF0000000000001ull, {}, kArea},
      {"stfsx", X(STFSX, 1, 3, 4), kArea, 0x14, kOne, {}, kArea},
      {"stfdx", X(STFDX, 1, 3, 4), kArea, 0x20, kOne, {}, kArea},
      {"stfdx with RA 0", X(STFDX, 1, 0, 4), 0, kArea + 0x28, kOne, {}, kArea},
      {"stfsu", D(STFSU, 1, 3, 0x20), kArea, 0, kOne, {}, kArea},
      {"stfdu", D(STFDU, 1, 3, -0x8), kArea + 0x20, 0, kOne, {}, kArea},
      {"stfdu with FRS and RA both 3", D(STFDU, 3, 3, 0x8), kArea, 0, kOne, {}, kArea},
      {"stfsux", X(STFSUX, 1, 3, 4), kArea, 0x2C, kOne, {}, kArea},
      {"stfdux", X(STFDUX, 1, 3, 4), kArea, 0x30, kOne, {}, kArea},
      {"stfdux with RA 0 (GPR 0 takes the EA)", X(STFDUX, 1, 0, 4), 0, kArea + 0x30, kOne, {}, kArea},
      {"stfs in 32-bit mode", D(STFS, 1, 3, 0x14), k32, 0, kOne, {}, kArea, true, 32},
      {"stfdu in 32-bit mode, upper bits cleared", D(STFDU, 1, 3, 0x18), k32, 0, kOne, {}, kArea, true, 32, true},
      {"stfd at the end of a page", D(STFD, 1, 3, 0xFF8), kArea, 0, kOne, {}, kArea},
      // Off a word boundary or across a page: the full road's rules.
      {"lfd off a word boundary", D(LFD, 1, 3, 0x12), kArea, 0, kJunk, {}, kArea, false},
      {"lfs off a word boundary across 32 bytes", D(LFS, 1, 3, 0x1E), kArea, 0, kJunk, {}, kArea, false},
      {"lfdu off a word boundary", D(LFDU, 1, 3, 0x6), kArea, 0, kJunk, {}, kArea, false},
      {"lfd across a page", D(LFD, 1, 3, 0xFFC), kArea, 0, kJunk, {}, kArea, false},
      {"lfs across a page", D(LFS, 1, 3, 0xFFE), kArea, 0, kJunk, {}, kArea, false},
      {"stfs off a word boundary", D(STFS, 1, 3, 0x11), kArea, 0, kOne, {}, kArea, false},
      {"stfd off a word boundary across 32 bytes", D(STFD, 1, 3, 0x1E), kArea, 0, kOne, {}, kArea, false},
      {"stfd across a page", D(STFD, 1, 3, 0xFFC), kArea, 0, kOne, {}, kArea, false},
      {"stfsu across a page", D(STFSU, 1, 3, 0xFFE), kArea, 0, kOne, {}, kArea, false},
  };
  Rig rig;
  for (const Case& c : cases) Compare(rig, c);
}

// Where the full road has more to do than move the bytes, the plain road
// gives way: the outcome and every message are still the full road's. A
// store's revocation of the other requesters' reservations is the one step
// the plain road takes itself.
TEST(LoadStoreFpPlainRoad, GivesWayWhereTheFullRoadHasMoreToDo) {
  struct Condition {
    Case access;
    void (*on)(Rig&);
    void (*off)(Rig&);
  };
  const auto fp_off = [](Rig& rig) { rig.thread()->MSR.value &= ~uint64_t{MSR_FP}; };
  const auto relocate = [](Rig& rig) { rig.thread()->MSR.value |= MSR_DR; };
  const auto alignment_rules = [](Rig& rig) { rig.option(PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS, true); };
  const auto no_alignment_rules = [](Rig& rig) { rig.option(PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS, false); };
  const auto unaligned_fp = [](Rig& rig) { rig.option(PROC_OPT_FP_WORD_VENDRY_ALIGNED, true); };
  const auto no_unaligned_fp = [](Rig& rig) { rig.option(PROC_OPT_FP_WORD_VENDRY_ALIGNED, false); };
  // Another requester holds a reservation on the granule the store writes.
  const auto reserve = [](Rig& rig) {
    g_other = MemoryClientCreate(nullptr, rig.thread()->mcm, "other", 0);
    Reservation_Set(g_other, kArea + 0x10);
  };
  const auto unreserve = [](Rig& rig) {
    Reservation_Clear(g_other);
    MemoryClientDelete(rig.thread()->mcm, g_other);
    g_other = nullptr;
  };
  const auto nothing = [](Rig&) {};
  const Condition conditions[] = {
      {{"lfd with MSR[FP] clear", D(LFD, 1, 3, 0x10), kArea, 0, kJunk, {}, kArea, false}, fp_off, nothing},
      {{"stfs with MSR[FP] clear", D(STFS, 1, 3, 0x10), kArea, 0, kOne, {}, kArea, false}, fp_off, nothing},
      {{"a relocated lfs without a segment", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {}, kArea, false}, relocate,
       nothing},
      {{"a relocated stfd without a segment", D(STFD, 1, 3, 0x10), kArea, 0, kOne, {}, kArea, false}, relocate,
       nothing},
      {{"lfs under the alignment rule tables", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {}, kArea, false},
       alignment_rules, no_alignment_rules},
      {{"stfd under the alignment rule tables", D(STFD, 1, 3, 0x10), kArea, 0, kOne, {}, kArea, false},
       alignment_rules, no_alignment_rules},
      {{"lfd where FP accesses take the unaligned rules", D(LFD, 1, 3, 0x10), kArea, 0, kJunk, {}, kArea, false},
       unaligned_fp, no_unaligned_fp},
      {{"stfs to a granule another requester holds", D(STFS, 1, 3, 0x14), kArea, 0, kOne, {}, kArea, true}, reserve,
       unreserve},
      {{"stfdux to a granule another requester holds", X(STFDUX, 1, 3, 4), kArea, 0x10, kOne, {}, kArea, true},
       reserve, unreserve},
  };
  Rig rig;
  for (const Condition& c : conditions) Compare(rig, c.access, c.on, c.off);

  // Traces: the FP lines of the conversions and the memory-reference lines
  // of the accesses.
  const Case traced[] = {
      {"lfs traced", D(LFS, 1, 3, 0x10), kArea, 0, kJunk, {0x00, 0x40, 0, 0}, kArea + 0x10, false},
      {"stfs traced", D(STFS, 1, 3, 0x10), kArea, 0, 0x3800000000000000ull, {}, kArea, false},
      {"stfdu traced", D(STFDU, 1, 3, 0x8), kArea, 0, kOne, {}, kArea, false},
  };
  for (int flag : {DEBUG_FP, DEBUG_MEM_REFS, DEBUG_GPR}) {
    for (const Case& c : traced) {
      Flags trace({flag});
      Compare(rig, c);
    }
  }
  // (The memory-reference trace shows the accesses it follows.)
  MessageCapture messages(MessageCapture::Form::Console);
  {
    Flags trace({DEBUG_MEM_REFS});
    Start(rig, traced[0]);
    ASSERT_EQ(rig.exec(traced[0].word), 1);
  }
  EXPECT_NE(messages.text().find("R/0x"), std::string::npos) << messages.text();
}

// The M bit option turned over with no epoch moved: a translation made
// afresh shows it in the access's WIMG bits.
void Flip_M_Bit(Rig& rig) {
  const ProcessorState* p = rig.thread()->processor;
  rig.option(PROC_OPT_WIMG_M_BIT_SUPPORTED, !p->options[PROC_OPT_WIMG_M_BIT_SUPPORTED]);
}

constexpr uint32_t SLBIA = 498, TLBIE = 306, MTSPR = 467;

// The plain road keeps the translation and the host page of recently
// reached data pages. After each change below the next access of such a
// page must be translated anew and leave what it leaves with nothing kept:
// the same access is run with the page kept (run once before, so that it is
// kept) and with the kept pages emptied, after the change. Each change is
// one a kept page that ignored it would get wrong, which the outcome shows.
TEST(LoadStoreFpPlainRoad, AKeptPageIsTranslatedAnewAfterAChange) {
  static MemoryClient* other = nullptr;
  struct Change {
    const char* name;
    Case access;
    void (*on)(Rig&);   // the change, after the page was kept
    void (*off)(Rig&);  // undone before the next case
  };
  const Change changes[] = {
      {"MSR[DR] set by a write that moves no epoch",
       {"lfd", D(LFD, 1, 3, 0x8), kArea, 0, kJunk, {}, kArea},
       [](Rig& rig) { rig.thread()->MSR.value |= MSR_DR; }, [](Rig&) {}},
      {"MSR[DR] set before a store",
       {"stfd", D(STFD, 1, 3, 0x8), kArea, 0, kOne, {}, kArea},
       [](Rig& rig) { rig.thread()->MSR.value |= MSR_DR; }, [](Rig&) {}},
      {"the HRMOR set by a command (no epoch moves)",
       {"lfd", D(LFD, 1, 3, 0x8), kArea, 0, kJunk, {}, kArea},
       [](Rig& rig) { rig.thread()->processor->HRMOR.value = 0x1000; },
       [](Rig& rig) { rig.thread()->processor->HRMOR.value = 0; }},
      {"the HRMOR written by mtspr",
       {"lfs", D(LFS, 1, 3, 0x8), kArea, 0, kJunk, {}, kArea},
       [](Rig& rig) {
         rig.gpr(5) = 0x1000;
         ASSERT_EQ(rig.exec(X(MTSPR, 5, SPR_HRMOR & 31, SPR_HRMOR >> 5)), 1);
         rig.thread()->PC.value = kPC;
       },
       [](Rig& rig) { rig.thread()->processor->HRMOR.value = 0; }},
      {"an slbia (the M bit option flipped unseen before it)",
       {"lfd", D(LFD, 1, 3, 0x8), kArea, 0, kJunk, {}, kArea},
       [](Rig& rig) {
         Flip_M_Bit(rig);
         ASSERT_EQ(rig.exec(X(SLBIA, 0, 0, 0)), 1);
         rig.thread()->PC.value = kPC;
       },
       [](Rig& rig) { Flip_M_Bit(rig); }},
      {"a tlbie (the M bit option flipped unseen before it)",
       {"stfs", D(STFS, 1, 3, 0x8), kArea, 0, kOne, {}, kArea},
       [](Rig& rig) {
         Flip_M_Bit(rig);
         ASSERT_EQ(rig.exec(X(TLBIE, 0, 0, 4)), 1);
         rig.thread()->PC.value = kPC;
       },
       [](Rig& rig) { Flip_M_Bit(rig); }},
      {"a change of the memory layout",
       {"lfdx", X(LFDX, 1, 3, 4), kArea, 0x8, kJunk, {}, kArea},
       [](Rig&) { ++MemMap_Layout_Epoch; }, [](Rig&) {}},
      {"a switch to a turbo mode before a store",
       {"stfdx", X(STFDX, 1, 3, 4), kArea, 0x8, kOne, {}, kArea},
       [](Rig& rig) { rig.thread()->machine->mode = SIM_MODE_TURBO; },
       [](Rig& rig) { rig.thread()->machine->mode = SIM_MODE_SIMPLE; }},
      {"a data breakpoint set by a command",
       {"lfd", D(LFD, 1, 3, 0x8), kArea, 0, kJunk, {}, kArea},
       [](Rig& rig) { rig.thread()->DABR.value = (kArea + 0x8) | 3; },
       [](Rig& rig) { rig.thread()->DABR.value = 0; }},
      {"a store into the page by another requester",
       {"lfd", D(LFD, 1, 3, 0x8), kArea, 0, kJunk, {}, kArea},
       [](Rig& rig) {
         other = MemoryClientCreate(nullptr, rig.thread()->mcm, "other", 0);
         for (uint64_t i = 0; i < 8; i++)
           ASSERT_EQ(Write_Mapped_Memory_Reg(other, kArea + 0x8 + i, 1, 0x40 + i, 0, 0), 1);
       },
       [](Rig& rig) {
         MemoryClientDelete(rig.thread()->mcm, other);
         other = nullptr;
       }},
  };
  Rig rig;
  const auto empty = [](Rig& rig) {
    for (ThreadState::Data_Page& page : rig.thread()->data_pages) page.tag = 0;
  };
  const auto outcome = [](Rig& rig, const Case& c) {
    const int status = rig.exec(c.word);
    return Outcome(rig, status) + " plain " + std::to_string(rig.record()->plain_ram);
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // Unchanged: what the access leaves when nothing changes.
    Start(rig, change.access);
    empty(rig);
    const std::string unchanged = outcome(rig, change.access);
    ASSERT_EQ(rig.record()->plain_ram, 1);
    // The change with nothing kept: what the access must leave.
    Start(rig, change.access);
    change.on(rig);
    empty(rig);
    const std::string expected = outcome(rig, change.access);
    change.off(rig);
    // The change shows in the outcome.
    EXPECT_NE(expected, unchanged);
    // The page kept (the access run before), then the change.
    Start(rig, change.access);
    empty(rig);
    ASSERT_EQ(outcome(rig, change.access), unchanged);
    Start(rig, change.access);
    change.on(rig);
    EXPECT_EQ(outcome(rig, change.access), expected);
    change.off(rig);
  }
}

}  // namespace
