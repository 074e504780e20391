// The companion chip's four-channel DMA controller (DMAX) in its 4 KiB
// window on PLB5. Every register write is checked against the rules of the
// hardware; a channel started by its enable bit runs within that write: the
// transfer's address arithmetic, the status and the copy of the bytes
// through the bus the unit sits on (its memory controllers' windows), in no
// time. Scatter/gather descriptors are read through the same bus; a unit
// with no bus moves no data and reads them as 64 zero bytes.
#pragma once

#include <cstdint>

struct ConfigObject;
struct GLOBAL_CONFIG;
struct MapList;
struct MemMapAccess;
struct MMAPIentry_s;

constexpr int DMAX_CHANNELS = 4;
constexpr int DMAX_REGS = 62;
constexpr uint64_t DMAX_WINDOW_SIZE = 4096;
constexpr uint32_t DMAX_REVID_RESET = 0x00012200;
constexpr uint32_t DMAX_OPTIONS_RESET = 0x91800008;

// Register access rights.
constexpr uint32_t DMAX_READ = 1;
constexpr uint32_t DMAX_WRITE = 2;

// What a register of the list is: a channel register (with the channel)
// or one of the global ones.
enum DMAX_RegKind : uint8_t {
  DMAX_CR, DMAX_CTC, DMAX_DSTR, DMAX_SAH, DMAX_SAL, DMAX_DAH, DMAX_DAL, DMAX_SGH, DMAX_SGL, DMAX_SGC, DMAX_CHRES,
  DMAX_CHLOCK, DMAX_SGCA,
  DMAX_SR, DMAX_PMEAH, DMAX_PMEAL, DMAX_PSE, DMAX_PSEAH, DMAX_PSEAL, DMAX_CRS, DMAX_REVID, DMAX_PLBARB,
  DMAX_OPTIONS,
};

struct DMAX_Register {
  uint32_t id;  // 1 .. 62
  uint64_t offset;
  uint32_t access;  // DMAX_READ and/or DMAX_WRITE
  const char* name;
  DMAX_RegKind kind;
  int channel;  // 0 .. 3, -1 for the global registers
};

struct DMAX_Channel {
  uint32_t CR, CTC, DSTR, SAH, SAL, DAH, DAL, SGH, SGL, SGC, CHRES, CHLOCK, SGCA;
};

// The bytes one transfer copies at most, and the descriptors one start of
// a chain walks at most.
constexpr uint64_t DMAX_MAX_COPY = 16u << 20;
constexpr int DMAX_MAX_CHAIN = 4096;

// Allocation tag "DMAX_s", zeroed.
struct DMAX_s {
  uint64_t start;
  uint64_t end;
  MapList* bus;  // where the data and descriptors are; none: no data moves
  const DMAX_Register* list;  // DMAX_REGS entries, ids 1 .. 62 in order
  uint32_t SR, PMEAH, PMEAL, PSE, PSEAH, PSEAL, CRS, REVID, PLBARB, OPTIONS;
  DMAX_Channel channel[DMAX_CHANNELS];
};

// CR bits.
constexpr uint32_t DMAX_CR_ENABLE = 1u << 0;
constexpr uint32_t DMAX_CR_BARRIER = 1u << 3;
constexpr uint32_t DMAX_CR_SG_CONTINUE = 1u << 4;
constexpr uint32_t DMAX_CR_SRC_STRIDE = 1u << 10;
constexpr uint32_t DMAX_CR_DST_STRIDE = 1u << 11;
constexpr uint32_t DMAX_CR_TC_ENABLE = 1u << 31;

// SR bits of channel c.
constexpr uint32_t DMAX_SR_TC(int c) { return 1u << c; }
constexpr uint32_t DMAX_SR_ERROR(int c) { return 1u << (4 * (c + 1)); }
constexpr int DMAX_SR_CODE_SHIFT(int c) { return 4 * c + 5; }
constexpr uint32_t DMAX_SR_BUSY(int c) { return 1u << (20 + c); }
constexpr uint32_t DMAX_SR_SG_ACTIVE(int c) { return 1u << (24 + c); }
constexpr uint32_t DMAX_ERROR_MISALIGNED = 6;
constexpr uint32_t DMAX_ERROR_DESCRIPTOR = 7;

// The unit's registers, by id - 1.
const DMAX_Register* DMAX_RegisterList();

void* dmax_INIT_MMAPI_FUNCTION(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                               uint64_t end);
void dmax_QUIT_MMAPI_FUNCTION(void* dmax);
int dmax_WRITE_MMAPI_FUNCTION(MemMapAccess* access, void* dmax, uint64_t address, uint64_t value, int length,
                              int timed);
int dmax_READ_MMAPI_FUNCTION(MemMapAccess* access, void* dmax, uint64_t address, uint64_t* value, int length,
                             int timed);

// By offset in the window; 0 (the access marked bad) when no register of
// the list holds the offset with that right.
int DMAX_Write_MMIO_Reg(DMAX_s* dmax, const DMAX_Register* list, uint64_t offset, uint64_t value, int size,
                        MemMapAccess* access, uint64_t* old);
int DMAX_Read_MMIO_Reg(DMAX_s* dmax, const DMAX_Register* list, uint64_t offset, uint64_t* value, int size,
                       MemMapAccess* access);

// The map the unit reaches memory through.
void DMAX_SetBus(DMAX_s* dmax, MapList* bus);
// Starts the first eligible channel, at most one a call.
void DMAX_StartChannels(DMAX_s* dmax);
// One transfer of the channel as programmed.
void DMAX_RunTransfer(DMAX_s* dmax, int channel);

// The channel registers' write rules; the result is the access's result.
int DMAX_Write_CR(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);
int DMAX_Write_CTC(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);
int DMAX_Write_DSTR(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);
int DMAX_Write_SAH(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);
int DMAX_Write_SAL(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);
int DMAX_Write_DAH(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);
int DMAX_Write_DAL(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);
int DMAX_Write_SGC(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);
int DMAX_Write_CHRES(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);
int DMAX_Write_CHLOCK(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);
int DMAX_Write_SGCA(DMAX_s* dmax, uint64_t value, uint64_t* old, int channel);

extern MMAPIentry_s ARDUN_dmax_MMAPI;
