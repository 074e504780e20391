// The MFC's event counters: fifteen per MFC, reset at the MFC's set-up and by
// command, printed as a report and exported as name and value pairs.
#pragma once

#include <cstdint>

struct SPUComplexData;
struct Tcl_Interp;

enum MfcStat : int {
  MFC_STAT_SLB_MISS,
  MFC_STAT_TLB_MISS,
  MFC_STAT_SLBIE,
  MFC_STAT_DMA_PUT,
  MFC_STAT_DMA_GET,
  MFC_STAT_DMA_GETLLAR,
  MFC_STAT_DMA_PUTLLC,
  MFC_STAT_DMA_PUTLLUC,
  MFC_STAT_DMA_PUT_BYTES,
  MFC_STAT_DMA_GET_BYTES,
  MFC_STAT_DMA_PUT_EA,
  MFC_STAT_DMA_GET_EA,
  MFC_STAT_BIUQ_NOT_EMPTY,
  MFC_STAT_BIUQ_FULL,
  MFC_STAT_XLATE_FAULT,
  MFC_STAT_COUNT
};

// One row of the counter table.
struct MfcStatRow {
  uint32_t signal;  // performance-monitor signal, 0 for none
  const char* name;
  const char* description;
};
extern const MfcStatRow MFC_StatTable[MFC_STAT_COUNT];

void MFC_StatsInit(SPUComplexData* mfc);
void MFC_StatsReset(SPUComplexData* mfc);
// "MFC Statistics for MFC %d" and one line per counter, as messages.
void MFC_StatsPrint(const SPUComplexData* mfc);
// "%s %lld " per counter into the result.
void MFC_StatsExport(const SPUComplexData* mfc, Tcl_Interp* interp);

// Adds to a counter (and gives its signal to the performance monitor);
// Set overwrites it (the last-address and queue counters).
void MFC_CountEvent(SPUComplexData* mfc, MfcStat stat, uint64_t amount);
void MFC_SetStat(SPUComplexData* mfc, MfcStat stat, uint64_t value);
// One element handed to the bus: the put or get count, its bytes and its
// effective address.
void MFC_CountTransfer(SPUComplexData* mfc, bool get, uint64_t ea, uint64_t bytes);
