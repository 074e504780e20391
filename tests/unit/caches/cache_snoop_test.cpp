// The coherence handlers of the L2s of two processors (one L2 each), called
// directly with the snoop a bus would pass: the answers of the first step
// and what they hold, the second step's transitions, the direct snoop, and
// random traffic between the two L2s through a small combiner.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_reservations.h"
#include "common/caches/cache_snoop.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/storage/reservation.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/machine_rig.h"
#include "tests/unit/caches/cache_test_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::DebugFlagsOn;
using pell_test::Keys;
using pell_test::MachineRig;
using pell_test::MessageCapture;

// The start of a line, a granule and a coherence block. Several tests expect messages with this
// address spelled out as 0x0000000000080000, so a new value must be carried over to them.
constexpr uint64_t kBase = 0x80000;

// The pushes the L2s sent below; each writes its line into memory.
struct Pushed {
  uint64_t address;
  // The state passed along with the push, which is the one the line had before it was given up.
  uint32_t state;
  // The first byte of the line. Hold fills lines with bytes counting up from a chosen value, so
  // this tells which line's data was sent.
  uint8_t first;
};
// Global because the operation that fills it is a plain function without a context pointer. The
// rig's constructor empties it, so counts start from zero in each rig.
std::vector<Pushed> g_pushes;

// A client with nothing but its machine set, enough for copying whole lines straight to and from
// memory past the caches.
MemoryClient PlainClient(MCM* mcm) {
  MemoryClient client{};
  client.mcm = mcm;
  return client;
}

// Stands in for the L2's push to the level below. Writing the line to memory lets later steps, and
// the memory checks, see the pushed data.
int RecordPush(CacheImp_s* cache, CacheOpArgs* args) {
  g_pushes.push_back({args->line_address, static_cast<uint32_t>(args->value), args->buffer[0]});
  MemoryClient client = PlainClient(cache->mcm);
  PA_copy_buffer_directly_to(&client, args->line_address, args->buffer, cache->line_size, 0);
  return 0;
}

// Two processors with an L2 each, and no bus: a test plays the bus by calling Snoop for the first
// step and Result for the second. An answer that intervenes holds the set's gate and an
// intervention slot until Result is called.
struct Rig {
  explicit Rig(const Keys& extra = {}) : machine("cachesnoop", With(extra)) {
    Cache_hierarchy_init_once(mcm());
    // One response slot each, as a bus gives the L2s at registration.
    for (int n : {0, 1}) {
      CacheImp_s* cache = l2(n);
      Cache_set_operation(cache, SLOT_CO_Push_Line_bottom, RecordPush);
      // An array that is already there is kept; otherwise the cache would have nowhere to put its
      // answer.
      if (!cache->snoop_responses) {
        cache->snoop_slots = 1;
        cache->snoop_responses = static_cast<uint32_t*>(
            Tracked_Calloc(sizeof(uint32_t), sizeof(uint32_t), "SnoopResponse", __FILE__, __LINE__));
      }
    }
    g_pushes.clear();
    // Snoops of this length may be answered by an intervention; tests pass half of it to take that
    // right away.
    block = static_cast<uint32_t>(machine.machine()->coherence_block_size);
  }
  static Keys With(const Keys& extra) {
    Keys keys{{"cpus", "2"}, {"cache/L1sPerL2", "1"}};
    keys.insert(keys.end(), extra.begin(), extra.end());
    return keys;
  }
  MCM* mcm() const { return machine.machine()->mcms[0]; }
  CacheImp_s* l2(int n) const { return Cache_handle(mcm(), static_cast<uint32_t>(n))->l2; }
  MemoryClient* client(int n) const { return machine.cpu(n)->threads[0].memory_client; }

  // The line into the cache in the state, its bytes counting up from first.
  static int Hold(CacheImp_s* cache, uint64_t address, uint32_t state, uint8_t first) {
    return cache_test::HoldCounting(cache, address, state, first);
  }
  static uint32_t State(CacheImp_s* cache, uint64_t address) { return cache_test::LineState(cache, address); }
  // The first step. The return value is the combined answer of the cache and any caches grouped
  // with it; each one's own answer stays in snoop_responses. Passing 0 for wimg makes the snoop
  // non-coherent.
  static uint32_t Snoop(CacheImp_s* cache, uint32_t type, uint64_t address, uint32_t length,
                        uint32_t wimg = MEM_WIMG_M) {
    CacheOpArgs args{};
    args.snoop_type = type;
    args.line_address = address;
    args.snoop_length = length;
    args.snoop_wimg = wimg;
    return static_cast<uint32_t>(Cache_dispatch(cache, SLOT_CO_Get_Snoop_Response, &args));
  }
  // The second step, after the bus gave back the cache's own answer to the
  // transaction (none: the slots keep what they hold).
  static constexpr int kKept = -1;
  // The second step. cresp is what the whole system answered and my_resp what this cache is told
  // it answered itself. Different values mean another cache was chosen to supply the data. A null
  // data pointer asks for the state change alone.
  static void Result(CacheImp_s* cache, uint32_t type, uint32_t cresp, int my_resp, uint64_t address, uint8_t* data,
                     uint32_t length, uint32_t wimg = MEM_WIMG_M) {
    // Overwriting the slot lets a test run the second step without a first one, or with an answer
    // the first step did not give.
    if (my_resp != kKept) cache->snoop_responses[0] = static_cast<uint32_t>(my_resp);
    CacheOpArgs args{};
    args.snoop_type = type;
    args.cresp = cresp;
    args.line_address = address;
    args.buffer = data;
    args.snoop_length = length;
    args.snoop_wimg = wimg;
    Cache_dispatch(cache, SLOT_CO_Set_Snoop_Result, &args);
  }
  // An address of the same set as the one given, a whole set's span away.
  static uint64_t SameSet(CacheImp_s* cache, uint64_t address, int k) {
    const uint32_t set = cs_request_set(cache->store, address, address);
    uint64_t a = address;
    for (int found = 0; found < k;) {
      a += cache->line_size;
      if (cs_request_set(cache->store, a, a) == set) found++;
    }
    return a;
  }
  // Changes the state in place, past the coherence handlers; the line must be present.
  static void SetState(CacheImp_s* cache, uint64_t address, uint32_t state) {
    const int line = cs_find_real(cache->store, address, nullptr, nullptr);
    ASSERT_NE(line, -1);
    cs_set_state(cache->store, line, address, state);
  }
  static uint32_t SetGateInUse(CacheImp_s* cache, uint64_t address) {
    return pgatebox_gate(&cache->gatebox, static_cast<int32_t>(cs_request_set(cache->store, address, address)))
        ->in_use;
  }
  // Reads eight bytes, with the byte at the address as the most significant one, so a shift right
  // by 56 gives the line's first byte.
  uint64_t Memory(uint64_t address) const { return cache_test::PlainRead(mcm(), address, 8); }
  // Runs the body in a job, then lets the pushes it started finish.
  void InJob(std::function<void()> body) {
    jobs.Run(machine.machine()->sim, std::move(body));
  }

  MachineRig machine;
  uint32_t block = 0;
  cache_test::JobRunner jobs;
};

// A lookup by type, combined response and present state, tested without a machine. The rows chosen
// are the ends of the table, places where neighbouring types differ, and indexes beyond it.
TEST(CacheSnoopTable, EdgeRowsOfTheTransitions) {
  const struct {
    uint32_t type, cresp, state, entry;
  } cases[] = {
      {SNOOP_RWITM, CACHE_RESP_NULL, cs_State_Invalid, 7},  // the first entry
      {SNOOP_RWITM, CACHE_RESP_NULL, cs_State_M, 8},
      {SNOOP_RWITM, CACHE_RESP_NULL, cs_State_SL, 0},
      {SNOOP_RWITM, CACHE_RESP_MODINTV, cs_State_M, 9},
      {SNOOP_RWITM, CACHE_RESP_MODINTV, cs_State_Mu, 9},
      {SNOOP_RWITM, CACHE_RESP_SHRINTV, cs_State_E, 9},
      {SNOOP_RWITM, CACHE_RESP_TAG, cs_State_T, 9},
      {SNOOP_DCLAIM, CACHE_RESP_NULL, cs_State_T, 0},
      {SNOOP_DCLAIM, CACHE_RESP_SHR, cs_State_S, 8},  // a row not listed
      {SNOOP_RWNITC, CACHE_RESP_MODINTV, cs_State_Mu, 10},
      {SNOOP_RWNITC, CACHE_RESP_SHRINTV, cs_State_SL, 10},
      {SNOOP_READ, CACHE_RESP_SHR, cs_State_E, 3},
      {SNOOP_READ, CACHE_RESP_TAG, cs_State_Mu, 11},
      {SNOOP_READ, CACHE_RESP_TAG, cs_State_E, 3},
      {SNOOP_READ, CACHE_RESP_MODINTV, cs_State_M, 11},
      {SNOOP_READ, CACHE_RESP_SHRINTV, cs_State_E, 12},
      {SNOOP_READ_ATOMIC, CACHE_RESP_MODINTV, cs_State_M, 9},  // where it parts from READ
      {SNOOP_READ_ATOMIC, CACHE_RESP_MODINTV, cs_State_Mu, 11},
      {SNOOP_READ_ATOMIC, CACHE_RESP_SHRINTV, cs_State_SL, 12},
      {SNOOP_WRITE_W_KILL, CACHE_RESP_NULL, cs_State_M, 0},
      {SNOOP_WRITE_W_KILL, CACHE_RESP_TAG, cs_State_S, 0},
      {SNOOP_CASTOUT, CACHE_RESP_NULL, cs_State_E, 8},
      {SNOOP_CASTOUT, CACHE_RESP_NULL, cs_State_SL, 7},
      {SNOOP_CASTOUT, CACHE_RESP_L3ACK, cs_State_S, 0},
      {SNOOP_WRITE_W_CLEAN, CACHE_RESP_SHR, cs_State_Invalid, 8},  // the one row that starts with 8
      {SNOOP_WRITE_W_CLEAN, CACHE_RESP_SHRTAG, cs_State_SL, 7},
      {SNOOP_WRITE_W_FLUSH, CACHE_RESP_NULL, cs_State_E, 0},
      {SNOOP_CLEAN, CACHE_RESP_NULL, cs_State_E, 7},
      {SNOOP_CLEAN, CACHE_RESP_MOD, cs_State_M, 15},
      {SNOOP_CLEAN, CACHE_RESP_MOD, cs_State_E, 7},
      {SNOOP_CLEAN, CACHE_RESP_TAG, cs_State_T, 14},
      {SNOOP_CLEAN, CACHE_RESP_SHRTAG, cs_State_T, 14},
      {SNOOP_FLUSH, CACHE_RESP_MOD, cs_State_Mu, 9},
      {SNOOP_FLUSH, CACHE_RESP_TAG, cs_State_T, 13},
      {SNOOP_FLUSH, CACHE_RESP_SHRTAG, cs_State_T, 13},
      {SNOOP_FLUSH, CACHE_RESP_SHRTAG, cs_State_SL, 0},  // the last entry
      {SNOOP_FLUSH, CACHE_RESP_L3ACK, cs_State_S, 8},
      // Past the table.
      {CACHE_SNOOP_TYPES, CACHE_RESP_NULL, cs_State_Invalid, 8},
      {SNOOP_READ, CACHE_SNOOP_RESPONSES, cs_State_Invalid, 8},
      {SNOOP_READ, CACHE_RESP_NULL, CACHE_SNOOP_STATES, 8},
  };
  // A type, response or state equal to its own count is one past the last index. Each of the three
  // has to give 8, the same entry as a row not listed, and not read outside the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Cache_snoop_type_name(c.type)) + " " + Cache_snoop_response_name(c.cresp) + " " +
                 std::to_string(c.state));
    EXPECT_EQ(Cache_snoop_transition(c.type, c.cresp, c.state), c.entry);
  }
  // A retried transaction changes nothing, whatever the type and state.
  for (uint32_t type = 0; type < CACHE_SNOOP_TYPES; type++)
    for (uint32_t state = 0; state < CACHE_SNOOP_STATES; state++)
      for (uint32_t cresp : {CACHE_RESP_RETRY, CACHE_RESP_RSC_RTY}) {
        SCOPED_TRACE(std::to_string(type) + " " + std::to_string(state));
        EXPECT_EQ(Cache_snoop_transition(type, cresp, state), 7u);
      }
  EXPECT_STREQ(Cache_snoop_type_name(SNOOP_WRITE_W_CLEAN), "WRITE_W_CLEAN");
  EXPECT_STREQ(Cache_snoop_response_name(CACHE_RESP_RSC_RTY), "RSC-RTY");
  // A number without a name must still give a printable string, because messages are built from
  // it.
  EXPECT_STREQ(Cache_snoop_type_name(11), "Unknown");
}

// The reservation at kBase + 0x48 covers the 128-byte granule from kBase. Answering SHR keeps a
// reader from taking the line in E, where a later store would need no transaction and the
// reservation would outlive it. A RWITM may be answered NULL, as its second step revokes the
// reservation.
TEST(CacheSnoop, AnAbsentLineAnswersSharedOnlyForAReadOfAReservedGranule) {
  Rig r;
  CacheImp_s* l2 = r.l2(1);
  Cache_set_reservation(l2, r.client(1), kBase + 0x48);
  const struct {
    uint32_t type;
    uint64_t address;
    uint32_t answer;
  } cases[] = {
      {SNOOP_READ, kBase, CACHE_RESP_SHR},
      {SNOOP_READ_ATOMIC, kBase, CACHE_RESP_SHR},
      {SNOOP_RWITM, kBase, CACHE_RESP_NULL},
      {SNOOP_RWNITC, kBase, CACHE_RESP_NULL},
      {SNOOP_READ, kBase + 0x80, CACHE_RESP_NULL},  // the next granule
  };
  r.InJob([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(Cache_snoop_type_name(c.type)) + " " + std::to_string(c.address));
      EXPECT_EQ(Rig::Snoop(l2, c.type, c.address, r.block), c.answer);
    }
    // With the reservation gone the same read is answered NULL, so the SHR came from the
    // reservation and not from the directory.
    Reservation_Clear(r.client(1));
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase, r.block), CACHE_RESP_NULL);
  });
}

TEST(CacheSnoop, AnswersByStateWithAndWithoutTheRightToIntervene) {
  // The right to intervene needs the coherence block's length; without it a
  // modified line is pushed and the snoop retried, a clean one shared.
  const struct {
    // Each row is one snoop of a line held in the given state. whole_block false sends half the
    // block's length.
    uint32_t type;
    uint32_t state;
    bool whole_block;
    uint32_t answer;
    // An intervening line keeps its state here, because only the combined response settles what
    // becomes of it. A clean line that cannot intervene goes from E to S at once, and a pushed one
    // has already lost its dirty state.
    uint32_t state_after;  // before the second step
    bool pushed;
  } cases[] = {
      {SNOOP_READ, cs_State_M, true, CACHE_RESP_MODINTV, cs_State_M, false},
      {SNOOP_READ, cs_State_M, false, CACHE_RESP_RETRY, cs_State_Invalid, true},
      {SNOOP_READ, cs_State_E, true, CACHE_RESP_SHRINTV, cs_State_E, false},
      {SNOOP_READ, cs_State_E, false, CACHE_RESP_SHR, cs_State_S, false},
      {SNOOP_READ, cs_State_T, true, CACHE_RESP_TAG, cs_State_T, false},
      {SNOOP_READ, cs_State_T, false, CACHE_RESP_RETRY, cs_State_Invalid, true},
      {SNOOP_READ, cs_State_SL, true, CACHE_RESP_SHRINTV, cs_State_SL, false},
      {SNOOP_READ, cs_State_SL, false, CACHE_RESP_SHR, cs_State_SL, false},
      {SNOOP_READ, cs_State_S, true, CACHE_RESP_SHR, cs_State_S, false},
      {SNOOP_READ_ATOMIC, cs_State_Mu, true, CACHE_RESP_TAG, cs_State_Mu, false},
      {SNOOP_READ_ATOMIC, cs_State_M, true, CACHE_RESP_MODINTV, cs_State_M, false},
      {SNOOP_RWITM, cs_State_E, false, CACHE_RESP_NULL, cs_State_S, false},
      {SNOOP_RWITM, cs_State_S, true, CACHE_RESP_NULL, cs_State_S, false},
      {SNOOP_DCLAIM, cs_State_M, true, CACHE_RESP_RETRY, cs_State_M, false},
      {SNOOP_DCLAIM, cs_State_T, true, CACHE_RESP_NULL, cs_State_T, false},
      {SNOOP_WRITE_W_KILL, cs_State_M, true, CACHE_RESP_NULL, cs_State_M, false},
      {SNOOP_CLEAN, cs_State_T, false, CACHE_RESP_TAG, cs_State_S, true},
      {SNOOP_WRITE_W_CLEAN, cs_State_E, true, CACHE_RESP_SHR, cs_State_S, false},
      {SNOOP_WRITE_W_FLUSH, cs_State_Mu, true, CACHE_RESP_RETRY, cs_State_Invalid, true},
      {SNOOP_WRITE_W_FLUSH, cs_State_E, true, CACHE_RESP_NULL, cs_State_S, false},
      {SNOOP_FLUSH, cs_State_E, true, CACHE_RESP_MOD, cs_State_Invalid, true},
      {SNOOP_FLUSH, cs_State_S, true, CACHE_RESP_NULL, cs_State_S, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Cache_snoop_type_name(c.type)) + " on " + cs_state_name(c.state) +
                 (c.whole_block ? " whole block" : " part of a block"));
    // A new rig for each row: an intervening answer is left without its second step, and its held
    // set would change the next row's answer.
    Rig r;
    CacheImp_s* l2 = r.l2(1);
    Rig::Hold(l2, kBase, c.state, 0x10);
    r.InJob([&] {
      EXPECT_EQ(Rig::Snoop(l2, c.type, kBase, c.whole_block ? r.block : r.block / 2), c.answer);
      EXPECT_EQ(Rig::State(l2, kBase), c.state_after);
      // Only an intervention keeps the set.
      const bool intervenes = c.answer >= CACHE_RESP_TAG && c.answer <= CACHE_RESP_MODINTV && c.whole_block;
      EXPECT_EQ(l2->intervention_used, intervenes ? 1 : 0);
      EXPECT_EQ(Rig::SetGateInUse(l2, kBase), intervenes ? 1u : 0u);
      EXPECT_EQ(l2->snoop_responses[0], c.answer);
    });
    // Counted after the job, once the pushes it started have run. The queue's counter and slots
    // must be back at zero as well.
    EXPECT_EQ(g_pushes.size(), c.pushed ? 1u : 0u);
    EXPECT_EQ(counter_value(&l2->push_queue.counter), 0);
    EXPECT_EQ(l2->push_queue.slots.in_use, 0u);
  }
}

// The line may drop from E to S only when the combined response confirms that this cache supplied
// it; until then the intervention could still be lost to a retry.
TEST(CacheSnoop, ASharedInterventionKeepsETillTheCombinedResponse) {
  Rig r;
  r.mcm()->caches->stats_on = 1;
  CacheImp_s* l2 = r.l2(1);
  Rig::Hold(l2, kBase, cs_State_E, 0x30);
  std::vector<uint8_t> data(r.block, 0);
  r.InJob([&] {
    // kBase + 8 lies inside the line: the handler has to find it from an address that is not the
    // line's start.
    ASSERT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase + 8, r.block), CACHE_RESP_SHRINTV);
    EXPECT_EQ(Rig::State(l2, kBase), cs_State_E);
    Rig::Result(l2, SNOOP_READ, CACHE_RESP_SHRINTV, CACHE_RESP_SHRINTV, kBase, data.data(), r.block);
  });
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_S);
  EXPECT_EQ(data[0], 0x30);
  // The bytes count up from 0x30, so the last one shows that the whole block was copied. The cast
  // matches the wrap at 256.
  EXPECT_EQ(data[r.block - 1], static_cast<uint8_t>(0x30 + r.block - 1));
  EXPECT_EQ(l2->intervention_used, 0);
  EXPECT_EQ(Rig::SetGateInUse(l2, kBase), 0u);
  // Two steps, one transaction: the second must not count the snoop again.
  EXPECT_EQ(l2->store->stats.snoop_interventions, 1u);
  EXPECT_EQ(l2->store->stats.snoop_total, 1u);
}

// Three lines of one set, so that the first intervention, still waiting for its second step,
// stands in the way of the other two.
TEST(CacheSnoop, ABusySetLosesTheRightToIntervene) {
  Rig r;
  CacheImp_s* l2 = r.l2(1);
  const uint64_t other = Rig::SameSet(l2, kBase, 1);
  const uint64_t third = Rig::SameSet(l2, kBase, 2);
  Rig::Hold(l2, kBase, cs_State_E, 0x10);
  Rig::Hold(l2, other, cs_State_E, 0x20);
  Rig::Hold(l2, third, cs_State_M, 0x40);
  r.InJob([&] {
    ASSERT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase, r.block), CACHE_RESP_SHRINTV);
    // The set awaits an intervention: a clean line is shared at once, a
    // modified one pushed.
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, other, r.block), CACHE_RESP_SHR);
    EXPECT_EQ(Rig::State(l2, other), cs_State_S);
    // A modified line cannot simply be shared. Its data goes to memory and the requester has to
    // try again.
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_RWITM, third, r.block), CACHE_RESP_RETRY);
    EXPECT_EQ(Rig::State(l2, third), cs_State_Invalid);
    EXPECT_EQ(l2->intervention_used, 1);
    // Ending the first intervention frees the set and its slot. No data is asked for, which is
    // allowed.
    Rig::Result(l2, SNOOP_READ, CACHE_RESP_SHRINTV, CACHE_RESP_SHRINTV, kBase, nullptr, r.block);
    EXPECT_EQ(l2->intervention_used, 0);
    EXPECT_EQ(Rig::SetGateInUse(l2, kBase), 0u);
    // A set gate some other job holds has the same effect.
    tsim_gate* set = pgatebox_gate(&l2->gatebox, static_cast<int32_t>(cs_request_set(l2->store, other, other)));
    // The snoop before left the line in S; it must be in E again, or the answer SHR would say
    // nothing about the gate.
    Rig::SetState(l2, other, cs_State_E);
    gate_enter(set);
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, other, r.block), CACHE_RESP_SHR);
    gate_leave(set);
    Rig::SetState(l2, other, cs_State_E);
    // Same line, same state, but the gate is free: the answer changes from SHR to SHRINTV, so the
    // gate made the difference.
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, other, r.block), CACHE_RESP_SHRINTV);
    Rig::Result(l2, SNOOP_READ, CACHE_RESP_SHRINTV, CACHE_RESP_SHRINTV, other, nullptr, r.block);
  });
  // Only the modified line was pushed; sharing the clean ones sends nothing to memory.
  ASSERT_EQ(g_pushes.size(), 1u);
  EXPECT_EQ(g_pushes[0].address, third);
  EXPECT_EQ(r.Memory(third) >> 56, 0x40u);
}

// The five lines follow each other and so fall in different sets. The fifth is refused for lack of
// a slot, not because its set is busy.
TEST(CacheSnoop, AFullInterventionListAnswersAsWithoutIntervention) {
  Rig r;
  CacheImp_s* l2 = r.l2(1);
  const uint64_t line = l2->line_size;
  for (int i = 0; i < 5; i++) Rig::Hold(l2, kBase + i * line, cs_State_E, static_cast<uint8_t>(i));
  r.InJob([&] {
    for (int i = 0; i < 4; i++) EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase + i * line, r.block), CACHE_RESP_SHRINTV);
    EXPECT_EQ(l2->intervention_used, 4);
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase + 4 * line, r.block), CACHE_RESP_SHR);
    EXPECT_EQ(Rig::State(l2, kBase + 4 * line), cs_State_S);
    // The refused snoop must not keep the set's gate, since no second step will come to release
    // it.
    EXPECT_EQ(Rig::SetGateInUse(l2, kBase + 4 * line), 0u);
    for (int i = 0; i < 4; i++) {
      Rig::Result(l2, SNOOP_READ, CACHE_RESP_SHRINTV, CACHE_RESP_SHRINTV, kBase + i * line, nullptr, r.block);
      EXPECT_EQ(Rig::SetGateInUse(l2, kBase + i * line), 0u);
    }
  });
  EXPECT_EQ(l2->intervention_used, 0);
  // Four lines reached S in the second step, the fifth already in the first.
  for (int i = 0; i < 5; i++) EXPECT_EQ(Rig::State(l2, kBase + i * line), cs_State_S);
}

// TAG usually announces an intervention, but a FLUSH on T pushes the line and drops it in the
// first step. The second step then finds no line, and must neither warn nor wait for a held set.
TEST(CacheSnoop, AFlushOnTPushesAtOnceAndTheSecondStepFindsNothing) {
  // The right to intervene plays no part here, so both lengths have to behave alike.
  for (bool whole_block : {true, false}) {
    SCOPED_TRACE(whole_block);
    Rig r;
    CacheImp_s* l2 = r.l2(1);
    const uint32_t length = whole_block ? r.block : r.block / 2;
    Rig::Hold(l2, kBase, cs_State_T, 0x50);
    MessageCapture capture;
    r.InJob([&] {
      ASSERT_EQ(Rig::Snoop(l2, SNOOP_FLUSH, kBase, length), CACHE_RESP_TAG);
      EXPECT_EQ(Rig::State(l2, kBase), cs_State_Invalid);
      Rig::Result(l2, SNOOP_FLUSH, CACHE_RESP_TAG, CACHE_RESP_TAG, kBase, nullptr, length);
    });
    EXPECT_TRUE(capture.warnings().empty()) << capture.text();
    EXPECT_EQ(l2->intervention_used, 0);
    EXPECT_EQ(Rig::SetGateInUse(l2, kBase), 0u);
    ASSERT_EQ(g_pushes.size(), 1u);
    // The push carries T, the state before the line was dropped, although the directory already
    // says Invalid.
    EXPECT_EQ(g_pushes[0].state, static_cast<uint32_t>(cs_State_T));
    EXPECT_EQ(r.Memory(kBase) >> 56, 0x50u);
  }
  // A T line still there at the second step: the push was due before.
  Rig r;
  CacheImp_s* l2 = r.l2(1);
  // Result is called without a Snoop before it, so the T line that the first step would have
  // pushed is still there.
  Rig::Hold(l2, kBase, cs_State_T, 0x50);
  MessageCapture capture;
  // Not chosen (its answer was NULL), the cache applies its own answer as
  // the combined one: FLUSH NULL on T is unexpected too.
  r.InJob([&] { Rig::Result(l2, SNOOP_FLUSH, CACHE_RESP_TAG, CACHE_RESP_NULL, kBase, nullptr, r.block); });
  // Here the cache's own answer equals the combined one, so the TAG row is looked up and gives the
  // second warning.
  r.InJob([&] { Rig::Result(l2, SNOOP_FLUSH, CACHE_RESP_TAG, CACHE_RESP_TAG, kBase, nullptr, r.block); });
  EXPECT_EQ(capture.warnings(),
            (std::vector<std::string>{"Unexpected snoop transition. Cache: L2-1, PA: 0x0000000000080000, Snoop Type: "
                                      "10, Snoop Response: 0, My response: 0, Current Cache State: 4",
                                      "L2: Unexpected snoop transition.  Pushes should happen on GetSnoopResponse. "
                                      "Snoop Type: 10, Snoop Response: 5, Current Cache State: 4"}));
  // An unexpected transition is reported and leaves the line as it was.
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_T);
}

// The first step pushes the data and leaves E. The second looks up CLEAN with MOD for a line now
// in E, which is entry 7 and changes nothing; with the line still in M it would be entry 15.
TEST(CacheSnoop, ACleanOnMPushesAndKeepsE) {
  Rig r;
  CacheImp_s* l2 = r.l2(1);
  Rig::Hold(l2, kBase, cs_State_M, 0x60);
  MessageCapture capture;
  r.InJob([&] {
    ASSERT_EQ(Rig::Snoop(l2, SNOOP_CLEAN, kBase, r.block), CACHE_RESP_MOD);
    EXPECT_EQ(Rig::State(l2, kBase), cs_State_E);
    Rig::Result(l2, SNOOP_CLEAN, CACHE_RESP_MOD, CACHE_RESP_MOD, kBase, nullptr, r.block);
  });
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_E);
  EXPECT_TRUE(capture.warnings().empty()) << capture.text();
  ASSERT_EQ(g_pushes.size(), 1u);
  EXPECT_EQ(g_pushes[0].first, 0x60);
  EXPECT_EQ(r.Memory(kBase) >> 56, 0x60u);
  EXPECT_EQ(Rig::SetGateInUse(l2, kBase), 0u);
}

// A line in the castout queue is on its way out although the directory still shows it in M. A read
// has to come again later, while a FLUSH is told MOD.
TEST(CacheSnoop, AQueuedLineIsRetriedOrAnsweredModified) {
  Rig r;
  CacheImp_s* l2 = r.l2(1);
  Rig::Hold(l2, kBase, cs_State_M, 0x10);
  // The reason for an answer shows only in the trace, which the checks at the end read.
  DebugFlagsOn on({DEBUG_SNOOPS});
  MessageCapture capture;
  r.InJob([&] {
    CacheQueue_take_slot(&l2->castout_queue, kBase);
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase, r.block), CACHE_RESP_RETRY);
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_FLUSH, kBase, r.block), CACHE_RESP_MOD);
    CacheQueue_release_slot(&l2->castout_queue, kBase);
    // A read-claim of the line answers RETRY only once its combined
    // response has come.
    const int rc = CacheQueue_take_slot(&l2->rc_queue, kBase);
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase, r.block), CACHE_RESP_MODINTV);
    // Answering with a retry ends the intervention and frees the set while the line stays in M, so
    // the next snoop starts from the same state.
    Rig::Result(l2, SNOOP_READ, CACHE_RESP_RETRY, CACHE_RESP_MODINTV, kBase, nullptr, r.block);
    l2->rc_queue.entries[rc].cresp_received = 1;
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase, r.block), CACHE_RESP_RETRY);
    // The flag is put back before the slot is released, so the entry is not handed on with it set.
    l2->rc_queue.entries[rc].cresp_received = 0;
    CacheQueue_release_slot(&l2->rc_queue, kBase);
  });
  // Three retries and a MOD answer, yet no state change and nothing left in the intervention list.
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_M);
  EXPECT_TRUE(capture.contains("Cache L2-1 Get_Snoop_Response: PA 0x0000000000080000 snoop_type: READ, responding "
                               "RETRY. PA in snoop queue"))
      << capture.text();
  EXPECT_TRUE(capture.contains("snoop_type: FLUSH, responding MOD. PA in snoop queue"));
  EXPECT_TRUE(capture.contains("responding RETRY. PA in RC queue && cresp_received"));
  EXPECT_EQ(l2->intervention_used, 0);
}

// The texts are compared whole and in order, so a change in the wording or in the number of trace
// lines shows here.
TEST(CacheSnoop, TheTracesOfBothSteps) {
  Rig r;
  CacheImp_s* l2 = r.l2(1);
  Rig::Hold(l2, kBase, cs_State_E, 0x10);
  Rig::Hold(l2, kBase + 0x400, cs_State_M, 0x10);
  DebugFlagsOn on({DEBUG_SNOOPS});
  MessageCapture capture;
  r.InJob([&] {
    // The messages name 0x80000, not 0x80010: the address is cut down to the line. Half a block
    // makes the answer SHR, which leaves this line in S for the second part.
    Rig::Snoop(l2, SNOOP_READ, kBase + 0x10, r.block / 2);
    Rig::Result(l2, SNOOP_READ, CACHE_RESP_SHR, CACHE_RESP_SHR, kBase + 0x10, nullptr, r.block / 2);
  });
  const std::vector<std::string> expected = {
      "Cache L2-1 Incoming Get_Snoop_Response: PA 0x0000000000080000 snoop_type: READ.",
      "Cache L2-1 Get_Snoop_Response: PA 0x0000000000080000 snoop_type: READ, responding SHR. ",
      "Cache L2-1 Incoming Set_Snoop_Result: PA 0x0000000000080000 cresp: SHR, snoop_type: READ, my_resp SHR.",
      "Cache L2-1 Finished Set_Snoop_Result: PA 0x0000000000080000 cresp: SHR, snoop_type: READ, my_resp SHR.",
  };
  EXPECT_EQ(capture.debug_texts("SNOOPS"), expected);
  // A non-coherent snoop warns about what it finds and changes nothing.
  capture.clear();
  r.InJob([&] {
    // A coherent RWITM of this modified line would not be answered NULL. With wimg 0 the line is
    // left in M and only the warning tells of it.
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_RWITM, kBase + 0x400, r.block, 0), CACHE_RESP_NULL);
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_RWITM, kBase, r.block, 0), CACHE_RESP_NULL);
    Rig::Result(l2, SNOOP_RWITM, CACHE_RESP_NULL, CACHE_RESP_NULL, kBase, nullptr, r.block, 0);
  });
  EXPECT_EQ(capture.warnings(),
            (std::vector<std::string>{
                "1: CO_Get_Snoop_Response_imp. Non-coherent snoop found PA 0x0000000000080400 modified in L2-1",
                "2: CO_Get_Snoop_Response_imp. Non-coherent snoop found PA 0x0000000000080000 (unmodified) in L2-1"}));
  EXPECT_TRUE(capture.contains(
      "Cache L2-1 Get_Snoop_Response: PA 0x0000000000080400 snoop_type: RWITM, responding NULL. Non-coherent Snoop"));
  // For a non-coherent transaction the second step returns before its first trace line.
  EXPECT_FALSE(capture.contains("Set_Snoop_Result"));
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_S);
  EXPECT_EQ(Rig::State(l2, kBase + 0x400), cs_State_M);
}

// The second step is called directly, with the cache's own answer equal to the combined one.
// Stores by another processor end the reservation; plain reads and a FLUSH do not. READ_ATOMIC on
// M counts as a store because the requester may then write without another transaction.
TEST(CacheSnoop, TheSecondStepRevokesReservationsOfWritesAndAtomicReadsOfM) {
  const struct {
    uint32_t type;
    uint32_t state;
    uint32_t cresp;
    bool revoked;
  } cases[] = {
      {SNOOP_RWITM, cs_State_S, CACHE_RESP_NULL, true},
      {SNOOP_DCLAIM, cs_State_S, CACHE_RESP_NULL, true},
      {SNOOP_WRITE_W_KILL, cs_State_S, CACHE_RESP_NULL, true},
      {SNOOP_WRITE_W_CLEAN, cs_State_S, CACHE_RESP_SHR, true},
      {SNOOP_WRITE_W_FLUSH, cs_State_S, CACHE_RESP_NULL, true},
      {SNOOP_READ_ATOMIC, cs_State_M, CACHE_RESP_MODINTV, true},
      {SNOOP_READ_ATOMIC, cs_State_S, CACHE_RESP_SHR, false},
      {SNOOP_READ, cs_State_M, CACHE_RESP_MODINTV, false},
      {SNOOP_FLUSH, cs_State_S, CACHE_RESP_NULL, false},
      {SNOOP_RWITM, cs_State_S, CACHE_RESP_RETRY, false},  // a retried write has not happened
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Cache_snoop_type_name(c.type)) + " " + Cache_snoop_response_name(c.cresp));
    Rig r;
    CacheImp_s* l2 = r.l2(1);
    MemoryClient* owner = r.client(1);
    Rig::Hold(l2, kBase, c.state, 0);
    // kBase + 0x20 is in the snooped line's first granule but is not its first address, so the
    // match has to be by granule.
    Cache_set_reservation(l2, owner, kBase + 0x20);
    r.InJob([&] { Rig::Result(l2, c.type, c.cresp, static_cast<int>(c.cresp), kBase, nullptr, r.block); });
    EXPECT_EQ(owner->reservation_valid, c.revoked ? 0 : 1);
    // A reservation that survived is cleared before the rig goes away.
    if (owner->reservation_valid) Reservation_Clear(owner);
  }
}

// The one-step snoop used without a bus: no answer, no intervention. Modified data is pushed to
// memory before others read it, except that WRITE_W_KILL drops the line without a push.
TEST(CacheSnoop, TheDirectSnoop) {
  const struct {
    uint32_t type;
    uint32_t state;
    uint32_t state_after;
    bool pushed;
  } cases[] = {
      {SNOOP_RWITM, cs_State_M, cs_State_Invalid, true},
      {SNOOP_WRITE_W_FLUSH, cs_State_T, cs_State_Invalid, true},
      {SNOOP_FLUSH, cs_State_Mu, cs_State_Invalid, true},
      {SNOOP_FLUSH, cs_State_E, cs_State_Invalid, false},
      {SNOOP_DCLAIM, cs_State_S, cs_State_Invalid, false},
      {SNOOP_RWNITC, cs_State_M, cs_State_E, true},
      {SNOOP_WRITE_W_CLEAN, cs_State_T, cs_State_T, false},
      {SNOOP_READ, cs_State_M, cs_State_E, true},
      {SNOOP_READ_ATOMIC, cs_State_E, cs_State_S, false},
      {SNOOP_READ, cs_State_SL, cs_State_SL, false},
      {SNOOP_WRITE_W_KILL, cs_State_M, cs_State_Invalid, false},
      {SNOOP_CASTOUT, cs_State_M, cs_State_M, false},
      {12, cs_State_M, cs_State_M, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " on " + cs_state_name(c.state));
    Rig r;
    CacheImp_s* l2 = r.l2(0);
    Rig::Hold(l2, kBase, c.state, 0x70);
    MessageCapture capture;
    r.InJob([&] {
      // An address inside the line, which has to be cut down to the line's start.
      snoopCache(l2, c.type, kBase + 0x18);
      snoopCache(l2, c.type, kBase + 0x1000);  // absent: nothing happens
    });
    EXPECT_EQ(Rig::State(l2, kBase), c.state_after);
    EXPECT_EQ(g_pushes.size(), c.pushed ? 1u : 0u);
    // Two calls were made but one warning is expected: for the absent line the snoop ends before
    // it looks at the type.
    if (c.type == SNOOP_CASTOUT || c.type > SNOOP_FLUSH)
      EXPECT_EQ(capture.warnings(), (std::vector<std::string>{"Unknown snoop type " + std::to_string(c.type) +
                                                              " presented to snoopCache."}));
    else
      EXPECT_TRUE(capture.warnings().empty()) << capture.text();
    EXPECT_EQ(counter_value(&l2->push_queue.counter), 0);
    EXPECT_EQ(l2->push_queue.slots.in_use, 0u);
    // The directory's gate must be given back on each path, the unknown types included.
    EXPECT_EQ(l2->dir_cpu_gate.in_use, 0u);
  }
}

// Outside a run nothing can wait for a gate. If the directory is busy the snoop is left undone and
// the line keeps its state.
TEST(CacheSnoop, TheDirectSnoopBetweenRunsTakesOnlyFreeGates) {
  Rig r;
  CacheImp_s* l2 = r.l2(0);
  Rig::Hold(l2, kBase, cs_State_E, 0);
  Rig::Hold(l2, kBase + 0x400, cs_State_M, 0x33);
  ASSERT_EQ(gate_try_enter(&l2->dir_cpu_gate), 1);  // as a suspended job may hold it
  snoopCache(l2, SNOOP_READ, kBase);
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_E);
  gate_leave(&l2->dir_cpu_gate);
  // The same call with the gate free does take effect, so it was the gate that stopped the one
  // before.
  snoopCache(l2, SNOOP_READ, kBase);
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_S);
  // The state changes at once, but the push is a job and waits for the simulator. Until then
  // memory still has the old data.
  snoopCache(l2, SNOOP_WRITE_W_FLUSH, kBase + 0x400);
  EXPECT_EQ(Rig::State(l2, kBase + 0x400), cs_State_Invalid);
  // The push runs with the next run.
  r.InJob([] {});
  ASSERT_EQ(g_pushes.size(), 1u);
  EXPECT_EQ(r.Memory(kBase + 0x400) >> 56, 0x33u);
  EXPECT_EQ(l2->push_queue.slots.in_use, 0u);
  EXPECT_EQ(l2->dir_cpu_gate.in_use, 0u);
}

// DCLAIM comes from a cache that already holds a copy, so no other can be in M. The checks are
// asserts and stop the program, hence the death tests.
TEST(CacheSnoop, TheDirectSnoopAssertsWhatItsCallersNeverSend) {
  const struct {
    uint32_t type;
    uint32_t state;
    const char* text;
  } cases[] = {
      {SNOOP_DCLAIM, cs_State_M, "Assert : cstate != cs_State_M"},
      {SNOOP_WRITE_W_KILL, cs_State_S, "Assert : cstate != cs_State_S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // As the rig is built inside the statement, the failed assert takes down only the child
    // process, and the hook sends its text to stderr for the match.
    EXPECT_DEATH(
        {
          Rig r;
          Message_SetHook([](void*, int, const char* text) { fprintf(stderr, "%s\n", text); }, nullptr);
          Rig::Hold(r.l2(0), kBase, c.state, 0);
          r.InJob([&] { snoopCache(r.l2(0), c.type, kBase); });
        },
        c.text);
  }
}

// A group of the L2 and a store-in data cache above it: the upper one's
// RETRY wins over the L2's MODINTV.
TEST(CacheSnoop, ARetryAfterAModifiedInterventionWins) {
  Rig r;
  CacheImp_s* l2 = r.l2(1);
  // The upper cache uses the L2's line size, so that one snooped address means the same line in
  // both.
  CacheDescr_s* descr = CacheDescr_new("upper", 1, 32 * 1024, l2->line_size, 4, 1);
  CacheImp_s* upper = CommonCache_new(r.mcm(), 0, descr, CACHE_BOTTOM_CACHE, l2, 1, CACHE_FLAG_DATA, 4, 4, 1, 1,
                                      "upper", CACHE_LEVEL_L1D, 0);
  ASSERT_NE(upper, nullptr);
  // The rig gave the L2 one slot. With the array gone and the count at three, the next snoop makes
  // a new one, with room for the L2, the upper cache and one slot to spare.
  Tracked_Free(l2->snoop_responses, __FILE__, __LINE__);
  l2->snoop_responses = nullptr;
  l2->snoop_slots = 3;
  Rig::Hold(l2, kBase, cs_State_M, 0x10);
  // Both hold the line in M with different bytes, 0x10 and 0x90, so the data shows which of them
  // supplied it.
  Rig::Hold(upper, kBase, cs_State_M, 0x90);
  r.InJob([&] {
    // A line in the castout queue makes the upper cache answer RETRY, while the L2 by itself would
    // intervene.
    CacheQueue_take_slot(&upper->castout_queue, kBase);
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase, r.block), CACHE_RESP_RETRY);
    EXPECT_EQ(l2->snoop_responses[0], CACHE_RESP_MODINTV);
    EXPECT_EQ(l2->snoop_responses[1], CACHE_RESP_RETRY);
    EXPECT_EQ(l2->snoop_responses[2], CACHE_RESP_NULL);  // a slot without a member
    // The L2 lost: its set is not kept.
    EXPECT_EQ(l2->intervention_used, 0);
    // The L2 had taken its set before the upper cache's answer was known, so it must be given back
    // when the retry wins.
    EXPECT_EQ(Rig::SetGateInUse(l2, kBase), 0u);
    // kKept leaves the members' separate answers in place; writing slot 0 would replace the L2's
    // own.
    Rig::Result(l2, SNOOP_READ, CACHE_RESP_RETRY, Rig::kKept, kBase, nullptr, r.block);
    CacheQueue_release_slot(&upper->castout_queue, kBase);
    // Without the queued line the L2's intervention wins; the data comes from
    // the last member answering MODINTV.
    std::vector<uint8_t> data(r.block, 0);
    EXPECT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase, r.block), CACHE_RESP_MODINTV);
    Rig::Result(l2, SNOOP_READ, CACHE_RESP_MODINTV, Rig::kKept, kBase, data.data(), r.block);
    EXPECT_EQ(data[0], 0x90);
  });
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_T);
  // Each member goes from M to T by itself, although only one supplied the data.
  EXPECT_EQ(Rig::State(upper, kBase), cs_State_T);
  EXPECT_EQ(l2->intervention_used, 0);
  EXPECT_EQ(upper->intervention_used, 0);
  CommonCache_free(upper);
  // The L2 still lists the cache just freed, so its record is unlinked by hand before the L2 is
  // used or freed. Walking by the address of the link removes the first record like any other, and
  // the loop must stop once the record is gone.
  for (UpperCache_s** u = &l2->uppers; *u; u = &(*u)->next)
    if ((*u)->upper == upper) {
      UpperCache_s* gone = *u;
      *u = gone->next;
      gate_cleanup(&gone->gate);
      Tracked_Free(gone, __FILE__, __LINE__);
      break;
    }
  CacheDescr_free(descr);
}

// A fatal message is only captured here and the handler goes on, so it must still answer NULL and
// leave no gate or slot held. READ and READ_ATOMIC share one message.
TEST(CacheSnoop, IllegalTypesAndStatesAreFatalAndAnswerNull) {
  const struct {
    uint32_t type;
    uint32_t state;
    const char* text;
  } cases[] = {
      {11, cs_State_M, "1: ILLEGAL Snoop type: 11"},
      {SNOOP_RWITM, 7, "Illegal state RWITM: 7!"},
      {SNOOP_RWNITC, 7, "Illegal state RWNITC: 7!"},
      {SNOOP_READ, 7, "Illegal state: Read/Atomic 7!"},
      {SNOOP_READ_ATOMIC, 9, "Illegal state: Read/Atomic 9!"},
      {SNOOP_WRITE_W_CLEAN, 7, "Illegal state CLEAN/W-wClean: 7!"},
      {SNOOP_CLEAN, 7, "Illegal state CLEAN/W-wClean: 7!"},
      {SNOOP_WRITE_W_FLUSH, 7, "Illegal state W-wFlush: 7!"},
      {SNOOP_FLUSH, 7, "Illegal state FLUSH: 7!"},
      {SNOOP_DCLAIM, 7, nullptr},  // the types that never look at the state
      {SNOOP_CASTOUT, 7, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.state));
    Rig r;
    CacheImp_s* l2 = r.l2(1);
    // The bad state is written straight into the directory, which takes the number as it is.
    Rig::Hold(l2, kBase, c.state, 0);
    MessageCapture capture;
    r.InJob([&] { EXPECT_EQ(Rig::Snoop(l2, c.type, kBase, r.block), CACHE_RESP_NULL); });
    // Exactly one message per bad row, and none for the types that do not look at the state.
    EXPECT_EQ(capture.fatals(), c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{});
    EXPECT_EQ(Rig::SetGateInUse(l2, kBase), 0u);
    EXPECT_EQ(l2->intervention_used, 0);
  }
}

// The cache is empty. Only when its own answer matches the combined one is it the supplier, and
// then a missing line is an error.
TEST(CacheSnoop, DataAskedOfALineNoLongerHeldIsFatal) {
  Rig r;
  CacheImp_s* l2 = r.l2(1);
  std::vector<uint8_t> data(r.block, 0xAA);
  MessageCapture capture;
  r.InJob([&] {
    // Combined response other than its own answer: the data come from
    // elsewhere, nothing is said.
    Rig::Result(l2, SNOOP_READ, CACHE_RESP_MODINTV, CACHE_RESP_SHR, kBase, data.data(), r.block);
    EXPECT_TRUE(capture.fatals().empty());
    Rig::Result(l2, SNOOP_READ, CACHE_RESP_MODINTV, CACHE_RESP_MODINTV, kBase, data.data(), r.block);
  });
  EXPECT_EQ(capture.fatals(),
            (std::vector<std::string>{
                "CO_Set_Snoop_Result: cache L2-1 PA 0x0000000000080000 c_index == -1  when data is expected."}));
  // The buffer keeps its 0xAA, so on the error path nothing is copied.
  EXPECT_EQ(data[0], 0xAA);
}

TEST(CacheSnoop, AShorterTransferGetsOnlyItsOwnBytesOfTheLine) {
  Rig r;
  CacheImp_s* l2 = r.l2(1);
  // Counting from 0x00 makes each byte equal to its offset in the line, so the checks can read
  // positions from the data.
  Rig::Hold(l2, kBase, cs_State_M, 0x00);
  const uint32_t length = l2->line_size / 4;
  // Eight extra bytes behind the transfer show a copy that runs too far.
  std::vector<uint8_t> data(length + 8, 0xEE);
  r.InJob([&] {
    // With a 128-byte line the length is 32 and the address is offset 68. It is cut down to a
    // multiple of the length, 64, so bytes 64 to 95 are handed over.
    Rig::Result(l2, SNOOP_READ, CACHE_RESP_MODINTV, CACHE_RESP_MODINTV, kBase + 2 * length + 4, data.data(),
                length);
  });
  EXPECT_EQ(data[0], 2 * length);
  EXPECT_EQ(data[length - 1], 3 * length - 1);
  EXPECT_EQ(data[length], 0xEE);  // nothing past the transfer
  EXPECT_EQ(Rig::State(l2, kBase), cs_State_T);
}

// Each step costs the tag delay, and the data delay is added when data is supplied. 5 and 11 are
// chosen apart so that the sums tell which were charged: 5, then 16, then 10 for two steps on an
// absent line.
TEST(CacheSnoop, TheTimedModesChargeTheTagAndDataDelays) {
  for (uint32_t mode : {6u, 10u}) {
    SCOPED_TRACE(mode);
    Rig r;
    CacheImp_s* l2 = r.l2(1);
    l2->tag_delay = 5;
    l2->data_delay = 11;
    // Delays are set in cycles while the simulator counts ticks; scale is the number of ticks in a
    // cycle.
    const uint64_t cycle = r.machine.machine()->base_domain->scale;
    // Mode 6 must charge nothing and mode 10 must charge in full.
    const bool charged = mode > 9;
    Rig::Hold(l2, kBase, cs_State_M, 0);
    std::vector<uint8_t> data(r.block);
    uint64_t first = 0, second = 0, absent = 0;
    // Switched after the line has been put in place, and set back to 6 before the rig is taken
    // down.
    r.machine.machine()->mode = mode;
    r.InJob([&] {
      tsim* sim = r.machine.machine()->sim;
      uint64_t start = sim->now;
      ASSERT_EQ(Rig::Snoop(l2, SNOOP_READ, kBase, r.block), CACHE_RESP_MODINTV);
      first = sim->now - start;
      start = sim->now;
      Rig::Result(l2, SNOOP_READ, CACHE_RESP_MODINTV, CACHE_RESP_MODINTV, kBase, data.data(), r.block);
      second = sim->now - start;
      start = sim->now;
      Rig::Snoop(l2, SNOOP_READ, kBase + 0x400, r.block);
      Rig::Result(l2, SNOOP_READ, CACHE_RESP_NULL, CACHE_RESP_NULL, kBase + 0x400, nullptr, r.block);
      absent = sim->now - start;
    });
    r.machine.machine()->mode = 6;
    EXPECT_EQ(first, charged ? 5 * cycle : 0);
    EXPECT_EQ(second, charged ? (11 + 5) * cycle : 0);  // the data were supplied
    EXPECT_EQ(absent, charged ? (5 + 5) * cycle : 0);
  }
}

// Random traffic of two L2s through a small combiner: the one other L2
// snoops each transaction; a retried one is dropped and the pushes it
// started run before the next; the requester takes the line in the state
// the bus would give it and writes its words itself. After every step no
// line is modified in both caches, M, Mu and E are exclusive, and every
// copy holds the newest words.
class TwoL2Traffic {
 public:
  // Six lines: three of one set, which compete for its gate, and three that follow kBase in sets
  // of their own. The newest words start as what memory holds.
  explicit TwoL2Traffic(Rig& rig) : r_(rig) {
    for (int i = 0; i < 3; i++) lines_.push_back(Rig::SameSet(r_.l2(0), kBase, i));
    for (int i = 1; i < 4; i++) lines_.push_back(kBase + i * r_.l2(0)->line_size);
    for (uint64_t a : lines_) newest_[a] = r_.Memory(a);
  }

  // The generator's sequence is fixed by the C++ standard and the values are cut down with plain
  // remainders, so a seed replays the same steps everywhere. The run ends at the first failure,
  // and the trace names the step.
  void Run(uint32_t seed, int steps) {
    std::mt19937 random(seed);
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); step++) {
      const int requester = static_cast<int>(random() % 2);
      const uint64_t address = lines_[random() % lines_.size()];
      // One snoop in four asks for half a block, which takes away the right to intervene and
      // brings on pushes and retries.
      const uint32_t length = random() % 4 == 0 ? r_.block / 2 : r_.block;
      const uint32_t op = random() % 8;
      SCOPED_TRACE("step " + std::to_string(step) + " L2-" + std::to_string(requester) + " op " +
                   std::to_string(op) + " at " + std::to_string(address));
      // Of the eight values 0 and 1 are plain reads, 2 an atomic read, 3 to 5 writes, 6 a clean
      // and 7 a flush.
      if (op < 3) {
        Read(requester, address, length, op == 2 ? SNOOP_READ_ATOMIC : SNOOP_READ);
      } else if (op < 6) {
        Write(requester, address, length);
      } else {
        Clean(requester, address, length, op == 7 ? SNOOP_FLUSH : SNOOP_CLEAN);
      }
      Check();
    }
    // Gives pushes still under way time to reach memory before it is compared.
    current_delay_ticks(1000);
    Check();
    // With every push done, memory holds the words of every line no cache
    // holds modified.
    for (uint64_t a : lines_) {
      // While either L2 holds the line dirty, memory may rightly be behind, so that line is left
      // out.
      if (!cs_state_is_dirty(Rig::State(r_.l2(0), a)) && !cs_state_is_dirty(Rig::State(r_.l2(1), a))) {
        EXPECT_EQ(r_.Memory(a), newest_[a]) << a;
      }
    }
  }

 private:
  static bool Intervenes(uint32_t answer) {
    return answer == CACHE_RESP_TAG || answer == CACHE_RESP_SHRINTV || answer == CACHE_RESP_MODINTV;
  }
  // The requester's state by the command and the combined response.
  static uint32_t NewState(uint32_t type, uint32_t cresp) {
    if (type == SNOOP_READ || type == SNOOP_READ_ATOMIC) {
      if (cresp == CACHE_RESP_NULL) return cs_State_E;
      if (type == SNOOP_READ_ATOMIC && cresp == CACHE_RESP_MODINTV) return cs_State_Mu;
      return cs_State_SL;
    }
    return cs_State_M;
  }
  // One transaction; false when it was retried.
  bool Transact(int requester, uint32_t type, uint64_t address, uint32_t length, std::vector<uint8_t>* data) {
    // As a line read or claim does, first let the requester's own castout
    // or push of the line finish.
    Cache_wait_line_free(r_.l2(requester), address);
    CacheImp_s* other = r_.l2(1 - requester);
    const uint32_t answer = Rig::Snoop(other, type, address, length);
    // DCLAIM, CLEAN and FLUSH move no line to the requester, so a TAG answer to one of them must
    // not be taken for supplied data.
    const bool moves_data = type == SNOOP_READ || type == SNOOP_READ_ATOMIC || type == SNOOP_RWITM;
    const bool supplied = moves_data && Intervenes(answer);
    // Sized before the second step, which writes through the pointer it is given.
    if (data) data->assign(other->line_size, 0);
    // With one other cache its answer is the combined response, so it is passed as both. This step
    // is needed after a retry too, to finish every snoop that was begun.
    Rig::Result(other, type, answer, static_cast<int>(answer), address,
                supplied && data ? data->data() : nullptr, length);
    if (answer == CACHE_RESP_RETRY || answer == CACHE_RESP_RSC_RTY) {
      // The retry came with a push; the delay lets that job run before the next step.
      current_delay_ticks(50);
      return false;
    }
    // Memory is current here: a dirty copy in the other cache would have supplied the data or
    // caused a retry.
    if (data && !supplied) {
      MemoryClient client = PlainClient(r_.mcm());
      PA_copy_buffer_directly_from(&client, address, data->data(), other->line_size, 0);
    }
    last_cresp_ = answer;
    return true;
  }
  // Puts a line in as the bus side would, first writing a dirty victim to memory under its own
  // tag; otherwise its newest words would be lost.
  void Install(int requester, uint64_t address, const std::vector<uint8_t>& data, uint32_t state) {
    CacheImp_s* cache = r_.l2(requester);
    uint32_t victim_state = 0;
    const int line = cs_choose_victim(cache->store, address, address, 0, &victim_state);
    uint64_t tag = 0;
    if (cs_state_is_dirty(cs_line_tag_state(cache->store, line, &tag))) {
      MemoryClient client = PlainClient(r_.mcm());
      PA_copy_buffer_directly_to(&client, tag, cs_line_data(cache->store, line), cache->line_size, 0);
    }
    cs_insert(cache->store, line, address, address, data.data(), state);
  }
  void Read(int requester, uint64_t address, uint32_t length, uint32_t type) {
    // A hit needs no transaction; Check compares its data anyway.
    if (Rig::State(r_.l2(requester), address) != cs_State_Invalid) return;
    std::vector<uint8_t> data;
    if (!Transact(requester, type, address, length, &data)) return;
    Install(requester, address, data, NewState(type, last_cresp_));
  }
  // An absent line is fetched with RWITM, and a copy others may share is claimed with DCLAIM. E, M
  // and Mu are written without a transaction, which is sound only while those states are
  // exclusive. A retried write changes nothing, newest_ included.
  void Write(int requester, uint64_t address, uint32_t length) {
    CacheImp_s* cache = r_.l2(requester);
    const uint32_t state = Rig::State(cache, address);
    if (state == cs_State_Invalid) {
      std::vector<uint8_t> data;
      if (!Transact(requester, SNOOP_RWITM, address, length, &data)) return;
      Install(requester, address, data, cs_State_M);
    } else if (state == cs_State_S || state == cs_State_SL || state == cs_State_T) {
      if (!Transact(requester, SNOOP_DCLAIM, address, length, nullptr)) return;
    }
    const int line = cs_find_real(cache->store, address, nullptr, nullptr);
    ASSERT_NE(line, -1);
    cs_set_state(cache->store, line, address, cs_State_M);
    // The counter never gives the same value twice, so a stale copy cannot pass for the newest
    // one.
    newest_[address] = ++counter_;
    cs_write_value(cache->store, line, address, address, newest_[address], 8);
  }
  // The other cache is snooped first, then the requester treats its own copy in the same way:
  // dirty data to memory, then the new state.
  void Clean(int requester, uint64_t address, uint32_t length, uint32_t type) {
    if (!Transact(requester, type, address, length, nullptr)) return;
    CacheImp_s* cache = r_.l2(requester);
    uint32_t state = 0;
    const int line = cs_find_real(cache->store, address, &state, nullptr);
    if (line == -1) return;
    if (cs_state_is_dirty(state)) {
      MemoryClient client = PlainClient(r_.mcm());
      PA_copy_buffer_directly_to(&client, address, cs_line_data(cache->store, line), cache->line_size, 0);
    }
    if (type == SNOOP_FLUSH) cs_replace_state(cache->store, line, address, nullptr, cs_State_Invalid);
    else if (state == cs_State_M || state == cs_State_Mu) cs_set_state(cache->store, line, address, cs_State_E);
    else if (state == cs_State_T) cs_set_state(cache->store, line, address, cs_State_S);
  }
  // Runs between transactions, so no intervention may be open and both directories must be
  // settled.
  void Check() {
    for (uint64_t a : lines_) {
      int modified = 0, exclusive = 0, held = 0;
      for (int n : {0, 1}) {
        CacheImp_s* cache = r_.l2(n);
        uint32_t state = 0;
        const int line = cs_find_real(cache->store, a, &state, nullptr);
        if (line == -1) continue;
        held++;
        if (cs_state_is_dirty(state)) modified++;
        if (state == cs_State_M || state == cs_State_Mu || state == cs_State_E) exclusive++;
        EXPECT_EQ(cs_read_value(cache->store, line, a, a, 8), newest_[a])
            << "L2-" << n << " in " << cs_state_name(state) << " at " << a;
      }
      EXPECT_LE(modified, 1) << a;
      if (exclusive) {
        // M, Mu or E in one cache means that the other must not hold the line at all.
        EXPECT_EQ(held, 1) << a;
      }
      EXPECT_EQ(r_.l2(0)->intervention_used + r_.l2(1)->intervention_used, 0);
    }
  }

  Rig& r_;
  std::vector<uint64_t> lines_;
  // The first eight bytes of each line as last written, by line address; the other bytes are not
  // followed.
  std::map<uint64_t, uint64_t> newest_;
  uint64_t counter_ = 0;
  // Set by Transact when it returns true; after a retry it still holds an older answer.
  uint32_t last_cresp_ = 0;
};

// Three fixed seeds of 1500 steps, each on a new rig. The counters at the end guard against
// traffic that stays coherent merely because the L2s never met.
TEST(CacheSnoop, RandomTrafficOfTwoL2sKeepsEveryLineCoherent) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Rig r;
    r.mcm()->caches->stats_on = 1;
    TwoL2Traffic traffic(r);
    r.InJob([&] { traffic.Run(seed, 1500); });
    // The traffic made the L2s intervene, invalidate and push.
    for (int n : {0, 1}) {
      const cs_CacheStats_s& stats = r.l2(n)->store->stats;
      EXPECT_GT(stats.snoop_interventions, 0u);
      EXPECT_GT(stats.snoop_invalidates, 0u);
      EXPECT_GT(stats.snoop_pushes, 0u);
    }
  }
}

}  // namespace
