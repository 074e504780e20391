// Tracking allocation: every heap record is taken and returned through these
// calls, tagged with its type name and the caller's source position.
#pragma once

#include <cstddef>

void* Tracked_Malloc(size_t total, size_t elem, const char* tag, const char* file, int line);
void* Tracked_Calloc(size_t total, size_t elem, const char* tag, const char* file, int line);
void* Tracked_Realloc(void* p, size_t total, size_t elem, const char* tag, const char* file, int line);
void Tracked_Free(void* p, const char* file, int line);
char* Tracked_Strdup(const char* text, const char* file, int line);
