// The remote debugger agent of a machine: a listener on 127.0.0.1 that
// serves one debugger speaking the GNU debugger's remote serial protocol.
// The agent runs on the simulator's thread; its packet loop is entered from
// the instruction loop (breakpoints, polls), from the commands of the
// "Debugger" table and from waits for a debugger, and returns when the
// debugger resumes the target, detaches or is lost.
#pragma once

#include <cstdint>
#include <string>

#include <tcl.h>

struct GenericMachine;
struct ThreadState;
struct SimCmdTable;

constexpr int GDB_BREAKPOINT_MAX = 256;
constexpr int GDB_PACKET_MAX = 4095;        // characters of one packet
constexpr uint32_t GDB_MEMORY_READ_MAX = 2048;
constexpr uint32_t GDB_MEMORY_TRANSFER_MAX = 4096;

// Creates the machine's agent if needed and (re)opens its listener on the
// machine's gdb_port; the machine keeps the port the listener finally got.
void gdbAgent_OpenListener(GenericMachine* machine);
// Serves packets until the debugger resumes, detaches or is lost; nothing
// without an agent.
void gdbAgentInterp(GenericMachine* machine, int signal, int thread_index);
// 1 when the agent has a connection with input waiting.
int gdbAgent_Poll(GenericMachine* machine);
// Waits for a debugger (0 seconds: until one comes or the user interrupts;
// below 0: one look) and serves it; 1 when one is attached afterwards.
int gdbAgent_WaitForAttach(GenericMachine* machine, int thread_index, int seconds);
// 1 on a breakpoint (or the end of a single step) at the PC.
int VirtualBreakpointHit(void* agent, uint64_t pc);
// Closes both sockets, drops every breakpoint and frees the agent.
void gdbAgent_Close(void* agent);
// Sets the kernel-debug window; nothing without an agent.
void gdbAgent_SetKDebugWindow(GenericMachine* machine, uint64_t virtual_base, uint64_t real_base, uint64_t size);
// A PC or LR shown to the debugger (is_pc 1) or an address it gave (0)
// through the kernel-debug window.
uint64_t KDebug_Xlate_Address(void* agent, uint64_t address, int is_pc);

// Breakpoints of an owner ("gdb", "single_step"). Delete: address -1 and a
// null owner match every entry.
int AddVirtualBreakpoint(void* agent, uint64_t address, const char* owner);
void DeleteVirtualBreakpoint(void* agent, uint64_t address, const char* owner);
int gdbAgent_BreakpointCount(void* agent);
// The address of breakpoint i (0-based), for tests and displays.
uint64_t gdbAgent_BreakpointAddress(void* agent, int i);
// Plants the step breakpoints of the instruction at the general thread's
// PC, as the 's' packet does.
void gdbAgent_PlantStepBreakpoints(void* agent);

// Fields of the kernel-debug window, for the machine's kdebug_ words.
struct GDB_KDebugWindow {
  int32_t* enabled;
  uint64_t* virtual_base;
  uint64_t* real_base;
  uint64_t* size;
};
// Pointers into the machine's agent; false without one.
bool gdbAgent_KDebugFields(GenericMachine* machine, GDB_KDebugWindow* fields);

// The general thread's PC written as the debugger does it: the next
// instruction address, the PC (with the PC's mask), valid.
void Debugger_SetPC(ThreadState* thread, uint64_t address);

// The connection as the "Debugger" words see it: open or not; closed with
// a detach; the announce flag of a wait; the general thread.
int gdbAgent_IsConnected(GenericMachine* machine);
void gdbAgent_Cancel(GenericMachine* machine);
int gdbAgent_Announce(GenericMachine* machine);
int gdbAgent_GeneralThread(GenericMachine* machine);

// Memory of the machine through a thread's data translation, a byte at a
// time without side effects and exceptions: 1 on success. read_memory
// gives 2 x length hex digits; write_memory decodes 2 x length digits
// (and writes nothing when one of them is not a hex digit); write_raw
// stores length bytes as they are.
namespace gdbAgent {
int read_memory(GenericMachine* machine, std::string* out, uint64_t address, uint32_t length, int thread_index);
int write_memory(GenericMachine* machine, const char* hex, uint64_t address, uint32_t length, int thread_index);
int write_raw(GenericMachine* machine, const uint8_t* data, uint64_t address, uint32_t length, int thread_index);
}  // namespace gdbAgent

// The command table "Debugger" (word "debugger" of the machine levels).
SimCmdTable* Debugger_CmdTable(const char* word);

// The kdebug_ words of the machine's set and display tables: without an
// agent each answers "gdb Agent not enabled"; a setter stores its field,
// and every word then shows it.
struct SimCmdSelection;
int setkdebugenableConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int setkdebugrealConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int setkdebugvirtualConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int setkdebugsizeConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_setkdebugenableConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_setkdebugrealConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_setkdebugvirtualConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_setkdebugsizeConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// Fills the processor's, the loader's and the machine's debugger hooks.
void GDB_FillHooks();
