// The runtime of generated code: the trampoline page with the entry and
// exit sequences and the address lookups, the frame call, the recovery of
// faulting accesses through the kernel's SIGSEGV hook, and the registry of
// host code regions that the hook accepts faults in.
//
// A frame call is a System V call entry(thread, slot code, count, data
// table, bias) that returns the remaining budget plus one less what ran:
// the entry saves the callee-saved registers, loads the register roles of
// translate_insn.h, records the table the data lookups walk from
// (jit.data_walk), its stack pointer and exit path in the thread, and
// calls the slot. Every exit of generated code reaches the exit
// path with the reason in eax: a `ret` at call depth 0, the immediate-exit
// routine, or the fault handler, which resets the stack pointer.
//
// Chaining: code that leaves its page puts the target in r12, loads exit
// fetch into eax and jumps to the chain routine the thread's run names. The
// routine walks the fetch map (with the fetch side's address mask and
// offset) to the target page's frame and its xframe of the mode, and jumps
// to the target slot with r13 on the page; the return address on the stack
// stays the exit path. A page without a frame or code, a frame with the
// no-translation mark, or code built for other instruction costs returns to
// the exit path with exit fetch (a missing link is tested, not faulted on).
//
// Lookups take the effective address in rsi and return the host address in
// rsi; they use rcx and rdx. The keyed lookups walk the map for the key
// of the address (the fetch side's mask and offset applied, as the maps
// key every page they add) and give the same host byte. The load and store lookups that a run names
// as its routines also put the page into the thread's lookup cache, which
// generated code reads before it calls them (an entry's key is the page's
// address in the frame's width; in 64-bit mode it holds the host page less
// the key, in 32-bit mode the host page) (the cache is emptied at each
// entry and in each callout, so it never outlives the maps it copies). A
// missing link (the map lacks the page, or stores into it must leave
// because it holds translated code) goes on to the immediate exit of the
// access's kind: the run ends with exit read or write as a fault would end
// it, without the host fault and its signal frame. A fault in generated
// code (any access that still reaches the inaccessible bias region) ends
// the run the same way through the SIGSEGV hook.
#pragma once

#include <signal.h>

#include <cstdint>

#include "common/utils/watch.h"

struct ThreadState;

// The trampoline table.
enum JitTrampolineEntry : int {
  JIT_STORE64 = 0,
  JIT_STORE32 = 1,
  JIT_IMMEDIATE_EXIT = 2,   // the store routine that leaves with exit write
  JIT_IMMEDIATE_EXIT2 = 3,  // the load routine that leaves with exit read
  JIT_LOAD64 = 4,
  JIT_LOAD32 = 5,
  JIT_ENTRY64 = 6,
  JIT_ENTRY32 = 7,
  JIT_EXIT32 = 8,
  JIT_EXIT64 = 9,
  JIT_CHAIN64 = 10,  // the jump to the slot of the address in r12, 64-bit-mode pages
  JIT_CHAIN32 = 11,  // the same for 32-bit-mode pages
  // The lookups of a run whose maps key pages by the effective address
  // through the fetch side's mask and offset (real mode: the top bits
  // dropped, the real-mode offset added), as the maps add them.
  JIT_LOAD64_KEYED = 12,
  JIT_LOAD32_KEYED = 13,
  JIT_STORE64_KEYED = 14,
  JIT_STORE32_KEYED = 15,
  JIT_TRAMPOLINE_ENTRIES = 16,
};

// Builds the trampoline page once ("JIT trampoline"), writable while it is
// emitted and then read and execute only. With flag 0 the 64-bit entries
// and lookups are the 32-bit ones. Returns 0 when the page cannot be made
// executable (nothing then runs as host code).
int jit_trampoline_new(int flag);
// Entry n of the table (0 before the page exists).
uint64_t jit_trampoline(int entry);

// Calls generated code: the entry of the frame's mode with the slot's code.
// Returns the remaining budget (see above).
uint32_t turbo_frame_call(ThreadState* thread, uint64_t entry, uint64_t slot_code, uint32_t count,
                          uint64_t data_table, const char* bias);

// The kernel's SIGSEGV hook while a frame call runs: 1 (handled) for a
// fault of generated code on the bias region, the context then resumed at
// the thread's exit path; 0 for any other.
int jit_handler(int signal, siginfo_t* info, void* context);
// The faults jit_handler has taken (for tests and reports).
uint64_t jit_faults_taken();
// The GPR cache's registers (jitx::GPR_CACHE_REGS, in that order) as
// translated code left them at its last exit (the exit path keeps them): the GPR cache's pending values of a slot that left
// through a fault or a lookup that leaves at once.
const uint64_t* jit_exit_spills();

// The callouts of generated code (jit_callout.cpp), System V calls made by
// emit_callout with the thread first and the remaining budget register
// last; the guest PC of the next instruction is in the thread's translator
// PC during the call and is reloaded from it afterwards.
// lwarx, ldarx: the reservation on the real address of `ea`, whose host
// address the load lookup gave; returns that address, or none when the
// instruction is the slow path's (nothing changed then).
char* jit_reserve(ThreadState* thread, char* host, uint64_t ea, uint64_t budget);
// stwcx., stdcx.: CR0 := EQ when the thread held the reservation on the
// granule of `ea`, plus XER[SO]; the reservation dropped either way.
// Returns the host address to store to (a scratch doubleword when the
// store fails), or none when the instruction is the slow path's.
char* jit_store_conditional(ThreadState* thread, char* host, uint64_t ea, uint64_t budget);
// The MSR change of rfid (from SRR1, the PC from SRR0) and of mtmsrd
// (`value` with its L field): 0 refused (nothing changed), 1 done, the
// thread's translator PC then naming where the run goes on (a pending
// exception taken after the change included).
int jit_rfid(ThreadState* thread, uint64_t budget);
int jit_mtmsrd(ThreadState* thread, uint64_t value, uint64_t l, uint64_t budget);
int jit_change_msr(ThreadState* thread, uint64_t old_msr, uint64_t new_msr, uint64_t budget, int pc_flag);

// Untranslated instructions run in place (jit_interpret.cpp). The kind of
// an instruction record a slot may carry out in place through its semantic
// routine (0: none; the slot leaves with exit unknown).
struct InstrInfo;
uint32_t jit_in_place_kind(const InstrInfo* info);
// The instruction `word` (the low word of `operands`; bits 32..47 its
// crack number, bits 48..63 its jit_in_place_kind, as it was translated)
// at the translator PC less 4 (at `real_address`), through the semantic
// routine of `info`, its record in the processor's instruction table as the
// slot was built: 0 when it was
// done (counted as an unknown exit, the PC then on the next instruction);
// else the exit with which it leaves for the slow path, nothing changed
// (unknown; read or write when the data map lacks the page of its access),
// its crack number left for the statistics of the exit.
uint32_t jit_interpret(ThreadState* thread, uint64_t operands, uint64_t real_address, const InstrInfo* info,
                       uint64_t budget);
// The function of jit_interpret's signature that runs instructions of the
// kind (jit_in_place_kind) in place, without the tests the kind makes
// needless: what a slot of that kind calls. 0 for a kind that runs nothing.
uint64_t jit_in_place_runner(uint32_t kind);
// The watchers an in-place run leaves alone: the translator's own interest
// in stores (a store in place reaches only a page without translations)
// and the PC triggers (the slots they may fire on leave before they run).
constexpr uint32_t JIT_IN_PLACE_UNWATCHED = WATCH_TRANSLATOR | WATCH_PC_TRIGGER | WATCH_REAL_PC_TRIGGER;

// The plain vector road (jit_interpret.cpp). On entry to a run of the
// thread: the plain table (*jit_vector_plain_gate()), the instruction table
// whose vector slots may take their plain steps in the run, becomes its
// processor's while nothing a command changes asks for the routines' other
// steps, else 0.
void jit_vector_plain_enter(const ThreadState* thread);
const uint64_t* jit_vector_plain_gate();
// Where the count of active reservations in the memory map of the run's
// thread is (a word that holds 1 when the thread has no map), as found on
// entry to the run: the plain quadword stores test it.
int32_t* const* jit_vector_plain_reservations();
// The function (thread, operands as jit_interpret's, record) a slot of the
// kind calls on that road: 0 when it was done (the PC left to the slot),
// else nothing changed and the in-place run decides. A computed form's
// only sets vT, which the slot then counts; a quadword load's or store's
// counts what it did. 0 for a kind without one.
uint64_t jit_vector_plain_runner(uint32_t kind);
// How a slot of the kind computes on that road: through its plain runner,
// or in host code on the thread's vector registers (word-wise and bitwise
// forms, whose result does not depend on the order of the elements in the
// register's two halves).
enum JitVectorInline : uint32_t {
  JIT_VECTOR_CALL,
  JIT_VECTOR_AND,
  JIT_VECTOR_OR,
  JIT_VECTOR_XOR,
  JIT_VECTOR_ADD_WORDS,
  JIT_VECTOR_LOAD_QUADWORD,   // lvx, lvxl: the page from the run's lookup cache
  JIT_VECTOR_STORE_QUADWORD,  // stvx, stvxl: the same, while no reservation is active
};
uint32_t jit_vector_inline_form(uint32_t kind);

// The plain road of the byte-reversed loads and stores (jit_interpret.cpp).
// On entry to a run of the thread: the plain gate of lhbrx, lwbrx, sthbrx
// and stwbrx (the thread's jit.reversed_gate[store][0]) becomes the number
// of its processor's instruction table (jit_reversed_table_number) while
// the storage layer's plain road would serve their accesses in the whole
// run (LS_Plain_Road_State, with nothing tracing, counting apart or
// forcing alignment), else 0; that of ldbrx and stdbrx ([store][1]) the
// same while they reverse their bytes. The loads' gates are open only
// while no GPR has a trigger record (which a command sets), so that their
// slots need not test rT's; the stores' only while no reservation is
// active in the map, and jit_reversed_stores_shut shuts them when the run
// makes one, so that their slots need not test the map's. All are shut
// while the thread's watch word has a bit an in-place run does not leave
// alone (JIT_IN_PLACE_UNWATCHED), and by an in-place run that brings one,
// so that their slots need not test the word.
void jit_reversed_plain_enter(ThreadState* thread);
void jit_reversed_stores_shut(ThreadState* thread);
// The table's number, never 0: the same for the same table.
uint32_t jit_reversed_table_number(const InstrInfo* table);
// The access's length (2, 4 or 8) of a byte-reversed kind, *store set for
// the stores; 0 for any other kind.
uint32_t jit_reversed_length(uint32_t kind, bool* store);
// The function (thread, operands, record) a slot of a byte-reversed kind
// calls on that road when the run's lookup cache lacks the access's page
// or the access is not aligned to its length: 0 when it was done and counted (the PC left
// to the slot), else nothing changed and the in-place run decides. 0 for
// any other kind.
uint64_t jit_reversed_plain_runner(uint32_t kind);

// Host code regions in which faults are ours (the trampoline and each
// xframe's code buffer).
void jit_code_region_add(uint64_t start, uint64_t size);
void jit_code_region_remove(uint64_t start);
bool jit_in_code(uint64_t address);

// Byte displacements of the translator's thread fields from the thread
// register, each checked against the signed 32-bit displacement of the
// encoding.
int32_t jit_field_pc();
int32_t jit_field_page();
int32_t jit_field_recovery();
int32_t jit_field_stack();
int32_t jit_field_exit_site();
int32_t jit_field_careful_wanted();
int32_t jit_field_epoch();
int32_t jit_field_run_host();
int32_t jit_field_reason();
int32_t jit_field_load_routine();
int32_t jit_field_store_routine();
int32_t jit_field_chain_routine();
int32_t jit_field_extra_cycles();
// The cycles beyond one of a multi-cycle instruction just run: the slot
// after it clears them as its instruction starts, so a run that leaves
// before it knows what the last instruction cost.
int32_t jit_field_last_extra();
// The first entry of the run's lookup cache of loads (0) or stores (1):
// 16 entries of 16 bytes (key, host), picked by bits 12..15 of the
// address, then as many of the second way, JIT_LOOKUP_SECOND bytes on. A
// fill puts its page into the first way and what was there into the
// second, so that two pages of one entry that a loop takes in turn (an
// array's page and a table's) both stay. Cache 2 (JIT_LOOKUP_BOTH, one
// way) holds pages both others held when a run of loads and stores found
// them there, with the stores' host.
int32_t jit_field_lookup_cache(int side);
constexpr int JIT_LOOKUP_BOTH = 2;
constexpr int32_t JIT_LOOKUP_SECOND = 16 * 16;

// Empties the thread's lookup cache: at every entry, and in every callout
// (a callout may change the maps a run reads). It also gives the thread a
// new epoch of word checks (from a count shared by every thread): guest
// memory may have changed since any block was last checked.
void jit_lookup_cache_clear(ThreadState* thread);
