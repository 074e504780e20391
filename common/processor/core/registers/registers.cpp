// Register descriptions, register files, the extra-register list, DCR access
// and the effective-address map choice.
#include "common/processor/core/registers/registers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>
#include <strings.h>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/regs_internal.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/utils/text_writer.h"
#include "common/utils/tracked_alloc.h"

// ---------------------------------------------------------------------------
// Kind and owner names.

namespace {

struct KindRow {
  uint32_t kind;
  const char* name;
  uint32_t layout_class;
};

// In kind order; the class of the unhandled kinds is the kind itself.
constexpr KindRow kKindTable[] = {
    {REGKIND_Reg32, "Reg32", 0},
    {REGKIND_Reg64, "Reg64", 1},
    {REGKIND_Reg128, "Reg128", 2},
    {REGKIND_Reg256, "Reg256", 3},
    {REGKIND_TLB_RESERVE, "TLB_RESERVE", 4},
    {REGKIND_TLBE, "TLBE", 5},
    {REGKIND_Reg, "Reg", 1},
    {REGKIND_FPReg, "FPReg", 1},
    {REGKIND_FPSCR_Reg, "FPSCR_Reg", 0},
    {REGKIND_PerfCounter_t, "PerfCounter_t", 0},
    {REGKIND_IERAT, "IERAT", 10},
    {REGKIND_DERAT, "DERAT", 11},
    {REGKIND_LRAT, "LRAT", 12},
};

constexpr const char* kOwnerKindNames[] = {"Other", "M", "PS", "T"};

}  // namespace

const char* Register_Kind_Name(uint32_t kind) {
  return kind < sizeof kKindTable / sizeof kKindTable[0] ? kKindTable[kind].name : "unknown";
}

uint32_t Register_Kind_Class(uint32_t kind) {
  return kind < sizeof kKindTable / sizeof kKindTable[0] ? kKindTable[kind].layout_class : kind;
}

const char* Register_Owner_Kind_Name(uint32_t owner_kind) {
  return owner_kind < 4 ? kOwnerKindNames[owner_kind] : "unknown";
}

// ---------------------------------------------------------------------------
// Descriptions.

// The descriptions by exact name; a machine defines some hundreds, each
// looked up when it is defined. Open addressing over the descriptions
// themselves (linear probing, at most three quarters full): a probe
// compares a description's own name, so one whose name is freed
// (Register_File_Free_Entries) is never found, as a search of the list
// would skip it; its slot only lengthens the probes until the next growth
// drops it.
//
// The index also holds the descriptions' memory: each description with its
// name's copy after it, carved in turn from blocks (tag
// "reg_desc_table_entry") that go with the table.
struct Reg_Desc_Index {
  std::vector<reg_desc_table_entry*> slots;  // a power of two; none: empty
  size_t used = 0;
  std::vector<char*> blocks;                 // the last one is being carved
  size_t block_left = 0;                     // bytes not yet carved from it
};

namespace {

size_t Name_Hash(const char* name) { return std::hash<std::string_view>{}(name); }

// The slot of the live description of the name, else the empty slot that ends its probe.
reg_desc_table_entry** Index_Slot(Reg_Desc_Index* index, const char* name, size_t hash) {
  const size_t mask = index->slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    reg_desc_table_entry*& d = index->slots[i];
    if (!d || (d->name && strcmp(d->name, name) == 0)) return &d;
  }
}

// A processor defines some 340 descriptions: the first size holds them.
constexpr size_t kIndexFirstSlots = 512;

void Index_Grow(Reg_Desc_Index* index) {
  std::vector<reg_desc_table_entry*> old = std::move(index->slots);
  index->slots.assign(old.empty() ? kIndexFirstSlots : old.size() * 2, nullptr);
  index->used = 0;
  for (reg_desc_table_entry* d : old)
    if (d && d->name) {
      *Index_Slot(index, d->name, Name_Hash(d->name)) = d;
      index->used++;
    }
}

// Makes d the description of its name (a newer description takes the name
// from an older one).
void Index_Put(Reg_Desc_Index* index, reg_desc_table_entry* d) {
  if ((index->used + 1) * 4 > index->slots.size() * 3) Index_Grow(index);
  reg_desc_table_entry** slot = Index_Slot(index, d->name, Name_Hash(d->name));
  if (!*slot) index->used++;
  *slot = d;
}

// A block and its malloc header fill a page.
constexpr size_t kDescBlockBytes = 4096 - 16;

// A zeroed description with the copy of its name after it; none when the
// memory cannot be had.
reg_desc_table_entry* New_Description(Reg_Desc_Index* index, const char* name) {
  const size_t name_size = strlen(name) + 1;
  const size_t need = (sizeof(reg_desc_table_entry) + name_size + 7) & ~size_t{7};
  char* place;
  if (need > kDescBlockBytes) {
    // A name longer than a block: a block of its own, carved no further.
    place = static_cast<char*>(Tracked_Malloc(need, sizeof(reg_desc_table_entry), "reg_desc_table_entry", __FILE__, __LINE__));
    if (!place) return nullptr;
    index->blocks.insert(index->blocks.begin(), place);
  } else {
    if (index->block_left < need) {
      char* block = static_cast<char*>(
          Tracked_Malloc(kDescBlockBytes, sizeof(reg_desc_table_entry), "reg_desc_table_entry", __FILE__, __LINE__));
      if (!block) return nullptr;
      index->blocks.push_back(block);
      index->block_left = kDescBlockBytes;
    }
    place = index->blocks.back() + (kDescBlockBytes - index->block_left);
    index->block_left -= need;
  }
  auto* d = reinterpret_cast<reg_desc_table_entry*>(place);
  memset(d, 0, sizeof *d);
  d->name = reinterpret_cast<char*>(d + 1);
  memcpy(d->name, name, name_size);
  return d;
}

Reg_Desc_Index* Index_Of(Reg_Desc_Table* table) {
  if (!table->index) {
    table->index = new Reg_Desc_Index;
    Index_Grow(table->index);
    // Newest first: an older description of a name never hides a newer one.
    for (reg_desc_table_entry* d = table->head; d; d = d->next)
      if (d->name && !*Index_Slot(table->index, d->name, Name_Hash(d->name))) Index_Put(table->index, d);
  }
  return table->index;
}

}  // namespace

reg_desc_table_entry* Reg_Desc_Table_Find(Reg_Desc_Table* table, const char* name) {
  if (!table || !name) return nullptr;
  return *Index_Slot(Index_Of(table), name, Name_Hash(name));
}

reg_desc_table_entry* Reg_Desc_Table_Add(Reg_Desc_Table* table, const char* name, uint32_t reg_type,
                                         uint32_t size, uint32_t index, uint32_t owner_kind,
                                         uint32_t offset) {
  if (!table || !name) return nullptr;
  reg_desc_table_entry* d = Reg_Desc_Table_Find(table, name);
  if (d) {
    if (d->reg_type == reg_type && d->size == size && d->index == index) return d;
    WARNING(2, "Register %s has two definitions:", name);
    WARNING(2, "\tsize %d, reg_type %d, index %d", d->size, d->reg_type, d->index);
    WARNING(2, "\tsize %d, reg_type %d, index %d", size, reg_type, index);
  } else {
    d = New_Description(Index_Of(table), name);
    if (!d) return nullptr;
    d->read_level = REG_LEVEL_PROBLEM;
    d->write_level = REG_LEVEL_PROBLEM;
    d->owner_kind = owner_kind;
    d->offset = offset;
    d->special = owner_kind == REG_OWNER_OTHER ? 1 : 0;
    d->mask = ~0ull;
    d->next = table->head;
    table->head = d;
    Index_Put(Index_Of(table), d);
  }
  d->size = size;
  d->reg_type = reg_type;
  d->index = index;
  return d;
}

namespace {

// A description's name follows it unless something else put a tracked copy
// there.
void Free_Name(reg_desc_table_entry* d) {
  if (d->name && d->name != reinterpret_cast<char*>(d + 1)) Tracked_Free(d->name, __FILE__, __LINE__);
  d->name = nullptr;
}

}  // namespace

void Reg_Desc_Make_Special(Reg_Desc_Table* table, const char* name) {
  reg_desc_table_entry* d = Reg_Desc_Table_Find(table, name);
  if (!d) {
    WARNING(2, "Can't find register %s to make it special", name ? name : "(null)");
    return;
  }
  d->special = 1;
}

void Reg_Desc_Table_Dump(Reg_Desc_Table* table) {
  if (!table) return;
  for (reg_desc_table_entry* d = table->head; d; d = d->next)
    MESSAGE("%10s \tsize %4d type %s offset %d in %s\n", d->name ? d->name : "", d->size,
            Register_Kind_Name(d->reg_type), d->offset, Register_Owner_Kind_Name(d->owner_kind));
}

void Reg_Desc_Table_Free(Reg_Desc_Table* table) {
  if (!table) return;
  for (reg_desc_table_entry* d = table->head; d; d = d->next) Free_Name(d);
  table->head = nullptr;
  if (table->index)
    for (char* block : table->index->blocks) Tracked_Free(block, __FILE__, __LINE__);
  delete table->index;
  table->index = nullptr;
}

// ---------------------------------------------------------------------------
// Register files.

// A file has room for far more registers than a thread defines: the pages
// past its last entry stay untouched.
Register_File* Register_File_New() {
  return static_cast<Register_File*>(
      Tracked_Calloc_Pages(sizeof(Register_File), sizeof(Register_File), "Register_File", __FILE__, __LINE__));
}

void Register_File_Free(Register_File* file) {
  if (file) Tracked_Free_Pages(file, __FILE__, __LINE__);
}

void Register_File_Free_Entries(Register_File* file) {
  if (!file) return;
  for (int i = 0; i < file->count && i < REGISTER_FILE_CAPACITY; i++) {
    if (reg_desc_table_entry* d = file->entries[i].desc) Free_Name(d);
  }
}

Register_File_Entry* Register_File_Find(Register_File* file, const char* name) {
  if (!file || !name) return nullptr;
  for (int i = 0; i < file->count && i < REGISTER_FILE_CAPACITY; i++) {
    Register_File_Entry* e = &file->entries[i];
    if (e->desc && e->desc->name && strcasecmp(e->desc->name, name) == 0) return e;
  }
  return nullptr;
}

Register_File_Entry* Register_Find_In_Owners(ThreadState* thread, const char* name) {
  if (!thread) return nullptr;
  if (Register_File_Entry* e = Register_File_Find(thread->register_file, name)) return e;
  if (thread->processor)
    if (Register_File_Entry* e = Register_File_Find(thread->processor->register_file, name)) return e;
  // The machine keeps no register file of its own.
  return nullptr;
}

void Register_Read_Value(Register_File_Entry* entry, uint64_t* value, uint64_t* undefined) {
  if (!entry || !entry->desc) return;
  if (entry->desc->size == 16) {
    WARNING(2, "trying to read 16-bytes into RegValue: %s", entry->desc->name ? entry->desc->name : "");
    return;
  }
  if (entry->desc->read) entry->desc->read(entry, value, undefined);
}

uint64_t Regs_Desc_Mask(const Register_File_Entry* entry) {
  return entry && entry->desc ? entry->desc->mask : ~0ull;
}

uint64_t Regs_Desc_Initial(const Register_File_Entry* entry) {
  return entry && entry->desc ? entry->desc->initial : 0;
}

// ---------------------------------------------------------------------------
// Generic description functions.

namespace {

// Processor registers are reached through the owner thread; without a
// processor they read 0 and ignore writes.
bool Unreachable(const Register_File_Entry* entry) {
  return entry->desc && entry->desc->owner_kind == REG_OWNER_PS && (!entry->owner || !entry->owner->processor);
}

uint64_t Slot_Undefined(const Register_File_Entry* entry) {
  if (!entry->slot || !entry->desc) return 0;
  switch (entry->desc->reg_type) {
    case 0: return static_cast<Reg32*>(entry->slot)->undefined;
    case 1: return static_cast<Reg64*>(entry->slot)->undefined;
    case 2: return static_cast<Reg128*>(entry->slot)->undefined[1];
    default: return 0;
  }
}

void Slot_Set_Undefined(Register_File_Entry* entry, uint64_t undefined) {
  if (!entry->slot || !entry->desc) return;
  switch (entry->desc->reg_type) {
    case 0: static_cast<Reg32*>(entry->slot)->undefined = static_cast<uint32_t>(undefined); break;
    case 1: static_cast<Reg64*>(entry->slot)->undefined = undefined; break;
    case 2: static_cast<Reg128*>(entry->slot)->undefined[1] = undefined; break;
    default: break;
  }
}

void Trace_Undefined(const Register_File_Entry* entry, uint64_t undefined) {
  if (!undefined || !REGS_ON(REGTRACE)) return;
  const char* name = entry->desc->name ? entry->desc->name : "";
  if (entry->desc->size == 4)
    REGS_TRACE(REGTRACE, entry->owner, "Set undefined bits %s = 0x%08X", name, static_cast<uint32_t>(undefined));
  else
    REGS_TRACE(REGTRACE, entry->owner, "Set undefined bits %s = 0x%016llX", name, static_cast<ull>(undefined));
}

}  // namespace

int Register_Generic_Read(Register_File_Entry* entry, uint64_t* value, uint64_t* undefined) {
  uint64_t v = 0;
  if (entry && entry->desc && entry->desc->get) v = entry->desc->get(entry);
  if (value) *value = v;
  if (undefined) *undefined = entry ? Slot_Undefined(entry) : 0;
  return 2;
}

int Register_Generic_Write(Register_File_Entry* entry, uint64_t value, uint64_t undefined) {
  if (!entry || !entry->desc) return 2;
  if (entry->desc->set) entry->desc->set(entry, value);
  Slot_Set_Undefined(entry, undefined);
  Trace_Undefined(entry, undefined);
  return 2;
}

uint64_t Register_Generic_Get(Register_File_Entry* entry) {
  if (!entry || !entry->slot || !entry->desc || Unreachable(entry)) return 0;
  switch (entry->desc->reg_type) {
    case 0: return static_cast<Reg32*>(entry->slot)->value;
    case 1: return static_cast<Reg64*>(entry->slot)->value;
    default: return 0;
  }
}

void Register_Generic_Set(Register_File_Entry* entry, uint64_t value) {
  if (!entry || !entry->slot || !entry->desc || Unreachable(entry)) return;
  uint64_t v = value & entry->desc->mask;
  switch (entry->desc->reg_type) {
    case 0: {
      auto* s = static_cast<Reg32*>(entry->slot);
      s->value = static_cast<uint32_t>(v);
      s->valid = 1;
      break;
    }
    case 1: {
      auto* s = static_cast<Reg64*>(entry->slot);
      s->value = v;
      s->valid = 1;
      break;
    }
    default: break;
  }
}

namespace {

// GPRs store the value without mask.
void GPR_Set(Register_File_Entry* entry, uint64_t value) {
  auto* s = static_cast<Reg64*>(entry->slot);
  s->value = value;
  s->valid = 1;
}

// FPRs report no undefined bits.
int FPR_Read(Register_File_Entry* entry, uint64_t* value, uint64_t* undefined) {
  Register_Generic_Read(entry, value, undefined);
  if (undefined) *undefined = 0;
  return 2;
}

// CR's set leaves the valid flag alone.
void CR_Set(Register_File_Entry* entry, uint64_t value) {
  auto* s = static_cast<Reg32*>(entry->slot);
  s->value = static_cast<uint32_t>(value & entry->desc->mask);
}

uint64_t DEC_Get(Register_File_Entry* entry) { return entry->owner ? Read_DEC(entry->owner) : 0; }
void DEC_Set(Register_File_Entry* entry, uint64_t value) {
  if (entry->owner) Write_DEC(entry->owner, static_cast<uint32_t>(value & entry->desc->mask));
}

uint64_t PURR_Get(Register_File_Entry* entry) { return entry->owner ? Get_PURR(entry->owner) : 0; }
void PURR_Set(Register_File_Entry* entry, uint64_t value) {
  if (entry->owner) Set_PURR(entry->owner, value & entry->desc->mask);
}

uint64_t TSRL_Get(Register_File_Entry* entry) { return entry->owner ? Read_TSRL(entry->owner) : 0; }
void TSRL_Set(Register_File_Entry* entry, uint64_t value) {
  if (entry->owner) Set_TSRL(entry->owner, value);
}

uint64_t MSR_Get(Register_File_Entry* entry) { return entry->owner ? entry->owner->MSR.value : 0; }
void MSR_Set(Register_File_Entry* entry, uint64_t value) {
  if (entry->owner) Write_MSR(entry->owner, nullptr, value, "common/processor/ppc", 322);
}

uint64_t TSCR_Get(Register_File_Entry* entry) { return entry->owner ? Read_TSCR(entry->owner) : 0; }
void TSCR_Set(Register_File_Entry* entry, uint64_t value) {
  if (entry->owner) Write_TSCR_Value(entry->owner, value);
}

// The thread's CTRL goes through the thread-control logic.
uint64_t Thread_CTRL_Get(Register_File_Entry* entry) { return entry->owner ? Get_CTRL(entry->owner) : 0; }
void Thread_CTRL_Set(Register_File_Entry* entry, uint64_t value) {
  if (!entry->owner) return;
  IOPDesc record;
  IOPDesc_Init(&record, entry->owner);
  Write_CTRL(entry->owner, &record, static_cast<uint32_t>(value));
}

// The processor's CTRL word: read through Get_CTRL with the slot's
// undefined bits, write through Store_CTRL.
int Proc_CTRL_Read(Register_File_Entry* entry, uint64_t* value, uint64_t* undefined) {
  if (value) *value = entry->owner && entry->owner->processor ? Get_CTRL(entry->owner) : 0;
  if (undefined) *undefined = static_cast<Reg32*>(entry->slot)->undefined;
  return 2;
}
int Proc_CTRL_Write(Register_File_Entry* entry, uint64_t value, uint64_t undefined) {
  if (entry->owner && entry->owner->processor) Store_CTRL(entry->owner, value, 0);
  static_cast<Reg32*>(entry->slot)->undefined = static_cast<uint32_t>(undefined);
  if (undefined) REGS_TRACE(REGTRACE, entry->owner, "Set undefined bits %s = 0x%08X", entry->desc->name,
                            static_cast<uint32_t>(undefined));
  return 2;
}
uint64_t Proc_CTRL_Get(Register_File_Entry* entry) {
  return entry->owner && entry->owner->processor ? Get_CTRL(entry->owner) : 0;
}
void Proc_CTRL_Set(Register_File_Entry* entry, uint64_t value) {
  if (entry->owner && entry->owner->processor) Store_CTRL(entry->owner, value, 0);
}

// Time base registers through the time-base logic, masked and traced.
ProcessorState* Owner_Processor(const Register_File_Entry* entry) {
  return entry->owner ? entry->owner->processor : nullptr;
}
uint64_t TB_Half_Get(Register_File_Entry* entry, TB_Half half) {
  ProcessorState* p = Owner_Processor(entry);
  if (!p) return 0;
  return Get_TB_Half(entry->owner, p, half);
}
void TB_Half_Set(Register_File_Entry* entry, TB_Half half, uint64_t value) {
  ProcessorState* p = Owner_Processor(entry);
  if (!p) return;
  Set_TB_Half(entry->owner, p, half, value, entry->desc->mask);
}
uint64_t TBU_Get(Register_File_Entry* entry) { return TB_Half_Get(entry, TB_Half::kUpper); }
void TBU_Set(Register_File_Entry* entry, uint64_t value) { TB_Half_Set(entry, TB_Half::kUpper, value); }
uint64_t TBL_Get(Register_File_Entry* entry) { return TB_Half_Get(entry, TB_Half::kLower); }
void TBL_Set(Register_File_Entry* entry, uint64_t value) { TB_Half_Set(entry, TB_Half::kLower, value); }
uint64_t TB_Get(Register_File_Entry* entry) {
  ProcessorState* p = Owner_Processor(entry);
  if (!p) return 0;
  uint64_t v = Read_Time_Base(p);
  REGS_TRACE(GPR, entry->owner, "TB -> 0x%016llX", static_cast<ull>(v));
  return v;
}
void TB_Set(Register_File_Entry* entry, uint64_t value) {
  ProcessorState* p = Owner_Processor(entry);
  if (!p) return;
  REGS_TRACE(GPR, entry->owner, "TB <- 0x%016llX", static_cast<ull>(value));
  Write_TB(p, value & entry->desc->mask);
}
uint64_t HDEC_Get(Register_File_Entry* entry) {
  ProcessorState* p = Owner_Processor(entry);
  if (!p) return 0;
  uint32_t v = HDEC_Current(p);
  REGS_TRACE(GPR, entry->owner, "HDEC -> 0x%08X", v);
  return v;
}
void HDEC_Set(Register_File_Entry* entry, uint64_t value) {
  ProcessorState* p = Owner_Processor(entry);
  if (!p) return;
  REGS_TRACE(GPR, entry->owner, "HDEC <- 0x%08X", static_cast<uint32_t>(value));
  Write_HDEC(p, static_cast<uint32_t>(value & entry->desc->mask));
}

// l2_rmt_mask: eight byte slots, the first the most significant.
uint64_t L2RMT_Get(Register_File_Entry* entry) {
  ProcessorState* p = Owner_Processor(entry);
  if (!p) return 0;
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | (p->l2_rmt_bytes[i] & 0xFF);
  REGS_TRACE(GPR, entry->owner, "l2_rmt_mask -> 0x%016llX", static_cast<ull>(v));
  return v;
}
void L2RMT_Set(Register_File_Entry* entry, uint64_t value) {
  ProcessorState* p = Owner_Processor(entry);
  if (!p) return;
  uint64_t v = value & entry->desc->mask;
  for (int i = 0; i < 8; i++) p->l2_rmt_bytes[i] = static_cast<uint32_t>((v >> (56 - 8 * i)) & 0xFF);
  REGS_TRACE(GPR, entry->owner, "l2_rmt_mask <- 0x%016llX", static_cast<ull>(value));
}

}  // namespace

// ---------------------------------------------------------------------------
// Definition.

namespace {

void Init_Slot(uint32_t layout_class, void* slot, Register_File_Entry* entry, const char* name) {
  switch (layout_class) {
    case 0: {
      auto* s = static_cast<Reg32*>(slot);
      s->value = 0;
      s->undefined = 0;
      s->entry = entry;
      break;
    }
    case 1: {
      auto* s = static_cast<Reg64*>(slot);
      s->value = 0;
      s->undefined = 0;
      s->entry = entry;
      break;
    }
    case 2: {
      auto* s = static_cast<Reg128*>(slot);
      s->value[0] = s->value[1] = 0;
      s->undefined[0] = s->undefined[1] = 0;
      s->entry = entry;
      break;
    }
    case 3: {
      auto* s = static_cast<Reg256*>(slot);
      memset(s->value, 0, sizeof s->value + sizeof s->undefined);
      s->entry = entry;
      break;
    }
    default:
      WARNING(2, "Not handling complete initialization for %s", name);
      break;
  }
}

GenericMachine* Define_Machine(Register_Owner* other, ProcessorState* processor, ThreadState* thread) {
  if (thread && thread->machine) return thread->machine;
  if (processor && processor->machine) return processor->machine;
  if (other && other->thread) return other->thread->machine;
  return nullptr;
}

// A configured integer: 1 when present and parsed.
int Config_Register_Value(ConfigObject* config, const char* prefix, const char* name, uint64_t* out) {
  if (!config) return 0;
  // prefix and name, cut at 63 characters (every register defined asks
  // twice, so no snprintf here).
  char key[64];
  const size_t p = std::min(std::strlen(prefix), sizeof key - 1);
  const size_t n = std::min(std::strlen(name), sizeof key - 1 - p);
  std::memcpy(key, prefix, p);
  std::memcpy(key + p, name, n);
  key[p + n] = 0;
  const char* text = ConfigObject__Query(config, key);
  if (!text) return 0;
  int ok = 0;
  uint64_t v = Parse_Int_Quiet(text, &ok);
  if (!ok) return 0;
  *out = v;
  return 1;
}

}  // namespace

Register_File_Entry* Register_Define(Register_Owner* other, ProcessorState* processor, ThreadState* thread,
                                     const char* name, uint32_t kind, uint32_t index, uint32_t size,
                                     void* slot, Reg_Read_Fn read, Reg_Write_Fn write, Reg_Get_Fn get,
                                     Reg_Set_Fn set) {
  Register_File* file = other ? other->file : processor ? processor->register_file
                                            : thread ? thread->register_file : nullptr;
  if (!file || !name) return nullptr;
  if (file->count >= REGISTER_FILE_CAPACITY) {
    // The file is full: the definition is refused after its warning.
    WARNING(2, "More registers than space: %d < %d", REGISTER_FILE_CAPACITY, file->count + 1);
    return nullptr;
  }
  int position = file->count++;
  if (file->count > REGISTER_FILE_CAPACITY - 1)
    WARNING(2, "More registers than space: %d < %d", REGISTER_FILE_CAPACITY, file->count);
  Register_File_Entry* entry = &file->entries[position];
  entry->position = static_cast<uint32_t>(position);

  uint32_t layout_class = Register_Kind_Class(kind);
  if (slot) Init_Slot(layout_class, slot, entry, name);

  Reg_Desc_Table* table = other ? &other->table
                          : processor ? &processor->reg_desc_table
                          : thread && thread->processor ? &thread->processor->reg_desc_table : nullptr;
  uint32_t owner_kind = other ? REG_OWNER_M : processor ? REG_OWNER_PS : REG_OWNER_T;
  const void* base = other ? other->base : processor ? static_cast<const void*>(processor)
                                                    : static_cast<const void*>(thread);
  uint32_t offset = slot && base ? static_cast<uint32_t>(static_cast<const char*>(slot) -
                                                         static_cast<const char*>(base))
                                 : 0;
  reg_desc_table_entry* desc = Reg_Desc_Table_Add(table, name, layout_class, size, index, owner_kind, offset);

  entry->desc = desc;
  entry->slot = slot;
  entry->owner = thread ? thread
                 : processor ? (processor->threads ? &processor->threads[0] : nullptr)
                 : other ? other->thread : nullptr;
  if (desc) {
    desc->read = read;
    desc->write = write;
    desc->get = get;
    desc->set = set;
    GenericMachine* machine = Define_Machine(other, processor, thread);
    ConfigObject* config = machine ? machine->config : nullptr;
    uint64_t v = 0;
    desc->mask = Config_Register_Value(config, "processor/mask/", name, &v) ? v : ~0ull;
    desc->initial = Config_Register_Value(config, "processor/initial/", name, &v) ? v : 0;
    if (desc->initial & ~desc->mask)
      WARNING(2,
              "register %s has initial value 0x%016llX but implemented bits 0x%016llX (unimplemented bits are "
              "non-zero 0x%016llX)",
              name, static_cast<ull>(desc->initial), static_cast<ull>(desc->mask),
              static_cast<ull>(desc->initial & ~desc->mask));
  }
  REGS_TRACE(REGTRACE, entry->owner, "Define register %d: %s (size %d)", position, name, size);
  return entry;
}

namespace {

struct ThreadRegRow {
  const char* name;
  uint32_t kind;
  uint32_t size;
  size_t offset;                 // slot within ThreadState
  Reg_Get_Fn get;
  Reg_Set_Fn set;
};

#define TREG(field) offsetof(ThreadState, field)

// The thread's special registers, in definition order (after the GPR,
// FPR, VMX and SLB families).
const ThreadRegRow kThreadRegs[] = {
    {"LR", REGKIND_Reg, 8, TREG(LR), nullptr, nullptr},
    {"CTR", REGKIND_Reg, 8, TREG(CTR), nullptr, nullptr},
    {"XER", REGKIND_Reg, 8, TREG(XER), nullptr, nullptr},
    {"PIR", REGKIND_Reg32, 4, TREG(PIR), nullptr, nullptr},
    {"PID", REGKIND_Reg32, 4, TREG(PID), nullptr, nullptr},
    {"SRR0", REGKIND_Reg, 8, TREG(SRR0), nullptr, nullptr},
    {"SRR1", REGKIND_Reg, 8, TREG(SRR1), nullptr, nullptr},
    {"SPRG0", REGKIND_Reg, 8, TREG(SPRG0), nullptr, nullptr},
    {"SPRG1", REGKIND_Reg, 8, TREG(SPRG1), nullptr, nullptr},
    {"SPRG2", REGKIND_Reg, 8, TREG(SPRG2), nullptr, nullptr},
    {"SPRG3", REGKIND_Reg, 8, TREG(SPRG3), nullptr, nullptr},
    {"VRSAVE", REGKIND_Reg32, 4, TREG(VRSAVE), nullptr, nullptr},
    {"DSISR", REGKIND_Reg32, 4, TREG(DSISR), nullptr, nullptr},
    {"DAR", REGKIND_Reg, 8, TREG(DAR), nullptr, nullptr},
    {"ASR", REGKIND_Reg, 8, TREG(ASR), nullptr, nullptr},
    {"HSRR0", REGKIND_Reg, 8, TREG(HSRR0), nullptr, nullptr},
    {"HSRR1", REGKIND_Reg, 8, TREG(HSRR1), nullptr, nullptr},
    {"HSPRG0", REGKIND_Reg, 8, TREG(HSPRG0), nullptr, nullptr},
    {"HSPRG1", REGKIND_Reg, 8, TREG(HSPRG1), nullptr, nullptr},
    {"HIOR", REGKIND_Reg64, 8, TREG(HIOR), nullptr, nullptr},
    {"LPCR", REGKIND_Reg64, 8, TREG(LPCR), nullptr, nullptr},
    {"DABR", REGKIND_Reg, 8, TREG(DABR), nullptr, nullptr},
    {"IABR", REGKIND_Reg, 8, TREG(IABR), nullptr, nullptr},
    {"DABRX", REGKIND_Reg, 8, TREG(DABRX), nullptr, nullptr},
    {"TIABR", REGKIND_Reg, 8, TREG(TIABR), nullptr, nullptr},
    {"TDABR", REGKIND_Reg, 8, TREG(TDABR), nullptr, nullptr},
    {"TDABRX", REGKIND_Reg, 8, TREG(TDABRX), nullptr, nullptr},
    {"ACCR", REGKIND_Reg, 8, TREG(ACCR), nullptr, nullptr},
    {"DEC", REGKIND_Reg32, 4, TREG(DEC), DEC_Get, DEC_Set},
    {"TRACE", REGKIND_Reg64, 8, TREG(TRACE), nullptr, nullptr},
    {"PURR", REGKIND_Reg64, 8, TREG(PURR), PURR_Get, PURR_Set},
    {"BPVR", REGKIND_Reg64, 8, TREG(BPVR), nullptr, nullptr},
    {"TLB_index_hint", REGKIND_Reg, 8, TREG(TLB_index_hint), nullptr, nullptr},
    {"TSRL", REGKIND_Reg64, 8, TREG(TSRL), TSRL_Get, TSRL_Set},
    {"MSR", REGKIND_Reg, 8, TREG(MSR), MSR_Get, MSR_Set},
    {"CR", REGKIND_Reg32, 4, TREG(CR), nullptr, CR_Set},
    {"FPSCR", REGKIND_FPSCR_Reg, 4, TREG(FPSCR), nullptr, nullptr},
    {"VSCR", REGKIND_Reg32, 4, TREG(VSCR), nullptr, nullptr},
    {"TSCR", REGKIND_Reg32, 4, TREG(TSCR), TSCR_Get, TSCR_Set},
    {"CTRL", REGKIND_Reg32, 4, TREG(CTRL), Thread_CTRL_Get, Thread_CTRL_Set},
    {"PC", REGKIND_Reg, 8, TREG(PC), nullptr, nullptr},
};

const char* const kThreadSpecialNames[] = {"MSR", "CR", "FPSCR", "VSCR", "TSCR", "CTRL", "PC", "DEC", "PID"};

struct ProcRegRow {
  const char* name;
  uint32_t kind;
  uint32_t size;
  size_t offset;                 // slot within ProcessorState
  Reg_Read_Fn read;
  Reg_Write_Fn write;
  Reg_Get_Fn get;
  Reg_Set_Fn set;
};

#define PREG(field) offsetof(ProcessorState, field)

// The processor's registers, in definition order.
const ProcRegRow kProcessorRegs[] = {
    {"CTRL", REGKIND_Reg32, 4, PREG(CTRL), Proc_CTRL_Read, Proc_CTRL_Write, Proc_CTRL_Get, Proc_CTRL_Set},
    {"PVR", REGKIND_Reg32, 4, PREG(PVR), nullptr, nullptr, nullptr, nullptr},
    {"HID0", REGKIND_Reg, 8, PREG(HID0), nullptr, nullptr, nullptr, nullptr},
    {"HID1", REGKIND_Reg, 8, PREG(HID1), nullptr, nullptr, nullptr, nullptr},
    {"HID4", REGKIND_Reg, 8, PREG(HID4), nullptr, nullptr, nullptr, nullptr},
    {"HID5", REGKIND_Reg, 8, PREG(HID5), nullptr, nullptr, nullptr, nullptr},
    {"HID6", REGKIND_Reg, 8, PREG(HID6), nullptr, nullptr, nullptr, nullptr},
    {"HID7", REGKIND_Reg, 8, PREG(HID7), nullptr, nullptr, nullptr, nullptr},
    {"TBL", REGKIND_Reg32, 4, PREG(TBL), nullptr, nullptr, TBL_Get, TBL_Set},
    {"TBU", REGKIND_Reg32, 4, PREG(TBU), nullptr, nullptr, TBU_Get, TBU_Set},
    {"TB", REGKIND_Reg64, 8, PREG(TB), nullptr, nullptr, TB_Get, TB_Set},
    {"SDR1", REGKIND_Reg, 8, PREG(SDR1), nullptr, nullptr, nullptr, nullptr},
    {"HDEC", REGKIND_Reg32, 4, PREG(HDEC), nullptr, nullptr, HDEC_Get, HDEC_Set},
    {"RMOR", REGKIND_Reg64, 8, PREG(RMOR), nullptr, nullptr, nullptr, nullptr},
    {"HRMOR", REGKIND_Reg64, 8, PREG(HRMOR), nullptr, nullptr, nullptr, nullptr},
    {"LPIDR", REGKIND_Reg32, 4, PREG(LPIDR), nullptr, nullptr, nullptr, nullptr},
    {"l2_mode_setup", REGKIND_Reg64, 8, PREG(l2_mode_setup), nullptr, nullptr, nullptr, nullptr},
    {"l2_rmt_mask", REGKIND_Reg64, 8, PREG(l2_rmt_mask), nullptr, nullptr, L2RMT_Get, L2RMT_Set},
    {"mfc_bif_ss", REGKIND_Reg64, 8, PREG(mfc_bif_ss), nullptr, nullptr, nullptr, nullptr},
    {"TST", REGKIND_Reg64, 8, PREG(TST), nullptr, nullptr, nullptr, nullptr},
};

const char* const kProcessorSpecialNames[] = {"TBL", "TBU", "TB", "HDEC", "PURR", "l2_rmt_mask"};

}  // namespace

void Thread_Define_Registers(ThreadState* thread) {
  if (!thread) return;
  char name[32];
  for (int n = 0; n < 32; n++) {
    TextWriter(name).Text("GPR").Number(n);
    Register_Define(nullptr, nullptr, thread, name, REGKIND_Reg, n, 8, &thread->GPR[n], Register_Generic_Read,
                    Register_Generic_Write, Register_Generic_Get, GPR_Set);
  }
  if (!Opt(thread, PROC_OPT_SUPPORTS_WIXEN))
    for (int n = 0; n < 32; n++) {
      TextWriter(name).Text("FPR").Number(n);
      Register_Define(nullptr, nullptr, thread, name, REGKIND_FPReg, n, 8, &thread->FPR[n], FPR_Read,
                      Register_Generic_Write, Register_Generic_Get, Register_Generic_Set);
    }
  for (int n = 0; n < 32; n++) {
    TextWriter(name).Text("VMX").Number(n);
    Register_Define(nullptr, nullptr, thread, name, REGKIND_Reg128, n, 16, &thread->VMX[n], Register_Generic_Read,
                    Register_Generic_Write, nullptr, nullptr);
  }
  for (int n = 0; n < thread->slb_count; n++) {
    TextWriter(name).Text("SLBE").Number(n);
    Register_Define(nullptr, nullptr, thread, name, REGKIND_Reg64, 0, 8, &thread->slb[n].esid_word,
                    Register_Generic_Read, Register_Generic_Write, Register_Generic_Get, SLB_Register_Set_E);
    TextWriter(name).Text("SLBV").Number(n);
    Register_Define(nullptr, nullptr, thread, name, REGKIND_Reg64, 0, 8, &thread->slb[n].vsid_word,
                    Register_Generic_Read, Register_Generic_Write, Register_Generic_Get, SLB_Register_Set_V);
  }
  for (const ThreadRegRow& row : kThreadRegs) {
    void* slot = reinterpret_cast<char*>(thread) + row.offset;
    Register_Define(nullptr, nullptr, thread, row.name, row.kind, 0, row.size, slot, Register_Generic_Read,
                    Register_Generic_Write, row.get ? row.get : Register_Generic_Get,
                    row.set ? row.set : Register_Generic_Set);
  }
  if (thread->processor)
    for (const char* special : kThreadSpecialNames) Reg_Desc_Make_Special(&thread->processor->reg_desc_table, special);
}

void Processor_Define_Registers(ProcessorState* processor) {
  if (!processor) return;
  for (const ProcRegRow& row : kProcessorRegs) {
    void* slot = reinterpret_cast<char*>(processor) + row.offset;
    Register_Define(nullptr, processor, nullptr, row.name, row.kind, 0, row.size, slot,
                    row.read ? row.read : Register_Generic_Read, row.write ? row.write : Register_Generic_Write,
                    row.get ? row.get : Register_Generic_Get, row.set ? row.set : Register_Generic_Set);
  }
  for (const char* special : kProcessorSpecialNames) Reg_Desc_Make_Special(&processor->reg_desc_table, special);
}

// ---------------------------------------------------------------------------
// The extra-register list.

void Register_ex_SPR(ProcessorState* processor, const char* name, int index, uint32_t size, ExReg_Read_Fn read,
                     ExReg_Write_Fn write, ExReg_Read_Indexed_Fn read_indexed,
                     ExReg_Write_Indexed_Fn write_indexed) {
  if (!processor || !name) return;
  ex_spr_list& list = processor->ex_regs;
  if (list.count >= list.capacity) {
    int capacity = (list.capacity + 16) * 2;
    auto* grown = static_cast<ex_spr_reg*>(Tracked_Realloc(list.regs, sizeof(ex_spr_reg) * capacity,
                                                           sizeof(ex_spr_reg), "ex_spr_reg", __FILE__, __LINE__));
    if (!grown) return;
    memset(grown + list.capacity, 0, sizeof(ex_spr_reg) * (capacity - list.capacity));
    list.regs = grown;
    list.capacity = capacity;
  }
  int position = list.count++;
  ex_spr_reg& reg = list.regs[position];
  char text[32];
  TextWriter composed(text);
  composed.Text(name);
  if (index >= 0) composed.Number(index);
  reg.valid = 1;
  reg.name = Tracked_Strdup(text, __FILE__, __LINE__);
  reg.index = index;
  reg.size = size;
  reg.read = read;
  reg.write = write;
  reg.read_indexed = read_indexed;
  reg.write_indexed = write_indexed;
  REGS_TRACE(SPR, nullptr, "Register_ex_SPR(%s,%d,0x%03X)", reg.name, position, position);
}

void Register_ex_SPR64(ProcessorState* processor, const char* name, ExReg_Read_Fn read, ExReg_Write_Fn write) {
  Register_ex_SPR(processor, name, -1, 8, read, write, nullptr, nullptr);
}

void Register_ex_SPR32(ProcessorState* processor, const char* name, ExReg_Read_Fn read, ExReg_Write_Fn write) {
  Register_ex_SPR(processor, name, -1, 4, read, write, nullptr, nullptr);
}

void Register_ex_SPR_Indexed64(ProcessorState* processor, const char* name, int index, ExReg_Read_Indexed_Fn read,
                               ExReg_Write_Indexed_Fn write) {
  Register_ex_SPR(processor, name, index, 8, nullptr, nullptr, read, write);
}

void Register_ex_SPR_Indexed32(ProcessorState* processor, const char* name, int index, ExReg_Read_Indexed_Fn read,
                               ExReg_Write_Indexed_Fn write) {
  Register_ex_SPR(processor, name, index, 4, nullptr, nullptr, read, write);
}

void ex_SPR_Free(ProcessorState* processor) {
  if (!processor) return;
  ex_spr_list& list = processor->ex_regs;
  for (int i = 0; i < list.count; i++)
    if (list.regs[i].name) Tracked_Free(list.regs[i].name, __FILE__, __LINE__);
  if (list.regs) Tracked_Free(list.regs, __FILE__, __LINE__);
  list = ex_spr_list{};
}

namespace {

// The read and write forms of the five extra registers.
uint64_t PC_Ex_Read(ThreadState* thread, int, int) { return thread->PC.value; }
void PC_Ex_Write(ThreadState* thread, uint64_t value, int, int) {
  REGS_TRACE(GPR, thread, "          0x%016llX -> %s", static_cast<ull>(value), "PC");
  thread->next_pc = value;
  thread->PC.value = value & Reg64_Mask(&thread->PC);
  thread->PC.valid = 1;
  thread->last_written_pc = thread->PC.value;
}
uint64_t MSR_Ex_Read(ThreadState* thread, int, int) { return MSR_Read(thread); }
void MSR_Ex_Write(ThreadState* thread, uint64_t value, int, int) {
  Write_MSR(thread, nullptr, value & Thread_MSR_Mask(thread), "common/processor/special_case_thread_regs", 21);
  if (REGS_ON(GPR)) REGS_TRACE(GPR, thread, "MSR <- %s", MSR_To_String(nullptr, thread->MSR.value));
}
uint64_t CR_Ex_Read(ThreadState* thread, int, int) { return CR_Read_Guessed(thread); }
void CR_Ex_Write(ThreadState* thread, uint64_t value, int, int) { CR_Write_Forced(thread, value); }
uint64_t FPSCR_Ex_Read(ThreadState* thread, int, int) { return Get_FPSCR_dup(thread); }
void FPSCR_Ex_Write(ThreadState* thread, uint64_t value, int, int) {
  Set_FPSCR_Forced(thread, static_cast<uint32_t>(value));
}
uint64_t VSCR_Ex_Read(ThreadState* thread, int, int) { return thread->VSCR.value; }
void VSCR_Ex_Write(ThreadState* thread, uint64_t value, int, int) {
  thread->VSCR.value = static_cast<uint32_t>(value & Reg32_Mask(&thread->VSCR));
  thread->VSCR.valid = 1;
}

}  // namespace

void ex_SPR_Init(ProcessorState* processor, ConfigObject*) {
  if (!processor) return;
  ex_SPR_Free(processor);
  Register_ex_SPR64(processor, "PC", PC_Ex_Read, PC_Ex_Write);
  Register_ex_SPR64(processor, "MSR", MSR_Ex_Read, MSR_Ex_Write);
  Register_ex_SPR32(processor, "CR", CR_Ex_Read, CR_Ex_Write);
  Register_ex_SPR32(processor, "FPSCR", FPSCR_Ex_Read, FPSCR_Ex_Write);
  Register_ex_SPR32(processor, "VSCR", VSCR_Ex_Read, VSCR_Ex_Write);
}

int Register_Find_By_Name(ProcessorState* processor, const char* name) {
  if (!processor || !name) return REGISTER_NOT_FOUND;
  for (int i = 0; i < processor->ex_regs.count; i++)
    if (processor->ex_regs.regs[i].name && strcasecmp(processor->ex_regs.regs[i].name, name) == 0) return i;
  return REGISTER_NOT_FOUND;
}

namespace {
const ex_spr_reg* Ex_At(ProcessorState* processor, int position) {
  if (!processor || position < 0 || position >= processor->ex_regs.count) return nullptr;
  return &processor->ex_regs.regs[position];
}
}  // namespace

const char* Register_Table_Name(ProcessorState* processor, int position) {
  const ex_spr_reg* r = Ex_At(processor, position);
  return r ? r->name : nullptr;
}

uint32_t Register_Table_Valid(ProcessorState* processor, int position) {
  const ex_spr_reg* r = Ex_At(processor, position);
  return r ? r->valid : 0;
}

uint32_t Register_Table_Size(ProcessorState* processor, int position) {
  const ex_spr_reg* r = Ex_At(processor, position);
  return r ? r->size : 0;
}

uint64_t Register_Read_By_Index(ThreadState* thread, int position, int flag) {
  const ex_spr_reg* r = Ex_At(Thread_Processor(thread), position);
  if (!r || !r->valid) return 0;
  if (r->index >= 0) return r->read_indexed ? r->read_indexed(thread, r->index, 1) : 0;
  return r->read ? r->read(thread, 1, flag) : 0;
}

void Register_Write_By_Index(ThreadState* thread, int position, uint64_t value, int flag) {
  const ex_spr_reg* r = Ex_At(Thread_Processor(thread), position);
  if (!r || !r->valid) return;
  if (r->size == 4) value &= 0xFFFFFFFFull;
  if (r->index >= 0) {
    if (r->write_indexed) r->write_indexed(thread, r->index, value, 1);
  } else if (r->write) {
    r->write(thread, value, 1, flag);
  }
}

const char* Register_Value_String(ThreadState* thread, int position) {
  static char text[20];
  const ex_spr_reg* r = Ex_At(Thread_Processor(thread), position);
  if (!r || !r->valid) return nullptr;
  uint64_t v = Register_Read_By_Index(thread, position, 0);
  if (r->size == 4)
    snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(v));
  else
    snprintf(text, sizeof text, "0x%016llX", static_cast<ull>(v));
  return text;
}

Reg_Trigger_Desc** Register_Lookup_For_Trigger(ThreadState* thread, int position) {
  const char* name = Register_Table_Name(Thread_Processor(thread), position);
  if (!name) return nullptr;
  if (strcasecmp(name, "msr") == 0) return &thread->MSR.trigger;
  if (strcasecmp(name, "cr") == 0) return &thread->CR.trigger;
  if (strcasecmp(name, "fpscr") == 0) return &thread->FPSCR.trigger;
  return nullptr;
}

// ---------------------------------------------------------------------------
// DCRs and effective-address maps.

int DCR_Read(ThreadState* thread, uint32_t dcrn, uint64_t* value) {
  uint64_t v = 0;
  if (!thread || !Processor_Hooks.dcr_bus.get_for_thread(thread, dcrn, &v)) {
    WARNING(2, "mfdcr dcrn 0x%04X (%d) unsupported", dcrn, dcrn);
    v = 0xFFFFFFFFull;
  }
  if (value) *value = v;
  return 1;
}

int DCR_Write(ThreadState* thread, uint32_t dcrn, uint64_t value) {
  if (!thread || !Processor_Hooks.dcr_bus.put_for_thread(thread, dcrn, value)) {
    FATAL_ERROR("common/processor/dcr", __LINE__, "mtdcr dcrn 0x%04X (%d) unsupported", dcrn, dcrn);
    return 0;
  }
  return 1;
}

int EMAT_Index_For_MSR(ThreadState* thread, uint64_t msr, int access_kind) {
  int untranslated = Processor_Hooks.ea_map.translation_enabled(thread, msr, access_kind) ? 0 : 1;
  if (msr & MSR_PR) return 0 + untranslated;
  if (!(msr & MSR_HV)) return 2 + untranslated;
  return 4 + untranslated;
}

emat_s* Thread_Get_EMAT(ThreadState* thread, uint64_t msr, int access_kind) {
  if (!thread) return nullptr;
  int index = EMAT_Index_For_MSR(thread, msr, access_kind);
  emat_s*& map = thread->emat[index];
  if (!map) map = Processor_Hooks.ea_map.create(index, thread->mcm);
  if (map) Processor_Hooks.ea_map.alloc_l1(map);
  if (map && REGS_ON(EMAT_DETAILS)) {
    Processor_Hooks.ea_map.dump(map, 4);
    MESSAGE("\n");
  }
  return map;
}
