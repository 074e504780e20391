// TEMPORARY least stand-ins of the object-file queries until they are built:
// they answer nothing.
#include "common/common/objfile/object_file.h"

void ObjectFile_PrintInstData(ELF_Info*, uint64_t, uint64_t, Tcl_Interp*) {}
void ObjectFile_PrintFunctions(ELF_Info*, Tcl_Interp*) {}
void ObjectFile_PrintLabel(ELF_Info*, uint64_t, Tcl_Interp*) {}
void ObjectFile_PrintAddress(ELF_Info*, const char*, Tcl_Interp*) {}
