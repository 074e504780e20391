// The operand routines and the register scoreboard on a one-thread fixture
// core: the microcoded layouts, the register walks of the multiple and
// string forms, the no-operation forms, the operand-ready timing, partial
// CR writers, the sticky FPSCR bits, internal SPRs, and the scratch
// registers 32 and 33 that must never reach r0 or r1.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "core_error_capture.h"
#include "common/processor/core/sem/sem_fixed_point.h"
#include "common/processor/core/sem/semantics.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/issue/core_operands.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_regmap.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_units.h"
#include "tests/support/message_capture.h"
#include "tests/unit/tsim/tsim_test_util.h"

namespace core_test {
namespace {

struct Rig {
  Rig() {
    config.num_threads = 1;
    config.phy_regs_splits = 1;
    config.num_gpr_phy_regs = 64;
    config.num_fpr_phy_regs = 32;
    config.num_spr_phy_regs = 8;
    config.num_vmr_phy_regs = 32;
    config.num_cr_phy_regs = 32;
    config.num_xer_phy_regs = 16;
    config.num_fpscr_phy_regs = 4;
    core.config = &config;
    core.threads = &cycle;
    core.num_threads = 1;
    core.sim = kernel.sim;
    cycle.core = &core;
    cycle.config = &config;
    processor = std::make_unique<ProcessorState>();
    thread = std::make_unique<ThreadState>();
    thread->processor = processor.get();
    cycle.thread = thread.get();
    RegMap_init(&cycle, &cycle.regmap);
  }
  // The exception records an illegal form raised went back to the
  // process's pool; with no simulator to free it at its quit, the next
  // simulator's start would drop them.
  ~Rig() {
    RegMap_destroy(&cycle, &cycle.regmap);
    Exception_Pool_Free_All();
  }

  // A fresh operation of the word at a position of its instruction.
  struct Op {
    IOPDesc iop{};
    CoreIOP op{};
  };
  Op* Make(uint32_t word, int step = 0, int16_t code = 0, uint8_t iops = 1, uint64_t sequence = 0) {
    ops.push_back(std::make_unique<Op>());
    Op* o = ops.back().get();
    infos.push_back(std::make_unique<InstrInfo>());
    infos.back()->iops = iops;
    o->iop.thread = thread.get();
    o->iop.word = word;
    o->iop.crack_step = static_cast<uint8_t>(step);
    o->iop.crack_position = code;
    o->iop.cycle_record = &o->op;
    o->op.iop = &o->iop;
    o->op.thread = &cycle;
    o->op.info = infos.back().get();
    o->op.sequence = sequence ? sequence : ++next_sequence;
    RegSB_begin_rename(&o->op);
    return o;
  }
  // Commits an operation as if every destination had been written.
  static void Commit(CoreIOP& op) {
    for (MapReg* r = op.dests; r; r = r->next) r->pending = 0;
    CycleCore_commit_check(&op);
  }
  // Destinations of an operation, oldest first, as {class, register}.
  static std::vector<std::pair<int, int>> Dests(const CoreIOP& op) {
    std::vector<std::pair<int, int>> out;
    for (const MapReg* r = op.dests; r; r = r->next) out.insert(out.begin(), {r->reg_class, r->reg});
    return out;
  }

  Kernel kernel;
  CycleCoreConfig config{};
  CycleCoreState core{};
  CycleThreadState cycle{};
  std::unique_ptr<ProcessorState> processor;
  std::unique_ptr<ThreadState> thread;
  std::vector<std::unique_ptr<Op>> ops;
  std::vector<std::unique_ptr<InstrInfo>> infos;
  uint64_t next_sequence = 100;
};

// Instruction words.
uint32_t XForm(uint32_t primary, uint32_t rt, uint32_t ra, uint32_t rb, uint32_t xo, uint32_t rc = 0) {
  return primary << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
}
uint32_t DForm(uint32_t primary, uint32_t rt, uint32_t ra, uint32_t d) { return primary << 26 | rt << 21 | ra << 16 | (d & 0xFFFF); }
CycleOperands_Fn R(const char* m) {
  CycleOperands_Fn f = CycleCore_operand_routine(m);
  EXPECT_NE(f, nullptr) << m;
  return f;
}
void PrintToStderr(void*, int, const char* text) { fprintf(stderr, "%s", text); }

using core_test::CoreErrorOf;

constexpr int kGPR = REGCLASS_GPR, kCR = REGCLASS_CR;
using Dest = std::vector<std::pair<int, int>>;

TEST(CoreOperands, OperandReadyTimeFollowsBypassAndWriteToUse) {
  // t = 100 + 1 = 101; write-to-use 2.
  const struct {
    uint64_t ready, expect;
  } cases[] = {{90, 101}, {101, 103}, {102, 103}, {103, 103}, {104, 104}};
  for (const auto& k : cases) {
    EXPECT_EQ(RegSB_operand_ready(k.ready, 100, 1, 2), k.expect) << k.ready;
    // The same through a GPR read of a written producer.
    Rig rig;
    rig.config.unit_delay[1][2] = 1;
    rig.config.write2use_delay[1] = 2;
    MapReg producer{};
    producer.avail_time = 100;
    producer.producer_kind = 1;
    producer.value = 0x55;
    rig.cycle.regmap.gpr[7] = &producer;
    Rig::Op* o = rig.Make(XForm(31, 3, 7, 8, 266));
    o->op.unit_kind = 2;
    o->op.ready_time = k.ready;
    ASSERT_EQ(R("add")(&o->iop), 1);
    EXPECT_EQ(o->op.ready_time, k.expect) << k.ready;
    EXPECT_EQ(o->iop.src_ra, 0x55u);
    rig.cycle.regmap.gpr[7] = nullptr;
    CycleCore_release_rename(&o->op);
  }
}

TEST(CoreOperands, MicrocodedMfcrReadsTwoFieldsPerStep) {
  Rig rig;
  for (int16_t code = -3; code <= 0; ++code) {
    Rig::Op* o = rig.Make(XForm(31, 9, 0, 0, 19), code + 3, code, 4);
    ASSERT_EQ(operands_mfcr(&o->iop), 1);
    const int f = ((code + 3) * 2) & 6;
    EXPECT_EQ(o->op.src_mask, (0x10000u << f) | (0x10000u << (f + 1)) | 8u) << code;
    EXPECT_EQ(Rig::Dests(o->op), (std::vector<std::pair<int, int>>{{kGPR, 9}})) << code;
    CycleCore_release_rename(&o->op);
  }
}

TEST(CoreOperands, MicrocodedMtcrfRenamesOnlyTheFieldsOfItsMask) {
  Rig rig;
  const uint32_t fxm = 0x81;
  for (int16_t code = -7; code <= 0; ++code) {
    Rig::Op* o = rig.Make(31u << 26 | 4u << 21 | fxm << 12 | 144u << 1, code + 7, code, 8);
    ASSERT_EQ(operands_mtcrf(&o->iop), 1);
    const int f = (code + 7) & 7;
    const bool named = fxm & (0x80u >> f);
    EXPECT_EQ(o->op.src_mask, named ? 8u : 0u) << code;
    const Dest want = named ? Dest{{kCR, 1 << f}} : Dest{};
    EXPECT_EQ(Rig::Dests(o->op), want) << code;
    // A step of a field FXM leaves out was given no source, so its
    // semantic routine must not read RS from its rename slot.
    if (!named) {
      o->iop.rename_slots = 1;
      EXPECT_EQ(CoreErrorOf([&] { micro_mtcrf_field(&o->iop); }), "(none)") << code;
    }
    CycleCore_release_rename(&o->op);
  }
}

TEST(CoreOperands, MfxerGathersThroughTheScratchRegisters) {
  Rig rig;
  const struct {
    uint32_t sources;
    int dest;
  } steps[] = {{0x100, 32}, {0x200, 33}, {3, 32}, {0x400, 33}, {3, 32}, {0x800 | 0x1000, 33}, {3, 6}, {0, -1}};
  for (int p = 0; p < 8; ++p) {
    Rig::Op* o = rig.Make(XForm(31, 6, 1, 0, 339), p, static_cast<int16_t>(p - 6), 7);
    ASSERT_EQ(operands_mfxer(&o->iop), 1);
    EXPECT_EQ(o->op.src_mask, steps[p].sources) << p;
    const Dest want = steps[p].dest < 0 ? Dest{} : Dest{{kGPR, steps[p].dest}};
    EXPECT_EQ(Rig::Dests(o->op), want) << p;
    Rig::Commit(o->op);
  }
}

// mtxer left as one operation (a configured table gives it one IOP): its
// routine writes the whole XER and keeps the FXCC field it reads, so that
// operation reads the field, renames every field, and its one write
// delivers them all and commits the whole register.
TEST(CoreOperands, MtxerAsOneOperationMovesTheWholeXer) {
  Rig rig;
  rig.processor->XER_mask = 0xFFFFFFFFull;
  rig.thread->GPR[5].value = 0xE000007Full;
  rig.thread->XER.value = 0x0F000000ull;  // the FXCC field, kept
  Rig::Op* o = rig.Make(0x7CA103A6);       // mtxer r5
  ASSERT_EQ(R("mtxer")(&o->iop), 1);
  EXPECT_TRUE(o->iop.src_valid & (IOP_SRC_XER0 << 2)) << "the FXCC field is read";
  ASSERT_TRUE(o->op.rec_xer.renamed);
  ASSERT_EQ(semantic_mtxer(&o->iop), 1) << "no un-read field";
  EXPECT_EQ(o->op.rec_xer.pending, 0) << "the one write delivers every field";
  CycleCore_commit_check(&o->op);
  EXPECT_EQ(rig.thread->XER.value, 0xEF00007Full);
}

// The first operation of a cracked record form runs the base form's routine
// on the record form's word: CR0 is the compare's after it, so that
// operation takes no CR destination; the uncracked record form does.
TEST(CoreOperands, FirstOperationOfACrackedRecordFormTakesNoCr) {
  struct Case {
    const char* mnemonic;
    uint32_t word;
  } const cases[] = {
      {"sraw.", XForm(31, 4, 3, 5, 792, 1)},
      {"srawi.", XForm(31, 4, 3, 7, 824, 1)},
      {"or.", XForm(31, 4, 3, 5, 444, 1)},
      {"nego.", XForm(31, 3, 4, 0, 616, 1)},
      {"adde.", XForm(31, 3, 4, 5, 138, 1)},
  };
  for (const Case& k : cases) {
    for (const int16_t code : {int16_t{-1}, int16_t{0}}) {
      Rig rig;
      Rig::Op* o = rig.Make(k.word, 0, code);
      ASSERT_EQ(R(k.mnemonic)(&o->iop), 1) << k.mnemonic;
      int crs = 0;
      for (const auto& d : Rig::Dests(o->op)) crs += d.first == kCR;
      EXPECT_EQ(crs, code < 0 ? 0 : 1) << k.mnemonic << " position code " << code;
    }
  }
}

// addeo. cracks into adde_ov, adde and cmpxi_rt. The compare's CR0[SO] is
// the summary overflow that adde_ov's overflow leaves, not the one taken
// at dispatch: with that stale bit the compare failed its commit check
// after adde_ov and adde had committed, and the instruction ran again from
// its start on the carry adde had already consumed. The compare of a form
// without overflow reads no XER part.
TEST(CoreOperands, CrackedOverflowCompareTakesSummaryOverflowOfItsInstruction) {
  const uint32_t addeo_rc = XForm(31, 3, 4, 5, 138 | 512, 1);
  {
    Rig rig;
    Rig::Op* o = rig.Make(XForm(31, 3, 4, 5, 138, 1), 2, 0, 3);  // adde.
    ASSERT_EQ(R("cmpxi_rt")(&o->iop), 1);
    EXPECT_FALSE(o->iop.src_valid & IOP_SRC_XER0) << "adde. has no overflow to read";
  }
  for (const bool overflow : {true, false}) {
    Rig rig;
    rig.thread->XER.value = XER_CA;
    rig.thread->GPR[3].value = overflow ? 0xFFFFFFFF80000000ull : 2;  // adde's RT
    Rig::Op* ov = rig.Make(addeo_rc, 0, -2, 3);
    ASSERT_EQ(R("adde_ov")(&ov->iop), 1);
    Rig::Op* cmp = rig.Make(addeo_rc, 2, 0, 3);
    ASSERT_EQ(R("cmpxi_rt")(&cmp->iop), 1);
    ASSERT_TRUE(cmp->op.src_mask & IOP_SRC_XER0) << "the compare waits for the overflow";
    // adde_ov's overflow reaches the compare, and its commit sets XER[SO].
    cmp->iop.src_xer = overflow ? XER_OV : 0;
    cmp->iop.src_valid |= IOP_SRC_XER0;
    if (overflow) rig.thread->XER.value |= XER_OV | XER_SO;
    ASSERT_EQ(semantic_cmpxi_rt(&cmp->iop), 1);
    for (MapReg* r = cmp->op.dests; r; r = r->next) r->pending = 0;
    EXPECT_EQ(CycleCore_commit_check(&cmp->op), 0) << "overflow " << overflow;
    EXPECT_EQ(rig.thread->CR.value >> 28, overflow ? 0x9u : 0x4u) << "CR0 LT and SO, or GT";
  }
}

// cmpb run ahead by the core reads rS and rB from its source slots and
// leaves its result in the rename record of rA: the register itself changes
// only at commit, and nothing warns of an access from outside semantics.
// The thread's own registers would give a result from the wrong values and
// commit would find rA's record unwritten.
TEST(CoreOperands, CmpbGoesThroughItsRenameSlots) {
  Rig rig;
  rig.thread->GPR[4].value = 0x1122334455667788ull;
  rig.thread->GPR[5].value = 0x1100330055007700ull;
  rig.thread->GPR[3].value = 0xDEADull;
  MessageCapture capture;
  Rig::Op* o = rig.Make(XForm(31, 4, 3, 5, 508));  // cmpb r3,r4,r5
  ASSERT_EQ(R("cmpb")(&o->iop), 1);
  ASSERT_EQ(Rig::Dests(o->op), (Dest{{kGPR, 3}}));
  // The values reach the slots, as an older writer would deliver them.
  o->iop.src_rs = 0x0102030405060708ull;
  o->iop.src_rb = 0x0100030005000700ull;
  ASSERT_EQ(fx_cmpb(&o->iop), 1);
  EXPECT_EQ(o->iop.dst_ra.value, 0xFF00FF00FF00FF00ull);
  EXPECT_EQ(rig.thread->GPR[3].value, 0xDEADull) << "written before commit";
  EXPECT_TRUE(capture.warnings().empty()) << capture.text();
  Rig::Commit(o->op);
  EXPECT_EQ(rig.thread->GPR[3].value, 0xFF00FF00FF00FF00ull);
}

// Cracked isel: isel_rslv writes CR bit BC where its IOP-bit record takes
// it (its CR destination), the record delivers it to isel_cmov, dispatched
// behind it and waiting, and write-back hands it to the routine in its CR
// source: isel_cmov picks rA or rB by it. The record bound to another
// destination stopped the run with "writing to un-renamed IOP_BIT-0"; the
// bit left out of the CR source picked rB always.
TEST(CoreOperands, IselHandsItsConditionBitFromResolveToMove) {
  RegSB_install_hooks();
  for (const bool set : {true, false}) {
    Rig rig;
    rig.thread->CR.value = set ? 0x80000000u : 0x7FFFFFFFu;  // CR bit 0
    rig.thread->GPR[4].value = 0x44;
    rig.thread->GPR[5].value = 0x55;
    const uint32_t isel = XForm(31, 3, 4, 5, 15);  // isel r3,r4,r5,0
    Rig::Op* rslv = rig.Make(isel, 0, -1, 2);
    rig.infos.back()->semantic = semantic_isel_rslv;
    ASSERT_EQ(R("isel_rslv")(&rslv->iop), 1);
    Rig::Op* cmov = rig.Make(isel, 1, 0, 2);
    rig.infos.back()->semantic = semantic_isel_cmov;
    ASSERT_EQ(R("isel_cmov")(&cmov->iop), 1);
    cmov->op.reg_status1 = 0;  // its producer has issued
    InstExecuteQ lane{};
    lane.core = &rig.core;
    ExecuteQueue_run_semantic(&lane, &rslv->op);
    ExecuteQueue_run_semantic(&lane, &cmov->op);
    Rig::Commit(rslv->op);
    Rig::Commit(cmov->op);
    EXPECT_EQ(rig.thread->GPR[3].value, set ? 0x44u : 0x55u) << "CR bit " << set;
  }
}

// mfocrf run ahead by the core leaves the other bits of RT as they were,
// as the functional routine does: its operand routine reads RT as data for
// that.
TEST(CoreOperands, MfocrfKeepsTheOtherBitsOfItsTarget) {
  const struct {
    uint32_t fxm;
    uint64_t expected;
  } cases[] = {{0x80, 0x0BADC0DE8BADC0DEull}, {0x01, 0x0BADC0DE0BADC0D1ull}};
  for (const auto& k : cases) {
    Rig rig;
    rig.thread->CR.value = 0x80000001u;
    rig.thread->GPR[3].value = 0x0BADC0DE0BADC0DEull;
    Rig::Op* o = rig.Make(31u << 26 | 3u << 21 | 1u << 20 | k.fxm << 12 | 19u << 1);  // mfocrf r3,FXM
    ASSERT_EQ(R("mfcrf")(&o->iop), 1);
    o->iop.src_cr = static_cast<uint32_t>(o->op.cr_source);
    ASSERT_EQ(semantic_mfcr(&o->iop), 1);
    Rig::Commit(o->op);
    EXPECT_EQ(rig.thread->GPR[3].value, k.expected) << std::hex << k.fxm;
  }
}

TEST(CoreOperands, MultipleAndStringWalksNameOneRegisterEach) {
  const struct {
    const char* mnemonic;
    uint32_t rt, ra;
    int iops;
    bool wrap;
  } cases[] = {
      {"lmw", 29, 3, 3, false},   // RT 29: registers 29 to 31
      {"lmw", 5, 4, 27, false},   // RT 5 with rA 4: registers 5 to 31
      {"lswi", 30, 3, 8, true},   // NB 0: 32 bytes, wrapping past r31
      {"lswx", 31, 3, 2, true},
  };
  for (const auto& k : cases) {
    Rig rig;
    for (int p = 0; p < k.iops; ++p) {
      Rig::Op* o = rig.Make(XForm(k.mnemonic[1] == 'm' ? 46 : 31, k.rt, k.ra, 4, 0), p);
      if (k.mnemonic[1] == 'm') o->iop.word = DForm(46, k.rt, k.ra, 0);
      ASSERT_EQ(R(k.mnemonic)(&o->iop), 1);
      const int reg = static_cast<int>(k.wrap ? (k.rt + p) & 31 : k.rt + p);
      EXPECT_EQ(Rig::Dests(o->op), (std::vector<std::pair<int, int>>{{kGPR, reg}})) << k.mnemonic << " " << p;
      EXPECT_EQ((o->iop.word >> 21) & 31, static_cast<uint32_t>(reg)) << k.mnemonic << " " << p;
      Rig::Commit(o->op);
    }
  }
}

TEST(CoreOperands, IllegalFormsRenameNothingAndTakeTheInterrupt) {
  const struct {
    const char* mnemonic;
    uint32_t word;
    bool illegal;
  } cases[] = {
      {"lwzu", DForm(33, 5, 5, 8), true},           // rA = RT
      {"lwzu", DForm(33, 5, 0, 8), true},           // rA = 0
      {"lwzu", DForm(33, 5, 4, 8), false},
      {"lwzux", XForm(31, 6, 6, 2, 55), true},
      {"lfdu", DForm(51, 5, 5, 8), false},          // FRT 5 is not GPR 5
      {"lfdu", DForm(51, 5, 0, 8), true},
      {"stwu", DForm(37, 5, 0, 8), true},
      {"stwu", DForm(37, 5, 5, 8), false},
      {"x_ls_add", XForm(31, 5, 0, 2, 0), true},
      {"x_agenu", XForm(31, 5, 0, 2, 0), true},
      {"lmw", DForm(46, 5, 5, 0), true},            // rA >= RT
      {"lmw", DForm(46, 5, 4, 0), false},
  };
  for (const auto& k : cases) {
    Rig rig;
    Rig::Op* o = rig.Make(k.word);
    ASSERT_EQ(R(k.mnemonic)(&o->iop), 1) << k.mnemonic;
    EXPECT_EQ(o->op.dests == nullptr && o->op.src_mask == 0, k.illegal) << k.mnemonic << " " << std::hex << k.word;
    EXPECT_EQ(o->iop.pending_exceptions != nullptr, k.illegal) << k.mnemonic << " " << std::hex << k.word;
    Exception_DiscardPending(&o->iop, 0);
    CycleCore_release_rename(&o->op);
  }
}

TEST(CoreOperands, NoOperationFormsDeclareNothingOnlyWithTheirOption) {
  const struct {
    const char* mnemonic;
    uint32_t word;
    int option;
    bool nothing;
  } cases[] = {
      {"or", XForm(31, 1, 1, 1, 444), PROC_OPT_KNOW_OR_NOP, true},
      {"or", XForm(31, 1, 1, 1, 444), -1, false},
      {"or", XForm(31, 1, 1, 2, 444), PROC_OPT_KNOW_OR_NOP, false},
      {"ori", DForm(24, 3, 3, 0), PROC_OPT_KNOW_ORI_NOP, true},
      {"ori", DForm(24, 3, 3, 1), PROC_OPT_KNOW_ORI_NOP, false},
  };
  for (const auto& k : cases) {
    Rig rig;
    if (k.option >= 0) rig.processor->options[k.option] = 1;
    Rig::Op* o = rig.Make(k.word);
    ASSERT_EQ(R(k.mnemonic)(&o->iop), 1);
    EXPECT_EQ(o->op.src_mask == 0 && o->op.dests == nullptr, k.nothing) << k.mnemonic << " " << k.option;
    CycleCore_release_rename(&o->op);
  }
}

TEST(CoreOperands, RecordFormsTakeFxccOnlyWithBothOptions) {
  for (int both = 0; both < 2; ++both) {
    Rig rig;
    rig.processor->options[PROC_OPT_FXCC_FIELD_IN_XER] = both;
    rig.processor->options[PROC_OPT_FXCC_ALWAYS_SET] = 1;
    Rig::Op* o = rig.Make(XForm(31, 3, 4, 5, 266, 1));
    ASSERT_EQ(R("add.")(&o->iop), 1);
    std::vector<std::pair<int, int>> want = {{kGPR, 3}, {kCR, 1}};
    if (both) want.push_back({REGCLASS_XER, 4});
    EXPECT_EQ(Rig::Dests(o->op), want) << both;
    CycleCore_release_rename(&o->op);
  }
}

TEST(CoreOperands, StoreWithoutSplitOrDualIssueMarksItsDataWithoutWaiting) {
  Rig rig;
  Rig::Op* producer = rig.Make(XForm(31, 6, 1, 2, 266));
  ASSERT_EQ(R("add")(&producer->iop), 1);
  Rig::Op* store = rig.Make(DForm(36, 6, 1, 8));
  ASSERT_EQ(R("stw")(&store->iop), 1);
  EXPECT_EQ(store->op.src_mask, 1u | 8u);
  EXPECT_EQ(store->op.reg_status2, 0u);  // no waiter on r6's producer
  // A dual-issued store waits for it.
  Rig::Op* dual = rig.Make(DForm(36, 6, 1, 8));
  dual->op.flags = CORE_IOP_DUAL_STORE;
  ASSERT_EQ(R("stw")(&dual->iop), 1);
  EXPECT_EQ(dual->op.reg_status2, 8u);
}

TEST(CoreScoreboard, CrRecordOfTwoPartialWritersDeliversOnceComplete) {
  Rig rig;
  Rig::Op* w = rig.Make(0);
  ASSERT_EQ(RegSB_rename_CR(&w->op, &w->op.rec_cr, 0), 1);
  ASSERT_EQ(RegSB_rename_CR(&w->op, &w->op.rec_cr, 1), 1);
  EXPECT_EQ(w->op.rec_cr.pending, 2);
  EXPECT_EQ(rig.cycle.regmap.pools[REGPOOL_CR]->used, 2u);
  w->op.rec_cr.avail_time = 50;  // the timing is known before the value
  Rig::Op* reader = rig.Make(0);
  RegSB_read_CR(&reader->op, &reader->op.cr_source, 1, RegSB_cr_bit(1));
  EXPECT_EQ(reader->op.reg_status2, RegSB_cr_bit(1));
  IOPRenameDest& dest = w->iop.dst_cr;
  dest.value = 0x30000000;
  RegSB_CR_written(&dest, dest.scoreboard);
  EXPECT_EQ(reader->op.reg_status2, RegSB_cr_bit(1));
  EXPECT_EQ(reader->op.cr_source, 0u);
  dest.value = 0x35000000;
  RegSB_CR_written(&dest, dest.scoreboard);
  EXPECT_EQ(reader->op.reg_status2, 0u);
  EXPECT_EQ(reader->op.cr_source, 0x05000000u);
  CycleCore_commit_check(&w->op);
  EXPECT_EQ(rig.thread->CR.value, 0x35000000u);
  EXPECT_EQ(rig.cycle.regmap.pools[REGPOOL_CR]->used, 0u);
  EXPECT_EQ(rig.cycle.regmap.cr[0], nullptr);
}

TEST(CoreScoreboard, UndoingACrRecordRestoresItsPreviousRenamerWhileInFlight) {
  for (int in_flight = 0; in_flight < 2; ++in_flight) {
    Rig rig;
    Rig::Op* older = rig.Make(0, 0, 0, 1, 10);
    ASSERT_EQ(RegSB_rename_CR(&older->op, &older->op.rec_cr, 0), 1);
    Rig::Op* young = rig.Make(0, 0, 0, 1, 11);
    ASSERT_EQ(RegSB_rename_CR(&young->op, &young->op.rec_cr, 0), 1);
    ASSERT_EQ(RegSB_rename_CR(&young->op, &young->op.rec_cr, 1), 1);
    rig.cycle.last_committed_sequence = in_flight ? 9 : 10;
    EXPECT_EQ(rig.cycle.regmap.pools[REGPOOL_CR]->used, 3u);
    CycleCore_release_rename(&young->op);
    MapReg* back = in_flight ? &older->op.rec_cr : nullptr;
    EXPECT_EQ(rig.cycle.regmap.cr[0], back) << in_flight;
    EXPECT_EQ(rig.cycle.regmap.cr[1], back) << in_flight;
    EXPECT_EQ(rig.cycle.regmap.pools[REGPOOL_CR]->used, 1u);
  }
}

TEST(CoreScoreboard, FpscrCommitKeepsStickyBits) {
  Rig rig;
  rig.thread->FPSCR.value = 0x80000000u | 0x00001000u;
  Rig::Op* o = rig.Make(0);
  ASSERT_EQ(RegSB_rename_FPSCR(&o->op, &o->op.rec_fpscr), 1);
  o->op.fpscr_mask = 0x7F800u | 0x80000000u;
  o->op.rec_fpscr.value = 0x00002000u;
  o->op.rec_fpscr.pending = 0;
  CycleCore_commit_check(&o->op);
  EXPECT_EQ(rig.thread->FPSCR.value, 0x80000000u | 0x00002000u);
  // A plain write replaces every bit of its mask.
  Rig::Op* plain = rig.Make(0);
  ASSERT_EQ(RegSB_rename_FPSCR(&plain->op, &plain->op.rec_fpscr), 1);
  plain->op.fpscr_mask = 0x7F800u | 0x80000000u;
  plain->op.plain_fpscr_write = 1;
  plain->op.rec_fpscr.value = 0x00002000u;
  CycleCore_commit_check(&plain->op);
  EXPECT_EQ(rig.thread->FPSCR.value, 0x00002000u);
}

TEST(CoreScoreboard, InternalSprCommitsNothingAndUnknownSprEndsTheRun) {
  Rig rig;
  Rig::Op* o = rig.Make(0);
  ASSERT_EQ(RegSB_rename_SPR(&o->op, &o->op.rec_spr, 1030), 1);
  o->op.rec_spr.value = 7;
  const uint64_t lr = rig.thread->LR.value;
  CycleCore_commit_check(&o->op);
  EXPECT_EQ(rig.thread->LR.value, lr);
  Rig::Op* reader = rig.Make(0);
  uint64_t slot = 1;
  EXPECT_EQ(RegSB_read_SPR(&reader->op, &slot, 1030), 1);
  EXPECT_EQ(slot, 0u);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Message_SetHook(PrintToStderr, nullptr);
        RegSB_rename_SPR(&reader->op, &reader->op.rec_spr, 1040);
      },
      "Unknown spr-1040");
}

TEST(CoreScoreboard, ScratchRegistersNeverReachR0OrR1) {
  Rig rig;
  rig.thread->GPR[0].value = 0x1111;
  rig.thread->GPR[1].value = 0x2222;
  // Renamed: GPR 32 and 33 commit into the thread's scratch registers.
  for (int reg = 32; reg <= 33; ++reg) {
    Rig::Op* o = rig.Make(0);
    ASSERT_EQ(RegSB_rename_GPR(&o->op, &o->op.rec_ra, reg), 1);
    o->iop.dst_ra.value = 0xABC0u + static_cast<unsigned>(reg);
    RegSB_GPR_written(&o->iop.dst_ra, o->iop.dst_ra.scoreboard);
    CycleCore_commit_check(&o->op);
    EXPECT_EQ(rig.thread->scratch_gpr[reg - 32], 0xABC0u + static_cast<unsigned>(reg));
  }
  // An unrenamed read of GPR 32 reads the scratch register.
  Rig::Op* r = rig.Make(0);
  RegSB_read_GPR(&r->op, &r->iop.src_rb, 32, 2);
  EXPECT_EQ(r->iop.src_rb, 0xABE0u);
  // The semantic routines of the cracked steps, outside renaming.
  IOPDesc x{};
  x.thread = rig.thread.get();
  x.word = 20u << 26 | 5u << 21 | 0u << 16 | 0u << 11 | 0u << 6 | 31u << 1;  // rlwimi r0,r5,0,0,31
  rig.thread->GPR[5].value = 0x5555;
  micro_rlwimi_rotate(&x);
  EXPECT_EQ(rig.thread->scratch_gpr[0], 0x5555u);
  EXPECT_EQ(rig.thread->GPR[0].value, 0x1111u);
  EXPECT_EQ(rig.thread->GPR[1].value, 0x2222u);
}

TEST(CoreScoreboard, AFullPoolWaitsAndAFlushDuringTheWaitMakesNoRecord) {
  for (int flushed = 0; flushed < 2; ++flushed) {
    Rig rig;
    rig.cycle.regmap.pools[REGPOOL_GPR]->capacity = 1;
    Rig::Op* holder = rig.Make(0);
    ASSERT_EQ(RegSB_rename_GPR(&holder->op, &holder->op.rec_rt, 3), 1);
    Rig::Op* o = rig.Make(XForm(31, 4, 1, 2, 266));
    int result = -1;
    rig.kernel.spawn("dispatch", [&] {
      result = R("add")(&o->iop);
      rig.kernel.mark("done");
    });
    rig.kernel.spawn("flush", [&] {
      current_delay_ticks(5);
      if (flushed) o->op.sequence += 1;
      CycleCore_release_rename(&holder->op);
    });
    rig.kernel.run();
    EXPECT_EQ(rig.kernel.trace(), "done@5") << flushed;
    EXPECT_EQ(result, flushed ? 0 : 1) << flushed;
    EXPECT_EQ(o->op.dests == nullptr, flushed == 1) << flushed;
    EXPECT_EQ(rig.cycle.regmap.gpr[4], flushed ? nullptr : &o->op.rec_rt) << flushed;
  }
}

TEST(CoreScoreboard, SprReadWaitsAtDispatchForItsWriterToCommit) {
  for (int wait = 0; wait < 2; ++wait) {
    Rig rig;
    rig.config.sb_wait_at_dispatch = wait;
    Rig::Op* writer = rig.Make(0);
    ASSERT_EQ(RegSB_rename_SPR(&writer->op, &writer->op.rec_spr, 1030), 1);
    writer->op.rec_spr.avail_time = 3;  // issued: its time is known
    Rig::Op* reader = rig.Make(0);
    uint64_t slot = 0;
    rig.kernel.spawn("dispatch", [&] {
      RegSB_read_SPR(&reader->op, &slot, 1030);
      rig.kernel.mark("read");
    });
    rig.kernel.spawn("commit", [&] {
      current_delay_ticks(5);
      writer->op.rec_spr.pending = 0;
      CycleCore_commit_check(&writer->op);
    });
    rig.kernel.run();
    EXPECT_EQ(rig.kernel.trace(), wait ? "read@5" : "read@0") << wait;
    // Without the wait the reader subscribes to the writer's record, and
    // the commit delivers to it.
    EXPECT_EQ(reader->op.src_mask, REGSB_SRC_SPR) << wait;
    EXPECT_EQ(reader->op.reg_status2, 0u) << wait;
    EXPECT_EQ(reader->op.ready_time, wait ? 0u : 3u) << wait;
  }
}

TEST(CoreScoreboard, DeliveringBeforeTheTimingIsKnownEndsTheRun) {
  Rig rig;
  Rig::Op* producer = rig.Make(XForm(31, 6, 1, 2, 266));
  ASSERT_EQ(R("add")(&producer->iop), 1);
  Rig::Op* consumer = rig.Make(XForm(31, 7, 6, 6, 266));
  ASSERT_EQ(R("add")(&consumer->iop), 1);
  ASSERT_EQ(consumer->op.reg_status1, 3u);  // the producer's time is not known yet
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Message_SetHook(PrintToStderr, nullptr);
        producer->iop.dst_rt.value = 1;
        RegSB_GPR_written(&producer->iop.dst_rt, producer->iop.dst_rt.scoreboard);
      },
      "ready_status hasn't be cleared");
  // With the timing announced, the value arrives in both slots.
  consumer->op.reg_status1 = 0;
  producer->iop.dst_rt.value = 0x42;
  RegSB_GPR_written(&producer->iop.dst_rt, producer->iop.dst_rt.scoreboard);
  EXPECT_EQ(consumer->iop.src_ra, 0x42u);
  EXPECT_EQ(consumer->iop.src_rb, 0x42u);
  EXPECT_EQ(consumer->op.reg_status2, 0u);
}

TEST(CoreScoreboard, UnmappingReleasesTheQueueReservationAndTracesUnderItsFlag) {
  const struct {
    const char* label;
    uint32_t optype, class_bits;
    int trace;
    uint16_t lrq_after, srq_after;
  } cases[] = {
      {"load", OPTYPE_LOAD, 0, 0, 0, 1},
      {"store", OPTYPE_STORE, 0x1000, 1, 1, 0},
      {"other", OPTYPE_FX, 0, 1, 1, 1},
  };
  for (const auto& k : cases) {
    Rig rig;
    MMU m{};
    m.lrq_reserved = m.srq_reserved = 1;
    rig.cycle.mmu = &m;
    Rig::Op* o = rig.Make(0x44000002);  // sc
    o->iop.info = o->op.info;
    o->iop.rename_slots = 1;
    const_cast<InstrInfo*>(o->op.info)->optype = k.optype;
    const_cast<InstrInfo*>(o->op.info)->class_bits = k.class_bits;
    DebugFlag_Set(DEBUG_TESSVAR_UNMAP, k.trace);
    {
      pell_test::MessageCapture capture;
      IOP_unmap(&o->op);
      EXPECT_EQ(capture.contains("MSR -> "), k.trace == 1) << k.label;
      EXPECT_EQ(capture.contains("UNMAP: "), k.trace == 1) << k.label;
    }
    DebugFlag_Set(DEBUG_TESSVAR_UNMAP, 0);
    EXPECT_EQ(o->iop.rename_slots, 0) << k.label;
    EXPECT_EQ(m.lrq_reserved, k.lrq_after) << k.label;
    EXPECT_EQ(m.srq_reserved, k.srq_after) << k.label;
  }
}

TEST(CoreScoreboard, CommitCheckFlushesWhenSoOrFpscrChangedUnderTheOperation) {
  const struct {
    const char* label;
    bool uses_so;
    uint8_t so_seen;
    uint64_t xer;
    bool uses_fpscr;
    uint32_t fpscr_then, fpscr_now;
    int reason;
  } cases[] = {
      {"nothing used", false, 0, 0x80000000, false, 0, 0, 0},
      {"SO as seen", true, 1, 0x80000000, false, 0, 0, 0},
      {"SO set since", true, 0, 0x80000000, false, 0, 0, 3},
      {"SO cleared since", true, 1, 0, false, 0, 0, 3},
      {"FPSCR as read", false, 0, 0, true, 0x2000, 0x2000, 0},
      {"FPSCR changed", false, 0, 0, true, 0x2000, 0x82000, 4},
  };
  for (const auto& k : cases) {
    Rig rig;
    rig.thread->XER.value = k.xer;
    rig.thread->FPSCR.value = k.fpscr_then;
    Rig::Op* o = rig.Make(0);
    ASSERT_EQ(RegSB_rename_GPR(&o->op, &o->op.rec_rt, 9), 1);
    o->op.rec_rt.pending = 0;
    o->op.rec_rt.value = 0x99;
    if (k.uses_so) o->op.flags |= CORE_IOP_USES_SO;
    o->iop.so_bit = k.so_seen;
    if (k.uses_fpscr) RegSB_read_FPSCR(&o->op, &o->op.fpscr_source, REGSB_SRC_FPSCR);
    rig.thread->FPSCR.value = k.fpscr_now;
    EXPECT_EQ(CycleCore_commit_check(&o->op), k.reason) << k.label;
    // A flushed operation commits nothing.
    EXPECT_EQ(rig.thread->GPR[9].value, k.reason ? 0u : 0x99u) << k.label;
    if (k.reason) CycleCore_release_rename(&o->op);
  }
}

TEST(CoreScoreboard, StartingARenameAgainUnbindsEveryRenameSlot) {
  // An operation renamed once (rA, rT of each class, a CR field, XER and an
  // SPR) has each record bound to its slot of the instruction record; a new
  // rename of it (a retried dispatch) starts with every slot unbound, rT's
  // by the class its record had, and no destination left.
  constexpr int kSdr1 = 25;
  for (const int rt_class : {kGPR, int{REGCLASS_FPR}, int{REGCLASS_VMXR}}) {
    SCOPED_TRACE(RegClass_name(rt_class));
    Rig rig;
    Rig::Op* o = rig.Make(0);
    CoreIOP& x = o->op;
    IOPDesc& r = o->iop;
    ASSERT_EQ(RegSB_rename_GPR(&x, &x.rec_ra, 3), 1);
    const int renamed_rt = rt_class == kGPR            ? RegSB_rename_GPR(&x, &x.rec_rt, 4)
                           : rt_class == REGCLASS_FPR ? RegSB_rename_FPR(&x, &x.rec_rt, 5)
                                                      : RegSB_rename_VR(&x, &x.rec_rt, 6);
    ASSERT_EQ(renamed_rt, 1);
    ASSERT_EQ(RegSB_rename_CR(&x, &x.rec_cr, 0), 1);
    ASSERT_EQ(RegSB_rename_XER(&x, &x.rec_xer, 0), 1);
    ASSERT_EQ(RegSB_rename_SPR(&x, &x.rec_spr, kSdr1), 1);
    IOPRenameDest* rt_slot = rt_class == REGCLASS_FPR ? &r.dst_fpr : &r.dst_rt;
    IOPRenameDest* slots[] = {&r.dst_ra, &r.dst_cr, &r.dst_xer, &r.spr_dest};
    for (IOPRenameDest* s : slots) EXPECT_EQ(s->has, 1);
    EXPECT_EQ(rt_class == REGCLASS_VMXR ? r.dst_vr.has : rt_slot->has, 1);
    r.src_valid = REGSB_SRC_A;
    r.rename_slots = 0;
    RegSB_begin_rename(&x);
    for (IOPRenameDest* s : slots) EXPECT_EQ(s->has, 0);
    EXPECT_EQ(rt_slot->has, 0);
    EXPECT_EQ(r.dst_vr.has, 0);
    EXPECT_EQ(r.src_valid, 0u);
    EXPECT_EQ(r.rename_slots, 1);
    EXPECT_EQ(x.dests, nullptr);
    for (const MapReg* m : {&x.rec_ra, &x.rec_rt, &x.rec_cr, &x.rec_xer, &x.rec_spr}) {
      EXPECT_EQ(m->renamed, 0);
      EXPECT_EQ(m->reg, 0);
    }
  }
}

TEST(CoreOperands, RecordsGetTheirRoutineByMnemonic) {
  // Records of the table get their routine; those it does not name (vector
  // forms, system instructions acting outside their registers) get none.
  std::vector<InstrInfo> table(InstrInfo_Static.records, InstrInfo_Static.records + InstrInfo_Static.count);
  CycleCore_attach_operand_routines(table.data(), InstrInfo_Static.count);
  for (const char* m : {"add", "lmw", "stwcx.", "isel_rslv", "attn", "tlbsync", "mtcrf", "wi", "x_ls_add"}) {
    const InstrInfo* r = nullptr;
    for (uint32_t i = 1; i < InstrInfo_Static.count; ++i)
      if (std::string(table[i].mnemonic) == m) r = &table[i];
    ASSERT_NE(r, nullptr) << m;
    EXPECT_NE(r->cycle_operands, nullptr) << m;
  }
  for (const char* m : {"vaddfp", "sc", "rfid", "mtmsr", "tlbie", "support", "lvx"})
    EXPECT_EQ(CycleCore_operand_routine(m), nullptr) << m;
}

}  // namespace
}  // namespace core_test
