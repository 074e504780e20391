/*
 * Keeps a value of up to 64 bits together with a Tcl hash table that maps field names to bit
 * ranges inside it. Field_New must run first, because Field_Set_Init frees the strings it set and
 * adds to the table it initialised. Range_Init turns each pair of positions into the 64-bit
 * numbering from which Field_Get and Field_Put derive their shifts. Field_CmdTable exposes the set
 * to Tcl, where TCL_Display and TCL_Set look fields up by name and work on the same shared value.
 */
#include "common/processor/config/field_values.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/processor/config/config_internal.h"
#include "common/processor/config/param_paths.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Length 64 is handled apart because shifting a 64-bit value by 64 is undefined. Length 8 gives
// 0xFF.
uint64_t LowMask(uint32_t length) { return length >= 64 ? ~0ull : ((1ull << length) - 1); }

// A field reaching past the 64 bits of the value holds nothing.
bool InValue(const Range* r) { return r->end64 <= 63 && r->start64 <= r->end64; }

Range* FindField(FieldSet* set, const char* name) {
  Tcl_HashEntry* h = Tcl_FindHashEntry(&set->fields, name);
  return h ? static_cast<Range*>(Tcl_GetHashValue(h)) : nullptr;
}

}  // namespace

// Bit 63 is the least significant in this numbering, so the distance from the field's last bit to
// 63 is the right shift. With end64 39 and length 8, the value is shifted by 24 and masked with
// 0xFF.
uint64_t Field_Get(const FieldSet* set, const Range* r) {
  if (!InValue(r)) return 0;
  return (set->value >> (63 - r->end64)) & LowMask(r->length);
}

// Bits outside the field are kept, and excess high bits of v are masked off: 0x1F put into a 4-bit
// field stores 0xF.
void Field_Put(FieldSet* set, const Range* r, uint64_t v) {
  if (!InValue(r)) return;
  uint32_t shift = 63 - r->end64;
  uint64_t mask = LowMask(r->length) << shift;
  set->value = (set->value & ~mask) | ((v << shift) & mask);
}

void Field_New(FieldSet* set) {
  set->name = Tracked_Strdup("f", __FILE__, __LINE__);
  set->path = nullptr;
  set->value = 0;
  set->width = 64;
  set->display_handler = nullptr;
  set->set_handler = nullptr;
  Tcl_InitHashTable(&set->fields, TCL_STRING_KEYS);
}

// Path, value and width must be in place before the fields are added, since Range_Init checks
// positions against the width, looks up overrides under the path and patches them into the value.
// A configured whole value replaces the default first; configured fields then override parts of
// it.
void Field_Set_Init(FieldSet* set, const char* base_path, const char* name, uint64_t default_value,
                    uint32_t width, ConfigObject* object, FieldSet_Handler display_handler,
                    FieldSet_Handler set_handler, ...) {
  Tracked_Free(set->name, __FILE__, __LINE__);
  Tracked_Free(set->path, __FILE__, __LINE__);
  set->name = Tracked_Strdup(name ? name : "f", __FILE__, __LINE__);
  set->path = Config_PathJoin(base_path ? base_path : "", name ? name : "f", nullptr);
  uint64_t v = 0;
  set->value = Find_Config_Param_Int(object, base_path, nullptr, '/', name, &v) ? v : default_value;
  // Widths beyond the 64 bits of the value would place fields outside it.
  set->width = (width == 0 || width > 64) ? 64 : width;
  set->display_handler = display_handler;
  set->set_handler = set_handler;
  va_list ap;
  va_start(ap, set_handler);
  // Names are fetched as const char* and positions as int, so callers must pass exactly these
  // types; without the closing null name, va_arg would read past the arguments.
  while (const char* field = va_arg(ap, const char*)) {
    int start = va_arg(ap, int);
    int end = va_arg(ap, int);
    Range_Init(set, field, static_cast<uint32_t>(start), static_cast<uint32_t>(end), object);
  }
  va_end(ap);
}

void Range_Init(FieldSet* set, const char* field_name, uint32_t start, uint32_t end, ConfigObject* object) {
  if (start >= set->width)
    FATAL_ERROR(__FILE__, __LINE__, "Range_Init: Start bit position %d for field '%s' past width %d",
                static_cast<int>(start), field_name, static_cast<int>(set->width));
  if (end >= set->width)
    FATAL_ERROR(__FILE__, __LINE__, "Range_Init: End bit position %d for field '%s' past width %d",
                static_cast<int>(end), field_name, static_cast<int>(set->width));
  if (start > end) {
    WARNING(1, "Range_Init: Reversing start %d and end %d bit positions of field '%s' to form range [%d..%d]",
            static_cast<int>(start), static_cast<int>(end), field_name, static_cast<int>(end),
            static_cast<int>(start));
    uint32_t t = start;
    start = end;
    end = t;
  }
  // Defining a name again reuses its Range record with the new positions, so pointers to the
  // record stay valid. The bits already in the value are not cleared.
  int is_new = 0;
  Tcl_HashEntry* h = Tcl_CreateHashEntry(&set->fields, field_name, &is_new);
  Range* r = is_new ? nullptr : static_cast<Range*>(Tcl_GetHashValue(h));
  if (!r) {
    r = static_cast<Range*>(Tracked_Calloc(sizeof(Range), sizeof(Range), "Range", __FILE__, __LINE__));
    if (!r) return;
    Tcl_SetHashValue(h, r);
  }
  r->start = start;
  r->end = end;
  // Right-aligns a narrower set in the 64-bit numbering: with width 32, positions 0..7 become
  // 32..39, the top byte of the low 32 bits.
  r->start64 = start + 64 - set->width;
  r->end64 = end + 64 - set->width;
  r->length = end - start + 1;
  if (object) {
    uint64_t v = 0;
    if (Find_Config_Param_Int(object, set->path, nullptr, '/', field_name, &v)) Field_Put(set, r, v);
  }
}

void Field_Define(FieldSet* set, const char* field_name, uint32_t bit, ConfigObject* object) {
  Range_Init(set, field_name, bit, bit, object);
}

// The set is registered as the argument of both words and comes back to them as field_set, so it
// must outlive the table's use. Without a parent the table is only returned, not attached.
SimCmdTable* Field_CmdTable(FieldSet* set, SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable("field");
  if (parent) Add_SimCmdTableExistingSubTable(parent, "field", table, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "display", TCL_Display, "TCL_Display", set, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "set", TCL_Set, "TCL_Set", set, -1, SIMCMD_REVEALED, nullptr);
  return table;
}

namespace {

enum : unsigned { SHOW_VALUE = 1, SHOW_RANGE = 2, SHOW_LENGTH = 4, SHOW_ALL = 7 };

// One field's answer in the "list" form.
void AppendListed(Tcl_Interp* interp, const char* name, const FieldSet* set, const Range* r, unsigned show) {
  unsigned long long v = Field_Get(set, r);
  // A single property is printed bare after the name, while several fall through to a labelled
  // group: values plus ranges makes show 3 and gives "name {val 0x... range {0 7} }".
  switch (show) {
    case 0: SimCmd_AppendResult(interp, "%s ", name); return;
    case SHOW_VALUE: SimCmd_AppendResult(interp, "%s 0x%016llX ", name, v); return;
    case SHOW_RANGE: SimCmd_AppendResult(interp, "%s {%d %d} ", name, r->start, r->end); return;
    case SHOW_LENGTH: SimCmd_AppendResult(interp, "%s %d ", name, r->length); return;
    default: break;
  }
  SimCmd_AppendResult(interp, "%s {", name);
  if (show & SHOW_VALUE) SimCmd_AppendResult(interp, "val 0x%016llX ", v);
  if (show & SHOW_RANGE) SimCmd_AppendResult(interp, "range {%d %d} ", r->start, r->end);
  if (show & SHOW_LENGTH) SimCmd_AppendResult(interp, "len %d ", r->length);
  SimCmd_AppendResult(interp, "} ");
}

// One field's answer when fields are named.
void AppendNamed(Tcl_Interp* interp, const FieldSet* set, const Range* r, unsigned show) {
  unsigned long long v = Field_Get(set, r);
  // With no option chosen the value is shown, whereas the list form then shows just the names.
  switch (show) {
    case 0:
    case SHOW_VALUE: SimCmd_AppendResult(interp, "0x%016llX", v); return;
    case SHOW_RANGE: SimCmd_AppendResult(interp, "{%d %d}", r->start, r->end); return;
    case SHOW_LENGTH: SimCmd_AppendResult(interp, "%d", r->length); return;
    default: break;
  }
  SimCmd_AppendResult(interp, "{");
  if (show & SHOW_VALUE) SimCmd_AppendResult(interp, "val 0x%016llX ", v);
  if (show & SHOW_RANGE) SimCmd_AppendResult(interp, "range {%d %d} ", r->start, r->end);
  if (show & SHOW_LENGTH) SimCmd_AppendResult(interp, "len %d ", r->length);
  SimCmd_AppendResult(interp, "}");
}

// "names" sets no bit because AppendListed prints the name in every form. The other words
// accumulate in *show.
int ListOption(const char* word, unsigned* show) {
  if (strcmp(word, "names") == 0) return 1;
  if (strcmp(word, "values") == 0) { *show |= SHOW_VALUE; return 1; }
  if (strcmp(word, "ranges") == 0) { *show |= SHOW_RANGE; return 1; }
  if (strcmp(word, "lengths") == 0) { *show |= SHOW_LENGTH; return 1; }
  if (strcmp(word, "all") == 0) { *show |= SHOW_ALL; return 1; }
  return 0;
}

int FieldOption(const char* word, unsigned* show) {
  if (strcmp(word, "value") == 0) { *show |= SHOW_VALUE; return 1; }
  if (strcmp(word, "range") == 0) { *show |= SHOW_RANGE; return 1; }
  if (strcmp(word, "length") == 0) { *show |= SHOW_LENGTH; return 1; }
  if (strcmp(word, "all") == 0) { *show |= SHOW_ALL; return 1; }
  return 0;
}

}  // namespace

int TCL_Display(SimCmdSelection*, void* field_set, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* set = static_cast<FieldSet*>(field_set);
  if (set->display_handler) return set->display_handler(set, interp, argc, argv);
  if (argc < 2) {
    SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(set->value));
    return 0;
  }
  // "list" is tested before any field lookup, so as the first word it never refers to a field of
  // that name.
  if (strcmp(argv[1], "list") == 0) {
    unsigned show = 0;
    for (int i = 2; i < argc; ++i) {
      if (!ListOption(argv[i], &show)) {
        SimCmd_AppendResult(interp, "%s: unknown list option '%s'", argv[0], argv[i]);
        return 1;
      }
    }
    Tcl_HashSearch search;
    // Fields come out in the hash table's order, which need not be the order of definition.
    for (Tcl_HashEntry* h = Tcl_FirstHashEntry(&set->fields, &search); h; h = Tcl_NextHashEntry(&search))
      AppendListed(interp, static_cast<const char*>(Tcl_GetHashKey(&set->fields, h)), set,
                   static_cast<Range*>(Tcl_GetHashValue(h)), show);
    return 0;
  }
  for (int i = 1; i < argc;) {
    Range* r = FindField(set, argv[i]);
    if (!r) {
      SimCmd_AppendResult(interp, "%s: unknown field '%s'", argv[0], argv[i]);
      return 1;
    }
    unsigned show = 0;
    // Options are consumed until a word is not one, and that word is taken as the next field name.
    // In "a value range b", field a gets show 3 and b is looked up next.
    for (++i; i < argc && FieldOption(argv[i], &show); ++i) {}
    AppendNamed(interp, set, r, show);
  }
  return 0;
}

int TCL_Set(SimCmdSelection*, void* field_set, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* set = static_cast<FieldSet*>(field_set);
  if (set->set_handler) return set->set_handler(set, interp, argc, argv);
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s <value>", argv[0]);
    return 1;
  }
  // Pairs are applied one at a time, so when a later pair fails, the earlier ones stay written.
  for (int i = 1; i < argc; i += 2) {
    Range* r = FindField(set, argv[i]);
    if (!r) {
      SimCmd_AppendResult(interp, "%s: unknown field '%s'", argv[0], argv[i]);
      return 1;
    }
    if (i + 1 >= argc) {
      SimCmd_AppendResult(interp, "%s %s: expecting value", argv[0], argv[i]);
      return 1;
    }
    char* end = nullptr;
    // Cleared so that ERANGE below can only come from this strtoull call.
    errno = 0;
    unsigned long long v = strtoull(argv[i + 1], &end, 0);
    if (*end != '\0' || errno == ERANGE) {
      SimCmd_AppendResult(interp, "%s %s: Error reading value got 0x%016llX from '%s'\n", argv[0], argv[i], v,
                          argv[i + 1]);
      return 1;
    }
    Field_Put(set, r, v);
  }
  return 0;
}
