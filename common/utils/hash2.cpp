#include "common/utils/hash2.h"

#include <cstring>

#include "common/utils/sim_error.h"

namespace {

// The word-th 64-bit word of an entry; the user's words lie past the header.
uint64_t EntryWord(const HASH2_Entry* e, unsigned word) {
  uint64_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(e) + sizeof(uint64_t) * word, sizeof v);
  return v;
}

}  // namespace

void HASH2_Init(HASH2_Table* table) {
  if (!table) return;
  table->count = 0;
  std::memset(table->bucket_count, 0, sizeof table->bucket_count);
  std::memset(table->heads, 0, sizeof table->heads);
  table->first = nullptr;
  table->last = nullptr;
  table->sorted_first = nullptr;
  table->sorted_last_inserted = nullptr;
}

void HASH2_Insert(HASH2_Table* table, HASH2_Entry* entry) {
  if (!table || !entry) return;
  const uint32_t h = HASH2_Hash(entry->key1, entry->key2);
  entry->chain_next = table->heads[h];
  table->heads[h] = entry;
  ++table->bucket_count[h];

  entry->order_next = nullptr;
  entry->order_prev = table->last;
  if (table->last) {
    table->last->order_next = entry;
  } else {
    table->first = entry;
  }
  table->last = entry;
  ++table->count;
}

HASH2_Entry* HASH2_Find(HASH2_Table* table, uint64_t key1, uint64_t key2) {
  if (!table) return nullptr;
  const uint32_t h = HASH2_Hash(key1, key2);
  HASH2_Entry* prev = nullptr;
  for (HASH2_Entry* e = table->heads[h]; e; prev = e, e = e->chain_next) {
    if (e->key1 != key1 || e->key2 != key2) continue;
    if (prev && table->bucket_count[h] >= HASH2_MOVE_TO_FRONT) {
      prev->chain_next = e->chain_next;
      e->chain_next = table->heads[h];
      table->heads[h] = e;
    }
    return e;
  }
  return nullptr;
}

HASH2_Entry* HASH2_Remove(HASH2_Table* table, uint64_t key1, uint64_t key2) {
  if (!table) return nullptr;
  const uint32_t h = HASH2_Hash(key1, key2);
  HASH2_Entry** link = &table->heads[h];
  while (*link && ((*link)->key1 != key1 || (*link)->key2 != key2)) link = &(*link)->chain_next;
  HASH2_Entry* e = *link;
  if (!e) return nullptr;
  *link = e->chain_next;
  e->chain_next = nullptr;
  --table->bucket_count[h];

  if (e->order_prev) {
    e->order_prev->order_next = e->order_next;
  } else {
    table->first = e->order_next;
  }
  if (e->order_next) {
    e->order_next->order_prev = e->order_prev;
  } else {
    table->last = e->order_prev;
  }
  e->order_prev = nullptr;
  e->order_next = nullptr;
  return e;
}

void HASH2_SortValues(HASH2_Table* table, unsigned word) {
  if (!table) return;
  table->sorted_first = nullptr;
  table->sorted_last_inserted = nullptr;
  int stick_at_front = 0, start_at_last = 0, start_at_front = 0;
  for (int h = 0; h < HASH2_BUCKETS; ++h) {
    for (HASH2_Entry* e = table->heads[h]; e; e = e->chain_next) {
      const uint64_t v = EntryWord(e, word);
      e->sorted_next = nullptr;
      if (!table->sorted_first) {
        table->sorted_first = e;
      } else if (v <= EntryWord(table->sorted_first, word)) {
        e->sorted_next = table->sorted_first;
        table->sorted_first = e;
        ++stick_at_front;
      } else {
        // Values often arrive in rising runs: start from the last insertion
        // when it lies below, else from the front.
        HASH2_Entry* p;
        if (v > EntryWord(table->sorted_last_inserted, word)) {
          p = table->sorted_last_inserted;
          ++start_at_last;
        } else {
          p = table->sorted_first;
          ++start_at_front;
        }
        while (p->sorted_next && EntryWord(p->sorted_next, word) < v) p = p->sorted_next;
        e->sorted_next = p->sorted_next;
        p->sorted_next = e;
      }
      table->sorted_last_inserted = e;
    }
  }
  MESSAGE("HASH2_SortValues results stick_at_front=%d, start_at_last=%d, start_at_front=%d\n", stick_at_front,
          start_at_last, start_at_front);
}

void HASH2_PrintBuckets(const HASH2_Table* table) {
  if (!table) return;
  MESSAGE("Entries Added     : %ld\n", static_cast<long>(table->count));
  MESSAGE("Value Buckets:\n");
  int run_start = -1;  // first bucket of the current run of empty buckets
  for (int h = 0; h < HASH2_BUCKETS; ++h) {
    if (table->bucket_count[h] == 0) {
      if (run_start < 0) run_start = h;
      continue;
    }
    if (run_start >= 0) {
      MESSAGE("%d - %d were 0\n", run_start, h);
      run_start = -1;
    }
    MESSAGE("(%d) %d\n", h, static_cast<int>(table->bucket_count[h]));
  }
  if (run_start >= 0) MESSAGE("%d - %d were 0\n", run_start, HASH2_BUCKETS);
}
