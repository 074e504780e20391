// The fast threaded interpreter.
//
// TEMPORARY: until it is built, fastinterp_run completes no instruction, so
// the execution loop runs every instruction the slow way.
#pragma once

#include <cstdint>

struct ThreadState;

// Resets the interpreter's dispatch and mask tables.
void fastinterp_init();
// Runs up to n instructions of the thread (modes 4 and 5); the count
// completed, possibly fewer than n.
int32_t fastinterp_run(ThreadState* thread, int32_t n);
