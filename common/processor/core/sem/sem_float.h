// The scalar floating-point instructions: the emulation core's routines
// (sem_float_core.cpp), which compute one instruction through the FP160
// library, and the helpers of the semantic routines (sem_float.cpp,
// sem_float_loadstore.cpp) that no instruction record names. The semantic
// routines themselves are declared in semantics.h.
//
// Core routines take the instruction record, whose FP_Scope the caller
// holds, and return 1 when the instruction completed (also when an enabled
// exception suppressed the result) or 0 when an illegal-instruction report
// took its place.
#pragma once

#include <cstdint>

#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"

int core_fadd_emul(IOPDesc* record);
int core_fadds_emul(IOPDesc* record);
int core_fsub_emul(IOPDesc* record);
int core_fsubs_emul(IOPDesc* record);
int core_fmul_emul(IOPDesc* record);
int core_fmuls_emul(IOPDesc* record);
int core_fdiv_emul(IOPDesc* record);
int core_fdivs_emul(IOPDesc* record);
int core_fmadd_emul(IOPDesc* record);
int core_fmadds_emul(IOPDesc* record);
int core_fmsub_emul(IOPDesc* record);
int core_fmsubs_emul(IOPDesc* record);
int core_fnmadd_emul(IOPDesc* record);
int core_fnmadds_emul(IOPDesc* record);
int core_fnmsub_emul(IOPDesc* record);
int core_fnmsubs_emul(IOPDesc* record);
int core_fsqrt_emul(IOPDesc* record);
int core_fsqrts_emul(IOPDesc* record);
int core_fre_emul(IOPDesc* record);
int core_fres_emul(IOPDesc* record);
int core_frsqrte_insn_emul(IOPDesc* record);
int core_frsqrtes_emul(IOPDesc* record);
int core_floges_emul(IOPDesc* record);
int core_fexptes_emul(IOPDesc* record);
int core_frsp_emul(IOPDesc* record);
int core_fctiw_emul(IOPDesc* record);
int core_fctiwz_emul(IOPDesc* record);
int core_fctid_emul(IOPDesc* record);
int core_fctidz_emul(IOPDesc* record);
int core_fcfid_emul(IOPDesc* record);
// fcmpu and fcmpo; 0 for any other extended opcode.
int core_compare_fp(IOPDesc* record);

// The short road of the arithmetic, rounding, conversion and compare
// instructions, for a record nothing watches (FP_Fast_Quiet): the host's
// arithmetic (common/fplib/fp_fast.h) where it gives the full core's result
// exactly. FP_Fast_Core changes nothing: it gives FRT's value (the CR field
// value of a compare), the FPSCR as the full core leaves it and the FPSCR
// bits it marks modified, or false when the full core must run.
enum class FP_Fast_Op : uint8_t {
  None, Add, Sub, Mul, Div, MAdd, MSub, NMAdd, NMSub, Sqrt, Rsp, Cfid, Ctiw, Ctiwz, Ctid, Ctidz, Compare
};
struct FP_Fast_Outcome {
  uint64_t value;
  uint32_t fpscr;
  uint32_t modified;
};
// A record nothing watches: IOPDesc_Quiet with no FP or FP_EXCEPT trace, no
// FP_Scope open and no FPSCR cached in the record.
[[gnu::always_inline]] inline bool FP_Fast_Quiet(const IOPDesc* record) {
  return IOPDesc_Quiet(record, DebugFlag_Level[DEBUG_FP] | DebugFlag_Level[DEBUG_FP_EXCEPT]) &&
         record->fp_scope_depth == 0 && !record->fp.fpscr_cache.valid && !record->thread->fp_live;
}
bool FP_Fast_Core(IOPDesc* record, FP_Fast_Op op, bool single, FP_Fast_Outcome* out);

// Bit moves between the register files (no instruction record names them).
int Move_FPR_To_GPR(IOPDesc* record);
int Move_GPR_To_FPR(IOPDesc* record);
int semantic_fp_always_illegal(IOPDesc* record);

// Loads and stores (sem_float_loadstore.cpp).
// Completes an FP load: a 4-byte value is converted from single to double.
void FP_Load_Data_To_Reg(IOPDesc* record, int frt, uint64_t value);
// The value of FRS as the store writes it, the alignment rule, the write.
int FP_Store_Reg_Data(IOPDesc* record, int frs, int ra);
// The update forms' base-register write (the low word only in a 32-bit MSR
// under M64IN32_ZERO_UPPERBIT).
void Set_GPR_EA(IOPDesc* record, int ra, uint64_t ea);
void Set_FPR_Representation(IOPDesc* record, int frt);
// lfiwzx, and the X-form workers behind a privilege test.
int semantic_lfiwzx(IOPDesc* record);
int semantic_fp_load_x_privileged(IOPDesc* record);
int semantic_fp_store_x_privileged(IOPDesc* record);
