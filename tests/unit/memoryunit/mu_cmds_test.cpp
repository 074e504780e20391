// The "mu" and "dram" words of a machine: their answers and errors, the
// statistics report of a hand-filled controller, the dumps, and the test
// requests injected into the reorder queues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/tcl/commands/machine_cmd.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/memory/mu_cmds.h"
#include "cyclesim/memory/mu_flow.h"
#include "cyclesim/memory/mu_model.h"
#include "cyclesim/memory/mu_stats.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

// One tick per cycle of every clock, for the figures filled in by hand.
const pell_test::Keys kOneTickClocks = {{"mu/frequency", "1/1"}, {"mu/pin_frequency", "1/1"},
                                        {"bus/frequency", "1/1"}, {"dram/frequency", "1/1"}};

// Builds a machine named "m" and binds its command word in the Tcl interpreter, so a test can send
// command lines as text and then look at the result in MU_Models and MU_Globals. Make comes first
// in a test, because those globals describe the machine it builds. Some tests skip the command
// line and write counters, banks or queue fields straight into the model, then read them back
// through a report, a dump or a reset. TearDown undoes the command word, the machine and the one
// global flag a test may change.
class MuCmdsTest : public ::testing::Test {
 protected:
  // The pointer is kept in machine_ before the command word is bound, so TearDown can quit the
  // machine whatever the test does later. A second call overwrites the pointer, so the earlier
  // machine has to be quit first. Callers check the result for null.
  GenericMachine* Make(const pell_test::Keys& keys = {}) {
    machine_ = sim_.machine("m", keys);
    Tcl_CreateCommand(sim_.interp(), "m", MachineObjectCmd, nullptr, nullptr);
    return machine_;
  }
  // DRAM_Inject_OneFifo is a global that "inject_fifo off" changes, and it would carry over into
  // the next test, where one FIFO at start is expected. The word "m" goes before the machine it
  // acts on. machine_ is null when Make was not called or did not succeed.
  void TearDown() override {
    DRAM_Inject_OneFifo = 1;
    Tcl_DeleteCommand(sim_.interp(), "m");
    if (machine_) Machine_Quit(machine_);
  }
  // The status and the result of one command line.
  std::pair<int, std::string> Run(const std::string& line) {
    int status = 0;
    std::string result = sim_.result_of(line, &status);
    return {status, result};
  }

  // GoogleTest runs TearDown before it destroys the fixture's members, so the interpreter is still
  // there when the command is deleted and the machine quits.
  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
};

// The chip's count of controllers and the bus's count are raised together. With both at 2 the
// tests find models[0] and models[1].
const pell_test::Keys kTwoControllers = {{"chip/memory_controllers", "2"}, {"bus/mcs", "2"}};

TEST_F(MuCmdsTest, WordsAnswerWithTheirTexts) {
  ASSERT_NE(Make(kTwoControllers), nullptr);
  struct Case {
    const char* line;
    int status;
    const char* result;
  };
  // The lines run in this order on one machine, so later ones see what earlier ones set. Status
  // and text are both compared, because an error need not bring a text: "verbose_dump maybe" fails
  // with an empty result.
  const Case cases[] = {
      {"m mu stats on", TCL_OK, ""},
      {"m mu stats off", TCL_OK, ""},
      {"m mu display status", TCL_OK, "MU-0 is on CYCLE modeMU-1 is on CYCLE mode"},
      {"m mu set row_policy clo", TCL_OK, "Setting MU row_policy to clo"},
      {"m mu set row_policy future", TCL_ERROR, "Unknown memory row policy future"},
      {"m mu dummy on", TCL_ERROR, "No support for turning on/off dummy MU"},
      {"m dram set fix_delay 40", TCL_OK, "Setting DRAM fix_delay to 40t"},
      {"m mu set frequency x", TCL_ERROR, "1: Error reading freq; got x"},
      {"m mu verbose_dump maybe", TCL_ERROR, ""},
      {"m dram inject_random 1 2 3 4 5 6", TCL_OK, ""},
  };
  for (const Case& t : cases) {
    const auto [status, result] = Run(t.line);
    EXPECT_EQ(status, t.status) << t.line;
    EXPECT_EQ(result, t.result) << t.line;
  }
  // "clo" was enough to select the close policy. The refused word "future" came after it, so
  // finding MU_ROW_CLOSE here also shows that a refused value leaves the old one in place.
  const MuConfig* c = MU_Globals.configs[0];
  EXPECT_EQ(c->row_policy, MU_ROW_CLOSE);
  EXPECT_EQ(c->fix_delay, 40u);
}

TEST_F(MuCmdsTest, StatsWordsAndVerboseDumpChangeOnlyWhatTheySay) {
  ASSERT_NE(Make(), nullptr);
  MuModel& mu = MU_Models.models[0];
  // A count planted by hand shows which words touch the counters: on, off and print must leave the
  // 5 alone, and reset must bring it to 0.
  mu.stats.dram_reads = 5;
  for (const char* word : {"on", "off", "print"}) {
    pell_test::MessageCapture capture;
    EXPECT_EQ(Run(std::string("m mu stats ") + word).first, TCL_OK);
    EXPECT_EQ(mu.stats.dram_reads, 5u) << word;
  }
  EXPECT_EQ(Run("m mu stats reset").first, TCL_OK);
  EXPECT_EQ(mu.stats.dram_reads, 0u);
  EXPECT_EQ(Run("m mu verbose_dump on").first, TCL_OK);
  EXPECT_EQ(MU_Globals.verbose_dump, 1);
  EXPECT_EQ(Run("m mu verbose_dump off").first, TCL_OK);
  EXPECT_EQ(MU_Globals.verbose_dump, 0);
}

TEST_F(MuCmdsTest, DumpSelectsItsControllersAndRefusesOnesThatDoNotExist) {
  ASSERT_NE(Make(kTwoControllers), nullptr);
  struct Case {
    const char* arg;
    int status;
    bool mu0, mu1;
  };
  // An argument that is not a number, "x", selects both controllers. "2" is the first index past
  // the existing 0 and 1, so it must be refused and dump neither.
  for (const Case& t : {Case{"x", TCL_OK, true, true}, Case{"1", TCL_OK, false, true},
                        Case{"0", TCL_OK, true, false}, Case{"2", TCL_ERROR, false, false}}) {
    // A fresh capture for each argument keeps the text of an earlier dump from satisfying the
    // searches below.
    pell_test::MessageCapture capture;
    const auto [status, result] = Run(std::string("m mu dump ") + t.arg);
    EXPECT_EQ(status, t.status) << t.arg;
    // Compares two truth values: the closing text must be the result exactly when the status
    // should be TCL_OK. For the refused index it asks for some other result without saying which.
    EXPECT_EQ(result == ":::MU DUMP DONE!:::", t.status == TCL_OK) << t.arg << ": " << result;
    const std::string text = capture.plain();
    EXPECT_EQ(text.find(":::MU-0 (") != std::string::npos, t.mu0) << t.arg << text;
    EXPECT_EQ(text.find(":::MU-1 (") != std::string::npos, t.mu1) << t.arg << text;
  }
}

TEST_F(MuCmdsTest, InjectRefusesWhatItCannotHold) {
  GenericMachine* m = Make();
  ASSERT_NE(m, nullptr);
  // The first address past the machine's memory. last_block starts 64 bytes before it, so a
  // request of 128 bytes there begins inside memory but runs 64 bytes over the end.
  const std::string end = std::to_string(m->memory_start + m->memory_size);
  const std::string last_block = std::to_string(m->memory_start + m->memory_size - 64);
  // Each string spoils one thing: the address, the length (0, 129, not a number), the last word,
  // or the range. A length of 128 is accepted in other tests, so 129 is just over the limit.
  for (const std::string& args : {std::string("zz 128 R 0"), std::string("0x10000 0 R 0"),
                                  std::string("0x10000 129 R 0"), std::string("0x10000 x R 0"),
                                  std::string("0x10000 128 R y"), end + " 8 R 0", last_block + " 128 R 0"}) {
    const auto [status, result] = Run("m dram inject " + args);
    EXPECT_EQ(status, TCL_ERROR) << args;
    EXPECT_NE(result.find("usage: dram inject"), std::string::npos) << args << ": " << result;
  }
  // Looked at after all seven refusals, so a request that was queued before its arguments were
  // checked would show up here.
  const MemQSet& set = MU_Models.models[0].qsets[0];
  EXPECT_EQ(set.count, 0) << "nothing went in";
  EXPECT_EQ(set.readq->count, 0);
}

TEST_F(MuCmdsTest, InjectedWritesGoWhereTheFifoFlagSays) {
  // A read queue of two entries fills up within this test: the first write takes one place and the
  // later read the other.
  ASSERT_NE(Make({{"mu/mc_readq_size", "2"}}), nullptr);
  MemQSet& set = MU_Models.models[0].qsets[0];
  EXPECT_EQ(Run("m dram inject 0x10000 128 W 0").first, TCL_OK);
  ASSERT_EQ(set.readq->count, 1) << "one FIFO at start";
  // While one FIFO serves both directions, a write waits in the read queue, and its kind is what
  // tells it from a read.
  EXPECT_EQ(set.readq->head->kind, MU_KIND_WRITE);
  EXPECT_EQ(set.readq->head->src, MU_SRC_INJECT);
  EXPECT_EQ(Run("m dram inject_fifo off").first, TCL_OK);
  EXPECT_EQ(Run("m dram inject 0x10000 128 W 0").first, TCL_OK);
  EXPECT_EQ(set.writeq->count, 1);
  // A read of the same block is held back by the queued write.
  EXPECT_EQ(Run("m dram inject 0x10040 8 R 0").first, TCL_OK);
  ASSERT_EQ(set.readq->count, 2);
  const MuTrans* read = set.readq->tail;
  ASSERT_NE(read->cnflct_head, nullptr);
  // The read queue still holds the first write to the same block, but the head of the conflict
  // list must name the one in the write queue.
  EXPECT_EQ(read->cnflct_head->older, set.writeq->head);
  // The set counts both queues together: two entries in readq and one in writeq.
  EXPECT_EQ(set.count, 3);
  // Another block, so no conflict plays a part; the refusal comes from the read queue already
  // holding its two entries.
  const auto [status, result] = Run("m dram inject 0x20000 8 R 0");
  EXPECT_EQ(status, TCL_ERROR);
  EXPECT_EQ(result, "Injecting a read when readq is full.");
  EXPECT_EQ(set.count, 3) << "nothing went in";
}

TEST_F(MuCmdsTest, InjectResetClosesEveryRow) {
  // The bundle size of 3 is set so that it can be recognized in do_reads after the reset.
  ASSERT_NE(Make({{"mu/reads_bundled", "3"}}), nullptr);
  MuModel& mu = MU_Models.models[0];
  MemRank& rank = mu.channels[0].arrays[0].ranks[0];
  // Makes the rank's bank array by hand, so that there is an open row to close. The same array is
  // read again after the command.
  DramBank* banks = MemRank_banks_new(&rank);
  banks[0].open_row = 7;
  banks[0].row_open_until = 1000;
  mu.qsets[0].do_writes = 2;
  EXPECT_EQ(Run("m dram inject_reset").first, TCL_OK);
  // All bits set is the value of a bank with no open row; 0 would not do, since it can be a row
  // number.
  EXPECT_EQ(banks[0].open_row, ~0ull);
  EXPECT_EQ(banks[0].row_open_until, 0u);
  // The reset also turns the queue set back to reading, with a full bundle of reads and no writes
  // left to do.
  EXPECT_EQ(mu.qsets[0].do_reads, 3);
  EXPECT_EQ(mu.qsets[0].do_writes, 0);
}

// ---------------------------------------------------------------------------
// The report.

std::string Report(int verbose) {
  // Prints the report of the current machine and squeezes runs of blanks, so expected lines need
  // not repeat the column padding.
  pell_test::MessageCapture capture;
  MU_stats_print(MU_Models.machine, 0, verbose);
  std::string text;
  // A blank is dropped when the text already ends in one; line ends stay. "Bus-Reads     2"
  // becomes "Bus-Reads 2".
  for (char ch : capture.plain())
    if (ch != ' ' || text.empty() || text.back() != ' ') text += ch;
  return text;
}

TEST_F(MuCmdsTest, UnusedControllerReportsNeverUsed) {
  ASSERT_NE(Make(), nullptr);
  const std::string text = Report(1);
  EXPECT_NE(text.find("::::::MU-summary stats:::::::"), std::string::npos) << text;
  EXPECT_NE(text.find("Never used"), std::string::npos) << text;
  EXPECT_EQ(text.find("MU-0 stats"), std::string::npos) << "one controller: only the summary";
  EXPECT_EQ(text.find("Cancellations"), std::string::npos) << text;
}

TEST_F(MuCmdsTest, VerboseReportOfTwoControllersHasEachSection) {
  ASSERT_NE(Make(kTwoControllers), nullptr);
  // One admitted request makes controller 1 count as used, while controller 0 keeps a count of 0.
  MU_Models.models[1].stats.cmdlist.count = 1;
  const std::string text = Report(1);
  const size_t summary = text.find("MU-summary stats"), first = text.find("MU-0 stats"),
               second = text.find("MU-1 stats");
  ASSERT_NE(summary, std::string::npos) << text;
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(summary, first);
  EXPECT_LT(first, second);
  // Searching from the heading of controller 0 and then requiring a place before the heading of
  // controller 1 ties "Never used" to controller 0's own section.
  EXPECT_NE(text.find("Never used", first), std::string::npos);
  EXPECT_LT(text.find("Never used", first), second) << "controller 0 admitted nothing";
  EXPECT_NE(text.find("Cancellations:", second), std::string::npos);
}

TEST_F(MuCmdsTest, ReportLinesOfAHandFilledController) {
  // With one tick per cycle everywhere, the ticks planted below can be compared with the printed
  // cycles without conversion.
  pell_test::Keys keys = kOneTickClocks;
  keys.insert(keys.end(), {{"mu/chip2ob_cycles", "3"}, {"mu/ob2bus_cycles", "2"}, {"mu/hub_wr_buffers", "2"}});
  ASSERT_NE(Make(keys), nullptr);
  MuModel& mu = MU_Models.models[0];
  MuStats& s = mu.stats;
  s.cmdlist.count = 4;
  // 8 / 4 is 2, while the expected line shows an average of 3.00, one more than the sum over the
  // count.
  s.cmdlist.sum = 8;
  s.cancels[MU_KIND_WRITE] = 2;
  MuLatency& bus_read = s.latency[MU_SRC_BUS][MU_KIND_READ];
  // Sums over 2 requests, the first field. The report divides them: 10 / 2 = 5 to the command list
  // and 30 / 2 = 15 in the DRAM. The fixed cycles of the two keys are added on the way out: 3 + 6
  // / 2 = 6 and 2 + 8 / 2 = 6.
  bus_read = MuLatency{2, 10, 4, 10, 16, 20, 30, 6, 8, 0, 0};
  // An injected write does not travel to the bus, so its total leaves out the fixed 3 + 2 cycles:
  // 1 + 1 + 1 + 4 + 5 = 12.
  s.latency[MU_SRC_INJECT][MU_KIND_WRITE] = MuLatency{1, 1, 1, 2, 3, 4, 5, 1, 1, 7, 9};
  s.dram_reads = 3;
  s.dram_bytes_read = 2500000;
  // The sneaked cycles are the difference, 10 - 4 = 6. Further down, 2 + 3 frames give 5, and 17
  // unused bits give 2 whole bytes.
  s.wr_pin_cycles = 10;
  s.wr_pin_cycles_not_sneaked = 4;
  s.unused_frame_bits = 17;
  s.cmd_frames = 2;
  s.data_frames = 3;
  MemRank& rank = mu.channels[0].arrays[0].ranks[0];
  MemRank_banks_new(&rank)[0].read_hits = 6;
  rank.same_bank[1] = 5;
  const std::string text = Report(0);
  // As the statistics line printer lays them out, blanks squeezed.
  const char* const lines[] = {
      "MU-summary:: Cancelled_Writes 2\n",
      "MU-summary:: Bus-Reads 2\n",
      "MU-summary:: to_cmdlist 5.00 nclks\n",
      "MU-summary:: to_reorderq 3.00 nclks\n",
      "MU-summary:: to_sequencer 3.00 nclks\n",
      "MU-summary:: dram 15.00 nclks\n",
      // (3 + 2) + (6 + 8 + 10 + 20 + 30) / 2
      "MU-summary:: to_outb 6.00 nclks\nMU-summary:: to_bus 6.00 nclks\nMU-summary:: total 42.00 nclks\n",
      "MU-summary:: INJECT-Writes 1\n",
      "MU-summary:: total 12.00 nclks\nMU-summary:: write_data_sent 7.00 nclks\n",
      "MU-summary:: write_data_out 9.00 nclks\n",
      "MU-summary:: read_hits 6\n",
      "MU-summary:: bank2bank(row-hit) 5\n",
      "MU-summary:: dram_read_requests 3\n",
      "MU-summary:: dram_read_bandwidth 2.500MB\n",
      "MU-summary:: CommandList_occupancy 4 average: 3.00\n",
      "MU-summary:: sneaked_pin_cycles 6\n",
      "MU-summary:: Total_frames 5\n",
      "MU-summary:: unused_frame_bytes 2\n",
  };
  // Looks for each text anywhere in the report, so their order is not checked, except inside the
  // entries that hold several lines.
  for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("INJECT-Writes 1\nMU-summary:: to_outb"), std::string::npos) << "only Bus reads";
  EXPECT_EQ(text.find("Early_starts"), std::string::npos) << "no early start happened";
  // One of four early starts was not needed, so the accuracy is (4 - 1) / 4 = 75%. The lines
  // appear only now that the count is no longer 0.
  s.early_starts = 4;
  s.early_unneeded = 1;
  const std::string with = Report(0);
  EXPECT_NE(with.find("Early_starts_accuracy 75.00%"), std::string::npos) << with;
  // 3 useful of 2 bus reads.
  EXPECT_NE(with.find("Early_starts_coverage 150.00%"), std::string::npos) << with;
}

TEST_F(MuCmdsTest, ResetClearsCountersQueuesAndBanks) {
  ASSERT_NE(Make(), nullptr);
  MuModel& mu = MU_Models.models[0];
  mu.stats.cmdlist.count = 3;
  mu.stats.fast_forwards = 2;
  // Counters are planted in four places, the controller, a queue, a bank and a rank, since one
  // reset has to reach them all.
  mu.qsets[0].readq->occupancy.count = 9;
  MemRank& rank = mu.channels[0].arrays[0].ranks[0];
  MemRank_banks_new(&rank)[0].write_misses = 4;
  rank.switches[1] = 2;
  MU_stats_reset_all(mu.machine);
  EXPECT_EQ(mu.stats.cmdlist.count, 0u);
  // The minimum restarts at the largest 32-bit signed number, so the first sample after a reset
  // becomes the new minimum. Zero would stay the minimum of any positive samples.
  EXPECT_EQ(mu.stats.cmdlist.min, 0x7fffffff);
  EXPECT_EQ(mu.stats.fast_forwards, 0u);
  EXPECT_EQ(mu.qsets[0].readq->occupancy.count, 0u);
  // Read through the rank itself: the reset clears the counters but keeps the bank array.
  EXPECT_EQ(rank.banks[0].write_misses, 0u);
  EXPECT_EQ(rank.switches[1], 0u);
}

TEST_F(MuCmdsTest, DumpShowsQueuedRequestsAndTheScoreboard) {
  pell_test::Keys keys = kOneTickClocks;
  // The scoreboard exists with mem_is_lcp on, which the assertion below relies on. The limit of 8
  // requests comes back in the dump as "0/8".
  keys.insert(keys.end(), {{"mu/mem_is_lcp", "on"}, {"mu/max_requests", "8"}});
  ASSERT_NE(Make(keys), nullptr);
  MuModel& mu = MU_Models.models[0];
  ASSERT_NE(mu.scoreboard, nullptr);
  // Five entries: a full line of four and one more.
  MuHashTable* h = mu.scoreboard;
  // Moves an element from the free list to the front of its bucket. The mask picks the bucket,
  // which needs a table size that is a power of two. The count is raised by hand because the dump
  // prints it. rejected equals the key, so key 4 shows as "(0/4)".
  for (uint64_t key = 1; key <= 5; ++key) {
    MuHashElm* e = h->free;
    h->free = e->next;
    e->key = key;
    e->rejected = static_cast<uint32_t>(key);
    e->flag = 0;
    e->next = h->buckets[key & (h->size - 1)];
    h->buckets[key & (h->size - 1)] = e;
    ++h->count;
  }
  EXPECT_EQ(Run("m dram inject 0x10000 64 R 5").first, TCL_OK);
  pell_test::MessageCapture capture;
  MU_dump_all();
  const std::string text = capture.plain();
  for (const char* part : {"Scoreboard: 5\n", "0x0000000000000004(0/4) \n", "  0x0000000000000005(0/5) \n",
                           "Command-list: 0/8 reads=0/64 writes=0/64 amos=0/0 ios=0/0\n", "MemQSet-0: 1; do_reads=1",
                           "  readq: 1\n", " Read 0x0000000000010000/64 pri=0 iq=0 cmd=0\n", "       sc=5t c=6t ready=1",
                           "Ch-0: cmd=0t rd=0t wr=0t", "Wb-release:\n", "outb: used=0, size="})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(MuCmdsTest, KindTableFollowsTheConfiguration) {
  // The program's first machine: implicit_rmw off and max_cmds 0 by default.
  ASSERT_NE(Make({{"mu/rank_width", "16"}, {"mu/min_burst_length", "4"}}), nullptr);
  const MuConfig* c = MU_Models.models[0].config;
  struct Case {
    uint16_t cmd;
    uint32_t len;
    uint8_t kind;
  };
  // Kinds 0 and 1 are the read and write kinds. Claims count as reads here, and an 8-byte flush is
  // a plain write although it is shorter than the 64-byte burst. Commands 8, 31 and 40 have no
  // kind.
  for (const Case& t : {Case{MU_CMD_READ, 128, 0}, Case{MU_CMD_PREF_INJECT, 128, 0}, Case{MU_CMD_DCLAIM, 128, 0},
                        Case{MU_CMD_DCLAIMZ, 128, 0}, Case{MU_CMD_CASTOUT, 128, 1}, Case{MU_CMD_WR_FLUSH, 8, 1},
                        Case{MU_CMD_AMO_OP, 8, 1}, Case{8, 128, MU_KIND_NONE}, Case{31, 128, MU_KIND_NONE},
                        Case{40, 128, MU_KIND_NONE}})
    EXPECT_EQ(MU_request_kind(c, t.cmd, t.len), t.kind) << t.cmd << "/" << t.len;
}

TEST_F(MuCmdsTest, RmwOfAWholeBurstIsAWrite) {
  ASSERT_NE(Make({{"mu/implicit_rmw", "on"}, {"mu/max_cmds", "2"}, {"mu/rank_width", "16"}, {"mu/min_burst_length", "4"}}),
            nullptr);
  const MuConfig* c = MU_Models.models[0].config;
  // 16 * 4 = 64 bytes. The lengths below sit on this edge: 64 fills a burst and is a write, 63
  // does not and becomes a read-modify-write.
  ASSERT_EQ(c->burst_bytes, 64);
  EXPECT_EQ(MU_request_kind(c, MU_CMD_WR_FLUSH, 64), MU_KIND_WRITE);
  EXPECT_EQ(MU_request_kind(c, MU_CMD_WR_FLUSH, 63), MU_KIND_RMW);
  EXPECT_EQ(MU_request_kind(c, MU_CMD_AMO_OP, 8), MU_KIND_RMW);
  EXPECT_EQ(MU_request_kind(c, MU_CMD_DCLAIM, 128), MU_KIND_CMD);
}

// Two machines one after the other in one program: the first one's
// defaults (implicit_rmw off, max_cmds 0) turn AMOs into writes and claims
// into reads for its own controllers only.
TEST_F(MuCmdsTest, OneMachinesKindChangesDoNotReachTheNext) {
  ASSERT_NE(Make({{"mu/rank_width", "16"}, {"mu/min_burst_length", "4"}}), nullptr);
  EXPECT_EQ(MU_request_kind(MU_Models.models[0].config, MU_CMD_DCLAIM, 128), MU_KIND_READ);
  EXPECT_EQ(MU_request_kind(MU_Models.models[0].config, MU_CMD_AMO_OP, 8), MU_KIND_WRITE);
  Tcl_DeleteCommand(sim_.interp(), "m");
  Machine_Quit(machine_);
  // The first machine is gone, so its pointer must not be left for TearDown to quit a second time.
  machine_ = nullptr;
  ASSERT_NE(Make({{"mu/implicit_rmw", "on"}, {"mu/max_cmds", "2"}, {"mu/rank_width", "16"}, {"mu/min_burst_length", "4"}}),
            nullptr);
  // Fetched again from MU_Models, which now describes the second machine; the record used above
  // belonged to the first.
  const MuConfig* c = MU_Models.models[0].config;
  EXPECT_EQ(MU_request_kind(c, MU_CMD_DCLAIM, 128), MU_KIND_CMD);
  EXPECT_EQ(MU_request_kind(c, MU_CMD_DCLAIMZ, 128), MU_KIND_CMD);
  EXPECT_EQ(MU_request_kind(c, MU_CMD_AMO_OP, 8), MU_KIND_RMW);
  EXPECT_EQ(MU_request_kind(c, MU_CMD_WR_FLUSH, 8), MU_KIND_RMW);
}

TEST_F(MuCmdsTest, ControllersRegisterOnTheirChipsBus) {
  ASSERT_NE(Make({{"chips", "2"}, {"chip/memory_controllers", "2"}, {"bus/mcs", "2"}}), nullptr);
  // Controllers are numbered across chips, two to a chip: k = 3 is on bus 1, in slot 1, under the
  // name "MemCtlr-3".
  for (int k = 0; k < 4; ++k) {
    const MuModel& mu = MU_Models.models[k];
    ASSERT_NE(mu.bus, nullptr) << k;
    EXPECT_EQ(mu.bus->id, k / 2) << k;
    const BusAgent& agent = mu.bus->agents[mu.agent_id];
    EXPECT_EQ(agent.owner, &mu) << k;
    EXPECT_EQ(std::string(agent.name), "MemCtlr-" + std::to_string(k));
    EXPECT_EQ(mu.cmd_port, &agent.cmd_port) << k;
    // Compares addresses, not contents: the agent found by agent_id and the bus's controller slot
    // must be one and the same object, so a change through either is seen by both.
    EXPECT_EQ(&agent, &mu.bus->mcs[k % 2]) << k;
  }
}

}  // namespace
