// The instruction instance record (IOPDesc) that every semantic routine
// receives, the storage access record (MemAccess) it carries, and the
// semantic-routine contract around them: obtaining records, the operand
// accessors for GPRs and CR fields (with their rename rules, register
// triggers and traces), the completion step, instruction accounting, the
// invalid-form report and the small event and trigger helpers.
//
// A few fields also answer to the names the processor core was first written
// against (the second name in each union); they are the same storage. New
// code uses the first name.
#pragma once

#include <cstdint>

#include "common/fplib/fp_instr.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/utils/debug_flags.h"

struct ThreadState;
struct IOPDesc;
struct PowerPCException;
struct emit_data;

// ---------------------------------------------------------------------------
// Storage access record.

// Access kinds (`Load`, `Store`, `Fetch`, `CacheLoad`, `CacheTouch`,
// `CacheFlush`, `CacheInvalidate`, and the further store-like kind the
// storage interrupts treat as a store).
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
// {id, name} rows of the kinds 0..6 for trace messages, closed by a row
// without a name.
struct MemAccess_KindName {
  int32_t id;
  const char* name;
};
extern const MemAccess_KindName MemAccess_Kind_Names[];

// WIMG storage attributes.
enum : uint32_t {
  MEM_WIMG_W = 8,  // write-through
  MEM_WIMG_I = 4,  // cache-inhibited
  MEM_WIMG_M = 2,  // memory coherence
  MEM_WIMG_G = 1,  // guarded
};

struct MemAccess {
  uint64_t ea;         // EA of the first byte (advanced byte by byte during a split)
  uint64_t origin_ea;  // the EA as address generation formed it
  union {
    int16_t length;  // bytes
    uint16_t size;
  };
  union {
    int16_t align_unit;  // natural-alignment unit; -1: the length is the unit
    uint16_t size2;
  };
  uint16_t kind;        // MemAccessKind
  uint16_t resv_class;  // 2 while a larx or stcx access is in progress
  uint64_t ra;          // real address of the first byte, set by translation
  union {
    uint64_t vsid;  // all ones when translation starts, 0 in real mode
    uint64_t erat_word2;
  };
  union {
    uint32_t xlate_source;  // 0 not translated, 1 real mode, else the entry's value
    uint32_t flags;
  };
  uint64_t xlate_ea;  // the EA as translation used it
  uint32_t wimg;
  uint32_t ac_attrs;       // address-compare attributes of the translation entry
  uint8_t prot;            // page-protection bits
  uint8_t large_page;      // large-page selector
  uint8_t entry_byte;      // a further byte of the translation entry (0 in real mode)
  uint8_t page_shift;      // log2 of the page size (12 until translated)
  uint8_t split;           // 1 while a page-crossing access runs byte by byte
  union {
    IOPDesc* owner;  // the instruction instance owning the access, or none
    IOPDesc* record;
  };
  uint64_t page_size;  // page size of the translation
};

// A fresh access record: all zero except the alignment unit (-1), the
// address-compare attributes (all ones) and the page shift (12).
extern const MemAccess MemAccess_Template;

// ---------------------------------------------------------------------------
// Rename slots of the cycle-level core.

// A destination slot: the core assigned it a rename register (`has`), the
// value written, the tag of the writing operation and the scoreboard entry.
struct IOPRenameDest {
  uint64_t value;
  uint32_t has;
  union {
    uint64_t tag;
    uint64_t sequence;
  };
  void* scoreboard;
};
// The vector result slot: both halves of the register (half 0 the most
// significant doubleword).
struct IOPRenameDestVR {
  uint64_t value[2];
  uint32_t has;
  uint64_t tag;
  void* scoreboard;
};

// Source-valid bits (`src_valid`).
enum : uint32_t {
  IOP_SRC_RA = 0x1,
  IOP_SRC_RB = 0x2,
  IOP_SRC_RC = 0x4,       // third source
  IOP_SRC_RS = 0x8,
  IOP_SRC_CTR = 0x20,     // in src_ra
  IOP_SRC_LR = 0x40,      // in src_rb
  IOP_SRC_SPR = 0x80,     // in src_SPR
  IOP_SRC_XER0 = 0x100,   // XER part p: IOP_SRC_XER0 << p, p 0..4 (part 1 holds CA)
  IOP_SRC_CR0 = 0x10000,  // CR field f: IOP_SRC_CR0 << f
};

// `status` bits the cycle-level core applies at commit.
enum : uint64_t {
  IOP_STATUS_SAT_PENDING = 0x0200000000000000ull,  // a saturating vector routine set VSCR[SAT]
};

// `trigger_flags`: deferred triggers, fired by the cycle-level core at commit.
enum : uint8_t {
  IOP_DEFER_EVENT = 0x1,  // "BRANCH_SELF", "NOOP", "ATTN"
  IOP_DEFER_READ = 0x2,   // a register read trigger
  IOP_DEFER_WRITE = 0x4,  // a register write trigger
};

// One register-file log of the instruction signature.
struct IOPSigLog {
  uint32_t mask;
  uint64_t values[32];
};
struct IOPSigLogVR {
  uint32_t mask;
  uint64_t values[32][2];
};

// ---------------------------------------------------------------------------
// The instruction instance record (tracking tag "IOPDesc").

struct IOPDesc {
  IOPDesc* next_free;  // free-list link while the record is free
  ThreadState* thread;
  const InstrInfo* info;
  uint32_t word;
  MemAccess fetch;  // EA = the instruction's address; length 4, kind Fetch
  MemAccess data;   // data access of loads, stores and cache instructions
  uint8_t update_ea;
  uint8_t algebraic;
  uint8_t byte_reverse;
  union {
    uint8_t pc_step;  // bytes added to the PC on completion (4)
    uint8_t length;
  };
  union {
    uint8_t trigger_flags;  // IOP_DEFER_*
    uint8_t deferred_triggers;
  };
  uint8_t replay;      // the cycle-level core runs the record ahead of commit
  uint8_t probe_only;  // storage routines only record kind and translation status
  union {
    uint8_t rename_slots;  // operands and results go through the slots below
    uint8_t renamed;
  };
  uint8_t crack_step;
  int16_t crack_position;  // place in the cracked sequence (0 for the last step)
  uint8_t taken;           // a branch was taken
  // A signature mask below was set since the record was last prepared (the
  // masks are cleared only then, off the lines the record's use touches).
  uint8_t isig_logged;
  union {
    uint64_t replay_next_pc;  // next PC stored by flow-changing routines while replaying
    uint64_t next_pc;
  };
  uint64_t sequence;  // from the global instruction sequence counter
  uint64_t op_tag;    // the core's tag of this operation
  union {
    uint8_t so_bit;  // summary overflow delivered with a renamed record
    uint8_t so;
  };
  union {
    uint32_t src_valid;  // IOP_SRC_*
    uint32_t src_ready;
  };
  union {
    uint64_t src_ra;  // also CTR (IOP_SRC_CTR)
    uint64_t src_RA;
  };
  union {
    uint64_t src_rb;  // also LR (IOP_SRC_LR); while replaying, address generation's second operand
    uint64_t src_RB;
    uint64_t src_LR;
  };
  uint64_t src_rc;
  union {
    uint64_t src_rs;
    uint64_t src_RS;
  };
  union {
    uint64_t src_xer;
    uint64_t src_XER;
  };
  uint32_t src_cr;
  IOPRenameDest dst_ra;  // rA results
  union {
    IOPRenameDest dst_rt;  // rT results
    IOPRenameDest gpr_dest;
  };
  union {
    IOPRenameDest dst_cr;
    IOPRenameDest cr_dest;
  };
  union {
    IOPRenameDest dst_xer;
    IOPRenameDest xer_dest;
  };
  union {
    PowerPCException* pending_exceptions;  // scheduled while the instruction ran, in class order
    PowerPCException* exceptions;
  };
  uint32_t per_inst_word;  // one word of scratch for the semantic routine; cleared at each allocation

  // What the execution loop keeps with the record.
  const InstrInfo* info_kept;  // the decoded record, kept after decode
  uint64_t pc;                 // the instruction's own address while replaying
  const char* failure;         // none when the instruction completed
  uint64_t cycles;             // cycles charged to the instruction
  uint8_t flags;
  uint8_t decode_flags[3];
  // Set by the plain load and store roads when a cached RAM page served the
  // access; the quiet run clears it before each instruction.
  uint8_t plain_ram;
  // Set by the translator around a store it runs in place when the page the
  // store writes holds no translated code: the translator's interest in the
  // store is met, so the plain store road may serve it in a translated mode.
  uint8_t store_untranslated;
  uint64_t msr_at_fetch;
  uint64_t signature;
  // The cycle-level core's ownership (cycle_owned non-zero) with its
  // per-operation record, where translation leaves its status and miss
  // flags; then the slots every renaming of the core unbinds: the vector
  // result slot (vmx_access.h) and the SPR rename slots.
  uint8_t cycle_owned;
  void* cycle_record;
  IOPRenameDestVR dst_vr;
  IOPRenameDest spr_dest;
  uint64_t src_SPR;
  uint32_t spr_pending_writes;
  // Store data handed to a paired store-data record (st_data, st_fpdata: 8
  // bytes; st_vmdata, st_vsdata: 16).
  uint8_t data_value[16];
  IOPDesc* paired;
  // What address translation keeps with the record: the RA of the first
  // byte beyond the page of a crossing access.
  uint64_t second_page_ra;
  // Floating point (fp_access.h): the library's view of the record (FPSCR
  // operand, renamed-FPSCR result, FPSCR-modified mask and cache), the FPR
  // result slot, and the FPSCR-written flag of the FPSCR moves. The FP
  // operand slots are src_ra (FRA), src_rb (FRB), src_rc (FRC), src_rs (FRS).
  FPInstr fp;
  IOPRenameDest dst_fpr;
  uint8_t fpscr_written;
  uint8_t fp_scope_depth;
  // Vector (vmx_access.h): the source slots of vA, vB, vC and vS under
  // renaming (their delivered bits are IOP_SRC_RA, _RB, _RC and _RS; a
  // vector load or store takes its GPRs from src_ra and src_rb; the result
  // slot is dst_vr above), and the status word (IOP_STATUS_*).
  uint64_t src_vr[4][2];
  uint64_t status;
  // The instruction-signature logs (DEBUG_ISIG), last: large, and written
  // only while the log is on.
  union {
    IOPSigLog isig_gpr_read;
    struct {
      uint32_t isig_src_mask;
      uint64_t isig_src_values[32];
    };
  };
  union {
    IOPSigLog isig_gpr_written;
    struct {
      uint32_t isig_dst_mask;
      uint64_t isig_dst_values[32];
    };
  };
  IOPSigLog isig_fpr_read;
  IOPSigLog isig_fpr_written;
  IOPSigLogVR isig_vr_read;
  IOPSigLogVR isig_vr_written;
};

// The watchers a store of the record leaves to the full road: every one,
// but the translator's when it found no translated code on the store's
// page (store_untranslated).
inline uint32_t IOP_Store_Watchers(const IOPDesc* record) {
  return record->store_untranslated ? WATCH_OF_STORE & ~WATCH_TRANSLATOR : WATCH_OF_STORE;
}

// ---------------------------------------------------------------------------
// Obtaining records.

// The head of the global free list, or a new zeroed record prepared once
// (pc_step 4, fetch and data from the template, fetch length 4 and kind
// Fetch, both owned by the record); then thread set, the load/store flags,
// the per-instruction word and the signature masks cleared, and sequence
// taken from the global counter.
IOPDesc* IOPDesc_Alloc(ThreadState* thread);
// The same without touching `sequence` and the per-instruction word.
IOPDesc* IOPDesc_AllocClear(ThreadState* thread);
// A record its owner takes again for a new instruction: what IOPDesc_Free
// followed by IOPDesc_Alloc gives (the free list hands back the record
// just pushed), without going through the list.
IOPDesc* IOPDesc_Renew(IOPDesc* record, ThreadState* thread);
// Clears a caller-owned record, binds it to the thread (or none) and makes it
// a `nop` (word 0x60000000, info the nop record of the thread's table, or of
// the static table without a thread). pc_step and the access records stay
// zero: such a record carries a thread into translation, storage or command
// code; a caller that executes it as an instruction sets pc_step itself.
void IOPDesc_Init(IOPDesc* record, ThreadState* thread);
// Pushes a record on the global free list that IOPDesc_Alloc pops.
void FreeList_Push(IOPDesc* record);
// Returns a record to the free list (what thread teardown calls).
void IOPDesc_Free(IOPDesc* record);

// ---------------------------------------------------------------------------
// Operand accessors (register number 0..31; the thread is the record's).
//
// Every instruction goes through them, so each has its common case inline: a
// record without rename slots, no GPR trace, no instruction-signature log and
// no trigger record on the register. Then the full form would only move the
// value, and that is all the short cut does. A renamed record (the cycle-level
// core's) has a second short cut under the same conditions: its source slot
// read, its destination slot written and announced, as the full form does.
// Anything else takes the full form (*_Full), out of line.

[[gnu::noinline, gnu::cold]] uint64_t Sem_Read_GPR_Full(IOPDesc* record, int reg, const uint64_t* slot,
                                                        uint32_t valid_bit, const char* slot_name);
[[gnu::noinline, gnu::cold]] void Sem_Write_GPR_Full(IOPDesc* record, int reg, uint64_t value, IOPRenameDest* slot);
[[gnu::noinline, gnu::cold]] void Sem_Write_CR_Full(IOPDesc* record, int field, uint32_t value);

// The record reaches registers without rename slots, trace or signature log.
[[gnu::always_inline]] inline bool IOPDesc_Plain_Access(const IOPDesc* record) {
  return !record->rename_slots && DebugFlag_Level[DEBUG_GPR] <= 0 && DebugFlag_Level[DEBUG_ISIG] <= 0;
}

// The record reaches registers through its rename slots, without trace or
// signature log.
[[gnu::always_inline]] inline bool IOPDesc_Renamed_Access(const IOPDesc* record) {
  return record->rename_slots && DebugFlag_Level[DEBUG_GPR] <= 0 && DebugFlag_Level[DEBUG_ISIG] <= 0;
}

// Reading a GPR through one of the three source slots.
[[gnu::always_inline]] inline uint64_t Sem_Read_GPR(IOPDesc* record, int reg, const uint64_t* slot,
                                                   uint32_t valid_bit, const char* slot_name) {
  reg &= 31;
  const Reg64& g = record->thread->GPR[reg];
  if (__builtin_expect(IOPDesc_Plain_Access(record) && !g.trigger, 1)) return g.value;
  if (IOPDesc_Renamed_Access(record) && !g.trigger && (record->src_valid & valid_bit)) return *slot;
  return Sem_Read_GPR_Full(record, reg, slot, valid_bit, slot_name);
}
// Writing a GPR through one of the destination slots.
[[gnu::always_inline]] inline void Sem_Write_GPR(IOPDesc* record, int reg, uint64_t value, IOPRenameDest* slot) {
  reg &= 31;
  Reg64& g = record->thread->GPR[reg];
  if (__builtin_expect(IOPDesc_Plain_Access(record) && !g.trigger, 1)) {
    g.value = value;
    return;
  }
  if (IOPDesc_Renamed_Access(record) && !g.trigger && slot->has) {
    slot->value = value;
    slot->tag = record->op_tag;
    Processor_Hooks.cycle_core.gpr_written(slot, slot->scoreboard);
    return;
  }
  Sem_Write_GPR_Full(record, reg, value, slot);
}

[[gnu::always_inline]] inline uint64_t Sem_Read_RA(IOPDesc* record, int reg) {
  return Sem_Read_GPR(record, reg, &record->src_ra, IOP_SRC_RA, "GRA");
}
[[gnu::always_inline]] inline uint64_t Sem_Read_RB(IOPDesc* record, int reg) {
  return Sem_Read_GPR(record, reg, &record->src_rb, IOP_SRC_RB, "GRB");
}
[[gnu::always_inline]] inline uint64_t Sem_Read_RS(IOPDesc* record, int reg) {
  return Sem_Read_GPR(record, reg, &record->src_rs, IOP_SRC_RS, "GRS");
}
[[gnu::always_inline]] inline void Sem_Write_RA(IOPDesc* record, int reg, uint64_t value) {
  Sem_Write_GPR(record, reg, value, &record->dst_ra);
}
[[gnu::always_inline]] inline void Sem_Write_RT(IOPDesc* record, int reg, uint64_t value) {
  Sem_Write_GPR(record, reg, value, &record->dst_rt);
}
// Writes CR field `field` (0..7, field 0 the most significant four bits)
// from the low four bits of value.
[[gnu::always_inline]] inline void Sem_Write_CR(IOPDesc* record, int field, uint32_t value) {
  if (__builtin_expect(!record->rename_slots && DebugFlag_Level[DEBUG_GPR] <= 0, 1)) {
    const unsigned shift = 4u * static_cast<unsigned>(7 - (field & 7));
    Reg32& cr = record->thread->CR;
    cr.value = (cr.value & ~(0xFu << shift)) | ((value & 0xFu) << shift);
    return;
  }
  Sem_Write_CR_Full(record, field, value);
}

// The scratch registers 32 and 33 of the cycle-level core's cracked
// sequences (reg 32 or 33). A renamed record reads its slot and writes its
// rename slot like a GPR; otherwise the thread's own scratch register. Never
// a GPR of the thread.
uint64_t Sem_Read_Scratch(IOPDesc* record, int reg, const uint64_t* slot, uint32_t valid_bit, const char* slot_name);
void Sem_Write_Scratch(IOPDesc* record, int reg, uint64_t value, IOPRenameDest* slot);

// Register access from outside instruction semantics: always the thread's
// GPR; warns "Cyclesim doesn't allow %s-%d" on a renamed record.
uint64_t GET_GPR(IOPDesc* record, int reg);
void SET_GPR(IOPDesc* record, int reg, uint64_t value);

// ---------------------------------------------------------------------------
// Completion and accounting.

// The thread's MSR, with its "MSR -> %s" trace and read triggers (when a
// record is given).
[[gnu::always_inline]] inline uint64_t Sem_Read_MSR(ThreadState* thread, IOPDesc* record) {
  return Read_MSR(thread, record);
}

// The completion step: PC := PC + pc_step (cut to 32 bits in 32-bit mode
// unless PC_STICKY), nothing while replaying. Inline without the GPR trace
// (the MSR read keeps its own rule); the traced form is Sem_Advance_PC_Full.
[[gnu::noinline, gnu::cold]] void Sem_Advance_PC_Full(IOPDesc* record);
[[gnu::always_inline]] inline void Sem_Advance_PC(IOPDesc* record) {
  if (__builtin_expect(record->replay, 0)) return;
  if (__builtin_expect(DebugFlag_Level[DEBUG_GPR] > 0, 0)) {
    Sem_Advance_PC_Full(record);
    return;
  }
  ThreadState* t = record->thread;
  uint64_t next = t->PC.value + record->pc_step;
  if (__builtin_expect(!t->MSR.trigger, 1)) {
    // The MSR read is a plain load then, so the mode can go first and the
    // option is looked at only in 32-bit mode.
    if (!(t->MSR.value & MSR_SF) && !(t->processor && t->processor->options[PROC_OPT_PC_STICKY] != 0))
      next &= 0xFFFFFFFFull;
  } else if (!(t->processor && t->processor->options[PROC_OPT_PC_STICKY] != 0) &&
             !(Read_MSR(t, record) & MSR_SF)) {
    next &= 0xFFFFFFFFull;
  }
  t->next_pc = next;
  t->PC.valid = 1;
  t->PC.value = next & Reg64_Mask(&t->PC);
  t->last_written_pc = t->PC.value;
}

// Accounting kinds of PPCStats_Count_Instruction.
enum PPCStats_Kind : int {
  PS_DLOAD = 0,
  PS_DSTORE = 1,
  PS_ALIGNMENT_INTERRUPT = 2,
  PS_ALU = 3,
  PS_ILOAD = 4,
  PS_UBRANCH = 5,
  PS_TBRANCH = 6,
  PS_FBRANCH = 7,
  PS_PBRANCH = 8,
  PS_MBRANCH = 9,
  PS_CRLOP = 10,
  PS_SPR_MOVE = 11,
  PS_PRIV = 12,
  PS_FLOP = 19,
  PS_FMAS = 20,
  PS_FMAS_SINGLE = 21,
  PS_FP_LOAD = 22,
  PS_FP_STORE = 23,
  PS_FDIV = 24,
  PS_FDIV_SINGLE = 25,
  PS_FP_FRES = 26,
  PS_FRSQRTE = 27,
  PS_FRSQRTE_SINGLE = 28,
  PS_FRSP = 29,
  PS_FCONV = 30,
  PS_FSQRT = 31,
  PS_FSQRT_SINGLE = 32,
  PS_FEXPTE_SINGLE = 33,
  PS_FLOGE_SINGLE = 34,
  PS_FP_SINGLE = 35,
  PS_FMOV = 36,
  PS_FMR = 37,
  PS_VMX32 = 38,
  PS_VMX32_FLOAT = 39,
  PS_VMX32_FMAS = 40,
  PS_VMX32_LOAD = 41,
  PS_VMX32_STORE = 42,
  PS_VMX_FAKE_2DP_OPS = 43,
  PS_VMX_FAKE_2DP_FMAS = 44,
  PS_VMX_FAKE_4DP_OPS = 45,
  PS_VMX_FAKE_4DP_FMAS = 46,
};
// The counters of each kind (slots of the PPCStats record; -1 ends a row).
// Rows with a `misaligned` slot add it when the access is misaligned. A kind
// whose first slot is -1 is not a kind.
struct PPCStats_KindSlots {
  int8_t slot[3];
  int8_t misaligned;
};
inline constexpr PPCStats_KindSlots PPCStats_Kind_Slots[47] = {
    {{PPCSTAT_DATA_LOADS, -1, -1}, PPCSTAT_MISALIGNED_LOADS},                 // 0 PS_DLOAD
    {{PPCSTAT_DATA_STORES, -1, -1}, PPCSTAT_MISALIGNED_STORES},               // 1 PS_DSTORE
    {{9, -1, -1}, -1},                                                        // 2 PS_ALIGNMENT_INTERRUPT
    {{PPCSTAT_ALU_OPS, -1, -1}, -1},                                          // 3 PS_ALU
    {{4, -1, -1}, -1},                                                        // 4 PS_ILOAD
    {{PPCSTAT_TAKEN_BRANCHES, PPCSTAT_UNCONDITIONAL_BRANCHES, -1}, -1},       // 5 PS_UBRANCH
    {{PPCSTAT_TAKEN_BRANCHES, PPCSTAT_CONDITIONAL_BRANCHES, -1}, -1},         // 6 PS_TBRANCH
    {{PPCSTAT_FALL_THROUGH_BRANCHES, PPCSTAT_CONDITIONAL_BRANCHES, -1}, -1},  // 7 PS_FBRANCH
    {{27, -1, -1}, -1},                                                       // 8 PS_PBRANCH
    {{28, 27, -1}, -1},                                                       // 9 PS_MBRANCH
    {{PPCSTAT_CR_LOGICAL_OPS, -1, -1}, -1},                                   // 10 PS_CRLOP
    {{PPCSTAT_SPR_MOVES, -1, -1}, -1},                                        // 11 PS_SPR_MOVE
    {{PPCSTAT_KERNEL_OPS, -1, -1}, -1},                                       // 12 PS_PRIV
    {{-1, -1, -1}, -1},                                                       // 13
    {{-1, -1, -1}, -1},                                                       // 14
    {{-1, -1, -1}, -1},                                                       // 15
    {{-1, -1, -1}, -1},                                                       // 16
    {{-1, -1, -1}, -1},                                                       // 17
    {{-1, -1, -1}, -1},                                                       // 18
    {{PPCSTAT_FP_OPS, -1, -1}, -1},                                           // 19 PS_FLOP
    {{PPCSTAT_FP_FMA, -1, -1}, -1},                                           // 20 PS_FMAS
    {{19, PPCSTAT_FP_FMA, -1}, -1},                                           // 21 PS_FMAS_SINGLE
    {{PPCSTAT_FP_LOADS, -1, -1}, -1},                                         // 22 PS_FP_LOAD
    {{PPCSTAT_FP_STORES, -1, -1}, -1},                                        // 23 PS_FP_STORE
    {{15, PPCSTAT_FP_OPS, -1}, -1},                                           // 24 PS_FDIV
    {{PPCSTAT_FP_OPS, 15, 19}, -1},                                           // 25 PS_FDIV_SINGLE
    {{PPCSTAT_FP_OPS, 19, 22}, -1},                                           // 26 PS_FP_FRES
    {{22, PPCSTAT_FP_OPS, -1}, -1},                                           // 27 PS_FRSQRTE
    {{22, PPCSTAT_FP_OPS, -1}, -1},                                           // 28 PS_FRSQRTE_SINGLE
    {{16, PPCSTAT_FP_OPS, -1}, -1},                                           // 29 PS_FRSP
    {{17, PPCSTAT_FP_OPS, -1}, -1},                                           // 30 PS_FCONV
    {{18, PPCSTAT_FP_OPS, -1}, -1},                                           // 31 PS_FSQRT
    {{18, PPCSTAT_FP_OPS, 19}, -1},                                           // 32 PS_FSQRT_SINGLE
    {{19, PPCSTAT_FP_OPS, -1}, -1},                                           // 33 PS_FEXPTE_SINGLE
    {{19, PPCSTAT_FP_OPS, -1}, -1},                                           // 34 PS_FLOGE_SINGLE
    {{19, PPCSTAT_FP_OPS, -1}, -1},                                           // 35 PS_FP_SINGLE
    {{20, PPCSTAT_FP_OPS, -1}, -1},                                           // 36 PS_FMOV
    {{20, PPCSTAT_FP_OPS, 21}, -1},                                           // 37 PS_FMR
    {{PPCSTAT_VMX32_OPS, -1, -1}, -1},                                        // 38 PS_VMX32
    {{PPCSTAT_VMX32_FP_OPS, -1, -1}, -1},                                     // 39 PS_VMX32_FLOAT
    {{PPCSTAT_VMX32_FP_FMA, -1, -1}, -1},                                     // 40 PS_VMX32_FMAS
    {{PPCSTAT_VMX32_LOADS, -1, -1}, PPCSTAT_MISALIGNED_LOADS},                // 41 PS_VMX32_LOAD
    {{PPCSTAT_VMX32_STORES, -1, -1}, PPCSTAT_MISALIGNED_STORES},              // 42 PS_VMX32_STORE
    {{PPCSTAT_VMX_FAKE_2DP_OPS, -1, -1}, -1},                                 // 43 PS_VMX_FAKE_2DP_OPS
    {{PPCSTAT_VMX_FAKE_2DP_FMA, -1, -1}, -1},                                 // 44 PS_VMX_FAKE_2DP_FMAS
    {{PPCSTAT_VMX_FAKE_4DP_OPS, -1, -1}, -1},                                 // 45 PS_VMX_FAKE_4DP_OPS
    {{PPCSTAT_VMX_FAKE_4DP_FMA, -1, -1}, -1},                                 // 46 PS_VMX_FAKE_4DP_FMAS
};

// Counts one instruction of the kind in the thread's PPCStats (nothing while
// replaying); an access is misaligned when ((count - 1) & data_address) != 0.
// Kinds 13..18 and above 46: "ppc_stat: Unknown action %d", nothing counted.
// Inline for a kind without the PPC_STATS trace (the kind is a constant at
// most call sites, so this folds to the counter increments); the unknown
// kinds and the trace go to PPCStats_Count_Instruction_Full.
[[gnu::noinline, gnu::cold]] void PPCStats_Count_Instruction_Full(IOPDesc* record, int kind, int count,
                                                                  uint64_t instruction_address,
                                                                  uint64_t data_address);
[[gnu::always_inline]] inline void PPCStats_Count_Instruction(IOPDesc* record, int kind, int count,
                                                              uint64_t instruction_address, uint64_t data_address) {
  if (__builtin_expect(record->replay, 0)) return;
  if (__builtin_expect(static_cast<unsigned>(kind) > 46 || PPCStats_Kind_Slots[kind].slot[0] < 0 ||
                           DebugFlag_Level[DEBUG_PPC_STATS] > 0,
                       0)) {
    PPCStats_Count_Instruction_Full(record, kind, count, instruction_address, data_address);
    return;
  }
  ThreadState* t = record->thread;
  PPCStats* stats = t ? t->stats : nullptr;
  if (!stats) return;
  // Written out (no loop over the row) so that a constant kind folds.
  const PPCStats_KindSlots& k = PPCStats_Kind_Slots[kind];
  ++stats->slot[k.slot[0]];
  if (k.slot[1] >= 0) ++stats->slot[k.slot[1]];
  if (k.slot[2] >= 0) ++stats->slot[k.slot[2]];
  if (k.misaligned >= 0 && ((static_cast<uint64_t>(count) - 1) & data_address) != 0) ++stats->slot[k.misaligned];
}

// ---------------------------------------------------------------------------
// The quiet case of a whole routine.
//
// The accessors above each test their own conditions, and after every store
// the compiler must test them again. A routine that tests IOPDesc_Quiet once
// may instead use the Quiet_* forms for all its register accesses, its count
// and its PC step: under it each full form would only move the value.

// A record that is not replayed and has no rename slots, whose thread's
// register accesses nothing watches (its watch word: no GPR, ISIG or
// PPC_STATS trace and no register trigger enabled anywhere, so that a
// register's trigger record, if any, has nothing to fire). `levels` is
// further trace levels ORed together that the caller's quiet case skips. A
// level is tested for zero, so one OR stands for all; a negative level
// takes the full forms, which are right for every level.
[[gnu::always_inline]] inline bool IOPDesc_Quiet(const IOPDesc* record, int levels = 0) {
  return !record->replay && !record->rename_slots && levels == 0 &&
         (record->thread->watch & WATCH_OF_REGISTER_ACCESS) == 0;
}

// GPR reg (0..31) of the record's thread.
[[gnu::always_inline]] inline uint64_t& Quiet_GPR(IOPDesc* record, unsigned reg) {
  return record->thread->GPR[reg & 31].value;
}

// 32-bit mode without PC_STICKY: flow targets and the PC are cut to 32 bits.
[[gnu::always_inline]] inline bool Quiet_Cut_PC(const ThreadState* t, uint64_t msr) {
  return !(msr & MSR_SF) && !(t->processor && t->processor->options[PROC_OPT_PC_STICKY] != 0);
}

// The PC write of the completion step and of a taken branch.
[[gnu::always_inline]] inline void Quiet_Write_PC(ThreadState* t, uint64_t next) {
  if (Quiet_Cut_PC(t, t->MSR.value)) next &= 0xFFFFFFFFull;
  t->next_pc = next;
  t->PC.valid = 1;
  t->PC.value = next & Reg64_Mask(&t->PC);
  t->last_written_pc = t->PC.value;
}

// A 64-bit slot's write (LR, CTR): the implemented bits, valid.
[[gnu::always_inline]] inline void Quiet_Write_Reg64(Reg64* slot, uint64_t value) {
  slot->value = value & Reg64_Mask(slot);
  slot->valid = 1;
}

// The count of one instruction of a kind (a constant that is a kind, count
// 1, so never misaligned).
template <int kind>
[[gnu::always_inline]] inline void Quiet_Count(ThreadState* t) {
  constexpr PPCStats_KindSlots k = PPCStats_Kind_Slots[kind];
  static_assert(k.slot[0] >= 0, "not a kind");
  PPCStats* stats = t->stats;
  if (!stats) return;
  ++stats->slot[k.slot[0]];
  if constexpr (k.slot[1] >= 0) ++stats->slot[k.slot[1]];
  if constexpr (k.slot[2] >= 0) ++stats->slot[k.slot[2]];
}

// The end of a counted routine: the count, then PC := PC + pc_step.
template <int kind>
[[gnu::always_inline]] inline int Quiet_Complete(IOPDesc* record) {
  ThreadState* t = record->thread;
  const uint64_t next = t->PC.value + record->pc_step;
  Quiet_Count<kind>(t);
  Quiet_Write_PC(t, next);
  return 1;
}

// ---------------------------------------------------------------------------
// Reports, events and triggers.

// Warns "Invalid Form of %s: %s". With INVALID_FORMS_ARE_ILLEGAL off returns
// 0 (the caller executes the instruction anyway); with it on schedules the
// illegal-instruction interrupt and returns 1 (the caller returns 0).
int Invalid_Form(IOPDesc* record, const char* reason);
// Warns "NULL semantics stub", advances the PC and returns 1.
int Sem_Null_Stub(IOPDesc* record);

// The next free event record, or none.
emit_data* Emit_Next_Record();
// Fills the header of an event record for the thread.
void Emit_Record_Header(emit_data* record, int tag, ThreadState* thread);
// A tag-22 record with the address and the second value as its payload.
void Emit_Address_Record(ThreadState* thread, uint64_t address, uint64_t second);

// Calls the Tcl procedure bound to the trigger event with the formatted
// arguments; nothing when none is bound.
void Trigger_Fire_Event(const char* event, const char* format, ...) __attribute__((format(printf, 2, 3)));
