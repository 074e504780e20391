// The event-stream writer against a reader attached in this very process:
// the reader library finds the segments by this process's id as it would
// find the simulator's. What a reader sees, the writer's waits and give-ups,
// the time stamps, the watch bit of the threads, and the transaction
// switches.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/watch.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"
#include "tools/emit_reader/emit_reader.h"
#include "tools/trans_id/trans_id.h"

namespace {

using pell_test::MessageCapture;

// The simulator up, a machine, and a stream that waits for one reader,
// attached here.
class StreamRig {
 public:
  explicit StreamRig(const pell_test::Keys& keys = {}) {
    saved_stop_ = Sim_StopWord;
    pell_test::Keys all = {{"cpus", "1"}};
    all.insert(all.end(), keys.begin(), keys.end());
    machine_ = sim_.machine("em", all);
  }
  ~StreamRig() {
    if (index_ >= 0 && control_.rData) EMIT_Quit(&control_, index_, 0);
    Sim_StopWord = saved_stop_;
  }
  StreamRig(const StreamRig&) = delete;
  StreamRig& operator=(const StreamRig&) = delete;

  // ereader expect 1, the reader attaches, the stream starts.
  bool start(int history = 0) {
    if (sim_.eval("ereader expect 1") != TCL_OK) return false;
    index_ = EMIT_AttachReader(getpid(), &control_, history, 0);
    return index_ >= 0 && emitter_ready() == 1;
  }
  const pell_test::Simulator& sim() const { return sim_; }
  GenericMachine* machine() const { return machine_; }
  MCM* mcm(int n = 0) const { return machine_->mcms[n]; }
  ThreadState* thread() const {
    const int major = DeviceMgr__GetDeviceMajorNum(machine_->devices, "Processor");
    return &static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine_->devices, major, 0))->threads[0];
  }
  emit_reader_region* control() const { return control_.rData; }
  const emit_data& record(uint64_t seq) const { return control_.eData[EMIT_RING_INDEX(seq)]; }
  const emit_reader_slot& slot() const { return control_.rData->reader[index_]; }
  void advance(uint64_t count = 1) {
    for (uint64_t i = 0; i < count; ++i) EMIT_AdvanceCurrent(&control_, index_);
  }
  // One record of the tag without payload; false when the writer gave up.
  bool write(int tag) {
    emit_data* e = emitter_next_record();
    if (!e) return false;
    emitter_fill_header_mcm(e, tag, mcm());
    Emitter_Publish(e);
    return true;
  }

 private:
  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
  eControl control_{};
  int index_ = -1;
  uint32_t saved_stop_ = 0;
};

TEST(Emitter, EachMcmGivesAHeaderThenItsConfigAndTheMachineEndsWithAFooter) {
  StreamRig rig({{"number_of_MCMs", "2"}, {"memory_size", "64M"}});
  ASSERT_NE(rig.machine(), nullptr);
  ASSERT_EQ(rig.machine()->number_of_MCMs, 2);
  ASSERT_TRUE(rig.start());
  EXPECT_EQ(rig.control()->all_ready, 1);
  ASSERT_EQ(rig.control()->next_write, 4u);
  const int tags[] = {TAG_HEADER, TAG_CONFIG, TAG_HEADER, TAG_CONFIG};
  for (uint64_t seq = 0; seq < 4; ++seq) {
    const emit_data& e = rig.record(seq);
    SCOPED_TRACE(seq);
    EXPECT_EQ(e.tag, tags[seq]);
    EXPECT_EQ(e.seqid, seq);
    EXPECT_EQ(e.cpu, 255);
    EXPECT_EQ(e.thread, 255);
    EXPECT_EQ(e.mcm, seq / 2);
  }
  const emit_config& config = rig.record(1).payload.config;
  EXPECT_EQ(config.memory_size, 64ll << 20);
  EXPECT_GE(config.cpus, 1);
  EXPECT_GE(config.threads, config.cpus);
  // A second ready check writes nothing more.
  EXPECT_EQ(emitter_ready(), 1);
  EXPECT_EQ(rig.control()->next_write, 4u);

  rig.advance(3);
  Machine_Quit(rig.machine());
  ASSERT_EQ(rig.control()->next_write, 5u);
  EXPECT_EQ(rig.record(4).tag, TAG_FOOTER);
  EXPECT_EQ(rig.record(4).mcm, 0);
}

TEST(Emitter, WithoutExpectedReadersARunStartsAndNothingIsWritten) {
  StreamRig rig;
  ASSERT_EQ(rig.sim().eval("simemit set Instructions 1"), TCL_OK);
  emitter_shm_init();
  EXPECT_EQ(emitter_ready(), 1);
  EXPECT_EQ(Emitter_Tag_Enabled(TAG_INSTRUCTIONS), 0);
  auto* c = static_cast<emit_reader_region*>(shmat(shmget(EMIT_CONTROL_KEY(getpid()), 0, 0), nullptr, 0));
  ASSERT_NE(c, reinterpret_cast<emit_reader_region*>(-1));
  EXPECT_EQ(c->next_write, 0u);
  EXPECT_EQ(c->all_ready, 0);
  shmdt(c);
}

TEST(Emitter, ASecondSetUpDoesNothing) {
  StreamRig rig;
  MessageCapture capture;
  emitter_shm_init();
  emitter_shm_init();
  ASSERT_EQ(rig.sim().eval("simemit init"), TCL_OK);
  EXPECT_EQ(capture.count("Emitter Setup Completed"), 1);
  // Exactly one pair under this process's key.
  EXPECT_GE(shmget(EMIT_CONTROL_KEY(getpid()), 0, 0), 0);
  EXPECT_GE(shmget(EMIT_RING_KEY(getpid()), 0, 0), 0);
}

TEST(Emitter, TheSegmentsAreTheUsersAloneAndGoAtExit) {
  {
    StreamRig rig;
    emitter_shm_init();
    const struct {
      int key;
      size_t size;
    } segments[] = {{EMIT_CONTROL_KEY(getpid()), EMIT_CONTROL_SIZE}, {EMIT_RING_KEY(getpid()), EMIT_RING_SIZE}};
    for (const auto& s : segments) {
      const int id = shmget(s.key, 0, 0);
      ASSERT_GE(id, 0);
      shmid_ds info{};
      ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
      EXPECT_EQ(info.shm_perm.mode & 0777, 0600u);
      EXPECT_EQ(info.shm_perm.uid, geteuid());
      EXPECT_EQ(info.shm_segsz, s.size);
    }
  }
  // The take-down is the program's exit.
  EXPECT_LT(shmget(EMIT_CONTROL_KEY(getpid()), 0, 0), 0);
  EXPECT_LT(shmget(EMIT_RING_KEY(getpid()), 0, 0), 0);
}

// A segment of an earlier run with this process's id: the messages, no
// stream, a run that is not held up.
TEST(Emitter, AStaleSegmentLeavesTheRunWithoutAStream) {
  struct Case {
    int key;
    size_t size;
    const char* fatal;
  } cases[] = {
      {EMIT_RING_KEY(getpid()), 64, "emitter_shm_init: shmget 2 failed"},
      {EMIT_CONTROL_KEY(getpid()), 64, "emitter_shm_init: shmget 1 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fatal);
    const int stale = shmget(c.key, c.size, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(stale, 0);
    {
      StreamRig rig;
      MessageCapture capture;
      ASSERT_EQ(rig.sim().eval("simemit set Instructions 1"), TCL_OK);
      emitter_shm_init();
      EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, c.fatal)) << capture.text();
      if (c.key == EMIT_RING_KEY(getpid())) {
        EXPECT_TRUE(capture.contains("EMIT_DATA_ENTRIES=65536, KEY=0x")) << capture.text();
        EXPECT_TRUE(capture.contains("Removing previously allocated segment with ID ")) << capture.text();
        // The control segment made for this run went again.
        EXPECT_LT(shmget(EMIT_CONTROL_KEY(getpid()), 0, 0), 0);
      }
      EXPECT_EQ(emitter_next_record(), nullptr);
      EXPECT_EQ(emitter_ready(), 1);
      EXPECT_EQ(Emitter_Tag_Enabled(TAG_INSTRUCTIONS), 0);
    }
    shmctl(stale, IPC_RMID, nullptr);
  }
}

TEST(Emitter, TheRingWrapsOnceTheReaderHasMovedOn) {
  StreamRig rig;
  ASSERT_TRUE(rig.start(0));
  ASSERT_EQ(rig.sim().eval("simemit set Transaction 1"), TCL_OK);
  // Header and Config, then records up to sequence 65,535: the ring is full.
  uint64_t seq = rig.control()->next_write;
  for (; seq < EMIT_DATA_ENTRIES; ++seq) ASSERT_TRUE(rig.write(TAG_TRANSACTION));
  EXPECT_EQ(rig.control()->writer_wait_count, 0u);
  rig.advance(1);  // the Header may go
  ASSERT_TRUE(rig.write(TAG_FOOTER));
  EXPECT_EQ(rig.record(0).seqid, uint64_t{EMIT_DATA_ENTRIES});
  EXPECT_EQ(rig.record(0).tag, TAG_FOOTER);
  EXPECT_EQ(rig.record(1).tag, TAG_CONFIG);  // still the reader's
  EXPECT_EQ(rig.slot().current, 1u);
}

TEST(Emitter, AReaderThatStopsReadingMakesTheWriterGiveUp) {
  StreamRig rig;
  ASSERT_TRUE(rig.start(0));
  ASSERT_EQ(rig.sim().eval("simemit set Instructions 1"), TCL_OK);
  for (uint64_t seq = rig.control()->next_write; seq < EMIT_DATA_ENTRIES; ++seq) ASSERT_TRUE(rig.write(TAG_MSR));
  Sim_StopWord = 0;
  MessageCapture capture;
  EXPECT_FALSE(rig.write(TAG_MSR));
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "Emitter write timeout... A reader must have died.")) << capture.text();
  EXPECT_EQ(Sim_StopWord & 0x4000u, 0x4000u);
  // The 10,001 waits and the last count.
  EXPECT_EQ(rig.control()->writer_wait_count, 10002u);
  EXPECT_EQ(rig.control()->all_ready, 0);
  EXPECT_EQ(Emitter_Tag_Enabled(TAG_INSTRUCTIONS), 0);
  EXPECT_EQ(rig.control()->next_write, uint64_t{EMIT_DATA_ENTRIES});
  // Usable afterwards: the settings commands answer, a run may start.
  EXPECT_EQ(rig.sim().result_of("simemit status Instructions"), "1");
  EXPECT_EQ(emitter_ready(), 1);
  // The machine's Footer does not wait for the same full ring again.
  capture.clear();
  Machine_Quit(rig.machine());
  EXPECT_EQ(rig.control()->writer_wait_count, 10002u);
  EXPECT_EQ(capture.warnings().size(), 0u) << capture.text();
}

TEST(Emitter, AFullRingWithNoReadyReaderGivesUpAtOnce) {
  StreamRig rig;
  ASSERT_TRUE(rig.start(0));
  for (uint64_t seq = rig.control()->next_write; seq < EMIT_DATA_ENTRIES; ++seq) ASSERT_TRUE(rig.write(TAG_MSR));
  rig.control()->reader[0].ready = 0;
  Sim_StopWord = 0;
  MessageCapture capture;
  EXPECT_FALSE(rig.write(TAG_MSR));
  EXPECT_EQ(capture.warnings().size(), 0u) << capture.text();
  EXPECT_EQ(Sim_StopWord & 0x4000u, 0x4000u);
  EXPECT_EQ(rig.control()->writer_wait_count, 0u);
  rig.control()->reader[0].ready = 1;
}

// The ready check never waits itself: a reader that attached but never set
// its slot, or more expected than can attach, gives 0 at once.
TEST(Emitter, TheReadyCheckAnswersAtOnce) {
  StreamRig rig;
  emitter_shm_init();
  emit_reader_region* c = static_cast<emit_reader_region*>(shmat(shmget(EMIT_CONTROL_KEY(getpid()), 0, 0), nullptr, 0));
  ASSERT_NE(c, reinterpret_cast<emit_reader_region*>(-1));
  c->readers_expected = 1;
  c->readers_attached = 1;  // attached, its slot never set
  EXPECT_EQ(emitter_ready(), 0);
  c->readers_attached = 0;
  EXPECT_EQ(emitter_ready(), 0);
  c->readers_expected = 0;
  EXPECT_EQ(emitter_ready(), 1);
  shmdt(c);
}

TEST(Emitter, ARunWithoutItsReadersIsRefusedAfterTheWait) {
  StreamRig rig;
  ASSERT_EQ(rig.sim().eval("ereader expect 1"), TCL_OK);
  Sim_StopWord = 0;
  MessageCapture capture;
  ASSERT_EQ(rig.sim().eval("simemit ready"), TCL_OK);
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "Emitter is not ready. Simulation Disabled.")) << capture.text();
  EXPECT_EQ(Sim_StopWord & SIM_STOP_ZORVA_ERROR, uint32_t{SIM_STOP_ZORVA_ERROR});
}

// The time stamp: the machine's time in cycles of the emitter's domain,
// rounded up, and the domain follows simemit domain.
TEST(Emitter, TimeStampsAreCyclesOfTheEmittersDomain) {
  StreamRig rig;
  ASSERT_TRUE(rig.start());
  time_domain* base = rig.machine()->base_domain;
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(rig.sim().result_of("simemit domain"), "base");
  ASSERT_EQ(rig.sim().eval("simemit domain em timebase"), TCL_OK);
  time_domain* timebase = Emitter_Domain();
  ASSERT_STREQ(timebase->name, "timebase");
  ASSERT_GT(timebase->scale, 1u);
  ASSERT_NE(timebase->scale, base->scale);
  const uint64_t s = timebase->scale;
  const struct {
    uint64_t ticks, cycles;
  } cases[] = {{0, 0}, {1, 1}, {s - 1, 1}, {s, 1}, {s + 1, 2}, {7 * s, 7}};
  for (const auto& c : cases) {
    rig.machine()->sim->now = c.ticks;
    emit_data* e = emitter_next_record();
    ASSERT_NE(e, nullptr);
    emitter_fill_header(e, TAG_MSR, rig.thread());
    EXPECT_EQ(e->timestamp, c.cycles) << c.ticks << " ticks";
    EXPECT_EQ(e->seqid, rig.control()->next_write);
  }
  ASSERT_EQ(rig.sim().eval("simemit domain em base"), TCL_OK);
  rig.machine()->sim->now = 3 * base->scale;
  emit_data* e = emitter_next_record();
  emitter_fill_header(e, TAG_MSR, rig.thread());
  EXPECT_EQ(e->timestamp, 3u);
  EXPECT_EQ(e->cpu, 0);
  EXPECT_EQ(e->thread, 0);
}

// The fast paths stay open unless the stream is on and a tag of the loop,
// the registers or the storage accesses is selected.
TEST(Emitter, TheThreadsAreWatchedOnlyForTheirOwnRecords) {
  StreamRig rig;
  ThreadState* t = rig.thread();
  // The stream's bit in the thread's word: the full one, the one of the
  // instructions alone, or none.
  auto bits = [&] { return t->watch & (WATCH_EVENT_STREAM | WATCH_EVENT_INSTRUCTIONS); };
  ASSERT_EQ(rig.sim().eval("simemit set Instructions 1"), TCL_OK);
  EXPECT_EQ(bits(), 0u) << "stream not started";
  ASSERT_TRUE(rig.start());
  EXPECT_EQ(bits(), uint32_t{WATCH_EVENT_INSTRUCTIONS});
  // Instructions alone leave the register and storage short roads open.
  EXPECT_EQ(t->watch & WATCH_OF_REGISTER_ACCESS, 0u);
  EXPECT_EQ(t->watch & WATCH_OF_RAM_READ, 0u);
  ASSERT_EQ(rig.sim().eval("simemit stop"), TCL_OK);
  EXPECT_EQ(bits(), 0u);
  ASSERT_EQ(rig.sim().eval("simemit start"), TCL_OK);
  EXPECT_EQ(bits(), uint32_t{WATCH_EVENT_INSTRUCTIONS});
  ASSERT_EQ(rig.sim().eval("simemit set MSR 1"), TCL_OK);
  EXPECT_EQ(bits(), uint32_t{WATCH_EVENT_STREAM});
  ASSERT_EQ(rig.sim().eval("simemit set MSR 0"), TCL_OK);
  EXPECT_EQ(bits(), uint32_t{WATCH_EVENT_INSTRUCTIONS});
  ASSERT_EQ(rig.sim().eval("simemit set Instructions 0; simemit set Transaction 1; simemit set Footer 1"), TCL_OK);
  EXPECT_EQ(bits(), 0u);
  ASSERT_EQ(rig.sim().eval("simemit set Memory_Read 1"), TCL_OK);
  EXPECT_EQ(bits(), uint32_t{WATCH_EVENT_STREAM});
}

// The transaction switches of the transaction emit sites.
TEST(Emitter, TheTransactionFilterAndAction) {
  StreamRig rig;
  const pell_test::Simulator& sim = rig.sim();
  ASSERT_EQ(sim.eval(R"(
    set ::seen {}
    proc keep {pairs} { lappend ::seen $pairs; return [expr {[dict get $pairs len] != 4}] }
    proc broken {pairs} { error "no" }
  )"),
            TCL_OK);
  const char* pairs[] = {"cyc", "12", "src", "3", "addr", "100", "len", "128", "desc", "dma [exit 3] $x", "where",
                         "MFC0", "note", "issued"};
  const char* short_pairs[] = {"len", "4"};
  struct Case {
    const char* setup;
    const char* text;
    const char* const* pairs;
    int count;
    int wanted;
  } cases[] = {
      {"", "anything", pairs, 14, 1},
      {"simemit trans filter pat {^dma get}", "dma get", pairs, 14, 1},
      {"", "dma put", pairs, 14, 0},
      {"", "the dma get", pairs, 14, 0},
      {"simemit trans filter off", "dma put", pairs, 14, 1},
      {"simemit trans action proc keep", "x", pairs, 14, 1},
      {"", "x", short_pairs, 2, 0},
      {"simemit trans action off", "x", short_pairs, 2, 1},
      {"simemit trans action proc broken", "x", short_pairs, 2, 1},
      {"simemit trans filter on; simemit trans action proc keep", "dma put", short_pairs, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + " / " + c.text);
    ASSERT_EQ(sim.eval(c.setup), TCL_OK);
    sim.eval("set ::keep_result kept");
    EXPECT_EQ(Emitter_Transaction_Wanted(c.text, c.pairs, c.count), c.wanted);
    // The caller's result is left as it was.
    EXPECT_EQ(sim.result(), "kept");
  }
  // The action had the pairs as one list; their texts were never a script.
  const std::string seen = sim.result_of("lindex $::seen 0");
  EXPECT_EQ(sim.result_of("dict get [lindex $::seen 0] desc"), "dma [exit 3] $x") << seen;
  EXPECT_EQ(sim.result_of("llength [lindex $::seen 0]"), "14");
}

TEST(Emitter, ATransactionRecordOfTheSimulatorsWriter) {
  StreamRig rig;
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(rig.sim().eval("simemit set Transaction 1"), TCL_OK);
  TRID id;
  TRID_Initialize(&id, "dma");
  TRID child, grandchild;
  TRID_NewFrag(&id, &child, "get");
  TRID_NewFrag(&child, &grandchild, "beat");
  TRID_SetDone(&grandchild, 1);
  const uint64_t seq = rig.control()->next_write;
  emitter_emit_transaction(rig.mcm(), &grandchild, 3, 0x100, 128, nullptr, "MFC0", "issued");
  ASSERT_EQ(rig.control()->next_write, seq + 1);
  const emit_data& e = rig.record(seq);
  EXPECT_EQ(e.tag, TAG_TRANSACTION);
  const emit_transaction& t = e.payload.transaction;
  EXPECT_STREQ(t.name, "dma.get.beat");
  EXPECT_STREQ(t.where, "MFC0");
  EXPECT_STREQ(t.note, "issued");
  EXPECT_EQ(t.source, 3);
  EXPECT_EQ(t.address, 0x100u);
  EXPECT_EQ(t.length, 128);
  TRID recorded;
  std::memcpy(&recorded, t.trid, sizeof recorded);
  char text[32];
  TRID_ToString(&recorded, text, sizeof text);
  EXPECT_EQ(std::string(text), std::to_string(id.major) + ".0.0");
  // A done identifier is finished with its record.
  EXPECT_FALSE(TRID_IsValid(&grandchild));
  // Texts longer than their fields are cut within them.
  const std::string long_where(40, 'w');
  emitter_emit_transaction(rig.mcm(), &id, 0, 0, 0, "n", long_where.c_str(), nullptr);
  EXPECT_EQ(std::string(rig.record(seq + 1).payload.transaction.where), long_where.substr(0, 31));
  EXPECT_STREQ(rig.record(seq + 1).payload.transaction.note, "");
  // The filter refuses: nothing is written.
  ASSERT_EQ(rig.sim().eval("simemit trans filter pat ^x"), TCL_OK);
  emitter_emit_transaction(rig.mcm(), &id, 0, 0, 0, "n", "w", "t");
  EXPECT_EQ(rig.control()->next_write, seq + 2);
}

}  // namespace
