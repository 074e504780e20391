// Display refresh during runs.
#include "common/common/runtime/update_gui.h"

#include <sys/time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <tcl.h>

#include "common/common/runtime/signals.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

// Redraws the interface during a run, with the work split between a signal handler and a simulator
// job. The timer's SIGALRM handler only sets the flag that UpdateGUI_AsyncFlag points to; the job
// in UpdateGUI_Body blocks on its kernel's async_pool, counts its wake-ups and calls UpdateGUI_Now
// when enough have passed. The pointer is null until the job first runs and again after
// UpdateGUI_ForgetKernel, so the handler tests it before writing.
volatile int32_t* volatile UpdateGUI_AsyncFlag = nullptr;
int UpdateGUI_WakeCount = 0;

namespace {

// Every ninth wake-up of the half-second timer redraws.
constexpr int kWakeupsPerRefresh = 9;

void alarm_entry(int number, siginfo_t*, void*) { Alarm_Handler(number); }

int install_alarm() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = alarm_entry;
  // SA_RESTART lets restartable system calls continue after the signal instead of failing with
  // EINTR twice a second.
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  return sigaction(SIGALRM, &sa, nullptr);
}

void debug(const char* text) {
  if (DebugFlag_IsOn(DEBUG_UPDATE_GUI)) DEBUG_MESSAGE("UPDATE_GUI", nullptr, nullptr, "%s", text);
}

}  // namespace

void Alarm_Handler(int) {
  if (CL_Option_enable_gui && UpdateGUI_AsyncFlag != nullptr) *UpdateGUI_AsyncFlag = 1;
  if (install_alarm() != 0) Signal_Note_Install_Failure(SIGALRM, errno);
}

void UpdateGUI_StartTimer() {
  if (install_alarm() != 0) std::fprintf(stderr, "signal(SIGALRM): %s\n", std::strerror(errno));
  itimerval t;
  t.it_value.tv_sec = 0;
  t.it_value.tv_usec = 500000;
  t.it_interval = t.it_value;
  int result = setitimer(ITIMER_REAL, &t, nullptr);
  if (result != 0) FATAL_ERROR(__FILE__, __LINE__, "setitimer returned %d\n", result);
}

void UpdateGUI_StopTimer() {
  itimerval t;
  // A zero it_value disarms the timer.
  std::memset(&t, 0, sizeof t);
  int result = setitimer(ITIMER_REAL, &t, nullptr);
  if (result != 0) FATAL_ERROR(__FILE__, __LINE__, "setitimer to clear timer returned %d\n", result);
}

void UpdateGUI_Now(int full) {
  debug("UpdateGUI called");
  if (!CL_Option_enable_gui || Sim_Globals.interp == nullptr) return;
  // No alarm is due while the script runs, and the saved interpreter state keeps its result from
  // replacing that of a command in progress.
  UpdateGUI_StopTimer();
  Tcl_Interp* interp = Sim_Globals.interp;
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  Trigger_Tcl_Eval(interp, full ? "UpdateAll 1" : "UpdateAll 0");
  Tcl_RestoreInterpState(interp, saved);
  UpdateGUI_StartTimer();
}

void UpdateGUI_Body(void*) {
  tsim* sim = tsim_active();
  if (sim == nullptr) return;
  UpdateGUI_AsyncFlag = &sim->async_pending;
  for (;;) {
    current_block_on(&sim->async_pool, 0);
    debug("UpdateGUI Body calling update gui");
    // At half a second per wake-up, nine make about 4.5 seconds between redraws; pending Tcl
    // events are served on every wake-up.
    if (++UpdateGUI_WakeCount >= kWakeupsPerRefresh) {
      UpdateGUI_WakeCount = 0;
      UpdateGUI_Now(0);
    }
    while (Tcl_DoOneEvent(TCL_DONT_WAIT) != 0) {
    }
  }
}

void UpdateGUI_ForgetKernel(const tsim* sim) {
  // Compared by address, so deleting one kernel leaves another kernel's flag in use.
  if (sim != nullptr && UpdateGUI_AsyncFlag == &sim->async_pending) UpdateGUI_AsyncFlag = nullptr;
}

void UpdateGUI_RunStart() { UpdateGUI_StartTimer(); }

void UpdateGUI_End() {
  debug("End Simulation calling update gui");
  UpdateGUI_Now(1);
  // Must come last, because UpdateGUI_Now starts the timer again after a redraw.
  UpdateGUI_StopTimer();
}
