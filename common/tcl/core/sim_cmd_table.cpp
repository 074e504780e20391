// Command tables: building, ordered insert, lookup, hide reasons, deletion.
#include "common/tcl/core/sim_cmd_table.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "common/tcl/core/cmd_internal.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

// Every reason starts hidden.
uint32_t SimCmd_HiddenMask = 0xFFFFFFFFu;

namespace {

// Indexed by hide reason.
const char* const kHideReasonNames[5] = {
    "REVEALED", "DEPRECATED", "EXPERIMENTAL", "GUI_ONLY", "PRIVATE",
};

// Tables that exist now. Deletion follows a link only into a live table, so a
// table shared by several entries (or several roots) is freed exactly once
// and no freed record is ever read.
std::unordered_set<SimCmdTable*>& live_tables() {
  static std::unordered_set<SimCmdTable*> tables;
  return tables;
}

uint32_t hide_mask_of(uint32_t reason) {
  if (reason == 0 || reason > 4) return 0;
  return 1u << (reason - 1);
}

// An entry and the copy of its word share one block (freed as one).
SimCmdTableEntry* new_entry(const char* name, uint32_t hide_reason, const char* usage) {
  const size_t length = name ? std::strlen(name) + 1 : 0;
  auto* e = static_cast<SimCmdTableEntry*>(
      Tracked_Calloc(sizeof(SimCmdTableEntry) + length, 1, "SimCmdTableEntry", __FILE__, __LINE__));
  if (name) {
    e->name = reinterpret_cast<char*>(e + 1);
    std::memcpy(e->name, name, length);
  }
  e->hide_mask = hide_mask_of(hide_reason);
  e->usage = usage;
  return e;
}

SimCmdTableEntry* new_command(const char* name, void* handler, bool takes_extra, void* extra, int expected_argc,
                              uint32_t hide_reason, const char* usage) {
  SimCmdTableEntry* e = new_entry(name, hide_reason, usage);
  e->handler = handler;
  e->takes_extra = takes_extra ? 1 : 0;
  e->extra = extra;
  e->expected_argc = expected_argc;
  return e;
}

void add_command(SimCmdTable* table, const char* name, void* handler, bool takes_extra, void* extra,
                 int expected_argc, uint32_t hide_reason, const char* usage) {
  Add_SimCmdTableEntry(table, new_command(name, handler, takes_extra, extra, expected_argc, hide_reason, usage));
}

// A sub-table entry; the builder (if any) makes the table it leads to.
SimCmdTableEntry* new_sub_table(const char* name, SimCmdHandler handler, SimCmdTableBuilder builder,
                                uint32_t hide_reason, const char* usage) {
  SimCmdTableEntry* e = new_entry(name, hide_reason, usage);
  e->is_sub_table = 1;
  e->expected_argc = -1;
  e->handler = reinterpret_cast<void*>(handler);
  e->sub_table = builder ? builder(e->name) : nullptr;
  return e;
}

void delete_table(SimCmdTable* table, std::unordered_set<SimCmdTable*>& live) {
  table->visited = 1;
  live.erase(table);
  std::vector<SimCmdTableEntry*> collected;
  SimCmdTableEntry* e = table->entries;
  table->entries = nullptr;
  while (e) {
    SimCmdTableEntry* next = e->next;
    e->next = nullptr;
    if (!e->mark) {
      e->mark = 1;
      collected.push_back(e);
    }
    if (e->is_sub_table || e->sub_table) {
      SimCmdTable* sub = e->sub_table;
      e->is_sub_table = 0;
      e->sub_table = nullptr;
      if (sub && live.count(sub)) delete_table(sub, live);
    }
    e = next;
  }
  for (SimCmdTableEntry* c : collected) Tracked_Free(c, __FILE__, __LINE__);
  Tracked_Free(table->name, __FILE__, __LINE__);
  Tracked_Free(table, __FILE__, __LINE__);
}

}  // namespace

SimCmdTable* Init_SimCmdTable(const char* name) {
  if (SimCmd_DebugOn(DEBUG_COMMAND_TABLES))
    DEBUG_MESSAGE("COMMAND_TABLES", nullptr, nullptr, "Init_SimCmdTable(%s)", name ? name : "");
  auto* t = static_cast<SimCmdTable*>(
      Tracked_Calloc(sizeof(SimCmdTable), sizeof(SimCmdTable), "SimCmdTable", __FILE__, __LINE__));
  t->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  live_tables().insert(t);
  return t;
}

namespace {

// A first letter folded as strcasecmp folds it, A-Z by hand; -1 for a byte
// above 0x7F, whose folding is the locale's and is left to strcasecmp.
int Folded_First(const char* name) {
  const unsigned char c = static_cast<unsigned char>(name[0]);
  if (c >= 0x80) return -1;
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// strcasecmp(a, b) < 0, its first letters compared first.
bool Sorts_Before(const char* a, const char* b) {
  const int x = Folded_First(a);
  const int y = Folded_First(b);
  if (x != y && x >= 0 && y >= 0) return x < y;
  return strcasecmp(a, b) < 0;
}

}  // namespace

void Add_SimCmdTableEntry(SimCmdTable* table, SimCmdTableEntry* entry) {
  if (SimCmd_DebugOn(DEBUG_COMMAND_TABLES))
    DEBUG_MESSAGE("COMMAND_TABLES", nullptr, nullptr, "Add_SimCmdTableEntry: table is %s; command is %s",
                  table->name, entry->name);
  SimCmdTableEntry* prev = nullptr;
  SimCmdTableEntry* cur = table->entries;
  while (cur) {
    bool new_is_cmd = !entry->is_sub_table;
    bool cur_is_cmd = !cur->is_sub_table;
    if (new_is_cmd && !cur_is_cmd) break;
    if (new_is_cmd == cur_is_cmd && Sorts_Before(entry->name, cur->name)) break;
    prev = cur;
    cur = cur->next;
  }
  entry->next = cur;
  if (prev)
    prev->next = entry;
  else
    table->entries = entry;
}

SimCmdTableEntry* SimCmdTableLookup(SimCmdTable* table, const char* word) {
  if (!table || !word) return nullptr;
  // Names that differ in their first letter are passed over without the
  // full compare (strcasecmp's own folding of that letter).
  const int first = Folded_First(word);
  for (SimCmdTableEntry* e = table->entries; e; e = e->next) {
    if (!e->name) continue;
    const int own = Folded_First(e->name);
    if ((own == first || own < 0 || first < 0) && strcasecmp(e->name, word) == 0) {
      if (SimCmd_DebugOn(DEBUG_COMMAND_TABLES))
        DEBUG_MESSAGE("COMMAND_TABLES", nullptr, nullptr, "Search %s for %s: Found!", table->name, word);
      return e;
    }
  }
  return nullptr;
}

void Add_SimCmdTableCmd(SimCmdTable* table, const char* name, SimCmdHandler handler,
                        const char* /*handler_name*/, int expected_argc, uint32_t hide_reason,
                        const char* usage) {
  if (SimCmdTableLookup(table, name))
    WARNING(2, "2: duplicate command entry %s in command table %s", name, table->name);
  add_command(table, name, reinterpret_cast<void*>(handler), false, nullptr, expected_argc, hide_reason,
              usage);
}

void Add_SimCmdTableCmdArg(SimCmdTable* table, const char* name, SimCmdArgHandler handler,
                           const char* /*handler_name*/, void* extra, int expected_argc,
                           uint32_t hide_reason, const char* usage) {
  if (SimCmdTableLookup(table, name))
    WARNING(2, "1: duplicate command entry %s in command table %s", name, table->name);
  add_command(table, name, reinterpret_cast<void*>(handler), true, extra, expected_argc, hide_reason, usage);
}

void Add_SimCmdTableSubTable(SimCmdTable* table, const char* name, SimCmdHandler handler,
                             const char* /*handler_name*/, SimCmdTableBuilder builder,
                             uint32_t hide_reason, const char* usage) {
  if (SimCmdTableLookup(table, name)) {
    WARNING(2, "1: duplicate table entry %s in command table %s", name, table->name);
    return;
  }
  Add_SimCmdTableEntry(table, new_sub_table(name, handler, builder, hide_reason, usage));
}

void Add_SimCmdTableExistingSubTable(SimCmdTable* table, const char* name, SimCmdTable* sub_table,
                                     uint32_t hide_reason, const char* usage) {
  if (SimCmdTableLookup(table, name)) {
    WARNING(2, "2: duplicate table entry %s in command table %s", name, table->name);
    return;
  }
  SimCmdTableEntry* e = new_entry(name, hide_reason, usage);
  e->is_sub_table = 1;
  e->expected_argc = -1;
  e->sub_table = sub_table;
  Add_SimCmdTableEntry(table, e);
}

namespace {

bool Is_Ascii(const char* name) {
  for (; *name; ++name)
    if (static_cast<unsigned char>(*name) >= 0x80) return false;
  return true;
}

// Table order: commands before sub-tables, each kind by name ignoring case.
bool Entry_Before(const SimCmdTableEntry* a, const SimCmdTableEntry* b) {
  if (!a->is_sub_table != !b->is_sub_table) return !a->is_sub_table;
  return Sorts_Before(a->name, b->name);
}

// Whether the rows can go in with one sort and one merge: every name is
// plain ASCII (so the order is strict and weak and names equal ignoring case
// sort together), the table is in the insert's order, and the trace of each
// insert is not asked for.
bool Fits_One_Pass(const SimCmdTable* table, const SimCmdRow* rows, size_t count) {
  if (SimCmd_DebugOn(DEBUG_COMMAND_TABLES)) return false;
  for (size_t i = 0; i < count; ++i)
    if (!rows[i].word || !Is_Ascii(rows[i].word)) return false;
  const SimCmdTableEntry* previous = nullptr;
  for (const SimCmdTableEntry* e = table->entries; e; e = e->next) {
    if (!e->name || !Is_Ascii(e->name)) return false;
    if (previous && Entry_Before(e, previous)) return false;
    previous = e;
  }
  return true;
}

void Add_Rows_One_By_One(SimCmdTable* table, const SimCmdRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const SimCmdRow& r = rows[i];
    if (r.sub_table)
      Add_SimCmdTableSubTable(table, r.word, r.handler, r.handler_name, r.builder, r.hide_reason, r.usage);
    else
      Add_SimCmdTableCmd(table, r.word, r.handler, r.handler_name, r.expected_argc, r.hide_reason, r.usage);
  }
}

}  // namespace

// The same table, warnings and builder calls (in row order) as adding the
// rows one by one, without a walk of the list per row. The table's names and
// the rows' are sorted once, stably, the table's first: a row is a duplicate
// when a name before it in its run of equal names exists, and reading the
// sorted names once for the commands and once for the sub-tables gives the
// insert's order (each new entry after the equal ones already there).
void SimCmd_AddRows(SimCmdTable* table, const SimCmdRow* rows, size_t count) {
  if (count < 2 || !Fits_One_Pass(table, rows, count)) {
    Add_Rows_One_By_One(table, rows, count);
    return;
  }
  struct Name {
    const char* text;
    size_t row;               // index of the row, or count for an entry of the table
    SimCmdTableEntry* entry;  // the entry, once made; null for a refused row
  };
  std::vector<Name> all;
  all.reserve(count);
  for (SimCmdTableEntry* e = table->entries; e; e = e->next) all.push_back({e->name, count, e});
  for (size_t i = 0; i < count; ++i) all.push_back({rows[i].word, i, nullptr});
  std::stable_sort(all.begin(), all.end(),
                   [](const Name& a, const Name& b) { return Sorts_Before(a.text, b.text); });
  std::vector<char> duplicate(count, 0);
  for (size_t i = 1; i < all.size(); ++i)
    if (all[i].row < count && !Sorts_Before(all[i - 1].text, all[i].text)) duplicate[all[i].row] = 1;

  // The entries are made and linked first, and the warnings and builder
  // calls follow in row order: a builder then finds this table whole, and
  // anything it adds goes in by the ordinary insert.
  std::vector<SimCmdTableEntry*> made(count, nullptr);
  for (size_t i = 0; i < count; ++i) {
    const SimCmdRow& r = rows[i];
    if (r.sub_table) {
      if (!duplicate[i]) made[i] = new_sub_table(r.word, r.handler, nullptr, r.hide_reason, r.usage);
    } else {
      made[i] = new_command(r.word, reinterpret_cast<void*>(r.handler), false, nullptr, r.expected_argc,
                            r.hide_reason, r.usage);
    }
  }
  for (Name& n : all)
    if (n.row < count) n.entry = made[n.row];
  SimCmdTableEntry** link = &table->entries;
  for (uint32_t sub = 0; sub < 2; ++sub)
    for (const Name& n : all)
      if (n.entry && (n.entry->is_sub_table != 0) == (sub != 0)) {
        *link = n.entry;
        link = &n.entry->next;
      }
  *link = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const SimCmdRow& r = rows[i];
    if (r.sub_table) {
      if (duplicate[i])
        WARNING(2, "1: duplicate table entry %s in command table %s", r.word, table->name);
      else if (r.builder)
        made[i]->sub_table = r.builder(made[i]->name);
    } else if (duplicate[i]) {
      WARNING(2, "2: duplicate command entry %s in command table %s", r.word, table->name);
    }
  }
}

void Replace_SimCmdTableCmd(SimCmdTable* table, const char* name, SimCmdArgHandler handler,
                            const char* handler_name, void* extra, int expected_argc,
                            uint32_t hide_reason, const char* usage) {
  SimCmdTableEntry* e = SimCmdTableLookup(table, name);
  if (!e) {
    Add_SimCmdTableCmdArg(table, name, handler, handler_name, extra, expected_argc, hide_reason, usage);
    return;
  }
  e->handler = reinterpret_cast<void*>(handler);
  e->takes_extra = 1;
  e->extra = extra;
  e->expected_argc = expected_argc;
  e->hide_mask = hide_mask_of(hide_reason);
  e->usage = usage;
  e->is_sub_table = 0;
  e->sub_table = nullptr;
  e->mark = 0;
}

SimCmdTable* SimCmdTable_GetSubTable(SimCmdTable* table, const char* word) {
  SimCmdTableEntry* e = SimCmdTableLookup(table, word);
  if (!e) INTERNAL_ERROR(__FILE__, __LINE__, "No sub-table %s found in command table %s", word, table->name);
  if (!e->sub_table) e->sub_table = Init_SimCmdTable(word);
  return e->sub_table;
}

void SimCmdTable_ClearMarks(SimCmdTable* table) {
  if (!table) return;
  // Marks are only ever set along paths of marked tables, so stopping at an
  // unmarked table clears every mark and keeps cycles from looping.
  table->visited = 0;
  for (SimCmdTableEntry* e = table->entries; e; e = e->next) {
    e->mark = 0;
    if (e->is_sub_table && e->sub_table && e->sub_table->visited) SimCmdTable_ClearMarks(e->sub_table);
  }
}

void SimCmdTable_Delete(SimCmdTable* table) {
  if (!table) return;
  auto& live = live_tables();
  if (!live.count(table)) return;
  delete_table(table, live);
}

int ListHideReasons(SimCmdSelection* /*sel*/, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    if (SimCmd_HiddenMask == 0xFFFFFFFFu) {
      SimCmd_AppendResult(interp, "none");
    } else if (SimCmd_HiddenMask == 0) {
      SimCmd_AppendResult(interp, "all");
    } else {
      char buf[1024];
      size_t len = 0;
      buf[0] = '\0';
      for (uint32_t reason = 1; reason <= 4; ++reason) {
        if (SimCmd_HiddenMask & hide_mask_of(reason)) continue;
        const char* name = kHideReasonNames[reason];
        size_t need = strlen(name) + (len ? 1 : 0);
        if (len + need + 1 > sizeof(buf)) {
          WARNING(2, "ListHideReasons: Truncated '%s' from list (insufficient buffer space)", name);
          continue;
        }
        if (len) buf[len++] = ' ';
        memcpy(buf + len, name, strlen(name) + 1);
        len += strlen(name);
      }
      SimCmd_AppendResult(interp, "%s", buf);
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (strcasecmp(word, "all") == 0) {
      SimCmd_HiddenMask = 0;
      continue;
    }
    if (strcasecmp(word, "none") == 0) {
      SimCmd_HiddenMask = 0xFFFFFFFFu;
      continue;
    }
    bool known = false;
    for (uint32_t reason = 0; reason <= 4; ++reason) {
      if (strcasecmp(word, kHideReasonNames[reason]) == 0) {
        SimCmd_HiddenMask &= ~hide_mask_of(reason);
        known = true;
        break;
      }
    }
    if (!known) {
      SimCmd_AppendResult(interp, "%s: unknown hide reason '%s'", argv[0], word);
      return 1;
    }
  }
  return 0;
}
