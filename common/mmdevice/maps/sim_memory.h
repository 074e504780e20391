// Simulated RAM: each RAM region of a machine is one memory-map element whose
// device is a sim_memory record. Host memory is mapped lazily, one chunk at a
// time on first touch, from unlinked private temporary files, so a machine
// can declare gigabytes and pay only for the pages the guest touches. Guest
// bytes are kept big-endian.
#pragma once

#include <cstdint>

#include "common/mmdevice/maps/memory_map.h"

struct GenericMachine;
struct ConfigObject;
struct GLOBAL_CONFIG;

struct sim_memory {
  GenericMachine* machine;
  char** chunks;         // one host pointer per chunk, null until first touched
  int32_t index;         // the region's number
  uint64_t size;         // bytes (end - start + 1)
  uint64_t chunk_size;   // bytes per chunk
  uint32_t count;        // number of chunks
  uint32_t shift;        // log2 of the chunk size; 0 with one chunk
  uint32_t index_mask;   // chunk count rounded up to a power of two, less 1; 0 with one chunk
  uint64_t offset_mask;  // chunk size - 1; with one chunk the size rounded up to a power of two, less 1
  int32_t anonymous;     // chunks are anonymous shared mappings without a file
  int* descriptors;      // backing file per chunk, -1 when none
  uint64_t start;
  uint64_t end;          // inclusive
};

// The RAM device interface (word 7).
extern MMAPIentry_s MEMORY_mmapi;

// Trace-driven input: every region is one 4 KB chunk, every offset maps to
// its first byte, block reads copy nothing, and MemMap_Define only defines
// ranges that start at a RAM region's start. Set by the trace-input setup.
extern int32_t MEMORY_SingleChunk;

// Prefix of the backing files' names (the rest is pid, region, chunk and a
// unique suffix); the files are unlinked as soon as they are created.
constexpr const char* MEMORY_BACKING_PREFIX = "/tmp/zorva_memory_";

void* MEMORY_Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end);
// Binds machine and number, takes the machine's memory_alloc_size as the
// wished chunk size and chunks the region.
void Memory_Region_Attach(GenericMachine* machine, sim_memory* region, int index);
// Chunk geometry and the two arrays; region->chunk_size holds the wished
// chunk size on entry (0: one chunk).
void Memory_Region_Init(sim_memory* region);
// Host pointer of the byte at offset, mapping its chunk when needed; null for
// an offset outside the region or a chunk that could not be backed.
char* MEMORY_HostAddress(void* any, sim_memory* region, uint64_t offset);
// Maps one chunk; null when its backing file could not be made.
char* MCM_Memory_Allocate_A_Chunk(sim_memory* region, uint32_t chunk);
// The host address of the 4 KB page at `offset` when the whole page lies in
// the region and in one chunk (the chunk is backed on demand), else null.
char* MEMORY_HostPage(sim_memory* region, uint64_t offset);

int Read_Memory(MemMapAccess* access, void* region, uint64_t offset, uint64_t* value, int length, int timed);
int Write_Memory(MemMapAccess* access, void* region, uint64_t offset, uint64_t value, int length, int timed);
int MEMORY_BLOCK_Read(void* context, void* region, uint64_t offset, uint64_t length, void* buffer);
int MEMORY_BLOCK_Write(void* context, void* region, uint64_t offset, uint64_t length, const void* buffer);
char* MEMORY_Resolve(void* region, uint64_t offset);
// Unmaps every chunk, closes the backing files and frees the record.
void MEMORY_Quit(void* region);
