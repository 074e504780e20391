// The trace input's ring, read by a test job that plays the fetch stage: it
// asks for records, takes them, moves F, C and D, and flushes on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/record/simulation_modes.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/traces/vorbel_loader.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/machines/machine_test_support.h"

namespace {

using pell_test::MachineRig;
using pell_test::MessageCapture;

// One record of a test trace: its word and, for a discontinuity, the
// address the trace jumps to (an unconditional branch node before it).
struct TraceRecord {
  uint32_t word;
  uint16_t control = 0;
  uint8_t processor = 0;
  uint64_t given_address = 0;
  uint8_t node = 0;
  uint8_t page_shift = 0;  // given in the record when not 0
};

constexpr uint64_t kStart = 0x10000;
// A TraceRecord with this word is a header record in the middle of a trace.
constexpr uint32_t kMiddleHeader = 0xFFFFFFFF;

// Writes a header (start address, comment) and the records.
void write_trace(const std::string& path, const std::vector<TraceRecord>& records, const char* comment = "test") {
  ASSERT_EQ(VORBEL_Open(path.c_str(), 2, 200), 0);
  VorbelHeader h{};
  h.flags = VORBEL_HDR_MAGIC | VORBEL_HDR_VERSION | VORBEL_HDR_START_ADDRESS | VORBEL_HDR_COMMENT;
  h.magic_number = 7;
  h.start_instruction_address = kStart;
  h.comment = const_cast<char*>(comment);
  h.comment_length = static_cast<uint16_t>(std::strlen(comment));
  ASSERT_EQ(VORBEL_FwriteHeader(200, &h), 0);
  for (const TraceRecord& t : records) {
    if (t.word == kMiddleHeader) {
      VorbelHeader middle{};
      middle.flags = VORBEL_HDR_COMMENT;
      middle.comment = const_cast<char*>("middle");
      middle.comment_length = 6;
      ASSERT_EQ(VORBEL_FwriteHeader(200, &middle), 0);
      continue;
    }
    VorbelRecord r{};
    r.instruction = t.word;
    r.control = t.control;
    r.processor = t.processor;
    r.node = t.node;
    r.given_instruction_address = t.given_address;
    if (t.page_shift) {
      r.secondary = VORBEL_SEC_INSTRUCTION_PAGE_SHIFT;
      r.instruction_page_shift = t.page_shift;
    }
    ASSERT_EQ(VORBEL_FwriteRecord(200, &r), 0);
  }
  ASSERT_EQ(VORBEL_Fclose(200), 0);
}

// N sequential records whose words number them 1..N (addi r3,r3,k).
std::vector<TraceRecord> numbered(int n) {
  std::vector<TraceRecord> v;
  for (int i = 1; i <= n; i++) v.push_back({0x38630000u | uint32_t(i)});
  return v;
}

uint32_t number_of(const VorbelRecord& r) { return r.instruction & 0xFFFF; }

struct Settings {
  uint32_t sample = 0, skip = 0;
  int ignore_spec = 1;
};
Settings g_settings;
std::vector<std::pair<uint64_t, uint64_t>> g_stats;
int g_blocked = 0;
int g_busy = 0;  // the pipeline of every thread holds instructions

struct TraceFixture : ::testing::Test {
  outside_tools::ScratchDir dir{"vorbelring"};
  // Up first: its start-up fills the core's hooks, which the test's own
  // replace until the test ends.
  pell_test::Simulator simulator;
  VorbelCoreHooks saved = Vorbel_CoreHooks;
  std::unique_ptr<MachineRig> rig;
  ThreadState* thread = nullptr;

  void SetUp() override {
    g_settings = {};
    g_stats.clear();
    g_blocked = 0;
    g_busy = 0;
    Vorbel_warnings = 0;
    Vorbel_last_processor = 0;
    Vorbel_CoreHooks.settings = [](GenericMachine*, uint32_t* s, uint32_t* k, int* i) {
      *s = g_settings.sample;
      *k = g_settings.skip;
      *i = g_settings.ignore_spec;
    };
    Vorbel_CoreHooks.add_stats = [](ThreadState*, uint64_t records, uint64_t bytes) {
      g_stats.push_back({records, bytes});
      return 1;
    };
    Vorbel_CoreHooks.block_fetch = [](ThreadState*) { g_blocked++; };
    Vorbel_CoreHooks.thread_busy = [](ThreadState*) { return g_busy; };
  }
  void make_machine(const pell_test::Keys& keys = {}) {
    rig = std::make_unique<MachineRig>("m", keys);
    thread = &rig->cpu()->threads[0];
  }
  void TearDown() override {
    if (rig) Vorbel_free_info(rig->machine());
    rig.reset();
    Vorbel_CoreHooks = saved;
  }
  std::string trace(const std::string& name, const std::vector<TraceRecord>& records) {
    std::string path = dir.file(name);
    write_trace(path, records);
    return path;
  }
  // A trace opened on the thread with an empty ring, the header read: what
  // loading does before its first read-ahead.
  VorbelInfo* attach(const std::string& path) {
    VorbelInfo* info = Vorbel_info(thread);
    info->descriptor = VORBEL_OpenNext(path.c_str(), 1);
    EXPECT_GE(info->descriptor, 0);
    EXPECT_EQ(VORBEL_FnextRecord(info->descriptor, &info->ring[0]), 0);
    info->expected_address = kStart;
    return info;
  }
  // The fetch stage of one cycle: take up to k records.
  std::vector<uint32_t> fetch(VorbelInfo* info, int k, ThreadState* t = nullptr) {
    std::vector<uint32_t> taken;
    int available = Vorbel_Read_Records(t ? t : thread, k);
    for (int i = 0; i < available && i < k; i++) {
      taken.push_back(number_of(info->ring[info->F]));
      info->F = uint16_t((info->F + 1) & 255);
      info->C--;
      info->D = info->F;  // decoded at once
    }
    return taken;
  }
  std::vector<uint32_t> fetch_all(VorbelInfo* info, int k = 4) {
    std::vector<uint32_t> all;
    for (int cycle = 0; cycle < 1000 && info->descriptor >= 0; cycle++) {
      std::vector<uint32_t> got = fetch(info, k);
      all.insert(all.end(), got.begin(), got.end());
    }
    return all;
  }
};

TEST_F(TraceFixture, ReadsOneMoreThanItGivesAndStopsAtADiscontinuity) {
  g_settings.ignore_spec = 0;  // what follows a branch node is speculative
  make_machine();
  VorbelInfo* info = attach(trace("seq.vbl", numbered(10)));
  EXPECT_EQ(Vorbel_Read_Records(thread, 4), 4);
  EXPECT_EQ(info->W, 5);
  EXPECT_EQ(info->C, 5);
  // From the buffer alone, without reading.
  EXPECT_EQ(Vorbel_Read_Records(thread, 3), 3);
  EXPECT_EQ(info->W, 5);

  std::vector<TraceRecord> jump = numbered(6);
  jump[1] = {0x48000100, VORBEL_CTL_NODE | VORBEL_CTL_INSTRUCTION_ADDRESS, 0, 0x20000, 1};  // b to 0x20000
  Vorbel_close_trace(thread);
  info = attach(trace("jump.vbl", jump));
  info->F = info->D = info->W = 0;
  info->C = 0;
  EXPECT_EQ(Vorbel_Read_Records(thread, 4), 2);
  EXPECT_EQ(info->W, 3);
  // The run after the branch starts at its target.
  EXPECT_EQ(info->ring[2].instruction_address, 0x20000u);
}

TEST_F(TraceFixture, SamplingAndSkipping) {
  struct Case {
    uint32_t sample, skip, set_skip;
    std::vector<uint32_t> want;
  } cases[] = {
      {3, 2, 0, {1, 2, 3, 6, 7, 8, 11, 12, 13, 16, 17, 18}},
      {0, 0, 5, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample * 100 + c.set_skip);
    g_settings.sample = c.sample;
    g_settings.skip = c.skip;
    make_machine();
    VorbelInfo* info = attach(trace("s.vbl", numbered(20)));
    if (c.set_skip) {  // what "set vorbel_skip" does without sampling
      info->skip_count = c.set_skip;
      info->sample_size = 0xFFFFFFFF;
      info->sample_countdown = 0;
    }
    std::vector<uint32_t> seen = fetch_all(info);
    EXPECT_EQ(seen, c.want);
    Vorbel_free_info(rig->machine());
    rig.reset();
  }
}

TEST_F(TraceFixture, DroppedRecords) {
  // Records 2 and 4 come from processor 1; records without a processor
  // number take the last one given, so 3 and 5 say processor 0 again. A
  // header in the middle of the trace is dropped after its comment.
  std::vector<TraceRecord> records = numbered(8);
  records[1] = {records[1].word, VORBEL_CTL_PROCESSOR, 1};
  records[2] = {records[2].word, VORBEL_CTL_PROCESSOR, 0};
  records[3] = {records[3].word, VORBEL_CTL_PROCESSOR, 1};
  records[4] = {records[4].word, VORBEL_CTL_PROCESSOR, 0};
  records.insert(records.begin() + 6, TraceRecord{kMiddleHeader});
  make_machine();
  MessageCapture capture;
  VorbelInfo* info = attach(trace("p.vbl", records));
  std::vector<uint32_t> seen = fetch_all(info);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 3, 5, 6, 7, 8}));
  EXPECT_EQ(capture.texts(MSG_KIND_MESSAGE_ALWAYS), (std::vector<std::string>{"!!!!!!WARNING-VORBEL: Processor: 1\n"}));
  EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, "VORBEL(" + std::string(thread->name) + "): middle\n"));
}

TEST_F(TraceFixture, SpeculativeRecordsAndHeadersInTheStream) {
  for (int ignore : {1, 0}) {
    SCOPED_TRACE(ignore);
    g_settings.ignore_spec = ignore;
    make_machine();
    // A node record makes what follows speculative. The header after the
    // speculative records is read into the slot of the last one: its comment
    // is shown whether speculative records are dropped or not.
    std::vector<TraceRecord> records = numbered(3);
    records[0] = {0x38630001, VORBEL_CTL_NODE | VORBEL_CTL_INSTRUCTION_ADDRESS, 0, 0x99990, 1};
    records.push_back(TraceRecord{kMiddleHeader});
    MessageCapture capture;
    VorbelInfo* info = attach(trace("sp.vbl", records));
    int got = Vorbel_Read_Records(thread, 4);
    EXPECT_EQ(capture.count(MSG_KIND_MESSAGE_ALWAYS), 1u);
    EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, "VORBEL(" + std::string(thread->name) + "): middle\n"));
    EXPECT_EQ(got, ignore ? 1 : 3);
    EXPECT_EQ(info->C, ignore ? 1 : 3);
    Vorbel_free_info(rig->machine());
    rig.reset();
    Vorbel_warnings = 0;
  }
}

TEST_F(TraceFixture, RpnFromTheAddressAndRewind) {
  make_machine();
  VorbelInfo* info = attach(trace("r.vbl", numbered(10)));
  ASSERT_EQ(Vorbel_Read_Records(thread, 8), 8);
  EXPECT_EQ(info->ring[0].instruction_rpn, kStart >> 12);
  EXPECT_EQ(info->ring[0].rpn_valid, 1);
  // Fetch 6, decode 4, then flush the last 2 decoded.
  info->F = 6;
  info->C -= 6;
  info->D = 4;
  MessageCapture capture;
  EXPECT_EQ(Vorbel_rewind(thread, 2, kStart + 8), kStart + 8);
  EXPECT_EQ(info->D, 2);
  EXPECT_EQ(info->F, 2);
  EXPECT_EQ(info->C, 9 - 6 + 4);  // 9 read to give 8, 6 fetched, 4 given back
  EXPECT_TRUE(capture.warnings().empty());
  Vorbel_rewind(thread, 1, 0x1234);
  ASSERT_EQ(capture.warnings().size(), 1u);
  EXPECT_EQ(capture.warnings()[0], "Vorbel_rewind: PC: wanted(0x0000000000001234),got(0x0000000000010004)");
}

TEST_F(TraceFixture, RpnFromTheRecordsOwnPageShift) {
  // Record 2 gives a page shift of 16. Record 3 gives one of 20 and is
  // dropped (processor 1), so record 4 is read into its slot: without a
  // shift of its own it takes 12, not the 20 the slot held.
  std::vector<TraceRecord> records = numbered(4);
  records[1].page_shift = 16;
  records[2] = {records[2].word, VORBEL_CTL_PROCESSOR, 1, 0, 0, 20};
  records[3] = {records[3].word, VORBEL_CTL_PROCESSOR, 0};
  make_machine();
  MessageCapture capture;
  VorbelInfo* info = attach(trace("ps.vbl", records));
  ASSERT_EQ(Vorbel_Read_Records(thread, 8), 2);
  ASSERT_EQ(info->W, 3);
  struct Want {
    uint32_t number;
    uint32_t rpn;
  } want[] = {{1, kStart >> 12}, {2, (kStart + 4) >> 16}, {4, (kStart + 12) >> 12}};
  for (int slot = 0; slot < 3; slot++) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(number_of(info->ring[slot]), want[slot].number);
    EXPECT_EQ(info->ring[slot].instruction_rpn, want[slot].rpn);
    EXPECT_EQ(info->ring[slot].rpn_valid, 1);
  }
}

TEST_F(TraceFixture, ReadAheadNeverOverwritesRecordsInFlight) {
  make_machine();
  VorbelInfo* info = attach(trace("big.vbl", numbered(600)));
  ASSERT_EQ(Vorbel_Read_Records(thread, 255), 255);
  // Fetch 255, decode none: every slot from D on is in flight.
  info->F = 255;
  info->C = 0;
  EXPECT_EQ(Vorbel_Read_Records(thread, 4), 0);
  EXPECT_EQ(number_of(info->ring[0]), 1u);
  EXPECT_EQ(info->descriptor >= 0, true);
  info->D = 10;  // ten decoded and done
  EXPECT_EQ(Vorbel_Read_Records(thread, 4), 4);
  EXPECT_EQ(number_of(info->ring[0]), 257u);
  EXPECT_EQ(number_of(info->ring[10]), 10u + 1);
}

TEST_F(TraceFixture, EndOfTraceQueuedTraceAndStop) {
  make_machine();
  std::string first = trace("one.vbl", numbered(5));
  std::string second = trace("two.vbl", numbered(3));
  MessageCapture capture;
  Sim_StopWord = 0;
  ASSERT_EQ(Load_Vorbel(thread, first.c_str()), 1);
  // Before the machine has run, the switch completes at once.
  EXPECT_EQ(rig->machine()->mode, SIM_MODE_CYCLE);
  EXPECT_EQ(thread->run_state, uint32_t(RUN_STATE_RUNNING));
  EXPECT_EQ(thread->MSR.value, 0x9000000000001000ull & rig->cpu()->msr_mask);
  EXPECT_EQ(thread->GPR[1].value, rig->machine()->total_memory - 112);
  EXPECT_EQ(thread->GPR[2].value, ~0ull);
  EXPECT_EQ(thread->PC.value, kStart);
  EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, "VORBEL(" + std::string(thread->name) + "): Loaded file " + first + "\n"));
  EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, "VORBEL(" + std::string(thread->name) +
                                                "): Magic_number=7, Version_number=0x04030000, PC=0x0000000000010000\n"));
  EXPECT_TRUE(capture.has(MSG_KIND_MESSAGE, "VORBEL(" + std::string(thread->name) + "): test\n"));
  ASSERT_EQ(Load_Vorbel(thread, second.c_str()), 1);  // queued
  VorbelInfo* info = Vorbel_info(thread);
  ASSERT_NE(info->queue, nullptr);
  std::vector<uint32_t> seen = fetch_all(info);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5, 1, 2, 3}));
  EXPECT_EQ(info->queue, nullptr);
  EXPECT_EQ(info->descriptor, -1);
  EXPECT_EQ(thread->run_state, uint32_t(RUN_STATE_STALLED));
  EXPECT_EQ(thread->stall_cause, 3u);
  EXPECT_EQ(rig->cpu()->run_state, uint32_t(RUN_STATE_STALLED));  // its last running thread stalled
  EXPECT_TRUE(Sim_StopWord & SIM_STOP_END_OF_TRACE_FILE);
  EXPECT_GE(g_blocked, 1);
  // Both traces' records reach the statistics, each once.
  uint64_t records = 0;
  for (auto& s : g_stats) records += s.first;
  EXPECT_EQ(records, 8u);
}

TEST_F(TraceFixture, StatisticsAreCollectedOnce) {
  make_machine();
  std::string path = trace("st.vbl", numbered(4));
  attach(path);
  ASSERT_EQ(Vorbel_Read_Records(thread, 2), 2);
  Vorbel_collect_stats(thread);
  Vorbel_collect_stats(thread);  // a second report adds nothing
  Vorbel_close_trace(thread);    // nor does the close after it
  ASSERT_EQ(g_stats.size(), 3u);
  EXPECT_EQ(g_stats[0].first, 3u);  // read 3 to give 2
  EXPECT_EQ(g_stats[1], (std::pair<uint64_t, uint64_t>{0, 0}));
  EXPECT_EQ(g_stats[2], (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST_F(TraceFixture, EndOfTraceWaitsForThePipeline) {
  make_machine();
  Sim_StopWord = 0;
  ASSERT_EQ(Load_Vorbel(thread, trace("w.vbl", numbered(2)).c_str()), 1);
  VorbelInfo* info = Vorbel_info(thread);
  g_busy = 1;
  EXPECT_EQ(fetch(info, 4), (std::vector<uint32_t>{1, 2}));
  // The last records are still in the pipeline: the trace has not ended.
  EXPECT_EQ(fetch(info, 4), std::vector<uint32_t>{});
  EXPECT_EQ(thread->run_state, uint32_t(RUN_STATE_RUNNING));
  EXPECT_GE(info->descriptor, 0);
  EXPECT_EQ(g_blocked, 0);
  EXPECT_FALSE(Sim_StopWord & SIM_STOP_END_OF_TRACE_FILE);
  g_busy = 0;
  EXPECT_EQ(fetch(info, 4), std::vector<uint32_t>{});
  EXPECT_EQ(thread->run_state, uint32_t(RUN_STATE_STALLED));
  EXPECT_EQ(info->descriptor, -1);
  EXPECT_EQ(g_blocked, 1);
  EXPECT_TRUE(Sim_StopWord & SIM_STOP_END_OF_TRACE_FILE);
}

TEST_F(TraceFixture, TheProcessorStallsWithItsLastThreadAndTheRunStopsWithTheLastProcessor) {
  // A short trace on thread A, a longer one on thread B: two threads of one
  // processor, or the threads of two processors.
  struct Case {
    const char* what;
    pell_test::Keys keys;
    int b_cpu, b_thread;
    bool a_cpu_runs_on;  // after A's end, while B still runs
  } cases[] = {
      {"one processor", {{"processor/number_of_threads", "2"}}, 0, 1, true},
      {"two processors", {{"cpus", "2"}}, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_machine(c.keys);
    Sim_StopWord = 0;
    ThreadState* a = thread;
    ThreadState* b = &rig->cpu(c.b_cpu)->threads[c.b_thread];
    ASSERT_EQ(Load_Vorbel(a, trace("a.vbl", numbered(2)).c_str()), 1);
    ASSERT_EQ(Load_Vorbel(b, trace("b.vbl", numbered(6)).c_str()), 1);
    VorbelInfo* ia = Vorbel_info(a);
    VorbelInfo* ib = Vorbel_info(b);
    ASSERT_NE(ia, ib);
    std::vector<uint32_t> seen;
    for (int cycle = 0; cycle < 10 && a->run_state == RUN_STATE_RUNNING; cycle++) {
      std::vector<uint32_t> got = fetch(ia, 4, a);
      seen.insert(seen.end(), got.begin(), got.end());
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(a->run_state, uint32_t(RUN_STATE_STALLED));
    EXPECT_EQ(rig->cpu(0)->run_state == RUN_STATE_RUNNING, c.a_cpu_runs_on);
    // A running processor keeps its threads' traces; a stalled one closes them.
    EXPECT_EQ(ia->descriptor >= 0, c.a_cpu_runs_on);
    EXPECT_FALSE(Sim_StopWord & SIM_STOP_END_OF_TRACE_FILE);
    seen.clear();
    for (int cycle = 0; cycle < 10 && b->run_state == RUN_STATE_RUNNING; cycle++) {
      std::vector<uint32_t> got = fetch(ib, 4, b);
      seen.insert(seen.end(), got.begin(), got.end());
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rig->cpu(c.b_cpu)->run_state, uint32_t(RUN_STATE_STALLED));
    EXPECT_EQ(ia->descriptor, -1);
    EXPECT_EQ(ib->descriptor, -1);
    EXPECT_TRUE(Sim_StopWord & SIM_STOP_END_OF_TRACE_FILE);
    Vorbel_free_info(rig->machine());
    rig.reset();
  }
}


TEST_F(TraceFixture, TableAndQueueGoWithTheMachine) {
  make_machine();
  std::string first = trace("a.vbl", numbered(3));
  std::string second = trace("b.vbl", numbered(3));
  machine_test::Census count;
  ASSERT_EQ(Load_Vorbel(thread, first.c_str()), 1);
  ASSERT_EQ(Load_Vorbel(thread, second.c_str()), 1);  // queued
  EXPECT_EQ(count.live()["VorbelInfo"], 1);
  EXPECT_EQ(count.live()["VorbelNextTrace"], 1);
  void* queued_name = Vorbel_info(thread)->queue->name;
  EXPECT_TRUE(count.holds(queued_name));
  Vorbel_free_info(rig->machine());
  EXPECT_EQ(count.live()["VorbelInfo"], 0);
  EXPECT_EQ(count.live()["VorbelNextTrace"], 0);
  EXPECT_FALSE(count.holds(queued_name));
}

// The machine's shutdown takes its table, its queue and their names with
// it: nothing of them is left once the machine has quit.
TEST_F(TraceFixture, QuittingTheMachineLeavesNoTableOrQueue) {
  make_machine();
  std::string first = trace("a.vbl", numbered(3));
  std::string second = trace("b.vbl", numbered(3));
  machine_test::Census count;
  ASSERT_EQ(Load_Vorbel(thread, first.c_str()), 1);
  ASSERT_EQ(Load_Vorbel(thread, second.c_str()), 1);  // queued
  void* queued_name = Vorbel_info(thread)->queue->name;
  ASSERT_EQ(count.live()["VorbelNextTrace"], 1);
  rig.reset();
  thread = nullptr;
  EXPECT_EQ(count.live()["VorbelInfo"], 0);
  EXPECT_EQ(count.live()["VorbelNextTrace"], 0);
  EXPECT_FALSE(count.holds(queued_name));
}

TEST_F(TraceFixture, LoadFailures) {
  make_machine();
  std::string empty = dir.file("empty.vbl");
  std::string headless = dir.file("headless.vbl");
  std::fclose(std::fopen(empty.c_str(), "w"));
  {
    FILE* f = std::fopen(headless.c_str(), "w");
    const unsigned char plain[] = {0x38, 0x63, 0, 1, 0, 0};
    std::fwrite(plain, 1, sizeof plain, f);
    std::fclose(f);
  }
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.file("missing.vbl"), "Load_Vorbel: Could not open trace file " + dir.file("missing.vbl")},
      {empty, "Load_Vorbel: empty trace file " + empty},
      {headless, "Load_Vorbel: trace file " + headless + " contains no header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    MessageCapture capture;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load_Vorbel(thread, c.path.c_str()), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(capture.fatals(), (std::vector<std::string>{c.message}));
    EXPECT_EQ(Vorbel_info(thread)->descriptor, -1);
    Sim_StopWord = 0;
  }
}

}  // namespace
