// Services that the processor-state, run-control, statistics and interrupt
// commands call in modules whose own headers are not in the tree yet: the
// remote debugger agent, the cycle-level core, the event-stream writer and the
// Caldrin chip. When an owner's header arrives, its declaration replaces the
// one here (the names and arguments are the owner's own). Until then
// proccmds_standins.cpp holds stand-ins (ordinary definitions).
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;
struct ZEM_VORN;

// Remote debugger agent: creates the machine's agent if needed and
// (re)opens its listener on the machine's gdb_port; the machine keeps the
// port the listener finally got.
void gdbAgent_OpenListener(GenericMachine* machine);

// Cycle-level core: drops the thread's in-flight instructions so that
// execution restarts from the architected state.
void CycleCore_flush_thread(ThreadState* thread);

// Event-stream writer: detaches and removes the stream's shared memory
// (final clean-up).
void emitter_exit();

// The Caldrin chip: its number of SPEs and the SPU status word of one of
// them (bit value 1 running, bit value 8 waiting on a channel).
int ZEM_VORN_SPE_Count(const ZEM_VORN* chip);
uint32_t ZEM_VORN_SPU_Status(const ZEM_VORN* chip, int spe);
