/*
 * Stores the values in one process-wide map of maps, the first key choosing the inner map.
 */
#include "common/tvu/addr_table.h"

#include <map>

namespace {

std::map<uint64_t, std::map<uint64_t, int64_t>>& Pairs() {
  static std::map<uint64_t, std::map<uint64_t, int64_t>> pairs;
  return pairs;
}

}  // namespace

int AddrTable_Set(uint64_t first, uint64_t second, int64_t value) {
  // Creates the inner map when needed and overwrites an earlier value.
  Pairs()[first][second] = value;
  return 1;
}

int AddrTable_Get(uint64_t first, uint64_t second, int64_t* value) {
  auto outer = Pairs().find(first);
  if (outer == Pairs().end()) return 0;
  // Uses find because operator[] would insert.
  auto inner = outer->second.find(second);
  if (inner == outer->second.end()) return 0;
  *value = inner->second;
  return 1;
}
