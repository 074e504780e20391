// The translator's instruction formatter: its pinned lines, the forms with
// no case of their own, and the register operands and branch targets of an
// assembled corpus against binutils' disassembler.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/turbo/insn_format.h"
#include "common/utils/guest_endian.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"

namespace {

// Returning the buffer as a std::string copies the text out before the local array goes away, so a
// caller may keep the result.
std::string Format(uint32_t word, uint64_t address = 0) {
  char buffer[128];
  insn_format(word, buffer, sizeof buffer, address);
  return buffer;
}

TEST(InsnFormat, PinnedLines) {
  // The address counts for the relative branches: 0x48000009 at 0x10000 has displacement 8 and
  // prints 0x10008, while 0x4800000A has its absolute bit set and prints 0x8 from the same
  // address.
  const struct {
    uint32_t word;
    uint64_t address;
    const char* text;
  } cases[] = {
      {0x7C642A14, 0, "add r3,r4,r5"},
      {0x7C6102A6, 0, "mfxer,r3"},                // mfspr r3,XER
      {0x42000008, 0x10000, "bc 16,0,0x10008"},   // bdnz .+8
      {0x48000009, 0x10000, "bl 0x10008"},
      {0x40642803, 0x9000, "bcla 3,4,0x2800"},
      {0x7C0007FE, 0, "**** unknown 7c0007fe, op = 31, xop = 1023"},
      {0x7C832838, 0, "and r3,r4,r5"},            // RA first: and r3,r4,r5 has RS = 4
      {0x48000008, 0x10000, "b 0x10008"},
      {0x4800000A, 0x10000, "ba 0x8"},
      {0x41820008, 0x10000, "beq cr0,0x10008"},
      {0x409E0000, 0x10000, "bne cr7,0x10000"},
      {0x4C820020, 0, "bnelr cr0"},
      {0x4E800020, 0, "blr"},
      {0x4E800421, 0, "bctrl"},
      {0x7C0802A6, 0, "mflr r0"},
      {0x7D2903A6, 0, "mtctr r9"},
      {0x80640010, 0, "lwz r3,16(r4)"},
      {0xF821FF81, 0, "stdu r1,-128(r1)"},       // DS form: bits 1..0 select stdu
      {0xE8610010, 0, "ld r3,16(r1)"},
      {0xC8230008, 0, "lfd f1,8(r3)"},
      {0x7C601E70, 0, "srawi r0,r3,3"},
      {0x5463103A, 0, "rlwinm r3,r3,2,0xFFFFFFFC"},
      {0x7C032000, 0, "cmpw cr0,r3,r4"},
      {0x7F832040, 0, "cmplw cr7,r3,r4"},
      {0x7FA32040, 0, "cmpld cr7,r3,r4"},
      {0x7C6802A6, 0, "mflr r3"},
      {0x7C0004AC, 0, "sync"},
      {0x7C2004AC, 0, "lwsync"},
      {0x44000002, 0, "sc 0"},
      {0x7C632214, 0, "add r3,r3,r4"},
      {0x7C6F03A6, 0, "mtspr 15,r3"},
      {0x7C642008, 0, "tw >u<u,r4,r4"},  // TO = 3
      {0x7C832008, 0, "tw =,r3,r4"},
      {0x7C632615, 0, "**** addo. (7c632615)"},
      {0x7C0000A6, 0, "**** mfmsr (7c0000a6)"},
      {0x1003F38C, 0, "**** vspltisw (1003f38c)"},    // above 467
      {0x1003030C, 0, "vspltisb v0,3"},
      {0x101F030C, 0, "vspltisb v0,-1"},
      {0x5CC42928, 0, "rlwnm r4,r6,r5,0x0FFFF800"},
      {0xFC22182A, 0, "fadd f1,f2,f3"},
      {0xFC2200F2, 0, "fmul f1,f2,f3"},
      {0xFC2220FA, 0, "fmadd f1,f2,f3,f4"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.word, c.address), c.text) << std::hex << c.word;
}

TEST(InsnFormat, DumpLineUnderTurbox) {
  uint8_t page[8];
  // insn_dump_line is given an address instead of a word, so the instruction has to lie in memory
  // first.
  guest::st32(page, 0x7C642A14);
  pell_test::MessageCapture capture;
  insn_dump_line(reinterpret_cast<uint64_t>(page), "   ", "");
  // The same capture serves both calls, so this check also makes the single line counted below the
  // work of the second call.
  EXPECT_TRUE(capture.debug_texts("TURBOX").empty());
  {
    pell_test::DebugFlagsOn on({DEBUG_TURBOX});
    insn_dump_line(reinterpret_cast<uint64_t>(page), "   ", " -->");
  }
  const std::vector<std::string> lines = capture.debug_texts("TURBOX");
  // An assertion that ends the test, because lines[0] is read below.
  ASSERT_EQ(lines.size(), 1u);
  char expected[96];
  // The line shows the address of the local page, which differs between runs, so the expected text
  // is built here.
  std::snprintf(expected, sizeof expected, "   %llx : add r3,r4,r5 -->",
                static_cast<unsigned long long>(reinterpret_cast<uint64_t>(page)));
  EXPECT_EQ(lines[0], expected);
}

// The register operands (rN, fN, vN) of a text in order, and the hex
// numbers of at least four digits (branch targets).
std::vector<std::string> Registers(const std::string& text) {
  // The word boundary keeps condition fields out: in "cr7" the r follows a word character and does
  // not match, while "lwz r3,16(r4)" yields r3 and r4.
  static const std::regex reg("\\b[rfv][0-9]+\\b");
  std::vector<std::string> out;
  for (std::sregex_iterator i(text.begin(), text.end(), reg), e; i != e; ++i) out.push_back(i->str());
  return out;
}

TEST(InsnFormat, RegistersAndTargetsAgreeWithBinutils) {
  namespace ot = outside_tools;
  const std::string as = ot::FindTool("powerpc64-linux-gnu-as"), objdump = ot::FindTool("powerpc64-linux-gnu-objdump");
  if (as.empty() || objdump.empty()) GTEST_SKIP() << "the powerpc64 binutils are not installed";
  ot::ScratchDir dir("insn_format");
  ASSERT_TRUE(dir.ok());
  const std::string source = std::string(PELL_SOURCE_DIR) + "/tests/guest/turbo/crack_corpus.S";
  const std::string object = dir.file("corpus.o");
  ASSERT_EQ(ot::Run({as, "-many", "-o", object, source}, dir.file("as.out"), dir.file("as.err")), 0)
      << ot::ReadFile(dir.file("as.err"));
  // Raw output turns off the extended mnemonics, which can drop or merge operands and would upset
  // the register lists.
  ASSERT_EQ(ot::Run({objdump, "-d", "-Mraw", "-Many", object}, dir.file("od.out"), dir.file("od.err")), 0);
  std::istringstream in(ot::ReadFile(dir.file("od.out")));
  // Address, four bytes and text; headings, labels and blank lines do not match and are skipped.
  // Bytes 7c 64 2a 14 are joined below into the word 0x7c642a14.
  static const std::regex line("^ *([0-9a-f]+):\\t([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) \\t(.*)$");
  int compared = 0, targets = 0;
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    const uint64_t address = std::stoull(m[1].str(), nullptr, 16);
    const uint32_t word = static_cast<uint32_t>(std::stoul(m[2].str() + m[3].str() + m[4].str() + m[5].str(), nullptr, 16));
    const std::string ours = Format(word, address);
    if (ours.rfind("****", 0) == 0) continue;  // no case of its own
    std::string theirs = m[6].str();
    // binutils names r0 in an RA position "0"; compare only where it names
    // every register.
    const std::vector<std::string> ours_regs = Registers(ours), theirs_regs = Registers(theirs);
    // With RA = 0, ours may list r3, r0, r5 against r3, r5, and the line is passed over. A
    // difference in count without an r0 on our side still reaches the comparison and fails there.
    if (ours_regs.size() != theirs_regs.size() &&
        std::count(ours_regs.begin(), ours_regs.end(), "r0") > 0)
      continue;
    // The order counts as well as the names, so swapped RS and RA operands are caught.
    EXPECT_EQ(ours_regs, theirs_regs) << "0x" << std::hex << word << ": ours <" << ours << ">, binutils <" << theirs << ">";
    // A branch target: the last operand, "0x<hex>" in both.
    static const std::regex target("0x([0-9a-f]+)$");
    std::smatch t, o;
    // The leading b keeps out other instructions whose last operand is hexadecimal. The pattern is
    // anchored at the end, so a target followed by a symbol is not counted.
    if (theirs[0] == 'b' && std::regex_search(theirs, t, target)) {
      EXPECT_TRUE(std::regex_search(ours, o, target) && o[1].str() == t[1].str())
          << "0x" << std::hex << word << ": ours <" << ours << ">, binutils <" << theirs << ">";
      ++targets;
    }
    ++compared;
  }
  // Skipped lines fail nothing, so without these minimums a listing that the pattern no longer
  // matches would pass with nothing compared.
  EXPECT_GT(compared, 250);
  EXPECT_GE(targets, 6);
}

}  // namespace
