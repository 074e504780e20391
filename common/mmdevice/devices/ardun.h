// The companion chip's own address space: a nested map list with its DCR
// bus, Q7RN block, scratchpad and PLB5 bus. Accesses to the chip's window are
// translated into chip addresses and forwarded to the nested element that
// holds them; the chip's two system DCRs select and hold configuration data.
#pragma once

#include <cstdint>

struct GenericMachine;
struct MapList;
struct MMAPIentry_s;
struct DCR_Bus;

// Nested ranges.
constexpr uint64_t ARDUN_DCR_START = 0x8000008000000000ull;
constexpr uint64_t ARDUN_DCR_END = 0x8000008FFFFFFFFEull;
constexpr uint64_t ARDUN_Q7RN_START = 0x4000004400000000ull;
constexpr uint64_t ARDUN_Q7RN_END = 0x4000004400000BFFull;
constexpr uint64_t ARDUN_SCRATCHPAD_START = 0x4000004400000C00ull;
constexpr uint64_t ARDUN_SCRATCHPAD_END = 0x4000004400000FFFull;

// The DCR bases of the chip's units.
constexpr uint32_t Q7RN_DEFAULT_DCR_BASE = 0x40;
constexpr uint32_t MPIC_DEFAULT_DCR_BASE = 0xFFC00000;

// The system DCRs.
constexpr uint32_t ARDUN_DCR_CONFIG_ADDR = 14;
constexpr uint32_t ARDUN_DCR_CONFIG_DATA = 15;

// Tracking tag "struct ARDUN", zeroed.
struct ARDUN {
  MapList* maplist;      // "ardun"
  char* device_path;
  char* device_name;
  void* q7rn;
  void* scratchpad;
  DCR_Bus* dcr_bus;
  void* pic;
  uint64_t start;
  uint64_t end;
  void* plb5;
  uint64_t dcr_config_address;  // low two bits select a data register
  uint64_t dcr_last_data;
  uint64_t dcr_config_data[4];
  uint32_t setup_done;
};

extern MMAPIentry_s ARDUN_MMAPI;
// The top level's DCR window; its private data is the chip's DCR bus.
extern MMAPIentry_s ARDUN_dcr_MMAPI;

struct ConfigObject;
struct GLOBAL_CONFIG;
struct MemMapAccess;
void* ARDUN_Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end);
void ARDUN_Quit(void* record);
int ARDUN_Read(MemMapAccess* access, void* record, uint64_t address, uint64_t* value, int length, int timed);
int ARDUN_Write(MemMapAccess* access, void* record, uint64_t address, uint64_t value, int length, int timed);
// Finishes the chip once its I/O interface is set up. The device path is the
// parent's path, "/" and the name; just the name without a parent path.
void ARDUN_Setup(ARDUN* record, const char* parent_path, GenericMachine* machine, const char* name, void* a,
                 void* b);
// The chip address of an address in its window: bits 36-39 copied into bits
// 60-63, less the window's start.
uint64_t ARDUN_ChipAddress(const ARDUN* record, uint64_t address);
// The system DCR routines, as the DCR bus calls them.
int Ardun__DCR_Get(void* client, void* record, uint32_t number, uint64_t* value, uint32_t permission,
                   const char* name);
int Ardun__DCR_Put(void* client, void* record, uint32_t number, uint64_t value, uint32_t permission,
                   const char* name);
