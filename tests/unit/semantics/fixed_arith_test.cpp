// Arithmetic semantics: the Part's edge cases in both modes, the processor
// options qemu has no counterpart for (multiply-high placement, divide by
// zero, offset carry), the MSR reads, rename slots and the internal
// operations of the cracked forms.
#include "common/processor/core/run/ppc_stat.h"
#include "tests/unit/semantics/fixed_test_support.h"

namespace {

using fixed_test::D;
using fixed_test::Flags;
using fixed_test::MessageCapture;
using fixed_test::Rig;
using fixed_test::X;

constexpr uint64_t kPC = 0x10000;
constexpr uint64_t SO = 0x80000000ull, OV = 0x40000000ull, CA = 0x20000000ull, OC = 0x10000000ull;
constexpr uint32_t CR0_LT = 0x80000000u, CR0_GT = 0x40000000u, CR0_EQ = 0x20000000u, CR0_SO = 0x10000000u;

// XO-form words: rT 3, rA 4, rB 5.
constexpr uint32_t XO(uint32_t xo, bool oe = false, bool rc = false) { return X(xo | (oe ? 512 : 0), 3, 4, 5, rc); }

struct Row {
  const char* what;
  uint32_t word;
  int width;
  uint64_t ra, rb, xer_in;
  uint64_t want_rt;
  uint64_t want_xer;   // compared under xer_mask
  uint64_t xer_mask;
  uint32_t want_cr0;   // compared when cr0 is true
  bool cr0;
};

void Check_Rows(Rig& rig, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    rig.mode(row.width);
    rig.gpr(3) = 0x5A5A5A5A5A5A5A5Aull;
    rig.gpr(4) = row.ra;
    rig.gpr(5) = row.rb;
    rig.thread()->XER.value = row.xer_in;
    rig.thread()->CR.value = 0;
    ASSERT_EQ(rig.run(row.word, kPC), 1);
    EXPECT_EQ(rig.gpr(3), row.want_rt);
    EXPECT_EQ(rig.thread()->XER.value & row.xer_mask, row.want_xer);
    if (row.cr0) {
      EXPECT_EQ(rig.thread()->CR.value & 0xF0000000u, row.want_cr0);
    }
    EXPECT_EQ(rig.thread()->PC.value, kPC + 4);
  }
}

constexpr uint64_t kSOOVCA = SO | OV | CA;

TEST(FixedArith, PartEdgeCases) {
  Rig rig;
  Check_Rows(rig, {
      {"addc 32-bit", XO(10), 32, 0xFFFFFFFF, 1, 0, 0x100000000ull, CA, CA, 0, false},
      {"addc 64-bit", XO(10), 64, 0xFFFFFFFF, 1, 0, 0x100000000ull, 0, CA, 0, false},
      {"addo 32-bit overflows", XO(266, true), 32, 0x7FFFFFFF, 1, 0, 0x80000000ull, SO | OV, kSOOVCA, 0, false},
      {"addo 64-bit does not", XO(266, true), 64, 0x7FFFFFFF, 1, 0, 0x80000000ull, 0, kSOOVCA, 0, false},
      {"addo clears OV, keeps SO", XO(266, true), 32, 1, 1, SO | OV, 2, SO, kSOOVCA, 0, false},
      {"subfc rA = rB", XO(8), 64, 1234, 1234, 0, 0, CA, CA, 0, false},
      {"nego 64-bit min", XO(104, true), 64, 0x8000000000000000ull, 0, 0, 0x8000000000000000ull, SO | OV, kSOOVCA,
       0, false},
      {"nego 32-bit min", XO(104, true), 32, 0x0000000080000000ull, 0, 0, 0xFFFFFFFF80000000ull, SO | OV, kSOOVCA, 0,
       false},
      {"addme 0 CA=0", X(234, 3, 4, 0), 64, 0, 0, 0, ~0ull, 0, CA, 0, false},
      {"addme 0 CA=1", X(234, 3, 4, 0), 64, 0, 0, CA, 0, CA, CA, 0, false},
      {"divw min/-1", XO(491), 64, 0x80000000, 0xFFFFFFFF, 0, 0, 0, OV, 0, false},
      {"divwo min/-1", XO(491, true), 64, 0x80000000, 0xFFFFFFFF, 0, 0, SO | OV, SO | OV, 0, false},
      {"divwu 0x80000000/0xFFFFFFFF", XO(459), 64, 0x80000000, 0xFFFFFFFF, 0, 0, 0, OV, 0, false},
      {"divwuo leaves OV clear", XO(459, true), 64, 0x80000000, 0xFFFFFFFF, 0, 0, 0, SO | OV, 0, false},
      {"divd 7/-2", XO(489), 64, 7, static_cast<uint64_t>(-2), 0, static_cast<uint64_t>(-3), 0, 0, 0, false},
      {"divdu by 0", XO(457), 64, 99, 0, 0, 0, 0, 0, 0, false},
      {"divduo. by 0", XO(457, true, true), 64, 99, 0, 0, 0, SO | OV, SO | OV, CR0_EQ | CR0_SO, true},
      {"mullwo 0x10000^2", XO(235, true), 64, 0x10000, 0x10000, 0, 0x100000000ull, SO | OV, SO | OV, 0, false},
      {"mulldo min*-1", XO(233, true), 64, 0x8000000000000000ull, ~0ull, 0, 0x8000000000000000ull, SO | OV,
       SO | OV, 0, false},
      {"mulhd min*-1", X(73, 3, 4, 5), 64, 0x8000000000000000ull, ~0ull, 0, 0, 0, 0, 0, false},
      {"add. 32-bit EQ", XO(266, false, true), 32, 0x80000000ull, 0x80000000ull, 0, 0x100000000ull, 0, 0, CR0_EQ,
       true},
      {"add. 64-bit GT", XO(266, false, true), 64, 0x80000000ull, 0x80000000ull, 0, 0x100000000ull, 0, 0, CR0_GT,
       true},
      {"addo. SO in CR0", XO(266, true, true), 32, 0x7FFFFFFF, 1, 0, 0x80000000ull, SO | OV, SO | OV,
       CR0_LT | CR0_SO, true},
  });
}

// mulldo: OV exactly when the signed 128-bit product does not fit in 64 bits.
TEST(FixedArith, MulldoOverflowIsExact) {
  Rig rig;
  Check_Rows(rig, {
      {"2^32 * -2^32 = -2^64", XO(233, true), 64, 0x100000000ull, 0xFFFFFFFF00000000ull, 0, 0, SO | OV, SO | OV, 0,
       false},
      {"min * 2", XO(233, true), 64, 0x8000000000000000ull, 2, 0, 0, SO | OV, SO | OV, 0, false},
      {"0 * -1", XO(233, true), 64, 0, ~0ull, 0, 0, 0, SO | OV, 0, false},
      {"-1 * -1", XO(233, true), 64, ~0ull, ~0ull, 0, 1, 0, SO | OV, 0, false},
      {"2^31 * -2^32 fits", XO(233, true), 64, 0x80000000ull, 0xFFFFFFFF00000000ull, 0, 0xFFFFFFFFFFFFFFFFull << 63,
       0, SO | OV, 0, false},
  });
}

TEST(FixedArith, AddImmediates) {
  Rig rig;
  rig.gpr(0) = 0x1234;
  Check_Rows(rig, {
      // r4 holds junk: an rA field of 0 means 0, not GPR 0.
      {"addi rA=0", D(14, 3, 0, 0xFFFB), 64, 0, 0, 0, static_cast<uint64_t>(-5), 0, 0, 0, false},
      {"addis 3,0,0x8000", D(15, 3, 0, 0x8000), 64, 0, 0, 0, 0xFFFFFFFF80000000ull, 0, 0, 0, false},
      {"subfic 0 from 0", D(8, 3, 4, 0), 64, 0, 0, 0, 0, CA, CA, 0, false},
      {"addic. -1 to 0", D(13, 3, 4, 0xFFFF), 64, 0, 0, 0, ~0ull, 0, CA, CR0_LT, true},
  });
}

// The multiply-high word, placed by the two options.
TEST(FixedArith, MultiplyHighWordOptions) {
  Rig rig;
  const struct {
    bool doubles, zeros;
    uint64_t mulhwu, mulhw;
  } rows[] = {
      {false, false, 0x00000000FFFFFFFEull, ~0ull},
      {true, false, 0xFFFFFFFEFFFFFFFEull, ~0ull},
      {false, true, 0x00000000FFFFFFFEull, 0x00000000FFFFFFFFull},
      {true, true, 0x00000000FFFFFFFEull, 0x00000000FFFFFFFFull},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.doubles) + std::to_string(row.zeros));
    rig.option(PROC_OPT_MULHW_DOUBLES, row.doubles);
    rig.option(PROC_OPT_MULHW_ZEROS, row.zeros);
    Check_Rows(rig, {
        {"mulhwu -1*-1", XO(11), 64, 0xFFFFFFFF, 0xFFFFFFFF, 0, row.mulhwu, 0, 0, 0, false},
        {"mulhw -1*1", XO(75), 64, 0xFFFFFFFF, 1, 0, row.mulhw, 0, 0, 0, false},
    });
  }
}

TEST(FixedArith, DivideOptions) {
  Rig rig;
  const struct {
    bool copies_ra, clears_high;
    uint64_t divdu0, divw0, divw_neg;
  } rows[] = {
      {false, false, 0, 0, static_cast<uint64_t>(-2)},
      {true, false, 0x8000000012345678ull, 0x8000000012345678ull, static_cast<uint64_t>(-2)},
      {true, true, 0x8000000012345678ull, 0x12345678, 0xFFFFFFFE},
      {false, true, 0, 0, 0xFFFFFFFE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.copies_ra) + std::to_string(row.clears_high));
    rig.option(PROC_OPT_DIV_BY_ZERO_COPIES_RA, row.copies_ra);
    rig.option(PROC_OPT_DIVW_CLEARS_RT0_31, row.clears_high);
    Check_Rows(rig, {
        {"divdu by 0", XO(457), 64, 0x8000000012345678ull, 0, 0, row.divdu0, 0, 0, 0, false},
        {"divw by 0", XO(491), 64, 0x8000000012345678ull, 0xFFFFFFFF00000000ull, 0, row.divw0, 0, 0, 0, false},
        {"divw -4/2", XO(491), 64, 0xFFFFFFFC, 2, 0, row.divw_neg, 0, 0, 0, false},
        // Only a divide by zero copies rA; the other invalid case gives 0.
        {"divd min/-1", XO(489), 64, 0x8000000000000000ull, ~0ull, 0, 0, 0, 0, 0, false},
    });
  }
}

// Offset carry (with XER_OC_BEHAVIOR): out of 48 bits while rA's top 16
// bits are clear, else out of 24 bits; the subtract forms choose by rA.
TEST(FixedArith, OffsetCarry) {
  Rig rig;
  rig.option(PROC_OPT_XER_OC_BEHAVIOR, true);
  Check_Rows(rig, {
      {"48-bit carry", XO(10), 64, 0x0000FFFFFFFFFFFFull, 1, 0, 0x0001000000000000ull, OC, CA | OC, 0, false},
      {"no 48-bit carry", XO(10), 64, 0x0000000000FFFFFFull, 1, 0, 0x0000000001000000ull, 0, CA | OC, 0, false},
      {"24-bit carry", XO(10), 64, 0x0001000000FFFFFFull, 1, 0, 0x0001000001000000ull, OC, CA | OC, 0, false},
      // subfc: ~rA + rB + 1 with rA = 1 (top bits clear): 48-bit carry of
      // 0xFFFFFFFFFFFE + 0 + 1 is 0.
      {"subfc small rA", XO(8), 64, 1, 0, 0, ~0ull, 0, CA | OC, 0, false},
      {"subfc rA = rB", XO(8), 64, 5, 5, 0, 0, CA | OC, CA | OC, 0, false},
  });
  // Without the option OC stays as it was.
  rig.option(PROC_OPT_XER_OC_BEHAVIOR, false);
  Check_Rows(rig, {
      {"OC kept", XO(10), 64, 0x0000FFFFFFFFFFFFull, 1, OC, 0x0001000000000000ull, OC, CA | OC, 0, false},
  });
}

// The instructions with a width rule read the MSR (trace and triggers);
// add and the multiplies and divides do not; subf and neg do though their
// results do not depend on it.
TEST(FixedArith, MsrReads) {
  Rig rig;
  rig.mode(64);
  const struct {
    const char* what;
    uint32_t word;
    bool reads;
  } rows[] = {
      {"add", XO(266), false},   {"addi", D(14, 3, 4, 1), false}, {"mullw", XO(235), false},
      {"divd", XO(489), false},  {"addc", XO(10), true},          {"addo", XO(266, true), true},
      {"subf", XO(40), true},    {"neg", XO(104), true},          {"adde", XO(138), true},
  };
  auto msr_reads = [&](uint32_t word) {
    MessageCapture messages;
    Flags flags({DEBUG_GPR});
    rig.gpr(4) = 1;
    rig.gpr(5) = 1;
    EXPECT_EQ(rig.run(word, kPC), 1);
    const std::string& text = messages.text();
    int reads = 0;
    for (size_t at = text.find("MSR -> "); at != std::string::npos; at = text.find("MSR -> ", at + 1)) ++reads;
    return reads;
  };
  // The completion step's own reads, whatever they are, are those of add.
  const int base = msr_reads(XO(266));
  for (const auto& row : rows) EXPECT_EQ(msr_reads(row.word) - base, row.reads ? 1 : 0) << row.what;
}

// Rename slots: operands and carry from the slots, results to the slots.
TEST(FixedArith, RenamedAddExtended) {
  Rig rig;
  rig.mode(64);
  rig.gpr(3) = 0x33;
  rig.thread()->XER.value = 0;
  IOPDesc* r = rig.prepare(XO(138), kPC);  // adde 3,4,5
  r->rename_slots = 1;
  r->src_valid = IOP_SRC_RA | IOP_SRC_RB | (IOP_SRC_XER0 << 1);
  r->src_ra = ~0ull;
  r->src_rb = 0;
  r->src_xer = CA;
  r->dst_rt.has = 1;
  r->dst_xer.has = 1;
  r->dst_xer.value = 0;
  EXPECT_EQ(fx_adde(r), 1);
  r->rename_slots = 0;
  EXPECT_EQ(r->dst_rt.value, 0u);
  EXPECT_EQ(r->dst_xer.value & CA, CA);
  EXPECT_EQ(rig.gpr(3), 0x33u);
  EXPECT_EQ(rig.thread()->XER.value & CA, 0u);
}

// The internal operations take their width from the thread's mode width,
// write only their part of XER, and neither count nor step the PC.
TEST(FixedArith, InternalOperations) {
  Rig rig;
  ASSERT_NE(rig.thread()->stats, nullptr);
  ThreadState* t = rig.thread();
  const struct {
    const char* what;
    int (*op)(IOPDesc*);
    int width;
    uint64_t ra, rb, xer_in;
    bool writes_rt;
    uint64_t rt, xer;  // XER under SO|OV|CA
  } rows[] = {
      {"add_caoc 32", semantic_add_caoc, 32, 0xFFFFFFFF, 1, 0, true, 0x100000000ull, CA},
      {"add_caoc 64", semantic_add_caoc, 64, 0xFFFFFFFF, 1, 0, true, 0x100000000ull, 0},
      {"subf_caoc", semantic_subf_caoc, 64, 5, 5, 0, true, 0, CA},
      {"addc_caoc", semantic_addc_caoc, 32, 0xFFFFFFFF, 1, 0, false, 0, CA},
      {"subfc_caoc", semantic_subfc_caoc, 64, 6, 5, CA, false, 0, 0},
      {"addc_ov", semantic_addc_ov, 32, 0x7FFFFFFF, 1, CA, false, 0, SO | OV | CA},
      {"adde_ov", semantic_adde_ov, 32, 0x7FFFFFFF, 0, CA, false, 0, SO | OV | CA},
      {"addm_ov", semantic_addm_ov, 64, 0x8000000000000000ull, 0, 0, false, 0, SO | OV},
      {"addz_ov", semantic_addz_ov, 64, 0x7FFFFFFFFFFFFFFFull, 0, CA, false, 0, SO | OV | CA},
      {"subfc_ov", semantic_subfc_ov, 32, 1, 0x80000000, 0, false, 0, SO | OV},
      {"subfe_ov", semantic_subfe_ov, 32, 0xFFFFFFFF, 0x7FFFFFFF, CA, false, 0, SO | OV | CA},
      {"subfm_ov", semantic_subfm_ov, 64, 0x7FFFFFFFFFFFFFFFull, 0, 0, false, 0, SO | OV},
      {"subfz_ov", semantic_subfz_ov, 64, 0x8000000000000000ull, 0, 0, false, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    t->MSR.value = MSR_SF;  // the MSR says 64 bits; the mode width decides
    t->address_width = static_cast<uint32_t>(row.width);
    rig.gpr(3) = 0x77;
    rig.gpr(4) = row.ra;
    rig.gpr(5) = row.rb;
    t->XER.value = row.xer_in;
    const uint64_t alu = t->stats->slot[PPCSTAT_ALU_OPS];
    IOPDesc* r = rig.prepare(XO(0), kPC);
    EXPECT_EQ(row.op(r), 1);
    EXPECT_EQ(rig.gpr(3), row.writes_rt ? row.rt : 0x77u);
    EXPECT_EQ(t->XER.value & (SO | OV | CA), row.xer);
    EXPECT_EQ(t->stats->slot[PPCSTAT_ALU_OPS], alu);
    EXPECT_EQ(t->PC.value, kPC);
  }
}

TEST(FixedArith, MaxwIsCounted) {
  Rig rig;
  rig.mode(64);
  rig.gpr(4) = 0x00000000FFFFFFFFull;  // -1
  rig.gpr(5) = 0xFFFFFFFF00000002ull;  // 2
  IOPDesc* r = rig.prepare(XO(0), kPC);
  EXPECT_EQ(semantic_maxw(r), 1);
  EXPECT_EQ(rig.gpr(3), 2u);
  EXPECT_EQ(rig.thread()->PC.value, kPC + 4);
  rig.gpr(5) = 0x80000000;
  r = rig.prepare(XO(0), kPC);
  EXPECT_EQ(semantic_maxw(r), 1);
  EXPECT_EQ(rig.gpr(3), ~0ull);
}

}  // namespace
