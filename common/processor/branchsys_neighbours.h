// What the branch and system routines call in modules that are not in the tree
// yet: the cycle-level branch predictor, the cache models' barriers and the
// remote debugger's wait. When a module's own header arrives, its declaration
// here gives way to it; the names and arguments are the module's own. Until
// then branchsys_standins.cpp holds stand-ins (ordinary definitions). The
// guest halt and the call-through come from common/ppc-shared. Internal to
// common/processor.
#pragma once

#include <cstdint>

#include "common/ppc-shared/bogus_halt.h"
#include "common/ppc-shared/callthrough.h"
#include "common/processor/syscalls.h"

struct ThreadState;
struct IOPDesc;
struct GenericMachine;
struct cache_s;

// ---- Cycle-level core: trains the branch predictor with one outcome.
void BranchPred_update(ThreadState* thread, uint64_t pc, int taken);

// ---- Cache models: the barriers through the thread's cache interface.
void Cache_sync(cache_s* cache, IOPDesc* record);
void Cache_eieio(cache_s* cache, IOPDesc* record);
void Cache_isync(cache_s* cache, IOPDesc* record);

// ---- Remote debugger: waits until a debugger attaches to the machine's
// agent (started when needed) or the user cancels; a time-out of 0 waits
// without limit. 1 when a debugger is attached.
int gdbAgent_WaitForAttach(GenericMachine* machine, int thread_index, int timeout_seconds);
