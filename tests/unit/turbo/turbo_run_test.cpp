// The translator's runtime: the exits of a call of turbo_run and what they
// leave in the thread, the layout and protection of a translated page, the
// word check of a slot, and the recovery of a faulting access of generated
// code through the kernel's SIGSEGV hook.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/run/run_control.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/turbo/jit.h"
#include "common/turbo/turbo.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/turbo_stats.h"
#include "common/turbo/xframe.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

using loop_test::Rig;

constexpr uint64_t kStart = 0x1000;
constexpr uint64_t kMsr64 = 0x9000000000000000ull;  // SF, HV: real mode
constexpr uint64_t kMsr32 = 0x1000000000000000ull;  // HV alone
constexpr uint32_t kNop = 0x60000000;
constexpr uint32_t kUntranslated = 0;  // no instruction: the slow path raises its interrupt

// One thread in TURBO mode with a page of words at kStart.
class Turbo {
 public:
  Turbo(const std::vector<uint32_t>& words, uint64_t msr) {
    rig_.start();
    t_ = rig_.thread();
    Machine_Set_Cycle_Limit(rig_.machine(), ~0ull);
    Sim_StopWord = 0;
    for (size_t i = 0; i < words.size(); ++i)
      Write_Mapped_Memory_Reg(t_->memory_client, kStart + 4 * i, 4, words[i], MEM_ACCESS_STORE, 0);
    t_->MSR.value = msr;
    t_->PC.value = kStart;
    for (int r = 0; r < 32; ++r) t_->GPR[r].value = 0x1111111111111111ull * static_cast<uint64_t>(r);
    rig_.machine()->mode = SIM_MODE_TURBO;
  }
  ThreadState* t() const { return t_; }
  GenericMachine* machine() const { return rig_.machine(); }
  Tcl_Interp* Interp() const { return rig_.interp(); }
  // For a test that quits the machine itself.
  GenericMachine* Release() { return rig_.release(); }
  // A call that finds no page, then the instruction the functional mode's
  // way, whose fetch then adds its page to the maps.
  void Warm() {
    ASSERT_EQ(turbo_run(t_, 100), 0u);
    ASSERT_EQ(t_->emat_fill_request, 3u);
    Slow();
  }
  void Slow() {
    const int32_t mode = rig_.machine()->mode;
    rig_.machine()->mode = SIM_MODE_SIMPLE;
    Run_Chunk(t_);
    rig_.machine()->mode = mode;
  }
  // The translated page of the fetch address, built if it is not.
  xframe* Frame() {
    emat_s* fetch = Thread_Get_EMAT(t_, t_->MSR.value, MEM_ACCESS_FETCH);
    return fetch ? static_cast<xframe*>(emat_lookup_xframe(fetch, t_->PC.value, (t_->MSR.value & MSR_SF) ? 1 : 0))
                 : nullptr;
  }

 private:
  Rig rig_;
  ThreadState* t_;
};

// The protection of the mapping that holds the address, from the
// process's map ("r-xp" ...), or "" when none does.
std::string Protection(const void* address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto a = reinterpret_cast<uint64_t>(address);
  while (std::getline(maps, line)) {
    unsigned long long lo = 0, hi = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi) return perms;
  }
  return "";
}

// Every exit that a call itself takes: the return value, the PC, the
// map-miss kind, the exit's counter and the guest registers untouched.
TEST(TurboRunExits, EachExitOfACallLeavesTheThreadAsItWas) {
  struct Case {
    const char* name;
    uint64_t msr;
    uint32_t count;
    bool warm;  // the first instruction ran the slow way, so its page is mapped
    uint32_t reason;
    uint32_t fill;
  };
  const Case cases[] = {
      {"a count below turbo/minimum", kMsr64, 5, true, EXIT_AMOUNT_TOO_SMALL, 0},
      {"a count of turbo/minimum less one", kMsr64, 19, true, EXIT_AMOUNT_TOO_SMALL, 0},
      {"little-endian mode", kMsr64 | MSR_LE, 100, false, EXIT_LITTLE_ENDIAN, 0},
      {"no page in the fetch map yet", kMsr64, 100, false, EXIT_FETCH, 3},
      {"no page in the fetch map yet, 32-bit", kMsr32, 100, false, EXIT_FETCH, 3},
      {"an untranslated instruction", kMsr64, 100, true, EXIT_UNKNOWN, 0},
      {"an untranslated instruction, 32-bit", kMsr32, 100, true, EXIT_UNKNOWN, 0},
      {"an untranslated instruction at turbo/minimum", kMsr64, 20, true, EXIT_UNKNOWN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Turbo d({kNop, kUntranslated, kNop}, c.msr & ~MSR_LE);
    if (c.warm) d.Warm();
    d.t()->MSR.value = c.msr;
    ThreadState* t = d.t();
    const uint64_t pc = t->PC.value, count = t->instruction_count;
    uint64_t gpr[32];
    for (int r = 0; r < 32; ++r) gpr[r] = t->GPR[r].value;
    const uint32_t exits = turbo_exit_count(c.reason);
    t->emat_fill_request = 7;
    EXPECT_EQ(turbo_run(t, c.count), 0u);
    EXPECT_EQ(t->translator_exit_reason, c.reason);
    EXPECT_EQ(turbo_exit_count(c.reason), exits + 1);
    EXPECT_EQ(t->PC.value, pc);
    EXPECT_EQ(t->emat_fill_request, c.fill);
    EXPECT_EQ(t->instruction_count, count);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(t->GPR[r].value, gpr[r]) << "r" << r;
  }
}

// An exception pending when a call begins: the call stands aside before
// any translated code runs (nothing run, counted or changed, no exit
// counted), and the chunk runner's slow step takes the interrupt where
// SIMPLE mode takes it.
TEST(TurboRunExits, AnInterruptPendingAtTheCallIsLeftToTheSlowPath) {
  for (uint64_t msr : {kMsr64, kMsr32}) {
    SCOPED_TRACE(msr == kMsr64 ? "64-bit" : "32-bit");
    uint64_t want_srr0 = 0, want_pc = 0, want_count = 0;
    {
      Turbo simple({kNop, kNop, kNop}, msr | MSR_EE);
      simple.machine()->mode = SIM_MODE_SIMPLE;
      Run_Chunk(simple.t());
      Write_DEC(simple.t(), 0xFFFFFFFFu);
      Run_Chunk(simple.t());
      want_srr0 = simple.t()->SRR0.value;
      want_pc = simple.t()->PC.value;
      want_count = simple.t()->instruction_count;
    }
    Turbo d({kNop, kNop, kNop}, msr | MSR_EE);
    d.Warm();
    ThreadState* t = d.t();
    const uint64_t pc = t->PC.value, count = t->instruction_count;
    uint64_t gpr[32];
    for (int r = 0; r < 32; ++r) gpr[r] = t->GPR[r].value;
    Write_DEC(t, 0xFFFFFFFFu);  // negative with EE on: the interrupt is queued
    ASSERT_NE(t->pending, nullptr);
    const uint32_t exits = turbo_exit_count(EXIT_INTERRUPT) + turbo_exit_count(EXIT_LIMIT);
    EXPECT_EQ(turbo_run(t, 100), 0u);
    EXPECT_EQ(turbo_exit_count(EXIT_INTERRUPT) + turbo_exit_count(EXIT_LIMIT), exits);
    EXPECT_EQ(t->PC.value, pc);
    EXPECT_EQ(t->instruction_count, count);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(t->GPR[r].value, gpr[r]) << "r" << r;
    Run_Chunk(t);  // TURBO mode: the call stands aside again and the slow step takes it
    EXPECT_EQ(t->SRR0.value, want_srr0);
    EXPECT_EQ(t->PC.value, want_pc);
    EXPECT_EQ(t->PC.value & 0xFFF, 0x900u) << std::hex << t->PC.value;
    EXPECT_EQ(t->instruction_count, want_count);
    EXPECT_EQ(t->MSR.value & MSR_EE, 0u);
  }
}

// A run charges the time of each instruction it ran, as the functional
// mode does; the delay nop xori 0,0,0 deliberately charges up to 1000
// instructions of time per exit without running (its PC stays), and the
// run goes on with what is left.
TEST(TurboRunExits, TimeIsChargedPerInstructionAndTheDelayNopChargesWithoutRunning) {
  constexpr uint32_t kDelay = 0x68000000;  // xori 0,0,0
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t count;
    uint32_t done;
    uint64_t ticks;  // instructions' worth of time charged
    uint32_t delays;
    uint32_t reason;
    uint64_t pc;
  };
  const Case cases[] = {
      {"nops alone", std::vector<uint32_t>(1024, kNop), 100, 100, 100, 0, EXIT_LIMIT, kStart + 4 + 400},
      {"a chunk of 5000 at the delay nop", {kNop, kDelay, kNop}, 5000, 0, 5000, 5, EXIT_AMOUNT_TOO_SMALL, kStart + 4},
      {"a chunk of 1500 at the delay nop", {kNop, kDelay, kNop}, 1500, 0, 1500, 2, EXIT_AMOUNT_TOO_SMALL, kStart + 4},
      {"two nops, then the delay nop", {kNop, kNop, kNop, kDelay}, 1002, 2, 1002, 1, EXIT_AMOUNT_TOO_SMALL,
       kStart + 12},
  };
  uint64_t period = 0;  // the ticks of one instruction, from the first case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Turbo d(c.words, kMsr64);
    d.Warm();
    ThreadState* t = d.t();
    const uint64_t count = t->instruction_count;
    const uint32_t delays = turbo_exit_count(EXIT_DELAY_1000);
    t->chunk_flag = 1;  // the chunk runner collects the ticks
    t->chunk_ticks = 0;
    EXPECT_EQ(turbo_run(t, c.count), c.done);
    const uint64_t ticks = t->chunk_ticks;
    t->chunk_flag = 0;
    t->chunk_ticks = 0;
    if (period == 0) period = ticks / c.ticks;
    ASSERT_NE(period, 0u);
    EXPECT_EQ(ticks, c.ticks * period);
    EXPECT_EQ(t->instruction_count, count + c.done);
    EXPECT_EQ(turbo_exit_count(EXIT_DELAY_1000), delays + c.delays);
    EXPECT_EQ(t->translator_exit_reason, c.reason);
    EXPECT_EQ(t->PC.value, c.pc);
  }
}

// A thread whose MSR has no map: the warning, exit no-emat and its count,
// and nothing of the guest state changed.
TEST(TurboRunExits, AnMsrWithoutAMapWarnsAndLeaves) {
  Turbo d({kNop, kNop}, kMsr64);
  d.Warm();
  ThreadState* t = d.t();
  emat_s* saved[THREAD_EMAT_SLOTS];
  std::memcpy(saved, t->emat, sizeof saved);
  std::memset(t->emat, 0, sizeof t->emat);
  const auto create = Processor_Hooks.ea_map.create;
  Processor_Hooks.ea_map.create = [](int32_t, MCM*) -> emat_s* { return nullptr; };
  const uint64_t pc = t->PC.value, count = t->instruction_count;
  uint64_t gpr[32];
  for (int r = 0; r < 32; ++r) gpr[r] = t->GPR[r].value;
  const uint32_t exits = turbo_exit_count(EXIT_NO_EMAT);
  uint32_t ran = 0;
  {
    pell_test::MessageCapture capture;
    ran = turbo_run(t, 100);
    EXPECT_TRUE(capture.contains("null emat for msr = 9000000000000000")) << capture.text();
  }
  Processor_Hooks.ea_map.create = create;
  std::memcpy(t->emat, saved, sizeof saved);
  EXPECT_EQ(ran, 0u);
  EXPECT_EQ(t->translator_exit_reason, EXIT_NO_EMAT);
  EXPECT_EQ(turbo_exit_count(EXIT_NO_EMAT), exits + 1);
  EXPECT_EQ(t->PC.value, pc);
  EXPECT_EQ(t->instruction_count, count);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(t->GPR[r].value, gpr[r]) << "r" << r;
}

// Translated code counts no instruction mix, fires no register trigger and
// sees no debugger breakpoint or step: the run stands aside for each.
TEST(TurboRunExits, StandsAsideWhileAWatcherLooksAtTheThread) {
  struct Case {
    const char* name;
    uint32_t watch;
  };
  const Case cases[] = {
      {"the instruction mix", WATCH_INSTRUCTION_COUNTS},
      {"an enabled register trigger", WATCH_REGISTER_TRIGGER},
      {"the debugger agent", WATCH_DEBUGGER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Turbo d({kNop, kUntranslated}, kMsr64);
    d.Warm();
    const uint32_t before = turbo_exit_count(EXIT_UNKNOWN);
    const uint64_t pc = d.t()->PC.value;
    d.t()->watch |= c.watch;
    EXPECT_EQ(turbo_run(d.t(), 100), 0u);
    EXPECT_EQ(turbo_exit_count(EXIT_UNKNOWN), before);  // nothing was entered
    EXPECT_EQ(d.t()->PC.value, pc);
    d.t()->watch &= ~c.watch;
    EXPECT_EQ(turbo_run(d.t(), 100), 0u);
    EXPECT_EQ(turbo_exit_count(EXIT_UNKNOWN), before + 1);
  }
}

// Under TURBOX a page built prints its frame: the rule, the page's host
// address, the rule, then every slot's guest line with its host code.
TEST(TurboRunTraces, ABuiltPageIsDumpedUnderTurbox) {
  Turbo d({kNop, 0x7C642A14, kUntranslated}, kMsr64);  // nop; add r3,r4,r5
  pell_test::MessageCapture capture;
  const xframe* x = nullptr;
  {
    loop_test::Flags on({DEBUG_TURBOX});
    d.Warm();
    x = d.Frame();
  }
  ASSERT_NE(x, nullptr);
  const std::string rule(58, '=');
  char header[64];
  std::snprintf(header, sizeof header, "   Frame mpc = %llx\n",
                static_cast<unsigned long long>(reinterpret_cast<uint64_t>(x->frame->host_page)));
  EXPECT_TRUE(capture.contains(rule + "\n" + header + rule + "\n")) << capture.text().substr(0, 400);
  const std::vector<std::string> lines = capture.debug_texts("TURBOX");
  int guest_lines = 0;
  for (const std::string& line : lines) guest_lines += line.size() > 4 && line.compare(line.size() - 4, 4, " -->") == 0;
  EXPECT_EQ(guest_lines, 1024);
  char add_line[96];
  std::snprintf(add_line, sizeof add_line, "%llx : add r3,r4,r5 -->",
                static_cast<unsigned long long>(reinterpret_cast<uint64_t>(x->frame->host_page) + 4));
  bool found = false;
  for (const std::string& line : lines) found = found || line == add_line;
  EXPECT_TRUE(found) << "missing: " << add_line;
}

// A whole translated page of mixed instructions read by binutils' objdump
// as x86-64: nothing it cannot decode, every slot's host code starting on
// one of its instruction boundaries (so each guest instruction's slice
// decodes whole), every direct jump inside the code landing on a
// boundary, and each guest branch inside the page jumping to its target
// slot's first byte (or, into an inner slot of a later block, to that
// slot's entry stub, which jumps there). Built from the frame's bytes,
// with no debug flag or file left behind.
TEST(TurboXframe, ATranslatedPageReadsAsBinutilsReadsIt) {
  namespace ot = outside_tools;
  const std::string objdump = ot::FindTool("objdump");
  if (objdump.empty()) GTEST_SKIP() << "objdump is not installed";
  auto d_form = [](uint32_t op, uint32_t rt, uint32_t ra, int32_t d) {
    return (op << 26) | (rt << 21) | (ra << 16) | (static_cast<uint32_t>(d) & 0xFFFF);
  };
  auto x_form = [](uint32_t rt, uint32_t ra, uint32_t rb, uint32_t xo, uint32_t rc) {
    return (31u << 26) | (rt << 21) | (ra << 16) | (rb << 11) | (xo << 1) | rc;
  };
  auto bc = [](uint32_t bo, uint32_t bi, int32_t bd) {
    return (16u << 26) | (bo << 21) | (bi << 16) | (static_cast<uint32_t>(bd) & 0xFFFC);
  };
  // Each entry: the word, and for a branch inside the page its distance.
  struct Word {
    uint32_t word;
    int32_t branch;  // 0: none or not known to stay in the page
  };
  const Word kinds[] = {
      {kNop, 0},
      {x_form(3, 4, 5, 266, 1), 0},        // add. r3,r4,r5
      {d_form(12, 3, 4, -1), 0},           // addic r3,r4,-1
      {x_form(3, 4, 5, 8, 0), 0},          // subfc r3,r4,r5
      {x_form(3, 4, 5, 235, 1), 0},        // mullw. r3,r4,r5
      {x_form(3, 4, 5, 491, 0), 0},        // divw r3,r4,r5
      {x_form(3, 4, 5, 489, 0), 0},        // divd r3,r4,r5
      {x_form(3, 4, 5, 457 | 512, 1), 0},  // divduo. r3,r4,r5
      {x_form(3, 4, 5, 11, 0), 0},         // mulhwu r3,r4,r5
      {0x5483283E, 0},                     // rlwinm r3,r4,5,0,31
      {0x78830020, 0},                     // rldicl r3,r4,0,32
      {x_form(4, 3, 5, 27, 0), 0},         // sld r3,r4,r5
      {x_form(4, 3, 5, 794, 1), 0},        // srad. r3,r4,r5
      {x_form(0, 3, 4, 0, 0), 0},          // cmpw r3,r4
      {x_form(1 << 2 | 1, 3, 4, 32, 0), 0},  // cmpld cr1,r3,r4
      {d_form(32, 3, 1, 8), 0},            // lwz r3,8(r1)
      {d_form(36, 3, 1, 12), 0},           // stw r3,12(r1)
      {d_form(58, 3, 1, 16), 0},           // ld r3,16(r1)
      {d_form(62, 3, 1, 24), 0},           // std r3,24(r1)
      {d_form(35, 3, 6, 1), 0},            // lbzu r3,1(r6)
      {x_form(3, 6, 7, 183, 0), 0},        // stwux r3,r6,r7
      {x_form(3, 0, 6, 20, 0), 0},         // lwarx r3,0,r6
      {x_form(3, 0, 6, 150, 1), 0},        // stwcx. r3,0,r6
      {0x48000008, 8},                     // b .+8
      {bc(4, 2, 12), 12},                  // bne .+12
      {bc(12, 0, -8), -8},                 // blt .-8
      {bc(16, 0, 0x2000), 0},              // bdnz to another page
      {0x48000011, 16},                    // bl .+16
      {0x4E800020, 0},                     // blr
      {0x4E800420, 0},                     // bctr
      {x_form(3, 8, 0, 467, 0), 0},        // mtlr r3
      {x_form(3, 8, 0, 339, 0), 0},        // mflr r3
      {x_form(3, 1, 0, 339, 0), 0},        // mfxer r3
      {x_form(3, 0, 0, 19, 0), 0},         // mfcr r3
      {0x7C6FF120, 0},                     // mtcr r3
      {0x4C221A02, 0},                     // crand 1,2,3
      {x_form(3, 0, 0, 83, 0), 0},         // mfmsr r3
      {x_form(3, 0, 0, 178, 0), 0},        // mtmsrd r3
      {0x4C000024, 0},                     // rfid
      {d_form(2, 0, 3, 5), 0},             // tdi 0,r3,5
      {0x68000000, 0},                     // xori 0,0,0: the delay nop
      {0x7C210B78, 0},                     // or 1,1,1
      {x_form(0, 1, 6, 1014, 0), 0},       // dcbz r1,r6
      {0xFC64282A, 0},                     // fadd f3,f4,f5
      {0x44000002, 0},                     // sc
      {0x48000000, 0},                     // b . 
      {kUntranslated, 0},
  };
  constexpr size_t kKinds = sizeof kinds / sizeof kinds[0];
  std::vector<uint32_t> page(1024);
  for (size_t i = 0; i < page.size(); ++i) page[i] = kinds[i % kKinds].word;
  auto in_page_target = [&](uint32_t slot) -> int64_t {
    const int32_t distance = kinds[slot % kKinds].branch;
    const int64_t target = static_cast<int64_t>(slot) * 4 + distance;
    return distance == 0 || target < 0 || target >= 4096 ? -1 : target / 4;
  };

  for (uint64_t msr : {kMsr64, kMsr32}) {
    SCOPED_TRACE(msr == kMsr64 ? "64-bit" : "32-bit");
    Turbo d(page, msr);
    d.Warm();
    d.t()->PC.value = kStart;
    xframe* x = d.Frame();
    ASSERT_NE(x, nullptr);
    const uint64_t base = x->slots[0];
    const uint64_t end = sink_pos(&x->sink);
    ASSERT_GT(end, x->slots[XFRAME_SLOTS]);

    ot::ScratchDir dir("turbo_page");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("page.bin");
    {
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      const size_t written = std::fwrite(reinterpret_cast<const void*>(base), 1, end - base, f);
      std::fclose(f);
      ASSERT_EQ(written, end - base);
    }
    const std::string listing = path + ".objdump";
    ASSERT_EQ(ot::Run({objdump, "-D", "-z", "-b", "binary", "-mi386:x86-64", "--insn-width=16", path}, listing,
                      path + ".err"),
              0);
    // objdump's lines: "  offset:\tbytes\tmnemonic operands".
    std::set<uint64_t> starts;
    std::vector<std::pair<uint64_t, uint64_t>> jumps;  // from, to (offsets)
    std::istringstream in(ot::ReadFile(listing));
    for (std::string line; std::getline(in, line);) {
      const size_t colon = line.find(":\t");
      if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon) continue;
      const uint64_t at = std::stoull(line.substr(0, colon), nullptr, 16);
      starts.insert(at);
      const size_t text = line.find('\t', colon + 2);
      if (text == std::string::npos) continue;
      std::istringstream insn(line.substr(text + 1));
      std::string mnemonic, operand;
      insn >> mnemonic >> operand;
      EXPECT_EQ(mnemonic.find("(bad)"), std::string::npos) << line;
      if ((mnemonic[0] == 'j' || mnemonic.rfind("call", 0) == 0) && operand.rfind("0x", 0) == 0)
        jumps.emplace_back(at, std::stoull(operand, nullptr, 16));
    }
    ASSERT_GT(starts.size(), 1024u);
    for (uint32_t s = 0; s <= XFRAME_SLOTS; ++s)
      ASSERT_TRUE(starts.count(x->slots[s] - base)) << "slot " << s << " does not start an instruction";
    for (const auto& [from, to] : jumps) {
      if (to >= end - base) continue;
      EXPECT_TRUE(starts.count(to)) << "the jump at 0x" << std::hex << from << " lands inside an instruction";
    }
    // The guest branches that stay in the page.
    int in_page = 0;
    for (uint32_t s = 0; s < XFRAME_SLOTS; ++s) {
      const int64_t target = in_page_target(s);
      if (target < 0) continue;
      ++in_page;
      const uint64_t lo = x->slots[s] - base, hi = x->slots[s + 1] - base, want = x->slots[target] - base;
      // The entry stub: the PC register's step, then the checks and a
      // jump to the slot within its first bytes.
      const uint64_t stub = x->inner_entry[target] ? x->inner_entry[target] - base : ~0ull;
      const auto stub_reaches = [&](uint64_t at) {
        bool jumps_there = false;
        for (const auto& [from, to] : jumps) jumps_there = jumps_there || (from >= at && from < at + 48 && to == want);
        return at > stub && at <= stub + 8 && jumps_there;
      };
      bool found = false;
      for (const auto& [from, to] : jumps)
        found = found || (from >= lo && from < hi && (to == want || stub_reaches(to)));
      EXPECT_TRUE(found) << "slot " << s << " (" << std::hex << page[s] << ") has no jump to slot " << std::dec << target;
    }
    EXPECT_GT(in_page, 50);
  }
}

// A page of 1024 nops: 1025 increasing slot addresses, the head record
// naming the entry of the frame's mode and the xframe, the code read and
// execute only, and a mode each of its own.
TEST(TurboXframe, APageOfNopsHasIncreasingSlotsAndItsCodeIsNotWritable) {
  for (uint64_t msr : {kMsr64, kMsr32}) {
    SCOPED_TRACE(msr == kMsr64 ? "64-bit" : "32-bit");
    Turbo d(std::vector<uint32_t>(1024, kNop), msr);
    d.Warm();
    d.t()->PC.value = kStart;
    xframe* x = d.Frame();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->mode64, msr == kMsr64 ? 1u : 0u);
    for (uint32_t s = 0; s < XFRAME_SLOTS; ++s) ASSERT_LT(x->slots[s], x->slots[s + 1]) << "slot " << s;
    EXPECT_EQ(x->slots[0], reinterpret_cast<uint64_t>(x->code) + 24);
    uint64_t head[3];
    std::memcpy(head, x->code, sizeof head);
    EXPECT_EQ(head[0], jit_trampoline(msr == kMsr64 ? JIT_ENTRY64 : JIT_ENTRY32));
    EXPECT_EQ(head[1], reinterpret_cast<uint64_t>(x));
    EXPECT_EQ(head[2], 0u);
    EXPECT_EQ(Protection(x->code), "r-xp");
    EXPECT_TRUE(jit_in_code(x->slots[17]));
    EXPECT_EQ(Protection(reinterpret_cast<void*>(jit_trampoline(JIT_ENTRY64))), "r-xp");
  }
}

// A guest word changed under its translation (not through a store, which
// would drop it): the slot's word check exits xflush, the instruction is
// not counted, and the page's translations are dropped; the page built
// again leaves at the new word, which it does not translate. The word is
// the second, the first of its block (after the last of a run of nops).
TEST(TurboXframe, AWordChangedUnderItsSlotExitsXflushAndDropsThePage) {
  Turbo d({kNop, 0x38630001, kNop}, kMsr64);  // nop; addi r3,r3,1; nop
  d.Warm();
  xframe* x = d.Frame();
  ASSERT_NE(x, nullptr);
  frame_s* frame = x->frame;
  const uint64_t made = xframe_counters().made;
  char* word = frame->host_page + (d.t()->PC.value & 0xFFF);
  std::memset(word, 0, 4);  // no instruction
  const uint64_t pc = d.t()->PC.value, count = d.t()->instruction_count;
  EXPECT_EQ(turbo_run(d.t(), 100), 0u);
  EXPECT_EQ(d.t()->translator_exit_reason, EXIT_XFLUSH);
  EXPECT_EQ(d.t()->PC.value, pc);
  EXPECT_EQ(d.t()->instruction_count, count);
  EXPECT_EQ(frame->code64, 0u);
  // The next call builds the page again from the word it holds now.
  EXPECT_EQ(turbo_run(d.t(), 100), 0u);
  EXPECT_EQ(d.t()->translator_exit_reason, EXIT_UNKNOWN);
  EXPECT_EQ(xframe_counters().made, made + 1);
}

// A block whose words were found unchanged in one call checks them again in
// the next: a word changed between the calls behind the maps' back (inside
// the block, not its first) makes the block exit xflush where it is
// entered, with nothing run, also where the block starts with a divide,
// whose cycles the block charges with its own, and where a b of an earlier
// block enters the block at an inner slot (the block before it runs; the
// exit is at the slot entered).
TEST(TurboXframe, ABlockChecksItsWordsAgainInTheNextCall) {
  struct Case {
    const char* name;
    std::vector<uint32_t> loop;
    uint32_t budget, done;  // the first call's, and the instructions it runs
    uint64_t r5_step;       // what it adds to r5
    uint32_t changed_slot = 2;
    uint32_t exit_slot = 0, done_before_exit = 0;  // where the second call exits, and what it runs first
  };
  const Case cases[] = {
      {"additions",
       {0x38630001,    // addi r3,r3,1
        0x38840001,    // addi r4,r4,1
        0x38A50001,    // addi r5,r5,1
        0x4BFFFFF4},   // b -12
       40, 40, 10},
      {"a divide first",
       {0x7CC32392,    // divdu r6,r3,r4
        0x38840001,    // addi r4,r4,1
        0x38A50001,    // addi r5,r5,1
        0x4BFFFFF4},   // b -12
       0, 0, 0},
      {"a block entered at an inner slot",
       {0x38630001,    // addi r3,r3,1
        0x4800000C,    // b +12: into the next block's third slot
        0x38840001,    // addi r4,r4,1
        0x38840001,    // addi r4,r4,1
        0x38A50001,    // addi r5,r5,1
        0x4BFFFFEC},   // b -20
       40, 40, 10, 4, 4, 2},
      // Its compares of the same pair of words share one load: the word
      // changed is in the last of three such pairs.
      {"a run of nops",
       {0x38630001,    // addi r3,r3,1
        kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop,
        0x38A50001,    // addi r5,r5,1
        0x4BFFFFD8},   // b -40
       44, 44, 4, 7},
  };
  for (const Case& c : cases) {
    for (uint64_t msr : {kMsr64, kMsr32}) {
      SCOPED_TRACE(std::string(c.name) + (msr == kMsr64 ? ", 64-bit" : ", 32-bit"));
      Turbo d(c.loop, msr);
      d.Warm();
      ThreadState* t = d.t();
      t->PC.value = kStart;
      const uint64_t r5 = t->GPR[5].value;
      // The divide's loop: four rounds, whatever its cycles.
      const uint32_t cycles = 3 + t->processor->instruction_table[Decoder_Index_Cached(c.loop[0])].cycles;
      const uint32_t budget = c.budget ? c.budget : 4 * cycles;
      const uint32_t done = c.done ? c.done : 16;
      const uint64_t step = c.r5_step ? c.r5_step : 4;
      EXPECT_EQ(turbo_run(t, budget), done);
      EXPECT_EQ(t->GPR[5].value, r5 + step);
      ASSERT_EQ(t->PC.value, kStart);
      xframe* x = d.Frame();
      ASSERT_NE(x, nullptr);
      // addi r5,r5,7, big-endian.
      const uint8_t changed[4] = {0x38, 0xA5, 0x00, 0x07};
      std::memcpy(x->frame->host_page + 4 * c.changed_slot, changed, 4);
      const uint64_t count = t->instruction_count;
      EXPECT_EQ(turbo_run(t, budget), c.done_before_exit);
      EXPECT_EQ(t->translator_exit_reason, EXIT_XFLUSH);
      EXPECT_EQ(t->PC.value, kStart + 4 * c.exit_slot);
      EXPECT_EQ(t->instruction_count, count + c.done_before_exit);
      EXPECT_EQ(t->GPR[5].value, r5 + step);
    }
  }
}

// A loop that rewrites a word of its own page ahead of it each time round
// ("addi r5,r5,k" with k growing): its stores first leave translated code
// (exit write) and drop the page; after the writes the rule asks for, the
// page comes back in its self-checking form, its stores stay inline and
// the changed word makes its slot exit xflush; after eleven such rebuilds
// it goes back to plain code, and so on. Run in TURBO to the instruction
// count SIMPLE mode reached, it ends as SIMPLE does, in both widths.
TEST(TurboXframe, APageRewritingItselfTurnsSelfCheckingAndExitsXflush) {
  const std::vector<uint32_t> loop = {
      0x38C60001,  // addi r6,r6,1
      0x90C0100C,  // stw r6,0x100C(0)
      kNop,
      0x38A50000,  // addi r5,r5,0: rewritten by the store
      0x4BFFFFF0,  // b .-16
  };
  constexpr uint64_t kCount = 6000;
  for (uint64_t msr : {kMsr64, kMsr32}) {
    SCOPED_TRACE(msr == kMsr64 ? "64-bit" : "32-bit");
    struct End {
      uint64_t r5, r6, pc, count, word;
    };
    auto run = [&](int32_t mode) {
      Turbo d(loop, msr);
      ThreadState* t = d.t();
      t->GPR[5].value = 0;
      t->GPR[6].value = 0x38A50000;
      d.machine()->mode = mode;
      t->instruction_limit = kCount;
      for (int chunks = 0; t->instruction_count < kCount && chunks < 100000; ++chunks) {
        Sim_StopWord = 0;
        Run_Chunk(t);
      }
      Sim_StopWord = 0;
      uint64_t word = 0;
      Read_Memory_Reg(t->memory_client, kStart + 12, 4, &word, MEM_ACCESS_LOAD, 0);
      return End{t->GPR[5].value, t->GPR[6].value, t->PC.value, t->instruction_count, word};
    };
    const End want = run(SIM_MODE_SIMPLE);
    const uint32_t writes = turbo_exit_count(EXIT_WRITE), xflushes = turbo_exit_count(EXIT_XFLUSH);
    const End got = run(SIM_MODE_TURBO);
    EXPECT_EQ(got.r5, want.r5);
    EXPECT_EQ(got.r6, want.r6);
    EXPECT_EQ(got.pc, want.pc);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.word, want.word);
    EXPECT_GT(turbo_exit_count(EXIT_WRITE), writes);
    // Each self-checking spell of eleven rebuilds exits xflush eleven times;
    // the loop runs long enough for several.
    EXPECT_GT(turbo_exit_count(EXIT_XFLUSH), xflushes + 22);
  }
}

// A dropped page's region is kept for the next build, closed to every
// access while it waits. Pages rewritten through the memory map (which
// drops each one) are built again, some of them into regions that held
// other pages' code, and run their new words: a chain of more pages than
// are kept, each adding its own step to r3, run in TURBO ends as SIMPLE
// ends after every rewrite. The regions count as unmapped while kept.
TEST(TurboXframe, PagesBuiltAgainIntoKeptRegionsRunTheirNewCode) {
  constexpr uint32_t kPages = 24;
  constexpr uint64_t kCount = 4000;
  struct Case {
    const char* name;
    uint16_t step;  // each page's addi r3,r3,step (page n adds step + n)
  };
  const Case rewrites[] = {{"first words", 1}, {"rewritten once", 40}, {"rewritten twice", 7}};
  for (uint64_t msr : {kMsr64, kMsr32}) {
    SCOPED_TRACE(msr == kMsr64 ? "64-bit" : "32-bit");
    // Page n: addi r3,r3,k; b to page n + 1 (the last one back to the first).
    auto words_of = [](uint16_t step) {
      std::vector<uint32_t> words(kPages * 1024, kNop);
      for (uint32_t n = 0; n < kPages; ++n) {
        words[1024 * n] = 0x38630000u | static_cast<uint16_t>(step + n);
        const int32_t to = n + 1 == kPages ? -static_cast<int32_t>(0x1000 * n + 4) : 0x1000 - 4;
        words[1024 * n + 1] = 0x48000000u | (static_cast<uint32_t>(to) & 0x03FFFFFCu);
      }
      return words;
    };
    auto run = [&](Turbo& d, int32_t mode) {
      ThreadState* t = d.t();
      t->PC.value = kStart;
      t->GPR[3].value = 0;
      t->instruction_count = 0;
      t->instruction_limit = kCount;
      d.machine()->mode = mode;
      for (int chunks = 0; t->instruction_count < kCount && chunks < 100000; ++chunks) {
        Sim_StopWord = 0;
        Run_Chunk(t);
      }
      Sim_StopWord = 0;
      t->instruction_limit = ~0ull;
      return std::pair{t->GPR[3].value, t->PC.value};
    };
    Turbo d(words_of(rewrites[0].step), msr);
    std::set<const xframe*> regions;
    for (const Case& c : rewrites) {
      SCOPED_TRACE(c.name);
      if (&c != &rewrites[0]) {
        // Rewritten through the memory map: each page's translations go,
        // their regions kept (closed) or unmapped, and none counted.
        const int32_t live = emat_regions()->live;
        const std::vector<uint32_t> words = words_of(c.step);
        for (uint32_t n = 0; n < kPages; ++n)
          Write_Mapped_Memory_Reg(d.t()->memory_client, kStart + 0x1000 * n, 4, words[1024 * n], MEM_ACCESS_STORE, 0);
        EXPECT_EQ(live - emat_regions()->live, static_cast<int32_t>(kPages));
        size_t kept = 0;
        for (const xframe* x : regions) {
          const std::string protection = Protection(x);
          EXPECT_TRUE(protection == "---p" || protection.empty()) << protection;
          kept += protection == "---p";
        }
        EXPECT_GT(kept, 0u);
      }
      const auto want = run(d, SIM_MODE_SIMPLE);
      const uint64_t made = xframe_counters().made;
      const auto got = run(d, SIM_MODE_TURBO);
      EXPECT_EQ(got, want);
      EXPECT_EQ(xframe_counters().made - made, kPages);
      size_t reused = 0;
      for (uint32_t n = 0; n < kPages; ++n) {
        d.t()->PC.value = kStart + 0x1000 * n;
        const xframe* x = d.Frame();
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(Protection(x->code), "r-xp");
        reused += regions.count(x);
      }
      // After a rewrite, the builds took the kept regions first.
      if (&c != &rewrites[0]) {
        EXPECT_GT(reused, 0u);
      }
      regions.clear();
      for (uint32_t n = 0; n < kPages; ++n) {
        d.t()->PC.value = kStart + 0x1000 * n;
        regions.insert(d.Frame());
      }
    }
  }
}

// One thread stops in a page (its budget used up); another thread's store
// drops the page, and that thread's next page is built into the region the
// dropped page had. The first thread goes on from the same PC with the
// page built anew from its new words: it does not run what the region now
// holds.
TEST(TurboXframe, APageDroppedByAnotherThreadIsBuiltAgainForTheOneInIt) {
  Rig rig;
  rig.start(0);
  rig.start(1);
  Machine_Set_Cycle_Limit(rig.machine(), ~0ull);
  Sim_StopWord = 0;
  ThreadState* first = rig.thread(0);
  ThreadState* second = rig.thread(1);
  ASSERT_NE(second, nullptr);
  // At kStart: addi r3,r3,1; b -4. At kStart + 0x2000: addi r4,r4,5; b -4.
  rig.write_words(kStart, {0x38630001, 0x4BFFFFFC});
  rig.write_words(kStart + 0x2000, {0x38840005, 0x4BFFFFFC});
  rig.machine()->mode = SIM_MODE_TURBO;
  auto prepare = [](ThreadState* t, uint64_t pc) {
    t->MSR.value = kMsr64;
    t->PC.value = pc;
    t->GPR[3].value = t->GPR[4].value = 0;
  };
  auto slow = [&](ThreadState* t) {
    rig.machine()->mode = SIM_MODE_SIMPLE;
    Run_Chunk(t);
    rig.machine()->mode = SIM_MODE_TURBO;
  };
  auto frame_of = [](ThreadState* t) {
    emat_s* fetch = Thread_Get_EMAT(t, t->MSR.value, MEM_ACCESS_FETCH);
    return fetch ? static_cast<xframe*>(emat_lookup_xframe(fetch, t->PC.value, 1)) : nullptr;
  };
  prepare(first, kStart);
  ASSERT_EQ(turbo_run(first, 100), 0u);
  slow(first);  // adds the page; r3 = 1
  ASSERT_EQ(turbo_run(first, 40), 40u);  // 20 more rounds, to the b again
  ASSERT_EQ(first->GPR[3].value, 21u);
  ASSERT_EQ(first->PC.value, kStart + 4);
  const xframe* old = frame_of(first);
  ASSERT_NE(old, nullptr);
  // The other thread's store: addi r3,r3,100.
  Write_Mapped_Memory_Reg(second->memory_client, kStart, 4, 0x38630064, MEM_ACCESS_STORE, 0);
  prepare(second, kStart + 0x2000);
  ASSERT_EQ(turbo_run(second, 100), 0u);
  slow(second);
  EXPECT_EQ(turbo_run(second, 40), 40u);
  EXPECT_EQ(second->GPR[4].value, 5u * 21);
  ASSERT_EQ(frame_of(second), old);  // the kept region, taken again
  // The first thread: b -4, then addi r3,r3,100 each round.
  EXPECT_EQ(turbo_run(first, 40), 40u);
  EXPECT_EQ(first->GPR[3].value, 21u + 100 * 20);
  EXPECT_NE(frame_of(first), old);
  EXPECT_EQ(second->GPR[4].value, 5u * 21);
}

// Real-mode code at effective addresses with their top bits set, as a
// kernel runs before it turns translation on (the real address drops
// those bits, and the maps key their pages by the address so cut): loads
// and stores reach their pages from translated code instead of leaving for
// the slow path each time, on a page of data alone and on the code's own
// page (the code beside data it writes). Run in TURBO to the instruction
// count SIMPLE mode reached, the loop ends as SIMPLE does.
TEST(TurboRealMode, AccessesAtKernelAddressesStayInTranslatedCode) {
  constexpr uint64_t kHigh = 0xC000000000000000ull;
  constexpr uint64_t kData = 0x20000;
  constexpr uint64_t kOwn = kStart + 0x800;  // data on the code's page
  constexpr uint64_t kCount = 8000;
  constexpr uint32_t kLoops = 500;
  // r30: a data page; r31: the code's page. Each case's body, then
  // addi r4,r4,-1; cmpdi r4,0; bne to the top.
  const std::vector<uint32_t> other = {
      0x80BE0000,  // lwz r5,0(r30)
      0x38A50003,  // addi r5,r5,3
      0x90BE0000,  // stw r5,0(r30)
      0xE8DE0008,  // ld r6,8(r30)
      0x38C60001,  // addi r6,r6,1
      0xF8DE0008,  // std r6,8(r30)
  };
  std::vector<uint32_t> own = other;
  own.insert(own.end(), {0x80FF0000,    // lwz r7,0(r31)
                         0x38E70005,    // addi r7,r7,5
                         0x90FF0000});  // stw r7,0(r31)
  struct Case {
    const char* name;
    std::vector<uint32_t> body;
    bool stores_into_code_page;
  };
  const Case cases[] = {{"data on another page", other, false}, {"data on the code's page", own, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> loop = c.body;
    const auto back = static_cast<int32_t>(-4 * (loop.size() + 2));
    loop.insert(loop.end(), {0x3884FFFF,  // addi r4,r4,-1
                             0x2C240000,  // cmpdi r4,0
                             0x40820000u | (static_cast<uint32_t>(back) & 0xFFFC)});
    loop.push_back(0x48000000);  // b .
    struct End {
      uint64_t r4, r5, r6, r7, pc, count, data, data2, own;
    };
    auto run = [&](int32_t mode) {
      Turbo d(loop, kMsr64);
      ThreadState* t = d.t();
      for (uint64_t a : {kData, kData + 8, kOwn}) Write_Mapped_Memory_Reg(t->memory_client, a, 8, 0, MEM_ACCESS_STORE, 0);
      t->GPR[4].value = kLoops;
      t->GPR[30].value = kHigh | kData;
      t->GPR[31].value = kHigh | kOwn;
      t->PC.value = kHigh | kStart;
      d.machine()->mode = mode;
      t->instruction_limit = kCount;
      for (int chunks = 0; t->instruction_count < kCount && chunks < 100000; ++chunks) {
        Sim_StopWord = 0;
        Run_Chunk(t);
      }
      Sim_StopWord = 0;
      End e{t->GPR[4].value, t->GPR[5].value, t->GPR[6].value, t->GPR[7].value, t->PC.value,
            t->instruction_count, 0, 0, 0};
      Read_Memory_Reg(t->memory_client, kData, 4, &e.data, MEM_ACCESS_LOAD, 0);
      Read_Memory_Reg(t->memory_client, kData + 8, 8, &e.data2, MEM_ACCESS_LOAD, 0);
      Read_Memory_Reg(t->memory_client, kOwn, 4, &e.own, MEM_ACCESS_LOAD, 0);
      return e;
    };
    const End want = run(SIM_MODE_SIMPLE);
    ASSERT_EQ(want.r4, 0u);  // the loop ran to its end
    const uint32_t reads = turbo_exit_count(EXIT_READ), writes = turbo_exit_count(EXIT_WRITE);
    const End got = run(SIM_MODE_TURBO);
    EXPECT_EQ(got.r4, want.r4);
    EXPECT_EQ(got.r5, want.r5);
    EXPECT_EQ(got.r6, want.r6);
    EXPECT_EQ(got.r7, want.r7);
    EXPECT_EQ(got.pc, want.pc);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.data, want.data);
    EXPECT_EQ(got.data2, want.data2);
    EXPECT_EQ(got.own, want.own);
    // Each kind of access leaves once per page, when the maps lack it;
    // a store into the code's page leaves until the page checks itself.
    EXPECT_LT(turbo_exit_count(EXIT_READ) - reads, 8u);
    if (!c.stores_into_code_page) EXPECT_LT(turbo_exit_count(EXIT_WRITE) - writes, 8u);
    else EXPECT_LT(turbo_exit_count(EXIT_WRITE) - writes, kLoops / 4);
  }
}

// Runs that end inside translated code: at the budget (exit limit, the
// count returned whole), at an untranslated word (the instructions before
// it), and at a branch to a page without translation (the branch counted,
// the PC at its target, map-miss kind 3).
TEST(TurboRunExits, ARunEndsAtTheBudgetAnUntranslatedWordOrAnotherPage) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t count;
    uint32_t done;
    uint32_t reason;
    uint64_t pc;  // after the run
    uint32_t fill;
  };
  std::vector<uint32_t> nops(1024, kNop);
  std::vector<uint32_t> to_next(8, kNop);
  to_next[3] = 0x48000000 | 0x1000;  // b .+0x1000
  std::vector<uint32_t> stop(8, kNop);
  stop[5] = kUntranslated;
  const Case cases[] = {
      {"the budget inside a page", nops, 100, 100, EXIT_LIMIT, kStart + 4 + 400, 0},
      {"the budget of turbo/minimum", nops, 20, 20, EXIT_LIMIT, kStart + 4 + 80, 0},
      {"an untranslated word", stop, 100, 4, EXIT_UNKNOWN, kStart + 20, 0},
      {"a branch to a page without translation", to_next, 100, 3, EXIT_FETCH, kStart + 12 + 0x1000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Turbo d(c.words, kMsr64);
    d.Warm();
    const uint64_t count = d.t()->instruction_count;
    EXPECT_EQ(turbo_run(d.t(), c.count), c.done);
    EXPECT_EQ(d.t()->translator_exit_reason, c.reason);
    EXPECT_EQ(d.t()->PC.value, c.pc);
    EXPECT_EQ(d.t()->emat_fill_request, c.fill);
    EXPECT_EQ(d.t()->instruction_count, count + c.done);
  }
}

// Indirect branches: blr back into the page goes straight to its slot,
// bctr to another page (in the frame's width: upper bits of a 64-bit
// target make another page, even with this page's low bits) chains and,
// that page not being translated, leaves with exit fetch after it.
TEST(TurboRunExits, IndirectBranchesReachTheirSlotInThePageAndChainOtherwise) {
  struct Case {
    const char* name;
    uint64_t msr;
    uint64_t ctr_target;
    uint64_t pc;  // where the run stops
  };
  const Case cases[] = {
      {"another page", kMsr64, kStart + 0x1008, kStart + 0x1008},
      {"another page, 32-bit, upper bits cut", kMsr32, 0xFFFFFFFF00000000ull | (kStart + 0x1008), kStart + 0x1008},
      {"upper bits with this page's low bits", kMsr64, 0xFFFFFFFF00000000ull | (kStart + 0x20),
       0xFFFFFFFF00000000ull | (kStart + 0x20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> words = {
        kNop,
        0x48000009,  // bl +8
        0x4800000C,  // b +12
        0x38A50001,  // addi r5,r5,1
        0x4E800020,  // blr: back to the b
        0x38C60001,  // addi r6,r6,1
        0x7CE903A6,  // mtctr r7
        0x4E800420,  // bctr
        0x38E70001,  // addi r7,r7,1 (slot 8: never reached)
    };
    Turbo d(words, c.msr);
    ThreadState* t = d.t();
    t->GPR[7].value = c.ctr_target;
    d.Warm();
    const uint64_t r5 = t->GPR[5].value, r6 = t->GPR[6].value;
    EXPECT_EQ(turbo_run(t, 100), 7u);
    EXPECT_EQ(t->translator_exit_reason, static_cast<uint32_t>(EXIT_FETCH));
    EXPECT_EQ(t->PC.value, c.pc);
    EXPECT_EQ(t->LR.value, kStart + 8);
    EXPECT_EQ(t->GPR[5].value, r5 + 1);
    EXPECT_EQ(t->GPR[6].value, r6 + 1);
    EXPECT_EQ(t->GPR[7].value, c.ctr_target);
  }
}

// Triggers: a PC trigger makes the slot it may fire on leave before the
// instruction runs (real address: pa_pctrigger; another page with the same
// page offset: ea_pctrigger), a memory trigger makes the access that
// touches its range leave with the access's map-miss kind, and an access
// outside every range goes on to its lookup (here an unmapped page: exit
// read or write). The instructions before it count, nothing else changes.
TEST(TurboRunExits, TriggersLeaveAtTheirSlotOrTheirAccess) {
  enum Kind { PC, REAL_PC, READ, WRITE };
  struct Case {
    const char* name;
    uint64_t msr;
    uint32_t access;  // the word at kStart + 8
    Kind kind;
    uint64_t start, end;
    uint32_t reason;
    uint32_t fill;
  };
  constexpr uint32_t kLwz = 0x80A02100;  // lwz r5,0x2100(0)
  constexpr uint32_t kStw = 0x90A02208;  // stw r5,0x2208(0)
  const Case cases[] = {
      {"a real-address PC trigger", kMsr64, kLwz, REAL_PC, kStart + 8, 0, EXIT_PA_PCTRIGGER, 0},
      {"a real-address PC trigger, 32-bit", kMsr32, kLwz, REAL_PC, kStart + 8, 0, EXIT_PA_PCTRIGGER, 0},
      {"a PC trigger with the page offset", kMsr64, kLwz, PC, kStart + 0x4008, 0, EXIT_EA_PCTRIGGER, 0},
      {"a PC trigger with the page offset, 32-bit", kMsr32, kStw, PC, kStart + 8, 0, EXIT_EA_PCTRIGGER, 0},
      // On a nop of a run of nops (the padding that builds quickest).
      {"a PC trigger on a nop after nops", kMsr64, kNop, PC, kStart + 8, 0, EXIT_EA_PCTRIGGER, 0},
      {"a real-address PC trigger on a nop after nops", kMsr64, kNop, REAL_PC, kStart + 8, 0, EXIT_PA_PCTRIGGER, 0},
      {"a read trigger on the word loaded", kMsr64, kLwz, READ, 0x2100, 0x2103, EXIT_EA_MEMTRIGGER, 1},
      {"a read trigger on the word loaded, 32-bit", kMsr32, kLwz, READ, 0x2100, 0x2103, EXIT_EA_MEMTRIGGER, 1},
      {"a read trigger on a range the load ends in", kMsr64, kLwz, READ, 0x2102, 0x2180, EXIT_EA_MEMTRIGGER, 1},
      {"a read trigger just below the load", kMsr64, kLwz, READ, 0x20FC, 0x20FF, EXIT_READ, 1},
      {"a write trigger on the word loaded", kMsr64, kLwz, WRITE, 0x2100, 0x2103, EXIT_READ, 1},
      {"a write trigger on the word stored", kMsr64, kStw, WRITE, 0x2208, 0x220B, EXIT_EA_MEMTRIGGER, 2},
      {"a write trigger on the word stored, 32-bit", kMsr32, kStw, WRITE, 0x2208, 0x220B, EXIT_EA_MEMTRIGGER, 2},
      {"a write trigger on a range holding the store", kMsr64, kStw, WRITE, 0x2200, 0x22FF, EXIT_EA_MEMTRIGGER, 2},
      // An access may reach 4095 bytes past its address (dcbz of a 4 KB
      // block): a range that starts that near is taken as touched.
      {"a write trigger less than 4 KB above the store", kMsr64, kStw, WRITE, 0x3000, 0x3003, EXIT_EA_MEMTRIGGER, 2},
      {"a write trigger further above the store", kMsr64, kStw, WRITE, 0x4000, 0x4003, EXIT_WRITE, 2},
      {"a read trigger on the word stored", kMsr64, kStw, READ, 0x2208, 0x220B, EXIT_WRITE, 2},
  };
  Trigger_Action action{};
  action.kind = TRIGGER_ACTION_CALLBACK;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> words(8, kNop);
    words[2] = c.access;
    Turbo d(words, c.msr);
    GenericMachine* m = d.machine();
    switch (c.kind) {
      case PC: PC_Trigger_Set(m, c.start, &action); break;
      case REAL_PC: RealPC_Trigger_Set(m, c.start, &action); break;
      case READ: Memory_Trigger_Set(m, c.start, c.end, 0, MEMTRIG_READ, &action); break;
      case WRITE: Memory_Trigger_Set(m, c.start, c.end, 0, MEMTRIG_WRITE, &action); break;
    }
    pell_test::MessageCapture capture;
    loop_test::Flags on({DEBUG_TURBOX});  // the page is built under it
    d.Warm();  // the PC is now kStart + 4
    ThreadState* t = d.t();
    const uint64_t count = t->instruction_count, r5 = t->GPR[5].value;
    const uint32_t exits = turbo_exit_count(c.reason);
    EXPECT_EQ(turbo_run(t, 100), 1u);
    EXPECT_EQ(t->translator_exit_reason, c.reason);
    EXPECT_EQ(turbo_exit_count(c.reason), exits + 1);
    EXPECT_EQ(t->PC.value, kStart + 8);
    EXPECT_EQ(t->emat_fill_request, c.fill);
    EXPECT_EQ(t->instruction_count, count + 1);
    EXPECT_EQ(t->GPR[5].value, r5);
    // The build names the slot a real-address trigger holds, and only it.
    const int named = capture.count("PA PC Trigger at address ");
    EXPECT_EQ(named, c.kind == REAL_PC ? 1 : 0);
    if (c.kind == REAL_PC) {
      EXPECT_TRUE(capture.contains("PA PC Trigger at address 0x0000000000001008 and zorva address <"));
    }
  }
}

// Under TURBO: a call that finds no page, then one that enters, runs and
// leaves, and the page's release.
TEST(TurboRunTraces, TheCallsAndTheReleaseOfAPageAreTraced) {
  Turbo d({kNop, kNop, kUntranslated}, kMsr64);
  pell_test::MessageCapture capture;
  std::vector<std::string> lines;
  char dropped[64] = "Dropping xlate for";
  {
    loop_test::Flags on({DEBUG_TURBO});
    d.Warm();
    EXPECT_EQ(turbo_run(d.t(), 100), 1u);
    const xframe* x = d.Frame();
    ASSERT_NE(x, nullptr);
    const uint64_t pa = x->frame->pa;
    MemoryMap* map = d.t()->mcm->memory_map;
    xframe_flush_pa(pa, map->ipt, map);
    std::snprintf(dropped, sizeof dropped, "Dropping xlate for 0x%016llX", static_cast<unsigned long long>(pa));
    xframe_drop_all(d.machine());
    lines = capture.debug_texts("TURBO");
  }
  const ThreadState* t = d.t();
  char masks[160];
  std::snprintf(masks, sizeof masks, "imask = 0x%016llX, irmor = 0x%016llX, dmask= 0x%016llX, drmor = 0x%016llX",
                static_cast<unsigned long long>(t->jit.fetch_mask), static_cast<unsigned long long>(t->jit.fetch_offset),
                static_cast<unsigned long long>(t->jit.data_mask), static_cast<unsigned long long>(t->jit.data_offset));
  const std::string name = Thread_Name(d.t());
  const std::vector<std::string> wanted = {
      "no xframe for original pc = 0x0000000000001000, lookup pc = 0x0000000000001000 mode64 = 1",
      "thread " + name + " entering: original pc = 0x0000000000001004, actual pc = 0x0000000000001004, limit = 100",
      masks,
      "thread " + name + " leaving: pc = 0x0000000000001008 reason = unknown, done = 1, togo = 99",
      dropped,
      "xframe_free : ma = 0x",
  };
  for (const std::string& w : wanted) {
    bool found = false;
    for (const std::string& line : lines) found = found || line.find(w) != std::string::npos;
    EXPECT_TRUE(found) << "missing: " << w;
  }
}

TEST(TurboXframe, FreeingNoXframeCountsNothing) {
  const uint64_t freed = xframe_counters().freed_xflush;
  xframe_free(nullptr);
  EXPECT_EQ(xframe_counters().freed_xflush, freed);
}

// Generated code that loads through the trampoline's load lookup: a page
// of the data map gives its host bytes; a page the map lacks faults in the
// bias region, and the fault hook resumes the exit path with the reason
// the code loaded before the lookup.
TEST(TurboRuntime, ALoadFromAnUnmappedPageFaultsIntoTheExitPath) {
  Turbo d({kNop, kNop}, kMsr64);
  d.Warm();  // the code page enters the data map too (a fetch adds it for loads)
  ThreadState* t = d.t();
  emat_s* data = Thread_Get_EMAT(t, t->MSR.value, MEM_ACCESS_LOAD);
  ASSERT_NE(data, nullptr);
  // mov eax, read; mov rsi, ea; call [rbx + load routine]; mov eax, [rsi];
  // mov [rbx + pc], rax... kept simple: the loaded word goes into r12,
  // which the exit path stores as the translator's PC; then mov eax, 99; ret.
  auto* code = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(code, MAP_FAILED);
  struct Case {
    const char* name;
    uint64_t ea;
    uint32_t reason;
  };
  const Case cases[] = {
      {"a mapped page", kStart, 99},
      {"a page the map lacks", 0x7000000, EXIT_READ},
      {"a segment the map lacks", 0x5000000000ull, EXIT_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mprotect(code, 4096, PROT_READ | PROT_WRITE), 0);
    uint8_t* p = code;
    auto put = [&](std::initializer_list<uint8_t> bytes) {
      for (uint8_t b : bytes) *p++ = b;
    };
    auto put32 = [&](uint32_t v) {
      std::memcpy(p, &v, 4);
      p += 4;
    };
    put({0xB8});
    put32(EXIT_READ);
    put({0x48, 0xBE});  // mov rsi, imm64
    std::memcpy(p, &c.ea, 8);
    p += 8;
    put({0xFF, 0x93});  // call [rbx + disp32]
    put32(static_cast<uint32_t>(jit_field_load_routine()));
    put({0x44, 0x8B, 0x26});  // mov r12d, [rsi]
    put({0xB8});
    put32(99);
    put({0xC3});
    ASSERT_EQ(mprotect(code, 4096, PROT_READ | PROT_EXEC), 0);
    jit_code_region_add(reinterpret_cast<uint64_t>(code), 4096);
    t->jit.pc = 0;
    t->jit.page = 0;
    t->jit.load_routine = jit_trampoline(JIT_LOAD64);
    const uint32_t remaining =
        turbo_frame_call(t, jit_trampoline(JIT_ENTRY64), reinterpret_cast<uint64_t>(code), 50,
                         reinterpret_cast<uint64_t>(data->first_level), emat_get_bias());
    jit_code_region_remove(reinterpret_cast<uint64_t>(code));
    EXPECT_EQ(remaining, 51u);
    EXPECT_EQ(t->translator_exit_reason, c.reason);
    if (c.reason == 99) {
      EXPECT_EQ(t->jit.pc, 0x00000060u);  // the first bytes of "ori 0,0,0", host order
    }
  }
  munmap(code, 4096);
}

// The SIGSEGV hook takes only faults of generated code on the bias region:
// a fault outside the bias region, or one of code that is not generated,
// goes on to the kernel, which ends the process as it does for any other
// fault, where taking it would resume at the recovery address.
TEST(TurboRuntime, FaultsTheHookDidNotCauseAreDeclined) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool generated;  // the code lies in a registered code region
    bool in_bias;    // the address read lies in the bias region
  };
  const Case cases[] = {
      {"generated code reading the bias region", true, true},
      {"generated code reading outside the bias region", true, false},
      {"other code reading the bias region", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&c]() -> uint32_t {
      Turbo d({kNop, kNop}, kMsr64);
      d.Warm();
      ThreadState* t = d.t();
      emat_s* data = Thread_Get_EMAT(t, t->MSR.value, MEM_ACCESS_LOAD);
      if (!data) return 0;
      auto* code =
          static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      if (code == MAP_FAILED) return 0;
      const uint64_t address = c.in_bias ? reinterpret_cast<uint64_t>(emat_get_bias()) + 0x100 : 0x10;
      uint8_t* p = code;
      const uint32_t reason = EXIT_READ;
      *p++ = 0xB8;  // mov eax, read
      std::memcpy(p, &reason, 4);
      p += 4;
      *p++ = 0x48;  // mov rsi, address
      *p++ = 0xBE;
      std::memcpy(p, &address, 8);
      p += 8;
      for (uint8_t b : {0x44, 0x8B, 0x26}) *p++ = b;  // mov r12d, [rsi]
      for (uint8_t b : {0xB8, 0x63, 0x00, 0x00, 0x00, 0xC3}) *p++ = b;  // mov eax, 99; ret
      if (mprotect(code, 4096, PROT_READ | PROT_EXEC) != 0) return 0;
      if (c.generated) jit_code_region_add(reinterpret_cast<uint64_t>(code), 4096);
      t->jit.pc = 0;
      t->jit.page = 0;
      turbo_frame_call(t, jit_trampoline(JIT_ENTRY64), reinterpret_cast<uint64_t>(code), 50,
                       reinterpret_cast<uint64_t>(data->first_level), emat_get_bias());
      jit_code_region_remove(reinterpret_cast<uint64_t>(code));
      munmap(code, 4096);
      return t->translator_exit_reason;
    };
    if (c.generated && c.in_bias)
      EXPECT_EQ(run(), EXIT_READ);
    else
      EXPECT_DEATH(run(), "");
  }
}

// The flushes: by physical page (a page never translated: nothing and no
// text; without an IPT: the warning alone), by flag and everything. A page
// whose code changes the MSR inline (mtmsrd, rfid) carries the flag by
// itself.
TEST(TurboFlush, EachFlushDropsWhatItNamesAndNothingElse) {
  constexpr uint32_t kMtmsrd = 0x7C600164;  // mtmsrd r3
  constexpr uint32_t kRfid = 0x4C000024;
  constexpr uint32_t kMfmsr = 0x7C6000A6;  // reads the MSR only
  struct Case {
    const char* name;
    int which;  // 0 the page's flush, 1 another page's, 2 the flagged (not flagged), 3 flagged, 4 all
    bool dropped;
    uint32_t second = kNop;  // the page's second word
  };
  const Case cases[] = {
      {"the page's own flush", 0, true},        {"a flush of a page never translated", 1, false},
      {"the flagged drop, frame not flagged", 2, false}, {"the flagged drop, frame flagged", 3, true},
      {"the drop of everything", 4, true},
      {"the flagged drop, a page with mtmsrd", 2, true, kMtmsrd},
      {"the flagged drop, a page with rfid", 2, true, kRfid},
      {"the flagged drop, a page with mfmsr", 2, false, kMfmsr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Turbo d({kNop, c.second}, kMsr64);
    d.Warm();
    xframe* x = d.Frame();
    ASSERT_NE(x, nullptr);
    frame_s* frame = x->frame;
    MemoryMap* map = d.t()->mcm->memory_map;
    pell_test::MessageCapture capture;
    switch (c.which) {
      case 0: xframe_flush_pa(frame->pa + 0x10, map->ipt, map); break;
      case 1: xframe_flush_pa(frame->pa + 0x5000, map->ipt, map); break;
      case 2: xframe_drop_flagged(d.machine()); break;
      case 3:
        frame->translated = 1;
        xframe_drop_flagged(d.machine());
        break;
      case 4: xframe_drop_all(d.machine()); break;
    }
    EXPECT_EQ(frame->code64 == 0, c.dropped);
    EXPECT_EQ(capture.text(), "");
  }
}

// Quitting a machine in TURBO through the quit command frees every page it
// translated: as many xframes are freed as were made for it, in 64-bit and
// 32-bit mode, and with two pages built.
TEST(TurboFlush, QuitInTurboLeavesNoXframe) {
  struct Case {
    const char* name;
    uint64_t msr;
    bool second_page;
  };
  const Case cases[] = {
      {"64-bit, one page", kMsr64, false},
      {"32-bit, one page", kMsr32, false},
      {"64-bit, two pages", kMsr64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XframeCounters before = xframe_counters();
    {
      Turbo d({kNop, kNop, kUntranslated}, c.msr);
      d.Warm();
      ASSERT_NE(d.Frame(), nullptr);
      if (c.second_page) {
        Write_Mapped_Memory_Reg(d.t()->memory_client, kStart + 0x1000, 4, kNop, MEM_ACCESS_STORE, 0);
        Write_Mapped_Memory_Reg(d.t()->memory_client, kStart + 0x1004, 4, kUntranslated, MEM_ACCESS_STORE, 0);
        d.t()->PC.value = kStart + 0x1000;
        d.Warm();
        ASSERT_NE(d.Frame(), nullptr);
      }
      const XframeCounters built = xframe_counters();
      ASSERT_EQ(built.made - before.made, c.second_page ? 2u : 1u);
      ASSERT_EQ(built.freed_xflush + built.freed_tlbie, before.freed_xflush + before.freed_tlbie);
      SimCmdSelection sel;
      SimCmdSelection_Init(&sel);
      sel.machine = d.Release();
      const char* argv[] = {"quit"};
      EXPECT_EQ(Quit_Cmd(&sel, d.Interp(), 1, argv), 0);
    }
    const XframeCounters after = xframe_counters();
    EXPECT_EQ((after.freed_xflush + after.freed_tlbie) - (before.freed_xflush + before.freed_tlbie),
              after.made - before.made);
  }
}

TEST(TurboFlush, AFlushWithoutAnIptOnlyWarns) {
  pell_test::MessageCapture capture;
  xframe_flush_pa(0x3000, nullptr, nullptr);
  EXPECT_TRUE(capture.contains("Ignoring attempt to flush frame at 0x0000000000003000, which does not have an IPT"));
}

}  // namespace

namespace blocks {

// The D-form: primary opcode, two register fields and a 16-bit displacement.
constexpr uint32_t D_Form(uint32_t op, uint32_t rt, uint32_t ra, int32_t d) {
  return op << 26 | rt << 21 | ra << 16 | (static_cast<uint32_t>(d) & 0xFFFF);
}
constexpr uint32_t Addi(uint32_t rt, uint32_t ra, int32_t si) { return D_Form(14, rt, ra, si); }
constexpr uint32_t Addis(uint32_t rt, uint32_t ra, int32_t si) { return D_Form(15, rt, ra, si); }
constexpr uint32_t Lwz(uint32_t rt, uint32_t ra, int32_t d) { return D_Form(32, rt, ra, d); }
constexpr uint32_t Stw(uint32_t rs, uint32_t ra, int32_t d) { return D_Form(36, rs, ra, d); }
constexpr uint32_t Branch(int32_t distance) { return 0x48000000u | (static_cast<uint32_t>(distance) & 0x03FFFFFC); }
constexpr uint32_t Lwzu(uint32_t rt, uint32_t ra, int32_t d) { return D_Form(33, rt, ra, d); }
constexpr uint32_t Sth(uint32_t rs, uint32_t ra, int32_t d) { return D_Form(44, rs, ra, d); }
constexpr uint32_t Ld(uint32_t rt, uint32_t ra, int32_t d) {
  return 58u << 26 | rt << 21 | ra << 16 | (static_cast<uint32_t>(d) & 0xFFFC);
}
// add rt,ra,rb and lwbrx rt,ra,rb.
constexpr uint32_t Add(uint32_t rt, uint32_t ra, uint32_t rb) { return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | 266u << 1; }
constexpr uint32_t Lwbrx(uint32_t rt, uint32_t ra, uint32_t rb) {
  return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | 534u << 1;
}
constexpr uint32_t Stwbrx(uint32_t rs, uint32_t ra, uint32_t rb) {
  return 31u << 26 | rs << 21 | ra << 16 | rb << 11 | 662u << 1;
}
// xor and and ra,rs,rb; clrldi ra,rs,32 (rldicl ra,rs,0,32); lha.
constexpr uint32_t Xor(uint32_t ra, uint32_t rs, uint32_t rb) {
  return 31u << 26 | rs << 21 | ra << 16 | rb << 11 | 316u << 1;
}
constexpr uint32_t And(uint32_t ra, uint32_t rs, uint32_t rb) {
  return 31u << 26 | rs << 21 | ra << 16 | rb << 11 | 28u << 1;
}
constexpr uint32_t Clrldi32(uint32_t ra, uint32_t rs) { return 30u << 26 | rs << 21 | ra << 16 | 0x20u; }
constexpr uint32_t Lha(uint32_t rt, uint32_t ra, int32_t d) { return D_Form(42, rt, ra, d); }
// bc bo,bi,distance (no link).
constexpr uint32_t Bc(uint32_t bo, uint32_t bi, int32_t distance) {
  return 16u << 26 | bo << 21 | bi << 16 | (static_cast<uint32_t>(distance) & 0xFFFC);
}
// cmp bf,l,ra,rb (cmpl when logical).
constexpr uint32_t Cmp(uint32_t bf, uint32_t l, uint32_t ra, uint32_t rb, bool logical) {
  return 31u << 26 | bf << 23 | l << 21 | ra << 16 | rb << 11 | (logical ? 32u : 0u) << 1;
}
constexpr uint32_t Andi_Rc(uint32_t ra, uint32_t rs, uint32_t ui) { return 28u << 26 | rs << 21 | ra << 16 | ui; }
// divdu and mulld rt,ra,rb: instructions of several cycles.
constexpr uint32_t Divdu(uint32_t rt, uint32_t ra, uint32_t rb) {
  return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | 457u << 1;
}
constexpr uint32_t Mulld(uint32_t rt, uint32_t ra, uint32_t rb) {
  return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | 233u << 1;
}
constexpr uint32_t Spr_Move(uint32_t xo, uint32_t r, uint32_t spr) {
  return 31u << 26 | r << 21 | (spr & 31) << 16 | (spr >> 5) << 11 | xo << 1;
}
constexpr uint32_t kRfid = 0x4C000024;
constexpr uint32_t Mfmsr(uint32_t rt) { return 31u << 26 | rt << 21 | 83u << 1; }
constexpr uint32_t Mtmsrd(uint32_t rs, uint32_t l) { return 31u << 26 | rs << 21 | l << 16 | 178u << 1; }
constexpr uint32_t Ori(uint32_t ra, uint32_t rs, uint32_t ui) { return 24u << 26 | rs << 21 | ra << 16 | ui; }
constexpr uint32_t Subf(uint32_t rt, uint32_t ra, uint32_t rb) {
  return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | 40u << 1;
}
// mr ra,rs (or ra,rs,rs).
constexpr uint32_t Mr(uint32_t ra, uint32_t rs) { return 31u << 26 | rs << 21 | ra << 16 | rs << 11 | 444u << 1; }
constexpr uint32_t Cmpi(uint32_t bf, uint32_t l, uint32_t ra, int32_t si) {
  return 11u << 26 | bf << 23 | l << 21 | ra << 16 | (static_cast<uint32_t>(si) & 0xFFFF);
}
constexpr uint32_t Mfcr(uint32_t rt) { return 31u << 26 | rt << 21 | 19u << 1; }
constexpr uint32_t Cntlzw(uint32_t ra, uint32_t rs) { return 31u << 26 | rs << 21 | ra << 16 | 26u << 1; }
constexpr uint32_t Crand(uint32_t bt, uint32_t ba, uint32_t bb) {
  return 19u << 26 | bt << 21 | ba << 16 | bb << 11 | 257u << 1;
}
// bclr and bcctr bo,bi (no link).
constexpr uint32_t Bclr(uint32_t bo, uint32_t bi) { return 19u << 26 | bo << 21 | bi << 16 | 16u << 1; }
constexpr uint32_t Bcctr(uint32_t bo, uint32_t bi) { return 19u << 26 | bo << 21 | bi << 16 | 528u << 1; }
// The program interrupt's handler: past the instruction that raised it.
const std::vector<uint32_t> kHandler = {Spr_Move(339, 20, 26), Addi(20, 20, 4), Spr_Move(467, 20, 26), kRfid};
// The decrementer's handler: the decrementer far ahead, back with the MSR
// the interrupt saved (EE on), one mark more in r22.
const std::vector<uint32_t> kDecHandler = {Addi(22, 22, 1), 15u << 26 | 23u << 21 | 0x7FFF /* lis r23,0x7FFF */,
                                           Spr_Move(467, 23, 22), kRfid};

// What a run leaves: the registers the programs below write, the PC and
// the count, and the words of memory they store to.
struct End {
  uint64_t gpr[32];
  uint32_t cr;
  uint64_t xer, lr, ctr, pc, count, srr0;
  uint32_t words[4];
};

}  // namespace blocks

// The exits inside a block of translated slots, which runs with the PC
// register behind and the budget charged for the whole block where it is
// entered: a load that faults (a new page each time round), a store into
// the page of the code, a PC trigger on a slot and a read trigger on an
// access inside the block, an untranslated word whose interrupt the slow
// path takes (and whose handler returns into the block after it), and the
// budget ending inside a block (the chunk sizes of several instruction
// limits). Each program runs in SIMPLE and in TURBO to the same instruction
// limit and ends with the same registers, PC, count and memory, in both
// widths; each TURBO run takes the exit it is about.
TEST(TurboBlocks, ExitsInsideABlockEndAsInTheFunctionalMode) {
  using namespace blocks;
  enum Setup { NONE, PC_TRIGGER, READ_TRIGGER, HANDLER, DEC_HANDLER, OTHER_RESERVATION, FAR_CODE };
  struct Case {
    const char* name;
    std::vector<uint32_t> words;  // at kStart
    Setup setup;
    uint32_t reason;              // an exit the TURBO run takes
    std::vector<uint64_t> limits;
    uint32_t min_exits = 1;       // at least this many times
    uint32_t once = 0;            // an exit the TURBO run takes at most once (0: none)
  };
  const std::vector<uint64_t> one = {400};
  const Case cases[] = {
      {"a load faulting on a new page each time round",
       {Addi(3, 3, 1), Addi(4, 4, 3), Lwz(5, 7, 0), Addi(7, 7, 0x1000), Addi(8, 8, 5), Branch(-20)}, NONE, EXIT_READ,
       one},
      {"a store into the page of the code",
       {Addi(3, 3, 1), Addi(4, 4, 1), Stw(3, 9, 0x40), Addi(5, 5, 1), Branch(-16)}, NONE, EXIT_WRITE, one},
      {"a PC trigger on a slot inside the block",
       {Addi(3, 3, 1), Addi(4, 4, 2), Addi(5, 5, 3), Addi(6, 6, 4), Branch(-16)}, PC_TRIGGER, EXIT_EA_PCTRIGGER, one},
      {"a read trigger on a load inside the block",
       {Addi(3, 3, 1), Addi(4, 4, 2), Lwz(5, 10, 0), Addi(6, 6, 4), Branch(-16)}, READ_TRIGGER, EXIT_EA_MEMTRIGGER,
       one},
      {"an untranslated word raising its interrupt inside the block",
       {Addi(3, 3, 1), Addi(4, 4, 2), kUntranslated, Addi(6, 6, 4), Addi(8, 8, 1), Branch(-20)}, HANDLER,
       EXIT_UNKNOWN, one},
      {"mtmsrd turning EE on inside the block with the decrementer negative",
       {Addi(3, 3, 1), Spr_Move(467, 14, 22), Mfmsr(21), Ori(21, 21, 0x8000), Mtmsrd(21, 1), Addi(4, 4, 2),
        Addi(5, 5, 3), Mtmsrd(24, 1), Branch(-32)},
       DEC_HANDLER, EXIT_MSR_DONE, one},
      {"a store while another requester holds a reservation",
       {Addi(3, 3, 1), Addi(4, 4, 1), Stw(3, 13, 0), Addi(5, 5, 1), Branch(-16)}, OTHER_RESERVATION, EXIT_WRITE, one,
       40},  // every round's store, not only the first one's missing link
      // A loop tests the byte-reversed slots' gates once, where it is
      // entered: here the stores' gate is shut, and each pass goes on in
      // the careful copy; a load of the loop's own lookup (not a run)
      // makes the branch back test the loads' gate again.
      {"a byte-reversed store in a loop while another requester holds a reservation",
       {Addi(3, 3, 1), Addi(4, 4, 1), Stwbrx(3, 0, 13), Addi(5, 5, 1), Branch(-16)}, OTHER_RESERVATION, EXIT_LIMIT,
       {97, 98, 99, 100, 101, 1000}, 0},
      {"a byte-reversed load in a loop with a load that looks its page up alone",
       {Addi(3, 3, 1), Stw(3, 13, 0), Lwbrx(5, 0, 13), Lwz(6, 9, 0x40), Add(7, 5, 6), Add(8, 8, 7), Branch(-24)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},

      // A conditional branch goes on in its block when not taken; taken, it
      // gives back the budget of the slots after it.
      {"a conditional branch inside a block, taken every other round",
       {Addi(3, 3, 1), Andi_Rc(5, 3, 1), Bc(12, 2, 12), Addi(4, 4, 1), Addi(6, 6, 2), Addi(7, 7, 3), Branch(-24)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 102, 103, 1000}, 0},  // the limit may fall on a block's end
      {"a conditional branch inside a block to another page, the budget ending around it",
       {Addi(3, 3, 1), Andi_Rc(5, 3, 2), Bc(4, 2, 0x2000), Addi(4, 4, 1), Addi(6, 6, 2), Branch(-20)}, FAR_CODE,
       EXIT_LIMIT, {61, 62, 63, 64, 65, 66, 67, 300}, 0},
      // Each branch right after a compare, on the compared field and on
      // another one; r3 counts up, r4 by threes, r6 down (signed and
      // unsigned orders differ once it is negative).
      {"branches on the fields compares have just written",
       {Addi(3, 3, 1), Addi(4, 4, 3), Addi(6, 6, -1), Cmp(0, 0, 3, 4, false), Bc(12, 0, 8), Addi(5, 5, 1),
        Cmp(1, 1, 6, 3, true), Bc(4, 5, 8), Addi(7, 7, 1), Cmp(7, 1, 6, 4, false), Bc(12, 0, 8), Addi(8, 8, 1),
        Cmp(0, 0, 3, 4, true), Bc(12, 2, 8), Addi(9, 9, 1), Cmp(2, 1, 4, 6, false), Bc(4, 9, 8), Addi(10, 10, 1),
        Addi(11, 11, 1), Branch(-76)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      // A branch to a slot further on in its own block jumps there in the
      // block (and in its careful copy, where the budget ends in the block).
      {"a branch always taken to a slot further on in its block, the budget ending around it",
       {Addi(3, 3, 1), Addi(4, 4, 1), Bc(20, 0, 16), Addi(5, 5, 1), Addi(6, 6, 1), Addi(7, 7, 1), Addi(8, 8, 1),
        Addi(9, 9, 1), Branch(-32)},
       NONE, EXIT_LIMIT, {90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 1000}, 0},
      {"a load faulting after a branch not taken inside the block",
       {Addi(3, 3, 1), Andi_Rc(5, 3, 0), Bc(4, 2, 16), Lwz(5, 7, 0), Addi(7, 7, 0x1000), Addi(8, 8, 5), Branch(-24)},
       NONE, EXIT_READ, one},
      {"the budget ending inside a block",
       {Addi(3, 3, 1), Addi(4, 3, 2), Addi(5, 4, 3), Addi(6, 5, 4), Addi(7, 6, 5), Addi(8, 7, 6), Addi(9, 8, 7),
        Addi(10, 9, 8), Addi(11, 10, 9), Addi(12, 11, 10), Stw(12, 13, 0), Branch(-44)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 105, 1000}},
      // A block charges all the cycles of the multiplies and divides it
      // holds where it is entered: the exits after them give back those of
      // the slots they skip, and count the instructions as the functional
      // mode does (r0 is 0: a zero divisor).
      {"the budget ending around divides and multiplies inside a block",
       {Addi(3, 3, 1), Divdu(6, 3, 4), Mulld(8, 6, 4), Mulld(9, 8, 3), Addi(4, 4, 1), Divdu(10, 4, 0),
        Stw(9, 13, 0), Branch(-28)},
       NONE, EXIT_LIMIT, {21, 22, 23, 24, 25, 26, 97, 98, 99, 100, 101, 1000}},
      {"a divide first in its block, the budget ending around it",
       {Divdu(6, 3, 4), Addi(3, 3, 5), Mulld(8, 6, 3), Branch(-12)}, NONE, EXIT_LIMIT,
       {21, 22, 23, 24, 60, 61, 62, 1000}},
      {"a load faulting after a divide and a multiply inside the block",
       {Addi(3, 3, 1), Divdu(6, 3, 4), Mulld(8, 6, 4), Lwz(5, 7, 0), Addi(7, 7, 0x1000), Divdu(9, 8, 0), Branch(-24)},
       NONE, EXIT_READ, one},
      {"a PC trigger on the slot after a divide inside the block",
       {Addi(3, 3, 1), Divdu(6, 3, 4), Addi(5, 5, 3), Mulld(8, 6, 3), Branch(-16)}, PC_TRIGGER, EXIT_EA_PCTRIGGER,
       one},
      {"a PC trigger on a divide",
       {Addi(3, 3, 1), Mulld(8, 3, 4), Divdu(6, 3, 4), Addi(5, 5, 3), Branch(-16)}, PC_TRIGGER, EXIT_EA_PCTRIGGER,
       one},
      {"an untranslated word raising its interrupt right after a multiply inside the block",
       {Addi(3, 3, 1), Mulld(6, 3, 4), kUntranslated, Divdu(8, 6, 4), Addi(6, 6, 4), Branch(-20)}, HANDLER,
       EXIT_UNKNOWN, one},
      // Inside a block a GPR's new value may be only in a host register
      // until the block's end: each way out must write it back, and each
      // instruction that reads the thread record must find it there.
      {"an update load faulting on a new page with the registers written before it pending",
       {Addi(3, 3, 1), Add(4, 4, 3), Lwzu(5, 7, 0x1000), Add(6, 6, 5), Addi(3, 3, 2), Branch(-20)}, NONE, EXIT_READ,
       one},
      {"a word load crossing a 32-byte block after additions",
       {Addi(3, 3, 1), Addi(4, 4, 3), Lwz(5, 13, 30), Add(6, 5, 4), Addi(4, 4, 1), Branch(-20)}, NONE, EXIT_READ,
       one},
      {"a word store crossing a 32-byte block of a register just written",
       {Addi(3, 3, 1), Add(4, 4, 3), Stw(4, 13, 0x3E), Addi(4, 4, 1), Branch(-16)}, NONE, EXIT_WRITE, one},
      {"a doubleword load crossing a 32-byte block, the budget ending around it",
       {Addi(3, 3, 1), Ld(5, 13, 0x1C), Add(6, 5, 3), Addi(3, 3, 1), Branch(-16)}, NONE, EXIT_READ,
       {97, 98, 99, 100, 1000}},
      {"loads and stores not aligned to their size inside a 32-byte block",
       {Addi(3, 3, 1), Stw(3, 13, 6), Sth(3, 13, 0x11), Lwz(4, 13, 5), Add(5, 5, 4), Addi(3, 3, 1), Branch(-24)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"a byte-reversed load run in place on an address just computed",
       {Addi(13, 13, 4), Addi(3, 3, 1), Stw(3, 13, 0), Lwbrx(5, 0, 13), Add(6, 6, 5), Branch(-20)}, NONE,
       EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"a load faulting on a new page each time round with GPRs pending in the cache's last registers",
       {Addi(8, 8, 9), Addi(3, 3, 1), Addi(4, 4, 3), Addi(5, 5, 5), Addi(6, 6, 7), Lwz(11, 7, 0),
        Addi(7, 7, 0x1000), Add(3, 3, 4), Add(5, 5, 6), Add(8, 8, 11), Branch(-40)},
       NONE, EXIT_READ, one},
      {"a byte-reversed load not aligned every other time round with five GPRs pending",
       {Addi(3, 3, 1), Addi(4, 4, 2), Addi(6, 6, 3), Addi(8, 8, 4), Addi(13, 13, 2), Stw(3, 13, 0),
        Lwbrx(5, 0, 13), Add(6, 6, 5), Add(3, 3, 4), Add(8, 8, 13), Branch(-40)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"a PC trigger right after registers written in the block",
       {Addi(3, 3, 1), Add(4, 4, 3), Addi(5, 4, 3), Add(6, 6, 5), Branch(-16)}, PC_TRIGGER, EXIT_EA_PCTRIGGER, one},
      // A loop (a block branching back to its first slot) keeps GPRs in
      // host registers from one pass to the next: every way out of a pass
      // must still find them written back, wherever it leaves.
      {"a loop of four GPRs with a compare and a branch back, the budget ending around it",
       {Divdu(9, 3, 4), Mr(10, 4), Mulld(9, 9, 4), Subf(4, 9, 3), Mr(3, 10), Cmpi(0, 1, 4, 0), Bc(4, 2, -24),
        Addi(11, 11, 0x123), Addi(4, 11, 0x777), Add(3, 3, 4), Branch(-40)},
       NONE, EXIT_LIMIT, {20, 21, 22, 23, 24, 25, 26, 27, 28, 97, 98, 99, 100, 101, 1000}, 0},
      {"a loop with GPRs beyond its head's pending at the branch back, the budget ending around it",
       {Add(3, 3, 4), Add(4, 4, 5), Add(5, 5, 3), Addi(6, 5, 1), Addi(8, 6, 2), Add(9, 8, 6), Branch(-24)}, NONE,
       EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      // r5 runs through 0..3, so that each compare's outcome changes from
      // pass to pass; crand copies each bit of its field into cr7, where a
      // branch counts it.
      {"the fields of compares read on both paths of the branches right after them",
       {Addi(3, 3, 1), Andi_Rc(5, 3, 3), Cmpi(0, 1, 5, 1), Bc(4, 2, 8), Addi(15, 15, 1), Crand(28, 0, 0),
        Bc(4, 28, 8), Addi(8, 8, 1), Crand(29, 1, 1), Bc(4, 29, 8), Addi(9, 9, 1), Cmpi(1, 0, 5, 2), Bc(12, 4, 8),
        Addi(16, 16, 1), Crand(30, 5, 5), Bc(4, 30, 8), Addi(11, 11, 1), Crand(31, 6, 6), Bc(4, 31, 8),
        Addi(14, 14, 1), Branch(-80)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"a compare's field read by mfcr and by a branch back two slots on",
       {Cmp(0, 1, 3, 4, false), Addi(3, 3, 1), Mfcr(6), Add(7, 7, 6), Bc(12, 0, -16), Addi(4, 4, 9), Branch(-24)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 102, 1000}, 0},
      {"a load faulting between a compare and the branch back on its field",
       {Addi(3, 3, 1), Cmp(0, 1, 3, 4, true), Lwz(5, 7, 0), Addi(7, 7, 0x1000), Bc(4, 1, -16), Addi(4, 4, 3),
        Branch(-24)},
       NONE, EXIT_READ, one},
      {"a PC trigger on a loop's first slot",
       {Addi(3, 3, 1), Addi(4, 4, 2), Add(5, 5, 3), Addi(6, 6, 1), Andi_Rc(8, 6, 7), Bc(4, 2, -12), Branch(-24)},
       PC_TRIGGER, EXIT_EA_PCTRIGGER, one},
      // The next pass of these loops sets the compared field again before
      // anything reads it: the branch back writes it only where the pass
      // does not fit in the budget and the run leaves the loop there (a
      // stale field would show where the budget ends before the compare).
      // Taken, bne leaves two outcomes, bgt one.
      {"a counting loop whose branch back needs two outcomes of the field, the budget ending around it",
       {Addi(3, 0, 40), Addi(4, 4, 1), Addi(7, 7, 2), Addi(8, 8, 3), Addi(3, 3, -1), Cmpi(0, 1, 3, 0), Bc(4, 2, -20),
        Addi(5, 5, 1), Branch(-32)},
       NONE, EXIT_LIMIT, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 97, 98, 99, 100, 101, 102, 1000}, 0},
      {"a counting loop whose branch back knows its field, the budget ending around it",
       {Addi(3, 0, 40), Addi(12, 0, 0), Addi(4, 4, 1), Addi(7, 7, 2), Addi(8, 8, 3), Addi(3, 3, -1),
        Cmp(7, 1, 3, 12, true), Bc(12, 29, -20), Addi(5, 5, 1), Branch(-36)},
       NONE, EXIT_LIMIT, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 97, 98, 99, 100, 101, 102, 1000}, 0},
      // A conditional bclr or bcctr goes on in its block when not taken,
      // the GPRs written before it still pending; taken (every fourth
      // round), it writes them back and gives back the budget of the slots
      // after it. LR and CTR lead to slot 9, which adds and goes back.
      {"a loop with a conditional branch to LR in its middle, the budget ending around it",
       {Addi(20, 0, kStart + 36), Spr_Move(467, 20, 8), Addi(3, 3, 1), Add(4, 4, 3), Andi_Rc(5, 3, 3), Bclr(12, 2),
        Addi(6, 6, 1), Add(7, 7, 4), Branch(-24), Addi(8, 8, 1), Add(9, 9, 4), Branch(-36)},
       NONE, EXIT_LIMIT, {95, 96, 97, 98, 99, 100, 101, 102, 1000}, 0},
      {"a loop with a conditional branch to CTR in its middle, the budget ending around it",
       {Addi(20, 0, kStart + 36), Spr_Move(467, 20, 9), Addi(3, 3, 1), Add(4, 4, 3), Andi_Rc(5, 3, 3), Bcctr(4, 2),
        Addi(6, 6, 1), Add(7, 7, 4), Branch(-24), Addi(8, 8, 1), Add(9, 9, 4), Branch(-36)},
       NONE, EXIT_LIMIT, {95, 96, 97, 98, 99, 100, 101, 102, 1000}, 0},
      {"a load faulting after a conditional branch to LR not taken inside a loop",
       {Addi(20, 0, kStart + 36), Spr_Move(467, 20, 8), Addi(3, 3, 1), Add(4, 4, 3), Andi_Rc(5, 3, 0), Bclr(4, 2),
        Lwz(6, 7, 0), Addi(7, 7, 0x1000), Branch(-24), Addi(8, 8, 1), Branch(-32)},
       NONE, EXIT_READ, one},
      // A b of an earlier block enters a loop in its middle, at an inner
      // slot of the loop's block: with r3 pending, with the budget ending
      // before, at and after the entry, and with a PC trigger on the slot
      // it enters (the third).
      {"a loop entered in its middle by a b from an earlier block, the budget ending around the entry",
       {Addi(3, 3, 1), Branch(12), Add(5, 5, 3), Addi(6, 6, 2), Addi(4, 4, 1), Andi_Rc(7, 4, 3), Bc(4, 2, -16),
        Add(8, 8, 4), Branch(-32)},
       NONE, EXIT_LIMIT, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 97, 98, 99, 100, 1000}, 0},
      {"a loop entered in its middle by a b from an earlier block, a PC trigger on the slot entered",
       {Branch(8), Addi(5, 5, 1), Addi(3, 3, 1), Andi_Rc(6, 3, 3), Bc(4, 2, -12), Addi(7, 7, 1), Branch(-24)},
       PC_TRIGGER, EXIT_EA_PCTRIGGER, one},
      {"a loop entered in its middle by a bc from an earlier block, the budget ending around the entry",
       {Addi(3, 3, 1), Andi_Rc(9, 3, 1), Bc(4, 2, 16), Addi(4, 4, 1), Add(5, 5, 4), Addi(6, 6, 2), Mulld(8, 6, 3),
        Andi_Rc(7, 6, 6), Bc(4, 2, -16), Branch(-36)},
       NONE, EXIT_LIMIT, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30, 31, 32, 33, 97, 98, 99, 100, 1000}, 0},
      {"a b entering the last slot of a later block, the budget ending around the entry",
       {Addi(3, 3, 1), Branch(12), Addi(4, 4, 1), Addi(5, 5, 1), Branch(-16)}, NONE, EXIT_LIMIT,
       {1, 2, 3, 4, 5, 6, 7, 8, 99, 100, 1000}, 0},
      // A branch to a slot further on in its block keeps the GPR cache: the
      // path that falls through into the slot, and each later branch to it,
      // brings the cache to the slot's join (what the first branch held),
      // writing back what the join does not keep pending, moving registers
      // and loading the GPRs the path lacks. r3 counts rounds, so that each
      // branch is taken in alternate rounds. cntlzw, a form not written for
      // the cache, drops it: in the first row the block is then no loop, so
      // that the branch holds the base r13 as its field has it, which the
      // path that falls through writes; in the third the path that falls
      // through loads r4 and r3 again in the other order than the branch
      // holds them.
      {"an if-then over slots that write GPRs, with GPRs pending before it, the budget ending around it",
       {Cntlzw(20, 11), Addi(3, 3, 1), Add(4, 4, 3), Lwz(12, 13, 0), Andi_Rc(5, 3, 1), Bc(12, 2, 16), Add(7, 7, 4),
        Addi(13, 13, 8), Add(8, 8, 12), Add(4, 4, 12), Lwz(9, 13, 4), Branch(-44)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 102, 103, 1000}, 0},
      {"two branches to the same slot from different states, the budget ending around them",
       {Addi(3, 3, 1), Andi_Rc(5, 3, 1), Bc(12, 2, 24), Add(4, 4, 3), Andi_Rc(6, 3, 2), Bc(12, 2, 12),
        Addi(7, 7, 1), Add(8, 8, 4), Add(9, 9, 4), Add(10, 10, 7), Add(11, 11, 6), Branch(-44)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 102, 103, 1000}, 0},
      {"a slot whose path falling through holds two GPRs swapped, the budget ending around it",
       {Addi(3, 3, 1), Addi(4, 4, 2), Andi_Rc(5, 3, 1), Bc(12, 2, 16), Cntlzw(20, 6), Add(5, 3, 4), Add(8, 8, 5),
        Add(9, 3, 4), Add(10, 10, 5), Branch(-36)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"a load faulting on a new page right at the slot a branch reaches, GPRs pending on both paths",
       {Addi(3, 3, 1), Add(4, 4, 3), Andi_Rc(5, 3, 1), Bc(12, 2, 12), Addi(6, 6, 1), Add(8, 8, 6), Lwz(11, 7, 0),
        Addi(7, 7, 0x1000), Add(9, 9, 11), Add(10, 10, 4), Branch(-40)},
       NONE, EXIT_READ, one},
      // Slot 9 is reached by a bc of the earlier block (through its entry
      // stub, which loads the GPRs the slot's join holds) and by a bc of
      // its own block.
      {"a slot entered from an earlier block and reached by a branch of its own, the budget ending around it",
       {Addi(3, 3, 1), Andi_Rc(9, 3, 1), Bc(4, 2, 28), kNop, Addi(4, 4, 1), Add(5, 5, 4), Andi_Rc(6, 3, 2),
        Bc(12, 2, 8), Add(8, 8, 5), Add(10, 10, 4), Add(11, 11, 5), Branch(-44)},
       NONE, EXIT_LIMIT, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 97, 98, 99, 100, 1000}, 0},
      // Accesses off one base share one page lookup, held in rdi: where the
      // probe misses (a run across two pages, a page not yet looked up, one
      // whose stores must leave, one whose loads must) the block goes on in
      // its careful copy from the run's first access, with the GPRs pending
      // there written back. A byte-reversed slot's slow road inside a run
      // keeps rdi for the accesses after it.
      {"a run of loads and stores off a base moved by addi, the budget ending around them",
       {Addi(3, 3, 1), Lwz(5, 13, 0), Addi(6, 13, 12), Addi(4, 13, 4), Lwbrx(8, 0, 6), Lwz(11, 4, 0), Add(5, 5, 3),
        Add(8, 8, 11), Stw(5, 13, 0), Stw(8, 13, 12), Stw(3, 13, 4), Branch(-44)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"runs across two pages, the budget ending around them",
       {Addi(3, 3, 1), Lwz(5, 13, -4), Lwz(6, 13, 4), Add(8, 5, 6), Add(8, 8, 3), Stw(8, 13, -8), Stw(3, 13, 4),
        Branch(-28)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"runs across two pages, the base no longer in the cache at the later load, the budget ending around them",
       {Addi(3, 3, 1), Lwz(5, 13, -4), Addi(4, 4, 1), Addi(6, 6, 1), Addi(8, 8, 1), Addi(11, 11, 1), Addi(12, 12, 1),
        Add(4, 4, 6), Add(8, 8, 11), Add(12, 12, 4), Lwz(14, 13, 4), Add(3, 3, 14), Add(5, 5, 3), Stw(5, 13, -8),
        Stw(3, 13, 0), Branch(-60)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"a run whose base moves onto new pages, across two of them every fourth round",
       {Addi(3, 3, 1), Lwz(5, 7, 0xFF8), Lwz(6, 7, 0x1004), Add(8, 5, 6), Addi(7, 7, 0x404), Branch(-20)}, NONE,
       EXIT_READ, one},
      {"a run of stores into the page of the code",
       {Addi(3, 3, 1), Stw(3, 9, 0x40), Stw(3, 9, 0x48), Addi(5, 5, 1), Branch(-16)}, NONE, EXIT_WRITE, one},
      {"a run of stores from the page before the code's into it",
       {Addi(3, 3, 1), Stw(3, 9, -8), Stw(3, 9, 0x40), Addi(5, 5, 1), Branch(-16)}, NONE, EXIT_WRITE, one},
      {"a run of a load and a store in the page of the code",
       {Addi(3, 3, 1), Lwz(5, 9, 0x40), Stw(3, 9, 0x44), Addi(5, 5, 1), Branch(-16)}, NONE, EXIT_WRITE, one},
      {"a read trigger on the later load of a run", {Addi(3, 3, 1), Lwz(5, 10, 8), Lwz(6, 10, 0), Add(8, 5, 6), Branch(-16)},
       READ_TRIGGER, EXIT_EA_MEMTRIGGER, one},
      {"a read trigger on the load of a run a store opens",
       {Addi(3, 3, 1), Stw(3, 10, 4), Lwz(5, 10, 0), Add(8, 5, 3), Branch(-16)}, READ_TRIGGER, EXIT_EA_MEMTRIGGER, one},
      {"a read trigger on the later load of a run, in the next page",
       {Addi(3, 3, 1), Lwz(5, 10, -8), Lwz(6, 10, 0), Add(8, 5, 6), Branch(-16)}, READ_TRIGGER, EXIT_EA_MEMTRIGGER, one},
      {"a byte-reversed store run in place inside a run of loads (another requester's reservation shuts its road)",
       {Addi(3, 3, 1), Ori(14, 13, 16), Lwz(5, 13, 0), Stwbrx(3, 0, 14), Lwz(6, 13, 4), Add(8, 5, 6), Add(8, 8, 3),
        Branch(-28)},
       OTHER_RESERVATION, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0, EXIT_READ},
      {"a run opened by a byte-reversed store run in place (another requester's reservation shuts its road)",
       {Addi(3, 3, 1), Stwbrx(3, 0, 13), Lwz(5, 13, 4), Lwz(6, 13, 8), Add(8, 5, 6), Add(8, 8, 3), Branch(-24)},
       OTHER_RESERVATION, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"a byte-reversed store of a run run in place (another requester's reservation shuts its road)",
       {Addi(3, 3, 1), Addi(14, 13, 16), Lwz(5, 13, 0), Stwbrx(3, 0, 14), Lwz(6, 13, 4), Add(8, 5, 6), Add(8, 8, 3),
        Branch(-28)},
       OTHER_RESERVATION, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      // Two runs of a load and a store, on 0x28000 and 0x38000: pages of one
      // entry of the lookup caches, which each pass takes in turn.
      {"runs on two pages of one lookup entry in turn",
       {Addis(12, 13, 1), Addi(3, 3, 1), Lwz(5, 13, 0), Add(5, 5, 3), Stw(5, 13, 0), Lwz(6, 12, 8), Add(6, 6, 5),
        Stw(6, 12, 8), Branch(-28)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      // An addi whose value only gives a later load of its run its address,
      // the load replacing it, is left out: the block's exits between must
      // not need it (the careful copy from the run's first access has it).
      {"addis that only give byte-reversed loads of their run an address, the budget ending around them",
       {Addi(3, 3, 1), Lwz(5, 13, 0), Addi(6, 13, 12), Addi(4, 13, 8), Lwbrx(6, 0, 6), Lwbrx(4, 0, 4), Add(5, 5, 6),
        Add(5, 5, 4), Add(5, 5, 3), Stw(5, 13, 12), Stw(3, 13, 8), Branch(-44)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"an addi that only gives a byte-reversed load of its run an address, the run across two pages every fourth "
       "round",
       {Addi(3, 3, 1), Lwz(5, 7, 0xFF8), Addi(6, 7, 0x1004), Lwbrx(6, 0, 6), Add(5, 5, 6), Add(8, 8, 5),
        Stw(3, 7, 0x1408), Addi(7, 7, 0x404), Branch(-32)},
       NONE, EXIT_READ, one},
      {"an addi before the run's first access that gives a later load its address, the run across two pages every "
       "fourth round",
       {Addi(3, 3, 1), Addi(6, 7, 0x1004), Lwz(5, 7, 0xFF8), Lwbrx(6, 0, 6), Add(5, 5, 6), Add(8, 8, 5),
        Stw(3, 7, 0x1408), Addi(7, 7, 0x404), Branch(-32)},
       NONE, EXIT_READ, one},
      {"an addi that only gives a byte-reversed load of its run an address while a trigger is set",
       {Addi(3, 3, 1), Lwz(5, 13, 0), Addi(6, 13, 4), Lwbrx(6, 0, 6), Add(11, 5, 6), Add(11, 11, 3), Stw(3, 13, 4),
        Branch(-28)},
       READ_TRIGGER, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"an addi that gives a byte-reversed load of its run an address, read by an addi before the load",
       {Addi(3, 3, 1), Lwz(5, 13, 0), Addi(6, 13, 4), Addi(8, 6, 1), Lwbrx(6, 0, 6), Add(11, 5, 6), Add(11, 11, 8),
        Stw(3, 13, 4), Branch(-32)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"an addi that only gives a byte-reversed load of its run an address, a PC trigger between the two",
       {Lwz(5, 13, 0), Addi(6, 13, 4), Addi(4, 4, 1), Lwbrx(6, 0, 6), Add(11, 5, 6), Stw(3, 13, 4), Addi(3, 3, 1),
        Branch(-28)},
       PC_TRIGGER, EXIT_EA_PCTRIGGER, one},
      // A clear of the high word where the block knows it clear has no
      // code; elsewhere it clears.
      {"a clear of the high word of an xor of two loaded words",
       {Addi(3, 3, 1), Lwz(5, 13, 0), Lwbrx(6, 0, 13), Xor(8, 5, 6), Clrldi32(8, 8), Add(11, 11, 8), Stw(3, 13, 0),
        Branch(-28)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"a store into the page of the code right after a clear of the high word that has no code",
       {Addi(3, 3, 1), Lwz(5, 13, 0), Lwbrx(6, 0, 13), Xor(8, 5, 6), Clrldi32(8, 8), Stw(8, 9, 0x40), Stw(3, 13, 0),
        Branch(-28)},
       NONE, EXIT_WRITE, one},
      {"a clear of the high word of an and of a loaded word and -2",
       {Addi(3, 3, 1), Lwz(5, 13, 0), Addi(6, 0, -2), And(8, 5, 6), Clrldi32(8, 8), Add(11, 11, 8), Stw(3, 13, 0),
        Branch(-28)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"a clear of the high word of an xor of a loaded word and -2",
       {Addi(3, 3, 1), Lwz(5, 13, 0), Addi(6, 0, -2), Xor(8, 5, 6), Clrldi32(8, 8), Add(11, 11, 8), Stw(3, 13, 0),
        Branch(-28)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      {"a clear of the high word of an xor of a sign-extended halfword and a loaded word",
       {Addi(3, 3, -0x1001), Lha(5, 10, 0), Lwz(6, 13, 4), Xor(8, 5, 6), Clrldi32(8, 8), Add(11, 11, 8), Addis(12, 0, 3),
        Sth(3, 12, 0), Branch(-32)},
       NONE, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
      // Forty nops (the padding gcc puts before an aligned function) make
      // blocks of the longest length, not one each: entered at their first
      // by a bc every other round and at the 21st by a b from an earlier
      // block, the budget ending inside them.
      {"a run of forty nops entered at its start and in its middle, the budget ending inside it",
       [] {
         std::vector<uint32_t> w = {Addi(3, 3, 1), Branch(84)};
         w.insert(w.end(), 40, kNop);
         for (uint32_t v : {Addi(4, 4, 1), Andi_Rc(5, 3, 1), Bc(12, 2, -168), Branch(-180)}) w.push_back(v);
         return w;
       }(),
       NONE, EXIT_LIMIT, {1, 2, 3, 4, 5, 12, 13, 20, 21, 22, 23, 30, 34, 35, 40, 43, 44, 45, 46, 97, 98, 99, 1000},
       0},
      {"a byte-reversed load of a run run in place while a trigger is set, a load of the run after it",
       {Addi(3, 3, 1), Lwz(5, 13, 0), Lwbrx(6, 0, 13), Lwz(8, 13, 4), Add(11, 5, 6), Add(11, 11, 8), Stw(3, 13, 4),
        Branch(-28)},
       READ_TRIGGER, EXIT_LIMIT, {97, 98, 99, 100, 101, 1000}, 0},
  };
  constexpr uint64_t kTriggerSlot = kStart + 8;
  constexpr uint64_t kWatched = 0x30000;
  for (const Case& c : cases) {
    for (uint64_t msr : {kMsr64, kMsr32}) {
      for (uint64_t limit : c.limits) {
        SCOPED_TRACE(std::string(c.name) + (msr == kMsr64 ? ", 64-bit" : ", 32-bit") + ", limit " +
                     std::to_string(limit));
        auto run = [&](int32_t mode) {
          pell_test::MessageCapture quiet;  // the program interrupts' warnings
          Turbo d(c.words, msr);
          ThreadState* t = d.t();
          GenericMachine* m = d.machine();
          t->GPR[7].value = 0x20000;      // the faulting loads' first page
          t->GPR[9].value = kStart;       // the stores into the code's page
          t->GPR[10].value = kWatched;    // the watched load
          t->GPR[13].value = 0x28000;     // the budget case's store
          Trigger_Action action{};
          action.kind = TRIGGER_ACTION_CALLBACK;
          if (c.setup == PC_TRIGGER) PC_Trigger_Set(m, kTriggerSlot, &action);
          if (c.setup == READ_TRIGGER) Memory_Trigger_Set(m, kWatched, kWatched + 3, 0, MEMTRIG_READ, &action);
          if (c.setup == HANDLER)
            for (size_t i = 0; i < kHandler.size(); ++i)
              Write_Mapped_Memory_Reg(t->memory_client, 0x700 + 4 * i, 4, kHandler[i], MEM_ACCESS_STORE, 0);
          if (c.setup == DEC_HANDLER) {
            for (size_t i = 0; i < kDecHandler.size(); ++i)
              Write_Mapped_Memory_Reg(t->memory_client, 0x900 + 4 * i, 4, kDecHandler[i], MEM_ACCESS_STORE, 0);
            t->GPR[14].value = ~0ull;  // the decrementer's value: negative
            t->GPR[22].value = 0;      // the handler's marks
            t->GPR[24].value = msr;    // EE off again at the end of each round
          }
          if (c.setup == OTHER_RESERVATION) t->mcm->memory_map->reservations = 1;
          if (c.setup == FAR_CODE) {
            // Where the branch to another page lands: one addition, then
            // back to the start.
            Write_Mapped_Memory_Reg(t->memory_client, kStart + 0x2008, 4, Addi(8, 8, 1), MEM_ACCESS_STORE, 0);
            Write_Mapped_Memory_Reg(t->memory_client, kStart + 0x200C, 4, Branch(-0x200C), MEM_ACCESS_STORE, 0);
          }
          m->mode = mode;
          t->instruction_limit = limit;
          for (int chunks = 0; t->instruction_count < limit && chunks < 100000; ++chunks) {
            Sim_StopWord = 0;
            Run_Chunk(t);
          }
          Sim_StopWord = 0;
          End e{};
          for (int r = 0; r < 32; ++r) e.gpr[r] = t->GPR[r].value;
          e.cr = t->CR.value;
          e.xer = t->XER.value;
          e.lr = t->LR.value;
          e.ctr = t->CTR.value;
          e.pc = t->PC.value;
          e.count = t->instruction_count;
          e.srr0 = t->SRR0.value;
          const uint64_t at[4] = {kStart + 0x40, 0x28000, kWatched, 0x20000};
          for (int i = 0; i < 4; ++i) {
            uint64_t v = 0;
            Read_Memory_Reg(t->memory_client, at[i], 4, &v, MEM_ACCESS_LOAD, 0);
            e.words[i] = static_cast<uint32_t>(v);
          }
          t->mcm->memory_map->reservations = 0;
          return e;
        };
        const End want = run(SIM_MODE_SIMPLE);
        if (c.setup == DEC_HANDLER) {
          EXPECT_GT(want.gpr[22], 0u) << "the decrementer interrupt was never taken";
        }
        const uint32_t exits = turbo_exit_count(c.reason);
        const uint32_t onces = c.once ? turbo_exit_count(c.once) : 0;
        const End got = run(SIM_MODE_TURBO);
        EXPECT_GE(turbo_exit_count(c.reason), exits + c.min_exits);
        if (c.once) {
          EXPECT_LE(turbo_exit_count(c.once), onces + 1);
        }
        for (int r = 0; r < 32; ++r) EXPECT_EQ(got.gpr[r], want.gpr[r]) << "r" << r;
        EXPECT_EQ(got.cr, want.cr);
        EXPECT_EQ(got.xer, want.xer);
        EXPECT_EQ(got.lr, want.lr);
        EXPECT_EQ(got.ctr, want.ctr);
        EXPECT_EQ(got.pc, want.pc);
        EXPECT_EQ(got.count, want.count);
        EXPECT_EQ(got.srr0, want.srr0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got.words[i], want.words[i]) << "word " << i;
      }
    }
  }
}

// A lookup's miss calls its routine from a stub after the page's code: the
// routine's return address there (where a fault in the routine's walk, or
// a routine that leaves at once, says the run left) maps back to the
// slot's lag, refund and fault reason, in the first copy and in the
// careful copy (no lag, no refund), and the byte after a stub not to its
// slot.
TEST(TurboBlocks, AMissStubMapsBackToItsSlot) {
  using namespace blocks;
  const std::vector<uint32_t> words = {Addi(3, 3, 1), Addi(4, 4, 1), Lwz(5, 7, 0), Stw(3, 9, 0x40),
                                       Addi(6, 6, 1), Branch(-20)};
  struct Case {
    uint32_t slot;
    bool careful;
    int32_t lag;
    uint32_t refund;
    uint32_t reason;
  };
  const Case cases[] = {
      {2, false, 12, 3, EXIT_READ},
      {3, false, 16, 2, EXIT_WRITE},
      {2, true, 0, 0, EXIT_READ},
      {3, true, 0, 0, EXIT_WRITE},
  };
  for (uint64_t msr : {kMsr64, kMsr32}) {
    Turbo d(words, msr);
    d.Warm();
    d.t()->PC.value = kStart;
    xframe* x = d.Frame();
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(xframe_build_careful(x, kStart + 8), 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(msr == kMsr64 ? "64-bit" : "32-bit") + ", slot " + std::to_string(c.slot) +
                   (c.careful ? ", careful copy" : ", first copy"));
      uint32_t found = x->misses;
      for (uint32_t i = 0; i < x->misses; ++i)
        if (x->miss[i].slot == c.slot && (x->miss[i].careful != 0) == c.careful) found = i;
      ASSERT_LT(found, x->misses) << "no stub";
      const uint64_t stub = x->miss[found].stub;
      EXPECT_GT(stub, x->slots[XFRAME_SLOTS]) << "the stub is not after the page's code";
      // After "call [rbx + routine]", which follows the crossing check of
      // a stub that has one.
      const uint64_t call = stub + (x->miss[found].size > LOOKUP_MISS_STUB_SIZE ? LOOKUP_MISS_CHECK_SIZE : 0);
      const uint64_t back = call + 6;
      int32_t lag = -1;
      uint32_t refund = ~0u;
      ASSERT_TRUE(xframe_site_fixup(back, &lag, &refund));
      EXPECT_EQ(lag, c.lag);
      EXPECT_EQ(refund, c.refund);
      EXPECT_EQ(xframe_site_fault_reason(back), c.reason);
      // The byte after the stub: the other slot's stub, or no stub at all.
      EXPECT_NE(xframe_site_fault_reason(stub + x->miss[found].size), c.reason);
    }
  }
}

// A call whose budget ends inside a block runs exactly its budget (the
// block's careful copy, built for it) and leaves the thread as that many
// instructions of the functional mode do: in a block of additions, and in
// one whose branch always jumps over some of them to a slot further on in
// the block.
TEST(TurboBlocks, ABudgetEndingInsideABlockRunsExactlyIt) {
  using namespace blocks;
  // A nop, then a block of 24 additions and the branch back to its start.
  std::vector<uint32_t> plain = {kNop};
  for (uint32_t i = 0; i < 24; ++i) plain.push_back(Addi(3 + i % 8, 3 + (i + 7) % 8, static_cast<int32_t>(i + 1)));
  plain.push_back(Branch(-4 * 24));
  // The same with the fifth addition a branch over the next three.
  std::vector<uint32_t> jumping = plain;
  jumping[5] = Bc(20, 0, 16);
  for (const std::vector<uint32_t>* words : {&plain, &jumping})
  for (uint64_t msr : {kMsr64, kMsr32}) {
    // From turbo/minimum (20) on: inside the first block, at its end, in the
    // second and third time round.
    for (uint32_t count : {20u, 24u, 25u, 26u, 30u, 49u, 50u, 51u, 74u}) {
      SCOPED_TRACE(std::string(words == &plain ? "additions, " : "a branch over three, ") +
                   (msr == kMsr64 ? "64-bit" : "32-bit") + ", count " + std::to_string(count));
      uint64_t want_gpr[32], want_pc = 0, want_count = 0;
      {
        Turbo simple(*words, msr);
        simple.Warm();
        simple.machine()->mode = SIM_MODE_SIMPLE;
        ThreadState* s = simple.t();
        Sim_Chunk_Value = 1;  // one instruction a chunk (the rig puts the value back)
        for (uint32_t i = 0; i < count; ++i) {
          Sim_StopWord = 0;
          Run_Chunk(s);
        }
        Sim_StopWord = 0;
        for (int r = 0; r < 32; ++r) want_gpr[r] = s->GPR[r].value;
        want_pc = s->PC.value;
        want_count = s->instruction_count;
      }
      Turbo d(*words, msr);
      d.Warm();  // the PC is now kStart + 4, inside the first block
      ThreadState* t = d.t();
      const uint64_t before = t->instruction_count;
      EXPECT_EQ(turbo_run(t, count), count);
      EXPECT_EQ(t->translator_exit_reason, EXIT_LIMIT);
      EXPECT_EQ(t->instruction_count, before + count);
      EXPECT_EQ(t->instruction_count, want_count);
      EXPECT_EQ(t->PC.value, want_pc);
      for (int r = 0; r < 32; ++r) EXPECT_EQ(t->GPR[r].value, want_gpr[r]) << "r" << r;
    }
  }
}
