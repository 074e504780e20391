// The `spu` words of the machine's trigger tables.
#include "common/tcl/commands/spu_trigger_select.h"

#include "common/processor/config/mcm_record.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tcl/commands/zem_cmds.h"
#include "zem/apu/apusim/spu_trigger_cmds.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_commands.h"

namespace {

// The selection extended by the SPE that argv[1] names; false with the
// selector's messages when it names none.
bool SelectSpe(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], ZemSpeSelection* out) {
  if (!sel || !sel->machine || argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s {spu-number} ->", argv[0]);
    return false;
  }
  int spe = 0;
  if (!ZEM_ParseSpeNumber(sel, argv[1], &spe)) {
    ZEM_SpeNumberError(sel, interp, argv[0], argv[1], "spu", "->");
    return false;
  }
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  if (!chip || !chip->spes[spe].spu) {
    ZEM_SpeNumberError(sel, interp, argv[0], argv[1], "spu", "->");
    return false;
  }
  *out = ZemSpeSelection{*sel, chip, &chip->spes[spe], spe};
  return true;
}

int Select(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], SpuTriggerTable which) {
  ZemSpeSelection spe_sel{};
  if (!SelectSpe(sel, interp, argc, argv, &spe_sel)) return 1;
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  return SimCmdDispatch(SPU_TriggerSubTable(which), &args, &spe_sel.sel, interp, argc - 1, argv + 1) == 0 ? 0 : 1;
}

// The memory words: the SPE number, then the sub-table's memory handler on
// the words after it (with the command word in front).
int MemoryWord(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], SimCmdHandler handler) {
  ZemSpeSelection spe_sel{};
  if (!SelectSpe(sel, interp, argc, argv, &spe_sel)) return 1;
  const char** rest = argv + 1;
  const char* number = rest[0];
  rest[0] = argv[0];
  const int status = handler(&spe_sel.sel, interp, argc - 1, rest);
  rest[0] = number;
  return status == 0 ? 0 : 1;
}

}  // namespace

int TriggerSetSpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Select(sel, interp, argc, argv, SpuTriggerTable::kSet);
}
int TriggerClearSpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Select(sel, interp, argc, argv, SpuTriggerTable::kClear);
}
int TriggerDisplaySpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Select(sel, interp, argc, argv, SpuTriggerTable::kDisplay);
}
int TriggerSetMemorySpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return MemoryWord(sel, interp, argc, argv, TriggerSetSpuMemoryCmd);
}
int TriggerClearMemorySpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return MemoryWord(sel, interp, argc, argv, TriggerClearSpuMemoryCmd);
}
int TriggerDisplayMemorySpuListCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return MemoryWord(sel, interp, argc, argv, TriggerDisplaySpuMemoryCmd);
}
