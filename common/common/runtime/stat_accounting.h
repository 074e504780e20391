// Statistics accounting centres: the root of the tree, created at start-up
// with the registration of the processor's events, and its release at exit.
#pragma once

// Registers the processor events, then creates the root centre "root" and
// makes it the global root. The statistics switch
// starts off. Runs once, from the subsystem initialisation.
void ST_InitRoot();
// Frees every event registration, then the root's whole tree (final
// clean-up at program exit).
void ST_Quit();

