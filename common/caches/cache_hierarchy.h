// TEMPORARY declarations of the cache models' calls that machine and MCM
// creation, mode switches and teardown make, until the cache models are in the
// tree; their own header replaces this one (the names and arguments are
// theirs). Stand-ins (ordinary definitions) in cache_hierarchy_standin.cpp.
#pragma once

struct MCM;
struct GenericMachine;
struct ConfigObject;

// Builds the MCM's cache hierarchy once (the MCM keeps the guard).
void Cache_hierarchy_init_once(MCM* mcm);
// Reads the cache keys of the MCM's processors.
void Cache_read_config(MCM* mcm, ConfigObject* config);
void Cache_switch_mode(GenericMachine* machine, int mode);
// The cache teardown hook.
void Caches_Quit(MCM* mcm);
