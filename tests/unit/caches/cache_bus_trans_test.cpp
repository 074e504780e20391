// The L2 as an agent of the coherent bus: the code tables, the
// transactions it makes, sends and releases, the answers it gives the bus,
// and the line transfers and bottoms over the bus, on a machine whose L2s
// are registered core agents of its bus model.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_config.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_reservations.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MachineRig;
using pell_test::MessageCapture;

constexpr uint64_t kBase = 0x40000;

// A pair that gives no new state answers 0, as a retried READ does. The command matters as much as
// the response: MODINTV gives SL to a READ, Mu to a READA and M to an RWITM.
TEST(CacheBusTables, TheNewStateOfALineReadOrClaimed) {
  struct Case {
    uint32_t command, response, state;
  } const cases[] = {
      {BUS_CMD_READ, BUS_RESP_ACK, cs_State_E},      {BUS_CMD_READ, BUS_RESP_NULL, cs_State_E},
      {BUS_CMD_READ, BUS_RESP_SHR, cs_State_SL},     {BUS_CMD_READ, BUS_RESP_L3ACK, cs_State_T},
      {BUS_CMD_READ, BUS_RESP_MODINTV, cs_State_SL}, {BUS_CMD_READA, BUS_RESP_MODINTV, cs_State_Mu},
      {BUS_CMD_READ, BUS_RESP_SHRTAG, 0},            {BUS_CMD_READ, BUS_RESP_MOD, 0},
      {BUS_CMD_READ, BUS_RESP_RETRY, 0},             {BUS_CMD_RWITM, BUS_RESP_SHR, 0},
      {BUS_CMD_RWITM, BUS_RESP_TAG, cs_State_M},     {BUS_CMD_RWITM, BUS_RESP_MODINTV, cs_State_M},
      {BUS_CMD_DCLAIM, BUS_RESP_ACK, cs_State_M},    {BUS_CMD_DCLAIM, BUS_RESP_L3ACK, 0},
      {BUS_CMD_DCLAIMZ, BUS_RESP_NULL, cs_State_M},  {BUS_CMD_WR_CLEAN, BUS_RESP_MOD, cs_State_E},
      {BUS_CMD_WR_CLEAN, BUS_RESP_SHRTAG, cs_State_S}, {BUS_CMD_CLEAN, BUS_RESP_SHR, cs_State_S},
      {BUS_CMD_CLEAN, BUS_RESP_ACK, 0},              {BUS_CMD_READP, BUS_RESP_ACK, 0},
      {BUS_CMD_KILL, BUS_RESP_ACK, 0},               {BUS_CMD_SYNC, BUS_RESP_ACK, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Cache_bus_new_state(c.command, c.response), c.state)
        << Cache_bus_command_name(c.command) << " " << c.response;
  // BUS_RESPONSES bounds the response codes and is none itself, so the lookup must answer 0 for it
  // instead of reading beyond its table.
  EXPECT_EQ(Cache_bus_new_state(BUS_CMD_READ, BUS_RESPONSES), 0u);
}

// Several bus commands fold into one snoop type, such as READP into READ and DCLAIMZ into DCLAIM.
// SYNC has no snoop type because it reaches the cache as a special request.
TEST(CacheBusTables, CommandsAndResponsesTranslate) {
  EXPECT_EQ(Cache_bus_snoop_type(BUS_CMD_READA), CACHE_SNOOP_READ_ATOMIC);
  EXPECT_EQ(Cache_bus_snoop_type(BUS_CMD_READP), CACHE_SNOOP_READ);
  EXPECT_EQ(Cache_bus_snoop_type(BUS_CMD_DCLAIMZ), CACHE_SNOOP_DCLAIM);
  EXPECT_EQ(Cache_bus_snoop_type(BUS_CMD_CASTOUT), CACHE_SNOOP_CASTOUT);
  EXPECT_EQ(Cache_bus_snoop_type(BUS_CMD_KILL), CACHE_SNOOP_NONE);
  EXPECT_EQ(Cache_bus_snoop_type(BUS_CMD_SYNC), CACHE_SNOOP_NONE);
  EXPECT_EQ(Cache_bus_special_request(BUS_CMD_SYNC), CACHE_SPECIAL_SYNC);
  EXPECT_EQ(Cache_bus_special_request(BUS_CMD_TLBSYNC), CACHE_SPECIAL_TLBSYNC);
  EXPECT_EQ(Cache_bus_special_request(BUS_CMD_IKILL), CACHE_SPECIAL_IKILL);
  EXPECT_EQ(Cache_bus_special_request(BUS_CMD_RERUN), CACHE_SPECIAL_NONE);
  EXPECT_EQ(Cache_bus_special_request(BUS_CMD_READ), CACHE_SPECIAL_NONE);
  // Every cache answer survives the trip to the bus and back, but RSC-RTY,
  // which the bus carries as RESRETRY.
  for (uint32_t r = 0; r < 10; r++) EXPECT_EQ(Cache_resp_from_bus(Cache_resp_to_bus(r)), r) << r;
  EXPECT_EQ(Cache_resp_to_bus(CACHE_RESP_RSC_RTY), BUS_RESP_RESRETRY);
  // The way back from the bus is many to one: ACK and INVALID both become NULL, and RERUN becomes
  // RETRY.
  EXPECT_EQ(Cache_resp_from_bus(BUS_RESP_ACK), CACHE_RESP_NULL);
  EXPECT_EQ(Cache_resp_from_bus(BUS_RESP_INVALID), CACHE_RESP_NULL);
  EXPECT_EQ(Cache_resp_from_bus(BUS_RESP_RERUN), CACHE_RESP_RETRY);
  EXPECT_EQ(Cache_ttype_of_wimg(MEM_WIMG_I | MEM_WIMG_M | MEM_WIMG_G), 28);
  EXPECT_EQ(Cache_wimg_of_ttype(32 | 8), static_cast<uint32_t>(MEM_WIMG_W | MEM_WIMG_M));
}

// A machine in FULL mode whose L2s (one per processor with two) are agents
// of the bus, driven from a job.
struct BusRig {
  // With two processors, L1sPerL2 = 1 gives each its own L2, so that there are two agents to snoop
  // each other.
  explicit BusRig(int cpus = 1)
      : machine("cachebus", cpus == 1 ? pell_test::Keys{}
                                      : pell_test::Keys{{"cpus", "2"}, {"cache/L1sPerL2", "1"}}) {
    Cache_hierarchy_init_once(mcm());
    machine.machine()->mode = 10;
  }
  MCM* mcm() const { return machine.machine()->mcms[0]; }
  cache_s* caches(int cpu = 0) const { return Cache_handle(mcm(), static_cast<uint32_t>(cpu)); }
  CacheImp_s* l2(int cpu = 0) const { return caches(cpu)->l2; }
  BusModel* bus() const { return static_cast<BusModel*>(l2()->bus); }
  // The bus counters only add up, so a test notes the count before its job and compares the
  // difference.
  uint64_t Sent(uint32_t command) const { return bus()->stats.cmd[command].count; }
  // Summed over the commands, which lets a test show that nothing at all was sent, whatever the
  // command.
  uint64_t SentTotal() const {
    uint64_t n = 0;
    for (const BusCmdStats& s : bus()->stats.cmd) n += s.count;
    return n;
  }
  MemoryClient* client(int cpu = 0) const { return machine.cpu(cpu)->threads[0].memory_client; }
  // The zeroed client has just its mcm and no caches, so the value goes to memory without leaving
  // a line in an L2.
  void SetMemory(uint64_t address, int length, uint64_t value) const {
    MemoryClient plain{};
    plain.mcm = mcm();
    Write_Mapped_Memory_Reg(&plain, address, length, value, 0, 0);
  }
  // Reads through a client without caches as well, so it shows what memory holds even while an L2
  // has a newer copy.
  uint64_t Memory(uint64_t address, int length) const {
    uint64_t value = 0;
    MemoryClient plain{};
    plain.mcm = mcm();
    Read_Memory_Reg(&plain, address, length, &value, 0, 0);
    return value;
  }
  static uint32_t State(CacheImp_s* cache, uint64_t address) {
    // Set beforehand in case the lookup finds no line and leaves it alone.
    uint32_t state = 0;
    cs_find_real(cache->store, address, &state, nullptr);
    return state;
  }
  // Puts a line with the pattern into the cache in the state.
  static void Hold(CacheImp_s* cache, uint64_t address, uint8_t seed, uint32_t state) {
    // The line goes straight into the store, with no bus transaction and no snoop, so a test can
    // set up a state without the accesses that would lead to it.
    std::vector<uint8_t> data(cache->line_size);
    // Byte k is seed + k cut to 8 bits: with seed 0x40, byte 7 is 0x47 and byte 120 is 0xB8.
    for (size_t k = 0; k < data.size(); k++) data[k] = static_cast<uint8_t>(seed + k);
    const int line = cs_choose_victim(cache->store, address, address, 0, nullptr);
    cs_insert(cache->store, line, address, address, data.data(), state);
  }
  static MemAccess Access(uint64_t address, int length, uint32_t wimg = MEM_WIMG_M) {
    MemAccess a = MemAccess_Template;
    a.ea = a.origin_ea = a.ra = address;
    a.length = static_cast<int16_t>(length);
    a.wimg = wimg;
    return a;
  }
  // Runs the body as a simulator job and returns when it is done, so a body may capture the test's
  // locals by reference. The bus calls that wait need this, since they can only delay inside a
  // job.
  void InJob(std::function<void()> body) {
    // The job takes a plain function and a pointer, so the body is kept in the rig and reached
    // through this.
    body_ = std::move(body);
    // Cleared on each call, because a test may run a second job on the same rig and the first one
    // left it at 1.
    stop_ = 0;
    job_new(machine.machine()->sim, "driver", nullptr,
            [](void* self) {
              auto* rig = static_cast<BusRig*>(self);
              rig->body_();
              // Time for jobs that the body started, such as snoops and pushes, to finish before
              // the simulator is stopped.
              current_delay_ticks(100000);
              rig->stop_ = 1;
            },
            this);
    tsim_run(machine.machine()->sim, &stop_);
  }

  MachineRig machine;
  std::function<void()> body_;
  uint32_t stop_ = 0;
};

TEST(CacheBusAgent, EveryL2IsACoreAgentOfItsBus) {
  BusRig r(2);
  ASSERT_NE(r.l2(0)->bus, nullptr);
  ASSERT_NE(r.l2(1)->bus, nullptr);
  EXPECT_EQ(r.l2(0)->bus, r.l2(1)->bus);
  // One bus but two agent numbers; the number is the index into the bus's agent table, as the next
  // lines use it.
  EXPECT_NE(r.l2(0)->bus_agent, r.l2(1)->bus_agent);
  const BusAgent& agent = r.bus()->agents[r.l2(1)->bus_agent];
  EXPECT_STREQ(agent.name, "L2-1");
  EXPECT_EQ(agent.owner, r.l2(1));
  EXPECT_EQ(r.l2(0)->snoop_slots, r.bus()->config->max_coh_agents_per_ag);
  // The L1s stay off the bus.
  EXPECT_EQ(r.caches(0)->l1d->bus, nullptr);
}

TEST(CacheBusAgent, TransactionsCarryTheirCommandInTheirIdentifier) {
  BusRig r;
  std::string rwitm, castout;
  uint32_t before = 0, during = 0, after = 0;
  r.InJob([&] {
    before = Cache_bus_outstanding(r.l2());
    BusTrans* a = CO_create_bus_trans(r.l2(), nullptr, kBase, 128, BUS_CMD_RWITM, 8);
    BusTrans* b = CO_create_bus_trans(r.l2(), nullptr, kBase, 128, BUS_CMD_CASTOUT, 0);
    during = Cache_bus_outstanding(r.l2());
    // Copied as strings while the transactions are held, since they are released before the checks
    // run.
    rwitm = a->id.desc;
    castout = b->id.desc;
    EXPECT_EQ(a->src, r.l2()->bus_agent);
    EXPECT_EQ(a->ttype, 8);
    // The creator holds the single reference, and the release below gives it up.
    EXPECT_EQ(a->refs, 1);
    CO_release_bus_trans(r.l2(), a);
    CO_release_bus_trans(r.l2(), b);
    after = Cache_bus_outstanding(r.l2());
  });
  EXPECT_EQ(rwitm, "RWITM[0x3]");
  EXPECT_EQ(castout, "CASTOUT[0xB]");
  // Creating a transaction counts it as outstanding even though it is never sent; the release
  // takes it off the count again.
  EXPECT_EQ(during, before + 2);
  EXPECT_EQ(after, before);
}

TEST(CacheBusAgent, ASecondReleaseWarnsOnceAndLeavesThePoolAlone) {
  BusRig r;
  MessageCapture capture;
  uint32_t before = 0, once = 0, twice = 0;
  r.InJob([&] {
    before = Cache_bus_outstanding(r.l2());
    BusTrans* t = CO_create_bus_trans(r.l2(), nullptr, kBase, 128, BUS_CMD_READ, 8);
    // Set by hand so that the time in the warning is known.
    t->start_time = 77;
    CO_release_bus_trans(r.l2(), t);
    once = Cache_bus_outstanding(r.l2());
    // The second release must find the transaction already released and leave the count alone;
    // counting down again would put twice below before. The warning still names the command and
    // start time from the released record.
    CO_release_bus_trans(r.l2(), t);
    twice = Cache_bus_outstanding(r.l2());
  });
  EXPECT_EQ(once, before);
  EXPECT_EQ(twice, before);
  EXPECT_EQ(capture.count(std::string("BUS: Releasing a released bus trans (READ) at 77")), 1u);
}

TEST(CacheBusAgent, NoTransactionIsMadeOutsideAJob) {
  BusRig r;
  MessageCapture capture;
  // Called straight from the test and not through InJob, which is the condition being tested.
  EXPECT_EQ(CO_create_bus_trans(r.l2(), nullptr, kBase, 128, BUS_CMD_READ, 8), nullptr);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "CO_create_bus_trans: not inside a job."));
  // The stop word is global, so it is cleared here to keep the fatal error above from stopping the
  // tests that follow.
  Sim_StopWord = 0;
}

TEST(CacheBusAgent, AFunctionalModeSendUsesNoBus) {
  BusRig r;
  int sent = -1;
  uint16_t cresp = 0;
  uint64_t took = 0;
  const uint64_t total = r.SentTotal();
  r.InJob([&] {
    BusTrans* t = CO_create_bus_trans(r.l2(), nullptr, kBase, 128, BUS_CMD_READ, 8);
    // The transaction is made in mode 10 and just the send sees mode 6; the mode is put back
    // before the release.
    r.machine.machine()->mode = 6;
    const uint64_t start = tsim_now(r.machine.machine()->sim);
    sent = CO_send_bus_trans(r.l2(), t, 5);
    took = tsim_now(r.machine.machine()->sim) - start;
    cresp = t->cresp;
    r.machine.machine()->mode = 10;
    CO_release_bus_trans(r.l2(), t);
  });
  // The sender sees the same outcome as after a good bus transfer, a sent transaction with an ACK,
  // so its callers need no separate path for the functional modes.
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(cresp, BUS_RESP_ACK);
  EXPECT_EQ(r.SentTotal(), total);
  const time_domain* clock = r.machine.machine()->base_domain;
  // The delay is configured in cycles and measured in ticks: a delay of 4 at a clock scale of 10
  // would take 40 ticks. Without a clock, or with a scale of 0, one cycle counts as one tick.
  EXPECT_EQ(took, Cache_config(r.mcm())->no_bus_delay * (clock && clock->scale ? clock->scale : 1));
}

TEST(CacheBusAgent, SyncWaitsForSnoopsSpecialRequestsAndPushes) {
  BusRig r;
  CacheImp_s* l2 = r.l2();
  EXPECT_EQ(Cache_special_request(l2, CACHE_SPECIAL_SYNC, kBase), static_cast<int>(CACHE_RESP_NULL));
  // Stands for another special request still under way; the sync must answer RETRY until it is
  // gone.
  l2->specials_in_progress = 1;
  EXPECT_EQ(Cache_special_request(l2, CACHE_SPECIAL_SYNC, kBase), static_cast<int>(CACHE_RESP_RETRY));
  l2->specials_in_progress = 0;
  // Likewise one push still queued. The count is taken back before the last request, which then
  // gets NULL.
  counter_increment(&l2->push_queue.counter);
  EXPECT_EQ(Cache_special_request(l2, CACHE_SPECIAL_SYNC, kBase), static_cast<int>(CACHE_RESP_RETRY));
  counter_decrement(&l2->push_queue.counter);
  EXPECT_EQ(Cache_special_request(l2, CACHE_SPECIAL_SYNC, kBase), static_cast<int>(CACHE_RESP_NULL));
  // An answered sync must leave no count of its own behind, or each later sync would be retried.
  EXPECT_EQ(l2->specials_in_progress, 0);
}

TEST(CacheBusAgent, UnsupportedSpecialRequestsWarnAndAnswerNull) {
  BusRig r;
  struct Case {
    uint32_t kind;
    // The number in the warning is the kind itself. LAR and NONE also get the NULL answer, but
    // without a warning.
    const char* warning;  // none: silent
  } const cases[] = {
      {CACHE_SPECIAL_EIEIO, "Unsupported Special Request 2 -- see common_cache_t.h for enum."},
      {CACHE_SPECIAL_TLBIE, "Unsupported Special Request 4 -- see common_cache_t.h for enum."},
      {CACHE_SPECIAL_LAR, nullptr},
      {CACHE_SPECIAL_NONE, nullptr},
  };
  for (const Case& c : cases) {
    // A capture for each case, so the count is of this request's warnings alone.
    MessageCapture capture;
    EXPECT_EQ(Cache_special_request(r.l2(), c.kind, kBase), static_cast<int>(CACHE_RESP_NULL)) << c.kind;
    EXPECT_EQ(capture.count(MSG_KIND_WARNING), c.warning ? 1u : 0u) << c.kind;
    if (c.warning) {
      EXPECT_TRUE(capture.has(MSG_KIND_WARNING, c.warning));
    }
  }
}

TEST(CacheBusAgent, IkillDropsTheLineFromTheInstructionCachesAbove) {
  BusRig r;
  BusRig::Hold(r.caches()->l1i, kBase, 1, cs_State_S);
  BusRig::Hold(r.caches()->l1d, kBase, 1, cs_State_S);
  // The address is 4 bytes into the line, so the request has to find the line that contains it.
  // The data cache holds the same line and must keep it.
  r.InJob([&] { Cache_special_request(r.l2(), CACHE_SPECIAL_IKILL, kBase + 4); });
  EXPECT_EQ(BusRig::State(r.caches()->l1i, kBase), cs_State_Invalid);
  EXPECT_EQ(BusRig::State(r.caches()->l1d, kBase), cs_State_S);
}

TEST(CacheBusLines, ReadMissesAndWriteMissesTravelOnTheBus) {
  BusRig r;
  r.SetMemory(kBase, 8, 0x0102030405060708ull);
  uint64_t value = 0;
  const uint64_t reads = r.Sent(BUS_CMD_READ), claims = r.Sent(BUS_CMD_RWITM);
  r.InJob([&] {
    MemAccess a = BusRig::Access(kBase, 8);
    EXPECT_EQ(PA_Read_Memory_Cached(r.client(), &a, &value, 0, 1, 1), 0);
    // Another line, 0x1000 further on, so the store misses by itself and does not find the line
    // that the read brought in.
    MemAccess w = BusRig::Access(kBase + 0x1000, 8);
    EXPECT_EQ(PA_Write_Memory_Reg_Cached(r.client(), &w, 0x55, 1), 0);
  });
  EXPECT_EQ(value, 0x0102030405060708ull);
  EXPECT_EQ(r.Sent(BUS_CMD_READ), reads + 1);
  EXPECT_EQ(r.Sent(BUS_CMD_RWITM), claims + 1);
  // No other cache holds the line, so the read gets it exclusively; the store claims its line with
  // an RWITM and leaves it modified.
  EXPECT_EQ(BusRig::State(r.l2(), kBase), cs_State_E);
  EXPECT_EQ(BusRig::State(r.l2(), kBase + 0x1000), cs_State_M);
}

TEST(CacheBusLines, AClaimOnAHitThatLostItsLineIsRetriedAsAnRwitm) {
  BusRig r;
  CacheImp_s* l2 = r.l2();
  r.SetMemory(kBase, 8, 0xA1A2A3A4A5A6A7A8ull);
  // The cached pattern starts with 9 and memory with 0xA1, so the buffer tells whether the data
  // came from memory or from the lost copy.
  BusRig::Hold(l2, kBase, 9, cs_State_S);
  std::vector<uint8_t> buffer(l2->line_size, 0);
  uint32_t state = 0, status = 0;
  uint64_t index = 0;
  int result = -1;
  const uint64_t claims = r.Sent(BUS_CMD_DCLAIM), rwitms = r.Sent(BUS_CMD_RWITM);
  r.InJob([&] {
    // The line goes before the claim's own snoop sees it.
    job_new(r.machine.machine()->sim, "thief", nullptr,
            [](void* c) {
              // One tick lets the claim start on its hit before the line is taken away; the DCLAIM
              // counted below shows that it was really sent.
              current_delay_ticks(1);
              auto* cache = static_cast<CacheImp_s*>(c);
              const int line = cs_find_real(cache->store, kBase, nullptr, nullptr);
              // A result of -1 means the line is absent, and then there is no entry to invalidate.
              if (line != -1) cs_replace_state(cache->store, line, kBase, nullptr, cs_State_Invalid);
            },
            l2);
    MemAccess a = BusRig::Access(kBase, 8);
    CacheOpArgs args{};
    args.access = &a;
    args.line_address = kBase;
    args.buffer = buffer.data();
    args.state_out = &state;
    args.index_out = &index;
    args.status_out = &status;
    // The dispatch starts at the bottom half of the write miss, which sees the S line and first
    // tries a DCLAIM. With the line gone, it falls back to an RWITM that also fetches the data.
    result = Cache_dispatch(l2, SLOT_CO_Get_Line_Write_bottom, &args);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(r.Sent(BUS_CMD_DCLAIM), claims + 1);
  EXPECT_EQ(r.Sent(BUS_CMD_RWITM), rwitms + 1);
  EXPECT_EQ(state, cs_State_M);
  // All ones stands for no directory index: the hit that the claim started from no longer exists.
  EXPECT_EQ(index, ~uint64_t{0});
  EXPECT_EQ(buffer[0], 0xA1);
  EXPECT_EQ(buffer[7], 0xA8);
}

TEST(CacheBusLines, AClaimThatMayGiveUpSendsNothingOnceTheReservationIsGone) {
  BusRig r;
  CacheImp_s* l2 = r.l2();
  int result = -1;
  const uint64_t total = r.SentTotal();
  r.InJob([&] {
    MemAccess a = BusRig::Access(kBase, 8);
    CacheOpArgs args{};
    args.client = r.client();
    args.access = &a;
    args.line_address = kBase;
    // The flag lets the claim give up. The client never made a reservation, so the call returns 4,
    // the status of a failed conditional store, before it needs the buffer or the output pointers
    // left null here.
    args.request_flag = 1;
    result = Cache_dispatch(l2, SLOT_CO_Get_Line_Write_bottom, &args);
  });
  EXPECT_EQ(result, 4);
  EXPECT_EQ(r.SentTotal(), total);
}

// The state decides the transaction. An exclusive clean line has no other copy and nothing new for
// memory, so nothing is sent; a shared clean line sends a command without data for the other
// caches; a modified one, T included, sends its data.
TEST(CacheBusLines, StoresAndFlushesByState) {
  struct Case {
    const char* what;
    int slot;
    uint32_t state;
    uint32_t command;  // BUS_COMMANDS: nothing sent
    bool data;         // the line's data reach memory
  } const cases[] = {
      {"store of an E line", SLOT_CO_Store_Line_bottom, cs_State_E, BUS_COMMANDS, false},
      {"flush of an E line", SLOT_CO_Flush_Line_bottom, cs_State_E, BUS_COMMANDS, false},
      {"flush of a T line", SLOT_CO_Flush_Line_bottom, cs_State_T, BUS_CMD_WR_KILL, true},
      {"flush of an S line", SLOT_CO_Flush_Line_bottom, cs_State_S, BUS_CMD_FLUSH, false},
      {"store of an M line", SLOT_CO_Store_Line_bottom, cs_State_M, BUS_CMD_WR_CLEAN, true},
      {"store of an SL line", SLOT_CO_Store_Line_bottom, cs_State_SL, BUS_CMD_CLEAN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BusRig r;
    CacheImp_s* l2 = r.l2();
    // Memory starts at zero, so the 0x5A bytes appear there only if the line's data were written.
    r.SetMemory(kBase, 8, 0);
    std::vector<uint8_t> data(l2->line_size, 0x5A);
    const uint64_t total = r.SentTotal();
    // BUS_COMMANDS is not a command, so it must not index the bus counters.
    const uint64_t sent = c.command < BUS_COMMANDS ? r.Sent(c.command) : 0;
    r.InJob([&] {
      CacheOpArgs args{};
      args.line_address = kBase;
      args.buffer = data.data();
      // The bottom half takes the state and the data from its caller. The line is never put into
      // the L2 here, which is why the buffer alone supplies the bytes.
      args.value = c.state;
      EXPECT_EQ(Cache_dispatch(l2, c.slot, &args), 0);
    });
    if (c.command == BUS_COMMANDS) {
      EXPECT_EQ(r.SentTotal(), total);
    } else {
      EXPECT_EQ(r.Sent(c.command), sent + 1);
      // The total goes up by one as well, which rules out a second transaction under some other
      // command.
      EXPECT_EQ(r.SentTotal(), total + 1);
    }
    EXPECT_EQ(r.Memory(kBase, 8), c.data ? 0x5A5A5A5A5A5A5A5Aull : 0u);
  }
}

TEST(CacheBusLines, ACacheInhibitedReadCarriesItsAttributesAndItsBytes) {
  BusRig r;
  CacheImp_s* l2 = r.l2();
  // Two bytes inside a line and not at its start: a sized read must return just these, at the low
  // end of value.
  r.SetMemory(kBase + 0x20, 2, 0xBEEF);
  uint64_t value = 0;
  const uint64_t reads = r.Sent(BUS_CMD_RWNITC);
  r.InJob([&] {
    MemAccess a = BusRig::Access(kBase + 0x20, 2, MEM_WIMG_I | MEM_WIMG_M | MEM_WIMG_G);
    CacheOpArgs args{};
    args.client = r.client();
    args.access = &a;
    args.value_out = &value;
    EXPECT_EQ(Cache_dispatch(l2, SLOT_CO_NC_Sized_Read_bottom, &args), 0);
  });
  EXPECT_EQ(value, 0xBEEFu);
  // It goes out as an RWNITC, a read that brings no line into the cache, and not as a READ.
  EXPECT_EQ(r.Sent(BUS_CMD_RWNITC), reads + 1);
}

TEST(CacheBusLines, TwoL2sHandOverAModifiedLine) {
  BusRig r(2);
  CacheImp_s* first = r.l2(0);
  CacheImp_s* second = r.l2(1);
  r.SetMemory(kBase, 8, 0x1111111111111111ull);
  uint64_t seen = 0;
  r.InJob([&] {
    // The store leaves the line modified in the first L2 while memory still has the old value, so
    // the read by the other processor must get the data from that L2.
    MemAccess w = BusRig::Access(kBase, 8);
    EXPECT_EQ(PA_Write_Memory_Reg_Cached(r.client(0), &w, 0x2222222222222222ull, 1), 0);
    MemAccess a = BusRig::Access(kBase, 8);
    EXPECT_EQ(PA_Read_Memory_Cached(r.client(1), &a, &seen, 0, 1, 1), 0);
  });
  EXPECT_EQ(seen, 0x2222222222222222ull);
  // The reader holds the line; the supplier no longer holds it modified
  // alone.
  EXPECT_NE(BusRig::State(second, kBase), cs_State_Invalid);
  EXPECT_NE(BusRig::State(first, kBase), cs_State_M);
  uint64_t again = 0;
  // The same in the other direction. This time the writer already holds a copy, and the first L2
  // must lose its own before its processor reads again.
  r.InJob([&] {
    MemAccess w = BusRig::Access(kBase, 8);
    EXPECT_EQ(PA_Write_Memory_Reg_Cached(r.client(1), &w, 0x3333333333333333ull, 1), 0);
    MemAccess a = BusRig::Access(kBase, 8);
    EXPECT_EQ(PA_Read_Memory_Cached(r.client(0), &a, &again, 0, 1, 1), 0);
  });
  EXPECT_EQ(again, 0x3333333333333333ull);
  // A line is never modified in both.
  const uint32_t a = BusRig::State(first, kBase), b = BusRig::State(second, kBase);
  EXPECT_FALSE(cs_state_is_dirty(a) && cs_state_is_dirty(b)) << a << " " << b;
}

TEST(CacheBusLines, TheSnoopSideStoreAndFlushSetTheLineAndWriteItBelow) {
  // A store cleans the line and keeps it: T goes to S, Mu to E, and clean states stay. A flush
  // ends in Invalid whatever it started from, and sends FLUSH even for a line the cache lacks,
  // since others may hold it.
  struct Case {
    const char* what;
    bool flush;
    uint32_t before, after;
    uint32_t command;  // BUS_COMMANDS: nothing sent
    bool data;
  } const cases[] = {
      {"store of T", false, cs_State_T, cs_State_S, BUS_CMD_WR_CLEAN, true},
      {"store of Mu", false, cs_State_Mu, cs_State_E, BUS_CMD_WR_CLEAN, true},
      {"store of SL", false, cs_State_SL, cs_State_SL, BUS_CMD_CLEAN, false},
      {"store of E", false, cs_State_E, cs_State_E, BUS_COMMANDS, false},
      {"flush of M", true, cs_State_M, cs_State_Invalid, BUS_CMD_WR_KILL, true},
      {"flush of S", true, cs_State_S, cs_State_Invalid, BUS_CMD_FLUSH, false},
      {"flush of an absent line", true, cs_State_Invalid, cs_State_Invalid, BUS_CMD_FLUSH, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BusRig r;
    CacheImp_s* l2 = r.l2();
    r.SetMemory(kBase, 8, 0);
    // For the absent line nothing is inserted, so the operation has to cope with a lookup that
    // finds nothing.
    if (c.before != cs_State_Invalid) BusRig::Hold(l2, kBase, 0x40, c.before);
    const uint64_t total = r.SentTotal();
    const uint64_t sent = c.command < BUS_COMMANDS ? r.Sent(c.command) : 0;
    std::vector<uint8_t> buffer(l2->line_size, 0);
    r.InJob([&] {
      // Both operations expect the caller to hold the directory gate and leave it themselves, so
      // the caller must not leave it again after the call.
      gate_enter(&l2->dir_cpu_gate);
      // The address is 8 bytes into the line; the store is also given the line's own address,
      // while the flush works it out.
      const int status = c.flush ? CO_snoop_flush_line(l2, r.client(), kBase + 8, buffer.data())
                                 : CO_snoop_store_line(l2, r.client(), kBase + 8, kBase, buffer.data());
      EXPECT_EQ(status, 0);
      // The directory was given back.
      EXPECT_TRUE(gate_try_enter(&l2->dir_cpu_gate));
      // Gives back the entry that the successful try above just made.
      gate_leave(&l2->dir_cpu_gate);
    });
    EXPECT_EQ(BusRig::State(l2, kBase), c.after);
    if (c.command == BUS_COMMANDS) {
      EXPECT_EQ(r.SentTotal(), total);
    } else {
      EXPECT_EQ(r.Sent(c.command), sent + 1);
    }
    // One byte is enough: 0x40 is the first byte of the held pattern, and memory was zero before.
    EXPECT_EQ(r.Memory(kBase, 1), c.data ? 0x40u : 0u);
  }
}

TEST(CacheBusLines, AFlushReachesTheOtherL2sModifiedCopy) {
  BusRig r(2);
  r.SetMemory(kBase, 8, 0);
  // The L2 that flushes does not hold the line; the only copy, a modified one, is in the other L2
  // and can be reached only over the bus.
  BusRig::Hold(r.l2(1), kBase, 0x60, cs_State_M);
  std::vector<uint8_t> buffer(r.l2(0)->line_size, 0);
  r.InJob([&] {
    // There is no matching leave here, because the flush gives the gate back.
    gate_enter(&r.l2(0)->dir_cpu_gate);
    CO_snoop_flush_line(r.l2(0), r.client(0), kBase, buffer.data());
  });
  EXPECT_EQ(BusRig::State(r.l2(1), kBase), cs_State_Invalid);
  EXPECT_EQ(r.Memory(kBase, 1), 0x60u);
}

// The snoop group's answers travel with the transaction: the first step
// leaves them in the cache's row of the transaction (agent x slots), and
// the second step takes them back from there, whatever the cache's own
// array holds by then (another transaction's first step may have run in
// between), so the supplier frees its intervention and its set.
TEST(CacheBusAgent, TheGroupAnswersGoOutWithTheTransactionAndComeBackFromIt) {
  BusRig r(2);
  CacheImp_s* l2 = r.l2(1);
  BusRig::Hold(l2, kBase, 0x30, cs_State_M);
  // Slots per agent; each agent's answers take a run of this many entries in the transaction's
  // row.
  const uint16_t slots = l2->snoop_slots;
  ASSERT_GE(slots, 1u);
  uint32_t sent = 0;
  std::vector<uint8_t> supplied;
  r.InJob([&] {
    const auto block = static_cast<uint16_t>(r.machine.machine()->coherence_block_size);
    // Made directly on the bus model with the first L2 as its source and never sent, so the test
    // can call the two snoop steps itself and change things between them.
    BusTrans* t = Bus_trans_new(r.bus(), BUS_CMD_READ, kBase, block, 0, static_cast<uint16_t>(r.l2(0)->bus_agent), 0,
                                nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    t->ttype = 8;
    const uint32_t* row = t->parts[l2->bus_id].coh;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Cache_snoop_answer(l2, t, false), static_cast<uint32_t>(BUS_RESP_MODINTV));
    // The run of an agent starts at its number times the slots: agent 1 with 4 slots starts at
    // entry 4. The line's answer is in the first slot, and the rest of the group answers NULL.
    EXPECT_EQ(row[static_cast<size_t>(l2->bus_agent) * slots], static_cast<uint32_t>(BUS_RESP_MODINTV));
    for (uint16_t k = 1; k < slots; k++)
      EXPECT_EQ(row[static_cast<size_t>(l2->bus_agent) * slots + k], Cache_resp_to_bus(CACHE_RESP_NULL));
    // The promise to supply the line takes an intervention at the first step, and it stays taken
    // until the combined response is applied.
    EXPECT_EQ(l2->intervention_used, 1);
    // Another snoop's first step overwrote the cache's own array.
    for (uint16_t k = 0; k < slots; k++) l2->snoop_responses[k] = CACHE_RESP_NULL;
    // Set by hand in place of the bus, which would combine the answers of the agents into this.
    t->cresp = BUS_RESP_MODINTV;
    // The second step must read MODINTV from the transaction's row. Going by the overwritten
    // array, it would see NULL and neither supply the data nor free what the first step took.
    Cache_apply_cresp(l2, t, false, true, [](CacheImp_s*, BusTrans*) {});
    supplied.assign(t->data, t->data + 8);
    // A failed assertion only leaves the lambda, so this records that the body ran to its end.
    sent = 1;
    Bus_trans_release(t);
  });
  EXPECT_EQ(sent, 1u);
  EXPECT_EQ(supplied[0], 0x30);
  // The second step has put the transaction's answer back over the NULL written above.
  EXPECT_EQ(l2->snoop_responses[0], static_cast<uint32_t>(CACHE_RESP_MODINTV));
  EXPECT_EQ(l2->intervention_used, 0);
  // The gate of the line's set is free again; left held, it would block later requests to that
  // set.
  EXPECT_EQ(pgatebox_gate(&l2->gatebox, static_cast<int32_t>(cs_request_set(l2->store, kBase, kBase)))->in_use, 0u);
  // The supplier keeps the modified line but now shares it with the reader, so M becomes T.
  EXPECT_EQ(BusRig::State(l2, kBase), cs_State_T);
}

// A snooper in place of the other L2's first step: it records what the bus
// showed it and answers RETRY the first `retries` times.
struct Spy {
  // The operation slot takes a plain function, so the record has to be static. It lasts from one
  // test to the next, so a test must reset the members it relies on before its job.
  static inline uint32_t wimg = 0;
  static inline uint32_t type = 0;
  static inline int calls = 0;
  static inline int retries = 0;
  static int Answer(CacheImp_s*, CacheOpArgs* args) {
    wimg = args->snoop_wimg;
    type = args->snoop_type;
    // The count goes up on every call: with retries at 2, calls 0 and 1 answer RETRY and the third
    // answers NULL, leaving calls at 3.
    return calls++ < retries ? static_cast<int>(CACHE_RESP_RETRY) : static_cast<int>(CACHE_RESP_NULL);
  }
};

TEST(CacheBusLines, ARetriedReadIsSentAgainUntilItGoesThrough) {
  BusRig r(2);
  // Replaces only the first snoop step of the second L2; the first L2 keeps its own operations.
  Cache_set_operation(r.l2(1), SLOT_CO_Get_Snoop_Response, Spy::Answer);
  Spy::calls = 0;
  Spy::retries = 2;
  r.SetMemory(kBase, 8, 0x0A0B0C0D0E0F1011ull);
  const uint64_t reads = r.Sent(BUS_CMD_READ);
  uint64_t value = 0;
  r.InJob([&] {
    MemAccess a = BusRig::Access(kBase, 8);
    EXPECT_EQ(PA_Read_Memory_Cached(r.client(0), &a, &value, 0, 1, 1), 0);
  });
  EXPECT_EQ(value, 0x0A0B0C0D0E0F1011ull);
  // Two retried sends and the one that goes through. Each is a transaction of its own on the bus
  // and is seen by the spy.
  EXPECT_EQ(r.Sent(BUS_CMD_READ), reads + 3);
  EXPECT_EQ(Spy::calls, 3);
  EXPECT_EQ(Spy::type, CACHE_SNOOP_READ);
  // The last answer was NULL, so no sharer is known and the line arrives exclusive; the earlier
  // retries leave no mark on its state.
  EXPECT_EQ(BusRig::State(r.l2(0), kBase), cs_State_E);
}

TEST(CacheBusLines, ACacheInhibitedReadShowsItsAttributesToTheSnoopers) {
  BusRig r(2);
  Cache_set_operation(r.l2(1), SLOT_CO_Get_Snoop_Response, Spy::Answer);
  Spy::calls = 0;
  Spy::retries = 0;
  Spy::wimg = 0;
  r.SetMemory(kBase + 0x40, 2, 0x1234);
  uint64_t value = 0;
  r.InJob([&] {
    MemAccess a = BusRig::Access(kBase + 0x40, 2, MEM_WIMG_I | MEM_WIMG_M | MEM_WIMG_G);
    CacheOpArgs args{};
    args.client = r.client(0);
    args.access = &a;
    args.value_out = &value;
    EXPECT_EQ(Cache_dispatch(r.l2(0), SLOT_CO_NC_Sized_Read_bottom, &args), 0);
  });
  EXPECT_EQ(value, 0x1234u);
  // A single snoop: the attributes come from the one transaction and not from a repeated one.
  EXPECT_EQ(Spy::calls, 1);
  EXPECT_EQ(Spy::type, CACHE_SNOOP_RWNITC);
  // Transfer type 28 (inhibited, coherent, guarded) read back as WIMG.
  EXPECT_EQ(Spy::wimg, static_cast<uint32_t>(MEM_WIMG_I | MEM_WIMG_M | MEM_WIMG_G));
}

TEST(CacheBusLines, APushGoesOutByTheLinesStateAndWhetherItIsKept) {
  // The state says whether memory needs the data, and kept says what remains in the cache: Invalid
  // makes a modified push a WR_KILL, while a shared remainder makes it a WR_CLEAN.
  struct Case {
    const char* what;
    uint32_t mode;
    uint32_t state, kept;
    uint32_t command;  // BUS_COMMANDS: nothing sent
    bool data;
  } const cases[] = {
      {"modified, dropped", 10, cs_State_M, cs_State_Invalid, BUS_CMD_WR_KILL, true},
      {"modified, kept", 10, cs_State_T, cs_State_S, BUS_CMD_WR_CLEAN, true},
      {"clean", 10, cs_State_E, cs_State_Invalid, BUS_CMD_CLEAN, false},
      {"modified in a functional mode", 6, cs_State_M, cs_State_Invalid, BUS_COMMANDS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BusRig r;
    r.SetMemory(kBase, 8, 0);
    // Set after the rig is built, because its constructor puts the machine in mode 10.
    r.machine.machine()->mode = static_cast<int32_t>(c.mode);
    std::vector<uint8_t> data(r.l2()->line_size, 0x77);
    uint32_t kept = c.kept;
    const uint64_t total = r.SentTotal();
    const uint64_t sent = c.command < BUS_COMMANDS ? r.Sent(c.command) : 0;
    r.InJob([&] {
      CacheOpArgs args{};
      args.line_address = kBase;
      args.buffer = data.data();
      args.value = c.state;
      // An input in spite of its name: the push reads from it the state in which the line stays
      // behind.
      args.state_out = &kept;
      EXPECT_EQ(Cache_dispatch(r.l2(), SLOT_CO_Push_Line_bottom, &args), 0);
    });
    if (c.command == BUS_COMMANDS) {
      EXPECT_EQ(r.SentTotal(), total);
    } else {
      EXPECT_EQ(r.Sent(c.command), sent + 1);
    }
    // In the functional mode the bus counts nothing, but the modified data must reach memory all
    // the same.
    EXPECT_EQ(r.Memory(kBase, 1), c.data ? 0x77u : 0u);
  }
}

TEST(CacheBusAgent, SpecialRequestsAreTracedUnderSnoops) {
  BusRig r;
  MessageCapture capture;
  // On for this one request only, so that the capture holds just its two lines.
  DebugFlag_Set(DEBUG_SNOOPS, 1);
  // The traces show the address as given, 0x40010, and not the start of its line.
  Cache_special_request(r.l2(), CACHE_SPECIAL_SYNC, kBase + 0x10);
  DebugFlag_Set(DEBUG_SNOOPS, 0);
  const std::vector<std::string> lines = capture.debug_texts("SNOOPS");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Cache L2 Incoming CO_Do_Special_Request_imp: snoop_type: SYNC pa: 0x0000000000040010.");
  EXPECT_EQ(lines[1],
            "Cache L2 Completed CO_Do_Special_Request_imp: snoop_type: SYNC pa: 0x0000000000040010. my_resp NULL.");
}

}  // namespace

// A range flush in a job on the bus: the modified line goes to memory over
// the bus and the flush returns only once the bus has nothing in flight.
TEST(CacheBusAgent, ARangeFlushInAJobWaitsForTheBus) {
  BusRig r(2);
  BusRig::Hold(r.l2(1), kBase, 0x40, cs_State_M);
  // What the releasing job needs, passed through its single pointer; it lives in the test's frame,
  // which outlasts the job.
  struct Holder {
    BusRig* rig;
    BusTrans* held;
    bool released;
  } holder{&r, nullptr, false};
  // The values of 99 cannot pass for results, so the checks fail if the body stops early.
  uint32_t outstanding_after = 99, state0 = 99, state1 = 99;
  bool released_first = false;
  r.InJob([&] {
    // Never sent, but counted as outstanding until it is released. It concerns another line, so
    // the flush waits for the bus to be idle and not for its own line.
    holder.held = CO_create_bus_trans(r.l2(0), nullptr, kBase + 0x1000, 128, BUS_CMD_READ, 8);
    ASSERT_NE(holder.held, nullptr);
    job_new(r.machine.machine()->sim, "releaser", nullptr,
            [](void* self) {
              auto* h = static_cast<Holder*>(self);
              current_delay_ticks(5000);
              // Set before the release, so that a flush that goes on as soon as the count drops
              // already finds it true.
              h->released = true;
              CO_release_bus_trans(h->rig->l2(0), h->held);
            },
            &holder);
    // Bytes 8 to 23 lie within one line, and the whole line is flushed for them, as the check of
    // its last 8 bytes shows.
    Cache_dcbf_range(r.machine.machine(), kBase + 8, 16);
    released_first = holder.released;
    outstanding_after = Cache_bus_outstanding(r.l2(0));
    state0 = BusRig::State(r.l2(0), kBase);
    state1 = BusRig::State(r.l2(1), kBase);
  });
  EXPECT_TRUE(released_first);
  EXPECT_EQ(outstanding_after, 0u);
  EXPECT_EQ(state0, static_cast<uint32_t>(cs_State_Invalid));
  EXPECT_EQ(state1, static_cast<uint32_t>(cs_State_Invalid));
  EXPECT_EQ(r.Memory(kBase, 8), 0x4041424344454647ull);
  // Byte 120 of the pattern is 0x40 + 0x78 = 0xB8, and the last byte, 127, is 0xBF.
  EXPECT_EQ(r.Memory(kBase + 120, 8), 0xb8b9babbbcbdbebfull);
}

// Outside a job the flush takes the untimed path with the same result.
TEST(CacheBusAgent, ARangeFlushOutsideAJobIsUntimed) {
  BusRig r;
  BusRig::Hold(r.l2(), kBase, 0x10, cs_State_M);
  // A range of one byte still writes back and drops the entire line. There is no job here that
  // could wait for the bus.
  Cache_dcbf_range(r.machine.machine(), kBase, 1);
  EXPECT_EQ(BusRig::State(r.l2(), kBase), static_cast<uint32_t>(cs_State_Invalid));
  EXPECT_EQ(r.Memory(kBase, 8), 0x1011121314151617ull);
}
