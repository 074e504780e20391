// Statistics accounting centres: the root of the tree, created at start-up
// with the registration of the processor's events, and its release at exit.
#pragma once

struct ThreadState;

// Registers the processor events and the "tlb-miss" event, then creates the
// root centre "root" and makes it the global root. The statistics switch
// starts off. Runs once, from the subsystem initialisation.
void ST_InitRoot();
// Frees every event registration, then the root's whole tree (final
// clean-up at program exit).
void ST_Quit();
// The thread switched to guest process `pid`: a tracked process's centre
// becomes the statistics data of the running job, else the centre of the
// thread's processor does.
void ST_SwitchProcess(ThreadState* thread, int pid);
