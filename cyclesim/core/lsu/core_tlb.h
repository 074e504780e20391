// The core's TLB manager: the slots of outstanding instruction-ERAT and
// data-ERAT misses, the job that performs TLB accesses one after another,
// and the port through which a bounded number of page-table walks run at
// once. One per core, shared by its MMUs.
#pragma once

#include <cstdint>

struct CycleCoreConfig;
struct CoreIOP;
struct GenericMachine;
struct ProcessorState;
struct tsim_counter;
struct tsim_job;
struct tsim_port;

struct TlbQElm {
  CoreIOP* iop;        // the access waiting (a memory operation or a fetch descriptor)
  uint64_t sequence;   // the operation's sequence when filed: stale once it differs
  uint16_t in_use;     // valid: 1 while the slot holds a request
  uint16_t instruction_side;
  uint16_t speculative;  // filed outside its thread's oldest group
  uint8_t store_side;
  uint8_t walking;       // at the walk port
};

// The walk port's message.
struct TlbWalkMsg {
  TlbQElm* slot;
  CoreIOP* iop;
};

struct TlbManager {
  CycleCoreConfig* config;
  TlbQElm* ierat_slots;  // max_ierat_misses
  TlbQElm* derat_slots;  // max_derat_misses
  uint16_t num_ierat_slots, num_derat_slots;
  uint16_t ierat_cursor, derat_cursor;  // round-robin starts of the next scans
  tsim_job* job;             // "TLB-access"
  tsim_counter* access;      // "tlb-access"
  tsim_port* walk_port;      // two-word messages, max_tlb_walks at once
  tsim_counter* walk;        // "tlb-walk"
  uint64_t walks_in_flight;
  ProcessorState* processor;
};

// Builds the processor's manager and stores it in its cycle-level state.
TlbManager* TlbManager_create(GenericMachine* machine, ProcessorState* processor, CycleCoreConfig* config);
// Takes the manager out of the processor's state and frees it; nothing
// without one.
void TlbManager_destroy(ProcessorState* processor);
