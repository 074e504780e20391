// The stop word, its reason names and the process exit path.
#include "common/common/runtime/sim_stop.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <tcl.h>

#include "common/common/runtime/callback.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/utils_hooks.h"

volatile uint32_t Sim_StopWord = SIM_STOP_STARTUP;

const SimStopReason Sim_StopReasonTable[] = {
    {SIM_STOP_STARTUP, "startup"},
    {SIM_STOP_USER_TCL, "user (tcl)"},
    {SIM_STOP_USER_INTERRUPT, "user interrupt"},
    {SIM_STOP_CYCLE_COUNT, "cycle count"},
    {SIM_STOP_INSTRUCTION_COUNT, "instruction count"},
    {SIM_STOP_ZORVA_ERROR, "Zorva Error"},
    {SIM_STOP_GDB, "gdb"},
    {SIM_STOP_EXIT_SYSCALL, "exit syscall"},
    {SIM_STOP_MAIN_PROGRAM_RETURNED, "Main program returned"},
    {SIM_STOP_MACHINE_RESET, "Machine Reset"},
    {SIM_STOP_NO_ACTIVITY, "No activity in 3 secs"},
    {SIM_STOP_OPEN_FIRMWARE_EXIT, "Open Firmware Exit"},
    {SIM_STOP_EVENT_QUEUE_EMPTY, "Event queue is empty"},
    {SIM_STOP_RTAS, "RTAS"},
    {SIM_STOP_CONTINUOUS_INTERRUPT, "Continuous Interrupt"},
    {SIM_STOP_MACHINE_CHECK_STOP, "Machine Check Stop"},
    {SIM_STOP_END_OF_TRACE_FILE, "End of trace file"},
    {SIM_STOP_INSTRUCTION_EXCEPTION, "Instruction caused exception"},
    {SIM_STOP_EXTERNAL_DRIVER, "External driver told us to stop"},
    {SIM_STOP_ATTN, "ATTN signal to service processor"},
};
const size_t Sim_StopReasonCount = sizeof(Sim_StopReasonTable) / sizeof(Sim_StopReasonTable[0]);

void Sim_Stop_Announce() {
  if (DebugFlag_IsOn(DEBUG_EVENTS))
    DEBUG_MESSAGE("EVENTS", nullptr, nullptr, "stopping simulation for %s", Sim_StopReasons());
  Raise_Assoc_Trigger("SIM_STOP", "{ sim stop }");
}

void Sim_Stop(uint32_t reasons) {
  // Atomic, because a signal handler may OR its own bits in at any moment.
  __atomic_fetch_or(&Sim_StopWord, reasons, __ATOMIC_SEQ_CST);
  Sim_Stop_Announce();
}

void Sim_Start() {
  __atomic_store_n(&Sim_StopWord, 0u, __ATOMIC_SEQ_CST);
  Raise_Assoc_Trigger("SIM_START", "{ sim start }");
}

const char* Sim_StopReasons() {
  static char text[512];
  const uint32_t word = Sim_StopWord;
  if (word == 0) return "not-stopped";
  size_t used = 0;
  text[0] = '\0';
  for (size_t i = 0; i < Sim_StopReasonCount; ++i) {
    if ((word & Sim_StopReasonTable[i].bit) == 0) continue;
    int n = std::snprintf(text + used, sizeof text - used, "%s, ", Sim_StopReasonTable[i].name);
    if (n < 0) break;
    used += static_cast<size_t>(n);
    if (used >= sizeof text - 1) {
      used = sizeof text - 1;
      break;
    }
  }
  return text;
}

namespace {

// What "stty sane" restores, done on the descriptor itself: no shell, and
// nothing at all when standard input is not a terminal.
void restore_terminal() {
  if (!isatty(STDIN_FILENO)) return;
  termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  t.c_cflag |= CREAD;
  t.c_iflag &= ~(IGNBRK | INLCR | IGNCR | IXOFF | IUCLC | IXANY);
  t.c_iflag |= BRKINT | ICRNL | IMAXBEL;
  t.c_oflag &= ~(OLCUC | OCRNL | ONOCR | ONLRET | OFILL | OFDEL | NLDLY | CRDLY | TABDLY | BSDLY | VTDLY | FFDLY);
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag &= ~(ECHONL | NOFLSH | XCASE | TOSTOP | ECHOPRT);
  t.c_lflag |= ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

}  // namespace

namespace {
int exit_pending = 0;
int exit_code = 0;
}  // namespace

void Sim_Exit(int code) {
  tsim_job* job = tsim_current_job();
  if (job != nullptr && tsim_any_running()) {
    // Tearing the machines down from here would delete the job whose stack
    // this is. The run ends instead, and the job never resumes.
    if (!exit_pending) exit_code = code;
    exit_pending = 1;
    Sim_Stop(SIM_STOP_EXIT_SYSCALL);
    for (;;) {
      // Frozen on its own counter, which nobody thaws: nothing to free.
      job_counter_increment(job);
      job_wait_thawed(job);
    }
  }
  restore_terminal();
  Tcl_Exit(code);
}

int Sim_Exit_Pending() { return exit_pending; }

void Sim_Deliver_Exit() {
  if (!exit_pending || tsim_any_running()) return;
  exit_pending = 0;
  Sim_Exit(exit_code);
}

void Runtime_FillHooks() {
  Utils_Hooks.run.stop_for_error = [] { Sim_Stop(SIM_STOP_ZORVA_ERROR); };
  Utils_Hooks.run.exit = Sim_Exit;
  Utils_Hooks.run.internal_error_callbacks = Callback_Run_InternalError;
}
