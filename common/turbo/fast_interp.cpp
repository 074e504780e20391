// The fast interpreter's driver: when a bulk run may go ahead, the maps,
// keys, store permission and costs of the run, the instance by MSR[SF], and
// afterwards the exception check, the counts and limits and the time.
#include "common/turbo/fast_interp.h"

#include <cstring>
#include <utility>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/sem/vmx_access.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/spr_accessors.h"
#include "common/tsim/src/tsim.h"
#include "common/turbo/fast_inc.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/watch.h"

namespace fastinterp {

namespace {

using ull = unsigned long long;

inline bool Flag(int index) { return DebugFlag_Level[index] > 0; }

// ---------------------------------------------------------------------------
// The forms and where they sit in the dispatch table.

#define FASTINTERP_NAME(id, name) name,
constexpr const char* kNames[F_COUNT] = {FASTINTERP_FORMS(FASTINTERP_NAME)};
#undef FASTINTERP_NAME

// How a row selects indices of its primary opcode (the index is the
// primary opcode times 2048 plus the word's low 11 bits).
enum Select : uint8_t {
  ALL,  // every index: D-forms and I-forms without AA/LK choice
  X,    // extended opcode (bits 21-30) xo and record bit rc
  M,    // the record bit alone (rotates of M-form)
  MD,   // extended opcode in bits 27-29 and the record bit
  DS,   // the two low bits
  LOW2, // the two low bits (AA, LK) of b
  BC,   // AA clear, LK = rc
  A,    // extended opcode in bits 26-30 (A-form), any FRC and record bit
  VX,   // the low 11 bits are xo (vector VX-form)
  VA,   // extended opcode in the low 6 bits (vector VA-form), any vC
};
constexpr int8_t ANY = -1;

struct Row {
  Form form;
  uint8_t opcode;
  Select select;
  int16_t xo;
  int8_t rc;
};

// clang-format off
constexpr Row kRows[] = {
  {F_addi, 14, ALL, 0, 0}, {F_addis, 15, ALL, 0, 0},
  {F_add, 31, X, 266, 0}, {F_add_rc, 31, X, 266, 1}, {F_subf, 31, X, 40, 0}, {F_subf_rc, 31, X, 40, 1},
  {F_neg, 31, X, 104, 0}, {F_neg_rc, 31, X, 104, 1},
  {F_addic, 12, ALL, 0, 0}, {F_addic_rc, 13, ALL, 0, 0}, {F_addc, 31, X, 10, 0}, {F_adde, 31, X, 138, 0},
  {F_adde_rc, 31, X, 138, 1}, {F_addze, 31, X, 202, 0}, {F_addme, 31, X, 234, 0}, {F_subfic, 8, ALL, 0, 0},
  {F_subfc, 31, X, 8, 0}, {F_subfe, 31, X, 136, 0}, {F_subfe_rc, 31, X, 136, 1},
  {F_mulli, 7, ALL, 0, 0}, {F_mullw, 31, X, 235, 0}, {F_mulld, 31, X, 233, 0},
  // mulhw and mulhwu: bit 21 (the OE position) is not part of the encoding.
  {F_mulhw, 31, X, 75, 0}, {F_mulhw, 31, X, 75 + 512, 0}, {F_mulhwu, 31, X, 11, 0}, {F_mulhwu, 31, X, 11 + 512, 0},
  // mulhd and mulhdu: bit 21 is not part of the encoding either.
  {F_mulhd, 31, X, 73, 0}, {F_mulhd, 31, X, 73 + 512, 0}, {F_mulhdu, 31, X, 9, 0}, {F_mulhdu, 31, X, 9 + 512, 0},
  {F_divw, 31, X, 491, 0}, {F_divwu, 31, X, 459, 0}, {F_divd, 31, X, 489, 0}, {F_divdu, 31, X, 457, 0},
  {F_andi_rc, 28, ALL, 0, 0}, {F_andis_rc, 29, ALL, 0, 0}, {F_ori, 24, ALL, 0, 0}, {F_oris, 25, ALL, 0, 0},
  {F_xori, 26, ALL, 0, 0}, {F_xoris, 27, ALL, 0, 0},
  {F_and_, 31, X, 28, 0}, {F_and_rc, 31, X, 28, 1}, {F_andc, 31, X, 60, 0}, {F_andc_rc, 31, X, 60, 1},
  {F_or_, 31, X, 444, 0}, {F_or_rc, 31, X, 444, 1}, {F_orc, 31, X, 412, 0}, {F_nor, 31, X, 124, 0},
  {F_nor_rc, 31, X, 124, 1}, {F_nand, 31, X, 0x1DC, 0}, {F_xor_, 31, X, 316, 0}, {F_xor_rc, 31, X, 316, 1},
  {F_eqv, 31, X, 284, 0},
  {F_extsb, 31, X, 954, 0}, {F_extsb_rc, 31, X, 954, 1}, {F_extsh, 31, X, 922, 0}, {F_extsw, 31, X, 986, 0},
  {F_cntlzw, 31, X, 26, 0}, {F_cntlzd, 31, X, 58, 0},
  {F_rlwinm, 21, M, 0, 0}, {F_rlwinm_rc, 21, M, 0, 1}, {F_rlwimi, 20, M, 0, 0}, {F_rlwimi_rc, 20, M, 0, 1},
  {F_rlwnm, 23, M, 0, 0},
  {F_rldicl, 30, MD, 0, 0}, {F_rldicl_rc, 30, MD, 0, 1}, {F_rldicr, 30, MD, 1, 0}, {F_rldicr_rc, 30, MD, 1, 1},
  {F_rldic, 30, MD, 2, 0}, {F_rldimi, 30, MD, 3, 0},
  {F_slw, 31, X, 24, 0}, {F_srw, 31, X, 536, 0}, {F_sld, 31, X, 27, 0}, {F_srd, 31, X, 539, 0},
  {F_sraw, 31, X, 792, 0}, {F_srawi, 31, X, 824, 0}, {F_srawi_rc, 31, X, 824, 1}, {F_srad, 31, X, 794, 0},
  {F_sradi, 31, X, 826, 0}, {F_sradi, 31, X, 827, 0},
  {F_cmp, 31, X, 0, ANY}, {F_cmpl, 31, X, 32, ANY}, {F_cmpi, 11, ALL, 0, 0}, {F_cmpli, 10, ALL, 0, 0},
  {F_tw, 31, X, 4, ANY}, {F_twi, 3, ALL, 0, 0}, {F_tdi, 2, ALL, 0, 0},
  {F_mcrf, 19, X, 0, 0}, {F_crxor, 19, X, 193, 0}, {F_cror, 19, X, 449, 0},
  {F_mfcr, 31, X, 19, ANY}, {F_mtcrf, 31, X, 144, ANY},
  {F_b, 18, LOW2, 0, 0}, {F_ba, 18, LOW2, 2, 0}, {F_bl, 18, LOW2, 1, 0},
  {F_bc, 16, BC, 0, 0}, {F_bcl, 16, BC, 0, 1},
  {F_bclr, 19, X, 16, 0}, {F_bclrl, 19, X, 16, 1}, {F_bcctr, 19, X, 528, 0}, {F_bcctrl, 19, X, 528, 1},
  {F_mfspr, 31, X, 339, ANY}, {F_mtspr, 31, X, 467, ANY},
  {F_lbz, 34, ALL, 0, 0}, {F_lbzu, 35, ALL, 0, 0}, {F_lbzx, 31, X, 87, ANY}, {F_lbzux, 31, X, 119, ANY},
  {F_lhz, 40, ALL, 0, 0}, {F_lhzu, 41, ALL, 0, 0}, {F_lhzx, 31, X, 279, ANY},
  {F_lha, 42, ALL, 0, 0}, {F_lhax, 31, X, 343, ANY},
  {F_lwz, 32, ALL, 0, 0}, {F_lwzu, 33, ALL, 0, 0}, {F_lwzx, 31, X, 23, ANY},
  {F_lwa, 58, DS, 2, 0}, {F_lwax, 31, X, 341, ANY}, {F_lwbrx, 31, X, 534, ANY},
  {F_ld, 58, DS, 0, 0}, {F_ldu, 58, DS, 1, 0}, {F_ldx, 31, X, 21, ANY},
  {F_stb, 38, ALL, 0, 0}, {F_stbu, 39, ALL, 0, 0}, {F_stbx, 31, X, 215, ANY},
  {F_sth, 44, ALL, 0, 0}, {F_sthu, 45, ALL, 0, 0}, {F_sthx, 31, X, 407, ANY},
  {F_stw, 36, ALL, 0, 0}, {F_stwu, 37, ALL, 0, 0}, {F_stwx, 31, X, 151, ANY}, {F_stwux, 31, X, 183, ANY},
  {F_stwbrx, 31, X, 662, ANY},
  {F_std, 62, DS, 0, 0}, {F_stdu, 62, DS, 1, 0}, {F_stdx, 31, X, 149, ANY}, {F_stdux, 31, X, 181, ANY},
  {F_fmr, 63, X, 72, 0}, {F_lfd, 50, ALL, 0, 0}, {F_lfdu, 51, ALL, 0, 0}, {F_stfd, 54, ALL, 0, 0},
  {F_stfdu, 55, ALL, 0, 0}, {F_lfdx, 31, X, 599, ANY}, {F_lfdux, 31, X, 631, ANY}, {F_stfdx, 31, X, 727, ANY},
  {F_stfdux, 31, X, 759, ANY}, {F_lfs, 48, ALL, 0, 0}, {F_lfsu, 49, ALL, 0, 0}, {F_lfsx, 31, X, 535, ANY},
  {F_lfsux, 31, X, 567, ANY}, {F_stfs, 52, ALL, 0, 0}, {F_stfsu, 53, ALL, 0, 0}, {F_stfsx, 31, X, 663, ANY},
  {F_stfsux, 31, X, 695, ANY}, {F_stfiwx, 31, X, 983, ANY},
  // The FP routines: fdiv, fsub, fadd, fmul, fmsub, fmadd, fnmsub, fnmadd in
  // both precisions; fcmpu, frsp, fneg, fnabs, fabs and fcfid.
  {F_fp_call, 63, A, 18, ANY}, {F_fp_call, 63, A, 20, ANY}, {F_fp_call, 63, A, 21, ANY},
  {F_fp_call, 63, A, 25, ANY}, {F_fp_call, 63, A, 28, ANY}, {F_fp_call, 63, A, 29, ANY},
  {F_fp_call, 63, A, 30, ANY}, {F_fp_call, 63, A, 31, ANY},
  {F_fp_call, 59, A, 18, ANY}, {F_fp_call, 59, A, 20, ANY}, {F_fp_call, 59, A, 21, ANY},
  {F_fp_call, 59, A, 25, ANY}, {F_fp_call, 59, A, 28, ANY}, {F_fp_call, 59, A, 29, ANY},
  {F_fp_call, 59, A, 30, ANY}, {F_fp_call, 59, A, 31, ANY},
  {F_fp_call, 63, X, 0, 0}, {F_fp_call, 63, X, 12, ANY}, {F_fp_call, 63, X, 40, ANY},
  {F_fp_call, 63, X, 136, ANY}, {F_fp_call, 63, X, 264, ANY}, {F_fp_call, 63, X, 846, ANY},
  // The vector routines: every word of opcode 4 and the permute-control
  // loads lvsl and lvsr (the handler looks at the word's own record); the
  // quadword loads and stores.
  {F_vmx_call, 4, ALL, 0, 0}, {F_vmx_call, 31, X, 6, ANY}, {F_vmx_call, 31, X, 38, ANY},
  {F_lvx, 31, X, 103, ANY}, {F_lvxl, 31, X, 359, ANY}, {F_stvx, 31, X, 231, ANY}, {F_stvxl, 31, X, 487, ANY},
  // The vector instructions computed in the engine itself (after the row of
  // the routines, which they take their words from).
  {F_vadduwm, 4, VX, 0x080, 0}, {F_vand, 4, VX, 0x404, 0}, {F_vor, 4, VX, 0x484, 0}, {F_vxor, 4, VX, 0x4C4, 0},
  {F_vslw, 4, VX, 0x184, 0}, {F_vsrw, 4, VX, 0x284, 0}, {F_vsraw, 4, VX, 0x384, 0}, {F_vrlw, 4, VX, 0x084, 0},
  {F_vminsw, 4, VX, 0x382, 0}, {F_vmaxsw, 4, VX, 0x182, 0}, {F_vmulouh, 4, VX, 0x048, 0},
  {F_vmsumuhm, 4, VA, 0x26, 0}, {F_vperm, 4, VA, 0x2B, 0},
  {F_sync, 31, X, 598, 0}, {F_eieio, 31, X, 854, 0}, {F_isync, 19, X, 150, 0},
  {F_dcbz, 31, X, 1014, 0}, {F_dcbst, 31, X, 54, ANY}, {F_dcbf, 31, X, 86, ANY}, {F_dcbt, 31, X, 278, ANY},
  {F_dcbtst, 31, X, 246, ANY}, {F_icbi, 31, X, 982, ANY},
  {F_lmw, 46, ALL, 0, 0}, {F_stmw, 47, ALL, 0, 0}, {F_lswi, 31, X, 597, ANY}, {F_stswi, 31, X, 725, ANY},
  {F_lwarx, 31, X, 20, ANY}, {F_ldarx, 31, X, 84, ANY}, {F_stwcx, 31, X, 150, 1}, {F_stdcx, 31, X, 214, 1},
  {F_mfmsr, 31, X, 83, ANY},
};
// clang-format on

bool Row_Selects(const Row& row, uint32_t low) {
  switch (row.select) {
    case ALL: return true;
    case X: return (low >> 1) == static_cast<uint32_t>(row.xo) && (row.rc == ANY || (low & 1) == static_cast<uint32_t>(row.rc));
    case M: return (low & 1) == static_cast<uint32_t>(row.rc);
    case MD: return ((low >> 2) & 7) == static_cast<uint32_t>(row.xo) && (low & 1) == static_cast<uint32_t>(row.rc);
    case DS:
    case LOW2: return (low & 3) == static_cast<uint32_t>(row.xo);
    case BC: return (low & 2) == 0 && (low & 1) == static_cast<uint32_t>(row.rc);
    case A: return ((low >> 1) & 31) == static_cast<uint32_t>(row.xo);
    case VX: return low == static_cast<uint32_t>(row.xo);
    case VA: return (low & 0x3F) == static_cast<uint32_t>(row.xo);
  }
  return false;
}

// Calls fn(low) for the low 11 bits of every index the row selects: an
// extended-opcode row can select only the two words of its opcode, the
// others are looked for among all 2048.
template <typename Fn>
void For_Each_Selected(const Row& row, Fn fn) {
  uint32_t first = 0, last = 0x7FF;
  if (row.select == X || row.select == VX) {
    first = (row.select == X ? static_cast<uint32_t>(row.xo) << 1 : static_cast<uint32_t>(row.xo)) & 0x7FE;
    last = first | 1;
  }
  for (uint32_t low = first; low <= last; ++low)
    if (Row_Selects(row, low)) fn(low);
}

// The form numbers of each instance's table. The two instances execute the
// same forms; each gets its own table all the same.
uint8_t g_forms[2][kTableEntries];
bool g_forms_filled[2];

// The per-instance dispatch tables of the engines (entry 0 null: refill).
const void* g_table32[kTableEntries];
const void* g_table64[kTableEntries];
uint64_t g_table_keys[2];  // the costs each table was made for

// ---------------------------------------------------------------------------
// Costs: each form's cycles on the processor's instruction table.

// A word of the row's encoding with operand fields 3, 4 and 5, which no
// special record of the decoder claims.
uint32_t Sample_Word(const Row& row, int rc) {
  uint32_t w = (static_cast<uint32_t>(row.opcode) << 26) | (3u << 21) | (4u << 16) | (5u << 11);
  const uint32_t r = static_cast<uint32_t>(rc < 0 ? 0 : rc);
  switch (row.select) {
    case ALL: break;
    case X: w |= (static_cast<uint32_t>(row.xo) << 1) | r; break;
    case M: w |= r; break;
    case MD: w |= (static_cast<uint32_t>(row.xo) << 2) | r; break;
    case DS:
    case LOW2: w |= static_cast<uint32_t>(row.xo); break;
    case BC: w |= r; break;
    case A: w |= (static_cast<uint32_t>(row.xo) << 1) | r; break;
    case VX:
    case VA: w |= static_cast<uint32_t>(row.xo); break;
  }
  return w;
}

// Words that decode to records of their own within one form's handler
// (the handler charges the form's cycles for them too).
constexpr uint32_t kSpecialWords[] = {
    0x60000000,  // nop
    0x7C0802A6, 0x7C0902A6, 0x7C0102A6, 0x7C0803A6, 0x7C0903A6, 0x7C0103A6,  // mflr ... mtxer
    0x42800000, 0x42800001, 0x42000000, 0x42400000, 0x40800000, 0x41800000,  // bc variants
    0x2C000000, 0x2C200000, 0x28000000, 0x28200000,                          // compares
};

struct Costs {
  const InstrInfo* table = nullptr;
  uint64_t epoch = ~0ull;
  uint64_t key = 0;  // tells one computation's odd list from another's
  uint32_t cycles[F_COUNT] = {};
  // Dispatch indexes where a record costs other than their form: there the
  // engine charges each word its own record's time.
  std::vector<uint32_t> odd;
};
Costs g_costs[4];
unsigned g_costs_next;
uint64_t g_costs_keys;

// The routines fp_call runs: those that take no option of their own and
// raise no interrupt while the FPSCR enables none and MSR[FP] is set. Each
// with the data size of the representation it gives FRT (4 single, 8
// double; 0 when it copies FRB's, -1 when it gives none): a record naming
// another size would warn, and takes the slow path.
bool Admitted(const InstrInfo* info) {
  struct Routine {
    Semantic_Fn fn;
    int size;
  };
  static const Routine kRoutines[] = {
      {semantic_fadd, 8},     {semantic_fadd_rc, 8},   {semantic_fadds, 4},     {semantic_fadds_rc, 4},
      {semantic_fsub, 8},     {semantic_fsub_rc, 8},   {semantic_fsubs, 4},     {semantic_fsubs_rc, 4},
      {semantic_fmul, 8},     {semantic_fmul_rc, 8},   {semantic_fmuls, 4},     {semantic_fmuls_rc, 4},
      {semantic_fdiv, 8},     {semantic_fdiv_rc, 8},   {semantic_fdivs, 4},     {semantic_fdivs_rc, 4},
      {semantic_fmadd, 8},    {semantic_fmadd_rc, 8},  {semantic_fmadds, 4},    {semantic_fmadds_rc, 4},
      {semantic_fmsub, 8},    {semantic_fmsub_rc, 8},  {semantic_fmsubs, 4},    {semantic_fmsubs_rc, 4},
      {semantic_fnmadd, 8},   {semantic_fnmadd_rc, 8}, {semantic_fnmadds, 4},   {semantic_fnmadds_rc, 4},
      {semantic_fnmsub, 8},   {semantic_fnmsub_rc, 8}, {semantic_fnmsubs, 4},   {semantic_fnmsubs_rc, 4},
      {semantic_frsp, 4},     {semantic_frsp_rc, 4},   {semantic_fcfid, 8},     {semantic_fcfid_rc, 8},
      {semantic_fcmpu, -1},   {semantic_fneg, 0},      {semantic_fnabs, 0},     {semantic_fabs, 0},
  };
  if (!info->semantic) return false;
  for (const Routine& routine : kRoutines)
    if (info->semantic == routine.fn)
      return routine.size < 0 || info->data_size == 0 || static_cast<int>(info->data_size) == routine.size;
  return false;
}

// A word of dispatch index i (operand fields 3, 4 and 5).
uint32_t Index_Word(uint32_t i) { return ((i >> 11) << 26) | (3u << 21) | (4u << 16) | (5u << 11) | (i & 0x7FF); }

uint32_t Record_Cycles(const InstrInfo* table, uint32_t word) {
  return table[Decoder_Index_Cached(word)].cycles;
}

// Each form costs what most of its rows cost; an encoding whose record
// costs otherwise (a multiply among the arithmetic forms, a special record
// of its own) is odd.
const Costs* Costs_For(const InstrInfo* table) {
  for (const Costs& c : g_costs)
    if (c.table == table && c.epoch == InstrInfo_Timing_Epoch) return &c;
  Costs& c = g_costs[g_costs_next++ % 4];
  c.table = table;
  c.epoch = InstrInfo_Timing_Epoch;
  c.key = ++g_costs_keys;
  c.odd.clear();
  std::memset(c.cycles, 0, sizeof c.cycles);
  const uint8_t* forms = Form_Table(1);
  std::vector<uint32_t> index_cost(kTableEntries, 0);
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> tally(F_COUNT);  // {cycles, rows}
  auto count = [&tally](Form form, uint32_t cycles) {
    for (auto& [value, rows] : tally[form])
      if (value == cycles) {
        ++rows;
        return;
      }
    tally[form].push_back({cycles, 1});
  };
  for (const Row& row : kRows) {
    // Charged per record (Admitted below; vmx_call by its loop bits).
    if (row.form == F_fp_call || row.form == F_vmx_call) continue;
    const uint32_t c0 = Record_Cycles(table, Sample_Word(row, row.rc));
    const uint32_t c1 = row.rc == ANY ? Record_Cycles(table, Sample_Word(row, 1)) : c0;
    count(row.form, c0);
    if (row.rc == ANY) count(row.form, c1);
    const uint32_t base = static_cast<uint32_t>(row.opcode) << 11;
    For_Each_Selected(row, [&](uint32_t low) { index_cost[base | low] = row.rc == ANY && (low & 1) ? c1 : c0; });
  }
  for (int f = 0; f < F_COUNT; ++f) {
    uint32_t most = 0;
    for (const auto& [value, rows] : tally[f])
      if (rows > most) {
        most = rows;
        c.cycles[f] = value;
      }
  }
  std::vector<bool> odd(kTableEntries, false);
  for (uint32_t i = 1; i < kTableEntries; ++i) {
    if (forms[i] == F_fp_call)
      odd[i] = !Admitted(&table[Decoder_Index_Cached(Index_Word(i))]);
    else if (forms[i] != F_exit && forms[i] != F_vmx_call && index_cost[i] != c.cycles[forms[i]])
      odd[i] = true;
  }
  for (uint32_t word : kSpecialWords) {
    const uint32_t i = fastinterp_index(word);
    if (forms[i] != F_exit && forms[i] != F_fp_call && forms[i] != F_vmx_call &&
        Record_Cycles(table, word) != c.cycles[forms[i]])
      odd[i] = true;
  }
  for (uint32_t i = 1; i < kTableEntries; ++i)
    if (odd[i]) c.odd.push_back(i);
  return &c;
}

// ---------------------------------------------------------------------------
// The write-back traces and the memory regions.

void Entry_Traces(ThreadState* t) {
  DEBUG_MESSAGE("GPR", nullptr, t, "LR -> 0x%016llX", static_cast<ull>(t->LR.value));
  DEBUG_MESSAGE("GPR", nullptr, t, "CTR -> 0x%016llX", static_cast<ull>(t->CTR.value));
  DEBUG_MESSAGE("GPR", nullptr, t, "XER -> 0x%016llX", static_cast<ull>(t->XER.value));
  DEBUG_MESSAGE("GPR", nullptr, t, "%s (guessed) -> 0x%08X", "CR", t->CR.value);
}

// Whether a bulk run may go ahead: nothing watches the thread but the
// register trace (whose lines the run prints itself), no other decoder, no
// interrupt waiting to be taken, no stop pending, no trace, breakpoint or
// byte order that the slow path must apply per instruction.
bool May_Run(ThreadState* t, const ProcessorState* p, uint64_t msr, uint32_t unwatched = WATCH_REGISTER_TRACE) {
  if ((t->watch & ~unwatched) != 0) return false;
  if (Decoder_Slot != Decoder_Lookup || Sim_StopWord != 0) return false;
  if (t->pending || !t->iop || t->iop->exceptions || t->iop->replay) return false;
  if (t->last_counted_pc != ~0ull) return false;
  if (msr & (MSR_LE | 0x600ull)) return false;  // little-endian, single-step or branch trace
  if ((t->IABR.value & 1) || (t->DABR.value & 3)) return false;
  if (!t->mcm || !t->mcm->memory_map || !t->machine) return false;
  if (Processor_Option(p, PROC_OPT_FXCC_FIELD_IN_XER) && Processor_Option(p, PROC_OPT_FXCC_ALWAYS_SET)) return false;
  if (Processor_Option(p, PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS)) return false;
  if (!(msr & MSR_SF) && Processor_Option(p, PROC_OPT_PC_STICKY)) return false;
  return true;
}

// No store of another job holds the memory map's reservation gate.
bool Gate_Idle(const MemoryMap* map) {
  if (!map->gate_ready) return true;
  const tsim_gate& gate = map->gate;
  return !gate.clock.clocked && gate.in_use < gate.capacity && gate.handed_over == 0 &&
         gate.capacity == gate.nominal_capacity && !gate.queue.head;
}

// The store permission from the count of active reservations in the map:
// none gives free; one that is the thread's own gives own, with the host
// address of its block; any other gives blocked, as does a busy gate.
void Store_Permission(ThreadState* t, Setup* s) {
  const MemoryMap* map = t->mcm->memory_map;
  const MemoryClient* client = t->memory_client;
  s->permission = PERM_BLOCKED;
  s->granule = nullptr;
  s->reserved = false;
  s->conditional = false;
  s->reserved_left = 0;
  if (!Gate_Idle(map)) return;
  if (map->reservations == 0) {
    s->permission = PERM_FREE;
  } else if (map->reservations == 1 && client && client->reservation_valid) {
    s->permission = PERM_OWN;
    const uint64_t block = client->reservation_granule & RESERVATION_GRANULE_MASK;
    s->granule = MEM_PA_TO_SIM_MEMORY(t->machine, block);
    if (!s->granule)
      FATAL_ERROR(__FILE__, __LINE__, "RADDR is NULL! for addr 0x%016llX", static_cast<ull>(block));
  }
}

// The storage attributes the reservation routines fault on (cache
// inhibited, or write-through with RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION)
// cannot reach a page of the map: data relocation is off and neither the
// HID bits nor the real-mode limit make real-mode data cache inhibited.
bool Reservations_Plain(const ThreadState* t, const ProcessorState* p, uint64_t msr) {
  if (msr & MSR_DR) return false;
  if (Processor_Option(p, PROC_OPT_HID_CACHE_INHIBIT) && ((p->HID4.value >> 44) & 3) == 1) return false;
  if (Processor_Option(p, PROC_OPT_RMSC_EXISTS) && !Sim_StandaloneApp && (t->LPCR.value & 0x2)) return false;
  return true;
}

// The bytes dcbz clears on the running machine: its cache block size (128
// when unset), as the dcbz routine takes it. Only powers of two from 8 to
// 4096 stay inside one host page; any other size, and the early chips
// whose HID4 may ask for 32-byte blocks, leave dcbz to the routine (0).
uint64_t Dcbz_Block(const GenericMachine* m, const ProcessorState* p) {
  const uint64_t block = m->cache_block_size ? m->cache_block_size : 128;
  if (Processor_Option(p, PROC_OPT_DCBZ_32) && p->chip_version < 0x20000) return 0;
  if (block < 8 || block > 4096 || (block & (block - 1))) return 0;
  return block;
}

// The maps of the thread's last run (kept in the thread). A run under the
// same MSR takes the same slots of the thread's maps, and while those still
// hold the same maps with their first levels, Thread_Get_EMAT would hand
// them back unchanged (it builds only what is missing, and dumps the map
// under EMAT_DETAILS): consecutive runs keep them without the lookups.
void Look_Up_Maps(ThreadState* t, uint64_t msr, Setup* s) {
  auto& m = t->fast_maps;
  if (m.msr == msr && m.fetch && m.data && t->emat[m.fetch_slot] == m.fetch && t->emat[m.data_slot] == m.data &&
      m.fetch->first_level && m.data->first_level && !Flag(DEBUG_EMAT_DETAILS)) {
    s->fetch_map = m.fetch;
    s->data_map = m.data;
    return;
  }
  s->fetch_map = Thread_Get_EMAT(t, msr, MEM_ACCESS_FETCH);
  s->data_map = Thread_Get_EMAT(t, msr, MEM_ACCESS_LOAD);
  m.msr = msr;
  m.fetch_slot = EMAT_Index_For_MSR(t, msr, MEM_ACCESS_FETCH);
  m.data_slot = EMAT_Index_For_MSR(t, msr, MEM_ACCESS_LOAD);
  m.fetch = s->fetch_map;
  m.data = s->data_map;
}

bool Prepare(ThreadState* t, ProcessorState* p, uint64_t msr, uint64_t budget, Setup* s) {
  Look_Up_Maps(t, msr, s);
  s->bias = emat_get_bias();
  if (!s->fetch_map || !s->data_map || !s->bias) return false;
  const Costs* costs = Costs_For(p->instruction_table);
  s->cost = costs->cycles;
  s->table = p->instruction_table;
  s->odd = &costs->odd;
  s->odd_key = costs->key;
  s->budget = budget;
  s->charged = 0;
  s->last = 0;
  // Keys as emat_add forms them: the instruction side's mask and offset,
  // for data too.
  emat_xsrc_mask_offset(t, emat_real_address(t, 1), &s->key_mask, &s->key_offset);
  s->pc_mask = Reg64_Mask(&t->PC);
  s->lr_mask = Reg64_Mask(&t->LR);
  s->ctr_mask = Reg64_Mask(&t->CTR);
  s->xer_write_mask = p->XER_mask;
  s->cr_mask = static_cast<uint32_t>(Reg32_Mask(&t->CR));
  Store_Permission(t, s);
  s->reserve_plain = Reservations_Plain(t, p, msr);
  s->stcx_plain = !Processor_Option(p, PROC_OPT_STWCX_SUCCEEDS_WHEN_ADDRESSES_DIFFER) &&
                  !Processor_Option(p, PROC_OPT_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION);
  s->oc = Processor_Option(p, PROC_OPT_XER_OC_BEHAVIOR);
  s->mulhw_doubles = Processor_Option(p, PROC_OPT_MULHW_DOUBLES);
  s->mulhw_zeros = Processor_Option(p, PROC_OPT_MULHW_ZEROS);
  s->divw_clears = Processor_Option(p, PROC_OPT_DIVW_CLEARS_RT0_31);
  s->div_zero_copies_ra = Processor_Option(p, PROC_OPT_DIV_BY_ZERO_COPIES_RA);
  s->shift_clears_oc = Processor_Option(p, PROC_OPT_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO);
  s->tgcc = Processor_Option(p, PROC_OPT_TGCC_EVEN_IF_NOT_TAGS_ACTIVE);
  s->update_cut = Processor_Option(p, PROC_OPT_M64IN32_ZERO_UPPERBIT);
  s->fp = (msr & MSR_FP) && Processor_Option(p, PROC_OPT_SUPPORTS_FLOATING_POINT) && !Flag(DEBUG_FP);
  s->fpr_rep = t->after_fpr;
  s->fp_calls = s->fp && t->watch == 0;
  s->vmx = (msr & MSR_VMX) && t->watch == 0 && !Flag(DEBUG_VMX);
  s->eieio = Processor_Option(p, PROC_OPT_EIEIO_SUPPORTED);
  s->multithread = p->thread_count > 1;
  s->dcbf_loses = Processor_Option(p, PROC_OPT_RESERVATION_LOST_FOR_DCBF);
  s->sync_level_mask =
      Processor_Option(p, PROC_OPT_POWERPC_V2) ? (Processor_Option(p, PROC_OPT_2BIT_SYNC) ? 3u : 1u) : 0u;
  s->dcbz_block = Dcbz_Block(t->machine, p);
  s->wimg_split = Processor_Option(p, PROC_OPT_WIMG_CHECK_ON_PAGE_CROSSINGS);
  s->lswi_checked = !Processor_Option(p, PROC_OPT_NO_INVALID_FORM_LSXXX_INST);
  s->lswi_shortened = Processor_Option(p, PROC_OPT_LSWX_SHORTENED);
  return true;
}

int32_t Run_Engine(ThreadState* t, int32_t n, Setup& s, bool is64) {
  if (Flag(DEBUG_GPR)) Entry_Traces(t);
  // A table made for other costs is made again (its odd indexes differ).
  uint64_t& built = g_table_keys[is64 ? 1 : 0];
  if (built != s.odd_key) {
    (is64 ? g_table64 : g_table32)[0] = nullptr;
    built = s.odd_key;
  }
  return is64 ? Engine<true>(t, n, s, g_table64) : Engine<false>(t, n, s, g_table32);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the engine.

const uint8_t* Form_Table(int is64) {
  uint8_t* forms = g_forms[is64 ? 1 : 0];
  if (!g_forms_filled[is64 ? 1 : 0]) {
    std::memset(forms, F_exit, kTableEntries);
    for (const Row& row : kRows) {
      const uint32_t base = static_cast<uint32_t>(row.opcode) << 11;
      For_Each_Selected(row, [&](uint32_t low) { forms[base | low] = row.form; });
    }
    g_forms_filled[is64 ? 1 : 0] = true;
  }
  return forms;
}

void Exit_Traces(ThreadState* t, uint64_t pc, uint64_t lr, uint64_t ctr, uint64_t xer, uint32_t cr) {
  if (!Flag(DEBUG_GPR)) return;
  DEBUG_MESSAGE("GPR", nullptr, t, "          0x%016llX -> %s", static_cast<ull>(pc), "PC");
  DEBUG_MESSAGE("GPR", nullptr, t, "LR <- 0x%016llX", static_cast<ull>(lr));
  DEBUG_MESSAGE("GPR", nullptr, t, "CTR <- 0x%016llX", static_cast<ull>(ctr));
  DEBUG_MESSAGE("GPR", nullptr, t, "XER <- 0x%016llX", static_cast<ull>(xer));
  DEBUG_MESSAGE("GPR", nullptr, t, "%s (forced) <- 0x%08X", "CR", cr);
}

// The real address of a host byte of the machine's RAM: the first chunk of
// the regions, in order, that holds it; all ones when none does.
uint64_t Host_To_Real(const GenericMachine* m, const char* host) {
  const uintptr_t h = reinterpret_cast<uintptr_t>(host);
  for (int i = 0; m->region_memory && i < m->memory_regions; ++i) {
    const sim_memory* region = m->region_memory[i];
    if (!region || !region->chunks) continue;
    const int32_t chunks = static_cast<int32_t>(region->count);
    for (int32_t c = 0; c < chunks; ++c) {
      const uintptr_t base = reinterpret_cast<uintptr_t>(region->chunks[c]);
      if (base && h >= base && h - base < region->chunk_size)
        return m->regions[i].start + static_cast<uint64_t>(c) * region->chunk_size + (h - base);
    }
  }
  return ~0ull;
}

void Publish_Reservation(ThreadState* t, Permission permission, char* granule, bool taken, uint64_t reserved_at) {
  MemoryClient* client = t->memory_client;
  MemoryMap* map = t->mcm->memory_map;
  if (!client) return;
  if (permission == PERM_FREE) {
    client->reservation_valid = 0;
    map->reservations = 0;
    return;
  }
  if (taken) {
    client->reservation_granule = Host_To_Real(t->machine, granule) & RESERVATION_GRANULE_MASK;
    client->reserved_at = reserved_at;
  }
  if (permission == PERM_OWN) {
    client->reservation_valid = 1;
    map->reservations = 1;
    if (Flag(DEBUG_RESERVATIONS))
      DEBUG_MESSAGE("RESERVATIONS", nullptr, t, "1) reserve_addr = 0x%016llX",
                    static_cast<ull>(client->reservation_granule));
    return;
  }
  if (Flag(DEBUG_RESERVATIONS))
    DEBUG_MESSAGE("RESERVATIONS", nullptr, t, "2) reserve_addr = 0x%016llX", static_cast<ull>(client->reservation_granule));
  if (!client->reservation_valid) {
    client->reservation_valid = 1;
    map->reservations++;
  }
}

// ---------------------------------------------------------------------------
// The FP routines of fp_call and the vector routines of vmx_call.

bool Call_Routine(ThreadState* t, const InstrInfo* info, uint32_t word, uint64_t pc, uint64_t next, uint32_t* cr) {
  IOPDesc* r = t->iop;
  // What the chunk runner's next step reads of the record comes back after.
  const uint64_t fetch_ea = r->fetch.ea;
  const uint32_t kept_word = r->word;
  const InstrInfo* kept_info = r->info;
  const InstrInfo* kept_info_kept = r->info_kept;
  t->PC.value = pc;
  t->PC.valid = 1;
  t->CR.value = *cr;
  // The record as the job's loop and the fetch leave it.
  r->flags = 0;
  r->length = 4;
  r->data.size = 0xFFFF;
  r->data.size2 = 0xFFFF;
  r->msr_at_fetch = t->MSR.value;
  r->fetch.ea = pc;
  r->decode_flags[0] = r->decode_flags[1] = r->decode_flags[2] = 0;
  r->plain_ram = 0;
  r->word = word;
  r->info = info;
  r->info_kept = info;
  r->cycles = info->cycles;
  const int done = info->semantic(r);
  *cr = t->CR.value;
  r->cycles = 0;
  r->fetch.ea = fetch_ea;
  r->word = kept_word;
  r->info = kept_info;
  r->info_kept = kept_info_kept;
  return done == 1 && !r->exceptions && !r->pending_exceptions && !t->pending && t->PC.value == next;
}

void Vmx_Busy(ThreadState* t) {
  VMX_Count_Busy(t, t->iop);
}

// ---------------------------------------------------------------------------
// mfmsr and the privileged SPR moves.

namespace {

// MSR[PR], with the MSR line of the register trace.
bool Problem_State(const ThreadState* t) {
  const uint64_t msr = t->MSR.value;
  if (Flag(DEBUG_GPR)) {
    char text[128];
    DEBUG_MESSAGE("GPR", nullptr, const_cast<ThreadState*>(t), "MSR -> %s", MSR_To_String(text, msr));
  }
  return (msr & MSR_PR) != 0;
}

// A privileged SPR's slot and the accessor set its table row must hold for
// the move to be the plain one.
struct Privileged_Slot {
  Reg64* reg64;
  Reg32* reg32;
  const char* name;
  const SPR_Accessors* accessors;
};

Privileged_Slot Slot_Of(ThreadState* t, uint32_t spr) {
  switch (spr) {
    case 18: return {nullptr, &t->DSISR, "DSISR", &SPR_Acc_DSISR};
    case 19: return {&t->DAR, nullptr, "DAR", &SPR_Acc_DAR};
    case 26: return {&t->SRR0, nullptr, "SRR0", &SPR_Acc_SRR0};
    case 27: return {&t->SRR1, nullptr, "SRR1", &SPR_Acc_SRR1};
    case 272: return {&t->SPRG0, nullptr, "SPRG0", &SPR_Acc_SPRG0};
    case 273: return {&t->SPRG1, nullptr, "SPRG1", &SPR_Acc_SPRG1};
    case 274: return {&t->SPRG2, nullptr, "SPRG2", &SPR_Acc_SPRG2};
    case 275: return {&t->SPRG3, nullptr, "SPRG3", &SPR_Acc_SPRG3};
    case 287: return {nullptr, &t->processor->PVR, "PVR", &SPR_Acc_PVR};
    default: return {nullptr, nullptr, nullptr, nullptr};
  }
}

// The processor's row of the SPR is the standard one: defined, privileged,
// no hook, no alternative access, the standard accessor, no trigger on the
// slot.
bool Plain_Row(const ThreadState* t, uint32_t spr, const Privileged_Slot& slot, bool write) {
  const ProcessorState* p = t->processor;
  if (!p->spr_table || !slot.accessors) return false;
  const SPR_Entry& e = p->spr_table[spr];
  const reg_desc_table_entry* d = e.description;
  if (!e.defined || !d) return false;
  if (slot.reg64 ? slot.reg64->trigger != nullptr : slot.reg32->trigger != nullptr) return false;
  if (write)
    return !e.mtspr_hook_set && !d->alternative_write_spr && d->write_level == REG_LEVEL_PRIVILEGED &&
           e.write == slot.accessors->write;
  return !e.mfspr_hook_set && !d->alternative_read_spr && d->read_level == REG_LEVEL_PRIVILEGED &&
         e.read == slot.accessors->read;
}

}  // namespace

bool Move_From_Msr(ThreadState* t, uint64_t* value) {
  if (Problem_State(t) || t->MSR.trigger) return false;
  const uint64_t msr = t->MSR.value;
  if (Flag(DEBUG_GPR)) {
    char text[128];
    DEBUG_MESSAGE("GPR", nullptr, t, "MSR -> %s", MSR_To_String(text, msr));
  }
  *value = msr | t->processor->zorva_msr_bit;
  return true;
}

bool Move_From_Privileged(ThreadState* t, uint32_t spr, uint64_t* value) {
  if (Problem_State(t)) return false;
  const Privileged_Slot slot = Slot_Of(t, spr);
  if (!Plain_Row(t, spr, slot, false)) return false;
  if (slot.reg64) {
    *value = slot.reg64->value;
    if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "%s -> 0x%016llX", slot.name, static_cast<ull>(*value));
  } else {
    *value = slot.reg32->value;
    if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "%s -> 0x%08X", slot.name, slot.reg32->value);
  }
  return true;
}

bool Move_To_Privileged(ThreadState* t, uint32_t spr, uint64_t value) {
  if (Problem_State(t)) return false;
  const Privileged_Slot slot = Slot_Of(t, spr);
  if (!Plain_Row(t, spr, slot, true)) return false;
  if (slot.reg64) {
    if (spr == 27) {
      value &= t->processor->SRR1_mask;
      if (((value ^ t->MSR.value) & MSR_HV) && Flag(DEBUG_TRACE2))
        DEBUG_MESSAGE("TRACE2", nullptr, t, "Potential MSR Hypervisor Bit changed by write to srr1");
    }
    slot.reg64->value = value & Reg64_Mask(slot.reg64);
    slot.reg64->valid = 1;
    if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "%s <- 0x%016llX", slot.name, static_cast<ull>(value));
  } else {
    slot.reg32->value = static_cast<uint32_t>(value & Reg32_Mask(slot.reg32));
    slot.reg32->valid = 1;
    if (Flag(DEBUG_GPR))
      DEBUG_MESSAGE("GPR", nullptr, t, "%s <- 0x%08X", slot.name, static_cast<uint32_t>(value));
  }
  return true;
}

}  // namespace fastinterp

using namespace fastinterp;

void fastinterp_init() {
  g_table32[0] = nullptr;
  g_table64[0] = nullptr;
}

int32_t fastinterp_run(ThreadState* t, int32_t n) {
  ProcessorState* p = t->processor;
  const uint64_t msr = t->MSR.value;
  if (Flag(DEBUG_GPR)) {
    char text[128];
    DEBUG_MESSAGE("GPR", nullptr, t, "MSR -> %s", MSR_To_String(text, msr));
  }
  if (n <= 0 || !p || !May_Run(t, p, msr)) return 0;
  Setup s;
  if (!Prepare(t, p, msr, static_cast<uint64_t>(t->bulk_cycles > n ? t->bulk_cycles : n), &s)) return 0;
  const int32_t remaining = Run_Engine(t, n, s, (msr & MSR_SF) != 0);
  const uint32_t executed = static_cast<uint32_t>(n) - static_cast<uint32_t>(remaining);
  if (executed == 0) return 0;
  t->bulk_spent = remaining > 0 && s.charged >= s.budget;

  GenericMachine* m = t->machine;
  Check_Pending_Exceptions(t, t->iop, 1);
  t->instruction_count += executed;
  m->instruction_count += executed;
  const uint64_t scale = p->domain && p->domain->scale ? p->domain->scale : 1;
  const uint64_t period = (t->smt_extra + 1) * scale;
  uint64_t ticks = s.charged * period;
  // Outside a chunk the time goes to the kernel at once, so the last
  // instruction's is left to the chunk runner, which charges it after the
  // PC triggers of the instruction the run stopped at, as the instruction
  // loop charges each instruction after its completion. The rest is paid
  // before a reached limit sets the stop word: a delay asked for under a
  // stop waits for the next run, and the time shown at the stop would then
  // lack the whole run's where SIMPLE mode's lacks only the last
  // instruction's.
  if (!t->chunk_flag) {
    const uint64_t last = static_cast<uint64_t>(s.last) * period;
    ticks = ticks + t->bulk_unpaid_ticks - last;
    t->bulk_unpaid_ticks = last;
  }
  Thread_Charge_Cycles(t, ticks);
  fastinterp_check_limits(t, m);
  return static_cast<int32_t>(executed);
}

bool fastinterp_may_run(ThreadState* t, uint32_t unwatched) {
  return t->processor && May_Run(t, t->processor, t->MSR.value, unwatched);
}

int32_t fastinterp_engine(ThreadState* t, int32_t n, int is64) {
  ProcessorState* p = t->processor;
  Setup s;
  if (!p || !Prepare(t, p, t->MSR.value, static_cast<uint64_t>(n > 0 ? n : 0), &s)) return n;
  return Run_Engine(t, n, s, is64 != 0);
}

const char* fastinterp_form_name(int is64, uint32_t index) {
  return kNames[Form_Table(is64)[index & (kTableEntries - 1)]];
}

uint32_t fastinterp_field_set_mask(uint32_t v) { return kCrMasks.field_set[v & 0xFF]; }
uint32_t fastinterp_single_field_mask(uint32_t v) { return kCrMasks.single[v & 0xFF]; }

uint32_t fastinterp_bits(uint32_t word, int first, int last) {
  first &= 31;
  last &= 31;
  const int n = last - first + 1;
  const uint64_t field = ((1ull << n) - 1) << (31 - last);
  return static_cast<uint32_t>((word & field) >> (31 - last));
}

void FastInterp_FillHooks() { Processor_Hooks.turbo.fastinterp_run = fastinterp_run; }

void fastinterp_check_limits(ThreadState* t, GenericMachine* m) {
  const bool traced = DebugFlag_Level[DEBUG_EVENTS] > 0;
  if (t->instruction_count >= t->instruction_limit) {
    Sim_Stop(SIM_STOP_INSTRUCTION_COUNT);
    t->instruction_limit = ~0ull;
    if (traced)
      DEBUG_MESSAGE("EVENTS", nullptr, t, "** finished running %lld instructions **",
                    static_cast<long long>(t->instruction_count));
  }
  if (m->instruction_count >= Machine_Instruction_Limit(m)) {
    Sim_Stop(SIM_STOP_INSTRUCTION_COUNT);
    Machine_Set_Instruction_Limit(m, ~0ull);
    if (traced)
      DEBUG_MESSAGE("EVENTS", nullptr, t, "** finished running %lld instructions **",
                    static_cast<long long>(m->instruction_count));
  }
}

bool fastinterp_gate_idle(const MemoryMap* map) { return Gate_Idle(map); }

bool fastinterp_reservations_plain(const ThreadState* thread, const ProcessorState* processor, uint64_t msr) {
  return Reservations_Plain(thread, processor, msr);
}

uint64_t fastinterp_dcbz_block(const GenericMachine* machine, const ProcessorState* processor) {
  return Dcbz_Block(machine, processor);
}
