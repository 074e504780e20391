// Host signal handling and the CPU-time limit.
//
// The message core and Tcl are not re-entrant, and a signal can arrive in
// the middle of either, so a handler only counts the signal, ORs its stop
// bits into the stop word (which the simulation tests directly) and writes
// one byte to a wake-up pipe. A relay thread turns that byte into a Tcl
// asynchronous mark; Tcl then runs Signal_Deliver_Pending on the main thread
// at its next safe point, which prints the warning and fires the trigger.
//
// SIGTERM asks for the end: the first one during a run stops the run like
// the other signals; one outside a run, or any after the first, ends the
// program at the main thread's next safe point outside a run, through the
// Tcl exit path. When the main thread reaches none within a grace period
// (it waits for input, or is stuck in a call that never looks), the relay
// thread flushes the standard streams and ends the process itself.
#include "common/common/runtime/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <tcl.h>

#include "common/common/runtime/sim_stop.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"

void Sim_Stop_Announce();

namespace {

constexpr int kMaxSignal = 65;

// One row per signal the common handler knows, in the order of its table.
struct SignalAction {
  int number;
  const char* text;   // the warning (or internal error) text
  uint32_t stop;      // stop-request bits, 0 for none
  bool internal;      // ends the process as an internal error
};

const SignalAction signal_actions[] = {
    {SIGINT, "Caught INTERRUPT Signal. Stopping Simulation", SIM_STOP_USER_INTERRUPT, false},
    {SIGQUIT, "Caught QUIT Signal. Stopping Simulation", SIM_STOP_USER_INTERRUPT, false},
    {SIGUSR1, "Caught USER1 Signal. Stopping Simulation", SIM_STOP_USER_INTERRUPT, false},
    {SIGILL, "Caught ILLEGAL Signal. Stopping Simulation", SIM_STOP_ZORVA_ERROR, false},
    {SIGTRAP, "Caught TRAP Signal. Stopping Simulation", SIM_STOP_ZORVA_ERROR, false},
    {SIGABRT, "Caught ABORT Signal. Stopping Simulation", SIM_STOP_ZORVA_ERROR, false},
    {SIGSEGV, "Caught SEGV Signal. Stopping Simulation", SIM_STOP_ZORVA_ERROR, false},
    {SIGTERM, "Caught TERM Signal. Stopping Simulation", SIM_STOP_ZORVA_ERROR, false},
    {SIGPIPE, "Caught PIPE Signal. Ignoring", 0, false},
    {SIGCHLD, "Caught SIGCHLD Signal. Ignoring", 0, false},
    {SIGFPE, "Caught SIGFPE Signal", 0, true},
};
// Any other signal: "Caught Signal %d (unknown). Stopping Simulation".
constexpr uint32_t kUnknownSignalStop = SIM_STOP_ZORVA_ERROR;

// The signals Install_Signal_Handlers installs, in its order.
struct InstallRow {
  int number;
  const char* label;
};
const InstallRow install_rows[] = {
    {SIGUSR1, "signal(SIGUSR1)"}, {SIGINT, "signal(SIGINT)"},   {SIGQUIT, "signal(SIGQUIT)"},
    {SIGPIPE, "signal(SIGPIPE)"}, {SIGABRT, "signal(SIGABRT)"}, {SIGTERM, "signal(SIGTERM)"},
    {SIGFPE, "signal(SIGFPE)"},   {SIGILL, "signal(SIGILL)"},   {SIGTRAP, "signal(SIGTRAP)"},
};

// State shared with the handlers: only words written atomically.
uint32_t arrived[kMaxSignal];        // per signal, bumped by the handler
uint32_t delivered[kMaxSignal];      // per signal, main thread only
int install_errno[kMaxSignal];       // a failed re-install inside a handler
uint32_t time_limit_arrived;
uint32_t time_limit_delivered;
uint32_t anything_pending;
uint32_t stop_arrived;     // signals with stop bits, for the long commands
uint32_t term_arrived;     // SIGTERMs
uint32_t exit_requested;   // a SIGTERM that ends the program came
uint32_t exit_under_way;   // the main thread has begun to end the program
// The time limit is armed; the milliseconds host waits spent blocked, which
// the limit counts as CPU time (main thread only).
bool limit_armed = false;
int64_t waited_ms = 0;

// The status of a program ended by SIGTERM, as a shell reports a death by it.
constexpr int kTermStatus = 128 + SIGTERM;
// How long the relay waits for the main thread to end the program.
constexpr int kExitGraceMs = 2000;

int wake_pipe[2] = {-1, -1};

// Between the relay thread and the exit handler that deletes the token.
pthread_mutex_t token_lock = PTHREAD_MUTEX_INITIALIZER;
Tcl_AsyncHandler async_token = nullptr;
bool relay_started = false;

const SignalAction* find_action(int number) {
  for (const SignalAction& a : signal_actions)
    if (a.number == number) return &a;
  return nullptr;
}

const char* label_of(int number) {
  for (const InstallRow& r : install_rows)
    if (r.number == number) return r.label;
  if (number == SIGVTALRM) return "signal(SIGVTALRM)";
  if (number == SIGALRM) return "signal(SIGALRM)";
  return "signal";
}

void wake_main_thread() {
  if (wake_pipe[1] < 0) return;
  int saved = errno;
  char byte = 1;
  // A full pipe already holds a wake-up: nothing is lost.
  ssize_t ignored = write(wake_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void mark_pending() {
  __atomic_store_n(&anything_pending, 1u, __ATOMIC_SEQ_CST);
  wake_main_thread();
}

void write_all(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(fd, text, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
}

int output_fd() {
  FILE* stream = Sim_OutputStream != nullptr ? Sim_OutputStream : stdout;
  return fileno_unlocked(stream);
}

// Last resort inside a handler, when the main thread cannot be reached: the
// fixed line goes out with write(2) and the process ends at once.
[[noreturn]] void die_from_handler(const char* line) {
  write_all(output_fd(), line);
  _exit(EXIT_FAILURE);
}

void signal_entry(int number, siginfo_t* info, void*);

// sigaction only: async-signal-safe, so the handlers can re-install.
int install_one(int number, void (*entry)(int, siginfo_t*, void*)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = entry;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  return sigaction(number, &sa, nullptr);
}

// With sigaction the handlers stay installed; only a disposition that was
// reset to the default is put back, so a handler that another module
// installed since (the kernel's fault handler) is left alone.
void install_all_from_handler() {
  for (const InstallRow& r : install_rows) {
    struct sigaction current;
    if (sigaction(r.number, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL &&
        install_one(r.number, signal_entry) != 0)
      Signal_Note_Install_Failure(r.number, errno);
  }
}

void report_install_failure(const char* label, int err) {
  std::fprintf(stderr, "%s: %s\n", label, std::strerror(err));
}

// A kernel-generated fault: returning would run the faulting instruction
// again, forever, so the deferred path cannot be used.
bool is_synchronous_fault(int number, const siginfo_t* info) {
  if (info == nullptr || info->si_code <= 0) return false;
  return number == SIGFPE || number == SIGILL || number == SIGSEGV || number == SIGBUS;
}

void signal_entry(int number, siginfo_t* info, void*) {
  if (is_synchronous_fault(number, info)) {
    if (number == SIGFPE) die_from_handler("FATAL INTERNAL ERROR: Caught SIGFPE Signal\n");
    // Let the repeated fault end the process with its own signal.
    signal(number, SIG_DFL);
    return;
  }
  Signal_Handler(number);
}

void time_limit_entry(int number, siginfo_t*, void*) { Time_Limit_Handler(number); }

int async_proc(ClientData, Tcl_Interp*, int code) {
  Signal_Deliver_Pending();
  return code;
}

// The main thread did not end the program in time: flush what no one holds
// and end the process from here.
[[noreturn]] void end_from_relay() {
  for (FILE* stream : {Sim_OutputStream, stdout, stderr}) {
    if (stream != nullptr && ftrylockfile(stream) == 0) {
      fflush_unlocked(stream);
      funlockfile(stream);
    }
  }
  write_all(output_fd(), "WARNING: Caught TERM Signal. Exiting\n");
  _exit(kTermStatus);
}

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void* relay_main(void*) {
  char buffer[64];
  int64_t deadline = -1;  // armed once an exit is requested
  for (;;) {
    int timeout = -1;
    if (deadline >= 0) {
      const int64_t left = deadline - now_ms();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd wake = {wake_pipe[0], POLLIN, 0};
    int ready = poll(&wake, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return nullptr;
    if (ready == 0) {
      if (__atomic_load_n(&exit_under_way, __ATOMIC_SEQ_CST) == 0) end_from_relay();
      deadline = -1;
      continue;
    }
    ssize_t n = read(wake_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    pthread_mutex_lock(&token_lock);
    if (async_token != nullptr) Tcl_AsyncMark(async_token);
    pthread_mutex_unlock(&token_lock);
    if (deadline < 0 && __atomic_load_n(&exit_requested, __ATOMIC_SEQ_CST) != 0) deadline = now_ms() + kExitGraceMs;
  }
}

void delete_token(ClientData) {
  pthread_mutex_lock(&token_lock);
  Tcl_AsyncHandler token = async_token;
  async_token = nullptr;
  pthread_mutex_unlock(&token_lock);
  if (token != nullptr) Tcl_AsyncDelete(token);
}

// Main thread: the pipe and relay once, the Tcl token as soon as there is an
// interpreter (the token belongs to the thread that runs Tcl).
void setup_delivery() {
  if (wake_pipe[0] < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
      wake_pipe[0] = fds[0];
      wake_pipe[1] = fds[1];
    }
  }
  if (async_token == nullptr && Sim_Globals.interp != nullptr) {
    Tcl_AsyncHandler token = Tcl_AsyncCreate(async_proc, nullptr);
    pthread_mutex_lock(&token_lock);
    async_token = token;
    pthread_mutex_unlock(&token_lock);
    Tcl_CreateExitHandler(delete_token, nullptr);
  }
  if (!relay_started && wake_pipe[0] >= 0) {
    // The relay must never take a signal meant for the simulation thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, relay_main, nullptr) == 0) {
      pthread_detach(thread);
      relay_started = true;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  // Something may have arrived before Tcl could be told.
  if (__atomic_load_n(&anything_pending, __ATOMIC_SEQ_CST) != 0) wake_main_thread();
}

// Prints what the handlers recorded and fires the stop trigger for it.
void Deliver_Recorded() {
  for (int number = 1; number < kMaxSignal; ++number) {
    int err = __atomic_exchange_n(&install_errno[number], 0, __ATOMIC_SEQ_CST);
    if (err != 0) report_install_failure(label_of(number), err);
  }

  for (int number = 1; number < kMaxSignal; ++number) {
    while (delivered[number] != __atomic_load_n(&arrived[number], __ATOMIC_SEQ_CST)) {
      ++delivered[number];
      const SignalAction* action = find_action(number);
      if (action != nullptr && action->internal) INTERNAL_ERROR(__FILE__, __LINE__, "%s", action->text);
      if (action != nullptr)
        WARNING(2, "%s", action->text);
      else
        WARNING(2, "Caught Signal %d (unknown). Stopping Simulation", number);
      uint32_t stop = action != nullptr ? action->stop : kUnknownSignalStop;
      if (stop != 0) Sim_Stop_Announce();
    }
  }

  if (time_limit_delivered != __atomic_load_n(&time_limit_arrived, __ATOMIC_SEQ_CST)) {
    __atomic_store_n(&time_limit_delivered, __atomic_load_n(&time_limit_arrived, __ATOMIC_SEQ_CST),
                     __ATOMIC_SEQ_CST);
    INTERNAL_ERROR(__FILE__, __LINE__, "Time Limit expired...");
  }
}

}  // namespace

void Install_Signal_Handlers() {
  setup_delivery();
  for (const InstallRow& r : install_rows)
    if (install_one(r.number, signal_entry) != 0) report_install_failure(r.label, errno);
}

void Signal_Handler(int signal_number) {
  if (signal_number > 0 && signal_number < kMaxSignal) {
    const SignalAction* action = find_action(signal_number);
    uint32_t stop = action != nullptr ? action->stop : kUnknownSignalStop;
    // The stop request is in the word before the handler returns, so the
    // simulation sees it at its very next test.
    if (stop != 0) {
      __atomic_fetch_or(&Sim_StopWord, stop, __ATOMIC_SEQ_CST);
      __atomic_fetch_add(&stop_arrived, 1u, __ATOMIC_SEQ_CST);
    }
    if (signal_number == SIGTERM &&
        (__atomic_add_fetch(&term_arrived, 1u, __ATOMIC_SEQ_CST) > 1 || !tsim_any_running()))
      __atomic_store_n(&exit_requested, 1u, __ATOMIC_SEQ_CST);
    __atomic_fetch_add(&arrived[signal_number], 1u, __ATOMIC_SEQ_CST);
    mark_pending();
  }
  install_all_from_handler();
}

void Set_Time_Limit(int seconds) {
  setup_delivery();
  if (install_one(SIGVTALRM, time_limit_entry) != 0) report_install_failure("signal(SIGVTALRM)", errno);
  itimerval limit;
  limit.it_value.tv_sec = seconds;
  limit.it_value.tv_usec = 0;
  limit.it_interval = limit.it_value;
  int result = setitimer(ITIMER_VIRTUAL, &limit, nullptr);
  if (result != 0) FATAL_ERROR(__FILE__, __LINE__, "setitimer for %d seconds returned %d\n", seconds, result);
  limit_armed = result == 0 && seconds > 0;
}

void Time_Limit_Handler(int) {
  // The timer repeats: when a whole interval passed without the main thread
  // reaching a safe point, end the process from here.
  if (__atomic_load_n(&time_limit_arrived, __ATOMIC_SEQ_CST) !=
      __atomic_load_n(&time_limit_delivered, __ATOMIC_SEQ_CST))
    die_from_handler("FATAL INTERNAL ERROR: Time Limit expired...\n");
  __atomic_fetch_add(&time_limit_arrived, 1u, __ATOMIC_SEQ_CST);
  // End any run so that control comes back to Tcl, where the error is raised.
  __atomic_fetch_or(&Sim_StopWord, SIM_STOP_ZORVA_ERROR, __ATOMIC_SEQ_CST);
  mark_pending();
}

namespace {

// What is left of the time limit for host waits: the CPU time until the
// timer's first expiry less the time waits have spent blocked; -1 without a
// limit.
int64_t wait_budget_ms() {
  if (!limit_armed) return -1;
  itimerval left;
  if (getitimer(ITIMER_VIRTUAL, &left) != 0) return -1;
  const int64_t cpu_left = static_cast<int64_t>(left.it_value.tv_sec) * 1000 + left.it_value.tv_usec / 1000;
  const int64_t budget = cpu_left - waited_ms;
  return budget > 0 ? budget : 0;
}

bool wait_ended(uint32_t mark) {
  return __atomic_load_n(&stop_arrived, __ATOMIC_SEQ_CST) != mark ||
         __atomic_load_n(&time_limit_arrived, __ATOMIC_SEQ_CST) !=
             __atomic_load_n(&time_limit_delivered, __ATOMIC_SEQ_CST);
}

}  // namespace

int Signal_WaitFd(int fd, short events, int timeout_ms, uint32_t mark) {
  // Slices of at most 100 ms: a signal that comes between the look at the
  // counters and the poll ends the wait at the end of its slice.
  constexpr int kSliceMs = 100;
  const int64_t start = now_ms();
  for (;;) {
    if (wait_ended(mark)) return SIGNAL_WAIT_STOPPED;
    int64_t slice = kSliceMs;
    if (timeout_ms >= 0) {
      const int64_t left = start + timeout_ms - now_ms();
      if (left <= 0) return SIGNAL_WAIT_TIMEOUT;
      if (left < slice) slice = left;
    }
    const int64_t budget = wait_budget_ms();
    if (budget == 0) {
      // The limit is used up: raise it as its timer does.
      if (__atomic_load_n(&time_limit_arrived, __ATOMIC_SEQ_CST) ==
          __atomic_load_n(&time_limit_delivered, __ATOMIC_SEQ_CST))
        __atomic_fetch_add(&time_limit_arrived, 1u, __ATOMIC_SEQ_CST);
      __atomic_fetch_or(&Sim_StopWord, SIM_STOP_ZORVA_ERROR, __ATOMIC_SEQ_CST);
      mark_pending();
      // On this thread the mark is set before the wait returns, so the
      // limit ends the program at the very next safe point, before any
      // command after the wait's.
      pthread_mutex_lock(&token_lock);
      if (async_token != nullptr) Tcl_AsyncMark(async_token);
      pthread_mutex_unlock(&token_lock);
      return SIGNAL_WAIT_STOPPED;
    }
    if (budget > 0 && budget < slice) slice = budget;
    pollfd p = {fd, events, 0};
    const int64_t before = now_ms();
    const int rc = poll(&p, 1, static_cast<int>(slice));
    waited_ms += now_ms() - before;
    if (rc > 0) return SIGNAL_WAIT_READY;
    if (rc < 0 && errno != EINTR) return SIGNAL_WAIT_ERROR;
  }
}

void Signal_Note_Install_Failure(int signal_number, int error_number) {
  if (signal_number <= 0 || signal_number >= kMaxSignal) return;
  __atomic_store_n(&install_errno[signal_number], error_number, __ATOMIC_SEQ_CST);
  mark_pending();
}

int Signal_Pending() { return __atomic_load_n(&anything_pending, __ATOMIC_SEQ_CST) != 0; }

void Signal_Deliver_Pending() {
  if (__atomic_exchange_n(&anything_pending, 0u, __ATOMIC_SEQ_CST) != 0) Deliver_Recorded();
  // Not from inside a run: the run ends first (the stop word is set), and
  // its caller delivers again after it.
  if (__atomic_load_n(&exit_requested, __ATOMIC_SEQ_CST) != 0 && !tsim_any_running()) {
    __atomic_store_n(&exit_under_way, 1u, __ATOMIC_SEQ_CST);
    Sim_Exit(kTermStatus);
  }
}

uint32_t Signal_Stop_Mark() { return __atomic_load_n(&stop_arrived, __ATOMIC_SEQ_CST); }

int Signal_Check_Stop(uint32_t mark) {
  if (__atomic_load_n(&stop_arrived, __ATOMIC_SEQ_CST) == mark) return 0;
  Signal_Deliver_Pending();
  return 1;
}

