// Simulated RAM regions: lazily mapped chunks of unlinked private files.
#include "common/mmdevice/maps/sim_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common/runtime/sim_stop.h"
#include "common/mmdevice/maps/memory_map_internal.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

int32_t MEMORY_SingleChunk = 0;

MMAPIentry_s MEMORY_mmapi = {
    7,
    MEMORY_Init,
    MEMORY_Quit,
    Read_Memory,
    Write_Memory,
    MEMORY_BLOCK_Read,
    MEMORY_BLOCK_Write,
    MEMORY_Resolve,
};

namespace {

constexpr uint64_t MIN_CHUNK = 4096;

#define TRACE_MEM(flag, name, ...)                                 \
  do {                                                             \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(name, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

bool IsPowerOfTwo(uint64_t v) { return v && !(v & (v - 1)); }

uint64_t RoundUpPowerOfTwo(uint64_t v) {
  if (v <= 1) return 1;
  return uint64_t{1} << (64 - __builtin_clzll(v - 1));
}

void ReleaseChunks(sim_memory* region) {
  ++MemMap_Layout_Epoch;
  const bool ending = Tracked_Process_Is_Ending();
  for (uint32_t i = 0; region->chunks && i < region->count; i++) {
    // Once the process is ending its end takes the chunks down at once.
    if (region->chunks[i] && !ending) munmap(region->chunks[i], region->chunk_size);
    region->chunks[i] = nullptr;
    if (region->descriptors && region->descriptors[i] >= 0) {
      close(region->descriptors[i]);
      region->descriptors[i] = -1;
    }
  }
  Tracked_Free(region->chunks, __FILE__, __LINE__);
  Tracked_Free(region->descriptors, __FILE__, __LINE__);
  region->chunks = nullptr;
  region->descriptors = nullptr;
}

// Bytes of a chunk from the in-chunk offset to its end.
inline uint64_t ChunkRoom(const sim_memory* region, uint64_t offset) {
  return region->chunk_size - (offset & region->offset_mask);
}

// The delay of a timed access in the cycle-level modes; only a job can wait.
void TimedDelay(sim_memory* region, int is_write) {
  GenericMachine* machine = region->machine;
  if (!machine || MemMap_MachineMode(machine) <= 9 || !tsim_current_job()) return;
  current_delay_ticks(MemMap_MachineLatency(machine, is_write) * MemMap_MachineBaseTicksPerCycle(machine));
}

}  // namespace

void* MEMORY_Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end) {
  auto* region = static_cast<sim_memory*>(
      Tracked_Calloc(sizeof(sim_memory), sizeof(sim_memory), "sim_memory", __FILE__, __LINE__));
  if (!region) return nullptr;
  region->start = start;
  region->end = end;
  region->size = end - start + 1;
  TRACE_MEM(DEBUG_UP, "UP", "MEMORY_Init called start-addr=0x%016llX, end-addr=0x%016llX",
            static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  return region;
}

void Memory_Region_Attach(GenericMachine* machine, sim_memory* region, int index) {
  if (!region) return;
  region->machine = machine;
  region->index = index;
  region->chunk_size = machine ? MemMap_MachineAllocSize(machine) : 0;
  Memory_Region_Init(region);
}

void Memory_Region_Init(sim_memory* region) {
  if (!region) return;
  ReleaseChunks(region);
  uint64_t s = MEMORY_SingleChunk ? MIN_CHUNK : region->size;
  uint64_t c = region->chunk_size;
  if (c == 0 || c > s) c = s;
  while (s % c != 0) c++;
  if (s > c && !IsPowerOfTwo(c)) {
    c = s;
  } else if (c < MIN_CHUNK) {
    c = MIN_CHUNK;
  }
  // Raising a small chunk to 4 KB must still tile the region: a region
  // under 4 KB gets one 4 KB chunk, one that 4 KB does not divide one chunk
  // of its own size.
  uint64_t count = 1;
  if (c < s) {
    if (s % c != 0) c = s;
    count = s / c;
  }
  region->chunk_size = c;
  region->count = static_cast<uint32_t>(count);
  TRACE_MEM(DEBUG_UP, "UP", "Memory_Region_Init at 0x%016llX of size 0x%016llX with %d chunks of 0x%016llX bytes ",
            static_cast<unsigned long long>(region->start), static_cast<unsigned long long>(s),
            static_cast<int>(region->count), static_cast<unsigned long long>(c));
  if (region->count == 1) {
    region->shift = 0;
    region->index_mask = 0;
    region->offset_mask = RoundUpPowerOfTwo(s) - 1;
  } else {
    region->shift = static_cast<uint32_t>(__builtin_ctzll(c));
    region->index_mask = static_cast<uint32_t>(RoundUpPowerOfTwo(count) - 1);
    region->offset_mask = c - 1;
  }
  region->chunks = static_cast<char**>(
      Tracked_Calloc(size_t{region->count} * sizeof(char*), sizeof(char*), "char *", __FILE__, __LINE__));
  if (!region->chunks) INTERNAL_ERROR(__FILE__, __LINE__, "Memory_Region_Init: couldn't allocate memory");
  region->descriptors = static_cast<int*>(
      Tracked_Malloc(size_t{region->count} * sizeof(int), sizeof(int), "int", __FILE__, __LINE__));
  if (!region->descriptors) INTERNAL_ERROR(__FILE__, __LINE__, "Memory_Region_Init: couldn't allocate memory");
  std::fill(region->descriptors, region->descriptors + region->count, -1);
}

char* MCM_Memory_Allocate_A_Chunk(sim_memory* region, uint32_t chunk) {
  const size_t length = region->chunk_size;
  void* host;
  if (region->anonymous) {
    host = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  } else {
    // A private, unpredictable name (created 0600 with O_EXCL) that still
    // shows as zorva_memory in the process's maps; unlinked at once, the file
    // lives on through its descriptor. Sparse: only touched pages cost.
    char path[96];
    std::snprintf(path, sizeof path, "%s%d_%d_%u_XXXXXX", MEMORY_BACKING_PREFIX, static_cast<int>(getpid()),
                  static_cast<int>(region->index), chunk);
    int fd = mkstemp(path);
    if (fd < 0) {
      std::perror(path);
      return nullptr;
    }
    unlink(path);
    if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
      std::perror("ftruncate");
      close(fd);
      return nullptr;
    }
    region->descriptors[chunk] = fd;
    host = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Without this the host kernel answers the first touch of a page by
    // reading around it: it fills its page cache with the file's holes for
    // the whole read-ahead window (megabytes) and frees them all again when
    // the file goes. The guest's pages are then paid for only when touched.
    // A refusal changes nothing but the cost.
    if (host != MAP_FAILED) (void)madvise(host, length, MADV_RANDOM);
  }
  if (host == MAP_FAILED) {
    std::perror("mmap");
    FATAL_ERROR(__FILE__, __LINE__, "MCM_Memory_Allocate_A_Chunk: Can't allocate memory.");
    Sim_Exit(1);
  }
  region->chunks[chunk] = static_cast<char*>(host);
  return region->chunks[chunk];
}

char* MEMORY_HostAddress(void* any, sim_memory* region, uint64_t offset) {
  uint32_t chunk = 0;
  uint64_t in_chunk = 0;
  if (!MEMORY_SingleChunk) {
    if (offset >= region->size) return nullptr;
    chunk = static_cast<uint32_t>(static_cast<int64_t>(offset) >> region->shift) & region->index_mask;
    in_chunk = offset & region->offset_mask;
  }
  if (!region->chunks) return nullptr;
  char* base = region->chunks[chunk];
  if (!base) {
    base = MCM_Memory_Allocate_A_Chunk(region, chunk);
    if (!base) return nullptr;
  }
  return base + in_chunk;
}

char* MEMORY_HostPage(sim_memory* region, uint64_t offset) {
  if (MEMORY_SingleChunk || !region || offset >= region->size || region->size - offset < 4096) return nullptr;
  if (ChunkRoom(region, offset) < 4096) return nullptr;
  return MEMORY_HostAddress(nullptr, region, offset);
}

namespace {

// Values that straddle two chunks are gathered byte by byte (the chunks are
// separate mappings).
bool LoadValue(sim_memory* region, uint64_t offset, int length, uint64_t* value) {
  char* host = MEMORY_HostAddress(nullptr, region, offset);
  if (!host) return false;
  if (MEMORY_SingleChunk || ChunkRoom(region, offset) >= static_cast<uint64_t>(length)) {
    *value = guest::ld(host, static_cast<unsigned>(length));
    return true;
  }
  uint64_t v = 0;
  for (int i = 0; i < length; i++) {
    char* byte = MEMORY_HostAddress(nullptr, region, offset + static_cast<uint64_t>(i));
    if (!byte) return false;
    v = (v << 8) | guest::ld8(byte);
  }
  *value = v;
  return true;
}

bool StoreValue(sim_memory* region, uint64_t offset, int length, uint64_t value) {
  char* host = MEMORY_HostAddress(nullptr, region, offset);
  if (!host) return false;
  if (MEMORY_SingleChunk || ChunkRoom(region, offset) >= static_cast<uint64_t>(length)) {
    guest::st(host, static_cast<unsigned>(length), value);
    return true;
  }
  for (int i = 0; i < length; i++) {
    char* byte = MEMORY_HostAddress(nullptr, region, offset + static_cast<uint64_t>(i));
    if (!byte) return false;
    guest::st8(byte, static_cast<uint8_t>(value >> (8 * (length - 1 - i))));
  }
  return true;
}

bool IsValueLength(int length) { return length == 1 || length == 2 || length == 4 || length == 8; }

// A block transfer split at chunk boundaries; false when the range leaves the
// region or a chunk cannot be backed (nothing is copied in the first case).
template <typename CopyFn>
bool ForEachChunkPiece(sim_memory* region, uint64_t offset, uint64_t length, CopyFn copy) {
  if (offset > region->size || length > region->size - offset) return false;
  uint64_t done = 0;
  while (done < length) {
    char* host = MEMORY_HostAddress(nullptr, region, offset + done);
    if (!host) return false;
    uint64_t piece = std::min(length - done, ChunkRoom(region, offset + done));
    copy(host, done, piece);
    done += piece;
  }
  return true;
}

}  // namespace

int Read_Memory(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int length,
                int timed) {
  auto* region = static_cast<sim_memory*>(private_data);
  uint64_t v = 0;
  if (IsValueLength(length) && !LoadValue(region, offset, length, &v)) return 0;
  *value = v;
  TRACE_MEM(DEBUG_MEMREF_CALLS, "MEMREF_CALLS", "Read_Memory [offset=0x%016llX, length=%d] is 0x%016llX",
            static_cast<unsigned long long>(offset), length, static_cast<unsigned long long>(v));
  if (timed) TimedDelay(region, 0);
  return 1;
}

int Write_Memory(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value, int length, int timed) {
  auto* region = static_cast<sim_memory*>(private_data);
  if (IsValueLength(length) && !StoreValue(region, offset, length, value)) return 0;
  TRACE_MEM(DEBUG_MEMREF_CALLS, "MEMREF_CALLS", "Write_Memory [offset=0x%016llX, length=%d] is 0x%016llX",
            static_cast<unsigned long long>(offset), length, static_cast<unsigned long long>(value));
  if (timed) TimedDelay(region, 1);
  return 1;
}

int MEMORY_BLOCK_Read(void* context, void* private_data, uint64_t offset, uint64_t length, void* buffer) {
  auto* region = static_cast<sim_memory*>(private_data);
  TRACE_MEM(DEBUG_MEMREF_CALLS, "MEMREF_CALLS", "MEMORY_BLOCK_Read offset=0x%016llX, length=%d",
            static_cast<unsigned long long>(offset), static_cast<int>(length));
  if (MEMORY_SingleChunk) return 1;
  auto* out = static_cast<char*>(buffer);
  return ForEachChunkPiece(region, offset, length,
                           [&](char* host, uint64_t done, uint64_t n) { std::memcpy(out + done, host, n); })
             ? 1
             : 0;
}

int MEMORY_BLOCK_Write(void* context, void* private_data, uint64_t offset, uint64_t length, const void* buffer) {
  auto* region = static_cast<sim_memory*>(private_data);
  TRACE_MEM(DEBUG_MEMREF_CALLS, "MEMREF_CALLS", "MEMORY_BLOCK_Write offset=0x%016llX, length=%d",
            static_cast<unsigned long long>(offset), static_cast<int>(length));
  auto* in = static_cast<const char*>(buffer);
  if (MEMORY_SingleChunk) {
    // Every offset is the chunk's first byte; the chunk is 4 KB.
    char* host = MEMORY_HostAddress(nullptr, region, offset);
    if (!host) return 0;
    std::memcpy(host, in, std::min<uint64_t>(length, region->chunk_size));
    return 1;
  }
  return ForEachChunkPiece(region, offset, length,
                           [&](char* host, uint64_t done, uint64_t n) { std::memcpy(host, in + done, n); })
             ? 1
             : 0;
}

char* MEMORY_Resolve(void* private_data, uint64_t offset) {
  return MEMORY_HostAddress(nullptr, static_cast<sim_memory*>(private_data), offset);
}

void MEMORY_Quit(void* private_data) {
  auto* region = static_cast<sim_memory*>(private_data);
  if (!region) return;
  ReleaseChunks(region);
  Tracked_Free(region, __FILE__, __LINE__);
}
