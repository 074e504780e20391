// The call-through handlers that live in functions of their own, in the
// modules of their services: host files, physical-memory copy, the time
// snapshot, console port transfers, starting CPUs and guest pthreads and
// function names (host services); simulator disks and network; the Open Firmware client interface; locks,
// barriers, gates, sleep and thread timers (guest synchronisation). Each
// takes the calling `support` instruction's record, reads its arguments
// from the thread's GPRs and writes its answer to GPR3. Those that return a
// value return the dispatcher's result (1 complete, 0 re-execute); the
// others always complete.
#pragma once

#include <cstdint>

struct IOPDesc;
struct MCM;
struct ThreadState;

// ---- Host files, memory copy and the other host services.
void SimFileOpen(IOPDesc* record);           // 16
void SimFileCloseSimple(IOPDesc* record);    // 17
void SimFileReadSimple(IOPDesc* record);     // 18
void SimFileWriteSimple(IOPDesc* record);    // 19
void SimTimeSnapshot(IOPDesc* record);       // 30
void SimPhysMemCopy(IOPDesc* record);        // 34, 69 (63)
void SimFileOpenExtended(IOPDesc* record);   // 53
void SimFileCloseExtended(IOPDesc* record);  // 54
void SimFileRead(IOPDesc* record);           // 55
void SimFileWrite(IOPDesc* record);          // 56
void SimFileSeek(IOPDesc* record);           // 57
void SimFileEOF(IOPDesc* record);            // 58
void FendrelIPRead(IOPDesc* record);         // 61
void FendrelIPWrite(IOPDesc* record);        // 62
void SimStartCPU(IOPDesc* record);           // 64
// 115: GPR4 to GPR6 as the dispatcher read them.
void SimPthreadCreate(MCM* mcm, uint64_t start, uint64_t stack_size, uint64_t thread_id, ThreadState* thread);
void FindFunctionName(IOPDesc* record);      // 123

// ---- Process events (codes 101 to 106 and 124) are the process tree's
// (process_tree.h).

// ---- Simulator disks and network.
int BogusDiskRead(IOPDesc* record);   // 116
int BogusDiskWrite(IOPDesc* record);  // 117
void BogusDisk_Info(IOPDesc* record);  // 118
void BogusNetProbe(IOPDesc* record);    // 119
void BogusNetSend(IOPDesc* record);     // 120
void BogusNetRecv(IOPDesc* record);     // 121
void BogusNetDMASend(IOPDesc* record);  // 180
void BogusNetDMARecv(IOPDesc* record);  // 181

// ---- Open Firmware client interface.
void SimOFCall(IOPDesc* record);  // 99

// ---- Guest synchronisation: codes 131 to 135, 137 to 141, 144 to 148, 167
// and 168 (the code given), and the clearing of the four thread-timer
// arrays that code 37 asks for.
void SimSync_Call(IOPDesc* record, int code);
void SimSync_ClearTimers();
