/*
 * Keeps the process-wide table of named objects in one growing array. Registration appends a row
 * and returns its index, and the readers go through the bounds check of ObjectList_Row. Indexes
 * stay fixed for good, while row addresses last only until the next growth.
 */
#include "common/utils/base_object.h"

#include <cstring>

#include "common/utils/tracked_alloc.h"

ObjectList_Registry_t ObjectList_Registry = {nullptr, 0, 0};

namespace {

struct KindName {
  int kind;
  const char* name;
};

constexpr KindName kKindNames[] = {
    {OBJECT_KIND_CONFIG, "Configuration Object"},
    {OBJECT_KIND_MACHINE, "Machine"},
    {OBJECT_KIND_PROCESSOR, "Processor"},
    {OBJECT_KIND_THREAD, "Thread"},
    {OBJECT_KIND_SPU, "SPU"},
};

}  // namespace

int ObjectList_Register(const char* name, int kind, void* object) {
  ObjectList_Registry_t& r = ObjectList_Registry;
  if (r.used == r.allocated) {
    const uint32_t grown = r.allocated + OBJECT_LIST_GROWTH;
    auto* rows = static_cast<BaseObject_t*>(Tracked_Calloc(sizeof(BaseObject_t) * grown, sizeof(BaseObject_t),
                                                           "BaseObject_t", __FILE__, __LINE__));
    // Returns before the registry is changed, so a failed growth leaves the existing rows usable.
    if (!rows) return -1;
    if (r.rows) {
      std::memcpy(rows, r.rows, sizeof(BaseObject_t) * r.used);
      // Frees the old block after the copy, which ends the life of row pointers handed out
      // earlier. The 257th registration, for example, moves 256 rows into a block of 512.
      Tracked_Free(r.rows, __FILE__, __LINE__);
    }
    r.rows = rows;
    r.allocated = grown;
  }
  const uint32_t index = r.used++;
  BaseObject_t& row = r.rows[index];
  row.flags = 0;
  row.index = index;
  row.name = Tracked_Strdup(name, __FILE__, __LINE__);
  row.kind = kind;
  row.object = object;
  return static_cast<int>(index);
}

int ObjectList_Count() { return static_cast<int>(ObjectList_Registry.used); }

// The flags are not looked at, so a row marked deleted is still returned.
BaseObject_t* ObjectList_Row(int index) {
  if (index < 0 || static_cast<uint32_t>(index) >= ObjectList_Registry.used) return nullptr;
  return &ObjectList_Registry.rows[index];
}

const char* ObjectList_Name(int index) {
  const BaseObject_t* row = ObjectList_Row(index);
  return row ? row->name : nullptr;
}

void* ObjectList_Pointer(int index) {
  const BaseObject_t* row = ObjectList_Row(index);
  return row ? row->object : nullptr;
}

int ObjectList_Kind(int index) {
  const BaseObject_t* row = ObjectList_Row(index);
  // 0 is free to mean "no row" because the kinds start at 1.
  return row ? row->kind : 0;
}

int ObjectList_IsThread(int index) { return ObjectList_Kind(index) == OBJECT_KIND_THREAD; }

const char* ObjectKind_Name(int kind) {
  for (const KindName& k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  return "Unknown object type";
}
