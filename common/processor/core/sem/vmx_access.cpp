// The vector routine frame (vmx_access.h): register and VSCR access in the
// three settings, the availability check, the closing steps, CR fields and
// the bit-field helpers; and the VSCR moves and the data-stream touches,
// which are nothing but the frame.
#include "common/processor/core/sem/vmx_access.h"

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

inline bool On(int flag) { return DebugFlag_Level[flag] > 0; }

// Kind names of the rename errors, by operand.
constexpr const char* kOperandKind[4] = {"VMXRA", "VMXRB", "VMXRC", "VMXRS"};
// Both tables are indexed by the VMX_OPERAND numbers A 0, B 1, C 2, S 3, which also index src_vr.
// The order of the three must change together, or a read would test the delivered bit of one
// operand and take the value of another.
constexpr uint32_t kOperandBit[4] = {IOP_SRC_RA, IOP_SRC_RB, IOP_SRC_RC, IOP_SRC_RS};

}  // namespace

// ---------------------------------------------------------------------------
// Availability.

int VMX_Check_Available(IOPDesc* record) {
  // The result doubles as the routine's own: on 0 the caller returns 0 at once, before reading
  // operands, counting or stepping the PC, since the interrupt has been scheduled instead.
  ThreadState* t = record->thread;
  if (Sem_Read_MSR(t, record) & MSR_VMX) {
    VMX_Count_Busy(t, record);
    return 1;
  }
  interrupt_VMXUnavailable(t, record);
  return 0;
}

// ---------------------------------------------------------------------------
// Vector registers.

VMX_Vec VMX_Read_Full(IOPDesc* record, int reg, int operand) {
  ThreadState* t = record->thread;
  // The mask keeps `reg` in 0..31, which the array index and the `1u << reg` of the signature log
  // both rely on.
  reg &= 31;
  operand &= 3;
  VMX_Vec v;
  if (record->rename_slots) {
    if (!(record->src_valid & kOperandBit[operand]))
      CycleCore_internal_error(record, "reading to un-read %s-%d\n", kOperandKind[operand], reg);
    // Under renaming the value is found by operand, not by register number: the core has already
    // delivered it in the slot. `reg` then only names the register in messages and in the
    // signature.
    v.half[0] = record->src_vr[operand][0];
    v.half[1] = record->src_vr[operand][1];
  } else {
    v.half[0] = t->VMX[reg].value[0];
    v.half[1] = t->VMX[reg].value[1];
  }
  if (On(DEBUG_GPR))
    DEBUG_MESSAGE("GPR", nullptr, t, "vr[%d]0: -> 0x%016llX, 1: -> 0x%016llX", reg, static_cast<ull>(v.half[0]),
                  static_cast<ull>(v.half[1]));
  if (On(DEBUG_ISIG)) {
    // One entry per register, so reading the same register twice in a routine leaves a single
    // entry with the later value.
    record->isig_vr_read.mask |= 1u << reg;
    record->isig_logged = 1;
    record->isig_vr_read.values[reg][0] = v.half[0];
    record->isig_vr_read.values[reg][1] = v.half[1];
  }
  if (On(DEBUG_GPR))
    DEBUG_MESSAGE("GPR", nullptr, t, "vpr[%d] -> 0x%016llX 0x%016llX", reg, static_cast<ull>(v.half[0]),
                  static_cast<ull>(v.half[1]));
  return v;
}

void VMX_Write_Full(IOPDesc* record, int reg, uint64_t half0, uint64_t half1) {
  ThreadState* t = record->thread;
  reg &= 31;
  if (On(DEBUG_GPR))
    DEBUG_MESSAGE("GPR", nullptr, t, "          0x%016llX 0x%016llX -> vpr[%d]", static_cast<ull>(half0),
                  static_cast<ull>(half1), reg);
  if (record->rename_slots) {
    // A record has one vector result slot, so under renaming a routine can deliver only one vector
    // register. The thread's own VMX array stays untouched on this path.
    IOPRenameDestVR& slot = record->dst_vr;
    if (!slot.has) CycleCore_internal_error(record, "writing to un-renamed %s-%d\n", "VMXR", reg);
    slot.value[0] = half0;
    slot.value[1] = half1;
    slot.tag = record->op_tag;
    // The hook gets the address of the slot, so value and tag have to be filled in before it is
    // called.
    Processor_Hooks.cycle_core.vr_written(&slot, slot.scoreboard);
  } else {
    t->VMX[reg].value[0] = half0;
    t->VMX[reg].value[1] = half1;
  }
  if (On(DEBUG_GPR))
    DEBUG_MESSAGE("GPR", nullptr, t, "vr[%d]0: -> 0x%016llX, 1: -> 0x%016llX", reg, static_cast<ull>(half0),
                  static_cast<ull>(half1));
  if (On(DEBUG_ISIG)) {
    record->isig_vr_written.mask |= 1u << reg;
    record->isig_logged = 1;
    record->isig_vr_written.values[reg][0] = half0;
    record->isig_vr_written.values[reg][1] = half1;
  }
}

uint64_t VMX_Read_GPR_A(IOPDesc* record, int reg) {
  return Sem_Read_GPR(record, reg, &record->src_ra, IOP_SRC_RA, "GRA");
}
uint64_t VMX_Read_GPR_B(IOPDesc* record, int reg) {
  return Sem_Read_GPR(record, reg, &record->src_rb, IOP_SRC_RB, "GRB");
}

// ---------------------------------------------------------------------------
// VSCR.

void VMX_Set_SAT(IOPDesc* record) {
  // Under renaming the thread's VSCR must not change here; the record only remembers that an
  // element was clamped. Elsewhere the OR can set SAT but never clear it, which keeps the bit
  // sticky over several clamps.
  if (record->rename_slots) {
    record->status |= IOP_STATUS_SAT_PENDING;
    return;
  }
  Reg32& vscr = record->thread->VSCR;
  vscr.value = static_cast<uint32_t>((vscr.value | VSCR_SAT) & Reg32_Mask(&vscr));
  vscr.valid = 1;
}

void VMX_Store_VSCR(ThreadState* thread, uint32_t value) {
  Reg32& vscr = thread->VSCR;
  // Bits outside NJ and SAT are dropped: 0xFFFFFFFF becomes 0x00010001 before the register's own
  // mask is applied.
  vscr.value = static_cast<uint32_t>(value & VSCR_DEFINED & Reg32_Mask(&vscr));
  vscr.valid = 1;
}

// ---------------------------------------------------------------------------
// CR.

void VMX_Write_CR_Field(IOPDesc* record, int field, uint32_t value) { Sem_Write_CR(record, field & 7, value & 0xF); }

uint32_t VMX_CR6_Summary(const VMX_Vec& result) {
  // The AND of the halves is all ones only if both halves are, and the OR is zero only if both are
  // zero. A mixed result such as half 0 all ones and half 1 zero fails both tests and gives 0.
  if ((result.half[0] & result.half[1]) == ~0ull) return 8;
  if ((result.half[0] | result.half[1]) == 0) return 2;
  return 0;
}

// ---------------------------------------------------------------------------
// Helpers of the floating-point routines.

int VMX_Read_HID1_Bit12(IOPDesc* record) {
  ProcessorState* p = record->thread->processor;
  // The comparison with 0 is needed: the bit lies above the low 32 bits, so returning the masked
  // value as an int would lose it.
  return (Reg64_Read(record, &p->HID1, "HID1") & HID1_VMX_GRAPHICS) != 0;
}

uint64_t VMX_Extract_Bits(const uint64_t value[2], unsigned first, unsigned last) {
  // Past this test the width is 1..64 and `end` is 1..128, the ranges on which the shifts below
  // depend.
  if (first > last || last > 127 || last - first > 63) return 0;
  const unsigned width = last - first + 1;
  // The 64 bits that end at `last`, then the field's low bits of them.
  const unsigned end = last + 1;  // bits 0..end-1 lie above the field's right edge
  uint64_t window;
  // Three cases keep each shift count within 0..63; with `end` 128 the general form would shift
  // half 0 by 64, which C++ leaves undefined. Bits 60..67 give `end` 68: half 0 moves left by 4,
  // the top 4 bits of half 1 fill in below, and the mask keeps the low 8.
  if (end <= 64) {
    window = value[0] >> (64 - end);
  } else if (end == 128) {
    window = value[1];
  } else {
    window = (value[0] << (end - 64)) | (value[1] >> (128 - end));
  }
  // A full 64-bit field skips the mask, because `1ull << 64` is undefined.
  return width == 64 ? window : window & ((1ull << width) - 1);
}

bool VMX_Insert_Bits(uint64_t value[2], unsigned first, unsigned last, uint64_t bits) {
  if (first > last || last > 127 || last - first > 63) return false;
  // Copies bit by bit, so a field across the halves needs no special case. Bits 62..65 with `bits`
  // 0xB: bits 62 and 63 of half 0 become 1 and 0, bits 64 and 65 of half 1 become 1 and 1. Higher
  // bits of `bits` are ignored.
  for (unsigned bit = first; bit <= last; ++bit) {
    const uint64_t one = (bits >> (last - bit)) & 1;
    const unsigned half = bit >> 6;
    const unsigned shift = 63 - (bit & 63);
    value[half] = (value[half] & ~(1ull << shift)) | (one << shift);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The VSCR moves and the data-stream touches.

int semantic_mfvscr(IOPDesc* record) {
  if (!VMX_Check_Available(record)) return 0;
  // VSCR lands in word 3, the low word of half 1; the other three words become 0.
  VMX_Write_VT(record, 0, VMX_VSCR(record));
  return VMX_Complete(record);
}

int semantic_mtvscr(IOPDesc* record) {
  if (!VMX_Check_Available(record)) return 0;
  const VMX_Vec b = VMX_Read_VB(record);
  // VSCR has no rename slot, so a renamed record gets the warning and the write below still goes
  // straight to the thread's register.
  if (record->rename_slots) WARNING(2, "Cyclesim doesn't allow %s-%d", "SET_VSCR", 0);
  VMX_Store_VSCR(record->thread, static_cast<uint32_t>(b.half[1]));
  // The kind is fixed to PS_VMX32 here instead of being taken from the class bits, so the closing
  // steps are written out rather than left to VMX_Complete.
  PPCStats_Count_Instruction(record, PS_VMX32, 1, record->fetch.ea, 0);
  VMX_Next_PC(record);
  return 1;
}

// No stream engine is modelled: the touches only count and step, without
// the MSR[VEC] check, register reads or storage access.
namespace {
int Data_Stream(IOPDesc* record) { return VMX_Complete(record); }
}  // namespace

int semantic_dst(IOPDesc* record) { return Data_Stream(record); }
int semantic_dstst(IOPDesc* record) { return Data_Stream(record); }
int semantic_dss(IOPDesc* record) { return Data_Stream(record); }
