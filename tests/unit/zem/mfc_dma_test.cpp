// The MFC's DMA job: which queued command goes next under the tag, fence,
// barrier and turn rules, the coherence-block chunks of a transfer, and
// proxy GET and PUT moving bytes with their tag-group completion.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/run/run_control.h"
#include "common/tsim/src/tsim.h"
#include "tests/support/machine_rig.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/ls_stats.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/vorn_chip.h"

using zem_test::Command;
using zem_test::MfcRig;
using zem_test::kBase;
using zem_test::kPriv1;
using zem_test::kPriv2;
using zem_test::kProblem;

namespace {

class DmaFixture : public MfcRig {
 public:
  // Queue position of an entry, counted from the head.
  int position(const MFC_DMAQEntry* e) const {
    int n = 0;
    for (MFC_QEntry* h = mfc()->dmaq.proxy_queue.head; h; h = h->next, ++n)
      if (reinterpret_cast<MFC_DMAQEntry*>(h) == e) return n;
    return -1;
  }
};

TEST(MfcDmaSelect, OrderingRulesPickTheNextCommand) {
  struct Case {
    const char* what;
    std::vector<Command> queued;
    uint32_t turn;   // 0 put turn, 1 get turn
    int selected;    // queue position, -1 none
  } cases[] = {
      {"fenced put behind a get of its tag", {{0x100, 0x1000, 16, 3, 0x40}, {0x200, 0x2000, 16, 3, 0x22}}, 0, -1},
      {"fenced put behind a get of another tag", {{0x100, 0x1000, 16, 3, 0x40}, {0x200, 0x2000, 16, 4, 0x22}}, 0, 1},
      {"barrier put behind its tag", {{0x100, 0x1000, 16, 3, 0x40}, {0x200, 0x2000, 16, 3, 0x21}}, 0, -1},
      {"put of the tag behind a barrier put",
       {{0x100, 0x1000, 16, 3, 0x40}, {0x200, 0x2000, 16, 3, 0x21}, {0x300, 0x3000, 16, 3, 0x20}}, 0, -1},
      {"other tag behind a barrier put",
       {{0x100, 0x1000, 16, 3, 0x40}, {0x200, 0x2000, 16, 3, 0x21}, {0x300, 0x3000, 16, 4, 0x20}}, 0, 2},
      {"barrier put at the head", {{0x200, 0x2000, 16, 3, 0x21}, {0x300, 0x3000, 16, 3, 0x20}}, 0, 0},
      {"plain put of the same tag passes a get", {{0x100, 0x1000, 16, 3, 0x40}, {0x200, 0x2000, 16, 3, 0x20}}, 0, 1},
      {"sync waits behind any entry",
       {{0x100, 0x1000, 16, 1, 0x20}, {0, 0, 0, 2, 0xCC}, {0x300, 0x3000, 16, 5, 0x40}}, 1, -1},
      {"get before a sync on its turn", {{0x100, 0x1000, 16, 1, 0x40}, {0, 0, 0, 2, 0xCC}}, 1, 0},
      {"two gets wait for the get turn", {{0x100, 0x1000, 16, 1, 0x40}, {0x200, 0x2000, 16, 2, 0x40}}, 0, -1},
      {"get of the get turn", {{0x100, 0x1000, 16, 1, 0x40}, {0x200, 0x2000, 16, 2, 0x40}}, 1, 0},
      {"list at the head goes on its turn", {{0x100, 0x1000, 16, 1, 0x44}, {0x200, 0x2000, 16, 2, 0x40}}, 1, 0},
      {"fenced list behind a get of its tag", {{0x100, 0x1000, 16, 1, 0x40}, {0x200, 0x2000, 16, 1, 0x26}}, 0, -1},
  };
  for (const Case& c : cases) {
    DmaFixture f;
    f.write(kPriv2 + 0x3000, 8, 1);  // suspended: the job leaves the queue alone
    for (const Command& cmd : c.queued) ASSERT_EQ(f.submit(cmd), 0u) << c.what;
    f.mfc()->dmaq.dmaq_turn = c.turn;
    EXPECT_EQ(f.position(DMAQ_SelectEntry(f.mfc())), c.selected) << c.what;
  }
}

TEST(MfcDmaSelect, LoneCommandFlipsTheTurn) {
  DmaFixture f;
  f.write(kPriv2 + 0x3000, 8, 1);
  ASSERT_EQ(f.submit({0x100, 0x1000, 16, 1, 0x40}), 0u);
  f.mfc()->dmaq.dmaq_turn = 0;
  EXPECT_EQ(f.position(DMAQ_SelectEntry(f.mfc())), 0);
  EXPECT_EQ(f.mfc()->dmaq.dmaq_turn, 1u);
}

TEST(MfcDmaSelect, BarrierCompletesAtTheHeadWithoutAnIssue) {
  DmaFixture g;
  g.write(kPriv2 + 0x3000, 8, 1);
  ASSERT_EQ(g.submit({0, 0, 0, 6, 0xC0}), 0u);
  auto* barrier = reinterpret_cast<MFC_DMAQEntry*>(g.mfc()->dmaq.proxy_queue.head);
  g.mfc()->dmaq.dmaq_turn = 1;
  EXPECT_EQ(DMAQ_SelectEntry(g.mfc()), nullptr);
  EXPECT_EQ(barrier->done, 1u);
  EXPECT_EQ(barrier->started, 0u);
  g.write(kPriv2 + 0x3000, 8, 0);
  g.drain();
  EXPECT_EQ(g.mfc()->dmaq.proxy_queue.count, 0);
  EXPECT_EQ(dma_get_proxy_tag_group_status(g.mfc()), 0xFFFFFFFFu);
}

TEST(MfcDmaTransfer, ChunksStayInsideOneCoherenceBlockOnBothSides) {
  struct Case {
    uint64_t ea;
    uint32_t lsa;
    uint32_t size;
    std::vector<uint32_t> chunks;
  } cases[] = {
      {0x10080, 0x100, 256, {128, 128}},
      {0x10040, 0x140, 256, {64, 128, 64}},
      {0x10000, 0x1F0, 48, {16, 32}},
      {0x10004, 0x304, 4, {4}},
  };
  for (const Case& c : cases) {
    DmaFixture f;
    f.write(kPriv1, 8, 0x21);
    for (uint32_t i = 0; i < c.size; i += 4) f.write(c.ea + i, 4, 0xA0000000u + i);
    f.write(kPriv2 + 0x3000, 8, 1);
    ASSERT_EQ(f.submit({c.lsa, c.ea, c.size, 1, 0x40}), 0u);
    auto* e = reinterpret_cast<MFC_DMAQEntry*>(f.mfc()->dmaq.proxy_queue.head);
    std::vector<uint32_t> seen;
    for (int step = 0; step < 8 && !e->done; ++step) {
      const uint32_t before = e->bytes_done;
      DMAQ_TransferStep(f.mfc(), e);
      seen.push_back(e->bytes_done - before);
    }
    EXPECT_EQ(seen, c.chunks) << std::hex << c.ea << " " << c.lsa;
    for (uint32_t i = 0; i < c.size; i += 4)
      EXPECT_EQ(f.read(kBase + c.lsa + i, 4), 0xA0000000u + i) << std::hex << c.ea << " +" << i;
  }
}

TEST(MfcDmaJob, ProxyGetAndPutMoveBytesAndCompleteTheirTags) {
  DmaFixture f;
  f.write(kPriv1, 8, 0x21);
  for (uint32_t i = 0; i < 0x80; i += 8) f.write(0x20000 + i, 8, 0x1122334455667700ull + i);
  ASSERT_EQ(f.submit({0x400, 0x20000, 0x80, 4, 0x40}), 0u);   // GET
  ASSERT_EQ(f.submit({0x400, 0x30010, 0x10, 5, 0x22}), 0u);   // PUTF of a part of it, another tag
  EXPECT_EQ(f.read(kProblem + 0x322C, 4) & 0x30, 0u);
  f.write(kProblem + 0x321C, 4, 0x30);
  f.write(kProblem + 0x3204, 4, 2);  // all of tags 4 and 5
  f.drain();
  for (uint32_t i = 0; i < 0x80; i += 8) EXPECT_EQ(f.read(kBase + 0x400 + i, 8), 0x1122334455667700ull + i) << i;
  EXPECT_EQ(f.read(0x30010, 8), 0x1122334455667700ull);
  EXPECT_EQ(f.read(0x30018, 8), 0x1122334455667708ull);
  EXPECT_EQ(f.read(kProblem + 0x322C, 4), 0x30u);
  EXPECT_EQ(dma_get_proxy_tag_group_status(f.mfc()), 0xFFFFFFFFu);
  EXPECT_EQ(f.read(kProblem + 0x3204, 4), 0u);
  EXPECT_EQ(f.read(kPriv1 + 0x150, 8) & 8, 8u);
  EXPECT_EQ(f.read(kProblem + 0x3104, 4), 0x80000008u);
  EXPECT_EQ(f.mfc()->dmaq.inflight, 0);
}

// A GET of two blocks moves in two issues; a put of its last bytes, of the
// same tag, queued behind it carries the GET's data only when fenced or
// barred.
TEST(MfcDmaJob, FencedPutCarriesTheGetsData) {
  struct Case {
    const char* what;
    uint32_t put_opcode;
    bool whole;
  } cases[] = {
      {"PUTF", 0x22, true},
      {"PUTB", 0x21, true},
      {"PUT", 0x20, false},
  };
  for (const Case& c : cases) {
    DmaFixture f;
    f.write(kPriv1, 8, 0x21);
    for (uint32_t i = 0; i < 0x100; i += 8) f.write(0x20000 + i, 8, 0x6600000000000000ull + i);
    f.write(kPriv2 + 0x3000, 8, 1);
    ASSERT_EQ(f.submit({0x400, 0x20000, 0x100, 3, 0x40}), 0u) << c.what;
    ASSERT_EQ(f.submit({0x4F0, 0x300F0, 0x10, 3, c.put_opcode}), 0u) << c.what;
    f.write(kPriv2 + 0x3000, 8, 0);
    f.drain();
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0) << c.what;
    EXPECT_EQ(f.read(kBase + 0x4F8, 8), 0x66000000000000F8ull) << c.what;
    EXPECT_EQ(f.read(0x300F8, 8), c.whole ? 0x66000000000000F8ull : 0u) << c.what;
  }
}

// Every byte a transfer moves counts in its local-store line, as DMA in for
// a get and DMA out for everything else.
TEST(MfcDmaJob, TransfersCountTheirBytesPerLocalStoreLine) {
  struct Case {
    const char* what;
    Command command;
    int counter;
    std::vector<uint32_t> per_line;  // lines 4 to 8 (0x100 to 0x23F)
  } cases[] = {
      {"GET of 0x100 at LS 0x100", {0x100, 0x20000, 0x100, 1, 0x40}, LS_STAT_DMA_IN, {64, 64, 64, 64, 0}},
      {"GET of 0x30 at LS 0x130", {0x130, 0x20030, 0x30, 1, 0x40}, LS_STAT_DMA_IN, {16, 32, 0, 0, 0}},
      {"PUT of 0x40 at LS 0x140", {0x140, 0x20040, 0x40, 1, 0x20}, LS_STAT_DMA_OUT, {0, 64, 0, 0, 0}},
      {"SDCRS counts its bytes", {0x100, 0x20000, 0x80, 1, 0x8D}, LS_STAT_DMA_OUT, {64, 64, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    DmaFixture f;
    f.write(kPriv1, 8, 0x21);
    ASSERT_EQ(f.submit(c.command), 0u) << c.what;
    f.drain();
    const LS_STATS_t& stats = f.mfc()->spu->ls_stats;
    ASSERT_NE(stats.buckets, nullptr) << c.what;
    for (size_t i = 0; i < c.per_line.size(); ++i) {
      EXPECT_EQ(stats.buckets[4 + i].counter[c.counter], c.per_line[i]) << c.what << " line " << 4 + i;
      EXPECT_EQ(stats.buckets[4 + i].counter[LS_STAT_DMA_IN + LS_STAT_DMA_OUT - c.counter], 0u) << c.what;
    }
  }
}

// The start-SPU forms through the proxy queue start the SPU once their data
// has moved (SPU_Status bit 0); the plain forms leave it stopped.
TEST(MfcDmaJob, StartSpuFormsStartTheSpuWhenDone) {
  struct Case {
    const char* what;
    Command command;
    bool starts;
  } cases[] = {
      {"GETS", {0x100, 0x20000, 16, 1, 0x48}, true},
      {"PUTS", {0x100, 0x20000, 16, 1, 0x28}, true},
      {"GETFS", {0x100, 0x20000, 16, 1, 0x4A}, true},
      {"GET", {0x100, 0x20000, 16, 1, 0x40}, false},
  };
  for (const Case& c : cases) {
    DmaFixture f;
    f.write(kPriv1, 8, 0x21);
    f.write(kBase + 0x100, 4, 0x00002000);  // stop 0x2000, should the SPU run it
    f.write(0x20000, 8, 0x0000200000002000ull);
    ASSERT_EQ(f.submit(c.command), 0u) << c.what;
    EXPECT_EQ(f.read(kProblem + 0x4024, 4) & 1, 0u) << c.what;
    f.drain();
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0) << c.what;
    EXPECT_EQ(f.read(kProblem + 0x4024, 4) & 1, c.starts ? 1u : 0u) << c.what;
  }
}

TEST(MfcDmaJob, SuspendedOrErrorQueueMovesNothing) {
  struct Case {
    const char* what;
    uint64_t cntl;      // MFC_CNTL written before the command
    Command command;
  } cases[] = {
      {"suspended by MFC_CNTL", 1, {0x100, 0x20000, 16, 1, 0x40}},
      {"alignment error", 0, {0x108, 0x20000, 16, 1, 0x40}},
  };
  for (const Case& c : cases) {
    DmaFixture f;
    f.write(kPriv1, 8, 0x21);
    f.write(0x20000, 8, 0x5555555555555555ull);
    f.write(kPriv2 + 0x3000, 8, c.cntl);
    ASSERT_EQ(f.submit(c.command), 0u) << c.what;
    f.drain();
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 1) << c.what;
    EXPECT_EQ(f.read(kBase + 0x100, 8), 0u) << c.what;
    EXPECT_EQ(f.mfc()->dmaq.dmaq_state, 2u) << c.what;
  }
}

}  // namespace

// In the timed modes a command waits out the chip's enqueue delay before it
// can be selected, and the sleeping DMA job wakes for it: the command is
// issued within the job's two-cycle pacing after the delay and completes.
// The functional modes select it at once.
TEST(MfcDmaSelect, TimedModesHoldAFreshCommandForTheEnqueueDelay) {
  struct Case {
    const char* what;
    int32_t mode;
    uint64_t delay;  // MFC cycles, 0: the chip's own value
    uint64_t held;   // cycles the command must wait
  } cases[] = {
      {"SIMPLE selects at once", SIM_MODE_SIMPLE, 0, 0},
      {"FULL waits the chip's delay", SIM_MODE_FULL, 0, 4},
      {"FULL with the delay set to 10", SIM_MODE_FULL, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DmaFixture f;
    GenericMachine* m = f.machine();
    ZEM_VORN* chip = f.mfc()->chip;
    ASSERT_EQ(chip->delays[ZEM_DELAY_DMA_ENQUE], 4u);
    if (c.delay) chip->delays[ZEM_DELAY_DMA_ENQUE] = c.delay;
    Machine_RequestModeSwitch(m, c.mode);
    ASSERT_EQ(m->mode, c.mode);
    const time_domain* clock = chip->mfc_domain;
    ASSERT_NE(clock, nullptr);
    const uint64_t period = clock->scale ? clock->scale : 1;
    Run_For_Ticks(m, 7 * period);
    for (uint64_t i = 0; i < 0x80; ++i) f.write(0x10000 + i, 1, i + 1);
    // The machine's kernel gives the MFC's time between runs.
    auto cycles = [&] { return TimeDomain_TicksToCycles(tsim_now(m->sim), clock); };
    const uint64_t at = cycles();
    ASSERT_EQ(f.submit({0x100, 0x10000, 0x80, 1, 0x40}), 0u);
    const auto* e = reinterpret_cast<const MFC_DMAQEntry*>(f.mfc()->dmaq.proxy_queue.head);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->issue_time, at + (c.delay ? c.delay : 4));
    uint64_t issued_at = 0;
    for (int step = 0; step < 40 && !issued_at; ++step) {
      Run_For_Ticks(m, period);
      if (e->started) issued_at = cycles();
    }
    ASSERT_NE(issued_at, 0u) << "never issued";
    EXPECT_GE(issued_at, at + c.held);
    EXPECT_LE(issued_at, at + c.held + 2);
    for (int round = 0; round < 100 && f.mfc()->dmaq.proxy_queue.head; ++round) Run_For_Ticks(m, 1000 * period);
    ASSERT_EQ(f.mfc()->dmaq.proxy_queue.head, nullptr) << "never completed";
    for (uint32_t i = 0; i < 0x80; ++i) ASSERT_EQ(f.mfc()->spu->ls[0x100 + i], static_cast<uint8_t>(i + 1)) << i;
  }
}
