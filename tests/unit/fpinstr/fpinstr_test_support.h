// Fixture of the floating-point instruction tests: the storage tests' machine
// (one processor, 64-bit hypervisor real mode) with MSR[FP] on, instruction
// encoders of the A and X forms, and the pending interrupt with its SRR1
// reason bits.
#pragma once

#include <cstring>

#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/sem/fp_access.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace fp_test {

using ls_test::Bytes;
using ls_test::D;
using ls_test::Flags;
using ls_test::MessageCapture;
using ls_test::X;

constexpr uint64_t kArea = 0x200000;  // page-aligned RAM for loads and stores
constexpr uint64_t kPC = 0x10000;

// Primary opcodes of the double (63) and single (59) arithmetic.
constexpr uint32_t kDouble = 63, kSingle = 59;

constexpr uint32_t A(uint32_t op, uint32_t xo, uint32_t frt, uint32_t fra, uint32_t frb, uint32_t frc,
                     uint32_t rc = 0) {
  return (op << 26) | (frt << 21) | (fra << 16) | (frb << 11) | (frc << 6) | (xo << 1) | rc;
}
constexpr uint32_t XF(uint32_t xo, uint32_t t, uint32_t a, uint32_t b, uint32_t rc = 0) {
  return (63u << 26) | (t << 21) | (a << 16) | (b << 11) | (xo << 1) | rc;
}

inline uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

class Rig : public ls_test::Rig {
 public:
  Rig() {
    mode(64);
    thread()->MSR.value |= 0x2000;  // FP available
    fill(kArea - 0x1000, 0x3000, 0);
  }
  uint64_t& fpr(int n) const { return thread()->FPR[n].value; }
  uint32_t& fpscr() const { return thread()->FPSCR.value; }
  uint32_t cr() const { return thread()->CR.value; }
  uint64_t pc() const { return thread()->PC.value; }
  uint32_t tag(int n) const { return thread()->after_fpr[n]; }
  int exec(uint32_t word) const { return run(word, kPC); }
  // The first interrupt the instruction scheduled (kind, SRR1 reason bits).
  bool pending_kind(uint32_t kind) const {
    PowerPCException* e = thread()->iop->pending_exceptions;
    return e && e->kind == kind;
  }
  uint64_t pending_srr1() const {
    PowerPCException* e = thread()->iop->pending_exceptions;
    return e ? e->srr1_set : 0;
  }
  bool nothing_pending() const { return thread()->iop->pending_exceptions == nullptr; }
};

}  // namespace fp_test
