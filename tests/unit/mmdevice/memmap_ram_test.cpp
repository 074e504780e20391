// Simulated RAM: chunk geometry, big-endian value layout, values and blocks
// that cross chunk boundaries, the trace-driven single chunk, and lazy
// private backing (resident size grows only with touched pages).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/mmdevice/maps/sim_memory.h"
#include "memmap_test_support.h"

namespace {

constexpr uint64_t KB = 1024, MB = 1024 * KB, GB = 1024 * MB;

// A region of `size` bytes at `start`, chunked with the wished chunk size.
sim_memory* NewRegion(uint64_t size, uint64_t wished, uint64_t start = 0) {
  auto* r = static_cast<sim_memory*>(MEMORY_Init("MEMORY-REGION-0", nullptr, nullptr, start, start + size - 1));
  r->chunk_size = wished;
  Memory_Region_Init(r);
  return r;
}

TEST(MemmapRamTest, ChunkGeometry) {
  struct Case {
    uint64_t size, wished;
    uint64_t chunk;
    uint32_t count, shift, index_mask;
    uint64_t offset_mask;
  };
  const Case cases[] = {
      {1 * GB, 16 * MB, 16 * MB, 64, 24, 63, 16 * MB - 1},
      {1 * GB, 0, 1 * GB, 1, 0, 0, 1 * GB - 1},                 // one chunk of the whole region
      {16 * MB, 1 * MB + 1, 2 * MB, 8, 21, 7, 2 * MB - 1},      // raised until it divides
      {12 * MB, 3 * MB, 12 * MB, 1, 0, 0, 16 * MB - 1},         // divides, not a power of two
      {12 * MB, 4 * MB, 4 * MB, 3, 22, 3, 4 * MB - 1},          // index mask above the count
      {1 * MB, 1024, 4 * KB, 256, 12, 255, 4 * KB - 1},         // at least 4 KB
      {1 * MB, 2 * GB, 1 * MB, 1, 0, 0, 1 * MB - 1},            // above the size: one chunk
      {2 * KB, 0, 4 * KB, 1, 0, 0, 2 * KB - 1},                 // a small region: one 4 KB chunk
      {6 * KB, 2 * KB, 6 * KB, 1, 0, 0, 8 * KB - 1},            // 4 KB would not tile it
  };
  for (const Case& t : cases) {
    sim_memory* r = NewRegion(t.size, t.wished);
    EXPECT_EQ(r->chunk_size, t.chunk) << t.size << "/" << t.wished;
    EXPECT_EQ(r->count, t.count) << t.size << "/" << t.wished;
    EXPECT_EQ(r->shift, t.shift) << t.size << "/" << t.wished;
    EXPECT_EQ(r->index_mask, t.index_mask) << t.size << "/" << t.wished;
    EXPECT_EQ(r->offset_mask, t.offset_mask) << t.size << "/" << t.wished;
    for (uint32_t i = 0; i < r->count; i++) {
      EXPECT_EQ(r->chunks[i], nullptr);  // nothing mapped before the first touch
      EXPECT_EQ(r->descriptors[i], -1);
    }
    MEMORY_Quit(r);
  }
}

TEST(MemmapRamTest, ValuesAreBigEndian) {
  sim_memory* r = NewRegion(64 * KB, 0);
  MemMapAccess a{0, 0, nullptr};
  ASSERT_EQ(Write_Memory(&a, r, 0x100, 0x0102030405060708ull, 8, 0), 1);
  for (int i = 0; i < 8; i++) {
    uint64_t v = 0;
    ASSERT_EQ(Read_Memory(&a, r, 0x100 + i, &v, 1, 0), 1);
    EXPECT_EQ(v, static_cast<uint64_t>(i + 1)) << i;
  }
  struct Case {
    int length;
    uint64_t offset;
    uint64_t expected;
  };
  const Case reads[] = {{2, 0x100, 0x0102}, {4, 0x104, 0x05060708}, {8, 0x100, 0x0102030405060708ull},
                        {3, 0x100, 0},  // an unsupported length reads 0
                        {2, 0x107, 0x0800}};
  for (const Case& t : reads) {
    uint64_t v = 99;
    EXPECT_EQ(Read_Memory(&a, r, t.offset, &v, t.length, 0), 1);
    EXPECT_EQ(v, t.expected) << t.length << "@" << t.offset;
  }
  Write_Memory(&a, r, 0, 0x1234, 2, 0);
  uint64_t v = 0;
  Read_Memory(&a, r, 1, &v, 1, 0);
  EXPECT_EQ(v, 0x34u);
  // The host bytes are in guest order.
  const auto* host = reinterpret_cast<const uint8_t*>(MEMORY_HostAddress(nullptr, r, 0x100));
  EXPECT_EQ(std::vector<uint8_t>(host, host + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // An unsupported length writes nothing.
  Write_Memory(&a, r, 0x100, 0xFFFFFFFFFFFFFFFFull, 5, 0);
  EXPECT_EQ(host[0], 1);
  MEMORY_Quit(r);
}

TEST(MemmapRamTest, ValuesAcrossAChunkBoundary) {
  sim_memory* r = NewRegion(64 * KB, 4 * KB);
  ASSERT_EQ(r->count, 16u);
  MemMapAccess a{0, 0, nullptr};
  const uint64_t offsets[] = {4 * KB - 4, 4 * KB - 1, 8 * KB - 7};
  for (uint64_t off : offsets) {
    ASSERT_EQ(Write_Memory(&a, r, off, 0x1122334455667788ull, 8, 0), 1);
    uint64_t v = 0;
    ASSERT_EQ(Read_Memory(&a, r, off, &v, 8, 0), 1);
    EXPECT_EQ(v, 0x1122334455667788ull) << off;
    for (int i = 0; i < 8; i++) {
      uint64_t b = 0;
      Read_Memory(&a, r, off + i, &b, 1, 0);
      EXPECT_EQ(b, 0x11u * (i + 1)) << off << "+" << i;
    }
  }
  MEMORY_Quit(r);
}

TEST(MemmapRamTest, BlockCopiesSplitAtChunkBoundaries) {
  sim_memory* r = NewRegion(64 * KB, 4 * KB);
  std::vector<uint8_t> data(10000);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
  // From inside chunk 0 over chunks 1 and 2 into chunk 3.
  ASSERT_EQ(MEMORY_BLOCK_Write(nullptr, r, 4000, data.size(), data.data()), 1);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(MEMORY_BLOCK_Read(nullptr, r, 4000, back.size(), back.data()), 1);
  EXPECT_EQ(back, data);
  for (uint64_t chunk : {0u, 1u, 2u, 3u}) EXPECT_NE(r->chunks[chunk], nullptr);
  EXPECT_EQ(r->chunks[4], nullptr);
  MemMapAccess a{0, 0, nullptr};
  uint64_t v = 0;
  Read_Memory(&a, r, 4 * KB, &v, 1, 0);
  EXPECT_EQ(v, data[4 * KB - 4000]);
  // Outside the region nothing is copied.
  std::vector<uint8_t> untouched(16, 0xEE);
  EXPECT_EQ(MEMORY_BLOCK_Write(nullptr, r, 64 * KB - 8, 16, untouched.data()), 0);
  Read_Memory(&a, r, 64 * KB - 8, &v, 8, 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(MEMORY_BLOCK_Read(nullptr, r, 64 * KB - 8, 16, untouched.data()), 0);
  EXPECT_EQ(untouched[0], 0xEE);
  EXPECT_EQ(MEMORY_BLOCK_Read(nullptr, r, 64 * KB, 1, untouched.data()), 0);
  MEMORY_Quit(r);
}

TEST(MemmapRamTest, OffsetsOutsideTheRegionHaveNoHostAddress) {
  sim_memory* r = NewRegion(12 * MB, 4 * MB);  // 3 chunks, index mask 3
  MemMapAccess a{0, 0, nullptr};
  EXPECT_EQ(MEMORY_HostAddress(nullptr, r, 12 * MB), nullptr);
  EXPECT_EQ(MEMORY_Resolve(r, 15 * MB), nullptr);
  uint64_t v = 5;
  EXPECT_EQ(Read_Memory(&a, r, 12 * MB, &v, 4, 0), 0);
  EXPECT_EQ(Write_Memory(&a, r, 12 * MB - 2, 0, 4, 0), 0);  // its last bytes fall outside
  EXPECT_NE(MEMORY_HostAddress(nullptr, r, 12 * MB - 1), nullptr);
  MEMORY_Quit(r);
}

TEST(MemmapRamTest, TraceDrivenSingleChunk) {
  MEMORY_SingleChunk = 1;
  sim_memory* r = NewRegion(1 * GB, 16 * MB);
  EXPECT_EQ(r->count, 1u);
  EXPECT_EQ(r->chunk_size, 4 * KB);
  MemMapAccess a{0, 0, nullptr};
  Write_Memory(&a, r, 0x12345678, 0xAB, 1, 0);
  uint64_t v = 0;
  Read_Memory(&a, r, 0x777, &v, 1, 0);
  EXPECT_EQ(v, 0xABu);
  EXPECT_EQ(MEMORY_HostAddress(nullptr, r, 0), MEMORY_HostAddress(nullptr, r, 0x3FFFFFFF));
  std::vector<uint8_t> buffer(16, 0xCC);
  EXPECT_EQ(MEMORY_BLOCK_Read(nullptr, r, 0, buffer.size(), buffer.data()), 1);
  EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xCC));
  // A block write longer than the chunk stops at its end.
  std::vector<uint8_t> big(8 * KB, 0x11);
  EXPECT_EQ(MEMORY_BLOCK_Write(nullptr, r, 0, big.size(), big.data()), 1);
  MEMORY_SingleChunk = 0;
  MEMORY_Quit(r);
}

TEST(MemmapRamTest, TraceDrivenDefinitionsOnlyAtRegionStarts) {
  MessageCapture messages;
  MachineFixture fx;
  fx.machine()->memory_regions = 2;
  fx.machine()->regions[0].start = 0;
  fx.machine()->regions[1].start = 1ull << 32;
  MEMORY_SingleChunk = 1;
  static MMAPIentry_s plain = {};
  int token = 0;
  EXPECT_EQ(MemMap_Define(fx.mcm(), "UART", &plain, 0x1000, 0x1007, &token), nullptr);
  EXPECT_EQ(MemMap_Define(fx.mcm(), "R1", &plain, 1ull << 32, (1ull << 32) + 0xFFF, &token), &token);
  EXPECT_EQ(MemMap_Define(fx.mcm(), "R2", &plain, 2ull << 32, (2ull << 32) + 0xFFF, &token), nullptr);
  MEMORY_SingleChunk = 0;
  EXPECT_EQ(fx.map()->list->count, 1u);
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(MemmapRamTest, LazyPrivateBacking) {
  // A 4 GB region costs nothing until touched.
  sim_memory* r = NewRegion(4 * GB, 0);
  ASSERT_EQ(r->count, 1u);
  long before = ResidentKb();
  ASSERT_GT(before, 0);
  MemMapAccess a{0, 0, nullptr};
  // Touch 1024 pages spread over the whole region (4 MB of pages).
  const uint64_t pages = 1024;
  for (uint64_t i = 0; i < pages; i++) ASSERT_EQ(Write_Memory(&a, r, i * (4 * GB / pages), i, 8, 0), 1);
  long after = ResidentKb();
  long touched_kb = static_cast<long>(pages * 4);
  EXPECT_GE(after - before, touched_kb / 2);
  EXPECT_LT(after - before, touched_kb * 8);
  // The backing file: private, already unlinked, still named zorva_memory.
  int fd = r->descriptors[0];
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), 4 * GB);
  std::ifstream maps("/proc/self/maps");
  std::string line, found;
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%s%d_0_0_", MEMORY_BACKING_PREFIX, static_cast<int>(getpid()));
  while (std::getline(maps, line))
    if (line.find(prefix) != std::string::npos) found = line;
  EXPECT_NE(found.find("(deleted)"), std::string::npos) << found;
  MEMORY_Quit(r);
  // Quit closes the descriptor.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(MemmapRamTest, AnonymousChunksHaveNoFile) {
  sim_memory* r = NewRegion(1 * MB, 64 * KB);
  r->anonymous = 1;
  MemMapAccess a{0, 0, nullptr};
  Write_Memory(&a, r, 0x20000, 0xCAFE, 2, 0);
  uint64_t v = 0;
  Read_Memory(&a, r, 0x20000, &v, 2, 0);
  EXPECT_EQ(v, 0xCAFEu);
  EXPECT_EQ(r->descriptors[2], -1);
  EXPECT_NE(r->chunks[2], nullptr);
  MEMORY_Quit(r);
}

TEST(MemmapRamTest, RegionsThroughTheMap) {
  MessageCapture messages;
  MachineFixture fx;
  fx.machine()->memory_alloc_size = 1 * MB;
  auto* r = static_cast<sim_memory*>(
      MemMap_Define(fx.mcm(), "MEMORY-REGION-0", &MEMORY_mmapi, 0x10000000, 0x10000000 + 16 * MB - 1, nullptr));
  ASSERT_NE(r, nullptr);
  Memory_Region_Attach(fx.machine(), r, 0);
  EXPECT_EQ(r->machine, fx.machine());
  EXPECT_EQ(r->chunk_size, 1 * MB);
  EXPECT_EQ(r->size, 16 * MB);
  MemoryClient* client = MemoryClientCreate(nullptr, fx.mcm(), "c", 0);
  EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0x10000000 + MB - 2, 4, 0xA1B2C3D4, 0, 0), 1);
  uint64_t v = 0;
  EXPECT_EQ(Read_Memory_Reg(client, 0x10000000 + MB, 2, &v, 0, 0), 1);
  EXPECT_EQ(v, 0xC3D4u);
  // A resolved page is the region's own host memory.
  char* page = MemMap_Resolve(client, 0x10000000 + MB + 0x123);
  EXPECT_EQ(page, MEMORY_HostAddress(nullptr, r, MB));
  EXPECT_EQ(static_cast<uint8_t>(page[1]), 0xD4);
  MemoryClientDelete(fx.mcm(), client);
  EXPECT_TRUE(messages.warnings().empty());
}

}  // namespace
