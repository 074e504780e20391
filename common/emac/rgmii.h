// The RGMII bridge: two plain registers that configure the media interface
// channels between the EMACs and their physical interfaces.
#pragma once

#include <cstdint>

struct ConfigObject;
struct EMAC_Array;
struct MapList;
struct MCM;
struct MM_Reg_Block;
struct SimCmdTable;

constexpr uint64_t RGMII_DEFAULT_START = 0x40000780;

// Tracking tag "OVU_RGMII".
struct RGMII {
  char name[256];  // "rgmii"
  char* config_path;
  MM_Reg_Block* regs;
  EMAC_Array* array;

  static RGMII* New(const char* parent_path, ConfigObject* config);
  static void MapRegisters(RGMII* bridge, MapList* map, ConfigObject* config, MCM* mcm, uint64_t default_start);
  static void SetArray(RGMII* bridge, EMAC_Array* array) { bridge->array = array; }
  static SimCmdTable* CmdTable(RGMII* bridge, SimCmdTable* parent);
  static void Delete(RGMII* bridge);
};

void RGMII_ConfigDefaults(ConfigObject* config, const char* prefix);
