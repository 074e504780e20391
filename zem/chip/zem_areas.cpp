// The chip's register maps, the records of its SPE, PPU, pervasive and
// RESAM areas, and the definitions that place them in the MCM's map.
#include "zem/chip/zem_areas.h"

#include "common/mmdevice/maps/device_delay.h"
#include "common/mmdevice/maps/field_table.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/chip/ppu_area.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

namespace {

constexpr uint32_t R = ZEM_ACCESS_READ;
constexpr uint32_t W = ZEM_ACCESS_WRITE;
constexpr uint32_t RW = ZEM_ACCESS_READ | ZEM_ACCESS_WRITE;

#define AREA_TRACE(flag, name, ...)                                                 \
  do {                                                                              \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(name, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

template <typename Area>
Area* NewArea(const char* tag, uint64_t start, uint64_t end, bool inclusive_size, bool zeroed) {
  void* p = zeroed ? Tracked_Calloc(sizeof(Area), sizeof(Area), tag, __FILE__, __LINE__)
                   : Tracked_Malloc(sizeof(Area), sizeof(Area), tag, __FILE__, __LINE__);
  auto* area = static_cast<Area*>(p);
  if (!area) return nullptr;
  if (!zeroed) *area = Area{};
  area->header.start = start;
  area->header.end = end;
  area->header.size = inclusive_size ? end - start + 1 : static_cast<uint32_t>(end - start);
  return area;
}

void FreeArea(void* area) {
  if (area) Tracked_Free(area, __FILE__, __LINE__);
}

void* SPU_AREA_Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* area = NewArea<SpeArea>("SPUAREA", start, end, false, false);
  if (area) {
    area->priv1_map = SPE_Priv1Map;
    area->priv2_map = SPE_Priv2Map;
    area->problem_map = SPE_ProblemMap;
  }
  AREA_TRACE(DEBUG_SPUAREA, "SPUAREA", "SPU_AREA_Init called start-addr=0x%016llX, end-addr=0x%016llX",
             static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  return area;
}

void* PPU_AREA_Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* area = NewArea<PpuArea>("PPUAREA", start, end, false, false);
  if (area) area->map = PPU_RegisterMap;
  AREA_TRACE(DEBUG_PPUAREA, "PPUAREA", "PPU_AREA_Init called start-addr=0x%016llX, end-addr=0x%016llX",
             static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  return area;
}

void* PMD_AREA_Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* area = NewArea<PmdArea>("PMD", start, end, false, true);
  if (area) {
    area->debug_map = PMD_DebugMap;
    area->perfmon_map = PMD_PerfmonMap;
    area->thermal_map = PMD_ThermalMap;
    area->fir_map = PMD_FirMap;
  }
  AREA_TRACE(DEBUG_UP, "UP", "PMD_AREA_Init called start-addr=0x%016llX, end-addr=0x%016llX",
             static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  return area;
}

constexpr uint64_t kResamSize = 4096;

void* RESAM_Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* area = NewArea<ResamArea>("RESAM", start, end, true, false);
  AREA_TRACE(DEBUG_RESAM, "RESAM", "RESAM_Init called start-addr=0x%016llX, end-addr=0x%016llX",
             static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  if (area && area->header.size != kResamSize)
    WARNING(2, "RESAM_Init: size of 0x%016llX does not match configured size of 0x%X",
            static_cast<unsigned long long>(area->header.size), static_cast<unsigned>(kResamSize));
  return area;
}

void RESAM_Quit(void* area) {
  AREA_TRACE(DEBUG_RESAM, "RESAM", "RESAM_Quit called");
  if (auto* resam = static_cast<ResamArea*>(area)) FieldTable_Delete(resam->mic);
  FreeArea(area);
}

int ResamCheck(const ResamArea* area, const char* routine, uint64_t offset, int length) {
  if (length <= 0 || offset + static_cast<uint64_t>(length) > area->header.size) {
    FATAL_ERROR(__FILE__, __LINE__,
                "%s: reference exceeds size of memory 0x%016llX + length %d = 0x%016llX > 0x%016llX", routine,
                static_cast<unsigned long long>(offset), length,
                static_cast<unsigned long long>(offset + static_cast<uint64_t>(length)),
                static_cast<unsigned long long>(area->header.size));
    return 0;
  }
  return 1;
}

int RESAM_Read(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int length, int timed) {
  if (value) *value = 0;
  auto* area = static_cast<ResamArea*>(private_data);
  if (!area || !area->mic || !ResamCheck(area, "RESAM_Read", offset, length)) return 0;
  if (timed) ROM_TimedDelay(access, 142);
  const int result = FieldTable_ReadValue(access, area->mic, offset, value, length);
  AREA_TRACE(DEBUG_RESAM, "RESAM", "RESAM_Read called offset=0x%016llX, length=%d, result=0x%016llX",
             static_cast<unsigned long long>(offset), length, static_cast<unsigned long long>(value ? *value : 0));
  return result;
}

int RESAM_Write(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value, int length, int timed) {
  auto* area = static_cast<ResamArea*>(private_data);
  if (!area || !area->mic || !ResamCheck(area, "RESAM_Write", offset, length)) return 0;
  if (timed) ROM_TimedDelay(access, 150);
  AREA_TRACE(DEBUG_RESAM, "RESAM", "RESAM_Write called offset=0x%016llX, length=%d, value=0x%016llX",
             static_cast<unsigned long long>(offset), length, static_cast<unsigned long long>(value));
  return FieldTable_WriteValue(access, area->mic, offset, value, length);
}

template <typename Area>
Area* Define(ZEM_VORN* chip, const char* name, MMAPIentry_s* mmapi, uint64_t start, uint64_t end) {
  auto* area = static_cast<Area*>(MemMap_Define(chip->mcm, MCM_QualifyName(chip->mcm, name), mmapi,
                                                ZEM_VORN_ChipAddress(chip, start),
                                                ZEM_VORN_ChipAddress(chip, end), nullptr));
  if (area) area->chip = chip;
  return area;
}

}  // namespace

const RegisterMapEntry* RegisterMap_Find(const RegisterMapEntry* map, uint64_t offset, uint32_t access) {
  for (const RegisterMapEntry* e = map; e && e->offset != ZEM_MAP_END; ++e)
    if (offset >= e->offset && offset - e->offset < e->size && (e->access & access)) return e;
  return nullptr;
}

#define MAP_END {ZEM_MAP_END, 0, 0, "TERMINATOR", 0, 0}

const RegisterMapEntry IIC_RegisterMap[] = {
    {0x400, 8, R, "INT_PENDING_NONDESTRUCT_PU0", 0, 0},
    {0x408, 8, R, "INT_PENDING_DESTRUCT_PU0", 1, 0},
    {0x410, 8, W, "INT_GENERATION_PU0", 2, 0},
    {0x418, 8, RW, "INT_CPL_PU0", 3, 0},
    {0x420, 8, R, "INT_PENDING_NONDESTRUCT_PU1", 4, 0},
    {0x428, 8, R, "INT_PENDING_DESTRUCT_PU1", 5, 0},
    {0x430, 8, W, "INT_GENERATION_PU1", 6, 0},
    {0x438, 8, RW, "INT_CPL_PU1", 7, 0},
    {0x440, 8, RW, "IIC_IRR", 8, 0},
    {0x448, 8, RW, "IIC_ISR", 9, 0},
    {0x500, 8, W, "IOC_FIR_reset", 10, 0},
    {0x508, 8, W, "IOC_FIR_set", 11, 0},
    {0x510, 8, RW, "IOC_ChkstpEn", 12, 0},
    {0x518, 8, RW, "IOC_ErrMask", 13, 0},
    {0x520, 8, RW, "IOC_SysErrEn", 14, 0},
    {0x528, 8, R, "IOC_FIR", 15, 0},
    {0x600, 8, RW, "IIC_DTB_Cfg0", 16, 0},
    {0x608, 8, RW, "IIC_DTB_Cfg1", 17, 0},
    {0x610, 8, RW, "IIC_DTB_Cfg2", 18, 0},
    {0x618, 8, RW, "IIC_DTB_Cfg3", 19, 0},
    MAP_END,
};

const RegisterMapEntry PPU_RegisterMap[] = {
    {0x848, 8, RW, "L2_ModeSetup1", 0, 0}, {0x310, 8, RW, "L2_RMT_Setup", 1, 0},
    {0x948, 8, RW, "CIU_ModeSetup", 4, 0}, {0xA48, 8, RW, "NCU_ModeSetup", 5, 0},
    {0xB48, 8, RW, "BIU_ModeSetup1", 2, 0}, {0xB50, 8, RW, "BIU_ModeSetup2", 3, 0},
    MAP_END,
};

const RegisterMapEntry PMD_DebugMap[] = {
    {0x08, 4, RW, "GROUP_CONTROL", 100, 0},     {0xA8, 4, RW, "DEBUG_BUS_CONTROL", 101, 0},
    {0x108, 8, RW, "TRACE_BUFFER_HIGH", 102, 0}, {0x110, 8, RW, "TRACE_BUFFER_LOW", 103, 0},
    {0x118, 4, RW, "TRACE_ADDRESS", 104, 0},     {0x120, 8, RW, "EXT_TR_TIMER", 105, 0},
    MAP_END,
};

const RegisterMapEntry PMD_PerfmonMap[] = {
    {0x00, 4, RW, "PM_STATUS", 200, 0},     {0x08, 4, RW, "PM_CONTROL", 201, 0},
    {0x10, 4, RW, "PM_INTERVAL", 202, 0},   {0x18, 4, RW, "PM0_4", 203, 0},
    {0x20, 4, RW, "PM1_5", 204, 0},         {0x28, 4, RW, "PM2_6", 205, 0},
    {0x30, 4, RW, "PM3_7", 206, 0},         {0x38, 4, RW, "PM_START_STOP", 207, 0},
    {0x40, 4, RW, "PM0_CONTROL", 208, 0},   {0x48, 4, RW, "PM1_CONTROL", 209, 0},
    {0x50, 4, RW, "PM2_CONTROL", 210, 0},   {0x58, 4, RW, "PM3_CONTROL", 211, 0},
    {0x60, 4, RW, "PM4_CONTROL", 212, 0},   {0x68, 4, RW, "PM5_CONTROL", 213, 0},
    {0x70, 4, RW, "PM6_CONTROL", 214, 0},   {0x78, 4, RW, "PM7_CONTROL", 215, 0},
    MAP_END,
};

const RegisterMapEntry PMD_ThermalMap[] = {
    {0x00, 8, RW, "TS_CTSR1", 300, 0}, {0x08, 8, RW, "TS_CTSR2", 301, 0}, {0x10, 8, RW, "TS_MTSR1", 302, 0},
    {0x18, 8, RW, "TS_MTSR2", 303, 0}, {0x20, 8, RW, "TS_ITR1", 304, 0},  {0x28, 8, RW, "TS_ITR2", 305, 0},
    {0x30, 8, RW, "TS_GITR", 306, 0},  {0x38, 8, RW, "TS_ISR", 307, 0},   {0x40, 8, RW, "TS_IMR", 308, 0},
    {0x48, 8, RW, "TM_CR1", 309, 0},   {0x50, 8, RW, "TM_CR2", 310, 0},   {0x58, 8, RW, "TM_SIMR", 311, 0},
    {0x60, 8, RW, "TM_TPR", 312, 0},   {0x68, 8, RW, "TM_STR1", 313, 0},  {0x70, 8, RW, "TM_STR2", 314, 0},
    {0x78, 8, RW, "TM_TSR1", 315, 0},  {0x80, 8, RW, "PMCR", 316, 0},     {0x88, 8, RW, "PMSR", 317, 0},
    {0x90, 8, RW, "TIME_BASE", 318, 0},
    MAP_END,
};

const RegisterMapEntry PMD_FirMap[] = {
    {0x00, 4, RW, "CHECKSTOP_FIR", 400, 0},        {0x08, 4, RW, "RECOVERABLE_FIR", 401, 0},
    {0x10, 4, RW, "SPEC_ATT_MCHK_FIR", 402, 0},    {0x18, 4, RW, "FIR_MODE_REG", 403, 0},
    {0x20, 4, RW, "FIR_ENABLE_MASK", 404, 0},      {0x28, 4, RW, "LOC_CN_STATUS_REG", 405, 0},
    {0x30, 4, RW, "GLOB_HOLD_STATUS", 406, 0},     {0x38, 4, RW, "SPE_AVAILABLE", 407, 0},
    {0x3C, 4, RW, "SPE_AVAILABLE_HACK", 408, 0},   {0x40, 8, RW, "HOLD_REQUEST", 409, 0},
    {0x48, 8, RW, "SPI_MASTER_SUP_INIT", 410, 0},  {0x50, 8, RW, "SPI_MASTER_BOOT_EVEN", 411, 0},
    {0x58, 8, RW, "SPI_MASTER_BOOT_ODD", 412, 0},  {0x80, 8, RW, "SERIAL_NUMBER", 413, 0},
    {0x88, 8, RW, "POR_STATUS", 414, 0},           {0x90, 8, RW, "IOIC_EXT_ENABLE", 415, 0},
    {0x98, 8, RW, "ON_RAMP_TRACE", 416, 0},
    MAP_END,
};

const RegisterMapEntry IOIF_TesterMap[] = {
    {0x00, 8, RW, "Device Command Register", 0, 0},
    {0x08, 8, RW, "Device Status  Register", 1, 0},
    {0x10, 8, RW, "IOIF Address Register", 2, 0},
    {0x18, 8, RW, "Local Address Register", 3, 0},
    {0x20, 8, RW, "Data Length Register", 4, 0},
    {0x28, 8, RW, "Data Transform Register", 5, 0},
    {0x30, 8, RW, "Local Store Base Address Register", 6, 0},
    {0x38, 8, R, "Local Store Size Register", 7, 0},
    MAP_END,
};

constexpr uint32_t kMicRw = FIELD_READ | FIELD_WRITE | FIELD_SIZES;
constexpr uint32_t kMicRw8 = FIELD_READ | FIELD_WRITE | FIELD_SIZE_8;

FieldListEntry MIC_RegisterMap[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x000, 0x0A7, 100, kMicRw, "MIC Registers"},
    {0x0A8, 0x0AF, 103, kMicRw8, "MIC_TM_Threshold_0"},
    {0x0B0, 0x10F, 100, kMicRw, "MIC Registers"},
    {0x110, 0x117, 102, kMicRw, "MIC Yreg Status"},
    {0x118, 0x14F, 100, kMicRw, "MIC Registers"},
    {0x150, 0x157, 102, kMicRw, "MIC Yreg Status"},
    {0x158, 0x1E7, 100, kMicRw, "MIC Registers"},
    {0x1E8, 0x1EF, 104, kMicRw8, "MIC_TM_Threshold_1"},
    {0x1F0, 0x22F, 100, kMicRw, "MIC Registers"},
    {0x230, 0x237, 105, kMicRw8, "MIC_FIR"},
    {0x238, 0x23F, 106, kMicRw, "MIC_FIR_DEBUG"},
    {0x240, 0xFBF, 101, kMicRw, "MIC Registers"},
    {0xFC0, 0xFC7, 107, kMicRw, "TKM_CR"},
    {0xFC8, 0xFCF, 108, kMicRw, "TKM_MBAR"},
    {0xFD0, 0xFD7, 109, kMicRw, "TKM_IOIF0_AR"},
    {0xFD8, 0xFDF, 110, kMicRw, "TKM_IOIF1_AR"},
    {0xFE0, 0xFE7, 111, kMicRw, "TKM_PR"},
    {0xFE8, 0xFEF, 112, kMicRw, "TKM_ISR"},
    {0xFF0, 0xFF7, 113, kMicRw, "TKM_PMCR"},
    {0, 0, 0, FIELD_END | FIELD_RESERVED, ""},
};

// The areas' accesses are served by their own modules.
MMAPIentry_s SPU_AREA_MMAPI = {7u << 16, SPU_AREA_Init, FreeArea, SPU_AREA_Read, SPU_AREA_Write, nullptr, nullptr, nullptr};
MMAPIentry_s PPU_AREA_MMAPI = {7u << 16, PPU_AREA_Init, FreeArea, PPU_AREA_Read, PPU_AREA_Write, nullptr, nullptr, nullptr};
MMAPIentry_s PMD_AREA_MMAPI = {7u << 16, PMD_AREA_Init, FreeArea, PMD_AREA_Read, PMD_AREA_Write, nullptr, nullptr, nullptr};
MMAPIentry_s RESAM_MMAPI = {7u << 16, RESAM_Init, RESAM_Quit, RESAM_Read, RESAM_Write, nullptr, nullptr, nullptr};

void SPE_MMIO_Define(ZEM_VORN* chip) {
  chip->spe_area = Define<SpeArea>(chip, "SPE MMIO", &SPU_AREA_MMAPI, ZEM_SPE_MMIO_START, ZEM_SPE_MMIO_END);
}

void PPE_MMIO_Define(ZEM_VORN* chip) {
  chip->ppe_area = Define<PpuArea>(chip, "PPE MMIO", &PPU_AREA_MMAPI, ZEM_PPE_MMIO_START, ZEM_PPE_MMIO_END);
}

void PERVASIVE_MMIO_Define(ZEM_VORN* chip) {
  chip->pervasive_area =
      Define<PmdArea>(chip, "PERVASIVE MMIO", &PMD_AREA_MMAPI, ZEM_PERVASIVE_START, ZEM_PERVASIVE_END);
  if (chip->pervasive_area) *PMD_Register(chip->pervasive_area, PMD_SPE_AVAILABLE) = chip->partial_good;
}

void MIC_RegisterMap_Define(ZEM_VORN* chip) {
  chip->resam_area = Define<ResamArea>(chip, "RESAM", &RESAM_MMAPI, ZEM_RESAM_START, ZEM_RESAM_END);
  if (chip->resam_area)
    chip->resam_area->mic =
        FieldTable_New(chip->mcm, "MIC RegisterMap", MIC_RegisterMap, chip->resam_area,
                       Zem_Hooks.southbridge.mic_access);
}
