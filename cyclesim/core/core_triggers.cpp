// The commit-time checks of special instructions: a branch to itself, the
// or-nop hints, attn with its stop and stall, and the register triggers a
// replayed instruction left for its commit.
#include <cstdio>
#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr_accessors.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_state.h"

namespace {

constexpr uint64_t kHid0AttnEvent = 1ull << 32;
constexpr uint32_t kStallAttn = 9;

// Zero-padded to sixteen digits, so 0x100 prints as 0x0000000000000100; prefix, digits and
// terminator take 19 of the 32 bytes.
std::string Hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
  return text;
}

// The words every event starts with: sim, cpu and thread.
struct Where {
  // The thread must not be null, but a missing machine or name gives an empty string and a missing
  // processor gives cpu 0. The name is borrowed, not copied, so a Where must not outlive the
  // machine's name.
  explicit Where(const ThreadState* t)
      : machine(t->machine && t->machine->name ? t->machine->name : ""),
        cpu(std::to_string(t->processor ? t->processor->cpu_number : 0)),
        thread(std::to_string(t->index)) {}
  const char* machine;
  std::string cpu, thread;
};

uint64_t OwnPC(const IOPDesc* r) { return r->replay ? r->pc : r->fetch.ea; }

// Opcode 18 is the plain branch. For any other word the BO field decides, with both "ignore CTR"
// and "ignore condition" needed: BO 20 passes, while BO 12 (& 0x14 gives 4) still tests a
// condition. The opcode is not checked there, so pass only branches.
bool Unconditional(uint32_t word) {
  const uint32_t bo = (word >> 21) & 31;
  return (word >> 26) == 18 || (bo & 0x14) == 0x14;
}

}  // namespace

void CycleCore_commit_triggers(IOPDesc* r) {
  ThreadState* t = r ? r->thread : nullptr;
  if (!t || !r->info) return;
  const InstrInfo* info = r->info;
  const uint64_t pc = OwnPC(r);
  if ((info->class_bits & 0x2) && r->next_pc == pc && Unconditional(r->word)) {
    const Where w(t);
    Raise_Assoc_Trigger_Words("BRANCH_SELF", {"sim", w.machine, "cpu", w.cpu, "thread", w.thread, "pc", Hex(pc)});
  } else if (info->semantic == semantic_or) {
    const uint32_t rs = (r->word >> 21) & 31, ra = (r->word >> 16) & 31, rb = (r->word >> 11) & 31;
    // Only registers 10 to 31 count: or 31,31,31 raises NOOP with reg 31, while or 1,1,1 passes
    // silently.
    if (rs == ra && ra == rb && rs > 9) {
      const Where w(t);
      const std::string reg = std::to_string(rs);
      Raise_Assoc_Trigger_Words("NOOP",
                                {"sim", w.machine, "cpu", w.cpu, "thread", w.thread, "pc", Hex(pc), "reg", reg});
    }
  }
  if (info->semantic == semantic_attn && t->processor) {
    Reg64* hid0 = &t->processor->HID0;
    // One read serves the debug message, the read trigger and the event test, so all three see the
    // same value even if a trigger script changes HID0.
    const uint64_t v = hid0->value;
    if (DebugFlag_Level[DEBUG_GPR] > 0)
      DEBUG_MESSAGE("GPR", nullptr, nullptr, "HID0 -> 0x%016llX", static_cast<unsigned long long>(v));
    if (hid0->trigger) Regs_Fire_Read(r, hid0->trigger, v);
    if (v & kHid0AttnEvent) {
      const Where w(t);
      Raise_Assoc_Trigger_Words("ATTN", {"sim", w.machine, "cpu", w.cpu, "thread", w.thread, "pc", Hex(pc)});
    }
    // Stop and stall each depend on their own processor option, not on the HID0 bit, so either can
    // happen without an ATTN event.
    if (t->processor->options[PROC_OPT_ATTN_STOP]) Sim_Stop(SIM_STOP_ATTN);
    if (t->processor->options[PROC_OPT_ATTN_STALL]) Thread_Switch_To_Stalled(t, kStallAttn, "ATTN");
  }
  // Deferred operand reads are handled before deferred GPR writes, whatever the instruction's
  // semantic.
  if (r->trigger_flags & IOP_DEFER_READ) Reg_Trigger_Check_Operands(r);
  if (r->trigger_flags & IOP_DEFER_WRITE) Reg_Trigger_Fire_Deferred_GPR(r);
}
