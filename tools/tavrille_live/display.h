// The display block that the collector (the parent) and its Tk process
// (the child) of tavrille_live share: the run's sample table, in host
// order, private to the two processes of one program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrille {

constexpr int kMaxSamples = 2048;
constexpr int kColumns = 50;
constexpr int kSpus = 8;
constexpr int kSpuColumns = 6;
constexpr int64_t kFirstSampleSize = 128;

struct Display {
  uint64_t start_cycle;
  uint64_t last_cycle;
  int64_t cycles_per_sample;
  int32_t cpus;
  int32_t reserved0;
  int64_t memory_size;
  int64_t clock_frequency;
  int32_t disk_latency;
  float cpi;
  int32_t l1d_block_size;
  int32_t l1i_block_size;
  int32_t further[3];  // the Config record's words at 68, 72 and 76
  int32_t reserved1;
  double main[kMaxSamples][kColumns];
  double spu[kSpus][kMaxSamples][kSpuColumns];
};
static_assert(offsetof(Display, main) == 80, "the main table starts at 80");
static_assert(offsetof(Display, spu) == 819280, "the SPU tables start at 819,280");
static_assert(sizeof(Display) == 1605712, "the display block is 1,605,712 bytes");

// The block's key: the creating process's id times 16.
inline int Display_Key(int pid) { return static_cast<int>(static_cast<uint32_t>(pid) * 16u); }

// The number of complete samples, bounded to the table: the fields may be
// changing under a reader in the other process.
inline int Complete_Samples(const volatile Display* d) {
  const uint64_t start = d->start_cycle, last = d->last_cycle;
  const int64_t size = d->cycles_per_sample;
  if (size <= 0 || last < start) return 0;
  const uint64_t n = (last - start) / static_cast<uint64_t>(size);
  return n > kMaxSamples ? kMaxSamples : static_cast<int>(n);
}

struct Column {
  int index;
  const char* name;
  int merge;  // 0 add, 1 mean, 2 keep the earlier
};

enum MainColumn {
  L1I_CACHE_MISS, L1I_CACHE_MISS_SUPER, L1I_CACHE_MISS_USER, L1D_CACHE_MISS, L1D_CACHE_MISS_SUPER,
  L1D_CACHE_MISS_USER, L2_CACHE_MISS, L2_CACHE_MISS_SUPER, L2_CACHE_MISS_USER, L3_CACHE_MISS, NMP_L3PREFETCH,
  MU_READ, MU_WRITE, MEM_WRITE, MEM_READ, DISK_READ, DISK_WRITE, DISK_SYSTEM, KERNEL_INSTS, USER_INSTS,
  IDLE_INSTS, BIT_32_INSTS, BIT_64_INSTS, UNIQUE_INSTS, IPAGE_MISS, DPAGE_MISS, MEM_DFAULT, ITLB_MISS, DTLB_MISS,
  UTLB_MISS_DATA, UTLB_MISS_INST, UTLB_MISS_ALL, SLB_MISS_DATA, SLB_MISS_INST, SLB_MISS_ALL, BUS_WAIT,
  INST_TYPE_ARITH, INST_TYPE_BRANCH, INST_TYPE_CACHE, INST_TYPE_COMPARE, INST_TYPE_CR, INST_TYPE_FLOAT_NOTVMX,
  INST_TYPE_LOAD, INST_TYPE_LOGICAL, INST_TYPE_STORE, INST_TYPE_TRANS, INST_TYPE_VMX, INST_TYPE_VMX_FLOAT,
  INST_TYPE_OTHER, CYCLES
};

extern const Column kMainColumns[kColumns];
extern const Column kSpuColumnTable[kSpuColumns];

}  // namespace tavrille
