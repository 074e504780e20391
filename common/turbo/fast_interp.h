// The fast threaded interpreter.
//
// TEMPORARY: until it is built, the processor's hook for it keeps its
// default, which completes no instruction, so the execution loop runs every
// instruction the slow way.
#pragma once

// Resets the interpreter's dispatch and mask tables.
void fastinterp_init();
