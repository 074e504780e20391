// The per-instruction record handed to semantic routines, and the memory
// access record it carries. This is the provisional layout of the fields the
// processor core sets and reads; the decoder and storage-access layer owns
// the record and completes it (operand logs, annotations, pool handling).
#pragma once

#include <cstdint>

struct ThreadState;
struct InstrInfo;
struct IOPDesc;
struct PowerPCException;

// Access kinds of a memory access record.
enum MemAccessKind : uint16_t {
  MEM_ACCESS_LOAD = 0,
  MEM_ACCESS_STORE = 1,
  MEM_ACCESS_FETCH = 2,
  MEM_ACCESS_CACHE_LOAD = 3,
  MEM_ACCESS_CACHE_TOUCH = 4,
  MEM_ACCESS_CACHE_FLUSH = 5,
  MEM_ACCESS_CACHE_INVALIDATE = 6,
  MEM_ACCESS_STORE_LIKE = 8,
};

struct MemAccess {
  uint64_t ea;            // effective address
  uint16_t size;          // bytes; 0xFFFF: no access
  uint16_t kind;          // MemAccessKind
  uint16_t size2;         // the second size field; 0xFFFF: no access
  uint16_t spare;
  uint64_t ra;            // real address once translated
  uint64_t erat_word2;    // the ERAT entry's second word
  uint32_t wimg;          // storage attribute bits
  uint32_t flags;
  uint64_t page_size;
  IOPDesc* record;        // back pointer
};

// A rename destination of the cycle-level core.
struct IOPRenameDest {
  uint64_t value;
  uint32_t has;           // 1: the record has this destination
  uint32_t sequence;
  void* scoreboard;
};

// Source-ready bits of a renamed record.
enum : uint32_t {
  IOP_SRC_RA = 0x1,
  IOP_SRC_RB = 0x2,
  IOP_SRC_RS = 0x8,
  IOP_SRC_LR = 0x40,
  IOP_SRC_SPR = 0x80,
  IOP_SRC_XER0 = 0x100,   // XER part n: IOP_SRC_XER0 << n, parts 0..4
};

// Deferred-trigger bits, fired later by the replaying core.
enum : uint8_t {
  IOP_DEFER_READ = 0x2,
  IOP_DEFER_WRITE = 0x4,
};

struct IOPDesc {
  ThreadState* thread;
  const InstrInfo* info;       // decoded record
  const InstrInfo* info_kept;  // the copy kept after decode
  uint32_t word;               // instruction word
  uint32_t length;             // bytes, normally 4
  uint64_t pc;                 // the instruction's own address (used on replay)
  uint64_t next_pc;            // next PC of a replayed record
  const char* failure;         // null when the instruction completed
  uint64_t cycles;             // cycles charged to the instruction
  uint8_t flags;
  uint8_t decode_flags[3];
  uint8_t replay;              // 1 while the cycle-level core re-executes the record
  uint8_t renamed;             // 1 when the record executes through rename slots
  uint8_t deferred_triggers;   // IOP_DEFER_*
  uint8_t so;                  // the record's own SO bit
  uint32_t src_ready;          // IOP_SRC_*
  uint64_t src_RA, src_RB, src_RS, src_LR, src_SPR;
  uint64_t src_XER;
  IOPRenameDest gpr_dest;
  IOPRenameDest spr_dest;
  uint32_t spr_pending_writes;
  IOPRenameDest xer_dest;
  IOPRenameDest cr_dest;
  MemAccess fetch;
  MemAccess data;
  uint64_t msr_at_fetch;
  uint64_t signature;
  uint64_t sequence;
  PowerPCException* exceptions;  // raised by this instruction, in class order
  // Under the ISIG debug flag: sources and destinations by GPR number.
  uint32_t isig_src_mask;
  uint32_t isig_dst_mask;
  uint64_t isig_src_values[32];
  uint64_t isig_dst_values[32];
  uint8_t data_value[16];
  IOPDesc* paired;
};
