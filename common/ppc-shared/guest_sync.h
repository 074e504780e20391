// Guest synchronisation through the call-through (codes 131 to 135, 137 to
// 141, 144 to 148, 167 and 168, callthrough_services.h): the sizes of its
// tables and what the thread timers hold.
#pragma once

#include <cstdint>

constexpr int SIMSYNC_LOCKS = 16384;
constexpr int SIMSYNC_TIMER_THREADS = 512;

// The accumulated ticks of thread timer A (set 0) or B (set 1) of a thread
// index; 0 for an index without a timer.
uint64_t SimSync_TimerAccumulated(int thread_index, int set);
