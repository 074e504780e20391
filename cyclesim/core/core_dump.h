// Dumps of the cycle-level core's state for debugging the model: the whole
// core, one thread's extra state, and the text of an operation-class mask.
// Dumps only read; they may be taken at any point of a run.
#pragma once

#include <cstdint>

struct CycleThreadState;
struct IOPDesc;
struct ProcessorState;

// Processor n of the machine's "Processor" devices, once the records exist.
void CycleCore_dump_processor(int n);
// Every core in order (also the internal-error callback).
void CycleCore_dump_all();
void CycleCore_dump(ProcessorState* processor);
void CycleThread_dump_extra(int level, const CycleThreadState* cycle);
// "EA=... PC=... name(<record>):T=%d,seq=%llu,id=%d" of an operation.
void Dump_iop_line(int level, const IOPDesc* record);
// One "name=value" pair of a list printed five non-zero pairs a line: a
// value of 0 prints nothing and gives n back, else the pair is printed
// (indented when it opens a line, ending the line when it is the fifth)
// and n + 1 comes back.
int Dump_name_value(int level, int value, const char* name, int n);
// The summary line of an operation (any kind).
void IOP_dump(int level, const IOPDesc* record, int kind);
// The names of the classes of a mask joined by "|", "ALL" for every one of
// the 24 classes. The text is one static buffer that the next call
// overwrites: a line that shows two masks copies the first.
const char* OpClassMask_to_text(uint32_t mask);
