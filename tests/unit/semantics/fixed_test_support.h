// Fixture of the fixed-point semantics tests: a machine from the default
// configuration with one processor, and one instruction word run on its
// first thread the way the execution loop runs it (decode through the
// decoder slot, then the record's semantic routine).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/sem/sem_fixed_point.h"
#include "common/processor/core/sem/semantics.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/machines/machine_test_support.h"

namespace fixed_test {

using pell_test::MessageCapture;
using pell_test::Keys;

using Flags = pell_test::DebugFlagsOn;

// One machine "fx" with one processor for the life of the object.
class Rig : public pell_test::MachineRig {
 public:
  explicit Rig(const Keys& keys = {}) : MachineRig("fx", keys) {}
  ThreadState* thread() const { return &cpu()->threads[0]; }
  IOPDesc* record() const { return thread()->iop; }
  void option(ProcessorOptionIndex option, bool on) const { cpu()->options[option] = on ? 1 : 0; }

  // 64-bit (MSR[SF] = 1) or 32-bit mode, supervisor state, as the mode
  // width the core keeps beside the MSR.
  void mode(int width) const {
    ThreadState* t = thread();
    t->MSR.value = width == 64 ? uint64_t{MSR_SF} : uint64_t{0};
    t->address_width = static_cast<uint32_t>(width);
  }

  // The record the execution loop would hand to the semantic routine.
  IOPDesc* prepare(uint32_t word, uint64_t pc) const {
    ThreadState* t = thread();
    IOPDesc* r = t->iop;
    t->PC.value = pc;
    r->word = word;
    r->fetch.ea = pc;
    r->info = Decoder_Slot(cpu()->instruction_table, 0, word);
    return r;
  }
  // Decodes and runs one instruction at pc; the routine's status (-1 when
  // the word has no semantic routine).
  int run(uint32_t word, uint64_t pc = 0x10000) const {
    IOPDesc* r = prepare(word, pc);
    if (!r->info || !r->info->semantic) return -1;
    return r->info->semantic(r);
  }

  uint64_t& gpr(int n) const { return thread()->GPR[n].value; }

};

// Assembled words of the instructions the tests name (primary opcode,
// fields; checked against the cross assembler by the oracle test).
constexpr uint32_t X(uint32_t xo, uint32_t rs, uint32_t ra, uint32_t rb, uint32_t rc = 0) {
  return (31u << 26) | (rs << 21) | (ra << 16) | (rb << 11) | (xo << 1) | rc;
}
constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, uint32_t imm) {
  return (op << 26) | (rt << 21) | (ra << 16) | (imm & 0xFFFF);
}

}  // namespace fixed_test
