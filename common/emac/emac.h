// The companion chip's Ethernet MACs: an array of EMACs, each with its 30
// registers on the on-chip peripheral bus, a transmit and a receive channel
// of the memory-access layer and a host network interface. A guest write of
// Transmit Mode 0 with "get_new_packet" hands the channel's ready buffers to
// the host interface.
#pragma once

#include <cstdint>

struct ConfigObject;
struct MapList;
struct MCM;
struct MCMAL;
struct MCMAL_Chan_RX;
struct MCMAL_Chan_TX;
struct MM_Reg_Block;
struct Net_IFace;
struct RGMII;
struct SimCmdTable;
struct EMAC_Array;

constexpr uint32_t EMAC_REGISTERS = 30;
constexpr uint32_t EMAC_DEFAULT_COUNT = 2;
constexpr uint32_t EMAC_MAX_COUNT = 32;  // one channel bit each in the layer's group registers

// Register indices with behaviour.
constexpr uint32_t EMAC_REG_MODE1 = 1;
constexpr uint32_t EMAC_REG_TXMODE0 = 2;
constexpr uint64_t EMAC_MODE1_TX_REQUEST = 0x00008000;
constexpr uint64_t EMAC_TXMODE0_GET_NEW_PACKET = 0x80000000;

// Tracking tag "OVU_EMAC" (the array's records).
struct EMAC {
  char name[256];  // the index
  char* config_path;
  uint32_t index;
  MM_Reg_Block* regs;
  EMAC_Array* array;
  MCMAL_Chan_TX* tx;
  MCMAL_Chan_RX* rx;
  uint32_t single_packet;  // one buffer per transmit request
  Net_IFace* net;

  static void Init(EMAC* emac, EMAC_Array* array, const char* array_path, uint32_t index, ConfigObject* config);
  // Bytes handed to the host interface.
  static uint32_t Transmit(EMAC* emac);
};

// Tracking tag "EMAC_Array".
struct EMAC_Array {
  char name[256];  // "ovuemac"
  char* config_path;
  EMAC* emacs;
  uint32_t count;  // "n_emac"
  MCMAL* mcmal;
  RGMII* rgmii;

  static EMAC_Array* New(const char* parent_path, ConfigObject* config);
  // EMAC i's window at the i-th default start ("start_addr" under the
  // register block's path overrides them all); the list ends with 0.
  static void MapRegisters(EMAC_Array* array, MapList* map, ConfigObject* config, MCM* mcm,
                           const uint64_t* default_starts);
  static void SetMCMAL(EMAC_Array* array, MCMAL* layer);
  static void SetRGMII(EMAC_Array* array, RGMII* bridge);
  static SimCmdTable* CmdTable(EMAC_Array* array, SimCmdTable* parent);
  static void Delete(EMAC_Array* array);
};

void EMAC_ConfigDefaults(ConfigObject* config, const char* prefix);

// Fills the board's slots of the configuration hooks.
void Emac_FillHooks();
