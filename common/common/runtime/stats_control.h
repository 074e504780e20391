// Switching event statistics on and off, resetting and printing them.
#pragma once

struct ST_AC_s;

// 1 while statistics are collected.
extern int Stats_Enabled;

void Stats_Start();
void Stats_Stop();
// Zeroes the count and the tick total of every counted event in every centre.
void Stats_ResetAll();
void Stats_PrintAll();
void Stats_Dump(const ST_AC_s* centre);
