// The Caldrin chip's command tree: the selectors vorn, spu and mfc, the iic
// and ioif tables, the chip's display words and the VORNs settings of the
// selected chip (its SPU and MFC clocks, the fast SPU model's values and the
// MFC delays).
#include "common/tcl/commands/zem_cmds.h"

#include <climits>
#include <cstdint>
#include <strings.h>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_roots.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tsim/src/tsim_gate.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/ioc/vornbus.h"
#include "zem/chip/zem_commands.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;
constexpr uint32_t kDeprecated = SIMCMD_DEPRECATED;

bool HaveMachine(SimCmdSelection* sel, Tcl_Interp* interp, const char* path) {
  if (sel && sel->machine) return true;
  SimCmd_AppendResult(interp, "%s: no machine selected", path);
  return false;
}

// The chip of the selection's MCM, or null with a message.
ZEM_VORN* SelectedChip(SimCmdSelection* sel, Tcl_Interp* interp, const char* path) {
  if (!HaveMachine(sel, interp, path)) return nullptr;
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  if (!chip) SimCmd_AppendResult(interp, "%s: no Caldrin chip on this MCM", path);
  return chip;
}

SimCmdTable* LevelTable(const SimCmdSelection* sel) {
  return SimCmdSelection_Level(sel) == 0 ? SimCmd_SimtopTable : SimCmd_McmTable;
}

// A decimal number of digits only; false for an empty text, any other
// character or a value past INT_MAX.
bool ParseDecimal(const char* begin, const char* end, int* value) {
  if (begin == end) return false;
  long long v = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return false;
  }
  *value = static_cast<int>(v);
  return true;
}

// ---------------------------------------------------------------------------
// The chip's display words.

int vorn_bp_base_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(chip->bp_base));
  return 0;
}

int vorn_ioif0_base_address_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(chip->ioif0_base));
  return 0;
}

int vorn_ioif0_mask_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(chip->ioif0_mask));
  return 0;
}

int vorn_ioif1_base_address_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(chip->ioif1_base));
  return 0;
}

int vorn_ioif1_mask_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(chip->ioif1_mask));
  return 0;
}

int display_vorn_partial_good_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  SimCmd_AppendResult(interp, "0x%08X", chip->partial_good);
  return 0;
}

// ---------------------------------------------------------------------------
// Selectors.

// The three lines of a refused SPE number.
int SpeNumberError(SimCmdSelection* sel, Tcl_Interp* interp, const char* path, const char* text, const char* kind,
                   const char* usage_tail) {
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  const int count = ZEM_VORN_SPE_Count(mcm ? mcm->chip : nullptr);
  SimCmd_AppendResult(interp, "Error: (%s) : Invalid {%s-number} found: %s\n", path, kind, text);
  SimCmd_AppendResult(interp, "need 0 <= {%s-number} < %d\n", kind, count);
  SimCmd_AppendResult(interp, "Usage: %s {%s-number} %s", path, kind, usage_tail);
  return 1;
}

// Dispatches the words after the SPE number into the table that `word`
// leads to, with the selection extended by the SPE.
int DispatchSpe(SimCmdSelection* sel, SimCmdTable* table, int spe, Tcl_Interp* interp, int argc,
                const char* argv[]) {
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  ZEM_VORN* chip = mcm->chip;
  ZemSpeSelection spe_sel{*sel, chip, &chip->spes[spe], spe};
  if (!table) {
    SimCmd_AppendResult(interp, "%s: not available yet", argv[0]);
    return 1;
  }
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  return SimCmdDispatch(table, &args, &spe_sel.sel, interp, argc - 1, argv + 1) == 0 ? 0 : 1;
}

int SpeSelector(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], const char* word,
                const char* usage_tail) {
  if (!HaveMachine(sel, interp, argv[0])) return 1;
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s {%s-number} ->", argv[0], word);
    return 1;
  }
  SimCmdTable* table = SimCmdTable_GetSubTable(LevelTable(sel), word);
  int spe = 0;
  if (!ZEM_ParseSpeNumber(sel, argv[1], &spe)) return SpeNumberError(sel, interp, argv[0], argv[1], word, usage_tail);
  return DispatchSpe(sel, table, spe, interp, argc, argv);
}

SimCmdTable* SpuNumber_CmdTable(const char*) {
  SimCmdTable* table = Init_SimCmdTable("spu #");
  ZEM_SpuNumber_AddCommands(table);
  ZEM_SpuNumber_AddMfcCommands(table);
  ZEM_SpuNumber_AddStatusCommands(table);
  return table;
}

SimCmdTable* MfcNumber_CmdTable(const char*) {
  SimCmdTable* table = Init_SimCmdTable("mfc #");
  ZEM_MfcNumber_AddCommands(table);
  return table;
}

// ---------------------------------------------------------------------------
// The "IIC" table.

int IIC_displayCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  if (!HaveMachine(sel, interp, argv[0])) return 1;
  GenericMachine* machine = sel->machine;
  MCM* only = SimCmdSelection_Level(sel) >= 1 ? SimCmdSelection_GetMcm(sel) : nullptr;
  const int processors = Machine_NumProcessors(machine);
  for (int c = 0; c < processors; ++c) {
    ProcessorState* p = Machine_GetProcessor(machine, c);
    if (!p || (only && p->mcm != only)) continue;
    ZEM_VORN* chip = p->mcm ? p->mcm->chip : nullptr;
    InternalIntControl* iic = chip ? chip->iic : nullptr;
    if (!iic || p != IIC_ChipProcessor(chip)) continue;
    for (int t = 0; t < p->thread_count && t < 2; ++t) {
      const PIQ_Slot* slot = PIQ_TopEntry(&iic->queues[t]);
      if (!slot) continue;
      const ThreadState& thread = p->threads[t];
      SimCmd_AppendResult(interp, "Pending interrupt on thread %s: %s : idest:%d isrc:%d iclass:%d priority:%d\n",
                          thread.name ? thread.name : "", slot->generated ? "IPI" : "EXT",
                          static_cast<int>(slot->destination), static_cast<int>(slot->source),
                          static_cast<int>(slot->iclass), static_cast<int>(slot->priority));
    }
  }
  return 0;
}

int IIC_iotransCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  uint32_t ioif = 0;
  uint32_t type = 0;
  if (!SimCmd_ParseU32(interp, argv[1], &ioif, "ioif_num")) return 1;
  if (!SimCmd_ParseU32(interp, argv[2], &type, "fault_type")) return 1;
  if (type != 1 && type != 2) {
    SimCmd_AppendResult(interp, "Invalid fault type. 1=segment fault, 2=page fault");
    return 1;
  }
  if (ioif >= 2) {
    SimCmd_AppendResult(interp, "Invalid IOIF index.");
    return 1;
  }
  if (!chip->ioc) return SimCmd_NotAvailable_Cmd(sel, interp, 0, argv);
  IOIF_RaiseException(&chip->ioc->ioif[ioif], static_cast<int>(type), "tcl generated");
  SimCmd_AppendResult(interp, "Scheduled I/O Translation Interrupt for ioif %d", static_cast<int>(ioif));
  return 0;
}

int IIC_vornblivelockCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  VORNB_RaiseInterrupt(chip);
  SimCmd_AppendResult(interp, "Scheduled VORNB_livelock_detected Interrupt");
  return 0;
}

SimCmdTable* IICInterrupt_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("io_translation", IIC_iotransCmd, 2, kShown, "{ioif_num=0|1} {type=1|2}"),
      SIMCMD_CMD("vornb_livelock", IIC_vornblivelockCmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("IIC interrupt", rows);
}

SimCmdTable* IIC_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("display", IIC_displayCmd, 0, kShown, nullptr),
      SIMCMD_SUB("interrupt", IICInterrupt_CmdTable, kShown),
  };
  return SimCmd_BuildTable("IIC", rows);
}

// ---------------------------------------------------------------------------
// The "IOIF" table.

// The IOIF number of the ioif words: 0 or 1.
bool IoifIndex(Tcl_Interp* interp, const char* text, int* ioif) {
  int ok = 0;
  const uint64_t n = Parse_Int_Quiet(text, &ok);
  if (!ok || n >= 2) {
    SimCmd_AppendResult(interp, "Invalid IOIF index.");
    return false;
  }
  *ioif = static_cast<int>(n);
  return true;
}

int IOIF_GenerateException(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 3) {
    SimCmd_AppendResult(interp, "Usage: ioif generate_exception ioif_number fault_type\n");
    SimCmd_AppendResult(interp, "       fault_types: 1=Segment fault 2=Page Fault");
    return 1;
  }
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  int ioif = 0;
  if (!IoifIndex(interp, argv[1], &ioif)) return 1;
  int ok = 0;
  const uint64_t type = Parse_Int_Quiet(argv[2], &ok);
  if (!ok || (type != 1 && type != 2)) {
    SimCmd_AppendResult(interp, "Invalid fault type.");
    return 1;
  }
  if (!chip->ioc) return SimCmd_NotAvailable_Cmd(sel, interp, 0, argv);
  IOIF_RaiseException(&chip->ioc->ioif[ioif], static_cast<int>(type), "Tcl generated ioif exception");
  return 0;
}

int IOIF_UseTclCallbacks(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 3) {
    SimCmd_AppendResult(interp, "Usage: ioif use_tcl_callbacks (ioif_number) (on/off)\n");
    return 1;
  }
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  int ioif = 0;
  if (!IoifIndex(interp, argv[1], &ioif)) return 1;
  IOIF_UseTclCallbacks(chip, ioif, strcasecmp(argv[2], "on") == 0 ? 1 : 0);
  return 0;
}

SimCmdTable* IOIF_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("generate_exception", IOIF_GenerateException, -1, kShown, nullptr),
      SIMCMD_CMD("use_tcl_callbacks", IOIF_UseTclCallbacks, -1, kShown, nullptr),
  };
  return SimCmd_BuildTable("IOIF", rows);
}

// ---------------------------------------------------------------------------
// VORNs: the SPU and MFC clocks.

enum ClockWhich { kSpuClock, kMfcClock };

Clock_Spec* ChipClock(ZEM_VORN* chip, ClockWhich which) {
  return which == kSpuClock ? &chip->spu_clock : &chip->mfc_clock;
}

time_domain* ChipDomain(ZEM_VORN* chip, ClockWhich which) {
  return which == kSpuClock ? chip->spu_domain : chip->mfc_domain;
}

const char* ClockName(ClockWhich which) { return which == kSpuClock ? "spu" : "mfc"; }

int SetClock(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], ClockWhich which, bool ratio) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  Clock_Spec* base = chip->machine ? &chip->machine->base_clock : nullptr;
  Clock_Spec* clock = ChipClock(chip, which);
  return ratio ? Clock_SetRatioFromString(interp, ClockName(which), clock, argv[1], base)
               : Clock_SetFromString(interp, ClockName(which), clock, argv[1], base);
}

int DisplayClock(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], ClockWhich which) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  const Clock_Spec* clock = ChipClock(chip, which);
  if (const time_domain* d = ChipDomain(chip, which))
    SimCmd_AppendResult(interp, "Domain '%s' (scale=%lld), freq spec=%s", d->name ? d->name : "",
                        static_cast<long long>(d->scale), Clock_ToString(clock));
  else
    SimCmd_AppendResult(interp, "%s", Clock_ToString(clock));
  return 0;
}

int spu_frequency_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return SetClock(sel, interp, argv, kSpuClock, false);
}
int spu_stepdown_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return SetClock(sel, interp, argv, kSpuClock, true);
}
int display_spu_frequency_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return DisplayClock(sel, interp, argv, kSpuClock);
}
int mfc_frequency_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return SetClock(sel, interp, argv, kMfcClock, false);
}
int mfc_stepdown_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return SetClock(sel, interp, argv, kMfcClock, true);
}
int display_mfc_frequency_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return DisplayClock(sel, interp, argv, kMfcClock);
}

// ---------------------------------------------------------------------------
// VORNs: the fast SPU model's values. A count is a non-negative integer.

bool ReadCount(Tcl_Interp* interp, const char* text, const char* error, uint32_t* value) {
  int v = 0;
  if (Tcl_GetInt(nullptr, text, &v) != TCL_OK || v < 0) {
    SimCmd_AppendResult(interp, error, text);
    return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

int SPUFastAdvLimit(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  return ReadCount(interp, argv[1], "SPUFastAdvLimit: Expected integer instruction count, got '%s'",
                   &chip->spu_fast_adv_limit)
             ? 0
             : 1;
}

int SPUFastSpinThresh(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  return ReadCount(interp, argv[1], "SPUFastSpinThresh: Expected integer count, got '%s'", &chip->spu_fast_spin_thresh)
             ? 0
             : 1;
}

int SPUFastSpinDetect(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  int on = 0;
  if (Tcl_GetBoolean(nullptr, argv[1], &on) != TCL_OK) {
    SimCmd_AppendResult(interp, "SPUFastSpinDetect: Expected boolean enable, got '%s'", argv[1]);
    return 1;
  }
  chip->spu_fast_spin_detect = on ? 1 : 0;
  return 0;
}

int display_SPUFastAdvLimit(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  SimCmd_AppendResult(interp, "%d", static_cast<int>(chip->spu_fast_adv_limit));
  return 0;
}

int display_SPUFastSpinThresh(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  SimCmd_AppendResult(interp, "%d", static_cast<int>(chip->spu_fast_spin_thresh));
  return 0;
}

int display_SPUFastSpinDetect(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  SimCmd_AppendResult(interp, "%s", chip->spu_fast_spin_detect ? "on" : "off");
  return 0;
}

SimCmdTable* ZemSpuSet_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("adv_limit", SPUFastAdvLimit, 1, kShown, "{instruction count}"),
      SIMCMD_CMD("frequency", spu_frequency_cmd, 1, kShown, "{spu frequency}"),
      SIMCMD_CMD("spin_detect", SPUFastSpinDetect, 1, kShown, "{boolean}"),
      SIMCMD_CMD("spin_thresh", SPUFastSpinThresh, 1, kShown, "{instruction count}"),
      SIMCMD_CMD("stepdown", spu_stepdown_cmd, 1, kShown, "{spu frequency/cpu frequency}"),
  };
  return SimCmd_BuildTable("ZemSPU set", rows);
}

SimCmdTable* ZemSpuDisplay_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("adv_limit", display_SPUFastAdvLimit, 0, kShown, nullptr),
      SIMCMD_CMD("frequency", display_spu_frequency_cmd, 0, kShown, nullptr),
      SIMCMD_CMD("spin_detect", display_SPUFastSpinDetect, 0, kShown, nullptr),
      SIMCMD_CMD("spin_thresh", display_SPUFastSpinThresh, 0, kShown, nullptr),
      SIMCMD_CMD("stepdown", display_spu_frequency_cmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("ZemSPU display", rows);
}

SimCmdTable* ZemSpu_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("display", ZemSpuDisplay_CmdTable, kShown),
      SIMCMD_SUB("modify", ZemSpuSet_CmdTable, kDeprecated),
      SIMCMD_SUB("set", ZemSpuSet_CmdTable, kShown),
  };
  return SimCmd_BuildTable("ZemSPU", rows);
}

// ---------------------------------------------------------------------------
// VORNs: the MFC delays, in MFC cycles. One record per setting; its set and
// display words carry it as their extra.

struct DelaySetting {
  const char* word;
  ZemDelay index;
  const char* set_handler;      // documents the binding
  const char* display_handler;
  const char* text;             // display text
  const char* error;            // parse error text
};

struct DelayGroup {
  const char* word;
  const char* set_table;
  const char* display_table;
  const DelaySetting* settings;
  int count;
};

constexpr DelaySetting kChannelDelays[] = {
    {"read_tag_status", ZEM_DELAY_CHANNEL_READ_TAG_STATUS, "mfc_delay_chan_read_tag_status",
     "display_mfc_delay_chan_read_tag_status", "MFC channel read tag status delay = %lld cycles",
     "Invalid MFC channel read tag status delay"},
    {"update", ZEM_DELAY_CHANNEL_UPDATE, "mfc_delay_chan_update", "display_mfc_delay_chan_update",
     "MFC channel update delay = %lld cycles", "Invalid MFC channel update delay"},
    {"write_cmd_que", ZEM_DELAY_CHANNEL_WRITE_CMD_QUE, "mfc_delay_chan_write_cmd_que",
     "display_mfc_delay_chan_write_cmd_que", "MFC channel write command que delay = %lld cycles",
     "Invalid MFC channel write command que delay"},
};

constexpr DelaySetting kDmaDelays[] = {
    {"enque", ZEM_DELAY_DMA_ENQUE, "mfc_delay_dma_enque", "display_mfc_delay_dma_enque",
     "MFC DMA enque delay = %lld cycles", "Invalid MFC DMA enque delay"},
    {"get_list", ZEM_DELAY_DMA_GET_LIST, "mfc_delay_dma_get_list", "display_mfc_delay_dma_get_list",
     "MFC DMA get list delay = %lld cycles", "Invalid MFC DMA get list delay"},
    {"issue", ZEM_DELAY_DMA_ISSUE, "mfc_delay_dma_issue", "display_mfc_delay_dma_issue",
     "MFC DMA issue delay = %lld cycles", "Invalid MFC DMA issue delay"},
    {"smm_hit", ZEM_DELAY_DMA_SMM_HIT, "mfc_delay_dma_smm_hit", "display_mfc_delay_dma_smm_hit",
     "MFC DMA SMM hit delay = %lld cycles", "Invalid MFC SMM LS access delay"},
    {"unroll", ZEM_DELAY_DMA_UNROLL, "mfc_delay_dma_unroll", "display_mfc_delay_dma_unroll",
     "MFC DMA unroll delay = %lld cycles", "Invalid MFC DMA unroll delay"},
};

constexpr DelaySetting kFuncDmaDelays[] = {
    {"get", ZEM_DELAY_FUNC_DMA_GET, "mfc_delay_dma_get", "display_mfc_delay_dma_get",
     "MFC DMA get delay = %lld cycles", "Invalid MFC DMA get delay"},
    {"getllar", ZEM_DELAY_FUNC_DMA_GETLLAR, "mfc_delay_cmd_getllar", "display_mfc_delay_cmd_getllar",
     "MFC command GETLLAR delay = %lld cycles", "Invalid MFC command GETLLAR delay"},
    {"put", ZEM_DELAY_FUNC_DMA_PUT, "mfc_delay_dma_put", "display_mfc_delay_dma_put",
     "MFC DMA put delay = %lld cycles", "Invalid MFC DMA put delay"},
    {"putllc", ZEM_DELAY_FUNC_DMA_PUTLLC, "mfc_delay_cmd_putllc", "display_mfc_delay_cmd_putllc",
     "MFC command PUTLLC delay = %lld cycles", "Invalid MFC command PUTLLC delay"},
    {"putlluc", ZEM_DELAY_FUNC_DMA_PUTLLUC, "mfc_delay_cmd_putlluc", "display_mfc_delay_cmd_putlluc",
     "MFC command PUTLLUC delay = %lld cycles", "Invalid MFC command PUTLLUC delay"},
};

constexpr DelaySetting kMmioDelays[] = {
    {"ls_access", ZEM_DELAY_MMIO_LS_ACCESS, "mfc_delay_mmio_ls_access", "display_mfc_delay_mmio_ls_access",
     "MFC MMIO LS access delay = %lld cycles", "Invalid MFC MMIO LS access delay"},
};

constexpr DelaySetting kRsvDelays[] = {
    {"revoke", ZEM_DELAY_RSV_REVOKE, "mfc_delay_rsv_revoke", "display_mfc_delay_rsv_revoke",
     "MFC reservation revoke delay = %lld cycles", "Invalid MFC reservation revoke delay"},
};

constexpr DelaySetting kSbiDelays[] = {
    {"bus_cmd_enqueue", ZEM_DELAY_SBI_BUS_CMD_ENQUEUE, "mfc_delay_sbi_bus_cmd_enqueue",
     "display_mfc_delay_sbi_bus_cmd_enqueue", "MFC SBI bus command enqueue delay = %lld cycles",
     "Invalid MFC SBI bus command enqueue delay"},
    {"bus_data_enqueue", ZEM_DELAY_SBI_BUS_DATA_ENQUEUE, "mfc_delay_sbi_bus_data_enqueue",
     "display_mfc_delay_sbi_bus_data_enqueue", "MFC SBI bus data enqueue delay = %lld cycles",
     "Invalid MFC SBI bus data enqueue delay"},
    {"bus_retry_max", ZEM_DELAY_SBI_BUS_RETRY_MAX, "mfc_delay_sbi_bus_retry_max",
     "display_mfc_delay_sbi_bus_retry_max", "MFC SBI bus retry max delay = %lld cycles",
     "Invalid MFC SBI bus retry max delay"},
    {"bus_snoop", ZEM_DELAY_SBI_BUS_SNOOP, "mfc_delay_sbi_bus_snoop", "display_mfc_delay_sbi_bus_snoop",
     "MFC SBI bus snoop delay = %lld cycles", "Invalid MFC SBI bus snoop delay"},
    {"enque", ZEM_DELAY_SBI_ENQUE, "mfc_delay_sbi_enque", "display_mfc_delay_sbi_enque",
     "MFC SBI enque delay = %lld cycles", "Invalid MFC SBI enque delay"},
    {"issue", ZEM_DELAY_SBI_ISSUE, "mfc_delay_sbi_issue", "display_mfc_delay_sbi_issue",
     "MFC SBI issue delay = %lld cycles", "Invalid MFC SBI issue delay"},
    {"ls_read", ZEM_DELAY_SBI_LS_READ, "mfc_delay_sbi_ls_read", "display_mfc_delay_sbi_ls_read",
     "MFC SBI local store READ delay = %lld cycles", "Invalid MFC SBI local store READ delay"},
    {"ls_write", ZEM_DELAY_SBI_LS_WRITE, "mfc_delay_sbi_ls_write", "display_mfc_delay_sbi_ls_write",
     "MFC SBI local store WRITE delay = %lld cycles", "Invalid MFC SBI local store WRITE delay"},
};

template <size_t N>
constexpr DelayGroup Group(const char* word, const char* set_table, const char* display_table,
                           const DelaySetting (&settings)[N]) {
  return DelayGroup{word, set_table, display_table, settings, static_cast<int>(N)};
}

enum DelayGroupIndex { kChannel, kDma, kFuncDma, kMmio, kRsv, kSbi, kGroupCount };

constexpr DelayGroup kDelayGroups[kGroupCount] = {
    Group("channel", "ZemMFCDelayChannel set", "ZemMFCDelayChannel set", kChannelDelays),
    Group("dma", "ZemMFCDelayDMA set", "ZemMFCDelayDMA set", kDmaDelays),
    Group("func_dma", "ZemMFCSetFuncDMA set", "ZemMFCDisplayFuncDMA set", kFuncDmaDelays),
    Group("mmio", "ZemMFCDelayMMIO set", "ZemMFCDelayMMIO set", kMmioDelays),
    Group("rsv", "ZemMFCDelayReserve set", "ZemMFCDelayReserve set", kRsvDelays),
    Group("sbi", "ZemMFCDelaySBI set", "ZemMFCDelaySBI set", kSbiDelays),
};

int DisplayDelay(SimCmdSelection* sel, void* extra, Tcl_Interp* interp, int, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  const auto* setting = static_cast<const DelaySetting*>(extra);
  SimCmd_AppendResult(interp, setting->text, static_cast<long long>(chip->delays[setting->index]));
  return 0;
}

// A delay is a non-negative 32-bit count: a negative one would become a
// huge wait once scaled by the MFC's period.
int SetDelay(SimCmdSelection* sel, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  ZEM_VORN* chip = SelectedChip(sel, interp, argv[0]);
  if (!chip) return 1;
  const auto* setting = static_cast<const DelaySetting*>(extra);
  if (argc >= 2) {
    int ok = 0;
    const uint64_t v = Parse_Int_Quiet(argv[1], &ok);
    if (!ok || v > static_cast<uint64_t>(INT32_MAX)) {
      SimCmd_AppendResult(interp, "%s", setting->error);
      return 1;
    }
    chip->delays[setting->index] = v;
  }
  SimCmd_AppendResult(interp, setting->text, static_cast<long long>(chip->delays[setting->index]));
  return 0;
}

template <int G, bool Set>
SimCmdTable* DelayGroup_CmdTable(const char*) {
  const DelayGroup& group = kDelayGroups[G];
  SimCmdTable* table = Init_SimCmdTable(Set ? group.set_table : group.display_table);
  for (int i = 0; i < group.count; ++i) {
    const DelaySetting& s = group.settings[i];
    void* extra = const_cast<DelaySetting*>(&s);
    if (Set)
      Add_SimCmdTableCmdArg(table, s.word, SetDelay, s.set_handler, extra, -1, kShown, "{cycles}");
    else
      Add_SimCmdTableCmdArg(table, s.word, DisplayDelay, s.display_handler, extra, 0, kShown, nullptr);
  }
  return table;
}

SimCmdTable* ZemMfcSet_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("channel", (DelayGroup_CmdTable<kChannel, true>), kShown),
      SIMCMD_SUB("dma", (DelayGroup_CmdTable<kDma, true>), kShown),
      SIMCMD_CMD("frequency", mfc_frequency_cmd, 1, kShown, "{MFC frequency}"),
      SIMCMD_SUB("func_dma", (DelayGroup_CmdTable<kFuncDma, true>), kShown),
      SIMCMD_SUB("mmio", (DelayGroup_CmdTable<kMmio, true>), kShown),
      SIMCMD_SUB("rsv", (DelayGroup_CmdTable<kRsv, true>), kShown),
      SIMCMD_SUB("sbi", (DelayGroup_CmdTable<kSbi, true>), kShown),
      SIMCMD_CMD("stepdown", mfc_stepdown_cmd, 1, kShown, "{MFC frequency/CPU frequency}"),
  };
  return SimCmd_BuildTable("ZemMFC set", rows);
}

SimCmdTable* ZemMfcDisplay_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("channel", (DelayGroup_CmdTable<kChannel, false>), kShown),
      SIMCMD_SUB("dma", (DelayGroup_CmdTable<kDma, false>), kShown),
      SIMCMD_CMD("frequency", display_mfc_frequency_cmd, 0, kShown, nullptr),
      SIMCMD_SUB("func_dma", (DelayGroup_CmdTable<kFuncDma, false>), kShown),
      SIMCMD_SUB("mmio", (DelayGroup_CmdTable<kMmio, false>), kShown),
      SIMCMD_SUB("rsv", (DelayGroup_CmdTable<kRsv, false>), kShown),
      SIMCMD_SUB("sbi", (DelayGroup_CmdTable<kSbi, false>), kShown),
      SIMCMD_CMD("stepdown", display_mfc_frequency_cmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("ZemMFC display", rows);
}

SimCmdTable* ZemMfc_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("display", ZemMfcDisplay_CmdTable, kShown),
      SIMCMD_SUB("modify", ZemMfcSet_CmdTable, kDeprecated),
      SIMCMD_SUB("set", ZemMfcSet_CmdTable, kShown),
  };
  return SimCmd_BuildTable("ZemMFC", rows);
}

}  // namespace

// ---------------------------------------------------------------------------

int ZEM_ParseSpeNumber(SimCmdSelection* sel, const char* text, int* spe) {
  if (!sel || !sel->machine || !text) return 0;
  const char* colon = nullptr;
  const char* end = text;
  for (; *end; ++end)
    if (*end == ':') {
      if (colon) return 0;
      colon = end;
    }
  int n = 0;
  if (colon) {
    int m = 0;
    if (!ParseDecimal(text, colon, &m) || m >= sel->machine->number_of_MCMs) return 0;
    if (!ParseDecimal(colon + 1, end, &n)) return 0;
    SimCmdSelection_SetMcmNum(sel, m);
  } else if (!ParseDecimal(text, end, &n)) {
    return 0;
  }
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  if (n >= ZEM_VORN_SPE_Count(mcm ? mcm->chip : nullptr)) return 0;
  *spe = n;
  return 1;
}

int ZEM_SpeNumberError(SimCmdSelection* sel, Tcl_Interp* interp, const char* path, const char* text, const char* kind,
                       const char* usage_tail) {
  return SpeNumberError(sel, interp, path, text, kind, usage_tail);
}

int VORN_Selector_Hook(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (!HaveMachine(sel, interp, argv[0])) return 1;
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s {vorn-number} ->", argv[0]);
    return 1;
  }
  int ok = 0;
  const uint64_t n = Parse_Int_Quiet(argv[1], &ok);
  const int mcms = sel->machine->number_of_MCMs;
  if (!ok || n >= static_cast<uint64_t>(mcms < 0 ? 0 : mcms)) {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid {vorn-number} found: %s\n", argv[0], argv[1]);
    SimCmd_AppendResult(interp, "need 0 <= {vorn-number} < %d\n", mcms);
    SimCmd_AppendResult(interp, "Usage: %s {vorn-number} ->", argv[0]);
    return 1;
  }
  SimCmdSelection_SetMcmNum(sel, static_cast<int>(n));
  return SimCmd_DispatchAtLevel(sel, interp, argc, argv);
}

int SPU_Selector_Hook(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return SpeSelector(sel, interp, argc, argv, "spu", "->");
}

int MFC_Selector_Hook(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return SpeSelector(sel, interp, argc, argv, "mfc", "...");
}

void ZEM_Tcl_AddCommands(SimCmdTable* table) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("iic", IIC_CmdTable, kShown),
      SIMCMD_SUB("ioif", IOIF_CmdTable, kShown),
      SIMCMD_SUB_CMD("mfc", MFC_Selector_Hook, MfcNumber_CmdTable, kShown, "{mfc-number}"),
      SIMCMD_SUB_CMD("spu", SPU_Selector_Hook, SpuNumber_CmdTable, kShown, "{spu-number}"),
      SIMCMD_SEL("vorn", VORN_Selector_Hook, "{vorn-number}"),
  };
  SimCmd_AddRows(table, rows);
  SimCmdTable* display = SimCmdTable_GetSubTable(table, "display");
  if (!display) return;
  static const SimCmdRow display_rows[] = {
      SIMCMD_CMD("bp_base", vorn_bp_base_cmd, 0, kShown, nullptr),
      SIMCMD_CMD("ioif0_base", vorn_ioif0_base_address_cmd, 0, kShown, nullptr),
      SIMCMD_CMD("ioif0_mask", vorn_ioif0_mask_cmd, 0, kShown, nullptr),
      SIMCMD_CMD("ioif1_base", vorn_ioif1_base_address_cmd, 0, kShown, nullptr),
      SIMCMD_CMD("ioif1_mask", vorn_ioif1_mask_cmd, 0, kShown, nullptr),
      SIMCMD_CMD("partial_good", display_vorn_partial_good_cmd, 0, kShown, nullptr),
  };
  SimCmd_AddRows(display, display_rows);
}

SimCmdTable* VORNs_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("mfc", ZemMfc_CmdTable, kShown),
      SIMCMD_SUB("spu", ZemSpu_CmdTable, kShown),
  };
  return SimCmd_BuildTable("VORNs", rows);
}
