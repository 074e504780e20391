// Command tables: building, ordered insert, lookup, hide reasons, deletion.
#include "common/tcl/core/sim_cmd_table.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/tcl/core/cmd_internal.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

// Every reason starts hidden.
uint32_t SimCmd_HiddenMask = 0xFFFFFFFFu;

// Tables, their entries and their words are carved from chunks that every
// table shares: records from a chunk's front, words from its back. A table
// holds a claim on each chunk it has carved from, and a chunk is freed when
// its last claim goes (with the last of its tables).
struct SimCmdChunk {
  uint32_t claims;
  char* front;  // where the next record goes
  char* back;   // the next word ends here
};

// A table's claim on the chunk that holds this record. An entry that a
// caller made and handed to Add_SimCmdTableEntry is held by a claim of its
// own and freed with it.
struct SimCmdTableStore {
  SimCmdTableStore* next;
  SimCmdChunk* chunk;
  SimCmdTableEntry* adopted;  // or null
};

namespace {

static_assert(sizeof(SimCmdChunk) % alignof(SimCmdTableEntry) == 0 &&
                  sizeof(SimCmdTableStore) % alignof(SimCmdTableEntry) == 0 &&
                  sizeof(SimCmdTable) % alignof(SimCmdTableEntry) == 0 &&
                  sizeof(SimCmdTableEntry) % alignof(SimCmdTableStore) == 0 &&
                  alignof(SimCmdTable) == alignof(SimCmdTableEntry) &&
                  alignof(SimCmdTableStore) == alignof(SimCmdTableEntry),
              "the records of a chunk follow each other without padding");

// Indexed by hide reason.
const char* const kHideReasonNames[5] = {
    "REVEALED", "DEPRECATED", "EXPERIMENTAL", "GUI_ONLY", "PRIVATE",
};

// The tables that exist now: an open-addressed set of their addresses.
class TableSet {
 public:
  bool contains(const SimCmdTable* t) const {
    if (slots_.empty()) return false;
    for (size_t i = home(t);; i = (i + 1) & mask()) {
      if (slots_[i] == t) return true;
      if (!slots_[i]) return false;
    }
  }
  void insert(SimCmdTable* t) {
    if (4 * (used_ + 1) > 3 * slots_.size()) grow();
    size_t i = home(t);
    while (slots_[i] && slots_[i] != t) i = (i + 1) & mask();
    if (!slots_[i]) ++used_;
    slots_[i] = t;
  }
  void erase(const SimCmdTable* t) {
    if (slots_.empty()) return;
    size_t i = home(t);
    while (slots_[i] != t) {
      if (!slots_[i]) return;
      i = (i + 1) & mask();
    }
    // Later members of the run that could sit in the hole move into it.
    for (size_t j = (i + 1) & mask(); slots_[j]; j = (j + 1) & mask()) {
      const size_t h = home(slots_[j]);
      const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = nullptr;
    --used_;
  }

 private:
  size_t mask() const { return slots_.size() - 1; }
  size_t home(const SimCmdTable* t) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(t) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void grow() {
    std::vector<SimCmdTable*> old;
    old.swap(slots_);
    const size_t size = old.empty() ? 64 : 2 * old.size();
    slots_.assign(size, nullptr);
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(size));
    for (SimCmdTable* t : old) {
      if (!t) continue;
      size_t i = home(t);
      while (slots_[i]) i = (i + 1) & mask();
      slots_[i] = t;
    }
  }

  std::vector<SimCmdTable*> slots_;  // a power of two of them, or none
  size_t used_ = 0;
  unsigned shift_ = 64;
};

// Tables that exist now. Deletion follows a link only into a live table, so a
// table shared by several entries (or several roots) is freed exactly once
// and no freed record is ever read.
TableSet& live_tables() {
  static TableSet tables;
  return tables;
}

uint32_t hide_mask_of(uint32_t reason) {
  if (reason == 0 || reason > 4) return 0;
  return 1u << (reason - 1);
}

// Folding as strcasecmp folds plain ASCII: A-Z to a-z, every other byte as
// it is.
inline unsigned Fold(unsigned c) { return c - 'A' < 26u ? c + ('a' - 'A') : c; }

// strcasecmp(a, b), compared here: equal bytes are equal folded whatever
// the locale, and letters of plain ASCII fold by hand; two different bytes
// one of which is above 0x7F leave the answer to strcasecmp, whose folding
// of such bytes is the locale's.
inline int Compare_Names(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    const unsigned cx = *x;
    const unsigned cy = *y;
    if (cx == cy) {
      if (cx == 0) return 0;
      continue;
    }
    if ((cx | cy) >= 0x80) return strcasecmp(a, b);
    const unsigned fx = Fold(cx);
    const unsigned fy = Fold(cy);
    if (fx != fy) return fx < fy ? -1 : 1;
  }
}

// strcasecmp(a, b) < 0.
inline bool Sorts_Before(const char* a, const char* b) { return Compare_Names(a, b) < 0; }

// Bytes a word takes in the storage (its terminator included); 0 for none.
size_t Word_Bytes(const char* name) { return name ? std::strlen(name) + 1 : 0; }

// Bytes of a chunk for records and words: with the chunk's header and
// malloc's own word, eight whole pages.
constexpr size_t kChunkRoom = 8 * 4096 - 16 - sizeof(SimCmdChunk);

SimCmdChunk* g_chunk = nullptr;  // the chunk carved from now, or null

SimCmdChunk* new_chunk(size_t room) {
  auto* c = new (Tracked_Malloc(sizeof(SimCmdChunk) + room, 1, "SimCmdChunk", __FILE__, __LINE__)) SimCmdChunk;
  c->claims = 0;
  c->front = reinterpret_cast<char*>(c + 1);
  c->back = c->front + room;
  return c;
}

void claim(SimCmdTable* table, SimCmdChunk* c, SimCmdTableEntry* adopted) {
  auto* s = new (c->front) SimCmdTableStore;
  c->front += sizeof(SimCmdTableStore);
  s->next = table->store;
  s->chunk = c;
  s->adopted = adopted;
  table->store = s;
  ++c->claims;
}

// A chunk with room for `records` bytes of records and `words` bytes of
// words, claimed by the table when one is given (its newest claim tells
// whether it holds one on that chunk already). Without a table the caller
// claims, and counts the claim's record in `records`. A request larger than
// a chunk gets a chunk of its own and leaves the current one current.
SimCmdChunk* reserve(SimCmdTable* table, size_t records, size_t words) {
  auto claimed = [table](const SimCmdChunk* c) { return table && table->store && table->store->chunk == c; };
  const size_t new_claim = table ? sizeof(SimCmdTableStore) : 0;
  SimCmdChunk* c = g_chunk;
  if (!c || static_cast<size_t>(c->back - c->front) < records + words + (claimed(c) ? 0 : new_claim)) {
    const size_t need = records + words + new_claim;
    if (need > kChunkRoom) {
      c = new_chunk(need);
    } else {
      c = new_chunk(kChunkRoom);
      g_chunk = c;
    }
  }
  if (table && !claimed(c)) claim(table, c, nullptr);
  return c;
}

// Gives up the claims (newest first); a chunk that loses its last claim is
// freed, whatever of the claims' records it held with it.
void release(SimCmdTableStore* s) {
  while (s) {
    SimCmdTableStore* next = s->next;
    SimCmdChunk* c = s->chunk;
    if (s->adopted) Tracked_Free(s->adopted, __FILE__, __LINE__);
    if (--c->claims == 0) {
      if (c == g_chunk) g_chunk = nullptr;
      Tracked_Free(c, __FILE__, __LINE__);
    }
    s = next;
  }
}

// A new entry, every field set, carved from a reserved chunk with its word.
SimCmdTableEntry* carve_entry(SimCmdChunk* c, const char* name, size_t name_bytes, uint32_t hide_reason,
                              const char* usage) {
  auto* e = new (c->front) SimCmdTableEntry;
  c->front += sizeof(SimCmdTableEntry);
  e->next = nullptr;
  e->name = nullptr;
  if (name) {
    c->back -= name_bytes;
    e->name = c->back;
    std::memcpy(e->name, name, name_bytes);
  }
  e->handler = nullptr;
  e->usage = usage;
  e->sub_table = nullptr;
  e->extra = nullptr;
  e->expected_argc = 0;
  e->is_sub_table = 0;
  e->hide_mask = static_cast<uint8_t>(hide_mask_of(hide_reason));
  e->mark = 0;
  e->takes_extra = 0;
  return e;
}

SimCmdTableEntry* new_entry(SimCmdTable* table, const char* name, uint32_t hide_reason, const char* usage) {
  const size_t name_bytes = Word_Bytes(name);
  SimCmdChunk* c = reserve(table, sizeof(SimCmdTableEntry), name_bytes);
  return carve_entry(c, name, name_bytes, hide_reason, usage);
}

void set_command(SimCmdTableEntry* e, void* handler, bool takes_extra, void* extra, int expected_argc) {
  e->handler = handler;
  e->takes_extra = takes_extra ? 1 : 0;
  e->extra = extra;
  e->expected_argc = expected_argc;
}

void set_sub_table(SimCmdTableEntry* e, SimCmdHandler handler) {
  e->is_sub_table = 1;
  e->expected_argc = -1;
  e->handler = reinterpret_cast<void*>(handler);
}

// The ordered insert: commands before sub-tables, each kind by name ignoring
// case, a new entry after those equal to it.
void link_entry(SimCmdTable* table, SimCmdTableEntry* entry) {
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

void delete_table(SimCmdTable* table, TableSet& live) {
  table->visited = 1;
  live.erase(table);
  SimCmdTableEntry* e = table->entries;
  table->entries = nullptr;
  while (e) {
    SimCmdTableEntry* next = e->next;
    e->next = nullptr;
    e->mark = 1;
    if (e->is_sub_table || e->sub_table) {
      SimCmdTable* sub = e->sub_table;
      e->is_sub_table = 0;
      e->sub_table = nullptr;
      if (sub && live.contains(sub)) delete_table(sub, live);
    }
    e = next;
  }
  // The table's own record goes with its claims.
  release(table->store);
}

}  // namespace

SimCmdTable* Init_SimCmdTable(const char* name) {
  if (SimCmd_DebugOn(DEBUG_COMMAND_TABLES))
    DEBUG_MESSAGE("COMMAND_TABLES", nullptr, nullptr, "Init_SimCmdTable(%s)", name ? name : "");
  if (!name) name = "";
  const size_t name_bytes = std::strlen(name) + 1;
  SimCmdChunk* c = reserve(nullptr, sizeof(SimCmdTable) + sizeof(SimCmdTableStore), name_bytes);
  auto* t = new (c->front) SimCmdTable;
  c->front += sizeof(SimCmdTable);
  c->back -= name_bytes;
  t->name = c->back;
  std::memcpy(t->name, name, name_bytes);
  t->visited = 0;
  t->entries = nullptr;
  t->store = nullptr;
  claim(t, c, nullptr);
  live_tables().insert(t);
  return t;
}

// The table takes the entry (made by the caller with Tracked_Calloc) and
// frees it with itself.
void Add_SimCmdTableEntry(SimCmdTable* table, SimCmdTableEntry* entry) {
  claim(table, reserve(nullptr, sizeof(SimCmdTableStore), 0), entry);
  link_entry(table, entry);
}

SimCmdTableEntry* SimCmdTableLookup(SimCmdTable* table, const char* word) {
  if (!table || !word) return nullptr;
  // Names whose first letters differ (both plain ASCII) are passed over
  // without the full compare.
  const unsigned first = static_cast<unsigned char>(word[0]);
  const unsigned folded = Fold(first);
  for (SimCmdTableEntry* e = table->entries; e; e = e->next) {
    if (!e->name) continue;
    const unsigned own = static_cast<unsigned char>(e->name[0]);
    if (own != first && Fold(own) != folded && (own | first) < 0x80) continue;
    if (Compare_Names(e->name, word) == 0) {
      if (SimCmd_DebugOn(DEBUG_COMMAND_TABLES))
        DEBUG_MESSAGE("COMMAND_TABLES", nullptr, nullptr, "Search %s for %s: Found!", table->name, word);
      return e;
    }
  }
  return nullptr;
}

namespace {

// One walk that does the lookup and finds where the ordered insert puts a
// new command of that name: after `*place` (null: first). False when the walk
// cannot stand in for them: a trace is asked for, or a name is missing.
bool Find_Command_Place(SimCmdTable* table, const char* name, SimCmdTableEntry** place, bool* duplicate) {
  if (!name || SimCmd_DebugOn(DEBUG_COMMAND_TABLES)) return false;
  SimCmdTableEntry* prev = nullptr;
  SimCmdTableEntry* e = table->entries;
  bool found = false;
  // The commands at or before the name.
  for (; e && !e->is_sub_table; prev = e, e = e->next) {
    if (!e->name) return false;
    const int c = Compare_Names(name, e->name);
    if (c < 0) break;
    if (c == 0) found = true;
  }
  // The rest, for the lookup alone.
  for (; e && !found; e = e->next)
    if (e->name && Compare_Names(e->name, name) == 0) found = true;
  *place = prev;
  *duplicate = found;
  return true;
}

// Add_SimCmdTableCmd and Add_SimCmdTableCmdArg: a duplicate warns (in the
// form of the call) and is added all the same, after the entries equal to it.
void add_checked_command(SimCmdTable* table, const char* name, void* handler, bool takes_extra, void* extra,
                         int expected_argc, uint32_t hide_reason, const char* usage) {
  SimCmdTableEntry* place = nullptr;
  bool duplicate = false;
  const bool placed = Find_Command_Place(table, name, &place, &duplicate);
  if (!placed) duplicate = SimCmdTableLookup(table, name) != nullptr;
  if (duplicate) {
    if (takes_extra)
      WARNING(2, "1: duplicate command entry %s in command table %s", name, table->name);
    else
      WARNING(2, "2: duplicate command entry %s in command table %s", name, table->name);
  }
  SimCmdTableEntry* e = new_entry(table, name, hide_reason, usage);
  set_command(e, handler, takes_extra, extra, expected_argc);
  if (!placed) {
    link_entry(table, e);
    return;
  }
  SimCmdTableEntry** link = place ? &place->next : &table->entries;
  e->next = *link;
  *link = e;
}

}  // namespace

void Add_SimCmdTableCmd(SimCmdTable* table, const char* name, SimCmdHandler handler,
                        const char* /*handler_name*/, int expected_argc, uint32_t hide_reason,
                        const char* usage) {
  add_checked_command(table, name, reinterpret_cast<void*>(handler), false, nullptr, expected_argc, hide_reason,
                      usage);
}

void Add_SimCmdTableCmdArg(SimCmdTable* table, const char* name, SimCmdArgHandler handler,
                           const char* /*handler_name*/, void* extra, int expected_argc,
                           uint32_t hide_reason, const char* usage) {
  add_checked_command(table, name, reinterpret_cast<void*>(handler), true, extra, expected_argc, hide_reason,
                      usage);
}

void Add_SimCmdTableSubTable(SimCmdTable* table, const char* name, SimCmdHandler handler,
                             const char* /*handler_name*/, SimCmdTableBuilder builder,
                             uint32_t hide_reason, const char* usage) {
  if (SimCmdTableLookup(table, name)) {
    WARNING(2, "1: duplicate table entry %s in command table %s", name, table->name);
    return;
  }
  // The builder (if any) makes the table the word leads to, before the
  // entry is in the table.
  SimCmdTableEntry* e = new_entry(table, name, hide_reason, usage);
  set_sub_table(e, handler);
  e->sub_table = builder ? builder(e->name) : nullptr;
  link_entry(table, e);
}

void Add_SimCmdTableExistingSubTable(SimCmdTable* table, const char* name, SimCmdTable* sub_table,
                                     uint32_t hide_reason, const char* usage) {
  if (SimCmdTableLookup(table, name)) {
    WARNING(2, "2: duplicate table entry %s in command table %s", name, table->name);
    return;
  }
  SimCmdTableEntry* e = new_entry(table, name, hide_reason, usage);
  set_sub_table(e, nullptr);
  e->sub_table = sub_table;
  link_entry(table, e);
}

namespace {

// Whether every byte of the word is plain ASCII; its storage bytes on the way.
bool Ascii_Bytes(const char* name, size_t* bytes) {
  const size_t length = std::strlen(name);
  *bytes = length + 1;
  // The bytes OR-ed a few at a time (the last group overlapping the one
  // before it); any top bit set means a byte above 0x7F.
  if (length >= 8) {
    uint64_t seen = 0;
    uint64_t w;
    for (size_t i = 0; i + 8 <= length; i += 8) {
      std::memcpy(&w, name + i, 8);
      seen |= w;
    }
    std::memcpy(&w, name + length - 8, 8);
    return ((seen | w) & 0x8080808080808080ull) == 0;
  }
  if (length >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, name, 4);
    std::memcpy(&tail, name + length - 4, 4);
    return ((head | tail) & 0x80808080u) == 0;
  }
  unsigned seen = 0;
  for (size_t i = 0; i < length; ++i) seen |= static_cast<unsigned char>(name[i]);
  return seen < 0x80;
}

bool Is_Ascii(const char* name) {
  size_t bytes;
  return Ascii_Bytes(name, &bytes);
}

// Table order: commands before sub-tables, each kind by name ignoring case.
bool Entry_Before(const SimCmdTableEntry* a, const SimCmdTableEntry* b) {
  if (!a->is_sub_table != !b->is_sub_table) return !a->is_sub_table;
  return Sorts_Before(a->name, b->name);
}

// Whether the table can take rows in one pass: its names are plain ASCII
// and it is in the insert's order. Gives its first sub-table entry.
bool Table_In_Order(const SimCmdTable* table, SimCmdTableEntry** first_sub) {
  *first_sub = nullptr;
  const SimCmdTableEntry* previous = nullptr;
  for (SimCmdTableEntry* e = table->entries; e; e = e->next) {
    if (!e->name || !Is_Ascii(e->name)) return false;
    if (previous && Entry_Before(e, previous)) return false;
    if (e->is_sub_table && !*first_sub) *first_sub = e;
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

// What SimCmd_AddRows keeps of one row.
struct Row_State {
  SimCmdTableEntry* made;  // its entry, or null for a refused row
  uint32_t bytes;          // its word's storage bytes
  uint32_t duplicate;      // 1: a name equal to it came first
};

}  // namespace

// The same table, warnings and builder calls (in row order) as adding the
// rows one by one, without a walk of the list per row, when the names are
// plain ASCII (so the order is strict and weak and names equal ignoring case
// sort together), the table is in the insert's order and the trace of each
// insert is not asked for. The rows are put in order of name, stably (most
// come so already): a row is a duplicate when a row before it in that order
// or an entry of the table has its name, and the insert's order is the
// table's commands merged with the command rows, then its sub-tables with
// the sub-table rows that are not refused, the table's entry first among
// equal names.
void SimCmd_AddRows(SimCmdTable* table, const SimCmdRow* rows, size_t count) {
  SimCmdTableEntry* first_sub = nullptr;
  if (count < 2 || SimCmd_DebugOn(DEBUG_COMMAND_TABLES) || !Table_In_Order(table, &first_sub)) {
    Add_Rows_One_By_One(table, rows, count);
    return;
  }
  constexpr size_t kLocal = 64;
  Row_State local_state[kLocal];
  uint32_t local_order[kLocal];
  std::vector<Row_State> heap_state;
  std::vector<uint32_t> heap_order;
  Row_State* state = local_state;
  uint32_t* order = local_order;
  if (count > kLocal) {
    heap_state.resize(count);
    heap_order.resize(count);
    state = heap_state.data();
    order = heap_order.data();
  }
  bool in_order = true;
  for (size_t i = 0; i < count; ++i) {
    size_t bytes;
    if (!rows[i].word || !Ascii_Bytes(rows[i].word, &bytes) || bytes > UINT32_MAX) {
      Add_Rows_One_By_One(table, rows, count);
      return;
    }
    state[i] = {nullptr, static_cast<uint32_t>(bytes), 0};
    order[i] = static_cast<uint32_t>(i);
    if (i && in_order && Sorts_Before(rows[i].word, rows[i - 1].word)) in_order = false;
  }
  // A stable insertion sort: each row goes after the rows whose names are
  // not greater.
  if (!in_order) {
    for (size_t k = 1; k < count; ++k) {
      const uint32_t row = order[k];
      const char* word = rows[row].word;
      const uint32_t* at = std::upper_bound(order, order + k, row, [rows, word](uint32_t, uint32_t other) {
        return Sorts_Before(word, rows[other].word);
      });
      const size_t to = static_cast<size_t>(at - order);
      std::memmove(order + to + 1, order + to, (k - to) * sizeof(uint32_t));
      order[to] = row;
    }
  }

  // Duplicates, with a cursor through the table's commands and one through
  // its sub-tables.
  const SimCmdTableEntry* cmd = table->entries;
  const SimCmdTableEntry* sub = first_sub;
  size_t record_bytes = 0;
  size_t word_bytes = 0;
  for (size_t k = 0; k < count; ++k) {
    const uint32_t row = order[k];
    const char* word = rows[row].word;
    bool duplicate = k > 0 && Compare_Names(rows[order[k - 1]].word, word) == 0;
    int c = 1;
    while (cmd != first_sub && (c = Compare_Names(cmd->name, word)) < 0) cmd = cmd->next;
    if (cmd != first_sub && c == 0) duplicate = true;
    c = 1;
    while (sub && (c = Compare_Names(sub->name, word)) < 0) sub = sub->next;
    if (sub && c == 0) duplicate = true;
    state[row].duplicate = duplicate ? 1 : 0;
    if (!rows[row].sub_table || !duplicate) {
      record_bytes += sizeof(SimCmdTableEntry);
      word_bytes += state[row].bytes;
    }
  }

  // The entries are made and linked first, and the warnings and builder
  // calls follow in row order: a builder then finds this table whole, and
  // anything it adds goes in by the ordinary insert.
  if (record_bytes) {
    SimCmdChunk* c = reserve(table, record_bytes, word_bytes);
    for (size_t i = 0; i < count; ++i) {
      const SimCmdRow& r = rows[i];
      if (r.sub_table && state[i].duplicate) continue;
      SimCmdTableEntry* e = carve_entry(c, r.word, state[i].bytes, r.hide_reason, r.usage);
      if (r.sub_table)
        set_sub_table(e, r.handler);
      else
        set_command(e, reinterpret_cast<void*>(r.handler), false, nullptr, r.expected_argc);
      state[i].made = e;
    }
  }
  SimCmdTableEntry** link = &table->entries;
  SimCmdTableEntry* old = table->entries;
  for (uint32_t kind = 0; kind < 2; ++kind) {
    SimCmdTableEntry* const end = kind == 0 ? first_sub : nullptr;
    for (size_t k = 0; k < count; ++k) {
      SimCmdTableEntry* e = state[order[k]].made;
      if (!e || e->is_sub_table != kind) continue;
      while (old != end && Compare_Names(old->name, e->name) <= 0) {
        *link = old;
        link = &old->next;
        old = old->next;
      }
      *link = e;
      link = &e->next;
    }
    while (old != end) {
      *link = old;
      link = &old->next;
      old = old->next;
    }
  }
  *link = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const SimCmdRow& r = rows[i];
    if (r.sub_table) {
      if (state[i].duplicate)
        WARNING(2, "1: duplicate table entry %s in command table %s", r.word, table->name);
      else if (r.builder)
        state[i].made->sub_table = r.builder(state[i].made->name);
    } else if (state[i].duplicate) {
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
  e->hide_mask = static_cast<uint8_t>(hide_mask_of(hide_reason));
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
  TableSet& live = live_tables();
  if (!live.contains(table)) return;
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
