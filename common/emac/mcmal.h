// The Ethernet memory-access layer: a transmit and a receive group of
// channels, programmed through DCRs on the companion chip's DCR bus. A
// channel walks a table of buffer descriptors in guest memory from its
// channel table pointer; channel i of each group serves EMAC i.
#pragma once

#include <tcl.h>

#include <cstdint>

#include "common/emac/bdesc.h"
#include "common/emac/dcr_reg.h"

struct ConfigObject;
struct DCR_Bus;
struct EMAC_Array;
struct IntHandler;
struct MCM;
struct MCMAL;
struct MCMAL_Group;
struct SimCmdTable;

constexpr uint32_t MCMAL_DEFAULT_DCR_BASE = 0x180;
constexpr uint32_t MCMAL_DEFAULT_CHANNELS = 2;
constexpr uint32_t MCMAL_MAX_CHANNELS = 32;  // one bit each in the group registers
constexpr uint32_t MCMAL_TX_TABLE_OFFSET = 0x20;
constexpr uint32_t MCMAL_RX_TABLE_OFFSET = 0x40;
constexpr uint32_t MCMAL_RX_SIZE_OFFSET = 0x60;

struct MCMAL_Chan {
  char name[256];     // "chan/%d"
  char* config_path;  // the group's path and the name
  uint32_t index;
  uint64_t ctp;       // the group's base bits << 32 | "ctpr"
  uint32_t bdi;
  uint32_t next_bdi;
  BDesc desc;         // the descriptor in hand
  uint32_t enable;
  DCR_Reg ctpr;
  IntHandler* eob;
  IntHandler* de;
  MCMAL_Group* group;
  uint8_t* buffer;    // the bytes of the buffer in hand (4 KB)

  static void Init(MCMAL_Chan* chan, MCMAL_Group* group, uint32_t index, uint32_t table_offset,
                   ConfigObject* config);
  static void SetBase(MCMAL_Chan* chan, uint32_t base_bits);
  static uint32_t GetEnable(const MCMAL_Chan* chan) { return chan->enable; }
  static void SetEnable(MCMAL_Chan* chan, uint32_t on) { chan->enable = on ? 1 : 0; }
  static bool EOBRaised(MCMAL_Chan* chan);
  static bool DERaised(MCMAL_Chan* chan);
  static void LowerEOB(MCMAL_Chan* chan);
  static void LowerDE(MCMAL_Chan* chan);
  static void Attach(MCMAL_Chan* chan, DCR_Bus* bus);
  static SimCmdTable* CmdTable(MCMAL_Chan* chan, SimCmdTable* parent);
  static void Destroy(MCMAL_Chan* chan);
};

struct MCMAL_Chan_TX : MCMAL_Chan {
  static void Init(MCMAL_Chan_TX* chan, MCMAL_Group* group, uint32_t index, ConfigObject* config);
};

struct MCMAL_Chan_RX : MCMAL_Chan {
  DCR_Reg cbs;
  static void Init(MCMAL_Chan_RX* chan, MCMAL_Group* group, uint32_t index, ConfigObject* config);
};

// The next ready buffer of an enabled channel: descriptor BDI loaded from
// CTP + 8 * BDI of the layer's MCM; its bytes, with the length, or none.
const uint8_t* MCMAL_Chan_Get_Buffer(MCMAL_Chan* chan, uint32_t* length);
void MCMAL_Chan_Mark_Empty(MCMAL_Chan* chan, uint32_t value);
// Writes the descriptor in hand back where it was loaded from.
void MCMAL_Chan_Put_Buffer_Desc(MCMAL_Chan* chan);

struct MCMAL_Group {
  char* name;         // "tx" or "rx"
  char* config_path;  // the layer's path and the name
  MCMAL_Chan** chans;
  uint32_t count;     // "n_chan"
  DCR_Reg casr;
  DCR_Reg carr;
  DCR_Reg eobisr;
  DCR_Reg deir;
  DCR_Reg tattrr;
  DCR_Reg baddrr;
  MCMAL* layer;
  void* channels;     // MCMAL_Chan_TX[] or MCMAL_Chan_RX[]
  bool receive;

  static void Init(MCMAL_Group* group, MCMAL* layer, const char* name, uint32_t first_dcr, ConfigObject* config);
  static MCMAL_Chan* Chan(MCMAL_Group* group, uint32_t i) { return group->chans[i]; }
  // "baddrr": the low five bits become every channel's base bits.
  static void DBA_Put(void* group, uint32_t value);
};

struct MCMAL_Group_TX {
  static void Init(MCMAL_Group* group, MCMAL* layer, ConfigObject* config);
};
struct MCMAL_Group_RX {
  static void Init(MCMAL_Group* group, MCMAL* layer, ConfigObject* config);
};

// Tracking tag "OVU_MCMAL".
struct MCMAL {
  char name[256];     // "ovumal"
  char* config_path;
  uint32_t dcr_base;  // "dcr_base"
  MCMAL_Group rx;
  MCMAL_Group tx;
  EMAC_Array* emac_array;
  MCM* mcm;           // whose memory the descriptor tables are in; none until set up

  static MCMAL* New(ConfigObject* config);
  static MCMAL_Group* TxGroup(MCMAL* layer) { return &layer->tx; }
  static MCMAL_Group* RxGroup(MCMAL* layer) { return &layer->rx; }
  static uint32_t DcrBase(const MCMAL* layer) { return layer->dcr_base; }
  static const char* Path(const MCMAL* layer) { return layer->config_path; }
  static void SetEMACArray(MCMAL* layer, EMAC_Array* array);
  static void SetMCM(MCMAL* layer, MCM* mcm) { layer->mcm = mcm; }
  static void Attach(MCMAL* layer, DCR_Bus* bus);
  static SimCmdTable* CmdTable(MCMAL* layer, SimCmdTable* parent);
  static void Delete(MCMAL* layer);
};

void MCMAL_ConfigDefaults(ConfigObject* config, const char* prefix);
