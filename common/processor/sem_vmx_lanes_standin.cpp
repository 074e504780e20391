// TEMPORARY double-precision lane routines (sem_vmx_lanes.h), until the two-
// and four-lane VMX execution replaces them. Each is an ordinary definition,
// so the real definition clashes with it at link time until the stand-in is
// removed. Until then a floating-point vector instruction under a lane mode
// takes the VMX-unavailable interrupt when MSR[VEC] is clear and otherwise
// the illegal-instruction program interrupt, as an instruction the processor
// does not implement: it never computes single-precision results under a
// lane mode.
#include "common/processor/interrupts.h"
#include "common/processor/iopdesc.h"
#include "common/processor/msr.h"
#include "common/processor/sem_vmx_lanes.h"

namespace {
int Not_Built(IOPDesc* record) {
  ThreadState* thread = record->thread;
  if (!(Sem_Read_MSR(thread, record) & MSR_VMX))
    interrupt_VMXUnavailable(thread, record);
  else
    interrupt_IllegalInstruction(thread, record);
  return 0;
}
}  // namespace

#define LANE_STANDIN(name) \
  int name(IOPDesc* record) { return Not_Built(record); }
#define LANE_STANDINS(prefix)     \
  LANE_STANDIN(prefix##vaddfp)    \
  LANE_STANDIN(prefix##vsubfp)    \
  LANE_STANDIN(prefix##vmaddfp)   \
  LANE_STANDIN(prefix##vnmsubfp)  \
  LANE_STANDIN(prefix##vmaxfp)    \
  LANE_STANDIN(prefix##vminfp)    \
  LANE_STANDIN(prefix##vcfsx)     \
  LANE_STANDIN(prefix##vcfux)     \
  LANE_STANDIN(prefix##vctsxs)    \
  LANE_STANDIN(prefix##vctuxs)    \
  LANE_STANDIN(prefix##vrfin)     \
  LANE_STANDIN(prefix##vrfiz)     \
  LANE_STANDIN(prefix##vrfip)     \
  LANE_STANDIN(prefix##vrfim)     \
  LANE_STANDIN(prefix##vrefp)     \
  LANE_STANDIN(prefix##vrsqrtefp) \
  LANE_STANDIN(prefix##vexptefp)  \
  LANE_STANDIN(prefix##vlogefp)   \
  LANE_STANDIN(prefix##vcmpeqfp)  \
  LANE_STANDIN(prefix##vcmpgtfp)  \
  LANE_STANDIN(prefix##vcmpgefp)  \
  LANE_STANDIN(prefix##vcmpbfp)

LANE_STANDINS(fake_2dp_)
LANE_STANDINS(fake_4dp_)

#undef LANE_STANDINS
#undef LANE_STANDIN
