// Handlers of the object table: object files loaded for their symbols.
#include "common/tcl/core/sim_cmd_table.h"
#include "common/common/objfile/object_file.h"
#include "common/tcl/commands/sim_cmd_catalog.h"

namespace {

ELF_Info* find_file(Tcl_Interp* interp, const char* id) {
  ELF_Info* file = ObjectFile_FindById(id);
  if (!file) SimCmd_AppendResult(interp, "Unable to find file by id : %s", id);
  return file;
}

}  // namespace

int ObjectInstData_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  ELF_Info* file = find_file(interp, argv[1]);
  if (!file) return 1;
  uint64_t start = 0, end = 0;
  if (!ObjectFile_ReadAddress(interp, argv[2], &start) || !ObjectFile_ReadAddress(interp, argv[3], &end)) return 1;
  ObjectFile_PrintInstData(file, start, end, interp);
  return 0;
}

int ObjectFunctions_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  ELF_Info* file = find_file(interp, argv[1]);
  if (!file) return 1;
  ObjectFile_PrintFunctions(file, interp);
  return 0;
}

int ObjectLabel_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  ELF_Info* file = find_file(interp, argv[1]);
  if (!file) return 1;
  uint64_t address = 0;
  if (!ObjectFile_ReadAddress(interp, argv[2], &address)) return 1;
  ObjectFile_PrintLabel(file, address, interp);
  return 0;
}

int ObjectAddress_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  ELF_Info* file = find_file(interp, argv[1]);
  if (!file) return 1;
  ObjectFile_PrintAddress(file, argv[2], interp);
  return 0;
}

int ObjectLoad_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  if (const char* id = ObjectFile_LookupData(argv[1])) SimCmd_AppendResult(interp, "%s", id);
  return 0;
}

int ObjectDir_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  if (const char* dir = ObjectDir_Lookup(argv[1])) SimCmd_AppendResult(interp, "%s", dir);
  return 0;
}
