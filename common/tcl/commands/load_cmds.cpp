// Handlers of the load table: thin wrappers that pick the thread (or the
// MCM) and hand the file to its loader; the loaders report their own
// failures.
#include "common/tcl/commands/load_cmds.h"

#include <cstring>

#include "common/loaders/loader/elf_loader.h"
#include "common/loaders/loader/kernel_loaders.h"
#include "common/loaders/loader/xcoff_loader.h"
#include "common/processor/config/config_parse.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/sim_error.h"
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
      SIMCMD_CMD("linux", Load_Linux_Cmd, 1, kShown, "{filename}"),
      SIMCMD_CMD("plan9", Load_Plan9_Cmd, 1, kShown, "{filename}"),
      SIMCMD_CMD("vmlinux", Load_Vmlinux_Cmd, -1, kShown, "{filename} {address}"),
      SIMCMD_CMD("xcoff", Load_XCOFF_Cmd, -1, kShown, "{filename} {entry point}"),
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

int Load_Linux_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  return mcm && linux_load(mcm, argv[1]) ? TCL_OK : TCL_ERROR;
}

int Load_Plan9_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  return mcm && plan9_load(mcm, argv[1]) ? TCL_OK : TCL_ERROR;
}

int Load_XCOFF_Cmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  if (argc < 2) {
    MESSAGE("LOAD XCOFF : file name not specified\n");
    return TCL_ERROR;
  }
  ThreadState* thread = SimCmdSelection_GetThread(sel);
  // The program's arguments follow the first "-".
  int dash = 2;
  while (dash < argc && std::strcmp(argv[dash], "-") != 0) dash++;
  // The options in their fixed order, then up to three section addresses.
  int i = 2;
  int raw = 0, relocate = 1, reset = 1;
  if (i < dash && std::strcmp(argv[i], "-raw") == 0) raw = 1, i++;
  if (i < dash && std::strcmp(argv[i], "-norelo") == 0) relocate = 0, i++;
  if (i < dash && std::strcmp(argv[i], "-noreset") == 0) reset = 0, i++;
  uint64_t addresses[XCOFF_KINDS] = {~0ull, ~0ull, ~0ull};
  for (int k = 0; k < XCOFF_KINDS && i < dash; k++, i++) addresses[k] = Xcoff_ParseAddressWord(argv[i]);
  const int args = dash < argc ? argc - dash - 1 : 0;
  if (!thread) return TCL_ERROR;
  return xcoff_load(thread, raw, argv[1], nullptr, addresses, relocate, reset, args, args ? argv + dash + 1 : nullptr)
             ? TCL_OK
             : TCL_ERROR;
}
