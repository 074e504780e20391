// The data network driven by a sender agent that starts transfers through
// its data-request port: the beat counts, critical word first, the
// minimum transfer time, the uni-ring's choice of sub-buses, loopback and
// the KILL_INJECT copy. The expected times are computed here from the
// configured latencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_data.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

using KeyList = std::vector<std::pair<std::string, std::string>>;

struct Got {
  uint16_t agent;
  uint64_t at;
  uint16_t src, dst;
};

struct DataRig;
struct Agent {
  DataRig* rig;
  uint16_t id;
};

struct DataRig {
  explicit DataRig(const KeyList& keys, int cores) {
    object = ConfigObject__Create("bus_data_config");
    KeyList all = {{"bus/cores", std::to_string(cores)}, {"bus/mcs", "0"}, {"bus/sports", "0"}, {"bus/ious", "0"},
                   {"bus/l3cs", "0"},  {"bus/l4cs", "0"}, {"bus/mc_isr_in_middle", "off"}, {"bus/ac", "on"},
                   {"bus/arb_cycles", "6"}, {"bus/grant2data_cycles", "3"}, {"bus/grant2next_cycles", "2"},
                   {"bus/min_data_cycles", "8"}, {"bus/stage_cycles", "1"}, {"bus/sub_width", "16"},
                   {"bus/sub_grant2next_cycles", "3"}, {"bus/loopback_on", "off"}, {"bus/mem_bypass", "off"}};
    for (const auto& k : keys) all.push_back(k);
    for (const auto& [key, value] : all) ConfigObject__SetValue(object, key.c_str(), value.c_str(), nullptr, 1);
    machine.number_of_chips = 1;
    machine.coherence_block_size = 128;
    machine.total_memory = 0x100000;
    machine.sim = tsim_new_default("bus_data_test");
    Bus_config_init(&machine, object);
    Bus_create_all(&machine);
    bus = Bus_Globals.models[0];
    for (int k = 0; k < cores; ++k) {
      agents.push_back(std::make_unique<Agent>(Agent{this, 0}));
      tsim_port** cmd = nullptr;
      agents.back()->id = Bus_register_core(bus, agents.back().get(), ("c" + std::to_string(k)).c_str(), 1, nullptr, 0,
                                            nullptr, 0, &DataRig::Data, 0, &DataRig::Notified, &cmd);
    }
  }
  ~DataRig() {
    Bus_config_free_all();
    tsim_delete(machine.sim);
    ConfigObject__Remove(object);
  }
  static void Data(void* owner, BusTrans* t) {
    auto* a = static_cast<Agent*>(owner);
    a->rig->got.push_back({a->id, tsim_now(t->bus->sim), t->data_src, t->data_dst});
    Bus_trans_release(t);
  }
  static void Notified(void* owner, BusTrans* t) {
    auto* a = static_cast<Agent*>(owner);
    a->rig->notified.push_back({a->id, tsim_now(t->bus->sim), t->data_src, t->data_dst});
    Bus_trans_release(t);
  }
  // Agent `from` sends a transfer of `cmd` to the winner `to` at tick `at`.
  void Transfer(uint16_t from, uint16_t to, uint16_t cmd, uint16_t length, uint64_t at, int16_t target = -1) {
    from_ = from, to_ = to, cmd_ = cmd, length_ = length, at_ = at, target_ = target;
    job_new(machine.sim, "sender", nullptr, &DataRig::Sender, this);
    tsim_run(machine.sim, &stop);
  }

  // Several senders' write-class transfers of 128 bytes to their winners,
  // all asked for at one tick.
  struct Send {
    uint16_t from, to;
  };
  void TransfersAt(uint64_t at, const std::vector<Send>& sends) {
    at_ = at;
    sends_ = sends;
    job_new(machine.sim, "senders", nullptr, &DataRig::Senders, this);
    tsim_run(machine.sim, &stop);
  }

  ConfigObject* object = nullptr;
  GenericMachine machine{};
  BusModel* bus = nullptr;
  std::vector<std::unique_ptr<Agent>> agents;
  std::vector<Got> got, notified;
  volatile uint32_t stop = 0;

 private:
  static void Sender(void* argument) {
    auto* r = static_cast<DataRig*>(argument);
    if (r->at_ > tsim_now(r->machine.sim)) current_wait_until(r->at_);
    // A write-class transfer goes to the winner of this bus.
    BusTrans* t = Bus_trans_new(r->bus, r->cmd_, 0x1000, r->length_, 0, r->from_, 0, nullptr, nullptr);
    t->parts[r->bus->id].winner = static_cast<int16_t>(r->to_);
    t->win_bus = 0;
    t->target = r->target_;
    port_send_value(r->bus->agents[r->from_].data_req_port, nullptr, reinterpret_cast<uintptr_t>(t));
  }
  static void Senders(void* argument) {
    auto* r = static_cast<DataRig*>(argument);
    if (r->at_ > tsim_now(r->machine.sim)) current_wait_until(r->at_);
    for (const Send& x : r->sends_) {
      BusTrans* t = Bus_trans_new(r->bus, BUS_CMD_WR_KILL, 0x1000, 128, 0, x.from, 0, nullptr, nullptr);
      t->parts[r->bus->id].winner = static_cast<int16_t>(x.to);
      t->win_bus = 0;
      port_send_value(r->bus->agents[x.from].data_req_port, nullptr, reinterpret_cast<uintptr_t>(t));
    }
  }
  std::vector<Send> sends_;
  uint16_t from_ = 0, to_ = 0, cmd_ = 0, length_ = 0;
  uint64_t at_ = 0;
  int16_t target_ = -1;
};

class BusDataTest : public ::testing::Test {
 protected:
  pell_test::Simulator sim_;
};

TEST_F(BusDataTest, OneHopTransfersArriveByTheirBeats) {
  struct Case {
    const char* type;
    const char* cw1st;
    uint16_t length;
    uint64_t beats;  // the transfer's cycles
  };
  const Case cases[] = {
      {"x-bar", "on", 128, 8}, {"x-bar", "off", 128, 8}, {"p2p", "on", 128, 8},
      {"x-bar", "on", 4, 8},   {"x-bar", "off", 4, 8},   {"x-bar", "off", 200, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.cw1st + "/" + std::to_string(c.length));
    DataRig rig({{"bus/type", c.type}, {"bus/critical_word_1st", c.cw1st}, {"bus/sub_buses", "1"}}, 2);
    const uint64_t at = 10;
    rig.Transfer(0, 1, BUS_CMD_WR_KILL, c.length, at);
    const uint64_t start = at + 6 + 3;  // arbitration, then grant to data
    const uint64_t usable = std::string(c.cw1st) == "on" ? start + 1 : start + c.beats;
    ASSERT_EQ(rig.got.size(), 1u);
    EXPECT_EQ(rig.got[0].agent, 1);
    EXPECT_EQ(rig.got[0].at, usable);
    EXPECT_EQ(rig.got[0].src, 0);
    EXPECT_EQ(rig.got[0].dst, 1);
    ASSERT_EQ(rig.notified.size(), 1u);
    EXPECT_EQ(rig.notified[0].at, start + c.beats);
    EXPECT_EQ(Bus_outstanding_count(rig.bus), 0u);  // every holder gave its reference back
  }
}

TEST_F(BusDataTest, TheUniRingPicksItsSubBusesByDirection) {
  struct Case {
    const char* name;
    uint16_t dest;              // positions are the agent ids on a ring of 12
    std::vector<uint32_t> busy;  // sub-buses already taken far ahead
    uint32_t chosen;
  };
  const Case cases[] = {
      {"three ahead: the forward pair", 3, {}, 2},
      {"three behind: the reverse pair", 9, {}, 0},
      {"six away, a tie: the reverse pair", 6, {}, 0},
      {"six away, the reverse pair taken: forward", 6, {0, 1}, 2},
      {"three ahead, sub-bus 2 taken", 3, {2}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataRig rig({{"bus/type", "uni-ring"}, {"bus/sub_buses", "4"}, {"bus/reverse_sub_buses", "2"}}, 12);
    ASSERT_EQ(rig.bus->n_positions, 12);
    for (uint32_t k : c.busy)
      for (uint16_t p = 0; p < 12; ++p) rig.bus->subs[k].times[p] = 100000;
    rig.Transfer(0, c.dest, BUS_CMD_WR_KILL, 128, 0);
    ASSERT_EQ(rig.got.size(), 1u);
    for (uint32_t k = 0; k < 4; ++k) {
      bool taken = false;
      for (uint32_t b : c.busy) taken |= b == k;
      if (taken) continue;
      EXPECT_EQ(rig.bus->subs[k].times[0] != 0, k == c.chosen) << "sub-bus " << k;
    }
  }
}

TEST_F(BusDataTest, LoopbackDeliversAtOnceAndKillInjectCopiesToTheTarget) {
  {
    DataRig rig({{"bus/type", "x-bar"}, {"bus/loopback_on", "on"}}, 2);
    rig.bus->agents[1].position = rig.bus->agents[0].position;
    rig.Transfer(0, 1, BUS_CMD_WR_KILL, 128, 20);
    ASSERT_EQ(rig.got.size(), 1u);
    EXPECT_EQ(rig.got[0].at, 20u);
    ASSERT_EQ(rig.notified.size(), 1u);
    EXPECT_EQ(rig.notified[0].at, 20u);
  }
  {
    DataRig rig({{"bus/type", "x-bar"}}, 3);
    rig.Transfer(0, 1, BUS_CMD_KILL_INJECT, 128, 0, 2);
    ASSERT_EQ(rig.got.size(), 2u);
    EXPECT_EQ(rig.got[0].agent, 2);
    EXPECT_EQ(rig.got[1].agent, 1);
    EXPECT_EQ(rig.got[0].at, rig.got[1].at);
  }
}

// Two senders at one input at once: the one at or after the input's
// round-robin index is granted first, the other no earlier than that grant
// + grant2next_cycles and not so early that its data would overtake the
// first's at the input (x-bar: the input is busy until the first ends).
// With more agents than senders, an index past the last sender wraps to
// the first.
TEST_F(BusDataTest, AnInputGrantsInRoundRobinOrderSpacedByGrant2Next) {
  struct Case {
    uint32_t rr;        // the input's round-robin index before the requests
    uint64_t g2n;       // grant2next_cycles
    uint16_t first;     // the sender granted first
    int agents = 3;
  };
  const Case cases[] = {{0, 2, 0},    {1, 2, 2},    {2, 2, 2},    {3, 2, 0},   {0, 20, 0},
                        {2, 20, 2},   {3, 2, 0, 5}, {4, 2, 0, 5}, {2, 2, 2, 5}};
  const uint64_t at = 10, arb = 6, g2d = 3, beats = 8, cycle = 1, dist = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("rr " + std::to_string(c.rr) + ", grant2next " + std::to_string(c.g2n) + ", " +
                 std::to_string(c.agents) + " agents");
    DataRig rig({{"bus/type", "x-bar"}, {"bus/sub_buses", "1"}, {"bus/critical_word_1st", "on"},
                 {"bus/grant2next_cycles", std::to_string(c.g2n)}},
                c.agents);
    rig.bus->agents[1].in[0].rr_index = c.rr;
    rig.TransfersAt(at, {{0, 1}, {2, 1}});
    const uint64_t grant1 = at + arb;
    const uint64_t start1 = grant1 + g2d;
    const uint64_t busy = start1 + beats * cycle;
    uint64_t grant2 = std::max(at, grant1 + c.g2n) + arb;
    if (grant2 + dist * cycle + g2d < busy) grant2 = busy - dist * cycle - g2d;
    const uint64_t start2 = grant2 + g2d;
    ASSERT_EQ(rig.got.size(), 2u);
    EXPECT_EQ(rig.got[0].src, c.first);
    EXPECT_EQ(rig.got[0].at, start1 + cycle);
    EXPECT_EQ(rig.got[1].src, c.first == 0 ? 2 : 0);
    EXPECT_EQ(rig.got[1].at, start2 + cycle);
    EXPECT_EQ(Bus_outstanding_count(rig.bus), 0u);
  }
}

void PrintWithKind(void*, int kind, const char* text) {
  fprintf(stderr, "%s%s\n", kind == MSG_KIND_INTERNAL_ERROR ? "FATAL INTERNAL ERROR: " : "", text);
}

TEST(BusDataDeathTest, AZeroLengthTransferStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Message_SetHook(PrintWithKind, nullptr);
        pell_test::Simulator sim;
        DataRig rig({{"bus/type", "x-bar"}}, 2);
        rig.Transfer(0, 1, BUS_CMD_WR_KILL, 0, 0);
      },
      "FATAL INTERNAL ERROR: Send a data request with 0 bytes");
}

}  // namespace

namespace {

void NoData(void*, BusTrans*) {}

// The distance in ring steps between a sender's and a receiver's positions,
// by bus type: twin-ring stations are position pairs, rings take the shorter
// way round, the other types are one step; with mem_bypass a controller
// reaches a core in one step.
TEST_F(BusDataTest, DistanceFollowsTheBusTypeAndTheMemoryBypass) {
  struct Case {
    const char* type;
    const char* bypass;
    bool from_mc;  // else from core 0
    uint16_t from_pos, to_pos;
    uint32_t distance;
  };
  const Case cases[] = {
      {"twin-ring", "off", false, 0, 5, 2}, {"twin-ring", "off", false, 7, 2, 2}, {"twin-ring", "off", false, 4, 5, 0},
      {"bi-ring", "off", false, 0, 5, 5},   {"bi-ring", "off", false, 0, 9, 3},   {"bi-ring", "off", false, 11, 1, 2},
      {"x-bar", "off", false, 0, 9, 1},     {"broadcast", "off", false, 0, 9, 1}, {"bi-ring", "off", true, 6, 0, 6},
      {"bi-ring", "on", true, 6, 0, 1},     {"bi-ring", "on", false, 0, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " bypass " + c.bypass + " " + std::to_string(c.from_pos) + "->" +
                 std::to_string(c.to_pos));
    DataRig rig({{"bus/type", c.type},
                 {"bus/sub_buses", "4"},
                 {"bus/reverse_sub_buses", "0"},
                 {"bus/mcs", "1"},
                 {"bus/mem_bypass", c.bypass}},
                11);  // with the controller, a ring of 12
    tsim_port** cmd = nullptr;
    Agent mc{&rig, 0};
    mc.id = Bus_register_mcs(rig.bus, &mc, "mc", 1, nullptr, 0, nullptr, 0, NoData, 0, nullptr, &cmd);
    ASSERT_EQ(rig.bus->n_positions, 12);
    BusAgent& to = rig.bus->agents[c.from_mc ? 0 : 1];
    BusAgent& from = rig.bus->agents[c.from_mc ? mc.id : 0];
    from.position = c.from_pos;
    to.position = c.to_pos;
    EXPECT_EQ(Bus_distance(rig.bus, &from, &to), c.distance);
  }
}

}  // namespace

namespace {

// The BUS line that names the sub-bus a transfer took.
std::string ChoseLine(const DataRig& rig, uint16_t from, uint16_t to, uint32_t k) {
  char line[160];
  std::snprintf(line, sizeof line, "bus=0: WR_KILL src=%s dst=%s PA=0x0000000000001000, chose subbus=%u",
                rig.bus->agents[from].name, rig.bus->agents[to].name, k);
  return line;
}

// The twin-ring walks stations (position pairs) without wrapping. Going up
// it takes from the lower half of the sub-buses, going down from the upper
// half; with sub_buses_halved only every second of them, starting at the
// sender's id parity. Among the candidates the earliest free wins (the
// first on ties); the choice does not delay the data, which arrives one
// stage per station after its start.
TEST_F(BusDataTest, TheTwinRingTakesItsSubBusByDirectionAndHalving) {
  struct Case {
    const char* what;
    bool halved;
    uint16_t from, to;           // agent ids: positions on a ring of 12
    std::vector<uint32_t> busy;  // sub-buses taken far ahead
    uint32_t chosen;
  };
  const Case cases[] = {
      {"up: the lower half", false, 0, 6, {}, 0},
      {"up, sub-bus 0 taken", false, 0, 6, {0}, 1},
      {"down: the upper half", false, 6, 0, {}, 2},
      {"down, sub-bus 2 taken", false, 7, 1, {2}, 3},
      {"halved, even sender up", true, 0, 6, {}, 0},
      {"halved, odd sender up", true, 1, 6, {}, 1},
      {"halved, odd sender down", true, 7, 0, {}, 3},
      {"halved, even sender down, its only one taken", true, 6, 0, {2}, 2},
      {"up three stations", false, 2, 9, {}, 0},
  };
  const uint64_t at = 10, arb = 6, g2d = 3, beats = 8, stage = 1;
  for (const Case& c : cases) {
    for (bool cw1st : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (cw1st ? ", critical word first" : ", last beat"));
      DataRig rig({{"bus/type", "twin-ring"},
                   {"bus/sub_buses", "4"},
                   {"bus/sub_buses_halved", c.halved ? "on" : "off"},
                   {"bus/critical_word_1st", cw1st ? "on" : "off"}},
                  12);
      for (uint32_t k : c.busy)
        for (uint16_t p = 0; p < 12; ++p) rig.bus->subs[k].times[p] = 100000;
      pell_test::MessageCapture capture;
      DebugFlag_Set(DEBUG_BUS, 1);
      rig.Transfer(c.from, c.to, BUS_CMD_WR_KILL, 128, at);
      DebugFlag_Set(DEBUG_BUS, 0);
      const auto lines = capture.debug_texts("BUS");
      EXPECT_EQ(std::count(lines.begin(), lines.end(), ChoseLine(rig, c.from, c.to, c.chosen)), 1)
          << capture.text();
      const uint32_t s = c.from / 2, t = c.to / 2;
      const uint64_t hops = s > t ? s - t : t - s;
      const uint64_t start = at + arb + g2d;
      const uint64_t first_beat = start + hops * stage;
      ASSERT_EQ(rig.got.size(), 1u);
      EXPECT_EQ(rig.got[0].at, cw1st ? first_beat : first_beat + beats - 1);
      // The stations walked are held until the last beat has passed each.
      const int dir = s < t ? 1 : -1;
      for (uint64_t j = 0; j < hops; ++j)
        EXPECT_EQ(rig.bus->subs[c.chosen].times[s + dir * static_cast<int>(j)], start + beats + j * stage) << j;
    }
  }
}

// Broadcast: the sub-bus with the earliest busy-until time (the lowest on
// ties) carries the transfer and stays busy to its end; the data arrives
// one cycle after its start.
TEST_F(BusDataTest, BroadcastTakesTheEarliestFreeSubBus) {
  struct Case {
    std::vector<uint64_t> busy_until;
    uint32_t chosen;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0}, {{5, 0, 0, 0}, 1}, {{9, 7, 3, 3}, 2}, {{4, 6, 8, 2}, 3}, {{50, 40, 40, 60}, 1},
  };
  const uint64_t at = 10, arb = 6, g2d = 3, beats = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    DataRig rig({{"bus/type", "broadcast"}, {"bus/sub_buses", "4"}, {"bus/critical_word_1st", "on"}}, 4);
    for (uint32_t k = 0; k < 4; ++k) rig.bus->subs[k].busy_until = c.busy_until[k];
    pell_test::MessageCapture capture;
    DebugFlag_Set(DEBUG_BUS, 1);
    rig.Transfer(0, 3, BUS_CMD_WR_KILL, 128, at);
    DebugFlag_Set(DEBUG_BUS, 0);
    const auto lines = capture.debug_texts("BUS");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ChoseLine(rig, 0, 3, c.chosen)), 1) << capture.text();
    const uint64_t start = at + arb + g2d;
    ASSERT_EQ(rig.got.size(), 1u);
    EXPECT_EQ(rig.got[0].at, start + 1);
    for (uint32_t k = 0; k < 4; ++k)
      EXPECT_EQ(rig.bus->subs[k].busy_until, k == c.chosen ? start + beats : c.busy_until[k]) << k;
  }
}

// Two transfers at once to different inputs: the second finds the first's
// sub-bus busy and takes the next.
TEST_F(BusDataTest, BroadcastSpreadsTransfersAtOnceOverItsSubBuses) {
  DataRig rig({{"bus/type", "broadcast"}, {"bus/sub_buses", "2"}, {"bus/critical_word_1st", "on"}}, 4);
  pell_test::MessageCapture capture;
  DebugFlag_Set(DEBUG_BUS, 1);
  rig.TransfersAt(10, {{0, 1}, {2, 3}});
  DebugFlag_Set(DEBUG_BUS, 0);
  const auto lines = capture.debug_texts("BUS");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ChoseLine(rig, 0, 1, 0)), 1) << capture.text();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ChoseLine(rig, 2, 3, 1)), 1) << capture.text();
  ASSERT_EQ(rig.got.size(), 2u);
  EXPECT_EQ(rig.got[0].at, 10u + 6 + 3 + 1);
  EXPECT_EQ(rig.got[1].at, 10u + 6 + 3 + 1);
}

}  // namespace
