// The command catalogue: builders of the global command tables, of the four
// machine level tables and of their set and display tables, and the handlers
// those tables bind.
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

// ---------------------------------------------------------------------------
// Builders. Each makes a new table (named as the catalogue names it) and
// fills it; the word that leads to the table is ignored.

// Global command tables.
SimCmdTable* Alias_CmdTable(const char* word);
SimCmdTable* Define_CmdTable(const char* word);
SimCmdTable* Display_CmdTable(const char* word);
SimCmdTable* Modify_CmdTable(const char* word);
SimCmdTable* Instruction_CmdTable(const char* word);
SimCmdTable* Object_CmdTable(const char* word);
SimCmdTable* Simstop_CmdTable(const char* word);
SimCmdTable* Sim_CmdTable(const char* word);
SimCmdTable* Ereader_CmdTable(const char* word);
SimCmdTable* Trc_CmdTable(const char* word);
SimCmdTable* Trigger_CmdTable(const char* word);
SimCmdTable* Globaltriggerset_CmdTable(const char* word);
SimCmdTable* Globaltriggerclear_CmdTable(const char* word);
SimCmdTable* Globaltriggerdisplay_CmdTable(const char* word);
SimCmdTable* Globaltriggerdisplayassoc_CmdTable(const char* word);

// Machine level tables. Simtop_CmdTable also builds the mcm, ppc and thread
// tables (once for the process); those three keep their table in the
// process-wide variable of their level.
SimCmdTable* Simtop_CmdTable(const char* word);
SimCmdTable* Mcm_CmdTable(const char* word);
SimCmdTable* Ppc_CmdTable(const char* word);
SimCmdTable* Thread_CmdTable(const char* word);
// Shared groups of rows.
void SimtopMcm_AddCmds(SimCmdTable* table);  // machine group: simtop and mcm
void Proc_AddCmds(SimCmdTable* table);       // processor group: simtop, mcm, ppc
void Thread_AddCmds(SimCmdTable* table);     // thread group: all four levels
// The machine-level trigger table and its sub-tables.
SimCmdTable* MachineTrigger_CmdTable(const char* word);
SimCmdTable* Triggerset_CmdTable(const char* word);
SimCmdTable* Triggerclear_CmdTable(const char* word);
SimCmdTable* Triggerdisplay_CmdTable(const char* word);
SimCmdTable* Triggersetmemory_CmdTable(const char* word);
SimCmdTable* Triggersetmemorysystem_CmdTable(const char* word);
SimCmdTable* Triggerclearmemory_CmdTable(const char* word);
SimCmdTable* Triggerclearmemorysystem_CmdTable(const char* word);
SimCmdTable* Triggerdisplaymemory_CmdTable(const char* word);
SimCmdTable* Triggerdisplayassoc_CmdTable(const char* word);
SimCmdTable* Triggerdisplayconsole_CmdTable(const char* word);
SimCmdTable* Triggerdisplaypc_CmdTable(const char* word);
SimCmdTable* Triggerdisplayrealpc_CmdTable(const char* word);
SimCmdTable* Triggerdisplaypid_CmdTable(const char* word);

// Set and display tables.
SimCmdTable* Set_CmdTable(const char* word);
SimCmdTable* McmSet_CmdTable(const char* word);
SimCmdTable* PpcSet_CmdTable(const char* word);
SimCmdTable* Display2_CmdTable(const char* word);
SimCmdTable* McmDisplay_CmdTable(const char* word);
SimCmdTable* PpcDisplay_CmdTable(const char* word);
void McmSet_AddCmds(SimCmdTable* table);
void CommonSet_AddCmds(SimCmdTable* table);
void McmDisplay_AddCmds(SimCmdTable* table);
void ProcDisplay_AddCmds(SimCmdTable* table);
// Extension hooks at the end of the shared set and display rows; they add
// nothing.
void CommonSet_Hook(SimCmdTable* table);
void ProcDisplay_Hook(SimCmdTable* table);
SimCmdTable* ProcessorOptions_CmdTable(const char* word);
SimCmdTable* ProbabilisticcacheSet_CmdTable(const char* word);
SimCmdTable* Caches_CmdTable(const char* word);
SimCmdTable* CacheDisplay_CmdTable(const char* word);
SimCmdTable* CacheSet_CmdTable(const char* word);
SimCmdTable* Of_CmdTable(const char* word);
SimCmdTable* Pci_CmdTable(const char* word);
SimCmdTable* PciDisplay_CmdTable(const char* word);
SimCmdTable* PciSet_CmdTable(const char* word);
SimCmdTable* Tag_CmdTable(const char* word);
SimCmdTable* Tdomain_CmdTable(const char* word);


// ---------------------------------------------------------------------------
// Handlers of the global tables (null selection).

// define
int CreateMachine_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int CreateCPU_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_machines_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// sim (reached by no Tcl command)
int sim_display_machines_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int sim_display_configures_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// simstop
int SimStop_stop_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int SimStopStatus_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// object
int ObjectInstData_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ObjectFunctions_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ObjectLabel_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ObjectAddress_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ObjectLoad_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int ObjectDir_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// modify instruction
int instruction_attributes_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int instruction_iflags_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int instruction_optype_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int instruction_iops_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int instruction_itimes_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// alias
int alias_create_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int alias_create_unique_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int alias_delete_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int alias_list_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// Global settings and displays (global display and modify tables).
int display_command_line_config_options_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc,
                                            const char* argv[]);
int display_command_line_user_options_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc,
                                          const char* argv[]);
int display_configures_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_default_configure_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_kips_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_kips_interval_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_objects_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_Quiet_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_Regress_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_SIM_WARNing_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int kips_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int kips_interval_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int file_name_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int set_Quiet_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int set_Regress_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int SIM_WARNing_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// ---------------------------------------------------------------------------
// Handlers of the machine tables.

// Selectors: narrow the selection and pass the rest of the line on.
int PPC_McmCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PPC_CpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PPC_ThreadCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// Dispatches argv[1] onward in the table of the selection's level.
int SimCmd_DispatchAtLevel(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// Quits the selected machine (words quit and exit).
int Quit_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// Machine facts, time domains and processor options.
int Display_features(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_MCMsConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Display_ins_count(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Display_machine_cycles(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Display_ticks(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_memsizeCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_set_NVRAM_file_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_attach_mode_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_config(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_config_tcl(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_Machine_threadsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_machine_cpusCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_MCM_cpusCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Display_cycles(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_MCM_threadsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TDomainList_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TDomainDisplay_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PO_display_optionCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PO_set_optionCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PO_list_optionCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// Shared one-line handlers (callback-list commands and the like).
int StatsResetAllCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int StatsPrintAllCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int StatsVerbosePrintAllCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Display_all_setting(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int MEMTCL_MemoryUseSwap(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int Set_ins_count(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int PPC_Set_ins_seqCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int MapFU_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int mallocs(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
