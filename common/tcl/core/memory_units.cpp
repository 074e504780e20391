// The unit names of the memory words.
#include "common/tcl/core/memory_units.h"

#include <tcl.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "common/utils/sim_error.h"

namespace {

struct UnitName {
  const char* name;
  int size;
};
const UnitName kUnitNames[16] = {
    {"char", 1},  {"byte", 1},     {"int8", 1},  {"1", 1},
    {"short", 2}, {"half", 2},     {"int16", 2}, {"2", 2},
    {"int", 4},   {"word", 4},     {"int32", 4}, {"4", 4},
    {"long", 8},  {"longlong", 8}, {"int64", 8}, {"8", 8},
};

Tcl_HashTable g_units;
bool g_units_ready = false;

void AddUnit(const std::string& name, int size, int index, const char* which) {
  int is_new = 0;
  Tcl_HashEntry* entry = Tcl_CreateHashEntry(&g_units, name.c_str(), &is_new);
  if (!is_new) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: MEMTCL_Init: non-unique name found : %s, index=%d", which, name.c_str(),
                index);
    return;
  }
  Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(static_cast<intptr_t>(size)));
}

}  // namespace

void MEMTCL_Init() {
  if (g_units_ready) return;
  Tcl_InitHashTable(&g_units, TCL_STRING_KEYS);
  g_units_ready = true;
  for (int i = 0; i < 16; ++i) {
    std::string upper = kUnitNames[i].name, lower = kUnitNames[i].name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    AddUnit(upper, kUnitNames[i].size, i, "1");
    if (lower != upper) AddUnit(lower, kUnitNames[i].size, i, "2");
  }
}

int MEMTCL_LookupName(const char* name) {
  MEMTCL_Init();
  if (!name) return -1;
  Tcl_HashEntry* entry = Tcl_FindHashEntry(&g_units, name);
  return entry ? static_cast<int>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry))) : -1;
}
