// The cycle-level thread's branch predictors on small fixture records: the
// direction tables and their history, the prediction of fetched branches,
// the update at resolution, the branch-information queue, the link stack,
// the count cache and the branch target address cache. No outside program
// models these tables: the rules and the pinned examples are the oracle.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"
#include "cyclesim/core/front/core_branch.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

// Instruction words.
uint32_t B(int32_t disp, int aa = 0, int lk = 0) {
  // The mask keeps a negative displacement out of the opcode bits and clears the two low bits,
  // where aa and lk go: -8 becomes 0x03FFFFF8.
  return (18u << 26) | (static_cast<uint32_t>(disp) & 0x03FFFFFC) | (aa << 1) | lk;
}
// The displacement is cut to 16 bits with the low two cleared, so a negative value cannot spill
// into the bo and bi fields.
uint32_t Bc(uint32_t bo, int32_t disp, int lk = 0, uint32_t bi = 0) {
  return (16u << 26) | (bo << 21) | (bi << 16) | (static_cast<uint32_t>(disp) & 0xFFFC) | lk;
}
// The branch to the link register and the one to the count register share primary opcode 19 and
// differ in the extended opcode, 16 here and 528 below. The bh hint decides which predictor
// supplies the target.
uint32_t Bclr(uint32_t bo, uint32_t bh, int lk = 0) { return (19u << 26) | (bo << 21) | (bh << 11) | (16u << 1) | lk; }
uint32_t Bcctr(uint32_t bo, uint32_t bh, int lk = 0) { return (19u << 26) | (bo << 21) | (bh << 11) | (528u << 1) | lk; }

constexpr uint32_t kBoCond = 4;     // branch on a CR bit being false, no hint
constexpr uint32_t kBoAlways = 20;

// Shifting a 32-bit value by 32 is undefined in C++, so full width is handled apart. Mask(6) is
// 0x3F and Mask(0) is 0.
uint32_t Mask(unsigned bits) { return bits >= 32 ? ~0u : (1u << bits) - 1; }

// Fixture that builds predictors from one shared record, c_. Several tests change c_ after Make
// and expect the built predictor to follow, so the record has to outlive every predictor made from
// it.
class BranchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.num_threads = 2;
    c_.bp_type = BP_COMBINED;
    c_.bp_compress_bits = 1;
    c_.bp_ghv_bits = 6;
    // With tables of 64 entries the index has six bits, so history shifted left by six falls
    // outside it. Tests can then find a global or selector counter from the address alone.
    c_.bp_ghv_shift_bits = 6;
    c_.bht_local_entries = c_.bht_global_entries = c_.bht_select_entries = 64;
    c_.bht_local_bits = c_.bht_global_bits = c_.bht_select_bits = 2;
    c_.lrstack_size = 4;
    c_.count_cache_entries = 16;
    c_.per_thread_bhts = true;
    c_.bp_update_ghv_per_br = true;
    c_.bp_bcl4_no_push = true;
    c_.max_unresolved_brs = 16;
  }
  // Records are released in the order they were built, so a thread that borrows tables goes after
  // the one that owns them. The link stack is a member of the record and must be freed before the
  // record is deleted.
  void TearDown() override {
    for (BranchPredState* s : built_) {
      LinkStack_free(&s->link_stack);
      BranchPred_free(s);
      delete s;
    }
  }
  // A thread's predictors from the record as it is now.
  BranchPredState* Make(BranchPredState* thread0 = nullptr) {
    // The masks are derived on each call because tests change the widths between calls. Six
    // history bits give 0x3F, and zero confidence bits give a mask of 0.
    c_.ghv_mask = Mask(c_.bp_ghv_bits);
    c_.count_cache_conf_mask = Mask(c_.count_cache_conf_bits);
    // Value initialization makes counts, history and pointers start at zero before the init
    // functions run.
    auto* s = new BranchPredState{};
    BranchPred_init(s, &c_, thread0);
    LinkStack_init(&s->link_stack, &c_);
    built_.push_back(s);
    return s;
  }
  // Predicts one branch as fetch would and returns its queue entry by value. The call also changes
  // the predictor: it records the predicted direction in the history and may move the link stack.
  BIQEntry Fetch(BranchPredState* s, uint32_t word, uint64_t pc) {
    BIQEntry e{};
    const BranchFetch f{pc, nullptr, nullptr};
    BranchPred_predict_fetch(s, word, &f, &e);
    return e;
  }
  // Trains the predictor with the real outcome. The entry must be the one Fetch returned for this
  // branch, since it supplies the address and what was predicted. The history is not repaired
  // here; a test that needs that calls BranchPred_restore_history afterwards.
  void Resolve(BranchPredState* s, uint32_t word, BIQEntry* e, int taken, uint64_t next) {
    const BranchOutcome o{word, e->address, next, static_cast<uint8_t>(taken), e};
    BranchPred_resolve_update(s, &o);
  }

  // Declared first, so it is constructed before the record and the list and destroyed after them.
  pell_test::Simulator sim_;
  CycleCoreConfig c_{};
  // Owns every predictor from Make, in build order. One test indexes it by case number.
  std::vector<BranchPredState*> built_;
};

// ---------------------------------------------------------------------------
// Counters and history.

TEST(BranchCounter, SaturatesAndStepsByTheRule) {
  // Counters move one step and stop at both ends. Two bits run from 0 to 3, so 3 trained towards 1
  // stays 3 and 2 trained towards 0 gives 1. The eight-bit row at 255 guards against a wrap to 0
  // in the uint8_t.
  struct Case {
    unsigned bits;
    uint8_t start;
    int towards;
    uint8_t want;
  } cases[] = {
      {2, 3, 1, 3}, {2, 0, 0, 0}, {2, 1, 1, 2}, {2, 2, 0, 1}, {2, 2, 1, 3},  {1, 1, 1, 1},
      {1, 0, 0, 0}, {1, 0, 1, 1}, {1, 1, 0, 0}, {3, 7, 0, 6}, {8, 255, 1, 255}, {8, 0, 0, 0},
  };
  for (const Case& k : cases)
    EXPECT_EQ(BranchPred_train(k.start, k.towards, k.bits), k.want)
        << "bits " << k.bits << " from " << int(k.start) << " towards " << k.towards;
}

TEST(BranchCounter, RandomStreamsStayInRangeAndMatchAClampedCount) {
  // A fixed seed makes a failing step repeat on the next run.
  std::mt19937 rng(7);
  for (unsigned bits = 1; bits <= 8; ++bits) {
    const int top = (1 << bits) - 1;
    uint8_t v = 0;
    int model = 0;
    for (int i = 0; i < 2000; ++i) {
      const int d = static_cast<int>(rng() & 1);
      v = BranchPred_train(v, d, bits);
      // The model counts in an int and clamps explicitly, so it cannot share a wrap-around error
      // with the eight-bit counter.
      model = d ? (model < top ? model + 1 : top) : (model > 0 ? model - 1 : 0);
      ASSERT_EQ(v, model) << "bits " << bits << " step " << i;
      // The top bit is the predicted direction. With two bits, 2 and 3 mean taken while 0 and 1
      // mean not taken; with one bit it is the counter itself.
      ASSERT_EQ(BranchPred_top(v, bits), model >> (bits - 1));
    }
  }
}

TEST_F(BranchTest, HistoryShiftsOneZeroPerCompressedRun) {
  struct Case {
    uint8_t compress;
    std::string stream;  // T taken, N not taken, after a first taken branch
    uint32_t ghv;
    uint32_t run;
  } cases[] = {
      {4, "NNNNNNNN", 0b100, 0},   // eight not-taken: two 0 bits
      {4, "NNNNNNNNT", 0b1001, 0}, // a taken branch shifts a 1 and restarts the run
      {4, "NNNNNN", 0b100, 2},
      {4, "NNTN", 0b1010, 1},
      {1, "NNN", 0b1000, 0},       // one per branch
      {0, "NNN", 0b1000, 0},
      {2, "NNNNN", 0b1000, 1},
      {1, "TTTTTTTT", 0b111111, 0},  // masked to six bits
  };
  for (const Case& k : cases) {
    c_.bp_compress_bits = k.compress;
    BranchPredState* s = Make();
    // A leading 1 makes the following zeros visible. For compress 4 and six not-taken branches,
    // the first shifts a 0 and opens a run, the fourth closes it, and the fifth shifts another 0.
    // That leaves 0b100 with two branches in the open run.
    BranchPred_record_history(s, 1);
    for (char ch : k.stream) BranchPred_record_history(s, ch == 'T');
    EXPECT_EQ(s->ghv, k.ghv) << k.stream << " compress " << int(k.compress);
    EXPECT_EQ(s->nt_run, k.run) << k.stream;
    // The count rises by one for each branch, including those that shift nothing into the history,
    // so six not-taken branches after the first give 7.
    EXPECT_EQ(s->branch_count, 1u + k.stream.size()) << k.stream;
  }
}

TEST_F(BranchTest, HistoryOfRandomStreamsIsMaskedAndCompressed) {
  std::mt19937 rng(11);
  for (uint8_t ghv_bits : {1, 5, 12}) {
    for (uint8_t compress : {0, 1, 3}) {
      c_.bp_ghv_bits = ghv_bits;
      c_.bp_compress_bits = compress;
      BranchPredState* s = Make();
      uint64_t model = 0;
      uint32_t run = 0;
      for (int i = 0; i < 500; ++i) {
        // About one branch in three is taken, which leaves not-taken runs long enough to fill a
        // run of three and start another.
        const int t = (rng() % 3) == 0;
        BranchPred_record_history(s, t);
        if (t) {
          model = (model << 1) | 1;
          run = 0;
        } else {
          // A 0 enters the history at the start of a run, not at its end. With compress 0 or 1
          // each run closes at once, so every not-taken branch shifts a 0.
          if (run == 0) model <<= 1;
          if (++run >= compress) run = 0;
        }
        model &= Mask(ghv_bits);
        ASSERT_EQ(s->ghv, model) << "bits " << int(ghv_bits) << " compress " << int(compress) << " at " << i;
        ASSERT_EQ(s->ghv & ~Mask(ghv_bits), 0u);
      }
    }
  }
}

TEST_F(BranchTest, ResetKeepsTheHistoryUnlessTheInitialCountIsZero) {
  // A nonzero initial count means the predictor starts past its warm-up, and a reset then leaves
  // the history as it stands.
  c_.bp_ghv_init_count = 100;
  BranchPredState* s = Make();
  s->ghv = 5;
  s->nt_run = 1;
  BranchPred_reset(s);
  EXPECT_EQ(s->branch_count, 100u);
  EXPECT_EQ(s->ghv, 5u);
  // The change reaches the predictor already built, as the reset reads the count from the record.
  // Zero restarts the warm-up, so history and run are cleared with it.
  c_.bp_ghv_init_count = 0;
  BranchPred_reset(s);
  EXPECT_EQ(s->branch_count, 0u);
  EXPECT_EQ(s->ghv, 0u);
  EXPECT_EQ(s->nt_run, 0u);
}

TEST_F(BranchTest, FoldAndIndexFollowTheHash) {
  // For 0xF0, the shifted value 0x1E xored with 0xF0 is 0xEE, and dropping the bits under the
  // offset mask leaves 0xE0. For 0x0F, only the kept low bits survive.
  c_.bht_ghv_shift = 3;
  c_.bht_ghv_offset = 0x0F;
  // Bits under the offset mask are kept, the rest folded.
  EXPECT_EQ(BranchPred_fold(&c_, 0xF0), ((0xF0u >> 3) ^ 0xF0u) & ~0x0Fu);
  EXPECT_EQ(BranchPred_fold(&c_, 0x0F), 0x0Fu);
  c_.bht_ghv_shift = 40;  // a shift past the word folds nothing in
  // C++ leaves a shift by the full width of a value or more undefined, so this case cannot be left
  // to the shift operator.
  EXPECT_EQ(BranchPred_fold(&c_, 0x1234), 0x1234u);
}

// A fold shift of 0 (the default, no key defines it) leaves the history as
// it is: folding it onto itself would index the global table by the address
// alone, and an alternating branch would miss every other time.
TEST_F(BranchTest, AFoldShiftOfZeroKeepsTheHistoryAndAnAlternatingBranchIsLearned) {
  c_.bht_ghv_shift = 0;
  for (uint8_t offset : {uint8_t{0x00}, uint8_t{0x0F}}) {
    // Folding 0x2A onto itself would give 0 with offset 0, and 0x0A with offset 0x0F, where just
    // the kept bits remain. Both offsets must return 0x2A unchanged.
    c_.bht_ghv_offset = offset;
    EXPECT_EQ(BranchPred_fold(&c_, 0x2A), 0x2Au) << int(offset);
  }
  c_.bht_ghv_offset = 0;
  c_.bp_type = BP_GLOBAL;
  // 0x1000 entries give twelve index bits, so the six history bits land in bits 6 to 11. With the
  // fixture's 64 entries they would be cut off and the alternation could not be learned.
  c_.bht_global_entries = 0x1000;  // the default: the shifted history reaches the index
  BranchPredState* s = Make();
  const uint32_t w = Bc(kBoCond, 0x40);
  int missed = 0;
  for (int i = 0; i < 48; ++i) {
    const int taken = i & 1;
    BIQEntry e = Fetch(s, w, 0x1000);
    const bool miss = e.predicted != taken;
    // The first sixteen rounds are not counted. They fill the history with the alternating pattern
    // and train the counter behind each of its two phases.
    if (i >= 16 && miss) ++missed;
    Resolve(s, w, &e, taken, taken ? 0x1040 : 0x1004);
    // Fetch has already shifted in the wrong direction. Unless it is replaced by the real one,
    // later lookups use a history that does not alternate.
    if (miss) BranchPred_restore_history(s, &e);
  }
  EXPECT_EQ(missed, 0);
}

// ---------------------------------------------------------------------------
// Direction prediction and training.

TEST_F(BranchTest, CombinedWarmsUpOnTheLocalTableAlone) {
  // Starting the count at zero puts the predictor inside its warm-up, which lasts until six
  // branches, the value of bp_ghv_bits, are recorded.
  c_.bp_ghv_init_count = 0;
  BranchPredState* s = Make();
  const uint32_t w = Bc(kBoCond, 0x40);
  // Below bp_ghv_bits recorded branches: local only, global and selector untouched.
  for (int i = 0; i < 6; ++i) {
    // Six taken outcomes drive the local two-bit counter 0, 1, 2, 3 and hold it at 3, which is the
    // value checked after the loop.
    BIQEntry e = Fetch(s, w, 0x1000);
    EXPECT_EQ(e.component, 0) << i;
    // During warm-up the global vote is a copy of the local one, so the two cannot disagree and
    // the selector has nothing to learn.
    EXPECT_EQ(e.pred[1], e.pred[0]) << i;
    Resolve(s, w, &e, 1, 0x1040);
  }
  for (uint32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(s->global[i], 0) << i;
    EXPECT_EQ(s->select[i], 0) << i;
  }
  EXPECT_EQ(s->local[(0x1000 >> 2) & 63], 3);
  EXPECT_EQ(s->stats->local_used, 6u);
  // From the seventh branch on the global table is trained too.
  BIQEntry e = Fetch(s, w, 0x1000);
  Resolve(s, w, &e, 1, 0x1040);
  int trained = 0;
  // Summing the table shows that exactly one step was made, without the test having to work out
  // which entry the hash chose.
  for (uint32_t i = 0; i < 64; ++i) trained += s->global[i];
  EXPECT_EQ(trained, 1);
}

TEST_F(BranchTest, CombinedSelectorMovesTowardsTheComponentThatWasRight) {
  BranchPredState* s = Make();
  s->branch_count = 100;  // past the warm-up
  const uint32_t w = Bc(kBoCond, 0x40);
  // Repeats the index hash of the global and selector tables. For 0x2000 the word address is
  // 0x800, whose low six bits are 0, and the shifted history drops out, so x is 0.
  const uint32_t x = ((BranchPred_fold(&c_, s->ghv) << 6) ^ (0x2000 >> 2)) & 63;
  s->global[x] = 2;  // global says taken, local not taken, selector local
  BIQEntry e = Fetch(s, w, 0x2000);
  EXPECT_EQ(e.pred[0], 0);
  EXPECT_EQ(e.pred[1], 1);
  EXPECT_EQ(e.component, 0);
  EXPECT_EQ(e.predicted, 0);
  // The branch is taken, so local was wrong and global right. The selector steps from 0 to 1 and
  // the global counter from 2 to 3. A miss is counted for the selector too, because the other
  // component had the answer.
  Resolve(s, w, &e, 1, 0x2040);
  EXPECT_EQ(s->stats->local_mispredictions, 1u);
  EXPECT_EQ(s->stats->selector_mispredictions, 1u);
  EXPECT_EQ(s->select[x], 1);
  EXPECT_EQ(s->global[x], 3);
}

TEST_F(BranchTest, PredictorKindsAndTheirCounts) {
  // In most rows the two tables hold opposing votes, so reading the wrong one would change the
  // result. Type 7 matches no known kind and must predict not taken even with both counters at
  // their maximum.
  struct Case {
    uint8_t type;
    uint8_t local_counter, global_counter;
    int taken;
    uint64_t local_used, global_used;
  } cases[] = {
      {BP_LOCAL, 2, 0, 1, 1, 0},  {BP_LOCAL, 1, 3, 0, 1, 0},   {BP_GLOBAL, 0, 2, 1, 0, 1},
      {BP_GLOBAL, 3, 1, 0, 0, 1}, {BP_TAKEN, 0, 0, 1, 0, 0},   {BP_NOT_TAKEN, 3, 3, 0, 0, 0},
      {7, 3, 3, 0, 0, 0},
  };
  for (const Case& k : cases) {
    c_.bp_type = k.type;
    BranchPredState* s = Make();
    // Filling every entry makes the result independent of the index.
    for (uint32_t i = 0; i < 64; ++i) {
      s->local[i] = k.local_counter;
      s->global[i] = k.global_counter;
    }
    BIQEntry e = Fetch(s, Bc(kBoCond, 0x40), 0x3000);
    EXPECT_EQ(e.predicted, k.taken) << "type " << int(k.type);
    // A taken prediction targets pc plus the displacement, 0x3040, and a not-taken one the next
    // instruction, 0x3004.
    EXPECT_EQ(e.target, k.taken ? 0x3040u : 0x3004u) << "type " << int(k.type);
    EXPECT_EQ(s->stats->local_used, k.local_used) << "type " << int(k.type);
    EXPECT_EQ(s->stats->global_used, k.global_used) << "type " << int(k.type);
    EXPECT_EQ(s->stats->conditional, 1u);
  }
}

TEST_F(BranchTest, AlwaysAndSoftwarePredictedBranchesTrainNothing) {
  c_.bp_recognize_at_bits = true;
  // The low two bits of a CR hint are 11 for taken and 10 for not taken. In the CTR form the hint
  // bits are apart: 0b11001 has them as its second and last bits. The member pointer names the
  // statistic each row must raise.
  struct Case {
    const char* what;
    uint32_t bo;
    int taken;
    uint64_t BranchPredStats::*counter;
  } cases[] = {
      {"BO 20", kBoAlways, 1, &BranchPredStats::always_taken},
      {"a-t taken on CR", 0b00111, 1, &BranchPredStats::software_predictions},
      {"a-t not taken on CR", 0b00110, 0, &BranchPredStats::software_predictions},
      {"a-t taken on CTR", 0b11001, 1, &BranchPredStats::software_predictions},
  };
  for (const Case& k : cases) {
    BranchPredState* s = Make();
    const uint32_t w = Bc(k.bo, 0x40);
    const uint32_t ghv = s->ghv;
    const uint64_t count = s->branch_count;
    BIQEntry e = Fetch(s, w, 0x4000);
    EXPECT_EQ(e.predicted, k.taken) << k.what;
    EXPECT_EQ(s->stats->*k.counter, 1u) << k.what;
    EXPECT_EQ(s->ghv, ghv) << k.what;
    EXPECT_EQ(s->branch_count, count) << k.what;
    // The outcome is the reverse of the prediction, so each row is a miss. An unconditional branch
    // has no direction to get wrong, so its miss is booked as a target miss; the hinted ones count
    // as software misses.
    Resolve(s, w, &e, !k.taken, k.taken ? 0x4004 : 0x4040);
    // The OR is zero just when all three counters are zero, so one check covers the three tables.
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(s->local[i] | s->global[i] | s->select[i], 0) << k.what;
    if (k.bo == kBoAlways) EXPECT_EQ(s->stats->target_mispredictions, 1u);
    else EXPECT_EQ(s->stats->software_mispredictions, 1u) << k.what;
  }
}

TEST_F(BranchTest, TargetsOfTheBranchForms) {
  // Relative forms add the displacement to pc, so -8 from 0x10000 gives 0xFFF8. Absolute forms use
  // the sign-extended displacement itself, so -0x100 becomes 0xFFFFFFFFFFFFFF00. An XL form that
  // is neither known return nor count-register branch yields target 0.
  struct Case {
    const char* what;
    uint32_t word;
    uint64_t pc, target;
    uint8_t from_address;
  } cases[] = {
      {"b forward", B(0x100), 0x10000, 0x10100, 1},
      {"b backward", B(-8), 0x10000, 0xFFF8, 1},
      {"ba", B(0x200, 1), 0x10000, 0x200, 1},
      {"ba negative", B(-0x100, 1), 0x10000, ~0ull - 0xFF, 1},
      {"bc always backward", Bc(kBoAlways, -0x20), 0x10000, 0xFFE0, 1},
      {"bctr", Bcctr(kBoAlways, 0), 0x10000, 0x5550, 0},
      {"other XL form", (19u << 26) | (kBoAlways << 21) | (560u << 1), 0x10000, 0, 1},
  };
  for (const Case& k : cases) {
    BranchPredState* s = Make();
    ThreadState thread{};
    thread.CTR.value = 0x5553;  // no count cache: the count register, low bits cleared
    s->thread = &thread;
    // Set after Make, so the tables have their usual size but the lookup falls back to the count
    // register. It is put back before the next pass builds its predictor.
    c_.count_cache_entries = 0;
    BIQEntry e = Fetch(s, k.word, k.pc);
    c_.count_cache_entries = 16;
    EXPECT_EQ(e.predicted, 1) << k.what;
    EXPECT_EQ(e.target, k.target) << k.what;
    EXPECT_EQ(e.target_from_address, k.from_address) << k.what;
    // The thread state lives in this loop body while the predictor lasts until TearDown, so the
    // pointer is cleared before it dangles.
    s->thread = nullptr;
  }
}

TEST_F(BranchTest, CountCacheFallbackPrefersAnInFlightWriter) {
  c_.count_cache_entries = 0;
  BranchPredState* s = Make();
  ThreadState thread{};
  thread.CTR.value = 0x1237;
  s->thread = &thread;
  BIQEntry e{};
  const BranchFetch f{0x100, nullptr, nullptr};
  EXPECT_EQ(CountCache_lookup(s, &e, &f), 0x1234u);
  const uint64_t pending = 0x4447;
  // An older instruction in flight may hold a newer count than the register. The pending value
  // wins and has its low two bits cleared in the same way, so 0x4447 gives 0x4444.
  s->ctr_in_flight = &pending;
  EXPECT_EQ(CountCache_lookup(s, &e, &f), 0x4444u);
  s->thread = nullptr;
}

TEST_F(BranchTest, RestoringTheHistoryReplaysTheActualDirection) {
  c_.bp_compress_bits = 4;
  BranchPredState* s = Make();
  BranchPred_record_history(s, 1);
  BranchPred_record_history(s, 0);  // run 1
  // The entry keeps the state before this branch: history 0b10, run 1. The fetch itself then moves
  // the run to 2.
  BIQEntry e = Fetch(s, Bc(kBoCond, 0x40), 0x100);  // predicted not taken: run 2
  // These two stand for younger branches on the wrong path; the restore has to drop both.
  BranchPred_record_history(s, 1);
  BranchPred_record_history(s, 1);
  e.actual = 1;
  // The restore goes back to 0b10 and records a taken branch, which gives 0b101 and ends the run.
  // The count is the two earlier branches plus this one.
  BranchPred_restore_history(s, &e);
  EXPECT_EQ(s->ghv, 0b101u);
  EXPECT_EQ(s->nt_run, 0u);
  EXPECT_EQ(s->branch_count, 3u);
  // The same entry is used a second time, so a restore must leave the saved state in it unchanged.
  e.actual = 0;
  BranchPred_restore_history(s, &e);
  EXPECT_EQ(s->ghv, 0b10u);  // inside the run: no further 0 shifted
  EXPECT_EQ(s->nt_run, 2u);
}

TEST_F(BranchTest, BcSkippingOneInstructionIsMarked) {
  // The mark needs a displacement of 8, a condition on a CR bit and a relative target. The rows
  // break these one at a time: a displacement of 12, a BO of 16 that tests the count register, and
  // the absolute bit set by the OR with 2.
  struct Case {
    uint32_t word;
    uint8_t flag;
  } cases[] = {{Bc(kBoCond, 8), 1}, {Bc(kBoCond, 12), 0}, {Bc(16, 8), 0}, {Bc(kBoCond, 8) | 2, 0}};
  for (const Case& k : cases) {
    BranchPredState* s = Make();
    EXPECT_EQ(Fetch(s, k.word, 0x100).bc_plus_8, k.flag) << std::hex << k.word;
  }
}

TEST_F(BranchTest, ThreadsShareTheTablesWithoutPerThreadTables) {
  c_.per_thread_bhts = false;
  BranchPredState* t0 = Make();
  BranchPredState* t1 = Make(t0);
  EXPECT_EQ(t1->local, t0->local);
  EXPECT_EQ(t1->global, t0->global);
  EXPECT_EQ(t1->cc_target, t0->cc_target);
  EXPECT_FALSE(t1->owns_tables);
  // Training through the second thread must show up in the first, which proves that the memory is
  // shared and not copied.
  BranchPred_update_state(t1, 0x8000, 1);
  EXPECT_EQ(t0->local[(0x8000 >> 2) & 63], 1);
  c_.per_thread_bhts = true;
  // The first thread is passed again, yet the setting alone decides: with per-thread tables on,
  // the argument must not lead to sharing.
  BranchPredState* own = Make(t0);
  EXPECT_NE(own->local, t0->local);
  EXPECT_TRUE(own->owns_tables);
}

TEST_F(BranchTest, FunctionalUpdateTrainsOnlyACombinedPredictor) {
  // The functional update works without a fetched entry. From counters at 0 a taken branch gives a
  // local counter of 1 and a history of 1. With a plain local or global predictor, neither the
  // local counter nor the history moves.
  struct Case {
    uint8_t type;
    uint8_t local_bits;
    uint8_t start;  // every counter
    int taken;
    uint8_t local_after;
    uint32_t ghv_after;
  } cases[] = {
      {BP_COMBINED, 2, 0, 1, 1, 1},
      {BP_COMBINED, 2, 3, 1, 3, 1},  // right and saturated: trained in place
      {BP_COMBINED, 1, 1, 1, 1, 1},  // right with a one-bit local table: history only
      {BP_COMBINED, 1, 0, 1, 1, 1},
      {BP_GLOBAL, 2, 0, 1, 0, 0},
      {BP_LOCAL, 2, 0, 1, 0, 0},
  };
  for (const Case& k : cases) {
    c_.bp_type = k.type;
    c_.bht_local_bits = k.local_bits;
    BranchPredState* s = Make();
    // One start value goes into all three tables, cut to the width of the local counters so that a
    // one-bit table holds no illegal value.
    for (uint32_t i = 0; i < 64; ++i) s->local[i] = s->global[i] = s->select[i] = k.start & Mask(k.local_bits);
    BranchPred_update_state(s, 0x9000, k.taken);
    EXPECT_EQ(s->local[(0x9000 >> 2) & 63], k.local_after) << "type " << int(k.type) << " start " << int(k.start);
    EXPECT_EQ(s->ghv, k.ghv_after) << "type " << int(k.type);
  }
}

TEST_F(BranchTest, FunctionalUpdateReachesOnlyThreadsWithCycleState) {
  BranchPredState* s = Make();
  ProcessorState processor{};
  // The records are linked by hand because the update goes from the thread to its processor, from
  // there to the cycle core, and then by thread index to the predictors.
  ThreadState threads[2]{};
  CycleThreadState cycle[1]{};
  CycleCoreState core{};
  processor.threads = threads;
  processor.thread_count = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    threads[i].processor = &processor;
    threads[i].index = i;
  }
  cycle[0].bpred = s;
  // The core has one cycle thread while the processor has two. Index 1 is therefore outside the
  // cycle array, and the update must compare it with num_threads before reading.
  core.num_threads = 1;
  core.threads = cycle;
  BranchPred_update(&threads[0], 0xA000, 1);  // no cycle state yet
  EXPECT_EQ(s->ghv, 0u);
  processor.cycle_core = &core;
  BranchPred_update(&threads[1], 0xA000, 1);  // beyond the core's cycle threads
  EXPECT_EQ(s->ghv, 0u);
  BranchPred_update(&threads[0], 0xA000, 1);
  EXPECT_EQ(s->ghv, 1u);
  EXPECT_EQ(s->local[(0xA000 >> 2) & 63], 1);
}

// ---------------------------------------------------------------------------
// Link stack through the fetched branches.

TEST_F(BranchTest, CallsPushAndReturnsPop) {
  struct Case {
    const char* what;
    uint32_t word;
    uint8_t action;
    // The queue action and the stack write can differ: bcl to the next word is recorded as a push,
    // but bp_bcl4_no_push keeps the address off the stack.
    int pushes;  // the stack top after the fetch holds pc + 4
    uint64_t target;
  } cases[] = {
      {"bl", B(0x100, 0, 1), LS_ACTION_PUSH, 1, 0x1100},
      {"bcl always", Bc(kBoAlways, 0x100, 1), LS_ACTION_PUSH, 1, 0x1100},
      {"bcl to the next word", Bc(kBoAlways, 4, 1), LS_ACTION_PUSH, 0, 0x1004},
      {"blr", Bclr(kBoAlways, 0), LS_ACTION_POP, 0, 0x7770},
      {"blrl", Bclr(kBoAlways, 0, 1), LS_ACTION_POP, 0, 0x7770},
      {"bclr hint 1", Bclr(kBoAlways, 1), LS_ACTION_NONE, 0, 0x6660},
      {"bclr hint 1 with link", Bclr(kBoAlways, 1, 1), LS_ACTION_PUSH, 1, 0x6660},
      {"bclr hint 3", Bclr(kBoAlways, 3), LS_ACTION_NONE, 0, 0},
      {"bctr", Bcctr(kBoAlways, 0), LS_ACTION_NONE, 0, 0x6660},
  };
  for (const Case& k : cases) {
    BranchPredState* s = Make();
    const uint64_t pc = 0x1000;
    BIQEntry seed{};
    LinkStack_push(s, &seed, 0x7770);
    const uint32_t cc = CountCache_index(s, &seed, pc);
    // Each source gets its own value, so the target tells where it came from: 0x7770 is the link
    // stack, 0x6660 the count cache and 0x1100 the displacement. Hint 3 uses neither store and
    // yields 0.
    s->cc_target[cc] = 0x6660;
    BIQEntry e = Fetch(s, k.word, pc);
    EXPECT_EQ(e.ls_action, k.action) << k.what;
    EXPECT_EQ(e.target, k.target) << k.what;
    const LinkStack& ls = s->link_stack;
    if (k.pushes) {
      EXPECT_EQ(ls.a[ls.a_top].address, pc + 4) << k.what;
    } else if (k.action == LS_ACTION_POP) {
      EXPECT_EQ(ls.a_top, 3) << k.what;  // popped back below the seeded entry
    } else {
      EXPECT_EQ(ls.a[ls.a_top].address, 0x7770u) << k.what;  // untouched
    }
  }
  // built_ follows the order of the cases, so 3 is blr and 8 is bctr. Reordering the rows means
  // changing these two indexes.
  EXPECT_EQ(built_[3]->stats->bclr_count, 1u);
  EXPECT_EQ(built_[8]->stats->bcctr_count, 1u);
}

TEST_F(BranchTest, BclToTheNextWordPushesWithoutTheSwitch) {
  // Without the switch a call to the next word is treated like other calls and its return address,
  // 0x1004, goes on the stack.
  c_.bp_bcl4_no_push = false;
  BranchPredState* s = Make();
  Fetch(s, Bc(kBoAlways, 4, 1), 0x1000);
  EXPECT_EQ(s->link_stack.a[s->link_stack.a_top].address, 0x1004u);
}

TEST_F(BranchTest, SingleStackOfFourWrapsAround) {
  BranchPredState* s = Make();
  BIQEntry e{};
  for (uint64_t a = 1; a <= 5; ++a) LinkStack_push(s, &e, a * 0x100);
  // The fifth push overwrites 0x100. A pop just moves the top and leaves the slot as it was, and
  // there is no empty state, so the fifth pop comes round to 0x500 again.
  const uint64_t want[] = {0x500, 0x400, 0x300, 0x200, 0x500};
  for (uint64_t w : want) EXPECT_EQ(LinkStack_pop(s, &e), w);
}

TEST_F(BranchTest, RestoredPushPutsTheOverwrittenAddressBack) {
  BranchPredState* s = Make();
  BIQEntry e{};
  for (uint64_t a = 1; a <= 4; ++a) LinkStack_push(s, &e, a * 0x100);  // full; next push overwrites 0x100
  BIQEntry snap{};
  // The snapshot must be taken before the push, since it saves the address in the slot the push is
  // about to overwrite.
  LinkStack_snapshot(s, &snap, LS_ACTION_PUSH);
  LinkStack_push(s, &snap, 0x900);
  LinkStack_restore(s, &snap);
  // Moving the top back alone would not be enough: the fourth pop would then return 0x900 in place
  // of 0x100.
  const uint64_t want[] = {0x400, 0x300, 0x200, 0x100};
  for (uint64_t w : want) EXPECT_EQ(LinkStack_pop(s, &e), w);
}

TEST_F(BranchTest, TwoStacksSwitchAfterAPop) {
  c_.ls_has_two_stacks = true;
  BranchPredState* s = Make();
  BIQEntry e{};
  LinkStack_push(s, &e, 0x100);
  EXPECT_EQ(LinkStack_pop(s, &e), 0x100u);
  // The pop leaves a mark, and the next push reads it to choose the other stack.
  EXPECT_EQ(s->link_stack.after_pop, 1);
  LinkStack_push(s, &e, 0x200);
  EXPECT_EQ(s->link_stack.current, 1);
  // The flag on the entry records that this push switched stacks. Popping the entry therefore
  // returns to stack A.
  EXPECT_EQ(s->link_stack.b[s->link_stack.b_top].flag, 1u);
  EXPECT_EQ(s->link_stack.after_pop, 0);
  EXPECT_EQ(LinkStack_pop(s, &e), 0x200u);
  EXPECT_EQ(s->link_stack.current, 0);
}

TEST_F(BranchTest, SnapshotRecordsTheStackAndItsFlag) {
  c_.ls_has_two_stacks = true;
  BranchPredState* s = Make();
  BIQEntry e{};
  LinkStack_push(s, &e, 0x100);
  LinkStack_pop(s, &e);
  LinkStack_push(s, &e, 0x200);  // on B now
  LinkStack_pop(s, &e);          // back on A, after-pop set
  BIQEntry snap{};
  LinkStack_snapshot(s, &snap, LS_ACTION_POP);
  // Bit 0 holds the after-pop mark and bit 7 the current stack, so stack A just after a pop reads
  // 0x01. Below, stack B after a push reads 0x80.
  EXPECT_EQ(snap.ls_bits, 0x01);
  // The after-pop mark is still set, so this push moves to stack B and gives the restore something
  // to undo: the current stack as well as the tops.
  LinkStack_push(s, &e, 0x300);
  EXPECT_EQ(s->link_stack.current, 1);
  BIQEntry on_b{};
  LinkStack_snapshot(s, &on_b, LS_ACTION_PUSH);
  EXPECT_EQ(on_b.ls_bits, 0x80);
  LinkStack_restore(s, &snap);
  EXPECT_EQ(s->link_stack.current, 0);
  EXPECT_EQ(s->link_stack.a_top, snap.ls_top[0]);
  EXPECT_EQ(s->link_stack.b_top, snap.ls_top[1]);
}

TEST_F(BranchTest, RepairAtResolution) {
  struct Case {
    const char* what;
    uint32_t word;
    int actual;
    uint64_t top_after;  // address at the top of stack A
    uint64_t linkstack_mispredictions;
  } cases[] = {
      // A taken bcl predicted not taken pushes its pc + 4 now.
      {"bcl predicted not taken, taken", Bc(kBoCond, 0x80, 1), 1, 0x2004, 0},
      // A call predicted taken that falls through is undone.
      {"bcl predicted taken, not taken", Bc(kBoCond, 0x80, 1), 0, 0x7770, 0},
      // A right direction with a wrong return address counts only.
      {"blr wrong target", Bclr(kBoAlways, 0), 1, 0x7770, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    // The prediction kind sets up the case: only the second row needs its call predicted taken, so
    // that the fetch has pushed something to undo.
    c_.bp_type = i == 1 ? BP_TAKEN : BP_NOT_TAKEN;
    BranchPredState* s = Make();
    BIQEntry seed{};
    LinkStack_push(s, &seed, 0x7770);
    // The fetched blr pops one entry. A second copy keeps 0x7770 on top afterwards, which shows
    // that the repair left the stack alone.
    if (i == 2) LinkStack_push(s, &seed, 0x7770);
    BIQEntry e = Fetch(s, k.word, 0x2000);
    // The next address 0x2080 fits the displacement of the bcl rows. For the blr it differs from
    // the popped 0x7770, which is what makes that row a link stack miss.
    const BranchOutcome o{k.word, 0x2000, 0x2080, static_cast<uint8_t>(k.actual), &e};
    LinkStack_repair(s, &e, &o);
    EXPECT_EQ(s->link_stack.a[s->link_stack.a_top].address, k.top_after) << k.what;
    EXPECT_EQ(s->stats->linkstack_mispredictions, k.linkstack_mispredictions) << k.what;
  }
}

TEST_F(BranchTest, RepairOfAReturnPredictedNotTakenPops) {
  c_.bp_type = BP_NOT_TAKEN;
  BranchPredState* s = Make();
  BIQEntry seed{};
  LinkStack_push(s, &seed, 0x100);
  LinkStack_push(s, &seed, 0x200);
  const uint32_t w = Bclr(kBoCond, 0);
  BIQEntry e = Fetch(s, w, 0x3000);
  EXPECT_EQ(e.predicted, 0);
  const BranchOutcome o{w, 0x3000, 0x200, 1, &e};
  // Predicted not taken, the return popped nothing at fetch. Now that it is known to be taken, the
  // repair pops 0x200 and leaves 0x100 on top.
  LinkStack_repair(s, &e, &o);
  EXPECT_EQ(s->link_stack.a[s->link_stack.a_top].address, 0x100u);
}

// ---------------------------------------------------------------------------
// Count cache.

TEST_F(BranchTest, CountCacheConfidenceKeepsTheOldTargetUntilItDrops) {
  c_.count_cache_conf_bits = 2;
  BranchPredState* s = Make();
  const uint32_t w = Bcctr(kBoAlways, 0);
  // A matching target raises the confidence up to 3. Each different one lowers it, 3 to 2 to 1,
  // and the third would bring it to 0, so the target is replaced and the confidence starts again
  // at 1. The first step does the same from an empty entry.
  struct Step {
    uint64_t actual;
    uint64_t target_after;
    uint8_t conf_after;
  } steps[] = {
      {0xA00, 0xA00, 1}, {0xA00, 0xA00, 2}, {0xA00, 0xA00, 3}, {0xB00, 0xA00, 2},
      {0xB00, 0xA00, 1}, {0xB00, 0xB00, 1}, {0xB00, 0xB00, 2},
  };
  for (const Step& k : steps) {
    BIQEntry e = Fetch(s, w, 0x5000);
    Resolve(s, w, &e, 1, k.actual);
    const uint32_t i = CountCache_index(s, &e, 0x5000);
    EXPECT_EQ(s->cc_target[i], k.target_after) << std::hex << k.actual;
    EXPECT_EQ(s->cc_conf[i], k.conf_after) << std::hex << k.actual;
  }
  // Each resolved lookup is counted as either correct or wrong, so the two counts add up to the
  // seven steps.
  EXPECT_EQ(s->stats->count_cache_correct + s->stats->count_cache_mispredictions, std::size(steps));
  // The empty first lookup, the two while the old target held, and the one that replaced it.
  EXPECT_EQ(s->stats->count_cache_mispredictions, 4u);
}

TEST_F(BranchTest, CountCacheWithoutConfidenceTakesEveryTakenTarget) {
  BranchPredState* s = Make();
  const uint32_t w = Bcctr(kBoCond, 0);
  // The branch is conditional, and a not-taken prediction would report 0x5004 as its target.
  // Predicting taken makes the second fetch show what the count cache holds.
  c_.bp_type = BP_TAKEN;
  BIQEntry e = Fetch(s, w, 0x5000);
  Resolve(s, w, &e, 1, 0xC00);
  const uint32_t i = CountCache_index(s, &e, 0x5000);
  EXPECT_EQ(s->cc_target[i], 0xC00u);
  e = Fetch(s, w, 0x5000);
  EXPECT_EQ(e.target, 0xC00u);
  Resolve(s, w, &e, 0, 0x5004);  // not taken: the target stays
  EXPECT_EQ(s->cc_target[i], 0xC00u);
}

TEST_F(BranchTest, CountCacheIsTrainedOnlyForIndirectTargets) {
  // Training follows the source of the target. Hint 1 moves a bclr from the link stack to the
  // count cache, hint 3 keeps a bcctr out of it, and a bc takes its target from the displacement.
  struct Case {
    const char* what;
    uint32_t word;
    bool trained;
  } cases[] = {
      {"bcctr hint 0", Bcctr(kBoAlways, 0), true}, {"bcctr hint 1", Bcctr(kBoAlways, 1), true},
      {"bcctr hint 3", Bcctr(kBoAlways, 3), false}, {"bclr hint 1", Bclr(kBoAlways, 1), true},
      {"bclr hint 0", Bclr(kBoAlways, 0), false},  {"bc", Bc(kBoAlways, 0x40), false},
  };
  for (const Case& k : cases) {
    BranchPredState* s = Make();
    BIQEntry e = Fetch(s, k.word, 0x6000);
    Resolve(s, k.word, &e, 1, 0xD00);
    EXPECT_EQ(s->cc_target[CountCache_index(s, &e, 0x6000)] == 0xD00, k.trained) << k.what;
  }
}

TEST_F(BranchTest, CountCacheDebugLines) {
  // The debug flag outlives this test, so the old value is kept and put back.
  const int before = DebugFlag_Get(DEBUG_COUNT_CACHE);
  DebugFlag_Set(DEBUG_COUNT_CACHE, 1);
  c_.count_cache_entries = 4;
  // 0x5008 shifted right by 2 is 0x1402, and four entries keep the low two bits, which gives index
  // 2 in the expected lines.
  c_.count_cache_pc_shift = 2;
  BranchPredState* s = Make();
  pell_test::MessageCapture capture;
  const uint32_t w = Bcctr(kBoAlways, 0);
  BIQEntry e = Fetch(s, w, 0x5008);
  Resolve(s, w, &e, 1, 0xE00);
  // The second predictor has confidence on, so its update line also ends with the new confidence,
  // 0x1.
  c_.count_cache_conf_bits = 1;
  BranchPredState* t = Make();
  BIQEntry f = Fetch(t, w, 0x5008);
  Resolve(t, w, &f, 1, 0xE00);
  DebugFlag_Set(DEBUG_COUNT_CACHE, before);
  const std::vector<std::string> want = {
      "Lookup: PC=0x0000000000005008 -> [2]:EA=0x0000000000000000",
      "Update[2]: EA=0x0000000000000E00",
      "Lookup: PC=0x0000000000005008 -> [2]:EA=0x0000000000000000",
      "Update[2]: EA=0x0000000000000E00, (0x1)",
  };
  EXPECT_EQ(capture.debug_texts("COUNT_CACHE"), want);
}

// ---------------------------------------------------------------------------
// Branch-information queue.

TEST_F(BranchTest, QueueSize) {
  // The queue holds max_unresolved entries for each thread and one share more, with a floor of 32:
  // 2 threads at 16 give 3 x 16 = 48, while 1 at 1 would give 2 and is raised to 32. The last row,
  // 765, does not fit in eight bits.
  struct Case {
    uint32_t threads;
    uint8_t max_unresolved;
    uint32_t entries;
  } cases[] = {{1, 16, 32}, {2, 16, 48}, {4, 12, 60}, {1, 1, 32}, {8, 4, 36}, {2, 255, 765}};
  for (const Case& k : cases) {
    c_.num_threads = k.threads;
    c_.max_unresolved_brs = k.max_unresolved;
    BIQInfo q{};
    BIQ_init(&q, &c_, nullptr);
    EXPECT_EQ(q.num_entries, k.entries) << k.threads << " x " << int(k.max_unresolved);
    EXPECT_EQ(q.limit, k.max_unresolved);
    uint32_t free = 0;
    // The free list starts in array order and has to reach every entry exactly once.
    for (BIQEntry* e = q.free_list; e; e = e->next) ASSERT_EQ(e, &q.entries[free++]);
    EXPECT_EQ(free, k.entries);
    BIQ_free(&q);
  }
}

TEST_F(BranchTest, FlushUndoesTheLinkStackYoungestFirst) {
  BranchPredState* s = Make();
  BIQEntry seed{};
  for (uint64_t a = 1; a <= 4; ++a) LinkStack_push(s, &seed, a * 0x100);
  BIQInfo q{};
  BIQ_init(&q, &c_, nullptr);
  // A call predicted not taken (nothing to undo), two calls that overwrite
  // the two oldest slots, and a branch without a link action.
  const uint32_t words[] = {Bc(kBoCond, 0x40, 1), B(0x40, 0, 1), B(0x80, 0, 1), Bc(kBoCond, 8)};
  for (uint32_t w : words) {
    // The entry is filled in place, not copied, because the queue links it and the flush reads its
    // snapshot.
    BIQEntry* e = BIQ_take(&q);
    const BranchFetch f{0x8000, nullptr, nullptr};
    BranchPred_predict_fetch(s, w, &f, e);
  }
  EXPECT_EQ(q.used, 4);
  // The second call's snapshot must be undone before the first's. It puts 0x200 back, then the
  // first puts 0x100 back and sets the top to 0x400. In the other order the top would end one slot
  // off, where the first call had pushed.
  BIQ_flush(s, &q);
  EXPECT_EQ(q.used, 0);
  EXPECT_EQ(q.head, nullptr);
  const uint64_t want[] = {0x400, 0x300, 0x200, 0x100};
  for (uint64_t w : want) EXPECT_EQ(LinkStack_pop(s, &seed), w);
  uint32_t free = 0;
  for (BIQEntry* e = q.free_list; e; e = e->next) ++free;
  EXPECT_EQ(free, q.num_entries);
  BIQ_free(&q);
}

// Entries that decode handed to branches in flight stay: those branches
// give them back at their own commit or flush, and a second release of a
// freed entry would find the queue empty.
TEST_F(BranchTest, FlushKeepsTheEntriesOfDecodedBranches) {
  BranchPredState* s = Make();
  BIQInfo q{};
  BIQ_init(&q, &c_, nullptr);
  BIQEntry* taken[4] = {};
  // The loop variable is a reference, so the array remembers the entries in the order they were
  // taken, oldest first.
  for (BIQEntry*& e : taken) {
    e = BIQ_take(&q);
    const BranchFetch f{0x8000, nullptr, nullptr};
    BranchPred_predict_fetch(s, Bc(kBoCond, 8), &f, e);
  }
  // active counts entries from the head of the queue. The flush has to stop there and free the two
  // younger ones.
  q.active = 2;  // the two oldest are decoded
  BIQ_flush(s, &q);
  EXPECT_EQ(q.used, 2);
  EXPECT_EQ(q.head, taken[0]);
  EXPECT_EQ(q.tail, taken[1]);
  // The link must be cut, or the queue would run on into entries that are back on the free list.
  EXPECT_EQ(taken[1]->next, nullptr);
  // Their branches commit in order.
  BIQ_release(&q, taken[0]);
  // Releasing the last decoded entry empties the queue, and both used and active must come down to
  // 0 with it.
  BIQ_release(&q, taken[1]);
  EXPECT_EQ(q.used, 0);
  EXPECT_EQ(q.active, 0);
  EXPECT_EQ(q.head, nullptr);
  uint32_t free = 0;
  for (BIQEntry* e = q.free_list; e; e = e->next) ++free;
  EXPECT_EQ(free, q.num_entries);
  BIQ_free(&q);
}

// ---------------------------------------------------------------------------
// Branch target address cache.

class BTACTest : public ::testing::Test {
 protected:
  // Tests that work on their own tables never call Init, so this also runs on a table that was
  // left empty.
  void TearDown() override { BTAC_table_free(&t_); }
  // Builds t_ with a plain index and no history of use. Sets, ways, score width and replacement
  // vary between tests; the other arguments stay fixed.
  void Init(uint16_t sets, uint16_t ways, uint8_t score_bits, uint8_t replacement = 0) {
    ASSERT_TRUE(BTAC_table_init(&t_, sets, ways, 0, 0, 20, 20, score_bits, replacement, 2));
  }
  // Addresses that fall into set 0 of a table of that many sets.
  static uint64_t InSet0(uint64_t k, uint16_t sets) { return (k * sets) << 2; }

  pell_test::Simulator sim_;
  BTACTable t_{};
  BTACStats stats_{};
};

TEST_F(BTACTest, RefusedGeometries) {
  struct Case {
    uint16_t sets, ways;
    const char* message;
  } cases[] = {
      {12, 4, "BTAC_table_init: non-power-of-2 num_sets = 12"},
      {3, 1, "BTAC_table_init: non-power-of-2 num_sets = 3"},
      {16, 256, "BTAC_table_init: set size cannot be larger than 256"},
  };
  for (const Case& k : cases) {
    pell_test::MessageCapture capture;
    BTACTable t{};
    EXPECT_FALSE(BTAC_table_init(&t, k.sets, k.ways, 0, 0, 20, 20, 2, 0, 2)) << k.message;
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{k.message});
    // A refused table has allocated nothing, so these passes have nothing to free.
    EXPECT_EQ(t.sets, nullptr);
  }
  BTACTable t{};
  EXPECT_TRUE(BTAC_table_init(&t, 16, 255, 0, 0, 20, 20, 2, 0, 2));
  BTAC_table_free(&t);
}

TEST_F(BTACTest, EmptyLevelsAreAbsent) {
  // Zero sets or zero ways is a valid way to leave a level out, not an error. Init succeeds
  // without storage, and insert, update and lookup must then cope with a null set array.
  for (auto [sets, ways] : {std::pair<uint16_t, uint16_t>{0, 4}, {8, 0}}) {
    BTACTable t{};
    EXPECT_TRUE(BTAC_table_init(&t, sets, ways, 0, 0, 20, 20, 2, 0, 2));
    EXPECT_EQ(t.sets, nullptr);
    BTAC_table_insert(&t, 0x100, 0x200);
    EXPECT_EQ(BTAC_table_update(&t, 0x100, 0x200), 0);
    EXPECT_EQ(BTAC_table_lookup(&t, 0x100, nullptr), nullptr);
  }
}

TEST_F(BTACTest, ConstructionFillsTheSets) {
  Init(4, 3, 2, BTAC_REPLACE_LRU);
  EXPECT_EQ(t_.index_bits, 2);
  for (uint32_t s = 0; s < 4; ++s)
    for (uint16_t w = 0; w < 3; ++w) {
      const BTACEntry& e = t_.sets[s].entries[w];
      EXPECT_EQ(e.way, w);
      EXPECT_EQ(e.set, s);
      // All ones marks an unused entry. Zero would not do, because address 0 has the tag 0.
      EXPECT_EQ(e.tag, ~0ull);
      EXPECT_EQ(e.target, ~0ull);
      EXPECT_EQ(e.score, 0);
      // The order runs from most to least recently used and starts as 2, 1, 0, so way 0 is the
      // first to be replaced.
      EXPECT_EQ(t_.sets[s].order[w], 2 - w);
    }
}

TEST_F(BTACTest, Addressing) {
  BTACTable t{};
  ASSERT_TRUE(BTAC_table_init(&t, 16, 2, 0, 0x3, 8, 20, 2, 0, 2));
  // Let p be the address shifted right by 2. The set is the low four bits of p xored with the next
  // bits under mask 3: 0x3FC has p = 0xFF, so 0xF ^ 3 = 12. The tag keeps eight bits of p above
  // the two low address bits, so 0x403 has the tag 3.
  struct Case {
    uint64_t address;
    uint32_t set;
    uint64_t tag;
  } cases[] = {
      {0x0, 0, 0},
      {0x4, 1, 4},
      {0x40, 0 ^ 1, 0x40},           // p = 0x10: (3 & 1) ^ 0x10 -> set 1
      {0x403, 0 ^ 0, (0x100 & 0xFF) * 4 | 3},
      {0x3FC, (3 & 0xF) ^ 0xF, 0xFF * 4},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(BTAC_set_of(&t, k.address), k.set) << std::hex << k.address;
    EXPECT_EQ(BTAC_tag_of(&t, k.address), k.tag) << std::hex << k.address;
  }
  BTAC_table_free(&t);
}

TEST_F(BTACTest, HitsByTheTopBitOfTheScore) {
  // An insert leaves the score at 0 and each matching update adds one, up to the maximum. A lookup
  // hits once the top bit is set: at 1 with one bit, at 2 with two bits. With no score bits there
  // is no top bit and no hit.
  struct Case {
    uint8_t score_bits;
    int updates;  // with the same target after the insert
    bool hit;
    uint16_t score;
  } cases[] = {
      {0, 0, false, 0}, {0, 5, false, 0}, {1, 0, false, 0}, {1, 1, true, 1}, {1, 3, true, 1},
      {2, 1, false, 1}, {2, 2, true, 2},  {2, 9, true, 3},
  };
  for (const Case& k : cases) {
    BTACTable t{};
    ASSERT_TRUE(BTAC_table_init(&t, 8, 2, 0, 0, 20, 20, k.score_bits, 0, 2));
    BTAC_table_insert(&t, 0x1000, 0x2000);
    for (int i = 0; i < k.updates; ++i) EXPECT_EQ(BTAC_table_update(&t, 0x1000, 0x2000), 1);
    uint64_t target = 0;
    BTACEntry* e = BTAC_table_lookup(&t, 0x1000, &target);
    EXPECT_EQ(e != nullptr, k.hit) << "score bits " << int(k.score_bits) << ", " << k.updates << " updates";
    if (e) {
      EXPECT_EQ(target, 0x2000u);
    }
    BTACEntry* stored = nullptr;
    // The set is searched directly because a lookup returns null for an entry whose score is too
    // low.
    for (uint16_t w = 0; w < 2; ++w)
      if (t.sets[BTAC_set_of(&t, 0x1000)].entries[w].tag == BTAC_tag_of(&t, 0x1000))
        stored = &t.sets[BTAC_set_of(&t, 0x1000)].entries[w];
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->score, k.score);
    BTAC_table_free(&t);
  }
}

TEST_F(BTACTest, UpdateCountsScoreAndTargetChanges) {
  Init(8, 2, 2);
  t_.stats = &stats_;
  // An update of an unknown address returns 0 and does not create an entry; that is left to
  // insert.
  EXPECT_EQ(BTAC_table_update(&t_, 0x1000, 0x2000), 0);  // no entry
  BTAC_table_insert(&t_, 0x1000, 0x2000);
  EXPECT_EQ(BTAC_table_update(&t_, 0x1000, 0x2000), 1);
  EXPECT_EQ(BTAC_table_update(&t_, 0x1000, 0x2000), 1);
  EXPECT_NE(BTAC_table_lookup(&t_, 0x1000, nullptr), nullptr);
  // The entry is found, so the result is 1, but the new target drops the score below the hit
  // threshold. It is counted as a target change and not as a score update.
  EXPECT_EQ(BTAC_table_update(&t_, 0x1000, 0x3000), 1);  // a new target starts over
  EXPECT_EQ(BTAC_table_lookup(&t_, 0x1000, nullptr), nullptr);
  EXPECT_EQ(stats_.score_updated, 2u);
  EXPECT_EQ(stats_.target_updated, 1u);
  BTAC_table_insert(&t_, 0x1000, 0x3000);  // the same entry again changes nothing
  // Two matching updates bring the score from 0 to 2, enough for a hit with two score bits.
  EXPECT_EQ(BTAC_table_update(&t_, 0x1000, 0x3000), 1);
  EXPECT_EQ(BTAC_table_update(&t_, 0x1000, 0x3000), 1);
  uint64_t target = 0;
  EXPECT_NE(BTAC_table_lookup(&t_, 0x1000, &target), nullptr);
  EXPECT_EQ(target, 0x3000u);
}

TEST_F(BTACTest, RoundRobinWithEqualScores) {
  Init(4, 4, 2);
  std::vector<int> ways;
  for (uint64_t k = 1; k <= 5; ++k) {
    // Multiples of the set count, as word addresses, have zero index bits: 0x10, 0x20 and so on up
    // to 0x50 all fall into set 0 with different tags.
    const uint64_t a = InSet0(k, 4);
    BTAC_table_insert(&t_, a, 0x100 * k);
    for (uint16_t w = 0; w < 4; ++w)
      if (t_.sets[0].entries[w].tag == BTAC_tag_of(&t_, a)) ways.push_back(w);
  }
  // The scores are all 0, so the pointer alone decides, and the fifth insert comes round to way 0
  // and evicts the first.
  EXPECT_EQ(ways, (std::vector<int>{0, 1, 2, 3, 0}));
}

TEST_F(BTACTest, LowestScoreIsReplacedFirst) {
  Init(4, 4, 2);
  BTACSet& set = t_.sets[0];
  const uint16_t scores[] = {3, 1, 0, 1};
  for (uint16_t w = 0; w < 4; ++w) set.entries[w].score = scores[w];
  // Way 2 has the lowest score and wins although the pointer is at way 0.
  EXPECT_EQ(BTAC_choose_victim(&t_, &set)->way, 2);
  set.entries[2].score = 1;  // ties keep the earlier way from the pointer (now 1)
  EXPECT_EQ(BTAC_choose_victim(&t_, &set)->way, 1);
  // The pointer moves one step per choice and does not jump to the victim: it went to 1 after way
  // 2 was chosen, and now to 2.
  EXPECT_EQ(set.rr, 2);
}

TEST_F(BTACTest, LeastRecentlyUsedOrder) {
  Init(4, 4, 2, BTAC_REPLACE_LRU);
  BTACSet& set = t_.sets[0];
  // From the initial order 3, 2, 1, 0, moving way 2 to the front gives 2, 3, 1, 0, and then way 0
  // gives 0, 2, 3, 1. The others keep their relative order.
  BTAC_make_mru(&set, &set.entries[2], &t_);
  BTAC_make_mru(&set, &set.entries[0], &t_);
  EXPECT_EQ(std::vector<int16_t>(set.order, set.order + 4), (std::vector<int16_t>{0, 2, 3, 1}));
  // The victim is the last way in the order. Choosing it does not reorder the set; that takes a
  // separate call.
  EXPECT_EQ(BTAC_choose_victim(&t_, &set)->way, 1);
  BTAC_make_mru(&set, &set.entries[0], &t_);  // already first
  EXPECT_EQ(std::vector<int16_t>(set.order, set.order + 4), (std::vector<int16_t>{0, 2, 3, 1}));
  BTAC_make_lru(&set, &set.entries[2], &t_);
  EXPECT_EQ(std::vector<int16_t>(set.order, set.order + 4), (std::vector<int16_t>{0, 3, 1, 2}));
  BTAC_make_lru(&set, &set.entries[2], &t_);  // already last
  EXPECT_EQ(std::vector<int16_t>(set.order, set.order + 4), (std::vector<int16_t>{0, 3, 1, 2}));
  EXPECT_EQ(BTAC_choose_victim(&t_, &set)->way, 2);
}

TEST_F(BTACTest, SmallLeastRecentlyUsedSets) {
  Init(2, 2, 2, BTAC_REPLACE_LRU);
  // Two ways start in the order 1, 0, so way 0 goes first. Each move then swaps the pair and with
  // it the victim.
  BTACSet& set = t_.sets[0];
  EXPECT_EQ(BTAC_choose_victim(&t_, &set)->way, 0);
  BTAC_make_mru(&set, &set.entries[0], &t_);
  EXPECT_EQ(BTAC_choose_victim(&t_, &set)->way, 1);
  BTAC_make_lru(&set, &set.entries[0], &t_);
  EXPECT_EQ(BTAC_choose_victim(&t_, &set)->way, 0);
  BTACTable one{};
  ASSERT_TRUE(BTAC_table_init(&one, 2, 1, 0, 0, 20, 20, 2, BTAC_REPLACE_LRU, 2));
  // A set with one way has no choice to make, so the victim is way 0 whatever the order.
  EXPECT_EQ(BTAC_choose_victim(&one, &one.sets[1])->way, 0);
  BTAC_table_free(&one);
}

TEST_F(BTACTest, LevelsOfATheadsCache) {
  // The L1 level gets one table per thread when the queue is per thread, and otherwise a single
  // one. A delayed hit without an L1 lets the main table stand in for it: l1 points at it while
  // num_l1 stays 0.
  struct Case {
    const char* what;
    uint16_t l1_sets, table_sets;
    bool per_thread_biq, delayed_hit;
    uint32_t num_l1;  // tables in the L1 array
    bool table_as_l1;
    uint32_t enabled;
    bool per_thread_biq_after;
  } cases[] = {
      {"two levels, one L1 per thread", 4, 16, true, false, 2, false, 1, true},
      {"two levels, one L1", 4, 16, false, false, 1, false, 1, false},
      {"table only", 0, 16, true, false, 0, false, 1, true},
      {"delayed hit without an L1", 0, 16, true, true, 0, true, 1, false},
      {"nothing", 0, 0, false, false, 0, false, 0, false},
  };
  for (const Case& k : cases) {
    CycleCoreConfig c{};
    c.num_threads = 2;
    c.btac_l1 = {k.l1_sets, 2, 0, 0, 20, 20, 2, 0, 2};
    c.btac_table = {k.table_sets, 4, 15, 3, 20, 20, 2, 1, 2};
    c.per_thread_biq = k.per_thread_biq;
    c.btac_delayed_hit = k.delayed_hit;
    c.btac_coverage = 0.25f;
    BTAC* b = BTAC_create(&c);
    ASSERT_NE(b, nullptr) << k.what;
    EXPECT_EQ(b->num_l1, k.num_l1) << k.what;
    EXPECT_EQ(b->l1 == &b->table, k.table_as_l1) << k.what;
    EXPECT_EQ(b->l1 == nullptr, k.num_l1 == 0 && !k.table_as_l1) << k.what;
    EXPECT_EQ(b->enabled, k.enabled) << k.what;
    // BTAC_create writes to the record it is given: in the delayed-hit row it turns per_thread_biq
    // off.
    EXPECT_EQ(c.per_thread_biq, k.per_thread_biq_after) << k.what;
    EXPECT_FLOAT_EQ(b->uncovered, 0.75f) << k.what;
    // The 15 comes from btac_table and the 0 checked below from btac_l1, so a mix-up of the two
    // levels' settings would show.
    EXPECT_EQ(b->table.decrement_step, 15) << k.what;
    for (uint32_t i = 0; i < b->num_l1; ++i) {
      EXPECT_EQ(b->l1[i].stats, &b->l1_stats) << k.what;
      EXPECT_EQ(b->l1[i].decrement_step, 0) << k.what;
    }
    EXPECT_EQ(b->table.stats, &b->table_stats) << k.what;
    BTACStats l1{}, table{};
    // Redirects the counts of every table to records outside the cache. These must outlive its
    // use, and here they are still in scope when the cache is freed.
    BTAC_bind_stats(b, &l1, &table);
    for (uint32_t i = 0; i < b->num_l1; ++i) EXPECT_EQ(b->l1[i].stats, &l1);
    EXPECT_EQ(b->table.stats, &table);
    BTAC_free(b);
  }
}

TEST_F(BTACTest, ACacheWithARefusedLevelIsNotBuilt) {
  CycleCoreConfig c{};
  c.num_threads = 1;
  // The L1 settings stay zero, which is a level left out, so the refusal comes from the main table
  // alone.
  c.btac_table = {12, 4, 15, 3, 20, 20, 2, 1, 2};
  pell_test::MessageCapture capture;
  // One refused level makes the whole creation fail with null, so the caller has nothing to free.
  EXPECT_EQ(BTAC_create(&c), nullptr);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "BTAC_table_init: non-power-of-2 num_sets = 12"));
}

}  // namespace
