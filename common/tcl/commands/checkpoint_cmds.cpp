// The checkpoint commands.
#include "common/tcl/commands/checkpoint_cmds.h"

#include <string>

#include "common/processor/core/checkpoint/checkpoint.h"
#include "common/processor/core/checkpoint/checkpoint_registers.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;

// The directory word: the first after the command's, else "save".
const char* DirectoryName(int argc, const char* argv[]) { return argc >= 2 ? argv[1] : "save"; }

// The handle frees its path when it goes.
struct Directory {
  Checkpoint_Directory handle{};
  ~Directory() { Checkpoint_Directory_Free(&handle); }
  const char* path() const { return handle.path ? handle.path : ""; }
};

// A register file holds every name of the machine in a line that the
// reader splits at white space: a machine whose names cannot stand there
// is not saved.
bool NamesFit(GenericMachine* machine, Tcl_Interp* interp) {
  char why[256];
  if (Checkpoint_Registers_Names_Fit(machine, why, sizeof why)) return true;
  SimCmd_AppendResult(interp, "Error: the %s is empty or holds white space: its register block could not be restored",
                      why);
  return false;
}

// Makes the new checkpoint directory; false after the failure text.
bool MakeDirectory(Directory* directory, const char* name, Tcl_Interp* interp) {
  if (Checkpoint_New_Directory(&directory->handle, name)) return true;
  SimCmd_AppendResult(interp, "Error opening save file: %s", directory->handle.path ? directory->path() : name);
  return false;
}

// Takes an existing directory for a restore; false after the failure text.
bool OpenDirectory(Directory* directory, const char* name, Tcl_Interp* interp) {
  if (Checkpoint_Readable_Path(&directory->handle, name)) return true;
  SimCmd_AppendResult(interp, "Error opening save file: %s", name);
  return false;
}

}  // namespace

int saveRegistersCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  if (!machine || !NamesFit(machine, interp)) return 1;
  Directory directory;
  if (!MakeDirectory(&directory, DirectoryName(argc, argv), interp)) return 1;
  if (!Checkpoint_Write_Registers(&directory.handle, machine)) {
    SimCmd_AppendResult(interp, "%s/%s not written", directory.path(), CHECKPOINT_REGISTERS_FILE);
    return 1;
  }
  SimCmd_AppendResult(interp, "%s/%s written", directory.path(), CHECKPOINT_REGISTERS_FILE);
  return 0;
}

int saveMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  if (!machine) return 1;
  Directory directory;
  if (!MakeDirectory(&directory, DirectoryName(argc, argv), interp)) return 1;
  // Every region and chunk goes into the file, so no layout is refused.
  if (!Checkpoint_Write_Memory(&directory.handle, machine)) return 1;
  SimCmd_AppendResult(interp, "%s/%s written", directory.path(), CHECKPOINT_MEMORY_FILE);
  return 0;
}

int saveBothCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  if (!machine || !NamesFit(machine, interp)) return 1;
  Directory directory;
  if (!MakeDirectory(&directory, DirectoryName(argc, argv), interp)) return 1;
  if (!Checkpoint_Write_Registers(&directory.handle, machine)) return 1;
  if (!Checkpoint_Write_Memory(&directory.handle, machine)) return 1;
  SimCmd_AppendResult(interp, "%s written", directory.path());
  return 0;
}

namespace {

// "DIR/FILE not restored: WHY", what a refused restore answers.
int Refused(Tcl_Interp* interp, const Directory& directory, const char* file, const std::string& why) {
  SimCmd_AppendResult(interp, "%s/%s not restored: %s", directory.path(), file, why.c_str());
  return 1;
}

}  // namespace

int ramRegistersCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  if (!machine) return 1;
  Directory directory;
  if (!OpenDirectory(&directory, DirectoryName(argc, argv), interp)) return 1;
  std::string why;
  Checkpoint_Registers* registers = Checkpoint_Read_Registers(&directory.handle, machine, &why);
  if (!registers) return Refused(interp, directory, CHECKPOINT_REGISTERS_FILE, why);
  Checkpoint_Apply_Registers(registers);
  Checkpoint_Registers_Free(registers);
  SimCmd_AppendResult(interp, "%s/%s restored", directory.path(), CHECKPOINT_REGISTERS_FILE);
  return 0;
}

int ramMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  if (!machine) return 1;
  Directory directory;
  if (!OpenDirectory(&directory, DirectoryName(argc, argv), interp)) return 1;
  // The size first: a file that does not fit changes no byte.
  std::string why;
  if (!Checkpoint_Memory_File_Fits(&directory.handle, machine, &why))
    return Refused(interp, directory, CHECKPOINT_MEMORY_FILE, why);
  if (!Checkpoint_Read_Memory(&directory.handle, machine))
    return Refused(interp, directory, CHECKPOINT_MEMORY_FILE, "the file could not be read");
  SimCmd_AppendResult(interp, "%s/%s restored", directory.path(), CHECKPOINT_MEMORY_FILE);
  return 0;
}

int ramBothCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  if (!machine) return 1;
  Directory directory;
  if (!OpenDirectory(&directory, DirectoryName(argc, argv), interp)) return 1;
  // Both files are checked before either is applied.
  std::string why;
  Checkpoint_Registers* registers = Checkpoint_Read_Registers(&directory.handle, machine, &why);
  if (!registers) return Refused(interp, directory, CHECKPOINT_REGISTERS_FILE, why);
  if (!Checkpoint_Memory_File_Fits(&directory.handle, machine, &why)) {
    Checkpoint_Registers_Free(registers);
    return Refused(interp, directory, CHECKPOINT_MEMORY_FILE, why);
  }
  Checkpoint_Apply_Registers(registers);
  Checkpoint_Registers_Free(registers);
  if (!Checkpoint_Read_Memory(&directory.handle, machine))
    return Refused(interp, directory, CHECKPOINT_MEMORY_FILE, "the file could not be read");
  SimCmd_AppendResult(interp, "%s restored", directory.path());
  return 0;
}

SimCmdTable* Save_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("both", saveBothCmd, -1, kShown, "[name]"),
      SIMCMD_CMD("memory", saveMemoryCmd, -1, kShown, "[name]"),
      SIMCMD_CMD("registers", saveRegistersCmd, -1, kShown, "[name]"),
  };
  return SimCmd_BuildTable("save", rows);
}

SimCmdTable* Ram_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("both", ramBothCmd, -1, kShown, "[name]"),
      SIMCMD_CMD("memory", ramMemoryCmd, -1, kShown, "[name]"),
      SIMCMD_CMD("registers", ramRegistersCmd, -1, kShown, "[name]"),
  };
  return SimCmd_BuildTable("ram", rows);
}
