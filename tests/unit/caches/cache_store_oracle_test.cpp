// The line store judged by cachegrind: a small static host program runs
// under cachegrind (true-LRU, write-allocate caches) and under lackey
// (its access list); the list fed to the line store, used as the same
// write-allocate LRU caches, gives cachegrind's miss counts exactly.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/caches/cache_store.h"
#include "tests/support/outside_tools.h"

namespace {

using outside_tools::FindTool;
using outside_tools::ReadFile;

using outside_tools::ScratchDir;

// A sweep, a strided walk and a pointer chase over more than the data
// cache, with stores and read-modify-writes between them.
const char kProgram[] = R"(
#include <stdio.h>
#include <string.h>
static unsigned table[24576];
static unsigned next[12288];
struct pair { unsigned a, b; };
static struct pair pairs[4096];
int main(void) {
  unsigned s = 7;
  for (unsigned i = 0; i < 24576; i++) { s = s * 1103515245u + 12345u; table[i] = s >> 9; }
  for (unsigned i = 0; i < 12288; i++) next[i] = (i * 4099u + 17u) % 12288u;
  unsigned long t = 0;
  for (int k = 0; k < 3; k++)
    for (unsigned i = 0; i < 24576; i += 33) table[(i * 37u) % 24576u] += i;
  unsigned at = 0;
  for (int k = 0; k < 20000; k++) { at = next[at]; t += at; }
  for (unsigned i = 0; i < 4096; i++) { pairs[i].a = i; pairs[i].b = table[i]; }
  memmove((char*)table + 3, table, 20000);
  for (unsigned i = 0; i < 4096; i += 3) t += pairs[(i * 7u) % 4096u].b;
  printf("%lu\n", t);
  return 0;
}
)";

struct Misses {
  uint64_t instructions = 0, i1_misses = 0, reads = 0, read_misses = 0, writes = 0, write_misses = 0;
};

// A write-allocate LRU cache on the line store; an access that straddles
// lines is one reference that misses when any of its lines misses.
class LruCache {
 public:
  LruCache(uint32_t log2_size, uint32_t log2_assoc)
      : cs_(cs_CacheStore_new("oracle", 1, log2_size, 7, static_cast<int>(log2_assoc), 1, cs_Rep_LRU)) {}
  ~LruCache() { cs_CacheStore_free(cs_); }
  LruCache(const LruCache&) = delete;
  LruCache& operator=(const LruCache&) = delete;
  bool ok() const { return cs_ != nullptr; }

  bool Access(uint64_t address, uint32_t size) {
    bool miss = false;
    uint64_t last = cs_line_base(cs_, address + (size ? size - 1 : 0));
    for (uint64_t line = cs_line_base(cs_, address); line <= last; line += cs_line_size(cs_)) {
      int at = cs_lookup(cs_, line, line, nullptr);
      if (at == -1) {
        miss = true;
        at = cs_choose_victim(cs_, line, line, 0, nullptr);
        cs_insert(cs_, at, line, line, nullptr, cs_State_E);
      } else {
        (void)cs_read_value(cs_, at, line, line, 1);  // the access makes it the newest
      }
    }
    return miss;
  }

 private:
  cs_CacheStore_s* cs_;
};

bool ParseCachegrind(const std::string& text, Misses* out) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long ir, i1mr, ilmr, dr, d1mr, dlmr, dw, d1mw, dlmw;
    if (sscanf(line.c_str(), "summary: %llu %llu %llu %llu %llu %llu %llu %llu %llu", &ir, &i1mr, &ilmr, &dr,
               &d1mr, &dlmr, &dw, &d1mw, &dlmw) == 9) {
      *out = {ir, i1mr, dr, d1mr, dw, d1mw};
      return true;
    }
  }
  return false;
}

// Lackey's lines: "I  addr,size", " L addr,size", " S addr,size", " M addr,size".
bool Replay(const std::string& path, Misses* out) {
  LruCache d1(15, 2), i1(15, 1);  // --D1=32768,4,128 --I1=32768,2,128
  if (!d1.ok() || !i1.ok()) return false;
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[256];
  while (fgets(buf, sizeof buf, f)) {
    char kind = 0;
    unsigned long long address;
    unsigned size;
    if (buf[0] == 'I' && sscanf(buf + 1, " %llx,%u", &address, &size) == 2) {
      out->instructions++;
      if (i1.Access(address, size)) out->i1_misses++;
      continue;
    }
    if (buf[0] != ' ' || sscanf(buf, " %c %llx,%u", &kind, &address, &size) != 3) continue;
    bool miss = d1.Access(address, size);
    if (kind == 'S') {
      out->writes++;
      out->write_misses += miss;
    } else if (kind == 'L' || kind == 'M') {
      out->reads++;
      out->read_misses += miss;
    }
  }
  fclose(f);
  return true;
}

TEST(CacheStoreOracle, LackeyTraceThroughTheStoreGivesCachegrindsMisses) {
  const std::string cc = FindTool("gcc"), valgrind = FindTool("valgrind"), setarch = FindTool("setarch");
  if (cc.empty() || valgrind.empty() || setarch.empty()) GTEST_SKIP() << "gcc, valgrind or setarch missing";
  ScratchDir dir("cachestore");
  ASSERT_TRUE(dir.ok());
  {
    std::ofstream src(dir.file("prog.c"));
    src << kProgram;
  }
  ASSERT_EQ(outside_tools::Run({cc, "-O1", "-static", "-o", dir.file("prog"), dir.file("prog.c")}, dir.file("cc.out"),
                dir.file("cc.err")),
            0)
      << ReadFile(dir.file("cc.err"));
  int rc = outside_tools::Run({setarch, "-R", valgrind, "--tool=cachegrind", "--cache-sim=yes", "--D1=32768,4,128",
                "--I1=32768,2,128", "--LL=8388608,16,128", "--cachegrind-out-file=" + dir.file("cg.out"),
                dir.file("prog")},
               dir.file("cg.stdout"), dir.file("cg.err"));
  ASSERT_EQ(rc, 0) << ReadFile(dir.file("cg.err"));
  rc = outside_tools::Run({setarch, "-R", valgrind, "--tool=lackey", "--trace-mem=yes", "--log-file=" + dir.file("lackey.txt"),
            dir.file("prog")},
           dir.file("lk.stdout"), dir.file("lk.err"));
  ASSERT_EQ(rc, 0) << ReadFile(dir.file("lk.err"));
  // Both runs computed the same thing.
  ASSERT_EQ(ReadFile(dir.file("cg.stdout")), ReadFile(dir.file("lk.stdout")));

  Misses cachegrind, store;
  ASSERT_TRUE(ParseCachegrind(ReadFile(dir.file("cg.out")), &cachegrind));
  ASSERT_TRUE(Replay(dir.file("lackey.txt"), &store));
  EXPECT_EQ(store.instructions, cachegrind.instructions);
  EXPECT_EQ(store.reads, cachegrind.reads);
  EXPECT_EQ(store.writes, cachegrind.writes);
  EXPECT_EQ(store.i1_misses, cachegrind.i1_misses);
  EXPECT_EQ(store.read_misses, cachegrind.read_misses);
  EXPECT_EQ(store.write_misses, cachegrind.write_misses);
  // The program misses in both caches, so the counts judge the replacement.
  EXPECT_GT(cachegrind.read_misses, 1000u);
  EXPECT_GT(cachegrind.i1_misses, 50u);
}

}  // namespace
