// The disassembler on the words of its example table, built from the
// descriptor table's opcodes and the fields' bit positions, and the
// register formatters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/utils/guest_endian.h"
#include "tests/unit/spu/spu_rig.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_disasm.h"

namespace {

// Looks the row up by name, so the cases need no opcode numbers. An unknown name records a failure
// and returns 0, which is the opcode of stop, so the test goes on but cannot pass.
uint32_t Opcode(const char* mnemonic) {
  for (const SPU_InsnDesc* d = SPU_DescTable(); d->mnemonic[0]; ++d)
    if (std::strcmp(d->mnemonic, mnemonic) == 0) return d->opcode;
  ADD_FAILURE() << "no row " << mnemonic;
  return 0;
}

// The register helpers do not mask. A number above 127 would spill into the next field.
constexpr uint32_t RT(uint32_t r) { return r; }
constexpr uint32_t RA(uint32_t r) { return r << 7; }
constexpr uint32_t RB(uint32_t r) { return r << 14; }
constexpr uint32_t RRR_RT(uint32_t r) { return r << 21; }
// The mask keeps a negative value's sign bits out of the opcode: -3 becomes 0x7D before it is
// shifted into place.
constexpr uint32_t I7(int32_t v) { return (static_cast<uint32_t>(v) & 0x7F) << 14; }
constexpr uint32_t I8(uint32_t v) { return (v & 0xFF) << 14; }
constexpr uint32_t I10(int32_t v) { return (static_cast<uint32_t>(v) & 0x3FF) << 14; }
constexpr uint32_t I16(int32_t v) { return (static_cast<uint32_t>(v) & 0xFFFF) << 7; }
constexpr uint32_t I18(int32_t v) { return (static_cast<uint32_t>(v) & 0x3FFFF) << 7; }
// The nine-bit hint offsets: hbra/hbrr keep the high two bits at 23-24,
// hbr at 14-15; the low seven at 0-6.
constexpr uint32_t HintHigh23(uint32_t v) { return (((v >> 7) & 3) << 23) | (v & 0x7F); }
// For 133 = 128 + 5 the high part is 1 and goes to bit 14, while 5 stays in the low bits. The
// disassembler must put them together again and print 4 * 133 = 532.
constexpr uint32_t HintHigh14(uint32_t v) { return (((v >> 7) & 3) << 14) | (v & 0x7F); }

// The machine's chip builds the descriptor table and its derived fields.
class SpuDisasm : public testing::Test {
 protected:
  spu_test::SpuRig rig_;
  static std::string Text(uint32_t word) {
    char buffer[SPU_TEXT_BUFFER];
    SPU_Disassemble(buffer, word);
    return buffer;
  }
};

TEST_F(SpuDisasm, ExampleTable) {
  // Expected operands are in bytes while the fields are scaled: a quadword displacement of 2
  // prints as 32, and a branch field of -2 prints as -8. Relative branches print from the current
  // address with a dot, absolute ones as a plain address. A mnemonic without operands keeps its
  // trailing space, and hgt shows its target register just when that is not 0.
  struct {
    const char* mnemonic;
    uint32_t fields;
    const char* text;
  } const cases[] = {
      {"a", RT(3) | RA(4) | RB(5), "a $3,$4,$5"},
      {"ai", RT(3) | RA(4) | I10(-1), "ai $3,$4,-1"},
      {"lqd", RT(5) | RA(1) | I10(2), "lqd $5,32($1)"},
      {"lqd", RT(5) | RA(1) | I10(-1), "lqd $5,-16($1)"},
      {"br", I16(-2), "br .-8"},
      {"bra", I16(256), "bra 1024"},
      {"brsl", RT(0) | I16(16), "brsl $0,.+64"},
      {"brasl", RT(0) | I16(256), "brasl $0,1024"},
      {"lqr", RT(3) | I16(8), "lqr $3,32"},
      {"il", RT(7) | I16(-5), "il $7,-5"},
      {"ila", RT(9) | I18(-1), "ila $9,-1"},
      {"rdch", RT(3) | RA(28), "rdch $3,$SPU_WrOutMbox"},
      {"wrch", RA(28) | RT(3), "wrch $SPU_WrOutMbox,$3"},
      {"mfspr", RT(3) | RA(5), "mfspr $3,$sp5"},
      {"mtspr", RA(5) | RT(3), "mtspr $sp5,$3"},
      {"stop", 0, "stop "},
      {"stop", 0x2000, "stop 0x2000"},
      {"sync", 1u << 20, "sync.ch "},
      {"cbd", RT(3) | RA(4) | I7(5), "cbd $3,0x5($4)"},
      {"cflts", RT(3) | RA(4) | I8(32), "cflts $3,$4,0x20"},
      {"fma", RRR_RT(3) | RA(4) | RB(5) | RT(6), "fma $3,$4,$5,$6"},
      {"hgt", RA(4) | RB(5), "hgt $4,$5"},
      {"hgt", RT(2) | RA(4) | RB(5), "hgt $2,$4,$5"},
      {"heqi", RA(4) | I10(3), "heqi $4,3"},
      {"fscrwr", RA(4), "fscrwr $4"},
      {"fscrrd", RT(3), "fscrrd $3"},
      {"nop", RT(5), "nop $5"},
      {"rotqbii", RT(3) | RA(4) | I7(-3), "rotqbii $3,$4,-3"},
      {"bi", 1u << 18, "bi.ei "},
      {"bi", 3u << 18, "bi.illegal "},
      {"hbra", HintHigh23(0x1FF) | I16(16), "hbra -4,64"},
      {"hbrr", HintHigh23(130) | I16(-4), "hbrr 520,-16"},
      {"hbr", RA(4) | HintHigh14(133), "hbr 532,$4"},
      {"hbr", (1u << 20) | RA(4) | HintHigh14(3), "hbr.p 12,$4"},
      // Register fields of the forms without a layout print when set.
      {"bi", RA(5), "bi $5"},
      {"bi", 0, "bi "},
      {"bisl", RT(0) | RA(3), "bisl $0,$3"},
      {"iret", 0, "iret "},
      {"orx", 0, "orx "},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(Opcode(c.mnemonic) | c.fields), c.text) << c.mnemonic;
  EXPECT_EQ(Text(0x00800000), "illegal ");
  // The same instruction as in the table, given as a finished word. 0x34008085 holds 5 in the low
  // seven bits, 1 in the next seven and 2 in the immediate, which checks the helpers' bit
  // positions as well.
  EXPECT_EQ(Text(0x34008085), "lqd $5,32($1)");
}

TEST_F(SpuDisasm, Formatters) {
  uint8_t bytes[16];
  char buffer[SPU_TEXT_BUFFER];
  // Ascending bytes make any swap in the printed order visible.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
  SPU_FormatQuadword(buffer, bytes);
  EXPECT_STREQ(buffer, "0x000102030405060708090A0B0C0D0E0F");
  // Exponent 255 is an ordinary number here: 0x7F800000 prints as 2 to the power 128 and
  // 0x7FFFFFFF as nearly twice that, not as infinity or NaN. Denormals print as zero but keep
  // their sign, so 0x80000001 gives "-0".
  struct {
    uint32_t w[4];
    const char* text;
  } const singles[] = {
      {{0x3F800000, 0x7F800000, 0x00000001, 0x80000001}, "1 3.40282e+38 0 -0"},
      {{0x7FFFFFFF, 0x7F800001, 0xFF7FFFFF, 0x00800000}, "6.80565e+38 3.40282e+38 -3.40282e+38 1.17549e-38"},
  };
  for (const auto& s : singles) {
    for (int i = 0; i < 4; ++i) guest::st32(bytes + 4 * i, s.w[i]);
    SPU_FormatSingles(buffer, bytes);
    EXPECT_STREQ(buffer, s.text);
  }
  // The doubles are 1.0 and negative zero, whose sign must be printed.
  guest::st64(bytes, 0x3FF0000000000000ull);
  guest::st64(bytes + 8, 0x8000000000000000ull);
  SPU_FormatDoubles(buffer, bytes);
  EXPECT_STREQ(buffer, "1 -0");
}

}  // namespace
