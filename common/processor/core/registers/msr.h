// MSR writes and mode transitions: every change of a thread's MSR goes
// through Write_MSR, which masks, stores and performs each bit's side effects.
#pragma once

#include <cstdint>

struct ThreadState;
struct ProcessorState;
struct IOPDesc;

enum : uint64_t {
  MSR_SF = 0x8000000000000000ull,
  MSR_TA = 0x4000000000000000ull,
  MSR_HV = 0x1000000000000000ull,
  MSR_VMX = 0x2000000ull,
  MSR_WE = 0x40000ull,
  MSR_ILE = 0x10000ull,
  MSR_EE = 0x8000ull,
  MSR_PR = 0x4000ull,
  MSR_FP = 0x2000ull,
  MSR_ME = 0x1000ull,
  MSR_FE0 = 0x800ull,
  MSR_FE1 = 0x100ull,
  MSR_IP = 0x40ull,
  MSR_IR = 0x20ull,
  MSR_DR = 0x10ull,
  MSR_RI = 0x2ull,
  MSR_LE = 0x1ull,
};

constexpr uint64_t MSR_INITIAL = 0x9000000000000000ull;            // SF, HV
constexpr uint64_t MSR_INITIAL_STANDALONE = 0x9000000002002000ull; // and VMX, FP
constexpr uint64_t RESET_VECTOR = 0x100;
constexpr uint64_t RESET_VECTOR_IP = 0xFFF00100ull;

// Caller's source position in the MSR traces: Write_MSR(thread, record, value, MSR_HERE).
#define MSR_HERE __FILE__, __LINE__

void Write_MSR(ThreadState* thread, IOPDesc* record, uint64_t value, const char* file, int line);
uint64_t MSR_Apply_Implemented_Bits(ThreadState* thread, IOPDesc* record, uint64_t old_msr, uint64_t new_msr,
                                    const char* file, int line);
void Store_MSR(ThreadState* thread, uint64_t value);
void MSR_Hypervisor_Transition(ThreadState* thread, IOPDesc* record, uint64_t old_msr, uint64_t new_msr,
                               const char* file, int line);
uint64_t MSR_Read(ThreadState* thread);
uint64_t MSR_For_mtmsr(ProcessorState* processor, int L, uint64_t old_msr, uint64_t source);
uint64_t MSR_For_mtmsrd(ProcessorState* processor, int L, uint64_t old_msr, uint64_t source);
void MSR_Set_Initial(ThreadState* thread);
void MSR_Enable_Hook(ThreadState* thread, int which);
// The text of an MSR value; a static buffer when `buffer` is null (room for
// MSR_TEXT_SIZE characters).
constexpr int MSR_TEXT_SIZE = 256;
char* MSR_To_String(char* buffer, uint64_t value);
// The thread's implemented MSR bits.
uint64_t Thread_MSR_Mask(const ThreadState* thread);

// One event-stream record of the tag for the thread, with the value as its
// first payload doubleword.
void Emitter_Write_Thread_Record(ThreadState* thread, int tag, uint64_t value);
