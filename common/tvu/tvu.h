// The transaction tracker's handles, reached through untyped pointers. A
// handle argument must come from TVU_New_Handle or TVU_Lookup_Handle.
#pragma once

#include <cstdint>

typedef void* TVU_Handle;
// The name is formatted printf-style (at most 255 characters).
TVU_Handle TVU_New_Handle(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
TVU_Handle TVU_Lookup_Handle(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int TVU_IsEnabled(TVU_Handle handle);
void TVU_Enable(TVU_Handle handle, int on);
uint32_t TVU_Handle_To_Index(TVU_Handle handle);
TVU_Handle TVU_Index_To_Handle(uint32_t index);
int TVU_Is_Handle(TVU_Handle handle);
void TVU_Enable_All(int on);
