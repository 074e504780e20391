// Dumps of the cycle-level core's state for debugging the model: the whole
// core, one thread's extra state, and the text of an operation-class mask.
// Dumps only read; they may be taken at any point of a run.
#pragma once

#include <cstdint>

struct BIQInfo;
struct CoreIOP;
struct CycleThreadState;
struct GCT;
struct IFetchBuffer;
struct IFetchUnit;
struct IFU_ICInfo;
struct InstDispatchQ;
struct InstExecuteQ;
struct InstGroup;
struct InstIssueQ;
struct IOPDesc;
struct GenericMachine;
struct IQRelease;
struct IssueQElm;
struct LSExecuteQ;
struct MapReg;
struct MemOP;
struct MMU;
struct ProcessorState;
struct TlbManager;

// Processor n of the machine's "Processor" devices, once the records exist.
void CycleCore_dump_processor(GenericMachine* machine, int n);
// Every core of the machine in order.
void CycleCore_dump_machine(GenericMachine* machine);
// Every machine's cores (the internal-error callback).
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
// The summary line of an operation (any kind); kinds 17 (an operation of a
// completion-table group) and 144 (a thread's excepting operation) add the
// core's lines of it when its core record is given.
void IOP_dump(int level, const IOPDesc* record, int kind, const CoreIOP* op = nullptr);
// A rename entry with its waiters.
void RegMapEntry_dump(int level, const MapReg* entry);
// A group with its operations, dumped as kind + 16.
void InstGroup_dump(int level, const InstGroup* group, int kind);
// Nothing while the table holds no groups.
void GCT_dump(int level, const GCT* gct);
// Kind 16: in an LRQ, 17: in a thread's ready list, 32: in an SRQ. The
// flag items are printed five a line.
void MemOP_dump(int level, const MemOP* op, int kind);
void DispatchQueue_dump(int level, const InstDispatchQ* queue, int index);
void IssueQueue_dump(int level, const InstIssueQ* queue, int index);
// The load reorder queue, then the store reorder queue.
void MMU_dump(int level, const MMU* mmu, int index);
// The unit dumps: each prints nothing for an empty unit unless noted.
void Dump_walk_message(int level, const void* message);
void Dump_issue_element(int level, const IssueQElm* element);
void Dump_biq(int level, const BIQInfo* biq);
void Dump_ifb(int level, const IFetchBuffer* buffer);
void Dump_ifu_icache(int level, const IFU_ICInfo* icache);  // always
void Dump_ifu(int level, const IFetchUnit* unit, int index);  // always
void Dump_execute_queue(int level, const InstExecuteQ* queue, int index);
void Dump_ls_pipeline(int level, const LSExecuteQ* queue, int index);
void Dump_iq_releaser(int level, const IQRelease* releaser);
void Dump_erat_miss_manager(int level, const TlbManager* manager);  // always
// The names of the classes of a mask joined by "|", "ALL" for every one of
// the 24 classes. The text is one static buffer that the next call
// overwrites: a line that shows two masks copies the first.
const char* OpClassMask_to_text(uint32_t mask);
