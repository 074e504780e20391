// The MFC's event counters and their report.
#include "zem/chip/mfc/mfc_stats.h"


#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

// Keeps each MFC's event counters and passes changes to the performance monitor. MfcStat indexes
// both this table and mfc->stats, so the rows must stay in enum order. Counting and setting both
// go through Signal, which looks up the row's signal number; reports and exports walk the same
// table.
const MfcStatRow MFC_StatTable[MFC_STAT_COUNT] = {
    {27, "slb_miss", "SLB misses"},
    {25, "tlb_miss", "TLB misses"},
    {28, "slbie", "SLB invalidate entry"},
    {20, "dma_put", "DMA Puts issued to SBI"},
    {19, "dma_get", "DMA Gets issued to SBI"},
    {23, "dma_getllar", "DMA Getllars issued to ATO"},
    {24, "dma_putllc", "DMA Putllcs issued to ATO"},
    {0, "dma_putlluc", "DMA Putllucs issued to ATO"},
    {0, "dma_put_bytes", "Bytes transferred by DMA Puts issued to SBI"},
    {0, "dma_get_bytes", "Bytes transferred by DMA Gets issued to SBI"},
    {0, "dma_put_ea", "EA of last DMA Put issued to SBI"},
    {0, "dma_get_ea", "EA of last DMA Get issued to SBI"},
    {21, "biuq_not_empty", "BIU queue not empty"},
    {22, "biuq_full", "BIU queue full"},
    {0, "xlate_fault", "Xlate (page) faults"},
};

void MFC_StatsInit(SPUComplexData* mfc) { MFC_StatsReset(mfc); }

void MFC_StatsReset(SPUComplexData* mfc) {
  for (uint64_t& c : mfc->stats) c = 0;
}

void MFC_StatsPrint(const SPUComplexData* mfc) {
  MESSAGE("MFC Statistics for MFC %d\n\n", static_cast<int>(mfc->spe_number));
  for (int i = 0; i < MFC_STAT_COUNT; ++i)
    MESSAGE("  %-50.50s %16lld\n", MFC_StatTable[i].description, static_cast<long long>(mfc->stats[i]));
  // Empty cache slots are skipped. MFC_StatsReset clears only the counters above, not the
  // statistics of these caches.
  for (const simple_cache_t* cache : mfc->simple_caches)
    if (cache) Zem_Hooks.cache.simple_print_stats(cache);
}

void MFC_StatsExport(const SPUComplexData* mfc, Tcl_Interp* interp) {
  for (int i = 0; i < MFC_STAT_COUNT; ++i)
    SimCmd_AppendResult(interp, "%s %lld ", MFC_StatTable[i].name, static_cast<long long>(mfc->stats[i]));
}

namespace {

// Needs the value from before the update: a counter that did not change, such as after adding 0,
// gives no signal. A change gives one call whatever its size.
void Signal(SPUComplexData* mfc, MfcStat stat, uint64_t old_value) {
  const uint32_t signal = MFC_StatTable[stat].signal;
  if (signal && mfc->stats[stat] != old_value) PerfCtrs_AlterSignal(mfc->chip, nullptr, static_cast<int>(signal), 1);
}

}  // namespace

void MFC_CountEvent(SPUComplexData* mfc, MfcStat stat, uint64_t amount) {
  const uint64_t old_value = mfc->stats[stat];
  mfc->stats[stat] += amount;
  Signal(mfc, stat, old_value);
}

void MFC_SetStat(SPUComplexData* mfc, MfcStat stat, uint64_t value) {
  const uint64_t old_value = mfc->stats[stat];
  mfc->stats[stat] = value;
  Signal(mfc, stat, old_value);
}

// A get of 128 bytes at 0x2000 adds 1 to the get count and 128 to its bytes, then sets the last
// get address to 0x2000. Only the count has a signal (19 for gets, 20 for puts).
void MFC_CountTransfer(SPUComplexData* mfc, bool get, uint64_t ea, uint64_t bytes) {
  MFC_CountEvent(mfc, get ? MFC_STAT_DMA_GET : MFC_STAT_DMA_PUT, 1);
  MFC_CountEvent(mfc, get ? MFC_STAT_DMA_GET_BYTES : MFC_STAT_DMA_PUT_BYTES, bytes);
  MFC_SetStat(mfc, get ? MFC_STAT_DMA_GET_EA : MFC_STAT_DMA_PUT_EA, ea);
}
