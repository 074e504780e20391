// Start of the command layer: global tables, global Tcl commands, help texts
// and the exit handler.
#include "common/tcl/commands/sim_commands.h"

#include <cstdlib>

#include "common/common/runtime/callback.h"
#include "common/common/objfile/object_file.h"
#include "common/common/runtime/sim_stop.h"
#include "common/common/runtime/stat_accounting.h"
#include "common/common/runtime/update_gui.h"
#include "common/common/runtime/version.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/emitter/emitter_control.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/tcl/commands/arith64_cmds.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/tsim/src/tsim.h"
#include "common/tvu/tvu_cmds.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"


namespace {

// The fixed text of the global help command, one append per line.
const char* const kHelpLines[] = {
    "Available Commands\n",
    "\tadd64 [value] [value]\n",
    "\talias ->\n",
    "\tand64 [value] [value]\n",
    "\tcompare64 [value] [value]\n",
    "\ttrc [what] ...\n",
    "\tdefine ->\n",
    "\tdisplay ->\n",
    "\tdiv64 [value] [value]\n",
    "\tereader ->\n",
    "\tformat64 [format-string] [64-bit integer value]\n",
    "\thelprecursive\n",
    "\tincr64 [variable]\n",
    "\tinvert64 [variable]\n",
    "\tlessthan_u64 [value] [value]\n",
    "\tlshift64 [value] [value]\n",
    "\tzorva_update [force]\n",
    "\tmodify ->\n",
    "\tmul64 [value] [value]\n",
    "\tobject ->\n",
    "\tor64 [value] [value]\n",
    "\tpercent64 [value] [value]\n",
    "\tquit\n",
    "\trshift64 [value] [value]\n",
    "\tsimdebug ->\n",
    "\tsimemit ->\n",
    "\tsimstop\n",
    "\tsub64 [value] [value]\n",
    "\ttrigger -> \n",
    "\ttvu -> \n",
    "\tuint32_to_float [value]\n",
    "\tversion ->\n",
};

// The global helprecursive text: each item is a fixed text or the recursive
// listing of one global command's table.
struct RecursiveHelpItem {
  const char* text;
  SimCmdTable* const* listing;
};
const RecursiveHelpItem kHelpRecursive[] = {
    {"Available Commands\n", nullptr},
    {"add64 [value] [value]\n", nullptr},
    {"alias ->\n", nullptr}, {nullptr, &SimCmd_AliasTable}, {"\n", nullptr},
    {"and64 [value] [value]\n", nullptr},
    {"compare64 [value] [value]\n", nullptr},
    {"trc ->\n", nullptr}, {nullptr, &SimCmd_TrcTable}, {"\n", nullptr},
    {"define ->\n", nullptr}, {nullptr, &SimCmd_DefineTable}, {"\n", nullptr},
    {"display ->\n", nullptr}, {nullptr, &SimCmd_DisplayTable}, {"\n", nullptr},
    {"div64 [value] [value]\n", nullptr},
    {"ereader ->\n", nullptr}, {nullptr, &SimCmd_EreaderTable}, {"\n", nullptr},
    {"format64 [format-string] [64-bit integer value]\n", nullptr},
    {"helprecursive\n", nullptr},
    {"incr64 [variable]\n", nullptr},
    {"invert64 [variable]\n", nullptr},
    {"lessthan_u64 [value] [value]\n", nullptr},
    {"lshift64 [value] [value]\n", nullptr},
    {"zorva_update [force]\n", nullptr},
    {"modify ->\n", nullptr}, {nullptr, &SimCmd_ModifyTable}, {"\n", nullptr},
    {"mul64 [value] [value]\n", nullptr},
    {"object ->\n", nullptr}, {nullptr, &SimCmd_ObjectTable}, {"\n", nullptr},
    {"or64 [value] [value]\n", nullptr},
    {"percent64 [value] [value]\n", nullptr},
    {"quit\n", nullptr},
    {"rshift64 [value] [value]\n", nullptr},
    {"\n", nullptr},
    {"simdebug ->\n", nullptr}, {nullptr, &SimCmd_SimdebugTable}, {"\n", nullptr},
    {"simemit ->\n", nullptr}, {nullptr, &SimCmd_SimemitTable}, {"\n", nullptr},
    {"simstop ->\n", nullptr}, {nullptr, &SimCmd_SimstopTable}, {"\n", nullptr},
    {"sub64 [value] [value]\n", nullptr},
    {"trigger ->\n", nullptr}, {nullptr, &SimCmd_TriggerTable}, {"\n", nullptr},
    {"uint32_to_float [value]\n", nullptr},
    {"version ->\n", nullptr}, {nullptr, &SimCmd_VersionTable},
};

int dispatch_global(SimCmdTable* table, Tcl_Interp* interp, int argc, const char* argv[]) {
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  return SimCmdDispatch(table, &args, nullptr, interp, argc, argv) == 0 ? TCL_OK : TCL_ERROR;
}

// One global Tcl command: its word, its procedure, and (for table commands)
// the table it dispatches into. A table command is created only once its
// table has been built, so a command without a table never dispatches.
struct GlobalCommand {
  const char* name;
  Tcl_CmdProc* proc;
  SimCmdTable* const* table;
};

}  // namespace

int Global_help_Cmd(ClientData, Tcl_Interp* interp, int, const char*[]) {
  for (const char* line : kHelpLines) SimCmd_AppendResult(interp, "%s", line);
  return TCL_OK;
}

int Global_helprecursive_Cmd(ClientData, Tcl_Interp* interp, int, const char*[]) {
  for (const RecursiveHelpItem& item : kHelpRecursive) {
    if (item.text)
      SimCmd_AppendResult(interp, "%s", item.text);
    else
      SimCmd_ListTableRecursive(interp, *item.listing);
  }
  return TCL_OK;
}

int Global_reveal_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return ListHideReasons(nullptr, interp, argc, argv) == 0 ? TCL_OK : TCL_ERROR;
}

int Global_mallocs_Cmd(ClientData, Tcl_Interp*, int, const char*[]) { return TCL_OK; }

int Global_quit_Cmd(ClientData, Tcl_Interp*, int, const char*[]) { Sim_Exit(0); }

int Global_zorva_update_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 2) {
    SimCmd_AppendResult(interp, "Usage : %s <force>", argv[0]);
    return TCL_ERROR;
  }
  char* end = nullptr;
  unsigned long long force = strtoull(argv[1], &end, 0);
  if (*end != '\0') {
    SimCmd_AppendResult(interp, "Error reading force got 0x%016llX from %s\n", force, argv[1]);
    return TCL_ERROR;
  }
  if (SimCmd_DebugOn(DEBUG_UPDATE_GUI))
    DEBUG_MESSAGE("UPDATE_GUI", nullptr, nullptr, "ZorvaUpdate is calling UpdateGUI");
  UpdateGUI_Now(force > 0 ? 1 : 0);
  SimCmd_AppendResult(interp, "0x%016llX", force);
  return TCL_OK;
}

int Global_alias_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return dispatch_global(SimCmd_AliasTable, interp, argc, argv);
}

int Global_define_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  // A repeated message of the previous command is summarised first.
  Message_FlushRepeats();
  return dispatch_global(SimCmd_DefineTable, interp, argc, argv);
}

int Global_display_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return dispatch_global(SimCmd_DisplayTable, interp, argc, argv);
}

int Global_ereader_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return dispatch_global(SimCmd_EreaderTable, interp, argc, argv);
}

int Global_modify_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return dispatch_global(SimCmd_ModifyTable, interp, argc, argv);
}

int Global_object_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return dispatch_global(SimCmd_ObjectTable, interp, argc, argv);
}

int Global_simstop_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  // simstop alone stops like simstop stop.
  if (argc < 2) return SimStop_stop_Cmd(nullptr, interp, argc, argv) == 0 ? TCL_OK : TCL_ERROR;
  return dispatch_global(SimCmd_SimstopTable, interp, argc, argv);
}

int Global_trc_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  // Trace consumers see fresh translations.
  ZAP("trc", __FILE__, __LINE__);
  return dispatch_global(SimCmd_TrcTable, interp, argc, argv);
}

int Global_trigger_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return dispatch_global(SimCmd_TriggerTable, interp, argc, argv);
}

void SimCommands_InitGlobal(Tcl_Interp* interp) {
  // Global tables, in their fixed order.
  SimCmd_SimTable = Sim_CmdTable("sim");
  SimCmd_ObjectTable = Object_CmdTable("object");
  SimCmd_DefineTable = Define_CmdTable("define");
  SimCmd_SimdebugTable = Debug_CmdTable("debug");
  SimCmd_SimemitTable = Simemit_CmdTable("simemit");
  SimCmd_EreaderTable = Ereader_CmdTable("ereader");
  SimCmd_TrcTable = Trc_CmdTable("trc");
  SimCmd_TriggerTable = Trigger_CmdTable("trigger");
  SimCmd_SimstopTable = Simstop_CmdTable("simstop");
  SimCmd_VersionTable = Version_CmdTable("version");
  SimCmd_ModifyTable = Modify_CmdTable("modify");
  SimCmd_DisplayTable = Display_CmdTable("display");
  SimCmd_AliasTable = Alias_CmdTable("alias");
  SimCmd_TvuTable = TVU_CmdTable("tvu");

  // The global Tcl commands, in their fixed order.
  const GlobalCommand commands[] = {
      {"help", Global_help_Cmd, nullptr},
      {"helprecursive", Global_helprecursive_Cmd, nullptr},
      {"reveal", Global_reveal_Cmd, nullptr},
      {"add64", add64_Cmd, nullptr},
      {"percent64", percent64_Cmd, nullptr},
      {"alias", Global_alias_Cmd, &SimCmd_AliasTable},
      {"lshift64", lshift64_Cmd, nullptr},
      {"rshift64", rshift64_Cmd, nullptr},
      {"and64", and64_Cmd, nullptr},
      {"div64", div64_Cmd, nullptr},
      {"modify", Global_modify_Cmd, &SimCmd_ModifyTable},
      {"display", Global_display_Cmd, &SimCmd_DisplayTable},
      {"compare64", compare64_Cmd, nullptr},
      {"format64", format64_Cmd, nullptr},
      {"incr64", incr64_Cmd, nullptr},
      {"invert64", invert64_Cmd, nullptr},
      {"lessthan_u64", lessthan_u64_Cmd, nullptr},
      {"or64", or64_Cmd, nullptr},
      {"mul64", mul64_Cmd, nullptr},
      {"quit", Global_quit_Cmd, nullptr},
      {"mallocs", Global_mallocs_Cmd, nullptr},
      {"zorva_update", Global_zorva_update_Cmd, nullptr},
      {"define", Global_define_Cmd, &SimCmd_DefineTable},
      {"simdebug", Simdebug_TclCmd, &SimCmd_SimdebugTable},
      {"simemit", Simemit_TclCmd, &SimCmd_SimemitTable},
      {"ereader", Global_ereader_Cmd, &SimCmd_EreaderTable},
      {"trc", Global_trc_Cmd, &SimCmd_TrcTable},
      {"simstop", Global_simstop_Cmd, &SimCmd_SimstopTable},
      {"object", Global_object_Cmd, &SimCmd_ObjectTable},
      {"sub64", sub64_Cmd, nullptr},
      {"uint32_to_float", uint32_to_float_Cmd, nullptr},
      {"version", Version_TclCmd, &SimCmd_VersionTable},
      {"trigger", Global_trigger_Cmd, &SimCmd_TriggerTable},
      {"tvu", tvu_cmd, &SimCmd_TvuTable},
  };
  for (const GlobalCommand& c : commands) {
    if (!c.proc) continue;
    if (c.table && !*c.table) continue;
    Tcl_CreateCommand(interp, c.name, c.proc, nullptr, nullptr);
  }
}

void SimCommands_Init(Tcl_Interp* interp) {
  SimCommands_InitGlobal(interp);
  // Building simtop also builds the mcm, ppc and thread tables (once).
  SimCmd_SimtopTable = Simtop_CmdTable("simtop");
  SimCmd_ConfigObjectTable = ConfigObject_CmdTable("config object");
}

void SimCommands_DeleteTables() {
  // Fixed order of the exit clean-up: the fourteen roots, then the tables
  // kept beside them (trigger, console_create, config object, and the level
  // tables mcm, ppc and thread, which simtop shares and the next start-up
  // builds again). A table reached twice is freed once.
  SimCmdTable** const roots[] = {
      &SimCmd_SimTable,     &SimCmd_ObjectTable,  &SimCmd_DefineTable,  &SimCmd_SimdebugTable,
      &SimCmd_SimemitTable, &SimCmd_EreaderTable, &SimCmd_TrcTable,     &SimCmd_SimstopTable,
      &SimCmd_VersionTable, &SimCmd_ModifyTable,  &SimCmd_DisplayTable, &SimCmd_AliasTable,
      &SimCmd_SimtopTable,  &SimCmd_TvuTable,
      &SimCmd_TriggerTable, &SimCmd_ConsoleCreateTable, &SimCmd_ConfigObjectTable,
      &SimCmd_McmTable,     &SimCmd_PpcTable,     &SimCmd_ThreadTable,
  };
  for (SimCmdTable** root : roots) {
    SimCmdTable_Delete(*root);
    *root = nullptr;
  }
}

const int Sim_ProcessEnds = 1;

void Simulator_Quit(ClientData client_data) {
  if (client_data == &Sim_ProcessEnds) {
    tsim_process_ending();
    Tracked_Pages_Process_Ending();
  }
  // Every machine goes first, always the head of the machine list.
  Machine_QuitAll();
  Assoc_Trigger_Fire("QUIT", "%s", "");
  Exception_Pool_Free_All();
  emitter_exit();
  ST_Quit();
  Assoc_Triggers_Quit();
  if (client_data != &Sim_ProcessEnds) SimCommands_DeleteTables();
  Callback_Init_All();
  ObjectFile_Quit();
}
