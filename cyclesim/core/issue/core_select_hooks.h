// The select job of an in-order issue queue (one port, more than one slot in
// its first half) is the chip's: it hands the job in through
// `Core_Select_Hooks`, and the job reaches the queue only through
// `PPU_Core_Hooks`, which the core fills (`IssueQueue_fill_ppu_hooks`), so the
// queue and its elements stay opaque to it.
#pragma once

#include <cstdint>

struct tsim_counter;

// What an issued element leaves for the rest of the pass.
struct PpuIssued {
  uint32_t attributes;   // the instruction's attribute bits
  uint64_t itime;        // its instruction time, ticks
  uint64_t sequence;
  uint8_t recip_estimate;  // vrefp or vrsqrtefp
  uint8_t last_group;      // its group is the last of its decode cycle
};

// The core's side of the queue. `queue` and `element` are the core's.
struct PpuCoreHooks {
  tsim_counter* (*readyq_free)(void* queue);
  uint64_t (*cycle)(void* queue);  // ticks of one core cycle
  void* (*ready_head)(void* queue);
  uint64_t (*ready_time)(void* element);
  // 1 when the head may issue: the queue's oldest, its sources ready, its
  // mask non-zero and a real load/store slot held.
  int (*may_issue)(void* queue, void* element);
  // The load rule: 0 go on, 1 the pass ends, 2 the element carried an
  // exception and was taken out (completed without issue).
  int (*load_gate)(void* queue, void* element);
  uint32_t (*op_mask)(void* element);
  void* (*lane_of)(void* queue, void* element);  // port 0's lane for it
  uint64_t (*lane_is_stages)(void* lane);
  uint64_t (*lane_free_time)(void* lane);
  int (*lane_full)(void* lane);
  uint64_t (*sequence)(void* element);
  // Takes the element off the ready list and issues it onto the lane at ti:
  // 1 issued (and `issued` filled), 0 a write-back conflict put it back.
  int (*issue)(void* queue, void* element, void* lane, uint64_t ti, PpuIssued* issued);
  // 1 while the operation of that sequence is neither completed nor flushed.
  int (*in_flight)(void* queue, uint64_t sequence);
};
extern PpuCoreHooks PPU_Core_Hooks;

// The chip's side: filled by `PPU_FillHooks` (zem/ppu).
struct CoreSelectHooks {
  // The select job body of an in-order issue queue; its argument is the
  // core's issue queue. Unset (a simulator built without the chip), such a
  // queue runs the core's own select job.
  void (*inorder_select)(void* queue);
};
extern CoreSelectHooks Core_Select_Hooks;
