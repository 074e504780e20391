// The Caldrin chip's record of one MCM and its machine steps.
#pragma once

#include <cstdint>

struct MCM;
struct GenericMachine;
struct ConfigObject;
struct ThreadState;

struct ZEM_VORN {
  int32_t minor;  // the chip's "VORN" minor in the machine's device manager
  MCM* mcm;
};

// The MCM's chip record, registered in the machine's device manager (a
// "VORN" device, freed with it) and initialised.
ZEM_VORN* ZEM_VORN_Create(MCM* mcm, ConfigObject* config);
void ZEM_VORN_Init(ZEM_VORN* chip, ConfigObject* config);
void ZEM_VORN_Fix(ZEM_VORN* chip, ConfigObject* config);
void ZEM_VORN_Populate(ZEM_VORN* chip);
void ZEM_VORN_Quit(ZEM_VORN* chip);
void ZEM_Perfmon_New(ZEM_VORN* chip);
// The chip's number of SPEs and the SPU status word of one of them (bit
// value 1 running, bit value 8 waiting on a channel).
int ZEM_VORN_SPE_Count(const ZEM_VORN* chip);
uint32_t ZEM_VORN_SPU_Status(const ZEM_VORN* chip, int spe);
// The chip's performance-tool service behind RTAS token 1038: fills the
// return words from the argument words; 0 when the chip does not serve it.
int ZEM_PerfTools_Rtas(ThreadState* thread, const int32_t* args, int nargs, int32_t* rets, int nret);

// Fills the hooks through which the layers below reach the chip. Start-up
// calls it once.
void ZEM_FillHooks();
