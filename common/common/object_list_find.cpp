// Finding a row of the named-object registry by its name.
#include <cstring>

#include "common/common/version.h"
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
