// The road of a request through a memory controller of a Caldrin machine:
// reads and writes sent by the chip's I/O controller over the real bus
// reach simulated memory and come back; the stage times of the trace lines
// follow the delays the configuration gives; admission, the scoreboard,
// conflicts, early starts and AMOs on hand-made bus transactions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/common/runtime/callback.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "cyclesim/bus/bus_ioc.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "cyclesim/memory/mu_dram.h"
#include "cyclesim/memory/mu_flow.h"
#include "cyclesim/memory/mu_model.h"
#include "cyclesim/memory/mu_stats.h"
#include "tests/support/message_capture.h"
#include "tests/unit/machines/machine_test_support.h"
#include "tests/support/sim_startup.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/vorn_chip.h"

namespace {

using Body = std::function<void()>;

// Rounds a time up to the next edge of a clock with period p; a time already on an edge stays.
// RoundUp(9, 4) is 12 and RoundUp(8, 4) is 8. Periods 0 and 1 return v, which also avoids a
// division by zero.
uint64_t RoundUp(uint64_t v, uint64_t p) { return p > 1 ? (v + p - 1) / p * p : v; }

// One stage line of the trace: its time and label.
struct Stage {
  uint64_t time;
  std::string label;
};

std::vector<Stage> Stages(const std::string& text) {
  // The label field is ten characters wide and padded with blanks, so DONE arrives with six of
  // them; they are cut off below so that labels compare equal. Text without this shape is skipped.
  static const std::regex line(R"(MU:\d+-\d+-\d+-\d+: <[^>]*> (\d+)t (.{10}) 0x)");
  std::vector<Stage> out;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    std::string label = (*it)[2].str();
    while (!label.empty() && label.back() == ' ') label.pop_back();
    out.push_back({std::stoull((*it)[1].str()), label});
  }
  return out;
}

std::vector<std::string> Labels(const std::vector<Stage>& stages) {
  std::vector<std::string> out;
  for (const Stage& s : stages) out.push_back(s.label);
  return out;
}

// Gives the first stage with the label. A missing one marks the test as failed but returns 0, so
// the caller goes on with a meaningless time unless it has checked the labels first.
uint64_t TimeOf(const std::vector<Stage>& stages, const std::string& label) {
  for (const Stage& s : stages)
    if (s.label == label) return s.time;
  ADD_FAILURE() << "no " << label;
  return 0;
}

// A bus transaction made by hand: its bus part with one response slot per
// agent and a block of data; it never goes on the bus.
struct HandTrans {
  // parts has bus->id + 1 entries so that parts[bus->id] exists. The transaction holds raw
  // pointers into the vectors, and the controller keeps the address of t, so an object in use must
  // stay in place and not be copied. Both winner fields start at -1, no winner yet.
  HandTrans(BusModel* bus, uint16_t cmd, uint64_t pa, uint16_t length, uint32_t flags = 0)
      : resp(bus->n_agents, BUS_RESP_NULL), parts(bus->id + 1u), data(128, 0) {
    parts[bus->id].resp = resp.data();
    parts[bus->id].winner = -1;
    t.parts = parts.data();
    t.data = data.data();
    t.pa = pa;
    t.length = length;
    t.cmd = cmd;
    t.flags = flags;
    t.bus = bus;
    t.win_bus = -1;
    t.refs = 1;
    t.src = 0;
  }
  uint32_t Answer(const MuModel* mu) const { return resp[mu->agent_id]; }
  // The combined response names `agent` of this bus the winner.
  void Win(const BusModel* bus, uint16_t agent) {
    // Both fields are needed: win_bus says which bus, the part's winner which agent on it. Naming
    // the controller lets its request go ahead; naming another agent squashes an early read.
    t.win_bus = static_cast<int16_t>(bus->id);
    parts[bus->id].winner = static_cast<int16_t>(agent);
  }

  std::vector<uint32_t> resp;
  std::vector<BusTransPart> parts;
  std::vector<uint8_t> data;
  BusTrans t{};
};

class MuFlowTest : public ::testing::Test {
 public:
  void TearDown() override {
    // This also runs after a failed ASSERT that left a case half way, so the global trace level
    // and the machine are cleared up here. machine_ is null when the test has quit it already.
    DebugFlag_Level[DEBUG_MU] = 0;
    if (machine_) Machine_Quit(machine_);
  }

  GenericMachine* Make(pell_test::Keys keys) {
    // A crossbar: each transfer is one hop, whatever the ring positions.
    const pell_test::Keys base = {{"dram/type", "DDR2"},      {"mu/channels_per_mc", "1"}, {"mu/ports_per_array", "1"},
                                  {"mu/ranks_per_port", "1"}, {"mu/banks_per_rank", "4"},  {"bus/type", "x-bar"}};
    keys.insert(keys.begin(), base.begin(), base.end());
    machine_ = sim_.machine("m", keys);
    if (!machine_) return nullptr;
    // These pointers belong to the machine just made and are stale after Machine_Quit; each Make
    // sets them again. mu_ is the first controller, the one the tests look at.
    mu_ = &MU_Models.models[0];
    bus_ = mu_->bus;
    ioc_ = machine_->mcms[0]->chip->ioc;
    return machine_;
  }

  uint64_t Address(uint64_t offset) const { return machine_->memory_start + offset; }
  uint8_t* Memory(uint64_t offset) const {
    return reinterpret_cast<uint8_t*>(MEM_PA_TO_SIM_MEMORY(machine_, Address(offset)));
  }

  // Runs `body` in a job of the machine, and the simulation until every
  // unit is idle again.
  void Run(Body body, uint64_t ticks = 20000000) {
    // stop and span are static because the watchdog's lambda captures nothing, and body_ is a
    // member because the requester job receives just this. A body may capture the caller's locals
    // by reference, since Run waits for tsim_run to return.
    static volatile uint32_t stop;
    static uint64_t span;
    stop = 0;
    span = ticks;
    body_ = std::move(body);
    job_new(machine_->sim, "requester", nullptr, [](void* self) { static_cast<MuFlowTest*>(self)->body_(); }, this);
    job_new(machine_->sim, "watchdog", nullptr, [](void*) {
      current_delay_ticks(span);
      stop = 1;
    }, nullptr);
    tsim_run(machine_->sim, &stop);
  }
  // Time moves on from 0, which marks a released request.
  void Advance() { Run([] {}, 1000); }

  // One I/O-controller transfer, in the requester's job.
  int Transfer(bool write, uint64_t offset, uint8_t* bytes, uint32_t length) {
    return Bus_ioc_transfer(ioc_, write ? 1 : 0, Address(offset), bytes, length);
  }

  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
  MuModel* mu_ = nullptr;
  BusModel* bus_ = nullptr;
  vorn_io_controller* ioc_ = nullptr;
  Body body_;
};

// One write and then one read go through a fresh machine for each case: whole blocks, and pieces
// of 8 and 4 bytes. The counts in use must be back at zero afterwards, or a record or slot would
// be lost with each transfer.
TEST_F(MuFlowTest, TransfersOverTheBusReachMemoryAndComeBack) {
  struct Case {
    uint64_t offset;
    uint32_t length;
  };
  for (const Case& c : {Case{0x10000, 128}, Case{0x20080, 128}, Case{0x30010, 8}, Case{0x40004, 4}}) {
    SCOPED_TRACE(c.offset);
    ASSERT_NE(Make({}), nullptr);
    ASSERT_NE(mu_->bus, nullptr);
    ASSERT_EQ(ioc_->on_bus, 1);
    std::vector<uint8_t> out(c.length), in(c.length, 0);
    // 7 is odd, so the byte pattern does not repeat within 128 bytes and a shifted or swapped byte
    // would show.
    for (uint32_t k = 0; k < c.length; ++k) out[k] = static_cast<uint8_t>(0x31 + 7 * k);
    // A neighbour the transfer must leave alone.
    Memory(c.offset)[c.length] = 0x5A;
    int wrote = 0, read = 0;
    // Both transfers run in one job, so the read begins after the write call has returned and has
    // to see its data.
    Run([&] {
      wrote = Transfer(true, c.offset, out.data(), c.length);
      read = Transfer(false, c.offset, in.data(), c.length);
    });
    EXPECT_EQ(wrote, 1);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(std::memcmp(Memory(c.offset), out.data(), c.length), 0);
    EXPECT_EQ(Memory(c.offset)[c.length], 0x5A);
    EXPECT_EQ(in, out);
    EXPECT_EQ(mu_->stats.dram_writes, 1u);
    EXPECT_EQ(mu_->stats.dram_reads, 1u);
    // Everything was given back.
    EXPECT_EQ(mu_->count, 0);
    EXPECT_EQ(mu_->inflight_head, nullptr);
    EXPECT_EQ(mu_->outb_used, 0u);
    EXPECT_EQ(Bus_outstanding_count(bus_), 0u);
    pell_test::MessageCapture capture(pell_test::MessageCapture::Form::Console);
    MU_stats_print(machine_, 0, 0);
    const std::string report = capture.text();
    for (const char* want : {R"(Bus-Reads\s+1\n)", R"(Bus-Writes\s+1\n)", R"(dram_read_requests\s+1\n)",
                             R"(dram_write_requests\s+1\n)"})
      EXPECT_TRUE(std::regex_search(report, std::regex(want))) << want << "\n" << report;
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// Each stage's time from the one before it, by the delays of the
// configuration (in ticks of their own clocks) and the rounding rules.
TEST_F(MuFlowTest, StageTimesFollowTheConfiguredDelays) {
  const pell_test::Keys delays = {{"mu/enqueue_cycles", "3"},  {"mu/cl_to_rq_delay", "2"},  {"mu/chip2ob_cycles", "5"},
                                  {"mu/ob2bus_cycles", "3"},   {"mu/dram2chip_cycles", "4"}, {"mu/wb_release_delay", "6"},
                                  {"mu/trailing_cycles", "1"}};
  for (const char* frequency : {"1/4", "1/2", "1/3"}) {
    SCOPED_TRACE(frequency);
    pell_test::Keys keys = delays;
    keys.push_back({"mu/frequency", frequency});
    ASSERT_NE(Make(keys), nullptr);
    const MuConfig* c = mu_->config;
    const uint64_t mu_p = c->mu_period ? c->mu_period : 1;
    const uint64_t bus_p = c->bus_domain && c->bus_domain->scale ? c->bus_domain->scale : 1;
    std::vector<uint8_t> bytes(128, 0x11);
    pell_test::MessageCapture capture(pell_test::MessageCapture::Form::Console);
    DebugFlag_Level[DEBUG_MU] = 1;
    Run([&] { Transfer(true, 0x8000, bytes.data(), 128); });
    const std::vector<Stage> w = Stages(capture.plain());
    // The write's lines are parsed before the text is cleared, so TimeOf cannot pick up a stage of
    // the write when it looks for one of the read.
    capture.clear();
    Run([&] { Transfer(false, 0x9000, bytes.data(), 128); });
    const std::vector<Stage> r = Stages(capture.plain());
    DebugFlag_Level[DEBUG_MU] = 0;

    EXPECT_EQ(Labels(w), (std::vector<std::string>{"START", "CRESP-FIFO", "WRITEQ-IN", "SEQUENCER", "CMD-OUT",
                                                   "DIMM-IN", "DIMM-OUT", "CHIP-IN", "DONE"}));
    EXPECT_EQ(Labels(r), (std::vector<std::string>{"START", "CRESP-FIFO", "READQ-IN", "SEQUENCER", "CMD-OUT",
                                                   "DIMM-IN", "DIMM-OUT", "CHIP-IN", "OUTB-IN", "OUTB-OUT",
                                                   "DONE"}));
    // With a label missing, TimeOf would give 0 and the sums below would mean nothing. The early
    // return leaves machine_ set, and TearDown quits it.
    if (HasFailure()) return;
    // A write: its data comes after its combined response.
    const uint64_t w_start = RoundUp(TimeOf(w, "START") + c->enqueue_cycles, mu_p);
    // The bound is one-sided: the write enters its queue once its data is there too, and that
    // arrival depends on the bus.
    EXPECT_GE(TimeOf(w, "WRITEQ-IN"), w_start + c->trailing_cycles + c->cl_to_rq_delay);
    const uint64_t w_done = RoundUp(TimeOf(w, "DIMM-OUT") + c->wb_release_delay, mu_p);
    EXPECT_EQ(TimeOf(w, "CHIP-IN"), w_done);
    EXPECT_EQ(TimeOf(w, "DONE"), w_done);
    // A read.
    EXPECT_EQ(TimeOf(r, "READQ-IN"), RoundUp(TimeOf(r, "START") + c->enqueue_cycles, mu_p) + c->cl_to_rq_delay);
    // back lies on an edge of the controller's clock. With mu_p 4, a DIMM-OUT of 201 plus 16 for
    // dram2chip_cycles and a beat of 2 is 219, which rounds to 220; chip2ob_cycles is added after
    // that rounding.
    const uint64_t back = RoundUp(TimeOf(r, "DIMM-OUT") + c->dram2chip_cycles + c->beat_time, mu_p);
    EXPECT_EQ(TimeOf(r, "CHIP-IN"), back);
    EXPECT_EQ(TimeOf(r, "OUTB-IN"), back + c->chip2ob_cycles);
    // Leaving the out buffer goes by the bus clock: the time is first rounded to a bus edge and
    // ob2bus_cycles is then added. With a bus period of 4, 233 becomes 236 before the delay.
    EXPECT_EQ(TimeOf(r, "OUTB-OUT"), RoundUp(back + c->chip2ob_cycles, bus_p) + c->ob2bus_cycles);
    EXPECT_GT(TimeOf(r, "DONE"), TimeOf(r, "OUTB-OUT"));
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// The steps of a case build on each other: an admitted request stays, as no combined response is
// sent, and the next one is judged against it. With 128-byte blocks 0x100 and 0x140 are both in
// block 2, hence the retry, while 0x200 is in block 4.
TEST_F(MuFlowTest, AdmissionAndTheScoreboard) {
  struct Step {
    uint16_t cmd;
    uint64_t offset;
    uint32_t answer;
  };
  struct Case {
    const char* what;
    pell_test::Keys keys;
    std::vector<Step> steps;
  };
  const uint16_t R = BUS_CMD_READ, W = BUS_CMD_WR_KILL;
  const uint32_t ACK = BUS_RESP_ACK, RETRY = BUS_RESP_RESRETRY, NUL = BUS_RESP_NULL;
  const std::vector<Case> cases = {
      {"a second read of an admitted block", {{"mu/mem_is_lcp", "on"}}, {{R, 0x100, ACK}, {R, 0x140, RETRY}, {R, 0x200, ACK}}},
      {"write_retry_read on: one write joins, a second does not",
       {{"mu/mem_is_lcp", "on"}, {"mu/write_retry_read", "on"}},
       {{R, 0x100, ACK}, {W, 0x100, ACK}, {W, 0x100, RETRY}}},
      {"write_retry_read off: a write to a held block waits, others pass",
       {{"mu/mem_is_lcp", "on"}, {"mu/write_retry_read", "off"}},
       {{R, 0x100, ACK}, {W, 0x100, RETRY}, {W, 0x300, ACK}, {W, 0x300, ACK}}},
      {"a kind with limit 0", {{"mu/max_reads", "0"}}, {{R, 0x100, RETRY}, {W, 0x100, ACK}}},
      {"a full command list", {{"mu/max_requests", "2"}}, {{R, 0x100, ACK}, {W, 0x200, ACK}, {R, 0x300, RETRY}}},
      {"not for memory", {}, {{BUS_CMD_SYNC, 0x100, NUL}, {BUS_CMD_KILL, 0x100, NUL}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Make(c.keys), nullptr);
    // Each transaction is allocated by itself, because the controller keeps its address and a
    // growing vector of values would move it. They live until after Machine_Quit.
    std::vector<std::unique_ptr<HandTrans>> made;
    for (const Step& s : c.steps) {
      made.push_back(std::make_unique<HandTrans>(bus_, s.cmd, Address(s.offset), 128));
      MU_process_snoop(mu_, &made.back()->t);
      EXPECT_EQ(made.back()->Answer(mu_), s.answer) << std::hex << s.offset;
    }
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// A device address beyond every memory region is never the controller's,
// even where its low bits fall inside the controller's range.
TEST_F(MuFlowTest, AnAddressBeyondEveryMemoryRegionIsNotClaimed) {
  ASSERT_NE(Make({}), nullptr);
  const GenericMachine* m = machine_;
  ASSERT_LT(m->region_shift, 64u);
  // The first address after the last region. The shift is asserted below 64 beforehand, since a
  // wider one is undefined. Joining it to a memory address keeps the low bits, so a controller
  // that looked at those alone would answer both reads.
  const uint64_t beyond = static_cast<uint64_t>(m->memory_regions) << m->region_shift;
  HandTrans inside(bus_, BUS_CMD_READ, Address(0x100), 128), device(bus_, BUS_CMD_READ, beyond | Address(0x100), 128);
  MU_process_snoop(mu_, &inside.t);
  MU_process_snoop(mu_, &device.t);
  EXPECT_EQ(inside.Answer(mu_), BUS_RESP_ACK);
  EXPECT_EQ(device.Answer(mu_), BUS_RESP_NULL);
  // The bus's direct path with ac off reaches the controller here.
  EXPECT_EQ(bus_->agents[mu_->agent_id].direct, &MU_direct_request);
}

// Rejections are counted for the block and not for the transaction: second is turned away three
// times, and first, which holds the block, gets the priority bit of value 2 when its combined
// response is handled.
TEST_F(MuFlowTest, RejectedAttemptsRaiseTheBlocksNextPriority) {
  ASSERT_NE(Make({{"mu/mem_is_lcp", "on"}}), nullptr);
  Advance();
  HandTrans first(bus_, BUS_CMD_READ, Address(0x400), 128), second(bus_, BUS_CMD_READ, Address(0x400), 128);
  MU_process_snoop(mu_, &first.t);
  for (int k = 0; k < 3; ++k) {
    MU_process_snoop(mu_, &second.t);
    EXPECT_EQ(second.Answer(mu_), BUS_RESP_RESRETRY);
  }
  const uint64_t key = MU_local_address(mu_->config, Address(0x400)) >> 7;
  EXPECT_EQ(MU_hash_count(mu_, key), 3u);
  first.Win(bus_, static_cast<uint16_t>(mu_->agent_id));
  MU_process_cresp(mu_, &first.t);
  ASSERT_NE(mu_->inflight_head, nullptr);
  EXPECT_EQ(mu_->inflight_head->pri & 2, 2);
  // Without rejections the bit stays clear.
  HandTrans other(bus_, BUS_CMD_READ, Address(0x800), 128);
  MU_process_snoop(mu_, &other.t);
  other.Win(bus_, static_cast<uint16_t>(mu_->agent_id));
  MU_process_cresp(mu_, &other.t);
  EXPECT_EQ(mu_->inflight_head->pri & 2, 0);
}

// The older request covers 0x1000 to 0x107F. The 8 bytes at 0x1008 fall inside it, while 0x1080 is
// just past it. Two reads of the same bytes need no order between them, so they carry no conflict.
TEST_F(MuFlowTest, OverlappingWritesCarryConflictsAndReadsDoNot) {
  struct Case {
    uint16_t older, younger;
    uint64_t younger_offset;
    uint16_t younger_length;
    bool conflict;
  };
  const Case cases[] = {
      {BUS_CMD_WR_KILL, BUS_CMD_WR_KILL, 0x1008, 8, true},
      {BUS_CMD_WR_KILL, BUS_CMD_READ, 0x1000, 128, true},
      {BUS_CMD_READ, BUS_CMD_READ, 0x1000, 128, false},
      {BUS_CMD_WR_KILL, BUS_CMD_WR_KILL, 0x1080, 128, false},  // the next block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.older) + "/" + std::to_string(c.younger) + "@" + std::to_string(c.younger_offset));
    ASSERT_NE(Make({}), nullptr);
    Advance();
    HandTrans a(bus_, c.older, Address(0x1000), 128), b(bus_, c.younger, Address(c.younger_offset), c.younger_length);
    // a goes through snoop and combined response before b starts, which makes it the older one.
    // The newest record is at the head of the in-flight list, so the head is b and its next is a.
    for (HandTrans* h : {&a, &b}) {
      MU_process_snoop(mu_, &h->t);
      ASSERT_EQ(h->Answer(mu_), BUS_RESP_ACK);
      h->Win(bus_, static_cast<uint16_t>(mu_->agent_id));
      MU_process_cresp(mu_, &h->t);
    }
    MuTrans* young = mu_->inflight_head;
    ASSERT_NE(young, nullptr);
    ASSERT_NE(young->next, nullptr);
    if (c.conflict) {
      ASSERT_NE(young->cnflct_head, nullptr);
      EXPECT_EQ(young->cnflct_head->older, young->next);
      EXPECT_EQ(young->cnflct_head->next, nullptr);
      EXPECT_EQ(mu_->stats.addr_conflicts, 1u);
    } else {
      EXPECT_EQ(young->cnflct_head, nullptr);
      EXPECT_EQ(mu_->stats.addr_conflicts, 0u);
    }
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// With always, each read enters the reflect FIFO at its snoop, before its combined response. When
// another agent wins, the read at the head counts as wasted, while the one behind it can still be
// withdrawn at no cost.
TEST_F(MuFlowTest, EarlyStartsAndTheirSquash) {
  struct Case {
    const char* policy;
    int squashed;  // which of two reads another agent wins (-1: none)
    uint32_t reflected;
    uint64_t wasted;
  };
  const Case cases[] = {
      {"never", -1, 0, 0},
      {"always", -1, 2, 0},
      {"always", 0, 2, 1},  // at the head of the reflect FIFO
      {"always", 1, 2, 0},  // behind it: taken out at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.policy) + " " + std::to_string(c.squashed));
    ASSERT_NE(Make({{"mu/read_early_start", c.policy}}), nullptr);
    Advance();
    HandTrans a(bus_, BUS_CMD_READ, Address(0x2000), 128), b(bus_, BUS_CMD_READ, Address(0x3000), 128);
    MU_process_snoop(mu_, &a.t);
    MU_process_snoop(mu_, &b.t);
    EXPECT_EQ(mu_->reflect_count, c.reflected);
    EXPECT_EQ(mu_->stats.early_starts, c.reflected);
    if (c.squashed >= 0) {
      HandTrans& lost = c.squashed == 0 ? a : b;
      lost.Win(bus_, static_cast<uint16_t>(ioc_->bus_agent));
      MU_process_cresp(mu_, &lost.t);
      EXPECT_EQ(mu_->stats.early_unneeded, 1u);
      EXPECT_EQ(mu_->stats.early_wasted, c.wasted);
      // Run until the squashed read is given back; the other stays.
      Run([] {}, 200000);
      // The read that was not squashed has had no combined response, so it stays in flight and is
      // the one record left.
      EXPECT_EQ(mu_->count, 1);
      ASSERT_NE(mu_->inflight_head, nullptr);
      EXPECT_EQ(mu_->inflight_head->next, nullptr);
      EXPECT_EQ(mu_->inflight_head->bus_trans, c.squashed == 0 ? &b.t : &a.t);
    } else {
      EXPECT_EQ(mu_->count, 2);
    }
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// No combined response comes here, so the data returns to a request that may not answer yet. With
// no_read_reissue on, the record keeps its data (rd is 1) after a single DRAM read; with it off,
// the read goes round again each time.
TEST_F(MuFlowTest, ReadBackBeforeItsCombinedResponseIsReadAgainOrHeld) {
  for (const char* hold : {"off", "on"}) {
    SCOPED_TRACE(hold);
    ASSERT_NE(Make({{"mu/read_early_start", "always"}, {"mu/no_read_reissue", hold}, {"mu/mc_specq_size", "4"}}),
              nullptr);
    Advance();
    HandTrans a(bus_, BUS_CMD_READ, Address(0x5000), 128);
    MU_process_snoop(mu_, &a.t);
    ASSERT_NE(mu_->inflight_head, nullptr);
    Run([] {}, 200000);
    const bool held = std::string(hold) == "on";
    if (held) {
      EXPECT_EQ(mu_->stats.not_ready_retries, 0u);
      EXPECT_EQ(mu_->stats.dram_reads, 1u);
      EXPECT_EQ(mu_->inflight_head->rd, 1);
    } else {
      EXPECT_GT(mu_->stats.not_ready_retries, 0u);
      // Each return read it again; the last may still be on its way.
      EXPECT_GE(mu_->stats.dram_reads, mu_->stats.not_ready_retries);
      // After 5 returns there are 5 or 6 reads, depending on whether the last repeat has already
      // gone out.
      EXPECT_LE(mu_->stats.dram_reads, mu_->stats.not_ready_retries + 1);
    }
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// Calls the operation on a record by itself, without bus traffic or DRAM. The request's 16 bytes
// hold operation, element size and operand at offsets 0, 4 and 8. Elements are big-endian, so 00
// 00 00 00 FF FF FF FF plus 1 carries into the fourth byte.
TEST_F(MuFlowTest, AmoOperations) {
  struct Case {
    const char* what;
    uint32_t op, size;
    uint64_t operand;
    std::vector<uint8_t> element;  // memory before
    std::vector<uint8_t> after;
    const char* warning;  // nullptr: none
  };
  const std::vector<Case> cases = {
      {"sxor of 4 bytes", 0, 4, 0xFF00FF00, {0x12, 0x34, 0x56, 0x78}, {0xED, 0x34, 0xA9, 0x78}, nullptr},
      {"sadd of 2 bytes", 1, 2, 0x0102, {0x10, 0x20}, {0x11, 0x22}, nullptr},
      {"sadd wraps at 1 byte", 1, 1, 0x1FF, {0x05}, {0x04}, nullptr},
      {"sadd of 8 bytes carries", 1, 8, 1, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 1, 0, 0, 0, 0}, nullptr},
      {"size 3", 0, 3, 1, {1, 2, 3}, {1, 2, 3}, "1: AMO_do_sxor: invalid element size (3)"},
      {"size 16", 1, 16, 1, {1, 2, 3}, {1, 2, 3}, "2: AMO_do_sadd: invalid element size (16)"},
      {"operation 2", 2, 4, 1, {1, 2, 3, 4}, {1, 2, 3, 4}, "Unsupported AMO operation: 2"},
  };
  ASSERT_NE(Make({}), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The data lies directly behind the record, where MU_do_amo finds it: the call gets just the
    // address of t, and the result is read from data.
    struct {
      MuTrans t;
      uint8_t data[128];
    } record{};
    HandTrans bt(bus_, BUS_CMD_AMO_OP, Address(0x6000), 16);
    guest::st32(bt.data.data(), c.op);
    guest::st32(bt.data.data() + 4, c.size);
    // The operand is written as 8 bytes whatever the size, and smaller elements use its low bytes:
    // 0x1FF at size 1 counts as 0xFF, and 0x05 + 0xFF leaves 0x04.
    guest::st64(bt.data.data() + 8, c.operand);
    record.t.bus_trans = &bt.t;
    record.t.len = 16;
    record.t.amo = 1;
    std::memcpy(record.data, c.element.data(), c.element.size());
    pell_test::MessageCapture capture;
    MU_do_amo(mu_, &record.t);
    EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + c.after.size()), c.after);
    if (c.warning) {
      EXPECT_TRUE(capture.contains(c.warning)) << capture.text();
      EXPECT_EQ(record.t.len, 16);  // the transaction keeps its length
      EXPECT_NE(record.t.amo, 1);   // and its write part writes nothing
    } else {
      EXPECT_EQ(record.t.len, c.size);
      EXPECT_TRUE(capture.warnings().empty()) << capture.text();
    }
  }
}

// The whole trip over the bus. At size 4 the big-endian element is 40, and adding 2 makes byte 3
// equal 42 while the twelve 9s behind it must stay. At size 3 the request still runs to its end
// and gives its slots back, but memory keeps its bytes.
TEST_F(MuFlowTest, AmoThroughTheBusChangesTheElementOnly) {
  for (uint32_t size : {4u, 3u}) {
    SCOPED_TRACE(size);
    // A burst of 64 bytes makes the 16-byte AMO a read-modify-write.
    ASSERT_NE(Make({{"mu/implicit_rmw", "on"}, {"mu/rank_width", "16"}, {"mu/min_burst_length", "4"}}), nullptr);
    ASSERT_EQ(MU_request_kind(mu_->config, BUS_CMD_AMO_OP, 16), MU_KIND_RMW);
    uint8_t* m = Memory(0x7000);
    const uint8_t before[16] = {0, 0, 0, 40, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    std::memcpy(m, before, 16);
    pell_test::MessageCapture capture;
    Run([&] {
      BusTrans* t = Bus_trans_new(bus_, BUS_CMD_AMO_OP, Address(0x7000), 16, 0, static_cast<uint16_t>(ioc_->bus_agent),
                                  0, tsim_current_job(), ioc_);
      guest::st32(t->data, 1);
      guest::st32(t->data + 4, size);
      guest::st64(t->data + 8, 2);
      // The call is repeated until it reports success, as an attempt can be turned away. The
      // release after it gives up the requester's hold, and the bus must have nothing outstanding
      // afterwards.
      while (!ioc_start_bus_trans(ioc_, t)) {
      }
      Bus_trans_release(t);
    });
    std::vector<uint8_t> want(before, before + 16);
    if (size == 4) want[3] = 42;
    EXPECT_EQ(std::vector<uint8_t>(m, m + 16), want);
    EXPECT_EQ(mu_->count, 0);
    EXPECT_EQ(mu_->outb_used, 0u);
    EXPECT_EQ(Bus_outstanding_count(bus_), 0u);
    if (size == 3) {
      EXPECT_TRUE(capture.contains("2: AMO_do_sadd: invalid element size (3)")) << capture.text();
    }
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// Index 0 of the dummy statistics is the read side, index 1 the write side. There is one transfer
// of each kind, so the recorded dram time equals the configured delay exactly.
TEST_F(MuFlowTest, DummyModelServesAfterItsDelays) {
  ASSERT_NE(Make({{"mu/dummy", "on"}, {"mu/dummy_rd_delay", "40"}, {"mu/dummy_wr_delay", "20"}}), nullptr);
  std::vector<uint8_t> out(128), in(128, 0);
  for (uint32_t k = 0; k < 128; ++k) out[k] = static_cast<uint8_t>(k ^ 0x5C);
  Run([&] {
    Transfer(true, 0xA000, out.data(), 128);
    Transfer(false, 0xA000, in.data(), 128);
  });
  EXPECT_EQ(std::memcmp(Memory(0xA000), out.data(), 128), 0);
  EXPECT_EQ(in, out);
  EXPECT_EQ(mu_->stats.dummy[0].count, 1u);
  EXPECT_EQ(mu_->stats.dummy[1].count, 1u);
  EXPECT_EQ(mu_->stats.dummy[0].dram, mu_->config->dummy_rd_delay);
  EXPECT_EQ(mu_->stats.dummy[1].dram, mu_->config->dummy_wr_delay);
  EXPECT_EQ(mu_->inflight_head, nullptr);
  EXPECT_EQ(Bus_outstanding_count(bus_), 0u);
  // An AMO only warns, and memory keeps its bytes.
  pell_test::MessageCapture capture;
  Run([&] {
    BusTrans* t = Bus_trans_new(bus_, BUS_CMD_AMO_OP, Address(0xA000), 16, 0, static_cast<uint16_t>(ioc_->bus_agent),
                                0, tsim_current_job(), ioc_);
    guest::st32(t->data, 0);
    guest::st32(t->data + 4, 4);
    // An exclusive or with ones would flip the first four bytes, so unchanged memory shows that
    // the operation was not carried out.
    guest::st64(t->data + 8, ~0ull);
    while (!ioc_start_bus_trans(ioc_, t)) {
    }
    Bus_trans_release(t);
  });
  EXPECT_TRUE(capture.contains("MU receives AMO ops in dummy mode.")) << capture.text();
  EXPECT_EQ(std::memcmp(Memory(0xA000), out.data(), 128), 0);
  EXPECT_EQ(Bus_outstanding_count(bus_), 0u);
}

// A marked block is turned away on the direct path with mode 2 and takes no record. An unmarked
// one is admitted at once and is ready without a combined response. Marks go by block: setting
// 0x100 leaves 0x180 unmarked.
TEST_F(MuFlowTest, DirectoryMarksAndDirectRequests) {
  ASSERT_NE(Make({{"chips", "2"}, {"mu/has_directory", "on"}}), nullptr);
  Advance();
  ASSERT_NE(mu_->directory, nullptr);
  HandTrans marked(bus_, BUS_CMD_READ, Address(0x100), 128), plain(bus_, BUS_CMD_READ, Address(0x900), 128);
  MU_dir_set(mu_, Address(0x100), 1);
  EXPECT_EQ(MU_dir_test(mu_, Address(0x100)), 1u);
  EXPECT_EQ(MU_dir_test(mu_, Address(0x180)), 0u);
  EXPECT_EQ(MU_direct_request(mu_, &marked.t), BUS_RESP_RESRETRY);
  EXPECT_EQ(marked.t.mode, 2);
  EXPECT_EQ(mu_->count, 0);
  EXPECT_EQ(MU_direct_request(mu_, &plain.t), BUS_RESP_ACK);
  EXPECT_EQ(plain.t.mode, 0);
  EXPECT_EQ(mu_->count, 1);
  ASSERT_NE(mu_->inflight_head, nullptr);
  EXPECT_EQ(mu_->inflight_head->bus_trans, &plain.t);
  EXPECT_EQ(mu_->inflight_head->ready, 1);
}

TEST_F(MuFlowTest, FullOutBuffersSendTheReadRoundAgain) {
  ASSERT_NE(Make({}), nullptr);
  std::vector<uint8_t> in(128, 0);
  const uint64_t offset = 0xC000;
  for (uint32_t k = 0; k < 128; ++k) Memory(offset)[k] = static_cast<uint8_t>(0xC0 ^ k);
  // Every slot is taken until another job gives them back.
  mu_->outb_used = mu_->outb_capacity;
  static MuModel* mu;
  mu = mu_;
  job_new(machine_->sim, "freer", nullptr, [](void*) {
    current_delay_ticks(20000);
    // The count can be set to 0 outright because the slots were taken by hand; no read can hold
    // one while the buffers are full.
    mu->outb_used = 0;
  }, nullptr);
  int read = 0;
  Run([&] { read = Transfer(false, offset, in.data(), 128); });
  EXPECT_EQ(read, 1);
  EXPECT_EQ(std::memcmp(in.data(), Memory(offset), 128), 0);
  EXPECT_GT(mu_->stats.outb_full_retries, 0u);
  // Each time the read comes back to full buffers it goes to DRAM again, so there is one read more
  // than there were retries.
  EXPECT_EQ(mu_->stats.dram_reads, mu_->stats.outb_full_retries + 1);
  EXPECT_EQ(mu_->outb_used, 0u);
  EXPECT_EQ(mu_->count, 0);
}

// Every admitted write may wait in the write-release ring at once.
TEST_F(MuFlowTest, WriteReleaseRingHoldsEveryAdmittedWrite) {
  ASSERT_NE(Make({{"mu/max_requests", "64"}, {"mu/max_writes", "64"}, {"mu/sn_ack_wr_delay", "10"}}), nullptr);
  Advance();
  ASSERT_NE(mu_->config->sn_ack_wr_delay, 0u);
  struct Record {
    MuTrans t;
    uint8_t data[128];
  };
  // The vector gets its full size at once, so the record addresses handed to the controller do not
  // move. The records must outlive the run below, in which the ring lets them go.
  std::vector<Record> writes(64);
  MemPort* port = mu_->channels[0].arrays[0].ranks[0].port;
  // The count is set by hand since these writes were not admitted through a snoop. Each release
  // takes one off, so 64 of them must end at exactly 0.
  mu_->kind_count[MU_KIND_WRITE] = 64;
  const uint64_t now = tsim_now(machine_->sim);
  for (Record& r : writes) {
    r.t.kind = MU_KIND_WRITE;
    r.t.cmd = 1;
    r.t.src = MU_SRC_BUS;
    r.t.iq = 1;
    r.t.port = port;
    // The same now is used for all 64, so none falls due while the others are added and the ring
    // has to hold them together. iq is cleared at once, before the delay has passed.
    MU_write_release(mu_, &r.t, now);
    EXPECT_EQ(r.t.iq, 0);
  }
  // Held until their delay has passed, then given back.
  EXPECT_EQ(mu_->kind_count[MU_KIND_WRITE], 64);
  Run([] {}, 100000);
  EXPECT_EQ(mu_->kind_count[MU_KIND_WRITE], 0);
}

// Two requesters need translations from the same table line at the same time. One fetches the
// line, the other joins that fetch instead of starting its own, and a later access finds the
// translation ready.
TEST_F(MuFlowTest, TranslationMissesOnALineBeingFetchedAreMerged) {
  ASSERT_NE(Make({{"mu/do_sw_xlate", "on"}}), nullptr);
  ASSERT_NE(mu_->xlate, nullptr);
  // Two pages whose entries share one 128-byte line of the table.
  const uint64_t first = 0x40000, second = 0x41000;
  ASSERT_EQ(Address(first) >> 19, Address(second) >> 19);
  for (uint32_t k = 0; k < 128; ++k) {
    Memory(first)[k] = static_cast<uint8_t>(k);
    Memory(second)[k] = static_cast<uint8_t>(~k);
  }
  std::vector<uint8_t> a(128, 0), b(128, 0), again(128, 0);
  pell_test::MessageCapture capture;
  DebugFlag_Level[DEBUG_MU_XLATE] = 1;
  static MuFlowTest* self;
  static uint8_t* b_bytes;
  self = this;
  b_bytes = b.data();
  // A second requester, at the same time as the first.
  job_new(machine_->sim, "second", nullptr, [](void*) { self->Transfer(false, 0x41000, b_bytes, 128); }, nullptr);
  Run([&] { Transfer(false, first, a.data(), 128); });
  Run([&] { Transfer(false, first, again.data(), 128); });
  DebugFlag_Level[DEBUG_MU_XLATE] = 0;
  EXPECT_EQ(std::memcmp(a.data(), Memory(first), 128), 0);
  EXPECT_EQ(std::memcmp(b.data(), Memory(second), 128), 0);
  EXPECT_EQ(again, a);
  std::vector<int> codes;
  // The last character of each debug line is a digit with the outcome: 1 for a miss, 2 for a
  // request merged into a fetch under way, 0 for a translation found.
  for (const std::string& line : capture.debug_texts("MU_XLATE")) codes.push_back(line.back() - '0');
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(mu_->stats.xlate_misses, 1u);
  EXPECT_EQ(mu_->stats.xlate_merges, 1u);
  EXPECT_EQ(mu_->xlate->count, 0u);
  EXPECT_EQ(mu_->count, 0);
}

// The controller reads DRAM for the injected prefetch but sends nothing back, so the data flag
// stays clear and no out-buffer slot stays taken. refs falls from 2 to 1: the controller drops its
// hold and leaves the requester's.
TEST_F(MuFlowTest, PrefetchInjectWithoutDataSendsNothing) {
  ASSERT_NE(Make({}), nullptr);
  Advance();
  HandTrans h(bus_, BUS_CMD_PREF_INJECT, Address(0xD000), 128, MU_BT_NO_DATA);
  h.t.refs = 2;  // the requester's hold and the controller's
  MU_process_snoop(mu_, &h.t);
  ASSERT_EQ(h.Answer(mu_), BUS_RESP_ACK);
  h.Win(bus_, static_cast<uint16_t>(mu_->agent_id));
  MU_process_cresp(mu_, &h.t);
  Run([] {}, 100000);
  EXPECT_EQ(mu_->stats.dram_reads, 1u);
  EXPECT_EQ(h.t.flags & MU_BT_DATA_SENT, 0u);
  EXPECT_EQ(h.t.refs, 1);
  EXPECT_EQ(mu_->count, 0);
  EXPECT_EQ(mu_->outb_used, 0u);
  EXPECT_EQ(mu_->inflight_head, nullptr);
}

// A read waits for the read-data bus, or with hub read buffers for the
// n-th previous read of its channel to drain: the done-ring slot n places
// before the tail, empty or past its block's last beat.
TEST_F(MuFlowTest, HubReadBuffersHoldAReadUntilAnEarlierOneDrains) {
  struct Slot {
    int before_tail;  // 1: the slot just before the tail
    uint64_t c;
  };
  struct Case {
    const char* what;
    uint16_t buffers;
    uint16_t tail;
    std::vector<Slot> ring;
    uint64_t bus_free;
    int64_t from;  // the arrival, from the time the rule gives
    bool ok;
  };
  // `from` counts from the read bus free time with no buffers, else from
  // c + rest-of-block time of the slot the rule names (from 0 when that
  // slot is empty, whatever the bus).
  const std::vector<Case> cases = {
      {"no buffers: before the bus is free", 0, 2, {{1, 50}, {2, 50}}, 500, -1, false},
      {"no buffers: when the bus is free", 0, 2, {{1, 50}, {2, 50}}, 500, 0, true},
      {"two: the second last still returns", 2, 2, {{2, 100}, {1, 300}}, 0, -1, false},
      {"two: the second last has drained its block", 2, 2, {{2, 100}, {1, 300}}, 0, 0, true},
      {"one: the last read counts", 1, 2, {{2, 100}, {1, 300}}, 0, -1, false},
      {"two: that slot is empty", 2, 2, {{1, 900}}, 1000, 0, true},
      {"three behind only two", 3, 2, {{2, 900}, {1, 900}}, 1000, 0, true},
      {"two: the slot wraps round the ring", 2, 1, {{2, 700}, {1, 800}}, 0, -1, false},
      {"two: wrapped, drained", 2, 1, {{2, 700}, {1, 800}}, 0, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_NE(Make({{"mu/hub_rd_buffers", std::to_string(k.buffers)}}), nullptr);
    const MuConfig* c = mu_->config;
    ASSERT_EQ(c->hub_rd_buffers, k.buffers);
    const uint64_t B = machine_->coherence_block_size ? machine_->coherence_block_size : 128;
    // The time of the beats after the first, at 16 bytes a beat: a 128-byte block gives (128 + 15)
    // / 16 - 1 = 7 beats.
    const uint64_t rest = c->beat_time * ((B + 15) / 16 - 1);
    ASSERT_GT(rest, 0u);
    MemChannel* ch = &mu_->channels[0];
    ASSERT_GE(ch->done_mask, 3u);
    std::vector<MuTrans> records(k.ring.size());
    ch->done_tail = k.tail;
    ch->rd_bus_free = k.bus_free;
    // Works out by the rule the time that from is counted from. With two buffers and c of 100 in
    // the named slot it is 100 + rest, so from -1 is one tick too early and from 0 just in time.
    uint64_t base = k.buffers ? 0 : k.bus_free;  // 0: the named slot is empty
    for (size_t i = 0; i < k.ring.size(); ++i) {
      records[i].c = k.ring[i].c;
      records[i].channel = ch;
      // The mask makes the index wrap: with tail 1, two places back is -1, which a mask of 3 turns
      // into slot 3.
      ch->done_ring[(k.tail - k.ring[i].before_tail) & ch->done_mask] = &records[i];
      if (k.buffers && k.ring[i].before_tail == k.buffers) base = k.ring[i].c + rest;
    }
    const uint64_t arrival = static_cast<uint64_t>(static_cast<int64_t>(base) + k.from);
    EXPECT_EQ(DRAM_read_return_ok(mu_, ch, arrival), k.ok) << arrival;
    // The ring points at records of this iteration, so it is emptied before the machine is quit
    // and the vector is destroyed.
    for (uint16_t i = 0; i <= ch->done_mask; ++i) ch->done_ring[i] = nullptr;
    ch->done_tail = ch->done_head = 0;
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// A read started early and won by another agent after it reached DRAM is
// let go when its access has finished: it never enters the out buffers and
// sends nothing.
TEST_F(MuFlowTest, SquashOfAReadAlreadyAtDram) {
  struct Case {
    const char* what;
    const char* hold;                        // no_read_reissue
    std::function<bool(const MuTrans*)> at;  // where the squash finds it
    int left;                                // records held right after it
  };
  const std::vector<Case> cases = {
      {"issued, its data not back", "off", [](const MuTrans* t) { return t->issued == 1 && t->rd == 0; }, 1},
      {"its data back and held", "on", [](const MuTrans* t) { return t->rd == 1; }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_NE(Make({{"mu/read_early_start", "always"}, {"mu/no_read_reissue", k.hold}, {"mu/mc_specq_size", "4"}}),
              nullptr);
    Advance();
    pell_test::MessageCapture capture(pell_test::MessageCapture::Form::Console);
    DebugFlag_Level[DEBUG_MU] = 1;
    HandTrans a(bus_, BUS_CMD_READ, Address(0xE000), 128);
    MU_process_snoop(mu_, &a.t);
    ASSERT_EQ(a.Answer(mu_), BUS_RESP_ACK);
    MuTrans* t = mu_->inflight_head;
    ASSERT_NE(t, nullptr);
    const uint64_t step = mu_->config->pin_period ? mu_->config->pin_period : 1;
    // Time moves one pin period at a time so that the wanted state is not jumped over. The bound
    // ends the search if it does not come, and the assert that follows then fails.
    for (int n = 0; n < 100000 && !k.at(t); ++n) Run([] {}, step);
    ASSERT_TRUE(k.at(t));
    EXPECT_EQ(mu_->stats.dram_reads, 1u);
    a.Win(bus_, static_cast<uint16_t>(ioc_->bus_agent));
    // t must not be read after this call: when the data is already back, the record is given up at
    // once (left is 0). When the access is still under way, the record stays until DRAM has
    // finished with it.
    MU_process_cresp(mu_, &a.t);
    EXPECT_EQ(mu_->stats.early_unneeded, 1u);
    EXPECT_EQ(mu_->stats.early_wasted, 1u);
    EXPECT_EQ(mu_->count, k.left);
    Run([] {}, 200000);
    DebugFlag_Level[DEBUG_MU] = 0;
    EXPECT_EQ(mu_->count, 0);
    EXPECT_EQ(mu_->inflight_head, nullptr);
    EXPECT_EQ(mu_->outb_used, 0u);
    // Still one read: the squashed request is not sent round again when its data comes back.
    EXPECT_EQ(mu_->stats.dram_reads, 1u);
    EXPECT_EQ(a.t.flags & MU_BT_DATA_SENT, 0u);
    EXPECT_EQ(a.t.refs, 1);
    const std::vector<std::string> labels = Labels(Stages(capture.plain()));
    // CMD-OUT proves that the read reached DRAM and was traced, so the missing OUTB-IN is a real
    // result and not an empty trace.
    EXPECT_NE(std::find(labels.begin(), labels.end(), "CMD-OUT"), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "OUTB-IN"), labels.end());
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// The names of a machine's time domains as its teardown leaves them, once
// the memory unit has had its say.
std::vector<std::string> Domains_at_teardown;
// The callback stays registered after its test, and this flag keeps it from recording the teardown
// of other machines.
bool Domains_watched = false;

void NoteDomainsAtTeardown(GenericMachine* machine, void*) {
  if (!Domains_watched) return;
  Domains_at_teardown.clear();
  for (const time_domain* d = machine->domains.head; d; d = d->next) Domains_at_teardown.push_back(d->name);
}

TEST_F(MuFlowTest, QuitUndeclaresTheControllersTimeDomains) {
  // The static initialiser registers the callback once, even if the test is repeated in one
  // process; the comma drops the call's own result and yields true.
  static const bool registered = (Callback_Register_Shutdown(1000, NoteDomainsAtTeardown, nullptr), true);
  ASSERT_TRUE(registered);
  const char* const ours[] = {"mu", "mu pin", "mu bus", "dram"};
  for (const char* chips : {"1", "2"}) {
    SCOPED_TRACE(chips);
    ASSERT_NE(Make({{"chips", chips}}), nullptr);
    for (const char* name : ours) EXPECT_NE(TimeDomain_FindByName(&machine_->domains.head, name), nullptr) << name;
    Domains_watched = true;
    Machine_Quit(machine_);
    machine_ = nullptr;
    Domains_watched = false;
    // The machine's own base domain is still there then.
    EXPECT_NE(std::find(Domains_at_teardown.begin(), Domains_at_teardown.end(), "base"), Domains_at_teardown.end());
    // These checks would also pass on an empty list; finding base above shows that the names were
    // really noted.
    for (const char* name : ours)
      EXPECT_EQ(std::find(Domains_at_teardown.begin(), Domains_at_teardown.end(), name), Domains_at_teardown.end())
          << name;
  }
}

// Directory elements made on first touch go with the controller.
TEST_F(MuFlowTest, QuitLeavesNoDirectoryRecord) {
  machine_test::Census census;
  ASSERT_NE(Make({{"chips", "2"}, {"mu/has_directory", "on"}}), nullptr);
  const MuDirTable* d = mu_->directory;
  ASSERT_NE(d, nullptr);
  const uint64_t pa = Address(0x100);
  // Another chain, and the same chain under another tag: three elements,
  // the third behind the first in its chain.
  const uint64_t next_chain = 1ull << (d->block_log2 + d->chain_shift);
  const uint64_t next_tag = 1ull << (d->block_log2 + d->tag_shift);
  // Four marks make three elements, because pa + 0x80 is the next block and shares the element of
  // pa.
  for (uint64_t at : {pa, pa + next_chain, pa + next_tag, pa + 0x80}) MU_dir_set(mu_, at, 1);
  EXPECT_EQ(MU_dir_test(mu_, pa + next_tag), 1u);
  EXPECT_EQ(census.live()["MuDirHashElm"], 3);
  Machine_Quit(machine_);
  machine_ = nullptr;
  auto live = census.live();
  for (const char* tag : {"MuDirHashElm", "MuDirTable", "MuTrans *", "MemArray"}) EXPECT_EQ(live.count(tag), 0u) << tag;
}

}  // namespace
