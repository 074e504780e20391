// The simple tag-only cache: its geometry checks, LRU, cast outs, chaining,
// its report and trace lines, and its miss counts against cachegrind's on
// the memory trace of a real host program.
#include "common/caches/simple_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"

namespace {

using pell_test::MessageCapture;

// Owns one cache for the length of a scope. The destructor hands simple_cache_free whatever
// simple_cache_new returned, a null pointer included, as the bad geometries below do. Copying is
// deleted because two owners would free the same cache twice.
struct Cache {
  explicit Cache(simple_cache_t* c) : c(c) {}
  ~Cache() { simple_cache_free(c); }
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;
  simple_cache_t* c;
};

// A geometry is refused by a null pointer, so each row breaks one rule and the cache after the
// loop shows the smallest shape that passes.
TEST(SimpleCache, ImpossibleGeometriesGiveNoCache) {
  struct Case {
    uint32_t size, assoc, line;
  } cases[] = {
      {48 * 1024, 4, 128},  // size not a power of 2
      {32768, 3, 128},      // associativity not a power of 2
      {32768, 4, 96},       // line size not a power of 2
      {32768, 0, 128},      // no ways
      {32768, 4, 0},        // no line
      {0, 4, 128},          // no bytes
      {256, 4, 128},        // smaller than one set
  };
  for (const Case& k : cases) {
    Cache cache(simple_cache_new("bad", k.size, k.assoc, k.line, 0));
    EXPECT_EQ(cache.c, nullptr) << k.size << " " << k.assoc << " " << k.line;
  }
  // 512 bytes / (4 ways * 128) is exactly one set, so the index mask is 0 and every address falls
  // in set 0. The last row above, with 256 bytes, would give half a set.
  Cache one_set(simple_cache_new("one set", 512, 4, 128, 0));
  ASSERT_NE(one_set.c, nullptr);
  EXPECT_EQ(one_set.c->set_mask, 0u);
}

TEST(SimpleCache, LruReplacesTheLeastRecentlyUsedWay) {
  // Two ways, one set of 128-byte lines: A, B, A, C puts C in B's place.
  Cache cache(simple_cache_new("L", 256, 2, 128, 0));
  ASSERT_NE(cache.c, nullptr);
  const uint64_t a = 0x1000, b = 0x2000, c = 0x3000;
  EXPECT_EQ(simple_cache_read(cache.c, a), 0);
  EXPECT_EQ(simple_cache_read(cache.c, b), 0);
  // Same line as A, so it hits and makes A the newest. B becomes the oldest way, and without this
  // touch C would push out A instead.
  EXPECT_EQ(simple_cache_read(cache.c, a + 8), 1);
  EXPECT_EQ(simple_cache_read(cache.c, c), 0);
  EXPECT_EQ(simple_cache_read(cache.c, a), 1);
  // 0x307F is the last byte of C's line, so the whole 128-byte span has to hit.
  EXPECT_EQ(simple_cache_read(cache.c, c + 127), 1);
  // B was replaced by C, so it misses again. That makes three hits (A+8, A, C+127) and four misses
  // (A, B, C, B), and since nothing was written no victim is dirty.
  EXPECT_EQ(simple_cache_read(cache.c, b), 0);
  EXPECT_EQ(cache.c->read_hits, 3u);
  EXPECT_EQ(cache.c->read_misses, 4u);
  EXPECT_EQ(cache.c->cast_outs, 0u);
}

TEST(SimpleCache, SetsAreIndexedByTheLineAddress) {
  // Four sets of two ways: lines four apart share a set, neighbours do not.
  Cache cache(simple_cache_new("L", 1024, 2, 128, 0));
  ASSERT_NE(cache.c, nullptr);
  // Eight lines fill the four sets of two ways exactly. A wrong index would crowd some set and
  // show up as misses in the second pass, which also leaves the lower line of each set the older
  // one.
  for (uint64_t line = 0; line < 8; ++line) EXPECT_EQ(simple_cache_read(cache.c, line * 128), 0);
  for (uint64_t line = 0; line < 8; ++line) EXPECT_EQ(simple_cache_read(cache.c, line * 128), 1) << line;
  EXPECT_EQ(simple_cache_read(cache.c, 8 * 128), 0);  // set 0 again: line 0 goes
  EXPECT_EQ(simple_cache_read(cache.c, 0), 0);
  EXPECT_EQ(simple_cache_read(cache.c, 1 * 128), 1);
}

TEST(SimpleCache, ADirtyVictimIsCastOutToTheNextLevel) {
  // The lower level is declared first so that it is destroyed last: the upper cache keeps a plain
  // pointer to it in next_level.
  Cache l2(simple_cache_new("L2", 4096, 4, 128, 0));
  Cache l1(simple_cache_new("L1", 256, 2, 128, 0));
  ASSERT_NE(l1.c, nullptr);
  ASSERT_NE(l2.c, nullptr);
  l1.c->next_level = l2.c;
  EXPECT_EQ(simple_cache_write(l1.c, 0x1010), 0);  // write miss: allocated dirty
  EXPECT_EQ(l1.c->write_misses, 1u);
  // Even a write miss above counts as a read below, because the line is fetched before it is
  // modified.
  EXPECT_EQ(l2.c->read_misses, 1u);  // the miss looked the line up below
  simple_cache_read(l1.c, 0x2000);
  EXPECT_EQ(l1.c->cast_outs, 0u);
  simple_cache_read(l1.c, 0x3000);  // A is the oldest: it goes, dirty
  EXPECT_EQ(l1.c->cast_outs, 1u);
  EXPECT_EQ(l2.c->write_hits, 1u);  // the line address 0x1000 written below
  EXPECT_EQ(l2.c->write_misses, 0u);
  simple_cache_read(l1.c, 0x4000);  // B was clean: no cast out
  EXPECT_EQ(l1.c->cast_outs, 1u);
  // A miss in the chain: one miss above, one lookup below.
  const uint64_t below = l2.c->read_hits + l2.c->read_misses;
  // Hits and misses below are summed because only the number of lookups matters here, not their
  // outcome. The victim above is clean, so no write goes down with this miss.
  EXPECT_EQ(simple_cache_read(l1.c, 0x5000), 0);
  EXPECT_EQ(l2.c->read_hits + l2.c->read_misses, below + 1);
  // A hit above asks nothing below.
  EXPECT_EQ(simple_cache_read(l1.c, 0x5000), 1);
  EXPECT_EQ(l2.c->read_hits + l2.c->read_misses, below + 1);
}

TEST(SimpleCache, AWriteHitMakesTheLineDirty) {
  Cache cache(simple_cache_new("L", 256, 2, 128, 0));
  ASSERT_NE(cache.c, nullptr);
  simple_cache_read(cache.c, 0x1000);
  EXPECT_EQ(simple_cache_write(cache.c, 0x1040), 1);
  simple_cache_read(cache.c, 0x2000);
  simple_cache_read(cache.c, 0x3000);
  EXPECT_EQ(cache.c->cast_outs, 1u);
  EXPECT_EQ(cache.c->write_hits, 1u);
}

TEST(SimpleCache, PrintsItsSixLines) {
  Cache cache(simple_cache_new("SPE0 Simple", 256, 2, 128, 0));
  ASSERT_NE(cache.c, nullptr);
  simple_cache_read(cache.c, 0);
  simple_cache_read(cache.c, 0);
  // Address 0x100 is another line, so the write misses. It takes the free second way, which is why
  // the report shows no cast out.
  simple_cache_write(cache.c, 0x100);
  MessageCapture capture;
  SimpleCache_print_stats(cache.c);
  EXPECT_EQ(capture.plain(),
            "Simple Cache Statistics for SPE0 Simple\n"
            "  Read Hits:                     1\n"
            "  Read Misses:                   1\n"
            "  Write Hits:                    0\n"
            "  Write Misses:                  1\n"
            "  Cast Outs:                     0\n");
}

TEST(SimpleCache, CompareNamesEveryDifferingByte) {
  const uint8_t cache_bytes[4] = {1, 2, 0xAB, 4};
  const uint8_t memory_bytes[4] = {1, 9, 0xCD, 4};
  MessageCapture capture;
  // The address printed is the base plus the byte's index: index 1 gives 0x1001. Equal bytes print
  // nothing, and the values are hex without zero padding.
  simple_cache_compare(cache_bytes, memory_bytes, 0x1000, 4);
  EXPECT_EQ(capture.plain(),
            "DIFF:0x0000000000001001, cache=0x2, mem=0x9\n"
            "DIFF:0x0000000000001002, cache=0xAB, mem=0xCD\n");
}

TEST(SimpleCache, TracesEveryAccessWhenATraceIsOpen) {
  outside_tools::ScratchDir scratch("simplecache");
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.file("trace");
  Cache cache(simple_cache_new("L", 256, 2, 128, 0));
  ASSERT_NE(cache.c, nullptr);
  cache.c->trace = std::fopen(path.c_str(), "w");
  ASSERT_NE(cache.c->trace, nullptr);
  simple_cache_read(cache.c, 0x1234);
  simple_cache_write(cache.c, 0x1238);
  simple_cache_write(cache.c, 0xABCDEF00);
  // Closing flushes the lines so that the file can be read back, and clearing the pointer keeps
  // the cache from holding a closed stream.
  std::fclose(cache.c->trace);
  cache.c->trace = nullptr;
  EXPECT_EQ(outside_tools::ReadFile(path),
            "r 0x0000000000001234 0\n"
            "w 0x0000000000001238 1\n"
            "w 0x00000000ABCDEF00 0\n");
}

// --- cachegrind as the judge ---------------------------------------------

const char* const kHostProgram = R"(
#include <stdio.h>
static unsigned char big[1 << 20];
static long table[4096];
int main(void) {
  long sum = 0;
  for (int pass = 0; pass < 3; ++pass)
    for (int i = 0; i < (1 << 20); i += 72) big[i] = (unsigned char)(i + pass);
  for (int i = 0; i < 4096; ++i) table[(i * 97) & 4095] += i;
  for (int i = 0; i < (1 << 20); i += 40) sum += big[i];
  for (int i = 0; i < 4096; i += 3) sum += table[i];
  printf("%ld\n", sum);
  return 0;
}
)";

// Miss counts in the three classes that are compared. One instance is filled from cachegrind's
// log, the other from the replayed trace.
struct Misses {
  uint64_t i1 = 0, d1_read = 0, d1_write = 0;
};

// One reference: every line it touches is looked up; it misses when any does.
bool RefMisses(simple_cache_t* cache, uint64_t address, uint64_t size, bool write) {
  const uint64_t first = address >> 7, last = (address + (size ? size : 1) - 1) >> 7;
  bool missed = false;
  // The loop goes on after a miss, since every line touched must enter the cache and the LRU
  // order. The caller still counts one miss for the reference, even if two lines miss.
  for (uint64_t line = first; line <= last; ++line) {
    const int hit = write ? simple_cache_write(cache, line << 7) : simple_cache_read(cache, line << 7);
    if (!hit) missed = true;
  }
  return missed;
}

// Drops the thousands separators of cachegrind's figures: "1,234" becomes 1234. Text with no digit
// gives 0.
uint64_t Number(const std::string& text) {
  std::string digits;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') digits += ch;
  return digits.empty() ? 0 : std::stoull(digits);
}

// Runs one static program under lackey for its memory trace and under cachegrind for its miss
// counts, then replays the trace through two simple caches of the same shapes. The counts must
// agree exactly.
TEST(SimpleCache, MissesEqualCachegrindsOnALackeyTrace) {
  const std::string valgrind = outside_tools::FindTool("valgrind");
  const std::string setarch = outside_tools::FindTool("setarch");
  const std::string gcc = outside_tools::FindTool("gcc");
  if (valgrind.empty() || setarch.empty() || gcc.empty()) GTEST_SKIP() << "valgrind, setarch or gcc missing";
  outside_tools::ScratchDir scratch("simplecache");
  ASSERT_TRUE(scratch.ok());
  {
    // The inner scope closes the stream, so the source is on disk before gcc reads it.
    std::ofstream source(scratch.file("prog.c"));
    source << kHostProgram;
  }
  const std::string program = scratch.file("prog");
  ASSERT_EQ(outside_tools::Run({gcc, "-O1", "-static", "-o", program, scratch.file("prog.c")},
                               scratch.file("cc.out"), scratch.file("cc.err")),
            0)
      << outside_tools::ReadFile(scratch.file("cc.err"));
  const std::string arch = "x86_64";
  // setarch -R turns address randomisation off. Both runs must place the program at the same
  // addresses, because the address picks the set and so decides the misses.
  ASSERT_EQ(outside_tools::Run({setarch, arch, "-R", valgrind, "--tool=lackey", "--trace-mem=yes",
                                "--log-file=" + scratch.file("lackey.log"), program},
                               scratch.file("lk.out"), scratch.file("lk.err")),
            0)
      << outside_tools::ReadFile(scratch.file("lk.err"));
  // The D1 and I1 options are size, ways and line size, and must match the caches built for the
  // replay below.
  ASSERT_EQ(outside_tools::Run({setarch, arch, "-R", valgrind, "--tool=cachegrind", "--cache-sim=yes",
                                "--D1=32768,4,128", "--I1=32768,2,128", "--LL=8388608,16,128",
                                "--cachegrind-out-file=" + scratch.file("cg.out"),
                                "--log-file=" + scratch.file("cg.log"), program},
                               scratch.file("cgp.out"), scratch.file("cgp.err")),
            0)
      << outside_tools::ReadFile(scratch.file("cgp.err"));
  // The program's own output is the same under both tools.
  EXPECT_EQ(outside_tools::ReadFile(scratch.file("lk.out")), outside_tools::ReadFile(scratch.file("cgp.out")));

  Misses judge;
  {
    std::istringstream log(outside_tools::ReadFile(scratch.file("cg.log")));
    std::string line;
    const std::regex i1(R"(I1\s+misses:\s+([0-9,]+))");
    // The total is skipped and the two parts in brackets are taken, so "( 1,200 rd + 340 wr)"
    // gives 1200 and 340.
    const std::regex d1(R"(D1\s+misses:\s+[0-9,]+\s+\(\s*([0-9,]+)\s+rd\s+\+\s+([0-9,]+)\s+wr\))");
    std::smatch m;
    bool seen_i = false, seen_d = false;
    while (std::getline(log, line)) {
      if (std::regex_search(line, m, i1)) {
        judge.i1 = Number(m[1]);
        seen_i = true;
      } else if (std::regex_search(line, m, d1)) {
        judge.d1_read = Number(m[1]);
        judge.d1_write = Number(m[2]);
        seen_d = true;
      }
    }
    // The flags tell a count of zero from a line that was not found in the log.
    ASSERT_TRUE(seen_i && seen_d) << outside_tools::ReadFile(scratch.file("cg.log"));
  }

  Cache d1(simple_cache_new("D1", 32768, 4, 128, 0));
  Cache i1(simple_cache_new("I1", 32768, 2, 128, 0));
  ASSERT_NE(d1.c, nullptr);
  ASSERT_NE(i1.c, nullptr);
  Misses ours;
  std::ifstream trace(scratch.file("lackey.log"));
  std::string line;
  uint64_t references = 0;
  while (std::getline(trace, line)) {
    if (line.size() < 4 || line[0] == '=') continue;
    const char kind = line[0] == 'I' ? 'I' : line[1];
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    // The field may begin with a space, which stoull skips. The address is hex, the size after the
    // comma decimal.
    const uint64_t address = std::stoull(line.substr(2, comma - 2), nullptr, 16);
    const uint64_t size = std::stoull(line.substr(comma + 1));
    ++references;
    switch (kind) {
      case 'I': ours.i1 += RefMisses(i1.c, address, size, false); break;
      // A modify is looked up once, as a read, like cachegrind does. The line is not marked dirty
      // by it, which can change cast outs but not misses.
      case 'L':
      case 'M': ours.d1_read += RefMisses(d1.c, address, size, false); break;
      case 'S': ours.d1_write += RefMisses(d1.c, address, size, true); break;
      default: break;
    }
  }
  // Guards against an empty or cut-off trace, for which the comparison would say little.
  ASSERT_GT(references, 100000u);
  EXPECT_EQ(ours.i1, judge.i1);
  EXPECT_EQ(ours.d1_read, judge.d1_read);
  EXPECT_EQ(ours.d1_write, judge.d1_write);
  EXPECT_GT(judge.d1_write, 1000u);  // the sweep misses, so the comparison means something
}

}  // namespace
