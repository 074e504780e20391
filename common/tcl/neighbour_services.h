// Services of other subsystems that the command handlers call and that have
// no header in the tree yet (the guest platform's object files). Their owners
// take these declarations over.
#pragma once

#include <cstdint>

#include <tcl.h>

struct ELF_Info;

// Object files of the guest platform services.
ELF_Info* ObjectFile_FindById(const char* id);
void ObjectFile_PrintInstData(ELF_Info* file, uint64_t start, uint64_t end, Tcl_Interp* interp);
void ObjectFile_PrintFunctions(ELF_Info* file, Tcl_Interp* interp);
void ObjectFile_PrintLabel(ELF_Info* file, uint64_t address, Tcl_Interp* interp);
void ObjectFile_PrintAddress(ELF_Info* file, const char* name, Tcl_Interp* interp);
// Loads the object file (or finds it loaded): its id text, null when no file
// results.
const char* ObjectFile_LookupData(const char* file_name);
// Registers (or finds) a native directory for object files: its text.
const char* ObjectDir_Lookup(const char* directory);

struct GenericMachine;

// Fast execution: drops every translated frame of every MCM of the machine.
void xframe_drop_all(GenericMachine* machine);
