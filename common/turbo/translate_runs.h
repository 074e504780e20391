// Shared page lookups inside a block. Internal to common/turbo.
//
// In a loop's block (xframe.cpp plans nothing elsewhere), loads and stores
// whose addresses differ by amounts known when the page is built (off one
// base register, or off registers an addi made from it, with nothing
// between that changes them otherwise) form a run: its first access looks
// up the page of the whole run once, and the others reach their bytes
// from the host address that lookup gave, held in rdi. The first access's probe covers every byte
// the run reaches: its key is the run's lowest address, aligned to the
// run's largest access, and the entry that key picks must hold the key of
// the run's last aligned place as well (two pages less than a page apart
// pick different entries, so the run lies on one page). A run of loads and
// stores needs its page in both lookup caches, the stores' giving the host
// address (a page both hold is the same host page). Each later access
// is aligned to its size there, so none crosses a 32-byte block.
//
// Where the probe misses (the page not in the lookup cache, the run across
// two pages, or not aligned), the block goes on in its careful copy from
// the run's first access, whose slots look up their pages alone: a member
// takes rdi as it is. Nothing on the way may change rdi (a byte-reversed
// slot's slow road keeps it in the thread across its calls).
//
// While a block is emitted, a run is open from its first access's probe
// until something may change rdi or the flow: a form not written for the
// GPR cache, a branch, an update form (its address is in rdi), an
// instruction run in place, a block start or an inner slot.
#pragma once

#include <cstdint>

struct ProcessorState;

// A slot's part in its block's runs.
enum RunRole : uint8_t { RUN_NONE = 0, RUN_FIRST, RUN_MEMBER };
struct RunSlot {
  RunRole role = RUN_NONE;
  uint16_t run = 0;       // the run's first slot
  uint8_t align = 0;      // first: the run's largest access (the probe's alignment)
  bool both = false;      // first: the run loads and stores
  int32_t rel = 0;        // member: its address less the first access's
  int32_t low_rel = 0;    // first: the run's lowest address less its own
  int32_t cover_rel = 0;  // first: the run's last aligned place less its own address
};

// Plans the runs of slots `first`..`end` of `page` (its words big-endian,
// `cracks` their crack numbers) for a 64-bit-mode frame; by slot, `breaks`
// holds RUN_BREAK where no run goes on into the slot (a block start or a
// slot a branch jumps to) and RUN_NONE_HERE where the slot's access takes
// no part. The plan holds until translate_runs_clear. Without a plan no
// slot has a part.
constexpr uint8_t RUN_BREAK = 1, RUN_NONE_HERE = 2;
void translate_runs_plan(const uint8_t* page, uint32_t first, uint32_t end, const uint32_t* cracks,
                         const uint8_t* breaks);
void translate_runs_clear();

// The part the slot's access takes now: its run's first access (the
// probe opens the run), or a member of the run that is open; else none.
// rdi holds the host address of the first access's address less `disp`
// (a member's bytes are at rdi + disp + its rel).
const RunSlot* translate_run_first(uint32_t slot);
const RunSlot* translate_run_member(uint32_t slot);
void translate_run_open(uint32_t run, int32_t disp);
int32_t translate_run_disp();
// Closes the run open, if any: rdi no longer holds its host address here.
void translate_runs_end();

// For an addi slot whose value only the address of a later member of the
// run open now takes, and which that member's load replaces (the walk
// above), the member's slot; else 0. The block may leave the addi out
// where nothing between it and the member may leave (xframe.cpp).
uint32_t translate_run_address_only(uint32_t slot);

// The slot's plan as made (tests).
RunSlot translate_run_planned(uint32_t slot);
