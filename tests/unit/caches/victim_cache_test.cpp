// The L3 victim cache of a machine with two processors on two L2s: its
// transition table, its two snoop steps called directly as the bus would
// call them, the castouts it accepts, and the L2s' castouts and misses
// reaching it over the bus in FULL mode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_reservations.h"
#include "common/caches/cache_snoop.h"
#include "common/caches/victim_cache.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/caches/cache_test_rig.h"

namespace {

using pell_test::Keys;
using pell_test::MachineRig;
using pell_test::MessageCapture;

// A multiple of the L3's set span (128 sets * 128 bytes = 0x4000), so adding 0x80 moves to a
// neighbouring set.
constexpr uint64_t kBase = 0x100000;
constexpr uint32_t kTrem = 2, kO = 4;

// Two L2s and an L3 of 32 KB, 2 ways (128 sets of 128-byte lines).
struct Rig {
  Rig()
      : machine("victim", Keys{{"cpus", "2"},
                               {"cache/L1sPerL2", "1"},
                               {"cache/L3/size_in_bytes", "32K"},
                               {"cache/L3/associativity", "2"},
                               {"cache/L3/line_size", "128"}}) {
    // The caches must exist before any handle is asked for. With two processors and one L1 per L2
    // each processor has its own L2, while the L3 is reached through processor 0's handle.
    Cache_hierarchy_init_once(mcm());
    block = static_cast<uint32_t>(machine.machine()->coherence_block_size);
  }
  MCM* mcm() const { return machine.machine()->mcms[0]; }
  CacheImp_s* l2(int n) const { return Cache_handle(mcm(), static_cast<uint32_t>(n))->l2; }
  CacheImp_s* l3() const { return Cache_handle(mcm(), 0)->l3; }
  // A reference to the live counters. A test that compares before and after must copy the
  // structure first, as the tests below do with "before".
  const cs_CacheStats_s& stats() const { return l3()->store->stats; }

  // The first snoop step. Its answer is returned and also left in snoop_responses[0], where the
  // second step looks for it. A length of 0 stands for the whole coherence block.
  uint32_t Snoop(uint32_t type, uint64_t address, uint32_t length = 0) {
    CacheOpArgs args{};
    args.snoop_type = type;
    args.line_address = address;
    args.snoop_length = length ? length : block;
    args.snoop_wimg = MEM_WIMG_M;
    return static_cast<uint32_t>(Cache_dispatch(l3(), SLOT_CO_Get_Snoop_Response, &args));
  }
  // The second step; the L3's own answer is the latest first step's unless
  // one is given, as the bus would give it back.
  void Result(uint32_t type, uint32_t cresp, uint64_t address, uint8_t* data = nullptr, int my_resp = -1) {
    // Only the latest answer is stored, so a test with several blocks pending must pass the answer
    // that belongs to this one. The default of -1 leaves the stored answer alone.
    if (my_resp >= 0) l3()->snoop_responses[0] = static_cast<uint32_t>(my_resp);
    CacheOpArgs args{};
    args.snoop_type = type;
    args.cresp = cresp;
    args.line_address = address;
    args.buffer = data;
    args.snoop_length = block;
    args.snoop_wimg = MEM_WIMG_M;
    Cache_dispatch(l3(), SLOT_CO_Set_Snoop_Result, &args);
  }
  // Delivers a castout's data, the step that follows an L3ACK. It goes straight to the L3 and
  // involves no L2 or bus.
  void Accept(uint64_t address, uint8_t* data) {
    CacheOpArgs args{};
    args.line_address = address;
    args.buffer = data;
    Cache_dispatch(l3(), SLOT_CO_Accept_Castout, &args);
  }
  uint32_t State(uint64_t address) const { return cache_test::LineState(l3(), address); }
  int Hold(uint64_t address, uint32_t state, uint8_t first) const {
    return cache_test::HoldCounting(l3(), address, state, first);
  }
  // Finds the gate of the address's set and tells how many hold it: 1 between an answer that holds
  // the set and the step that ends it, 0 otherwise.
  uint32_t SetGateInUse(uint64_t address) const {
    return pgatebox_gate(&l3()->gatebox, static_cast<int32_t>(cs_request_set(l3()->store, address, address)))->in_use;
  }
  // The address k sets' spans past the given one: the same set.
  uint64_t SameSet(uint64_t address, int k) const {
    // With 128 sets of 128 bytes, k = 1 turns 0x100000 into 0x104000 and k = 2 into 0x108000.
    return address + static_cast<uint64_t>(k) * l3()->store->set_count * l3()->line_size;
  }
  // Snoops and castouts enter gates and wait for ticks, which takes a job of the kernel. The call
  // returns when the body and its settling delay are over, so results can be checked straight
  // after it.
  void InJob(std::function<void()> body) { jobs.Run(machine.machine()->sim, std::move(body)); }

  MachineRig machine;
  uint32_t block = 0;
  cache_test::JobRunner jobs;
};

// The same pattern as Hold writes, so a held line and a Line of the same first byte compare equal.
// Values wrap at 256: Line(0x90) ends in 0x0F.
std::vector<uint8_t> Line(uint8_t first, size_t size = 128) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; i++) data[i] = static_cast<uint8_t>(first + i);
  return data;
}

// Checks the table alone, without a machine. A type, response or state past its range must give
// entry 8, the same entry that makes the L3 warn of an unexpected transition in a later test.
TEST(VictimTable, EdgeRowsOfTheTransitions) {
  const struct {
    uint32_t type, cresp, state, entry;
  } cases[] = {
      {SNOOP_RWITM, CACHE_RESP_NULL, cs_State_Invalid, 7},  // the first entry
      {SNOOP_RWITM, CACHE_RESP_NULL, kO, 8},
      {SNOOP_RWITM, CACHE_RESP_RSC_RTY, cs_State_M, 8},  // the one retry row that is not all 7
      {SNOOP_RWITM, CACHE_RESP_RETRY, cs_State_M, 7},
      {SNOOP_RWITM, CACHE_RESP_TAG, kO, 9},
      {SNOOP_RWITM, CACHE_RESP_MODINTV, cs_State_M, 9},
      {SNOOP_RWITM, CACHE_RESP_L3ACK, cs_State_Invalid, 7},
      {SNOOP_DCLAIM, CACHE_RESP_MODINTV, cs_State_Invalid, 8},
      {SNOOP_RWNITC, CACHE_RESP_MODINTV, kTrem, 7},
      {SNOOP_RWNITC, CACHE_RESP_SHRINTV, kTrem, 10},
      {SNOOP_READ, CACHE_RESP_SHR, kTrem, 3},
      {SNOOP_READ, CACHE_RESP_SHRINTV, kTrem, 12},
      {SNOOP_READ, CACHE_RESP_MODINTV, cs_State_M, 9},
      {SNOOP_READ, CACHE_RESP_MODINTV, cs_State_S, 8},
      {SNOOP_READ_ATOMIC, CACHE_RESP_TAG, kO, 10},  // as READ
      {SNOOP_WRITE_W_KILL, CACHE_RESP_NULL, cs_State_M, 0},
      {SNOOP_CASTOUT, CACHE_RESP_L3ACK, cs_State_Invalid, 1},
      {SNOOP_CASTOUT, CACHE_RESP_L3ACK, cs_State_M, 8},
      {SNOOP_CASTOUT, CACHE_RESP_NULL, kO, 0},
      {SNOOP_WRITE_W_CLEAN, CACHE_RESP_SHR, cs_State_Invalid, 8},
      {SNOOP_WRITE_W_CLEAN, CACHE_RESP_SHRTAG, cs_State_S, 7},
      {SNOOP_WRITE_W_FLUSH, CACHE_RESP_NULL, kTrem, 0},
      {SNOOP_CLEAN, CACHE_RESP_MOD, cs_State_M, 15},
      {SNOOP_CLEAN, CACHE_RESP_TAG, kO, 14},
      {SNOOP_CLEAN, CACHE_RESP_TAG, cs_State_S, 8},
      {SNOOP_FLUSH, CACHE_RESP_MOD, cs_State_M, 13},
      {SNOOP_FLUSH, CACHE_RESP_MOD, cs_State_S, 0},
      {SNOOP_FLUSH, CACHE_RESP_SHRTAG, kO, 13},  // the last listed entry
      {SNOOP_FLUSH, CACHE_RESP_L3ACK, cs_State_M, 8},
      // The states the L3 never holds.
      {SNOOP_READ, CACHE_RESP_SHR, cs_State_Mu, 0},
      {SNOOP_FLUSH, CACHE_RESP_SHRTAG, cs_State_SL, 0},
      // Past the table.
      {CACHE_SNOOP_TYPES, CACHE_RESP_NULL, cs_State_Invalid, 8},
      {SNOOP_READ, CACHE_SNOOP_RESPONSES, cs_State_Invalid, 8},
      {SNOOP_READ, CACHE_RESP_NULL, CACHE_SNOOP_STATES, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Cache_snoop_type_name(c.type)) + " " + Cache_snoop_response_name(c.cresp) + " " +
                 std::to_string(c.state));
    EXPECT_EQ(Cache_victim_transition(c.type, c.cresp, c.state), c.entry);
  }
  // READ_ATOMIC's rows are READ's; Mu and SL are 0 in every row.
  for (uint32_t cresp = 0; cresp < CACHE_SNOOP_RESPONSES; cresp++)
    for (uint32_t state = 0; state < CACHE_SNOOP_STATES; state++) {
      SCOPED_TRACE(std::to_string(cresp) + " " + std::to_string(state));
      EXPECT_EQ(Cache_victim_transition(SNOOP_READ_ATOMIC, cresp, state),
                Cache_victim_transition(SNOOP_READ, cresp, state));
      // The state test sits in the loop condition, so for states below Mu the loop does not run at
      // all.
      for (uint32_t type = 0; type < CACHE_SNOOP_TYPES && state >= cs_State_Mu; type++)
        EXPECT_EQ(Cache_victim_transition(type, cresp, state), 0u);
    }
}

// Each row sends one first step to an L3 that holds the block in a given state or not at all, then
// checks the answer, the state left behind, the message, one counter and what stays held.
TEST(Victim, TheFirstStepAnswersByStateAndCounts) {
  struct Case {
    const char* what;
    uint32_t type;
    uint32_t state;   // 0: absent
    uint32_t length;  // 0: the coherence block
    uint32_t answer;
    uint32_t state_after;
    const char* message;  // a warning or fatal text it gives, or none
    // A pointer to a member, so that each row can name its own counter. Null means that the row
    // checks no counter.
    uint64_t cs_CacheStats_s::*count;  // the counter it raises by one, or none
  } const cases[] = {
      {"read miss", SNOOP_READ, 0, 0, CACHE_RESP_NULL, 0, nullptr, &cs_CacheStats_s::read_misses},
      {"rwitm miss", SNOOP_RWITM, 0, 0, CACHE_RESP_NULL, 0, nullptr, &cs_CacheStats_s::write_misses},
      {"castout of an absent line", SNOOP_CASTOUT, 0, 0, CACHE_RESP_L3ACK, 0, nullptr,
       &cs_CacheStats_s::castouts_accepted},
      {"flush miss", SNOOP_FLUSH, 0, 0, CACHE_RESP_NULL, 0, nullptr, nullptr},
      {"read hit", SNOOP_READ, cs_State_M, 0, CACHE_RESP_MODINTV, cs_State_M, nullptr, &cs_CacheStats_s::read_hits},
      {"read hit, shared", SNOOP_READ, cs_State_S, 0, CACHE_RESP_MODINTV, cs_State_S, nullptr,
       &cs_CacheStats_s::read_hits},
      {"rwitm hit", SNOOP_RWITM, cs_State_M, 0, CACHE_RESP_MODINTV, cs_State_M, nullptr,
       &cs_CacheStats_s::write_hits},
      {"atomic read hit", SNOOP_READ_ATOMIC, cs_State_M, 0, CACHE_RESP_MODINTV, cs_State_M, nullptr,
       &cs_CacheStats_s::write_hits},
      {"a short read pushes", SNOOP_READ, cs_State_M, 64, CACHE_RESP_RETRY, 0, nullptr, &cs_CacheStats_s::read_hits},
      {"write with kill", SNOOP_WRITE_W_KILL, cs_State_M, 0, CACHE_RESP_NULL, cs_State_M, nullptr, nullptr},
      {"castout of a held line", SNOOP_CASTOUT, cs_State_M, 0, CACHE_RESP_L3ACK, cs_State_M,
       "Accepting a castout from the L2 for a line that is currently valid in the L3",
       &cs_CacheStats_s::castouts_accepted},
      {"write with flush", SNOOP_WRITE_W_FLUSH, cs_State_M, 0, CACHE_RESP_RETRY, 0, nullptr,
       &cs_CacheStats_s::snoop_pushes},
      {"clean", SNOOP_CLEAN, cs_State_M, 0, CACHE_RESP_MOD, 0, nullptr, &cs_CacheStats_s::snoop_pushes},
      {"flush", SNOOP_FLUSH, cs_State_S, 0, CACHE_RESP_MOD, 0, nullptr, &cs_CacheStats_s::snoop_pushes},
      {"dclaim", SNOOP_DCLAIM, cs_State_M, 0, CACHE_RESP_NULL, cs_State_M, "Handle DCLAIM's in the victim cache\n",
       nullptr},
      {"rwnitc", SNOOP_RWNITC, cs_State_S, 0, CACHE_RESP_NULL, cs_State_S, "Handle RWNITC's in the victim cache\n",
       nullptr},
      {"write with clean", SNOOP_WRITE_W_CLEAN, cs_State_M, 0, CACHE_RESP_NULL, cs_State_M,
       "Handle WRITE_W_CLEAN's in the victim cache\n", nullptr},
      {"Trem", SNOOP_READ, kTrem, 0, CACHE_RESP_NULL, kTrem, "Data in L3 should not be in state Trem yet\n", nullptr},
      {"O", SNOOP_READ, kO, 0, CACHE_RESP_NULL, kO, "Data in L3 should not be in state O yet\n", nullptr},
      {"a state past O", SNOOP_READ, cs_State_Mu, 0, CACHE_RESP_NULL, cs_State_Mu, "Unknown cache state in L3!\n",
       nullptr},
      {"no snoop type, absent", 11, 0, 0, CACHE_RESP_NULL, 0, "3: ILLEGAL Snoop type: 11", nullptr},
      {"no snoop type, held", 11, cs_State_M, 0, CACHE_RESP_NULL, cs_State_M, "2: ILLEGAL Snoop type: 11", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new machine for each row, because most answers leave a set gate and a slot held that no
    // second step gives back here.
    Rig r;
    if (c.state) r.Hold(kBase, c.state, 0x40);
    MessageCapture capture;
    const cs_CacheStats_s before = r.stats();
    // None of the rows expects 99, so a job that did not reach the snoop fails the check.
    uint32_t answer = 99;
    // Only the short read passes a length of its own, 64. It is the one READ hit in M that is
    // retried and loses its line instead of answering MODINTV.
    r.InJob([&] { answer = r.Snoop(c.type, kBase, c.length); });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(r.l3()->snoop_responses[0], c.answer);
    EXPECT_EQ(r.State(kBase), c.state_after);
    if (c.message) {
      EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
    } else {
      EXPECT_EQ(capture.count(MSG_KIND_FATAL_ERROR) + capture.count(MSG_KIND_WARNING), 0u) << capture.text();
    }
    if (c.count) {
      EXPECT_EQ(r.stats().*c.count, before.*c.count + 1);
    }
    // Every answer but a retry holds the set and a slot for the second step.
    const bool holds = c.answer != CACHE_RESP_RETRY && c.answer != CACHE_RESP_RSC_RTY;
    EXPECT_EQ(r.SetGateInUse(kBase), holds ? 1u : 0u);
    EXPECT_EQ(r.l3()->intervention_used, holds ? 1 : 0);
    // The directory gate is needed only during the step itself and must be free again whatever the
    // answer.
    EXPECT_EQ(r.l3()->dir_cpu_gate.in_use, 0u);
    // The stop word is global and outlives this row's machine, so it is cleared before the next
    // one runs.
    Sim_StopWord = 0;
  }
}

// Three separate reasons for RSC_RTY are set up in turn: no free slot, a pending block of the same
// set, and a set gate held by another. In each case the refused snoop must leave nothing behind.
TEST(Victim, NoFreeSlotNoSameSetSlotAndNoFreeSetAnswerRetry) {
  Rig r;
  r.InJob([&] {
    // Four blocks of four other sets await their second step.
    for (int k = 1; k <= 4; k++) EXPECT_EQ(r.Snoop(SNOOP_READ, kBase + 0x80u * k), CACHE_RESP_NULL);
    // All four slots are taken now, though the set of kBase itself is free.
    EXPECT_EQ(r.l3()->intervention_used, 4);
    // Even a castout, which an L3 with a free slot would accept, is turned away. The set gate must
    // then read 0, or the later snoop of kBase would find it held.
    EXPECT_EQ(r.Snoop(SNOOP_CASTOUT, kBase), CACHE_RESP_RSC_RTY);
    EXPECT_EQ(r.SetGateInUse(kBase), 0u);
    // The answer is passed in because the refused castout left RSC_RTY as the stored one. With
    // that, the second step would return at once and the slots would stay taken.
    for (int k = 1; k <= 4; k++) r.Result(SNOOP_READ, CACHE_RESP_NULL, kBase + 0x80u * k, nullptr, CACHE_RESP_NULL);
    EXPECT_EQ(r.l3()->intervention_used, 0);
    // A block of the same set awaits its second step, its set held.
    EXPECT_EQ(r.Snoop(SNOOP_READ, kBase), CACHE_RESP_NULL);
    EXPECT_EQ(r.Snoop(SNOOP_READ, r.SameSet(kBase, 1)), CACHE_RESP_RSC_RTY);
    // Still 1: the gate belongs to the first block, and the refused snoop neither released it nor
    // added to it.
    EXPECT_EQ(r.SetGateInUse(kBase), 1u);
    r.Result(SNOOP_READ, CACHE_RESP_NULL, kBase, nullptr, CACHE_RESP_NULL);
    // The set's gate held by someone else.
    tsim_gate* set = pgatebox_gate(&r.l3()->gatebox, static_cast<int32_t>(cs_request_set(r.l3()->store, kBase, kBase)));
    // The job itself holds the gate, so the snoop has to refuse at once. If it waited for the
    // gate, the job would wait for itself and not go on.
    gate_enter(set);
    EXPECT_EQ(r.Snoop(SNOOP_READ, kBase), CACHE_RESP_RSC_RTY);
    gate_leave(set);
    EXPECT_EQ(r.SetGateInUse(kBase), 0u);
    EXPECT_EQ(r.l3()->intervention_used, 0);
  });
}

TEST(Victim, ALineInTheCastoutQueueIsRetriedButCleanAndFlushGetMod) {
  Rig r;
  r.InJob([&] {
    // Only the castout queue knows this line; the store does not hold it. A READ must be retried
    // without taking the set, while a FLUSH is answered MOD and does hold the set until its second
    // step.
    CacheQueue_take_slot(&r.l3()->castout_queue, kBase);
    EXPECT_EQ(r.Snoop(SNOOP_READ, kBase), CACHE_RESP_RETRY);
    EXPECT_EQ(r.SetGateInUse(kBase), 0u);
    EXPECT_EQ(r.Snoop(SNOOP_FLUSH, kBase), CACHE_RESP_MOD);
    EXPECT_EQ(r.SetGateInUse(kBase), 1u);
    r.Result(SNOOP_FLUSH, CACHE_RESP_MOD, kBase);
    EXPECT_EQ(r.SetGateInUse(kBase), 0u);
    // The slot was taken by hand, so it is given back by hand, under the same address.
    CacheQueue_release_slot(&r.l3()->castout_queue, kBase);
  });
}

// Follows one line through its life in the L3: L3ACK, second step, data accepted, then handed to a
// reader. Gate and slot are checked between the steps because the hold spans the first three.
TEST(Victim, ACastoutIsHeldFromItsL3AckUntilAcceptedAndComesBackByIntervention) {
  Rig r;
  const std::vector<uint8_t> data = Line(0x21);
  std::vector<uint8_t> given(128, 0);
  const cs_CacheStats_s before = r.stats();
  r.InJob([&] {
    // A failed ASSERT leaves only the lambda. The job still ends normally and the checks after
    // InJob still run.
    ASSERT_EQ(r.Snoop(SNOOP_CASTOUT, kBase), CACHE_RESP_L3ACK);
    r.Result(SNOOP_CASTOUT, CACHE_RESP_L3ACK, kBase);
    // The castout's data have not come: the slot and the set stay held.
    EXPECT_EQ(r.State(kBase), cs_State_Invalid);
    EXPECT_EQ(r.SetGateInUse(kBase), 1u);
    EXPECT_EQ(r.l3()->intervention_used, 1);
    // Accept takes a pointer to writable bytes, so it gets a copy and the original stays fit for
    // the comparison at the end.
    std::vector<uint8_t> copy = data;
    r.Accept(kBase, copy.data());
    EXPECT_EQ(r.State(kBase), cs_State_M);
    EXPECT_EQ(r.SetGateInUse(kBase), 0u);
    EXPECT_EQ(r.l3()->intervention_used, 0);
    // The acceptance also used the castout queue, and with no dirty victim to send out its slot is
    // free again on return.
    EXPECT_EQ(r.l3()->castout_queue.slots.in_use, 0u);
    // An L2's READ: the L3 intervenes and gives its copy up.
    ASSERT_EQ(r.Snoop(SNOOP_READ, kBase), CACHE_RESP_MODINTV);
    r.Result(SNOOP_READ, CACHE_RESP_MODINTV, kBase, given.data());
  });
  EXPECT_EQ(given, data);
  EXPECT_EQ(r.State(kBase), cs_State_Invalid);
  EXPECT_EQ(r.SetGateInUse(kBase), 0u);
  EXPECT_EQ(r.l3()->intervention_used, 0);
  const cs_CacheStats_s& s = r.stats();
  EXPECT_EQ(s.castouts_accepted, before.castouts_accepted + 1);
  EXPECT_EQ(s.read_hits, before.read_hits + 1);
  EXPECT_EQ(s.snoop_interventions, before.snoop_interventions + 1);
  EXPECT_EQ(s.snoop_invalidates, before.snoop_invalidates + 1);
  // Two completed second steps, the castout's and the read's. Retried ones do not count, as a
  // later test shows.
  EXPECT_EQ(s.snoop_total, before.snoop_total + 2);
}

TEST(Victim, ItsSupplyNeverPassesTheTransfersLength) {
  Rig r;
  r.Hold(kBase, cs_State_M, 0x80);
  std::vector<uint8_t> given(128, 0xEE);
  r.InJob([&] {
    ASSERT_EQ(r.Snoop(SNOOP_READ, kBase), CACHE_RESP_MODINTV);
    // The arguments are built by hand because Result passes the full coherence block as the
    // length.
    CacheOpArgs args{};
    args.snoop_type = SNOOP_READ;
    args.cresp = CACHE_RESP_MODINTV;
    args.line_address = kBase;
    args.buffer = given.data();
    args.snoop_length = 64;
    args.snoop_wimg = MEM_WIMG_M;
    Cache_dispatch(r.l3(), SLOT_CO_Set_Snoop_Result, &args);
  });
  EXPECT_EQ(given[0], 0x80);
  // Byte 63 is the last one copied, 0x80 + 63 = 0xBF. From byte 64 on the filler 0xEE must
  // survive, or the L3 would write past the end of a shorter transfer.
  EXPECT_EQ(given[63], 0x80 + 63);
  EXPECT_EQ(given[64], 0xEE);
  EXPECT_EQ(given[127], 0xEE);
}

TEST(Victim, TheSecondStepOfARetryChangesNothingAndFreesWhatTheAnswerHeld) {
  Rig r;
  r.Hold(kBase, cs_State_M, 0x10);
  const cs_CacheStats_s before = r.stats();
  r.InJob([&] {
    // Its own retry holds nothing: the second step returns at once.
    r.l3()->snoop_responses[0] = CACHE_RESP_RSC_RTY;
    r.Result(SNOOP_READ, CACHE_RESP_MODINTV, kBase);
    EXPECT_EQ(r.State(kBase), cs_State_M);
    EXPECT_EQ(r.stats().snoop_total, before.snoop_total);
    // Its MODINTV retried by another agent: the set is given back.
    ASSERT_EQ(r.Snoop(SNOOP_READ, kBase), CACHE_RESP_MODINTV);
    // Here the L3's own answer was good and the combined response is the retry. The line must stay
    // in M because the reader will ask again, but the gate and the slot have to go.
    r.Result(SNOOP_READ, CACHE_RESP_RETRY, kBase);
    EXPECT_EQ(r.State(kBase), cs_State_M);
    EXPECT_EQ(r.SetGateInUse(kBase), 0u);
    EXPECT_EQ(r.l3()->intervention_used, 0);
    EXPECT_EQ(r.stats().snoop_total, before.snoop_total);
    // A castout the bus retried after the L3's L3ACK frees its slot too.
    ASSERT_EQ(r.Snoop(SNOOP_CASTOUT, kBase + 0x80), CACHE_RESP_L3ACK);
    // The block is absent and lies in the next set. No data will follow a retried castout, so
    // waiting for an acceptance would hold the set for good.
    r.Result(SNOOP_CASTOUT, CACHE_RESP_RSC_RTY, kBase + 0x80);
    EXPECT_EQ(r.SetGateInUse(kBase + 0x80), 0u);
    EXPECT_EQ(r.l3()->intervention_used, 0);
  });
}

// Drives second steps into rows of the table that give a message. The first two leave the line as
// it was; the MODINTV on a shared line gives its message and also invalidates the line.
TEST(Victim, UnexpectedTransitionsWarnAndKeepTheLine) {
  struct Case {
    const char* what;
    uint32_t type, cresp, state;
    const char* text;
    uint32_t state_after;
  } const cases[] = {
      {"entry 8", SNOOP_CASTOUT, CACHE_RESP_L3ACK, cs_State_M,
       "L3: Unexpected snoop transition.  Snoop Type: 6, Snoop Response: 8, My Response: 0, Current Cache State: 1",
       cs_State_M},
      {"entry 15", SNOOP_CLEAN, CACHE_RESP_MOD, cs_State_M,
       "L3: Unexpected snoop transition.  Pushes should happen on GetSnoopResponse. Snoop Type: 9, Snoop Response: "
       "4, Current Cache State: 1",
       cs_State_M},
      {"MODINTV on a shared line", SNOOP_READ, CACHE_RESP_MODINTV, cs_State_S, "Can't handle this right now\n",
       cs_State_Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.Hold(kBase, c.state, 0x30);
    MessageCapture capture;
    r.InJob([&] {
      // Stands in for a first step that was not run. NULL is not a retry, so the second step goes
      // on to the table, and it is the "My Response: 0" of the first message.
      r.l3()->snoop_responses[0] = CACHE_RESP_NULL;
      r.Result(c.type, c.cresp, kBase);
    });
    EXPECT_NE(capture.text().find(c.text), std::string::npos) << capture.text();
    EXPECT_EQ(r.State(kBase), c.state_after);
    Sim_StopWord = 0;
  }
}

TEST(Victim, ABlockAlreadyHeldIsReplacedByTheCastoutsData) {
  Rig r;
  r.Hold(kBase, cs_State_M, 0x50);
  std::vector<uint8_t> data = Line(0x90);
  MessageCapture capture;
  r.InJob([&] {
    // Holding the line does not refuse the castout. The first step warns and still answers L3ACK,
    // and the fatal message comes later, when the data arrive.
    ASSERT_EQ(r.Snoop(SNOOP_CASTOUT, kBase), CACHE_RESP_L3ACK);
    r.Result(SNOOP_CASTOUT, CACHE_RESP_L3ACK, kBase);
    r.Accept(kBase, data.data());
  });
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR,
                          "Block already in victim cache but should not be if it is being evicted from above\n"))
      << capture.text();
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING,
                          "Accepting a castout from the L2 for a line that is currently valid in the L3"));
  // One copy, holding the castout's bytes, and nothing left held.
  uint32_t state = 0;
  const int line = cs_find_real(r.l3()->store, kBase, &state, nullptr);
  ASSERT_NE(line, -1);
  EXPECT_EQ(state, cs_State_M);
  // Line(0x90) differs from the old 0x50 pattern in every byte, so a match shows that the
  // castout's data replaced the old ones.
  EXPECT_EQ(std::memcmp(cs_line_data(r.l3()->store, line), data.data(), 128), 0);
  int copies = 0;
  // A lookup reports one line at most, so a second copy of the tag would go unseen. The scan over
  // all 256 lines counts them instead.
  for (uint32_t i = 0; i < cs_total_lines(r.l3()->store); i++) {
    uint64_t tag = 0;
    if (cs_line_tag_state(r.l3()->store, static_cast<int>(i), &tag) != cs_State_Invalid && tag == kBase) copies++;
  }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(r.SetGateInUse(kBase), 0u);
  EXPECT_EQ(r.l3()->intervention_used, 0);
  Sim_StopWord = 0;
}

TEST(Victim, ACastoutIntoASetWithADirtyVictimCastsItOutAndKeepsTheCoqGateMeanwhile) {
  Rig r;
  // Three blocks of one two-way set, 0x100000, 0x104000 and 0x108000. Holding the first two fills
  // the set, so taking the third needs a victim.
  const uint64_t a = kBase, b = r.SameSet(kBase, 1), c = r.SameSet(kBase, 2);
  r.Hold(a, cs_State_M, 0x01);
  r.Hold(b, cs_State_M, 0x02);
  // Memory is zeroed around the caches, so the value found there at the end can only come from the
  // victim's castout.
  cache_test::PlainWrite(r.mcm(), a, 8, 0);
  cache_test::PlainWrite(r.mcm(), b, 8, 0);
  std::vector<uint8_t> data = Line(0x03);
  uint32_t coq_during = 0;
  r.InJob([&] {
    r.Accept(c, data.data());
    // The victim's castout has the castout machine the acceptance took.
    coq_during = r.l3()->castout_queue.slots.in_use;
  });
  EXPECT_EQ(coq_during, 1u);
  EXPECT_EQ(r.l3()->castout_queue.slots.in_use, 0u);
  EXPECT_EQ(r.State(c), cs_State_M);
  // LRU: the first line held went, to memory.
  EXPECT_EQ(r.State(a), cs_State_Invalid);
  EXPECT_EQ(r.State(b), cs_State_M);
  // The victim's first eight bytes are 01 to 08, and a read puts the lowest address in the highest
  // byte.
  EXPECT_EQ(cache_test::PlainRead(r.mcm(), a, 8), 0x0102030405060708u);
  EXPECT_EQ(r.stats().castouts_dirty, 1u);
}

// The same machine in FULL mode, its caches agents of the bus.
struct BusRig : Rig {
  // The base has already built the caches when the mode is set, and a test may still change it
  // before its first access, as the untimed case below does.
  BusRig() { machine.machine()->mode = 10; }
  // Asks an L2's lower side for a line, as a miss would. Effective and real address are the same
  // and the access is 8 bytes long, but the buffer must have room for the whole line. The state
  // granted comes back through state_out.
  int Read(int n, uint64_t address, uint8_t* buffer, uint32_t* state) {
    CacheOpArgs args{};
    MemAccess access = MemAccess_Template;
    access.ea = access.origin_ea = access.ra = address;
    access.length = 8;
    access.wimg = MEM_WIMG_M;
    args.access = &access;
    args.line_address = address;
    args.buffer = buffer;
    args.state_out = state;
    return Cache_dispatch(l2(n), SLOT_CO_Get_Line_Read_bottom, &args);
  }
  // Sends a line down from an L2 as a modified castout. Only the buffer supplies the bytes; the
  // tests do not put the line into the L2 first.
  void Castout(int n, uint64_t address, uint8_t* data) {
    CacheOpArgs args{};
    args.line_address = address;
    args.buffer = data;
    args.value = cs_State_M;
    Cache_dispatch(l2(n), SLOT_CO_Castout_Line_bottom, &args);
  }
};

TEST(VictimOnTheBus, AnL2sCastoutLandsInTheL3AndAnotherL2sReadTakesItInM) {
  BusRig r;
  ASSERT_NE(r.l3()->bus, nullptr);
  // The same bus object as the L2's, without which the L3 would not see their castouts or reads.
  EXPECT_EQ(r.l3()->bus, r.l2(0)->bus);
  cache_test::PlainWrite(r.mcm(), kBase, 8, 0);
  std::vector<uint8_t> data = Line(0x61);
  std::vector<uint8_t> got(128, 0);
  uint32_t state = 0;
  // Starts at 1 so that the expected 0 can only come from a read that took place.
  uint64_t memory_between = 1;
  r.InJob([&] {
    r.Castout(0, kBase, data.data());
    // The castout runs on after the call. The long wait lets it cross the bus and settle in the L3
    // before the other processor asks for the line.
    current_delay_ticks(100000);
    memory_between = cache_test::PlainRead(r.mcm(), kBase, 8);
    EXPECT_EQ(r.State(kBase), cs_State_M);
    r.Read(1, kBase, got.data(), &state);
  });
  EXPECT_EQ(memory_between, 0u);  // the L3 took it, memory did not
  EXPECT_EQ(got, data);
  // The L3 gave up its copy and no other L2 holds one, so the reader may have the line in M.
  EXPECT_EQ(state, cs_State_M);
  EXPECT_EQ(r.State(kBase), cs_State_Invalid);
  EXPECT_EQ(r.SetGateInUse(kBase), 0u);
  EXPECT_EQ(r.l3()->intervention_used, 0);
  EXPECT_EQ(r.stats().castouts_accepted, 1u);
  EXPECT_EQ(r.stats().read_hits, 1u);
}

TEST(VictimOnTheBus, AReadTheL3ServesWhileAnotherL2KeepsACopyEndsOwnedButShared) {
  // The L3 took a line another L2 still holds clean (a line in T cast out
  // while the other L2 kept its shared copy): the reader takes the
  // modified data as T, not M, on the bus and on the untimed road alike.
  for (int mode : {10, 8}) {
    SCOPED_TRACE(mode);
    BusRig r;
    // Replaces the mode set by BusRig, so the same steps run once on the bus and once on the
    // untimed road.
    r.machine.machine()->mode = mode;
    r.Hold(kBase, cs_State_M, 0x44);
    // Both copies hold the same bytes, so the state is what shows that the reader heard of the
    // second holder.
    cache_test::HoldCounting(r.l2(1), kBase, cs_State_SL, 0x44);
    std::vector<uint8_t> got(128, 0);
    uint32_t state = 0;
    r.InJob([&] { r.Read(0, kBase, got.data(), &state); });
    EXPECT_EQ(state, cs_State_T);
    EXPECT_EQ(got, Line(0x44));
    EXPECT_EQ(r.State(kBase), cs_State_Invalid);
    // Only the presence of the other copy is required, not the exact state it ends in.
    EXPECT_NE(cache_test::LineState(r.l2(1), kBase), cs_State_Invalid);
  }
}

TEST(VictimOnTheBus, TheL3sPushWaitsItsDataDelay) {
  BusRig r;
  r.Hold(kBase, cs_State_M, 0x70);
  uint64_t took = 0;
  const time_domain* clock = r.machine.machine()->base_domain;
  // Turns the delay into kernel ticks. A missing clock or a scale of 0 counts as 1.
  const uint64_t scale = clock && clock->scale ? clock->scale : 1;
  r.InJob([&] {
    std::vector<uint8_t> line = Line(0x70);
    CacheOpArgs args{};
    args.line_address = kBase;
    args.buffer = line.data();
    args.value = cs_State_M;
    const uint64_t start = tsim_now(r.machine.machine()->sim);
    // The call itself must wait the data delay, so the time is taken right around it. The wait
    // after it lets the push reach memory before memory is read.
    Cache_dispatch(r.l3(), SLOT_CO_Push_Line_bottom, &args);
    took = tsim_now(r.machine.machine()->sim) - start;
    current_delay_ticks(100000);
  });
  // With a delay of 10 and a scale of 4, for example, the push must take at least 40 ticks. It may
  // take longer, since gates and the bus add their own waits.
  EXPECT_GE(took, r.l3()->data_delay * scale);
  EXPECT_EQ(cache_test::PlainRead(r.mcm(), kBase, 8), 0x7071727374757677u);
}

TEST(VictimOnTheBus, ARangeFlushReturnsWithTheL3sLineInMemory) {
  BusRig r;
  r.Hold(kBase, cs_State_M, 0x11);
  cache_test::PlainWrite(r.mcm(), kBase, 8, 0);
  uint64_t memory_after = 0;
  r.InJob([&] {
    // 128 bytes from an aligned address cover exactly one line, so one push is expected in the
    // counters.
    Cache_dcbf_range(r.machine.machine(), kBase, 128);
    // Read with no delay in between: the flush may return only when the pushed line is in memory.
    // A wait here would hide a flush that returns too early.
    memory_after = cache_test::PlainRead(r.mcm(), kBase, 8);
  });
  // The line's first eight bytes, 0x11 to 0x18, in place of the zero written before.
  EXPECT_EQ(memory_after, 0x1112131415161718u);
  EXPECT_EQ(r.State(kBase), cs_State_Invalid);
  EXPECT_EQ(r.stats().snoop_pushes, 1u);
  EXPECT_EQ(r.l3()->intervention_used, 0);
  EXPECT_EQ(r.SetGateInUse(kBase), 0u);
}

}  // namespace
