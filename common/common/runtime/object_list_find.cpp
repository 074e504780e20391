// Finding a row of the named-object registry by its name, and the listing
// of its rows.
#include <cstring>

#include "common/common/runtime/version.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/base_object.h"

int ObjectList_FindByName(const char* name) {
  if (!name) return -1;
  int count = ObjectList_Count();
  for (int i = 0; i < count; ++i) {
    BaseObject_t* row = ObjectList_Row(i);
    if (row && !(row->flags & BASE_OBJECT_DELETED) && row->name && std::strcmp(row->name, name) == 0) return i;
  }
  return -1;
}

void ObjectList_Print(Tcl_Interp* interp) {
  int count = ObjectList_Count();
  for (int i = 0; i < count; ++i) {
    BaseObject_t* row = ObjectList_Row(i);
    if (!row || (row->flags & BASE_OBJECT_DELETED)) continue;
    SimCmd_AppendResult(interp, "%s\t%s\n", row->name ? row->name : "", ObjectKind_Name(row->kind));
  }
}
