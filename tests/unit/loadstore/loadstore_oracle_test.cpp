// The load and store semantics against qemu: the guest program of
// tests/guest/loadstore is built with the cross compiler at test time, run
// under qemu-ppc64, and every case it prints (registers and a 64-byte window
// across a page boundary in, the instructions, registers and window out) is
// replayed here on a thread of a real machine, in 64-bit real mode, with the
// instruction words taken from the program's own symbol table and the data
// area placed at a page-aligned real address of its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/utils/guest_endian.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace {

using ls_test::Bytes;
using ls_test::Rig;

// ---------------------------------------------------------------------------
// The outside tools: argument vectors, no shell, files of our own.

using outside_tools::FindTool;
using outside_tools::ReadFile;

class ScratchDir : public outside_tools::ScratchDir {
 public:
  ScratchDir() : outside_tools::ScratchDir("loadstore") {}
};

int Run(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  return outside_tools::Run(argv, out, err);
}

// ---------------------------------------------------------------------------
// The code words after each lsi_* label, from the 64-bit big-endian ELF
// image's symbol table (up to four words a label).

std::map<std::string, std::vector<uint32_t>> LabelWords(const std::string& image) {
  std::map<std::string, std::vector<uint32_t>> words;
  const auto* p = reinterpret_cast<const uint8_t*>(image.data());
  const size_t size = image.size();
  if (size < 64 || image.compare(0, 4, "\x7F" "ELF") != 0 || p[4] != 2 || p[5] != 2) return words;
  auto u16 = [&](size_t at) { return at + 2 <= size ? guest::ld16(p + at) : 0u; };
  auto u32 = [&](size_t at) { return at + 4 <= size ? guest::ld32(p + at) : 0u; };
  auto u64 = [&](size_t at) { return at + 8 <= size ? guest::ld64(p + at) : 0ull; };
  struct Section {
    uint32_t type;
    uint64_t flags, addr, offset, size;
    uint32_t link;
    uint64_t entsize;
  };
  std::vector<Section> sections;
  const uint64_t shoff = u64(0x28);
  for (unsigned i = 0; i < u16(0x3C); ++i) {
    const size_t s = shoff + static_cast<size_t>(i) * u16(0x3A);
    sections.push_back({u32(s + 4), u64(s + 8), u64(s + 16), u64(s + 24), u64(s + 32), u32(s + 40), u64(s + 56)});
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
      const uint64_t value = u64(e + 8);
      if (strings.offset + name >= size) continue;
      const char* text = image.c_str() + strings.offset + name;
      if (std::strncmp(text, "lsi_", 4) != 0) continue;
      std::vector<uint32_t> list;
      for (int i = 0; i < 4; i++) {
        uint32_t w = 0;
        if (!code_word(value + 4 * static_cast<uint64_t>(i), &w)) break;
        list.push_back(w);
      }
      words[text + 4] = list;
    }
  }
  return words;
}

// ---------------------------------------------------------------------------
// The program, built and run once.

struct Oracle {
  bool available = false;
  std::string why;
  std::string out;
  std::map<std::string, std::vector<uint32_t>> words;
};

const Oracle& GetOracle() {
  static const Oracle oracle = [] {
    Oracle o;
    const std::string gcc = FindTool("powerpc64-linux-gnu-gcc");
    const std::string qemu = FindTool("qemu-ppc64");
    if (gcc.empty() || qemu.empty()) {
      o.why = "the cross compiler or qemu-ppc64 is not installed";
      return o;
    }
    ScratchDir dir;
    if (!dir.ok()) {
      o.why = "no scratch directory";
      return o;
    }
    const std::string source = std::string(PELL_SOURCE_DIR) + "/tests/guest/loadstore/ls_oracle.c";
    const std::string program = dir.file("ls_oracle");
    if (Run({gcc, "-m64", "-O2", "-ffreestanding", "-fno-builtin", "-nostdlib", "-static", "-o", program, source},
            dir.file("cc.out"), dir.file("cc.err")) != 0) {
      o.why = "building the guest failed: " + ReadFile(dir.file("cc.err"));
      return o;
    }
    if (Run({qemu, "-cpu", "power7", program}, dir.file("run.out"), dir.file("run.err")) != 0) {
      o.why = "running the guest under qemu failed: " + ReadFile(dir.file("run.err"));
      return o;
    }
    o.out = ReadFile(dir.file("run.out"));
    o.words = LabelWords(ReadFile(program));
    o.available = !o.words.empty() && o.out.find("END\n") != std::string::npos;
    if (!o.available) o.why = "the guest's output or symbols are incomplete";
    return o;
  }();
  return oracle;
}

// ---------------------------------------------------------------------------
// One printed case.

constexpr int kRegs = 10;  // r3 r4 r5 r6 r7 r8 r28 r29 r30 r31
constexpr int kRegNumbers[kRegs] = {3, 4, 5, 6, 7, 8, 28, 29, 30, 31};
constexpr uint64_t kWindow = 0xFE0;
constexpr int kWindowLength = 64;
constexpr uint64_t kSimArea = 0x400000;  // the simulator's copy of the guest's data area
constexpr uint64_t kAreaSize = 3 * 4096;

struct State {
  uint64_t r[kRegs] = {};
  uint64_t cr = 0, xer = 0;
  Bytes window;
};

struct Case {
  std::string name;
  int words = 0;
  State in, out;
};

bool Read_State(std::istringstream& line, State* s) {
  for (uint64_t& v : s->r) line >> std::hex >> v;
  line >> std::hex >> s->cr >> s->xer;
  std::string bar;
  line >> bar;
  if (bar != "|") return false;
  s->window.resize(kWindowLength);
  for (uint8_t& b : s->window) {
    unsigned v = 0;
    line >> std::hex >> v;
    b = static_cast<uint8_t>(v);
  }
  return !line.fail();
}

std::vector<Case> Parse(const std::string& text, uint64_t* area) {
  std::vector<Case> cases;
  std::istringstream lines(text);
  std::string l;
  while (std::getline(lines, l)) {
    std::istringstream line(l);
    std::string name;
    line >> name;
    if (name == "AREA") {
      line >> std::hex >> *area;
      continue;
    }
    if (name == "END" || name.empty()) continue;
    Case c;
    c.name = name;
    std::string colon;
    line >> c.words >> colon;
    if (colon != ":" || !Read_State(line, &c.in)) continue;
    line >> colon;
    if (colon != ":" || !Read_State(line, &c.out)) continue;
    cases.push_back(c);
  }
  return cases;
}

// A guest address of the data area, moved to the simulator's copy.
uint64_t Rebase(uint64_t v, uint64_t area) { return v >= area && v < area + kAreaSize ? kSimArea + (v - area) : v; }

std::string Hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

TEST(LoadStoreOracle, EveryCaseAgreesWithQemu) {
  const Oracle& oracle = GetOracle();
  if (!oracle.available) GTEST_SKIP() << oracle.why;
  uint64_t area = 0;
  const std::vector<Case> cases = Parse(oracle.out, &area);
  ASSERT_NE(area, 0u);
  ASSERT_GT(cases.size(), 300u);

  Rig rig;
  rig.mode(64);
  rig.option(PROC_OPT_POWERPC_V2, true);
  rig.option(PROC_OPT_DOUBLE_BYTE_REVERSE_INSTS, true);
  ASSERT_EQ(rig.machine()->cache_block_size, 128u);
  ThreadState* t = rig.thread();
  int compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " at window offset " + Hex(c.in.r[0] - area - kWindow));
    auto found = oracle.words.find(c.name);
    ASSERT_NE(found, oracle.words.end());
    ASSERT_GE(found->second.size(), static_cast<size_t>(c.words));
    // The whole area as qemu's program had it before the case: zero outside
    // the window (dcbz clears a block beyond it).
    rig.fill(kSimArea, kAreaSize, 0);
    rig.poke(kSimArea + kWindow, c.in.window);
    for (int i = 0; i < kRegs; i++) rig.gpr(kRegNumbers[i]) = Rebase(c.in.r[i], area);
    t->CR.value = static_cast<uint32_t>(c.in.cr);
    t->XER.value = c.in.xer;
    for (int i = 0; i < c.words; i++)
      ASSERT_EQ(rig.run(found->second[static_cast<size_t>(i)], 0x10000 + 4 * static_cast<uint64_t>(i)), 1)
          << "word " << i << " " << Hex(found->second[static_cast<size_t>(i)]);
    std::ostringstream diff;
    for (int i = 0; i < kRegs; i++) {
      const uint64_t want = Rebase(c.out.r[i], area);
      if (rig.gpr(kRegNumbers[i]) != want)
        diff << " r" << kRegNumbers[i] << " " << Hex(rig.gpr(kRegNumbers[i])) << " (qemu " << Hex(want) << ")";
    }
    if (t->CR.value != c.out.cr) diff << " cr " << Hex(t->CR.value) << " (qemu " << Hex(c.out.cr) << ")";
    // The XER bits qemu models: SO, OV, CA and the byte count.
    if ((t->XER.value & 0xE000007Full) != (c.out.xer & 0xE000007Full))
      diff << " xer " << Hex(t->XER.value) << " (qemu " << Hex(c.out.xer) << ")";
    const Bytes window = rig.peek(kSimArea + kWindow, kWindowLength);
    for (int i = 0; i < kWindowLength; i++)
      if (window[static_cast<size_t>(i)] != c.out.window[static_cast<size_t>(i)])
        diff << " byte +" << Hex(kWindow + static_cast<uint64_t>(i)) << " " << Hex(window[static_cast<size_t>(i)])
             << " (qemu " << Hex(c.out.window[static_cast<size_t>(i)]) << ")";
    EXPECT_EQ(diff.str(), "");
    EXPECT_EQ(t->PC.value, 0x10000 + 4 * static_cast<uint64_t>(c.words));
    EXPECT_FALSE(rig.pending().any);
    ++compared;
  }
  EXPECT_EQ(compared, static_cast<int>(cases.size()));
}

}  // namespace
