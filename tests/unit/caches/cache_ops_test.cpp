// The records of one cache and its operation table: which slots the
// standard L1I, L1D and L2 get, what an empty slot says, the queues and the
// request pools.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "common/caches/cache_ops.h"
#include "common/caches/cache_records.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MachineRig;
using pell_test::MessageCapture;

// One L2 on the bus with an L1I and an L1D over it, as one MCM's recipe
// makes them from the chip's defaults.
struct Hierarchy {
  MachineRig rig{"cacheops", {}};
  MCM* mcm = rig.machine()->mcms[0];
  CacheDescr_s* l2d = CacheDescr_new("L2", 1, 512 * 1024, 128, 8, 1);
  CacheDescr_s* l1d_d = CacheDescr_new("L1 Data", 1, 32768, 128, 2, 0);
  CacheDescr_s* l1i_d = CacheDescr_new("L1 Instruction", 1, 32768, 128, 2, 1);
  CacheImp_s* l2 = CommonCache_new(mcm, 0, l2d, CACHE_BOTTOM_BUS, nullptr, 0, 13, 6, 4, 6, 18, "L2", 3, 0);
  CacheImp_s* l1i = CommonCache_new(mcm, 0, l1i_d, CACHE_BOTTOM_CACHE, l2, 1, 4, 4, 0, 1, 1, "L1I", 0, 0);
  CacheImp_s* l1d = CommonCache_new(mcm, 0, l1d_d, CACHE_BOTTOM_CACHE, l2, 1, 26, 4, 0, 1, 1, "L1D", 1, 0);
  ~Hierarchy() {
    CommonCache_free(l1d);
    CommonCache_free(l1i);
    CommonCache_free(l2);
    CacheDescr_free(l2d);
    CacheDescr_free(l1d_d);
    CacheDescr_free(l1i_d);
  }
};

std::set<int> Slots(const CacheImp_s* c) {
  std::set<int> s;
  for (int i = 0; i < CACHE_OPERATION_SLOTS; i++)
    if (Cache_has_operation(c, i)) s.insert(i);
  return s;
}

std::set<int> Range(int from, int to) {
  std::set<int> s;
  for (int i = from; i <= to; i++) s.insert(i);
  return s;
}

TEST(CacheOps, StandardHierarchyGetsItsSlotSets) {
  Hierarchy h;
  ASSERT_TRUE(h.l2 && h.l1i && h.l1d);
  EXPECT_EQ(Slots(h.l1i), (std::set<int>{0, 6, 13, 14, 18, 22, 30, 31, 32, 33, 34, 37, 39, 43}));
  std::set<int> l1d = {0, 1, 4, 5, 14, 18, 22, 26, 32, 33, 34, 40, 41, 42, 43};
  for (int i = 7; i <= 12; i++) l1d.insert(i);
  EXPECT_EQ(Slots(h.l1d), l1d);
  std::set<int> l2 = Range(1, 14);
  for (int i : {18, 22, 42}) l2.insert(i);
  for (int i = 27; i <= 39; i++) l2.insert(i);
  EXPECT_EQ(Slots(h.l2), l2);
  // The L2 is a top cache when an L1 is missing: then it has slot 0 too.
  CacheImp_s* top = CommonCache_new(h.mcm, 0, h.l2d, CACHE_BOTTOM_BUS, nullptr, 1, 13, 6, 4, 6, 18, "L2", 3, 0);
  l2.insert(0);
  EXPECT_EQ(Slots(top), l2);
  CommonCache_free(top);
}

TEST(CacheOps, CachesOverMemoryGetTheMemoryBottoms) {
  Hierarchy h;
  CacheImp_s* l1d = CommonCache_new(h.mcm, 0, h.l1d_d, CACHE_BOTTOM_MEMORY, nullptr, 1, 26, 4, 0, 1, 1, "L1D", 1, 0);
  CacheImp_s* l1i = CommonCache_new(h.mcm, 0, h.l1i_d, CACHE_BOTTOM_MEMORY, nullptr, 1, 4, 4, 0, 1, 1, "L1I", 0, 0);
  std::set<int> d = {0, 1, 4, 5, 14, 18, 22, 26, 31, 32, 33, 34, 37, 38, 40, 42};
  for (int i = 7; i <= 12; i++) d.insert(i);
  EXPECT_EQ(Slots(l1d), d);
  EXPECT_EQ(Slots(l1i), (std::set<int>{0, 6, 13, 14, 18, 22, 30, 32, 39}));
  CommonCache_free(l1i);
  CommonCache_free(l1d);
}

TEST(CacheOps, UpperCachesRegisterNewestFirst) {
  Hierarchy h;
  ASSERT_NE(h.l2->uppers, nullptr);
  EXPECT_EQ(h.l2->uppers->upper, h.l1d);
  ASSERT_NE(h.l2->uppers->next, nullptr);
  EXPECT_EQ(h.l2->uppers->next->upper, h.l1i);
  EXPECT_EQ(h.l2->uppers->next->next, nullptr);
  EXPECT_EQ(h.l1d->uppers, nullptr);
  EXPECT_EQ(h.l1d->lower, h.l2);
}

TEST(CacheOps, ConstructionSetsItsWordsQueuesAndLists) {
  Hierarchy h;
  CacheImp_s* c = h.l2;
  EXPECT_EQ(c->line_size, 128u);
  EXPECT_EQ(c->tag_delay, 6u);
  EXPECT_EQ(c->data_delay, 18u);
  EXPECT_EQ(c->shared_intervention, 1u);
  EXPECT_EQ(c->modified_intervention, 1u);
  EXPECT_EQ(c->top, 0u);
  EXPECT_EQ(h.l1d->top, 1u);
  EXPECT_EQ(c->intervention_max, 4);
  EXPECT_EQ(c->intervention_used, 0);
  for (uint64_t slot : c->intervention) EXPECT_EQ(slot, CACHE_FREE_BLOCK);
  struct Case {
    const CacheQueue* queue;
    int32_t size;
    const char* name;
    bool job;
  } queues[] = {{&c->castout_queue, 6, "CO Gate", true},
                {&c->rc_queue, 6, "RC Gate", true},
                {&c->rc_queue2, 6, "RC Gate", false},
                {&c->push_queue, 4, "Push Gate", true},
                {&h.l1d->push_queue, 0, "Push Gate", true}};
  for (const Case& q : queues) {
    SCOPED_TRACE(q.name);
    EXPECT_EQ(q.queue->size, q.size);
    EXPECT_STREQ(q.queue->counter.name, q.name);
    EXPECT_EQ(q.queue->entries == nullptr, q.size == 0);
    for (int32_t i = 0; i < q.size; i++) {
      EXPECT_EQ(q.queue->entries[i].mem_block, CACHE_FREE_BLOCK);
      EXPECT_NE(q.queue->entries[i].data, nullptr);
      EXPECT_EQ(q.queue->entries[i].port != nullptr, q.job);
      EXPECT_STREQ(q.queue->entries[i].unfinished.name, "Queue Entry unfinished requests");
    }
  }
  EXPECT_EQ(c->gatebox.n, static_cast<int32_t>(cs_set_count(c->store)));
  EXPECT_EQ(c->gatebox.pgate.capacity, 6u);
  EXPECT_EQ(c->stores_not_committed.name, std::string("not_committed"));
}

TEST(CacheOps, RequestRecordsComeBackFromTheirFreeLists) {
  Hierarchy h;
  RC_Request_s* a = RC_Request_get(h.l2);
  EXPECT_EQ(a->cache, h.l2);
  RC_Request_put(h.l2, a);
  EXPECT_EQ(RC_Request_get(h.l2), a);
  RC_Request_s* b = RC_Request_get(h.l2);
  EXPECT_NE(b, a);
  RC_Request_put(h.l2, a);
  RC_Request_put(h.l2, b);

  CacheQueueEntry_s* entry = &h.l2->castout_queue.entries[2];
  Cache_Request_Header_s* co =
      Cache_Request_Header_get(h.l2, &h.l2->castout_queue, entry, CACHE_REQUEST_CASTOUT, h.l1d, 77);
  EXPECT_EQ(co->kind, CACHE_REQUEST_CASTOUT);
  EXPECT_EQ(co->requester, h.l1d);
  EXPECT_EQ(co->sequence, 77);
  EXPECT_EQ(co->entry, entry);
  EXPECT_EQ(co->cache, h.l2);
  Cache_Request_Header_put(&h.l2->castout_queue, co);
  Cache_Request_Header_s* push =
      Cache_Request_Header_get(h.l2, &h.l2->castout_queue, entry, CACHE_REQUEST_PUSH, nullptr, 0);
  EXPECT_EQ(push, co);
  EXPECT_EQ(push->kind, CACHE_REQUEST_PUSH);
  EXPECT_EQ(push->next, nullptr);
  Cache_Request_Header_put(&h.l2->castout_queue, push);
}

TEST(CacheOps, RefusedGeometryMakesNoCache) {
  MachineRig rig("cacheops", {});
  MessageCapture capture;
  CacheDescr_s* d = CacheDescr_new("L1 Data", 1, 128, 128, 1, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(CommonCache_new(rig.machine()->mcms[0], 0, d, CACHE_BOTTOM_MEMORY, nullptr, 1, 26, 4, 0, 1, 1, "L1D", 1, 0),
            nullptr);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "ERROR: Cache Size must allow for multiple lines!"));
  CacheDescr_free(d);
}

TEST(CacheOps, StateLookupFindsTheRequestsLine) {
  Hierarchy h;
  MemAccess a = MemAccess_Template;
  a.ea = 0x5080;
  a.ra = 0x9080;
  uint32_t old;
  int line = cs_choose_victim(h.l1d->store, a.ea, a.ra, 0, &old);
  cs_insert(h.l1d->store, line, a.ea, a.ra, nullptr, cs_State_S);
  CacheOpArgs args{};
  args.access = &a;
  EXPECT_EQ(Cache_dispatch(h.l1d, SLOT_CacheStateLookup, &args), static_cast<int>(cs_State_S));
  a.ra = 0xA080;
  EXPECT_EQ(Cache_dispatch(h.l1d, SLOT_CacheStateLookup, &args), 0);
}

TEST(CacheOps, MemoryBottomsMoveWholeLines) {
  Hierarchy h;
  MemoryClient* client = h.rig.cpu()->threads[0].memory_client;
  ASSERT_NE(client, nullptr);
  CacheImp_s* l1d = CommonCache_new(h.mcm, 0, h.l1d_d, CACHE_BOTTOM_MEMORY, nullptr, 1, 26, 4, 0, 1, 1, "L1D", 1, 0);
  const uint64_t base = 0x20000;
  uint8_t pattern[128], buffer[128], back[128];
  for (int i = 0; i < 128; i++) pattern[i] = static_cast<uint8_t>(0xA0 ^ i);
  PA_copy_buffer_directly_to(client, base, pattern, 128, 0);

  // A fill reads the line whole: E, or S when the request asks for shared.
  for (uint32_t shared : {0u, 1u}) {
    SCOPED_TRACE(shared);
    memset(buffer, 0, sizeof buffer);
    uint32_t state = 0;
    CacheOpArgs args{};
    args.client = client;
    args.line_address = base;
    args.buffer = buffer;
    args.state_out = &state;
    args.request_flag = shared;
    EXPECT_EQ(Cache_dispatch(l1d, SLOT_CO_Get_Line_Read_bottom, &args), 0);
    EXPECT_EQ(memcmp(buffer, pattern, 128), 0);
    EXPECT_EQ(state, shared ? cs_State_S : cs_State_E);
  }

  // A write claim of an absent line reports no index and fetches the line;
  // of a held line it reports the line and fetches nothing.
  uint64_t index = 0;
  uint32_t status = 0;
  CacheOpArgs claim{};
  claim.client = client;
  claim.line_address = base;
  claim.buffer = buffer;
  claim.index_out = &index;
  claim.status_out = &status;
  memset(buffer, 0, sizeof buffer);
  Cache_dispatch(l1d, SLOT_CO_Get_Line_Write_bottom, &claim);
  EXPECT_EQ(index, ~uint64_t{0});
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(memcmp(buffer, pattern, 128), 0);
  int line = cs_choose_victim(l1d->store, base, base, 0, nullptr);
  uint8_t newer[128];
  for (int i = 0; i < 128; i++) newer[i] = static_cast<uint8_t>(i);
  cs_insert(l1d->store, line, base, base, newer, cs_State_E);
  memset(buffer, 0, sizeof buffer);
  Cache_dispatch(l1d, SLOT_CO_Get_Line_Write_bottom, &claim);
  EXPECT_EQ(index, static_cast<uint64_t>(line));
  EXPECT_EQ(buffer[5], 0);

  // A store of the line writes memory only when the line is dirty.
  struct Case {
    uint32_t state;
    bool written;
  } stores[] = {{cs_State_E, false}, {cs_State_S, false}, {cs_State_M, true}};
  for (const Case& c : stores) {
    SCOPED_TRACE(c.state);
    PA_copy_buffer_directly_to(client, base, pattern, 128, 0);
    cs_set_state(l1d->store, line, base, c.state);
    CacheOpArgs store{};
    store.client = client;
    store.line_address = base + 8;
    Cache_dispatch(l1d, SLOT_CO_Store_Line_bottom, &store);
    PA_copy_buffer_directly_from(client, base, back, 128, 0);
    EXPECT_EQ(memcmp(back, c.written ? newer : pattern, 128), 0);
  }

  // Castouts copy their buffer; the store-through sized write goes through
  // the memory map with the access's length.
  CacheOpArgs castout{};
  castout.client = client;
  castout.line_address = base + 128;
  castout.buffer = pattern;
  Cache_dispatch(l1d, SLOT_CO_Castout_Line_bottom, &castout);
  PA_copy_buffer_directly_from(client, base + 128, back, 128, 0);
  EXPECT_EQ(memcmp(back, pattern, 128), 0);
  MemAccess a = MemAccess_Template;
  a.ea = a.ra = base + 130;
  a.length = 2;
  CacheOpArgs write{};
  write.client = client;
  write.access = &a;
  write.value = 0xBEEF;
  Cache_dispatch(l1d, SLOT_CO_Sized_Write_bottom, &write);
  PA_copy_buffer_directly_from(client, base + 128, back, 8, 0);
  EXPECT_EQ(back[2], 0xBE);
  EXPECT_EQ(back[3], 0xEF);
  EXPECT_EQ(back[4], pattern[4]);
  CommonCache_free(l1d);
}

TEST(CacheOpsDeathTest, EmptySlotsNameThemselves) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* cache;
    int slot;
    const char* text;
  } cases[] = {
      {"L1I", SLOT_CacheWrite, "Method CacheWrite\\* not implemented!"},
      {"L1D", SLOT_Cache_icbi, "Method Cache_icbi\\* not implemented!"},
      {"L2", SLOT_CO_Write_bottom, "Method CO_Write_bottom not implemented!"},
      {"L2", SLOT_CO_Evict_Line, "Method CO_Evict_Line\\* not implemented!"},
      {"L1D", SLOT_CO_Get_Line_Write_bottom, "Method CO_Get_Line_Write_bottom_\\* not implemented!"},
      {"L1I", SLOT_Co_Kill_Reservation_Bottom, "Method Co_Kill_Reservation_Bottom\\* not implemented!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DEATH(
        {
          Message_SetHook([](void*, int, const char* text) { fprintf(stderr, "%s\n", text); }, nullptr);
          Hierarchy h;
          CacheImp_s* target = std::string(c.cache) == "L1I" ? h.l1i : std::string(c.cache) == "L1D" ? h.l1d : h.l2;
          CacheOpArgs args{};
          Cache_dispatch(target, c.slot, &args);
        },
        c.text);
  }
}

TEST(CacheOpsDeathTest, FlushAllStopsOnlyInACacheMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MachineRig rig("cacheops", {});
  Cache_flushall(rig.machine());  // mode 6: nothing
  EXPECT_DEATH(
      {
        Message_SetHook([](void*, int, const char* text) { fprintf(stderr, "%s\n", text); }, nullptr);
        rig.machine()->mode = 7;
        Cache_flushall(rig.machine());
      },
      "Method Cache_flushall not implemented!");
}

}  // namespace
