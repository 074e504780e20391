// Notes on known defects of first-revision (DD1.0) chips. The callers decide
// when a chip is affected and hand in what a note reads or marks.
#pragma once

#include <cstdint>

void ZEM_Errata260();
void ZEM_Errata235();
// ORs `bits` into the caller's thread-status image; the note prints once per
// program run.
void ZEM_Errata190(uint64_t* status, uint64_t bits);
// Sets bit 0 of the MFC's DMA error word.
void ZEM_Errata103(uint64_t* dma_error);
// A DMA command of `size` bytes at `ea` that would have been reported as
// misaligned.
void ZEM_Errata102a(uint64_t ea, uint32_t size);
void ZEM_Errata102b();
void ZEM_Errata92();
// The SPU decrementer's stop and start: mode 0 clears the mark, 2 sets it to
// `count`, 1 prints when count lies in (10, mark + 10).
void ZEM_Errata91(uint64_t count, uint64_t* mark, int mode);
void ZEM_Errata43();
// A write to register `name` while the SPU status word says running (bit 0).
void ZEM_Errata21(const char* name, uint32_t spu_status);
void ZEM_Errata19();
