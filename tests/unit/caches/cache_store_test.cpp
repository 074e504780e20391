// The line store: geometry, indexing with slices and page colours, the
// three replacement orders, the partial accesses and their checks.
#include "common/caches/cache_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MessageCapture;

struct Store {
  cs_CacheStore_s* cs;
  Store(uint32_t slices, uint32_t log2_slice, uint32_t log2_line, int log2_assoc, uint32_t index_type,
        uint32_t mode)
      : cs(cs_CacheStore_new("test", slices, log2_slice, log2_line, log2_assoc, index_type, mode)) {}
  ~Store() { cs_CacheStore_free(cs); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  cs_CacheStore_s* operator->() const { return cs; }
};

// Inserts the real address (effective = real) into the victim way and gives
// the line.
int Fill(cs_CacheStore_s* cs, uint64_t address, uint32_t state = cs_State_E) {
  uint32_t old;
  int line = cs_choose_victim(cs, address, address, 0, &old);
  cs_insert(cs, line, address, address, nullptr, state);
  return line;
}

int WayOf(const cs_CacheStore_s* cs, int line) { return line & static_cast<int>(cs->associativity - 1); }

// Addresses of way-filling lines of set 0 in a store of `sets` sets of
// 128-byte lines.
uint64_t SetZeroLine(const cs_CacheStore_s* cs, int n) {
  return static_cast<uint64_t>(n) * cs->set_count * cs->line_size;
}

TEST(CacheStore, GeometryOfTheConfiguredCaches) {
  struct Case {
    const char* what;
    uint32_t slices, log2_slice, log2_line;
    int log2_assoc;
    uint32_t sets, assoc, lines, colours;
  } cases[] = {
      {"32K 2-way L1", 1, 15, 7, 1, 128, 2, 256, 4},
      {"1M 2 slices 8-way L2", 2, 19, 7, 3, 1024, 8, 8192, 16},
      {"4K direct-mapped", 1, 12, 7, 0, 32, 1, 32, 1},
      {"fully associative 2K", 1, 11, 7, -1, 1, 16, 16, 1},
      {"3 slices of 64K 4-way", 3, 16, 7, 2, 384, 4, 1536, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store s(c.slices, c.log2_slice, c.log2_line, c.log2_assoc, 0, cs_Rep_LRU);
    ASSERT_NE(s.cs, nullptr);
    EXPECT_EQ(cs_set_count(s.cs), c.sets);
    EXPECT_EQ(s->associativity, c.assoc);
    EXPECT_EQ(cs_total_lines(s.cs), c.lines);
    EXPECT_EQ(cs_colour_count(s.cs), c.colours);
    EXPECT_EQ(s->total_bytes, c.slices << c.log2_slice);
    EXPECT_EQ(cs_line_base(s.cs, 0x12345), 0x12345u & ~uint64_t{127});
  }
}

TEST(CacheStore, RefusedGeometriesGiveNoStore) {
  struct Case {
    const char* what;
    uint32_t log2_slice, log2_line;
    int log2_assoc;
    uint32_t mode;
    const char* fatal;
  } cases[] = {
      {"line as big as the slice", 7, 7, 0, cs_Rep_LRU, "ERROR: Cache Size must allow for multiple lines!"},
      {"associativity above the lines", 10, 7, 4, cs_Rep_LRU,
       "ERROR: log of line_count_per_slice (8) is less than log of associativity (16)"},
      {"pseudo-LRU of 64 ways", 14, 7, 6, cs_Rep_PseudoLRU,
       "ERROR: pseudo-LRU replacement serves at most 32 ways (64)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageCapture capture;
    Store s(1, c.log2_slice, c.log2_line, c.log2_assoc, 0, c.mode);
    EXPECT_EQ(s.cs, nullptr);
    EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, c.fatal)) << capture.text();
  }
}

TEST(CacheStore, UnknownReplacementModeIsFatalButTheStoreIsMade) {
  MessageCapture capture;
  Store s(1, 15, 7, 1, 0, 3);
  ASSERT_NE(s.cs, nullptr);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "Unsupported cache replacement mode specified"));
  // A full set then has no victim.
  Fill(s.cs, 0);
  Fill(s.cs, SetZeroLine(s.cs, 1));
  uint32_t state = 9;
  EXPECT_EQ(cs_choose_victim(s.cs, 0, 0, 0, &state), -1);
  EXPECT_EQ(state, cs_State_Invalid);
}

TEST(CacheStore, SlicesAreARemainderOfTheAddressAboveTheSets) {
  struct Case {
    uint32_t slices;
    uint64_t address;
    uint32_t set;
  } cases[] = {
      // 2 slices of 512K, 8-way: 512 sets per slice, bit 16 picks the slice.
      {2, 0x00000, 0}, {2, 0x10000, 512}, {2, 0x20000, 0}, {2, 0x10080, 513}, {2, 0x3FF80, 1023},
      // 3 slices: the slice number is (address >> 16) mod 3.
      {3, 0x10000, 512}, {3, 0x20000, 1024}, {3, 0x30000, 0}, {3, 0x40080, 513}, {3, 0x50000, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slices << " slices, address 0x" << std::hex << c.address);
    Store s(c.slices, 19, 7, 3, 1, cs_Rep_LRU);
    EXPECT_EQ(cs_set_index(s.cs, c.address), c.set);
    // The line goes to and is found in that set.
    int line = Fill(s.cs, c.address);
    EXPECT_EQ(static_cast<uint32_t>(line) / s->associativity, c.set);
    EXPECT_EQ(cs_lookup(s.cs, c.address, c.address, nullptr), line);
  }
}

TEST(CacheStore, RealAddressFoundThroughThePageColourOfItsEffectiveAddress) {
  // 32K 2-way by effective address: 4 colours (effective bits 12 and 13).
  Store s(1, 15, 7, 1, 0, cs_Rep_LRU);
  const uint64_t real = 0x7654380;
  for (uint64_t colour = 0; colour < 4; colour++) {
    SCOPED_TRACE(colour);
    uint64_t effective = 0x10000000 | (colour << 12) | (real & 0xFFF);
    uint32_t old;
    int line = cs_choose_victim(s.cs, effective, real, 0, &old);
    cs_insert(s.cs, line, effective, real, nullptr, cs_State_S);
    uint32_t state = 0;
    uint64_t found_effective = 0;
    EXPECT_EQ(cs_find_real(s.cs, real, &state, &found_effective), line);
    EXPECT_EQ(state, cs_State_S);
    EXPECT_EQ(found_effective, (colour << 12) | (real & 0xFFF));
    // Looked up with the real address as effective, only the real address's
    // own colour (bits 12 and 13, here 0) finds it.
    EXPECT_EQ(cs_lookup(s.cs, real, real, nullptr) != -1, colour == ((real >> 12) & 3));
    cs_replace_state(s.cs, line, real, nullptr, cs_State_Invalid);
    EXPECT_EQ(cs_find_real(s.cs, real, &state, nullptr), -1);
    EXPECT_EQ(state, cs_State_Invalid);
  }
  // A store indexed by real address finds it by the real address alone.
  Store r(1, 15, 7, 1, 1, cs_Rep_LRU);
  uint32_t old;
  int line = cs_choose_victim(r.cs, 0x3000, real, 0, &old);
  cs_insert(r.cs, line, 0x3000, real, nullptr, cs_State_E);
  uint64_t effective = 0;
  EXPECT_EQ(cs_find_real(r.cs, real, nullptr, &effective), line);
  EXPECT_EQ(effective, real);
}

// The ways of set 0 in victim order after a sequence of fills and reads.
struct OrderCase {
  const char* what;
  uint32_t mode;
  std::vector<int> reads;  // ways read after filling 0, 1, 2, 3
  int victim;
};

TEST(CacheStore, VictimOfEachReplacementMode) {
  const OrderCase cases[] = {
      {"LRU, no reads: the first filled", cs_Rep_LRU, {}, 0},
      {"LRU, way 0 read: way 1", cs_Rep_LRU, {0}, 1},
      {"LRU, ways 0 1 read: way 2", cs_Rep_LRU, {0, 1}, 2},
      {"LRU, every way read in reverse: way 3", cs_Rep_LRU, {3, 2, 1, 0}, 3},
      {"FIFO, reads do not count", cs_Rep_FIFO, {0, 1}, 0},
      {"pseudo-LRU after filling 0 1 2 3: way 0", cs_Rep_PseudoLRU, {}, 0},
      {"pseudo-LRU, reads do not touch the tree", cs_Rep_PseudoLRU, {0}, 0},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    Store s(1, 12, 7, 2, 1, c.mode);  // 4K, 4-way: 8 sets
    std::vector<int> lines;
    for (int n = 0; n < 4; n++) lines.push_back(Fill(s.cs, SetZeroLine(s.cs, n)));
    for (int n = 0; n < 4; n++) ASSERT_EQ(WayOf(s.cs, lines[n]), n);
    for (int way : c.reads) {
      uint64_t a = SetZeroLine(s.cs, way);
      (void)cs_read_value(s.cs, lines[way], a, a, 8);
    }
    uint32_t state = 0;
    int victim = cs_choose_victim(s.cs, 0, 0, 0, &state);
    EXPECT_EQ(WayOf(s.cs, victim), c.victim);
    EXPECT_EQ(state, cs_State_E);
  }
}

TEST(CacheStore, PseudoLRUTreeFollowsEveryInsertion) {
  // 8 ways: each insertion points the tree away from the way just filled;
  // filling the victim each time visits the ways in the tree's order.
  Store s(1, 13, 7, 3, 1, cs_Rep_PseudoLRU);  // 8K, 8-way: 8 sets
  for (int n = 0; n < 8; n++) Fill(s.cs, SetZeroLine(s.cs, n));
  std::vector<int> order;
  for (int n = 8; n < 16; n++) order.push_back(WayOf(s.cs, Fill(s.cs, SetZeroLine(s.cs, n))));
  EXPECT_EQ(order, (std::vector<int>{0, 4, 2, 6, 1, 5, 3, 7}));
  // A direct-mapped store always gives way 0.
  Store d(1, 12, 7, 0, 1, cs_Rep_PseudoLRU);
  Fill(d.cs, 0);
  EXPECT_EQ(cs_choose_victim(d.cs, 0x1000, 0x1000, 0, nullptr), 0);
}

TEST(CacheStore, WayMaskPicksTheOldestAllowedWay) {
  Store s(1, 12, 7, 2, 1, cs_Rep_LRU);
  // Fill ways 2, 1, 0, 3 so the chain from newest is 3, 0, 1, 2.
  const int fill_order[] = {2, 1, 0, 3};
  std::vector<int> lines(4);
  for (int n = 0; n < 4; n++) lines[n] = Fill(s.cs, SetZeroLine(s.cs, n));
  for (int way : fill_order) {
    uint64_t a = SetZeroLine(s.cs, way);
    (void)cs_read_value(s.cs, lines[way], a, a, 1);
  }
  struct Case {
    uint32_t mask;
    int victim;
  } cases[] = {{0b0110, 2}, {0b0000, 2}, {0b0011, 1}, {0b1000, 3}, {0b1001, 0}, {0xFFFFFFF0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(WayOf(s.cs, cs_choose_victim(s.cs, 0, 0, c.mask, nullptr)), c.victim);
  }
  // A free way wins whatever the mask says.
  cs_replace_state(s.cs, lines[3], SetZeroLine(s.cs, 3), nullptr, cs_State_Invalid);
  EXPECT_EQ(WayOf(s.cs, cs_choose_victim(s.cs, 0, 0, 0b0001, nullptr)), 3);
}

TEST(CacheStore, DroppedLineLeavesTheChainWhole) {
  Store s(1, 12, 7, 2, 1, cs_Rep_LRU);
  std::vector<int> lines(4);
  for (int n = 0; n < 4; n++) lines[n] = Fill(s.cs, SetZeroLine(s.cs, n));
  // Drop way 1 from the middle of the chain 3, 2, 1, 0 and refill it.
  EXPECT_EQ(cs_replace_state(s.cs, lines[1], SetZeroLine(s.cs, 1), nullptr, cs_State_Invalid), cs_State_E);
  EXPECT_EQ(cs_lookup(s.cs, SetZeroLine(s.cs, 1), SetZeroLine(s.cs, 1), nullptr), -1);
  EXPECT_EQ(Fill(s.cs, SetZeroLine(s.cs, 4)), lines[1]);
  // Victims now come oldest first: 0, 2, 3, then the refilled way 1.
  std::vector<int> order;
  for (int n = 5; n < 9; n++) order.push_back(WayOf(s.cs, Fill(s.cs, SetZeroLine(s.cs, n))));
  EXPECT_EQ(order, (std::vector<int>{0, 2, 3, 1}));
}

// A way read to the front or dropped from any place of the chain (newest,
// middle, oldest) leaves the replacement order of the others as it was:
// after the dropped way is refilled, the victims come oldest first and the
// refilled way last.
TEST(CacheStore, ReadsAndDropsAnywhereKeepTheReplacementOrder) {
  struct Case {
    const char* what;
    std::vector<int> reads;  // ways read after filling 0, 1, 2, 3
    int drop;
    std::vector<int> victims;
  } cases[] = {
      {"the oldest dropped", {}, 0, {1, 2, 3, 0}},
      {"the newest dropped", {}, 3, {0, 1, 2, 3}},
      {"a middle way dropped", {}, 2, {0, 1, 3, 2}},
      {"the oldest read to the front, then the next oldest dropped", {0}, 1, {2, 3, 0, 1}},
      {"the newest read again, then dropped", {3}, 3, {0, 1, 2, 3}},
      {"every way read newest first, then the newest dropped", {3, 2, 1, 0}, 0, {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store s(1, 12, 7, 2, 1, cs_Rep_LRU);
    std::vector<int> lines(4);
    for (int n = 0; n < 4; n++) lines[n] = Fill(s.cs, SetZeroLine(s.cs, n));
    for (int way : c.reads) {
      uint64_t a = SetZeroLine(s.cs, way);
      (void)cs_read_value(s.cs, lines[way], a, a, 8);
    }
    cs_replace_state(s.cs, lines[c.drop], SetZeroLine(s.cs, c.drop), nullptr, cs_State_Invalid);
    EXPECT_EQ(Fill(s.cs, SetZeroLine(s.cs, 4)), lines[c.drop]);
    std::vector<int> order;
    for (int n = 5; n < 9; n++) order.push_back(WayOf(s.cs, Fill(s.cs, SetZeroLine(s.cs, n))));
    EXPECT_EQ(order, c.victims);
  }
}

// Lines of one set whose line addresses also agree in their low bits come
// and go by every way a line changes; after each step a look-up finds
// exactly the lines a plain record of the valid ones holds, in a store
// indexed by effective address (four page colours) and in one indexed by
// real address, and the program-wide count of held lines of their bucket
// is up by as many (and back where it was once the store is gone).
TEST(CacheStore, LookUpsFindExactlyTheValidLinesAsLinesOfOneSetComeAndGo) {
  enum Op { kFill, kInsertOver, kInvalidate, kRevalidate, kChangeState };
  struct Step {
    Op op;
    int address;  // index into the addresses
    int over;     // kInsertOver: the address whose line is overwritten
  } const steps[] = {
      {kFill, 0, 0},      {kFill, 1, 0},       {kInvalidate, 0, 0}, {kRevalidate, 0, 0}, {kChangeState, 1, 0},
      {kInsertOver, 2, 0}, {kInvalidate, 1, 0}, {kFill, 0, 0},       {kInsertOver, 1, 2}, {kInvalidate, 0, 0},
      {kInvalidate, 1, 0},
  };
  const uint64_t addresses[] = {0x1080, 0x1080 + 0x40000, 0x1080 + 0x80000};
  const uint32_t bucket = cs_held_bucket(addresses[0]);
  // The counters the store shares with the other stores of its machine; a
  // line another store holds is counted there already.
  std::vector<uint32_t> shared(cs_HeldBuckets, 0);
  const uint32_t before = shared[bucket] = 1;
  for (uint32_t index_type : {0u, 1u}) {
    SCOPED_TRACE(index_type);
    // 32K 2-way of 128-byte lines: 128 sets; the addresses 256K apart share
    // a set and their line address's low ten bits.
    Store s(1, 15, 7, 1, index_type, cs_Rep_LRU);
    cs_CacheStore_share_held(s.cs, shared.data());
    std::map<int, int> line_of;  // the valid lines by address index
    int last_line[3] = {-1, -1, -1};
    for (size_t n = 0; n < sizeof steps / sizeof steps[0]; n++) {
      const Step& st = steps[n];
      SCOPED_TRACE(n);
      const uint64_t a = addresses[st.address];
      switch (st.op) {
        case kFill:
          line_of[st.address] = last_line[st.address] = Fill(s.cs, a);
          break;
        case kInsertOver: {
          const int line = line_of.at(st.over);
          cs_insert(s.cs, line, a, a, nullptr, cs_State_S);
          line_of.erase(st.over);
          line_of[st.address] = last_line[st.address] = line;
          break;
        }
        case kInvalidate:
          cs_replace_state(s.cs, line_of.at(st.address), a, nullptr, cs_State_Invalid);
          line_of.erase(st.address);
          break;
        case kRevalidate:
          // The dropped line keeps its tag; setting a state makes it valid again.
          cs_set_state(s.cs, last_line[st.address], a, cs_State_M);
          line_of[st.address] = last_line[st.address];
          break;
        case kChangeState:
          cs_set_state(s.cs, line_of.at(st.address), a, cs_State_T);
          break;
      }
      for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const auto held = line_of.find(k);
        const int expected = held == line_of.end() ? -1 : held->second;
        uint32_t state = 99;
        EXPECT_EQ(cs_find_real(s.cs, addresses[k], &state, nullptr), expected);
        EXPECT_EQ(state != cs_State_Invalid, expected != -1);
        EXPECT_EQ(cs_lookup(s.cs, addresses[k], addresses[k], nullptr), expected);
        EXPECT_EQ(cs_held_bucket(addresses[k]), bucket);
      }
      EXPECT_EQ(shared[bucket], before + line_of.size());
    }
    // The store goes with two valid lines.
    Fill(s.cs, addresses[0]);
    Fill(s.cs, addresses[2]);
    EXPECT_EQ(shared[bucket], before + 2);
  }
  EXPECT_EQ(shared[bucket], before);
}

TEST(CacheStore, SharingMovesTheValidLinesFromOneSetOfCountersToTheNext) {
  Store s(1, 15, 7, 1, 1, cs_Rep_LRU);
  const uint64_t address = 0x2000;
  const uint32_t bucket = cs_held_bucket(address);
  Fill(s.cs, address);
  Fill(s.cs, address + 0x40000);  // the same bucket
  std::vector<uint32_t> first(cs_HeldBuckets, 0), second(cs_HeldBuckets, 0);
  cs_CacheStore_share_held(s.cs, first.data());
  EXPECT_EQ(first[bucket], 2u);
  cs_CacheStore_share_held(s.cs, second.data());
  EXPECT_EQ(first[bucket], 0u);
  EXPECT_EQ(second[bucket], 2u);
  EXPECT_TRUE(cs_held_in(second.data(), address));
  EXPECT_FALSE(cs_held_in(first.data(), address));
  EXPECT_FALSE(cs_held_in(nullptr, address));
  cs_CacheStore_share_held(s.cs, nullptr);
  EXPECT_EQ(second[bucket], 0u);
  // Alone, the store still knows its own lines.
  EXPECT_FALSE(cs_holds_none(s.cs, address));
}

TEST(CacheStore, ValuesAreBigEndianInTheLine) {
  Store s(1, 15, 7, 1, 1, cs_Rep_LRU);
  const uint64_t base = 0x40000;
  uint8_t line_bytes[128];
  for (int i = 0; i < 128; i++) line_bytes[i] = static_cast<uint8_t>(i);
  uint32_t old;
  int line = cs_choose_victim(s.cs, base, base, 0, &old);
  EXPECT_EQ(cs_insert(s.cs, line, base, base, line_bytes, cs_State_M), cs_State_Invalid);
  struct Case {
    uint32_t offset, length;
    uint64_t value;
  } reads[] = {
      {0, 1, 0x00}, {1, 2, 0x0102}, {4, 4, 0x04050607}, {120, 8, 0x78797A7B7C7D7E7F},
      {5, 3, 0},  // a length of 3 reads as 0
  };
  for (const Case& c : reads) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(cs_read_value(s.cs, line, base + c.offset, base + c.offset, c.length), c.value);
  }
  cs_write_value(s.cs, line, base + 16, base + 16, 0x0102030405060708, 8);
  uint8_t bytes[8];
  cs_read_bytes(s.cs, line, base + 16, base + 16, bytes, 8);
  for (int i = 0; i < 8; i++) EXPECT_EQ(bytes[i], i + 1);
  const uint8_t patch[2] = {0xAB, 0xCD};
  cs_write_bytes(s.cs, line, base + 126, base + 126, patch, 2);
  uint8_t whole[128];
  EXPECT_EQ(cs_read_line(s.cs, line, base, whole), cs_State_M);
  EXPECT_EQ(whole[126], 0xAB);
  EXPECT_EQ(whole[127], 0xCD);
  EXPECT_EQ(whole[17], 2);
  EXPECT_EQ(cs_set_state(s.cs, line, base + 3, cs_State_S), cs_State_M);
  uint64_t tag = 0;
  EXPECT_EQ(cs_line_tag_state(s.cs, line, &tag), cs_State_S);
  EXPECT_EQ(tag, base);
}

TEST(CacheStore, StateNames) {
  const char* names[] = {"Inv", "M", "E", "S", "T", "Mu", "SL", "Unknown", "Unknown"};
  for (uint32_t st = 0; st < 9; st++) EXPECT_STREQ(cs_state_name(st), names[st]);
  EXPECT_TRUE(cs_state_is_dirty(cs_State_M) && cs_state_is_dirty(cs_State_T) && cs_state_is_dirty(cs_State_Mu));
  EXPECT_FALSE(cs_state_is_dirty(cs_State_E) || cs_state_is_dirty(cs_State_S) || cs_state_is_dirty(cs_State_SL));
}

// Each broken condition aborts with its own text.
TEST(CacheStoreDeathTest, BrokenConditionsAbortWithTheirText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* condition;
    void (*run)(cs_CacheStore_s* cs, int line);
  } cases[] = {
      {"li->mesi_state != cs_State_Invalid",
       [](cs_CacheStore_s* cs, int) { uint8_t b[4]; cs_read_bytes(cs, 5, 0x80, 0x80, b, 4); }},
      {"lineNdx == lineNdx2", [](cs_CacheStore_s* cs, int line) { (void)cs_read_value(cs, line, 0x1080, 0x1080, 4); }},
      // The address also in an earlier way of the set: the look-up finds that one.
      {"lineNdx == lineNdx2",
       [](cs_CacheStore_s* cs, int line) {
         cs_insert(cs, line + 1, 0, 0, nullptr, cs_State_S);
         (void)cs_read_value(cs, line + 1, 0, 0, 4);
       }},
      {"\\(offset \\+ length\\) <= cs->line_size",
       [](cs_CacheStore_s* cs, int line) { uint8_t b[4]; cs_read_bytes(cs, line, 0x7E, 0x7E, b, 4); }},
      {"lineNdx2 != -1", [](cs_CacheStore_s* cs, int line) { cs_write_value(cs, line, 0x2000, 0x2000, 1, 1); }},
      {"length<=8", [](cs_CacheStore_s* cs, int line) { (void)cs_read_value(cs, line, 0, 0, 9); }},
      {"state != 0", [](cs_CacheStore_s* cs, int) { cs_insert(cs, 1, 0, 0, nullptr, cs_State_Invalid); }},
      {"set_ndx == set_ndx2", [](cs_CacheStore_s* cs, int) { cs_insert(cs, 2, 0, 0, nullptr, cs_State_E); }},
      {"paddr2 == paddr", [](cs_CacheStore_s* cs, int line) { cs_read_line(cs, line, 0x1000, nullptr); }},
      {"paddr == paddr2", [](cs_CacheStore_s* cs, int line) { cs_replace_state(cs, line, 0x1000, nullptr, 0); }},
      {"mem_block == mem_block2", [](cs_CacheStore_s* cs, int line) { cs_set_state(cs, line, 0x1000, cs_State_S); }},
      {"new_state != cs_State_Invalid", [](cs_CacheStore_s* cs, int line) { cs_set_state(cs, line, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    EXPECT_DEATH(
        {
          Message_SetHook([](void*, int, const char* text) { fprintf(stderr, "%s\n", text); }, nullptr);
          Store s(1, 12, 7, 1, 1, cs_Rep_LRU);  // 4K, 2-way, 16 sets
          int line = Fill(s.cs, 0);
          c.run(s.cs, line);
        },
        std::string("Assert : ") + c.condition + " at line [0-9]+, file common/caches/cache_store");
  }
}

}  // namespace
