// Host signals and the CPU-time limit.
//
// Handlers only record what arrived and OR stop bits into the stop word; the
// warnings, the internal errors and the "SIM_STOP" trigger that belong to a
// signal are produced later on the main thread by Signal_Deliver_Pending,
// which runs from a Tcl asynchronous handler (between two Tcl commands or
// bytecodes, and while the event loop waits) and may be called directly at
// any other safe point.
#pragma once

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
// requests, and ends the process for SIGFPE or an expired time limit. Main
// thread only, never while a message is being built.
void Signal_Deliver_Pending();
// Non-zero while something recorded by a handler awaits delivery.
int Signal_Pending();

// For the module's other handlers (async-signal-safe): a handler could not
// install itself again; the system error is printed at delivery.
void Signal_Note_Install_Failure(int signal_number, int error_number);
