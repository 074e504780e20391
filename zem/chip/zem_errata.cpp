// Notes on known DD1.0 hardware defects.
#include "zem/chip/zem_errata.h"

#include "common/utils/sim_error.h"

namespace {
bool g_errata190_pending = true;
}  // namespace

void ZEM_Errata260() { WARNING(3, "DD1.0 HW Errata #260 - MMIO reads of the io page table cache always return way0."); }

void ZEM_Errata235() { WARNING(3, "DD1.0 HW Errata #235 - The IO Exception Mask bits do not mask exceptions."); }

void ZEM_Errata190(uint64_t* status, uint64_t bits) {
  if (status) *status |= bits;
  if (!g_errata190_pending) return;
  g_errata190_pending = false;
  WARNING(3, "DD1.0 HW Errata #190 - HW will return nonzero priority for TSR of disabled thread.");
}

void ZEM_Errata103(uint64_t* dma_error) {
  if (dma_error) *dma_error |= 1;
  WARNING(3, "DD1.0 HW Errata #103 - HW will report alignment error with invalid DMA command error.");
}

void ZEM_Errata102a(uint64_t ea, uint32_t size) {
  const bool misaligned = size < 16 ? (((static_cast<uint64_t>(size) - 1) & ea) != 0) : ((ea & 15) != 0);
  if (misaligned)
    WARNING(2, "DD1.0 HW Errata #102 - HW will report alignment error for SDCRx dma command,  EA=0x%016llXsize = %d",
            static_cast<unsigned long long>(ea), static_cast<int>(size));
}

void ZEM_Errata102b() { WARNING(2, "DD1.0 HW Errata #102 - HW will not detect this dma command error."); }

void ZEM_Errata92() {
  WARNING(2, "DD1.0 HW Errata #92 - Multiple decrementer events will occur since decrementer is not stopped.");
}

void ZEM_Errata91(uint64_t count, uint64_t* mark, int mode) {
  if (!mark) return;
  if (mode == 0) {
    *mark = 0;
  } else if (mode == 2) {
    *mark = count;
  } else if (mode == 1 && count > 10 && count < *mark + 10) {
    WARNING(2, "DD1.0 HW Errata #91 - SPU decrementer stop+start will be executed in wrong order.");
  }
}

void ZEM_Errata43() {
  WARNING(2, "DD1.0 HW Errata #43 - Data at offset 0x5000 in Privilege 2 area (PV2_ImplRegs) is incorrect.");
}

void ZEM_Errata21(const char* name, uint32_t spu_status) {
  if (spu_status & 1)
    WARNING(2, "DD1.0 HW Errata #21 - cannot write to register %s while SPU is running, SPU state=0x%X",
            name ? name : "", spu_status);
}

void ZEM_Errata19() { WARNING(2, "DD1.0 HW Errata #19 - MFC_DSIR can not be used for translation fault debug."); }
