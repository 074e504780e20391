// The x86-64 encoder: each emitter's bytes, and what binutils' disassembler
// reads from them, for the register numbers where the REX bits, the short
// forms and the rsp/rbp/r12/r13 operand rules change the encoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/turbo/code_sink.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/x86_encoder.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"

namespace {

// Each row serves two tests: one compares the emitted bytes with `bytes`, the other compares a
// disassembly with `objdump`. A row whose emitter writes several instructions lists one text for
// each, in order, because the instruction after the last text must begin the next row. The load
// through rsi, for example, is a three-byte mov followed by a three-byte bswap and so has two
// texts.
struct EmitCase {
  const char* what;
  std::function<void(CodeSink*)> emit;
  // Compared as a string, so the digits must be lowercase as Hex prints them. Immediates and
  // displacements are stored low byte first: 0x400 appears as 00040000.
  const char* bytes;                 // hex, no spaces
  // Matched exactly after Squeeze, so a mnemonic and its operands are separated by one space here,
  // whatever padding objdump uses.
  std::vector<const char*> objdump;  // instruction texts, operands as objdump prints them
};

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  // Two digits and the terminating NUL that snprintf writes.
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// clang-format off
const std::vector<EmitCase>& Cases() {
  // Built once, on the first call. The disassembly test walks this list twice and pairs the walks
  // by index, so both must see the same rows in the same order.
  static const std::vector<EmitCase> cases = {
    {"mov imm64 rax", [](CodeSink* s) { x86_mov_imm64(s, X86_RAX, 0x123456789abcdef0ull); },
     "48b8f0debc9a78563412", {"movabs $0x123456789abcdef0,%rax"}},
    {"mov imm64 r15", [](CodeSink* s) { x86_mov_imm64(s, X86_R15, 1); },
     "49bf0100000000000000", {"movabs $0x1,%r15"}},
    {"mov imm32 ecx", [](CodeSink* s) { x86_mov_imm32(s, X86_RCX, 0x80000000u, false); },
     "b900000080", {"mov $0x80000000,%ecx"}},
    {"mov imm32 r9d", [](CodeSink* s) { x86_mov_imm32(s, X86_R9, 7, false); },
     "41b907000000", {"mov $0x7,%r9d"}},
    {"mov imm32 sign-extended rdx", [](CodeSink* s) { x86_mov_imm32(s, X86_RDX, 0xFFFFFFFFu, true); },
     "48c7c2ffffffff", {"mov $0xffffffffffffffff,%rdx"}},
    {"mov imm32 sign-extended r12", [](CodeSink* s) { x86_mov_imm32(s, X86_R12, 5, true); },
     "49c7c405000000", {"mov $0x5,%r12"}},
    {"add eax short form", [](CodeSink* s) { x86_add_imm32(s, X86_RAX, 0x400, false); },
     "0500040000", {"add $0x400,%eax"}},
    {"add rax short form", [](CodeSink* s) { x86_add_imm32(s, X86_RAX, 0x400, true); },
     "480500040000", {"add $0x400,%rax"}},
    {"add esi", [](CodeSink* s) { x86_add_imm32(s, X86_RSI, 0x400, false); },
     "81c600040000", {"add $0x400,%esi"}},
    {"add eax of a byte", [](CodeSink* s) { x86_add_imm32(s, X86_RAX, 4, false); }, "83c004", {"add $0x4,%eax"}},
    {"add r8 of a byte", [](CodeSink* s) { x86_add_imm32(s, X86_R8, 0xFFFFFFFFu, true); },
     "4983c0ff", {"add $0xffffffffffffffff,%r8"}},
    {"add r8 of the last byte", [](CodeSink* s) { x86_add_imm32(s, X86_R8, 0x7F, true); },
     "4983c07f", {"add $0x7f,%r8"}},
    {"add r8 past a byte", [](CodeSink* s) { x86_add_imm32(s, X86_R8, 0x80, true); },
     "4981c080000000", {"add $0x80,%r8"}},
    {"add rbp below a byte", [](CodeSink* s) { x86_add_imm32(s, X86_RBP, 0xFFFFFF7Fu, true); },
     "4881c57fffffff", {"add $0xffffffffffffff7f,%rbp"}},
    {"and edi", [](CodeSink* s) { x86_and_imm32(s, X86_RDI, 0xFFF, false); },
     "81e7ff0f0000", {"and $0xfff,%edi"}},
    {"and r13", [](CodeSink* s) { x86_and_imm32(s, X86_R13, 0xFFFFF000u, true); },
     "4981e500f0ffff", {"and $0xfffffffffffff000,%r13"}},
    {"shl ebx", [](CodeSink* s) { x86_shl_imm8(s, X86_RBX, 3, false); },
     "c1e303", {"shl $0x3,%ebx"}},
    {"shl r11", [](CodeSink* s) { x86_shl_imm8(s, X86_R11, 12, true); },
     "49c1e30c", {"shl $0xc,%r11"}},
    {"push rbp", [](CodeSink* s) { x86_push(s, X86_RBP); }, "55", {"push %rbp"}},
    {"push r14", [](CodeSink* s) { x86_push(s, X86_R14); }, "4156", {"push %r14"}},
    {"pop rbx", [](CodeSink* s) { x86_pop(s, X86_RBX); }, "5b", {"pop %rbx"}},
    {"pop r15", [](CodeSink* s) { x86_pop(s, X86_R15); }, "415f", {"pop %r15"}},
    {"movd xmm1, eax", [](CodeSink* s) { x86_movd_to_xmm(s, 1, X86_RAX, false); },
     "660f6ec8", {"movd %eax,%xmm1"}},
    {"movq xmm9, r10", [](CodeSink* s) { x86_movd_to_xmm(s, 9, X86_R10, true); },
     "664d0f6eca", {"movq %r10,%xmm9"}},
    {"movd edx, xmm3", [](CodeSink* s) { x86_movd_from_xmm(s, X86_RDX, 3, false); },
     "660f7eda", {"movd %xmm3,%edx"}},
    {"movq r12, xmm8", [](CodeSink* s) { x86_movd_from_xmm(s, X86_R12, 8, true); },
     "664d0f7ec4", {"movq %xmm8,%r12"}},
    {"psrldq xmm2", [](CodeSink* s) { x86_psrldq(s, 2, 4); }, "660f73da04", {"psrldq $0x4,%xmm2"}},
    {"psrldq xmm12", [](CodeSink* s) { x86_psrldq(s, 12, 8); }, "66410f73dc08", {"psrldq $0x8,%xmm12"}},
    {"pslldq xmm5", [](CodeSink* s) { x86_pslldq(s, 5, 12); }, "660f73fd0c", {"pslldq $0xc,%xmm5"}},
    {"por xmm8, xmm1", [](CodeSink* s) { x86_por(s, 8, 1); }, "66440febc1", {"por %xmm1,%xmm8"}},
    {"pshufd xmm0, xmm15", [](CodeSink* s) { x86_pshufd(s, 0, 15, 0x1B); },
     "66410f70c71b", {"pshufd $0x1b,%xmm15,%xmm0"}},
    {"movdqu xmm8, spu register 3", [](CodeSink* s) { spu_load_reg_into(s, 8, 3); },
     "f3440f6f8330000000", {"movdqu 0x30(%rbx),%xmm8"}},
    {"movdqu spu register 127, xmm2", [](CodeSink* s) { spu_store_reg(s, 127, 2); },
     "f30f7f93f0070000", {"movdqu %xmm2,0x7f0(%rbx)"}},
    {"store high half", [](CodeSink* s) { spu_reg_store_hi64(s, 2, X86_R9); },
     "4c898b28000000", {"mov %r9,0x28(%rbx)"}},
    {"store low half", [](CodeSink* s) { spu_reg_store_lo64(s, 2, X86_RAX); },
     "48898320000000", {"mov %rax,0x20(%rbx)"}},
    {"local-store load through rsi", [](CodeSink* s) { spu_ls_load64(s, X86_RAX, X86_RSI); },
     "488b06480fc8", {"mov (%rsi),%rax", "bswap %rax"}},
    {"local-store load through r13", [](CodeSink* s) { spu_ls_load64(s, X86_RCX, X86_R13); },
     "498b4d00480fc9", {"mov 0x0(%r13),%rcx", "bswap %rcx"}},
    {"local-store load through rbp", [](CodeSink* s) { spu_ls_load64(s, X86_R8, X86_RBP); },
     "4c8b4500490fc8", {"mov 0x0(%rbp),%r8", "bswap %r8"}},
    {"local-store store through r12", [](CodeSink* s) { spu_ls_store64(s, X86_R12, X86_RDX); },
     "480fca4989542400", {"bswap %rdx", "mov %rdx,0x0(%r12)"}},
    {"local-store store through rsp", [](CodeSink* s) { spu_ls_store64(s, X86_RSP, X86_R11); },
     "490fcb4c895c2400", {"bswap %r11", "mov %r11,0x0(%rsp)"}},
    {"[r12 + disp32] gets the SIB byte", [](CodeSink* s) {
       // The low three bits of r12 are 100, like those of rsp, and in the ModRM byte that value
       // means a SIB byte follows. Hence the 24 after ModRM 84, ahead of the displacement.
       x86_insn i = x86_insn_mem(0x8B, X86_RAX, X86_R12, 0x100, true); x86_emit(&i, s); },
     "498b842400010000", {"mov 0x100(%r12),%rax"}},
    {"[rsp + disp32] gets the SIB byte", [](CodeSink* s) {
       // Opcode 0x89 stores, so r8 is the source. The operand is 32 bits wide, yet a REX byte (44)
       // is still needed to reach r8. The displacement -8 is written in four bytes, f8ffffff.
       x86_insn i = x86_insn_mem(0x89, X86_R8, X86_RSP, -8, false); x86_emit(&i, s); },
     "44898424f8ffffff", {"mov %r8d,-0x8(%rsp)"}},
    {"[rbx + disp32] 32-bit load", [](CodeSink* s) {
       // rbx as a base needs no SIB byte, so the displacement follows ModRM 83 directly.
       x86_insn i = x86_insn_mem(0x8B, X86_R8, X86_RBX, 256, false); x86_emit(&i, s); },
     "448b8300010000", {"mov 0x100(%rbx),%r8d"}},
    {"xmm of 8 or more in reg, r8 and up in rm", [](CodeSink* s) {
       // The 0x66 goes out before x86_emit because a REX byte must stand immediately before the
       // opcode: 66, then REX 45, then 0f 6e. REX 45 carries the high bits of both xmm9 and r13.
       x86_insn i = x86_insn_rr(0x6E, 9, X86_R13, false, true); sink_emit1(s, 0x66); x86_emit(&i, s); },
     "66450f6ecd", {"movd %r13d,%xmm9"}},
    {"the same with W", [](CodeSink* s) {
       // Setting W turns REX 45 into 4d, which makes the move 64 bits wide.
       x86_insn i = x86_insn_rr(0x6E, 9, X86_R13, true, true); sink_emit1(s, 0x66); x86_emit(&i, s); },
     "664d0f6ecd", {"movq %r13,%xmm9"}},
    {"mov r, r", [](CodeSink* s) { x86_insn i = x86_insn_rr(0x8B, X86_RBX, X86_RDI, true); x86_emit(&i, s); },
     "488bdf", {"mov %rdi,%rbx"}},
    {"cmove", [](CodeSink* s) { x86_insn i = x86_insn_rr(0x44, X86_RAX, X86_R10, false, true); x86_emit(&i, s); },
     "410f44c2", {"cmove %r10d,%eax"}},
    {"jmp r9", [](CodeSink* s) { x86_jmp_reg(s, X86_R9); }, "41ffe1", {"jmp *%r9"}},
    {"jmp rax", [](CodeSink* s) { x86_jmp_reg(s, X86_RAX); }, "ffe0", {"jmp *%rax"}},
    {"ret", [](CodeSink* s) { x86_ret(s); }, "c3", {"ret"}},
    // A sum into a third register, through a SIB byte.
    {"lea of two extended registers", [](CodeSink* s) { jitx::Lea_Sum(s, X86_R8, X86_R15, X86_R11); },
     "4f8d041f", {"lea (%r15,%r11,1),%r8"}},
    {"lea off rbp", [](CodeSink* s) { jitx::Lea_Sum(s, X86_RAX, X86_RBP, X86_RCX); },
     "488d440d00", {"lea 0x0(%rbp,%rcx,1),%rax"}},
    {"lea off r13", [](CodeSink* s) { jitx::Lea_Sum(s, X86_RCX, X86_R13, X86_RAX); },
     "498d4c0500", {"lea 0x0(%r13,%rax,1),%rcx"}},
    {"lea of rsp, which is never an index", [](CodeSink* s) { jitx::Lea_Sum(s, X86_RDX, X86_R13, X86_RSP); },
     "4a8d142c", {"lea (%rsp,%r13,1),%rdx"}},
  };
  return cases;
}
// clang-format on

TEST(X86Encoder, EmittersWriteTheirEncodings) {
  for (const EmitCase& c : Cases()) {
    // A fresh buffer and sink for each row keep a wrong length in one row from disturbing the
    // next. The longest row is ten bytes.
    uint8_t buffer[64] = {};
    CodeSink sink;
    sink_init(&sink, buffer, sizeof buffer);
    c.emit(&sink);
    // sink_pos gives an address, so subtracting the buffer's start gives the length. Hex covers
    // what was actually written, so a missing or extra byte fails the comparison too.
    EXPECT_EQ(Hex(buffer, sink_pos(&sink) - reinterpret_cast<uint64_t>(buffer)), c.bytes) << c.what;
  }
}

// Near a full code buffer an instruction writes only its own bytes, all of
// them where they fit, and those that fit where they do not.
TEST(X86Encoder, AnInstructionNearTheBufferEndWritesNothingPastIt) {
  const x86_insn mov = x86_insn_mem(0x8B, X86_RAX, X86_R12, 0x100, true);  // eight bytes
  // Eight is the exact fit and seven is one byte short; the larger sizes leave room to spare.
  for (uint32_t size : {16u, 12u, 11u, 8u, 7u}) {
    uint8_t buffer[16];
    // 0xEE does not occur in the instruction's encoding, so a byte still holding it was not
    // written.
    std::memset(buffer, 0xEE, sizeof buffer);
    CodeSink sink;
    // The sink is told `size` while the array stays at 16 bytes, so a write past the limit lands
    // inside the array, where the loop below can see it.
    sink_init(&sink, buffer, size);
    pell_test::MessageCapture capture;
    x86_emit(&mov, &sink);
    const uint32_t written = size < 8 ? size : 8;
    // Two digits stand for one byte: at size 7 the first 14 digits are compared, 498b8424000100.
    EXPECT_EQ(Hex(buffer, written), std::string("498b842400010000").substr(0, 2 * written)) << size;
    for (uint32_t i = written; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xEE) << size << " byte " << i;
    // The position stops at the limit as well: at size 7 it is buffer + 7, not buffer + 8.
    EXPECT_EQ(sink_pos(&sink), reinterpret_cast<uint64_t>(buffer) + written) << size;
    EXPECT_EQ(capture.count(MSG_KIND_FATAL_ERROR), size < 8 ? 1u : 0u) << size;
  }
}

TEST(X86Encoder, JumpsReachNearTargetsDirectlyAndFarOnesThroughRax) {
  uint8_t buffer[32] = {};
  CodeSink sink;
  sink_init(&sink, buffer, sizeof buffer);
  const uint64_t base = reinterpret_cast<uint64_t>(buffer);
  // The displacement counts from the end of the five-byte jump, so a target of base + 5 gives 0.
  x86_jmp_to(&sink, base + 5);  // to the next instruction: displacement 0
  // This jump fills bytes 5 to 9 and ends at 10, so reaching 0 takes -10, stored as f6ffffff.
  x86_jmp_to(&sink, base);      // back to the first: -10
  EXPECT_EQ(Hex(buffer, 10), "e900000000e9f6ffffff");
  // 4 GiB away is beyond a signed 32-bit displacement. The long form loads the address into rax
  // and jumps through it, so it overwrites rax. The code is only inspected, never run.
  const uint64_t far = base + 0x100000000ull;
  x86_jmp_to(&sink, far);
  uint64_t imm = 0;
  // The immediate starts at 12, after ten bytes of near jumps and the two opcode bytes 48 b8. Each
  // byte is widened to 64 bits before the shift, which goes up to 56.
  for (int i = 0; i < 8; ++i) imm |= uint64_t{buffer[12 + i]} << (8 * i);
  EXPECT_EQ(Hex(buffer + 10, 2), "48b8");
  EXPECT_EQ(imm, far);
  EXPECT_EQ(Hex(buffer + 20, 2), "ffe0");
}

TEST(X86Encoder, XmmTemporariesAreEightToFifteen) {
  pell_test::MessageCapture capture;
  // The allocator's state outlives a call and belongs to no sink, so the test must start from a
  // reset to get 8 first.
  spu_xmm_reset();
  for (int expected = 8; expected <= 15; ++expected) EXPECT_EQ(spu_xmm_alloc(), expected);
  EXPECT_EQ(capture.count(MSG_KIND_FATAL_ERROR), 0u);
  // The ninth request, with all eight registers taken. Its return value is not checked, only the
  // message.
  spu_xmm_alloc();
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "no XMM registers available"));
  spu_xmm_reset();
  EXPECT_EQ(spu_xmm_alloc(), 8);
}

// Turns each run of spaces and tabs into one space and drops those at either end. A blank is only
// remembered, and written when another character follows, so "ret   " becomes "ret".
std::string Squeeze(const std::string& text) {
  std::string out;
  bool space = false;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += ch;
  }
  return out;
}

// objdump's instructions of a raw x86-64 file: offset -> text.
std::map<uint64_t, std::string> Disassemble(const std::string& objdump, const std::string& path,
                                            const std::string& scratch) {
  namespace ot = outside_tools;
  // Stays empty when objdump fails, which the caller checks before using the listing.
  std::map<uint64_t, std::string> out;
  const std::string listing = scratch + "/objdump.out";
  // A raw binary has no header to name its architecture, so -m must. An x86 instruction is at most
  // 15 bytes, so a width of 16 keeps each on one line with its text.
  if (ot::Run({objdump, "-D", "-b", "binary", "-mi386:x86-64", "--insn-width=16", path}, listing,
              scratch + "/objdump.err") != 0)
    return out;
  std::istringstream in(ot::ReadFile(listing));
  for (std::string line; std::getline(in, line);) {
    // An instruction line is an offset, a colon and tab, the hex bytes, another tab and the text.
    // Headings and lines without both separators are skipped.
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    const size_t tab = line.find('\t', colon + 2);
    if (tab == std::string::npos) continue;
    out[std::stoull(line.substr(0, colon), nullptr, 16)] = Squeeze(line.substr(tab + 1));
  }
  return out;
}

// All rows are disassembled as one stream, so an instruction that objdump reads as longer or
// shorter than intended also shows up as a wrong boundary.
TEST(X86Encoder, BinutilsReadsTheIntendedInstructions) {
  namespace ot = outside_tools;
  const std::string objdump = ot::FindTool("objdump");
  if (objdump.empty()) GTEST_SKIP() << "objdump is not installed";
  ot::ScratchDir dir("x86_encoder");
  ASSERT_TRUE(dir.ok());
  std::vector<uint8_t> code(4096);
  CodeSink sink;
  sink_init(&sink, code.data(), code.size());
  std::vector<uint64_t> starts;
  for (const EmitCase& c : Cases()) {
    // Taken before the row is emitted, as an offset into the file, which is also the key of the
    // listing.
    starts.push_back(sink_pos(&sink) - reinterpret_cast<uint64_t>(code.data()));
    c.emit(&sink);
  }
  const uint64_t length = sink_pos(&sink) - reinterpret_cast<uint64_t>(code.data());
  const std::string path = dir.file("code.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(code.data(), 1, length, f), length);
  // Closing flushes the buffered bytes, so objdump reads the whole file.
  std::fclose(f);
  const std::map<uint64_t, std::string> listing = Disassemble(objdump, path, dir.file(""));
  ASSERT_FALSE(listing.empty());
  for (const auto& [offset, text] : listing) EXPECT_EQ(text.find("(bad)"), std::string::npos) << offset;
  size_t index = 0;
  for (const EmitCase& c : Cases()) {
    auto at = listing.find(starts[index]);
    for (const char* expected : c.objdump) {
      // Also stops a row with more texts than instructions left from reading past the end of the
      // listing.
      ASSERT_NE(at, listing.end()) << c.what << ": no instruction at its start";
      EXPECT_EQ(at->second, expected) << c.what;
      ++at;
    }
    // The last row has no successor, so its end is the length of the code.
    const uint64_t next = index + 1 < starts.size() ? starts[index + 1] : length;
    // After the last row's final instruction the listing is used up and there is no offset to
    // compare. For the first row, a ten-byte movabs at 0, the next instruction must be at 10.
    if (at != listing.end()) {
      EXPECT_EQ(at->first, next) << c.what << ": instruction boundary";
    }
    ++index;
  }
}

}  // namespace
