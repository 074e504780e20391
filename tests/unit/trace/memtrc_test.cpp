// The trace channel and its consumers, in this process: the consumer of
// tests/trace/probe.c (built as a shared object) is loaded with `trc load`
// and fed through the producers the instruction-completion step, the
// translated-code runner and the process services call; its text log of
// every call it received is compared with what was produced.
#include <dlfcn.h>
#include <sched.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/common/runtime/sim_stop.h"
#include "common/processor/core/processor.h"
#include "common/turbo/line.h"
#include "common/turbo/memtrc.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

// The probe's own queries, through a handle of the test's.
struct Probe {
  void* handle = nullptr;
  int (*count)() = nullptr;
  const char* (*log)(int) = nullptr;
  int (*threads)(int) = nullptr;
  uint64_t (*thread_id)(int) = nullptr;

  Probe() {
    handle = dlopen(TRACE_PROBE, RTLD_NOW);
    if (!handle) return;
    count = reinterpret_cast<int (*)()>(dlsym(handle, "probe_count"));
    log = reinterpret_cast<const char* (*)(int)>(dlsym(handle, "probe_log"));
    threads = reinterpret_cast<int (*)(int)>(dlsym(handle, "probe_threads"));
    thread_id = reinterpret_cast<uint64_t (*)(int)>(dlsym(handle, "probe_thread_id"));
  }
  ~Probe() {
    if (handle) dlclose(handle);
  }
};

constexpr uint32_t kMflr = 0x7C0802A6;  // mflr r0
constexpr uint32_t kB = 0x48000010;     // b .+16

class TraceChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(probe_.handle, nullptr) << dlerror();
    thread_ = std::make_unique<ThreadState>();
    thread_->device_number = 3;
    saved_stop_ = Sim_StopWord;
    memtrc_stop();  // every test starts without a line
  }
  void TearDown() override {
    while (memtrc_enable_count() > 0) memtrc_off();
    while (memtrc_enable_count() < 0) memtrc_on();
    for (int32_t id : ids_) memtrc_unload(id);
    line_set_thread_starter(nullptr);
    memtrc_set_buffer_size(0);
    memtrc_threads(0);
    Sim_StopWord = saved_stop_;
  }

  int eval(const std::string& script) { return sim_.eval(script); }

  // Loads the probe (with the given words after the library); its index
  // among the probe's contexts.
  int Load(const std::string& words = "") {
    const int index = probe_.count();
    EXPECT_EQ(eval("trc load " TRACE_PROBE + (words.empty() ? "" : " " + words)), TCL_OK) << sim_.result();
    ids_.push_back(std::stoi(sim_.result()));
    return index;
  }
  std::string Log(int index) { return probe_.log(index); }

  pell_test::Simulator sim_;
  Probe probe_;
  std::unique_ptr<ThreadState> thread_;
  std::vector<int32_t> ids_;
  uint32_t saved_stop_ = 0;
};

TEST_F(TraceChannel, LoadPrintsEveryNameFoundAndCountsIds) {
  pell_test::MessageCapture messages;
  const int first = Load("alpha beta");
  const int32_t id = ids_.back();
  EXPECT_EQ(messages.plain(),
            std::string("loading ") + TRACE_PROBE + "\n" +
                "   ... loaded evt_load\n   ... loaded evt_unload\n   ... loaded evt_flush\n"
                "   ... loaded evt_on\n   ... loaded evt_off\n   ... loaded evt_smt\n   ... loaded evt_pid\n"
                "   ... loaded evt_turbo\n   ... loaded evt_simple\n   ... loaded trc_mem\n"
                "   ... loaded trc_ins\n   ... loaded cnt_ins\n   ... loaded cnt_mem\n");
  // evt_load gets the library word and the words after it.
  EXPECT_EQ(Log(first), "load 3 alpha beta\n");
  Load();
  EXPECT_EQ(ids_.back(), id + 1);
}

TEST_F(TraceChannel, MissingLibraryFailsWithTheLoadersText) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(eval("trc load /nonexistent/consumer.so"), TCL_ERROR);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(sim_.result(), "");
  // The loader's own line, after the "loading" message.
  EXPECT_NE(out.find("\nload /nonexistent/consumer.so -> /nonexistent/consumer.so: "), std::string::npos) << out;
  EXPECT_NE(out.find("No such file"), std::string::npos) << out;
}

TEST_F(TraceChannel, LibraryWithoutKnownNamesLoadsAndBindsNothing) {
  pell_test::MessageCapture messages;
  ASSERT_EQ(eval("trc load " TRACE_NAMELESS), TCL_OK);
  ids_.push_back(std::stoi(sim_.result()));
  EXPECT_EQ(messages.plain(), std::string("loading ") + TRACE_NAMELESS + "\n");
}

// One run on the simulator thread: the records in production order, the
// counts before the next op 5 to 8 and at the last off, a new op 5 after a
// restart, the branch bit, one flush per batch (the empty one at start too).
TEST_F(TraceChannel, RecordsArriveInOrderWithCountsAndFlushes) {
  const int p = Load();
  ASSERT_EQ(eval("trc on"), TCL_OK);
  memtrc_switch_thread(thread_.get());
  memtrc_trace_mem(0x100);
  memtrc_trace_ins(kMflr, 0x1000);
  memtrc_switch_thread(thread_.get());  // the same thread: no record
  memtrc_trace_ins(kB, 0x1004);
  memtrc_pid(7);
  memtrc_trace_ins(kMflr, 0x1008);
  ASSERT_EQ(eval("trc off"), TCL_OK);
  EXPECT_EQ(Log(p),
            "load 1\non\nflush\n"
            "smt 3 0\nmem 100\nins 7c0802a6 1000\nins 148000010 1004\n"
            "cnt_ins 2\ncnt_mem 1\npid 7\nins 7c0802a6 1008\ncnt_ins 1\nflush\noff\n");

  // The same thread again after a restart, with the state evt_smt returned.
  ASSERT_EQ(eval("trc on"), TCL_OK);
  memtrc_switch_thread(thread_.get());
  ASSERT_EQ(eval("trc off"), TCL_OK);
  EXPECT_EQ(Log(p).substr(Log(p).find("off\n") + 4), "on\nflush\nsmt 3 1\nflush\noff\n");
  EXPECT_EQ(probe_.threads(p), 3);  // always the simulator thread
}

TEST_F(TraceChannel, LoadAndUnloadWriteTheThreadAgain) {
  const int p = Load();
  ASSERT_EQ(eval("trc on"), TCL_OK);
  memtrc_switch_thread(thread_.get());
  Load();
  memtrc_switch_thread(thread_.get());
  ASSERT_EQ(eval("trc unload 12345"), TCL_OK);  // no such consumer: stop and restart
  memtrc_switch_thread(thread_.get());
  memtrc_switch_thread(thread_.get());
  ASSERT_EQ(eval("trc off"), TCL_OK);
  EXPECT_EQ(Log(p), "load 1\non\nflush\nsmt 3 0\nsmt 3 1\nflush\nflush\nsmt 3 2\nflush\noff\n");
}

TEST_F(TraceChannel, EnableNests) {
  const int p = Load();
  struct Step {
    const char* command;
    int32_t count;
    bool active;
  };
  const Step steps[] = {
      {"trc on", 1, true}, {"trc on", 2, true}, {"trc off", 1, true}, {"trc off", 0, false},
      {"trc off", -1, false}, {"trc on", 0, false}, {"trc on", 1, true}, {"trc off", 0, false},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(eval(s.command), TCL_OK) << s.command;
    EXPECT_EQ(memtrc_enable_count(), s.count) << s.command;
    EXPECT_EQ(memtrc_is_active() != 0, s.active) << s.command;
  }
  // No record was written, so the stops deliver nothing.
  EXPECT_EQ(Log(p), "load 1\non\nflush\noff\non\nflush\noff\n");
}

// A reservation that exactly fills the buffer hands it off; one byte more
// of room keeps the record in it.
TEST_F(TraceChannel, ExactFitHandsTheBufferOff) {
  struct Case {
    uint64_t buffer;
    int before_flush;
  };
  for (const Case c : {Case{4096, 255}, Case{4097, 256}}) {
    memtrc_set_buffer_size(c.buffer);
    const int p = Load();
    ASSERT_EQ(eval("trc on"), TCL_OK);
    for (int i = 0; i < 300; ++i) memtrc_trace_mem(0x1000 + 8 * static_cast<uint64_t>(i));
    ASSERT_EQ(eval("trc off"), TCL_OK);
    const std::string log = Log(p);
    const size_t first = log.find("flush\n") + 6;
    const size_t second = log.find("flush\n", first);
    ASSERT_NE(second, std::string::npos);
    int mems = 0;
    for (size_t at = log.find("mem ", first); at < second; at = log.find("mem ", at + 1)) ++mems;
    EXPECT_EQ(mems, c.before_flush) << c.buffer;
    memtrc_unload(ids_.back());
    ids_.pop_back();
    memtrc_stop();
  }
}

// Worker threads: every consumer sees the whole sequence once and in order,
// always on one thread that is not the simulator's; three consumers go to
// lists 1, 2, 1.
TEST_F(TraceChannel, WorkerThreadsDeliverEverythingOnceOnTheirOwnThread) {
  memtrc_set_buffer_size(4096);  // many batches
  const int p[3] = {Load(), Load(), Load()};
  ASSERT_EQ(eval("trc threads 2"), TCL_OK) << sim_.result();
  ASSERT_EQ(eval("trc on"), TCL_OK) << sim_.result();
  EXPECT_EQ(memtrc_list_count(), 3);
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    memtrc_trace_ins(kMflr, 0x10000 + 4 * static_cast<uint64_t>(i));
    char line[64];
    std::snprintf(line, sizeof line, "ins 7c0802a6 %x\n", 0x10000 + 4 * i);
    expected += line;
  }
  ASSERT_EQ(eval("trc off"), TCL_OK);
  for (int i : p) {
    std::string log = Log(i);
    std::string ins;
    for (size_t at = log.find("\nins "); at != std::string::npos; at = log.find("\nins ", at + 1))
      ins += log.substr(at + 1, log.find('\n', at + 1) - at);
    EXPECT_EQ(ins, expected) << i;
    EXPECT_EQ(probe_.threads(i), 1) << i;
  }
  EXPECT_EQ(probe_.thread_id(p[0]), probe_.thread_id(p[2]));
  EXPECT_NE(probe_.thread_id(p[0]), probe_.thread_id(p[1]));
}

int Refuse(void* (*)(void*), void*) { return EAGAIN; }

TEST_F(TraceChannel, AThreadThatCannotStartFallsBackToTheSimulatorThread) {
  const int p = Load();
  ASSERT_EQ(eval("trc on"), TCL_OK);
  line_set_thread_starter(Refuse);
  pell_test::MessageCapture messages;
  EXPECT_EQ(eval("trc threads 2"), TCL_ERROR);
  EXPECT_EQ(sim_.result(), "the trace channel could not be built as asked");
  EXPECT_TRUE(messages.contains("can't start the thread of trace stage 1: "));
  memtrc_trace_ins(kMflr, 0x2000);
  ASSERT_EQ(eval("trc off"), TCL_OK);
  EXPECT_NE(Log(p).find("ins 7c0802a6 2000\n"), std::string::npos);
  EXPECT_EQ(probe_.threads(p), 3);
}

TEST_F(TraceChannel, ABufferThatCannotBeMappedFailsTheCommand) {
  const int p = Load();
  memtrc_set_buffer_size(1ull << 62);
  {
    pell_test::MessageCapture messages;
    EXPECT_EQ(eval("trc on"), TCL_ERROR);
    EXPECT_EQ(sim_.result(), "the trace channel could not be built as asked");
    EXPECT_TRUE(messages.contains("can't allocate trc")) << messages.text();
  }
  EXPECT_FALSE(memtrc_is_active());
  EXPECT_EQ(memtrc_enable_count(), 0);
  memtrc_trace_ins(kMflr, 0x3000);  // nothing is written anywhere
  memtrc_set_buffer_size(0);
  ASSERT_EQ(eval("trc on"), TCL_OK);
  memtrc_trace_ins(kMflr, 0x3004);
  ASSERT_EQ(eval("trc off"), TCL_OK);
  const std::string log = Log(p);
  EXPECT_EQ(log.find("3000"), std::string::npos);
  EXPECT_NE(log.find("ins 7c0802a6 3004\n"), std::string::npos);
}

// A consumer with trc_ins alone gets instruction records and nothing else.
TEST_F(TraceChannel, ConsumerOfInstructionsAlone) {
  ASSERT_EQ(eval("trc load " TRACE_INS_ONLY), TCL_OK);
  ids_.push_back(std::stoi(sim_.result()));
  void* h = dlopen(TRACE_INS_ONLY, RTLD_NOW);
  ASSERT_NE(h, nullptr);
  auto seen = reinterpret_cast<uint64_t (*)()>(dlsym(h, "ins_only_seen"));
  const uint64_t before = seen();
  ASSERT_EQ(eval("trc on"), TCL_OK);
  memtrc_switch_thread(thread_.get());
  memtrc_trace_mem(0x10);
  memtrc_trace_ins(kMflr, 0x4000);
  memtrc_pid(3);
  memtrc_trace_ins(kB, 0x4004);
  ASSERT_EQ(eval("trc off"), TCL_OK);
  EXPECT_EQ(seen() - before, 2u);
  dlclose(h);
}

// Delivery of a hand-made buffer: a placeholder instruction is skipped, an
// unknown op ends the walk with the buffer check.
TEST_F(TraceChannel, DeliveryWalksOnlyWellFormedRecords) {
  const int p = Load();
  ASSERT_EQ(eval("trc on"), TCL_OK);
  uint64_t words[] = {10, 0x500, 11, kMflr, 1, 11, kB, 0x504, 99, 0, 10, 0x508};
  trc_s buffer{reinterpret_cast<uint64_t>(words), reinterpret_cast<uint64_t>(words) + sizeof words + 64,
               reinterpret_cast<uint64_t>(words) + sizeof words};
  pell_test::MessageCapture messages;
  memtrc_deliver(reinterpret_cast<uint64_t>(&buffer), 0);
  EXPECT_EQ(Log(p), "load 1\non\nflush\nmem 500\nins 48000010 504\nflush\n");
  EXPECT_TRUE(messages.contains("trc_check <")) << messages.text();
  EXPECT_TRUE(messages.contains(" flush ")) << messages.text();
  EXPECT_TRUE(messages.contains(" 40 a0\n")) << messages.text();
  ASSERT_EQ(eval("trc off"), TCL_OK);
}

// Around a translated run: the records translated code writes at the
// thread's cursor, then the instruction left pending at a fetch exit.
TEST_F(TraceChannel, TranslatedRunRecords) {
  const int p = Load();
  ASSERT_EQ(eval("trc on"), TCL_OK);
  memtrc_before(thread_.get(), 4);
  auto* at = reinterpret_cast<uint64_t*>(thread_->trace_cursor);
  ASSERT_NE(at, nullptr);
  const uint64_t written[] = {10, 0x7000, 11, kMflr, 0x6000, 11, kMflr, 1};
  for (uint64_t w : written) *at++ = w;
  thread_->trace_cursor = reinterpret_cast<uint64_t>(at);
  thread_->translator_exit_reason = MEMTRC_EXIT_FETCH;
  thread_->trace_pending_address = 0x6008;
  thread_->trace_pending_word = kB;
  memtrc_after(thread_.get(), 2);
  ASSERT_EQ(eval("trc off"), TCL_OK);
  EXPECT_EQ(Log(p),
            "load 1\non\nflush\nsmt 3 0\nturbo 4\nmem 7000\nins 7c0802a6 6000\n"
            "ins 148000010 6008\ncnt_ins 1\nsimple 2\nflush\noff\n");
}

TEST_F(TraceChannel, CommandErrors) {
  struct Case {
    const char* command;
    int status;
    const char* result;
  };
  const Case cases[] = {
      {"trc threads many", TCL_ERROR, "need number of thrads (many)"},
      {"trc threads -1", TCL_ERROR, "need number of thrads (-1)"},
      {"trc unload first", TCL_ERROR, "need a consumer id (first)"},
      {"trc prof maybe", TCL_ERROR, "Usage: ... trc prof [on|off]"},
      {"trc imix maybe", TCL_ERROR, "Usage: ... trc imix [on|off]"},
      {"trc unload 999999", TCL_OK, ""},
      {"trc threads 0", TCL_OK, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval(c.command), c.status) << c.command;
    EXPECT_EQ(sim_.result(), c.result) << c.command;
  }
  // on takes no word: the usage, whose usage part is empty, and nothing done.
  EXPECT_EQ(eval("trc on now"), TCL_ERROR);
  EXPECT_EQ(sim_.result(), "Usage: trc on ");
  EXPECT_EQ(memtrc_enable_count(), 0);
}

}  // namespace
