// TEMPORARY stand-ins for neighbour services that the settings commands use
// and whose owners are not in the tree yet. Each is an ordinary definition, so
// the owner's real definition clashes with it at link time until the stand-in
// is removed; the lead removes this file at integration.
#include <tcl.h>

#include <cstdint>

#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/settings_cmds.h"
#include "common/utils/base_object.h"

// Run services of the processor core: the process-wide KIPS settings.
uint64_t KIPS_Default_Interval = 20000000;
uint64_t KIPS_Dump_Interval = 4000000;

// Object registry services: one "name\tkind" line per row not deleted.
void ObjectList_Print(Tcl_Interp* interp) {
  int count = ObjectList_Count();
  for (int i = 0; i < count; ++i) {
    BaseObject_t* row = ObjectList_Row(i);
    if (!row || (row->flags & BASE_OBJECT_DELETED)) continue;
    SimCmd_AppendResult(interp, "%s\t%s\n", row->name ? row->name : "", ObjectKind_Name(row->kind));
  }
}

