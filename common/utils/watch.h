// The watch word: one word per thread that says who watches what the
// thread does. The fast paths of the instruction loop (the quiet runs) and
// the short roads of the register, storage and real-address accesses
// leave out steps that only a watcher would notice; each of them loads the
// thread's word once and takes its full path when a bit it must not skip
// is set.
//
// Anything that needs to see a fetch, a register access or a storage access
// says so with Watch_Interest, and only there: on when it starts watching,
// off when it stops. A count is kept per bit and scope, so watchers of one
// kind come and go independently. A new kind of watcher takes a new
// bit; every fast path leaves out only the bits it names below as not its
// concern, so a new bit sends all of them the full way until someone says
// otherwise.
#pragma once

#include <cstdint>

// The watchers, one bit each.
enum : uint32_t {
  WATCH_INSTRUCTION_TRACE = 1u << 0,    // fetch and instruction trace lines (FETCH_INSTRUCTION, INSTRUCTION)
  WATCH_SIGNATURE = 1u << 1,            // the instruction signature and its register log (ISIG)
  WATCH_REGISTER_TRACE = 1u << 2,       // register access lines (GPR)
  WATCH_STATISTICS_TRACE = 1u << 3,     // statistics count lines (PPC_STATS)
  WATCH_STORAGE_TRACE = 1u << 4,        // storage access lines (EA_MEMTRACE, XLATE, MEMREF_CALLS, MEM_REFS,
                                        // LITTLE_ENDIAN)
  WATCH_MEMREF_TRACE = 1u << 5,         // the memory-reference trace channel and its consumers
  WATCH_WRITE_LOG = 1u << 6,            // the memory write log
  WATCH_PC_TRIGGER = 1u << 7,           // address triggers on the PC
  WATCH_REAL_PC_TRIGGER = 1u << 8,      // address triggers on the real address of the fetch
  WATCH_MEMORY_TRIGGER = 1u << 9,       // enabled memory triggers
  WATCH_REGISTER_TRIGGER = 1u << 10,    // enabled register triggers
  WATCH_INSTRUCTION_PROFILE = 1u << 11, // the instruction profile (fetches and data references)
  WATCH_INSTRUCTION_COUNTS = 1u << 12,  // the instruction-mix and per-address instruction counts
  WATCH_LISTENERS = 1u << 13,           // plug-in listeners before execution and at commit
  WATCH_DEBUGGER = 1u << 14,            // the remote debugger agent (breakpoints, single steps, polls)
  WATCH_EVENT_STREAM = 1u << 15,        // records of the event stream
  WATCH_ADDRESS_ECHO = 1u << 16,        // the data address echo of the access commands
  WATCH_TRANSLATOR = 1u << 17,          // the translator, which drops translations a store overwrites
  WATCH_DECODER = 1u << 18,             // a decoder other than the instruction table's own takes the words
  WATCH_CYCLE_RATE = 1u << 19,          // a set rate of cycles per instruction (the cpi setting)
  WATCH_PERFORMANCE_MONITOR = 1u << 20, // the chip's performance monitor counts completed instructions
  WATCH_INTERRUPT_CONTROLLER = 1u << 21,  // the chip's interrupt controller may hold an interrupt for the thread
  WATCH_EVENT_INSTRUCTIONS = 1u << 22,  // the event stream's Instructions records alone (one per instruction)
};

// The word of a thread that no registry keeps (one made by hand): every
// fast path takes its full path.
constexpr uint32_t WATCH_EVERYTHING = ~0u;

// Watchers that look at an instruction only as a whole (its fetch, decode
// and completion): its routine's register and storage accesses need not
// tell them.
constexpr uint32_t WATCH_INSTRUCTIONS_ONLY = WATCH_INSTRUCTION_TRACE | WATCH_MEMREF_TRACE | WATCH_PC_TRIGGER |
                                             WATCH_REAL_PC_TRIGGER | WATCH_INSTRUCTION_COUNTS | WATCH_LISTENERS |
                                             WATCH_DEBUGGER | WATCH_DECODER | WATCH_CYCLE_RATE |
                                             WATCH_PERFORMANCE_MONITOR | WATCH_INTERRUPT_CONTROLLER |
                                             WATCH_EVENT_INSTRUCTIONS;
// Watchers of register accesses only.
constexpr uint32_t WATCH_REGISTERS_ONLY =
    WATCH_SIGNATURE | WATCH_REGISTER_TRACE | WATCH_STATISTICS_TRACE | WATCH_REGISTER_TRIGGER;
// Watchers of stores only.
constexpr uint32_t WATCH_STORES_ONLY = WATCH_WRITE_LOG | WATCH_TRANSLATOR;
// Watchers of storage accesses only.
constexpr uint32_t WATCH_STORAGE_ONLY =
    WATCH_STORES_ONLY | WATCH_STORAGE_TRACE | WATCH_MEMORY_TRIGGER | WATCH_EVENT_STREAM | WATCH_ADDRESS_ECHO;

// What each short road must find clear. A register access may leave out
// the watchers of instructions and of storage; a storage access (whose
// operands are register accesses) those of instructions, and a load those
// of stores too; a read or write of RAM by real address those of
// instructions and of registers, and a read those of stores too. The
// quiet runs leave out nothing: they run only while the word is 0.
constexpr uint32_t WATCH_OF_REGISTER_ACCESS = ~(WATCH_INSTRUCTIONS_ONLY | WATCH_STORAGE_ONLY);
constexpr uint32_t WATCH_OF_STORE = ~WATCH_INSTRUCTIONS_ONLY;
constexpr uint32_t WATCH_OF_LOAD = ~(WATCH_INSTRUCTIONS_ONLY | WATCH_STORES_ONLY);
constexpr uint32_t WATCH_OF_RAM_WRITE = ~(WATCH_INSTRUCTIONS_ONLY | WATCH_REGISTERS_ONLY);
constexpr uint32_t WATCH_OF_RAM_READ = ~(WATCH_INSTRUCTIONS_ONLY | WATCH_REGISTERS_ONLY | WATCH_STORES_ONLY);

// The scope of an interest: every thread, the threads kept with one group
// (a machine), or one thread (its word).
constexpr const void* WATCH_EVERY_THREAD = nullptr;

// A watcher starts (delta +1) or stops (-1) watching: the count of each
// bit of `bits` in the scope moves by delta, and every word the scope
// covers is written afresh (a bit is set while some count of it that
// covers the word is above 0). Interest is kept for words kept later.
void Watch_Interest(const void* scope, uint32_t bits, int delta);
// The registry keeps the word from now on, for a thread of the group; the
// word is written at once.
void Watch_Keep(uint32_t* word, const void* group);
// The registry forgets the word and the interest held in it alone; the word
// becomes WATCH_EVERYTHING.
void Watch_Drop(uint32_t* word);
// Forgets the interest held in a scope that goes away (a machine at quit);
// the words it covered are written afresh.
void Watch_Forget(const void* scope);
