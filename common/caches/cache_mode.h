// The caches across a change of simulation mode: built on the way into a
// cache mode, quiesced and written back on the way out.
#pragma once

#include "common/caches/cache_records.h"

struct GenericMachine;

// Runs before the machine's mode changes to the new one.
void Cache_switch_mode(GenericMachine* machine, int new_mode);
// Waits until every processor's L1I, L1D and L2 has nothing in flight.
void Cache_quiesce_all(GenericMachine* machine);
// Waits, a base-clock cycle at a time, until the cache's adapter has no
// load or store outstanding and its read-claim and evict ports are empty.
// Outside a job nothing can finish, so it only looks.
void Cache_wait_idle(CacheImp_s* cache);
// True when the cache has nothing outstanding at its adapter or its ports.
bool Cache_is_idle(const CacheImp_s* cache);
// Writes every dirty line of every processor's caches to memory and
// empties them.
void Cache_write_back_all(GenericMachine* machine);
// Memory gets the data of every modified line of every processor's caches,
// and of the castouts and pushes not yet done; every line keeps its state.
void Cache_write_back_modified(GenericMachine* machine);
// After memory was replaced wholesale (a restored checkpoint): every line
// of every processor's caches, and every castout and push not yet done,
// takes memory's bytes again; states and the replacement order stay.
void Cache_reload_from_memory(GenericMachine* machine);
// Empties the cache, writing its M, Mu and T lines to memory unless it is
// store-through.
void Cache_write_back_all_lines(GenericMachine* machine, CacheImp_s* cache);
