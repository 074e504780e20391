// Small routines shared by command handlers of several families: the value
// visitors that move device-tree property values between the tree and Tcl,
// argument vectors for plug-ins, and the memory-trigger kind text.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tcl.h>

// A property value visitor: the device tree hands each value of a property
// to one of the four operations. `value` points at the value (output
// visitor: a text, bytes, a uint32_t or a uint64_t) or at the destination
// (input visitor: a buffer of `size` bytes, a uint32_t or a uint64_t);
// `size` is the length of texts and byte arrays. Every operation returns 0.
struct OfPropVisitor;
typedef int (*OfPropVisitor_Op)(OfPropVisitor* visitor, void* value, size_t size);
struct OfPropVisitorOps {
  OfPropVisitor_Op string;
  OfPropVisitor_Op byte_array;
  OfPropVisitor_Op u32;
  OfPropVisitor_Op u64;
};

struct OfPropVisitor {
  const OfPropVisitorOps* ops;
  uint64_t count;  // values handled
  // Output visitor: the interpreter and the result object.
  Tcl_Interp* interp;
  Tcl_Obj* result;
  // Input visitor: the caller's two words and the value text.
  const char* first_word;
  const char* second_word;
  const char* value_text;
};

// Each value becomes a text: the first sets the result object, every later
// one is appended as a list element. An empty byte array makes the whole
// result "@empty".
void OfPropOut_Init(OfPropVisitor* visitor, Tcl_Interp* interp, Tcl_Obj* result);
// Each destination is filled from the value text: a string (terminated,
// cut to size - 1), hexadecimal bytes, or a number in C notation (stored
// only when it parses).
void OfPropIn_Init(OfPropVisitor* visitor, const char* first_word, const char* second_word,
                   const char* value_text);

// One tracked allocation (tag "char") holding a null-terminated array of
// string pointers followed by copies of the strings: `first` when given,
// then `count` words (a count below 0: every word up to the first null).
// Null when the allocation fails. Freed with one Tracked_Free.
char** ArgVector_Copy(int count, const char* const* words, const char* first);

struct HASH2_Entry;
struct ProcessorState;
struct ThreadState;

// The trigger lists of a processor are those of its machine: the first
// entry of the PC, real-address PC and PID trigger lists (insertion order),
// null when the machine has no such table; the entry after an entry.
HASH2_Entry* PcTrigger_First(ProcessorState* processor);
HASH2_Entry* RealPcTrigger_First(ProcessorState* processor);
HASH2_Entry* PidTrigger_First(ProcessorState* processor);
HASH2_Entry* Trigger_Next(void* owner, HASH2_Entry* entry);
// 1 when a PC trigger of the processor's machine has the address's low 12
// bits (the translator asks before it builds a block).
int PC_Trigger_PageOffsetMatch(ProcessorState* processor, uint64_t address);

// The thread's MSR (traced under the debug flag GPR); picks the
// effective-address map of the MSR's mode.
uint64_t Thread_GetMSR(ThreadState* thread, int flag);

// "R" for a read trigger, "W" otherwise.
const char* MemTrigger_KindText(int read_flag);
