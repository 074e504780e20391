// Fixture of the storage-access tests: a machine from the default
// configuration, instruction words run on one of its threads the way the
// execution loop runs them (decode through the decoder slot, then the
// record's semantic routine), guest memory set up and read back through the
// physical access calls, the interrupts an instruction scheduled, and the
// message capture.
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
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/sem/semantics.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/machines/machine_test_support.h"

namespace ls_test {

using pell_test::MessageCapture;
using pell_test::Keys;
using Bytes = std::vector<uint8_t>;

using Flags = pell_test::DebugFlagsOn;

// What an instruction scheduled: the first exception of its record.
struct Pending {
  bool any = false;
  uint32_t kind = 0;
  uint64_t dar = 0;
  uint32_t dar_valid = 0;
  uint32_t dsisr = 0;
  uint32_t dsisr_valid = 0;
  std::string cause;
};

// One machine "ls" for the life of the object (one processor unless the
// keys say otherwise); the stop word is put back afterwards.
class Rig : public pell_test::MachineRig {
 public:
  explicit Rig(const Keys& keys = {}) : MachineRig("ls", keys) {}
  ThreadState* thread(int cpu_number = 0, int index = 0) const { return &cpu(cpu_number)->threads[index]; }
  IOPDesc* record(int cpu_number = 0) const { return thread(cpu_number)->iop; }
  MemoryClient* client(int cpu_number = 0) const { return thread(cpu_number)->memory_client; }
  MemoryMap* map() const { return thread()->mcm->memory_map; }

  // A processor option on every processor.
  void option(ProcessorOptionIndex option, bool on) const {
    for (int n = 0; cpu(n); n++) cpu(n)->options[option] = on ? 1 : 0;
  }
  // 64-bit hypervisor real mode (the reset state) or 32-bit mode.
  void mode(int width, ThreadState* t = nullptr) const {
    if (!t) t = thread();
    t->MSR.value = (width == 64 ? uint64_t{MSR_SF} : uint64_t{0}) | MSR_HV;
    t->address_width = static_cast<uint32_t>(width);
  }

  // The record the execution loop would hand to the semantic routine.
  IOPDesc* prepare(uint32_t word, uint64_t pc, ThreadState* t) const {
    IOPDesc* r = t->iop;
    if (r->pending_exceptions) Exception_DiscardPending(r, 0);
    t->PC.value = pc;
    r->word = word;
    r->fetch.ea = pc;
    r->update_ea = r->algebraic = r->byte_reverse = 0;
    r->data.resv_class = 0;
    r->data.split = 0;
    r->info = Decoder_Slot(t->processor->instruction_table, 0, word);
    return r;
  }
  // Decodes and runs one instruction at pc on a thread; the routine's status
  // (-1 when the word has no semantic routine).
  int run(uint32_t word, uint64_t pc = 0x10000, ThreadState* t = nullptr) const {
    if (!t) t = thread();
    IOPDesc* r = prepare(word, pc, t);
    if (!r->info || !r->info->semantic) return -1;
    return r->info->semantic(r);
  }
  Pending pending(ThreadState* t = nullptr) const {
    if (!t) t = thread();
    Pending p;
    if (PowerPCException* e = t->iop->pending_exceptions) {
      p.any = true;
      p.kind = e->kind;
      p.dar = e->dar;
      p.dar_valid = e->dar_valid;
      p.dsisr = e->dsisr;
      p.dsisr_valid = e->dsisr_valid;
      p.cause = e->cause ? e->cause : "";
    }
    return p;
  }

  uint64_t& gpr(int n, ThreadState* t = nullptr) const { return (t ? t : thread())->GPR[n].value; }

  // Guest memory through the physical access calls, byte by byte.
  void poke(uint64_t address, const Bytes& bytes) const {
    for (size_t i = 0; i < bytes.size(); i++)
      ASSERT_EQ(Write_Mapped_Memory_Reg(client(), address + i, 1, bytes[i], 0, 0), 1);
  }
  Bytes peek(uint64_t address, size_t n) const {
    Bytes out(n);
    for (size_t i = 0; i < n; i++) {
      uint64_t v = 0;
      EXPECT_EQ(Read_Memory_Reg(client(), address + i, 1, &v, 0, 0), 1);
      out[i] = static_cast<uint8_t>(v);
    }
    return out;
  }
  void fill(uint64_t address, size_t n, uint8_t byte) const { poke(address, Bytes(n, byte)); }

};

// Instruction words (primary opcode and fields).
constexpr uint32_t X(uint32_t xo, uint32_t rs, uint32_t ra, uint32_t rb, uint32_t rc = 0) {
  return (31u << 26) | (rs << 21) | (ra << 16) | (rb << 11) | (xo << 1) | rc;
}
constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, int32_t d) {
  return (op << 26) | (rt << 21) | (ra << 16) | (static_cast<uint32_t>(d) & 0xFFFF);
}
constexpr uint32_t DS(uint32_t op, uint32_t rt, uint32_t ra, int32_t ds, uint32_t xo) {
  return (op << 26) | (rt << 21) | (ra << 16) | (static_cast<uint32_t>(ds) & 0xFFFC) | xo;
}

}  // namespace ls_test
