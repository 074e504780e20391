// The pipe units, the features and the hazard matrix of the SPU pipeline.
#include "zem/apu/apusim/spu_hazmat.h"

#include <tcl.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/processor/config/config_object.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_state.h"

// Unit index, configuration prefix, name, default depth, default stall.
SPU_PipeUnitEntry SPU_PipeUnitTable[SPU_PIPE_UNITS] = {
    {"spu/pipe/FX2", "FX2", 2, 0},   //  0 even
    {"spu/pipe/SHUF", "SHUF", 4, 0}, //  1 odd
    {"spu/pipe/FX3", "FX3", 4, 0},   //  2 even
    {"spu/pipe/LS", "LS", 6, 0},     //  3 odd
    {"spu/pipe/BR", "BR", 4, 0},     //  4 odd
    {"spu/pipe/SPR", "SPR", 6, 0},   //  5 odd
    {"spu/pipe/LNOP", "LNOP", 0, 0}, //  6 odd
    {"spu/pipe/NOP", "NOP", 0, 0},   //  7 even
    {"spu/pipe/FXB", "FXB", 4, 0},   //  8 even
    {"spu/pipe/FP6", "FP6", 6, 0},   //  9 even
    {"spu/pipe/FP7", "FP7", 7, 0},   // 10 even
    {"spu/pipe/FPD", "FPD", 7, 6},   // 11 even
};

SPU_PipeFeatureEntry SPU_PipeFeatureTable[6] = {
    {"spu/pipe/feature/dp-dual", 0},
    {"spu/pipe/feature/sp-dual", 1},
    {"spu/pipe/feature/sbi-contend-ls", 0},
    {"spu/pipe/feature/ls-line-contend-load-only", 0},
    {"spu/pipe/expand/issue", 0},
    {"spu/pipe/expand/execute", 0},
};

SPU_HazardMatrixRecord SPU_HazardMatrix;

namespace {

bool g_matrix_parsed = false;

// An integer in Tcl's forms (decimal, 0x, 0o, 0b and leading-zero octal,
// blanks around it), read without an interpreter: the chip may be built
// before any exists.
bool ParseInteger(const char* text, long long* out) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  } else if (text[0] == '0' && (text[1] == 'o' || text[1] == 'O')) {
    base = 8;
    text += 2;
  } else if (text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    base = 2;
    text += 2;
  } else if (text[0] == '0' && text[1]) {
    base = 8;
  }
  if (!std::isxdigit(static_cast<unsigned char>(*text))) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, base);
  if (errno || end == text) return false;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end) return false;
  *out = negative ? -value : value;
  return true;
}
constexpr const char* kHazmatKey = "spu/pipe/hazmat";

}  // namespace

void SPU_Pipe_ReadConfig(GenericMachine*, ConfigObject* config) {
  char key[96];
  for (SPU_PipeUnitEntry& u : SPU_PipeUnitTable) {
    std::snprintf(key, sizeof key, "%s/depth", u.prefix);
    u.depth = static_cast<uint32_t>(ConfigObject__GetInt(config, key));
    std::snprintf(key, sizeof key, "%s/stall", u.prefix);
    u.stall = static_cast<uint32_t>(ConfigObject__GetInt(config, key));
  }
  for (int i = 0; i < 4; ++i)
    SPU_PipeFeatureTable[i].value = ConfigObject__GetBool(config, SPU_PipeFeatureTable[i].key) ? 1 : 0;
  for (int i = 4; i < 6; ++i)
    SPU_PipeFeatureTable[i].value = static_cast<uint32_t>(ConfigObject__GetInt(config, SPU_PipeFeatureTable[i].key));
}

uint32_t SPU_PipeUnitOfName(const char* name) {
  for (uint32_t i = 0; i < SPU_PIPE_UNITS; ++i)
    if (!strcasecmp(name, SPU_PipeUnitTable[i].name)) return i;
  return SPU_PIPE_NO_UNIT;
}

void HazMat_Init(Tcl_Interp* interp, ConfigObject* config) {
  if (g_matrix_parsed) return;
  std::memset(SPU_HazardMatrix.stall, 0, sizeof SPU_HazardMatrix.stall);
  const char* text = config ? ConfigObject__Query(config, kHazmatKey) : nullptr;
  if (!text) {
    WARNING(1, "HazMat_Init: unable to locate '%s' in config object", kHazmatKey);
    g_matrix_parsed = true;
    return;
  }
  int count = 0;
  const char** elements = nullptr;
  if (Tcl_SplitList(interp, text, &count, &elements) != TCL_OK) {
    WARNING(1, "HazMat_Init: malformed SPU hazard matrix '%s'", text);
    g_matrix_parsed = true;
    return;
  }
  for (int i = 0; i < count; ++i) {
    int fields = 0;
    const char** field = nullptr;
    if (Tcl_SplitList(interp, elements[i], &fields, &field) != TCL_OK || fields != 3) {
      WARNING(1, "HazMat_Init: malformed SPU hazard matrix[%d] '%s'", i, elements[i]);
      if (field) Tcl_Free(reinterpret_cast<char*>(field));
      continue;
    }
    uint32_t unit[2];
    for (int k = 0; k < 2; ++k) {
      unit[k] = SPU_PipeUnitOfName(field[k]);
      if (unit[k] == SPU_PIPE_NO_UNIT)
        WARNING(1, "HazMat_Init: unknown instruction class '%s' for element %d of matrix[%d]", field[k], k, i);
    }
    if (unit[0] < SPU_PIPE_UNITS && unit[1] < SPU_PIPE_UNITS) {
      long long value = 0;
      if (ParseInteger(field[2], &value) && value >= 0 && value <= INT32_MAX)
        SPU_HazardMatrix.stall[unit[0]][unit[1]] = static_cast<int32_t>(value);
      else
        WARNING(1, "HazMat_Init: malformed integer stall '%s' for matrix[%d]", field[2], i);
    }
    Tcl_Free(reinterpret_cast<char*>(field));
  }
  Tcl_Free(reinterpret_cast<char*>(elements));
  g_matrix_parsed = true;
}

void HazMat_Forget() {
  g_matrix_parsed = false;
  std::memset(SPU_HazardMatrix.stall, 0, sizeof SPU_HazardMatrix.stall);
}

void SPU_Pipe_Quit() {}

bool SPU_PipeUnitValid(int i) { return i < SPU_PIPE_UNITS; }
const char* SPU_PipeUnitName(int i) { return SPU_PipeUnitTable[i].prefix; }
uint32_t SPU_PipeUnitDepth(int i) { return SPU_PipeUnitTable[i].depth; }
uint32_t SPU_PipeUnitStall(int i) { return SPU_PipeUnitTable[i].stall; }
bool SPU_PipeFeatureValid(int i) { return i < 4; }
const char* SPU_PipeFeatureName(int i) { return SPU_PipeFeatureTable[i].key; }
uint32_t SPU_PipeFeature(int i) { return SPU_PipeFeatureTable[i].value; }
bool SPU_PipeExpandValid(int i) { return i < 2; }
const char* SPU_PipeExpandName(int i) { return SPU_PipeFeatureTable[4 + i].key; }
uint32_t SPU_PipeExpand(int i) { return SPU_PipeFeatureTable[4 + i].value; }

namespace {

// The hit counters of an SPU, or none when the machine is larger than the
// table (SPU_PipelineInit has said so).
uint32_t (*HitsOf(int mcm, int spu))[SPU_PIPE_UNITS] {
  if (mcm < 0 || mcm >= SPU_HAZMAT_CHIPS || spu < 0 || spu >= SPU_HAZMAT_SPUS) return nullptr;
  return SPU_HazardMatrix.hits[mcm][spu];
}

}  // namespace

int32_t HazMat_Stall(APU_t* apu, SPU_PipeModel* p, const SPU_PipeSlot* slot) {
  const uint32_t pipe = slot->desc->pipe;
  const SPU_PipeSlot* earlier = nullptr;
  if (pipe == 0)
    earlier = p->exec_even[1];
  else if (pipe == 1)
    earlier = p->exec_odd[1];
  else {
    FATAL_ERROR(__FILE__, __LINE__, "HazMat_Stall: invalid pipe %d for instruction 0x%8.8x", static_cast<int>(pipe),
                slot->insn);
    return 0;
  }
  if (!earlier->valid || earlier->unit >= SPU_PIPE_UNITS || slot->unit >= SPU_PIPE_UNITS) return 0;
  const int32_t s = SPU_HazardMatrix.stall[earlier->unit][slot->unit];
  if (s != 0 && !apu->pipeline.perf_paused)
    if (auto hits = HitsOf(SPU_McmNumber(apu), static_cast<int>(apu->index))) hits[earlier->unit][slot->unit] += 1;
  return s;
}

int32_t HazMat_IssueStall(APU_t* apu, SPU_PipeModel* p, const SPU_PipeSlot* slot) {
  // A running stall holds the instruction until it has run out, whether it
  // came from the unit or from the matrix (whose earlier record has moved
  // on by then).
  if (p->stall_countdown > 0) return 1;
  if (p->stall_countdown == 0) return -1;
  int32_t s = slot->unit < SPU_PIPE_UNITS ? static_cast<int32_t>(p->unit_stall[slot->unit]) : 0;
  if (s == 0) s = HazMat_Stall(apu, p, slot);
  if (s < 1) return -1;
  p->stall_countdown = s;
  return 1;
}

int SPU_GetPipeUnitStats(Tcl_Interp* interp, int mcm, int spu) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  if (auto hits = HitsOf(mcm, spu))
    for (int e = 0; e < SPU_PIPE_UNITS; ++e)
      for (int l = 0; l < SPU_PIPE_UNITS; ++l) {
        if (!hits[e][l]) continue;
        Tcl_Obj* triple[3] = {Tcl_NewStringObj(SPU_PipeUnitTable[e].name, -1),
                              Tcl_NewStringObj(SPU_PipeUnitTable[l].name, -1), Tcl_NewWideIntObj(hits[e][l])};
        Tcl_ListObjAppendElement(interp, list, Tcl_NewListObj(3, triple));
      }
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

void HazMat_ResetHits(int mcm, int spu) {
  if (auto hits = HitsOf(mcm, spu)) std::memset(hits, 0, sizeof(uint32_t) * SPU_PIPE_UNITS * SPU_PIPE_UNITS);
}
