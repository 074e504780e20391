// The instruction profile of the guest processes: per instruction address
// its real address, encoding, execution counts and the cache and TLB misses
// charged to it, kept in the process record's table (process_tree.h).
// Misses come late; every fetch and data reference also goes into a short
// per-processor history, which the miss reports search by address to find
// the instruction to charge.
#pragma once

#include <cstdint>

#include "common/ppc-shared/process_tree.h"

struct InstProfile;
struct ThreadState;

// Histories are kept for processor numbers 0 .. IPROFILE_MAX_PROCESSORS - 1.
constexpr int IPROFILE_MAX_PROCESSORS = 64;
constexpr int DRH_RING = 2048;

// The counts of a table and of an entry, in the order of ISTAT_Names.
enum : int {
  IPROF_L1I = 0,
  IPROF_L1D = 1,
  IPROF_L1D_PAGE_TABLE = 2,
  IPROF_L1D_TOUCH_FLUSH = 3,
  IPROF_L2_INST = 4,
  IPROF_L2_DATA = 5,
  IPROF_BIT32 = 8,
  IPROF_BIT64 = 9,
  IPROF_TLB = 10,
  IPROF_ITLB = 11,
  IPROF_DTLB = 12,
  IPROF_TOTAL = 13,
};

// Reference kinds of the history: the access kinds of the storage code, and
// the two page-table references.
enum : uint32_t {
  DRH_LOAD = 0,
  DRH_STORE = 1,
  DRH_FETCH = 2,
  DRH_TOUCH = 4,
  DRH_FLUSH = 5,
  DRH_INVALIDATE = 6,
  DRH_PAGE_TABLE_FLAGGED = 7,
  DRH_PAGE_TABLE = 8,
};

struct DataRef_t {
  uint64_t effective_address;
  uint64_t real_address;  // 0 until resolved
  uint32_t resolved;
  uint32_t size;
  uint32_t kind;
  IProfile_Entry* instruction;
};

// One ring per processor (tag "DataRefHistory_t").
struct DataRefHistory_t {
  DataRef_t records[DRH_RING];
  int32_t oldest;  // -1: empty
  int32_t next;
};

// The newest record (searching back to the oldest) whose range
// [address, address + size] holds the address; with a line size the
// addresses and bounds are masked to the line first. None when not found.
DataRef_t* DRH_FindEA(DataRefHistory_t* history, uint64_t address, uint64_t line_size, const char* caller);
// The processor's history of the table (made with the table's first use).
DataRefHistory_t* IProfile_History(IProfile_Table* table, int cpu);

void INST_PROF_inst(IProfile_Table* table, int cpu, uint64_t real_address, uint64_t effective_address, int is_64bit,
                    uint32_t encoding, uint64_t time);
void INST_PROF_inst_fetch_start(IProfile_Table* table, int cpu, uint64_t effective_address);
void INST_PROF_inst_fetch_addr_resolved(IProfile_Table* table, int cpu, uint64_t effective_address,
                                        uint64_t real_address);
void INST_PROF_inst_ref(IProfile_Table* table, int cpu, uint64_t inst_ea, uint64_t inst_ra, uint64_t data_ea,
                        int size, int kind);
void INST_PROF_inst_ref_addr_resolved(IProfile_Table* table, int cpu, uint64_t data_ea, uint64_t real_address);
void INST_PROF_page_table_ref_faulting_ea(IProfile_Table* table, int cpu, uint64_t pte_ra, int size, int flag,
                                          uint64_t faulting_ea);
void INST_PROF_l1i_miss(IProfile_Table* table, int cpu, uint64_t real_address, uint64_t inst_ea);
void INST_PROF_l1d_miss(IProfile_Table* table, int cpu, uint64_t real_address, uint64_t data_ea, uint64_t line_size);
void INST_PROF_l2_miss(IProfile_Table* table, int cpu, uint64_t real_address, uint64_t effective_address,
                       int instruction_side, uint64_t line_size);
void INST_PROF_tlb_miss(IProfile_Table* table, int cpu, uint64_t effective_address, int instruction_side);

// The profile of the guest process current on the thread: the process
// tree's record of the pid the thread runs (made on first use); none
// without a tree.
InstProfile* Thread_Current_InstProfile(ThreadState* thread);

// Fills the processor's profile hooks. Start-up calls it once.
void InstProfile_FillHooks();
