// The translated loads and stores (the floating-point doubleword forms, the
// reservation forms, dcbz and the cache-block forms that only look their
// page up among them) and the MSR moves against the functional mode: each
// access form at addresses aligned, misaligned inside and across a 32-byte
// block, at and across a page end, in a page the maps lack and outside
// memory, in 64-bit and 32-bit mode. A call of turbo_run either does the instruction
// inline or leaves before it with exit read or write and the thread as it
// was; the slow step the chunk runner then takes must leave what SIMPLE
// mode leaves, interrupt registers and memory included.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/run/run_control.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/turbo.h"
#include "common/turbo/turbo_stats.h"
#include "common/turbo/xframe.h"
#include "tests/support/message_capture.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

using loop_test::Rig;

constexpr uint64_t kStart = 0x1000;
constexpr uint64_t kData = 0x20000;  // two pages the warm-up puts into the maps
constexpr uint64_t kMsr64 = 0x9000000000000000ull;  // SF, HV: real mode
constexpr uint64_t kMsr32 = 0x1000000000000000ull;  // HV alone
constexpr uint32_t kNop = 0x60000000;

constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, int32_t d) {
  return (op << 26) | (rt << 21) | (ra << 16) | (static_cast<uint32_t>(d) & 0xFFFF);
}
constexpr uint32_t DS(uint32_t op, uint32_t rt, uint32_t ra, int32_t d, uint32_t xo) {
  return (op << 26) | (rt << 21) | (ra << 16) | (static_cast<uint32_t>(d) & 0xFFFC) | xo;
}
constexpr uint32_t X(uint32_t rt, uint32_t ra, uint32_t rb, uint32_t xo) {
  return (31u << 26) | (rt << 21) | (ra << 16) | (rb << 11) | (xo << 1);
}

// The program: a no-op, a load and a store to each data page (the slow
// way, so that the maps hold both pages for both kinds), the instructions,
// and a word without a translation that ends a run after them.
constexpr int kWarmUps = 5;
std::vector<uint32_t> Program(const std::vector<uint32_t>& body) {
  std::vector<uint32_t> words = {kNop, D(34, 0, 30, 0), D(38, 0, 30, 0), D(34, 0, 31, 0), D(38, 0, 31, 0)};
  words.insert(words.end(), body.begin(), body.end());
  words.push_back(0);
  return words;
}

struct Snapshot {
  uint64_t gpr[32], fpr[32], pc, msr, srr0, srr1, dar, xer, count, granule;
  uint32_t cr, dsisr, reserved, fpr_rep[32];
  std::vector<uint8_t> data;
  bool operator==(const Snapshot&) const = default;
};

// What a case sets in the thread besides the registers (SRR0 and SRR1 for
// rfid, say); none by default.
using Prepare = std::function<void(ThreadState*)>;

// One machine running the program, a step at a time.
class Machine {
 public:
  Machine(uint32_t word, uint64_t msr, const uint64_t (&regs)[32], const Prepare& prepare = nullptr)
      : Machine(std::vector<uint32_t>{word}, msr, regs, prepare) {}
  Machine(const std::vector<uint32_t>& body, uint64_t msr, const uint64_t (&regs)[32], const Prepare& prepare = nullptr) {
    rig_.start();
    t_ = rig_.thread();
    Machine_Set_Cycle_Limit(rig_.machine(), ~0ull);
    Sim_StopWord = 0;
    const std::vector<uint32_t> words = Program(body);
    for (size_t i = 0; i < words.size(); ++i) Write(kStart + 4 * i, 4, words[i]);
    for (uint64_t i = 0; i < 0x2000; ++i) Write(kData + i, 1, (i * 7 + 3) & 0xFF);
    for (int r = 0; r < 32; ++r) t_->GPR[r].value = regs[r];
    for (int r = 0; r < 32; ++r) t_->FPR[r].value = ~regs[r];
    t_->GPR[30].value = kData;
    t_->GPR[31].value = kData + 0x1000;
    t_->MSR.value = msr;
    t_->PC.value = kStart;
    if (prepare) prepare(t_);
  }
  // As quit in a turbo mode does: no page outlives the machine.
  ~Machine() { xframe_drop_all(rig_.machine()); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ThreadState* t() const { return t_; }
  GenericMachine* machine() const { return rig_.machine(); }

  // One instruction the functional mode's way, adding the page its access
  // names to the map of the kind (0: none).
  void Slow(uint32_t fill = 0) {
    rig_.machine()->mode = SIM_MODE_SIMPLE;
    t_->emat_fill_request = fill;
    Run_Chunk(t_);
    Sim_StopWord = 0;
  }
  // A call that finds no page (pages built from now on follow this
  // processor), then the warm-up steps.
  void Warm() {
    ASSERT_EQ(Turbo(100), 0u);
    ASSERT_EQ(t_->emat_fill_request, 3u);
    const uint32_t fills[kWarmUps] = {3, 1, 2, 1, 2};
    for (uint32_t fill : fills) Slow(fill);
  }
  uint32_t Turbo(uint32_t count) {
    rig_.machine()->mode = SIM_MODE_TURBO;
    return turbo_run(t_, count);
  }
  Snapshot Take() const {
    Snapshot s{};
    for (int r = 0; r < 32; ++r) s.gpr[r] = t_->GPR[r].value;
    for (int r = 0; r < 32; ++r) s.fpr[r] = t_->FPR[r].value;
    for (int r = 0; r < 32; ++r) s.fpr_rep[r] = t_->after_fpr[r];
    s.xer = t_->XER.value;
    s.reserved = t_->memory_client->reservation_valid;
    s.granule = s.reserved ? t_->memory_client->reservation_granule : 0;
    s.pc = t_->PC.value;
    s.msr = t_->MSR.value;
    s.srr0 = t_->SRR0.value;
    s.srr1 = t_->SRR1.value;
    s.dar = t_->DAR.value;
    s.dsisr = t_->DSISR.value;
    s.cr = t_->CR.value;
    s.count = t_->instruction_count;
    for (uint64_t i = 0; i < 0x2000; ++i) {
      uint64_t v = 0;
      Read_Memory_Reg(t_->memory_client, kData + i, 1, &v, MEM_ACCESS_LOAD, 0);
      s.data.push_back(static_cast<uint8_t>(v));
    }
    return s;
  }

 private:
  void Write(uint64_t address, int length, uint64_t value) {
    Write_Mapped_Memory_Reg(rig_.thread()->memory_client, address, length, value, MEM_ACCESS_STORE, 0);
  }
  Rig rig_;
  ThreadState* t_;
};

// What SIMPLE mode leaves after the warm-up steps and the instruction.
Snapshot Simple(uint32_t word, uint64_t msr, const uint64_t (&regs)[32], const Prepare& prepare = nullptr) {
  Machine simple(word, msr, regs, prepare);
  for (int i = 0; i <= kWarmUps; ++i) simple.Slow();
  return simple.Take();
}

std::string Differences(const Snapshot& want, const Snapshot& got) {
  std::string out;
  char line[128];
  auto add = [&](const std::string& what, uint64_t w, uint64_t g) {
    if (w == g) return;
    std::snprintf(line, sizeof line, " %s: SIMPLE 0x%llx, TURBO 0x%llx;", what.c_str(), static_cast<unsigned long long>(w),
                  static_cast<unsigned long long>(g));
    out += line;
  };
  for (int r = 0; r < 32; ++r) add("r" + std::to_string(r), want.gpr[r], got.gpr[r]);
  for (int r = 0; r < 32; ++r) add("f" + std::to_string(r), want.fpr[r], got.fpr[r]);
  for (int r = 0; r < 32; ++r) add("f" + std::to_string(r) + " tag", want.fpr_rep[r], got.fpr_rep[r]);
  add("xer", want.xer, got.xer);
  add("reservation", want.reserved, got.reserved);
  add("reserved granule", want.granule, got.granule);
  add("pc", want.pc, got.pc);
  add("msr", want.msr, got.msr);
  add("srr0", want.srr0, got.srr0);
  add("srr1", want.srr1, got.srr1);
  add("dar", want.dar, got.dar);
  add("dsisr", want.dsisr, got.dsisr);
  add("cr", want.cr, got.cr);
  add("instructions", want.count, got.count);
  for (size_t i = 0; i < want.data.size(); ++i)
    if (want.data[i] != got.data[i]) {
      add("data+" + std::to_string(i), want.data[i], got.data[i]);
      break;
    }
  return out;
}

// The instruction leaves the translated code with `reason` before it changes
// anything, and the slow step then leaves what SIMPLE mode leaves.
void ExpectLeavesUntouched(uint32_t word, const uint64_t (&regs)[32], uint32_t reason, uint64_t msr = kMsr64,
                           const Prepare& prepare = nullptr) {
  const Snapshot want = Simple(word, msr, regs, prepare);
  Machine turbo(word, msr, regs, prepare);
  turbo.Warm();
  const Snapshot before = turbo.Take();
  EXPECT_EQ(turbo.Turbo(100), 0u);
  EXPECT_EQ(turbo.t()->translator_exit_reason, reason);
  EXPECT_TRUE(turbo.Take() == before) << Differences(before, turbo.Take());
  turbo.Slow();
  EXPECT_TRUE(turbo.Take() == want) << Differences(want, turbo.Take());
}

// A form: its word with rT (or rS) 3 and rA 4 (rB 5), its access size, and
// what addresses it is tried at. For the D and DS forms rA holds the
// address less the displacement 0x10; for the X forms rA holds it less
// 0x30 and rB 0x30.
struct Form {
  const char* name;
  uint32_t word;
  int size;
  bool store;
  bool indexed;
  uint64_t align = 0;  // inline only at a multiple of it
  bool fp = false;     // run with MSR[FP] set
};
const Form kForms[] = {
    {"lbz", D(34, 3, 4, 0x10), 1, false, false},       {"lbzu", D(35, 3, 4, 0x10), 1, false, false},
    {"lbzx", X(3, 4, 5, 87), 1, false, true},          {"lbzux", X(3, 4, 5, 119), 1, false, true},
    {"lhz", D(40, 3, 4, 0x10), 2, false, false},       {"lhzu", D(41, 3, 4, 0x10), 2, false, false},
    {"lhzx", X(3, 4, 5, 279), 2, false, true},         {"lhzux", X(3, 4, 5, 311), 2, false, true},
    {"lha", D(42, 3, 4, 0x10), 2, false, false},       {"lhau", D(43, 3, 4, 0x10), 2, false, false},
    {"lhax", X(3, 4, 5, 343), 2, false, true},         {"lwz", D(32, 3, 4, 0x10), 4, false, false},
    {"lwzu", D(33, 3, 4, 0x10), 4, false, false},      {"lwzx", X(3, 4, 5, 23), 4, false, true},
    {"lwzux", X(3, 4, 5, 55), 4, false, true},         {"lwa", DS(58, 3, 4, 0x10, 2), 4, false, false},
    {"lwax", X(3, 4, 5, 341), 4, false, true},         {"ld", DS(58, 3, 4, 0x10, 0), 8, false, false},
    {"ldu", DS(58, 3, 4, 0x10, 1), 8, false, false},   {"ldx", X(3, 4, 5, 21), 8, false, true},
    {"ldux", X(3, 4, 5, 53), 8, false, true},
    {"stb", D(38, 3, 4, 0x10), 1, true, false},        {"stbu", D(39, 3, 4, 0x10), 1, true, false},
    {"stbx", X(3, 4, 5, 215), 1, true, true},          {"sth", D(44, 3, 4, 0x10), 2, true, false},
    {"sthu", D(45, 3, 4, 0x10), 2, true, false},       {"sthx", X(3, 4, 5, 407), 2, true, true},
    {"stw", D(36, 3, 4, 0x10), 4, true, false},        {"stwu", D(37, 3, 4, 0x10), 4, true, false},
    {"stwx", X(3, 4, 5, 151), 4, true, true},          {"stwux", X(3, 4, 5, 183), 4, true, true},
    {"std", DS(62, 3, 4, 0x10, 0), 8, true, false},    {"stdu", DS(62, 3, 4, 0x10, 1), 8, true, false},
    {"stdx", X(3, 4, 5, 149), 8, true, true},          {"stdux", X(3, 4, 5, 181), 8, true, true},
    {"stfd", D(54, 3, 4, 0x10), 8, true, false, 8, true},  {"stfdu", D(55, 3, 4, 0x10), 8, true, false, 8, true},
    {"stfdx", X(3, 4, 5, 727), 8, true, true, 8, true},    {"stfdux", X(3, 4, 5, 759), 8, true, true, 8, true},
    {"lfd", D(50, 3, 4, 0x10), 8, false, false, 8, true},  {"lfdu", D(51, 3, 4, 0x10), 8, false, false, 8, true},
    {"lfdx", X(3, 4, 5, 599), 8, false, true, 8, true},    {"lfdux", X(3, 4, 5, 631), 8, false, true, 8, true},
    // The reservation forms, inline only aligned; stdcx. without a
    // reservation sets CR0 and stores nothing.
    {"lwarx", X(3, 4, 5, 20), 4, false, true, 4},          {"ldarx", X(3, 4, 5, 84), 8, false, true, 8},
    {"stdcx.", X(3, 4, 5, 214) | 1, 8, true, true, 8},
    // dcbz clears the cache block, aligned down, at any address of a page
    // the maps hold for stores (the last block of the page among them).
    {"dcbz", X(0, 4, 5, 1014), 1, true, true},
    // The cache-block forms that only need their page: a read of it.
    {"dcbst", X(0, 4, 5, 54), 1, false, true},         {"dcbf", X(0, 4, 5, 86), 1, false, true},
    {"dcbtst", X(0, 4, 5, 246), 1, false, true, 4},    {"icbi", X(0, 4, 5, 982), 1, false, true, 4},
};

// Where an access goes, and whether the translation does it inline: an
// access inside a 32-byte block of a mapped page is inline, one that
// crosses a block (a page end among them) or misses the maps leaves.
// The big-endian moves both ways the translator makes them: with movbe
// (where the host has it) and with a move and a bswap. Restores the host's
// choice when it goes.
class Movbe_Forms {
 public:
  ~Movbe_Forms() { jitx::Movbe_Set(true); }
  static constexpr bool kBoth[] = {true, false};
  static std::string Name(bool on) { return on && jitx::Movbe_On() ? ", movbe" : ", bswap"; }
};

struct Place {
  const char* name;
  uint64_t ea;
  int inline_up_to;  // the largest size done inline there (0: none)
};
const Place kPlaces[] = {
    {"aligned", kData + 0x120, 8},
    {"misaligned inside a block", kData + 0x123, 8},
    {"two bytes before a block end", kData + 0x13E, 2},
    {"the last byte of a block", kData + 0x13F, 1},
    {"the last word of the page", kData + 0xFFC, 4},
    {"three bytes before the page end", kData + 0xFFD, 2},
    {"the last byte of the page", kData + 0xFFF, 1},
    {"the second page", kData + 0x1008, 8},
    {"a page the maps lack", 0x30100, 0},
    {"outside memory", 0x7FFF0000, 0},
};

TEST(TurboLoadStore, EachFormMatchesTheFunctionalModeOverAGridOfAddresses) {
  pell_test::MessageCapture quiet;  // the interrupts' lines
  const Movbe_Forms restore;
  for (const bool movbe : Movbe_Forms::kBoth)
  for (const Form& form : kForms) {
    jitx::Movbe_Set(movbe);
    for (uint64_t width_msr : {kMsr64, kMsr32}) {
      const uint64_t msr = width_msr | (form.fp ? uint64_t{MSR_FP} : 0);
      for (const Place& place : kPlaces) {
        const uint64_t displacement = form.indexed ? 0x30 : 0x10;
        uint64_t regs[32];
        for (int r = 0; r < 32; ++r) regs[r] = 0x0101010101010101ull * static_cast<uint64_t>(r);
        regs[3] = 0x8877665544332211ull;
        regs[4] = place.ea - displacement;
        regs[5] = displacement;
        const std::string where = std::string(form.name) + " at " + place.name +
                                  (width_msr == kMsr64 ? ", 64-bit" : ", 32-bit") + Movbe_Forms::Name(movbe);
        SCOPED_TRACE(where);
        const Snapshot want = Simple(form.word, msr, regs);
        Machine turbo(form.word, msr, regs);
        turbo.Warm();
        const Snapshot before = turbo.Take();
        const uint32_t done = turbo.Turbo(100);
        const bool inline_done = form.size <= place.inline_up_to && (!form.align || place.ea % form.align == 0);
        if (inline_done) {
          EXPECT_EQ(done, 1u);
          EXPECT_EQ(turbo.t()->translator_exit_reason, static_cast<uint32_t>(EXIT_UNKNOWN));
        } else {
          EXPECT_EQ(done, 0u);
          EXPECT_EQ(turbo.t()->translator_exit_reason, static_cast<uint32_t>(form.store ? EXIT_WRITE : EXIT_READ));
          EXPECT_EQ(turbo.t()->emat_fill_request, form.store ? 2u : 1u);
          EXPECT_TRUE(turbo.Take() == before) << Differences(before, turbo.Take());
          turbo.Slow(turbo.t()->emat_fill_request);
        }
        const Snapshot got = turbo.Take();
        EXPECT_TRUE(got == want) << Differences(want, got);
        if (HasFailure()) return;
      }
    }
  }
}

// Each form inside a block that already holds its registers in the GPR
// cache (three compares read rS, rA and rB first), followed by
// instructions that read what it wrote there (rT, the updated rA): the
// whole run, slow steps at its exits included, leaves what SIMPLE mode
// leaves.
TEST(TurboLoadStore, FormsWhoseRegistersTheBlockHoldsMatchTheFunctionalMode) {
  pell_test::MessageCapture quiet;
  auto cmpwi = [](uint32_t ra) { return (11u << 26) | (7u << 23) | (ra << 16); };
  const Movbe_Forms restore;
  for (const bool movbe : Movbe_Forms::kBoth)
  for (const Form& form : kForms) {
    jitx::Movbe_Set(movbe);
    // After the nop a block starts (the run enters the warm-up's block
    // after its start, which runs the careful copy, whose slots keep no
    // registers).
    const std::vector<uint32_t> body = {kNop, cmpwi(3), cmpwi(4), cmpwi(5), form.word, D(14, 6, 3, 1), D(14, 7, 4, 1)};
    const uint64_t end = kStart + 4 * (kWarmUps + body.size());
    for (uint64_t width_msr : {kMsr64, kMsr32}) {
      const uint64_t msr = width_msr | (form.fp ? uint64_t{MSR_FP} : 0);
      const uint64_t displacement = form.indexed ? 0x30 : 0x10;
      uint64_t regs[32];
      for (int r = 0; r < 32; ++r) regs[r] = 0x0101010101010101ull * static_cast<uint64_t>(r);
      regs[3] = 0x8877665544332211ull;
      regs[4] = kData + 0x120 - displacement;
      regs[5] = displacement;
      SCOPED_TRACE(std::string(form.name) + (width_msr == kMsr64 ? ", 64-bit" : ", 32-bit") + Movbe_Forms::Name(movbe));
      Snapshot want;
      {
        Machine simple(body, msr, regs);
        for (size_t i = 0; i < kWarmUps + body.size(); ++i) simple.Slow();
        want = simple.Take();
      }
      Machine turbo(body, msr, regs);
      turbo.Warm();
      for (int guard = 0; guard < 20 && turbo.t()->PC.value != end; ++guard) {
        turbo.Turbo(100);
        if (turbo.t()->PC.value != end) turbo.Slow(turbo.t()->emat_fill_request);
      }
      EXPECT_EQ(turbo.t()->PC.value, end);
      const Snapshot got = turbo.Take();
      EXPECT_TRUE(got == want) << Differences(want, got);
      if (HasFailure()) return;
    }
  }
}

// The forms whose operands make them invalid or special leave before
// anything changes; the slow step then does what SIMPLE mode does.
TEST(TurboLoadStore, InvalidUpdateFormsLeaveUntouched) {
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t reason;
  };
  const Case cases[] = {
      {"lwzu with rA = rT", D(33, 4, 4, 0x10), EXIT_INVALID},
      {"lwzu with rA = 0", D(33, 3, 0, 0x10), EXIT_INVALID},
      {"lbzux with rA = 0", X(3, 0, 5, 119), EXIT_UNKNOWN},
      {"lhau with rA = 0", D(43, 3, 0, 0x10), EXIT_UNKNOWN},
      {"ldux with rA = rT", X(4, 4, 5, 53), EXIT_INVALID},
      {"stwu with rA = 0", D(37, 3, 0, 0x10), EXIT_INVALID},
      {"sthu with rA = 0", D(45, 3, 0, 0x10), EXIT_UNKNOWN},
      {"stdux with rA = 0", X(3, 0, 5, 181), EXIT_INVALID},
  };
  pell_test::MessageCapture quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t regs[32];
    for (int r = 0; r < 32; ++r) regs[r] = kData + 0x200 + 8 * static_cast<uint64_t>(r);
    ExpectLeavesUntouched(c.word, regs, c.reason);
  }
}

// stfd leaves with exit fp while MSR[FP] is clear, changing nothing; the
// slow step then raises the unavailable interrupt as SIMPLE mode does.
TEST(TurboLoadStore, StfdWithFloatingPointOffLeavesWithExitFp) {
  uint64_t regs[32] = {};
  regs[4] = kData + 0x100;
  const uint32_t word = D(54, 3, 4, 0x10);
  pell_test::MessageCapture quiet;
  ExpectLeavesUntouched(word, regs, EXIT_FP);
}

// A store goes inline only while no reservation is held in the memory map
// (another requester's here): with one held, it leaves with exit write and
// stores nothing, and the slow step stores; loads go on inline.
TEST(TurboLoadStore, StoresLeaveWhileAReservationIsHeld) {
  struct Case {
    const char* name;
    uint32_t word;
    bool inline_done;
  };
  const Case cases[] = {
      {"stw", D(36, 3, 4, 0x10), false},
      {"stdu", DS(62, 3, 4, 0x10, 1), false},
      {"stbx", X(3, 4, 5, 215), false},
      {"lwz", D(32, 3, 4, 0x10), true},
  };
  constexpr uint64_t kTarget = kData + 0x400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t regs[32] = {};
    regs[3] = 0xCAFEF00DCAFEF00Dull;
    regs[4] = kTarget - 0x10;
    regs[5] = 0x10;
    Machine turbo(c.word, kMsr64, regs);
    turbo.Warm();
    MemoryMap* map = turbo.t()->mcm->memory_map;
    map->reservations = 1;
    const Snapshot before = turbo.Take();
    EXPECT_EQ(turbo.Turbo(100), c.inline_done ? 1u : 0u);
    EXPECT_EQ(turbo.t()->translator_exit_reason, static_cast<uint32_t>(c.inline_done ? EXIT_UNKNOWN : EXIT_WRITE));
    if (!c.inline_done) {
      EXPECT_TRUE(turbo.Take() == before) << Differences(before, turbo.Take());
      turbo.Slow(turbo.t()->emat_fill_request);
      EXPECT_NE(turbo.Take().data, before.data);
    }
    map->reservations = 0;
  }
}

// ---- Reservations across instructions.

// A record's cost, for as long as a case runs: at two cycles stwcx. is
// left to the slow path in a translated run, at one it is translated.
class Cost {
 public:
  Cost(const Machine& m, uint32_t word, uint32_t cycles)
      : record_(const_cast<InstrInfo&>(m.t()->processor->instruction_table[Decoder_Index_Cached(word)])),
        saved_(record_.cycles) {
    record_.cycles = cycles;
    ++InstrInfo_Timing_Epoch;
  }
  ~Cost() {
    record_.cycles = saved_;
    ++InstrInfo_Timing_Epoch;
  }
  Cost(const Cost&) = delete;
  Cost& operator=(const Cost&) = delete;

 private:
  InstrInfo& record_;
  uint32_t saved_;
};

constexpr uint64_t kWord = kData + 0x200;  // the reserved word (r4), real mode: its own real address
constexpr uint32_t kLwarx = X(3, 0, 4, 20), kLdarx = X(3, 0, 4, 84);
constexpr uint32_t kStwcx = X(6, 0, 4, 150) | 1, kStdcx = X(6, 0, 4, 214) | 1;
constexpr uint32_t kStwcxOther = X(6, 4, 5, 150) | 1;  // r4 + r5: the next granule
constexpr uint32_t kStwSame = D(36, 6, 7, 0);          // r7: another word of the granule
constexpr uint32_t kMfpvr = 0x7E9F42A6;              // mfspr r20,PVR: untranslated, a run ends before it

// Sequences of reservation forms in one or more runs: the same registers,
// CR0, memory, reservation and count as SIMPLE mode, and the number of
// instructions done in translated code. `between` runs once before the
// body's instruction `between_at` (an untranslated one, where a run ends):
// another requester's store to the reserved granule.
TEST(TurboReservations, SequencesMatchTheFunctionalMode) {
  struct Case {
    const char* name;
    std::vector<uint32_t> body;
    uint64_t msr;
    bool stwcx_one_cycle;
    uint64_t translated;
    int between_at = -1;
  };
  const Case cases[] = {
      {"lwarx, then stwcx. to its word", {kLwarx, kStwcx}, kMsr64, true, 2},
      {"lwarx, then stwcx. to its word, 32-bit", {kLwarx, kStwcx}, kMsr32, true, 2},
      {"a second stwcx. stores nothing", {kLwarx, kStwcx, kStwcx}, kMsr64, true, 3},
      {"stwcx. without a reservation", {kStwcx}, kMsr64, true, 1},
      {"stwcx. to another granule fails and drops the reservation", {kLwarx, kStwcxOther, kStwcx}, kMsr64, true, 3},
      {"the thread's own store keeps its reservation", {kLwarx, kStwSame, kStwcx}, kMsr64, true, 3},
      {"ldarx, then stdcx.", {kLdarx, kStdcx}, kMsr64, false, 2},
      {"ldarx, then stdcx., 32-bit", {kLdarx, kStdcx}, kMsr32, false, 2},
      {"a reservation held across runs", {kLwarx, kMfpvr, kStwcx}, kMsr64, true, 2},
      {"the reservation lost between lwarx and stwcx.", {kLwarx, kMfpvr, kStwcx}, kMsr64, true, 2, 1},
      {"stwcx. at its two-cycle cost runs the slow way", {kLwarx, kStwcx}, kMsr64, false, 1},
  };
  const uint64_t end = kStart + 4 * kWarmUps;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t regs[32] = {};
    regs[4] = kWord;
    regs[5] = 0x80;
    regs[6] = 0x1122334455667788ull;
    regs[7] = kWord + 0x10;
    const uint64_t stop = end + 4 * c.body.size();
    const uint64_t between_pc = c.between_at < 0 ? ~0ull : end + 4 * static_cast<uint64_t>(c.between_at);
    auto between = [&](Machine& m, bool& done) {
      if (done || m.t()->PC.value != between_pc) return;
      Reservation_Kill_Others(m.t()->mcm, nullptr, kWord);
      done = true;
    };

    Snapshot want;
    {
      Machine simple(c.body, c.msr, regs);
      std::optional<Cost> cost;
      cost.emplace(simple, kStwcx, c.stwcx_one_cycle ? 1 : 2);
      bool applied = false;
      for (int i = 0; i < 50 && simple.t()->PC.value != stop; ++i) {
        between(simple, applied);
        simple.Slow();
      }
      want = simple.Take();
    }
    Machine turbo(c.body, c.msr, regs);
    std::optional<Cost> cost;
    cost.emplace(turbo, kStwcx, c.stwcx_one_cycle ? 1 : 2);
    turbo.Warm();
    bool applied = false;
    uint64_t translated = 0;
    for (int i = 0; i < 50 && turbo.t()->PC.value != stop; ++i) {
      between(turbo, applied);
      translated += turbo.Turbo(100);
      if (turbo.t()->PC.value == stop) break;
      between(turbo, applied);
      turbo.Slow(turbo.t()->emat_fill_request);
    }
    EXPECT_EQ(translated, c.translated);
    const Snapshot got = turbo.Take();
    EXPECT_TRUE(got == want) << Differences(want, got);
    if (HasFailure()) return;
  }
}

// ---- MSR moves.

constexpr uint32_t kMfmsr = X(3, 0, 0, 83);
constexpr uint32_t kMtmsrd = X(3, 0, 0, 178);
constexpr uint32_t kMtmsrdL1 = X(3, 0, 0, 178) | (1u << 16);
constexpr uint32_t kRfid = 0x4C000024;

// mfmsr, mtmsrd and rfid: done inline (mtmsrd and rfid end the run with exit
// msr (done), the PC where the run goes on) or left before anything
// changed; either way the thread then holds what SIMPLE mode leaves.
TEST(TurboMsrMoves, EachCaseMatchesTheFunctionalMode) {
  struct Case {
    const char* name;
    uint32_t word;
    uint64_t msr;
    uint64_t r3, srr0, srr1;
    uint32_t reason;  // the exit of the instruction; EXIT_UNKNOWN: mfmsr done, the run ending after it
  };
  const Case cases[] = {
      {"mfmsr in supervisor state", kMfmsr, kMsr64 | MSR_FP, 0, 0, 0, EXIT_UNKNOWN},
      {"mfmsr in supervisor state, 32-bit", kMfmsr, kMsr32, 0, 0, 0, EXIT_UNKNOWN},
      {"mtmsrd setting FP", kMtmsrd, kMsr64, kMsr64 | MSR_FP, 0, 0, EXIT_MSR_DONE},
      {"mtmsrd setting EE", kMtmsrd, kMsr64, kMsr64 | MSR_EE, 0, 0, EXIT_MSR_NOT_DONE},
      {"mtmsrd with L = 1 clearing RI", kMtmsrdL1, kMsr64 | MSR_RI, 0, 0, 0, EXIT_MSR_DONE},
      {"mtmsrd to 32-bit mode", kMtmsrd, kMsr64, kMsr32, 0, 0, EXIT_MSR_NOT_DONE},
      {"rfid in 64-bit mode", kRfid, kMsr64, 0, 0x3000, kMsr64 | MSR_FP, EXIT_MSR_DONE},
      {"rfid to 32-bit mode", kRfid, kMsr64, 0, 0xFFFFFFFF00002004ull, kMsr32, EXIT_MSR_DONE},
      {"rfid setting EE", kRfid, kMsr64, 0, 0x3000, kMsr64 | MSR_EE, EXIT_MSR_NOT_DONE},
      {"rfid turning translation on", kRfid, kMsr64, 0, 0x3000, kMsr64 | MSR_IR | MSR_DR, EXIT_MSR_DONE},
  };
  pell_test::MessageCapture quiet;  // the interrupts' lines
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t regs[32] = {};
    regs[3] = c.r3;
    const Prepare prepare = [&c](ThreadState* t) {
      t->SRR0.value = c.srr0;
      t->SRR1.value = c.srr1;
    };
    if (c.reason != EXIT_UNKNOWN && c.reason != EXIT_MSR_DONE) {
      ExpectLeavesUntouched(c.word, regs, c.reason, c.msr, prepare);
      continue;
    }
    const Snapshot want = Simple(c.word, c.msr, regs, prepare);
    Machine turbo(c.word, c.msr, regs, prepare);
    // mfmsr takes ten cycles by the timing table, which leaves it to the
    // slow path; at one cycle it is translated.
    std::optional<Cost> single;
    if (c.word == kMfmsr) single.emplace(turbo, kMfmsr, 1);
    turbo.Warm();
    EXPECT_EQ(turbo.Turbo(100), 1u);
    EXPECT_EQ(turbo.t()->translator_exit_reason, c.reason);
    const Snapshot got = turbo.Take();
    EXPECT_TRUE(got == want) << Differences(want, got);
  }
}

}  // namespace

// ---- The lookup cache of a run.

// Several accesses in one run: after the first, an access to a page a
// load or store of the run reached before is found without the lookup
// routine. What it must not find there: another page with the same entry
// (which may be missing from the maps), a page seen by the other kind of
// access (a store into a page of translated code after a load from it),
// the low word's page under other upper bits in a 32-bit frame as another
// page, or a page a memory trigger covers (the check must see every
// access). The first call runs `done` instructions and leaves with
// `reason`; then slow steps and further calls run the body to its end,
// which must leave what SIMPLE mode leaves.
TEST(TurboLookupCache, AccessesOfOneRunMatchTheFunctionalMode) {
  constexpr uint64_t kSharedEntry = 0x30100;  // bits 12..15 as kData's, a page the maps lack
  constexpr uint64_t kUpper = 0xFFFFFFFF00000000ull;
  struct Case {
    const char* name;
    std::vector<uint32_t> body;
    uint64_t msr;
    uint32_t done;
    uint32_t reason;
    uint64_t trigger_start = 0, trigger_end = 0;  // a read trigger when not 0
  };
  const uint32_t kLwz3 = D(32, 3, 30, 0x10), kLwz6 = D(32, 6, 30, 0x18), kLd7 = DS(58, 7, 30, 0x40, 0);
  const uint32_t kStw3 = D(36, 3, 30, 0x40), kStd3 = DS(62, 3, 31, 0x80, 0), kLwz8 = D(32, 8, 31, 0x80);
  const Case cases[] = {
      {"two loads from one page", {kLwz3, kLwz6}, kMsr64, 2, EXIT_UNKNOWN},
      {"loads and a store in both pages", {kLwz3, kStw3, kLd7, kStd3, kLwz8, kLwz6}, kMsr64, 6, EXIT_UNKNOWN},
      {"the same, 32-bit", {kLwz3, kStw3, kLd7, kStd3, kLwz8, kLwz6}, kMsr32, 6, EXIT_UNKNOWN},
      {"a page of the same entry the maps lack", {kLwz3, D(32, 6, 29, 0)}, kMsr64, 1, EXIT_READ},
      {"a store there", {kStw3, D(36, 6, 29, 0)}, kMsr64, 1, EXIT_WRITE},
      {"a page of the same entry, 32-bit", {kLwz3, D(32, 6, 29, 0)}, kMsr32, 1, EXIT_READ},
      {"other upper bits, 32-bit", {kLwz3, D(32, 6, 28, 0x18), D(36, 6, 28, 0x20)}, kMsr32, 3, EXIT_UNKNOWN},
      {"other upper bits, 64-bit", {kLwz3, D(32, 6, 28, 0x18)}, kMsr64, 1, EXIT_READ},
      {"a read trigger after a load from its page", {D(32, 3, 31, 0x800), D(32, 6, 31, 0x10)}, kMsr64, 1,
       EXIT_EA_MEMTRIGGER, kData + 0x1010, kData + 0x1013},
      {"a store into the page of translated code after a load from it",
       {D(32, 3, 27, 0x100), D(36, 3, 27, 0x104)}, kMsr64, 1, EXIT_WRITE},
  };
  pell_test::MessageCapture quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t regs[32];
    for (int r = 0; r < 32; ++r) regs[r] = 0x0101010101010101ull * static_cast<uint64_t>(r);
    regs[3] = 0x8877665544332211ull;
    regs[27] = kStart;
    regs[28] = kUpper | kData;
    regs[29] = kSharedEntry;
    auto set_trigger = [&](const Machine& m) {
      if (!c.trigger_start) return;
      Trigger_Action action{};
      action.kind = TRIGGER_ACTION_CALLBACK;
      Memory_Trigger_Set(m.machine(), c.trigger_start, c.trigger_end, 0, MEMTRIG_READ, &action);
    };
    Snapshot want;
    {  // one machine at a time
      Machine simple(c.body, c.msr, regs);
      set_trigger(simple);
      for (size_t i = 0; i < kWarmUps + c.body.size(); ++i) simple.Slow();
      want = simple.Take();
    }

    Machine turbo(c.body, c.msr, regs);
    set_trigger(turbo);
    turbo.Warm();
    const Snapshot before = turbo.Take();
    uint32_t done = turbo.Turbo(100);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(turbo.t()->translator_exit_reason, c.reason);
    if (done == 0) {
      EXPECT_TRUE(turbo.Take() == before) << Differences(before, turbo.Take());
    }
    // On to the end of the body: a slow step where a call leaves, each
    // with the map-miss kind of its exit. A store of translated code into
    // its own page always leaves, after the load before it ran inline.
    bool store_left_after_load = false;
    for (int guard = 0; guard < 20 && turbo.t()->instruction_count < want.count; ++guard) {
      if (turbo.t()->translator_exit_reason == EXIT_WRITE && done == 1) store_left_after_load = true;
      turbo.Slow(turbo.t()->emat_fill_request);
      if (turbo.t()->instruction_count >= want.count) break;
      done = turbo.Turbo(100);
    }
    const Snapshot got = turbo.Take();
    EXPECT_TRUE(got == want) << Differences(want, got);
    if (c.body.back() == D(36, 3, 27, 0x104)) {
      EXPECT_TRUE(store_left_after_load);
    }
    if (HasFailure()) return;
  }
}
