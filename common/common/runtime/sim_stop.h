// The process-wide stop word: every request to end a run ORs its reason bits
// in; only Sim_Start clears it. The kernel's dispatcher and the instruction
// loops test it on their hot paths, so it is a plain volatile word.
#pragma once

#include <cstddef>
#include <cstdint>

// Reason bits, in the order of the stop-reason table (which is also the order
// Sim_StopReasons names them in).
enum : uint32_t {
  SIM_STOP_STARTUP = 0x1,                   // "startup"
  SIM_STOP_USER_TCL = 0x2,                  // "user (tcl)"
  SIM_STOP_USER_INTERRUPT = 0x1000,         // "user interrupt"
  SIM_STOP_CYCLE_COUNT = 0x4,               // "cycle count"
  SIM_STOP_INSTRUCTION_COUNT = 0x8,         // "instruction count"
  SIM_STOP_ZORVA_ERROR = 0x10,              // "Zorva Error"
  SIM_STOP_GDB = 0x20,                      // "gdb"
  SIM_STOP_EXIT_SYSCALL = 0x40,             // "exit syscall"
  SIM_STOP_MAIN_PROGRAM_RETURNED = 0x80000, // "Main program returned"
  SIM_STOP_MACHINE_RESET = 0x80,            // "Machine Reset"
  SIM_STOP_NO_ACTIVITY = 0x100,             // "No activity in 3 secs"
  SIM_STOP_OPEN_FIRMWARE_EXIT = 0x200,      // "Open Firmware Exit"
  SIM_STOP_EVENT_QUEUE_EMPTY = 0x400,       // "Event queue is empty"
  SIM_STOP_RTAS = 0x800,                    // "RTAS"
  SIM_STOP_CONTINUOUS_INTERRUPT = 0x2000,   // "Continuous Interrupt"
  SIM_STOP_MACHINE_CHECK_STOP = 0x8000,     // "Machine Check Stop"
  SIM_STOP_END_OF_TRACE_FILE = 0x10000,     // "End of trace file"
  SIM_STOP_INSTRUCTION_EXCEPTION = 0x20000, // "Instruction caused exception"
  SIM_STOP_EXTERNAL_DRIVER = 0x100000,      // "External driver told us to stop"
  SIM_STOP_ATTN = 0x40000,                  // "ATTN signal to service processor"
};

// One row of the stop-reason table.
struct SimStopReason {
  uint32_t bit;
  const char* name;
};
extern const SimStopReason Sim_StopReasonTable[];
extern const size_t Sim_StopReasonCount;

// The stop word: 0 means running is allowed; 1 ("startup") when the program
// starts. Written from signal handlers too, so reads must not be cached.
// The kernel's dispatcher takes its address as a 32-bit word.
extern volatile uint32_t Sim_StopWord;

// ORs the reasons into the stop word, prints the EVENTS debug line and fires
// the "SIM_STOP" trigger. Main thread only; signal handlers use the
// signal-safe path of signals.h.
void Sim_Stop(uint32_t reasons);
// Clears the stop word and fires "SIM_START".
void Sim_Start();
// "not-stopped" for a clear word; otherwise every set reason's name followed
// by ", ", in table order. Points into a static buffer of 512 bytes.
const char* Sim_StopReasons();
// Restores the terminal and leaves through Tcl's exit (exit handlers run).
[[noreturn]] void Sim_Exit(int code);
// An exit asked for inside a run (from a job's stack) ends the run first;
// the run's caller then exits the process on its own stack. 1 when an exit
// is waiting for that.
int Sim_Exit_Pending();
// Carries out a waiting exit (outside any run); returns when none waits.
void Sim_Deliver_Exit();

// Gives the utilities the stop for a fatal error, the exit path and the
// internal-error callbacks. Start-up calls it once.
void Runtime_FillHooks();
