// Reads and writes of the "SPE MMIO" region: each SPE's local-store window,
// problem-state and PRIV2 areas, and after them one PRIV1 area per SPE. A
// register access of 4 or 8 bytes may cover registers partly; it is walked
// one register at a time.
#include <algorithm>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/guest_endian.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_channels.h"
#include "zem/chip/mfc/mfc_context.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_interrupts.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/mfc/mfc_translate.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/ppu_area.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"
#include "zem/chip/zem_hooks.h"

namespace {

using ull = unsigned long long;

constexpr uint32_t R = ZEM_ACCESS_READ;
constexpr uint32_t W = ZEM_ACCESS_WRITE;
constexpr uint32_t RW = ZEM_ACCESS_READ | ZEM_ACCESS_WRITE;

// An SPE's block holds the local store at 0x0, problem state at 0x40000 and PRIV2 at 0x60000. The
// PRIV1 areas lie apart from the blocks, 0x2000 bytes per SPE, after the last block. With 8 SPEs
// they begin at 0x400000.
constexpr uint64_t kSpeBlock = 0x80000;
constexpr uint64_t kPriv1Block = 0x2000;
constexpr uint64_t kProblemStart = 0x40000;
constexpr uint64_t kPriv2Start = 0x60000;

// The flag's name without its DEBUG_ prefix labels the line.
#define AREA_DEBUG(flag, ...)                                                        \
  do {                                                                               \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(#flag + 6, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Register ids of the problem-state area.
enum ProblemId : uint32_t {
  // The three id enums each start at 0, so P_MSSYNC, V_SR1 and Q_SLB_INDEX are the same number. An
  // id means something only together with the map it was found in.
  P_MSSYNC, P_LSA, P_EA, P_EAH, P_EAL, P_SIZE, P_TAG, P_CLASSID_CMD, P_CMD_STATUS, P_QSTATUS, P_QUERY_TYPE,
  P_QUERY_MASK, P_TAG_STATUS, P_OUT_MBOX, P_IN_MBOX, P_MBOX_STAT, P_RUN_CNTL, P_STATUS, P_SPC, P_NPC, P_SIG1, P_SIG2,
};

// Register ids of the PRIV1 area.
enum Priv1Id : uint32_t {
  // V_STAT0, V_STAT1 and V_STAT2 must stay consecutive and in this order, because Priv1Write takes
  // the interrupt class from id - V_STAT0.
  V_SR1, V_LPID, V_IDR, V_MFC_VR, V_SPU_VR, V_MASK0, V_MASK1, V_MASK2, V_STAT0, V_STAT1, V_STAT2, V_ROUTE,
  V_ATOMIC_FLUSH, V_RA_GROUP, V_RA_ENABLE, V_FIR, V_FIR_SET, V_FIR_RESET, V_FIR_ERR, V_FIR_ERR_SET, V_FIR_ERR_RESET,
  V_FIR_CHKSTP, V_SBI_DERR, V_CMDQ_ERR, V_SBI_PMCR, V_ATO_PMCR, V_SDR, V_TLB_HINT, V_TLB_INDEX, V_TLB_VPN, V_TLB_RPN,
  V_TLB_INVALIDATE, V_SMM_HID, V_ACCR, V_DSISR, V_DAR, V_TLB_RMT, V_DSIPR, V_LSACR, V_LSCRR, V_TCLASS, V_DMAC_PMCR,
  V_RMAB, V_CER, V_ECC_CNTL, V_ECC_STAT, V_ECC_ADDR, V_ERR_MASK, V_TRIG0, V_TRIG1, V_TRIG2, V_TRIG3, V_TRACE_SEL,
  V_EVENT0, V_EVENT1, V_EVENT2, V_EVENT3, V_TRACE_CNTL, V_TAG_WAIT_MASK,
};

// Register ids of the PRIV2 area.
enum Priv2Id : uint32_t {
  Q_SLB_INDEX, Q_SLB_ESID, Q_SLB_VSID, Q_SLB_INVALIDATE, Q_SLB_INVALIDATE_ALL, Q_CQ_SR, Q_CNTL, Q_OUT_INTR_MBOX,
  Q_PRIV_CNTL, Q_LSLR, Q_CHNL_INDEX, Q_CHNL_CNT, Q_CHNL_DATA, Q_CFG, Q_CSR_WAITMASK, Q_CSR_TSQ, Q_CSR_CMD1,
  Q_CSR_CMD2, Q_CSR_ATO,
};

// RegisterMap_Find is handed a bare pointer with no entry count, so a map has to close with this
// entry.
#define MAP_END {ZEM_MAP_END, 0, 0, "TERMINATOR", 0, 0}

}  // namespace

// Offset 0x3014 appears twice: a write reaches MFC_ClassID_CMD and a read reaches MFC_CMDStatus,
// so the access direction is part of the lookup. Several registers are narrower than an access,
// and one 8-byte write at 0x3010 is walked as MFC_Size, MFC_Tag and MFC_ClassID_CMD in pieces of
// 2, 2 and 4 bytes.
const RegisterMapEntry SPE_ProblemMap[] = {
    {0x0, 8, RW, "MFC_MSSync", P_MSSYNC, 0},
    {0x3004, 4, W, "MFC_LSA", P_LSA, 0},
    {0x3008, 8, W, "MFC_EA", P_EA, 0},
    {0x3008, 4, W, "MFC_EAH", P_EAH, 0},
    {0x300C, 4, W, "MFC_EAL", P_EAL, 0},
    {0x3010, 2, W, "MFC_Size", P_SIZE, 0},
    {0x3012, 2, W, "MFC_Tag", P_TAG, 0},
    {0x3014, 4, W, "MFC_ClassID_CMD", P_CLASSID_CMD, 0},
    {0x3014, 4, R, "MFC_CMDStatus", P_CMD_STATUS, 0},
    {0x3104, 4, R, "MFC_QStatus", P_QSTATUS, 0},
    {0x3204, 4, RW, "Prxy_QueryType", P_QUERY_TYPE, 0},
    {0x321C, 4, RW, "Prxy_QueryMask", P_QUERY_MASK, 0},
    {0x322C, 4, RW, "Prxy_TagStatus", P_TAG_STATUS, 0},
    {0x4004, 4, RW, "SPU_Out_Mbox", P_OUT_MBOX, 0},
    {0x400C, 4, RW, "SPU_In_Mbox", P_IN_MBOX, 0},
    {0x4014, 4, R, "SPU_Mbox_Stat", P_MBOX_STAT, 0},
    {0x401C, 4, RW, "SPU_RunCntl", P_RUN_CNTL, 0},
    {0x4024, 4, RW, "SPU_Status", P_STATUS, 0},
    {0x402C, 4, RW, "SPU_SPC", P_SPC, 0},
    {0x4034, 4, RW, "SPU_NPC", P_NPC, 0},
    {0x1400C, 4, RW, "SPU_Sig_Notify_1", P_SIG1, 0},
    {0x1C00C, 4, RW, "SPU_Sig_Notify_2", P_SIG2, 0},
    MAP_END,
};

// Every register here is 8 bytes wide, so a 4-byte access covers part of one and the handlers must
// merge or extract. Being in the map does not mean being simulated: an entry without a case or an
// image is reported by name as unsupported.
const RegisterMapEntry SPE_Priv1Map[] = {
    {0x0, 8, RW, "MFC_SR1", V_SR1, 0},
    {0x8, 8, RW, "MFC_LPID", V_LPID, 0},
    {0x10, 8, RW, "SPU_IDR", V_IDR, 0},
    {0x18, 8, R, "MFC_VR", V_MFC_VR, 0},
    {0x20, 8, R, "SPU_VR", V_SPU_VR, 0},
    {0x100, 8, RW, "INT_Mask_class0", V_MASK0, 0},
    {0x108, 8, RW, "INT_Mask_class1", V_MASK1, 0},
    {0x110, 8, RW, "INT_Mask_class2", V_MASK2, 0},
    {0x140, 8, RW, "INT_Stat_class0", V_STAT0, 0},
    {0x148, 8, RW, "INT_Stat_class1", V_STAT1, 0},
    {0x150, 8, RW, "INT_Stat_class2", V_STAT2, 0},
    {0x180, 8, RW, "INT_Route", V_ROUTE, 0},
    {0x200, 8, RW, "MFC_Atomic_Flush", V_ATOMIC_FLUSH, 0},
    {0x280, 8, RW, "RA_Group_ID", V_RA_GROUP, 0},
    {0x288, 8, RW, "RA_Enable", V_RA_ENABLE, 0},
    {0x380, 8, R, "MFC_FIR", V_FIR, 0},
    {0x388, 8, W, "MFC_FIR_Set", V_FIR_SET, 0},
    {0x390, 8, W, "MFC_FIR_Reset", V_FIR_RESET, 0},
    {0x398, 8, R, "MFC_FIR_Err", V_FIR_ERR, 0},
    {0x3A0, 8, W, "MFC_FIR_Err_Set", V_FIR_ERR_SET, 0},
    {0x3A8, 8, W, "MFC_FIR_Err_Reset", V_FIR_ERR_RESET, 0},
    {0x3B0, 8, RW, "MFC_FIR_ChkStpEnbl", V_FIR_CHKSTP, 0},
    {0x3B8, 8, R, "MFC_SBI_Derr_Addr", V_SBI_DERR, 0},
    {0x3C0, 8, R, "MFC_CMDQ_Err_ID", V_CMDQ_ERR, 0},
    {0x3C8, 8, RW, "SBI_PMCR", V_SBI_PMCR, 0},
    {0x3D0, 8, RW, "ATO_PMCR", V_ATO_PMCR, 0},
    {0x400, 8, RW, "MFC_SDR", V_SDR, 0},
    {0x500, 8, RW, "MFC_TLB_Index_Hint", V_TLB_HINT, 0},
    {0x508, 8, RW, "MFC_TLB_Index", V_TLB_INDEX, 0},
    {0x510, 8, RW, "MFC_TLB_VPN", V_TLB_VPN, 0},
    {0x518, 8, RW, "MFC_TLB_RPN", V_TLB_RPN, 0},
    {0x540, 8, W, "MFC_TLB_INVALIDATE_ENTRY", V_TLB_INVALIDATE, 0},
    {0x580, 8, RW, "SMM_HID", V_SMM_HID, 0},
    {0x600, 8, RW, "MFC_ACCR", V_ACCR, 0},
    {0x610, 8, RW, "MFC_DSISR", V_DSISR, 0},
    {0x620, 8, RW, "MFC_DAR", V_DAR, 0},
    {0x710, 8, RW, "MFC_TLB_RMT_Data", V_TLB_RMT, 0},
    {0x800, 8, R, "MFC_DSIPR", V_DSIPR, 0},
    {0x808, 8, RW, "MFC_LSACR", V_LSACR, 0},
    {0x810, 8, R, "MFC_LSCRR", V_LSCRR, 0},
    {0x820, 8, RW, "MFC_TClassID", V_TCLASS, 0},
    {0x880, 8, RW, "DMAC_PMCR", V_DMAC_PMCR, 0},
    {0x900, 8, RW, "MFC_RMAB", V_RMAB, 0},
    {0xC00, 8, R, "MFC_CER", V_CER, 0},
    {0x1000, 8, RW, "SPU_ECC_Cntl", V_ECC_CNTL, 0},
    {0x1008, 8, RW, "SPU_ECC_Stat", V_ECC_STAT, 0},
    {0x1010, 8, RW, "SPU_ECC_Addr", V_ECC_ADDR, 0},
    {0x1018, 8, RW, "SPU_ERR_Mask", V_ERR_MASK, 0},
    {0x1028, 8, RW, "SPU_trig0_sel", V_TRIG0, 0},
    {0x1030, 8, RW, "SPU_trig1_sel", V_TRIG1, 0},
    {0x1038, 8, RW, "SPU_trig2_sel", V_TRIG2, 0},
    {0x1040, 8, RW, "SPU_trig3_sel", V_TRIG3, 0},
    {0x1048, 8, RW, "SPU_trace_sel", V_TRACE_SEL, 0},
    {0x1050, 8, RW, "SPU_event0_sel", V_EVENT0, 0},
    {0x1058, 8, RW, "SPU_event1_sel", V_EVENT1, 0},
    {0x1060, 8, RW, "SPU_event2_sel", V_EVENT2, 0},
    {0x1068, 8, RW, "SPU_event3_sel", V_EVENT3, 0},
    {0x1070, 8, RW, "SPU_trace_cntl", V_TRACE_CNTL, 0},
    {0x1400, 8, RW, "PM_Trace_Tag_Wait_Mask", V_TAG_WAIT_MASK, 0},
    MAP_END,
};

// MFC_CQ_SR is the one entry wider than 8 bytes. Its 768 bytes are 96 save words of 8 bytes, and
// SaveOffset, MergeWord and EndsWord work on the word inside it.
const RegisterMapEntry SPE_Priv2Map[] = {
    {0x1108, 8, RW, "SLB_Index", Q_SLB_INDEX, 0},
    {0x1110, 8, RW, "SLB_ESID", Q_SLB_ESID, 0},
    {0x1118, 8, RW, "SLB_VSID", Q_SLB_VSID, 0},
    {0x1120, 8, W, "SLB_Invalidate_Entry", Q_SLB_INVALIDATE, 0},
    {0x1128, 8, W, "SLB_Invalidate_All", Q_SLB_INVALIDATE_ALL, 0},
    {0x2000, 768, RW, "MFC_CQ_SR", Q_CQ_SR, 0},
    {0x3000, 8, RW, "MFC_CNTL", Q_CNTL, 0},
    {0x4000, 8, RW, "SPU_Out_Intr_Mbox", Q_OUT_INTR_MBOX, 0},
    {0x4040, 8, RW, "SPU_PrivCntl", Q_PRIV_CNTL, 0},
    {0x4058, 8, RW, "SPU_LSLR", Q_LSLR, 0},
    {0x4060, 8, RW, "SPU_ChnlIndex", Q_CHNL_INDEX, 0},
    {0x4068, 8, RW, "SPU_ChnlCnt", Q_CHNL_CNT, 0},
    {0x4070, 8, RW, "SPU_ChnlData", Q_CHNL_DATA, 0},
    {0x4078, 8, RW, "SPU_Cfg", Q_CFG, 0},
    {0x5000, 8, RW, "MFC_CSR_WAITMASK", Q_CSR_WAITMASK, 0},
    {0x5008, 8, RW, "MFC_CSR_TSQ", Q_CSR_TSQ, 0},
    {0x5010, 8, RW, "MFC_CSR_CMD1", Q_CSR_CMD1, 0},
    {0x5018, 8, RW, "MFC_CSR_CMD2", Q_CSR_CMD2, 0},
    {0x5020, 8, RW, "MFC_CSR_ATO", Q_CSR_ATO, 0},
    MAP_END,
};

namespace {

// The values index kAreaLabel, so both lists must keep the same order.
enum AreaKind { AREA_LS, AREA_PROBLEM, AREA_PRIV1, AREA_PRIV2 };

const char* const kAreaLabel[] = {"LS AREA", "PROBLEM AREA", "PRIV1 AREA", "PRIV2 AREA"};

// The result of splitting a region offset. The SPE number is not yet checked here and can lie
// beyond the SPEs of the chip; CheckSpe rejects it.
struct Decoded {
  AreaKind kind;
  int spe;
  uint64_t offset;  // within the area
};

// With 8 SPEs, offset 0x140008 lies in block 2 at 0x40008, which gives problem state of SPE 2 at
// offset 8. Offset 0x402008 lies past the blocks, with a rest of 0x2008, which gives PRIV1 of SPE
// 1 at offset 8.
Decoded Decode(const SpeArea* area, uint64_t offset) {
  // A missing chip or a negative count becomes zero SPEs. Every offset then decodes as PRIV1, and
  // CheckSpe turns the access down.
  const uint64_t spes = area->chip ? static_cast<uint64_t>(std::max(area->chip->number_of_spes, 0)) : 0;
  if (offset < spes * kSpeBlock) {
    const uint64_t o = offset % kSpeBlock;
    const int spe = static_cast<int>(offset / kSpeBlock);
    if (o < kProblemStart) return {AREA_LS, spe, o};
    if (o < kPriv2Start) return {AREA_PROBLEM, spe, o - kProblemStart};
    return {AREA_PRIV2, spe, o - kPriv2Start};
  }
  const uint64_t rest = offset - spes * kSpeBlock;
  // The clamp keeps a very large offset from becoming a negative SPE number in the cast, which
  // would slip past the upper bound test in CheckSpe.
  return {AREA_PRIV1, static_cast<int>(std::min<uint64_t>(rest / kPriv1Block, 0x7FFFFFFF)), rest % kPriv1Block};
}

// The SPE of a decoded access, or null after the fatal error.
SPE_t* CheckSpe(SpeArea* area, const Decoded& d, bool write, uint64_t address) {
  ZEM_VORN* chip = area->chip;
  const char* routine = write ? "SPU_AREA_Write" : "SPU_AREA_Read";
  // The chip is tested first because the count is asked of it. This must also come before the
  // lookup in chip->spes below.
  if (!chip || d.spe >= ZEM_VORN_SPE_Count(chip)) {
    FATAL_ERROR(__FILE__, __LINE__, "%s (%s) spuid=%d is invalid, address=0x%016llX", routine, kAreaLabel[d.kind],
                d.spe, static_cast<ull>(address));
    return nullptr;
  }
  // The mask counts from its high bit: 0x80 stands for SPE 0 and 0x10 for SPE 3. The test against
  // 8 comes first and keeps the shift within the mask.
  if (d.spe >= 8 || !(chip->partial_good & (0x80u >> d.spe))) {
    FATAL_ERROR(__FILE__, __LINE__, "%s (%s) spuid=%d is not available, address=0x%016llX", routine,
                kAreaLabel[d.kind], d.spe, static_cast<ull>(address));
    return nullptr;
  }
  SPE_t* spe = &chip->spes[d.spe];
  // An SPE that lacks its MFC or SPU object gives null without a message, and the access then
  // returns 0. The register walk uses both pointers unchecked and depends on this.
  return spe->mfc && spe->spu ? spe : nullptr;
}

// The names each area's messages carry.
struct AreaNames {
  const char* read;
  const char* write;
  const char* bad_read_fmt;
  const char* bad_write_fmt;
  // Tells RegisterWrite whether bad_write_fmt prints a 64-bit offset. It must agree with the
  // format string, since the argument is passed at the width this flag selects.
  bool write_offset_wide;
  const char* unsupported_read;
  const char* unsupported_write;
};

const AreaNames kProblemNames = {
    "SPUAREA_PROB_Read", "SPUAREA_PROB_Write", "%s: SPUAREA_PROB_Read: bad access at offset=0x%08X",
    "%s: SPUAREA_PROB_Write: bad access at offset=0x%08X", false,
    "%s: SPUAREA_PROB_Read: Problem State Memory Read : Simulator does not support reads of field '%s'",
    "%s: SPUAREA_PROB_Write: Problem State Memory Write : Simulator does not support writes of field '%s'"};
// The PRIV1 write message prints its offset with %016llX, hence the true here. The other two areas
// use %08X.
const AreaNames kPriv1Names = {
    "SPUAREA_PRIV1_Read", "SPUAREA_PRIV1_Write", "%s: SPUAREA_PRIV1_Read: bad access at offset=0x%08X",
    "%s: SPUAREA_PRIV1_Write: bad access at offset=0x%016llX", true,
    "%s: SPUAREA_PRIV1_Read: Simulator does not support reads of field '%s' yet",
    "%s: SPUAREA_PRIV1_Write: Access to field '%s' in not supported in simulator yet."};
const AreaNames kPriv2Names = {
    "SPUAREA_PRIV2_Read", "SPUAREA_PRIV2_Write", "%s: SPUAREA_PRIV2_Read: bad access at offset=0x%08X",
    "%s: SPUAREA_PRIV2_Write: bad access at offset=0x%08X", false,
    "%s: SPUAREA_PRIV2_Read: Simulator does not support reads of field '%s' yet",
    "%s: SPUAREA_PRIV2_Write: Access to field '%s' in not supported in simulator yet."};

// The outcome of one register's read or write.
enum Outcome { DONE, UNSUPPORTED, FAILED };

// What a register handler gets to see. The walk sets reg, field_offset and piece anew for each
// register, while the other members stay fixed for the whole access.
struct Ctx {
  SPE_t* spe;
  SPUComplexData* mfc;
  APU_t* spu;
  const RegisterMapEntry* reg;
  int field_offset;  // first byte of the access inside the register
  int piece;         // bytes of the register the access covers
  // Lets a handler tell a full 8-byte access from half of one, which the SLB invalidations need.
  int length;        // the whole access
};

const char* Name(const Ctx& c) { return MFC_PrintName(c.mfc); }

uint64_t Merge(uint64_t old_value, uint64_t part, const Ctx& c) {
  // Bytes are counted from the register's most significant end. For an 8-byte register holding
  // 0x1111111122222222, a 4-byte part 0xAAAAAAAA at field_offset 0 gives 0xAAAAAAAA22222222. With
  // an old value of 0, the bytes the access does not cover come out as 0.
  return MakeNewValue(old_value, part, static_cast<int>(c.reg->size), c.field_offset, c.piece);
}

// ---- problem state ---------------------------------------------------------

// The proxy argument sequence: each register but MFC_LSA goes on only from
// the states it allows; any other order spoils the sequence.
void ProxyArgument(Ctx& c, uint64_t part) {
  MFC_CmdParams& p = c.mfc->dmaq.proxy_params;
  const int self = c.mfc->spe_number;
  const uint32_t id = c.reg->id;
  // MFC_LSA is accepted in any state, even a spoiled one, and starts the sequence over at 0. It
  // also claims the parameters for this SPE, which the later registers check.
  if (id == P_LSA) {
    p.lsa = static_cast<uint32_t>(Merge(p.lsa, part, c));
    p.spu = self;
    p.seq = 0;
    return;
  }
  const bool ours = p.spu == self;
  // The address may come in more than one write, so state 1 takes another piece and stays at 1.
  // The size is refused until at least one address write has been seen.
  if (ours && (id == P_EA || id == P_EAH || id == P_EAL) && (p.seq == 0 || p.seq == 1)) {
    p.ea = Merge(p.ea, part, c);
    p.seq = 1;
  } else if (ours && id == P_SIZE && p.seq == 1) {
    p.size = static_cast<uint16_t>(Merge(p.size, part, c));
    p.seq = 2;
  } else if (ours && id == P_TAG && p.seq == 2) {
    p.tag = static_cast<uint16_t>(Merge(p.tag, part, c));
    p.seq = 3;
  } else if (ours && id == P_CLASSID_CMD && (p.seq == 3 || p.seq == 5)) {
    p.command = static_cast<uint32_t>(Merge(p.command, part, c));
    p.seq = 5;
  } else {
    // No branch above accepts -1, so further arguments stay refused until MFC_LSA is written
    // again.
    p.spu = self;
    p.seq = -1;
  }
}

Outcome ProblemRead(Ctx& c, uint64_t* value) {
  MFC_QueueState& q = c.mfc->dmaq;
  switch (c.reg->id) {
    case P_MSSYNC: *value = 0; return DONE;
    case P_CMD_STATUS: {
      *value = 0;
      // Only a read that reaches the last byte submits the command.
      if (c.field_offset + c.piece < static_cast<int>(c.reg->size)) return DONE;
      // Reading the status is what issues the command built by ProxyArgument. The parameters are
      // cleared after status 0; any other status leaves this reset out, so the caller need not
      // write them all again before a retry.
      const uint32_t status = MFC_ProxyCommandWrite(c.mfc, &q.proxy_params);
      if (status == 0) MFC_ResetCmdParams(&q.proxy_params, false);
      *value = status;
      return DONE;
    }
    case P_QSTATUS: *value = MFC_ProxyQueueStatus(c.mfc); return DONE;
    case P_QUERY_TYPE: *value = q.proxy_query_type; return DONE;
    case P_QUERY_MASK: *value = q.proxy_query_mask; return DONE;
    // The query mask is applied at the time of the read, so a changed mask shows at once.
    case P_TAG_STATUS: *value = dma_get_proxy_tag_group_status(c.mfc) & q.proxy_query_mask; return DONE;
    case P_OUT_MBOX: *value = MFC_ReadChannel(c.mfc, MFC_CH_WR_OUT_MBOX); return DONE;
    case P_MBOX_STAT: *value = MFC_MailboxStatus(c.spu); return DONE;
    case P_RUN_CNTL: *value = c.spu->run_control; return DONE;
    case P_STATUS: *value = c.spu->status; return DONE;
    case P_SPC:
      // Later chips get a warning, but the read still succeeds and returns the program counter.
      if (MFC_ChipVersion(c.mfc) > 0x10000)
        WARNING(2, "%s: MMIO register SPU_SPC not supported after DD1.0", Name(c));
      *value = c.spu->pc;
      return DONE;
    case P_NPC: *value = c.spu->npc; return DONE;
    case P_SIG1: *value = MFC_ReadChannel(c.mfc, MFC_CH_RD_SIG_NOTIFY1); return DONE;
    case P_SIG2: *value = MFC_ReadChannel(c.mfc, MFC_CH_RD_SIG_NOTIFY2); return DONE;
    // SPU_In_Mbox is readable by the map but has no case above, so its reads end here and are
    // reported as unsupported instead of as a bad offset.
    default: return UNSUPPORTED;
  }
}

Outcome ProblemWrite(Ctx& c, uint64_t part) {
  switch (c.reg->id) {
    case P_MSSYNC: return DONE;
    case P_LSA:
    case P_EA:
    case P_EAH:
    case P_EAL:
    case P_SIZE:
    case P_TAG:
    case P_CLASSID_CMD:
      ProxyArgument(c, part);
      return DONE;
    case P_QUERY_TYPE:
      MFC_WriteProxyQueryType(c.mfc, static_cast<uint32_t>(Merge(c.mfc->dmaq.proxy_query_type, part, c)));
      return DONE;
    case P_QUERY_MASK:
      MFC_WriteProxyQueryMask(c.mfc, static_cast<uint32_t>(Merge(c.mfc->dmaq.proxy_query_mask, part, c)));
      return DONE;
    // A mailbox entry is a fresh word, so the part is merged into 0 and not into an earlier value.
    // The two signal registers below do the same.
    case P_IN_MBOX: MFC_WriteChannel(c.mfc, MFC_CH_RD_IN_MBOX, static_cast<uint32_t>(Merge(0, part, c))); return DONE;
    case P_RUN_CNTL: MFC_WriteRunControl(c.mfc, Merge(c.spu->run_control, part, c)); return DONE;
    // Reported as a fatal error, unlike an unsupported register, which gets a warning. FAILED
    // makes the walk stop without adding a second message.
    case P_SPC:
      FATAL_ERROR(__FILE__, __LINE__, "%s: FUNC_MFC_Write: Writing MFC_SPU_SPC is only done by hardware! Exiting ...",
                  Name(c));
      return FAILED;
    case P_NPC: {
      const uint32_t npc = static_cast<uint32_t>(Merge(c.spu->npc, part, c));
      c.spu->npc = npc;
      // Bit 0 of the written value doubles as the interrupt enable and also stays in npc. Writing
      // 0x101 stores npc 0x101 and enables interrupts; 0x100 disables them.
      c.spu->interrupts_enabled = npc & 1u;
      // A new start address abandons the channel operation the SPU was stalled on. The pending
      // mark goes before SPU_FireChannelStallStop and chan_wait after it, so that call still finds
      // the old chan_wait.
      c.spu->chan_pending = 0;
      SPU_FireChannelStallStop(c.spu);
      c.spu->chan_wait = 0;
      c.spu->npc_altered = 1;
      return DONE;
    }
    case P_SIG1:
      MFC_WriteChannel(c.mfc, MFC_CH_RD_SIG_NOTIFY1, static_cast<uint32_t>(Merge(0, part, c)));
      return DONE;
    case P_SIG2:
      MFC_WriteChannel(c.mfc, MFC_CH_RD_SIG_NOTIFY2, static_cast<uint32_t>(Merge(0, part, c)));
      return DONE;
    // The map also allows writes to Prxy_TagStatus, SPU_Out_Mbox and SPU_Status. They have no case
    // and end here as unsupported.
    default: return UNSUPPORTED;
  }
}

// ---- PRIV1 -------------------------------------------------------------------

// The stored image of a plain PRIV1 register, or null.
uint64_t* Priv1Image(SPUComplexData* mfc, uint32_t id) {
  // The pointer leads into the live MFC state, so a store through it has no side effect of its
  // own. A register whose write must do more needs a case in Priv1Write that comes before the
  // plain store.
  MFC_Registers& r = mfc->regs;
  switch (id) {
    case V_SR1: return &r.sr1;
    case V_LPID: return &r.lpid;
    case V_IDR: return &r.spu_idr;
    case V_MFC_VR: return &r.mfc_vr;
    case V_SPU_VR: return &r.spu_vr;
    case V_MASK0: return &r.int_mask[0];
    case V_MASK1: return &r.int_mask[1];
    case V_MASK2: return &r.int_mask[2];
    case V_STAT0: return &r.int_stat[0];
    case V_STAT1: return &r.int_stat[1];
    case V_STAT2: return &r.int_stat[2];
    case V_ROUTE: return &r.int_route;
    case V_RA_GROUP: return &r.ra_group_id;
    case V_RA_ENABLE: return &r.ra_enable;
    case V_FIR: return &r.fir;
    case V_FIR_ERR: return &r.fir_err;
    case V_FIR_CHKSTP: return &r.fir_chkstp_enbl;
    case V_SBI_PMCR: return &mfc->SBI_PMCR;
    case V_SDR: return &r.sdr;
    case V_TLB_HINT: return &r.tlb_index_hint;
    case V_TLB_INDEX: return &r.tlb_index;
    case V_TLB_VPN: return &r.tlb_vpn;
    case V_TLB_RPN: return &r.tlb_rpn;
    case V_SMM_HID: return &mfc->SMM_HID;
    case V_ACCR: return &r.accr;
    case V_DSISR: return &r.dsisr;
    case V_DAR: return &r.dar;
    case V_TLB_RMT: return &r.tlb_rmt_data;
    case V_DSIPR: return &r.dsipr;
    case V_LSACR: return &r.lsacr;
    case V_LSCRR: return &r.lscrr;
    case V_TCLASS: return &r.tclass_id;
    case V_DMAC_PMCR: return &mfc->DMAC_PMCR;
    case V_RMAB: return &r.rmab;
    case V_CER: return &r.cer;
    case V_TRACE_SEL: return &mfc->SPU_trace_sel;
    // Registers such as MFC_SBI_Derr_Addr, ATO_PMCR and the trigger and event selects have no
    // stored image. The null makes both PRIV1 handlers report them as unsupported.
    default: return nullptr;
  }
}

// SPU_ERR_Mask lies next to these registers but is not in the group, so it takes the ordinary
// unsupported path. Call this for PRIV1 ids alone.
bool IsEcc(uint32_t id) { return id == V_ECC_CNTL || id == V_ECC_STAT || id == V_ECC_ADDR; }

Outcome Priv1Read(Ctx& c, uint64_t* value) {
  const uint32_t id = c.reg->id;
  if (id == V_ATOMIC_FLUSH) {
    *value = 0;
    return DONE;
  }
  // Chips up to version 0x1FFFF show the VPN in another layout. Bits 7 and up move up by 5, bits 0
  // and 2 stay, and the gap at bits 7 to 11 is filled from bits 43 to 47 of the TLB index. A
  // stored 0x85 with 3 in those index bits reads as 0x1000 | 0x5 | 0x180 = 0x1185.
  if (id == V_TLB_VPN && MFC_ChipVersion(c.mfc) <= 0x1FFFF) {
    const uint64_t vpn = c.mfc->regs.tlb_vpn;
    *value = ((vpn & 0xFFFFFFFFFFFFFF80ull) << 5) | (vpn & 5) | (((c.mfc->regs.tlb_index >> 43) & 0x1F) << 7);
    return DONE;
  }
  if (uint64_t* image = Priv1Image(c.mfc, id)) {
    *value = *image;
    return DONE;
  }
  return UNSUPPORTED;
}

Outcome Priv1Write(Ctx& c, uint64_t part) {
  SPUComplexData* mfc = c.mfc;
  MFC_Registers& r = mfc->regs;
  const uint32_t id = c.reg->id;
  switch (id) {
    // The write is accepted and changes nothing, and the register reads as 0, so a guest that
    // flushes and then polls goes on.
    case V_ATOMIC_FLUSH: return DONE;
    // The set and reset registers act on the ones written. From 0b0110, setting 0b0001 gives
    // 0b0111, and resetting 0b0010 then gives 0b0101. Merging into 0 makes bytes outside the
    // access carry no ones, so a 4-byte write leaves the other half alone.
    case V_FIR_SET: r.fir |= Merge(0, part, c); return DONE;
    case V_FIR_RESET: r.fir &= ~Merge(0, part, c); return DONE;
    case V_FIR_ERR_SET: r.fir_err |= Merge(0, part, c); return DONE;
    case V_FIR_ERR_RESET: r.fir_err &= ~Merge(0, part, c); return DONE;
    case V_STAT0:
    case V_STAT1:
    // A one written to a status bit clears it, and a zero leaves it as it is. Just the bits known
    // for the class are touched: 0 to 2 for class 0, 0 to 3 for class 1 and 0 to 4 for class 2.
    case V_STAT2: {
      const int cls = static_cast<int>(id - V_STAT0);
      const uint64_t ones = Merge(0, part, c);
      uint64_t& stat = r.int_stat[cls];
      if (cls == 0) stat &= ~(ones & 0x7);
      if (cls == 1) {
        stat &= ~(ones & 0xF);
        // Bit 1 of class 1 cannot be cleared while MFC_DSISR is nonzero, so software has to clear
        // MFC_DSISR first. With status 0x3, writing 0x3 leaves 0x2 in that case and 0 otherwise.
        if (r.dsisr != 0 && (ones & 0x2)) {
          stat |= 0x2;
          AREA_DEBUG(DEBUG_SPU_INTERRUPTS, "%s: MFC_DSISR not cleared; istatus= 0x%016llX", Name(c),
                     static_cast<ull>(stat));
        }
      }
      if (cls == 2) {
        stat &= ~(ones & 0x1E);
        // Bit 0 of class 2 follows the interrupting mailbox. It clears only once mbox_intr_pending
        // is clear, which happens here when the channel count is 1, or earlier when
        // SPU_Out_Intr_Mbox is read through PRIV2.
        if (ones & 1) {
          if (c.spu->channel[MFC_CH_WR_OUT_INTR_MBOX].count == 1) r.mbox_intr_pending &= ~1ull;
          if (!(r.mbox_intr_pending & 1)) stat &= ~1ull;
        }
      }
      // The delivered mark must be dropped before MFC_PostInterrupt runs, so that the call looks
      // at a class with bits still set as not yet delivered.
      r.int_delivered[cls] = 0;
      AREA_DEBUG(DEBUG_SPU_INTERRUPTS, "%s: Write to class %d istatus, istatus= 0x%016llX", Name(c), cls,
                 static_cast<ull>(stat));
      MFC_PostInterrupt(mfc->chip);
      return DONE;
    }
    case V_SR1: {
      r.sr1 = Merge(r.sr1, part, c);
      // Taking the run-control bit away from a running SPU makes it leave run mode. The new value
      // is stored first, so the hook sees the bit already gone.
      if ((c.spu->status & SPU_RUN) && !(r.sr1 & MFC_SR1_RUN_CONTROL)) Zem_Hooks.spu.leave_run_mode(c.spu);
      return DONE;
    }
    // DMAC_PMCR, SMM_HID and SPU_trace_sel feed the performance counters. The value must be stored
    // before the counters are told, or they would work from the old setting.
    case V_DMAC_PMCR:
      mfc->DMAC_PMCR = Merge(mfc->DMAC_PMCR, part, c);
      PerfCtrs_SPUMFCChanged(mfc);
      return DONE;
    case V_SMM_HID:
      mfc->SMM_HID = Merge(mfc->SMM_HID, part, c);
      PerfCtrs_SPUMFCChanged(mfc);
      return DONE;
    case V_TRACE_SEL:
      mfc->SPU_trace_sel = Merge(mfc->SPU_trace_sel, part, c);
      PerfCtrs_SPUChanged(mfc);
      return DONE;
    // The index and VPN are stored before their follow-up call, which is given just the MFC and
    // has to find the new value there. MFC_TLB_RPN has no such call and takes the plain store
    // below.
    case V_TLB_INDEX:
      r.tlb_index = Merge(r.tlb_index, part, c);
      MFC_TLBIndexWritten(mfc);
      return DONE;
    case V_TLB_VPN:
      r.tlb_vpn = Merge(r.tlb_vpn, part, c);
      MFC_TLBVpnWritten(mfc);
      return DONE;
    case V_TLB_INVALIDATE:
      // The operand is not kept in any register here; it goes straight to the TLB.
      MFC_TLBInvalidateEntry(mfc, Merge(0, part, c));
      return DONE;
    // Each of these has a stored image, so without this stop the plain store below would overwrite
    // it. All but V_TLB_HINT are also marked read-only in SPE_Priv1Map.
    case V_MFC_VR:
    case V_SPU_VR:
    case V_FIR:
    case V_FIR_ERR:
    case V_DSIPR:
    case V_LSCRR:
    case V_CER:
    case V_TLB_HINT:
      return UNSUPPORTED;
    default:
      break;
  }
  if (uint64_t* image = Priv1Image(mfc, id)) {
    *image = Merge(*image, part, c);
    // A new mask or route can make an interrupt that is already set deliverable, so the interrupts
    // are looked at again after the store.
    if (id == V_MASK0 || id == V_MASK1 || id == V_MASK2 || id == V_ROUTE) MFC_PostInterrupt(mfc->chip);
    return DONE;
  }
  return UNSUPPORTED;
}

// ---- PRIV2 -------------------------------------------------------------------

// The PRIV2 offset of the save word an MFC_CQ_SR access lies in.
uint64_t SaveOffset(const Ctx& c) { return (c.reg->offset + static_cast<uint64_t>(c.field_offset)) & ~7ull; }

// A 4-byte piece of a save word merged into the word it lies in.
uint64_t MergeWord(uint64_t old_word, uint64_t part, const Ctx& c) {
  // The offset is taken within the word: a 4-byte piece 0x14 bytes into MFC_CQ_SR lies in the word
  // at 0x10 and, with 0x14 % 8 = 4, fills its low half.
  return MakeNewValue(old_word, part, 8, c.field_offset % 8, c.piece);
}

// A word restore takes effect once the write reaches the word's last byte.
bool EndsWord(const Ctx& c) { return (c.field_offset % 8) + c.piece == 8; }

// The low 7 bits choose the channel, giving 0 to 127, while the full written value stays readable
// in SPU_ChnlIndex. An index of 0x80 therefore selects channel 0.
uint32_t ChannelIndex(const Ctx& c) { return static_cast<uint32_t>(c.mfc->regs.chnl_index & 0x7F); }

Outcome Priv2Read(Ctx& c, uint64_t* value) {
  MFC_Registers& r = c.mfc->regs;
  switch (c.reg->id) {
    case Q_SLB_INDEX: *value = r.slb_index; return DONE;
    case Q_SLB_ESID: *value = r.slb[r.slb_index & 7].esid; return DONE;
    case Q_SLB_VSID: *value = r.slb[r.slb_index & 7].vsid; return DONE;
    case Q_CNTL: *value = MFC_ReadControl(c.mfc); return DONE;
    case Q_OUT_INTR_MBOX:
      // Only a read that reaches the second word takes the mailbox.
      if (c.field_offset + c.piece < 8) {
        *value = 0;
        return DONE;
      }
      *value = MFC_ReadChannel(c.mfc, MFC_CH_WR_OUT_INTR_MBOX);
      // With the mailbox taken, its interrupt is no longer pending. A later one written to bit 0
      // of the class 2 status can now clear that bit.
      r.mbox_intr_pending &= ~1ull;
      return DONE;
    case Q_PRIV_CNTL: *value = r.priv_cntl; return DONE;
    case Q_LSLR: *value = c.spu->lslr; return DONE;
    case Q_CHNL_INDEX: *value = r.chnl_index; return DONE;
    case Q_CHNL_CNT: {
      const int32_t count = c.spu->channel[ChannelIndex(c)].count;
      *value = static_cast<uint64_t>(static_cast<int64_t>(count));
      return DONE;
    }
    case Q_CHNL_DATA: {
      const uint32_t ch = ChannelIndex(c);
      // The inbound mailbox is a queue, so repeated reads step through its slots: with depth 4
      // they ask for 0, 1, 2, 3 and then 0 again. A depth of 0 is treated as 1 to keep the
      // remainder defined. Writing SPU_ChnlIndex starts over at slot 0.
      if (ch == MFC_CH_RD_IN_MBOX) {
        *value = MFC_InMboxSlot(c.spu, r.chnl_data_seq % (c.spu->inbox_depth ? c.spu->inbox_depth : 1));
      } else {
        *value = guest::ld32(c.spu->channel[ch].data);
      }
      r.chnl_data_seq += 1;
      return DONE;
    }
    case Q_CFG: *value = r.spu_cfg; return DONE;
    // The whole 8-byte save word is returned even for a 4-byte access; RegisterRead picks the half
    // that was asked for.
    case Q_CQ_SR: *value = MFC_QueueSaveRead(c.mfc, SaveOffset(c)); return DONE;
    case Q_CSR_WAITMASK:
      if (MFC_ChipVersion(c.mfc) > 0x10100)
        WARNING(2, "%s: MMIO register CSR_WAITMASK not supported after DD1.1", Name(c));
      *value = 0;
      return DONE;
    case Q_CSR_TSQ: *value = MFC_SPUTagUpdateRead(c.mfc); return DONE;
    case Q_CSR_CMD1: *value = MFC_SPUChannelAddrRead(c.mfc); return DONE;
    case Q_CSR_CMD2: *value = MFC_SPUChannelCmdRead(c.mfc); return DONE;
    case Q_CSR_ATO: *value = 0; return DONE;
    default: return UNSUPPORTED;
  }
}

// The largest count a channel-count restore accepts; -1: the channel has no count.
int64_t LargestCount(const Ctx& c, uint32_t ch) {
  // Two limits vary: channel 9 can hold a count of 1 from version 0x20000 on and 0 before, and
  // channel 29 is bounded by the depth of the inbound mailbox.
  const bool dd2 = MFC_ChipVersion(c.mfc) >= 0x20000;
  switch (ch) {
    case 0: case 3: case 4: case 23: case 24: case 25: case 27: case 28: return 1;
    case 5: case 6: return 0;
    case 9: return dd2 ? 1 : 0;
    case 21: return 16;
    case 29: return c.spu->inbox_depth;
    default: return -1;
  }
}

Outcome ChannelCountWrite(Ctx& c, uint64_t value) {
  // Counts may be changed only while the SPU is stopped, since a running SPU works with the same
  // values.
  if (c.spu->status & SPU_RUN) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: Attempt to write to SPU_CHNLCNT when running", Name(c));
    return FAILED;
  }
  const uint32_t ch = ChannelIndex(c);
  const int64_t largest = LargestCount(c, ch);
  // The write is ignored but still returns DONE, so a restore loop that goes over all channels
  // does not fail on one without a count.
  if (largest < 0) {
    WARNING(3, "%s: Attempt to write channel count for CH %d with no associated count is ignored", Name(c),
            static_cast<int>(ch));
    return DONE;
  }
  uint64_t count = value;
  // The comparison is unsigned, so a negative count arrives as a huge number and is caught too.
  // With mailbox depth 4 and a written 7, a chip of version 0x20000 or later stores 4 and an older
  // one raises the fatal error. Other channels get no such clamp.
  if (count > static_cast<uint64_t>(largest)) {
    if (ch == MFC_CH_RD_IN_MBOX && MFC_ChipVersion(c.mfc) >= 0x20000) {
      count = static_cast<uint64_t>(largest);
    } else {
      FATAL_ERROR(__FILE__, __LINE__, "%s: Attempt to write invalid value to CH %d count register, value = 0x%llx",
                  Name(c), static_cast<int>(ch), static_cast<ull>(value));
      return FAILED;
    }
  }
  c.spu->channel[ch].count = static_cast<int32_t>(count);
  // Restoring an empty inbound mailbox schedules the interrupt that tells the PPE there is room.
  if (ch == MFC_CH_RD_IN_MBOX && count == 0) Func_MFC_ScheduleMailboxEmptyInterrupt(c.mfc);
  AREA_DEBUG(DEBUG_SPUAREA, "%s: Write SPU_CHNLCNT channel[%d].counter = %lld", Name(c), static_cast<int>(ch),
             static_cast<long long>(count));
  return DONE;
}

Outcome ChannelDataWrite(Ctx& c, uint64_t value) {
  if (c.spu->status & SPU_RUN) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: Attempt to write to SPU_CHNLDATA when running", Name(c));
    return FAILED;
  }
  MFC_Registers& r = c.mfc->regs;
  const uint32_t ch = ChannelIndex(c);
  // Channel data is 32 bits wide, so the low half of the 8-byte register counts and the upper half
  // is dropped.
  const uint32_t word = static_cast<uint32_t>(value);
  // The channel's own copy is kept in guest byte order. The switch below then brings the places
  // where the simulator keeps its working values into step, since this store alone would not reach
  // them.
  guest::st32(c.spu->channel[ch].data, word);
  switch (ch) {
    case MFC_CH_RD_MACH_STAT: r.machine_status = word; break;
    case MFC_CH_RD_EVENT_STAT: c.spu->event_status = word; break;
    case 2: case 7: case 26: r.channel_image[ch] = word; break;
    // These five go through the ordinary channel write, so the MFC takes them in as it does in
    // normal running.
    case 16: case 17: case 18: case 19: case 20: Func_MFC_Channel_Write(c.mfc, static_cast<int>(ch), word); break;
    case 22:
      c.mfc->dmaq.tag_mask = word;
      r.channel_image[ch] = word;
      break;
    // The request is put back with its pending mark cleared, so the three places that describe the
    // tag update agree.
    case MFC_CH_WR_TAG_UPDATE:
      r.channel_image[ch] = word;
      c.mfc->dmaq.tag_update_request = word;
      c.mfc->dmaq.tag_update_pending = 0;
      break;
    case MFC_CH_RD_IN_MBOX: {
      const uint32_t depth = c.spu->inbox_depth ? c.spu->inbox_depth : 1;
      // The slot is counted from the queue's head and wraps: with head 3, depth 4 and the third
      // write, (3 + 2) % 4 gives slot 1. Successive writes thus fill the queue in the order the
      // SPU will read it.
      const uint32_t slot = (c.spu->inbox_head + r.chnl_data_seq % depth) % depth;
      if (c.spu->inbox_queue) c.spu->inbox_queue[slot * 4] = word;
      if (r.chnl_data_seq < depth) r.chnl_data_seq += 1;
      break;
    }
    default: break;
  }
  return DONE;
}

Outcome Priv2Write(Ctx& c, uint64_t part) {
  MFC_Registers& r = c.mfc->regs;
  switch (c.reg->id) {
    case Q_SLB_INDEX: {
      const uint64_t v = Merge(r.slb_index, part, c);
      if (v & ~7ull)
        WARNING(3,
                "%s: Setting upper bits of slb_index to non-zero value is ignored (mask=0x%016llX newvalue=0x%016llX)",
                Name(c), 7ull, static_cast<ull>(v));
      // Three bits are kept, enough for the eight entries reached through index & 7. Writing 0x1A
      // warns and selects entry 2.
      r.slb_index = static_cast<uint32_t>(v & 7);
      return DONE;
    }
    case Q_SLB_ESID: {
      MFC_SlbEntry& e = r.slb[r.slb_index & 7];
      const uint64_t v = Merge(e.esid, part, c);
      // The written value is split: bits 28 and up are the segment, and bit 27 says whether the
      // entry is valid. 0xC000000008000000 gives esid 0xC000000000000000 and valid 1. SLB_Index
      // must have been set first, as it chooses the entry.
      e.esid = v & 0xFFFFFFFFF0000000ull;
      e.valid = (v & 0x8000000ull) ? 1 : 0;
      AREA_DEBUG(DEBUG_SLBS, "%s: SLB[%d] ESID 0x%016llX valid %d", Name(c), static_cast<int>(r.slb_index),
                 static_cast<ull>(e.esid), static_cast<int>(e.valid));
      return DONE;
    }
    case Q_SLB_VSID: {
      MFC_SlbEntry& e = r.slb[r.slb_index & 7];
      // Bits outside the mask are dropped, so writing all ones stores 0x0001FFFFFFFFFF90.
      e.vsid = Merge(e.vsid, part, c) & (0x0001FFFFFFFFF000ull | 0x800 | 0x400 | 0x200 | 0x100 | 0x80 | 0x10);
      return DONE;
    }
    case Q_SLB_INVALIDATE: {
      // A 4-byte write would supply just half of the address to compare, so it is refused. This is
      // also why part is used below without a merge.
      if (c.length != 8) return UNSUPPORTED;
      MFC_CountEvent(c.mfc, MFC_STAT_SLBIE, 1);
      const uint64_t esid = part & 0xFFFFFFFFF0000000ull;
      // The search goes on after a match, so duplicate entries for one segment are all
      // invalidated. The low 28 bits of the operand do not matter, and the esid and vsid of a
      // dropped entry stay in place.
      for (int i = 0; i < MFC_SLB_ENTRIES; ++i)
        if (r.slb[i].valid && r.slb[i].esid == esid) {
          AREA_DEBUG(DEBUG_SLBS, "%s: Invalidating slb_index=%d esid:0x%016llX", Name(c), i, static_cast<ull>(esid));
          r.slb[i].valid = 0;
        }
      return DONE;
    }
    case Q_SLB_INVALIDATE_ALL:
      if (c.length != 8) return UNSUPPORTED;
      for (MFC_SlbEntry& e : r.slb) e.valid = 0;
      return DONE;
    case Q_PRIV_CNTL: {
      uint64_t v = Merge(r.priv_cntl, part, c);
      // Bit 1 is a request and not a setting: it raises the event and is removed before the store.
      // Writing 0x3 stores 0x1, and the bit reads back as 0.
      if (v & 0x2) {
        GenerateEvent(c.mfc, SPU_EVENT_PRIV_CNTL);
        v &= ~0x2ull;
      }
      r.priv_cntl = v;
      return DONE;
    }
    case Q_LSLR: {
      uint64_t v = Merge(c.spu->lslr, part, c);
      // A limit beyond the local store wraps into it: SPU_LS_BYTES + 0x10 becomes 0x10. The mask
      // works because the local store size is a power of two.
      if (v > SPU_LS_BYTES - 1) v &= SPU_LS_BYTES - 1;
      Zem_Hooks.spu.set_ls_limit(c.spu, static_cast<uint32_t>(v));
      AREA_DEBUG(DEBUG_SPUAREA, "%s: SPU_LS_LIMIT_REG set to 0x%016llX", Name(c), static_cast<ull>(v));
      return DONE;
    }
    case Q_CHNL_INDEX:
      r.chnl_index = Merge(r.chnl_index, part, c);
      // Selecting a channel restarts the data sequence, so the next SPU_ChnlData access begins at
      // the first mailbox slot. Saving or restoring the mailbox therefore has to write the index
      // first, even when it is unchanged.
      r.chnl_data_seq = 0;
      return DONE;
    // Count and data are taken as new values and not as updates, so a 4-byte write supplies zeros
    // for the half it leaves out. For the data register the word belongs in the low half.
    case Q_CHNL_CNT: return ChannelCountWrite(c, Merge(0, part, c));
    case Q_CHNL_DATA: return ChannelDataWrite(c, Merge(0, part, c));
    case Q_CFG: {
      const uint64_t v = Merge(r.spu_cfg, part, c);
      if (v & ~3ull)
        WARNING(3, "%s: Setting upper bits of spu_cfg to non-zero value is ignored (mask=0x%016llX newvalue=0x%016llX)",
                Name(c), 3ull, static_cast<ull>(v));
      r.spu_cfg = static_cast<uint32_t>(v & 3);
      return DONE;
    }
    case Q_CNTL: MFC_WriteControl(c.mfc, Merge(0, part, c)); return DONE;
    case Q_CQ_SR: {
      const uint64_t at = SaveOffset(c);
      if (c.piece == 8) {
        MFC_QueueRestoreWrite(c.mfc, at, part);
      } else {
        // The half written first waits in the restore image for its partner.
        uint64_t& image = c.mfc->regs.save_word_image;
        image = MergeWord(image, part, c);
        if (EndsWord(c)) MFC_QueueRestoreWrite(c.mfc, at, image);
      }
      return DONE;
    }
    // The MFC does not expose these three as plain fields, so the current value is read, the
    // written bytes are merged in and the result is given back whole.
    case Q_CSR_TSQ: MFC_SPUTagUpdateRestore(c.mfc, Merge(MFC_SPUTagUpdateRead(c.mfc), part, c)); return DONE;
    case Q_CSR_CMD1: MFC_SPUChannelAddrRestore(c.mfc, Merge(MFC_SPUChannelAddrRead(c.mfc), part, c)); return DONE;
    case Q_CSR_CMD2: MFC_SPUChannelCmdRestore(c.mfc, Merge(MFC_SPUChannelCmdRead(c.mfc), part, c)); return DONE;
    case Q_CSR_WAITMASK:
    case Q_CSR_ATO: return DONE;
    default: return UNSUPPORTED;
  }
}

// ---- the shared walk ---------------------------------------------------------

int RegisterRead(MemMapAccess* access, SPE_t* spe, AreaKind kind, uint64_t offset, uint64_t* value, int length) {
  // Local-store accesses have left before this point, so whatever is neither problem state nor
  // PRIV1 is PRIV2.
  const RegisterMapEntry* map = kind == AREA_PROBLEM ? SPE_ProblemMap : kind == AREA_PRIV1 ? SPE_Priv1Map : SPE_Priv2Map;
  const AreaNames& names = kind == AREA_PROBLEM ? kProblemNames : kind == AREA_PRIV1 ? kPriv1Names : kPriv2Names;
  Ctx c{spe, spe->mfc, spe->spu, nullptr, 0, 0, length};
  uint64_t result = 0;
  uint64_t at = offset;
  int remaining = length;
  // Each turn handles the part that falls in one register. An 8-byte PRIV1 read at offset 0x4
  // takes the low half of MFC_SR1, then the high half of MFC_LPID, and returns them in that order
  // from the top.
  while (remaining > 0) {
    c.reg = RegisterMap_Find(map, at, ZEM_ACCESS_READ);
    if (!c.reg) {
      WARNING(2, names.bad_read_fmt, Name(c), static_cast<uint32_t>(offset));
      // The status marks an offset with no readable register. An unsupported register returns 0 as
      // well but leaves the status alone. Effects of registers read in earlier turns are not taken
      // back.
      if (access) access->status = 1;
      *value = 0;
      return 0;
    }
    c.field_offset = static_cast<int>(at - c.reg->offset);
    c.piece = std::min(static_cast<int>(c.reg->size) - c.field_offset, remaining);
    uint64_t reg_value = 0;
    Outcome outcome = UNSUPPORTED;
    if (kind == AREA_PRIV1 && IsEcc(c.reg->id)) {
      WARNING(2, "%s: SPUAREA_PRIV1_Read: Simulator does not support reads of ECC register '%s' yet", Name(c),
              c.reg->name);
      // An ECC register reads as 0 with a warning and the read counts as done, whereas
      // RegisterWrite returns 0 for the same registers.
      outcome = DONE;
    } else if (kind == AREA_PROBLEM) {
      outcome = ProblemRead(c, &reg_value);
    } else if (kind == AREA_PRIV1) {
      outcome = Priv1Read(c, &reg_value);
    } else {
      outcome = Priv2Read(c, &reg_value);
    }
    if (outcome == UNSUPPORTED) WARNING(2, names.unsupported_read, Name(c), c.reg->name);
    if (outcome != DONE) {
      *value = 0;
      return 0;
    }
    // A register wider than 8 bytes answers the 8-byte word the access lies in.
    const int reg_size = static_cast<int>(std::min<uint32_t>(c.reg->size, 8));
    // For a 4-byte read 0x14 bytes into MFC_CQ_SR the offset becomes 4, the low half of the word
    // Priv2Read returned.
    const int extract_offset = c.reg->size <= 8 ? c.field_offset : c.field_offset % 8;
    // Pieces are placed against the low end of the result. A 4-byte read has remaining = 4 and
    // lands at offset 4, in the low 32 bits; an 8-byte read starts at offset 0, in the high bytes.
    result = MakeNewValue(result, GetFieldValue(reg_value, reg_size, extract_offset, c.piece), 8, 8 - remaining,
                          c.piece);
    AREA_DEBUG(DEBUG_SPUAREA, "%s: %s (Field:%s Offset:0x%08X Bytes:%d) result=0x%016llX", Name(c), names.read,
               c.reg->name, static_cast<uint32_t>(at), c.piece, static_cast<ull>(result));
    at += static_cast<uint64_t>(c.piece);
    remaining -= c.piece;
  }
  *value = length == 8 ? result : result & ((1ull << (8 * length)) - 1);
  return 1;
}

int RegisterWrite(MemMapAccess* access, SPE_t* spe, AreaKind kind, uint64_t offset, uint64_t value, int length) {
  const RegisterMapEntry* map = kind == AREA_PROBLEM ? SPE_ProblemMap : kind == AREA_PRIV1 ? SPE_Priv1Map : SPE_Priv2Map;
  const AreaNames& names = kind == AREA_PROBLEM ? kProblemNames : kind == AREA_PRIV1 ? kPriv1Names : kPriv2Names;
  Ctx c{spe, spe->mfc, spe->spu, nullptr, 0, 0, length};
  uint64_t at = offset;
  int remaining = length;
  while (remaining > 0) {
    c.reg = RegisterMap_Find(map, at, ZEM_ACCESS_WRITE);
    if (!c.reg) {
      // The two calls differ only in the width of the offset argument, which has to match the
      // area's format string.
      if (names.write_offset_wide)
        WARNING(2, names.bad_write_fmt, Name(c), static_cast<ull>(offset));
      else
        WARNING(2, names.bad_write_fmt, Name(c), static_cast<uint32_t>(offset));
      if (access) access->status = 1;
      return 0;
    }
    c.field_offset = static_cast<int>(at - c.reg->offset);
    c.piece = std::min(static_cast<int>(c.reg->size) - c.field_offset, remaining);
    // The value is used up from its most significant byte. Writing 0x0100000500000040 at 0x3010
    // gives MFC_Size 0x0100, MFC_Tag 0x0005 and MFC_ClassID_CMD 0x00000040, in the order the proxy
    // sequence needs.
    const uint64_t part = GetFieldValue(value, length, length - remaining, c.piece);
    AREA_DEBUG(DEBUG_SPUAREA, "%s: %s (Field:%s Offset:0x%08X Bytes:%d) value=0x%016llX", Name(c), names.write,
               c.reg->name, static_cast<uint32_t>(at), c.piece, static_cast<ull>(part));
    Outcome outcome = UNSUPPORTED;
    if (kind == AREA_PRIV1 && IsEcc(c.reg->id)) {
      WARNING(2, "%s: SPUAREA_PRIV1_Write: Access to ECC register '%s' in not supported in simulator yet.", Name(c),
              c.reg->name);
      return 0;
    }
    if (kind == AREA_PROBLEM)
      outcome = ProblemWrite(c, part);
    else if (kind == AREA_PRIV1)
      outcome = Priv1Write(c, part);
    else
      outcome = Priv2Write(c, part);
    if (outcome == UNSUPPORTED) WARNING(2, names.unsupported_write, Name(c), c.reg->name);
    // The walk stops at the first register that is not done. Registers written in earlier turns
    // keep their new values, so a return of 0 does not mean that nothing changed.
    if (outcome != DONE) return 0;
    at += static_cast<uint64_t>(c.piece);
    remaining -= c.piece;
  }
  return 1;
}

}  // namespace

// Returns 1 when a register read is done and 0 when it is refused; local-store reads return what
// LS_MAP_Read gives.
int SPU_AREA_Read(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int length, int timed) {
  uint64_t scratch = 0;
  // A caller may pass no place for the value. The read is still carried out, because reading some
  // registers has effects, such as taking a mailbox entry. Clearing the value next makes the early
  // returns below yield 0.
  if (!value) value = &scratch;
  *value = 0;
  auto* area = static_cast<SpeArea*>(private_data);
  if (!area) return 0;
  // The delay is charged before the checks, so an access that turns out to be invalid costs the
  // same time.
  if (timed) ROM_TimedDelay(access, ROM_READ_DELAY_CYCLES);
  const Decoded d = Decode(area, offset);
  const uint64_t address = area->header.start + offset;
  // The limit to 4 or 8 bytes is for registers alone; local store takes other lengths. It also
  // protects the walk, whose results and merges are built in a single 64-bit value.
  if (d.kind != AREA_LS && length != 4 && length != 8) {
    FATAL_ERROR(__FILE__, __LINE__, "SPU_AREA_Read(%s) Length should be 4 or 8 ADDR=0x%016llX LEN=%d",
                kAreaLabel[d.kind], static_cast<ull>(address), length);
    return 0;
  }
  SPE_t* spe = CheckSpe(area, d, false, address);
  if (!spe) return 0;
  // The local store is reached by SPE number and not through the SPE pointer, but it has passed
  // the same check for a present and available SPE.
  if (d.kind == AREA_LS) return LS_MAP_Read(area, d.spe, d.offset, value, length);
  return RegisterRead(access, spe, d.kind, d.offset, value, length);
}

// Takes the same steps as SPU_AREA_Read in the same order, so a change to decoding or checking
// belongs in both.
int SPU_AREA_Write(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value, int length, int timed) {
  auto* area = static_cast<SpeArea*>(private_data);
  if (!area) return 0;
  if (timed) ROM_TimedDelay(access, ROM_WRITE_DELAY_CYCLES);
  const Decoded d = Decode(area, offset);
  const uint64_t address = area->header.start + offset;
  if (d.kind != AREA_LS && length != 4 && length != 8) {
    FATAL_ERROR(__FILE__, __LINE__, "SPU_AREA_Write(%s) Length should be 4 or 8 ADDR=0x%016llX LEN=%d",
                kAreaLabel[d.kind], static_cast<ull>(address), length);
    return 0;
  }
  SPE_t* spe = CheckSpe(area, d, true, address);
  if (!spe) return 0;
  if (d.kind == AREA_LS) return LS_MAP_Write(area, d.spe, d.offset, value, length);
  // The value is held in the low length bytes, so a 4-byte write uses the low 32 bits.
  return RegisterWrite(access, spe, d.kind, d.offset, value, length);
}
