// Translated pages (xframes): one 4 KB guest page translated for one
// execution mode into a region that holds the slot table, the header and a
// 1 MB buffer of host code. The code buffer starts with the 24-byte head
// record (the trampoline entry of the frame's mode, the xframe's address,
// 0); the slots' code follows in slot order, then the fall-through tail
// that chains to the next page. The region is writable while it is built
// and read and execute only afterwards.
#pragma once

#include <cstdint>

#include "common/turbo/code_sink.h"

struct MemoryMap;
struct ProcessorState;
struct frame_s;

constexpr uint32_t XFRAME_SLOTS = 1024;
constexpr uint64_t XFRAME_CODE_SIZE = 0x100000;

struct xframe {
  uint64_t slots[XFRAME_SLOTS + 1];  // code of each slot; [1024] the end of the last slot's code
  uint64_t size;                     // bytes of the region
  frame_s* frame;                    // the owning frame
  uint64_t current;                  // host address of the guest word being translated
  MemoryMap* owner;                  // the memory map (and through it the MCM) of the frame
  CodeSink sink;                     // over the code buffer
  uint32_t wide;                     // 1: guest registers read and written as 64-bit values
  uint32_t mode64;                   // 1: a frame of 64-bit mode (MSR[SF] set)
  uint64_t timing_epoch;             // the instruction records' timing it was built for
  alignas(64) uint8_t code[XFRAME_CODE_SIZE];
};

// The counters of made and freed xframes, and the host time spent
// building them (which printing leaves alone: the benchmark reads it).
struct XframeCounters {
  uint64_t made;          // by xframe_new
  uint64_t freed_xflush;  // by xframe_free, their code flushed
  uint64_t freed_tlbie;   // by a tlbie
  uint64_t build_nanoseconds;
};
XframeCounters& xframe_counters();

// "===== xframe ======" and each nonzero counter, which printing resets.
void xframe_print_stats();

// Translates the frame's page for the mode; none when it cannot be built
// or made executable (the page then runs the slow way).
xframe* xframe_new(MemoryMap* owner, frame_s* frame, int wide, int mode64);
// Emits the head record and the 1024 slots, then the tail; returns the
// sink position after the code.
uint64_t xframe_build(xframe* x);
// Unmaps the xframe (none: nothing).
void xframe_free(xframe* x);
// 1 when the instruction ends a straight-line block.
int xframe_block_end(const xframe* x, uint32_t word, uint32_t crack);

// The processor whose options translations follow (the thread's that
// runs translated code).
void xframe_set_processor(ProcessorState* processor);
// Forgets the processor when it is that one (it is about to be freed), so a
// page built before the next run cannot read it.
void xframe_forget_processor(ProcessorState* processor);

// The hooks of the effective-address map.
void Xframe_FillHooks();
