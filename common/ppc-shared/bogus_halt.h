// The guest halt ("bogus halt"): a thread that has nothing to do (an idle
// loop branching to itself, `xori 0,0,0`, `support_halt`, call-through code
// 126, an RTAS service) gives the processor back to the simulation kernel
// for a while instead of spinning: its job is delayed. Settings are
// process-wide; the machine's "bogushalt" command table shows and changes
// them.
#pragma once

#include <cstdint>

#include <tcl.h>

struct ThreadState;
struct SimCmdTable;

// The halt request of a thread; registers and PC are left alone.
void BogusHalt_Attempt(ThreadState* thread);
int BogusHalt_IsEnabled();
void BogusHalt_SetEnabled(int flag);
// Halt length in processor cycles; 0 means "until the next event".
int64_t BogusHalt_GetDelay();
void BogusHalt_SetDelay(int64_t cycles);

// The "bogushalt" table: display, enable, disable, delay.
SimCmdTable* BogusHalt_CmdTable(const char* word);
struct SimCmdSelection;
int BogusHalt_tcl_cmd_display(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int BogusHalt_tcl_cmd_enable(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int BogusHalt_tcl_cmd_disable(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int BogusHalt_tcl_cmd_delay(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
