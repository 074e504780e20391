// Times the interval skip list over a grid of spans and level
// probabilities, checking every query on the way, and prints one
// "D,P,Insert,Find,Delete" line per grid point on standard output.
#pragma once

void TVU_ISL_Perf_Test();
