// CR, XER and SPR move and compare semantics: the Part's edge cases, the
// processor options of the one-field forms, FXCC, mtxer/mfxer masks,
// mtspr of the IAR, mftb, accounting kinds, traces, and the internal
// operations the cycle-level core runs through rename slots.
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/registers/spr.h"
#include "tests/unit/semantics/fixed_test_support.h"

namespace {

using fixed_test::D;
using fixed_test::Keys;
using fixed_test::Flags;
using fixed_test::MessageCapture;
using fixed_test::Rig;
using fixed_test::X;

// Address at which the tests place the instruction. A semantic that completes normally moves the
// PC on by 4, so finding this value afterwards means that no step was taken.
constexpr uint64_t kPC = 0x10000;
constexpr uint64_t SO = 0x80000000ull;

// Word builders.
constexpr uint32_t Cmpi(uint32_t op, uint32_t bf, uint32_t l, uint32_t ra, uint32_t imm) {
  // BF goes in the upper three bits of the five-bit rT slot and L in its lowest bit, so BF 1 with
  // L 1 puts 5 there. L chooses between a word compare (0) and a doubleword compare (1).
  return D(op, (bf << 2) | l, ra, imm);
}
constexpr uint32_t Mtcrf(uint32_t fxm, uint32_t rs, bool one) {
  // Bit 0x00100000 turns the word into the one-field form. In FXM the leftmost bit stands for CR
  // field 0, so 0x80 selects field 0 and 0x01 selects field 7.
  return (31u << 26) | (rs << 21) | (one ? 0x00100000u : 0) | (fxm << 12) | (144 << 1);
}
constexpr uint32_t Mfcr(uint32_t fxm, uint32_t rt, bool one) {
  return (31u << 26) | (rt << 21) | (one ? 0x00100000u : 0) | (fxm << 12) | (19 << 1);
}
constexpr uint32_t Spr(uint32_t xo, uint32_t r, uint32_t spr) {
  // The instruction holds the two five-bit halves of the SPR number swapped. For 268, which is 8 *
  // 32 + 12, the 12 goes to bit 16 and the 8 to bit 11.
  return (31u << 26) | (r << 21) | ((spr & 31) << 16) | ((spr >> 5) << 11) | (xo << 1);
}
constexpr uint32_t Isel(uint32_t rt, uint32_t ra, uint32_t rb, uint32_t bc) {
  // The bc argument is a CR bit number counted from the most significant bit, not a field number,
  // so 6 means the EQ bit of field 1.
  return (31u << 26) | (rt << 21) | (ra << 16) | (rb << 11) | (bc << 6) | (15 << 1);
}

TEST(FixedCrXer, CompareEdgeCases) {
  Rig rig;
  rig.mode(64);
  const struct {
    const char* what;
    uint32_t word;
    uint64_t ra;
    uint64_t xer;
    // The nibble reads LT 8, GT 4, EQ 2 and SO 1. The last row compares 3 with 7 while XER SO is
    // set, which gives 8 + 1 = 9.
    uint32_t field1;  // the value of CR field 1
  } rows[] = {
      {"cmpwi low word equal", Cmpi(11, 1, 0, 4, 0), 0xFFFFFFFF00000000ull, 0, 0x2},
      {"cmpdi whole value less", Cmpi(11, 1, 1, 4, 0), 0xFFFFFFFF00000000ull, 0, 0x8},
      {"cmplwi low word equal", Cmpi(10, 1, 0, 4, 5), 0x100000005ull, 0, 0x2},
      {"cmpldi whole value greater", Cmpi(10, 1, 1, 4, 5), 0x100000005ull, 0, 0x4},
      {"SO copied", Cmpi(11, 1, 1, 4, 0), 0, SO, 0x3},
      {"cmpw rA,rB with SO", X(0, 1 << 2, 4, 5), 3, SO, 0x9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    rig.gpr(4) = row.ra;
    // Used by the register form alone; the immediate forms carry their second operand in the word.
    rig.gpr(5) = 7;
    rig.thread()->XER.value = row.xer;
    // CR starts with a different digit in each field, so a write to the wrong field shows. For a
    // "less" result the expected CR is 0x18345678: field 1 turns from 2 into 8 and the other seven
    // fields stay.
    rig.thread()->CR.value = 0x12345678;
    ASSERT_EQ(rig.run(row.word, kPC), 1);
    EXPECT_EQ(rig.thread()->CR.value, (0x12345678u & ~0x0F000000u) | (row.field1 << 24));
  }
}

// With both FXCC options the compare result (without SO) goes to XER FXCC.
TEST(FixedCrXer, CompareSetsFxcc) {
  Rig rig;
  rig.mode(64);
  for (bool on : {false, true}) {
    // The two options are switched together, so the pass with false covers both off and the pass
    // with true covers both on.
    rig.option(PROC_OPT_FXCC_FIELD_IN_XER, on);
    rig.option(PROC_OPT_FXCC_ALWAYS_SET, on);
    rig.gpr(4) = 1;
    // FXCC starts as 1, a value the compare does not produce. With the options off it must
    // survive; with them on, 1 > 0 gives 4 in its place. If SO were copied along as it is for CR,
    // FXCC would become 5.
    rig.thread()->XER.value = SO | 0x01000000;
    ASSERT_EQ(rig.run(Cmpi(11, 2, 1, 4, 0), kPC), 1);  // cmpdi 2,4,0: GT
    EXPECT_EQ(rig.thread()->XER.value, on ? (SO | 0x04000000) : (SO | 0x01000000)) << on;
  }
}

TEST(FixedCrXer, CrLogicalAndMcrf) {
  Rig rig;
  rig.mode(64);
  const auto crop = [](uint32_t xo, uint32_t bt, uint32_t ba, uint32_t bb) {
    // The three operands are CR bit numbers from 0 to 31, target first, and xo selects the logical
    // operation.
    return (19u << 26) | (bt << 21) | (ba << 16) | (bb << 11) | (xo << 1);
  };
  const struct {
    const char* what;
    uint32_t word;
    // In "crnor 5,6,7" bit 6 is set and bit 7 is clear, so the result 0 clears bit 5 and
    // 0x06000000 becomes 0x02000000. In "mcrf 7,0" the A of field 0 replaces the 3 in field 7, and
    // field 0 keeps its own value.
    uint32_t cr_in, cr_out;
  } rows[] = {
      // Bit 0 is the MSB (CR0[LT]); bit 31 is CR7[SO].
      {"crand 1,0,31", crop(257, 1, 0, 31), 0x80000001, 0xC0000001},
      {"crandc 1,0,31", crop(129, 1, 0, 31), 0x80000001, 0x80000001},
      {"creqv 31,2,3", crop(289, 31, 2, 3), 0x00000000, 0x00000001},
      {"crnand 0,0,0", crop(225, 0, 0, 0), 0x80000000, 0x00000000},
      {"crnor 5,6,7", crop(33, 5, 6, 7), 0x06000000, 0x02000000},
      {"cror 30,3,31", crop(449, 30, 3, 31), 0x10000000, 0x10000002},
      {"crorc 4,4,4", crop(417, 4, 4, 4), 0x00000000, 0x08000000},
      {"crxor 2,2,2", crop(193, 2, 2, 2), 0xFFFFFFFF, 0xDFFFFFFF},
      {"mcrf 7,0", (19u << 26) | (7 << 23) | (0 << 18), 0xA0000003, 0xA000000A},
  };
  for (const auto& row : rows) {
    rig.thread()->CR.value = row.cr_in;
    ASSERT_EQ(rig.run(row.word, kPC), 1) << row.what;
    EXPECT_EQ(rig.thread()->CR.value, row.cr_out) << row.what;
  }
}

TEST(FixedCrXer, IselWithRaZero) {
  Rig rig;
  rig.mode(64);
  // A decoy: rA = 0 in isel means the value zero, not register 0, so 0xDEAD must never reach r3.
  rig.gpr(0) = 0xDEAD;
  rig.gpr(5) = 0xBEEF;
  rig.thread()->CR.value = 0x20000000;  // bit 2 set
  ASSERT_EQ(rig.run(Isel(3, 0, 5, 2), kPC), 1);
  EXPECT_EQ(rig.gpr(3), 0u);
  // CR bit 1 is clear, so this time rB is chosen. The first run left 0 in r3, which makes the copy
  // visible.
  ASSERT_EQ(rig.run(Isel(3, 0, 5, 1), kPC), 1);
  EXPECT_EQ(rig.gpr(3), 0xBEEFu);
}

TEST(FixedCrXer, Mtcrf) {
  Rig rig;
  rig.mode(64);
  const struct {
    const char* what;
    uint32_t word;
    // Setting of the option that lets the one-field form write each field named in FXM. It makes a
    // difference just for the mtocrf rows.
    bool multiple;
    uint32_t cr_out;
  } rows[] = {
      {"mtcrf 0xFF", Mtcrf(0xFF, 4, false), false, 0x89ABCDEF},
      {"mtcrf 0x81", Mtcrf(0x81, 4, false), false, 0x8000000F},
      {"mtcrf 0", Mtcrf(0, 4, false), false, 0x00000000},
      {"mtocrf 0x81, first field only", Mtcrf(0x81, 4, true), false, 0x80000000},
      {"mtocrf 0x81, multiple fields", Mtcrf(0x81, 4, true), true, 0x8000000F},
  };
  for (const auto& row : rows) {
    rig.option(PROC_OPT_MTCRF_ALLOW_MULTIPLE_FIELDS, row.multiple);
    // CR is loaded from the low word; the ones above it must have no effect. Mask 0x81 picks the
    // first digit, 8, and the last, F, which gives 0x8000000F. Where a single field is allowed,
    // the leftmost one wins and the result is 0x80000000.
    rig.gpr(4) = 0xFFFFFFFF89ABCDEFull;
    // With CR at zero, a field that the mask leaves out reads as 0 in the expected value.
    rig.thread()->CR.value = 0;
    ASSERT_EQ(rig.run(row.word, kPC), 1) << row.what;
    EXPECT_EQ(rig.thread()->CR.value, row.cr_out) << row.what;
  }
}

TEST(FixedCrXer, MtcrfTraces) {
  Rig rig;
  rig.mode(64);
  rig.gpr(4) = 0xF0000000;
  // Mask 0x81 selects fields 0 and 7. Field 0 receives F and field 7 receives 0, so the old 1
  // disappears and the trace must show 0x00000001 followed by 0xF0000000.
  rig.thread()->CR.value = 0x00000001;
  MessageCapture messages;
  Flags flags({DEBUG_GPR, DEBUG_SPR});
  ASSERT_EQ(rig.run(Mtcrf(0x81, 4, false), kPC), 1);
  EXPECT_TRUE(messages.contains("mtcrf under cr-mask: 0x00000081")) << messages.text();
  EXPECT_TRUE(messages.contains("CR -> 0x00000001")) << messages.text();
  EXPECT_TRUE(messages.contains("CR <- 0xF0000000")) << messages.text();
}

TEST(FixedCrXer, MfocrfVariants) {
  Rig rig;
  rig.mode(64);
  const uint32_t cr = 0x12345678;
  // The pattern in the old rT shows which bits an instruction kept. Taking field 0, which holds 1,
  // changes the low word from 0xAAAAAAAA to 0x1AAAAAAA and leaves the high word as it was.
  const uint64_t old_rt = 0xAAAAAAAAAAAAAAAAull;
  const struct {
    const char* what;
    uint32_t word;
    // Options switched on for this row; the others in the list below are off. An empty list
    // therefore tests the behaviour with all six off.
    std::vector<ProcessorOptionIndex> options;
    uint64_t rt;
  } rows[] = {
      {"mfcr", Mfcr(0, 3, false), {}, cr},
      {"mfocrf 0x81 invalid: whole CR", Mfcr(0x81, 3, true), {}, cr},
      {"mfocrf 0x80 over old rT", Mfcr(0x80, 3, true), {}, 0xAAAAAAAA1AAAAAAAull},
      {"mfocrf 0x80 over zeros", Mfcr(0x80, 3, true), {PROC_OPT_OMFCR_BITS_ZERO}, 0x10000000},
      {"mfocrf 0x01 over zeros", Mfcr(0x01, 3, true), {PROC_OPT_OMFCR_BITS_ZERO}, 0x00000008},
      {"OMFCR_IGNORE", Mfcr(0x80, 3, true), {PROC_OPT_OMFCR_IGNORE}, cr},
      {"multiple fields", Mfcr(0x81, 3, true), {PROC_OPT_OMFCR_ALLOW_MULTIPLE_FIELDS}, 0xAAAAAAAA1AAAAAA8ull},
      {"invalid ignored", Mfcr(0x81, 3, true), {PROC_OPT_OMFCR_IGNORE_INVALID, PROC_OPT_OMFCR_BITS_ZERO},
       0x10000000},
      // Field 0 sits at position 0 (even): the nibble is copied down.
      {"doubles nibble, even", Mfcr(0x80, 3, true), {PROC_OPT_OMFCR_BITS_ZERO, PROC_OPT_OMFCR_DOUBLES_NIBBLE},
       0x11000000},
      // Field 1 at position 1 (odd): copied up.
      {"doubles nibble, odd", Mfcr(0x40, 3, true), {PROC_OPT_OMFCR_BITS_ZERO, PROC_OPT_OMFCR_DOUBLES_NIBBLE},
       0x22000000},
      {"FXM 0 is field 7", Mfcr(0, 3, true),
       {PROC_OPT_MFCR_CRM_EQ_0, PROC_OPT_OMFCR_IGNORE_INVALID, PROC_OPT_OMFCR_BITS_ZERO}, 0x8},
  };
  // Every option that a row may name has to be listed here. One that is missing would stay on for
  // the rows that follow it.
  const ProcessorOptionIndex all[] = {PROC_OPT_OMFCR_BITS_ZERO, PROC_OPT_OMFCR_IGNORE,
                                      PROC_OPT_OMFCR_ALLOW_MULTIPLE_FIELDS, PROC_OPT_OMFCR_IGNORE_INVALID,
                                      PROC_OPT_OMFCR_DOUBLES_NIBBLE, PROC_OPT_MFCR_CRM_EQ_0};
  for (const auto& row : rows) {
    // Clear first, then set: the rig is shared by all rows, and the settings of the previous row
    // would otherwise still apply.
    for (ProcessorOptionIndex o : all) rig.option(o, false);
    for (ProcessorOptionIndex o : row.options) rig.option(o, true);
    // Each row writes r3, so the old value has to be put back before the next one.
    rig.gpr(3) = old_rt;
    rig.thread()->CR.value = cr;
    ASSERT_EQ(rig.run(row.word, kPC), 1) << row.what;
    EXPECT_EQ(rig.gpr(3), row.rt) << row.what << std::hex << " got " << rig.gpr(3);
  }
}

// The one-field forms, mcrxr and mftb are illegal where the processor lacks them.
TEST(FixedCrXer, UnsupportedFormsAreIllegal) {
  Rig rig;
  rig.mode(64);
  const struct {
    const char* what;
    // The support option that is switched off while this row runs.
    ProcessorOptionIndex option;
    uint32_t word;
  } rows[] = {
      {"mtocrf", PROC_OPT_MTOCRF_SUPPORTED, Mtcrf(0x80, 4, true)},
      {"mfocrf", PROC_OPT_MFOCRF_SUPPORTED, Mfcr(0x80, 3, true)},
      {"mcrxr", PROC_OPT_MCRXR_SUPPORTED, (31u << 26) | (1 << 23) | (512 << 1)},
      {"mftb", PROC_OPT_MFTB_SUPPORTED, Spr(371, 3, 268)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    rig.option(row.option, false);
    // Marker values in the places these instructions could write. If mcrxr ran by mistake, it
    // would move the E out of XER into a CR field, and both registers would show it.
    rig.gpr(3) = 0x33;
    rig.thread()->CR.value = 0x11111111;
    rig.thread()->XER.value = 0xE0000000;
    IOPDesc* r = rig.prepare(row.word, kPC);
    // The semantic is called directly and must return 0, the sign that the instruction did not
    // complete. An exception is then pending on the record, and neither the registers nor the PC
    // have moved.
    EXPECT_EQ(r->info->semantic(r), 0);
    EXPECT_NE(r->pending_exceptions, nullptr);
    EXPECT_EQ(rig.gpr(3), 0x33u);
    EXPECT_EQ(rig.thread()->CR.value, 0x11111111u);
    EXPECT_EQ(rig.thread()->XER.value, 0xE0000000u);
    EXPECT_EQ(rig.thread()->PC.value, kPC);
    // The exception is dropped and the option put back, so that the next row starts with nothing
    // pending and with one form switched off.
    Exception_DiscardPending(r, 0);
    rig.option(row.option, true);
  }
}

TEST(FixedCrXer, Mcrxr) {
  Rig rig;
  rig.mode(64);
  // The top nibble E holds SO, OV and CA. The instruction moves the whole nibble to the CR field
  // and clears it in XER, while the 5 in the low bits must stay.
  rig.thread()->XER.value = 0xE0000005;
  rig.thread()->CR.value = 0;
  MessageCapture messages;
  Flags flags({DEBUG_GPR});
  ASSERT_EQ(rig.run((31u << 26) | (0 << 23) | (512 << 1), kPC), 1);  // mcrxr 0
  EXPECT_EQ(rig.thread()->CR.value, 0xE0000000u);
  EXPECT_EQ(rig.thread()->XER.value, 0x5u);
  EXPECT_TRUE(messages.contains("CR[0] <- E")) << messages.text();
  EXPECT_TRUE(messages.contains("XER_BITS_32_35 <- 0x0000000000000005")) << messages.text();
}

TEST(FixedCrXer, XerMoves) {
  Rig rig;
  rig.mode(64);
  ThreadState* t = rig.thread();
  // mfxer of every bit: OC, FXCC, bit 0x00800000 and TGCC read as 0, the
  // high word too, unless TGCC_EVEN_IF_NOT_TAGS_ACTIVE.
  t->XER.value = ~0ull;
  // SPR 1 is XER; extended opcode 339 reads an SPR and 467 writes one.
  ASSERT_EQ(rig.run(Spr(339, 3, 1), kPC), 1);
  EXPECT_EQ(rig.gpr(3), 0xE00FFFFFull);
  rig.option(PROC_OPT_TGCC_EVEN_IF_NOT_TAGS_ACTIVE, true);
  ASSERT_EQ(rig.run(Spr(339, 3, 1), kPC), 1);
  EXPECT_EQ(rig.gpr(3), ~0ull);
  rig.option(PROC_OPT_TGCC_EVEN_IF_NOT_TAGS_ACTIVE, false);

  // mtxer: masked by XER_mask; FXCC kept unless both FXCC options are on.
  const uint64_t saved_mask = rig.cpu()->XER_mask;
  // The mask leaves out the FXCC bits 0x0F000000. Writing all ones over an FXCC of 5 therefore
  // gives 0xE000FF7F from the mask plus the kept 0x05000000, which is 0xE500FF7F.
  rig.cpu()->XER_mask = 0xE000FF7F;
  t->XER.value = 0x05000000;
  rig.gpr(4) = ~0ull;
  ASSERT_EQ(rig.run(Spr(467, 4, 1), kPC), 1);
  EXPECT_EQ(t->XER.value, 0xE500FF7Full);
  rig.option(PROC_OPT_FXCC_FIELD_IN_XER, true);
  rig.option(PROC_OPT_FXCC_ALWAYS_SET, true);
  // The mask is opened fully, so the two FXCC options decide. FXCC changes from 5 to A, and the
  // bits set by the first write become 0 because rS holds zeros there.
  rig.cpu()->XER_mask = ~0ull;
  rig.gpr(4) = 0x0A000000;
  ASSERT_EQ(rig.run(Spr(467, 4, 1), kPC), 1);
  EXPECT_EQ(t->XER.value, 0x0A000000ull);
  // The mask belongs to the processor and not to the thread, so the value saved above is put back.
  rig.cpu()->XER_mask = saved_mask;
}

TEST(FixedCrXer, CtrAndLrMoves) {
  Rig rig;
  rig.mode(32);  // no 32-bit cut for these moves
  ThreadState* t = rig.thread();
  // The high word is filled so that a cut to 32 bits would show, although the thread runs in
  // 32-bit mode.
  rig.gpr(4) = 0xFFFFFFFF12345678ull;
  ASSERT_EQ(rig.run(Spr(467, 4, 9), kPC), 1);  // mtctr
  EXPECT_EQ(t->CTR.value, 0xFFFFFFFF12345678ull);
  ASSERT_EQ(rig.run(Spr(467, 4, 8), kPC), 1);  // mtlr
  EXPECT_EQ(t->LR.value, 0xFFFFFFFF12345678ull);
  t->CTR.value = 0x8765432100000000ull;
  ASSERT_EQ(rig.run(Spr(339, 3, 9), kPC), 1);  // mfctr
  EXPECT_EQ(rig.gpr(3), 0x8765432100000000ull);
  t->LR.value = 0x42;
  ASSERT_EQ(rig.run(Spr(339, 3, 8), kPC), 1);  // mflr
  EXPECT_EQ(rig.gpr(3), 0x42u);
}

// Kind 3 for CR logic, compares, isel and mfcr; kind 11 for the moves.
TEST(FixedCrXer, AccountingKinds) {
  Rig rig;
  rig.mode(64);
  // The loop reads the counters through this pointer, so the test ends here if there are none.
  ASSERT_NE(rig.thread()->stats, nullptr);
  const struct {
    const char* what;
    uint32_t word;
    int slot;
  } rows[] = {
      {"crand", (19u << 26) | (257 << 1), PPCSTAT_ALU_OPS},
      {"mcrf", (19u << 26), PPCSTAT_ALU_OPS},
      {"cmpdi", Cmpi(11, 1, 1, 4, 0), PPCSTAT_ALU_OPS},
      {"isel", Isel(3, 4, 5, 0), PPCSTAT_ALU_OPS},
      {"mfcr", Mfcr(0, 3, false), PPCSTAT_ALU_OPS},
      {"mtcrf", Mtcrf(0xFF, 4, false), PPCSTAT_SPR_MOVES},
      {"mcrxr", (31u << 26) | (512 << 1), PPCSTAT_SPR_MOVES},
      {"mtctr", Spr(467, 4, 9), PPCSTAT_SPR_MOVES},
      {"mflr", Spr(339, 3, 8), PPCSTAT_SPR_MOVES},
      {"mfxer", Spr(339, 3, 1), PPCSTAT_SPR_MOVES},
      {"mfspr SPRG0", Spr(339, 3, 272), PPCSTAT_SPR_MOVES},
  };
  for (const auto& row : rows) {
    // The counters keep growing from row to row on the shared rig, so each row is measured against
    // its own starting value.
    const uint64_t before = rig.thread()->stats->slot[row.slot];
    ASSERT_EQ(rig.run(row.word, kPC), 1) << row.what;
    EXPECT_EQ(rig.thread()->stats->slot[row.slot], before + 1) << row.what;
  }
}

TEST(FixedCrXer, MftbReadsTheTimeBase) {
  Rig rig;
  rig.mode(64);
  rig.gpr(3) = 0x1234;
  ASSERT_EQ(rig.run(Spr(371, 3, 268), kPC), 1);
  // The expected value is read after the instruction has run, so the comparison holds as long as
  // the time base does not move between the two reads.
  EXPECT_EQ(rig.gpr(3), SPR_Read(rig.record(), 268));
}

TEST(FixedCrXer, MftbOfAnUndefinedRegister) {
  Rig rig;
  rig.mode(64);
  // The search looks for the first number the processor does not define, so the test is not tied
  // to one model. SPR numbers have ten bits, hence the limit of 1024, and the assertion after the
  // loop catches the case where each one is defined.
  int tbr = 1;
  while (tbr < 1024 && SPR_Is_Defined(rig.cpu(), tbr)) ++tbr;
  ASSERT_LT(tbr, 1024);
  const uint32_t word = Spr(371, 3, static_cast<uint32_t>(tbr));
  MessageCapture messages;
  IOPDesc* r = rig.prepare(word, kPC);
  EXPECT_EQ(r->info->semantic(r), 0);
  char text[128];
  snprintf(text, sizeof text, "Unsupported instruction: mftb 3, %d (0x%08X) at addr 0x0000000000010000", tbr, word);
  EXPECT_TRUE(messages.contains(text)) << messages.text();
  EXPECT_NE(r->pending_exceptions, nullptr);
  EXPECT_EQ(rig.thread()->PC.value, kPC);
  Exception_DiscardPending(r, 0);
  // This stop word is not part of the rig and keeps its value after the test, so it is returned to
  // zero for the tests that follow.
  Sim_StopWord = 0;
}

TEST(FixedCrXer, MtsprOfIarKeepsThePC) {
  // The option is passed as a configuration key, so it is in place while the machine is built. The
  // next line checks that SPR 882 really came to exist.
  Rig rig(Keys{{"processor_option/IAR", "TRUE"}});
  ASSERT_TRUE(SPR_Is_Defined(rig.cpu(), 882));
  rig.mode(64);
  rig.gpr(4) = 0x2000;
  ASSERT_EQ(rig.run(Spr(467, 4, 882), kPC), 1);
  // The write itself sets the next address. An ordinary step after it would leave 0x2004 here.
  EXPECT_EQ(rig.thread()->PC.value, 0x2000u);
}

// ---------------------------------------------------------------------------
// Internal operations through rename slots.

// A renamed record with every CR field and XER part delivered.
IOPDesc* Renamed(Rig& rig, uint32_t word) {
  IOPDesc* r = rig.prepare(word, kPC);
  // From here on, operands are taken from the src fields of the record and results go to its dst
  // slots. Callers set this back to 0 when they have finished with the record.
  r->rename_slots = 1;
  r->src_valid = 0xFFFFFFFFu;
  // The slots are emptied first, so that no result from an earlier use of the record can pass for
  // a new one. The has marks must be set after this, or the clearing would wipe them.
  r->dst_ra = {};
  r->dst_rt = {};
  r->dst_cr = {};
  r->dst_xer = {};
  r->dst_ra.has = r->dst_rt.has = r->dst_cr.has = r->dst_xer.has = 1;
  r->op_tag = 9;
  return r;
}

TEST(FixedCrXer, CrackedMtcrfAndMfcr) {
  Rig rig;
  rig.mode(64);
  // mtcrf 0x24: the records at positions -5 (field 2) and -2 (field 5) write.
  for (int position = -7; position <= 0; ++position) {
    IOPDesc* r = Renamed(rig, Mtcrf(0x24, 4, false));
    r->src_rs = 0x12345678;
    // Positions count up to 0 for the last record, so position + 7 is the CR field this record
    // handles. For field 2 the mask is 0xF << 20, which takes the 3 of 0x12345678 and expects
    // 0x00300000.
    r->crack_position = static_cast<int16_t>(position);
    // A record whose field is not in the mask must leave this zero alone, yet still return 1.
    r->dst_cr.value = 0;
    EXPECT_EQ(micro_mtcrf_field(r), 1);
    const int field = (position + 7) & 7;
    const uint64_t want = (field == 2 || field == 5) ? (0x12345678ull & (0xFull << (28 - 4 * field))) : 0;
    EXPECT_EQ(r->dst_cr.value, want) << position;
    r->rename_slots = 0;
  }
  // mfcr in four records of two fields each.
  uint64_t rt = 0;
  for (int position = -3; position <= 0; ++position) {
    IOPDesc* r = Renamed(rig, Mfcr(0, 3, false));
    r->src_cr = 0x89ABCDEF;
    // The partial result of one record is the input of the next, so the four must run in order.
    // After the last one the digits of all eight fields are together in rt.
    r->src_rs = rt;
    r->crack_position = static_cast<int16_t>(position);
    EXPECT_EQ(micro_mfcr_fields(r), 1);
    rt = r->dst_rt.value;
    r->rename_slots = 0;
  }
  EXPECT_EQ(rt, 0x89ABCDEFull);
  // Cracked mfocrf: the first selected field; the other bits of RT (read as
  // its source) kept, as the functional mode keeps them, or zeros under the
  // processor's option.
  for (const bool zeros : {false, true}) {
    SCOPED_TRACE(zeros ? "other bits zeroed" : "other bits kept");
    const uint32_t saved = rig.cpu()->options[PROC_OPT_OMFCR_BITS_ZERO];
    rig.cpu()->options[PROC_OPT_OMFCR_BITS_ZERO] = zeros ? 1 : 0;
    // FXM 0x21 names fields 2 and 7, and just field 2, holding A, is taken. In the kept case
    // 0x55667788 becomes 0x55A67788; the last digit stays 8, so field 7 was not copied.
    IOPDesc* r = Renamed(rig, Mfcr(0x21, 3, true));
    r->src_cr = 0x89ABCDEF;
    r->src_rs = 0x1122334455667788ull;
    EXPECT_EQ(semantic_mfcr(r), 1);
    EXPECT_EQ(r->dst_rt.value, zeros ? 0x00A00000ull : 0x1122334455A67788ull);
    r->rename_slots = 0;
    rig.cpu()->options[PROC_OPT_OMFCR_BITS_ZERO] = saved;
  }
}

TEST(FixedCrXer, CrackedMfxer) {
  Rig rig;
  rig.mode(64);
  const uint64_t xer = 0xFFFFFFFFFFFFFFFFull;
  // Stand for the two scratch registers of the sequence: r32 collects the sum and r33 holds the
  // part read last.
  uint64_t r32 = 0, r33 = 0;
  for (int step = 0; step <= 6; ++step) {
    IOPDesc* r = Renamed(rig, Spr(339, 3, 1));
    r->src_xer = xer;
    r->crack_step = static_cast<uint8_t>(step);
    r->src_ra = r32;
    r->src_rb = r33;
    r->dst_rt.value = 0x5555;
    // Step 0 reads a part into r32. After that the odd steps read a part into r33, and steps 2, 4
    // and 6 add r33 to r32.
    if (step % 2 == 0 && step != 0) {
      EXPECT_EQ(semantic_mfxer_add(r), 1);
      // The sum of step 6 is the final result for rT, so it does not go back into the scratch
      // register.
      if (step < 6) r32 = r->dst_rt.value;
    } else {
      EXPECT_EQ(micro_mfxer_field(r), 1);
      (step == 0 ? r32 : r33) = r->dst_rt.value;
    }
    if (step == 6) {
      EXPECT_EQ(r->dst_rt.value, 0xFFFFFFFFull) << std::hex << r->dst_rt.value;
    }
    r->rename_slots = 0;
  }
  MessageCapture messages;
  IOPDesc* r = Renamed(rig, Spr(339, 3, 1));
  // 7 is not one of the adding steps. The routine must report the wrong place in a message and
  // still return 1.
  r->crack_step = 7;
  EXPECT_EQ(semantic_mfxer_add(r), 1);
  EXPECT_TRUE(messages.contains("semantic_mfxer_add: wrong place 7")) << messages.text();
  r->rename_slots = 0;
}

TEST(FixedCrXer, CrackedMtxerParts) {
  Rig rig;
  rig.mode(64);
  ThreadState* t = rig.thread();
  // XER and so_bit both start at zero, so the SO found below must come from the first part.
  t->XER.value = 0;
  IOPDesc* r = Renamed(rig, Spr(467, 4, 1));
  r->src_rs = ~0ull;
  r->so_bit = 0;
  EXPECT_EQ(semantic_mtxer0(r), 1);
  // The first part puts OV alone into the slot. SO takes another way: it goes to so_bit and
  // straight into the XER of the thread.
  EXPECT_EQ(r->dst_xer.value, 0x40000000u);
  EXPECT_EQ(r->so_bit, 1);
  EXPECT_EQ(t->XER.value & SO, SO);
  EXPECT_EQ(semantic_mtxer1(r), 1);
  EXPECT_EQ(semantic_mtxer2(r), 1);  // FXCC options off: nothing
  // One record is used for all four parts, so the slot collects their results. The second part
  // added 0x30000000 to OV, and the third added nothing.
  EXPECT_EQ(r->dst_xer.value, 0x70000000u);
  EXPECT_EQ(semantic_mtxer3(r), 1);
  // The last part brings in SO and the low 24 bits. FXCC, 0x0F000000, is still missing because its
  // part did nothing.
  EXPECT_EQ(r->dst_xer.value, 0xF0FFFFFFu);
  r->rename_slots = 0;
}

TEST(FixedCrXer, CrackedIselAndCrins) {
  Rig rig;
  rig.mode(64);
  IOPDesc* r = Renamed(rig, Isel(3, 4, 5, 6));
  r->src_cr = 0x02000000;  // CR bit 6
  EXPECT_EQ(semantic_isel_rslv(r), 1);
  // The first half reduces the chosen CR bit to a plain 0 or 1. The second half takes that value
  // as its src_cr, as the next lines do by hand, and picks rA for 1 and rB for 0.
  EXPECT_EQ(r->dst_cr.value, 1u);
  r->src_cr = 1;
  r->src_ra = 0xAA;
  r->src_rb = 0xBB;
  EXPECT_EQ(semantic_isel_cmov(r), 1);
  EXPECT_EQ(r->dst_rt.value, 0xAAu);
  r->src_cr = 0;
  EXPECT_EQ(semantic_isel_cmov(r), 1);
  EXPECT_EQ(r->dst_rt.value, 0xBBu);
  r->rename_slots = 0;

  r = Renamed(rig, (19u << 26) | (6 << 21));  // crins on bit 6
  // Bits 4 and 6 are set, both in field 1. The result must hold the whole nibble A, not just bit
  // 6, which the instruction names.
  r->src_cr = 0x0A000000;
  r->dst_cr.value = 0;
  EXPECT_EQ(semantic_crins(r), 1);
  EXPECT_EQ(r->dst_cr.value, 0x0A000000u);
  r->rename_slots = 0;
}

TEST(FixedCrXer, CmpxiInternalOperations) {
  Rig rig;
  rig.mode(32);
  // Both values compare differently as 64-bit numbers: this one would be negative and the next one
  // positive. In 32-bit mode the low words count, giving equal and then less.
  rig.gpr(3) = 0xFFFFFFFF00000000ull;
  rig.gpr(4) = 0x0000000080000000ull;
  rig.thread()->CR.value = 0;
  // The word holds nothing but the register numbers 3 and 4; the two routines are called directly
  // below, not through the decoded semantic.
  IOPDesc* r = rig.prepare((3u << 21) | (4u << 16), kPC);
  EXPECT_EQ(semantic_cmpxi_rt(r), 1);
  EXPECT_EQ(rig.thread()->CR.value, 0x20000000u);  // low word 0
  EXPECT_EQ(semantic_cmpxi_ra(r), 1);
  EXPECT_EQ(rig.thread()->CR.value, 0x80000000u);  // low word negative
  EXPECT_EQ(rig.thread()->PC.value, kPC);
}

}  // namespace
