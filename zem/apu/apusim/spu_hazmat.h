// The SPU pipeline's configuration: the twelve pipe units with their depths
// and issue stalls, the feature switches and expand values, and the hazard
// matrix of extra issue stalls between units with its hit counters.
#pragma once

#include <cstdint>

struct APU_t;
struct ConfigObject;
struct GenericMachine;
struct SPU_PipeSlot;
struct SPU_PipeModel;
struct Tcl_Interp;

constexpr int SPU_PIPE_UNITS = 12;
// The unit index of a name that is no unit, and of a record without a unit.
constexpr uint32_t SPU_PIPE_NO_UNIT = 12;
constexpr uint32_t SPU_PIPE_NO_RECORD_UNIT = 13;

struct SPU_PipeUnitEntry {
  const char* prefix;  // "spu/pipe/FX2" ...
  const char* name;    // "FX2" ...
  uint32_t depth;
  uint32_t stall;  // 0: the hazard matrix decides
};

struct SPU_PipeFeatureEntry {
  const char* key;
  uint32_t value;
};

// Feature indices.
constexpr int SPU_FEATURE_DP_DUAL = 0;
constexpr int SPU_FEATURE_SP_DUAL = 1;
constexpr int SPU_FEATURE_SBI_CONTEND_LS = 2;
constexpr int SPU_FEATURE_LS_LINE_CONTEND_LOAD_ONLY = 3;
// Expand indices (the feature table's entries 4 and 5).
constexpr int SPU_EXPAND_ISSUE = 0;
constexpr int SPU_EXPAND_EXECUTE = 1;

// The hit counters cover this many chips and SPUs per chip.
constexpr int SPU_HAZMAT_CHIPS = 4;
constexpr int SPU_HAZMAT_SPUS = 8;

struct SPU_HazardMatrixRecord {
  uint32_t spare;
  int32_t stall[SPU_PIPE_UNITS][SPU_PIPE_UNITS];  // [earlier][later]
  uint32_t hits[SPU_HAZMAT_CHIPS][SPU_HAZMAT_SPUS][SPU_PIPE_UNITS][SPU_PIPE_UNITS];
};

extern SPU_PipeUnitEntry SPU_PipeUnitTable[SPU_PIPE_UNITS];
extern SPU_PipeFeatureEntry SPU_PipeFeatureTable[6];
extern SPU_HazardMatrixRecord SPU_HazardMatrix;

// Reads the 24 depth and stall keys, the four features and the two expand
// values into the program-wide tables (the chip read last wins).
void SPU_Pipe_ReadConfig(GenericMachine* machine, ConfigObject* config);
// Parses "spu/pipe/hazmat" the first time it is called in the program.
void HazMat_Init(Tcl_Interp* interp, ConfigObject* config);
// Forgets the parsed matrix (the next HazMat_Init parses again).
void HazMat_Forget();
// The pipeline unit's machine-quit hook: nothing to do.
void SPU_Pipe_Quit();

bool SPU_PipeUnitValid(int i);
const char* SPU_PipeUnitName(int i);
uint32_t SPU_PipeUnitDepth(int i);
uint32_t SPU_PipeUnitStall(int i);
bool SPU_PipeFeatureValid(int i);
const char* SPU_PipeFeatureName(int i);
uint32_t SPU_PipeFeature(int i);
bool SPU_PipeExpandValid(int i);
const char* SPU_PipeExpandName(int i);
uint32_t SPU_PipeExpand(int i);
// The unit of a name, matched without regard to case; SPU_PIPE_NO_UNIT for
// a name that is no unit.
uint32_t SPU_PipeUnitOfName(const char* name);

// The matrix stall of the instruction in slot against the record issued one
// cycle earlier into its pipe, counting the hit.
int32_t HazMat_Stall(APU_t* apu, SPU_PipeModel* p, const SPU_PipeSlot* slot);
// -1: the instruction may issue; 1: it stalls this cycle.
int32_t HazMat_IssueStall(APU_t* apu, SPU_PipeModel* p, const SPU_PipeSlot* slot);
// The SPU's non-zero hit counters as {earlier later count} triples.
int SPU_GetPipeUnitStats(Tcl_Interp* interp, int mcm, int spu);
// Clears the SPU's hit counters.
void HazMat_ResetHits(int mcm, int spu);
