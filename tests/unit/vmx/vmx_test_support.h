// Fixture of the vector instruction tests: the storage tests' machine (one
// processor, 64-bit hypervisor real mode) with MSR[VEC] on, the encoders of
// the vector instruction forms, the vector registers as (half 0, half 1)
// pairs, the instruction-mix counters of the vector rows, and a cycle-core
// error hook that throws instead of ending the program.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/sem/vmx_access.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace vmx_test {

using ls_test::Bytes;
using ls_test::Flags;
using ls_test::MessageCapture;

constexpr uint64_t kArea = 0x200000;  // page-aligned RAM for loads and stores
constexpr uint64_t kPC = 0x10000;

// VX form (primary opcode 4, 11-bit extended opcode), VA form (6-bit), VC
// form (the compares: Rc is bit 0x400).
constexpr uint32_t VX(uint32_t xo, uint32_t t, uint32_t a, uint32_t b) {
  return (4u << 26) | (t << 21) | (a << 16) | (b << 11) | xo;
}
constexpr uint32_t VA(uint32_t xo, uint32_t t, uint32_t a, uint32_t b, uint32_t c) {
  return (4u << 26) | (t << 21) | (a << 16) | (b << 11) | (c << 6) | xo;
}
constexpr uint32_t VC(uint32_t xo, uint32_t t, uint32_t a, uint32_t b, bool rc) {
  return VX(xo, t, a, b) | (rc ? 0x400u : 0u);
}
// X form of the loads and stores (primary opcode 31).
constexpr uint32_t VLS(uint32_t xo, uint32_t t, uint32_t a, uint32_t b) {
  return (31u << 26) | (t << 21) | (a << 16) | (b << 11) | (xo << 1);
}

// Extended opcodes used by the tests.
enum : uint32_t {
  XO_VADDUWM = 128, XO_VADDUBS = 512, XO_VADDSWS = 896, XO_VSUMSWS = 1928, XO_VAND = 1028,
  XO_VMLADDUHM = 34,
  XO_VADDFP = 10, XO_VSUBFP = 74, XO_VMADDFP = 46, XO_VRFIN = 522, XO_VRFIZ = 586, XO_VRFIP = 650,
  XO_VRFIM = 714, XO_VCTUXS = 906, XO_VCTSXS = 970, XO_VREFP = 266, XO_VRSQRTEFP = 330, XO_VEXPTEFP = 394,
  XO_VLOGEFP = 458, XO_VCMPEQFP = 198, XO_VCMPEQUW = 134, XO_MFVSCR = 1540, XO_MTVSCR = 1604,
  // opcode 31
  XO_LVSL = 6, XO_LVSR = 38, XO_LVEBX = 7, XO_LVEWX = 71, XO_LVX = 103, XO_STVEBX = 135, XO_STVEWX = 199,
  XO_STVX = 231, XO_LVLX = 519, XO_LVRX = 551, XO_STVLX = 647, XO_STVRX = 679, XO_LVLXL = 775,
  XO_LVRXL = 807, XO_STVLXL = 903, XO_STVRXL = 935,
};

struct V {
  uint64_t h0, h1;
  bool operator==(const V& o) const { return h0 == o.h0 && h1 == o.h1; }
};
inline std::ostream& operator<<(std::ostream& os, const V& v) {
  char text[48];
  std::snprintf(text, sizeof text, "%016llX_%016llX", static_cast<unsigned long long>(v.h0),
                static_cast<unsigned long long>(v.h1));
  return os << text;
}
// Four words, word 0 the most significant.
constexpr V W(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  return V{(uint64_t{w0} << 32) | w1, (uint64_t{w2} << 32) | w3};
}
constexpr V Splat(uint32_t w) { return W(w, w, w, w); }

class Rig : public ls_test::Rig {
 public:
  explicit Rig(const pell_test::Keys& keys = {}) : ls_test::Rig(keys) {
    mode(64);
    thread()->MSR.value |= MSR_VMX;
    fill(kArea - 0x1000, 0x3000, 0);
    if (thread()->stats) PPCStats_Reset(thread());
  }
  V vr(int n) const { return V{thread()->VMX[n].value[0], thread()->VMX[n].value[1]}; }
  void set_vr(int n, V v) const {
    thread()->VMX[n].value[0] = v.h0;
    thread()->VMX[n].value[1] = v.h1;
  }
  uint32_t& vscr() const { return thread()->VSCR.value; }
  uint32_t& cr() const { return thread()->CR.value; }
  uint64_t& pc() const { return thread()->PC.value; }
  uint64_t& hid1() const { return cpu()->HID1.value; }
  uint64_t stat(int slot) const { return thread()->stats ? thread()->stats->slot[slot] : ~0ull; }
  int exec(uint32_t word) const { return run(word, kPC); }
  bool pending_kind(uint32_t kind) const {
    PowerPCException* e = thread()->iop->pending_exceptions;
    return e && e->kind == kind;
  }
  bool nothing_pending() const { return thread()->iop->pending_exceptions == nullptr; }
};

// The cycle-level core's internal errors, thrown while the object lives.
struct CycleCoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
class ThrowingCycleCore {
 public:
  ThrowingCycleCore() : saved_(Processor_Hooks.cycle_core.internal_error) {
    Processor_Hooks.cycle_core.internal_error = Throw;
  }
  ~ThrowingCycleCore() { Processor_Hooks.cycle_core.internal_error = saved_; }
  ThrowingCycleCore(const ThrowingCycleCore&) = delete;
  ThrowingCycleCore& operator=(const ThrowingCycleCore&) = delete;

 private:
  [[noreturn]] static void Throw(IOPDesc*, const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    throw CycleCoreError(text);
  }
  decltype(Processor_Hooks.cycle_core.internal_error) saved_;
};

}  // namespace vmx_test
