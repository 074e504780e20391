// The PPU vector issue queue's in-order issue: up to two elements a pass
// from the head of the ready list, the second only when it pairs with the
// first, with the stalls of the queue-blocking and serialising attributes.
#include "zem/ppu/cyclesim_ppu.h"

#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"

namespace {

// FP, FMUL, FDIV, FSQRT, VMS, VMC, VMF.
constexpr uint32_t kArithSet = 0x38360;
// VPM, SDF, SDV, LDF, LDV.
constexpr uint32_t kPermSet = 0x1E40000;

constexpr uint32_t kBlocksQueue = 0x40;
constexpr uint32_t kSerialises = 0x100;
constexpr uint32_t kSerialExec = 0x4;

uint64_t Now() {
  tsim_job* self = tsim_current_job();
  return self ? tsim_now(self->sim) : 0;
}

enum class PassEnd { kEnd, kNewPass };

// One pass from tick `start`.
PassEnd Pass(void* q, const PpuCoreHooks& h) {
  const uint64_t cycle = h.cycle(q);
  uint64_t t = Now();
  int issued = 0;
  uint32_t pair_mask = 0;
  for (;;) {
    void* e = h.ready_head(q);
    if (!e) {
      counter_set(h.readyq_free(q), 1);
      return PassEnd::kEnd;
    }
    if (!h.may_issue(q, e)) return PassEnd::kEnd;
    const int gate = h.load_gate(q, e);
    if (gate == 1) return PassEnd::kEnd;
    if (gate == 2) continue;
    const uint32_t mask = h.op_mask(e);
    if (issued && (mask & pair_mask)) return PassEnd::kEnd;
    void* lane = h.lane_of(q, e);
    if (!lane) return PassEnd::kEnd;  // a queue without lanes issues nothing
    const uint64_t ti = t + h.lane_is_stages(lane);
    const uint64_t free_at = h.lane_free_time(lane);
    if (ti < free_at) {
      current_delay_ticks(free_at - ti);
      t = Now();
      continue;
    }
    if (h.lane_full(lane)) return PassEnd::kEnd;
    if (h.ready_head(q) != e) INTERNAL_ERROR("zem/ppu/cyclesim_ppu", 373, "PPU_viq_pop: out of order");
    PpuIssued info{};
    if (!h.issue(q, e, lane, ti, &info)) return PassEnd::kEnd;
    if (!issued) pair_mask = PPU_viq_pair_mask(mask);
    ++issued;
    if (info.attributes & kBlocksQueue) {
      if (info.itime) current_delay_ticks(info.itime);
      return PassEnd::kNewPass;
    }
    if ((info.attributes & kSerialises) && (info.attributes & kSerialExec)) {
      while (h.in_flight(q, info.sequence)) current_delay_ticks(cycle);
      return PassEnd::kNewPass;
    }
    if ((info.attributes & kSerialises) && info.recip_estimate) current_delay_ticks(2 * cycle);
    if (info.last_group || issued >= 2) return PassEnd::kEnd;
  }
}

}  // namespace

uint32_t PPU_viq_pair_mask(uint32_t first_mask) { return (first_mask & kArithSet) ? kArithSet : kPermSet; }

void PPU_FillHooks() { Core_Select_Hooks.inorder_select = PPU_viq_pop; }

void PPU_viq_pop(void* q) {
  const PpuCoreHooks& h = PPU_Core_Hooks;
  const uint64_t cycle = h.cycle(q);
  counter_wait(h.readyq_free(q));
  for (;;) {
    const uint64_t start = Now();
    if (Pass(q, h) == PassEnd::kNewPass) continue;
    const uint64_t now = Now();
    void* head = h.ready_head(q);
    if (head && h.ready_time(head) > now + 7 * cycle) {
      current_wait_until(h.ready_time(head) - 7 * cycle);
      continue;
    }
    if (now > start) continue;
    current_delay_ticks(cycle);
    counter_wait(h.readyq_free(q));
  }
}
