// Fixture of the translation tests: a machine from the full default
// configuration (the loop tests' rig), with helpers that build a hashed page
// table in guest memory, fill SLB entries, set the translation registers and
// look at the interrupt a translation scheduled.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/emat/emat.h"
#include "common/processor/core/translation/erat.h"
#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/translation/hpt.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/translation/tlb.h"
#include "common/processor/core/translation/translate.h"
#include "tests/unit/processor/loop_test_support.h"

namespace xlate_test {

using loop_test::Flags;
using loop_test::Keys;
using loop_test::MessageCapture;

constexpr uint64_t kHtab = 0x100000;  // HTABORG of the tests' page table (HTABSIZE 0: 256 KB)
constexpr uint64_t kMsrRelocated = MSR_SF | MSR_HV | MSR_IR | MSR_DR;

class Machine {
 public:
  explicit Machine(const Keys& keys = {}) : rig_(keys) {
    t_ = rig_.thread();
    p_ = rig_.cpu();
    IOPDesc_Init(&record_, t_);
    record_.pc_step = 4;
    record_.fetch = MemAccess_Template;
    record_.fetch.owner = &record_;
    record_.data = MemAccess_Template;
    record_.data.owner = &record_;
    p_->SDR1.value = kHtab;
  }
  ~Machine() { discard(); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  ThreadState* thread() const { return t_; }
  ProcessorState* cpu() const { return p_; }
  GenericMachine* machine() const { return rig_.machine(); }
  IOPDesc* record() { return &record_; }
  loop_test::Rig& rig() { return rig_; }

  void option(ProcessorOptionIndex option, bool on) { p_->options[option] = on ? 1 : 0; }
  void msr(uint64_t value) { t_->MSR.value = value; }

  // Guest memory, big-endian doublewords at real addresses.
  void write64(uint64_t ra, uint64_t value) {
    ASSERT_EQ(Write_Mapped_Memory_Reg(t_->memory_client, ra, 8, value, MEM_ACCESS_STORE, 0), 1);
  }
  uint64_t read64(uint64_t ra) {
    uint64_t v = 0;
    EXPECT_EQ(Read_Memory_Reg(t_->memory_client, ra, 8, &v, MEM_ACCESS_LOAD, 0), 1);
    return v;
  }

  // Segment: SLB entry `index` maps the EA's 256 MB segment to the VSID.
  void segment(int index, uint64_t ea, uint64_t vsid, uint64_t vflags = 0) {
    micro_slbmte(t_, (vsid << 12) | vflags, (ea & SLB_ESID_MASK) | SLB_E_VALID | static_cast<uint64_t>(index));
  }

  // The PTE of a 4 KB page in slot 0 of its primary group (or of the
  // secondary group, with H); returns the entry's real address.
  uint64_t map_page(uint64_t vsid, uint64_t ea, uint64_t ra, uint64_t lower_flags = 0x2, bool secondary = false,
                    int slot = 0) {
    const PTEG_Addresses g = PTEG_Compute(p_->SDR1.value, vsid << 12, ea, 12);
    const uint64_t address = (secondary ? g.secondary : g.primary) + 16 * static_cast<uint64_t>(slot);
    const uint64_t upper = (vsid << 12) | (((ea >> 23) & 31) << 7) | PTE_UPPER_V | (secondary ? PTE_UPPER_H : 0);
    write64(address, upper);
    write64(address + 8, (ra & ~0xFFFull) | lower_flags);
    return address;
  }

  // A data access of the test record, translated.
  int translate(uint64_t ea, int kind = MEM_ACCESS_LOAD, int length = 4, int flags = 0) {
    MemAccess* a = kind == MEM_ACCESS_FETCH ? &record_.fetch : &record_.data;
    *a = MemAccess_Template;
    a->ea = ea;
    a->origin_ea = ea;
    a->length = static_cast<int16_t>(length);
    a->kind = static_cast<uint16_t>(kind);
    a->owner = &record_;
    return Address_Translate(t_->mcm, flags, t_, &record_, a);
  }
  MemAccess& data() { return record_.data; }
  MemAccess& fetch() { return record_.fetch; }

  // The first interrupt the record holds (none when it holds none).
  PowerPCException* pending() const { return record_.pending_exceptions; }
  void discard() { Exception_DiscardPending(&record_, 0); }

  uint64_t stat(int slot) const { return t_->stats ? t_->stats->slot[slot] : 0; }

 private:
  loop_test::Rig rig_;
  ThreadState* t_ = nullptr;
  ProcessorState* p_ = nullptr;
  IOPDesc record_{};
};

}  // namespace xlate_test
