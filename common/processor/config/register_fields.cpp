#include "common/processor/config/register_fields.h"

#include "common/processor/config/field_values.h"
#include "common/utils/sim_error.h"

namespace {

// The field's bit range, or none (reported) when the register has no field of
// that name.
const Range* FindField(const FieldSet* reg, const char* field, const char* caller) {
  Tcl_HashEntry* entry =
      field ? Tcl_FindHashEntry(const_cast<Tcl_HashTable*>(&reg->fields), field) : nullptr;
  if (!entry) {
    WARNING(2, "%s: register %s has no field '%s'", caller, reg->name ? reg->name : "", field ? field : "");
    return nullptr;
  }
  return static_cast<const Range*>(Tcl_GetHashValue(entry));
}

}  // namespace

uint64_t Register_GetWord2(const FieldSet* reg) { return reg ? reg->value : 0; }

void Register_SetWord2(FieldSet* reg, uint64_t value) {
  if (reg) reg->value = value;
}

uint64_t Register_GetField(const FieldSet* reg, const char* field) {
  if (!reg) return 0;
  const Range* r = FindField(reg, field, "Register_GetField");
  return r ? Field_Get(reg, r) : 0;
}

void Register_SetField(FieldSet* reg, const char* field, uint64_t value) {
  if (!reg) return;
  const Range* r = FindField(reg, field, "Register_SetField");
  if (r) Field_Put(reg, r, value);
}
