// Version banner, build information, the "version" command table and the
// small global services gathered beside them.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;
struct tsim_job;
struct tsim_module;

// One row of the component version table.
struct Version_Component {
  int32_t id;           // -1 ends the table
  const char* name;
  const char* format;   // takes the three numbers
  int32_t numbers[3];
};
// Row 0 is the simulator engine itself; the banner prints the rows from 1 on.
extern const Version_Component Version_Components[];

// Build information compiled into the program.
extern const char Version_Product[];
extern const char Version_BuildTag[];
// Revision-control keyword "$Name: <tag> $"; no tag in an untagged build.
extern const char Version_RCSName[100];

// The banner text, rebuilt on every call in one process-wide buffer.
const char* Version_Banner();

// The command table "version": list, display, flags.
SimCmdTable* Version_CmdTable(const char* name = "version");
int versionlistCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int configlistCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int configdisplayCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// Procedures of the global Tcl commands "version", "simemit" and "simdebug":
// dispatch the words into their table with the client data as selection.
int Version_TclCmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Simemit_TclCmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int Simdebug_TclCmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);

// Registry rows of named objects: renaming and deleting (rows keep their
// place and index).
void ObjectList_Rename(int index, const char* name);
void ObjectList_Delete(int index);
void ObjectList_DeleteByPointer(const char* name);
// Index of the first row not deleted whose name equals name exactly, or -1.
int ObjectList_FindByName(const char* name);
// One "%s\t%s" line (name, kind name) per row that is not deleted.
void ObjectList_Print(Tcl_Interp* interp);

// Instruction statistics of a guest process, in counter order.
constexpr int ISTAT_COUNT = 14;
extern const char* const ISTAT_Names[ISTAT_COUNT];
// "%s %lld " for each counter into buffer; null after a fatal error when the
// text does not fit in size bytes.
char* ISTAT_List(const uint64_t counters[ISTAT_COUNT], char* buffer, size_t size);

// A statistic of {count, sum} and its printers.
struct Stats_Accumulator {
  uint64_t count;
  uint64_t sum;
};
void Stats_Print_Average(const Stats_Accumulator* stat, const char* label);
void Stats_Print_AverageCycles(const Stats_Accumulator* stat, const char* label);

// Runs the companion chip's mailbox self-test; always 0.
int MBOX_SelfTest();

// The statistics module: 8 bytes of per-job data, the job's accounting
// centre (ST_Module_Data reads it back).
extern tsim_module ST_StatsModule;
// Stores value as the job's statistics accounting centre.
void Object_SetExtSlot(tsim_job* job, void* value);
