// The embedding interface, driven the way an embedding program drives it:
// no Tcl interpreter is ever made here. One instance per test, its memory a
// buffer of the test's own; the freestanding guest is built at test time
// with the cross compiler and judged by the same code run under qemu-ppc64.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/processor/library_sim/library_sim.h"
#include "common/processor/processor.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "tests/support/outside_tools.h"

namespace {

using outside_tools::FindTool;
using outside_tools::ReadFile;

// Every report of the simulator, through the message hook.
struct Reports {
  std::vector<std::pair<int, std::string>> lines;
  bool has(const std::string& text) const {
    for (const auto& l : lines)
      if (l.second.find(text) != std::string::npos) return true;
    return false;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines) n += l.second.find(text) != std::string::npos;
    return n;
  }
};

void Collect(void* context, int kind, const char* text) {
  static_cast<Reports*>(context)->lines.emplace_back(kind, text ? text : "");
}

// The embedder's memory: one flat buffer from address 0.
struct GuestMemory {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4u << 20);
  int reads = 0, writes = 0;
};
GuestMemory* memory = nullptr;

int ReadMem(void*, uint64_t address, int length, void* buffer) {
  if (!memory || address + length > memory->bytes.size()) return 0;
  memory->reads++;
  std::memcpy(buffer, memory->bytes.data() + address, length);
  return 1;
}
int WriteMem(void*, uint64_t address, int length, const void* buffer) {
  if (!memory || address + length > memory->bytes.size()) return 0;
  memory->writes++;
  std::memcpy(memory->bytes.data() + address, buffer, length);
  return 1;
}
char* ResolveMem(ThreadState*, uint64_t address) {
  if (!memory || address >= memory->bytes.size()) return nullptr;
  return reinterpret_cast<char*>(memory->bytes.data() + address);
}

class LibsimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LIBSIM__Init(); }

  void SetUp() override {
    LIBSIM__SetMessageHook(Collect, &reports_);
    lsd_ = LIBSIM__Create(1);
    ASSERT_NE(lsd_, nullptr);
    thread_ = LIBSIM__GetThread(lsd_, 0);
    ASSERT_NE(thread_, nullptr);
    memory = &memory_;
  }
  void TearDown() override {
    DebugFlag_Set(DEBUG_LIBSIM, 0);
    LIBSIM__Destroy(lsd_);
    LIBSIM__SetMessageHook(nullptr, nullptr);
    memory = nullptr;
  }

  Reports reports_;
  GuestMemory memory_;
  vLIBSIM_data* lsd_ = nullptr;
  ThreadState* thread_ = nullptr;
};

// ---------------------------------------------------------------------------
// Bad indexes and names: the warning and the failure value.

TEST_F(LibsimTest, BadIndexesWarnAndGiveTheFailureValue) {
  LIBSIM__SetGPR(thread_, 5, 0x1122334455667788ull);
  struct Case {
    const char* what;
    uint64_t got, want;
    const char* warning;  // none: no report at all
  };
  const Case cases[] = {
      {"GPR 32", LIBSIM__GetGPR(thread_, 32), ~0ull, "LIBSIM__GetGPR(0:0:0,32) INVALID INDEX.   Returning:0xFFFFFFFFFFFFFFFF"},
      {"GPR -1", LIBSIM__GetGPR(thread_, -1), ~0ull, "LIBSIM__GetGPR(0:0:0,-1) INVALID INDEX."},
      {"FPR 32", LIBSIM__GetFPR(thread_, 32), 0, nullptr},
      {"SLBV count", LIBSIM__GetSLBV(thread_, LIBSIM__SLBV_Count(thread_)), ~0ull, "LIBSIM__GetSLBV(0:0:0,64) INVALID INDEX."},
      {"SLBE -1", LIBSIM__GetSLBE(thread_, -1), ~0ull, "LIBSIM__GetSLBE(0:0:0,-1) INVALID INDEX."},
      {"GPR 5 kept", LIBSIM__GetGPR(thread_, 5), 0x1122334455667788ull, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
    if (c.warning) {
      EXPECT_TRUE(reports_.has(c.warning)) << c.warning;
    }
  }
  EXPECT_FALSE(reports_.has("GetFPR"));
  // A write with a bad index changes no register.
  std::vector<uint64_t> gprs;
  for (int n = 0; n < 32; n++) gprs.push_back(LIBSIM__GetGPR(thread_, n));
  LIBSIM__SetGPR(thread_, 32, 0xDEAD);
  LIBSIM__SetGPR(thread_, -1, 0xDEAD);
  for (int n = 0; n < 32; n++) EXPECT_EQ(LIBSIM__GetGPR(thread_, n), gprs[n]) << n;
}

TEST_F(LibsimTest, NamesAndTables) {
  EXPECT_EQ(LIBSIM__EXSR_Count(), 77);
  EXPECT_STREQ(LIBSIM__EXSR_Name(0), "PVR");
  EXPECT_STREQ(LIBSIM__EXSR_Name(59), "PC");
  EXPECT_STREQ(LIBSIM__EXSR_Name(76), "pending_decrementer_exception");
  EXPECT_STREQ(LIBSIM__EXSR_Name(77), "Unknown");
  EXPECT_TRUE(reports_.has("LIBSIM__EXSR_Name: Unknown EXSR id of 77"));

  EXPECT_EQ(LIBSIM__ExceptionCount(lsd_), 22);
  struct Name {
    const char* name;
    int want;
  } names[] = {{"machine_check", 1}, {"MACHINE_CHECK", 1}, {"no_such_thing", -1}, {"", -1}};
  for (const Name& n : names) EXPECT_EQ(LIBSIM__FindExceptionNumber(lsd_, n.name), n.want) << n.name;
  EXPECT_STREQ(LIBSIM__ExceptionName(lsd_, 1), "MACHINE_CHECK");
  EXPECT_EQ(LIBSIM__ExceptionName(lsd_, 22), nullptr);

  EXPECT_EQ(LIBSIM__DebugCount(), 179);
  EXPECT_STREQ(LIBSIM__DebugName(0), "ACTIVITY");
  EXPECT_STREQ(LIBSIM__DebugName(178), "XLATE_FAULTS");
  EXPECT_EQ(LIBSIM__DebugName(179), nullptr);
  EXPECT_EQ(LIBSIM__GetDebug(179), 0);
  EXPECT_TRUE(reports_.has("LIBSIM__GetDebug: attempt to get a invalid debug ID (179).  ignoring."));
  EXPECT_TRUE(reports_.has("LIBSIM__GetDebug: valid range 0..179"));
}

TEST_F(LibsimTest, DebugIdsAreRowsOfTheSortedTable) {
  int id = -1;
  for (int i = 0; i < LIBSIM__DebugCount(); i++)
    if (std::strcmp(LIBSIM__DebugName(i), "SLBS") == 0) id = i;
  ASSERT_GE(id, 0);
  EXPECT_EQ(LIBSIM__GetDebug(id), 0);
  LIBSIM__SetDebug(id, 1);
  EXPECT_EQ(DebugFlag_Get(DEBUG_SLBS), 1);
  EXPECT_EQ(LIBSIM__GetDebug(id), 1);
  LIBSIM__SetDebug(id, 0);
  EXPECT_EQ(DebugFlag_Get(DEBUG_SLBS), 0);
  LIBSIM__SetDebug(-3, 1);
  EXPECT_TRUE(reports_.has("LIBSIM__SetDebug: attempt to set a invalid debug ID (-3).  ignoring."));
}

TEST_F(LibsimTest, SlbWordsAreRebuiltFromTheirFields) {
  struct Case {
    uint64_t v_in, v_out;
  } cases[] = {
      {0xFFFE123456789D9Full, 0x0000123456789D90ull},
      {0x0000000000000200ull, 0x0000000000000200ull},
      {0x000000000000006Full, 0},
  };
  for (const Case& c : cases) {
    LIBSIM__SetSLBV(thread_, 3, c.v_in);
    EXPECT_EQ(LIBSIM__GetSLBV(thread_, 3), c.v_out) << std::hex << c.v_in;
  }
  LIBSIM__SetSLBE(thread_, 3, 0x123456789ABCDEFull | 0x8000000);
  EXPECT_EQ(LIBSIM__GetSLBE(thread_, 3), 0x0123456788000000ull);
  LIBSIM__SetSLBE(thread_, 3, 0x0123456787654321ull & ~0x8000000ull);
  EXPECT_EQ(LIBSIM__GetSLBE(thread_, 3), 0x0123456780000000ull);
}

TEST_F(LibsimTest, ModesByNamePrefix) {
  struct Case {
    const char* name;
    int result;
    const char* mode;  // the machine's mode afterwards
  } cases[] = {{"cyc", 1, "CYCLE"}, {"zzz", 0, "CYCLE"}, {"simple_w", 1, "SIMPLE_WARMUP"}, {"f", 1, "FAST"}};
  for (const Case& c : cases) {
    EXPECT_EQ(LIBSIM__SetMode(lsd_, c.name), c.result) << c.name;
    EXPECT_STREQ(LIBSIM__GetMode(lsd_), c.mode) << c.name;
  }
  EXPECT_EQ(LIBSIM__SetMode(nullptr, "cyc"), 0);
  EXPECT_TRUE(reports_.has("LIBSIM__SetMode: called with NULL lsd"));
}

TEST_F(LibsimTest, MemoryRegistration) {
  EXPECT_EQ(LIBSIM__Resolve(lsd_, 0x100), nullptr);
  EXPECT_TRUE(reports_.has("LIBSIM__Resolve: resolve_func NOT set!"));
  EXPECT_EQ(LIBSIM__RegisterMemory(lsd_, ReadMem, WriteMem, ResolveMem, 0, "host"), 1);
  EXPECT_EQ(LIBSIM__Resolve(lsd_, 0x100), reinterpret_cast<char*>(memory_.bytes.data() + 0x100));
  EXPECT_EQ(LIBSIM__RegisterMemory(lsd_, ReadMem, WriteMem, ResolveMem, 0, "again"), 0);
  EXPECT_TRUE(
      reports_.has("LIBSIM__RegisterMemory: read_func already set!  ignoring register memory call"));

  // The map's accesses reach the buffer in guest byte order.
  uint64_t value = 0;
  guest::st32(memory_.bytes.data() + 0x40, 0x11223344u);
  struct Read {
    int length;
    uint64_t want;
  } reads[] = {{1, 0x11}, {2, 0x1122}, {4, 0x11223344}, {8, 0x1122334400000000ull}};
  for (const Read& r : reads) {
    ASSERT_EQ(LIBSIM__MMIO_Read(nullptr, lsd_, 0x40, &value, r.length, 0), 1) << r.length;
    EXPECT_EQ(value, r.want) << r.length;
  }
  EXPECT_EQ(LIBSIM__MMIO_Read(nullptr, lsd_, 0x40, &value, 3, 0), 0);
  ASSERT_EQ(LIBSIM__MMIO_Write(nullptr, lsd_, 0x80, 0xA1B2, 2, 0), 1);
  EXPECT_EQ(guest::ld16(memory_.bytes.data() + 0x80), 0xA1B2);
  EXPECT_EQ(LIBSIM__MMIO_Write(nullptr, lsd_, memory_.bytes.size(), 1, 4, 0), 0);
}

TEST_F(LibsimTest, TraceLinesWhenTheFlagIsOn) {
  LIBSIM__SetGPR(thread_, 1, 1);
  EXPECT_FALSE(reports_.has("LIBSIM__SetGPR"));
  DebugFlag_Set(DEBUG_LIBSIM, 1);
  LIBSIM__SetGPR(thread_, 3, 0xABCDull);
  LIBSIM__GetPC(thread_);
  LIBSIM__SetMode(lsd_, "cyc");
  LIBSIM__GetDebug(0);
  const char* lines[] = {
      "LIBSIM__SetGPR(0:0:0,3,0x000000000000ABCD)",
      "LIBSIM__GetPC(0:0:0) -> 0x0000000000000100",
      "LIBSIM__SetMode(CALDRIN,cyc) -> 1",
      "LIBSIM__GetDebugState(0[ACTIVITY]) -> 0",
  };
  for (const char* l : lines) EXPECT_TRUE(reports_.has(l)) << l;
}

TEST_F(LibsimTest, DisablingEveryThreadStallsTheProcessorAndFreezesItsTimeBase) {
  ProcessorState* p = thread_->processor;
  ASSERT_GE(p->thread_count, 1);
  for (int i = 0; i < p->thread_count; i++) ASSERT_EQ(LIBSIM__EnableThread(&p->threads[i]), 1) << i;
  EXPECT_EQ(p->run_state, static_cast<uint32_t>(RUN_STATE_RUNNING));
  for (int i = 0; i < p->thread_count; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p->run_state, static_cast<uint32_t>(RUN_STATE_RUNNING));
    EXPECT_EQ(p->tb_frozen, 0u);
    ASSERT_EQ(LIBSIM__DisableThread(&p->threads[i]), 1);
    EXPECT_EQ(LIBSIM__ThreadEnabled(&p->threads[i]), 0);
    EXPECT_EQ(p->threads[i].run_state, static_cast<uint32_t>(RUN_STATE_STALLED));
  }
  EXPECT_EQ(p->run_state, static_cast<uint32_t>(RUN_STATE_STALLED));
  EXPECT_NE(p->tb_frozen, 0u);

  ThreadState* last = &p->threads[p->thread_count - 1];
  ASSERT_EQ(LIBSIM__EnableThread(last), 1);
  EXPECT_EQ(LIBSIM__ThreadEnabled(last), 1);
  EXPECT_EQ(last->run_state, static_cast<uint32_t>(RUN_STATE_RUNNING));
  EXPECT_EQ(p->run_state, static_cast<uint32_t>(RUN_STATE_RUNNING));
  EXPECT_EQ(p->tb_frozen, 0u);
}

// ---------------------------------------------------------------------------
// A guest run, judged by qemu.

struct Program {
  bool ok = false;
  std::string why;
  std::string image;
  std::map<std::string, uint64_t> symbols;  // nm: name -> address
  std::map<std::string, uint64_t> sizes;
  std::vector<uint64_t> qemu;  // the fold, then the table
};

const Program& GuestProgram() {
  static const Program program = [] {
    Program p;
    const std::string gcc = FindTool("powerpc64-linux-gnu-gcc");
    const std::string nm = FindTool("powerpc64-linux-gnu-nm");
    const std::string qemu = FindTool("qemu-ppc64");
    if (gcc.empty() || nm.empty() || qemu.empty()) {
      p.why = "the cross tools or qemu-ppc64 are not installed";
      return p;
    }
    outside_tools::ScratchDir dir("libsim");
    const std::string exe = dir.file("mix");
    const std::string src = std::string(PELL_SOURCE_DIR) + "/tests/guest/libsim/mix.c";
    if (outside_tools::Run({gcc, "-O1", "-ffreestanding", "-fno-builtin", "-nostdlib", "-static", "-I",
                            PELL_SOURCE_DIR, "-Wl,-Ttext-segment=0x100000", "-o", exe, src},
                           dir.file("cc.out"), dir.file("cc.err")) != 0) {
      p.why = "building the guest failed: " + ReadFile(dir.file("cc.err"));
      return p;
    }
    if (outside_tools::Run({qemu, exe}, dir.file("q.out"), dir.file("q.err")) != 0) {
      p.why = "the guest failed under qemu";
      return p;
    }
    std::istringstream q(ReadFile(dir.file("q.out")));
    for (std::string word; q >> word;) p.qemu.push_back(std::stoull(word, nullptr, 16));
    if (outside_tools::Run({nm, "-S", exe}, dir.file("nm.out"), dir.file("nm.err")) != 0) {
      p.why = "nm failed";
      return p;
    }
    std::istringstream n(ReadFile(dir.file("nm.out")));
    for (std::string line; std::getline(n, line);) {
      std::istringstream l(line);
      std::vector<std::string> w;
      for (std::string x; l >> x;) w.push_back(x);
      if (w.size() == 4) {
        p.symbols[w[3]] = std::stoull(w[0], nullptr, 16);
        p.sizes[w[3]] = std::stoull(w[1], nullptr, 16);
      } else if (w.size() == 3) {
        p.symbols[w[2]] = std::stoull(w[0], nullptr, 16);
      }
    }
    p.image = ReadFile(exe);
    p.ok = p.qemu.size() == 17 && p.symbols.count("mix") && p.symbols.count("halt") && p.symbols.count("table");
    if (!p.ok) p.why = "unexpected guest output or symbols";
    return p;
  }();
  return program;
}

// Copies the PT_LOAD segments of the (big-endian, 64-bit) image into the
// buffer; false when a segment does not fit.
bool LoadSegments(const std::string& image, std::vector<uint8_t>& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(image.data());
  if (image.size() < 64) return false;
  const uint64_t phoff = guest::ld64(p + 0x20);
  const unsigned phentsize = guest::ld16(p + 0x36), phnum = guest::ld16(p + 0x38);
  for (unsigned i = 0; i < phnum; i++) {
    const uint8_t* ph = p + phoff + static_cast<uint64_t>(i) * phentsize;
    if (phoff + (i + 1ull) * phentsize > image.size()) return false;
    if (guest::ld32(ph) != 1) continue;
    const uint64_t offset = guest::ld64(ph + 8), vaddr = guest::ld64(ph + 16);
    const uint64_t filesz = guest::ld64(ph + 32), memsz = guest::ld64(ph + 40);
    if (vaddr + memsz > bytes.size() || offset + filesz > image.size()) return false;
    std::memcpy(bytes.data() + vaddr, p + offset, filesz);
    std::memset(bytes.data() + vaddr + filesz, 0, memsz - filesz);
  }
  return true;
}

TEST_F(LibsimTest, GuestRunMatchesQemu) {
  const Program& prog = GuestProgram();
  if (!prog.ok) GTEST_SKIP() << prog.why;
  ASSERT_TRUE(LoadSegments(prog.image, memory_.bytes));
  ASSERT_EQ(LIBSIM__RegisterMemory(lsd_, ReadMem, WriteMem, ResolveMem, 0, "host"), 1);

  // mix is a function descriptor: entry and TOC; halt is plain code (its
  // descriptor, when it has one, is not used).
  const uint64_t descriptor = prog.symbols.at("mix");
  const uint64_t entry = guest::ld64(memory_.bytes.data() + descriptor);
  const uint64_t toc = guest::ld64(memory_.bytes.data() + descriptor + 8);
  const uint64_t halt = prog.symbols.at("halt");
  LIBSIM__SetPC(thread_, entry);
  LIBSIM__SetGPR(thread_, 1, memory_.bytes.size() - 512);
  LIBSIM__SetGPR(thread_, 2, toc);
  LIBSIM__SetGPR(thread_, 3, 0x1234);
  // The return address: halt, reached through the link register.
  thread_->LR.value = halt;

  ASSERT_EQ(LIBSIM__EnableThread(thread_), 1);
  const uint64_t start = LIBSIM__StepLimit(thread_, 20000);
  EXPECT_EQ(start, 0u);
  LIBSIM__Run(lsd_);
  EXPECT_EQ(LIBSIM__GetPC(thread_), halt);
  EXPECT_EQ(LIBSIM__GetGPR(thread_, 3), prog.qemu[0]);
  const uint64_t table = prog.symbols.at("table");
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(guest::ld64(memory_.bytes.data() + table + 8 * i), prog.qemu[1 + i]) << i;
  EXPECT_GT(memory_.writes, 0);
  EXPECT_EQ(LIBSIM__InstCount(thread_), 20000u);
}

}  // namespace
