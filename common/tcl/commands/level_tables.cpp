// The four machine level tables (simtop, mcm, ppc, thread), the groups of
// rows they share and the machine-level trigger tables. The level tables are
// built once for the process and shared by every machine; the selection
// record, not the table, carries the machine.
#include "common/common/runtime/callback.h"
#include "common/gdb/gdb_agent.h"
#include "common/ppc-shared/bogus_cmds.h"
#include "common/ppc-shared/bogus_halt.h"
#include "common/ppc-shared/pelmora.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/tcl/commands/ardun_cmds.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/checkpoint_cmds.h"
#include "common/tcl/commands/console_cmds.h"
#include "common/tcl/commands/ide_cmds.h"
#include "common/tcl/commands/job_cmds.h"
#include "common/tcl/commands/load_cmds.h"
#include "common/tcl/commands/memory_cmds.h"
#include "common/tcl/commands/plugin_cmds.h"
#include "common/tcl/commands/proccmds.h"
#include "common/tcl/commands/process_tree_cmds.h"
#include "common/tcl/commands/pviz_cmds.h"
#include "common/tcl/commands/program_cmds.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/tcl/commands/sim_commands.h"
#include "common/tcl/commands/spu_trigger_select.h"
#include "common/tcl/commands/translate_cmds.h"
#include "common/tcl/commands/translation_cmds.h"
#include "common/tcl/commands/trigger_cmds.h"
#include "common/tcl/commands/zem_cmds.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;
// Several words come in pairs that share one builder, such as modify and set in each of the four
// level tables. There only modify carries the deprecated flag, so a change to the shared builder
// reaches both words.
constexpr uint32_t kDeprecated = SIMCMD_DEPRECATED;
constexpr uint32_t kExperimental = SIMCMD_EXPERIMENTAL;
constexpr uint32_t kGuiOnly = SIMCMD_GUI_ONLY;

// The configuration objects' own commands, reached from a machine by the
// word config; the table keeps its catalogue name.
SimCmdTable* ConfigObjectTableForMachine(const char*) { return ConfigObject_CmdTable("config object"); }

}  // namespace

// ---------------------------------------------------------------------------
// Level 0.
SimCmdTable* Simtop_CmdTable(const char*) {
  // These are the words that only the top level has, besides config, display, modify, set and
  // stats, which lower levels offer with builders or handlers of their own. Some words share a
  // handler: exit and quit both run Quit_Cmd. A count of -1, as for mapfu, goes with commands
  // whose help shows alternatives of different lengths.
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("checkpoint", Checkpoint_Cmd, 1, kShown, nullptr),
      SIMCMD_CMD("color", setColorCmd, 1, kExperimental, "{off|print|display}"),
      SIMCMD_CMD("cycle", CycleCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("exit", Quit_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("fast", setFastCmd, 1, kDeprecated, "{on|off}"),
      SIMCMD_CMD("go", GoCmd, 0, kShown, nullptr),
      SIMCMD_CMD("loose", setLooseCmd, 1, kDeprecated, "{on|off}"),
      SIMCMD_CMD("mapfu", MapFU_Cmd, -1, kExperimental, "{from to | model-name | display}"),
      SIMCMD_CMD("mode", ModeChangeCmd, 1, kShown, "{turbo|spu_turbo|fast|simple|warmup|simple_warmup|cycle}"),
      SIMCMD_CMD("quit", Quit_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("tick", TickCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("to_cycle", ToCycleCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("turbo", setTurboCmd, 1, kDeprecated, "{on|off}"),
      SIMCMD_SUB("config", ConfigObjectTableForMachine, kShown),
      SIMCMD_SUB("display", Display2_CmdTable, kShown),
      SIMCMD_SUB("job", Job_CmdTable, kShown),
      SIMCMD_SUB("modify", Set_CmdTable, kDeprecated),
      SIMCMD_SUB("plugin", Plugin_CmdTable, kShown),
      SIMCMD_SUB("processtree", ProcessTree_CmdTable, kShown),
      SIMCMD_SUB("set", Set_CmdTable, kShown),
      SIMCMD_SUB("stats", MachineStats_CmdTable, kShown),
      SIMCMD_SUB("tdomains", Tdomain_CmdTable, kShown),
      SIMCMD_SUB("VORNs", VORNs_CmdTable, kShown),
  };
  // This level keeps no global pointer to its table, unlike the three below it, so the caller has
  // to hold on to the returned one.
  SimCmdTable* table = SimCmd_BuildTable("simtop", rows);
  // Adds the machine group, which in turn adds the processor and thread groups, so this single
  // call gives simtop all the shared words.
  SimtopMcm_AddCmds(table);
  // Called for its effect, not its result: it builds the mcm table, which builds ppc, which builds
  // thread. Once simtop is built, the globals SimCmd_McmTable, SimCmd_PpcTable and
  // SimCmd_ThreadTable are all set.
  Mcm_CmdTable("mcm");
  return table;
}

// Level 1.
SimCmdTable* Mcm_CmdTable(const char*) {
  // A second call returns the table already built. This test also guards the two levels below:
  // their builders have no such test and are started from the end of this function, so they run
  // once along this path.
  if (SimCmd_McmTable) return SimCmd_McmTable;
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("ardun", Ardun_Cmd, -1, kShown, "{ovuemac|ovumal|rgmii|selftest} ..."),
      SIMCMD_SUB("display", McmDisplay_CmdTable, kShown),
      SIMCMD_SUB("modify", McmSet_CmdTable, kDeprecated),
      SIMCMD_SUB("set", McmSet_CmdTable, kShown),
  };
  // The global is set before any row is added. A call to Mcm_CmdTable made while the table is
  // being filled therefore gets this table from the test above instead of starting over.
  SimCmdTable* table = SimCmd_McmTable = Init_SimCmdTable("mcm");
  SimCmd_AddRows(table, rows);
  SimtopMcm_AddCmds(table);
  // The result is dropped because Ppc_CmdTable stores its table in SimCmd_PpcTable itself.
  Ppc_CmdTable("ppc");
  return table;
}

// Level 2.
SimCmdTable* Ppc_CmdTable(const char*) {
  // erat and tlb are offered at this level only; the other sub-tables here have a word of the same
  // name at the thread level.
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("display", PpcDisplay_CmdTable, kShown),
      SIMCMD_SUB("erat", ERAT_Table_Build, kShown),
      SIMCMD_SUB("modify", PpcSet_CmdTable, kDeprecated),
      SIMCMD_SUB("osinfo", PpcOsInfo_CmdTable, kShown),
      SIMCMD_SUB("set", PpcSet_CmdTable, kShown),
      SIMCMD_SUB("stats", PpcStats_CmdTable, kShown),
      SIMCMD_SUB("tlb", TLB_Table_Build, kShown),
      SIMCMD_SUB("trigger", PpcTrig_CmdTable, kShown),
  };
  // There is no already-built test here. A direct call would repeat the set-up and assign
  // SimCmd_PpcTable again, then go on to the thread level and do the same there.
  SimCmdTable* table = SimCmd_PpcTable = Init_SimCmdTable("ppc");
  SimCmd_AddRows(table, rows);
  // Brings in processor_options and, through it, the whole thread group.
  Proc_AddCmds(table);
  Thread_CmdTable("thread");
  return table;
}

// Level 3.
SimCmdTable* Thread_CmdTable(const char*) {
  // display, modify, osinfo, set and trigger use the same builders as the ppc level, so a change
  // to one of those shows at both levels. stats is the exception, with its own
  // ThreadStats_CmdTable.
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("display", PpcDisplay_CmdTable, kShown),
      SIMCMD_SUB("modify", PpcSet_CmdTable, kDeprecated),
      SIMCMD_SUB("osinfo", PpcOsInfo_CmdTable, kShown),
      SIMCMD_SUB("set", PpcSet_CmdTable, kShown),
      SIMCMD_SUB("stats", ThreadStats_CmdTable, kShown),
      SIMCMD_SUB("trigger", PpcTrig_CmdTable, kShown),
  };
  SimCmdTable* table = SimCmd_ThreadTable = Init_SimCmdTable("thread");
  SimCmd_AddRows(table, rows);
  // Calls the thread group directly and skips Proc_AddCmds, so processor_options is not a word of
  // this level. As the last level it starts no further build.
  Thread_AddCmds(table);
  return table;
}

// ---------------------------------------------------------------------------
// Machine group (simtop and mcm); it ends with the processor group and the
// chip's selector words.
void SimtopMcm_AddCmds(SimCmdTable* table) {
  // One static array serves both the simtop and the mcm call, so a row added here appears in both
  // tables. A word meant for just one of them belongs in that level's own rows.
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("bogus", Bogus_InitCmdTable, kShown),
      SIMCMD_SUB("bogushalt", BogusHalt_CmdTable, kShown),
      SIMCMD_SUB("console", ConsoleConfig_CmdTable, kShown),
      SIMCMD_SUB("debugger", Debugger_CmdTable, kShown),
      SIMCMD_SUB("ide", Ide_CmdTable, kShown),
      SIMCMD_SUB("of", Of_CmdTable, kShown),
      SIMCMD_SUB("pci", Pci_CmdTable, kShown),
      SIMCMD_SUB("pelmora", Pelmora_InitCmdTable, kExperimental),
      SIMCMD_SUB("pviz", Pviz_CmdTable, kGuiOnly),
      SIMCMD_SUB("ram", Ram_CmdTable, kExperimental),
      SIMCMD_SUB("save", Save_CmdTable, kExperimental),
      SIMCMD_SUB("tag", Tag_CmdTable, kDeprecated),
      SIMCMD_SUB("trigger", MachineTrigger_CmdTable, kShown),
  };
  SimCmd_AddRows(table, rows);
  // The groups are nested, not listed side by side: this call adds the processor rows and then the
  // thread rows. A level must therefore call only the widest group it needs; calling Proc_AddCmds
  // or Thread_AddCmds as well would add the same rows twice.
  Proc_AddCmds(table);
  ZEM_Tcl_AddCommands(table);
}

// Processor group (simtop, mcm, ppc); it ends with the thread group.
void Proc_AddCmds(SimCmdTable* table) {
  // Reached through the machine group for simtop and mcm, and directly for ppc.
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("processor_options", ProcessorOptions_CmdTable, kShown),
  };
  SimCmd_AddRows(table, rows);
  Thread_AddCmds(table);
}

// Thread group (all four levels); it ends with the words that modules
// registered on callback lists 11 and 13.
void Thread_AddCmds(SimCmdTable* table) {
  // These rows land in all four tables: simtop and mcm reach them through two groups, ppc through
  // one, and thread directly. The SIMCMD_SEL rows are selector words, written with a handler and a
  // help text but no count or flag. cpu and ppu are two words for one handler, PPC_CpuCmd.
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("config_on", PPC_configonCmd, 0, kShown, nullptr),
      SIMCMD_CMD("dtranslate", UTIL_Thread_dTransCmd, -1, kShown, ""),
      SIMCMD_CMD("dtranslate_wimg", UTIL_Thread_dTransWIMG_Cmd, -1, kShown, ""),
      SIMCMD_CMD("itranslate", UTIL_Thread_iTransCmd, -1, kShown, ""),
      SIMCMD_CMD("itranslate_wimg", UTIL_Thread_iTransWIMG_Cmd, -1, kShown, ""),
      SIMCMD_CMD("setargs", setargsConfigCmd, -1, kShown, "[args list]"),
      SIMCMD_CMD("stall", PPC_stallCmd, 0, kShown, nullptr),
      SIMCMD_CMD("start_thread", Start_Thread_Cmd, 1, kShown, "{PC_address}"),
      SIMCMD_CMD("step", PPC_Step, 1, kShown, "{number of instructions}"),
      SIMCMD_CMD("stop_thread", Stop_Thread_Cmd, 0, kShown, nullptr),
      SIMCMD_SUB("caches", Caches_CmdTable, kShown),
      SIMCMD_SEL("cpu", PPC_CpuCmd, "{cpu-number}"),
      SIMCMD_SUB("interrupt", PpcInterrupt_CmdTable, kShown),
      SIMCMD_SUB("load", Load_CmdTable, kShown),
      SIMCMD_SEL("mcm", PPC_McmCmd, "{mcm-number}"),
      SIMCMD_SUB("memory", Memory_CmdTable, kShown),
      SIMCMD_SEL("ppu", PPC_CpuCmd, "{ppe-number}"),
      SIMCMD_SUB("process", PPC_ProcessTree_CmdTable, kShown),
      SIMCMD_SEL("thread", PPC_ThreadCmd, "{thread-number}"),
      SIMCMD_SUB("util", Util_CmdTable, kShown),
  };
  SimCmd_AddRows(table, rows);
  // Runs once for each level table that is filled, after the built-in rows are in, so the
  // registered modules are given all four tables in turn.
  Tcl_Register_Callbacks(table);
}

// ---------------------------------------------------------------------------
// The machine-level trigger table (word trigger of the machine group).
SimCmdTable* MachineTrigger_CmdTable(const char*) {
  // The trigger words form a tree, one small table per step. For example, trigger set memory
  // system r 0x1000 0x1FFF 0 myproc passes through this table, Triggerset_CmdTable,
  // Triggersetmemory_CmdTable and Triggersetmemorysystem_CmdTable, where the row r takes the last
  // four words.
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("clear", Triggerclear_CmdTable, kShown),
      SIMCMD_SUB("display", Triggerdisplay_CmdTable, kShown),
      SIMCMD_SUB("set", Triggerset_CmdTable, kShown),
  };
  return SimCmd_BuildTable("trigger", rows);
}

// Each command row takes two words: what to watch for and the procedure to tie to it. cycle
// appears only in this table; the clear and display tables have no such word.
SimCmdTable* Triggerset_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("assoc", TriggerSetAssocCmd, 2, kShown, "{event-name} {procedure-name}"),
      SIMCMD_CMD("console", TriggerSetConsoleCmd, 2, kShown, "{console-string} {procedure-name}"),
      SIMCMD_CMD("cycle", TriggerSetCycleCmd, 2, kShown, "{cycles} {procedure-name}"),
      SIMCMD_CMD("pc", TriggerSetPcCmd, 2, kShown, "{address} {procedure-name}"),
      SIMCMD_CMD("pid", TriggerTrackPIDCmd, 2, kShown, "{pid} {procedure-name}"),
      SIMCMD_CMD("real_pc", TriggerSetRealPCCmd, 2, kShown, "{address} {procedure-name}"),
      SIMCMD_SUB("memory", Triggersetmemory_CmdTable, kShown),
      SIMCMD_SEL("spu", TriggerSetSpuCmd, "{spu-number}"),
  };
  return SimCmd_BuildTable("triggerset", rows);
}

// Mirrors the set table but drops the procedure name, so a trigger is named here by its event,
// string, address or pid alone and each command row takes one word.
SimCmdTable* Triggerclear_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("assoc", TriggerClearAssocCmd, 1, kShown, "{event-name}"),
      SIMCMD_CMD("console", TriggerClearConsoleCmd, 1, kShown, "{console-string}"),
      SIMCMD_CMD("pc", TriggerClearPcCmd, 1, kShown, "{address}"),
      SIMCMD_CMD("pid", TriggerClearPIDTrackCmd, 1, kShown, "{pid}"),
      SIMCMD_CMD("real_pc", TriggerClearRealPCCmd, 1, kShown, "{address}"),
      SIMCMD_SUB("memory", Triggerclearmemory_CmdTable, kShown),
      SIMCMD_SEL("spu", TriggerClearSpuCmd, "{spu-number}"),
  };
  return SimCmd_BuildTable("triggerclear", rows);
}

// Here the kinds are sub-tables and not commands, because each offers its own choice of queries,
// such as list or addr. spu stays a selector word, as in the set and clear tables.
SimCmdTable* Triggerdisplay_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("assoc", Triggerdisplayassoc_CmdTable, kShown),
      SIMCMD_SUB("console", Triggerdisplayconsole_CmdTable, kShown),
      SIMCMD_SUB("memory", Triggerdisplaymemory_CmdTable, kShown),
      SIMCMD_SUB("pc", Triggerdisplaypc_CmdTable, kShown),
      SIMCMD_SUB("pid", Triggerdisplaypid_CmdTable, kShown),
      SIMCMD_SUB("real_pc", Triggerdisplayrealpc_CmdTable, kShown),
      SIMCMD_SEL("spu", TriggerDisplaySpuCmd, "{spu-number}"),
  };
  return SimCmd_BuildTable("triggerdisplay", rows);
}

// The two memories spell the access differently. For spu, the r, w or rw is an ordinary argument,
// one of five, and a single handler reads it; for system it is the next command word, with a
// handler for each.
SimCmdTable* Triggersetmemory_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("spu", TriggerSetMemorySpuCmd, 5, kShown,
                   "{spu-number} {r|w|rw} {start-addr} {end-addr} {procedure-name}"),
      SIMCMD_SUB("system", Triggersetmemorysystem_CmdTable, kShown),
  };
  return SimCmd_BuildTable("triggersetmemory", rows);
}

// The three rows take the same four words and differ only in the handler. A change to the argument
// list has to be made in all three rows and handlers.
SimCmdTable* Triggersetmemorysystem_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("r", TriggerSetMemorySystemReadCmd, 4, kShown,
                   "{start-addr} {end-addr} {0|1} {procedure-name}"),
      SIMCMD_CMD("rw", TriggerSetMemorySystemRWCmd, 4, kShown,
                   "{start-addr} {end-addr} {0|1} {procedure-name}"),
      SIMCMD_CMD("w", TriggerSetMemorySystemWriteCmd, 4, kShown,
                   "{start-addr} {end-addr} {0|1} {procedure-name}"),
  };
  return SimCmd_BuildTable("triggersetmemorysystem", rows);
}

// The spu row takes the words of its set counterpart without the procedure name, so four instead
// of five.
SimCmdTable* Triggerclearmemory_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("spu", TriggerClearMemorySpuCmd, 4, kShown, "{spu-number} {r|w|rw} {start-addr} {end-addr}"),
      SIMCMD_SUB("system", Triggerclearmemorysystem_CmdTable, kShown),
  };
  return SimCmd_BuildTable("triggerclearmemory", rows);
}

// Only the address range is given when clearing: both the 0 or 1 and the procedure name of the set
// form are left out, which brings the count from four to two.
SimCmdTable* Triggerclearmemorysystem_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("r", TriggerClearMemorySystemReadCmd, 2, kShown, "{start-addr} {end-addr} "),
      SIMCMD_CMD("rw", TriggerClearMemorySystemRWCmd, 2, kShown, "{start-addr} {end-addr} "),
      SIMCMD_CMD("w", TriggerClearMemorySystemWriteCmd, 2, kShown, "{start-addr} {end-addr} "),
  };
  return SimCmd_BuildTable("triggerclearmemorysystem", rows);
}

// Unlike the other display tables, list is here an argument and not a row of its own, so it is
// included in the counts: trigger display memory system list passes one word, and trigger display
// memory spu 3 list passes two.
SimCmdTable* Triggerdisplaymemory_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("spu", TriggerDisplayMemorySpuListCmd, 2, kShown, "{spu-number} {list}"),
      SIMCMD_CMD("system", TriggerDisplayMemorySystemListCmd, 1, kShown, "{list}"),
  };
  return SimCmd_BuildTable("triggerdisplaymemory", rows);
}

// avail and list take no words; proc needs the event name whose procedure is wanted.
SimCmdTable* Triggerdisplayassoc_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("avail", TriggerDisplayAssocAvailCmd, 0, kShown, ""),
      SIMCMD_CMD("list", TriggerDisplayAssocListCmd, 0, kShown, ""),
      SIMCMD_CMD("proc", TriggerDisplayAssocProcCmd, 1, kShown, "{event-name}"),
  };
  return SimCmd_BuildTable("triggerdisplayassoc", rows);
}

// A table of one row, so the full command is trigger display console list; there is no query for a
// single string.
SimCmdTable* Triggerdisplayconsole_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("list", TriggerDisplayConsoleListCmd, 0, kShown, ""),
  };
  return SimCmd_BuildTable("triggerdisplayconsole", rows);
}

// addr asks about one address and list about all of them, hence the counts 1 and 0.
SimCmdTable* Triggerdisplaypc_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("addr", TriggerDisplayPcAddrCmd, 1, kShown, "{address}"),
      SIMCMD_CMD("list", TriggerDisplayPcListCmd, 0, kShown, ""),
  };
  return SimCmd_BuildTable("triggerdisplaypc", rows);
}

// Has the same two words as the pc table, but with handlers of its own for real addresses, so a
// change to one table does not carry over to the other.
SimCmdTable* Triggerdisplayrealpc_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("addr", TriggerDisplayRealPCAddrCmd, 1, kShown, "{address}"),
      SIMCMD_CMD("list", TriggerDisplayRealPCListCmd, 0, kShown, ""),
  };
  return SimCmd_BuildTable("triggerdisplayrealpc", rows);
}

// The word pid occurs twice in a query for a single process, once to reach this table and once as
// its row: trigger display pid pid 42.
SimCmdTable* Triggerdisplaypid_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("list", TriggerDisplayPIDTrackListCmd, 0, kShown, ""),
      SIMCMD_CMD("pid", TriggerDisplayPIDTrackCmd, 1, kShown, "{pid}"),
  };
  return SimCmd_BuildTable("triggerdisplaypid", rows);
}
