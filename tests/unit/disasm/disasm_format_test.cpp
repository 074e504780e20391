// The disassembler's own text, byte for byte: the fixed rewrites, the
// number formats, the branch printers and the forms objdump cannot read
// (the simulator's own instructions), on a thread of a real machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/processor/core/decode/disassembler.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

// Pins the disassembler's text exactly, padding and trailing blanks included, by feeding it single
// instruction words. Text builds a decode record on the rig's thread, sets its word and returns
// what Disassemble_Instruction writes, so the result depends on the word, the 64-bit flag and the
// processor options set beforehand. The DisasmHelpers tests call the formatters directly or use a
// record without a thread.
class DisasmFormat : public ::testing::Test {
 protected:
  std::string Text(uint32_t word, int is_64bit = 0) {
    IOPDesc record;
    IOPDesc_Init(&record, rig_.thread());
    // The record still carries the nop's decode data from IOPDesc_Init, so only the word tells the
    // disassembler what to print.
    record.word = word;
    char text[DISASSEMBLY_MAX];
    // Filling the buffer with 'x' makes a missing terminator visible: the returned string would
    // run on into the filler.
    std::memset(text, 'x', sizeof text);
    Disassemble_Instruction(text, &record, is_64bit);
    return text;
  }
  void Option(ProcessorOptionIndex option, uint32_t on) { rig_.cpu()->options[option] = on; }

  loop_test::Rig rig_;
};

struct Case {
  uint32_t word;
  const char* text;
};

TEST_F(DisasmFormat, FixedRewritesAndImmediates) {
  // Short mnemonics are padded to eight columns. Near pairs fix the edge of a rewrite: 0x60000000
  // is nop but 0x60000001 stays ori, and an or with equal sources becomes mr unless its record bit
  // is set.
  const Case cases[] = {
      {0x60000000, "nop"},                       // whatever its record says
      {0x60000001, "ori     r0,r0,1"},
      {0x38600005, "li      r3,5"},              // addi with RA 0
      {0x38600030, "li      r3,0x30"},           // 48: hex
      {0x38600032, "li      r3,50"},             // multiples of 10 stay decimal
      {0x3860FFD0, "li      r3,-48"},            // negatives stay decimal
      {0x3860001E, "li      r3,30"},
      {0x3860001F, "li      r3,0x1F"},
      {0x38640030, "addi    r3,r4,0x30"},
      {0x7C832378, "mr      r3,r4"},             // or with RS = RB
      {0x7C832B78, "or      r3,r4,r5"},
      {0x7C832379, "or.     r3,r4,r4"},          // only "or" itself becomes mr
      {0x00000000, "INVALID"},
      {0x04000000, "INVALID"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.word), c.text) << std::hex << c.word;
}

TEST_F(DisasmFormat, TemplateCodes) {
  // Trap letters come from the TO bits: 24 is 16 + 8, so < and >, and 5 is 4 + 1, so = and u>.
  // Masks count from the most significant bit: rlwinm 30 to 1 wraps over bits 30, 31, 0 and 1,
  // giving 0xC0000003. The operands of crand are bit numbers, not fields.
  const Case cases[] = {
      {0x7F032008, "tw      <>,r3,r4"},          // TO 24
      {0x7C032008, "tw      [never],r3,r4"},
      {0x7FE32008, "tw      [always],r3,r4"},
      {0x7CA32008, "tw      =u>,r3,r4"},         // TO 5
      {0x0C830005, "twi     =,r3,5"},
      {0x54832F82, "rlwinm  r3,r4,5,30,1 (0xC0000003)"},  // wrap-around mask
      {0x5483298E, "rlwinm  r3,r4,5,6,7 (0x03000000)"},
      {0x78832860, "rldicl  r3,r4,5,33,63 (0x000000007FFFFFFF)"},
      {0x78832984, "rldicr  r3,r4,5,0,6 (0xFE00000000000000)"},
      {0x7C7042A6, "mfspr   r3,SPRG0"},
      {0x7C6802A6, "mflr    r3"},
      {0x7C641AA6, "mfspr   r3,spr100"},         // no SPR of that number
      {0x7C6FF120, "mtcrf   0xFF,r3"},
      {0x7C610164, "mtmsrd  r3,1"},
      {0x7C600124, "mtmsr   r3,0"},
      {0x7F832000, "cmp     cr7,r3,r4"},
      {0x4C221A02, "crand   cr1,cr2,cr3"},
      {0x7C64299E, "isel    r3,r4,r5,crb"},      // the template's own letters
      {0x00000200, "attn    0"},
      {0x80640008, "lwz     r3,8(r4)"},
      {0xE864FFF8, "ld      r3,-8(r4)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.word), c.text) << std::hex << c.word;
}

TEST_F(DisasmFormat, LongMnemonicTakesOneBlank) {
  // vmsumubm v1,v2,v3,v4: eight characters, so one blank instead of padding.
  EXPECT_EQ(Text(0x10221924), "vmsumubm v1,v2,v3,v4");
}

TEST_F(DisasmFormat, ConditionalBranches) {
  Option(PROC_OPT_BCCTR_CAN_DECREMENT_CTR, 0);
  // BI splits into a field and a bit: in 0x41860010 it is 6 = 4 * 1 + 2, so cr1 and eq. The two
  // lowest bits of a bc word add "a" and "l" and are left out of the target, so 0x4240000B goes to
  // 8. Some forms without operands keep their padding, so trailing blanks count.
  const Case cases[] = {
      {0x4180FFF8, "blt     cr0,$-0x8"},
      {0x41860010, "beq     cr1,$+0x10"},
      {0x40800008, "bge     cr0,$+0x8"},
      {0x41800009, "bltl    cr0,$+0x8"},
      {0x4180FF02, "blta    cr0,0xFFFFFF00"},
      {0x42000008, "bdnz    $+0x8"},
      {0x4200FFF9, "bdnzl   $-0x8"},
      {0x42400008, "bdz     $+0x8"},
      {0x42400009, "bdzl    $+0x8"},
      {0x4240000B, "bdzla   0x00000008"},
      {0x40000008, "bdnzf   lt, cr0,$+0x8"},
      {0x41460009, "bdztl   eq, cr1,$+0x8"},
      {0x42800008, "b       $+0x8"},
      {0x42800009, "bl      $+0x8"},
      {0x42800000, "b       $+0x0"},
      {0x4E800020, "blr"},
      {0x4E800021, "blrl"},
      {0x4E800820, "blr"},                         // the BH hint is ignored
      {0x4D820020, "beqlr   cr0"},
      {0x4D860021, "beqlrl  cr1"},
      {0x4C000020, "bdnzflr lt, cr0"},
      {0x4D420021, "bdztlrl eq, cr0"},
      {0x4E000020, "bdnzlr  "},
      {0x4E400021, "bdzlrl  "},
      {0x4E800420, "bctr    "},
      {0x4E800421, "bctrl   "},
      {0x4D820420, "beqctr  cr0"},
      {0x4C9E0421, "bnectrl cr7"},
      {0x4C000420, "INVALID bcctr (cannot decrement ctr) (0x4C000420)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.word), c.text) << std::hex << c.word;
}

TEST_F(DisasmFormat, BcctrDecrementFormsWithTheOption) {
  Option(PROC_OPT_BCCTR_CAN_DECREMENT_CTR, 1);
  // This word is INVALID while the option is off. BO 0 decrements and branches if the lt bit is
  // clear, hence ge. These names are padded to nine columns, not eight, so bdctr takes four
  // blanks.
  EXPECT_EQ(Text(0x4C000420), "bdgectr  cr0");
  EXPECT_EQ(Text(0x4D060421), "bdeqctrl cr1");
  EXPECT_EQ(Text(0x4E000420), "bdctr    ");
  EXPECT_EQ(Text(0x4E000421), "bdctrl   ");
}

TEST_F(DisasmFormat, UnconditionalBranches) {
  // Rows that share a word show the flag widening a sign-extended absolute target from 8 to 16
  // digits. The offsets 0x1FFFFFC and -0x2000000 are the two ends of the signed 26-bit range.
  const struct {
    uint32_t word;
    int is_64bit;
    const char* text;
  } cases[] = {
      {0x48000010, 0, "b       $+0x10"},
      {0x4BFFFFFD, 0, "bl      $-0x4"},
      {0x48000102, 0, "ba      0x00000100"},
      {0x48000102, 1, "ba      0x0000000000000100"},
      {0x48001003, 0, "bla     0x00001000"},
      {0x4BFFFF02, 0, "ba      0xFFFFFF00"},          // sign-extended absolute target
      {0x4BFFFF02, 1, "ba      0xFFFFFFFFFFFFFF00"},
      {0x49FFFFFC, 0, "b       $+0x1FFFFFC"},
      {0x4A000000, 0, "b       $-0x2000000"},
      {0x4180FF02, 1, "blta    cr0,0xFFFFFFFFFFFFFF00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.word, c.is_64bit), c.text) << std::hex << c.word;
}

TEST_F(DisasmFormat, SimulatorOwnInstructions) {
  // Near misses matter here: 0x6B1 lies between two support forms but is invalid, sc prints the
  // same with bit 0x02 clear, and sync drops its L field, 3 in 0x7C6004AC.
  const Case cases[] = {
      {0x000006B0, "support"},
      {0x000006B2, "support_halt"},
      {0x000006B1, "INVALID"},
      {0x44000002, "sc"},
      {0x44000000, "sc"},
      {0x44000001, "scv"},
      {0x4C000024, "rfid"},
      {0x4C000224, "hrfid"},
      {0x7C0004AC, "sync"},
      {0x7C6004AC, "sync"},
      {0x4C00012C, "isync"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.word), c.text) << std::hex << c.word;
}

TEST(DisasmHelpers, NumberFormat) {
  // Negative values stay decimal, as do 0, 5, 30 and the larger multiples of 10, while 31, 48 and
  // 255 turn to hex. The sign decides first: 31 becomes 0x1F but -31 does not.
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},     {5, "5"},       {30, "30"},         {31, "0x1F"},   {-30, "-30"},   {-31, "-31"},
      {40, "40"},   {48, "0x30"},   {100, "100"},       {255, "0xFF"},  {0x7FFF, "0x7FFF"},
      {-32768, "-32768"},           {1000000, "1000000"}, {0x7FFFFFFF, "0x7FFFFFFF"},
  };
  char b[16];
  for (const auto& c : cases) EXPECT_STREQ(Number_Format(b, c.value), c.text) << c.value;
}

TEST(DisasmHelpers, BranchOffsetAndCRField) {
  char b[24];
  EXPECT_STREQ(Branch_Offset_Format(b, 8), "$+0x8");
  EXPECT_STREQ(Branch_Offset_Format(b, -8), "$-0x8");
  EXPECT_STREQ(Branch_Offset_Format(b, 0), "$+0x0");
  EXPECT_STREQ(Branch_Offset_Format(b, -0x2000000), "$-0x2000000");
  EXPECT_STREQ(CR_Field_Name(7), "cr7");
}

TEST(DisasmHelpers, RecordWithoutThreadOrRecord) {
  IOPDesc record;
  IOPDesc_Init(&record, nullptr);
  record.word = 0x7C642A14;  // its info is still the nop record's
  char text[DISASSEMBLY_MAX];
  Disassemble_Instruction(text, &record, 0);
  EXPECT_STREQ(text, "add     r3,r4,r5");
  // This word prints SPRG0 in TemplateCodes, where a processor supplies the names; without one,
  // the number 272 is printed.
  record.word = 0x7C7042A6;  // no processor: no SPR names
  Disassemble_Instruction(text, &record, 0);
  EXPECT_STREQ(text, "mfspr   r3,spr272");
  Disassemble_Instruction(text, nullptr, 0);
  EXPECT_STREQ(text, "INVALID");
}

}  // namespace
