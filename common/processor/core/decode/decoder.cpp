// The decode-tree walk, the per-id copies of the instruction table and the
// by-name edits of a table.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/processor/core/decode/decoder.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"
#include "common/utils/tracked_alloc.h"

// ---------------------------------------------------------------------------
// Decoding.

namespace {

// One walk visits at most ten nodes; the shipped tree needs four.
constexpr int kMaxVisits = 10;

}  // namespace

// Constant-initialised in instr_table.cpp, so usable from program start.
extern const uint32_t* const Decoder_Tree_Base;

uint32_t Decoder_Index(uint32_t word) {
  const uint32_t* const tree = Decoder_Tree_Base;
  uint32_t node = 0;
  for (int visits = 1;; ++visits) {
    const uint32_t header = tree[node];
    const uint32_t type = header >> 24;
    const uint32_t count = header & 0xFFFF;
    int32_t child;
    if (type == 1) {
      uint32_t index = 0;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t d = tree[node + 1 + i];
        const uint32_t shift = (d >> 16) & 0x3F;
        if (shift < 32) index |= (word >> shift) & (d & 0xFFFF);
      }
      child = static_cast<int32_t>(tree[node + 1 + count + index]);
    } else if (type == 0) {
      const uint32_t selector = word & tree[node + 1];
      child = static_cast<int32_t>(tree[node + 2]);
      bool found = false;
      for (uint32_t i = count; i-- > 0;) {
        if (tree[node + 3 + 2 * i] == selector) {
          child = static_cast<int32_t>(tree[node + 4 + 2 * i]);
          found = true;
          break;
        }
      }
      if (!found) return static_cast<uint32_t>(child);
    } else {
      std::fputs("Logic error in decoder; unknown tree node type\n", stderr);
      std::exit(1);
    }
    if (child >= 0) return static_cast<uint32_t>(child);
    node = static_cast<uint32_t>(-child);
    if (visits + 1 > kMaxVisits) {
      std::fputs("Max depth exceeded; lookup failed\n", stderr);
      std::exit(1);
    }
  }
}

// In the program's data, not its bss (a zero-filled section of its own of
// the file): the first look into a page of it maps that page from the file
// with its neighbours, and only the write that fills an entry there takes
// a fault of its own. A bss page takes one for the look, at the zero page,
// and one more for the write, so that nearly every word a run decodes cost
// two faults.
__attribute__((section(".data.decoder_memo"))) Decoder_Memo_Entry Decoder_Memo[1u << DECODER_MEMO_BITS];

uint32_t Decoder_Index_Fill(uint32_t word) {
  Decoder_Memo_Entry& m = Decoder_Memo[Decoder_Memo_Slot(word)];
  const uint32_t index = Decoder_Index(word);
  m.word = word;
  m.index_plus_one = index + 1;
  return index;
}

uint32_t Decoder_Index_Once(uint32_t word) {
  static uint32_t last_word = 0;
  static uint32_t last_index = Decoder_Index(0);
  if (word != last_word) {
    last_index = Decoder_Index(word);
    last_word = word;
  }
  return last_index;
}

const InstrInfo* Decoder_Lookup(const InstrInfo* table, int /*zero*/, uint32_t word) {
  return &table[Decoder_Index_Cached(word)];
}

// ---------------------------------------------------------------------------
// Tables.

namespace {

struct InstrInfo_Table {
  InstrInfo_Table* next;
  InstrInfo* table;
  int id;
};

InstrInfo_Table* g_copies = nullptr;

}  // namespace

uint32_t InstrInfo_Count() { return InstrInfo_Static.count; }

uint64_t InstrInfo_Timing_Epoch = 0;

InstrInfo* InstrInfo_GetTable(int id) {
  if (id == 0) return InstrInfo_Static.records;
  for (InstrInfo_Table* e = g_copies; e; e = e->next)
    if (e->id == id) return e->table;
  auto* e = static_cast<InstrInfo_Table*>(
      Tracked_Calloc(sizeof(InstrInfo_Table), sizeof(InstrInfo_Table), "InstrInfo_Table", __FILE__, __LINE__));
  const size_t bytes = sizeof(InstrInfo) * InstrInfo_Static.count;
  auto* table = static_cast<InstrInfo*>(Tracked_Malloc(bytes, sizeof(InstrInfo), "InstrInfo", __FILE__, __LINE__));
  if (!e || !table) {
    // Without memory for a copy the processor keeps the shared static table.
    if (e) Tracked_Free(e, __FILE__, __LINE__);
    if (table) Tracked_Free(table, __FILE__, __LINE__);
    WARNING(2, "instruction table %d could not be copied; using the standard table", id);
    return InstrInfo_Static.records;
  }
  std::memcpy(table, InstrInfo_Static.records, bytes);
  e->table = table;
  e->id = id;
  e->next = g_copies;
  g_copies = e;
  return table;
}

void InstrInfo_Table_FreeAll() {
  while (InstrInfo_Table* e = g_copies) {
    g_copies = e->next;
    Tracked_Free(e->table, __FILE__, __LINE__);
    Tracked_Free(e, __FILE__, __LINE__);
  }
}

const InstrInfo* InstrInfo_Invalid(const InstrInfo* table) { return table ? &table[0] : &InstrInfo_Static.records[0]; }
uint32_t InstrInfo_Form(const InstrInfo* info) { return info ? info->form : 0; }
uint32_t InstrInfo_Class_Bits(const InstrInfo* info) { return info ? info->class_bits : 0; }

InstrInfo* InstrInfo_FindExact(InstrInfo* table, const char* name) {
  if (!table || !name) return nullptr;
  const uint32_t count = InstrInfo_Static.count;
  for (uint32_t i = 1; i < count; ++i)
    if (std::strcmp(table[i].name, name) == 0) return &table[i];
  return nullptr;
}

int InstrInfo_SetAttrByName(InstrInfo* table, const char* name, uint32_t bits) {
  if (!table || !name) return 0;
  const uint32_t count = InstrInfo_Static.count;
  for (uint32_t i = 1; i < count; ++i) {
    InstrInfo& r = table[i];
    const int n = static_cast<int>(std::strlen(r.name));
    if (Str_NCaseEqual(r.name, name, n)) {
      r.attr_bits |= bits;
      return 1;
    }
  }
  WARNING(2, "Instruction %s not found", name);
  return 0;
}

int InstrInfo_SetTimingByName(InstrInfo* table, const char* text, uint32_t throughput, int iops) {
  if (!table || !text) return 0;
  char word[112];
  size_t n = 0;
  while (text[n] && text[n] != ' ' && text[n] != '\t' && n < sizeof word - 1) {
    word[n] = text[n];
    ++n;
  }
  word[n] = '\0';
  const uint32_t count = InstrInfo_Static.count;
  for (uint32_t i = 1; i < count; ++i) {
    InstrInfo& r = table[i];
    if (Str_NCaseEqual(r.name, word, static_cast<int>(n))) {
      r.throughput = throughput;
      ++InstrInfo_Timing_Epoch;
      if (iops >= 1) r.iops = static_cast<uint8_t>(iops);
      return 1;
    }
  }
  WARNING(2, "Instruction %s not found", text);
  return 0;
}

// ---------------------------------------------------------------------------
// Operation-type names.

const ValueName OpType_Names[] = {
    {0, "FX"},        {1, "MULT"},      {2, "DIV"},      {3, "LOAD"},     {4, "STORE"},   {5, "FP"},
    {6, "FMUL"},      {7, "FMADD"},     {8, "FDIV"},     {9, "FSQRT"},    {10, "BR"},     {11, "CR"},
    {12, "STORE_SP"}, {13, "INT_SPR"},  {14, "BR_SPR"},  {15, "VMS"},     {16, "VMC"},    {17, "VMF"},
    {18, "VPM"},      {19, "VSP"},      {0, "INT_ALU"},  {1, "INT_MULT"}, {2, "INT_DIV"}, {3, "LD"},
    {4, "ST"},        {6, "FPMUL"},     {7, "FPMADD"},   {8, "FPDIV"},    {9, "FPSQRT"},  {10, "BRANCH"},
    {12, "ST_SP"},    {13, "INT_SRU"},  {18, "VMPERM"},  {19, "VMFSP"},   {20, "SDI"},    {21, "SDF"},
    {22, "SDV"},      {23, "LDF"},      {24, "LDV"},     {0, nullptr},
};
