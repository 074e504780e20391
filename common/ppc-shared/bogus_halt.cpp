// The guest halt and its command table.
#include "common/ppc-shared/bogus_halt.h"

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

// Process-wide settings.
int32_t g_enabled = 1;
// Counted in processor cycles. A value of 0 does not switch the halt off: outside the cycle-mode
// branch of BogusHalt_Attempt it means waiting until the next simulator event.
int64_t g_delay = 1000;

// A thread running a chunk accumulates its delays; this stands for "long".
constexpr uint64_t kChunkHaltTicks = 1ull << 30;
// Compared with the machine's mode to choose between the cycle core's own halt and charging the
// thread.
constexpr int32_t kCycleMode = 12;

bool Traced() { return DebugFlag_IsOn(DEBUG_BOGUSHALT) != 0; }

// Falls back to 1 when the processor, its domain or a nonzero scale is absent, so a delay is never
// multiplied down to 0.
uint64_t TicksPerCycle(const ThreadState* thread) {
  const ProcessorState* p = thread->processor;
  return p && p->domain && p->domain->scale ? p->domain->scale : 1;
}

}  // namespace

int BogusHalt_IsEnabled() { return g_enabled; }

void BogusHalt_SetEnabled(int flag) {
  g_enabled = flag ? 1 : 0;
  if (Traced()) DEBUG_MESSAGE("BOGUSHALT", nullptr, nullptr, "%s Bogus Halt", g_enabled ? "Enable" : "Disable");
}

int64_t BogusHalt_GetDelay() { return g_delay; }
void BogusHalt_SetDelay(int64_t cycles) { g_delay = cycles; }

// Works out how long the thread should idle and charges it that time. The refusals come first, so
// a disabled halt or a waiting interrupt costs the thread nothing.
void BogusHalt_Attempt(ThreadState* thread) {
  if (!thread) return;
  if (!g_enabled) {
    if (Traced()) DEBUG_MESSAGE("BOGUSHALT", nullptr, thread, "BogusHalt attempted, but not enabled");
    return;
  }
  // A pending interrupt must be taken at once, not after the halt.
  if (thread->dec_pending) {
    if (Traced()) DEBUG_MESSAGE("BOGUSHALT", nullptr, thread, "BogusHalt attempted, but pending decrementer");
    return;
  }
  if (thread->pending) {
    if (Traced()) DEBUG_MESSAGE("BOGUSHALT", nullptr, thread, "BogusHalt attempted, but pending interrupt");
    return;
  }
  const GenericMachine* machine = thread->machine;
  if (machine && machine->mode == kCycleMode && thread->processor && thread->processor->thread_count > 1) {
    // The hook takes the delay in cycles, unscaled, and the return keeps the same halt from being
    // charged a second time below. A delay of 0 means no halt here. A processor with a single
    // thread goes on to the tick path.
    if (g_delay != 0) Processor_Hooks.cycle_core.thread_halt_for(thread, g_delay);
    return;
  }
  uint64_t ticks;
  // Tested before the delay, so a chunk gets the fixed 1,073,741,824 ticks whatever the delay is,
  // even 0.
  if (thread->chunk_flag) {
    ticks = kChunkHaltTicks;
  } else if (g_delay != 0) {
    // With the starting delay of 1000 and a scale of 4 this gives 4000 ticks.
    ticks = static_cast<uint64_t>(g_delay) * TicksPerCycle(thread);
  } else {
    if (Traced()) DEBUG_MESSAGE("BOGUSHALT", nullptr, thread, "BogusHalt until next event");
    // All ones is the mark for an empty event queue, not a time; it must become 0 before the
    // charge below, which would otherwise take it as an enormous number of ticks.
    ticks = tsim_ticks_to_next_event();
    // Nothing pending: there is no event to wait for, so no halt.
    if (ticks == ~uint64_t{0}) ticks = 0;
  }
  if (Traced()) DEBUG_MESSAGE("BOGUSHALT", nullptr, thread, "BogusHalt for %lldt", static_cast<long long>(ticks));
  Thread_Charge_Cycles(thread, ticks);
}

// ---------------------------------------------------------------------------
// Commands.

int BogusHalt_tcl_cmd_display(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "Bogus halt is currently %s", g_enabled ? "enabled" : "disabled.");
  if (g_enabled)
    SimCmd_AppendResult(interp, " with a delay of %lld\n", static_cast<long long>(g_delay));
  else
    SimCmd_AppendResult(interp, "\n");
  return TCL_OK;
}

int BogusHalt_tcl_cmd_enable(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  BogusHalt_SetEnabled(1);
  SimCmd_AppendResult(interp, "Bogus halt enabled\n");
  return TCL_OK;
}

int BogusHalt_tcl_cmd_disable(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  BogusHalt_SetEnabled(0);
  SimCmd_AppendResult(interp, "Bogus halt disabled\n");
  return TCL_OK;
}

int BogusHalt_tcl_cmd_delay(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) return TCL_ERROR;
  int ok = 0;
  uint64_t value = Parse_Int(argv[1], &ok);
  // The parser has warned; a bad word leaves the delay as it was.
  if (!ok) return TCL_ERROR;
  // Zero is accepted and selects the wait for the next event.
  g_delay = static_cast<int64_t>(value);
  SimCmd_AppendResult(interp, "Bogus halt delay set to %s ticks\n", argv[1]);
  // The new delay is kept while the halt is disabled and applies once it is enabled again, so this
  // is a notice and the word still succeeds.
  if (!g_enabled) SimCmd_AppendResult(interp, "WARNING: Bogus halt is currently disabled\n");
  return TCL_OK;
}

SimCmdTable* BogusHalt_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("display", BogusHalt_tcl_cmd_display, 0, SIMCMD_REVEALED, nullptr),
      SIMCMD_CMD("enable", BogusHalt_tcl_cmd_enable, 0, SIMCMD_REVEALED, nullptr),
      SIMCMD_CMD("disable", BogusHalt_tcl_cmd_disable, 0, SIMCMD_REVEALED, nullptr),
      SIMCMD_CMD("delay", BogusHalt_tcl_cmd_delay, 1, SIMCMD_REVEALED, nullptr),
  };
  SimCmdTable* table = Init_SimCmdTable("bogushalt");
  SimCmd_AddRows(table, rows);
  return table;
}
