// Bootstrap version: straight to the C library.
#include "common/utils/tracked_alloc.h"

#include <cstdlib>
#include <cstring>

void* Tracked_Malloc(size_t total, size_t, const char*, const char*, int) { return std::malloc(total); }
void* Tracked_Calloc(size_t total, size_t elem, const char*, const char*, int) {
  return std::calloc(elem ? total / elem : total, elem ? elem : 1);
}
void* Tracked_Realloc(void* p, size_t total, size_t, const char*, const char*, int) {
  return std::realloc(p, total);
}
void Tracked_Free(void* p, const char*, int) { std::free(p); }
char* Tracked_Strdup(const char* text, const char* file, int line) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* c = static_cast<char*>(Tracked_Malloc(n, 1, "char", file, line));
  if (c) std::memcpy(c, text, n);
  return c;
}
