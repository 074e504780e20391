// What the double-lane tests share: the vector fixture with the machine's
// lane mode set, the four lanes of a register (VR n, then its shadow), the
// extended opcodes of the 22 floating-point instructions, and the encodings
// the tests use (vT 3, vA 1 or UIMM, vB 2, vC 4).
#pragma once

#include <bit>
#include <cstring>

#include "common/processor/core/sem/sem_vmx_lanes.h"
#include "tests/unit/vmx/vmx_test_support.h"

namespace lanes_test {

using namespace vmx_test;

// The lane modes of the machine word.
constexpr int kTwoLanes = 1;
constexpr int kFourLanes = 2;

struct Lanes {
  uint64_t l[4];
  bool operator==(const Lanes& o) const { return std::memcmp(l, o.l, sizeof l) == 0; }
};
inline std::ostream& operator<<(std::ostream& os, const Lanes& v) {
  char text[96];
  std::snprintf(text, sizeof text, "{%016llX %016llX %016llX %016llX}", static_cast<unsigned long long>(v.l[0]),
                static_cast<unsigned long long>(v.l[1]), static_cast<unsigned long long>(v.l[2]),
                static_cast<unsigned long long>(v.l[3]));
  return os << text;
}

constexpr uint64_t D(double d) { return std::bit_cast<uint64_t>(d); }
constexpr double As_Double(uint64_t x) { return std::bit_cast<double>(x); }

// The extended opcodes (VA form: 6 bits; the others 11 bits, the compares
// with Rc in 0x400).
enum : uint32_t {
  XO_VNMSUBFP = 47, XO_VMAXFP = 1034, XO_VMINFP = 1098, XO_VCFUX = 778, XO_VCFSX = 842,
  XO_VCMPGEFP = 454, XO_VCMPGTFP = 710, XO_VCMPBFP = 966,
};

// vT = 3, vA = 1, vB = 2, vC = 4.
constexpr uint32_t Two(uint32_t xo) { return VX(xo, 3, 1, 2); }
constexpr uint32_t One(uint32_t xo) { return VX(xo, 3, 0, 2); }
constexpr uint32_t Fused(uint32_t xo) { return VA(xo, 3, 1, 2, 4); }
constexpr uint32_t Scaled(uint32_t xo, uint32_t uimm) { return VX(xo, 3, uimm, 2); }
constexpr uint32_t Compare(uint32_t xo, bool rc) { return VC(xo, 3, 1, 2, rc); }

class LaneRig : public Rig {
 public:
  explicit LaneRig(int mode, const pell_test::Keys& keys = {}) : Rig(keys) { machine()->vmx_fake_mode = mode; }
  ~LaneRig() { machine()->vmx_fake_mode = 0; }
  int lanes() const { return machine()->vmx_fake_mode == kFourLanes ? 4 : 2; }

  Lanes get(int n) const {
    const ThreadState* t = thread();
    return Lanes{{t->VMX[n].value[0], t->VMX[n].value[1], t->VMX[n + 32].value[0], t->VMX[n + 32].value[1]}};
  }
  void set(int n, const Lanes& v) const {
    ThreadState* t = thread();
    t->VMX[n].value[0] = v.l[0];
    t->VMX[n].value[1] = v.l[1];
    t->VMX[n + 32].value[0] = v.l[2];
    t->VMX[n + 32].value[1] = v.l[3];
  }
  void handles_denormals(bool on) const { option(PROC_OPT_VMX_HANDLES_DENORMS, on); }
};

}  // namespace lanes_test
