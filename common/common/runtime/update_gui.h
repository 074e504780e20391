// Refresh of the graphical interface while a simulation runs: a half-second
// real-time timer wakes the machine's "UpdateGUI" job through its kernel's
// asynchronous queue, and every ninth wake-up redraws.
#pragma once

#include <cstdint>

// The kernel flag the alarm handler sets (the refresh job points it at its
// own kernel), and the job's wake-up counter.
extern volatile int32_t* volatile UpdateGUI_AsyncFlag;
extern int UpdateGUI_WakeCount;

void UpdateGUI_StartTimer();
void UpdateGUI_StopTimer();
// Evaluates "UpdateAll 1" (full) or "UpdateAll 0" with the GUI on.
void UpdateGUI_Now(int full);
// The body of the "UpdateGUI" job; never returns.
void UpdateGUI_Body(void* argument);
// Called by the run command at the start and at the end of every run.
void UpdateGUI_RunStart();
void UpdateGUI_End();
// A kernel about to be deleted: the alarm handler stops setting its flag
// (the timer may still fire after its machine has quit).
struct tsim;
void UpdateGUI_ForgetKernel(const tsim* sim);
// The SIGALRM handler (async-signal-safe).
void Alarm_Handler(int signal_number);
