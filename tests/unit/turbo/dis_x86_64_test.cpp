// The frame dumps' x86-64 disassembler: its pinned texts, the forms it
// leaves without text but steps over whole, the range end it never reads
// past, its dump line, and instruction boundaries that agree with binutils
// over the code the encoder emits.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/turbo/code_sink.h"
#include "common/turbo/dis_x86_64.h"
#include "common/turbo/x86_encoder.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "common/turbo/jit.h"

namespace {

struct Decoded {
  std::string text;
  size_t length;
};

Decoded Decode(const std::vector<uint8_t>& code) {
  X86Dis d;
  const uint64_t start = reinterpret_cast<uint64_t>(code.data());
  x86dis_init(&d, start, start + code.size());
  x86dis_insn(&d);
  Decoded out{d.text.chars, static_cast<size_t>(d.pc - start)};
  x86dis_free(&d);
  return out;
}

struct TextCase {
  std::vector<uint8_t> bytes;
  const char* text;
};

TEST(X86Dis, PinnedTexts) {
  const TextCase cases[] = {
      {{0x48, 0x8B, 0xDF}, "mov.q RBX,RDI"},
      {{0x41, 0xFF, 0xE1}, "jmp.q R9"},
      {{0x83, 0xC6, 0x04}, "add.l ESI,$0x4"},
      {{0x44, 0x8B, 0x83, 0x00, 0x01, 0x00, 0x00}, "mov.l R8D,256(RBX)"},
      {{0x83, 0xC7, 0xFF}, "add.l EDI,$0xffffffffffffffff"},
      // Byte registers 4..7: AH..BH without a REX prefix, SPL..DIL with one.
      {{0x88, 0xE0}, "mov.b AL,AH"},
      {{0x40, 0x88, 0xE0}, "mov.b AL,SPL"},
      {{0x40, 0x88, 0xE9}, "mov.b CL,BPL"},
      {{0x40, 0x88, 0xF2}, "mov.b DL,SIL"},
      {{0x40, 0x88, 0xFB}, "mov.b BL,DIL"},
      {{0x88, 0xFB}, "mov.b BL,BH"},
      {{0x66, 0x89, 0xC8}, "mov.w AX,CX"},
      {{0x49, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, "mov.q R8,$0x807060504030201"},
      {{0x41, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF}, "mov.l R9D,$0xffffffffffffffff"},
      {{0x48, 0x8B, 0x84, 0x24, 0x10, 0x00, 0x00, 0x00}, "mov.q RAX,16(RSP)"},
      {{0x48, 0x8B, 0x04, 0x8B}, "mov.q RAX,(RCX*4+RBX)"},
      {{0x48, 0x8B, 0x05, 0xF0, 0xFF, 0xFF, 0xFF}, "mov.q RAX,-16(rip)"},
      {{0x4D, 0x8B, 0x45, 0xF8}, "mov.q R8,-8(R13)"},
      {{0x6B, 0xC1, 0xFF}, "imul.l EAX,ECX,$0xff"},
      {{0x48, 0xC1, 0xE0, 0x05}, "shl.q RAX,$0x5"},
      {{0xD3, 0xF8}, "sar.l EAX,CL"},
      {{0xD1, 0xE9}, "shr.l ECX,1"},
      {{0x48, 0x0F, 0xC8}, "bswap.q RAX"},
      {{0x44, 0x0F, 0x38, 0xF0, 0x0E}, "movbe.l R9D,(RSI)"},
      {{0x4C, 0x0F, 0x38, 0xF1, 0x56, 0x08}, "movbe.q 8(RSI),R10"},
      {{0x66, 0x0F, 0x38, 0xF1, 0x0E}, "movbe.w (RSI),CX"},
      {{0x41, 0x0F, 0xCC}, "bswap.l R12D"},
      {{0x0F, 0x44, 0xC2}, "cmovz.l EAX,EDX"},
      {{0x48, 0x0F, 0xB6, 0xC1}, "movzx.q RAX,CL"},
      {{0x66, 0x48, 0x0F, 0x6E, 0xC8}, "movd.q XMM1,RAX"},
      {{0x66, 0x0F, 0x7E, 0xDA}, "movd.l EDX,XMM3"},
      {{0x48, 0x63, 0xC1}, "movsxd.q RAX,ECX"},
      {{0x48, 0x99}, "cqo "},
      {{0xC3}, "ret.q "},
      {{0xF3, 0x90}, "pause "},
      {{0x41, 0x54}, "push.q R12"},
      {{0xF7, 0xF9}, "idiv.l ECX"},
      {{0x0F, 0xAE, 0x10}, "ldmxscr (RAX)"},
      {{0x48, 0x0F, 0xC7, 0x0E}, "cmpxch16b (RSI)"},
  };
  for (const TextCase& c : cases) {
    const Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.length, c.bytes.size()) << c.text;
  }
}

TEST(X86Dis, RelativeTargetsCountFromTheNextInstruction) {
  std::vector<uint8_t> code = {0xEB, 0xFE};  // jmp to itself
  const uint64_t base = reinterpret_cast<uint64_t>(code.data());
  char expected[64];
  std::snprintf(expected, sizeof expected, "jmp 0x%llx", static_cast<unsigned long long>(base));
  EXPECT_EQ(Decode(code).text, expected);
  code = {0x0F, 0x85, 0x10, 0x00, 0x00, 0x00};  // jnz +16 after the 6 bytes
  std::snprintf(expected, sizeof expected, "jnz 0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uint64_t>(code.data()) + 6 + 16));
  EXPECT_EQ(Decode(code).text, expected);
}

// The SSE forms the translators emit have no text, but every byte of them
// is consumed, so the next instruction decodes.
TEST(X86Dis, UntextedFormsAreSteppedOverWhole) {
  const std::vector<std::vector<uint8_t>> forms = {
      {0xF3, 0x44, 0x0F, 0x6F, 0x83, 0x30, 0x00, 0x00, 0x00},  // movdqu xmm8,[rbx+0x30]
      {0xF3, 0x0F, 0x7F, 0x93, 0xF0, 0x07, 0x00, 0x00},        // movdqu [rbx+0x7f0],xmm2
      {0x66, 0x41, 0x0F, 0x70, 0xC7, 0x1B},                    // pshufd xmm0,xmm15,0x1b
      {0x66, 0x0F, 0x73, 0xDA, 0x04},                          // psrldq xmm2,4
      {0x66, 0x0F, 0x73, 0xFD, 0x0C},                          // pslldq xmm5,12
      {0x66, 0x0F, 0x66, 0xC1},                                // pcmpgtd
      {0x66, 0x0F, 0x74, 0xC1},                                // pcmpeqb
      {0x66, 0x0F, 0xFE, 0xC1},                                // paddd
      {0x66, 0x0F, 0xDB, 0xC1},                                // pand
      {0x66, 0x0F, 0xDF, 0xC1},                                // pandn
      {0x66, 0x44, 0x0F, 0xEB, 0xC1},                          // por
      {0x0F, 0x58, 0xC1},                                      // addps
  };
  for (const auto& form : forms) {
    std::vector<uint8_t> code = form;
    code.push_back(0xC3);
    X86Dis d;
    const uint64_t start = reinterpret_cast<uint64_t>(code.data());
    x86dis_init(&d, start, start + code.size());
    x86dis_insn(&d);
    EXPECT_STREQ(d.text.chars, "") << std::hex << int(form[form.size() > 2 ? 2 : 1]);
    EXPECT_EQ(d.pc - start, form.size());
    x86dis_reset(&d);
    x86dis_insn(&d);
    EXPECT_STREQ(d.text.chars, "ret.q ");
    x86dis_free(&d);
  }
}

TEST(X86Dis, NothingAtOrPastTheRangeEndIsRead) {
  // mov rax, imm64 cut after four bytes; the byte after the range must not
  // show in the byte list.
  const std::vector<uint8_t> code = {0x48, 0xB8, 0x11, 0x22, 0x33, 0x44};
  X86Dis d;
  const uint64_t start = reinterpret_cast<uint64_t>(code.data());
  x86dis_init(&d, start, start + 4);
  x86dis_insn(&d);
  EXPECT_STREQ(d.text.chars, "");
  EXPECT_STREQ(d.bytes.chars, "48 b8 11 22 ");
  EXPECT_EQ(d.pc, start + 4);
  x86dis_free(&d);
}

TEST(X86Dis, UnknownOpcodeResumesAtTheNextByte) {
  const std::vector<uint8_t> code = {0x06, 0xC3};
  X86Dis d;
  const uint64_t start = reinterpret_cast<uint64_t>(code.data());
  x86dis_init(&d, start, start + code.size());
  x86dis_insn(&d);
  EXPECT_STREQ(d.text.chars, "");
  EXPECT_EQ(d.pc, start + 1);
  x86dis_free(&d);
}

TEST(X86Dis, DumpLinesUnderTurbox) {
  const std::vector<uint8_t> code = {0x48, 0x8B, 0xDF, 0xC3};
  const uint64_t start = reinterpret_cast<uint64_t>(code.data());
  pell_test::MessageCapture capture;
  {
    x86dis_range(start, start + code.size());
    EXPECT_TRUE(capture.debug_texts("TURBOX").empty());  // flag off: nothing
    pell_test::DebugFlagsOn on({DEBUG_TURBOX});
    x86dis_range(start, start + code.size());
  }
  const std::vector<std::string> lines = capture.debug_texts("TURBOX");
  ASSERT_EQ(lines.size(), 2u);
  char first[128], second[128];
  std::snprintf(first, sizeof first, "    %16llx : %-30s ; %s", static_cast<unsigned long long>(start), "mov.q RBX,RDI",
                "48 8b df ");
  std::snprintf(second, sizeof second, "    %16llx : %-30s ; %s", static_cast<unsigned long long>(start + 3), "ret.q ",
                "c3 ");
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], second);
}

// objdump's instruction starts of a raw x86-64 file.
// (With `zeroes`, runs of zero bytes are read as instructions too.)
std::vector<uint64_t> Objdump_Starts(const std::string& objdump, const std::string& path, const outside_tools::ScratchDir& dir,
                                     bool zeroes = false) {
  namespace ot = outside_tools;
  std::vector<uint64_t> starts;
  const std::string listing = path + ".objdump";
  std::vector<std::string> argv = {objdump, "-D", "-b", "binary", "-mi386:x86-64", "--insn-width=16", path};
  if (zeroes) argv.insert(argv.begin() + 1, "-z");
  if (ot::Run(argv, listing, path + ".err") != 0) return starts;
  std::istringstream in(ot::ReadFile(listing));
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon) continue;
    starts.push_back(std::stoull(line.substr(0, colon), nullptr, 16));
  }
  return starts;
}

TEST(X86Dis, BoundariesAgreeWithBinutilsOverEmittedCode) {
  namespace ot = outside_tools;
  const std::string objdump = ot::FindTool("objdump");
  if (objdump.empty()) GTEST_SKIP() << "objdump is not installed";
  std::vector<uint8_t> code(65536);
  CodeSink s;
  sink_init(&s, code.data(), code.size());
  for (int r = 0; r < 16; ++r) {
    x86_mov_imm64(&s, r, 0x1122334455667788ull);
    for (bool wide : {false, true}) {
      x86_mov_imm32(&s, r, 0x80000001u, wide);
      x86_add_imm32(&s, r, 4, wide);
      x86_and_imm32(&s, r, 0xFFF, wide);
      x86_shl_imm8(&s, r, 3, wide);
      x86_movd_to_xmm(&s, r, 15 - r, wide);
      x86_movd_from_xmm(&s, 15 - r, r, wide);
      for (int base = 0; base < 16; ++base) {
        x86_insn load = x86_insn_mem(0x8B, r, base, 0x100 * base - 8, wide);
        x86_emit(&load, &s);
        x86_insn store = x86_insn_mem(0x89, base, r, -4, wide);
        x86_emit(&store, &s);
      }
    }
    x86_push(&s, r);
    x86_pop(&s, r);
    x86_psrldq(&s, r, 4);
    x86_pslldq(&s, r, 8);
    x86_por(&s, r, 15 - r);
    x86_pshufd(&s, r, 15 - r, 0x1B);
    spu_load_reg_into(&s, r, 7);
    spu_store_reg(&s, 100, r);
    spu_reg_store_hi64(&s, 3, r);
    spu_reg_store_lo64(&s, 3, r);
    spu_ls_load64(&s, r, 15 - r);
    spu_ls_store64(&s, r, 15 - r);
    if (r != X86_RAX) x86_jmp_reg(&s, r);
  }
  x86_jmp_to(&s, reinterpret_cast<uint64_t>(code.data()));
  x86_ret(&s);
  const uint64_t start = reinterpret_cast<uint64_t>(code.data());
  const uint64_t length = sink_pos(&s) - start;

  ot::ScratchDir dir("x86_dis");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("code.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(code.data(), 1, length, f), length);
  std::fclose(f);
  const std::vector<uint64_t> theirs = Objdump_Starts(objdump, path, dir);
  ASSERT_GT(theirs.size(), 100u);

  std::vector<uint64_t> ours;
  X86Dis d;
  x86dis_init(&d, start, start + length);
  while (d.pc < d.end) {
    ours.push_back(d.pc - start);
    x86dis_insn(&d);
    x86dis_reset(&d);
  }
  x86dis_free(&d);
  for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) ASSERT_EQ(ours[i], theirs[i]) << "instruction " << i;
  EXPECT_EQ(ours.size(), theirs.size());
}

// The code the runtime itself builds, the trampoline page (entries, exit
// paths, lookups, chains, immediate exits), holds nothing objdump cannot
// read, and its instruction starts are ours.
TEST(X86Dis, TheTrampolineReadsAsBinutilsReadsIt) {
  namespace ot = outside_tools;
  const std::string objdump = ot::FindTool("objdump");
  if (objdump.empty()) GTEST_SKIP() << "objdump is not installed";
  pell_test::MachineRig rig("dis", {});  // the simulator's start-up builds the trampoline
  const uint64_t trampoline = jit_trampoline(JIT_ENTRY32);
  ASSERT_NE(trampoline, 0u);
  struct Range {
    const char* name;
    uint64_t start, end;
  };
  const Range ranges[] = {
      {"the trampoline page", trampoline & ~0xFFFull, (trampoline & ~0xFFFull) + 4096},
  };
  ot::ScratchDir dir("x86_dis_runtime");
  ASSERT_TRUE(dir.ok());
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file("runtime" + std::to_string(&r - ranges) + ".bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const size_t length = r.end - r.start;
    ASSERT_EQ(std::fwrite(reinterpret_cast<const void*>(r.start), 1, length, f), length);
    std::fclose(f);
    const std::vector<uint64_t> theirs = Objdump_Starts(objdump, path, dir, true);
    ASSERT_GT(theirs.size(), 20u);
    EXPECT_EQ(ot::ReadFile(path + ".objdump").find("(bad)"), std::string::npos);
    std::vector<uint64_t> ours;
    X86Dis d;
    x86dis_init(&d, r.start, r.end);
    while (d.pc < d.end) {
      ours.push_back(d.pc - r.start);
      x86dis_insn(&d);
      x86dis_reset(&d);
    }
    x86dis_free(&d);
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) ASSERT_EQ(ours[i], theirs[i]) << "instruction " << i;
    EXPECT_EQ(ours.size(), theirs.size());
  }
}

}  // namespace
