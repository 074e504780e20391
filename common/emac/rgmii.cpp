// The RGMII bridge's register block and commands.
#include "common/emac/rgmii.h"

#include <cstdio>

#include "common/emac/mm_reg_block.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/tracked_alloc.h"

RGMII* RGMII::New(const char* parent_path, ConfigObject* config) {
  auto* bridge = static_cast<RGMII*>(Tracked_Calloc(sizeof(RGMII), sizeof(RGMII), "OVU_RGMII", __FILE__, __LINE__));
  std::snprintf(bridge->name, sizeof bridge->name, "rgmii");
  bridge->config_path = parent_path && parent_path[0]
                            ? Tracked_StrJoin(parent_path, bridge->name, '/', __FILE__, __LINE__)
                            : Tracked_Strdup(bridge->name, __FILE__, __LINE__);
  bridge->regs = MM_Reg_Block::New(parent_path, "regs", 2, nullptr, nullptr);
  MM_Reg* cfg = MM_Reg_Block::Reg(bridge->regs, 0);
  MM_Reg::Define(cfg, "Configuration Register", "cfg", 0, 32, bridge, nullptr, nullptr, nullptr, nullptr, config);
  MM_Reg::DefineRange(cfg, "mdio_enb_reg", 12, 15, config);
  MM_Reg::DefineBit(cfg, "ch1_config_enable", 25, config);
  MM_Reg::DefineBit(cfg, "ch1_config_pass", 26, config);
  MM_Reg::DefineBit(cfg, "ch1_config_gmii", 27, config);
  MM_Reg::DefineBit(cfg, "ch0_config_enable", 29, config);
  MM_Reg::DefineBit(cfg, "ch0_config_pass", 30, config);
  MM_Reg::DefineBit(cfg, "ch0_config_gmii", 31, config);
  MM_Reg* spd = MM_Reg_Block::Reg(bridge->regs, 1);
  MM_Reg::Define(spd, "Speed Selection Register", "spd", 0x00000101, 32, bridge, nullptr, nullptr, nullptr, nullptr,
                 config);
  MM_Reg::DefineRange(spd, "ch1_speed_reg", 21, 23, config);
  MM_Reg::DefineRange(spd, "ch0_speed_reg", 29, 31, config);
  return bridge;
}

void RGMII::MapRegisters(RGMII* bridge, MapList* map, ConfigObject* config, MCM* mcm, uint64_t default_start) {
  MM_Reg_Block::Map(bridge->regs, bridge->config_path, map, config, mcm, default_start);
}

SimCmdTable* RGMII::CmdTable(RGMII* bridge, SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable(bridge->name);
  MM_Reg_Block::CmdTable(bridge->regs, table);
  if (parent) Add_SimCmdTableExistingSubTable(parent, bridge->name, table, SIMCMD_REVEALED, nullptr);
  return table;
}

void RGMII::Delete(RGMII* bridge) {
  if (bridge == nullptr) return;
  MM_Reg_Block::Delete(bridge->regs);
  Tracked_Free(bridge->config_path, __FILE__, __LINE__);
  Tracked_Free(bridge, __FILE__, __LINE__);
}

void RGMII_ConfigDefaults(ConfigObject*, const char*) {}
