// The fixed-point semantics against qemu: the guest programs of
// tests/guest/fixedpoint are built with the cross compiler at test time
// (64-bit, and 32-bit for the 32-bit-mode results), run under qemu-ppc64
// -cpu power7 and qemu-ppc, and every case they print (registers in, the
// instruction, registers out) is replayed here on a thread of a real
// machine with the instruction word taken from the program's own symbol
// table. The floating-point test lines check the ftdiv/ftsqrt CR-field
// rules of the helper routines the same way.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/processor/core/sem/sem_helpers.h"
#include "common/utils/guest_endian.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/semantics/fixed_test_support.h"

namespace {

using fixed_test::Rig;

// ---------------------------------------------------------------------------
// Running the outside tools: argument vectors, no shell, files of our own.

using outside_tools::FindTool;
using outside_tools::ReadFile;

class ScratchDir : public outside_tools::ScratchDir {
 public:
  ScratchDir() : outside_tools::ScratchDir("fixedpoint") {}
};

int Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  return outside_tools::Run(argv, out, err);
}

// ---------------------------------------------------------------------------
// The words of the fxi_* labels, from the ELF symbol table (32- or 64-bit,
// big-endian).

std::map<std::string, uint32_t> LabelWords(const std::string& image) {
  std::map<std::string, uint32_t> words;
  const auto* p = reinterpret_cast<const uint8_t*>(image.data());
  const size_t size = image.size();
  if (size < 52 || image.compare(0, 4, "\x7F" "ELF") != 0 || p[5] != 2) return words;
  const bool is64 = p[4] == 2;
  auto u16 = [&](size_t at) { return at + 2 <= size ? guest::ld16(p + at) : 0u; };
  auto u32 = [&](size_t at) { return at + 4 <= size ? guest::ld32(p + at) : 0u; };
  auto u64 = [&](size_t at) { return at + 8 <= size ? guest::ld64(p + at) : 0ull; };
  auto word = [&](size_t at) -> uint64_t { return is64 ? u64(at) : u32(at); };

  const uint64_t shoff = is64 ? u64(0x28) : u32(0x20);
  const unsigned shentsize = u16(is64 ? 0x3A : 0x2E);
  const unsigned shnum = u16(is64 ? 0x3C : 0x30);
  struct Section {
    uint32_t type;
    uint64_t flags, addr, offset, size;
    uint32_t link;
    uint64_t entsize;
  };
  std::vector<Section> sections;
  for (unsigned i = 0; i < shnum; ++i) {
    const size_t s = shoff + static_cast<size_t>(i) * shentsize;
    Section sec;
    sec.type = u32(s + 4);
    if (is64) {
      sec.flags = u64(s + 8), sec.addr = u64(s + 16), sec.offset = u64(s + 24), sec.size = u64(s + 32);
      sec.link = u32(s + 40), sec.entsize = u64(s + 56);
    } else {
      sec.flags = u32(s + 8), sec.addr = u32(s + 12), sec.offset = u32(s + 16), sec.size = u32(s + 20);
      sec.link = u32(s + 24), sec.entsize = u32(s + 36);
    }
    sections.push_back(sec);
  }
  auto code_word = [&](uint64_t address, uint32_t* out) {
    for (const Section& sec : sections)
      if (sec.type == 1 && (sec.flags & 4) && address >= sec.addr && address + 4 <= sec.addr + sec.size) {
        *out = u32(sec.offset + (address - sec.addr));
        return true;
      }
    return false;
  };
  for (const Section& sym : sections) {
    if (sym.type != 2 || sym.entsize == 0 || sym.link >= sections.size()) continue;
    const Section& strings = sections[sym.link];
    for (uint64_t at = 0; at + sym.entsize <= sym.size; at += sym.entsize) {
      const size_t e = sym.offset + at;
      const uint32_t name = u32(e);
      const uint64_t value = is64 ? u64(e + 8) : word(e + 4);
      if (strings.offset + name >= size) continue;
      const char* text = image.c_str() + strings.offset + name;
      if (std::strncmp(text, "fxi_", 4) != 0) continue;
      uint32_t w = 0;
      if (code_word(value, &w)) words[text + 4] = w;
    }
  }
  return words;
}

// ---------------------------------------------------------------------------
// The programs, built and run once per test program.

struct Oracle {
  bool available = false;
  std::string why;
  std::string out64, out32;
  std::map<std::string, uint32_t> words64, words32;
};

const Oracle& GetOracle() {
  static const Oracle oracle = [] {
    Oracle o;
    const std::string gcc = FindTool("powerpc64-linux-gnu-gcc");
    const std::string q64 = FindTool("qemu-ppc64");
    const std::string q32 = FindTool("qemu-ppc");
    if (gcc.empty() || q64.empty() || q32.empty()) {
      o.why = "the cross compiler or qemu-ppc64/qemu-ppc is not installed";
      return o;
    }
    ScratchDir dir;
    if (!dir.ok()) {
      o.why = "no scratch directory";
      return o;
    }
    const std::string source = std::string(PELL_SOURCE_DIR) + "/tests/guest/fixedpoint/fx_oracle.c";
    struct Build {
      const char* tag;
      const char* width;
      std::string qemu;
      const char* cpu;
      std::string* out;
      std::map<std::string, uint32_t>* words;
    } builds[] = {
        {"fx64", "-m64", q64, "power7", &o.out64, &o.words64},
        {"fx32", "-m32", q32, "7457", &o.out32, &o.words32},
    };
    for (Build& b : builds) {
      const std::string program = dir.file(b.tag);
      const int cc = Spawn({gcc, b.width, "-O2", "-ffreestanding", "-fno-builtin", "-nostdlib", "-static", "-o", program,
                          source},
                         dir.file(std::string(b.tag) + ".cc.out"), dir.file(std::string(b.tag) + ".cc.err"));
      if (cc != 0) {
        o.why = std::string("building ") + b.tag + " failed: " + ReadFile(dir.file(std::string(b.tag) + ".cc.err"));
        return o;
      }
      const std::string out = dir.file(std::string(b.tag) + ".run.out");
      const int rc = Spawn({b.qemu, "-cpu", b.cpu, program}, out, dir.file(std::string(b.tag) + ".run.err"));
      if (rc != 0) {
        o.why = std::string("running ") + b.tag + " under qemu failed";
        return o;
      }
      *b.out = ReadFile(out);
      *b.words = LabelWords(ReadFile(program));
    }
    o.available = true;
    return o;
  }();
  return oracle;
}

// ---------------------------------------------------------------------------
// One printed case.

struct Case {
  std::string name;
  uint64_t in[7];   // r3 r4 r5 xer cr ctr lr
  uint64_t out[5];  // r3 xer cr ctr lr
};

bool ParseCase(const std::string& line, Case* c) {
  std::istringstream s(line);
  std::string colon;
  if (!(s >> c->name)) return false;
  for (uint64_t& v : c->in)
    if (!(s >> std::hex >> v)) return false;
  if (!(s >> colon) || colon != ":") return false;
  for (uint64_t& v : c->out)
    if (!(s >> std::hex >> v)) return false;
  return true;
}

bool Starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Divides whose operands are an invalid case: the quotient and CR0's
// LT/GT/EQ are undefined there (OV of the o forms is not).
bool Invalid_Divide(const Case& c) {
  const uint64_t a = c.in[1], b = c.in[2];
  const uint32_t aw = static_cast<uint32_t>(a), bw = static_cast<uint32_t>(b);
  if (Starts(c.name, "divwu")) return bw == 0;
  if (Starts(c.name, "divw")) return bw == 0 || (aw == 0x80000000u && bw == 0xFFFFFFFFu);
  if (Starts(c.name, "divdu")) return b == 0;
  if (Starts(c.name, "divd")) return b == 0 || (a == 0x8000000000000000ull && b == ~0ull);
  return false;
}

// The cores no record names run directly (and are not counted).
int (*Direct_Core(const std::string& name))(IOPDesc*) {
  if (name == "prtyd") return fx_prtyd;
  if (name == "prtyw") return fx_prtyw;
  return nullptr;
}

// XER bits qemu models: SO, OV, CA and the byte count.
constexpr uint64_t kXerCompared = 0xE000007Full;

struct Summary {
  int cases = 0;
  int failures = 0;
};

// Replays every case of one program; `high` is ORed into the high words of
// the register inputs (32-bit mode: the high words must not matter).
Summary Replay(Rig& rig, const std::string& output, const std::map<std::string, uint32_t>& words, int width,
               uint64_t high) {
  Summary sum;
  ThreadState* t = rig.thread();
  const uint64_t low_mask = width == 64 ? ~0ull : 0xFFFFFFFFull;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    Case c;
    if (line == "END" || !ParseCase(line, &c)) continue;
    auto found = words.find(c.name);
    if (found == words.end()) {
      ADD_FAILURE() << "no label fxi_" << c.name << " in the program";
      ++sum.failures;
      continue;
    }
    const uint32_t word = found->second;
    ++sum.cases;
    rig.mode(width);
    rig.gpr(3) = c.in[0] | high;
    rig.gpr(4) = c.in[1] | high;
    rig.gpr(5) = c.in[2] | high;
    t->XER.value = c.in[3];
    t->CR.value = static_cast<uint32_t>(c.in[4]);
    t->CTR.value = c.in[5];
    t->LR.value = c.in[6];
    const uint64_t pc = 0x10000;
    int status;
    uint64_t next_pc = pc + 4;
    if (auto core = Direct_Core(c.name)) {
      IOPDesc* r = rig.prepare(word, pc);
      status = core(r);
      next_pc = pc;
    } else {
      status = rig.run(word, pc);
    }

    const bool invalid = Invalid_Divide(c);
    uint64_t cr_mask = 0xFFFFFFFFull;
    if (invalid && c.name.find("_rc") != std::string::npos) cr_mask = 0x1FFFFFFFull;  // CR0 SO only
    const struct {
      const char* what;
      uint64_t got, want, mask;
    } checks[] = {
        {"status", static_cast<uint64_t>(status), 1, ~0ull},
        {"pc", t->PC.value, next_pc, ~0ull},
        {"r3", rig.gpr(3), c.out[0], invalid ? 0 : low_mask},
        {"xer", t->XER.value, c.out[1], kXerCompared},
        {"cr", t->CR.value, c.out[2], cr_mask},
        {"ctr", t->CTR.value, c.out[3], low_mask},
        {"lr", t->LR.value, c.out[4], low_mask},
    };
    bool failed = false;
    for (const auto& k : checks) {
      if (((k.got ^ k.want) & k.mask) == 0) continue;
      if (sum.failures < 40)
        ADD_FAILURE() << width << "-bit " << line << "\n  word 0x" << std::hex << word << ": " << k.what << " is 0x"
                      << k.got << ", qemu 0x" << k.want << " (compared 0x" << k.mask << ")";
      failed = true;
    }
    if (failed) ++sum.failures;
  }
  return sum;
}

class FixedOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    const Oracle& o = GetOracle();
    if (!o.available) GTEST_SKIP() << o.why;
    // Where the architecture leaves bits undefined, qemu's choices are the
    // processor options that select them: zeros outside the mfocrf field, a
    // zero-extended mulhw high word; popcntb exists on the oracle's CPU.
    rig_.option(PROC_OPT_POPCNTB, true);
    rig_.option(PROC_OPT_OMFCR_BITS_ZERO, true);
    rig_.option(PROC_OPT_MULHW_DOUBLES, false);
    rig_.option(PROC_OPT_MULHW_ZEROS, true);
    rig_.option(PROC_OPT_DIVW_CLEARS_RT0_31, true);
  }
  Rig rig_;
};

TEST_F(FixedOracle, SixtyFourBitModeMatchesQemu) {
  const Oracle& o = GetOracle();
  const Summary s = Replay(rig_, o.out64, o.words64, 64, 0);
  EXPECT_GT(s.cases, 30000);
  EXPECT_EQ(s.failures, 0) << "of " << s.cases << " cases";
}

TEST_F(FixedOracle, ThirtyTwoBitModeMatchesQemu) {
  const Oracle& o = GetOracle();
  const Summary s = Replay(rig_, o.out32, o.words32, 32, 0);
  EXPECT_GT(s.cases, 20000);
  EXPECT_EQ(s.failures, 0) << "of " << s.cases << " cases";
}

// In 32-bit mode the high words of the sources change no low-word result,
// no carry, overflow or CR0.
TEST_F(FixedOracle, ThirtyTwoBitModeIgnoresHighWords) {
  const Oracle& o = GetOracle();
  const Summary s = Replay(rig_, o.out32, o.words32, 32, 0xDEADBEEF00000000ull);
  EXPECT_EQ(s.failures, 0) << "of " << s.cases << " cases";
}

// The words the rule tests assemble by hand are those of the assembler.
TEST_F(FixedOracle, HandAssembledWordsMatchTheAssembler) {
  using fixed_test::D;
  using fixed_test::X;
  const Oracle& o = GetOracle();
  const struct {
    const char* label;
    uint32_t word;
  } rows[] = {
      {"and", X(28, 4, 3, 5)},        {"or_rc", X(444, 4, 3, 5, 1)}, {"slw", X(24, 4, 3, 5)},
      {"srawi_1", X(824, 4, 3, 1)},   {"addc", X(10, 3, 4, 5)},      {"addo", X(266 | 512, 3, 4, 5)},
      {"divw", X(491, 3, 4, 5)},      {"mulhwu", X(11, 3, 4, 5)},    {"addi_ra0", D(14, 3, 0, 0xFFFB)},
      {"addis_ra0", D(15, 3, 0, 0x8000)}, {"cmpwi_0", D(11, 1 << 2, 4, 0)},
  };
  for (const auto& row : rows) {
    auto found = o.words64.find(row.label);
    ASSERT_NE(found, o.words64.end()) << row.label;
    EXPECT_EQ(found->second, row.word) << row.label;
  }
}

// ftdiv, ftsqrt and the single-precision vector tests against the helper rules.
TEST_F(FixedOracle, FloatingPointTestFieldsMatchQemu) {
  const Oracle& o = GetOracle();
  std::istringstream lines(o.out64);
  std::string line;
  int cases = 0, failures = 0;
  while (std::getline(lines, line)) {
    std::istringstream s(line);
    std::string name, colon;
    uint64_t a = 0, b = 0;
    unsigned want = 0;
    if (!(s >> name >> std::hex >> a >> b >> colon >> want) || colon != ":") continue;
    uint32_t got;
    if (name == "ftdiv")
      got = FP_Test_Divide_DP(nullptr, &a, &b);
    else if (name == "ftsqrt")
      got = FP_Test_Sqrt_DP(nullptr, &b);
    else if (name == "xvtdivsp")
      got = FP_Test_Divide_SP(nullptr, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    else if (name == "xvtsqrtsp")
      got = FP_Test_Sqrt_SP(nullptr, static_cast<uint32_t>(b));
    else
      continue;
    ++cases;
    if (got != want) {
      if (++failures < 20) ADD_FAILURE() << line << ": got " << got;
    }
  }
  EXPECT_GT(cases, 900);
  EXPECT_EQ(failures, 0);
}

}  // namespace
