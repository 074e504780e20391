// The guest process tree of a machine: the processes a cooperating guest
// operating system reports through the call-through (created, executed a
// program, mapped a file, switched in on a hardware thread, killed), kept so
// that instruction profiles can be held per process, the processes shown and
// dumped from Tcl, and the event stream told which process runs where. The
// ELF loader registers its image as process 0.
#pragma once

#include <cstdint>

#include "common/common/runtime/version.h"  // ISTAT_COUNT
#include "common/utils/hash2.h"

struct GenericMachine;
struct IOPDesc;

constexpr int32_t PT_MAX_PID = 32768;  // usable pids are 0 .. PT_MAX_PID - 1

enum ProcessState : int32_t {
  PROCESS_CREATED = 0,
  PROCESS_EXECD = 1,
  PROCESS_KILLED = 2,
};

// The instruction-profile record of a process: per-instruction entries keyed
// by address in a two-key hash table (insertion order kept), the process's
// fourteen counts in the order of ISTAT_Names, and the number of entries made.
// The instruction profiler fills it; the tree lists, clears and dumps it.
struct IProfile_Entry {
  HASH2_Entry link;             // key1 the instruction's effective address, key2 0
  uint64_t real_address;        // all ones: none yet
  uint32_t encoding;            // 0xFFFFFFFF: none yet
  uint64_t created;             // kernel ticks
  uint64_t counts[ISTAT_COUNT];
  uint64_t mark;                // IPROFILE_MARK_* bits
};
constexpr uint64_t IPROFILE_MARK_DATA_REF = 0x40000000;  // the instruction accessed memory
constexpr uint64_t IPROFILE_MARK_COUNTED = 0x80000000;   // counted by a dump

struct IProfile_Table {
  HASH2_Table table;
  GenericMachine* machine;
  uint64_t counts[ISTAT_COUNT];
  void* history;                // the profiler's per-processor reference histories
  uint64_t histories_begun;     // bit n: processor n's history has its indices set
  uint64_t unique;              // entries created
  uint32_t ready;
};
// The statistics words of a process: its fourteen counts, then `unique`.
constexpr int PROCESS_STAT_WORDS = ISTAT_COUNT + 1;

struct LoadedFile {
  char* name;          // own copy; none for an empty name
  uint64_t created;    // kernel ticks
  uint64_t address;
  uint64_t length;
  int32_t protection;
  int32_t flags;
  uint64_t file_offset;
  uint64_t index;      // position in the process's list, from 0
  LoadedFile* next;
};

struct Process {
  Process* chain;      // older record of the same pid
  int32_t pid;
  int32_t ppid;
  uint32_t flags;      // clone or creation flags as reported
  Process* parent;
  Process* sibling;    // next child of the parent, in creation order
  Process* child;      // first child
  uint64_t created, execd, died;  // kernel ticks
  int32_t state;       // ProcessState
  char* exec_name;     // own copy or none
  LoadedFile* files;   // in load order
  // The profile, made when it is first asked for: a hash table of 64 K
  // buckets per process would cost most machines far more than they use.
  IProfile_Table* profile;
  GenericMachine* machine;
};

struct ProcessTree {
  int32_t* current_pid;  // one per hardware thread ("Thread" device), -1 = none
  int32_t slots;         // entries of current_pid (kept with the tree, not program-wide)
  GenericMachine* machine;
  Process* root;
  Process** table;       // PT_MAX_PID entries, made on first use
  uint64_t count;        // records created
  int32_t pid_end;       // one above the highest pid with a record in table
};

// ---------------------------------------------------------------------------
// The tree (tracking tag "ProcessTree"); PT_Quit frees every record.
ProcessTree* PT_Init(GenericMachine* machine);
void PT_Quit(ProcessTree* tree);
// The table (tag "Process*"), made once; false when it cannot be had.
bool PT_AllocProcessTable(ProcessTree* tree);

// Newest record of the pid (alive or dead), or none.
Process* PT_Lookup(ProcessTree* tree, int pid);
// The pid current on a hardware thread (entry 0 for an index past the
// array; a negative entry reads as 0) and its record.
int ProcessTree_CurrentPid(ProcessTree* tree, int thread_index);
Process* ProcessTree_Current(ProcessTree* tree, int thread_index);
// Stores the pid as the thread's current one (ignored for an index past the
// array or a pid above the usable range).
void ProcessTree_SetCurrent(ProcessTree* tree, int thread_index, int pid);

void PT_NewProcess(ProcessTree* tree, int pid, int ppid, uint32_t flags);
void PT_ExecProcess(ProcessTree* tree, int pid, const char* name);
void PT_KillProcess(ProcessTree* tree, int pid);
void PT_LoadedFile(ProcessTree* tree, int thread_index, const char* name, uint64_t address, uint64_t length,
                   int protection, int flags, uint64_t file_offset);
void PT_AddLoadedFile(Process* process, const char* name, uint64_t address, uint64_t length, int protection,
                      int flags, uint64_t file_offset, int inherited);

// The process's profile, made on first use (none when it cannot be had).
IProfile_Table* Process_Profile(Process* process);
// The process's statistics words (zeros without a profile).
void Process_StatWords(const Process* process, uint64_t words[PROCESS_STAT_WORDS]);
// Frees every entry of the profile; the number freed.
int Process_ClearProfile(Process* process);

// "CREATED", "EXECD", "KILLED" or "UNKNOWN-STATE".
const char* Process_StateName(int32_t state);

// Writes "pid<pid>job.m" and "pid<pid>job.debug" for the process into this
// run's owner-only directory /tmp/pellharne-<host pid>-XXXXXX (made on the
// first dump), and says where they went.
void DumpSingleProcessInfo(Process* process);

// ---------------------------------------------------------------------------
// Call-through services of the guest's process events (the dispatcher's
// codes 101 to 106 and 124). Each reads its arguments from the calling
// thread's GPRs and returns 1 (the call completes).
int SimPIDCreate(IOPDesc* record);           // 101
int SimExecExit(IOPDesc* record);            // 102
int SimPIDExec(IOPDesc* record);             // 103
int SimProcessSwitch(IOPDesc* record);       // 104: the thread's process is switched in
int SimPIDKill(IOPDesc* record);             // 105
int SimKernelThreadCreate(IOPDesc* record);  // 106
int SimKernelMmapFile(IOPDesc* record);      // 124
