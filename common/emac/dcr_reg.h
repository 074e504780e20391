// One 32-bit device-control register on a DCR bus: its value, its DCR
// number (a default from the owner, or the "<name>_dcr_addr" setting) and
// the owner's optional routines that replace the default read, write,
// display and set behaviour. Owners embed the record in their own.
#pragma once

#include <tcl.h>

#include <cstdint>

struct ConfigObject;
struct DCR_Bus;
struct SimCmdSelection;
struct SimCmdTable;

using DCR_Reg_GetFn = uint32_t (*)(void* context);
using DCR_Reg_PutFn = void (*)(void* context, uint32_t value);
using DCR_Reg_CmdFn = int (*)(void* context, Tcl_Interp* interp, int argc, const char* argv[]);

// Allocation tag "DCR_Reg" when made on its own.
struct DCR_Reg {
  const char* description;  // the DCR bus entry's name; not copied
  const char* short_name;   // the settings key and the command word; not copied
  uint32_t value;
  uint32_t number;
  void* context;
  DCR_Reg_GetFn get;
  DCR_Reg_PutFn put;
  DCR_Reg_CmdFn display;
  DCR_Reg_CmdFn set;

  static void Init(DCR_Reg* reg, const char* description, const char* short_name, uint32_t initial, void* context,
                   DCR_Reg_GetFn get, DCR_Reg_PutFn put, DCR_Reg_CmdFn display, DCR_Reg_CmdFn set);
  static DCR_Reg* New(const char* description, const char* short_name, uint32_t initial, void* context,
                      DCR_Reg_GetFn get, DCR_Reg_PutFn put, DCR_Reg_CmdFn display, DCR_Reg_CmdFn set);
  // The number from "<short name>_dcr_addr" under the path (outward), else
  // the default; 1 when the setting was found.
  static int Configure(DCR_Reg* reg, ConfigObject* config, const char* path, uint32_t default_number);
  // Registers the number on the bus (read and write); the bus's result.
  static int Attach(DCR_Reg* reg, DCR_Bus* bus);
  static uint32_t GetValue(const DCR_Reg* reg) { return reg->value; }
  static void SetValue(DCR_Reg* reg, uint32_t value) { reg->value = value; }
  static uint32_t GetNumber(const DCR_Reg* reg) { return reg->number; }
  static void Destroy(DCR_Reg*) {}
  static SimCmdTable* CmdTable(DCR_Reg* reg, SimCmdTable* parent);
};

// The bus's routines for a register: both answer 1.
int DCR_Bus_Get(void* processor, void* reg, uint32_t number, uint64_t* value, uint32_t access, const char* name);
int DCR_Bus_Put(void* processor, void* reg, uint32_t number, uint64_t value, uint32_t access, const char* name);
