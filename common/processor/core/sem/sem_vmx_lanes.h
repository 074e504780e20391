// The double-precision lane routines of the VMX floating-point instructions:
// under a machine's `vmx_fake_mode` 1 ("2dp") every one of the 22
// floating-point vector instructions hands itself to its fake_2dp_ routine,
// which computes on the two 64-bit halves of each register as doubles; under
// 2 ("4dp") to its fake_4dp_ routine, which computes on four doubles held in
// the register and its shadow. Each takes the instruction record and
// returns 1 when the instruction completed, 0 when it took an interrupt.
#pragma once

#include <cstdint>

struct IOPDesc;

#define VMX_LANE_ROUTINES(prefix)      \
  int prefix##vaddfp(IOPDesc* record);   \
  int prefix##vsubfp(IOPDesc* record);   \
  int prefix##vmaddfp(IOPDesc* record);  \
  int prefix##vnmsubfp(IOPDesc* record); \
  int prefix##vmaxfp(IOPDesc* record);   \
  int prefix##vminfp(IOPDesc* record);   \
  int prefix##vcfsx(IOPDesc* record);    \
  int prefix##vcfux(IOPDesc* record);    \
  int prefix##vctsxs(IOPDesc* record);   \
  int prefix##vctuxs(IOPDesc* record);   \
  int prefix##vrfin(IOPDesc* record);    \
  int prefix##vrfiz(IOPDesc* record);    \
  int prefix##vrfip(IOPDesc* record);    \
  int prefix##vrfim(IOPDesc* record);    \
  int prefix##vrefp(IOPDesc* record);    \
  int prefix##vrsqrtefp(IOPDesc* record); \
  int prefix##vexptefp(IOPDesc* record); \
  int prefix##vlogefp(IOPDesc* record);  \
  int prefix##vcmpeqfp(IOPDesc* record); \
  int prefix##vcmpgtfp(IOPDesc* record); \
  int prefix##vcmpgefp(IOPDesc* record); \
  int prefix##vcmpbfp(IOPDesc* record);

VMX_LANE_ROUTINES(fake_2dp_)
VMX_LANE_ROUTINES(fake_4dp_)

#undef VMX_LANE_ROUTINES

// The four lanes of a register in the four-lane mode: lanes 0 and 1 are the
// halves of VR n, lanes 2 and 3 the halves of its shadow register (the
// thread's vector slot n + 32).
struct VMX_Lanes4 {
  uint64_t lane[4];
};

// The four-lane register access. Both reach the thread's slots directly, with
// no register trace and no register trigger; on a record the cycle-level
// core runs with renaming each warns (level 2) first and still uses the
// architected slots.
VMX_Lanes4 GET_VMXR(IOPDesc* record, int n);
void SET_VMXR(IOPDesc* record, int n, const VMX_Lanes4& value);
