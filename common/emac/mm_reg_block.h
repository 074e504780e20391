// A block of memory-mapped device registers: a fixed number of 8-byte
// registers laid out one after another from a start address and entered in
// a bus map as one range. Each register keeps its value and named bit fields
// in a field set, and its owner may replace the default get, put, display
// and set behaviour. The Ethernet units present their registers this way.
#pragma once

#include <tcl.h>

#include <cstdint>

#include "common/processor/config/field_values.h"

struct ConfigObject;
struct MapList;
struct MCM;
struct MemMapAccess;
struct MMAPIentry_s;
struct SimCmdSelection;
struct SimCmdTable;
struct MM_Reg_Block;

constexpr int MM_REG_NAME_MAX = 255;
constexpr uint32_t MM_REG_SIZE = 8;  // bytes a register takes on the bus

using MM_Reg_GetFn = uint64_t (*)(void* context, MemMapAccess* access);
using MM_Reg_PutFn = void (*)(void* context, uint64_t value);
using MM_Reg_CmdFn = int (*)(void* context, SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
using MM_Reg_BlockCmdFn = int (*)(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// Allocation tag "MM_Reg".
struct MM_Reg {
  char* description;  // none until defined
  char* config_path;  // the block's path and the short name, none until defined
  char short_name[MM_REG_NAME_MAX + 1];  // "R%d" until defined
  uint32_t index;
  FieldSet fields;  // the value, its width and its named fields
  uint64_t address;  // start + 8 * index once mapped
  MM_Reg_Block* block;
  void* context;  // the register itself until defined, then its owner
  MM_Reg_GetFn get;
  MM_Reg_PutFn put;
  MM_Reg_CmdFn display;
  MM_Reg_CmdFn set;

  static void Define(MM_Reg* reg, const char* description, const char* short_name, uint64_t reset_value,
                     uint32_t width, void* context, MM_Reg_GetFn get, MM_Reg_PutFn put, MM_Reg_CmdFn display,
                     MM_Reg_CmdFn set, ConfigObject* config);
  static void DefineBit(MM_Reg* reg, const char* field, uint32_t bit, ConfigObject* config);
  static void DefineRange(MM_Reg* reg, const char* field, uint32_t first, uint32_t last, ConfigObject* config);
  static uint64_t GetValue(const MM_Reg* reg);
  static void SetValue(MM_Reg* reg, uint64_t value);
  static uint64_t GetField(const MM_Reg* reg, const char* field);
  static void SetField(MM_Reg* reg, const char* field, uint64_t value);
};

// Allocation tag "MM_Reg_Block".
struct MM_Reg_Block {
  char name[MM_REG_NAME_MAX + 1];
  char* config_path;
  MM_Reg* regs;
  uint32_t count;
  Tcl_HashTable names;  // short name -> register, as they are defined
  uint64_t start;
  MM_Reg_BlockCmdFn display;
  MM_Reg_BlockCmdFn set;

  static MM_Reg_Block* New(const char* parent_path, const char* name, uint32_t count, MM_Reg_BlockCmdFn display,
                           MM_Reg_BlockCmdFn set);
  static MM_Reg* Reg(MM_Reg_Block* block, uint32_t i) { return &block->regs[i]; }
  // Fixes the start ("start_addr" under the block's path, else the default)
  // and enters the block in the map under the range name.
  static void Map(MM_Reg_Block* block, const char* range_name, MapList* map, ConfigObject* config, MCM* mcm,
                  uint64_t default_start);
  static int MMAPI_Callback_Read(MemMapAccess* access, void* block, uint64_t offset, uint64_t* value, int length,
                                 int timed);
  static int MMAPI_Callback_Write(MemMapAccess* access, void* block, uint64_t offset, uint64_t value, int length,
                                  int timed);
  // The block's table (display, set, one sub-table per register) under the
  // parent table; the table.
  static SimCmdTable* CmdTable(MM_Reg_Block* block, SimCmdTable* parent);
  static void Delete(MM_Reg_Block* block);
};

uint64_t MM_Reg_Call_Get(MM_Reg* reg, MemMapAccess* access);
void MM_Reg_Call_Put(MM_Reg* reg, MemMapAccess* access, uint64_t value);

// The blocks' device interface: no init, a quit that does nothing.
extern MMAPIentry_s MM_Reg_Block_MMAPI;
