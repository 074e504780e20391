// The embedding interface: plain functions through which a C or C++ program
// drives one machine without Tcl. The program calls LIBSIM__Init once,
// creates an instance, registers its own memory for it, sets a step or
// cycle limit and runs it, reads and writes the threads' state, and ends
// with LIBSIM__Destroy. With the debug flag LIBSIM on, each operation prints
// one line of its name, arguments and result.
//
// Handles: an instance (one machine with its configuration) and a hardware
// thread (ThreadState). Bad indexes give a level-2 warning and a failure
// value; missing routines and null handles are fatal errors, after which
// the call returns its failure value.
#pragma once

#include <cstdint>

#include "common/common/runtime/callback.h"
#include "common/tcl/core/triggers.h"
#include "common/processor/core/registers/registers.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

struct GenericMachine;
struct ConfigObject;
struct ThreadState;
struct MemMapAccess;
struct InstrInfo;

// The embedder's memory: read and write copy `length` guest bytes (in guest
// order) between the buffer and the simulated address; non-zero when done.
// The context is the accessing memory client's spare word.
typedef int (*LIBSIM_ReadFn)(void* context, uint64_t address, int length, void* buffer);
typedef int (*LIBSIM_WriteFn)(void* context, uint64_t address, int length, const void* buffer);
// The host address of the simulated byte, or none.
typedef char* (*LIBSIM_ResolveFn)(ThreadState* thread, uint64_t address);

struct vLIBSIM_data {
  GenericMachine* machine;
  ConfigObject* config;
  LIBSIM_ReadFn read_func;
  LIBSIM_WriteFn write_func;
  LIBSIM_ResolveFn resolve_func;
  uint64_t memory_end;  // the last address of the RAM the embedder's memory replaces
};

// Access kinds of LIBSIM__ThreadTranslate.
enum : int { LIBSIM_LOAD = 0, LIBSIM_STORE = 1, LIBSIM_IFETCH = 2 };

constexpr int LIBSIM_EXSR_COUNT = 77;
constexpr int LIBSIM_EXCEPTION_COUNT = 22;

// Set-up and teardown.
void LIBSIM__Init();
vLIBSIM_data* LIBSIM__Create(int cpus);
void LIBSIM__Destroy(vLIBSIM_data* lsd);
// The embedder's allocator behind every tracked allocation (before the
// first allocation that is to be freed through it).
void LIBSIM__ChangeMemMgmtCalls(MemMgmt_FreeHook free_hook, MemMgmt_MallocHook malloc_hook,
                                MemMgmt_CallocHook calloc_hook, MemMgmt_ReallocHook realloc_hook);
int LIBSIM__SetMessageHook(Message_HookFn function, void* context);
void LIBSIM__DebugPrintf(const char* fmt, ...) PELL_PRINTF(1, 2);
void PrintDelta(const char* fmt, ...) PELL_PRINTF(1, 2);
// Thread i of the machine, which grows to at least i + 1 threads (at most
// 512); none when it cannot.
ThreadState* LIBSIM__AllocThread(vLIBSIM_data* lsd, int index);
// A detached thread with a processor of its own, both zeroed, belonging to
// no machine: a place to gather state (LIBSIM__SetPC, LIBSIM__EXSR_Set)
// before LIBSIM__CopyAndFreeThreadState hands it to a machine thread.
ThreadState* LIBSIM__CallocThread();
// Copies each written processor and thread register of the detached source
// to the target's, through the target's write routines, and frees the source.
void LIBSIM__CopyAndFreeThreadState(ThreadState* source, ThreadState* target);
ThreadState* LIBSIM__GetThread(vLIBSIM_data* lsd, int index);

// Run control.
uint64_t LIBSIM__Run(vLIBSIM_data* lsd);
void LIBSIM__StopSimulation(vLIBSIM_data* lsd);
uint64_t LIBSIM__StepLimit(ThreadState* thread, uint64_t n);
uint64_t LIBSIM__InstCount(ThreadState* thread);
int LIBSIM__SetMode(vLIBSIM_data* lsd, const char* name);
const char* LIBSIM__GetMode(vLIBSIM_data* lsd);
// Switch a thread on or off by hand: 1, or 0 when its processor belongs to
// no MCM. A processor whose threads are all off stalls and its time base
// stops; switching one on again restarts both.
int LIBSIM__EnableThread(ThreadState* thread);
int LIBSIM__DisableThread(ThreadState* thread);
int LIBSIM__ThreadEnabled(ThreadState* thread);

// Registers and state.
int LIBSIM__GPR_Count();
int LIBSIM__FPR_Count();
int LIBSIM__VSX_Count();
uint64_t LIBSIM__GetGPR(ThreadState* thread, int n);
void LIBSIM__SetGPR(ThreadState* thread, int n, uint64_t value);
uint64_t LIBSIM__GetFPR(ThreadState* thread, int n);
void LIBSIM__SetFPR(ThreadState* thread, int n, uint64_t value);
uint64_t LIBSIM__GetVSX_top(ThreadState* thread, int n);
uint64_t LIBSIM__GetVSX_bottom(ThreadState* thread, int n);
void LIBSIM__SetVSX_top(ThreadState* thread, int n, uint64_t value);
void LIBSIM__SetVSX_bottom(ThreadState* thread, int n, uint64_t value);
uint64_t LIBSIM__GetPC(ThreadState* thread);
void LIBSIM__SetPC(ThreadState* thread, uint64_t value);
int LIBSIM__SLBV_Count(ThreadState* thread);
uint64_t LIBSIM__GetSLBV(ThreadState* thread, int i);
uint64_t LIBSIM__GetSLBE(ThreadState* thread, int i);
void LIBSIM__SetSLBV(ThreadState* thread, int i, uint64_t value);
void LIBSIM__SetSLBE(ThreadState* thread, int i, uint64_t value);
int LIBSIM__EXSR_Count();
const char* LIBSIM__EXSR_Name(int id);
const char* LIBSIM__ThreadName(ThreadState* thread);
// The thread's machine-wide number (its "Thread" device number).
int LIBSIM__ProcNum(ThreadState* thread);
GenericMachine* LIBSIM__Machine(ThreadState* thread);

// Exceptions.
int LIBSIM__ExceptionCount(vLIBSIM_data* lsd);
const char* LIBSIM__ExceptionName(vLIBSIM_data* lsd, int n);
int LIBSIM__FindExceptionNumber(vLIBSIM_data* lsd, const char* name);

// Memory and instructions.
int LIBSIM__RegisterMemory(vLIBSIM_data* lsd, LIBSIM_ReadFn read, LIBSIM_WriteFn write,
                           LIBSIM_ResolveFn resolve, int unused, const char* name);
int LIBSIM__MMIO_Read(MemMapAccess* access, void* lsd, uint64_t address, uint64_t* value, int length,
                      int timed);
int LIBSIM__MMIO_Write(MemMapAccess* access, void* lsd, uint64_t address, uint64_t value, int length,
                       int timed);
char* LIBSIM__Resolve(vLIBSIM_data* lsd, uint64_t address);
char* LIBSIM__ThreadDisassemble(ThreadState* thread, uint64_t address, uint32_t word, char* buffer);

// Decoders and debug flags.
int LIBSIM__RegisterDecoder(ThreadState* thread, int (*decoder)(void* argument, uint32_t word, int flag),
                            void* argument);
int Machine_Decoders_Claim(GenericMachine* machine, uint32_t word);
int LIBSIM__DebugCount();
const char* LIBSIM__DebugName(int id);
int LIBSIM__GetDebug(int id);
void LIBSIM__SetDebug(int id, int level);

// Callback triggers: the routine gets (argument, thread, address, length,
// flag) and its result is the trigger's. Memory triggers watch real
// addresses start to end (flag 0); PC triggers the PC (length 4, flag 1).
int LIBSIM__SetCallbackTrigger_MemoryCommon(vLIBSIM_data* lsd, uint64_t start, uint64_t end, uint32_t kinds,
                                            trigger_callback_fn function, void* argument);
int LIBSIM__SetCallbackTrigger_RealRead(vLIBSIM_data* lsd, uint64_t start, uint64_t end,
                                        trigger_callback_fn function, void* argument);
int LIBSIM__SetCallbackTrigger_RealWrite(vLIBSIM_data* lsd, uint64_t start, uint64_t end,
                                         trigger_callback_fn function, void* argument);
int LIBSIM__SetCallbackTrigger_PC(vLIBSIM_data* lsd, uint64_t address, trigger_callback_fn function,
                                  void* argument);
// 0 when no MCM's map holds the address (the trigger is set all the same).
int LIBSIM__SetCallbackTrigger_RealPC(vLIBSIM_data* lsd, uint64_t address, trigger_callback_fn function,
                                      void* argument);
void LIBSIM__ClearAllBreakpoints_Effective(vLIBSIM_data* lsd);
void LIBSIM__ClearAllBreakpoints_Real(vLIBSIM_data* lsd);
// 1 when the routine was added to the named plug-in event.
int LIBSIM__RegisterListener(const char* event_name, Listener_AnyFn function);

// Further run control and state.
void LIBSIM__TurboMode(vLIBSIM_data* lsd);
// Every register of every thread of the thread's processor to its initial value.
void LIBSIM__Reset(ThreadState* thread);
uint64_t LIBSIM__Get_ClockFreq_hz(ThreadState* thread);
// The thread's processor clock, the machine's base clock and every
// processor's clock and time-base clock take the frequency; the thread count.
int LIBSIM__Set_ClockFreq_hz(ThreadState* thread, uint64_t hz);
uint64_t LIBSIM__Get_TimeBase_Frequency_hz(ThreadState* thread);
// Every processor's time-base clock takes the frequency; the processor count.
int LIBSIM__Set_TimeBase_Frequency_hz(ThreadState* thread, uint64_t hz);
// The extended state items by id (LIBSIM__EXSR_Name): registers through
// their accessors, processor and thread fields directly.
uint64_t LIBSIM__EXSR_Get(ThreadState* thread, int id);
void LIBSIM__EXSR_Set(ThreadState* thread, int id, uint64_t value);

// Translation of an effective address as a load, a store or a fetch
// (LIBSIM_LOAD, LIBSIM_STORE, LIBSIM_IFETCH), without exceptions or side
// effects: 1 with *ra set, else 0.
int LIBSIM__ThreadTranslate(ThreadState* thread, uint64_t ea, uint64_t* ra, int kind);
// The information record of the instruction at the address, or none.
const InstrInfo* LIBSIM__ThreadDecode(ThreadState* thread, uint64_t ea);
// Drop every translation of every thread.
void LIBSIM__FlushTranslations(vLIBSIM_data* lsd);
void LIBSIM__ForgetAllMemory(vLIBSIM_data* lsd);

// SPRs through their read and write routines (access mode 7).
uint64_t LIBSIM__GetSPR(ThreadState* thread, int number);
void LIBSIM__SetSPR(ThreadState* thread, int number, uint64_t value);
// The number of the SPR of that name (case ignored), or -1.
int LIBSIM__Find_SPR_Number(vLIBSIM_data* lsd, const char* name);
const char* LIBSIM__Find_SPR_Name(vLIBSIM_data* lsd, int number);
// Installed on every processor of the machine; the processor count.
int LIBSIM__Register_Alternative_Read_SPR(vLIBSIM_data* lsd, int number, Alternative_Read_SPR_Fn function,
                                          void* argument);
int LIBSIM__Register_Alternative_Write_SPR(vLIBSIM_data* lsd, int number, Alternative_Write_SPR_Fn function,
                                           void* argument);

// The reservation: granule address (low 7 bits clear) and active flag.
uint64_t LIBSIM__GetReservationAddress(ThreadState* thread);
int LIBSIM__GetReservationBit(ThreadState* thread);
void LIBSIM__SetReservationAddress(ThreadState* thread, uint64_t address);
void LIBSIM__SetReservationBit(ThreadState* thread, int bit);

// The external interrupt line of the thread raised (1) or lowered (0)
// through its MCM's processor entry; that entry's result.
int LIBSIM__RaiseInterrupt(ThreadState* thread);
int LIBSIM__LowerInterrupt(ThreadState* thread);
// Schedules a machine check on the thread.
void LIBSIM__Interrupt_MachineCheck(ThreadState* thread);

// The current cycle of the first thread's processor clock.
uint64_t LIBSIM__GetCycleCount(vLIBSIM_data* lsd);
// The next run stops n cycles of the base clock from now; the current cycle.
uint64_t LIBSIM__CycleLimit(vLIBSIM_data* lsd, uint64_t n);
