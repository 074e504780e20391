// The companion chip's buses below its top level: PLB5, PLB4, the on-chip
// peripheral bus (OPB) and the external bus controller (EBC). Each is a map
// of unit windows whose overflow element is the next bus down, so an address
// no unit holds travels down to the EBC. The buses pass Ardun addresses on
// unchanged, except the OPB, which hands its units offsets.
#pragma once

#include <cstdint>

struct ARDUN;
struct ConfigObject;
struct DCR_Bus;
struct EMAC_Array;
struct GLOBAL_CONFIG;
struct MCMAL;
struct RGMII;
struct SimCmdTable;
struct GenericMachine;
struct InstanceLink;
struct MapList;
struct MemMapAccess;
struct MMAPIentry_s;
struct UART;

// Windows of PLB5, in Ardun addresses (both ends inclusive).
constexpr uint64_t ARDUN_DDR2_MC0_START = 0;
constexpr uint64_t ARDUN_DDR2_MC0_END = 0x1000001FFFFFFFFEull;
constexpr uint64_t ARDUN_DDR2_MC1_START = 0x2000002000000000ull;
constexpr uint64_t ARDUN_DDR2_MC1_END = 0x3000003FFFFFFFFEull;
constexpr uint64_t ARDUN_MAILBOX_START = 0x4000004400002000ull;
constexpr uint64_t ARDUN_MAILBOX_END = 0x4000004400002FFFull;
constexpr uint64_t ARDUN_DMAX_START = 0x4000004400001000ull;
constexpr uint64_t ARDUN_DMAX_END = 0x4000004400001FFFull;
constexpr uint64_t ARDUN_MSI_START = 0x4000004400003000ull;
constexpr uint64_t ARDUN_MSI_END = 0x4000004400003FFFull;
constexpr uint64_t ARDUN_PCIE0_START = 0xA00000A000000000ull;
constexpr uint64_t ARDUN_PCIE0_END = 0xA00000A1FFFFFFFFull;
constexpr uint64_t ARDUN_PCIE1_START = 0xA00000A200000000ull;
constexpr uint64_t ARDUN_PCIE1_END = 0xA00000A3FFFFFFFFull;
constexpr uint64_t ARDUN_PLB4_START = 0x4000004400000000ull;
constexpr uint64_t ARDUN_PLB4_END = 0xFFFFFFFFFFFFFFFFull;
// Windows of PLB4.
constexpr uint64_t ARDUN_PCI_START = 0x4000004600000000ull;
constexpr uint64_t ARDUN_PCI_END = 0x4000005FFFFFFFFFull;
constexpr uint64_t ARDUN_OPB_START = 0x4000004500000000ull;
constexpr uint64_t ARDUN_OPB_END = 0x40000045FFFFFFFFull;
// Windows of the OPB and the EBC, in OPB offsets.
constexpr uint64_t ARDUN_OPB_BASE = ARDUN_OPB_START;
constexpr uint64_t ARDUN_SPI_START = 0x40000000;
constexpr uint64_t ARDUN_SPI_END = 0x4000000F;
constexpr uint64_t ARDUN_SERIAL0_OFFSET = 0x40000200;
constexpr uint64_t ARDUN_SERIAL1_OFFSET = 0x40000300;
constexpr uint64_t ARDUN_I2C_START = 0x40000400;
constexpr uint64_t ARDUN_I2C_END = 0x4000041F;
constexpr uint64_t ARDUN_GPIO_START = 0x40000700;
constexpr uint64_t ARDUN_GPIO_END = 0x4000077F;
constexpr uint64_t ARDUN_OPB_ARBITER_START = 0x40000C00;
constexpr uint64_t ARDUN_OPB_ARBITER_END = 0x40000C3F;
constexpr uint64_t ARDUN_EBC_START = 0;
constexpr uint64_t ARDUN_EBC_END = 0xFFFFFFFFFull;
constexpr uint64_t ARDUN_NVRAM_START = 0x2000000;
constexpr uint64_t ARDUN_NVRAM_END = 0x21FFFFF;
constexpr uint64_t ARDUN_RTC_START = 0x2200000;
constexpr uint64_t ARDUN_RTC_END = 0x220000F;

// Tracking tag "struct EBC", zeroed.
struct EBC {
  MapList* maplist;  // "ebc"
  void* nvram;
  void* rtc;
  ARDUN* chip;       // set-up
};

// Tracking tag "struct OPB", zeroed.
struct OPB {
  MapList* maplist;  // "opb"
  char* config_path;
  char* name;
  void* spi;
  UART* serial[2];   // none until set-up
  void* i2c;
  void* gpio;
  EMAC_Array* emac_array;
  RGMII* rgmii;
  void* opb_arbiter;
  ARDUN* chip;       // set-up
  EBC* ebc;
};

// Tracking tag "struct PLB4", zeroed.
struct PLB4 {
  MapList* maplist;  // "plb4"
  char* config_path;
  char* name;
  GLOBAL_CONFIG* global;  // the memory-layout record handed to its init
  void* pci;
  MCMAL* mcmal;
  InstanceLink* link;     // set-up
  ARDUN* chip;            // set-up
  OPB* opb;
  SimCmdTable* commands;  // the chip's Ethernet and self-test words, made at set-up
};

// Tracking tag "struct PLB5", zeroed.
struct PLB5 {
  MapList* maplist;  // "plb5"
  char* config_path;
  char* name;
  void* ddr2_mc0;
  void* ddr2_mc1;
  void* mailbox;
  void* dmax;
  void* msi;
  void* pcie0;
  void* pcie1;
  PLB4* plb4;
};

// The bus interfaces.
extern MMAPIentry_s ARDUN_plb5_MMAPI;
extern MMAPIentry_s ARDUN_plb4_MMAPI;
extern MMAPIentry_s ARDUN_opb_MMAPI;
extern MMAPIentry_s ARDUN_ebc_MMAPI;

void* plb5_INIT_MMAPI_FUNCTION(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                               uint64_t end);
void plb5_QUIT_MMAPI_FUNCTION(void* plb5);
int plb5_READ_MMAPI_FUNCTION(MemMapAccess* access, void* plb5, uint64_t address, uint64_t* value, int length,
                             int timed);
int plb5_WRITE_MMAPI_FUNCTION(MemMapAccess* access, void* plb5, uint64_t address, uint64_t value, int length,
                              int timed);
void* plb4_INIT_MMAPI_FUNCTION(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                               uint64_t end);
void plb4_QUIT_MMAPI_FUNCTION(void* plb4);
int plb4_READ_MMAPI_FUNCTION(MemMapAccess* access, void* plb4, uint64_t address, uint64_t* value, int length,
                             int timed);
int plb4_WRITE_MMAPI_FUNCTION(MemMapAccess* access, void* plb4, uint64_t address, uint64_t value, int length,
                              int timed);
void* opb_INIT_MMAPI_FUNCTION(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                              uint64_t end);
void opb_QUIT_MMAPI_FUNCTION(void* opb);
int opb_READ_MMAPI_FUNCTION(MemMapAccess* access, void* opb, uint64_t address, uint64_t* value, int length,
                            int timed);
int opb_WRITE_MMAPI_FUNCTION(MemMapAccess* access, void* opb, uint64_t address, uint64_t value, int length,
                             int timed);
void* ebc_INIT_MMAPI_FUNCTION(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                              uint64_t end);
void ebc_QUIT_MMAPI_FUNCTION(void* ebc);
int ebc_READ_MMAPI_FUNCTION(MemMapAccess* access, void* ebc, uint64_t address, uint64_t* value, int length,
                            int timed);
int ebc_WRITE_MMAPI_FUNCTION(MemMapAccess* access, void* ebc, uint64_t address, uint64_t value, int length,
                             int timed);

// Set-up, once the chip's I/O interface is set up. The machine's MCM whose
// companion chip this is gives the instance link the serial ports use.
void ARDUN_PLB4_Setup(PLB5* plb5, ARDUN* chip, GenericMachine* machine, const char* name, void* port_table,
                      void* port_context);
void PLB4_Setup(PLB4* plb4, ARDUN* chip, InstanceLink* link, const char* name, void* port_table,
                void* port_context);
// With both serial ports the EMACs are linked to the memory-access layer's
// channels and to the RGMII bridge.
void OPB_Setup(OPB* opb, ARDUN* chip, InstanceLink* link, const char* name, MCMAL* mcmal);
void EBC_Setup(EBC* ebc, ARDUN* chip);

// The window defaults of the Ethernet registers, in OPB offsets.
constexpr uint64_t ARDUN_EMAC0_START = 0x40000800;
constexpr uint64_t ARDUN_EMAC1_START = 0x40000900;

// The words of the MCM's "ardun" table for this chip (ovuemac, ovumal,
// rgmii, selftest); none before set-up.
SimCmdTable* Ardun_CmdTable(ARDUN* chip);

// Fills the bus slots of the generic devices' hooks for the chip.
void ArdunBuses_FillHooks();
