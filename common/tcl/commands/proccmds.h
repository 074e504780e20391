// Handlers and table builders of the machine option, processor-state,
// interrupt-injection, run-control and statistics commands, as the command
// catalogue binds them. Every handler has the plain form of the dispatcher
// (selection, interpreter, argument count, arguments), returns 0 or 1 and
// puts its text in the interpreter's result.
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

#define PROCCMDS_HANDLER(name) int name(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[])

// ---------------------------------------------------------------------------
// Simulation mode and machine options (mode_cmds.cpp).

// set table (and the machine's top table for mode, color, fast, loose, turbo).
PROCCMDS_HANDLER(ModeChangeCmd);
PROCCMDS_HANDLER(setTurboCmd);
PROCCMDS_HANDLER(setSPUTurboCmd);
PROCCMDS_HANDLER(setLooseCmd);
PROCCMDS_HANDLER(setFastCmd);
PROCCMDS_HANDLER(setChunkyCmd);
PROCCMDS_HANDLER(setFastMinimumCmd);
PROCCMDS_HANDLER(setIProfileCmd);
PROCCMDS_HANDLER(setWE_bitCmd);
PROCCMDS_HANDLER(setemulateFPConfigCmd);
PROCCMDS_HANDLER(setstrictenableConfigCmd);
PROCCMDS_HANDLER(setRunningHypervisorCmd);
PROCCMDS_HANDLER(breakpt_instConfigCmd);
PROCCMDS_HANDLER(sim_supportConfigCmd);
PROCCMDS_HANDLER(rtas_supportConfigCmd);
PROCCMDS_HANDLER(set_vmx_fake_mode_Cmd);
PROCCMDS_HANDLER(setColorCmd);
PROCCMDS_HANDLER(sethexdumpfileConfigCmd);
PROCCMDS_HANDLER(setgdbportConfigCmd);
PROCCMDS_HANDLER(setfendrelportConfigCmd);
PROCCMDS_HANDLER(setKipsFormatConfigCmd);
PROCCMDS_HANDLER(setConsoleFormatConfigCmd);
PROCCMDS_HANDLER(set_selectedTimeDomainCmd);
PROCCMDS_HANDLER(set_StepCycTimeDomainCmd);
PROCCMDS_HANDLER(set_PTEG_RA_search_mask);
PROCCMDS_HANDLER(MaxSMTQuanta_Cmd);
PROCCMDS_HANDLER(Set_restore_in_progress);
// Display table.
PROCCMDS_HANDLER(display_ModeChangeCmd);
PROCCMDS_HANDLER(display_setTurboCmd);
PROCCMDS_HANDLER(display_setSPUTurboCmd);
PROCCMDS_HANDLER(display_setLooseCmd);
PROCCMDS_HANDLER(display_setFastCmd);
PROCCMDS_HANDLER(display_setChunkyCmd);
PROCCMDS_HANDLER(display_setFastMinimumCmd);
PROCCMDS_HANDLER(display_setIProfileCmd);
PROCCMDS_HANDLER(display_WE_bitCmd);
PROCCMDS_HANDLER(display_setemulateFPConfigCmd);
PROCCMDS_HANDLER(display_setstrictenableConfigCmd);
PROCCMDS_HANDLER(display_setRunningHypervisorCmd);
PROCCMDS_HANDLER(display_breakpt_instConfigCmd);
PROCCMDS_HANDLER(display_sim_supportConfigCmd);
PROCCMDS_HANDLER(display_rtas_supportConfigCmd);
PROCCMDS_HANDLER(display_vmx_fake_mode_Cmd);
PROCCMDS_HANDLER(display_setColorCmd);
PROCCMDS_HANDLER(display_sethexdumpfileConfigCmd);
PROCCMDS_HANDLER(display_setgdbportConfigCmd);
PROCCMDS_HANDLER(display_setfendrelportConfigCmd);
PROCCMDS_HANDLER(display_setKipsFormatConfigCmd);
PROCCMDS_HANDLER(display_setConsoleFormatConfigCmd);
PROCCMDS_HANDLER(display_selectedTimeDomainCmd);
PROCCMDS_HANDLER(display_StepCycTimeDomainCmd);
PROCCMDS_HANDLER(display_PTEG_RA_search_mask);
PROCCMDS_HANDLER(display_MaxSMTQuanta_Cmd);
// MCM tables and the cache tables.
PROCCMDS_HANDLER(phantommmioMCMConfigCmd);
PROCCMDS_HANDLER(display_phantommmioMCMConfigCmd);
PROCCMDS_HANDLER(displayReservationCmd);
PROCCMDS_HANDLER(cache_on_ConfigCmd);
PROCCMDS_HANDLER(cache_off_ConfigCmd);
PROCCMDS_HANDLER(cache_status_ConfigCmd);

// ---------------------------------------------------------------------------
// Registers and processor state (register_cmds.cpp).

PROCCMDS_HANDLER(PPC_DisplayGPRCmd);
PROCCMDS_HANDLER(PPC_DisplayGPRsCmd);
PROCCMDS_HANDLER(PPC_DisplayNGPRCmd);
PROCCMDS_HANDLER(PPC_DisplayFPRCmd);
PROCCMDS_HANDLER(PPC_DisplayFPRsCmd);
PROCCMDS_HANDLER(PPC_DisplayFPRasFPCmd);
PROCCMDS_HANDLER(PPC_DisplayNFPRCmd);
PROCCMDS_HANDLER(VMX_DisplayVMXRCmd);
PROCCMDS_HANDLER(VMX_DisplayVMXCmd);
PROCCMDS_HANDLER(PPC_DisplaySPRCmd);
PROCCMDS_HANDLER(PPC_DisplayDECCmd);
PROCCMDS_HANDLER(PPC_DisplayTimebaseCmd);
PROCCMDS_HANDLER(PPC_DisplayCurrentThreadCmd);
PROCCMDS_HANDLER(display_setMSR_zorva_bitConfigCmd);
PROCCMDS_HANDLER(display_setfreqConfigCmd);
PROCCMDS_HANDLER(display_PPC_configKIPSCmd);
PROCCMDS_HANDLER(PPC_Display_ins_countCmd);
PROCCMDS_HANDLER(PPC_Display_ins_seqCmd);
PROCCMDS_HANDLER(display_PPC_threadsCmd);
PROCCMDS_HANDLER(display_PPC_max_threadsCmd);
PROCCMDS_HANDLER(display_PPC_CPI_ConfigCmd);
PROCCMDS_HANDLER(PPC_SetGPRCmd);
PROCCMDS_HANDLER(PPC_SetFPRCmd);
PROCCMDS_HANDLER(VMX_SetVMXRCmd);
PROCCMDS_HANDLER(VMX_SetVMXCmd);
PROCCMDS_HANDLER(PPC_SetSPRCmd);
PROCCMDS_HANDLER(PPC_SetDECCmd);
PROCCMDS_HANDLER(PPC_SetTimebaseCmd);
PROCCMDS_HANDLER(PPC_Set_ins_countCmd);
PROCCMDS_HANDLER(PPC_CPI_ConfigCmd);
PROCCMDS_HANDLER(setMSR_zorva_bitConfigCmd);
PROCCMDS_HANDLER(PPC_configKIPSCmd);
PROCCMDS_HANDLER(set_CPI_ConfigCmd);

// ---------------------------------------------------------------------------
// Interrupt injection (interrupt_cmds.cpp): the ppc_interrupt table.

SimCmdTable* PpcInterrupt_CmdTable(const char* word);
PROCCMDS_HANDLER(PPCInterruptAlignmentException);
PROCCMDS_HANDLER(PPCInterruptDABRMatch);
PROCCMDS_HANDLER(PPCInterruptDataStoragePageFault);
PROCCMDS_HANDLER(PPCInterruptDataStorageProtection);
PROCCMDS_HANDLER(PPCInterruptDSRsrvWWT);
PROCCMDS_HANDLER(PPCInterruptDataStorageSegmentFault);
PROCCMDS_HANDLER(PPCInterruptDecrementer);
PROCCMDS_HANDLER(PPCInterruptFPUnavailable);
PROCCMDS_HANDLER(PPCInterruptHV_Decrementer);
PROCCMDS_HANDLER(PPCInterruptHvSystemCall);
PROCCMDS_HANDLER(PPCInterruptIABRMatch);
PROCCMDS_HANDLER(PPCInterruptIllegalInstruction);
PROCCMDS_HANDLER(PPCInterruptInstStorageG1);
PROCCMDS_HANDLER(PPCInterruptIPI);
PROCCMDS_HANDLER(PPCInterruptMER);
PROCCMDS_HANDLER(PPCInterruptPrivilegedInstruction);
PROCCMDS_HANDLER(PPCInterruptSystemCall);
PROCCMDS_HANDLER(PPCInterruptTrapInstruction);
PROCCMDS_HANDLER(PPCInterruptVMX_Assist);
PROCCMDS_HANDLER(PPCInterruptVMXUnavailable);
PROCCMDS_HANDLER(PPCInterruptThermal);
PROCCMDS_HANDLER(PPCInterruptSystemError);
PROCCMDS_HANDLER(PPCInterruptMachineCheck);
PROCCMDS_HANDLER(PPCInterruptPreciseMachineCheck);
PROCCMDS_HANDLER(PPCInterruptSystemReset);

// ---------------------------------------------------------------------------
// Run control (run_cmds.cpp). Quitting a machine (quit, exit) is Quit_Cmd
// of the catalogue.

PROCCMDS_HANDLER(GoCmd);
PROCCMDS_HANDLER(CycleCmd);
PROCCMDS_HANDLER(ToCycleCmd);
PROCCMDS_HANDLER(TickCmd);
PROCCMDS_HANDLER(Checkpoint_Cmd);
PROCCMDS_HANDLER(PPC_Step);
PROCCMDS_HANDLER(PPC_stallCmd);
PROCCMDS_HANDLER(PPC_configonCmd);
PROCCMDS_HANDLER(Start_Thread_Cmd);
PROCCMDS_HANDLER(Stop_Thread_Cmd);
PROCCMDS_HANDLER(heartbeatCmd);
PROCCMDS_HANDLER(Display_runlist);
PROCCMDS_HANDLER(Display_waitlist);
PROCCMDS_HANDLER(Display_cpulist);
PROCCMDS_HANDLER(Display_tcl_cpulist);

// ---------------------------------------------------------------------------
// Statistics (stats_cmds.cpp): the MachineStats, ThreadStats and ppc_stats
// tables. stats reset_all, print_all and verbose_print_all are the shared
// callback-list handlers of the catalogue.

SimCmdTable* MachineStats_CmdTable(const char* word);
SimCmdTable* ThreadStats_CmdTable(const char* word);
SimCmdTable* PpcStats_CmdTable(const char* word);
PROCCMDS_HANDLER(StatsListCmd);
PROCCMDS_HANDLER(StatsListConfigCmd);
PROCCMDS_HANDLER(StatsAddCmd);
PROCCMDS_HANDLER(StatsRemoveCmd);
PROCCMDS_HANDLER(ThreadStatsDisplayCmd);
PROCCMDS_HANDLER(MachineStatsDisplayCmd);
PROCCMDS_HANDLER(StatsResetCmd);
PROCCMDS_HANDLER(StatsStartCmd);
PROCCMDS_HANDLER(StatsStopCmd);
PROCCMDS_HANDLER(StatsDumpCmd);
PROCCMDS_HANDLER(PPC_StatsResetCmd);
PROCCMDS_HANDLER(PPC_StatsPrintCmd);
PROCCMDS_HANDLER(PPC_StatsExportCmd);
PROCCMDS_HANDLER(PPC_StatsInstMixCmd);

#undef PROCCMDS_HANDLER
