// The Caldrin chip's record of one MCM and its machine steps.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/processor/config/time_domain.h"
#include "zem/chip/mfc/mfc_queue_record.h"
#include "zem/chip/mfc/mfc_registers.h"
#include "zem/chip/mfc/mfc_stats.h"

struct MCM;
struct GenericMachine;
struct ConfigObject;
struct ThreadState;
struct APU_t;
struct SPUComplexData;
struct ZEM_VORN;
struct SpeArea;
struct PpuArea;
struct PmdArea;
struct ResamArea;
struct InternalIntControl;
struct ZEM_Perfmon;
struct vorn_io_controller;
struct VORNBUS;
struct TLB_Struct;
struct tsim_job;

// The base of the chip's reference address map; every region and window is
// placed relative to the chip's own base from it.
constexpr uint64_t ZEM_REFERENCE_BASE = 0x20000000000ull;

// The fixed delays, in MFC cycles, in the order of the chip's delay settings.
enum ZemDelay : int {
  ZEM_DELAY_CHANNEL_READ_TAG_STATUS,
  ZEM_DELAY_CHANNEL_WRITE_CMD_QUE,
  ZEM_DELAY_CHANNEL_UPDATE,
  ZEM_DELAY_FUNC_DMA_GET,
  ZEM_DELAY_FUNC_DMA_PUT,
  ZEM_DELAY_DMA_UNROLL,
  ZEM_DELAY_DMA_ISSUE,
  ZEM_DELAY_DMA_ENQUE,
  ZEM_DELAY_DMA_GET_LIST,
  ZEM_DELAY_DMA_SMM_HIT,
  ZEM_DELAY_FUNC_DMA_GETLLAR,
  ZEM_DELAY_FUNC_DMA_PUTLLC,
  ZEM_DELAY_FUNC_DMA_PUTLLUC,
  ZEM_DELAY_RSV_REVOKE,
  ZEM_DELAY_MMIO_LS_ACCESS,
  ZEM_DELAY_SBI_ENQUE,
  ZEM_DELAY_SBI_ISSUE,
  ZEM_DELAY_SBI_LS_READ,
  ZEM_DELAY_SBI_LS_WRITE,
  ZEM_DELAY_SBI_BUS_SNOOP,
  ZEM_DELAY_SBI_BUS_CMD_ENQUEUE,
  ZEM_DELAY_SBI_BUS_DATA_ENQUEUE,
  ZEM_DELAY_SBI_BUS_RETRY_MAX,
  ZEM_DELAY_COUNT
};
extern const uint64_t ZEM_DefaultDelays[ZEM_DELAY_COUNT];

// One SPE of the chip: its MFC side and its SPU state.
struct SPE_t {
  ZEM_VORN* chip;
  SPUComplexData* mfc;
  APU_t* spu;
};

// The MFC side of one SPE (tracking tag "SPUComplexData"). The MFC owns the
// rest of the record; the chip sets the fields below at creation.
struct SPUComplexData {
  char name[16];  // "SPE%d"
  ZEM_VORN* chip;
  int32_t spe_number;
  APU_t* spu;
  uint64_t SMM_HID;
  uint64_t SPU_trace_sel;
  uint64_t PM_aux0;
  uint64_t SBI_PMCR;
  uint64_t PM_aux1;
  uint64_t DMAC_PMCR;
  uint32_t halt_changes;      // run-state changes the SPU reported
  uint32_t error_interrupts;  // SPU error interrupts raised
  // The MFC's own state (zem/chip/mfc/mfc.h owns it).
  MFC_Registers regs;
  MFC_QueueState dmaq;
  uint64_t stats[MFC_STAT_COUNT];  // zem/chip/mfc/mfc_stats.h
  uint64_t revocations;            // reservations the MFC lost
  uint64_t trigger_accesses;       // accesses shown to the memory triggers
  uint32_t xlate_entry;            // entry_id behind the recorded class-1 fault
  uint32_t xlate_pending;          // 1 while xlate_entry holds one
  TLB_Struct* tlb;                 // the MFC's own TLB
  // The SPU decrementer: its value as last written or brought up to date,
  // the time of that value (ticks) and its job "spu N decr".
  uint32_t decr_value;
  uint64_t decr_time;
  tsim_job* decr_job;
  // The bus interface unit (zem/chip/mfc/mfc_biu.h), made when the chip is populated.
  struct SPUBiu* biu;
  uint32_t sbi_queue_entries;
  // The atomic cache (zem/cache), made when the chip is populated; the
  // cache the unit hands its memory transactions to (the same one); the
  // atomic cache's bus requests in flight.
  struct CacheImp_s* atomic_cache;
  struct CacheImp_s* biu_cache;
  int32_t bus_requests;
  // The two simple cache models the MFC may hold (none until set); its
  // statistics report prints each one present.
  struct simple_cache_t* simple_caches[2];
};

// A description pair of the SPE caches.
struct ZemSpeCachePair {
  uint32_t first;
  uint32_t second;
};
constexpr int ZEM_SPE_CACHE_PAIRS = 5;

// Tracking tag "ZEM_VORN", one per MCM.
struct ZEM_VORN {
  uint32_t number;  // the chip's "VORN" minor in the machine's device manager
  MCM* mcm;
  GenericMachine* machine;
  int32_t number_of_spes;
  SPE_t* spes;  // tracking tag "SPE_t"
  Clock_Spec spu_clock;
  time_domain* spu_domain;
  Clock_Spec mfc_clock;
  time_domain* mfc_domain;
  uint32_t mfc_int_cursor;  // the SPE whose MFC interrupt was posted last
  uint64_t bp_base;
  uint64_t ioif0_base, ioif0_mask, ioif1_base, ioif1_mask;
  uint64_t delays[ZEM_DELAY_COUNT];
  uint32_t edp;
  ZemSpeCachePair spe_cache[ZEM_SPE_CACHE_PAIRS];
  uint32_t partial_good;  // bit 7 - n for SPE n
  uint32_t spu_fast_adv_limit, spu_fast_spin_thresh, spu_fast_spin_detect;
  vorn_io_controller* ioc;
  void* ioc_wrapper;             // the "ioc_wrapper" part instance, when the chip has one
  void* southbridge;             // the board fix's south-bridge part instance
  void* southbridge_links[2];    // wrapper plug 3 to bridge plug 1, bridge plug 0 to wrapper plug 1
  void* cluster_links[2];        // chip 0's record: the two wrappers of a clustered pair
  SpeArea* spe_area;
  PpuArea* ppe_area;
  InternalIntControl* iic;
  ZEM_Perfmon* perfmon;
  PmdArea* pervasive_area;
  ResamArea* resam_area;
  VORNBUS* vornbus;
};

// The MCM's chip record, registered in the machine's device manager (a
// "VORN" device, freed with it) and initialised.
ZEM_VORN* ZEM_VORN_Create(MCM* mcm, ConfigObject* config);
void ZEM_VORN_Init(ZEM_VORN* chip, ConfigObject* config);
void ZEM_VORN_Fix(ZEM_VORN* chip, ConfigObject* config);
void ZEM_VORN_Populate(ZEM_VORN* chip);
void ZEM_VORN_Quit(ZEM_VORN* chip);
void Init_SPE(SPE_t* spe, ZEM_VORN* chip, int index, ConfigObject* config);
void SPE_Quit(SPE_t* spe);
// An address of the chip's reference map placed in this chip's space.
uint64_t ZEM_VORN_ChipAddress(const ZEM_VORN* chip, uint64_t address);
// The chip's number of SPEs and the SPU status word of one of them (bit
// value 1 running, bit value 8 waiting on a channel).
int ZEM_VORN_SPE_Count(const ZEM_VORN* chip);
uint32_t ZEM_VORN_SPU_Status(const ZEM_VORN* chip, int spe);

// Fires the chip's trigger of `event` with one argument, the Tcl list of the
// words (they may come from outside: never parsed). 0 when nothing is
// associated with the event, else the procedure's status.
int ZEM_TriggerFire(const char* event, std::initializer_list<std::string_view> words);

// Fills the hooks through which the layers below reach the chip. Start-up
// calls it once.
void ZEM_FillHooks();
