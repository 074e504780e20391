// FastMalloc pools: growth, FIFO reuse, headers and strides, constructors
// and destructors, the in-use walks and the failure cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/utils/fast_malloc.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "msg_test_support.h"

namespace {

using FastMallocTest = MsgOutputTest;

TEST_F(FastMallocTest, HeaderAndStride) {
  // The stride is the element size rounded up to a multiple of 8, plus the header: 12 gives 16,
  // and in an aligned pool 16 + 8 = 24. The size 70000 is already a multiple of 8 and does not fit
  // in 16 bits.
  struct Case {
    int elem_size;
    bool aligned;
    uint32_t stride;
    uint16_t header;
  };
  const Case cases[] = {
      {1, false, 8, 0},  {8, false, 8, 0},  {12, false, 16, 0}, {17, false, 24, 0},
      {1, true, 16, 8},  {8, true, 16, 8},  {12, true, 24, 8},  {70000, false, 70000, 0},
  };
  for (const Case& c : cases) {
    FastMalloc* pool = c.aligned ? FastMalloc_New_Aligned("p", c.elem_size, 4, 0)
                                 : FastMalloc_New("p", c.elem_size, 4, 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->stride, c.stride) << c.elem_size;
    EXPECT_EQ(pool->header_size, c.header) << c.elem_size;
    EXPECT_EQ(pool->max_chunks, FASTMALLOC_MAX_CHUNKS);
    // Neighbouring elements of one chunk are a stride apart, and the first
    // sits a header above its slot, which starts the chunk.
    char* a = static_cast<char*>(FastMalloc_Alloc(pool));
    char* b = static_cast<char*>(FastMalloc_Alloc(pool));
    EXPECT_EQ(b - a, static_cast<ptrdiff_t>(c.stride));
    EXPECT_EQ(a - static_cast<char*>(pool->chunks->memory), c.header);
    // Both elements are overwritten in full before they are freed, so the pool cannot rely on
    // anything kept inside an element while it is in use.
    std::memset(a, 0x5A, c.elem_size);
    std::memset(b, 0x5A, c.elem_size);
    FastMalloc_Free(pool, a);
    FastMalloc_Free(pool, b);
    FastMalloc_Delete(pool);
  }
}

TEST_F(FastMallocTest, MaximumChunksClamp) {
  struct Case {
    int asked;
    uint32_t kept;
  };
  // Zero and negative requests mean the maximum, and a request above it is cut to it.
  const Case cases[] = {{0, 0x100000}, {-5, 0x100000}, {1, 1}, {2, 2}, {0x100000, 0x100000}, {0x100001, 0x100000}};
  for (const Case& c : cases) {
    // Init and Destroy work on a pool the caller owns, here on the stack, while New and Delete
    // also handle the pool's own memory.
    FastMalloc pool;
    FastMalloc_Init(&pool, "clamp", 8, 1, c.asked, 0);
    EXPECT_EQ(pool.max_chunks, c.kept) << c.asked;
    // Setting up a pool makes no chunk; the first allocation does.
    EXPECT_EQ(pool.chunk_count, 0u);
    EXPECT_STREQ(pool.name, "clamp");
    FastMalloc_Destroy(&pool);
  }
}

TEST_F(FastMallocTest, OneElementPerChunk) {
  FastMalloc* pool = FastMalloc_New("single", 16, 1, 0);
  void* a = FastMalloc_Alloc(pool);
  EXPECT_EQ(pool->chunk_count, 1u);
  // The only element of the chunk is handed out, so both ends of the free list are null.
  EXPECT_EQ(pool->free_head, nullptr);
  EXPECT_EQ(pool->free_tail, nullptr);
  void* b = FastMalloc_Alloc(pool);
  EXPECT_EQ(pool->chunk_count, 2u);
  EXPECT_NE(a, b);
  FastMalloc_Free(pool, a);
  EXPECT_EQ(pool->free_head, a);
  EXPECT_EQ(pool->free_tail, a);
  EXPECT_EQ(FastMalloc_Alloc(pool), a);
  EXPECT_EQ(pool->free_head, nullptr);
  // The tail must be cleared together with the head, or the next free would link onto an element
  // that is in use.
  EXPECT_EQ(pool->free_tail, nullptr);
  EXPECT_EQ(pool->chunk_count, 2u);
  EXPECT_EQ(FastMalloc_InUse(pool), 2u);
  FastMalloc_Delete(pool);
}

TEST_F(FastMallocTest, ReuseIsOldestFreedFirst) {
  FastMalloc* pool = FastMalloc_New_Aligned("fifo", 24, 4, 0);
  void* e[4];
  // Takes the whole chunk first, so the free list then holds just the three elements freed below,
  // in that order.
  for (void*& p : e) p = FastMalloc_Alloc(pool);
  FastMalloc_Free(pool, e[2]);
  FastMalloc_Free(pool, e[0]);
  FastMalloc_Free(pool, e[3]);
  EXPECT_EQ(FastMalloc_Alloc(pool), e[2]);
  EXPECT_EQ(FastMalloc_Alloc(pool), e[0]);
  EXPECT_EQ(FastMalloc_Alloc(pool), e[3]);
  EXPECT_EQ(pool->chunk_count, 1u);
  FastMalloc_Delete(pool);
}

TEST_F(FastMallocTest, ChunkElementsInAddressOrderAndZeroed) {
  FastMalloc* pool = FastMalloc_New_Aligned("order", 12, 8, 0);
  char* previous = nullptr;
  for (int i = 0; i < 8; i++) {
    char* p = static_cast<char*>(FastMalloc_Alloc(pool));
    for (int k = 0; k < 12; k++) ASSERT_EQ(p[k], 0);
    if (previous) {
      // 12 bytes round up to 16, and the header adds 8.
      EXPECT_EQ(p - previous, 24);
    }
    previous = p;
  }
  FastMalloc_Delete(pool);
}

TEST_F(FastMallocTest, TooManyChunksWarnsAndKeepsGrowing) {
  FastMalloc* pool = FastMalloc_New("tight", 8, 1, 2);
  FastMalloc_Alloc(pool);
  FastMalloc_Alloc(pool);
  EXPECT_EQ(Output(), "");
  // Passing the limit of 2 is not a failure: the pool warns, raises its limit to the maximum and
  // still returns an element.
  void* third = FastMalloc_Alloc(pool);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(pool->chunk_count, 3u);
  EXPECT_EQ(pool->max_chunks, FASTMALLOC_MAX_CHUNKS);
  EXPECT_EQ(Output(), "WARNING: FastMalloc(tight): too many chunks (3)\n");
  FastMalloc_Alloc(pool);
  // The text is the same as before, so the fourth chunk, now under the raised limit, added no
  // second warning.
  EXPECT_EQ(Output(), "WARNING: FastMalloc(tight): too many chunks (3)\n");
  FastMalloc_Delete(pool);
}

TEST_F(FastMallocTest, ExplicitGrowKeepsFreeElements) {
  FastMalloc* pool = FastMalloc_New("grow", 8, 2, 0);
  void* a = FastMalloc_Alloc(pool);
  // One of two elements is still free here. The new chunk adds two, which makes three free
  // elements and one in use.
  FastMalloc_Grow(pool);
  EXPECT_EQ(pool->chunk_count, 2u);
  EXPECT_EQ(FastMalloc_InUse(pool), 1u);
  std::set<void*> seen = {a};
  for (int i = 0; i < 3; i++) {
    // The insertion fails on a repeated address, so this catches an element handed out twice. With
    // the chunk count below it also shows that the free element from before the growth was not
    // lost.
    EXPECT_TRUE(seen.insert(FastMalloc_Alloc(pool)).second);
  }
  EXPECT_EQ(pool->chunk_count, 2u);
  EXPECT_EQ(FastMalloc_InUse(pool), 4u);
  FastMalloc_Delete(pool);
}

// Reaches the callbacks through the pool's untyped argument, so it must outlive the calls that use
// it.
struct Calls {
  std::vector<void*> elements;
  int constructed = 0;
};

// Serves both as a destructor and as the visitor of the in-use walk, which take the same
// arguments.
void Record(void* argument, void* element) { static_cast<Calls*>(argument)->elements.push_back(element); }

void Construct(void* argument, void* element) {
  Calls* calls = static_cast<Calls*>(argument);
  calls->elements.push_back(element);
  // Writes a serial number at offset 8, so an element needs at least 12 bytes; the pool below uses
  // 16.
  std::memcpy(static_cast<char*>(element) + 8, &calls->constructed, sizeof(int));
  calls->constructed++;
}

TEST_F(FastMallocTest, ConstructorRunsPerElementInAddressOrder) {
  Calls calls;
  FastMalloc* pool = FastMalloc_New_Aligned("ctor", 16, 3, 0);
  // Has to be set before the first allocation, because that call makes the chunk and constructs
  // all three of its elements at once.
  FastMalloc_SetConstructor(pool, Construct, &calls);
  char* first = static_cast<char*>(FastMalloc_Alloc(pool));
  ASSERT_EQ(calls.elements.size(), 3u);
  EXPECT_EQ(calls.elements[0], first);
  EXPECT_EQ(static_cast<char*>(calls.elements[1]) - first, 24);
  EXPECT_EQ(static_cast<char*>(calls.elements[2]) - first, 48);
  int tag = -1;
  std::memcpy(&tag, first + 8, sizeof tag);
  EXPECT_EQ(tag, 0);  // the header keeps the link off the constructed data
  FastMalloc_Delete(pool);
}

TEST_F(FastMallocTest, DestructorRunsOnEveryElementNewestChunkFirst) {
  Calls calls;
  FastMalloc* pool = FastMalloc_New("dtor", 8, 2, 0);
  FastMalloc_SetDestructor(pool, Record, &calls);
  void* a = FastMalloc_Alloc(pool);
  FastMalloc_Alloc(pool);
  void* c = FastMalloc_Alloc(pool);  // second chunk
  FastMalloc_Free(pool, a);
  // Destroy empties the pool but leaves the structure itself, so its fields can still be read
  // below and it is freed separately at the end.
  FastMalloc_Destroy(pool);
  // Three elements were allocated, but the destructor ran four times: it also visits the freed a
  // and the element of the second chunk that was never handed out.
  ASSERT_EQ(calls.elements.size(), 4u);
  EXPECT_EQ(calls.elements[0], c);
  EXPECT_EQ(calls.elements[2], a);
  EXPECT_EQ(pool->chunks, nullptr);
  EXPECT_EQ(pool->name, nullptr);
  FastMalloc_Destroy(pool);  // a second destroy finds nothing
  EXPECT_EQ(calls.elements.size(), 4u);
  Tracked_Free(pool, __FILE__, __LINE__);
}

TEST_F(FastMallocTest, InUseWalk) {
  FastMalloc* pool = FastMalloc_New("walk", 8, 3, 0);
  EXPECT_EQ(FastMalloc_InUse(pool), 0u);
  void* e[5];
  for (void*& p : e) p = FastMalloc_Alloc(pool);  // chunk 1: e0 e1 e2, chunk 2: e3 e4 (+1 free)
  FastMalloc_Free(pool, e[1]);
  FastMalloc_Free(pool, e[3]);
  EXPECT_EQ(FastMalloc_InUse(pool), 3u);
  Calls calls;
  FastMalloc_ForEachInUse(pool, Record, &calls);
  // The newest chunk comes first, and each chunk is walked in address order without its free
  // elements.
  const std::vector<void*> expected = {e[4], e[0], e[2]};
  EXPECT_EQ(calls.elements, expected);
  FastMalloc_Delete(pool);
}

TEST_F(FastMallocTest, EmptyPoolDestroyFreesOnlyTheName) {
  FastMalloc* pool = FastMalloc_New("empty", 8, 4, 0);
  Calls calls;
  FastMalloc_SetDestructor(pool, Record, &calls);
  EXPECT_EQ(FastMalloc_InUse(pool), 0u);
  FastMalloc_ForEachInUse(pool, Record, &calls);
  FastMalloc_Delete(pool);
  // Without a chunk there are no elements, so neither the walk nor the destructor calls Record.
  EXPECT_TRUE(calls.elements.empty());
  // Deleting no pool at all is allowed.
  FastMalloc_Delete(nullptr);
}

TEST(FastMallocDeathTest, BadSizesAreInternalErrors) {
  struct Case {
    int elem_size;
    int per_chunk;
    const char* message;
  };
  // The messages are regular expressions, so their parentheses are escaped. A size of zero or
  // below is refused for either argument.
  const Case cases[] = {
      {0, 4, "FATAL INTERNAL ERROR: FastMalloc\\(bad\\): chunk_size=4, elem_size=0"},
      {8, 0, "FATAL INTERNAL ERROR: FastMalloc\\(bad\\): chunk_size=0, elem_size=8"},
      {-8, -1, "FATAL INTERNAL ERROR: FastMalloc\\(bad\\): chunk_size=-1, elem_size=-8"},
  };
  for (const Case& c : cases) {
    // The statement runs in a child process, so the stream and format set inside it do not change
    // this one. The message has to go to stderr because that is where the pattern is matched.
    EXPECT_EXIT(
        {
          Sim_OutputStream = stderr;
          Sim_Globals.console_format = 0;
          FastMalloc_New("bad", c.elem_size, c.per_chunk, 0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), c.message);
  }
}

}  // namespace
