// The sub-tables behind the `spu` words of the machine's trigger tables:
// instruction breakpoints, channel triggers and local-store memory triggers
// of the SPU that the selection names.
#include "zem/apu/apusim/spu_trigger_cmds.h"

#include <tcl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/processor/config/config_parse.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_commands.h"

namespace {

// Parses the Tcl words that set, clear and list SPU triggers and passes them to the breakpoint
// functions. The command tables are built on first use, and the handlers reach their SPU through
// this helper. Channel commands go in two steps: ChannelHook stores the number in the SPU's
// current_channel and dispatches the remaining words to a second table, whose handlers read it
// back. Handlers return 0 for success and 1 for failure.
APU_t* Spu(SimCmdSelection* sel) { return ZEM_SpeSelection(sel)->spe->spu; }

// Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so 010 is 8. errno must be cleared
// first because strtoul sets it on overflow but does not reset it. Characters left after the
// number, as in 12x, make the text fail.
bool ReadU32(const char* text, uint32_t* value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  *value = static_cast<uint32_t>(v);
  return errno == 0 && *end == '\0';
}

// Gives 1 for a known type and 0 for a bad one, the reverse of the command handlers. rw becomes
// two kinds because a breakpoint is added or removed for one kind at a time.
int Kinds(Tcl_Interp* interp, const char* text, uint32_t kinds[2], int* count) {
  if (!std::strcmp(text, "r")) {
    kinds[0] = SPU_MEMBREAK_LOAD;
    *count = 1;
  } else if (!std::strcmp(text, "w")) {
    kinds[0] = SPU_MEMBREAK_STORE;
    *count = 1;
  } else if (!std::strcmp(text, "rw")) {
    kinds[0] = SPU_MEMBREAK_LOAD;
    kinds[1] = SPU_MEMBREAK_STORE;
    *count = 2;
  } else {
    SimCmd_AppendResult(interp, "memory trigger: invalid access type (%s) ", text);
    return 0;
  }
  return 1;
}

bool Range(Tcl_Interp* interp, const char* a, const char* b, uint32_t* start, uint32_t* end) {
  if (!ReadU32(a, start)) {
    SimCmd_AppendResult(interp, "memory trigger: error reading address (%s) ", a);
    return false;
  }
  if (!ReadU32(b, end)) {
    SimCmd_AppendResult(interp, "memory trigger: error reading address (%s) ", b);
    return false;
  }
  return true;
}

// Memory words: argv[1] type, argv[2] start, argv[3] end, argv[4] procedure.
int SetMemory(APU_t* spu, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint32_t kinds[2];
  int n = 0;
  uint32_t start = 0, end = 0;
  // argc is tested first, as the later tests read argv[1] to argv[3]. Everything is parsed before
  // the first breakpoint is added, so a bad address leaves none half set.
  if (argc < 5 || !Kinds(interp, argv[1], kinds, &n) || !Range(interp, argv[2], argv[3], &start, &end)) return 1;
  for (int i = 0; i < n; ++i) SPU_AddMemoryBreakpoint(spu, start, end, kinds[i], argv[4]);
  return 0;
}

int ClearMemory(APU_t* spu, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) {
    SimCmd_AppendResult(interp, "Usage: %s {r|w|rw} {addr1} {addr2} {procedure-name}", argv[0]);
    return 1;
  }
  uint32_t kinds[2];
  int n = 0;
  uint32_t start = 0, end = 0;
  if (!Kinds(interp, argv[1], kinds, &n) || !Range(interp, argv[2], argv[3], &start, &end)) return 1;
  // The procedure name may be left out; null is then passed in its place.
  for (int i = 0; i < n; ++i) SPU_RemoveMemoryBreakpoint(spu, start, end, kinds[i], argc > 4 ? argv[4] : nullptr);
  return 0;
}

// Lists stores before loads, each run ending at the first index SPU_GetTrigger refuses. An entry
// reads like {w 0x00001000 0x0000100F name}, a Tcl sublist with start, end and procedure.
int DisplayMemory(APU_t* spu, Tcl_Interp* interp) {
  for (uint32_t kind : {uint32_t{SPU_MEMBREAK_STORE}, uint32_t{SPU_MEMBREAK_LOAD}}) {
    SPU_TriggerInfo info{};
    for (uint32_t i = 0; SPU_GetTrigger(spu, kind, i, &info); ++i)
      SimCmd_AppendResult(interp, "{%s 0x%08X 0x%08X %s} ", kind == SPU_MEMBREAK_STORE ? "w" : "r", info.value[0],
                          info.value[1], info.procedure);
  }
  return 0;
}

int SetPcCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  APU_t* spu = Spu(sel);
  uint32_t address = 0;
  if (!ReadU32(argv[1], &address)) {
    SimCmd_AppendResult(interp, "spu trigger: error reading address (%s) ", argv[1]);
    return 1;
  }
  SPU_AddBreakpoint(spu, address, argv[2]);
  // The result comes from a fresh lookup, so it is the procedure the SPU now holds for the
  // address, not an echo of argv[2].
  if (SPU_BreakInfo* info = SPU_FindBreakpoint(spu, address)) SimCmd_AppendResult(interp, "%s", info->proc);
  return 0;
}

int ClearPcCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  APU_t* spu = Spu(sel);
  uint32_t address = 0;
  if (!ReadU32(argv[1], &address)) {
    SimCmd_AppendResult(interp, "spu trigger: error reading address (%s) ", argv[1]);
    return 1;
  }
  // Several breakpoints can sit at one address, so this repeats until the lookup finds none. It
  // relies on each removal taking out an entry, and the name is copied out before its entry goes.
  while (SPU_BreakInfo* info = SPU_FindBreakpoint(spu, address)) {
    SimCmd_AppendResult(interp, "%s", info->proc);
    SPU_RemoveBreakpoint(spu, address);
  }
  return 0;
}

int DisplayPcListCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  APU_t* spu = Spu(sel);
  SPU_TriggerInfo info{};
  for (uint32_t i = 0; SPU_GetTrigger(spu, 0, i, &info); ++i) SimCmd_AppendResult(interp, "0x%08X ", info.value[0]);
  return 0;
}

int DisplayPcAddrCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  APU_t* spu = Spu(sel);
  uint32_t address = 0;
  if (!ReadU32(argv[1], &address)) {
    SimCmd_AppendResult(interp, "spu trigger: error reading address (%s) ", argv[1]);
    return 1;
  }
  // No breakpoint at the address is no error: the result stays empty.
  if (SPU_BreakInfo* info = SPU_FindBreakpoint(spu, address)) SimCmd_AppendResult(interp, "%s", info->proc);
  return 0;
}


int ChannelRwCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  APU_t* spu = Spu(sel);
  SPU_SetChannelTrigger(spu, static_cast<uint32_t>(spu->current_channel), 0, 0, argv[1]);
  SimCmd_AppendResult(interp, "%s", argv[1]);
  return 0;
}

int ChannelMatchCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  APU_t* spu = Spu(sel);
  uint32_t match = 0, mask = 0;
  if (!ReadU32(argv[1], &match)) {
    SimCmd_AppendResult(interp, "trigger: error reading match value (%s) ", argv[1]);
    return 1;
  }
  if (!ReadU32(argv[2], &mask)) {
    SimCmd_AppendResult(interp, "trigger: error reading mask (%s) ", argv[2]);
    return 1;
  }
  // Set only after both numbers have parsed, so a bad mask leaves the channel's trigger as it was.
  SPU_SetChannelTrigger(spu, static_cast<uint32_t>(spu->current_channel), match, mask, argv[3]);
  SimCmd_AppendResult(interp, "%s", argv[3]);
  return 0;
}

int ChannelAccessCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  APU_t* spu = Spu(sel);
  SPU_ClearChannelTrigger(spu, static_cast<uint32_t>(spu->current_channel));
  return 0;
}

// Slot 1 holds the set table and slot 0 the clear table. t refers to the slot, so assigning it
// keeps the table for later calls.
SimCmdTable* ChannelTable(bool set) {
  static SimCmdTable* tables[2] = {nullptr, nullptr};
  SimCmdTable*& t = tables[set ? 1 : 0];
  if (t) return t;
  if (set) {
    t = Init_SimCmdTable("triggersetspuchannel");
    Add_SimCmdTableCmd(t, "rw", ChannelRwCmd, "TriggerSetSpuChannelRWCmd", 1, 0, "{procedure-name}");
    Add_SimCmdTableCmd(t, "match", ChannelMatchCmd, "TriggerSetSpuChannelMatchCmd", 3, 0,
                       "{value} {mask} {procedure-name}");
  } else {
    t = Init_SimCmdTable("triggerclearspuchannel");
    Add_SimCmdTableCmd(t, "access", ChannelAccessCmd, "TriggerClearSpuChannelAccessCmd", 0, 0, nullptr);
  }
  return t;
}

int ChannelHook(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], bool set) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s [channel-num] ...", "channel");
    return 1;
  }
  int ok = 0;
  // An unsigned value lets one test cover both ends: -1 becomes a huge number and is refused with
  // those above 127.
  const uint64_t c = Parse_Int(argv[1], &ok);
  if (c > 127) {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid [channel-num] found: %s\n", argv[0], argv[1]);
    SimCmd_AppendResult(interp, "need 0 <= [channel-num] < %d\n", 128);
    SimCmd_AppendResult(interp, "Usage: %s [channel-num] ...", "channel");
    return 1;
  }
  // Must be stored before the dispatch, because the handlers in the channel table take the channel
  // from here and not from their words.
  Spu(sel)->current_channel = static_cast<int32_t>(c);
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  // Dropping the first word puts the channel number where a command name would stand: channel 5 rw
  // p becomes 5 rw p, and the table looks up rw. A nonzero result becomes 1.
  return SimCmdDispatch(ChannelTable(set), &args, sel, interp, argc - 1, argv + 1) ? 1 : 0;
}

int SetChannelCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return ChannelHook(sel, interp, argc, argv, true);
}
int ClearChannelCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return ChannelHook(sel, interp, argc, argv, false);
}

int DisplayChannelCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  APU_t* spu = Spu(sel);
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s {channel-number|list}", argv[0]);
    return 1;
  }
  // Nobody owns the new list yet. Each path below must either hand it to the interpreter or
  // release it with Tcl_DecrRefCount, or it leaks.
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  if (!std::strcmp(argv[1], "list")) {
    for (int c = 0; c < 128; ++c)
      if (spu->channel_trigger[c].enabled) Tcl_ListObjAppendElement(interp, list, Tcl_NewIntObj(c));
    Tcl_SetObjResult(interp, list);
    return 0;
  }
  int c = 0;
  if (Tcl_GetInt(nullptr, argv[1], &c) != TCL_OK) {
    Tcl_DecrRefCount(list);
    SimCmd_AppendResult(interp, "%s: invalid channel number '%s'", argv[0], argv[1]);
    return 1;
  }
  // The range is tested before the index is used. A channel out of range or with no trigger gives
  // an empty result and success.
  if (c >= 0 && c < 128 && spu->channel_trigger[c].enabled) {
    const SPU_ChannelTrigger& r = spu->channel_trigger[c];
    Tcl_ListObjAppendElement(interp, list, Tcl_NewIntObj(c));
    Tcl_ListObjAppendElement(interp, list, Tcl_NewWideIntObj(r.match));
    Tcl_ListObjAppendElement(interp, list, Tcl_NewWideIntObj(r.mask));
    Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(r.proc, -1));
    Tcl_SetObjResult(interp, list);
  } else {
    Tcl_DecrRefCount(list);
  }
  return 0;
}

// which must be 0, 1 or 2, as it indexes the slots. Handlers with a fixed word count read argv
// without testing argc, so the counts given here must cover what they read; -1 goes with handlers
// that test argc themselves.
SimCmdTable* SpuTable(int which) {
  static SimCmdTable* tables[3] = {nullptr, nullptr, nullptr};
  SimCmdTable*& t = tables[which];
  if (t) return t;
  if (which == 0) {
    t = Init_SimCmdTable("triggersetspu");
    Add_SimCmdTableCmd(t, "pc", SetPcCmd, "TriggerSetSpuPCCmd", 2, 0, "{address} {procedure-name}");
    Add_SimCmdTableSubTable(t, "channel", SetChannelCmd, "TriggerSetSpuChannelCmd", nullptr, 0, "{channel-number}");
    Add_SimCmdTableCmd(t, "memory", TriggerSetSpuMemoryCmd, "TriggerSetSpuMemoryCmd", 4, 0,
                       "{r|w|rw} {addr1} {addr2} {procedure-name}");
  } else if (which == 1) {
    t = Init_SimCmdTable("triggerclearspu");
    Add_SimCmdTableSubTable(t, "channel", ClearChannelCmd, "TriggerClearSpuChannelCmd", nullptr, 0, "{channel-number}");
    Add_SimCmdTableCmd(t, "pc", ClearPcCmd, "TriggerClearSpuPCCmd", 1, 0, "{address}");
    Add_SimCmdTableCmd(t, "memory", TriggerClearSpuMemoryCmd, "TriggerClearSpuMemoryCmd", -1, 0,
                       "{r|w|rw} {addr1} {addr2} {procedure-name}");
  } else {
    t = Init_SimCmdTable("triggerdisplayspu");
    Add_SimCmdTableCmd(t, "channel", DisplayChannelCmd, "TriggerDisplaySpuChannelCmd", -1, 0, nullptr);
    SimCmdTable* pc = Init_SimCmdTable("triggerdisplayspupc");
    Add_SimCmdTableCmd(pc, "list", DisplayPcListCmd, "TriggerDisplaySpuPCListCmd", 0, 0, nullptr);
    Add_SimCmdTableCmd(pc, "addr", DisplayPcAddrCmd, "TriggerDisplaySpuPCAddrCmd", 1, 0, "{address}");
    Add_SimCmdTableExistingSubTable(t, "pc", pc, 0, nullptr);
    Add_SimCmdTableCmd(t, "memory", TriggerDisplaySpuMemoryCmd, "TriggerDisplaySpuMemoryCmd", 1, 0, "{list}");
  }
  return t;
}

}  // namespace

// The enum values are the table numbers SpuTable expects, so the two must change together.
SimCmdTable* SPU_TriggerSubTable(SpuTriggerTable which) { return SpuTable(static_cast<int>(which)); }

// argv[0] must be the memory word itself, with the access type after it in argv[1].
int TriggerSetSpuMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return SetMemory(Spu(sel), interp, argc, argv);
}
int TriggerClearSpuMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return ClearMemory(Spu(sel), interp, argc, argv);
}
int TriggerDisplaySpuMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return DisplayMemory(Spu(sel), interp);
}
