// What the execution loop, run control, register triggers and statistics call
// in modules whose own headers are not in the tree yet: storage access and
// translation, the cache model, the disassembler, the command layer's address
// triggers, the remote debugger and the instruction profile, the event-stream
// writer and the chip. When a module's header arrives, its declarations here
// give way to it; the names and arguments are the module's own. Until then
// loop_standins.cpp holds stand-ins (ordinary definitions). Internal to
// common/processor.
#pragma once

#include <cstdint>

#include <tcl.h>

struct ThreadState;
struct ProcessorState;
struct IOPDesc;
struct MemAccess;
struct MemoryClient;
struct GenericMachine;
struct MCM;

// ---- Storage access and translation.
// 0 when the access record's effective address was translated (its real
// address stored in the record); flags 1: no side effects, 2: no guest interrupt.
int Address_Translate(MCM* mcm, int flags, ThreadState* thread, IOPDesc* record, MemAccess* access);
// 0 on success: reads the access's size at its real address; flags 0 also
// fetches an instruction word.
int PA_Read_Memory_Cached_Data(ThreadState* thread, IOPDesc* record, uint64_t* value, MemAccess* access,
                               int flags);
// The cache model's 4-byte instruction fetch (modes 7 and above); 0 on success.
int PA_Read_Memory_Cached(MemoryClient* client, uint64_t address, uint64_t* value, int a, int b, int c);

// Drops every effective-address map, segment table and translated frame of
// every machine, so that every later access translates afresh.
void ZAP(const char* cause, const char* file, int line);
// Prints " [%lld Zaps]" with the number of ZAP calls since the last print
// and resets it (part of the status line).
void emat_print_zaps();
// The name and the trigger record of an ERAT (none when it has none).
struct ERAT_Struct;
struct TLB_Trigger_t;
uint32_t ERAT_Struct_Size();
const char* ERAT_Name(ERAT_Struct* erat);
TLB_Trigger_t* ERAT_Trigger_Record(ERAT_Struct* erat);
// The handlers of the TLB and ERAT trigger tables: they select the TLBs or
// ERATs of the processor whose name matches a Tcl regular expression.
struct SimCmdSelection;
#define LOOP_TABLE_HANDLER(name) int name(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[])
LOOP_TABLE_HANDLER(TLB_TriggerListMatchingCmd);
LOOP_TABLE_HANDLER(TLB_TriggerSetMatchingCmd);
LOOP_TABLE_HANDLER(TLB_TriggerClearMatchingCmd);
LOOP_TABLE_HANDLER(TLB_TriggerEnableMatchingCmd);
LOOP_TABLE_HANDLER(TLB_TriggerDisableMatchingCmd);
LOOP_TABLE_HANDLER(TLB_DisplayMatchingCmd);
LOOP_TABLE_HANDLER(ERAT_TriggerListMatchingCmd);
LOOP_TABLE_HANDLER(ERAT_TriggerSetMatchingCmd);
LOOP_TABLE_HANDLER(ERAT_TriggerClearMatchingCmd);
LOOP_TABLE_HANDLER(ERAT_TriggerEnableMatchingCmd);
LOOP_TABLE_HANDLER(ERAT_TriggerDisableMatchingCmd);
LOOP_TABLE_HANDLER(ERAT_DisplayMatchingCmd);
#undef LOOP_TABLE_HANDLER

// ---- Disassembler: one line of text for the record's instruction.
void Disassemble_Instruction(char* buffer, IOPDesc* record, int is_64bit);

// ---- Command layer: address triggers, remote debugger, instruction profile.
int Trigger_Find_PCs(GenericMachine* machine, uint64_t effective_address, ThreadState* thread, int flag);
int Trigger_Find_RealPC_And_Doit(GenericMachine* machine, uint64_t real_address, ThreadState* thread);
// Non-zero on a hit (a pending single step always hits and is consumed).
int VirtualBreakpointHit(void* agent, uint64_t effective_address);
// Non-zero when the agent has an open connection with input waiting.
int gdbAgent_Poll(GenericMachine* machine);
void gdbAgent_CommandLoop(GenericMachine* machine, int reason, int thread_device);
struct InstProfile;
// The profile table of the guest process now running on the thread; none
// when no profile is kept for it.
InstProfile* Thread_Current_InstProfile(ThreadState* thread);
void INST_PROF_inst_fetch_start(InstProfile* table, int cpu, uint64_t effective_address);
void INST_PROF_inst_fetch_addr_resolved(InstProfile* table, int cpu, uint64_t effective_address,
                                        uint64_t real_address);
void INST_PROF_inst(InstProfile* table, int cpu, uint64_t real_address, uint64_t effective_address,
                    int is_64bit, uint32_t encoding, uint64_t time);

// ---- Event stream.
struct emit_data;  // one 288-byte record of the ring, host byte order
// 1 when the simulation may run (every expected reader is attached and ready).
int emitter_ready();
// 1 when the stream is on and records of the tag are selected. The fast
// paths do not ask: while any tag the execution loop, the register or the
// storage accesses write is selected, the stream watches the threads
// (WATCH_EVENT_STREAM in their watch words).
int Emitter_Tag_Enabled(int tag);
// The record at the ring's write position (waiting while the ring is full);
// none when the writer gave up.
emit_data* emitter_next_record();
void emitter_fill_header(emit_data* record, int tag, ThreadState* thread);
// A full memory barrier, then the ring's write position advances.
void Emitter_Publish(emit_data* record);

// ---- The chip.
// Counts one completed instruction on the performance-monitor signal entry
// (2 for thread 0, 3 for the others) of the MCM's chip when the entry's two
// enable words are set.
void ZEM_Perfmon_Count_Instruction(MCM* mcm, IOPDesc* record, int signal_entry);
// Mode-switch rendezvous: thaws every DMA-queue job of the MCM's SPEs and
// returns how many there are.
int ZEM_Thaw_DMAQ_Jobs(MCM* mcm);

// ---- Cycle-level core.
struct IOPRenameDest;
// Tells the register scoreboard that a renamed CR value is written.
void RegSB_CR_written(IOPRenameDest* destination, void* scoreboard);
void RegSB_SPR_written(IOPRenameDest* destination, void* scoreboard);
[[noreturn]] void CycleCore_internal_error(IOPDesc* record, const char* format, ...);
// Sets the check-in counter of every cycle-level thread of the processor to
// 0 and returns how many there are (mode-switch rendezvous in mode 12).
int CycleCore_Wake_Threads(ProcessorState* processor);
