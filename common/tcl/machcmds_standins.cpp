// TEMPORARY stand-ins for services the command tables and handlers call
// whose owners are not in the tree yet. Each is weak, so the owner's real
// definition replaces it at link time; the lead removes this file at
// integration.
#include <tcl.h>

#include "common/tcl/cmd_internal.h"
#include "common/tcl/neighbour_services.h"
#include "common/tcl/sim_cmd_catalog.h"
#include "common/tcl/sim_cmd_table.h"
#include "common/utils/sim_error.h"

// Global settings (the settings commands): until their handlers are in,
// the words answer that they are not available.
#define MACHCMDS_STANDIN_HANDLER(name)                                                          \
  __attribute__((weak)) int name(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) { \
    return SimCmd_NotAvailable_Cmd(sel, interp, argc, argv);                                     \
  }
MACHCMDS_STANDIN_HANDLER(display_command_line_config_options_Cmd)
MACHCMDS_STANDIN_HANDLER(display_command_line_user_options_Cmd)
#undef MACHCMDS_STANDIN_HANDLER

// Guest platform services: the queries on loaded object files.
__attribute__((weak)) void ObjectFile_PrintInstData(ELF_Info*, uint64_t, uint64_t, Tcl_Interp*) {}
__attribute__((weak)) void ObjectFile_PrintFunctions(ELF_Info*, Tcl_Interp*) {}
__attribute__((weak)) void ObjectFile_PrintLabel(ELF_Info*, uint64_t, Tcl_Interp*) {}
__attribute__((weak)) void ObjectFile_PrintAddress(ELF_Info*, const char*, Tcl_Interp*) {}

// Fast execution: no frames are translated yet.
__attribute__((weak)) void xframe_drop_all(GenericMachine*) {}

// The Caldrin chip: no selector words yet.
__attribute__((weak)) void ZEM_Tcl_AddCommands(SimCmdTable*) {}
