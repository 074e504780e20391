// The guest process tree: records per process incarnation, chained by pid,
// linked parent to children in creation order, with the files mapped into
// each process and its instruction profile.
#include "common/ppc-shared/process_tree.h"

#include <cstdlib>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/ppc-shared/process_internal.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"

using namespace process_detail;

namespace process_detail {

uint64_t Tree_Now(GenericMachine* machine) {
  if (!machine || !machine->sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  return tsim_now(machine->sim);
}

// Valid pids are exactly the indexes of the process table, so PT_MAX_PID itself is already out of
// range.
bool Pid_Usable(int pid) { return pid >= 0 && pid < PT_MAX_PID; }

}  // namespace process_detail

namespace {

// The reference history of one processor as the profiler keeps it; only its
// size is reported here.
struct DataRefRecordLayout {
  uint64_t ea, ra;
  uint32_t resolved, size, kind;
  void* instruction;
};
struct DataRefHistoryLayout {
  DataRefRecordLayout records[2048];
  int32_t oldest, next;
};

void FreeFiles(LoadedFile* file) {
  while (file) {
    // The link is read before the record holding it is freed. The name is freed too, because each
    // record has its own copy from CopyName.
    LoadedFile* next = file->next;
    Tracked_Free(file->name, __FILE__, __LINE__);
    Tracked_Free(file, __FILE__, __LINE__);
    file = next;
  }
}

// Leaves the table's own links pointing at freed entries, so the caller must either free the table
// or run HASH2_Init on it before the next use. A null table frees nothing and returns 0.
int FreeProfileEntries(IProfile_Table* table) {
  int freed = 0;
  for (HASH2_Entry* e = table ? table->table.first : nullptr; e;) {
    HASH2_Entry* next = e->order_next;
    Tracked_Free(e, __FILE__, __LINE__);
    freed++;
    e = next;
  }
  return freed;
}

// The profiler's histories point at the entries: they go with them.
void FreeHistory(IProfile_Table* table) {
  if (!table || !table->history) return;
  Tracked_Free_Pages(table->history, __FILE__, __LINE__);
  table->history = nullptr;
  table->ready = 0;
}

// The entries and the history are reached through the profile, so they go before it. The record is
// not unlinked from its parent, siblings or pid chain, so this suits only the teardown of the
// whole tree.
void FreeProcess(Process* p) {
  FreeFiles(p->files);
  FreeProfileEntries(p->profile);
  FreeHistory(p->profile);
  Tracked_Free_Pages(p->profile, __FILE__, __LINE__);
  Tracked_Free(p->exec_name, __FILE__, __LINE__);
  Tracked_Free(p, __FILE__, __LINE__);
}

// A null or empty name becomes null, so "no name" has a single form to test for. The caller owns
// the copy.
char* CopyName(const char* name) { return name && *name ? Tracked_Strdup(name, __FILE__, __LINE__) : nullptr; }

}  // namespace

// Sets up only the tree and the current pid of each thread. The process table and the pid 0 root
// come with the first PT_NewProcess.
ProcessTree* PT_Init(GenericMachine* machine) {
  PROCESS_LOG("PT_Init called");
  PROCESS_LOG("PT_Init: sizeof(Process)           = %i ", static_cast<int>(sizeof(Process)));
  PROCESS_LOG("PT_Init: sizeof(HASH2_Table)       = %i ", static_cast<int>(sizeof(HASH2_Table)));
  PROCESS_LOG("PT_Init: sizeof(DataRefHistory_t)  = %i ", static_cast<int>(sizeof(DataRefHistoryLayout)));
  PROCESS_LOG("PT_Init: sizeof(IProfile_Table)    = %i ", static_cast<int>(sizeof(IProfile_Table)));
  auto* tree = static_cast<ProcessTree*>(
      Tracked_Calloc(sizeof(ProcessTree), sizeof(ProcessTree), "ProcessTree", __FILE__, __LINE__));
  if (!tree) return nullptr;
  // At least one slot exists even without a device manager, because other functions fall back to
  // slot 0.
  int slots = 1;
  if (machine && machine->devices) {
    const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Thread");
    if (major >= 0) {
      // Minors are machine-wide thread numbers: room for the highest one.
      const int count = DeviceMgr__GetDeviceCount(machine->devices, major);
      for (int i = 0; i < count; i++) {
        const int minor = DeviceMgr__GetDeviceIndex(machine->devices, major, i);
        // Sized by the highest minor and not by the count: threads with minors 0, 1 and 8 need 9
        // slots.
        if (minor + 1 > slots) slots = minor + 1;
      }
    }
  }
  tree->current_pid =
      static_cast<int32_t*>(Tracked_Malloc(sizeof(int32_t) * slots, sizeof(int32_t), "mpid_t", __FILE__, __LINE__));
  if (!tree->current_pid) {
    FATAL_ERROR(__FILE__, __LINE__, "unable to allocate pt->currentPID\n");
    Tracked_Free(tree, __FILE__, __LINE__);
    return nullptr;
  }
  // -1 means that no switch has been seen on this thread. PT_LoadedFile drops mappings in that
  // state, whereas ProcessTree_CurrentPid reports it as pid 0.
  for (int i = 0; i < slots; i++) tree->current_pid[i] = -1;
  tree->slots = slots;
  tree->machine = machine;
  PROCESS_LOG("PT_Init: done, sizeof(ProcessTree) = %i ", static_cast<int>(sizeof(ProcessTree)));
  return tree;
}

void PT_Quit(ProcessTree* tree) {
  if (!tree) return;
  PROCESS_LOG("PT_Quit: called for <%p>", static_cast<void*>(tree));
  if (tree->table) {
    // Only the entries up to the highest pid used: the rest of the table's
    // pages were never touched and stay so.
    for (int pid = 0; pid < tree->pid_end; pid++) {
      // Each entry heads a chain of all records that ever had this pid, newest first. Every record
      // is in exactly one such chain, so the parent and child links need not be followed.
      Process* p = tree->table[pid];
      while (p) {
        Process* older = p->chain;
        FreeProcess(p);
        p = older;
      }
    }
    Tracked_Free_Pages(tree->table, __FILE__, __LINE__);
  }
  Tracked_Free(tree->current_pid, __FILE__, __LINE__);
  Tracked_Free(tree, __FILE__, __LINE__);
}

// Allocates on the first call and does nothing more on later ones. The zeroed pages mean that no
// pid is in use yet.
bool PT_AllocProcessTable(ProcessTree* tree) {
  if (!tree) return false;
  if (!tree->table)
    tree->table = static_cast<Process**>(
        Tracked_Calloc_Pages(sizeof(Process*) * PT_MAX_PID, sizeof(Process*), "Process*", __FILE__, __LINE__));
  return tree->table != nullptr;
}

// Returns the newest record of the pid, which may already be killed; a caller that needs a live
// process has to check the state.
Process* PT_Lookup(ProcessTree* tree, int pid) {
  if (!tree || !tree->table || !Pid_Usable(pid)) return nullptr;
  return tree->table[pid];
}

int ProcessTree_CurrentPid(ProcessTree* tree, int thread_index) {
  if (!tree || !tree->current_pid) return 0;
  // An index out of range reads slot 0 here, while ProcessTree_SetCurrent ignores such an index.
  if (thread_index < 0 || thread_index >= tree->slots) thread_index = 0;
  int32_t& entry = tree->current_pid[thread_index];
  if (entry < 0) {
    // Reading settles a negative entry to 0 for good, so after this call PT_LoadedFile charges the
    // thread's mappings to pid 0.
    if (tree->machine) entry = 0;
    return 0;
  }
  return entry;
}

Process* ProcessTree_Current(ProcessTree* tree, int thread_index) {
  return PT_Lookup(tree, ProcessTree_CurrentPid(tree, thread_index));
}

void ProcessTree_SetCurrent(ProcessTree* tree, int thread_index, int pid) {
  if (!tree || !tree->machine || !tree->current_pid) return;
  // A negative pid passes this test and is stored; it reads back as 0.
  if (thread_index < 0 || thread_index >= tree->slots || pid >= PT_MAX_PID) return;
  tree->current_pid[thread_index] = pid;
}

void PT_NewProcess(ProcessTree* tree, int pid, int ppid, uint32_t flags) {
  if (!tree) return;
  PROCESS_LOG("PT_NewProcess for pid=%5d, ppid=%5d, flags=0x%X", pid, ppid, flags);
  // Every other process needs a root to hang from, so pid 0 is made first. The inner call has pid
  // 0 and therefore does not recurse again.
  if (!tree->root && pid != 0) PT_NewProcess(tree, 0, 0, 0);
  if (!tree->machine || !Pid_Usable(pid) || !PT_AllocProcessTable(tree)) return;
  // A pid still alive keeps its record and the call has no effect; only a killed one may be used
  // again.
  if (tree->table[pid] && tree->table[pid]->state != PROCESS_KILLED) return;

  Process* parent = nullptr;
  Process* p = nullptr;
  if (pid != 0) {
    if (!Pid_Usable(ppid)) return;
    parent = tree->table[ppid];
    // An unknown parent is replaced by the root, but a killed one is still used as it is, with its
    // name and files.
    if (!parent) {
      PROCESS_LOG("PT_NewProcess: ppid=%5d does not exist or is killed.  Defaulting parent to PID 0.", ppid);
      parent = tree->root;
    } else if (parent->state == PROCESS_KILLED) {
      PROCESS_LOG("PT_NewProcess: ppid=%5d is dead ???", ppid);
    }
    if (!parent) return;
    p = static_cast<Process*>(Tracked_Calloc(sizeof(Process), sizeof(Process), "Process", __FILE__, __LINE__));
    if (!p) {
      FATAL_ERROR(__FILE__, __LINE__, "PT_NewProcess: failed to malloc new process p=<%p>", static_cast<void*>(p));
      std::exit(1);
    }
    PROCESS_LOG("PT_NewProcess: adding to parent ");
    // Working on the address of the link treats the first child and later ones alike: after
    // children 5 and 7, a new 9 gives 5, 7, 9.
    Process** tail = &parent->child;
    while (*tail) tail = &(*tail)->sibling;
    *tail = p;
    p->parent = parent;
    PROCESS_LOG("PT_NewProcess: added <%p> to parent ", static_cast<void*>(p));
    p->exec_name = CopyName(parent->exec_name);
  } else {
    // The root is made once; a second creation of pid 0 changes nothing, even after it was killed.
    if (tree->root) return;
    p = static_cast<Process*>(Tracked_Calloc(sizeof(Process), sizeof(Process), "Process", __FILE__, __LINE__));
    if (!p) {
      FATAL_ERROR(__FILE__, __LINE__, "PT_NewProcess: failed to malloc new process p=<%p>", static_cast<void*>(p));
      std::exit(1);
    }
    tree->root = p;
  }
  p->machine = tree->machine;
  // Keeps the number the guest gave, even when the root stood in as parent, so ppid and
  // parent->pid can differ.
  p->ppid = ppid;
  p->flags = flags;
  p->state = PROCESS_CREATED;
  p->pid = pid;
  p->created = Tree_Now(tree->machine);
  // Must come before the table entry is overwritten, or the older records would be lost. When pid
  // 42 is created, killed and created again, table[42] is the new record and its chain leads to
  // the killed one.
  p->chain = tree->table[pid];
  tree->table[pid] = p;
  // One past the highest pid used. PT_Quit stops there, so a record beyond it would never be
  // freed.
  if (pid >= tree->pid_end) tree->pid_end = pid + 1;
  tree->count++;

  if (parent) {
    // The child gets its own copies, so later mappings or an exec in either process do not show in
    // the other. p is always a new record, so the list walked here is never the one being added
    // to.
    for (LoadedFile* f = parent->files; f; f = f->next) {
      PROCESS_LOG("PT_NewProcess: Adding file %s EA=0x%016llX to PID:%5d", f->name ? f->name : "(null)",
                  static_cast<ull>(f->address), pid);
      PT_AddLoadedFile(p, f->name, f->address, f->length, f->protection, f->flags, f->file_offset, 1);
    }
  }
}

// Replaces the name and the file list but leaves the instruction profile alone, so counts from
// before the exec stay with the process.
void PT_ExecProcess(ProcessTree* tree, int pid, const char* name) {
  if (!tree) return;
  PROCESS_LOG("PT_ExecProcess |%s| for PID:%5d", name ? name : "(null)", pid);
  Process* p = PT_Lookup(tree, pid);
  if (!p) return;
  // The old name is freed before the new one is copied, so the name passed in must not be the
  // process's own exec_name.
  Tracked_Free(p->exec_name, __FILE__, __LINE__);
  p->exec_name = CopyName(name);
  p->state = PROCESS_EXECD;
  p->execd = Tree_Now(p->machine);
  // The kernel's own image stays mapped across an exec; every other file goes.
  LoadedFile* kept = nullptr;
  for (LoadedFile* f = p->files; f;) {
    LoadedFile* next = f->next;
    if (f->name && std::strcmp(f->name, "vmlinux") == 0) {
      f->next = kept;
      kept = f;
    } else {
      // FreeFiles frees a whole chain; without cutting the link here it would also free the files
      // not yet looked at.
      f->next = nullptr;
      FreeFiles(f);
    }
    f = next;
  }
  p->files = kept;
}

void PT_KillProcess(ProcessTree* tree, int pid) {
  if (!tree) return;
  PROCESS_LOG("PT_KillProcess for pid=%5d", pid);
  Process* p = PT_Lookup(tree, pid);
  if (!p) {
    PROCESS_LOG("PT_KillProcess: pid=%5d not found", pid);
    return;
  }
  if (p->state == PROCESS_KILLED) {
    PROCESS_LOG("PT_KillProcess: pid=%5d already dead at %lldt", pid, static_cast<long long>(p->died));
    return;
  }
  // Only the state and the time of death change. The record stays in the table with its files and
  // profile, and can still be looked up until the pid is created again.
  p->state = PROCESS_KILLED;
  p->died = Tree_Now(p->machine);
  PROCESS_LOG("PT_KillProcess done for pid=%5d", pid);
}

void PT_LoadedFile(ProcessTree* tree, int thread_index, const char* name, uint64_t address, uint64_t length,
                   int protection, int flags, uint64_t file_offset) {
  if (!tree) return;
  int pid = -1;
  if (tree->current_pid) {
    // Reads the entry directly, so a thread that has not switched yet keeps its -1 and the mapping
    // is logged but not stored.
    const int index = thread_index >= 0 && thread_index < tree->slots ? thread_index : 0;
    pid = tree->current_pid[index];
  }
  PROCESS_LOG(
      "PT_LoadedFile for PID:%5d, Filename:%s EA:0x%016llX(start) - 0x%016llX(end) prot:0x%X flag:0x%X "
      "FileOffset:%lld",
      pid, name ? name : "(null)", static_cast<ull>(address), static_cast<ull>(address + length), protection, flags,
      static_cast<long long>(file_offset));
  if (!Pid_Usable(pid) || !tree->machine) return;
  Process* p = PT_Lookup(tree, pid);
  if (!p) return;
  PT_AddLoadedFile(p, name, address, length, protection, flags, file_offset, 0);
}

void PT_AddLoadedFile(Process* process, const char* name, uint64_t address, uint64_t length, int protection, int flags,
                      uint64_t file_offset, int inherited) {
  if (!process) return;
  auto* f = static_cast<LoadedFile*>(
      Tracked_Calloc(sizeof(LoadedFile), sizeof(LoadedFile), "LoadedFile", __FILE__, __LINE__));
  if (!f) {
    FATAL_ERROR(__FILE__, __LINE__, "unable to allocate file\n");
    return;
  }
  // Reads the process's machine, so that field must be set before the first file is added;
  // PT_NewProcess does so.
  f->created = Tree_Now(process->machine);
  f->name = CopyName(name);
  f->address = address;
  f->length = length;
  f->protection = protection;
  f->flags = flags;
  f->file_offset = file_offset;
  // A process without a name takes that of the first named file mapped into it. Inherited files do
  // not count for this, since the child was already given its parent's name.
  if (!inherited && !process->exec_name && f->name) process->exec_name = CopyName(f->name);
  uint64_t index = 0;
  LoadedFile** tail = &process->files;
  // One walk finds both the end of the list and the number of files before it, so the first file
  // gets index 0 and mapping order is kept.
  for (; *tail; tail = &(*tail)->next) index++;
  f->index = index;
  *tail = f;
}

// ---------------------------------------------------------------------------
// Profiles.

IProfile_Table* Process_Profile(Process* process) {
  // Makes the profile on first use, so a process that never asks for one has none. The result is
  // null when the allocation fails, and the next call tries again.
  if (!process) return nullptr;
  if (!process->profile) {
    process->profile = static_cast<IProfile_Table*>(
        Tracked_Calloc_Pages(sizeof(IProfile_Table), sizeof(IProfile_Table), "IProfile_Table", __FILE__, __LINE__));
    // Zeroed memory is an empty hash table: its 768 KB of chains are not
    // written again, so their pages are touched only as entries arrive.
    if (process->profile) process->profile->machine = process->machine;
  }
  return process->profile;
}

// Fills the counters in order and puts the number of unique entries right after them, at index
// ISTAT_COUNT. A process without a profile gives all zeros, and none is made for it.
void Process_StatWords(const Process* process, uint64_t words[PROCESS_STAT_WORDS]) {
  for (int i = 0; i < PROCESS_STAT_WORDS; i++) words[i] = 0;
  if (!process || !process->profile) return;
  for (int i = 0; i < ISTAT_COUNT; i++) words[i] = process->profile->counts[i];
  words[ISTAT_COUNT] = process->profile->unique;
}

// Empties the profile but keeps its table and machine, so pointers to the table stay good while
// those to its entries do not. Returns the number of entries freed.
int Process_ClearProfile(Process* process) {
  if (!process || !process->profile) return 0;
  IProfile_Table* table = process->profile;
  const int cleared = FreeProfileEntries(table);
  FreeHistory(table);
  // Has to follow the freeing: it drops the links to the freed entries, which the next walk or
  // insertion would otherwise use.
  HASH2_Init(&table->table);
  for (uint64_t& c : table->counts) c = 0;
  table->unique = 0;
  return cleared;
}

// Returns string constants that the caller must not free; any value outside the three states gets
// the default text.
const char* Process_StateName(int32_t state) {
  switch (state) {
    case PROCESS_CREATED:
      return "CREATED";
    case PROCESS_EXECD:
      return "EXECD";
    case PROCESS_KILLED:
      return "KILLED";
    default:
      return "UNKNOWN-STATE";
  }
}
