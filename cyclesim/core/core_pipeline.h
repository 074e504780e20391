// The routines the pipeline's stages call in one another: fetch, decode,
// dispatch, renaming, issue and execution, the load/store unit, translation
// misses, completion, commit and flush. Each section belongs to the stage
// that defines its routines; a stage's own helpers stay in its source file.
#pragma once

#include <cstdint>

#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_units.h"

struct IOPDesc;
struct MemAccess;
struct TlbManager;

// ---------------------------------------------------------------------------
// Instruction fetch (core_fetch_stage.cpp).

// Body of a fetch unit's "IFU" job; never returns.
void VORBEL_ADVANCE(void* unit);
// The words of a fetch access into `words`: 1 when they are there (or need
// not be), 0 on an instruction-cache miss.
int CycleCore_fetch_words(CycleThreadState* thread, MemAccess* access, uint32_t* words);
// The trace-driven word fetch: 1 when words were taken from the ring.
int CycleCore_vorbel_fetch_words(CycleThreadState* thread, MemAccess* access, uint32_t* words);
// Translation of a trace-driven fetch: 0, or 5 when the ERAT misses.
int CycleCore_vorbel_translate(CycleThreadState* thread, IOPDesc* descriptor);
// 0 first-level hit, 1 table hit, -1 miss; the target on a hit.
int CycleCore_btac_lookup(CycleThreadState* thread, uint64_t previous, uint64_t address, uint64_t* target);
int CycleCore_btac_lookup_l1(CycleThreadState* thread, uint64_t address, uint64_t* target);
// A new fetch descriptor whose translation reports into `scratch`.
IOPDesc* CycleCore_new_fetch_iop(CycleThreadState* thread, CoreIOP* scratch);
// Next PC and data access of a new operation from the trace ring.
void CycleCore_vorbel_iop_operands(CycleThreadState* thread, CoreIOP* op);
// The access length of a vector load or store left or right.
int CycleCore_vmx_edge_length(CoreIOP* op);
// Fetch and decode restart at the thread's architected program counter
// (entering the CYCLE mode, or after a command changed the PC).
void CycleThread_front_restart(CycleThreadState* thread);

// ---------------------------------------------------------------------------
// Decode and the front end (core_decode.cpp).

// Body of a fetch unit's "IDU" job; never returns.
void IDU_run(void* unit);
// Where a decode window that starts at word `start` of an entry ends: start
// + width rounded down to a multiple of the alignment (in words).
uint32_t IDU_window_end(uint32_t start, uint32_t width, uint32_t align);
// One decode cycle of `count` instructions from entry E (N: the next one).
void IDU_decode(CycleThreadState* thread, IFBEntry* entry, IFBEntry* next, int count);
// A new operation of the decoded instruction with the position code.
CoreIOP* IOP_create(CycleThreadState* thread, uint32_t word, DecodedInst* decoded, int16_t position_code);
// Microcode: the slots filled from `slot` (0 when a flush called it off).
int IPipeline_udecode(CycleThreadState* thread, DecodedInst* decoded, int slot);
int IDU_udecode_common(CycleThreadState* thread, DecodedInst* decoded, int slot, int count);
int IDU_udecode_fake(CycleThreadState* thread, DecodedInst* decoded, int slot);
// Hands `count` slots to a dispatch queue; 0 when a flush called it off.
int IDU_dispatch(CycleThreadState* thread, CoreIOP** slots, int count, uint32_t flags, CycleCoreConfig* config);
// Retires the buffer's head entry.
void IFB_retire(CycleThreadState* thread, IFBEntry* entry);
// Body of a fetch unit's "ifu_icache" job; never returns.
void IFU_icache_run(void* info);
// Store-hit-load hint: 0 none, else the entry's value + 1.
int SHL_lookup(CycleThreadState* thread, uint64_t pc);
void BTAC_train(CycleThreadState* thread, int kind, uint64_t pc, uint64_t target, int insert);
// The cycle-core record of an operation, and its return to the pool.
CoreIOP* CoreIOP_of(IOPDesc* record);
void CoreIOP_release(CoreIOP* op);

// ---------------------------------------------------------------------------
// Dispatch (core_dispatch.cpp) and register renaming (core_regs_sb.cpp).

// ---------------------------------------------------------------------------
// Issue queues, select and execute (core_issue.cpp, core_execute.cpp).

// ---------------------------------------------------------------------------
// The load/store unit (core_lsu.cpp).

// Store-hit-load table update after a cache-inhibited fetch.
void SHL_notify(CycleThreadState* thread, uint64_t address);

// ---------------------------------------------------------------------------
// Translation misses (core_xlate_miss.cpp).

// 1 when an instruction ERAT miss of the descriptor was queued.
int TlbManager_request_ierat(TlbManager* manager, IOPDesc* descriptor, int zero);

// ---------------------------------------------------------------------------
// Completion, commit and flush (core_commit.cpp, core_flush.cpp).

void IOP_free(CoreIOP* op);
// The fetch side of a front-end flush: the thread's fetch buffer, its
// undecoded branch-queue entries, waiting decode steps and pending slots.
void CycleCore_flush_fetch_side(CycleThreadState* thread);
