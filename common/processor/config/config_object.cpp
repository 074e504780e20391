#include "common/processor/config/config_object.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <strings.h>

#include "common/processor/config/config_internal.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/time_domain.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/base_object.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "common/utils/text_writer.h"
#include "common/utils/tracked_alloc.h"

// Marks the registry row of that name deleted.
void ObjectList_DeleteByPointer(const char* name);

ConfigObject* ConfigObject_List = nullptr;
time_domain* ConfigObject_FrequencyBase = nullptr;

#define CTRACE(...) CONFIG_TRACE(DEBUG_CONFIG, "CONFIG", __VA_ARGS__)

// Case-insensitive order of keys and names; a null text sorts first and never
// equals anything.
static int Config_Compare(const char* a, const char* b) {
  if (!a || !b) return a ? 1 : -1;
  return strcasecmp(a, b);
}

static bool Config_Equal(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Where an entry's record and texts lie (ConfigEntry::storage). A record
// made by a definition is an allocation of its own that holds the key and
// the first value; a record made by a copy lies in the block of the copy's
// records, and its texts are those of the source when they live as long as
// the copy's hold on them (see ConfigTexts), else copies in the same block.
enum : uint8_t {
  ENTRY_OWN_RECORD = 1,    // the record is an allocation of its own
  ENTRY_OWN_VALUE = 2,     // the value is an allocation of its own
  ENTRY_SHARED_KEY = 4,    // the key lies in texts the object borrows
  ENTRY_SHARED_VALUE = 8,  // the value lies in texts the object borrows (or is constant)
};

static void Free_Value(ConfigEntry* e) {
  if (e->storage & ENTRY_OWN_VALUE) Tracked_Free(e->value, __FILE__, __LINE__);
}

// Frees what a list of entries owns: the values and records of their own.
static void Free_Entries(ConfigEntry* list) {
  for (ConfigEntry* e = list; e;) {
    ConfigEntry* next = e->next;
    Free_Value(e);
    if (e->storage & ENTRY_OWN_RECORD) Tracked_Free(e, __FILE__, __LINE__);
    e = next;
  }
}

namespace {

struct TrackedFree {
  void operator()(char* p) const { Tracked_Free(p, __FILE__, __LINE__); }
};

}  // namespace

// What the entries of an object point into besides their own allocations:
// the blocks of records its copies made, and the texts of the objects it
// copied that its entries point into. An immutable object's texts never
// change while it lives, so a copy of it points into them instead of
// copying them, and holds them: when the object is freed while a copy still
// holds them, its entries stay here (orphans) until the last holder goes.
struct ConfigTexts {
  std::vector<std::unique_ptr<char, TrackedFree>> blocks;
  std::vector<std::shared_ptr<ConfigTexts>> borrowed;
  ConfigEntry* orphans = nullptr;

  ConfigTexts() = default;
  ConfigTexts(const ConfigTexts&) = delete;
  ConfigTexts& operator=(const ConfigTexts&) = delete;
  // The orphans go first: their records may lie in the blocks.
  ~ConfigTexts() { Free_Entries(orphans); }
};

// The entries by key, case-insensitively, in an open-addressed table, so
// that a lookup costs one hash and about one compare however many keys an
// object holds. The table is built at the first lookup (a copy that nothing
// looks up never needs one). A new key goes into the table at once and into
// the ordered list only when something walks the list: the new keys wait, in
// any order, until Settle sorts them and merges them into the list in one
// pass (the defaults of an object are thousands of keys defined in no order,
// and the list is walked by few commands).
struct CaseLess {
  bool operator()(const char* a, const char* b) const { return strcasecmp(a, b) < 0; }
};

struct ConfigIndex {
  // A slot is the entry itself (null: free); the entry keeps its key's
  // hash, so that a slot is one pointer and the table half the size.
  std::vector<ConfigEntry*> slots;     // empty, or a power of two long, at most half used
  size_t used = 0;
  std::vector<ConfigEntry*> pending;  // in the table, not yet in the list
  std::shared_ptr<ConfigTexts> texts;  // made by the first copy into or out of the object
  // While there is no table, the records of the copy that filled the object
  // (its whole list, in order) are searched instead, at most a few times.
  ConfigEntry* run = nullptr;
  size_t run_size = 0;
  unsigned searches = 0;

  size_t Mask() const { return slots.size() - 1; }

  ConfigEntry* Find(const char* key, uint32_t hash) const {
    if (slots.empty()) return nullptr;
    for (size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      ConfigEntry* e = slots[i];
      if (!e) return nullptr;
      if (e->key_hash == hash && strcasecmp(e->key, key) == 0) return e;
    }
  }

  void Place(ConfigEntry* e) {
    size_t i = e->key_hash & Mask();
    while (slots[i]) i = (i + 1) & Mask();
    slots[i] = e;
  }

  void Reserve(size_t count) {
    size_t size = slots.empty() ? 64 : slots.size();
    while (size < 2 * count) size *= 2;
    if (size == slots.size()) return;
    std::vector<ConfigEntry*> old = std::move(slots);
    slots.assign(size, nullptr);
    for (ConfigEntry* e : old)
      if (e) Place(e);
  }

  void Insert(ConfigEntry* e) {
    Reserve(used + 1);
    Place(e);
    ++used;
  }

  // The table of the entries of the list (nothing waits while there is no
  // table: a new key is looked up first).
  void Build(ConfigEntry* list) {
    size_t count = 0;
    for (ConfigEntry* e = list; e; e = e->next) ++count;
    Reserve(count);
    for (ConfigEntry* e = list; e; e = e->next) Place(e);
    used += count;
  }

  // Linear probing's deletion: the entries after the freed slot in its run
  // move back to where their probe would reach them.
  void Erase(ConfigEntry* e) {
    if (slots.empty()) return;
    size_t i = e->key_hash & Mask();
    while (slots[i] && slots[i] != e) i = (i + 1) & Mask();
    if (!slots[i]) return;
    slots[i] = nullptr;
    --used;
    for (size_t j = (i + 1) & Mask(); slots[j]; j = (j + 1) & Mask()) {
      const size_t home = slots[j]->key_hash & Mask();
      // The entry at j may fill the hole at i when its home is not in (i, j].
      const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (stays) continue;
      slots[i] = slots[j];
      slots[j] = nullptr;
      i = j;
    }
  }

  ConfigTexts& Texts() {
    if (!texts) texts = std::make_shared<ConfigTexts>();
    return *texts;
  }
};

// The object's index record, made when first needed (no table yet).
static ConfigIndex* Store_Of(ConfigObject* object) {
  if (!object->index) object->index = new ConfigIndex;
  return object->index;
}

// The index with its table of every entry.
static ConfigIndex* Index_Of(ConfigObject* object) {
  ConfigIndex* index = Store_Of(object);
  if (index->slots.empty() && object->entries) {
    index->Build(object->entries);
    index->run = nullptr;
  }
  return index;
}

// Lookups an object without a table takes by searching the records of its
// copy before it builds one: most copies are looked up a few times or not
// at all, and the table costs a pass over every entry and its pages.
constexpr unsigned kSearchesBeforeTable = 32;

// Whether a lookup searches the records instead of the table. Without a
// table, the object's entries are the records of one copy, in its list's
// order (a new key or a deletion builds the table first), so a binary
// search finds the key the table would.
static bool Searches_Run(const ConfigIndex* index) {
  return index && index->slots.empty() && index->run && index->searches < kSearchesBeforeTable;
}

static ConfigEntry* Search_Run(ConfigIndex* index, const char* key) {
  ++index->searches;
  size_t low = 0;
  size_t high = index->run_size;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = strcasecmp(index->run[middle].key, key);
    if (order == 0) return &index->run[middle];
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return nullptr;
}

// Brings the waiting keys into the ordered list. They are sorted in the
// order strcasecmp gives: the bytes made lower case (tolower, as strcasecmp
// does), compared one by one as unsigned numbers up to the first that
// differs or ends a key. A key's first sixteen such bytes, as two numbers
// (zero after a shorter key's end), decide almost every comparison of the
// defaults' keys; keys that agree in them and go on are compared from there.
static void Settle(ConfigObject* object) {
  ConfigIndex* index = object->index;
  if (!index || index->pending.empty()) return;
  uint8_t fold[256];
  for (int c = 0; c < 256; ++c) fold[c] = static_cast<uint8_t>(tolower(c));
  struct Waiting {
    uint64_t head[2];
    ConfigEntry* entry;
  };
  std::vector<Waiting> waiting;
  waiting.reserve(index->pending.size());
  for (ConfigEntry* e : index->pending) {
    unsigned char bytes[16] = {};
    memcpy(bytes, e->key, strnlen(e->key, sizeof bytes));
    for (unsigned char& c : bytes) c = fold[c];
    Waiting w{{0, 0}, e};
    memcpy(w.head, bytes, sizeof bytes);
    if constexpr (std::endian::native == std::endian::little)
      for (uint64_t& h : w.head) h = __builtin_bswap64(h);  // the first byte counts most
    waiting.push_back(w);
  }
  std::sort(waiting.begin(), waiting.end(), [&fold](const Waiting& a, const Waiting& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    if ((a.head[1] & 0xFF) == 0) return false;  // both end within sixteen bytes: the same key
    const auto* x = reinterpret_cast<const unsigned char*>(a.entry->key) + 16;
    const auto* y = reinterpret_cast<const unsigned char*>(b.entry->key) + 16;
    while (*x && fold[*x] == fold[*y]) ++x, ++y;
    return fold[*x] < fold[*y];
  });
  ConfigEntry** link = &object->entries;
  for (const Waiting& w : waiting) {
    ConfigEntry* e = w.entry;
    while (*link && CaseLess{}((*link)->key, e->key)) link = &(*link)->next;
    e->next = *link;
    *link = e;
    link = &e->next;
  }
  index->pending.clear();
}

ConfigEntry* ConfigObject__Entries(ConfigObject* object) {
  if (!object) return nullptr;
  Settle(object);
  return object->entries;
}

static bool Config_Contains(const char* text, const char* part) {
  if (!text || !part) return false;
  return strcasestr(text, part) != nullptr;
}

// The stamps of the objects come from one counter, so that an object made
// where a freed one lay does not take its stamp.
static uint32_t g_next_stamp = 0;
static void Restamp(ConfigObject* object) { object->stamp = ++g_next_stamp; }

// ---------------------------------------------------------------------------
// Objects.

ConfigObject* ConfigObject__New(const char* name) {
  auto* object = static_cast<ConfigObject*>(
      Tracked_Calloc(sizeof(ConfigObject), sizeof(ConfigObject), "ConfigObject", __FILE__, __LINE__));
  if (!object) return nullptr;
  object->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  object->is_mutable = 1;
  Restamp(object);
  CTRACE("Create new config object: %s", Config_Text(name));
  return object;
}

ConfigObject* ConfigObject__Create(const char* name) {
  ConfigObject* object = ConfigObject__New(name);
  if (!object) return nullptr;
  ConfigObject** link = &ConfigObject_List;
  while (*link && Config_Compare((*link)->name, object->name) <= 0) link = &(*link)->next;
  object->next = *link;
  *link = object;
  ObjectList_Register(object->name, OBJECT_KIND_CONFIG, object);
  return object;
}

ConfigObject* ConfigObject__Find(const char* name) {
  for (ConfigObject* o = ConfigObject_List; o; o = o->next)
    if (Config_Equal(o->name, name)) return o;
  return nullptr;
}

int ConfigObject__Exists(const char* name) { return ConfigObject__Find(name) ? 1 : 0; }

void ConfigObject__Unlink(ConfigObject* object) {
  for (ConfigObject** link = &ConfigObject_List; *link; link = &(*link)->next) {
    if (*link == object) {
      *link = object->next;
      object->next = nullptr;
      return;
    }
  }
}

void ConfigObject__Free(ConfigObject* object) {
  if (!object) return;
  Settle(object);
  ConfigIndex* index = object->index;
  if (index && index->texts && index->texts.use_count() > 1)
    index->texts->orphans = object->entries;  // a copy still points into them
  else
    Free_Entries(object->entries);
  object->entries = nullptr;
  delete index;
  object->index = nullptr;
  ConfigObject__Unlink(object);
  ObjectList_DeleteByPointer(object->name);
  Tracked_Free(object->name, __FILE__, __LINE__);
  Tracked_Free(object, __FILE__, __LINE__);
}

void ConfigObject__Remove(ConfigObject* object) {
  if (!object) return;
  if (!object->is_mutable) {
    WARNING(1, "Attempt to remove immutable config object %s", object->name);
    return;
  }
  if (Sim_Globals.interp) Tcl_DeleteCommand(Sim_Globals.interp, object->name);
  ConfigObject__Free(object);
}

void ConfigObject__MakeImmutable(ConfigObject* object) {
  if (object) object->is_mutable = 0;
}

void ConfigObject__FreeAll() {
  while (ConfigObject_List) ConfigObject__Free(ConfigObject_List);
}

// ---------------------------------------------------------------------------
// Entries.

ConfigEntry* ConfigObject__FindEntry(ConfigObject* object, const char* key) {
  if (!object || !key) return nullptr;
  ConfigIndex* index = object->index;
  if (!index) return nullptr;  // no entry was ever made
  // An object with its table (most lookups) goes to it at once.
  if (!index->slots.empty()) return index->Find(key, Config_KeyHash(key));
  if (Searches_Run(index)) return Search_Run(index, key);
  return Index_Of(object)->Find(key, Config_KeyHash(key));
}

const char* ConfigObject__Query(ConfigObject* object, const char* key) {
  if (!object) return nullptr;
  ConfigEntry* e = ConfigObject__FindEntry(object, key);
  if (!e) {
    CTRACE("config object %s has no %s", object->name, Config_Text(key));
    return nullptr;
  }
  e->queried = 1;
  CTRACE("config object %s has (%s,%s)", object->name, e->key, Config_Text(e->value));
  return e->value;
}

// A new entry of the key (not yet in any object), listed: one allocation
// that holds the record, the key's copy and the first value's; a later
// value is an allocation of its own.
static ConfigEntry* New_Entry(const char* key, uint32_t hash, const char* value, const char* description) {
  const size_t key_size = strlen(key) + 1;
  const size_t value_size = strlen(value) + 1;
  auto* e = static_cast<ConfigEntry*>(Tracked_Malloc(sizeof(ConfigEntry) + key_size + value_size,
                                                     sizeof(ConfigEntry), "ConfigEntry", __FILE__, __LINE__));
  if (!e) return nullptr;
  e->next = nullptr;
  e->key = reinterpret_cast<char*>(e + 1);
  memcpy(e->key, key, key_size);
  e->value = e->key + key_size;
  memcpy(e->value, value, value_size);
  e->description = description;
  e->key_hash = hash;
  e->queried = 0;
  e->listed = 1;
  e->storage = ENTRY_OWN_RECORD;
  return e;
}

ConfigEntry* ConfigObject__SetValue(ConfigObject* object, const char* key, const char* value,
                                    const char* description, int create) {
  if (!object) return nullptr;
  if (!object->is_mutable) {
    WARNING(1, "1: Attempt to modify immutable config object %s", object->name);
    return nullptr;
  }
  if (!key) return nullptr;
  if (!value) value = "";
  CTRACE("Add config value (%s,%s) to %s", key, value, object->name);
  const bool searched = Searches_Run(object->index);
  uint32_t hash = 0;
  ConfigEntry* found = nullptr;
  if (searched) {
    found = Search_Run(object->index, key);
  } else {
    hash = Config_KeyHash(key);
    found = Index_Of(object)->Find(key, hash);
  }
  if (ConfigEntry* e = found) {
    char* copy = Tracked_Strdup(value, __FILE__, __LINE__);
    if (!copy) return nullptr;  // the old value stays
    Free_Value(e);
    e->value = copy;
    Restamp(object);
    e->storage = static_cast<uint8_t>((e->storage & ~ENTRY_SHARED_VALUE) | ENTRY_OWN_VALUE);
    e->listed = 1;
    return e;
  }
  if (!create) {
    WARNING(1, "Attempt to update an unknown value %s in object %s", key, object->name);
    return nullptr;
  }
  if (searched) hash = Config_KeyHash(key);
  ConfigEntry* e = New_Entry(key, hash, value, description);
  if (!e) return nullptr;
  ConfigIndex* index = Index_Of(object);
  index->Insert(e);
  index->pending.push_back(e);
  Restamp(object);
  return e;
}

ConfigEntry* ConfigObject__Define(ConfigObject* object, const char* prefix, const char* key,
                                  const char* value, const char* description) {
  if (!value) return nullptr;
  char buffer[CONFIG_KEY_BUFFER];
  return ConfigObject__SetValue(object, Config_ComposeKey(buffer, prefix, key), value, description, 1);
}

ConfigEntry* ConfigObject__DefineDefault(ConfigObject* object, const char* prefix, const char* key,
                                         const char* value, const char* description) {
  ConfigEntry* e = ConfigObject__Define(object, prefix, key, value, description);
  if (e) e->listed = 0;
  return e;
}

ConfigEntry* ConfigObject__DefineListed(ConfigObject* object, const char* prefix, const char* key,
                                        const char* value, const char* description) {
  ConfigEntry* e = ConfigObject__Define(object, prefix, key, value, description);
  if (e) e->listed = 1;
  return e;
}

ConfigEntry* ConfigObject__FindUnder(ConfigObject* object, const char* path) {
  if (!object || !path) return nullptr;
  Settle(object);
  size_t path_len = strlen(path);
  for (ConfigEntry* e = object->entries; e; e = e->next) {
    if (!e->key) continue;
    // A key without "/" lies under no path: it agrees only when equal.
    const char* slash = strrchr(e->key, '/');
    size_t n = slash ? static_cast<size_t>(slash - e->key) : strlen(e->key);
    if (n < path_len) n = path_len;
    if (strncasecmp(e->key, path, n) == 0) return e;
    if (strcasecmp(e->key, path) > 0) return nullptr;
  }
  return nullptr;
}

int ConfigObject__LookupsTraced() { return DebugFlag_IsOn(DEBUG_CONFIG); }

int ConfigObject__NoKeyStarting(ConfigObject* object, const char* start) {
  if (!object || !start) return 0;
  const size_t n = strlen(start);
  // The list is sorted ignoring case: the keys that begin with the text
  // follow one another, and a key past them ends the walk. Most keys differ
  // in their first letter and are passed over without the comparison.
  const int first = tolower(static_cast<unsigned char>(start[0]));
  for (ConfigEntry* e = object->entries; e; e = e->next) {
    if (!e->key) continue;
    const int letter = tolower(static_cast<unsigned char>(e->key[0]));
    if (letter < first) continue;
    if (letter > first) break;
    const int order = strncasecmp(e->key, start, n);
    if (order == 0) return 0;
    if (order > 0) break;
  }
  // The keys not yet in the list, in no order.
  if (object->index)
    for (const ConfigEntry* e : object->index->pending)
      if (strncasecmp(e->key, start, n) == 0) return 0;
  return 1;
}

ConfigEntry* ConfigObject__DefineHex(ConfigObject* object, const char* prefix, const char* key,
                                     uint64_t value) {
  char buffer[CONFIG_KEY_BUFFER];
  char text[32];
  snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
  return ConfigObject__SetValue(object, Config_ComposeKey(buffer, prefix, key), text, nullptr, 0);
}

ConfigEntry* ConfigObject__DefineBool(ConfigObject* object, const char* prefix, const char* key,
                                      int flag) {
  char buffer[CONFIG_KEY_BUFFER];
  return ConfigObject__SetValue(object, Config_ComposeKey(buffer, prefix, key),
                                flag ? "true" : "false", nullptr, 0);
}

const char* Join_Args(int argc, const char* const argv[]) {
  static char joined[CONFIG_KEY_BUFFER];
  joined[0] = '\0';
  size_t used = 0;
  for (int i = 1; i < argc; ++i) {
    int n = snprintf(joined + used, sizeof joined - used, "%s%s", i > 1 ? "/" : "",
                     argv[i] ? argv[i] : "");
    if (n < 0 || used + static_cast<size_t>(n) >= sizeof joined) break;  // cut at 255
    used += static_cast<size_t>(n);
  }
  return joined;
}

ConfigEntry* ConfigObject__SetFromArgs(ConfigObject* object, int argc, const char* const argv[]) {
  if (argc < 2) return nullptr;
  const char* value = argv[argc - 1];
  const char* key = Join_Args(argc - 1, argv);
  return ConfigObject__SetValue(object, key, value, nullptr, 1);
}

void ConfigObject__Delete(ConfigObject* object, const char* key) {
  if (!object) return;
  if (!object->is_mutable) {
    WARNING(2, "2: Attempt to modify immutable config object %s", object->name);
    return;
  }
  CTRACE("Delete config property (%s) from %s", Config_Text(key), object->name);
  Settle(object);
  if (!object->entries) {
    WARNING(1, "Attempt to delete from empty config object %s", object->name);
    return;
  }
  if (key) {
    ConfigIndex* index = Index_Of(object);
    const uint32_t hash = Config_KeyHash(key);
    if (ConfigEntry* e = index->Find(key, hash)) {
      index->Erase(e);
      ConfigEntry** link = &object->entries;
      while (*link != e) link = &(*link)->next;
      *link = e->next;
      e->next = nullptr;
      Free_Entries(e);  // a record in a copy's block stays with the block
      Restamp(object);
      return;
    }
  }
  WARNING(1, "can not find %s to delete from %s", Config_Text(key), object->name);
}

void ConfigObject__DeleteArgs(ConfigObject* object, int argc, const char* const argv[]) {
  ConfigObject__Delete(object, Join_Args(argc, argv));
}

// The text itself when the copy may point at it, else its copy at `space`
// (which moves past it).
static char* Copy_Text(const char* text, bool shared, char*& space) {
  if (shared) return const_cast<char*>(text);
  const size_t size = strlen(text) + 1;
  char* copy = space;
  memcpy(copy, text, size);
  space += size;
  return copy;
}

// A copy into an empty object: the source holds each key once, in order, so
// the records go into one block in the list's order without a search, and
// the table waits for the first lookup. The copy points at the source's
// texts that stay while it holds them (every text of an immutable source;
// of another, the texts it borrows itself) and copies the others into the
// block.
static void Copy_Into_Empty(ConfigObject* destination, ConfigObject* source) {
  const bool frozen = !source->is_mutable;
  auto shares_key = [frozen](const ConfigEntry* e) { return frozen || (e->storage & ENTRY_SHARED_KEY); };
  auto shares_value = [frozen](const ConfigEntry* e) {
    return frozen || !e->value || (e->storage & ENTRY_SHARED_VALUE);
  };
  size_t count = 0;
  size_t text_bytes = 0;
  for (const ConfigEntry* e = source->entries; e; e = e->next) {
    if (!e->key) continue;
    ++count;
    if (!shares_key(e)) text_bytes += strlen(e->key) + 1;
    if (!shares_value(e)) text_bytes += strlen(e->value) + 1;
  }
  if (count == 0) return;
  Restamp(destination);
  auto* block = static_cast<char*>(Tracked_Malloc(count * sizeof(ConfigEntry) + text_bytes, sizeof(ConfigEntry),
                                                  "ConfigEntry", __FILE__, __LINE__));
  if (!block) return;
  ConfigIndex* index = Store_Of(destination);
  ConfigTexts& texts = index->Texts();
  texts.blocks.emplace_back(block);
  if (frozen) {
    Store_Of(source)->Texts();
    texts.borrowed.push_back(source->index->texts);
  } else if (source->index && source->index->texts) {
    const auto& theirs = source->index->texts->borrowed;
    texts.borrowed.insert(texts.borrowed.end(), theirs.begin(), theirs.end());
  }
  // A table left from keys deleted before goes; the records are searched
  // until a lookup builds it.
  std::vector<ConfigEntry*>().swap(index->slots);
  index->used = 0;
  auto* record = reinterpret_cast<ConfigEntry*>(block);
  index->run = record;
  index->run_size = count;
  index->searches = 0;
  char* space = block + count * sizeof(ConfigEntry);
  ConfigEntry** tail = &destination->entries;
  for (const ConfigEntry* e = source->entries; e; e = e->next) {
    if (!e->key) continue;
    const char* value = e->value ? e->value : "";
    CTRACE("Add config value (%s,%s) to %s", e->key, value, destination->name);
    ConfigEntry* d = record++;
    const bool key_shared = shares_key(e);
    const bool value_shared = shares_value(e);
    d->next = nullptr;
    d->key = Copy_Text(e->key, key_shared, space);
    d->value = Copy_Text(value, value_shared, space);
    d->description = e->description;
    d->key_hash = e->key_hash;
    d->queried = 0;
    d->listed = e->listed;
    d->storage = static_cast<uint8_t>((key_shared ? ENTRY_SHARED_KEY : 0) | (value_shared ? ENTRY_SHARED_VALUE : 0));
    *tail = d;
    tail = &d->next;
  }
}

void ConfigObject__CopyValues(ConfigObject* destination, ConfigObject* source) {
  if (!destination || !source) return;
  Settle(source);
  Settle(destination);
  if (destination->is_mutable && !destination->entries && destination != source) {
    Copy_Into_Empty(destination, source);
    return;
  }
  for (ConfigEntry* e = source->entries; e; e = e->next) {
    ConfigEntry* d = ConfigObject__SetValue(destination, e->key, e->value, e->description, 1);
    if (d) d->listed = e->listed;
  }
}

void ConfigObject__ClearUserSet(ConfigObject* object, const char* prefix, const char* key) {
  char buffer[CONFIG_KEY_BUFFER];
  if (ConfigEntry* e = ConfigObject__FindEntry(object, Config_ComposeKey(buffer, prefix, key)))
    e->listed = 0;
}

void ConfigObject__ClearListedUnder(ConfigObject* object, const char* prefix, const char* filter) {
  if (!object || !prefix || !*prefix) return;
  size_t n = strlen(prefix);
  // A key that agrees with the prefix ignoring case agrees in its first
  // letter: most keys are passed over without the comparison.
  const int first = tolower(static_cast<unsigned char>(prefix[0]));
  for (ConfigEntry* e = ConfigObject__Entries(object); e; e = e->next) {
    if (!e->key || tolower(static_cast<unsigned char>(e->key[0])) != first) continue;
    if (strncasecmp(e->key, prefix, n) != 0 || e->key[n] != '/') continue;
    if (filter && !Config_Contains(e->key, filter)) continue;
    e->listed = 0;
  }
}

// ---------------------------------------------------------------------------
// Printing.

void ConfigObject__ListNames(Tcl_Interp* interp) {
  if (!ConfigObject_List) return;
  char names[CONFIG_KEY_BUFFER];
  names[0] = '\0';
  size_t used = 0;
  for (ConfigObject* o = ConfigObject_List; o; o = o->next) {
    int n = snprintf(names + used, sizeof names - used, "%s%s", o == ConfigObject_List ? "" : " ",
                     o->name);
    if (n < 0 || used + static_cast<size_t>(n) >= sizeof names) break;  // cut when longer
    used += static_cast<size_t>(n);
  }
  SimCmd_AppendResult(interp, "%s\n", names);
}

void ConfigObject__PrintValues(Tcl_Interp* interp, ConfigObject* object, const char* filter) {
  if (!object) return;
  for (ConfigEntry* e = ConfigObject__Entries(object); e; e = e->next) {
    if (!e->listed || (filter && !Config_Contains(e->key, filter))) continue;
    SimCmd_AppendResult(interp, "%s %s ", Config_Text(e->key), Config_Text(e->value));
  }
}

void ConfigObject__Display(Tcl_Interp* interp, ConfigObject* object, const char* filter) {
  if (!object) return;
  SimCmd_AppendResult(interp, "%s:\n", object->name);
  for (ConfigEntry* e = ConfigObject__Entries(object); e; e = e->next) {
    if (!e->listed || (filter && !Config_Contains(e->key, filter))) continue;
    if (e->description)
      SimCmd_AppendResult(interp, "    %s = %s  (%s)\n", Config_Text(e->key), Config_Text(e->value),
                          e->description);
    else
      SimCmd_AppendResult(interp, "    %s = %s\n", Config_Text(e->key), Config_Text(e->value));
  }
}

// ---------------------------------------------------------------------------
// Value converters.

static int ToIntWith(const char* message, const char* key, const char* text, uint64_t* out) {
  if (!text) return 0;
  int ok = 0;
  uint64_t v = Parse_Int(text, &ok);
  if (!ok) {
    WARNING(2, message, Config_Text(key), text);
    return 0;
  }
  if (out) *out = v;
  return 1;
}

int ConfigValue_ToInt(const char* key, const char* text, uint64_t* out) {
  return ToIntWith("1: config object %s has bad integer value %s", key, text, out);
}
int ConfigValue_ToInt2(const char* key, const char* text, uint64_t* out) {
  return ToIntWith("2: config object %s has bad integer value %s", key, text, out);
}
int ConfigValue_ToInt3(const char* key, const char* text, uint64_t* out) {
  return ToIntWith("3: config object %s has bad integer value %s", key, text, out);
}

int ConfigValue_ToPhysAddr(const char* key, const char* text, uint64_t* out) {
  if (!text) return 0;
  int ok = 0;
  uint64_t v = Parse_PhysAddr(text, &ok);
  if (!ok) {
    WARNING(2, "config object %s has bad physical address value %s", Config_Text(key), text);
    return 0;
  }
  if (out) *out = v;
  return 1;
}

int ConfigValue_ToScaled(const char* key, const char* text, uint64_t base, uint64_t* out) {
  if (!text) return 0;
  int ok = 0;
  uint64_t v = Parse_Scaled(text, &ok, base);
  if (!ok) {
    WARNING(2, "4: config object %s has bad integer value %s", Config_Text(key), text);
    return 0;
  }
  if (out) *out = v;
  return 1;
}

int ConfigValue_ToBool(const char* key, const char* text, int32_t* out) {
  if (!text) return 0;
  static const char* const kTrue[] = {"on", "1", "yes", "true"};
  static const char* const kFalse[] = {"off", "0", "no", "false"};
  // The names are lower case: one that agrees ignoring case agrees with the
  // text's first letter made lower case, which passes over most of them.
  const int first = tolower(static_cast<unsigned char>(text[0]));
  for (const char* t : kTrue)
    if (t[0] == first && strcasecmp(text, t) == 0) {
      if (out) *out = 1;
      return 1;
    }
  for (const char* f : kFalse)
    if (f[0] == first && strcasecmp(text, f) == 0) {
      if (out) *out = 0;
      return 1;
    }
  WARNING(2, "config object %s has bad boolean value %s", Config_Text(key), text);
  return 0;
}

int ConfigValue_ToFloat(const char* key, const char* text, double* out) {
  if (!text) return 0;
  char* end = nullptr;
  double v = *text ? strtod(text, &end) : 0.0;
  if (!*text || *end != '\0') {
    WARNING(2, "config object %s has bad floating value %s", Config_Text(key), text);
    return 0;
  }
  if (out) *out = v;
  return 1;
}

// The first row whose name begins with the text (ignoring case); -1 when none.
static int32_t Config_NameLookup(const ConfigEnumName* table, const char* text) {
  size_t n = strlen(text);
  for (const ConfigEnumName* row = table; row && row->name; ++row)
    if (strncasecmp(row->name, text, n) == 0) return row->value;
  return -1;
}

int ConfigValue_ToEnum(const char* key, const char* text, const ConfigEnumName* table, int32_t* out) {
  if (!text) return 0;
  int32_t v = Config_NameLookup(table, text);
  if (v < 0) {
    WARNING(2, "config object %s has a bad value %s", Config_Text(key), text);
    return 0;
  }
  if (out) *out = v;
  return 1;
}

// Exact names (ignoring case), unlike the prefix rule of the enumerations.
static int ExactName(const ConfigEnumName* table, const char* text, int32_t* out) {
  for (const ConfigEnumName* row = table; row->name; ++row)
    if (strcasecmp(row->name, text) == 0) {
      if (out) *out = row->value;
      return 1;
    }
  return 0;
}

int ConfigValue_ToMcmAttachment(const char* key, const char* text, int32_t* out) {
  static const ConfigEnumName kNames[] = {{0, "cluster"}, {1, "shared"}, {0, nullptr}};
  if (!text) return 0;
  if (ExactName(kNames, text, out)) return 1;
  WARNING(2, "config object %s has bad mcm attachment value %s", Config_Text(key), text);
  return 0;
}

int ConfigValue_ToReplacement(const char* key, const char* text, int32_t* out) {
  static const ConfigEnumName kNames[] = {
      {0, "lru"}, {0, "perfect_lru"}, {1, "fifo"}, {2, "pseudo_lru"}, {0, nullptr}};
  if (!text) return 0;
  if (ExactName(kNames, text, out)) return 1;
  WARNING(2, "config object %s has bad cache replacement mode value %s", Config_Text(key), text);
  return 0;
}

// ---------------------------------------------------------------------------
// Key lookups.

const char* ConfigObject__GetValue(ConfigObject* object, const char* key) {
  const char* value = ConfigObject__Query(object, key);
  if (!CL_Option_regression) {
    if (!value)
      WARNING(2, "No config value found for %s", Config_Text(key));
    else if (!*value)
      WARNING(2, "NULL config value found for %s", Config_Text(key));
  }
  return value;
}

uint64_t ConfigObject__GetInt(ConfigObject* object, const char* key) {
  uint64_t v = 0;
  return ConfigValue_ToInt(key, ConfigObject__GetValue(object, key), &v) ? v : 0;
}

int ConfigObject__GetBool(ConfigObject* object, const char* key) {
  int32_t v = 0;
  return ConfigValue_ToBool(key, ConfigObject__GetValue(object, key), &v) ? v : 0;
}

uint64_t ConfigObject__GetScaled(ConfigObject* object, const char* key, uint64_t base) {
  uint64_t v = 0;
  return ConfigValue_ToScaled(key, ConfigObject__GetValue(object, key), base, &v) ? v : 0;
}

double ConfigObject__GetFloat(ConfigObject* object, const char* key) {
  double v = 0.0;
  return ConfigValue_ToFloat(key, ConfigObject__GetValue(object, key), &v) ? v : 0.0;
}

int32_t ConfigObject__GetEnum(ConfigObject* object, const char* key, const ConfigEnumName* table) {
  int32_t v = -1;
  return ConfigValue_ToEnum(key, ConfigObject__GetValue(object, key), table, &v) ? v : -1;
}

int32_t ConfigObject__GetMcmAttachment(ConfigObject* object, const char* key) {
  int32_t v = 0;
  return ConfigValue_ToMcmAttachment(key, ConfigObject__GetValue(object, key), &v) ? v : 0;
}

// ---------------------------------------------------------------------------
// MCM-scoped lookups.

const char* MCM_Config_Query(int mcm, ConfigObject* object, const char* key) {
  if (mcm >= 0) {
    char buffer[CONFIG_KEY_BUFFER];
    TextWriter(buffer).Text("MCM/").Number(mcm).Text("/").Text(Config_Text(key));
    if (const char* v = ConfigObject__Query(object, buffer)) return v;
  }
  return ConfigObject__Query(object, key);
}

int MCM_Config_GetFrequency(int mcm, time_domain* base, ConfigObject* object, const char* key,
                            Clock_Spec* clock) {
  return ConfigValue_ToFrequency(base, key, MCM_Config_Query(mcm, object, key), clock);
}

int MCM_Config_ReadReplacement(int mcm, ConfigObject* object, const char* key, int32_t* out) {
  return ConfigValue_ToReplacement(key, MCM_Config_Query(mcm, object, key), out);
}

int32_t MCM_Config_GetReplacement(int mcm, ConfigObject* object, const char* key) {
  int32_t v = 0;
  return MCM_Config_ReadReplacement(mcm, object, key, &v) ? v : 0;
}

int MCM_Config_ReadBool(int mcm, ConfigObject* object, const char* key, int32_t* out) {
  return ConfigValue_ToBool(key, MCM_Config_Query(mcm, object, key), out);
}

int MCM_Config_GetBool(int mcm, ConfigObject* object, const char* key) {
  int32_t v = 0;
  return MCM_Config_ReadBool(mcm, object, key, &v) ? v : 0;
}

int MCM_Config_ReadScaled(int mcm, ConfigObject* object, const char* key, uint64_t base,
                          uint64_t* out) {
  return ConfigValue_ToScaled(key, MCM_Config_Query(mcm, object, key), base, out);
}

uint64_t MCM_Config_GetScaled(int mcm, ConfigObject* object, const char* key, uint64_t base) {
  uint64_t v = 0;
  return MCM_Config_ReadScaled(mcm, object, key, base, &v) ? v : 0;
}

int MCM_Config_ReadInt(int mcm, ConfigObject* object, const char* key, uint32_t* out) {
  uint64_t v = 0;
  if (!ConfigValue_ToInt(key, MCM_Config_Query(mcm, object, key), &v)) return 0;
  if (out) *out = static_cast<uint32_t>(v);
  return 1;
}

int MCM_Config_ReadU64(int mcm, ConfigObject* object, const char* key, uint64_t* out) {
  return ConfigValue_ToInt(key, MCM_Config_Query(mcm, object, key), out);
}

uint64_t MCM_Config_GetU64(int mcm, ConfigObject* object, const char* key) {
  uint64_t v = 0;
  return MCM_Config_ReadU64(mcm, object, key, &v) ? v : 0;
}

int MCM_Config_ReadInt32(int mcm, ConfigObject* object, const char* key, uint32_t* out) {
  return MCM_Config_ReadInt(mcm, object, key, out);
}

int32_t MCM_Config_GetIntDefault(int mcm, ConfigObject* object, const char* key, int32_t def) {
  uint32_t v = 0;
  if (MCM_Config_ReadInt(mcm, object, key, &v)) return static_cast<int32_t>(v);
  CTRACE("no config entry, using default (%d) for %s", def, Config_Text(key));
  return def;
}

uint64_t MCM_Config_GetScaledDefault(int mcm, ConfigObject* object, const char* key, uint64_t base,
                                     uint64_t def) {
  uint64_t v = 0;
  if (MCM_Config_ReadScaled(mcm, object, key, base, &v)) return v;
  CTRACE("no config entry, using default (0x%016llX) for %s", static_cast<unsigned long long>(def),
         Config_Text(key));
  return def;
}

int MCM_Config_ReadFloat(int mcm, ConfigObject* object, const char* key, double* out) {
  return ConfigValue_ToFloat(key, MCM_Config_Query(mcm, object, key), out);
}

int MCM_Config_ReadDouble(int mcm, ConfigObject* object, const char* key, double* out) {
  return MCM_Config_ReadFloat(mcm, object, key, out);
}

int MCM_Config_ReadInt2(int mcm, ConfigObject* object, const char* key, uint64_t* out) {
  return ConfigValue_ToInt2(key, MCM_Config_Query(mcm, object, key), out);
}

int MCM_Config_ReadInt3(int mcm, ConfigObject* object, const char* key, uint64_t* out) {
  return ConfigValue_ToInt3(key, MCM_Config_Query(mcm, object, key), out);
}

// ---------------------------------------------------------------------------
// Processor-scoped lookups.

const char* CPU_Config_Query(int cpu, int mcm, ConfigObject* object, const char* key) {
  char buffer[CONFIG_KEY_BUFFER];
  snprintf(buffer, sizeof buffer, "CPU/%d/%s", cpu, Config_Text(key));
  if (const char* v = ConfigObject__Query(object, buffer)) return v;
  if (const char* v = MCM_Config_Query(mcm, object, key)) return v;
  WARNING(2, "cannot find a config object value for %s", buffer);
  return nullptr;
}

int32_t CPU_Config_GetEnum(int cpu, int mcm, ConfigObject* object, const char* key,
                           const ConfigEnumName* table) {
  int32_t v = -1;
  return ConfigValue_ToEnum(key, CPU_Config_Query(cpu, mcm, object, key), table, &v) ? v : -1;
}

int CPU_Config_GetBool(int cpu, int mcm, ConfigObject* object, const char* key) {
  int32_t v = 0;
  return ConfigValue_ToBool(key, CPU_Config_Query(cpu, mcm, object, key), &v) ? v : 0;
}

uint64_t CPU_Config_GetInt(int cpu, int mcm, ConfigObject* object, const char* key) {
  uint64_t v = 0;
  return ConfigValue_ToInt(key, CPU_Config_Query(cpu, mcm, object, key), &v) ? v : 0;
}

// ---------------------------------------------------------------------------
// Indexed lookups.

const char* ConfigObject__QueryIndexed(ConfigObject* object, const char* prefix, int index,
                                       const char* key) {
  char buffer[CONFIG_KEY_BUFFER];
  if (!prefix) return ConfigObject__Query(object, key);
  if (key) {
    if (const char* v = ConfigObject__Query(
            object, TextWriter(buffer).Text(prefix).Text("/").Number(index).Text("/").Text(key).Key()))
      return v;
    return ConfigObject__Query(object, TextWriter(buffer).Text(prefix).Text("/").Text(key).Key());
  }
  if (const char* v = ConfigObject__Query(object, TextWriter(buffer).Text(prefix).Text("/").Number(index).Key()))
    return v;
  return ConfigObject__Query(object, prefix);
}

static void IndexedMissing(const char* prefix, int index, const char* key) {
  WARNING(2, "cannot find a config object value for %s/%d/%s", Config_Text(prefix), index,
          Config_Text(key));
}

// The key named in converter messages: the indexed form.
static const char* IndexedKey(char (&buffer)[CONFIG_KEY_BUFFER], const char* prefix, int index,
                              const char* key) {
  if (!prefix) return Config_Text(key);
  return TextWriter(buffer).Text(prefix).Text("/").Number(index).Text("/").Text(Config_Text(key)).Key();
}

uint64_t ConfigObject__GetIndexedInt(ConfigObject* object, const char* prefix, int index,
                                     const char* key) {
  char name[CONFIG_KEY_BUFFER];
  uint64_t v = 0;
  if (ConfigValue_ToInt(IndexedKey(name, prefix, index, key),
                        ConfigObject__QueryIndexed(object, prefix, index, key), &v))
    return v;
  IndexedMissing(prefix, index, key);
  return 0;
}

uint64_t ConfigObject__GetIndexedIntDefault(ConfigObject* object, const char* prefix, int index,
                                            const char* key, uint64_t def) {
  char name[CONFIG_KEY_BUFFER];
  uint64_t v = 0;
  if (ConfigValue_ToInt(IndexedKey(name, prefix, index, key),
                        ConfigObject__QueryIndexed(object, prefix, index, key), &v))
    return v;
  CTRACE("using default (0x%016llX) for %s/%d/%s", static_cast<unsigned long long>(def),
         Config_Text(prefix), index, Config_Text(key));
  return def;
}

uint64_t ConfigObject__GetIndexedScaledDefault(ConfigObject* object, const char* prefix, int index,
                                               const char* key, uint64_t base, uint64_t def) {
  char name[CONFIG_KEY_BUFFER];
  uint64_t v = 0;
  if (ConfigValue_ToScaled(IndexedKey(name, prefix, index, key),
                           ConfigObject__QueryIndexed(object, prefix, index, key), base, &v))
    return v;
  CTRACE("using default (0x%016llX) for %s/%d/%s", static_cast<unsigned long long>(def),
         Config_Text(prefix), index, Config_Text(key));
  return def;
}

int ConfigObject__GetIndexedBool(ConfigObject* object, const char* prefix, int index,
                                 const char* key) {
  char name[CONFIG_KEY_BUFFER];
  int32_t v = 0;
  if (ConfigValue_ToBool(IndexedKey(name, prefix, index, key),
                         ConfigObject__QueryIndexed(object, prefix, index, key), &v))
    return v ? 1 : 0;
  IndexedMissing(prefix, index, key);
  return 0;
}

int ConfigObject__GetIndexedBoolDefault(ConfigObject* object, const char* prefix, int index,
                                        const char* key, int def) {
  char name[CONFIG_KEY_BUFFER];
  int32_t v = 0;
  if (ConfigValue_ToBool(IndexedKey(name, prefix, index, key),
                         ConfigObject__QueryIndexed(object, prefix, index, key), &v))
    return v ? 1 : 0;
  CTRACE("using default (%d) for %s/%d/%s", def, Config_Text(prefix), index, Config_Text(key));
  return def ? 1 : 0;
}

int32_t ConfigObject__GetIndexedEnum(ConfigObject* object, const char* prefix, int index,
                                     const char* key, const ConfigEnumName* table) {
  char name[CONFIG_KEY_BUFFER];
  int32_t v = 0;
  if (ConfigValue_ToEnum(IndexedKey(name, prefix, index, key),
                         ConfigObject__QueryIndexed(object, prefix, index, key), table, &v))
    return v;
  IndexedMissing(prefix, index, key);
  return 0;
}

int32_t ConfigObject__GetIndexedEnumDefault(ConfigObject* object, const char* prefix, int index,
                                            const char* key, const ConfigEnumName* table,
                                            int32_t def) {
  char name[CONFIG_KEY_BUFFER];
  int32_t v = 0;
  if (ConfigValue_ToEnum(IndexedKey(name, prefix, index, key),
                         ConfigObject__QueryIndexed(object, prefix, index, key), table, &v))
    return v;
  CTRACE("using default (%d) for %s/%d/%s", def, Config_Text(prefix), index, Config_Text(key));
  return def;
}

double ConfigObject__GetIndexedFloatDefault(ConfigObject* object, const char* prefix, int index,
                                            const char* key, double def) {
  char name[CONFIG_KEY_BUFFER];
  double v = 0.0;
  if (ConfigValue_ToFloat(IndexedKey(name, prefix, index, key),
                          ConfigObject__QueryIndexed(object, prefix, index, key), &v))
    return v;
  CTRACE("using default (%f) for %s/%d/%s", def, Config_Text(prefix), index, Config_Text(key));
  return def;
}

int ConfigObject__GetIndexedFrequency(ConfigObject* object, const char* prefix, int index,
                                      const char* key, Clock_Spec* clock) {
  char name[CONFIG_KEY_BUFFER];
  return ConfigValue_ToFrequency(ConfigObject_FrequencyBase, IndexedKey(name, prefix, index, key),
                                 ConfigObject__QueryIndexed(object, prefix, index, key), clock);
}

int ConfigObject__GetIndexedFrequencyDefault(ConfigObject* object, const char* prefix, int index,
                                             const char* key, Clock_Spec* clock,
                                             const char* default_text) {
  char name[CONFIG_KEY_BUFFER];
  IndexedKey(name, prefix, index, key);
  if (ConfigValue_ToFrequency(ConfigObject_FrequencyBase, name,
                              ConfigObject__QueryIndexed(object, prefix, index, key), clock))
    return 1;
  CTRACE("using default (%s) for %s/%d/%s", Config_Text(default_text), Config_Text(prefix), index,
         Config_Text(key));
  return ConfigValue_ToFrequency(ConfigObject_FrequencyBase, name, default_text, clock);
}

int ConfigObject__ResolveDup(void** records, ConfigObject* object, const char* prefix, int index) {
  if (!records || index < 0) return 0;
  if (ConfigObject__QueryIndexed(object, prefix, index, "dup")) {
    uint64_t d = ConfigObject__GetIndexedIntDefault(object, prefix, index, "dup", 0);
    if (d > static_cast<uint64_t>(index)) {
      FATAL_ERROR(__FILE__, __LINE__, "Cannot dup a later config");
      return 0;
    }
    if (d < static_cast<uint64_t>(index)) {
      records[index] = records[d];
      return 1;
    }
    return 0;
  }
  if (!ConfigObject__QueryIndexed(object, prefix, index, "configured") && index > 0) {
    records[index] = records[0];
    return 1;
  }
  return 0;
}
