// TEMPORARY least stand-in of the transaction tracker until it is built: it
// holds no objects, so no name finds one and enabling changes nothing.
#include "common/tvu/tvu.h"

TVU_Handle TVU_Lookup_Handle(const char*) { return nullptr; }
int32_t TVU_Handle_To_Index(TVU_Handle) { return 0; }
TVU_Handle TVU_Index_To_Handle(int32_t) { return nullptr; }
int TVU_Handle_Is_Valid(TVU_Handle handle) { return handle != nullptr; }
void TVU_Enable(TVU_Handle, int) {}
void TVU_Enable_All(int) {}
