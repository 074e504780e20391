// The loop bits of the instruction table: what the execution loop learns of
// a word from its record (and from the field tests the record names) in
// place of looking at the raw word, and the rules every row keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/sem/semantics.h"

namespace {

const InstrInfo& Rec(uint32_t i) { return InstrInfo_Static.records[i]; }

enum class Kind { Anything, Registers, Storage, Floating, Floating_Storage };

constexpr uint64_t kVectorOn = 0x2000000ull;  // MSR[VEC]

// What the quiet runs make of the word at pc under the MSR.
Kind Kind_Of(uint32_t word, uint64_t pc, uint64_t msr) {
  const InstrInfo& info = Rec(Decoder_Index(word));
  const uint32_t loop = info.loop_bits;
  if (!(loop & (INSTR_LOOP_REGISTERS_ONLY | INSTR_LOOP_PLAIN_ACCESS)) || (loop & INSTR_LOOP_MAY_STOP))
    return Kind::Anything;
  if (((loop & INSTR_LOOP_STOPS_AT_ITSELF) && Branches_To_Itself(word, pc)) ||
      ((loop & INSTR_LOOP_HINT_IN_ONE_REGISTER) && Names_One_Register(word)) ||
      ((loop & INSTR_LOOP_HALT_WITH_ZERO_FIELDS) && Has_Zero_Fields(word)))
    return Kind::Anything;
  // A vector word with MSR[VEC] clear only schedules its interrupt.
  if ((loop & INSTR_LOOP_VECTOR) && !(msr & kVectorOn)) return Kind::Anything;
  if (loop & (INSTR_LOOP_FLOATING | INSTR_LOOP_VECTOR))
    return (loop & INSTR_LOOP_PLAIN_ACCESS) ? Kind::Floating_Storage : Kind::Floating;
  return (loop & INSTR_LOOP_PLAIN_ACCESS) ? Kind::Storage : Kind::Registers;
}

TEST(DecoderLoopBits, WordsThatMayStopTheRunOrReachFurtherAreNeverPlain) {
  constexpr uint64_t kPc = 0x1000;
  const struct {
    const char* text;
    uint32_t word;
    uint64_t pc;
    Kind kind;
    uint64_t msr = kVectorOn;
  } cases[] = {
      {"add r3,r4,r5", 0x7C642A14, kPc, Kind::Registers},
      {"mr r3,r4", 0x7C832378, kPc, Kind::Registers},
      {"or r1,r1,r1 (a hint)", 0x7C210B78, kPc, Kind::Anything},
      {"or. r3,r3,r3", 0x7C631B79, kPc, Kind::Anything},
      {"xori r0,r0,1", 0x68000001, kPc, Kind::Registers},
      {"xori r0,r0,0 (the halt request)", 0x68000000, kPc, Kind::Anything},
      {"b .+8", 0x48000008, kPc, Kind::Registers},
      {"b .", 0x48000000, kPc, Kind::Anything},
      {"bl .", 0x48000001, kPc, Kind::Anything},
      {"ba 0x1000 from 0x2000", 0x48001002, 0x2000, Kind::Registers},
      {"ba 0x1000 from itself", 0x48001002, kPc, Kind::Anything},
      {"ba 0x1000 from itself in 32-bit mode", 0x48001002, 0xFFFFFFFF00001000ull, Kind::Anything},
      {"beq . (no halt request)", 0x41820000, kPc, Kind::Registers},
      {"lwz r5,0(r3)", 0x80A30000, kPc, Kind::Storage},
      {"lha r5,0(r3)", 0xA8A30000, kPc, Kind::Storage},
      {"lwarx r3,0,r4", 0x7C602028, kPc, Kind::Anything},
      {"lmw r30,0(r1)", 0xBBC10000, kPc, Kind::Anything},
      {"lfd f1,0(r3)", 0xC8230000, kPc, Kind::Floating_Storage},
      {"stfsux f1,r3,r4", 0x7C23256E, kPc, Kind::Floating_Storage},
      {"stfiwx f1,0,r4", 0x7C2027AE, kPc, Kind::Floating_Storage},
      {"lfiwax f1,0,r4", 0x7C2026AE, kPc, Kind::Floating_Storage},
      {"fadd f1,f2,f3", 0xFC22182A, kPc, Kind::Floating},
      {"fmadds. f1,f2,f3,f4", 0xEC2220FB, kPc, Kind::Floating},
      {"fcmpu cr1,f2,f3", 0xFC821800, kPc, Kind::Floating},
      {"fctiwz f1,f2", 0xFC20101E, kPc, Kind::Floating},
      {"fmr f1,f2", 0xFC201090, kPc, Kind::Floating},
      {"mtfsf 0xFF,f1", 0xFDFE0D8E, kPc, Kind::Floating},
      {"mffs f1", 0xFC20048E, kPc, Kind::Floating},
      {"vmaddfp v1,v2,v3,v4", 0x102220EE, kPc, Kind::Floating},
      {"vmaddfp v1,v2,v3,v4 with MSR[VEC] clear", 0x102220EE, kPc, Kind::Anything, 0},
      {"vaddubm v1,v2,v3", 0x10221800, kPc, Kind::Floating},
      {"vcmpequw. v1,v2,v3", 0x10221C86, kPc, Kind::Floating},
      {"vperm v1,v2,v3,v4", 0x1022192B, kPc, Kind::Floating},
      {"mtvscr v1", 0x10000E44, kPc, Kind::Floating},
      {"mtvscr v1 with MSR[VEC] clear", 0x10000E44, kPc, Kind::Anything, 0},
      {"lvsl v1,0,r4", 0x7C20200C, kPc, Kind::Floating},
      {"lvx v1,r3,r4", 0x7C2320CE, kPc, Kind::Floating_Storage},
      {"stvxl v1,r3,r4", 0x7C2323CE, kPc, Kind::Floating_Storage},
      {"stvx v1,r3,r4 with MSR[VEC] clear", 0x7C2321CE, kPc, Kind::Anything, 0},
      {"lvewx v1,r3,r4 (several pieces)", 0x7C23208E, kPc, Kind::Anything},
      {"stvlx v1,r3,r4 (several pieces)", 0x7C23250E, kPc, Kind::Anything},
      {"dst r3,r4,0", 0x7C0322AC, kPc, Kind::Anything},
      {"mftb r3", 0x7C6C42E6, kPc, Kind::Anything},
      {"mflr r0", 0x7C0802A6, kPc, Kind::Registers},
      {"mtlr r0", 0x7C0803A6, kPc, Kind::Registers},
      {"mfctr r9", 0x7D2902A6, kPc, Kind::Registers},
      {"mtctr r9", 0x7D2903A6, kPc, Kind::Registers},
      {"mfxer r3", 0x7C6102A6, kPc, Kind::Anything},
      {"mtspr srr0,r3", 0x7C7A03A6, kPc, Kind::Anything},
      {"mfspr r3,dsisr", 0x7C7202A6, kPc, Kind::Anything},
      {"breakpt", 0x7C0007CE, kPc, Kind::Anything},
      {"sc", 0x44000002, kPc, Kind::Anything},
      {"tw 31,0,0", 0x7FE00008, kPc, Kind::Anything},
      {"support", 0x000006B0, kPc, Kind::Anything},
      {"an invalid word", 0x00000000, kPc, Kind::Anything},
  };
  for (const auto& c : cases) EXPECT_EQ(Kind_Of(c.word, c.pc, c.msr), c.kind) << c.text;
}

// A row that calls itself plain must be one whose classes reach no further,
// so that a new or edited row cannot let the loop skip what it does.
TEST(DecoderLoopBits, EveryRowKeepsTheRulesOfItsClasses) {
  constexpr uint32_t kRegisterClasses =
      INSTR_CLASS_FX_ARITH | INSTR_CLASS_FX_LOGICAL | INSTR_CLASS_COMPARE | INSTR_CLASS_BRANCH | INSTR_CLASS_CR;
  constexpr uint32_t kPlainAccessClasses = INSTR_CLASS_LOAD | INSTR_CLASS_STORE | INSTR_CLASS_ALGEBRAIC;
  // The scalar floating-point classes (the FP loads and stores add those of
  // a plain access).
  constexpr uint32_t kFloatingClasses = INSTR_CLASS_FP | INSTR_CLASS_FP_MOVE | INSTR_CLASS_MADD | INSTR_CLASS_COMPARE;
  // The vector classes (the FP ones among them for the vector FP
  // arithmetic).
  constexpr uint32_t kVectorClasses = INSTR_CLASS_VECTOR | INSTR_CLASS_FP | INSTR_CLASS_MADD;
  int registers = 0, plain = 0, stops = 0, floating = 0, vector = 0;
  for (uint32_t i = 0; i < InstrInfo_Count(); ++i) {
    const InstrInfo& r = Rec(i);
    const uint32_t loop = r.loop_bits;
    const bool quiet = (loop & (INSTR_LOOP_REGISTERS_ONLY | INSTR_LOOP_PLAIN_ACCESS)) != 0;
    if (quiet) {
      EXPECT_EQ(r.internal_op, 0) << r.name;
      EXPECT_NE(r.semantic, nullptr) << r.name;
      EXPECT_NE(r.class_bits, 0u) << r.name;
      EXPECT_EQ(loop & INSTR_LOOP_MAY_STOP, 0u) << r.name;
      EXPECT_NE(loop & (INSTR_LOOP_REGISTERS_ONLY | INSTR_LOOP_PLAIN_ACCESS),
                INSTR_LOOP_REGISTERS_ONLY | INSTR_LOOP_PLAIN_ACCESS)
          << r.name;
      // A row that reaches the FP or vector registers says so: without the
      // bit the loop would not learn that its routine printed a warning, nor
      // leave a vector word with MSR[VEC] clear to the full step.
      if (r.class_bits & INSTR_CLASS_VECTOR) {
        EXPECT_NE(loop & INSTR_LOOP_VECTOR, 0u) << r.name;
      } else if (r.class_bits & INSTR_CLASS_FP) {
        EXPECT_NE(loop & INSTR_LOOP_FLOATING, 0u) << r.name;
      }
    }
    if (loop & INSTR_LOOP_VECTOR) {
      ++vector;
      EXPECT_TRUE(quiet) << r.name;
      EXPECT_EQ(loop & INSTR_LOOP_FLOATING, 0u) << r.name;
      EXPECT_NE(r.class_bits & INSTR_CLASS_VECTOR, 0u) << r.name;
      const uint32_t allowed = kVectorClasses | ((loop & INSTR_LOOP_PLAIN_ACCESS) ? kPlainAccessClasses : 0);
      EXPECT_EQ(r.class_bits & ~allowed, 0u) << r.name;
      EXPECT_EQ(loop & INSTR_LOOP_CHANGES_FLOW, 0u) << r.name;
      // A plain access is one quadword.
      if (loop & INSTR_LOOP_PLAIN_ACCESS) {
        EXPECT_EQ(r.data_size, 16u) << r.name;
      }
    } else if (loop & INSTR_LOOP_FLOATING) {
      ++floating;
      EXPECT_TRUE(quiet) << r.name;
      EXPECT_NE(r.class_bits & INSTR_CLASS_FP, 0u) << r.name;
      const uint32_t allowed = kFloatingClasses | ((loop & INSTR_LOOP_PLAIN_ACCESS) ? kPlainAccessClasses : 0);
      EXPECT_EQ(r.class_bits & ~allowed, 0u) << r.name;
      EXPECT_EQ(loop & INSTR_LOOP_CHANGES_FLOW, 0u) << r.name;
    } else if (loop & INSTR_LOOP_REGISTERS_ONLY) {
      ++registers;
      // Of the register moves only those of the link and count registers,
      // which the branches write as well.
      const bool link_or_count = r.semantic == &semantic_mflr || r.semantic == &semantic_mtlr ||
                                 r.semantic == &semantic_mfctr || r.semantic == &semantic_mtctr;
      if (link_or_count)
        EXPECT_EQ(r.class_bits, static_cast<uint32_t>(INSTR_CLASS_SPR_MOVE)) << r.name;
      else
        EXPECT_EQ(r.class_bits & ~kRegisterClasses, 0u) << r.name;
    } else if (loop & INSTR_LOOP_PLAIN_ACCESS) {
      ++plain;
      EXPECT_EQ(r.class_bits & ~kPlainAccessClasses, 0u) << r.name;
    }
    if (r.class_bits & INSTR_CLASS_BRANCH) {
      EXPECT_NE(loop & INSTR_LOOP_CHANGES_FLOW, 0u) << r.name;
    }
    // The routines that stop the run or leave the loop.
    for (Semantic_Fn stopper : {&semantic_breakpt, &semantic_sc, &semantic_attn, &semantic_support,
                                &semantic_support_halt, &semantic_tw, &semantic_twi, &semantic_td, &semantic_tdi})
      if (r.semantic == stopper) {
        EXPECT_NE(loop & INSTR_LOOP_MAY_STOP, 0u) << r.name;
        ++stops;
      }
  }
  EXPECT_EQ(registers, 193);
  EXPECT_EQ(plain, 45);
  // The scalar FP records: 83 of arithmetic, compares, conversions, moves
  // and FPSCR moves, 18 loads and stores.
  EXPECT_EQ(floating, 101);
  // The vector records: 157 of opcode 4, lvsl and lvsr, and the four
  // quadword loads and stores.
  EXPECT_EQ(vector, 163);
  EXPECT_EQ(stops, 10);  // the two sc records
}

}  // namespace
