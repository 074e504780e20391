// The chip's memory-mapped areas: their register maps, their records and
// the calls that place them in the MCM's memory map.
#pragma once

#include <cstdint>

#include "common/mmdevice/maps/memory_map.h"

struct ZEM_VORN;
struct MCM;
struct field_table;

// One register of a static register map. A map ends with the entry of
// offset ZEM_MAP_END named "TERMINATOR".
struct RegisterMapEntry {
  uint32_t offset;  // from the start of the area or sub-area
  uint32_t size;    // bytes
  uint32_t access;  // ZEM_ACCESS_READ, ZEM_ACCESS_WRITE or both
  const char* name;
  uint32_t id;      // the register's number inside its area
  uint64_t reserved;
};
constexpr uint32_t ZEM_MAP_END = 0xFFFFFFFFu;
constexpr uint32_t ZEM_ACCESS_READ = 1;
constexpr uint32_t ZEM_ACCESS_WRITE = 2;

// The first entry of the map that covers the offset and allows the access
// kind, or null.
const RegisterMapEntry* RegisterMap_Find(const RegisterMapEntry* map, uint64_t offset, uint32_t access);

extern const RegisterMapEntry IIC_RegisterMap[];
extern const RegisterMapEntry PPU_RegisterMap[];
extern const RegisterMapEntry PMD_DebugMap[];
extern const RegisterMapEntry PMD_PerfmonMap[];
extern const RegisterMapEntry PMD_ThermalMap[];
extern const RegisterMapEntry PMD_FirMap[];
extern const RegisterMapEntry IOIF_TesterMap[];
// The three register maps of every SPE: problem state, PRIV1 and PRIV2.
extern const RegisterMapEntry SPE_ProblemMap[];
extern const RegisterMapEntry SPE_Priv1Map[];
extern const RegisterMapEntry SPE_Priv2Map[];

// The header every area record begins with.
struct ZemAreaHeader {
  uint64_t start;
  uint64_t end;   // inclusive
  uint64_t size;
};

// Tracking tag "SPUAREA": the "SPE MMIO" region.
struct SpeArea {
  ZemAreaHeader header;
  const RegisterMapEntry* priv1_map;
  const RegisterMapEntry* priv2_map;
  const RegisterMapEntry* problem_map;
  ZEM_VORN* chip;
};

// Tracking tag "PPUAREA": the "PPE MMIO" region, one 4 KB page per processor.
struct PpuArea {
  ZemAreaHeader header;
  const RegisterMapEntry* map;
  ZEM_VORN* chip;
};

constexpr int PMD_REGISTERS_PER_MAP = 20;

// Tracking tag "PMD": the "PERVASIVE MMIO" region and its four sub-areas.
struct PmdArea {
  ZemAreaHeader header;
  const RegisterMapEntry* debug_map;
  const RegisterMapEntry* perfmon_map;
  const RegisterMapEntry* thermal_map;
  const RegisterMapEntry* fir_map;
  ZEM_VORN* chip;
  // The stored value of each register, by sub-area and id within it.
  uint64_t values[4][PMD_REGISTERS_PER_MAP];
};
// The stored value of a pervasive register (id 100 to 499), or null.
uint64_t* PMD_Register(PmdArea* area, uint32_t id);
constexpr uint32_t PMD_SPE_AVAILABLE = 407;
constexpr uint32_t PMD_PMCR = 316;

// Tracking tag "RESAM".
constexpr uint32_t RESAM_FIRST_REGISTER = 103;  // MIC_TM_Threshold_0
constexpr uint32_t RESAM_LAST_REGISTER = 113;   // TKM_PMCR
constexpr uint32_t RESAM_READ_COUNTERS = 72;
struct ResamArea {
  ZemAreaHeader header;
  ZEM_VORN* chip;
  field_table* mic;  // "MIC RegisterMap"
  // The registers of "MIC RegisterMap" that keep their value, in id order
  // from RESAM_FIRST_REGISTER; all start at 0.
  uint64_t registers[RESAM_LAST_REGISTER - RESAM_FIRST_REGISTER + 1];
  // Read counters of the fields that read as a pattern, by the doubleword's
  // index within its field.
  uint32_t read_count[RESAM_READ_COUNTERS];
};

struct FieldAccessFrame;
struct FieldListEntry;
// "MIC RegisterMap": the RESAM area's fields. Their access routine is the
// south-bridge unit's (Zem_Hooks.southbridge.mic_access).
extern FieldListEntry MIC_RegisterMap[];

// The area types' device interfaces.
extern MMAPIentry_s SPU_AREA_MMAPI;
extern MMAPIentry_s PPU_AREA_MMAPI;
extern MMAPIentry_s PMD_AREA_MMAPI;
extern MMAPIentry_s RESAM_MMAPI;

// The "SPE MMIO" region: local-store windows and the SPE register areas.
int SPU_AREA_Read(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length, int timed);
int SPU_AREA_Write(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length, int timed);
int PMD_AREA_Read(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length, int timed);
int PMD_AREA_Write(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length, int timed);
// The chip's power-management word: the pervasive PMCR.
uint32_t ZEM_PowerManagementWord(MCM* mcm);

// Each defines its region in the chip's MCM map and keeps the area record
// in the chip.
void SPE_MMIO_Define(ZEM_VORN* chip);
void PPE_MMIO_Define(ZEM_VORN* chip);
void PERVASIVE_MMIO_Define(ZEM_VORN* chip);
void MIC_RegisterMap_Define(ZEM_VORN* chip);

// The areas' places in the chip's reference map.
constexpr uint64_t ZEM_SPE_MMIO_START = 0x20000000000ull, ZEM_SPE_MMIO_END = 0x2000040FFFFull;
constexpr uint64_t ZEM_PPE_MMIO_START = 0x20000500000ull, ZEM_PPE_MMIO_END = 0x20000507FFFull;
constexpr uint64_t ZEM_IIC_START = 0x20000508000ull, ZEM_IIC_END = 0x20000508FFFull;
constexpr uint64_t ZEM_PERVASIVE_START = 0x20000509000ull, ZEM_PERVASIVE_END = 0x20000509FFFull;
constexpr uint64_t ZEM_RESAM_START = 0x2000050A000ull, ZEM_RESAM_END = 0x2000050AFFFull;
