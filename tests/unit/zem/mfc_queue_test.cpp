// The MFC's command queues: the generic queue, the sizes from the
// configuration, the proxy command sequence of the problem-state registers,
// the checks of a command with their error interrupts, the proxy tag query
// and the queue control of MFC_CNTL.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/core/run/run_control.h"
#include "common/utils/sim_error.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/machines/machine_test_support.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/vorn_chip.h"

using pell_test::MachineRig;
using pell_test::MessageCapture;
using zem_test::Command;
using zem_test::MfcRig;
using zem_test::kBase;
using zem_test::kPriv1;
using zem_test::kPriv2;
using zem_test::kProblem;
using zem_test::Contains;

namespace {

// Commands go in through the MFC's problem-state registers, and the tests then check both what the
// registers read back and what the MFC's own record holds. Most tables build a new rig for each
// row, because a queued entry, a latched fault or a suspension would otherwise carry over into the
// next row. Tests that need a command to stay queued suspend the queue through MFC_CNTL before
// they submit. The interrupt tests follow a class status from its mask through MFC_PostInterrupt
// to a slot of the interrupt controller. The generic queue is also tested alone, without a
// machine.
class MfcFixture : public MfcRig {
 public:
  using MfcRig::MfcRig;
  // The newest command sits at the tail, since pushes append there. The tail is null when the
  // queue is empty, so callers check the pointer before they read fields.
  MFC_DMAQEntry* last() const { return reinterpret_cast<MFC_DMAQEntry*>(mfc()->dmaq.proxy_queue.tail); }
};

TEST(MfcGenericQueue, HandsOutHighIndicesFirstAndLinksBothWays) {
  pell_test::Simulator sim;
  MFC_DMAQueue q{};
  // The entry size is passed in because the same queue code also carries the larger MFC_DMAQEntry.
  // The name given here turns up in the warnings checked below.
  MFCQueue_Init(&q, 4, sizeof(MFC_QEntry), "test");
  MFC_QEntry* got[4];
  for (int i = 0; i < 4; ++i) {
    got[i] = MFCQueue_GetEntry(&q);
    ASSERT_NE(got[i], nullptr);
    // Four entries come out as index 3, 2, 1, 0. The same order puts the first command of an
    // eight-entry proxy queue in entry 7.
    EXPECT_EQ(got[i]->index, 3 - i);
  }
  MessageCapture capture;
  // Running out is a warning and a null result, not an abort, so a caller has to test the pointer.
  EXPECT_EQ(MFCQueue_GetEntry(&q), nullptr);
  EXPECT_TRUE(Contains(capture.warnings(), "generic queue problem for test: ran out of entries"));
  // Taking an entry does not queue it; only the push links it in and raises the count. Queue order
  // follows the pushes and not the indices: index 3 is at the head here and index 0 at the tail.
  for (MFC_QEntry* e : got) MFCQueue_Push(&q, e);
  EXPECT_EQ(q.count, 4);
  EXPECT_EQ(q.head, got[0]);
  EXPECT_EQ(q.tail, got[3]);
  // A middle entry leaves, then the ends.
  MFCQueue_FreeEntry(&q, MFCQueue_DeleteEntry(&q, got[1]));
  EXPECT_EQ(got[0]->next, got[2]);
  EXPECT_EQ(got[2]->prev, got[0]);
  // Deleting unlinks the entry and freeing gives it back for reuse, so removal takes both steps.
  // With head and tail gone, the one entry left must be both ends at once.
  MFCQueue_FreeEntry(&q, MFCQueue_DeleteEntry(&q, got[0]));
  MFCQueue_FreeEntry(&q, MFCQueue_DeleteEntry(&q, got[3]));
  EXPECT_EQ(q.head, got[2]);
  EXPECT_EQ(q.tail, got[2]);
  MFCQueue_FreeEntry(&q, MFCQueue_DeleteEntry(&q, got[2]));
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_EQ(q.count, 0);
  // Pushing an entry still queued warns and carries on.
  MFC_QEntry* e = MFCQueue_GetEntry(&q);
  // The first push is legal. The second finds the entry still linked and has to report it.
  MFCQueue_Push(&q, e);
  MFCQueue_Push(&q, e);
  EXPECT_TRUE(Contains(capture.warnings(), "generic queue problem for test: element should be free, and is not"));
  MFCQueue_Free(&q);
}

TEST(MfcQueues, SizesComeFromTheConfigurationAndEntryIdsMarkTheQueue) {
  struct Case {
    const char* spu;
    const char* proxy;
    int spu_capacity;
    int proxy_capacity;
  } cases[] = {{"16", "8", 16, 8}, {"1", "2", 1, 2}, {"2", "16", 2, 16}};
  for (const Case& c : cases) {
    MfcFixture f({{"vorn/number_of_spes", "1"}, {"mfc/SPU_DMAQ_entries", c.spu}, {"mfc/Proxy_DMAQ_entries", c.proxy}});
    const MFC_QueueState& q = f.mfc()->dmaq;
    EXPECT_EQ(q.spu_queue.capacity, c.spu_capacity);
    EXPECT_EQ(q.proxy_queue.capacity, c.proxy_capacity);
    auto* spu_entries = reinterpret_cast<MFC_DMAQEntry*>(q.spu_queue.entries);
    auto* proxy_entries = reinterpret_cast<MFC_DMAQEntry*>(q.proxy_queue.entries);
    const int last_spu = c.spu_capacity - 1;
    // The top bit of an entry id marks the SPU queue and the low bits are the index: the last of
    // 16 entries has 0x8000000F, while the last of 8 proxy entries has plain 7.
    EXPECT_EQ(static_cast<uint32_t>(spu_entries[last_spu].entry_id), 0x80000000u | static_cast<uint32_t>(last_spu));
    EXPECT_EQ(proxy_entries[c.proxy_capacity - 1].entry_id, c.proxy_capacity - 1);
    // The queue status holds the number of free entries in its low bits and sets the top bit while
    // the queue is empty. A new queue of 16 reads 0x80000010.
    EXPECT_EQ(f.read(kProblem + 0x3104, 4), 0x80000000u | static_cast<uint32_t>(c.proxy_capacity));
  }
}

TEST(MfcQueuesDeathTest, SizeThatIsNotAPowerOfTwoAborts) {
  // The threadsafe style runs the binary again for the child instead of only forking, which
  // matters if the process already has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_DEATH matches only what the child writes to stderr, so the hook copies the simulator's
  // messages there before the machine is made.
  EXPECT_DEATH(
      {
        Message_SetHook([](void*, int, const char* text) { fprintf(stderr, "%s\n", text); }, nullptr);
        MfcFixture f({{"vorn/number_of_spes", "1"}, {"mfc/SPU_DMAQ_entries", "12"}});
      },
      "SPU DMAQ entries=12 is not a power of two");
}

TEST(MfcQueues, EmptyQueueIsRefusedAndTakesNoCommand) {
  // The capture starts before the fixture because the refusal is reported while the machine is
  // being created.
  MessageCapture capture;
  MfcFixture f({{"vorn/number_of_spes", "1"}, {"mfc/Proxy_DMAQ_entries", "0"}});
  EXPECT_TRUE(Contains(capture.fatals(), "SPE0: Proxy DMAQ entries=0: a DMA queue needs at least one entry"));
  // Creation carries on after the fatal message, and a queue without entries then answers 2, the
  // same as a full one.
  EXPECT_EQ(f.submit({0x100, 0x10000, 0x100, 1, 0x40}), 2u);
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0);
}

TEST(MfcQueues, PrintNameCarriesTheMcmWithMoreThanOne) {
  {
    MachineRig rig("m", {{"number_of_MCMs", "2"}, {"cpus", "2"}, {"mcm/1/vorn/bp_base", "0x30000000000"}});
    const SPUComplexData* mfc = rig.machine()->mcms[1]->chip->spes[3].mfc;
    EXPECT_EQ(std::string(MFC_PrintName(mfc)), std::string(rig.machine()->mcms[1]->name) + " SPE3");
  }
  MachineRig one("n", {{"vorn/number_of_spes", "4"}});
  EXPECT_EQ(std::string(MFC_PrintName(one.machine()->mcms[0]->chip->spes[3].mfc)), "SPE3");
}

TEST(MfcProxy, SequenceEnqueuesOnceAndClears) {
  MfcFixture f;
  EXPECT_EQ(f.read(kProblem + 0x3104, 4), 0x80000008u);
  // The answer is the command status: 0 for accepted, 1 for a broken argument sequence, 2 for no
  // free entry.
  EXPECT_EQ(f.submit({0x100, 0x10080, 0x100, 5, 0x40}), 0u);
  // One of eight entries is taken, so 7 are free, and the top bit is clear because the queue is no
  // longer empty.
  EXPECT_EQ(f.read(kProblem + 0x3104, 4), 7u);
  const MFC_DMAQEntry* e = f.last();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->lsa, 0x100u);
  EXPECT_EQ(e->ea, 0x10080u);
  EXPECT_EQ(e->size, 0x100u);
  EXPECT_EQ(e->tag, 5u);
  EXPECT_EQ(e->opcode, 0x40u);
  EXPECT_EQ(e->entry_id, 7);
  EXPECT_EQ(e->error, 0u);
  EXPECT_EQ(f.mfc()->dmaq.proxy_tag_count[5], 1u);
  // The block was cleared: a second status read finds no sequence.
  EXPECT_EQ(f.read(kProblem + 0x3014, 4), 1u);
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 1);
  // The tag shows busy in the tag status.
  f.write(kProblem + 0x321C, 4, 0x21);
  // The mask 0x21 selects tags 0 and 5. The status gives the selected tags that are idle, so tag 5
  // drops out and only bit 0 is left.
  EXPECT_EQ(f.read(kProblem + 0x322C, 4), 0x1u);
}

TEST(MfcProxy, OutOfOrderArgumentsSpoilTheSequence) {
  struct Write {
    uint64_t offset;  // 0 ends the list
    int length;
    uint64_t value;
  };
  // The size goes in the upper half of the word at 0x3010 and the tag in the lower, so 0x00100001
  // is size 0x10 with tag 1. The write at 0x3012 starts at the tag half and so supplies a tag with
  // no size before it.
  const Write lsa{0x3004, 4, 0x100}, ea{0x3008, 8, 0x1000}, size_tag{0x3010, 4, 0x00100001},
      tag_cmd{0x3012, 4, 0x00010000}, cmd{0x3014, 4, 0x40};
  struct Case {
    const char* what;
    Write writes[4];
  } cases[] = {
      {"size before EA", {lsa, size_tag, ea, cmd}},
      {"no LSA", {ea, size_tag, cmd, {}}},
      {"tag before size", {lsa, ea, tag_cmd, cmd}},
      {"command without size and tag", {lsa, ea, cmd, {}}},
  };
  for (const Case& c : cases) {
    MfcFixture f;
    // Rows with three writes carry an empty fourth one, whose offset 0 makes the loop skip it.
    for (const Write& w : c.writes)
      if (w.offset) f.write(kProblem + w.offset, w.length, w.value);
    // Every wrong order gives status 1 and leaves the queue empty with all eight entries free, so
    // a spoiled sequence costs no entry.
    EXPECT_EQ(f.read(kProblem + 0x3014, 4), 1u) << c.what;
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0) << c.what;
    EXPECT_EQ(f.read(kProblem + 0x3104, 4), 0x80000008u) << c.what;
  }
}

TEST(MfcProxy, FullQueueAnswersTwo) {
  MfcFixture f;
  f.write(kPriv2 + 0x3000, 8, 1);  // suspended: nothing leaves the queue
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(f.submit({0x100 * i, 0x10000 + 0x100 * i, 0x80, i, 0x40}), 0u) << i;
  // Zero means no free entry and, with the top bit clear, a queue that is not empty.
  EXPECT_EQ(f.read(kProblem + 0x3104, 4), 0u);
  EXPECT_EQ(f.submit({0x1000, 0x20000, 0x80, 9, 0x40}), 2u);
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 8);
  // A refused command must not count under its tag: no entry would ever complete to take the count
  // down again, and the tag would stay busy.
  EXPECT_EQ(f.mfc()->dmaq.proxy_tag_count[9], 0u);
}

TEST(MfcProxy, CommandChecksRaiseTheirErrors) {
  // A command with bad contents is still accepted into the queue with status 0. The fault shows in
  // three other places: the entry's error flag, the class-0 status and the suspended queue. In
  // these rows alignment and size faults of plain transfers set status 1, while list faults, a
  // wrong SNDSIG size and reserved tag bits set status 2.
  struct Case {
    Command command;
    const char* warning;  // null: accepted without a warning
    uint64_t stat0;       // the class-0 status afterwards
    // The entry can differ from what was written. PUTLLC rounds LSA 0x210 and EA 0x1010 down to
    // 0x200 and 0x1000. Opcode 0x89 ends with LSA 0 and size 128 whatever was given, and its EA
    // 0x1050 becomes 0x1000. An LSA of 0x40100 wraps at the local store size to 0x100.
    uint32_t want_lsa, want_size;
    uint64_t want_ea;
  } cases[] = {
      {{0x208, 0x1008, 16, 1, 0x40}, "SPE0: GET command with size 16 has misaligned address EA=0x0000000000001008", 1,
       0x208, 16, 0x1008},
      {{0x200, 0x1008, 8, 1, 0x40},
       "SPE0: GET command with misaligned addresses (EA=0x0000000000001008, LSA=0x00000200)", 1, 0x200, 8, 0x1008},
      {{0x200, 0x1000, 3, 1, 0x40}, "GET command with illegal size (3) (< 16 and not 0, 1, 2, 4, or 8)", 1, 0x200, 3,
       0x1000},
      {{0x200, 0x1000, 0x24, 1, 0x20}, "SPE0: PUT command with size 36 not a multiple of 16", 1, 0x200, 0x24, 0x1000},
      {{0x200, 0x1000, 0x4010, 1, 0x20}, "SPE0: PUT command with size > 16384", 1, 0x200, 0x4010, 0x1000},
      {{0x2000, 0x2000, 16392, 1, 0x24}, "SPE0: DMA list command with dma size 16392 > max size (16384)", 2, 0x2000,
       16392, 0x2000},
      {{0x2000, 0x2004, 16, 1, 0x44}, "SPE0: DMA list address 0x00002004 is not 8-byte aligned", 2, 0x2000, 16, 0x2004},
      {{0x2000, 0x2000, 12, 1, 0x44}, "SPE0: DMA list size 12 is not a multiple of 8 bytes", 2, 0x2000, 12, 0x2000},
      {{0x200, 0x1000, 8, 1, 0xA0}, "SPE0: SNDSIG with size 8 != 4, Generating Error Interrupt", 2, 0x200, 8, 0x1000},
      {{0x200, 0x1000, 16, 0x40, 0x40}, "SPE0: DMA tag value is has reserved bits set.  dma_tag is 64, max value is 31",
       2, 0x200, 16, 0x1000},
      {{0x210, 0x1010, 128, 1, 0xB4}, "SPE0: PUTLLC command with misaligned LSA=0x00000210", 0, 0x200, 128, 0x1000},
      {{0x123, 0x1050, 16, 1, 0x89}, nullptr, 0, 0, 128, 0x1000},
      {{0x40100, 0x10100, 16, 1, 0x40}, "SPE0: GET with LSA=0x00040100 larger than LS size", 0, 0x100, 16, 0x10100},
      {{0x100, 0x10100, 0, 1, 0x40}, nullptr, 0, 0x100, 0, 0x10100},
  };
  for (const Case& c : cases) {
    MfcFixture f;
    MessageCapture capture;
    EXPECT_EQ(f.submit(c.command), 0u) << std::hex << c.command.opcode;
    // The refused command is looked up at the tail, because a fault leaves it queued rather than
    // dropping it.
    const MFC_DMAQEntry* e = f.last();
    ASSERT_NE(e, nullptr);
    const std::string label = c.warning ? c.warning : "accepted";
    if (c.warning) {
      EXPECT_TRUE(Contains(capture.warnings(), c.warning)) << label;
    } else {
      EXPECT_TRUE(capture.warnings().empty()) << label;
    }
    EXPECT_EQ(f.read(kPriv1 + 0x140, 8), c.stat0) << label;
    EXPECT_EQ(e->error, c.stat0 ? 1u : 0u) << label;
    // Each cause of suspension has its own bit: 2 for an error, and 4 for a suspend written to
    // MFC_CNTL, as the control word test shows.
    EXPECT_EQ(f.mfc()->dmaq.queue_suspended, c.stat0 ? 2u : 0u) << label;
    EXPECT_EQ(e->lsa, c.want_lsa) << label;
    EXPECT_EQ(e->size, c.want_size) << label;
    EXPECT_EQ(e->ea, c.want_ea) << label;
    // A refused tag with reserved bits counts under no tag.
    uint32_t counted = 0;
    for (uint32_t n : f.mfc()->dmaq.proxy_tag_count) counted += n;
    EXPECT_EQ(counted, c.command.tag < 32 ? 1u : 0u) << label;
  }
}

TEST(MfcProxy, ErrorSuspendsUntilPurgeAndASecondFaultIsDropped) {
  MfcFixture f;
  EXPECT_EQ(f.submit({0x200, 0x1008, 16, 1, 0x40}), 0u);
  // 0x300 is the suspended state. The bit 0x4000, which reads as set whenever the queue is empty,
  // is absent because the faulty command is still in it.
  EXPECT_EQ(f.read(kPriv2 + 0x3000, 8), 0x300u);
  EXPECT_EQ(f.read(kPriv1 + 0x140, 8), 0x1u);
  {
    MessageCapture capture;
    // This command would set status 2, but the first fault has not been cleared, so the status
    // stays 0x1 instead of becoming 0x3. The command is queued all the same.
    EXPECT_EQ(f.submit({0x200, 0x1000, 8, 1, 0xA0}), 0u);
    EXPECT_TRUE(Contains(capture.warnings(),
                         "SPE0: Func_MFC_ScheduleInvalidDMACommandErrorException: Error fault already pending, "
                         "ignoring fault"));
  }
  EXPECT_EQ(f.read(kPriv1 + 0x140, 8), 0x1u);
  // Writing a one to a status bit clears it. This comes before the new fault below, which would
  // otherwise be dropped like the second one.
  f.write(kPriv1 + 0x140, 8, 0x1);
  f.write(kPriv2 + 0x3000, 8, 0x8000);
  // The purge emptied the queue, so 0x4000 is set, and it lifted the error suspension, so 0x300 is
  // gone.
  EXPECT_EQ(f.read(kPriv2 + 0x3000, 8), 0x3004000u);
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0);
  EXPECT_EQ(f.read(kProblem + 0x3104, 4), 0x80000008u);
  // With the status cleared, the next fault is taken again.
  EXPECT_EQ(f.submit({0x200, 0x1000, 8, 1, 0xA0}), 0u);
  EXPECT_EQ(f.read(kPriv1 + 0x140, 8), 0x2u);
}

TEST(MfcProxy, ControlWordSuspendsResumesAndKeepsKeys) {
  struct Case {
    uint64_t value;
    uint32_t suspended_after;  // from a queue suspended by command
    // The queue is empty in every row, so 0x4000 is always present; 0x300 joins it while the
    // suspension holds. The last row resumes the queue and must read back its upper bits
    // 0x600000000 unchanged.
    uint64_t cntl_bits;
  } cases[] = {
      {0x0, 0, 0x4000},   {0x1, 4, 0x4300},   {0x10, 4, 0x4300},   {0x11, 4, 0x4300},
      {0x600000000ull, 0, 0x600004000ull},
  };
  for (const Case& c : cases) {
    MfcFixture f;
    // Starting out suspended makes a resume visible: only the values with neither 0x1 nor 0x10 set
    // bring the state back to 0.
    f.write(kPriv2 + 0x3000, 8, 1);
    f.write(kPriv2 + 0x3000, 8, c.value);
    EXPECT_EQ(f.mfc()->dmaq.queue_suspended, c.suspended_after) << std::hex << c.value;
    EXPECT_EQ(f.read(kPriv2 + 0x3000, 8), c.cntl_bits) << std::hex << c.value;
  }
}

TEST(MfcProxy, TagQueryAnyAndAll) {
  struct Case {
    uint32_t type;
    uint32_t mask;
    uint64_t stat2;      // DMA-complete bit afterwards
    uint32_t type_after;
  } cases[] = {
      {1, 0x6, 0x8, 0},  // tag 1 free, tag 2 busy: any is met
      {2, 0x6, 0x0, 2},  // all waits for tag 2
      {2, 0x3, 0x8, 0},
  };
  for (const Case& c : cases) {
    MfcFixture f;
    // The suspension keeps the command for tag 2 queued, so that tag stays busy for the whole
    // query.
    f.write(kPriv2 + 0x3000, 8, 1);
    EXPECT_EQ(f.submit({0x100, 0x10000, 0x80, 2, 0x40}), 0u);
    f.write(kProblem + 0x321C, 4, c.mask);
    // The mask is written before the type, because writing the type starts the query against the
    // mask in place.
    f.write(kProblem + 0x3204, 4, c.type);
    EXPECT_EQ(f.read(kPriv1 + 0x150, 8) & 8, c.stat2) << c.type << " " << c.mask;
    // A query that is met resets its type to 0; one still waiting keeps it, so type 2 with mask
    // 0x6 still reads 2.
    EXPECT_EQ(f.read(kProblem + 0x3204, 4), c.type_after) << c.type << " " << c.mask;
    // Tag 2 is the busy one, so mask 0x6 reads 0x2, while mask 0x3 does not include it and reads
    // back whole.
    EXPECT_EQ(f.read(kProblem + 0x322C, 4), c.mask & ~0x4u);
  }
  MfcFixture f;
  f.write(kPriv2 + 0x3000, 8, 1);
  EXPECT_EQ(f.submit({0x100, 0x10000, 0x80, 2, 0x40}), 0u);
  f.write(kProblem + 0x321C, 4, 0x4);
  // Asking for all of tag 2 while it is busy leaves the query pending, which both warnings below
  // depend on.
  f.write(kProblem + 0x3204, 4, 2);
  MessageCapture capture;
  f.write(kProblem + 0x321C, 4, 0x5);
  EXPECT_TRUE(Contains(capture.warnings(),
                       "SPE0: Tag Group Query Mask should not be changed when a tag group completion is pending."));
  f.write(kProblem + 0x3204, 4, 1);
  EXPECT_TRUE(Contains(capture.warnings(), "SPE0: Tag Group Query Type should not be changed from 2 to 1"));
}

}  // namespace

namespace {

constexpr uint64_t kIicPending = kBase + 0x508408;  // INT_PENDING_DESTRUCT_PU0
constexpr uint64_t kIicCpl = kBase + 0x508418;      // INT_CPL_PU0

TEST(MfcInterrupts, DmaCompleteReachesTheControllerOnlyWhenUnmasked) {
  MfcFixture f;
  f.write(kIicCpl, 8, 0xF8);
  f.write(kPriv2 + 0x3000, 8, 1);
  EXPECT_EQ(f.submit({0x100, 0x10000, 0x80, 2, 0x40}), 0u);
  f.write(kProblem + 0x321C, 4, 0x2);
  f.write(kProblem + 0x3204, 4, 1);  // "any": tag 1 has nothing queued
  EXPECT_EQ(f.read(kPriv1 + 0x150, 8), 0x8u);
  // The status bit is set whether or not the class is masked; the mask only holds back delivery to
  // the controller.
  EXPECT_EQ(f.mfc()->regs.int_delivered[2], 0u);
  EXPECT_EQ(f.read(kIicPending, 8), 0u);
  // Unmasking is enough to deliver a status that is already waiting. No new DMA event takes place
  // here.
  f.write(kPriv1 + 0x110, 8, 8);  // INT_Mask_class2
  EXPECT_EQ(f.mfc()->regs.int_delivered[2], 1u);
  EXPECT_EQ(f.read(kIicPending, 8), 0x80020400u);  // class 2 from SPE 0's unit, source 4
  // Reading the pending register consumes the interrupt. The status bit is still set, but the
  // class counts as delivered and is not offered again until the status is cleared.
  EXPECT_EQ(f.read(kIicPending, 8), 0u);
  EXPECT_EQ(f.read(kProblem + 0x3204, 4), 0u);
  // Clearing the status lets the class be offered again.
  f.write(kPriv1 + 0x150, 8, 8);
  EXPECT_EQ(f.mfc()->regs.int_delivered[2], 0u);
}

TEST(MfcInterrupts, SpesAreOfferedInTurnAfterTheOneServedLast) {
  MfcFixture f;
  ZEM_VORN* chip = f.mfc()->chip;
  f.write(kIicCpl, 8, 0xF8);
  // SPEs 2 and 5 both hold an unmasked class-0 status; SPE 3 was served last.
  for (int n : {2, 5}) {
    // The fields are set in the record and not through the registers, because a mask write would
    // already post and spoil the order under test.
    chip->spes[n].mfc->regs.int_mask[0] = 1;
    chip->spes[n].mfc->regs.int_stat[0] = 1;
  }
  // The search begins after the SPE served last, so it passes 4 and finds 5 before it wraps round
  // to 2.
  chip->mfc_int_cursor = 3;
  MFC_PostInterrupt(chip);
  EXPECT_EQ(chip->spes[5].mfc->regs.int_delivered[0], 1u);
  // The controller's one slot per priority takes the first offer only.
  EXPECT_EQ(chip->spes[2].mfc->regs.int_delivered[0], 0u);
  // The cursor stays at the SPE whose offer was taken. The refused offer from SPE 2 adds to its
  // attempts but does not move the cursor.
  EXPECT_EQ(chip->mfc_int_cursor, 5u);
  EXPECT_EQ(chip->spes[2].mfc->regs.int_attempts[0], 1u);
  const uint64_t first = f.read(kIicPending, 8);
  EXPECT_EQ(first & 0xFF00, 0x900u) << std::hex << first;  // SPE 5's unit is 9
  // The read offered the waiting class again: now SPE 2 (unit 3).
  EXPECT_EQ(chip->spes[2].mfc->regs.int_delivered[0], 1u);
  EXPECT_EQ(f.read(kIicPending, 8) & 0xFF00, 0x300u);
}

// Where an SPE's class lands at the interrupt controller: the source is the
// SPE's unit number (with the MCM number above its low four bits on a
// machine whose MCMs share their attachment), and the class's INT_Route
// field names the destination thread and the priority.
TEST(MfcInterrupts, SourceAndRouteNameTheQueueAndTheSender) {
  struct Case {
    const char* what;
    pell_test::Keys keys;
    int mcm;       // the posting SPE's MCM
    int spe;
    // Each class has 16 bits, class 0 at the top. In 0x000E000E200F0000 class 2 has 0x200F:
    // priority 0x20, and a destination ending in F for thread 1, where E means thread 0.
    uint64_t route;
    int queue;     // the thread's queue of MCM 0's controller
    uint32_t priority;
    // SPE 5 has unit 9. On MCM 1 of a shared attachment its source becomes 1 * 16 + 9 = 0x19.
    uint32_t source;
  } cases[] = {
      {"SPE 5 by the initial route", {}, 0, 5, 0x000E000E000E0000ull, 0, 0, 9},
      {"class 2 routed to thread 1", {}, 0, 0, 0x000E000E200F0000ull, 1, 0x20, 4},
      {"SPE 5 of MCM 1, shared attachment",
       {{"number_of_MCMs", "2"}, {"mcm_attachment", "shared"}, {"mcm/1/vorn/bp_base", "0x30000000000"}}, 1, 5,
       0x000E000E000E0000ull, 0, 0, 0x19},
  };
  for (const Case& c : cases) {
    MachineRig rig("m", c.keys);
    ASSERT_NE(rig.machine(), nullptr) << c.what;
    ZEM_VORN* chip = rig.machine()->mcms[c.mcm]->chip;
    // The slot is looked up on MCM 0 in every row, also when an SPE of MCM 1 posts.
    ZEM_VORN* target = rig.machine()->mcms[0]->chip;
    SPUComplexData* mfc = chip->spes[c.spe].mfc;
    mfc->regs.int_route = c.route;
    mfc->regs.int_mask[2] = 8;
    mfc->regs.int_stat[2] = 8;
    MFC_PostInterrupt(chip);
    EXPECT_EQ(mfc->regs.int_delivered[2], 1u) << c.what;
    const PIQ_Slot& slot = target->iic->queues[c.queue].levels[c.priority].ext;
    EXPECT_EQ(slot.valid, 1u) << c.what;
    EXPECT_EQ(slot.iclass, 2u) << c.what;
    EXPECT_EQ(slot.source, c.source) << c.what;
    EXPECT_EQ(slot.priority, c.priority) << c.what;
  }
}

// The coherence block bounds every DMA chunk: only a power of two from 16
// to 4096 is taken. Any other size is refused when the MFCs are made, once
// per chip, and the transfers keep to 128-byte blocks.
TEST(MfcQueues, CoherenceBlockMustBeAPowerOfTwoInRange) {
  struct Case {
    const char* size;
    bool refused;
    // A valid size divides the transfer: 256 / 64 = 4 chunks. The refused sizes fall back to 128
    // and give 2. The row with 8 is a power of two and fails on the range alone.
    uint64_t chunks;  // of a 256-byte GET from a 128-aligned address
  } cases[] = {{"128", false, 2}, {"64", false, 4}, {"0", true, 2}, {"8", true, 2}};
  for (const Case& c : cases) {
    MessageCapture capture;
    MfcFixture f(pell_test::Keys{{"coherence_block_size", c.size}});
    const std::string text = std::string("SPE0: coherence_block_size ") + c.size +
                             " is not a power of two from 16 to 4096";
    EXPECT_EQ(Contains(capture.fatals(), text), c.refused) << c.size;
    EXPECT_EQ(f.submit({0x100, 0x10000, 0x100, 1, 0x40}), 0u) << c.size;
    // The GET has to finish first, since the statistic counts chunks as they are moved.
    f.drain();
    EXPECT_EQ(f.mfc()->stats[MFC_STAT_DMA_GET], c.chunks) << c.size;
  }
}

// A machine quit with commands still queued, and in the cache mode with
// chunks on the bus, leaves no block that an MFC, its bus interface unit or
// its TLB made.
TEST(MfcQueues, QuitFreesEveryBlockWithCommandsStillQueued) {
  const int32_t modes[] = {SIM_MODE_SIMPLE, SIM_MODE_FULL};
  for (int32_t mode : modes) {
    SCOPED_TRACE(mode);
    // The census is made before the rig and read after the inner scope closes, so the machine's
    // whole teardown has run by the time the sites are listed.
    machine_test::Census census;
    {
      MfcRig f;
      Machine_RequestModeSwitch(f.machine(), mode);
      f.write(kPriv1, 8, 0x21);
      EXPECT_EQ(f.submit({0x1000, 0x10000, 0x4000, 1, 0x40}), 0u);
      EXPECT_EQ(f.submit({0x8000, 0x20000, 0x4000, 2, 0x20}), 0u);
      Run_For_Ticks(f.machine(), 200);
      f.write(kPriv2 + 0x3000, 8, 1);  // the rest stays queued
      EXPECT_EQ(f.submit({0x100, 0x30000, 0x80, 3, 0x40}), 0u);
      // Without a command still queued at this point the teardown would have nothing to free and
      // the test would prove nothing.
      ASSERT_GT(f.mfc()->dmaq.proxy_queue.count, 0);
    }
    // Blocks left by other parts of the simulator are ignored; only sites of the MFC, the bus
    // interface unit and the TLB fail the test.
    for (const auto& [site, count] : census.sites()) {
      const bool mfc_side = site.find("zem/mfc") != std::string::npos || site.find("bus_spu_biu") != std::string::npos ||
                            site.find("processor/tlb.cpp") != std::string::npos;
      EXPECT_FALSE(mfc_side) << site << " x" << count;
    }
  }
}

}  // namespace
