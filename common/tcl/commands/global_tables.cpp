// The tables behind the global Tcl commands: alias, define, display, modify
// (with its instruction sub-table), object, simstop, sim, ereader, trc and
// the global trigger tables. Rows are in table order.
#include "common/common/objfile/object_file.h"
#include "common/processor/config/config_cmds.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/ereader_cmds.h"
#include "common/tcl/commands/instruction_cmds.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/tcl/commands/trc_cmds.h"
#include "common/tcl/commands/trigger_cmds.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;

}  // namespace

SimCmdTable* Alias_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("create", alias_create_Cmd, -1, kShown, "{alias_name} {cmdstring}"),
      SIMCMD_CMD("create_unique", alias_create_unique_Cmd, -1, kShown, "{cmdstring}"),
      SIMCMD_CMD("delete", alias_delete_Cmd, 1, kShown, "{alias_name}"),
      SIMCMD_CMD("list", alias_list_Cmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("alias", rows);
}

SimCmdTable* Define_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("config", SimConfig_Cmd, 1, kShown, "{config-name}"),
      SIMCMD_CMD("cpu", CreateCPU_Cmd, 2, kShown, "{config-name} {cpu-name}"),
      SIMCMD_CMD("dup", SimDupConfig_Cmd, 2, kShown, "{existing-config-name} {new-config-name}"),
      SIMCMD_CMD("list", display_machines_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("machine", CreateMachine_Cmd, 2, kShown, "{config-name} {machine-name}"),
  };
  return SimCmd_BuildTable("define", rows);
}

SimCmdTable* Display_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("command_line_config_options", display_command_line_config_options_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("command_line_user_options", display_command_line_user_options_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("configures", display_configures_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("default_configure", display_default_configure_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("itimes", display_itimes_Cmd, -1, kShown, "[symbolic command]"),
      SIMCMD_CMD("kips", display_kips_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("kips_dump_interval", display_kips_interval_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("machines", display_machines_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("objects", display_objects_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("quiet_mode", display_Quiet_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("regress_mode", display_Regress_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("warning", display_SIM_WARNing_Cmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("display", rows);
}

SimCmdTable* Modify_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("attributes", attributes_Cmd, 2, kShown, "{mnemonic} {attributes}"),
      SIMCMD_CMD("iflags", iflags_Cmd, 2, kShown, "{mnemonic} {flagtype}"),
      SIMCMD_CMD("iops", iops_Cmd, 2, kShown, "{mnemonic} {num_internal_ops}"),
      SIMCMD_CMD("itimes", itimes_Cmd, 2, kShown, "{mnemonic} {throughput}"),
      SIMCMD_CMD("kips", kips_Cmd, 1, kShown, "{interval}"),
      SIMCMD_CMD("kips_dump_interval", kips_interval_Cmd, 1, kShown, "{microseconds}"),
      SIMCMD_CMD("optype", optype_Cmd, 2, kShown, "{mnemonic} {optype}"),
      SIMCMD_CMD("output_file_name", file_name_Cmd, 1, kShown, "{name-of-file-for-output}"),
      SIMCMD_CMD("quiet_mode", set_Quiet_Cmd, 1, kShown, "{on/off}"),
      SIMCMD_CMD("regress_mode", set_Regress_Cmd, 1, kShown, "{on/off}"),
      SIMCMD_CMD("warning", SIM_WARNing_Cmd, 1, kShown, "{level}"),
      SIMCMD_SUB("instruction", Instruction_CmdTable, kShown),
  };
  return SimCmd_BuildTable("modify", rows);
}

SimCmdTable* Instruction_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("attributes", instruction_attributes_Cmd, 3, kShown, "{table_id} {mnemonic} {attributes}"),
      SIMCMD_CMD("iflags", instruction_iflags_Cmd, 3, kShown, "{table_id} {mnemonic} {flagtype}"),
      SIMCMD_CMD("iops", instruction_iops_Cmd, 3, kShown, "{table_id} {mnemonic} {num_internal_ops}"),
      SIMCMD_CMD("itimes", instruction_itimes_Cmd, 3, kShown, "{table_id} {mnemonic} {throughput}"),
      SIMCMD_CMD("optype", instruction_optype_Cmd, 3, kShown, "{table_id} {mnemonic} {optype}"),
  };
  return SimCmd_BuildTable("instruction", rows);
}

SimCmdTable* Object_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("address", ObjectAddress_Cmd, 2, kShown, "[file-id-returned-by-load-cmd] [label]"),
      SIMCMD_CMD("dir", ObjectDir_Cmd, 1, kShown, "[native-filesystem-directory]"),
      SIMCMD_CMD("dirpath", ObjectDirPath_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("files", ObjectFiles_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("functions", ObjectFunctions_Cmd, 1, kShown, "[file-id-returned-by-load-cmd]"),
      SIMCMD_CMD("inst_data", ObjectInstData_Cmd, 3, kShown,
                 "[file-id-returned-by-load-cmd] {range-start-address} {range-end-address}"),
      SIMCMD_CMD("label", ObjectLabel_Cmd, 2, kShown, "[file-id-returned-by-load-cmd] {address}"),
      SIMCMD_CMD("load", ObjectLoad_Cmd, 1, kShown, "[simulated-filesystem-relative-filename]"),
      SIMCMD_CMD("match_address_to_files", ObjectFindEAFiles_Cmd, 1, kShown, "[address]"),
  };
  return SimCmd_BuildTable("object", rows);
}

SimCmdTable* Simstop_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("status", SimStopStatus_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("stop", SimStop_stop_Cmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("simstop", rows);
}

SimCmdTable* Sim_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("configures", sim_display_configures_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("list", sim_display_machines_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("machines", sim_display_machines_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("options", sim_display_configures_Cmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("sim", rows);
}

SimCmdTable* Ereader_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("expect", EReader_ExpectCmd, 1, kShown, "{num-readers}"),
      SIMCMD_CMD("start", EReader_StartCmd, -1, kShown, "{emitter-reader-cmd} [options]"),
  };
  return SimCmd_BuildTable("ereader", rows);
}

SimCmdTable* Trc_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("imix", Trc_imix, 1, kShown, "on/off"),
      SIMCMD_CMD("load", Trc_load, -1, kShown, "library <args>"),
      SIMCMD_CMD("off", Trc_off, 0, kShown, ""),
      SIMCMD_CMD("on", Trc_on, 0, kShown, ""),
      SIMCMD_CMD("prof", Trc_prof, 1, kShown, "on/off"),
      SIMCMD_CMD("threads", Trc_threads, 1, kShown, "threads"),
      SIMCMD_CMD("unload", Trc_unload, 1, kShown, "id"),
  };
  return SimCmd_BuildTable("trc", rows);
}

SimCmdTable* Trigger_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("clear", Globaltriggerclear_CmdTable, kShown),
      SIMCMD_SUB("display", Globaltriggerdisplay_CmdTable, kShown),
      SIMCMD_SUB("set", Globaltriggerset_CmdTable, kShown),
  };
  return SimCmd_BuildTable("trigger", rows);
}

SimCmdTable* Globaltriggerset_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("assoc", GlobalTriggerSetAssocCmd, 2, kShown, "{event-name} {procedure-name}"),
  };
  return SimCmd_BuildTable("globaltriggerset", rows);
}

SimCmdTable* Globaltriggerclear_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("assoc", GlobalTriggerClearAssocCmd, 1, kShown, "{event-name}"),
  };
  return SimCmd_BuildTable("globaltriggerclear", rows);
}

SimCmdTable* Globaltriggerdisplay_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("assoc", Globaltriggerdisplayassoc_CmdTable, kShown),
  };
  return SimCmd_BuildTable("globaltriggerdisplay", rows);
}

SimCmdTable* Globaltriggerdisplayassoc_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("avail", GlobalTriggerDisplayAssocAvailCmd, 0, kShown, ""),
      SIMCMD_CMD("list", GlobalTriggerDisplayAssocListCmd, 0, kShown, ""),
  };
  return SimCmd_BuildTable("globaltriggerdisplayassoc", rows);
}
