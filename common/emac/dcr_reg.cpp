// Device-control registers: numbers, bus routines and commands.
#include "common/emac/dcr_reg.h"

#include "common/mmdevice/maps/dcr_bus.h"
#include "common/processor/config/param_paths.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

#include <cstdio>

namespace {

using ull = unsigned long long;

// The flag is tested first, so the message arguments are evaluated only while debugging is on. The
// do/while form makes the macro one statement, usable in an unbraced if.
#define DCRREG_DEBUG(...)                                                                      \
  do {                                                                                         \
    if (DebugFlag_IsOn(DEBUG_OVUEMAC)) DEBUG_MESSAGE("OVUEMAC", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

int RegDisplay(SimCmdSelection*, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* reg = static_cast<DCR_Reg*>(extra);
  // An owner's routine replaces the command completely, including its argument checks and output.
  if (reg->display) return reg->display(reg->context, interp, argc, argv);
  SimCmd_AppendResult(interp, "{addr 0x%8.8x val 0x%8.8x}", reg->number, reg->value);
  return TCL_OK;
}

int RegSet(SimCmdSelection*, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* reg = static_cast<DCR_Reg*>(extra);
  if (reg->set) return reg->set(reg->context, interp, argc, argv);
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s <value>", argv[0]);
    return TCL_ERROR;
  }
  int value = 0;
  // Takes any integer form Tcl reads, so "0x10" stores 16 and -1 stores 0xFFFFFFFF. With a null
  // interpreter Tcl adds no message of its own.
  if (Tcl_GetInt(nullptr, argv[1], &value) != TCL_OK) {
    SimCmd_AppendResult(interp, "%s %s: bad value '%s' (expecting int)", reg->description, argv[0], argv[1]);
    return TCL_ERROR;
  }
  // The same choice as in DCR_Bus_Put: when the owner has a put routine, reg->value is not touched
  // here, and keeping it current is up to that routine.
  if (reg->put)
    reg->put(reg->context, static_cast<uint32_t>(value));
  else
    reg->value = static_cast<uint32_t>(value);
  return TCL_OK;
}

}  // namespace

void DCR_Reg::Init(DCR_Reg* reg, const char* description, const char* short_name, uint32_t initial, void* context,
                   DCR_Reg_GetFn get, DCR_Reg_PutFn put, DCR_Reg_CmdFn display, DCR_Reg_CmdFn set) {
  // Both strings are kept by pointer, so they must outlive the register. Null becomes an empty
  // string because they are later printed with %s.
  reg->description = description ? description : "";
  reg->short_name = short_name ? short_name : "";
  reg->value = initial;
  // The real number comes from Configure, which must therefore run before Attach.
  reg->number = 0;
  reg->context = context;
  reg->get = get;
  reg->put = put;
  reg->display = display;
  reg->set = set;
}

DCR_Reg* DCR_Reg::New(const char* description, const char* short_name, uint32_t initial, void* context,
                      DCR_Reg_GetFn get, DCR_Reg_PutFn put, DCR_Reg_CmdFn display, DCR_Reg_CmdFn set) {
  auto* reg = static_cast<DCR_Reg*>(Tracked_Calloc(sizeof(DCR_Reg), sizeof(DCR_Reg), "DCR_Reg", __FILE__, __LINE__));
  if (reg) Init(reg, description, short_name, initial, context, get, put, display, set);
  return reg;
}

int DCR_Reg::Configure(DCR_Reg* reg, ConfigObject* config, const char* path, uint32_t default_number) {
  char key[256];
  // A register with short name "cfg" is looked up as "cfg_dcr_addr".
  std::snprintf(key, sizeof key, "%s_dcr_addr", reg->short_name);
  uint32_t number = 0;
  const int found = Find_Config_Param_UINT32(config, path, nullptr, '/', key, &number);
  reg->number = found ? number : default_number;
  return found;
}

int DCR_Reg::Attach(DCR_Reg* reg, DCR_Bus* bus) {
  // The number is passed as it stands now, so a later Configure does not move the registration.
  // The bus gets reg as context for DCR_Bus_Get and DCR_Bus_Put, so the record must stay at this
  // address while registered.
  return DCR_Bus__Register(bus, reg->number, 3, reg->description, DCR_Bus_Get, DCR_Bus_Put, reg);
}

// Answers a bus read from the owner's get routine if there is one, else from the stored value. The
// 32-bit result is widened with zeros.
int DCR_Bus_Get(void*, void* context, uint32_t, uint64_t* value, uint32_t, const char*) {
  auto* reg = static_cast<DCR_Reg*>(context);
  *value = reg->get ? reg->get(reg->context) : reg->value;
  DCRREG_DEBUG("DCR_Bus_Get: %s got 0x%016llX", reg->description, static_cast<ull>(*value));
  return 1;
}

int DCR_Bus_Put(void*, void* context, uint32_t, uint64_t value, uint32_t, const char*) {
  auto* reg = static_cast<DCR_Reg*>(context);
  // Logged before the write, so that reg->value still shows the old contents.
  DCRREG_DEBUG("DCR_Bus_Put: %s changed from 0x%8.8x to 0x%016llX", reg->description, reg->value,
               static_cast<ull>(value));
  // The register is 32 bits wide and the upper half of the bus value is dropped: 0x100000005 is
  // written as 5.
  if (reg->put)
    reg->put(reg->context, static_cast<uint32_t>(value));
  else
    reg->value = static_cast<uint32_t>(value);
  return 1;
}

SimCmdTable* DCR_Reg::CmdTable(DCR_Reg* reg, SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable(reg->short_name);
  // The commands receive reg as their extra argument, so the record must outlive the table.
  Add_SimCmdTableCmdArg(table, "display", RegDisplay, "TCL_Display", reg, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "set", RegSet, "TCL_Set", reg, -1, SIMCMD_REVEALED, nullptr);
  if (parent) Add_SimCmdTableExistingSubTable(parent, reg->short_name, table, SIMCMD_REVEALED, nullptr);
  return table;
}
