// The cycle-level core's fixed tables: operation-type and unit names, the
// default and preset keys with their definition routines, and the
// instruction timing table with the by-name setters.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/processor/config/config_object.h"
#include "common/processor/core/decode/decoder.h"
#include "common/utils/str_utils.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"

const CoreOpNameRow CycleCore_OpNameRows[CORE_OP_NAME_ROWS] = {
    {0, "FX"},       {1, "MULT"},     {2, "DIV"},      {3, "LOAD"},      {4, "STORE"},
    {5, "FP"},       {6, "FMUL"},     {7, "FMADD"},    {8, "FDIV"},      {9, "FSQRT"},
    {10, "BR"},      {11, "CR"},      {12, "STORE_SP"}, {13, "INT_SPR"}, {14, "BR_SPR"},
    {15, "VMS"},     {16, "VMC"},     {17, "VMF"},     {18, "VPM"},      {19, "VSP"},
    {0, "INT_ALU"},  {1, "INT_MULT"}, {2, "INT_DIV"},  {3, "LD"},        {4, "ST"},
    {6, "FPMUL"},    {7, "FPMADD"},   {8, "FPDIV"},    {9, "FPSQRT"},    {10, "BRANCH"},
    {12, "ST_SP"},   {13, "INT_SRU"}, {18, "VMPERM"},  {19, "VMFSP"},    {20, "SDI"},
    {21, "SDF"},     {22, "SDV"},     {23, "LDF"},     {24, "LDV"},
};

const char* CycleCore_op_type_name(int type) {
  if (type < 0 || type >= CORE_OP_TYPES) return "?";
  if (type < 20) return CycleCore_OpNameRows[type].name;
  return CycleCore_OpNameRows[34 + (type - 20)].name;
}

const char* const CycleCore_UnitTypeNames[CORE_UNIT_TYPES] = {"FPU", "FXU", "LSU", "BRU", "CRU", "VMU"};

const char* const CycleCore_FlushReasonNames[CORE_FLUSH_REASONS] = {
    "BR",    "NPC",    "SO",     "FPSCR",  "intr",  "ORDER", "LHL",   "LHS",  "SHL", "SRZ",
    "ALIGN", "RETRY",  "DSPTCH", "XFAULT", "XMISS", "CMISS", "WAW",   "ZORVA", "TM",
};

namespace {

#define CORE_KEY(key, value, description) {key, value, description},
const CoreKeyRow kDefaultRows[] = {
#include "cyclesim/core/defaults_table.inc"
};
const CoreKeyRow kPresetRows[] = {
#include "cyclesim/core/preset_table.inc"
};
#undef CORE_KEY

#define ITIME(mnemonic, cycles, iops) {mnemonic, cycles, iops},
const CoreITimeRow kITimeRows[] = {
#include "cyclesim/core/itimes_table.inc"
};
#undef ITIME

void DefineRows(ConfigObject* object, const char* prefix, const CoreKeyRow* rows, int count) {
  for (int i = 0; i < count; ++i)
    ConfigObject__Define(object, prefix, rows[i].key, rows[i].value,
                         rows[i].description[0] ? rows[i].description : nullptr);
}

}  // namespace

bool CycleCore_PresetUsed = false;

const CoreKeyRow* CycleCore_default_rows(int* count) {
  *count = static_cast<int>(sizeof kDefaultRows / sizeof kDefaultRows[0]);
  return kDefaultRows;
}

const CoreKeyRow* CycleCore_preset_rows(int* count) {
  *count = static_cast<int>(sizeof kPresetRows / sizeof kPresetRows[0]);
  return kPresetRows;
}

const CoreITimeRow* CycleCore_itime_rows(int* count) {
  *count = static_cast<int>(sizeof kITimeRows / sizeof kITimeRows[0]);
  return kITimeRows;
}

void CycleCore_define_defaults(ConfigObject* object, const char* prefix) {
  int count = 0;
  const CoreKeyRow* rows = CycleCore_default_rows(&count);
  DefineRows(object, prefix, rows, count);
  CycleCore_default_itimes();
}

void CycleCore_define_preset(ConfigObject* object, const char* prefix) {
  CycleCore_PresetUsed = true;
  IOP_Globals.iop_counts_forced = 1;
  int count = 0;
  const CoreKeyRow* rows = CycleCore_preset_rows(&count);
  DefineRows(object, prefix, rows, count);
}

// ---------------------------------------------------------------------------
// By-name setters.

namespace {

template <typename Write>
void SetByName(InstrInfo* table, uint32_t count, const char* name, Write write) {
  if (!table || !name || count < 2) return;
  const bool all = strcmp(name, "all") == 0;
  const bool branches = strcmp(name, "branches") == 0;
  for (uint32_t i = 1; i < count; ++i) {
    InstrInfo& r = table[i];
    if (strcmp(r.mnemonic, name) == 0) {
      write(r);
      return;
    }
    if (all || (branches && (r.class_bits & 0x2u) != 0)) write(r);
  }
}

}  // namespace

void InstrInfo_set_latency(InstrInfo* table, uint32_t count, const char* name, uint32_t value) {
  SetByName(table, count, name, [value](InstrInfo& r) { r.throughput = value; });
}

void InstrInfo_set_iop_count(InstrInfo* table, uint32_t count, const char* name, uint8_t value) {
  SetByName(table, count, name, [value](InstrInfo& r) { r.iops = value; });
}

void CycleCore_default_itimes() {
  // Each configuration object defined writes the table again: the entries
  // it names lose whatever was set on them since. The functional modes
  // charge these times too, so their cached costs are stale now.
  InstrInfo* table = InstrInfo_GetTable(0);
  const uint32_t count = InstrInfo_Count();
  if (!table) return;
  // The by-name setters write the first record of the name: found here
  // through an index of the table's names, built once per call in an
  // open-addressed table of record numbers on the stack (zero: free, as the
  // first record is never a name's), instead of a walk of the table per row.
  constexpr uint32_t kSlots = std::bit_ceil(2 * INSTR_TABLE_COUNT);
  static_assert(INSTR_TABLE_COUNT <= 0xFFFF, "record numbers fit in the slots");
  std::array<uint16_t, kSlots> first{};
  auto home = [](const char* name) { return Str_Hash32(name) & (kSlots - 1); };
  auto find = [&](const char* name) -> uint32_t {
    for (uint32_t i = home(name);; i = (i + 1) & (kSlots - 1))
      if (first[i] == 0 || std::strcmp(table[first[i]].mnemonic, name) == 0) return i;
  };
  const uint32_t records = count < INSTR_TABLE_COUNT ? count : INSTR_TABLE_COUNT;
  for (uint32_t i = 1; i < records; ++i) {
    const uint32_t slot = find(table[i].mnemonic);
    if (first[slot] == 0) first[slot] = static_cast<uint16_t>(i);
  }
  for (const CoreITimeRow& row : kITimeRows) {
    if (std::strcmp(row.mnemonic, "all") == 0 || std::strcmp(row.mnemonic, "branches") == 0) {
      InstrInfo_set_latency(table, count, row.mnemonic, row.cycles);
      InstrInfo_set_iop_count(table, count, row.mnemonic, row.iops);
      continue;
    }
    const uint16_t found = first[find(row.mnemonic)];
    if (found == 0) continue;
    InstrInfo& r = table[found];
    r.throughput = row.cycles;
    r.iops = row.iops;
  }
  ++InstrInfo_Timing_Epoch;
}
