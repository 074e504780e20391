// The transaction tracker's objects, by handle and by index.
#pragma once

#include <cstdint>

typedef void* TVU_Handle;
TVU_Handle TVU_Lookup_Handle(const char* name);
int32_t TVU_Handle_To_Index(TVU_Handle handle);
TVU_Handle TVU_Index_To_Handle(int32_t index);
int TVU_Handle_Is_Valid(TVU_Handle handle);
void TVU_Enable(TVU_Handle handle, int on);
void TVU_Enable_All(int on);
