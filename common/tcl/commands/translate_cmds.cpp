// Translate commands (dtranslate, itranslate and their _wimg forms).
#include "common/tcl/commands/translate_cmds.h"

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/sem/sem_helpers.h"
#include "common/processor/core/translation/translate.h"
#include "common/tcl/commands/cmd_helpers.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/sim_error.h"
#include "common/emat/emat.h"

namespace {

using ull = unsigned long long;

int Translate_Common(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], bool data, bool wimg) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s <address> {<size>=1}\n", argv[0]);
    return TCL_ERROR;
  }
  int ok = 0;
  const uint64_t address = Parse_Int(argv[1], &ok);
  if (!ok) {
    SimCmd_AppendResult(interp, "Error reading address got 0x%016llX from %s\n", static_cast<ull>(address), argv[1]);
    return TCL_ERROR;
  }
  uint16_t size = 1;
  if (argc > 2) {
    size = static_cast<uint16_t>(Parse_Int(argv[2], &ok));
    if (!ok) {
      SimCmd_AppendResult(interp, "Error reading length got %d from %s\n", size, argv[2]);
      return TCL_ERROR;
    }
  }
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (!t) {
    WARNING(2, "Need to define a thread");
    return TCL_ERROR;
  }

  IOPDesc record;
  IOPDesc_Init(&record, t);
  MemAccess* access = data ? &record.data : &record.fetch;
  *access = MemAccess_Template;
  access->ea = address;
  access->origin_ea = address;
  access->length = static_cast<int16_t>(size);
  access->kind = data ? MEM_ACCESS_LOAD : MEM_ACCESS_FETCH;
  access->owner = &record;
  access->wimg = 0xdeadbeef;

  const int status = Address_Translate(t->mcm, XLATE_NOSIDEEFFECT | XLATE_NOEXCEPTION | XLATE_NOPROTECTION, t, &record,
                                       access);
  if (data) {
    if (record.pending_exceptions) WARNING(2, "ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION");
    Exception_DiscardPending(&record, 1);
  } else {
    // The record lives on this stack: nothing it holds may outlive it.
    Exception_DiscardPending(&record, 0);
  }

  uint64_t ra = access->ra;
  if (status != XLATE_OK && status != XLATE_CROSSES) {
    const uint64_t msr = Thread_GetMSR(t, 0);
    emat_s* map = Thread_Get_EMAT(t, msr, access->kind);
    uint64_t page_ra = 0;
    if (map && EMAT_LookupPage(map, address, 0, &page_ra)) {
      ra = page_ra;
    } else if (!data && t->mcm && t->mcm->memory_map && MemMap_AddrIsMapped(t->mcm->memory_map, address)) {
      ra = address;
    } else {
      SimCmd_AppendResult(interp, data ? "data address translation for 0x%016llX failed"
                                       : "inst address translation for 0x%016llX failed",
                          static_cast<ull>(address));
      return TCL_ERROR;
    }
  }
  if (wimg)
    SimCmd_AppendResult(interp, "%s", WIMG_To_String(access->wimg));
  else
    SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(ra));
  return TCL_OK;
}

}  // namespace

int UTIL_dTransCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Translate_Common(sel, interp, argc, argv, true, false);
}
int UTIL_iTransCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Translate_Common(sel, interp, argc, argv, false, false);
}
int UTIL_dTransWIMG_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Translate_Common(sel, interp, argc, argv, true, true);
}
int UTIL_iTransWIMG_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Translate_Common(sel, interp, argc, argv, false, true);
}
int UTIL_Thread_dTransCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Translate_Common(sel, interp, argc, argv, true, false);
}
int UTIL_Thread_iTransCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Translate_Common(sel, interp, argc, argv, false, false);
}
int UTIL_Thread_dTransWIMG_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Translate_Common(sel, interp, argc, argv, true, true);
}
int UTIL_Thread_iTransWIMG_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return Translate_Common(sel, interp, argc, argv, false, true);
}
