// Handlers of the load table: thin wrappers that pick the thread and hand the
// file to the ELF loader; the loader reports its own failures.
#include "common/tcl/load_cmds.h"

#include "common/loaders/elf_loader.h"
#include "common/processor/config/config_parse.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/sim_cmd_resolve.h"
#include "common/utils/str_utils.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;

// A CPU or thread number that was not given means 0.
ThreadState* LoadThread(SimCmdSelection* sel) {
  if (sel->cpu_index < 0) sel->cpu_index = 0;
  if (sel->thread_index < 0) sel->thread_index = 0;
  return SimCmdSelection_GetThread(sel);
}

// The processors are reset unless the word is "-noreset" (any letter case).
int ResetWanted(int argc, const char* argv[], int index) {
  return index < argc && Str_CaseEqual(argv[index], "-noreset") ? 0 : 1;
}

}  // namespace

SimCmdTable* Load_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("elf", Load_Elf_Cmd, -1, kShown, "{filename}"),
      SIMCMD_LATER("linux", "Load_Linux_Cmd", 1, kShown, "{filename}"),
      SIMCMD_LATER("plan9", "Load_Plan9_Cmd", 1, kShown, "{filename}"),
      SIMCMD_CMD("vmlinux", Load_Vmlinux_Cmd, -1, kShown, "{filename} {address}"),
      SIMCMD_LATER("xcoff", "Load_XCOFF_Cmd", -1, kShown, "{filename} {entry point}"),
  };
  return SimCmd_BuildTable("Load", rows);
}

int Load_Elf_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  ThreadState* thread = LoadThread(sel);
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s {file} [-noreset]", argv[0]);
    return TCL_ERROR;
  }
  if (!thread) return TCL_ERROR;
  return Load_Elf(thread, argv[1], 0, ResetWanted(argc, argv, 2), 0) ? TCL_OK : TCL_ERROR;
}

int Load_Vmlinux_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  ThreadState* thread = LoadThread(sel);
  if (argc < 3) {
    SimCmd_AppendResult(interp, "Usage: %s {file} [address]", argv[0]);
    return TCL_ERROR;
  }
  if (!thread) return TCL_ERROR;
  int ok = 0;
  const uint64_t address = Parse_Int(argv[2], &ok);
  return Load_Elf(thread, argv[1], 1, ResetWanted(argc, argv, 3), address) ? TCL_OK : TCL_ERROR;
}
