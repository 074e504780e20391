// Accesses through the caches: which cache serves them, the byte split of
// line-crossing accesses, the untimed reads and writes of the newest copy,
// and the flush of a range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_ops.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "tests/support/machine_rig.h"
#include "tests/unit/caches/cache_test_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::DebugFlagsOn;
using pell_test::Keys;
using pell_test::MachineRig;
using pell_test::MessageCapture;

// Every address in these tests builds on this one. Its low bits are clear, so it starts a line for
// any power-of-two line size up to 128 KiB, and its low byte is 0. The trace test spells it out as
// 0x0000000000020000, so that text has to change with it.
constexpr uint64_t kBase = 0x20000;

// What the stand-in sized operations saw, and the status they give for the
// access of a chosen address.
struct Seen {
  // The real address of one sized operation, which for a split access is that of the single byte.
  uint64_t ra;
  int length;
  uint64_t value;
};
std::vector<Seen> g_seen;
uint64_t g_fail_at = ~uint64_t{0};

// Answers with the low byte of the address, so a value put together from several reads shows which
// address each byte came from. The access is logged before the failure is checked, so the failing
// one counts too.
int RecordRead(CacheImp_s*, CacheOpArgs* args) {
  g_seen.push_back({args->access->ra, args->access->length, 0});
  // A failing read leaves value_out unwritten.
  if (args->access->ra == g_fail_at) return 6;
  *args->value_out = args->access->ra & 0xFF;
  return 0;
}
// Logs the part of the value that was handed over for this address. Status 4 plays the lost
// reservation.
int RecordWrite(CacheImp_s*, CacheOpArgs* args) {
  g_seen.push_back({args->access->ra, args->access->length, args->value});
  return args->access->ra == g_fail_at ? 4 : 0;
}

struct Built {
  explicit Built(const Keys& keys = {}, const char* name = "cacheaccess") : rig(name, keys) {
    // mcm() goes through rig, so the machine has to exist first. The handles that cpu() and
    // client() give out are looked up only after this.
    Cache_hierarchy_init_once(mcm());
    g_seen.clear();
    g_fail_at = ~uint64_t{0};
  }
  MCM* mcm() const { return rig.machine()->mcms[0]; }
  cache_s* cpu(uint32_t n) const { return Cache_handle(mcm(), n); }
  MemoryClient* client(int cpu = 0) const { return rig.cpu(cpu)->threads[0].memory_client; }
  // Gives what memory itself holds, even while a cache has a newer copy: the flush test still
  // reads 0 here with the line modified in an L2.
  uint64_t Memory(uint64_t address, int length) const { return cache_test::PlainRead(mcm(), address, length); }
  void SetMemory(uint64_t address, int length, uint64_t value) const {
    cache_test::PlainWrite(mcm(), address, length, value);
  }
  // The line of the address into the cache in the state, with bytes counting
  // up from the first.
  int Hold(CacheImp_s* cache, uint64_t address, uint32_t state, uint8_t first) const {
    // Returns the index of the line in the cache's store, which cs_read_value and cs_line_state
    // take. With first 0x40 the line holds 0x40, 0x41, 0x42 and so on, so its first four bytes
    // read as 0x40414243.
    return cache_test::HoldCounting(cache, address, state, first);
  }
  MachineRig rig;
};

// Effective and real address are the same here, so the tests need no translation. The remaining
// fields keep the template's values.
MemAccess Access(uint64_t address, int length, uint32_t wimg = MEM_WIMG_M) {
  MemAccess a = MemAccess_Template;
  a.ea = a.origin_ea = a.ra = address;
  a.length = static_cast<int16_t>(length);
  a.wimg = wimg;
  return a;
}

// With one L1 pair to each L2, the two processors must also end up with different L2s, which the
// last check confirms.
TEST(CacheAccess, TheBuildGivesEveryThreadAHandleOwnedByItsClient) {
  Built b(Keys{{"cpus", "2"}, {"cache/L1sPerL2", "1"}});
  for (int n : {0, 1}) {
    SCOPED_TRACE(n);
    MemoryClient* client = b.client(n);
    ASSERT_NE(client->caches, nullptr);
    EXPECT_EQ(client->caches->owner, client);
    EXPECT_EQ(client->caches->l1d, b.cpu(n)->l1d);
    EXPECT_EQ(client->caches->l2, b.cpu(n)->l2);
  }
  EXPECT_NE(b.client(0)->caches->l2, b.client(1)->caches->l2);
}

// The inhibited bit outranks the kind of access: data and fetches both go to the L2, and without
// an L2 the answer is null even though an L1D is present. A cacheable data access, by contrast,
// falls back from a missing L1D to the L2.
TEST(CacheAccess, TheCacheOfAnAccess) {
  Built b;
  cache_s* h = b.cpu(0);
  // Shallow copies, so that a cache can be taken away without touching the machine's own handle.
  // The pointers that stay still compare equal to those of h.
  cache_s no_l1d = *h;
  no_l1d.l1d = nullptr;
  cache_s no_l2 = *h;
  no_l2.l2 = nullptr;
  struct Case {
    const char* what;
    const cache_s* caches;
    int instruction;
    uint32_t wimg;
    CacheImp_s* want;
  } cases[] = {
      {"data", h, 0, MEM_WIMG_M, h->l1d},
      {"instruction", h, 1, MEM_WIMG_M, h->l1i},
      {"cache-inhibited data", h, 0, MEM_WIMG_I | MEM_WIMG_G, h->l2},
      {"cache-inhibited fetch", h, 1, MEM_WIMG_I, h->l2},
      {"no L1D", &no_l1d, 0, 0, h->l2},
      {"cache-inhibited without an L2", &no_l2, 0, MEM_WIMG_I, nullptr},
      {"no caches", nullptr, 0, 0, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(Cache_choose(c.caches, c.instruction, c.wimg), c.want) << c.what;
}

TEST(CacheAccess, ACrossingReadIsOneByteAtATimeInBigEndianOrder) {
  Built b;
  Cache_set_operation(b.cpu(0)->l1d, SLOT_CachSizedRead, RecordRead);
  const uint64_t line = b.cpu(0)->l1d->line_size;
  MemAccess a = Access(kBase + line - 2, 4);
  uint64_t value = 0;
  EXPECT_EQ(PA_Read_Memory_Cached(b.client(), &a, &value, 0, 1, 1), 0);
  ASSERT_EQ(g_seen.size(), 4u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(g_seen[i].ra, kBase + line - 2 + i);
    EXPECT_EQ(g_seen[i].length, 1);
  }
  const uint64_t first = (kBase + line - 2) & 0xFF;
  EXPECT_EQ(value, (first << 24) | ((first + 1) << 16) | ((first + 2) << 8) | (first + 3));
  // Each byte was presented with its own address and length 1, yet the caller's access must come
  // back describing the whole read.
  EXPECT_EQ(a.ra, kBase + line - 2);
  EXPECT_EQ(a.length, 4);

  // A miss on the second byte is returned at once, the value and the access
  // as they were.
  g_seen.clear();
  // The last byte of the line is the second of the four, so one byte succeeds before the miss.
  g_fail_at = kBase + line - 1;
  value = 0x1234;
  EXPECT_EQ(PA_Read_Memory_Cached(b.client(), &a, &value, 0, 1, 1), 6);
  // The good first byte and the missing second; the third and fourth are not tried.
  EXPECT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(a.ra, kBase + line - 2);
  EXPECT_EQ(a.ea, kBase + line - 2);
  EXPECT_EQ(a.length, 4);

  // Within one line the sized read sees the whole access.
  g_seen.clear();
  g_fail_at = ~uint64_t{0};
  // Bytes 8 to 15 of the line cross nothing, so there is no split.
  MemAccess inside = Access(kBase + 8, 8);
  EXPECT_EQ(PA_Read_Memory_Cached(b.client(), &inside, &value, 0, 1, 1), 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].length, 8);
}

// The most significant byte belongs at the lower address: 0xAB goes to the last byte of the line
// and 0xCD to the first byte of the next.
TEST(CacheAccess, ACrossingWriteLaysTheValueOutBigEndian) {
  Built b;
  Cache_set_operation(b.cpu(0)->l1d, SLOT_CachSizedWrite, RecordWrite);
  const uint64_t line = b.cpu(0)->l1d->line_size;
  MemAccess a = Access(kBase + line - 1, 2);
  EXPECT_EQ(PA_Write_Memory_Reg_Cached(b.client(), &a, 0xABCD, 1), 0);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].ra, kBase + line - 1);
  EXPECT_EQ(g_seen[0].value, 0xABu);
  EXPECT_EQ(g_seen[1].ra, kBase + line);
  EXPECT_EQ(g_seen[1].value, 0xCDu);
  // A lost reservation on the first byte ends the write there.
  g_seen.clear();
  g_fail_at = kBase + line - 1;
  EXPECT_EQ(PA_Write_Memory_Reg_Cached(b.client(), &a, 0xABCD, 1), 4);
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(a.length, 2);
}

TEST(CacheAccess, RefusedAndCachelessAccesses) {
  Built b;
  // Sixteen bytes do not fit the 64-bit value these calls carry, so both directions refuse the
  // access.
  MemAccess big = Access(kBase, 16);
  uint64_t value = 0;
  EXPECT_EQ(PA_Read_Memory_Cached(b.client(), &big, &value, 0, 1, 1), CACHE_ACCESS_FAILED);
  EXPECT_EQ(PA_Write_Memory_Reg_Cached(b.client(), &big, 1, 1), CACHE_ACCESS_FAILED);
  // A client with no caches reaches memory directly.
  MemoryClient plain{};
  // The caches pointer stays null, and the MCM is what leads to memory.
  plain.mcm = b.mcm();
  MemAccess a = Access(kBase + 0x40, 4);
  EXPECT_EQ(PA_Write_Memory_Reg_Cached(&plain, &a, 0xCAFEF00D, 1), 0);
  EXPECT_EQ(b.Memory(kBase + 0x40, 4), 0xCAFEF00Du);
  EXPECT_EQ(PA_Read_Memory_Cached(&plain, &a, &value, 0, 1, 1), 0);
  EXPECT_EQ(value, 0xCAFEF00Du);
  // An untimed cache-inhibited read outside memory fails with 3.
  MemAccess outside = Access(0xFFFFFFFF00000000ull, 4, MEM_WIMG_I | MEM_WIMG_G);
  // Holds whatever the failing read reports; the messages are not checked.
  MessageCapture quiet;
  EXPECT_EQ(PA_Read_Memory_Cached(b.client(), &outside, &value, 0, 0, 1), CACHE_ACCESS_FAILED);
}

// Three different contents compete: memory has 0x11 bytes, the reader's own L1I counts from 0x90
// and the other processor's L2 holds the line modified from 0x40. The modified copy must win, and
// turning the trace on must not change the value.
TEST(CacheAccess, AnUntimedReadFindsTheNewestCopy) {
  for (bool trace : {false, true}) {
    SCOPED_TRACE(trace);
    Built b(Keys{{"cpus", "2"}, {"cache/L1sPerL2", "1"}});
    b.SetMemory(kBase, 8, 0x1111111111111111ull);
    b.Hold(b.cpu(1)->l2, kBase, cs_State_M, 0x40);
    b.Hold(b.cpu(0)->l1i, kBase, cs_State_S, 0x90);
    DebugFlagsOn on(trace ? std::initializer_list<int>{DEBUG_CACHES} : std::initializer_list<int>{});
    MessageCapture capture;
    MemAccess a = Access(kBase, 4);
    uint64_t value = 0;
    EXPECT_EQ(PA_Read_Memory_Cached(b.client(0), &a, &value, 0, 0, 1), 0);
    EXPECT_EQ(value, 0x40414243u);
    if (trace) {
      // The trace names the L1I copy as well, although its bytes are not the answer.
      EXPECT_TRUE(capture.contains("NoEffect Read for address: 0x0000000000020000. Found in state S in cache L1I-0"))
          << capture.text();
      EXPECT_TRUE(capture.contains("Found in state M in cache L2-1 with value 0x0000000040414243"));
      EXPECT_TRUE(capture.contains("CRC#"));
    }
    // Nothing holds the next line: memory answers.
    MemAccess next = Access(kBase + 0x400, 2);
    b.SetMemory(kBase + 0x400, 2, 0xBEEF);
    EXPECT_EQ(Cache_NoEffect_Read(b.mcm(), &next, &value), 0);
    EXPECT_EQ(value, 0xBEEFu);
  }
}

// The machine keeps counters of held lines by address bucket. A line must count only while a cache
// of that machine holds it, whatever other stores exist and whatever geometry an earlier machine
// had.
TEST(CacheAccess, AMachineCountsOnlyTheLinesItsOwnCachesHold) {
  // Depends on the address alone, so one bucket serves both machines.
  const uint32_t bucket = cs_held_bucket(kBase);
  // A line store of no machine holding the line, alive across both machines.
  cs_CacheStore_s* loose = cs_CacheStore_new("loose", 1, 15, 7, 1, 1, cs_Rep_LRU);
  ASSERT_NE(loose, nullptr);
  // The victim's index is chosen first, then the line is placed there.
  cs_insert(loose, cs_choose_victim(loose, kBase, kBase, 0, nullptr), kBase, kBase, nullptr, cs_State_M);
  // Machines of different cache geometries, one after the other (there is
  // one machine at a time): the second has two processors with an L2 each,
  // of twice the default size.
  const Keys configs[] = {{}, {{"cpus", "2"}, {"cache/L1sPerL2", "1"}, {"cache/L2/size_in_bytes", "1M"}}};
  const char* names[] = {"heldfirst", "heldsecond"};
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(names[k]);
    Built b(configs[k], names[k]);
    ASSERT_NE(b.rig.machine(), nullptr);
    const uint32_t* held = b.rig.machine()->cache_lines_held;
    EXPECT_FALSE(cs_held_in(held, kBase)) << "another store's line shows in the machine's counters";
    // Its untimed read finds memory, and its trace names no cache.
    b.SetMemory(kBase, 4, 0x5EC0DD00);
    MemAccess read = Access(kBase, 4);
    uint64_t value = 0;
    {
      DebugFlagsOn on({DEBUG_CACHES});
      MessageCapture capture;
      EXPECT_EQ(Cache_NoEffect_Read(b.mcm(), &read, &value), 0);
      EXPECT_EQ(value, 0x5EC0DD00u);
      EXPECT_FALSE(capture.contains("Found in state")) << capture.text();
    }
    // Machine k has k + 1 processors, so this is the L2 of its last one: processor 0 in the first
    // round and processor 1 in the second.
    CacheImp_s* l2 = b.cpu(k)->l2;
    b.Hold(l2, kBase, cs_State_M, 0x40);
    b.Hold(b.cpu(0)->l1d, kBase, cs_State_S, 0x40);
    // One for the L2's copy and one for the L1D's.
    EXPECT_EQ(held[bucket], 2u);
    EXPECT_EQ(Cache_NoEffect_Read(b.mcm(), &read, &value), 0);
    EXPECT_EQ(value, 0x40414243u);
    // A line that leaves a cache leaves the count.
    cs_replace_state(l2->store, cs_find_real(l2->store, kBase, nullptr, nullptr), kBase, nullptr, cs_State_Invalid);
    EXPECT_EQ(held[bucket], 1u);
  }
  // Freed only here, so that the line stays alive while both machines are built and torn down.
  cs_CacheStore_free(loose);
}

// The L1I keeps its old bytes: counting from 0x10, offset 4 still reads 0x14151617. Memory gets
// the new word even though the L2 holds the line modified, and that line stays modified.
TEST(CacheAccess, AnUntimedWriteUpdatesEveryDataCopyAndMemoryButNotTheL1IOrStates) {
  Built b;
  cache_s* h = b.cpu(0);
  const int l2_line = b.Hold(h->l2, kBase, cs_State_M, 0x10);
  const int l1d_line = b.Hold(h->l1d, kBase, cs_State_S, 0x10);
  const int l1i_line = b.Hold(h->l1i, kBase, cs_State_S, 0x10);
  MemAccess a = Access(kBase + 4, 4);
  EXPECT_EQ(PA_Write_Memory_Reg_Cached(b.client(), &a, 0xDEADBEEF, 0), 0);
  for (CacheImp_s* c : {h->l2, h->l1d}) {
    // A line index is only meaningful in the store that returned it.
    const int line = c == h->l2 ? l2_line : l1d_line;
    EXPECT_EQ(cs_read_value(c->store, line, kBase + 4, kBase + 4, 4), 0xDEADBEEFu) << c->store->name;
  }
  EXPECT_EQ(cs_read_value(h->l1i->store, l1i_line, kBase + 4, kBase + 4, 4), 0x14151617u);
  EXPECT_EQ(cs_line_state(h->l2->store, l2_line), static_cast<uint32_t>(cs_State_M));
  EXPECT_EQ(cs_line_state(h->l1d->store, l1d_line), static_cast<uint32_t>(cs_State_S));
  EXPECT_EQ(b.Memory(kBase + 4, 4), 0xDEADBEEFu);
}

// With 128-byte lines, the range from 0x20005 of length 0x80 ends at 0x20084. It touches two
// lines, and both are written back from their first byte and dropped from whichever processor's
// cache holds them.
TEST(CacheAccess, TheRangeFlushWritesTheNewestWordsThenDropsTheLines) {
  Built b(Keys{{"cpus", "2"}, {"cache/L1sPerL2", "1"}});
  const uint64_t line = b.cpu(0)->l2->line_size;
  b.SetMemory(kBase, 8, 0);
  b.Hold(b.cpu(1)->l2, kBase, cs_State_M, 0x60);
  b.Hold(b.cpu(0)->l1d, kBase + line, cs_State_S, 0x70);
  // Lies beyond the range and must survive both calls.
  b.Hold(b.cpu(0)->l2, kBase + 4 * line, cs_State_M, 0x80);
  // The functional modes leave everything alone.
  b.rig.machine()->mode = 6;
  Cache_dcbf_range(b.rig.machine(), kBase, 2 * line);
  EXPECT_EQ(b.Memory(kBase, 4), 0u);
  EXPECT_NE(cs_find_real(b.cpu(1)->l2->store, kBase, nullptr, nullptr), -1);
  b.rig.machine()->mode = 10;
  // One byte of the second line flushes all of it, and nothing beyond.
  Cache_dcbf_range(b.rig.machine(), kBase + 5, line);
  EXPECT_EQ(b.Memory(kBase, 4), 0x60616263u);
  // The last word of the first line, built from the counting bytes: 0xDCDDDEDF for a 128-byte
  // line. The sum 0x60 + line - 1 has to stay below 0x100 for this formula to hold.
  EXPECT_EQ(b.Memory(kBase + line - 4, 4), static_cast<uint64_t>(0x60 + line - 4) << 24 |
                                                static_cast<uint64_t>(0x60 + line - 3) << 16 |
                                                static_cast<uint64_t>(0x60 + line - 2) << 8 | (0x60 + line - 1));
  // The L1D's line was only in state S, but its bytes differ from memory and are written all the
  // same.
  EXPECT_EQ(b.Memory(kBase + line, 2), 0x7071u);
  EXPECT_EQ(cs_find_real(b.cpu(1)->l2->store, kBase, nullptr, nullptr), -1);
  EXPECT_EQ(cs_find_real(b.cpu(0)->l1d->store, kBase + line, nullptr, nullptr), -1);
  EXPECT_NE(cs_find_real(b.cpu(0)->l2->store, kBase + 4 * line, nullptr, nullptr), -1);
}

}  // namespace
