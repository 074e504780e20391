// Host signals and the CPU-time limit.
//
// Handlers only record what arrived and OR stop bits into the stop word; the
// warnings, the internal errors and the "SIM_STOP" trigger that belong to a
// signal are produced later on the main thread by Signal_Deliver_Pending,
// which runs from a Tcl asynchronous handler (between two Tcl commands or
// bytecodes, and while the event loop waits) and may be called directly at
// any other safe point.
//
// SIGTERM during a run stops the run; one outside a run, or a second one,
// ends the program (status 143) at the next safe point outside a run, or
// from the relay thread when the main thread reaches none within 2 seconds.
#pragma once

#include <cstdint>

// Installs Signal_Handler for SIGUSR1, SIGINT, SIGQUIT, SIGPIPE, SIGABRT,
// SIGTERM, SIGFPE, SIGILL and SIGTRAP; a failure prints the system error
// labelled "signal(SIGxxx)" and goes on.
void Install_Signal_Handlers();
// The common handler (async-signal-safe).
void Signal_Handler(int signal_number);
// Starts the virtual interval timer with first expiry and interval at
// `seconds`; SIGVTALRM then ends the process as an internal error.
void Set_Time_Limit(int seconds);
// The SIGVTALRM handler (async-signal-safe).
void Time_Limit_Handler(int signal_number);

// Prints what the handlers recorded, fires the stop trigger for their stop
// requests, and ends the process for SIGFPE or an expired time limit, and
// for a SIGTERM that ends the program when no run is under way. Main thread
// only, never while a message is being built.
void Signal_Deliver_Pending();

// For long commands that are not runs (a large memory display, a file
// transfer): a mark taken when the command begins; then, now and again,
// Signal_Check_Stop, which is 1 once a signal that stops a simulation
// (SIGINT, SIGTERM, ...) arrived since the mark, and then delivers it (a
// safe point). The command then ends.
uint32_t Signal_Stop_Mark();
int Signal_Check_Stop(uint32_t mark);
// Non-zero while something recorded by a handler awaits delivery.
int Signal_Pending();

// Waits on a host descriptor that have no end of their own (a debugger that
// has not connected, a peer that stays silent): a stop signal (SIGINT,
// SIGQUIT, SIGUSR1, SIGTERM, ...) that arrives after `mark` (a
// Signal_Stop_Mark taken when the wait's owner began) ends them, and the
// time they spend blocked counts against the -T limit as CPU time would, so
// that no such wait outlasts the limit; a wait that uses up what is left of
// the limit raises it as the timer would (the process then ends at the next
// safe point). Waits for `events` of poll on `fd` (a negative fd: a plain
// sleep) at most timeout_ms (-1: no time of its own).
enum : int {
  SIGNAL_WAIT_READY = 1,     // the descriptor is ready (or in error: the caller's read or write tells)
  SIGNAL_WAIT_TIMEOUT = 0,   // timeout_ms passed
  SIGNAL_WAIT_STOPPED = -1,  // a stop signal or the time limit ended the wait
  SIGNAL_WAIT_ERROR = -2,    // poll failed (errno)
};
int Signal_WaitFd(int fd, short events, int timeout_ms, uint32_t mark);

// For the module's other handlers (async-signal-safe): a handler could not
// install itself again; the system error is printed at delivery.
void Signal_Note_Install_Failure(int signal_number, int error_number);
