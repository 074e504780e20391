// The command table "of": walk, read and edit the machine's Open Firmware
// device tree, look up RTAS tokens and dynamic property kinds, print or
// clear the tree, and fetch the machine facts that tree entries are made of.
// Failures of the editing commands go to the interpreter's error
// information, not to the result.
#include <cstring>
#include <string>

#include <tcl.h>

#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/ppc-shared/of_client.h"
#include "common/ppc-shared/of_tree.h"
#include "common/ppc-shared/rtas.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/processor.h"
#include "common/tcl/commands/arith64_cmds.h"
#include "common/tcl/commands/cmd_helpers.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/str_utils.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;

OF_DeviceTree* TreeOf(SimCmdSelection* sel) { return OF_BuiltTree(SimCmdSelection_GetMachine(sel)); }

bool ParseHandle(const char* text, uint32_t* handle) {
  int ok = 0;
  const uint64_t value = Parse_Int(text, &ok);
  if (!ok) return false;
  *handle = static_cast<uint32_t>(value);
  return true;
}

// The entry of a handle (node or property), or null.
OF_DeviceTreeNode* Entry(SimCmdSelection* sel, const char* text, bool* parsed = nullptr) {
  uint32_t handle = 0;
  const bool ok = ParseHandle(text, &handle);
  if (parsed) *parsed = ok;
  if (!ok) return nullptr;
  return OF_FindNodeByPhandle(TreeOf(sel), handle);
}

int Fail(Tcl_Interp* interp, const char* message) {
  Tcl_AddErrorInfo(interp, message);
  return 1;
}

void SetInt(Tcl_Interp* interp, long long value) { Tcl_SetObjResult(interp, Tcl_NewWideIntObj(value)); }

// The tree's value routines reach the command's visitors through a stream.
int ToVisitorString(OF_ValueStream* s, void* value, size_t size) {
  auto* v = static_cast<OfPropVisitor*>(s->context);
  return v->ops->string(v, value, size);
}
int ToVisitorBytes(OF_ValueStream* s, void* value, size_t size) {
  auto* v = static_cast<OfPropVisitor*>(s->context);
  return v->ops->byte_array(v, value, size);
}
int ToVisitorWord(OF_ValueStream* s, void* value, size_t size) {
  auto* v = static_cast<OfPropVisitor*>(s->context);
  return v->ops->u32(v, value, size);
}
int ToVisitorDoubleword(OF_ValueStream* s, void* value, size_t size) {
  auto* v = static_cast<OfPropVisitor*>(s->context);
  return v->ops->u64(v, value, size);
}
OF_ValueStream StreamOf(OfPropVisitor* visitor) {
  return OF_ValueStream{ToVisitorString, ToVisitorBytes, ToVisitorWord, ToVisitorDoubleword, visitor};
}

// ---------------------------------------------------------------------------
// Walking.

int find_device_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  OF_DeviceTreeNode* node = find_device(TreeOf(sel), argv[1]);
  SetInt(interp, node ? static_cast<long long>(node->handle) : -1);
  return 0;
}

int child_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  SetInt(interp, 0);
  bool parsed = false;
  OF_DeviceTreeNode* child = OF_FirstChild(Entry(sel, argv[1], &parsed));
  if (!parsed) return 1;
  if (child) SetInt(interp, child->handle);
  return 0;
}

int peer_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  SetInt(interp, 0);
  uint32_t handle = 0;
  if (!ParseHandle(argv[1], &handle)) return 1;
  OF_DeviceTree* tree = TreeOf(sel);
  if (handle == 0) {
    if (tree && tree->root) SetInt(interp, tree->root->handle);
    return 0;
  }
  OF_DeviceTreeNode* peer = OF_NextPeer(OF_FindNodeByPhandle(tree, handle));
  if (peer) SetInt(interp, peer->handle);
  return 0;
}

int package_to_path_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  bool parsed = false;
  OF_DeviceTreeNode* entry = Entry(sel, argv[1], &parsed);
  if (!parsed) return 1;
  if (entry) Tcl_SetObjResult(interp, Tcl_NewStringObj(entry->path, -1));
  return 0;
}

int nextprop_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj("@null", -1));
  if (argc < 2) return 0;
  bool parsed = false;
  OF_DeviceTreeNode* node = Entry(sel, argv[1], &parsed);
  if (!parsed) return 1;
  if (!node) return 0;
  OF_DeviceTreeNode* next = nullptr;
  if (argc < 3)
    next = OF_FirstProperty(node);
  else
    next = OF_NextProperty(OF_FindProperty(node, argv[2]));
  if (next) Tcl_SetObjResult(interp, Tcl_NewStringObj(next->name, -1));
  return 0;
}

// ---------------------------------------------------------------------------
// Reading.

OF_DeviceTreeNode* Property(SimCmdSelection* sel, const char* handle, const char* name) {
  return OF_FindProperty(Entry(sel, handle), name);
}

int getprop_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  OF_DeviceTreeNode* property = Property(sel, argv[1], argv[2]);
  if (!property) return 0;
  Tcl_Obj* result = Tcl_NewObj();
  Tcl_IncrRefCount(result);
  OfPropVisitor visitor;
  OfPropOut_Init(&visitor, interp, result);
  OF_ValueStream stream = StreamOf(&visitor);
  OF_GetPropValue(property, &stream);
  Tcl_SetObjResult(interp, result);
  Tcl_DecrRefCount(result);
  return 0;
}

int getproplen_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  OF_DeviceTreeNode* property = Property(sel, argv[1], argv[2]);
  if (property) SetInt(interp, OF_ValueLength(property, nullptr));
  return 0;
}

int getproptype_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  static const char* const kNames[] = {"int", "addr", "str", "enum", "array", "array64", "byte_array", "empty"};
  OF_DeviceTreeNode* property = Property(sel, argv[1], argv[2]);
  if (!property) return 0;
  Tcl_SetObjResult(interp, Tcl_NewStringObj(property->type < 8 ? kNames[property->type] : "none", -1));
  return 0;
}

// ---------------------------------------------------------------------------
// Editing.

int setprop_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  OF_DeviceTreeNode* node = Entry(sel, argv[1]);
  if (!node) return Fail(interp, "Invalid device handle");
  OF_DeviceTreeNode* property = OF_FindProperty(node, argv[2]);
  if (!property) {
    const std::string message = std::string("Property not found, prop= ") + argv[2];
    WARNING(2, "Can't set %s: it does not already exist.", argv[2]);
    return Fail(interp, message.c_str());
  }
  OfPropVisitor visitor;
  OfPropIn_Init(&visitor, argv[1], argv[2], argv[3]);
  OF_ValueStream stream = StreamOf(&visitor);
  OF_SetPropValue(property, &stream);
  return 0;
}

int addchild_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  bool parsed = false;
  OF_DeviceTreeNode* node = Entry(sel, argv[1], &parsed);
  if (!parsed) {
    SetInt(interp, 0);
    return 0;
  }
  if (!node) return Fail(interp, "Invalid device handle");
  if (OF_NodeExists(node, argv[2], argv[3])) return Fail(interp, "Child already exists");
  OF_DeviceTreeNode* child = OF_AddChild(node, argv[2], argv[3]);
  if (!child) return Fail(interp, "Failed adding child");
  SetInt(interp, child->handle);
  return 0;
}

// The list held by the Tcl variable `name`; 1 with no message when there is
// no such variable and `message` is null.
int ListOfVariable(Tcl_Interp* interp, const char* name, const char* message, int* count, const char*** items) {
  const char* value = Tcl_GetVar(interp, name, 0);
  if (!value) return message ? Fail(interp, message) : 1;
  return Tcl_SplitList(interp, value, count, items) == TCL_OK ? 0 : 1;
}

int addprop_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  OF_DeviceTreeNode* node = Entry(sel, argv[1]);
  if (!node) return Fail(interp, "Invalid device handle");
  const std::string type = argv[2];
  const char* name = argv[3];
  const char* value = argv[4];
  int ok = 0;
  if (type == "string") return OF_AddPropString(node, name, value) ? 0 : 1;
  if (type == "int" || type == "enum") {
    const uint64_t number = Parse_Int(value, &ok);
    if (!ok) return 1;
    OF_DeviceTreeNode* p = type == "int" ? OF_AddPropInt(node, name, static_cast<uint32_t>(number))
                                         : OF_AddPropEnum(node, name, static_cast<int>(number));
    return p ? 0 : 1;
  }
  if (type == "empty") return OF_AddPropEmpty(node, name) ? 0 : 1;
  if (type == "array" || type == "array64") {
    const bool wide = type == "array64";
    int count = 0;
    const char** items = nullptr;
    const int status = ListOfVariable(interp, value, wide ? nullptr : "Value for array property not a list", &count,
                                      &items);
    if (status) return status;
    OF_DeviceTreeNode* p = wide ? OF_AddPropArray64(node, name, count) : OF_AddPropArray(node, name, count);
    if (!p) {
      Tcl_Free(reinterpret_cast<char*>(items));
      return Fail(interp, wide ? "Failed to add array64 property" : "Failed to add array property");
    }
    for (int i = 0; i < count; ++i) {
      const uint64_t element = Parse_Int(items[i], &ok);
      if (!ok) continue;
      if (wide)
        OF_SetArray64Element(p, i, element);
      else
        OF_SetArrayElement(p, i, static_cast<uint32_t>(element));
    }
    Tcl_Free(reinterpret_cast<char*>(items));
    return 0;
  }
  if (type == "byte_array") {
    const size_t bytes = HexBytes_Parse(value, nullptr, 0);
    if (bytes == 0) return Fail(interp, "Property length must be grater than 0");
    if (bytes > 0x7FFFFFFF) return 1;
    OF_DeviceTreeNode* p = OF_AddPropByteArray(node, name, static_cast<int32_t>(bytes));
    if (!p) return 1;
    OfPropVisitor visitor;
    OfPropIn_Init(&visitor, argv[1], name, value);
    OF_ValueStream stream = StreamOf(&visitor);
    OF_SetPropValue(p, &stream);
    return 0;
  }
  return Fail(interp, "Invalid property type");
}

// ---------------------------------------------------------------------------
// Other commands.

int mmapinfo_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  // By name, with a found flag: an element at address 0 is found too.
  MapListElement* element = mcm && mcm->memory_map ? MemMap_SearchByName(mcm->memory_map, argv[1]) : nullptr;
  if (!element) return Fail(interp, "memory map not found");
  const uint64_t start = element->start;
  const uint64_t size = element->end + 1 - element->start;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (uint64_t word : {start >> 32, start & 0xFFFFFFFFu, size >> 32, size & 0xFFFFFFFFu})
    Tcl_ListObjAppendElement(interp, list, Tcl_NewIntObj(static_cast<int32_t>(static_cast<uint32_t>(word))));
  Tcl_SetObjResult(interp, list);
  return 0;
}

int enuminfo_cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  if (Str_CaseEqual(argv[1], "list")) {
    for (int kind = 0; kind < OF_ENUM_KINDS; ++kind) SimCmd_AppendResult(interp, "%s\n", OF_EnumToName(kind));
    return 0;
  }
  SetInt(interp, OF_NameToEnum(argv[1]));
  return 0;
}

int rtasinfo_cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  if (Str_CaseEqual(argv[1], "list")) {
    for (int token = RTAS_FIRST_TOKEN; token <= RTAS_LAST_TOKEN; ++token)
      SimCmd_AppendResult(interp, "%s\n", RTAS_TokenToName(token));
    return 0;
  }
  SetInt(interp, RTAS_NameToToken(argv[1]));
  return 0;
}

int test_cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  SetInt(interp, OF_TestService(argv[1]));
  return 0;
}

int clear_cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  OF_ClearTree(TreeOf(sel));
  return 0;
}

int print_cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  OF_PrintTree(TreeOf(sel));
  return 0;
}

int machineinfo_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  if (!machine) return 1;
  if (sel->cpu_index < 0) SimCmdSelection_SetCpuNum(sel, 0);
  ProcessorState* cpu = SimCmdSelection_GetCpu(sel);
  ProcessorState* first = Machine_GetProcessor(machine, 0);
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  const int mcm_number = mcm ? mcm->number : 0;
  auto set = [&](const char* key, uint64_t value) {
    Tcl_SetVar2Ex(interp, "machine_info", key, Tcl_NewIntObj(static_cast<int32_t>(static_cast<uint32_t>(value))), 0);
  };
  // MCM/N/KEY, else KEY, as the MCM's caches read their settings.
  auto cache = [&](const char* key) { return MCM_Config_GetScaled(mcm_number, machine->config, key, 1024); };
  set("clock-frequency", cpu ? Clock_FrequencyHz(cpu->clock) : 0);
  set("cpu-version", first ? first->PVR.value : 0);
  set("timebase-frequency", cpu ? Clock_FrequencyHz(&cpu->timebase_clock) : 0);
  set("i-cache-size", cache("cache/L1I/size_in_bytes"));
  set("i-cache-sets", cache("cache/L1I/associativity"));
  set("i-cache-block-size", cache("cache/L1I/block_size"));
  set("i-cache-line-size", cache("cache/L1I/line_size"));
  set("d-cache-size", cache("cache/L1D/size_in_bytes"));
  set("d-cache-sets", cache("cache/L1D/associativity"));
  set("d-cache-block-size", cache("cache/L1D/block_size"));
  set("d-cache-line-size", cache("cache/L1D/line_size"));
  set("l2-cache-size", cache("cache/L2/size_in_bytes"));
  Tcl_ResetResult(interp);
  return 0;
}

}  // namespace

SimCmdTable* Of_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("addchild", addchild_cmd, 3, kShown, "{parent-handle} {driver-name} {unit-address}"),
      SIMCMD_CMD("addprop", addprop_cmd, 4, kShown,
                 "{package-handle} {property-type} {property-name} {property-value}"),
      SIMCMD_CMD("child", child_cmd, 1, kShown, "{parent-handle}"),
      SIMCMD_CMD("clear", clear_cmd, 0, kShown, ""),
      SIMCMD_CMD("enuminfo", enuminfo_cmd, 1, kShown, "{enum-func-name}"),
      SIMCMD_CMD("find_device", find_device_cmd, 1, kShown, "{device-spec}"),
      SIMCMD_CMD("getprop", getprop_cmd, 2, kShown, "{package-handle} {prop-name}"),
      SIMCMD_CMD("getproplen", getproplen_cmd, 2, kShown, "{package-handle} {prop-name}"),
      SIMCMD_CMD("getproptype", getproptype_cmd, 2, kShown, "{package-handle} {prop-name}"),
      SIMCMD_CMD("machineinfo", machineinfo_cmd, 0, kShown, ""),
      SIMCMD_CMD("mmapinfo", mmapinfo_cmd, 1, kShown, "{map-name}"),
      SIMCMD_CMD("nextprop", nextprop_cmd, -1, kShown, "{package-handle} [previous-prop]"),
      SIMCMD_CMD("package_to_path", package_to_path_cmd, 1, kShown, "{package-handle}"),
      SIMCMD_CMD("peer", peer_cmd, 1, kShown, "{sibling-handle}"),
      SIMCMD_CMD("print", print_cmd, 0, kShown, ""),
      SIMCMD_CMD("rtasinfo", rtasinfo_cmd, 1, kShown, "{rtas-func-name}"),
      SIMCMD_CMD("setprop", setprop_cmd, 3, kShown, "{package-handle} {property-name} {property-value}"),
      SIMCMD_CMD("test", test_cmd, 1, kShown, "{service-name}"),
  };
  return SimCmd_BuildTable("of", rows);
}
