// The set and display tables of the machine levels, and the tables of
// processor options, caches, the probabilistic cache model, PCI, tags and
// time domains. The set tables share rows through McmSet_AddCmds and
// CommonSet_AddCmds, the display tables through McmDisplay_AddCmds and
// ProcDisplay_AddCmds. In every settings table modify is the DEPRECATED
// twin of set.
#include "common/gdb/gdb_agent.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/tcl/commands/board_cmds.h"
#include "common/tcl/commands/cache_cmds.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/instruction_cmds.h"
#include "common/tcl/commands/memory_cmds.h"
#include "common/tcl/commands/proccmds.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/tcl/commands/tag_cmds.h"
#include "common/tcl/commands/translation_cmds.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;
constexpr uint32_t kDeprecated = SIMCMD_DEPRECATED;
constexpr uint32_t kExperimental = SIMCMD_EXPERIMENTAL;

}  // namespace

// ---------------------------------------------------------------------------
// Set tables.

SimCmdTable* Set_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("breakpt_inst_enable", breakpt_instConfigCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("chunky", setChunkyCmd, 1, kShown, "{on|off|max-instructions-per-chunk}"),
      SIMCMD_CMD("color", setColorCmd, 1, kShown, "{off|print|display}"),
      SIMCMD_CMD("console_format", setConsoleFormatConfigCmd, 1, kShown,
                   "{1=ticks|2=instructions|4=time|8=mcmname}"),
      SIMCMD_CMD("cpi", set_CPI_ConfigCmd, 1, kShown, "{cpi value}"),
      SIMCMD_CMD("cycle_mode", ModeChangeCmd, 1, kDeprecated, "{on|off}"),
      SIMCMD_CMD("emulate_floating_point", setemulateFPConfigCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("fast", setFastCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("fast_minimum", setFastMinimumCmd, 1, kShown,
                   "{minimum-number-of-instructions-for-fast-mode}"),
      SIMCMD_CMD("fendrel_port", setfendrelportConfigCmd, 1, kShown, "{port}"),
      SIMCMD_CMD("gdb_port", setgdbportConfigCmd, 1, kShown, "{port}"),
      SIMCMD_CMD("heartbeat", heartbeatCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("hexdump_file_name", sethexdumpfileConfigCmd, 1, kShown, "{hexdump filename}"),
      SIMCMD_CMD("inst_profile", setIProfileCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("instruction_count", Set_ins_count, 1, kShown, "{instruction number}"),
      SIMCMD_CMD("kips_format", setKipsFormatConfigCmd, 1, kShown, "{1=ticks|2=instructions|4=time}"),
      SIMCMD_CMD("loose", setLooseCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("max_smt_quanta", MaxSMTQuanta_Cmd, 1, kShown, "{maximum quantum for a thread}"),
      SIMCMD_CMD("power_saving_mode", setWE_bitCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("PTEG_RA_search_mask", set_PTEG_RA_search_mask, 1, kShown, "{mask}"),
      SIMCMD_CMD("restore_in_progress", Set_restore_in_progress, 1, kShown, "{on|off}"),
      SIMCMD_CMD("rtas_support_enable", rtas_supportConfigCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("running_hypervisor", setRunningHypervisorCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("sim_support_enable", sim_supportConfigCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("spu_turbo", setSPUTurboCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("strict", setstrictenableConfigCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("time_domain_for_display", set_selectedTimeDomainCmd, 1, kShown,
                   "{name of domain to use for time-stamps}"),
      SIMCMD_CMD("time_domain_for_step", set_StepCycTimeDomainCmd, 1, kShown,
                   "{name of domain to use for cycle stepping}"),
      SIMCMD_CMD("turbo", setTurboCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("vmx_fake_mode", set_vmx_fake_mode_Cmd, 1, kExperimental, "[off|2dp|4dp]"),
  };
  SimCmdTable* table = SimCmd_BuildTable("set", rows);
  McmSet_AddCmds(table);
  CommonSet_AddCmds(table);
  return table;
}

SimCmdTable* McmSet_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("max_smt_quanta", MaxSMTQuanta_Cmd, 1, kShown, "{maximum quantum for a thread}"),
      SIMCMD_CMD("phantom_mmio", phantommmioMCMConfigCmd, 1, kShown, "{on|off}"),
      // Spelled so: the correctly spelled word is not a word of this table.
      SIMCMD_SUB("probablistic-caches", ProbabilisticcacheSet_CmdTable, kShown),
  };
  SimCmdTable* table = SimCmd_BuildTable("mcm_set", rows);
  McmSet_AddCmds(table);
  CommonSet_AddCmds(table);
  return table;
}

SimCmdTable* PpcSet_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("cpi", PPC_CPI_ConfigCmd, 1, kShown, "{cpi value}"),
      SIMCMD_CMD("dec", PPC_SetDECCmd, 1, kShown, "{value}"),
      SIMCMD_CMD("deratc", PPC_SetDERATCCmd, 2, kShown, "{row} {value}"),
      SIMCMD_CMD("derate", PPC_SetDERATECmd, 3, kShown, "{row} {col} {value}"),
      SIMCMD_CMD("emat", EMAT_Set_Cmd, 1, kShown, "{reset}"),
      SIMCMD_CMD("fpr", PPC_SetFPRCmd, 2, kShown, "{number} {value}"),
      SIMCMD_CMD("gpr", PPC_SetGPRCmd, 2, kShown, "{number} {value}"),
      SIMCMD_CMD("ieratc", PPC_SetIERATCCmd, 2, kShown, "{row} {value}"),
      SIMCMD_CMD("ierate", PPC_SetIERATECmd, 3, kShown, "{row} {col} {value}"),
      SIMCMD_CMD("instruction_count", PPC_Set_ins_countCmd, 1, kShown, "{value}"),
      SIMCMD_CMD("slbe", PPC_SetSLBECmd, 2, kShown, "{number} {value}"),
      SIMCMD_CMD("slbentry", PPC_SetSLBEntryCmd, 3, kShown, "{number} {e-value} {v-value}"),
      SIMCMD_CMD("slbv", PPC_SetSLBVCmd, 2, kShown, "{number} {value}"),
      SIMCMD_CMD("spr", PPC_SetSPRCmd, 2, kShown, "{name} {value}"),
      SIMCMD_CMD("timebase", PPC_SetTimebaseCmd, 1, kShown, "{value}"),
      SIMCMD_CMD("tlb_rmt", PPC_SetTLBRMTCmd, 1, kShown, "{value}"),
      SIMCMD_CMD("tlbentry", PPC_SetTLBEntryCmd, 2, kShown, "{number} {value}"),
      SIMCMD_CMD("tlbinfo", PPC_SetTLBInfoCmd, 1, kShown, "{value}"),
      SIMCMD_CMD("tlbr", PPC_SetTLBRCmd, 2, kShown, "{number} {value}"),
      SIMCMD_CMD("tlbregs", PPC_SetTLBRegsCmd, 4, kShown, "{index} {vpn} {rpn} {index-hint}"),
      SIMCMD_CMD("tlbv", PPC_SetTLBVCmd, 2, kShown, "{number} {value}"),
      SIMCMD_CMD("vmx", VMX_SetVMXCmd, 4, kShown, "{reg-num} {size} {index} {value}"),
      SIMCMD_CMD("vmxr", VMX_SetVMXRCmd, 2, kShown, "{reg-num} {value}"),
  };
  SimCmdTable* table = SimCmd_BuildTable("ppc_set", rows);
  CommonSet_AddCmds(table);
  return table;
}

void McmSet_AddCmds(SimCmdTable* table) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("kdebug_enable", setkdebugenableConfigCmd, 1, kShown, "{value}"),
      SIMCMD_CMD("kdebug_real", setkdebugrealConfigCmd, 1, kShown, "{value}"),
      SIMCMD_CMD("kdebug_size", setkdebugsizeConfigCmd, 1, kShown, "{value}"),
      SIMCMD_CMD("kdebug_virtual", setkdebugvirtualConfigCmd, 1, kShown, "{value}"),
      SIMCMD_CMD("RTC", set_RTC_Cmd, 1, kShown, "{RTC value}"),
      SIMCMD_CMD("RTC_speedup", set_RTC_Speedup_Cmd, 1, kShown, "{RTC Speedup Factor}"),
  };
  SimCmd_AddRows(table, rows);
}

void CommonSet_AddCmds(SimCmdTable* table) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("instruction_seq", PPC_Set_ins_seqCmd, 1, kShown, "{value}"),
      SIMCMD_CMD("kips", PPC_configKIPSCmd, 1, kShown, "{interval}"),
      SIMCMD_CMD("msr_zorva_bit", setMSR_zorva_bitConfigCmd, 1, kShown, "{msr mask}"),
      SIMCMD_CMD("name", confignameCmd, 1, kShown, "{name}"),
  };
  SimCmd_AddRows(table, rows);
  CommonSet_Hook(table);
}

void CommonSet_Hook(SimCmdTable*) {}

// ---------------------------------------------------------------------------
// Display tables.

SimCmdTable* Display2_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("all_setting", Display_all_setting, 0, kShown, nullptr),
      SIMCMD_CMD("breakpt_inst_enable", display_breakpt_instConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("chunky", display_setChunkyCmd, 0, kShown, nullptr),
      SIMCMD_CMD("color", display_setColorCmd, 0, kShown, nullptr),
      SIMCMD_CMD("config", display_config, -1, kShown, "[match]"),
      SIMCMD_CMD("config_tcl", display_config_tcl, -1, kShown, "[match]"),
      SIMCMD_CMD("console_format", display_setConsoleFormatConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("cpulist", Display_cpulist, 0, kDeprecated, nullptr),
      SIMCMD_CMD("cpus", display_machine_cpusCmd, 0, kDeprecated, nullptr),
      SIMCMD_CMD("cycles", Display_machine_cycles, 0, kShown, nullptr),
      SIMCMD_CMD("emulate_floating_point", display_setemulateFPConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("fast", display_setFastCmd, 0, kShown, nullptr),
      SIMCMD_CMD("fast_minimum", display_setFastMinimumCmd, 0, kShown, nullptr),
      SIMCMD_CMD("features", Display_features, 0, kShown, nullptr),
      SIMCMD_CMD("fendrel_port", display_setfendrelportConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("gdb_port", display_setgdbportConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("hexdump_file_name", display_sethexdumpfileConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("inst_profile", display_setIProfileCmd, 0, kShown, nullptr),
      SIMCMD_CMD("instruction_count", Display_ins_count, 0, kShown, nullptr),
      SIMCMD_CMD("kips_format", display_setKipsFormatConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("loose", display_setLooseCmd, 0, kShown, nullptr),
      SIMCMD_CMD("mcm_attachment", display_attach_mode_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("memory", MEMTCL_MemoryDisplayCmd, 2, kDeprecated, "{address} {unit-size}"),
      SIMCMD_CMD("memory_size", display_memsizeCmd, 0, kShown, nullptr),
      SIMCMD_CMD("memorymap", MemMap_DisplayMemoryMapCmd, -1, kShown, "[listformat]"),
      SIMCMD_CMD("mode", display_ModeChangeCmd, 0, kShown, nullptr),
      SIMCMD_CMD("number_of_MCMs", display_MCMsConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("number_of_threads", display_Machine_threadsCmd, 0, kShown, nullptr),
      SIMCMD_CMD("NVRAM_file", display_set_NVRAM_file_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("power_saving_mode", display_WE_bitCmd, 0, kShown, nullptr),
      SIMCMD_CMD("PTEG_RA_search_mask", display_PTEG_RA_search_mask, 0, kShown, nullptr),
      SIMCMD_CMD("rtas_support_enable", display_rtas_supportConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("runlist", Display_runlist, 0, kDeprecated, nullptr),
      SIMCMD_CMD("running_hypervisor", display_setRunningHypervisorCmd, 0, kShown, nullptr),
      SIMCMD_CMD("sim_support_enable", display_sim_supportConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("spu_turbo", display_setSPUTurboCmd, 0, kShown, nullptr),
      SIMCMD_CMD("strict", display_setstrictenableConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("tcl_cpulist", Display_tcl_cpulist, 0, kDeprecated, nullptr),
      SIMCMD_CMD("ticks", Display_ticks, 0, kShown, nullptr),
      SIMCMD_CMD("time_domain_for_display", display_selectedTimeDomainCmd, 0, kShown, nullptr),
      SIMCMD_CMD("time_domain_for_step", display_StepCycTimeDomainCmd, 0, kShown, nullptr),
      SIMCMD_CMD("turbo", display_setTurboCmd, 0, kShown, nullptr),
      SIMCMD_CMD("vmx_fake_mode", display_vmx_fake_mode_Cmd, 0, kExperimental, nullptr),
      SIMCMD_CMD("waitlist", Display_waitlist, 0, kDeprecated, nullptr),
  };
  SimCmdTable* table = SimCmd_BuildTable("Display", rows);
  McmDisplay_AddCmds(table);
  ProcDisplay_AddCmds(table);
  return table;
}

SimCmdTable* McmDisplay_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("core_based_reservation", displayReservationCmd, 0, kShown, nullptr),
      SIMCMD_CMD("cpulist", Display_cpulist, 0, kShown, nullptr),
      SIMCMD_CMD("cycles", Display_cycles, 0, kShown, nullptr),
      SIMCMD_CMD("memory_size", display_memsizeCmd, 0, kShown, nullptr),
      SIMCMD_CMD("memorymap", MemMap_DisplayMemoryMapCmd, -1, kShown, "[listformat]"),
      SIMCMD_CMD("number_of_threads", display_MCM_threadsCmd, 0, kShown, ""),
      SIMCMD_CMD("runlist", Display_runlist, 0, kShown, nullptr),
      SIMCMD_CMD("tcl_cpulist", Display_tcl_cpulist, 0, kShown, nullptr),
      SIMCMD_CMD("waitlist", Display_waitlist, 0, kShown, nullptr),
  };
  SimCmdTable* table = SimCmd_BuildTable("mcm_display", rows);
  McmDisplay_AddCmds(table);
  ProcDisplay_AddCmds(table);
  return table;
}

SimCmdTable* PpcDisplay_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("cpi", display_PPC_CPI_ConfigCmd, 0, kShown, ""),
      SIMCMD_CMD("cycles", Display_cycles, 0, kShown, ""),
      SIMCMD_CMD("instruction_count", PPC_Display_ins_countCmd, 0, kShown, ""),
      SIMCMD_CMD("instruction_seq", PPC_Display_ins_seqCmd, 0, kShown, ""),
      SIMCMD_CMD("itimes", display_PPC_itimes_Cmd, -1, kShown, "[symbolic command]"),
      SIMCMD_CMD("max_threads", display_PPC_max_threadsCmd, 0, kShown, ""),
      SIMCMD_CMD("number_of_threads", display_PPC_threadsCmd, 0, kShown, ""),
  };
  SimCmdTable* table = SimCmd_BuildTable("ppc_display", rows);
  ProcDisplay_AddCmds(table);
  return table;
}

void McmDisplay_AddCmds(SimCmdTable* table) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("kdebug_enable", display_setkdebugenableConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("kdebug_real", display_setkdebugrealConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("kdebug_size", display_setkdebugsizeConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("kdebug_virtual", display_setkdebugvirtualConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("max_smt_quanta", display_MaxSMTQuanta_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("number_of_cpus", display_MCM_cpusCmd, 0, kShown, nullptr),
      SIMCMD_CMD("phantom_mmio", display_phantommmioMCMConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("RTC", display_setRTCCmd, 0, kShown, nullptr),
      SIMCMD_CMD("RTC_speedup", display_RTC_Speedup_Cmd, 0, kShown, nullptr),
  };
  SimCmd_AddRows(table, rows);
}

void ProcDisplay_AddCmds(SimCmdTable* table) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("caches", Cache_DisplayCmd, 0, kShown, nullptr),
      SIMCMD_CMD("currentthread", PPC_DisplayCurrentThreadCmd, 0, kShown, ""),
      SIMCMD_CMD("dec", PPC_DisplayDECCmd, 0, kShown, ""),
      SIMCMD_CMD("deratc", PPC_DisplayDERATCCmd, 1, kShown, "{row}"),
      SIMCMD_CMD("derate", PPC_DisplayDERATECmd, 2, kShown, "{row} {col}"),
      SIMCMD_CMD("fpr", PPC_DisplayFPRCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("fpr_as_fp", PPC_DisplayFPRasFPCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("fprs", PPC_DisplayFPRsCmd, 0, kShown, nullptr),
      SIMCMD_CMD("frequency", display_setfreqConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("gpr", PPC_DisplayGPRCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("gprs", PPC_DisplayGPRsCmd, 0, kShown, nullptr),
      SIMCMD_CMD("ieratc", PPC_DisplayIERATCCmd, 1, kShown, "{row}"),
      SIMCMD_CMD("ierate", PPC_DisplayIERATECmd, 2, kShown, "{row} {col}"),
      SIMCMD_CMD("kips", display_PPC_configKIPSCmd, 0, kShown, ""),
      SIMCMD_CMD("msr_zorva_bit", display_setMSR_zorva_bitConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("name", display_confignameCmd, 0, kShown, ""),
      SIMCMD_CMD("nfpr", PPC_DisplayNFPRCmd, 0, kShown, nullptr),
      SIMCMD_CMD("ngpr", PPC_DisplayNGPRCmd, 0, kShown, nullptr),
      SIMCMD_CMD("slb", PPC_DisplaySLBCmd, 1, kShown, "{number|valid|all}"),
      SIMCMD_CMD("slbe", PPC_DisplaySLBECmd, 1, kShown, "{number}"),
      SIMCMD_CMD("slbentry", PPC_DisplaySLBEntryCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("slbentry_verbose", PPC_ExplainSLBEntryCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("slbv", PPC_DisplaySLBVCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("spr", PPC_DisplaySPRCmd, 1, kShown, "{name|list|values}"),
      SIMCMD_CMD("timebase", PPC_DisplayTimebaseCmd, 0, kShown, ""),
      SIMCMD_CMD("tlb", PPC_DisplayTLBCmd, 1, kShown, "{number|valid|all}"),
      SIMCMD_CMD("tlb_rmt", PPC_DisplayTLBRMTCmd, 0, kShown, "{number}"),
      SIMCMD_CMD("tlbentry", PPC_DisplayTLBEntryCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("tlbinfo", PPC_DisplayTLBInfoCmd, 0, kShown, "{number}"),
      SIMCMD_CMD("tlbr", PPC_DisplayTLBRCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("tlbregs", PPC_DisplayTLBRegsCmd, 0, kShown, "{number}"),
      SIMCMD_CMD("tlbv", PPC_DisplayTLBVCmd, 1, kShown, "{number}"),
      SIMCMD_CMD("vmx", VMX_DisplayVMXCmd, 2, kShown, "{reg-num} {size}"),
      SIMCMD_CMD("vmxr", VMX_DisplayVMXRCmd, 1, kShown, "{reg-num}"),
  };
  SimCmd_AddRows(table, rows);
  ProcDisplay_Hook(table);
}

void ProcDisplay_Hook(SimCmdTable*) {}

// ---------------------------------------------------------------------------
// Processor options, caches, probabilistic caches, PCI, tags, time domains.

SimCmdTable* ProcessorOptions_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("display", PO_display_optionCmd, 1, kShown, "{option-name}"),
      SIMCMD_CMD("list", PO_list_optionCmd, 0, kShown, "(list all processor options)"),
      SIMCMD_CMD("modify", PO_set_optionCmd, 2, kDeprecated, "{option-name} {on/off}"),
      SIMCMD_CMD("set", PO_set_optionCmd, 2, kShown, "{option-name} {on/off}"),
  };
  return SimCmd_BuildTable("processor options", rows);
}

SimCmdTable* ProbabilisticcacheSet_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("l1_latency_time", setl1latencytimeConfigCmd, 1, kShown, "{cycle delay}"),
      SIMCMD_CMD("l1_miss_rate", setl1missrateConfigCmd, 1, kShown, "{fraction}"),
      SIMCMD_CMD("l2_latency_time", setl2latencytimeConfigCmd, 1, kShown, "{cycle delay}"),
      SIMCMD_CMD("l2_miss_rate", setl2missrateConfigCmd, 1, kShown, "{fraction}"),
      SIMCMD_CMD("l3_latency_time", setl3latencytimeConfigCmd, 1, kShown, "{cycle delay}"),
      SIMCMD_CMD("l3_miss_rate", setl3missrateConfigCmd, 1, kShown, "{fraction}"),
      SIMCMD_CMD("memory_read_latency_time", setmemreadlatencytimeConfigCmd, 1, kShown, "{cycle delay}"),
      SIMCMD_CMD("memory_write_latency_time", setmemwritelatencytimeConfigCmd, 1, kShown, "{cycle delay}"),
  };
  return SimCmd_BuildTable("probabilisticcache set", rows);
}

SimCmdTable* Caches_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("stats", cache_stats_ConfigCmd, 1, kShown, "{on|off|print|export|reset}"),
      SIMCMD_SUB("display", CacheDisplay_CmdTable, kShown),
      SIMCMD_SUB("modify", CacheSet_CmdTable, kDeprecated),
      SIMCMD_SUB("set", CacheSet_CmdTable, kShown),
  };
  return SimCmd_BuildTable("caches", rows);
}

SimCmdTable* CacheDisplay_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("L1D_Data_Delay", L1D_Data_Delay_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("L1D_Tag_Delay", L1D_Tag_Delay_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("L1I_Data_Delay", L1I_Data_Delay_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("L1I_Tag_Delay", L1I_Tag_Delay_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("L2_Data_Delay", L2_Data_Delay_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("L2_Tag_Delay", L2_Tag_Delay_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("L3_Data_Delay", L3_Data_Delay_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("L3_Tag_Delay", L3_Tag_Delay_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("status", cache_status_ConfigCmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("cache display", rows);
}

SimCmdTable* CacheSet_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("L1D_Data_Delay", L1D_Data_Delay_Cmd, 1, kShown, "{cycles}"),
      SIMCMD_CMD("L1D_Tag_Delay", L1D_Tag_Delay_Cmd, 1, kShown, "{cycles}"),
      SIMCMD_CMD("L1I_Data_Delay", L1I_Data_Delay_Cmd, 1, kShown, "{cycles}"),
      SIMCMD_CMD("L1I_Tag_Delay", L1I_Tag_Delay_Cmd, 1, kShown, "{cycles}"),
      SIMCMD_CMD("L2_Data_Delay", L2_Data_Delay_Cmd, 1, kShown, "{cycles}"),
      SIMCMD_CMD("L2_Tag_Delay", L2_Tag_Delay_Cmd, 1, kShown, "{cycles}"),
      SIMCMD_CMD("L3_Data_Delay", L3_Data_Delay_Cmd, 1, kShown, "{cycles}"),
      SIMCMD_CMD("L3_Tag_Delay", L3_Tag_Delay_Cmd, 1, kShown, "{cycles}"),
      SIMCMD_CMD("off", cache_off_ConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("on", cache_on_ConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("status", cache_status_ConfigCmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("cache set", rows);
}

SimCmdTable* Pci_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("config_header", config_header_cmd, 4, kShown, "{device-name}"),
      SIMCMD_CMD("devices", devices_cmd, 0, kShown, ""),
      SIMCMD_SUB("display", PciDisplay_CmdTable, kShown),
      SIMCMD_SUB("modify", PciSet_CmdTable, kDeprecated),
      SIMCMD_SUB("set", PciSet_CmdTable, kShown),
  };
  return SimCmd_BuildTable("pci", rows);
}

SimCmdTable* PciDisplay_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("io_address_base", display_pci_io_base_Cmd, 0, kShown, ""),
      SIMCMD_CMD("mem_address_base", display_pci_mem_base_Cmd, 0, kShown, ""),
  };
  return SimCmd_BuildTable("pci", rows);
}

SimCmdTable* PciSet_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("io_address_base", set_pci_io_base_Cmd, 1, kShown, "{address}"),
      SIMCMD_CMD("mem_address_base", set_pci_mem_base_Cmd, 1, kShown, "{address}"),
  };
  return SimCmd_BuildTable("pci", rows);
}

SimCmdTable* Tag_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("display", TagDisplayCmd, 1, kDeprecated, "{address}"),
      SIMCMD_CMD("set", TagSetCmd, 2, kDeprecated, "{address} {value}"),
  };
  return SimCmd_BuildTable("tag", rows);
}

SimCmdTable* Tdomain_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("display", TDomainDisplay_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("list", TDomainList_Cmd, -1, kShown, nullptr),
  };
  return SimCmd_BuildTable("tdomain", rows);
}
