// Kernel reports, diagnostic listings, the statistics lines of kernel
// objects and the statistics-line formatters of the models' reports.
#pragma once

#include <cstdint>

#include "common/utils/sim_error.h"  // PELL_PRINTF

struct tsim;
struct tsim_job;
struct jobq;
struct jobq_entry;
struct tsim_counter;
struct tsim_gate;
struct tsim_pgate;
struct tsim_port;
struct tsim_arbiter;
struct FastMalloc;

// Reports, through the message core with the prefix "jobs". An error report
// does not stop the run; a fatal one stops it through the stop word.
void tsim_message(const char* fmt, ...) PELL_PRINTF(1, 2);
void tsim_error(const char* fmt, ...) PELL_PRINTF(1, 2);
void tsim_fatal(const char* fmt, ...) PELL_PRINTF(1, 2);
void tsim_assert_fail(const char* fmt, ...) PELL_PRINTF(1, 2);
int tsim_assert(int condition, const char* file, int line, const char* fmt, ...) PELL_PRINTF(4, 5);

// Listings. Stack traces of jobs are hooks that print nothing.
void tsim_trace_all();
void tsim_trace_job(int32_t id);
void current_job_trace();
void tsim_dump_range(const char* title, const void* top, const void* bottom);
void tsim_dump_ranges(const char* title1, const void* top1, const void* bottom1, const char* title2,
                      const void* top2, const void* bottom2);
void jobq_entry_dump(const jobq_entry* entry);
void tsim_nop(tsim* sim);

// Statistics lines of kernel objects (indented two blanks per level).
typedef void (*tsim_item_printer)(int level, void* item, void* argument);
void Print_Job_Stats(int level, const tsim_job* job);
void Print_Jobq_Stats(int level, const jobq* queue);
void Print_Counter_Stats(int level, const tsim_counter* counter);
void Print_Gate_Stats(int level, const tsim_gate* gate, const char* name);
void Print_Pgate_Stats(int level, const tsim_pgate* pgate, const char* name);
void Print_Port_Stats(int level, const tsim_port* port, const char* name, tsim_item_printer printer,
                      void* argument);
void Print_Arbiter_Stats(int level, const tsim_arbiter* arbiter, const char* name, tsim_item_printer printer,
                         void* argument);
void Print_Pool_Summary(int level, const FastMalloc* pool, const char* name);

// Statistics-line formatters: a text "name: value" is laid out with the
// name's blanks joined by '_' and the value in a column.
constexpr int STATS_NAME_COLUMN = 26;
constexpr int STATS_SECTION_PREFIX_MAX = 63;
void Stats_Section_Header(const char* fmt, ...) PELL_PRINTF(1, 2);
void Stats_Printf(const char* fmt, ...) PELL_PRINTF(1, 2);
void Stats_Printf_Level(int column, const char* fmt, ...) PELL_PRINTF(2, 3);
void Stats_Section_Clear();
// The lines that open and close a named statistics report; each clears the
// section prefix.
void Stats_Start_Banner(const char* name);
void Stats_End_Banner(const char* name);
