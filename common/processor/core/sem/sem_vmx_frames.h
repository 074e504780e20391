// The frames of the vector instructions that compute an image of vT from
// whole source images, shared by the integer and permute semantic files.
// Internal to common/processor.
//
// A frame checks that the vector unit is available, reads the sources,
// lets `body` fill t from them (saying whether any element was clamped),
// writes vT, sets VSCR[SAT] when clamped (it never clears it) and completes.
// The value frames do the same for a body that computes vT's value from the
// sources' values and never clamps.
#pragma once

#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/sem/vmx_access.h"

namespace vxsem {

template <typename Body>
int One_Source(IOPDesc* r, Body body) {  // vB only
  if (!VMX_Check_Available(r)) return 0;
  const VMX_Image b(VMX_Read_VB(r));
  VMX_Image t;
  const bool clamped = body(b, t);
  VMX_Write_VT(r, t);
  if (clamped) VMX_Set_SAT(r);
  return VMX_Complete(r);
}

template <typename Body>
int Two_Sources(IOPDesc* r, Body body) {
  if (!VMX_Check_Available(r)) return 0;
  const VMX_Image a(VMX_Read_VA(r)), b(VMX_Read_VB(r));
  VMX_Image t;
  const bool clamped = body(a, b, t);
  VMX_Write_VT(r, t);
  if (clamped) VMX_Set_SAT(r);
  return VMX_Complete(r);
}

template <typename Body>
int Three_Sources(IOPDesc* r, Body body) {
  if (!VMX_Check_Available(r)) return 0;
  const VMX_Image a(VMX_Read_VA(r)), b(VMX_Read_VB(r)), c(VMX_Read_VC(r));
  VMX_Image t;
  const bool clamped = body(a, b, c, t);
  VMX_Write_VT(r, t);
  if (clamped) VMX_Set_SAT(r);
  return VMX_Complete(r);
}

// The same on register values: vT := body(the sources), through the pure
// helpers of vmx_values.h.
template <typename Body>
int Two_Values(IOPDesc* r, Body body) {
  if (!VMX_Check_Available(r)) return 0;
  const VMX_Vec a = VMX_Read_VA(r), b = VMX_Read_VB(r);
  VMX_Write_VT(r, body(a, b));
  return VMX_Complete(r);
}

template <typename Body>
int Three_Values(IOPDesc* r, Body body) {
  if (!VMX_Check_Available(r)) return 0;
  const VMX_Vec a = VMX_Read_VA(r), b = VMX_Read_VB(r), c = VMX_Read_VC(r);
  VMX_Write_VT(r, body(a, b, c));
  return VMX_Complete(r);
}

}  // namespace vxsem
