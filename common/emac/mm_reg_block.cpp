// Memory-mapped register blocks: definition, bus accesses and commands.
#include "common/emac/mm_reg_block.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/param_paths.h"
#include "common/processor/config/register_fields.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// Gives a device a row of 8-byte registers that bus accesses and Tcl commands can reach. New
// allocates the block, Define gives a register its name, fields and optional hooks, and Map fixes
// the addresses and enters the block in a bus map. A bus access is checked, turned into a register
// index and passed to MM_Reg_Call_Get or MM_Reg_Call_Put, which use the hook or else the stored
// value. The default commands work on the stored value and bypass those two hooks. CmdTable uses
// the names in force when it runs, so registers are defined before it.
#define MMREG_DEBUG(...)                                                                       \
  do {                                                                                         \
    if (DebugFlag_IsOn(DEBUG_OVUEMAC)) DEBUG_MESSAGE("OVUEMAC", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Cuts the text to 255 characters and ends it with a NUL; a null source gives an empty name.
void CopyName(char (&to)[MM_REG_NAME_MAX + 1], const char* from) {
  std::snprintf(to, sizeof to, "%s", from ? from : "");
}

// With no parent the path is a copy of the name, so the result is a separate tracked allocation in
// both cases and the owner frees it the same way.
char* JoinPath(const char* parent, const char* name) {
  return parent && parent[0] ? Tracked_StrJoin(parent, name, '/', __FILE__, __LINE__)
                             : Tracked_Strdup(name, __FILE__, __LINE__);
}

// Frees what the field set holds but not the set itself, which is embedded in its register.
void ReleaseFields(FieldSet* set) {
  Tcl_HashSearch search;
  // The values go first, while the entries can still be walked. Freeing a value leaves its hash
  // entry intact, so the search can move on to the next one.
  for (Tcl_HashEntry* h = Tcl_FirstHashEntry(&set->fields, &search); h; h = Tcl_NextHashEntry(&search))
    Tracked_Free(Tcl_GetHashValue(h), __FILE__, __LINE__);
  Tcl_DeleteHashTable(&set->fields);
  Tracked_Free(set->name, __FILE__, __LINE__);
  Tracked_Free(set->path, __FILE__, __LINE__);
}

void QuitNothing(void*) {}

// A register number word of the block's commands: an integer in 0..n-1.
int RegisterNumber(const MM_Reg_Block* block, Tcl_Interp* interp, const char* command, const char* word,
                   uint32_t* index) {
  // The null interpreter keeps Tcl_GetInt from leaving its own message, so the result holds just
  // the text appended here. On failure *index is left untouched.
  int n = 0;
  if (Tcl_GetInt(nullptr, word, &n) != TCL_OK) {
    SimCmd_AppendResult(interp, "%s: register number '%s' invalid (expecting int)", command, word);
    return 0;
  }
  // The sign is tested before the cast, since -1 as unsigned would be 4294967295. In a block of 4
  // registers, 3 passes and 4 is refused with the range [0..3].
  if (n < 0 || static_cast<uint32_t>(n) >= block->count) {
    SimCmd_AppendResult(interp, "%s: register number '%s' out of range [0..%d]", command, word,
                        static_cast<int>(block->count) - 1);
    return 0;
  }
  *index = static_cast<uint32_t>(n);
  return 1;
}

// Shared by a register's own "display" command and by BlockDisplay. The default shows the stored
// value without calling the get hook, so a display has none of the effects a bus read may have.
int RegDisplay(SimCmdSelection* sel, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* reg = static_cast<MM_Reg*>(extra);
  if (reg->display) return reg->display(reg->context, sel, interp, argc, argv);
  SimCmd_AppendResult(interp, "{id \"%s\" addr 0x%016llX val 0x%016llX}", reg->short_name,
                      static_cast<ull>(reg->address), static_cast<ull>(MM_Reg::GetValue(reg)));
  return TCL_OK;
}

// The default stores the number directly, without the put hook that a bus write would run. An
// owner that needs side effects on this command supplies its own set hook.
int RegSet(SimCmdSelection* sel, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* reg = static_cast<MM_Reg*>(extra);
  if (reg->set) return reg->set(reg->context, sel, interp, argc, argv);
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s <value>", argv[0]);
    return TCL_ERROR;
  }
  // strtoull reports overflow only through errno and leaves it alone on success, so an old ERANGE
  // has to be cleared first.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose the radix: "16" and "0x10" both give 16, and "010" gives 8.
  const unsigned long long value = std::strtoull(argv[1], &end, 0);
  // Refuses a word with no digits, trailing characters such as "12z", a value above 64 bits, and a
  // leading minus, which strtoull would accept and wrap: "-1" would become 0xFFFFFFFFFFFFFFFF.
  if (end == argv[1] || *end != '\0' || errno == ERANGE || argv[1][0] == '-') {
    // An overflowed or negated result would be misleading, so the message shows 0 for those two
    // cases. For "12z" it shows the 12 parsed so far.
    SimCmd_AppendResult(interp, "%s: Error reading value got 0x%016llX from '%s'\n", argv[0],
                        errno == ERANGE || argv[1][0] == '-' ? 0ull : value, argv[1]);
    return TCL_ERROR;
  }
  MM_Reg::SetValue(reg, value);
  return TCL_OK;
}

// Without a register number this lists the stored values of the whole block and does not consult
// the registers' own display hooks. With a number it goes through RegDisplay, which does.
int BlockDisplay(SimCmdSelection* sel, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* block = static_cast<MM_Reg_Block*>(extra);
  if (block->display) return block->display(sel, interp, argc, argv);
  if (argc < 2) {
    for (uint32_t i = 0; i < block->count; ++i)
      SimCmd_AppendResult(interp, "%s 0x%016llX ", block->regs[i].short_name,
                          static_cast<ull>(MM_Reg::GetValue(&block->regs[i])));
    return TCL_OK;
  }
  uint32_t index = 0;
  if (!RegisterNumber(block, interp, argv[0], argv[1], &index)) return TCL_ERROR;
  const char* words[] = {argv[0]};  // the register answers under the block's word
  // The block's word list is cut to one entry, so a register's display hook sees the same argument
  // shape as when it is called from the register's own table.
  return RegDisplay(sel, &block->regs[index], interp, 1, words);
}

// Checks the number and hands the rest to RegSet, so a register's set hook and the value parsing
// behave alike from both tables.
int BlockSet(SimCmdSelection* sel, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* block = static_cast<MM_Reg_Block*>(extra);
  if (block->set) return block->set(sel, interp, argc, argv);
  if (argc < 3) {
    SimCmd_AppendResult(interp, "usage: %s {regnum|name} <value>", argv[0]);
    return TCL_ERROR;
  }
  uint32_t index = 0;
  if (!RegisterNumber(block, interp, argv[0], argv[1], &index)) return TCL_ERROR;
  // Drops the register number: "set 2 0x10" reaches RegSet as "set 0x10", where the value is
  // expected at argv[1].
  const char* words[] = {argv[0], argv[2]};
  return RegSet(sel, &block->regs[index], interp, 2, words);
}

// The access checks common to reads and writes; 1 when the access is good.
int CheckAccess(const MM_Reg_Block* block, const char* which, uint64_t offset, int length) {
  // Widened to 64 bits before the multiplication, so a large register count cannot overflow it.
  // Four registers give a size of 32 and a last offset of 0x1f.
  const uint64_t size = static_cast<uint64_t>(MM_REG_SIZE) * block->count;
  const unsigned last = static_cast<unsigned>(size - 1);
  const int n = static_cast<int>(block->count);
  const int reg_size = static_cast<int>(MM_REG_SIZE);
  // Also catches an address below the block's start, because the callers' unsigned subtraction
  // then wraps to a huge offset.
  if (offset > size - 1) {
    FATAL_ERROR(__FILE__, __LINE__,
                "MM_Reg_Block::%s -- offset 0x%016llX beyond end of block 0x%8.8x (%d %d-byte regs)", which,
                static_cast<ull>(offset), last, n, reg_size);
    return 0;
  }
  // Comparing with the remaining bytes avoids adding offset and length, which could wrap. It
  // relies on the test above, which keeps the subtraction from going below zero. In a 32-byte
  // block, length 8 at offset 24 fits, while at offset 28 only 4 bytes remain.
  if (length < 0 || static_cast<uint64_t>(length) > size - offset) {
    FATAL_ERROR(__FILE__, __LINE__,
                "MM_Reg_Block::%s -- length %d from offset 0x%016llX beyond end of block 0x%8.8x (%d %d-byte regs)",
                which, length, static_cast<ull>(offset), last, n, reg_size);
    return 0;
  }
  // The callers divide the offset by 8 to find the register, so offset 12 would silently land on
  // register 1 if it were let through.
  if (offset % MM_REG_SIZE != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "MM_Reg_Block::%s -- offset 0x%016llX not on %d byte boundary", which,
                static_cast<ull>(offset), reg_size);
    return 0;
  }
  // Registers are read and written whole. A 4-byte access is refused even on a register boundary,
  // and so is a 16-byte access that would span two registers.
  if (length != reg_size) {
    FATAL_ERROR(__FILE__, __LINE__, "MM_Reg_Block::%s -- length %d != size of register (%d bytes)", which, length,
                reg_size);
    return 0;
  }
  return 1;
}

}  // namespace

// One table serves all blocks, because the callbacks are static and receive their block through
// private_data, the pointer that Map registers.
MMAPIentry_s MM_Reg_Block_MMAPI = {0,       nullptr, QuitNothing, MM_Reg_Block::MMAPI_Callback_Read,
                                   MM_Reg_Block::MMAPI_Callback_Write, nullptr, nullptr, nullptr};

// Returns a block whose registers are named R0, R1 and so on and work as plain storage until
// Define gives them hooks. Addresses are not valid before Map. The caller releases the block with
// Delete.
MM_Reg_Block* MM_Reg_Block::New(const char* parent_path, const char* name, uint32_t count, MM_Reg_BlockCmdFn display,
                                MM_Reg_BlockCmdFn set) {
  auto* block = static_cast<MM_Reg_Block*>(
      Tracked_Calloc(sizeof(MM_Reg_Block), sizeof(MM_Reg_Block), "MM_Reg_Block", __FILE__, __LINE__));
  if (block == nullptr) return nullptr;
  CopyName(block->name, name);
  // Built from the stored name, not the argument, so the path and the name agree even when the
  // name was cut.
  block->config_path = JoinPath(parent_path, block->name);
  block->count = count;
  block->display = display;
  block->set = set;
  Tcl_InitHashTable(&block->names, TCL_STRING_KEYS);
  // A block with no registers still requests room for one, so the request is never for zero bytes.
  block->regs = static_cast<MM_Reg*>(
      Tracked_Calloc((count ? count : 1) * sizeof(MM_Reg), sizeof(MM_Reg), "MM_Reg", __FILE__, __LINE__));
  for (uint32_t i = 0; i < count; ++i) {
    MM_Reg& r = block->regs[i];
    std::snprintf(r.short_name, sizeof r.short_name, "R%u", i);
    r.index = i;
    // Define reaches the block's path and name table through this back pointer, so it has to be
    // set before a register is defined.
    r.block = block;
    r.context = &r;
    Field_New(&r.fields);
  }
  return block;
}

// May be called again on the same register: the earlier path and description are freed before they
// are replaced. Any hook may be null, which selects the default behaviour for that operation.
void MM_Reg::Define(MM_Reg* reg, const char* description, const char* short_name, uint64_t reset_value,
                    uint32_t width, void* context, MM_Reg_GetFn get, MM_Reg_PutFn put, MM_Reg_CmdFn display,
                    MM_Reg_CmdFn set, ConfigObject* config) {
  CopyName(reg->short_name, short_name);
  Tracked_Free(reg->config_path, __FILE__, __LINE__);
  // Needs the new short name, so it follows CopyName. For a block at "chip/mac", a register "CTRL"
  // gets "chip/mac/CTRL".
  reg->config_path = JoinPath(reg->block->config_path, reg->short_name);
  Tracked_Free(reg->description, __FILE__, __LINE__);
  reg->description = Tracked_Strdup(description ? description : "", __FILE__, __LINE__);
  reg->context = context;
  reg->get = get;
  reg->put = put;
  reg->display = display;
  reg->set = set;
  Field_Set_Init(&reg->fields, reg->block->config_path, reg->short_name, reset_value, width, config, nullptr,
                 nullptr, static_cast<const char*>(nullptr));
  int is_new = 0;
  // Tcl copies a string key into the entry, so the entry does not depend on short_name's storage.
  // A name already in the table yields its existing entry, so the later definition wins.
  Tcl_HashEntry* h = Tcl_CreateHashEntry(&reg->block->names, reg->short_name, &is_new);
  Tcl_SetHashValue(h, reg);
}

// The field goes into the register's field set, which Define initialises, so fields are added
// after it.
void MM_Reg::DefineBit(MM_Reg* reg, const char* field, uint32_t bit, ConfigObject* config) {
  Field_Define(&reg->fields, field, bit, config);
}

void MM_Reg::DefineRange(MM_Reg* reg, const char* field, uint32_t first, uint32_t last, ConfigObject* config) {
  Range_Init(&reg->fields, field, first, last, config);
}

// These two accessors move the raw 64-bit value without calling a hook or masking to the
// register's width. Hooks can therefore use them without calling themselves again.
uint64_t MM_Reg::GetValue(const MM_Reg* reg) { return reg->fields.value; }
void MM_Reg::SetValue(MM_Reg* reg, uint64_t value) { reg->fields.value = value; }
uint64_t MM_Reg::GetField(const MM_Reg* reg, const char* field) { return Register_GetField(&reg->fields, field); }
void MM_Reg::SetField(MM_Reg* reg, const char* field, uint64_t value) {
  Register_SetField(&reg->fields, field, value);
}

// The read path of the bus. A get hook supplies the value outright, and its result is not stored
// in the register here, so a later display may show something else.
uint64_t MM_Reg_Call_Get(MM_Reg* reg, MemMapAccess* access) {
  const uint64_t value = reg->get ? reg->get(reg->context, access) : MM_Reg::GetValue(reg);
  MMREG_DEBUG("MM_Reg_Call_Get: %s got 0x%016llX", reg->description ? reg->description : "",
              static_cast<ull>(value));
  return value;
}

// The write path of the bus. With a put hook, the hook alone decides what is stored; if it does
// not call SetValue, the register keeps its old value.
void MM_Reg_Call_Put(MM_Reg* reg, MemMapAccess*, uint64_t value) {
  // Logged before the write, while the stored value is still the old one.
  MMREG_DEBUG("MM_Reg_Call_Put: %s changed from 0x%016llX to 0x%016llX", reg->description ? reg->description : "",
              static_cast<ull>(MM_Reg::GetValue(reg)), static_cast<ull>(value));
  if (reg->put)
    reg->put(reg->context, value);
  else
    MM_Reg::SetValue(reg, value);
}

// Must run before the bus can reach the block, since the callbacks subtract the start set here. A
// "start_addr" setting under the block's path takes precedence over default_start.
void MM_Reg_Block::Map(MM_Reg_Block* block, const char* range_name, MapList* map, ConfigObject* config, MCM*,
                       uint64_t default_start) {
  uint64_t start = 0;
  if (!Find_Config_Param_Int(config, block->config_path, nullptr, '/', "start_addr", &start)) start = default_start;
  block->start = start;
  // The addresses kept here serve the display text; the callbacks work out the register from start
  // alone. With start 0x1000, register 3 is at 0x1018.
  for (uint32_t i = 0; i < block->count; ++i) block->regs[i].address = start + MM_REG_SIZE * i;
  // The end is inclusive, hence the minus 1: four registers from 0x1000 cover 0x1000 to 0x101F.
  MapList_Define(map, config, nullptr, range_name, &MM_Reg_Block_MMAPI, start,
                 start + static_cast<uint64_t>(MM_REG_SIZE) * block->count - 1, block);
}

// Returns 1 with *value set, or 0 with *value untouched when the access is refused.
int MM_Reg_Block::MMAPI_Callback_Read(MemMapAccess* access, void* private_data, uint64_t address, uint64_t* value,
                                      int length, int) {
  auto* block = static_cast<MM_Reg_Block*>(private_data);
  // Turns a bus address into an offset: with start 0x1000, address 0x1010 gives 16 and so register
  // 2.
  const uint64_t offset = address - block->start;
  if (!CheckAccess(block, "MMAPI_Callback_Read", offset, length)) return 0;
  *value = MM_Reg_Call_Get(&block->regs[offset / MM_REG_SIZE], access);
  return 1;
}

// A refused write returns 0 before any hook runs, so neither the register nor its owner sees it.
int MM_Reg_Block::MMAPI_Callback_Write(MemMapAccess* access, void* private_data, uint64_t address, uint64_t value,
                                       int length, int) {
  auto* block = static_cast<MM_Reg_Block*>(private_data);
  const uint64_t offset = address - block->start;
  if (!CheckAccess(block, "MMAPI_Callback_Write", offset, length)) return 0;
  MM_Reg_Call_Put(&block->regs[offset / MM_REG_SIZE], access, value);
  return 1;
}

// The commands keep raw pointers to the block and its registers, so the block must outlive their
// use. A null parent leaves the table unattached and the caller places it.
SimCmdTable* MM_Reg_Block::CmdTable(MM_Reg_Block* block, SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable(block->name);
  Add_SimCmdTableCmdArg(table, "display", BlockDisplay, "TCL_Display", block, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "set", BlockSet, "TCL_Set", block, -1, SIMCMD_REVEALED, nullptr);
  for (uint32_t i = 0; i < block->count; ++i) {
    MM_Reg* reg = &block->regs[i];
    SimCmdTable* sub = Init_SimCmdTable(reg->short_name);
    Add_SimCmdTableCmdArg(sub, "display", RegDisplay, "TCL_Display", reg, -1, SIMCMD_REVEALED, nullptr);
    Add_SimCmdTableCmdArg(sub, "set", RegSet, "TCL_Set", reg, -1, SIMCMD_REVEALED, nullptr);
    // Adds the register's fields to the same sub-table, so fields defined after this call are not
    // covered by it.
    Field_CmdTable(&reg->fields, sub);
    Add_SimCmdTableExistingSubTable(table, reg->short_name, sub, SIMCMD_REVEALED, nullptr);
  }
  if (parent) Add_SimCmdTableExistingSubTable(parent, block->name, table, SIMCMD_REVEALED, nullptr);
  return table;
}

// Accepts null. The bus map and command tables that were given this block are not told, so they
// must not use it afterwards.
void MM_Reg_Block::Delete(MM_Reg_Block* block) {
  if (block == nullptr) return;
  for (uint32_t i = 0; i < block->count; ++i) {
    MM_Reg& r = block->regs[i];
    Tracked_Free(r.description, __FILE__, __LINE__);
    Tracked_Free(r.config_path, __FILE__, __LINE__);
    ReleaseFields(&r.fields);
  }
  // The table's values point into the regs array and are not owned by it, so deleting the table is
  // enough.
  Tcl_DeleteHashTable(&block->names);
  // Freed after the loop, which still reads each register's strings and fields from this array,
  // and before the block that holds the pointer.
  Tracked_Free(block->regs, __FILE__, __LINE__);
  Tracked_Free(block->config_path, __FILE__, __LINE__);
  Tracked_Free(block, __FILE__, __LINE__);
}
