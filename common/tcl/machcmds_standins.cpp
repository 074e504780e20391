// TEMPORARY stand-ins for services the command tables and handlers call whose
// owners are not in the tree yet. Each is an ordinary definition, so the
// owner's real definition clashes with it at link time until the stand-in is
// removed; the lead removes this file at integration.
#include <tcl.h>

#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/neighbour_services.h"
#include "common/tcl/sim_cmd_catalog.h"
#include "common/utils/sim_error.h"

// Guest platform services: the queries on loaded object files.
void ObjectFile_PrintInstData(ELF_Info*, uint64_t, uint64_t, Tcl_Interp*) {}
void ObjectFile_PrintFunctions(ELF_Info*, Tcl_Interp*) {}
void ObjectFile_PrintLabel(ELF_Info*, uint64_t, Tcl_Interp*) {}
void ObjectFile_PrintAddress(ELF_Info*, const char*, Tcl_Interp*) {}
