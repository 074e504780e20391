// Fixture of the execution-loop, run-control, trigger and statistics tests:
// a machine from the full default configuration, guest words written into
// its RAM, a processor and thread started as a loader would, the message
// capture and a decoder that can be swapped for a test table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder_slots.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/watch.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/machines/machine_test_support.h"

namespace loop_test {

using pell_test::MessageCapture;
using pell_test::Keys;

using Flags = pell_test::DebugFlagsOn;

// A test decoder table for the life of the object: every word decodes to
// the given record.
class Decoder {
 public:
  explicit Decoder(const InstrInfo* record) {
    saved_ = Decoder_Slot;
    record_ = record;
    Decoder_Set_Slot(&Lookup);
  }
  ~Decoder() {
    Decoder_Set_Slot(saved_);
    record_ = nullptr;
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

 private:
  static const InstrInfo* Lookup(const InstrInfo*, int, uint32_t) { return record_; }
  static inline const InstrInfo* record_ = nullptr;
  Decoder_Lookup_Fn saved_;
};

// A semantic routine that only steps the PC: a no-operation.
inline int Semantic_Nop(IOPDesc* record) {
  Increment_PC(record);
  return 1;
}
inline const InstrInfo kNop = [] {
  InstrInfo r{};
  std::strcpy(r.name, "nop");
  r.operand_format = "";
  r.form = 4;
  r.optype = 1;
  r.throughput = 1;
  r.semantic = &Semantic_Nop;
  return r;
}();

// One machine "m" with one processor for the life of the object; the stop
// word and the global chunk value are put back afterwards.
class Rig : public pell_test::MachineRig {
 public:
  explicit Rig(const Keys& keys = {}) : MachineRig("m", keys), saved_chunk_(Sim_Chunk_Value) {}
  ~Rig() { Sim_Chunk_Value = saved_chunk_; }
  Tcl_Interp* interp() const { return sim_.interp(); }
  ThreadState* thread(int index = 0) const { return &cpu()->threads[index]; }
  tsim* sim() const { return machine()->sim; }

  // The processor and the thread running, as a loader leaves them.
  void start(int index = 0) {
    ProcessorState* p = cpu();
    p->run_state = RUN_STATE_RUNNING;
    Processor_Wakeup(p);
    Thread_Switch_To_Running(thread(index), "test");
  }
  // Big-endian guest words at a real address.
  void write_words(uint64_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      ASSERT_EQ(Write_Mapped_Memory_Reg(thread()->memory_client, address, 4, w, MEM_ACCESS_STORE, 0), 1);
      address += 4;
    }
  }
  uint32_t read_word(uint64_t address) {
    uint64_t v = 0;
    Read_Memory_Reg(thread()->memory_client, address, 4, &v, MEM_ACCESS_LOAD, 0);
    return static_cast<uint32_t>(v);
  }
  uint64_t ticks_per_cycle() const { return cpu()->domain->scale; }

 private:
  int32_t saved_chunk_ = -1;
};

// Steps the rig's thread `count` instructions quietly, or sent the full way
// (a watcher that only does that), and counts the completions that went the
// full way: only they ask the chip's interrupt controller for the thread.
// Returns that count; the thread must be left unwatched.
namespace detail {
inline int full_completions = 0;
inline IIC_Controller* (*saved_controller)(ThreadState*) = nullptr;
inline IIC_Controller* Count_Full(ThreadState* t) {
  ++full_completions;
  return saved_controller(t);
}
}  // namespace detail
inline int Step_Counting_Full(Rig& rig, uint64_t count, bool full_way, const char* name) {
  ThreadState* t = rig.thread();
  if (full_way) Watch_Interest(rig.machine(), WATCH_DEBUGGER, 1);
  detail::saved_controller = Processor_Hooks.chip.iic_thread_controller;
  Processor_Hooks.chip.iic_thread_controller = &detail::Count_Full;
  detail::full_completions = 0;
  EXPECT_EQ(Step_Thread(t, count), count) << name;
  Processor_Hooks.chip.iic_thread_controller = detail::saved_controller;
  if (full_way) Watch_Interest(rig.machine(), WATCH_DEBUGGER, -1);
  EXPECT_EQ(t->watch, 0u) << name;
  return detail::full_completions;
}

}  // namespace loop_test
