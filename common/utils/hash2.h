// Large fixed-size hash table keyed by two 64-bit words (breakpoints and
// watch points by program address and real address). Entries are the user's
// records, which begin with a HASH2_Entry; the table allocates nothing.
#pragma once

#include <cstdint>

struct HASH2_Entry {
  uint64_t key1;
  uint64_t key2;
  HASH2_Entry* sorted_next;  // written only by HASH2_SortValues
  HASH2_Entry* chain_next;
  HASH2_Entry* order_prev;
  HASH2_Entry* order_next;
  // the user's data follows
};
static_assert(sizeof(HASH2_Entry) == 6 * sizeof(uint64_t), "HASH2_SortValues counts entry words from 6");

constexpr int HASH2_BUCKETS = 65536;
// A lookup that finds an entry below the head of a chain at least this long
// moves it to the head, so hot breakpoints are found first.
constexpr uint32_t HASH2_MOVE_TO_FRONT = 6;

struct HASH2_Table {
  uint64_t count;  // entries ever added; removal does not lower it
  uint32_t bucket_count[HASH2_BUCKETS];
  HASH2_Entry* heads[HASH2_BUCKETS];
  HASH2_Entry* first;  // insertion-order list
  HASH2_Entry* last;
  HASH2_Entry* sorted_first;  // set by HASH2_SortValues
  HASH2_Entry* sorted_last_inserted;
};

void HASH2_Init(HASH2_Table* table);
inline uint32_t HASH2_Hash(uint64_t key1, uint64_t key2) {
  const uint64_t a = key1 >> 2, b = key2 >> 2;
  return (static_cast<uint32_t>((a << 3) ^ b ^ (a << 1)) >> 1) & 0xffff;
}
// The entry's keys are already set.
void HASH2_Insert(HASH2_Table* table, HASH2_Entry* entry);
HASH2_Entry* HASH2_Find(HASH2_Table* table, uint64_t key1, uint64_t key2);
// The removed entry, or none when absent.
HASH2_Entry* HASH2_Remove(HASH2_Table* table, uint64_t key1, uint64_t key2);
// Links every entry into the sorted list by its 64-bit word number word
// (0 key 1, 1 key 2, from 6 on the user's words), ascending, unsigned.
void HASH2_SortValues(HASH2_Table* table, unsigned word);
void HASH2_PrintBuckets(const HASH2_Table* table);
