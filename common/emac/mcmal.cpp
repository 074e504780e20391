// The memory-access layer: channels, their groups and the layer.
#include "common/emac/mcmal.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "common/emac/emac.h"
#include "common/intcontrol/inthandler.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/param_paths.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// The flag is tested before the arguments are evaluated, so with debugging off a message costs one
// test. Arguments must therefore have no side effects. The do/while wrapper makes the macro a
// single statement, usable under an unbraced if.
#define MCMAL_DEBUG(...)                                                                       \
  do {                                                                                         \
    if (DebugFlag_IsOn(DEBUG_OVUEMAC)) DEBUG_MESSAGE("OVUEMAC", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// The longest buffer is thus 4095 bytes and fits. MCMAL_Chan_Get_Buffer copies Len() bytes without
// comparing them with this size, so the constant and the width of the length field must change
// together.
constexpr uint32_t kBufferBytes = 4096;  // a descriptor's length has 12 bits

// Returns a tracked string that the caller owns and releases with Tracked_Free. A null or empty
// parent gives the bare name, without a leading slash.
char* JoinPath(const char* parent, const char* name) {
  return parent && parent[0] ? Tracked_StrJoin(parent, name, '/', __FILE__, __LINE__)
                             : Tracked_Strdup(name, __FILE__, __LINE__);
}

// Channel 0 is the most significant bit: 0 gives 0x80000000, 2 gives 0x20000000, 31 gives 1. From
// 32 on the result is 0, because a shift by the full width would be undefined.
uint32_t Bit(uint32_t i) { return i < 32 ? 0x80000000u >> i : 0; }

// --- Channel registers.

void CtprPut(void* context, uint32_t value) {
  auto* chan = static_cast<MCMAL_Chan*>(context);
  // The raw value is kept beside the joined address because SetBase rebuilds ctp from it when the
  // base bits change.
  chan->ctpr.value = value;
  // Only the low half is replaced. With base bits 3, a write of 0x00012000 gives ctp
  // 0x0000000300012000.
  chan->ctp = (chan->ctp & 0xFFFFFFFF00000000ull) | value;
}

int CtprDisplay(void* context, Tcl_Interp* interp, int, const char*[]) {
  auto* chan = static_cast<MCMAL_Chan*>(context);
  SimCmd_AppendResult(interp, "0x%8.8x (0x%16.16llx)", chan->ctpr.value, static_cast<ull>(chan->ctp));
  return TCL_OK;
}

// The set word of a channel register: status 0 with the usage text when the
// value is missing, as the channel's registers always answered.
int ChanRegSet(MCMAL_Chan* chan, DCR_Reg* reg, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s <value>", argv[0]);
    return TCL_OK;
  }
  int64_t v = 0;
  // The value is parsed as 64 bits and cut to 32 when it is stored, so 0x100000004 would arrive as
  // 4.
  if (!Emac_ParseWide(argv[1], &v)) {
    SimCmd_AppendResult(interp, "%s %s: bad value '%s'", chan->name, argv[0], argv[1]);
    return TCL_ERROR;
  }
  // Going through put gives the command the same effect as a DCR write; for "ctpr" that includes
  // the update of ctp. The registers passed in here, ctpr and cbs, are both set up with a put
  // function.
  reg->put(chan, static_cast<uint32_t>(v));
  return TCL_OK;
}

int CtprSet(void* context, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* chan = static_cast<MCMAL_Chan*>(context);
  return ChanRegSet(chan, &chan->ctpr, interp, argc, argv);
}

uint32_t CbsGet(void* context) { return static_cast<MCMAL_Chan_RX*>(context)->cbs.value; }
// A write changes the stored value and nothing else, unlike CtprPut, which also has to keep ctp in
// step.
void CbsPut(void* context, uint32_t value) { static_cast<MCMAL_Chan_RX*>(context)->cbs.value = value; }

int CbsDisplay(void* context, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "0x%8.8x", static_cast<MCMAL_Chan_RX*>(context)->cbs.value);
  return TCL_OK;
}

int CbsSet(void* context, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* chan = static_cast<MCMAL_Chan_RX*>(context);
  return ChanRegSet(chan, &chan->cbs, interp, argc, argv);
}

// --- Channel commands.

const char* LineState(bool raised) { return raised ? "raised" : "lowered"; }

int ChanEnable(SimCmdSelection*, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* chan = static_cast<MCMAL_Chan*>(extra);
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s <boolean>", argv[0]);
    return TCL_ERROR;
  }
  int on = 0;
  // The null interpreter keeps Tcl from leaving its own error text, so the result holds just the
  // message built below. Tcl's usual words are accepted: 1, true, yes, on and their opposites.
  if (Tcl_GetBoolean(nullptr, argv[1], &on) != TCL_OK) {
    SimCmd_AppendResult(interp, "%s %s: bad value '%s' (expecting boolean)", chan->name, argv[0], argv[1]);
    return TCL_ERROR;
  }
  MCMAL_Chan::SetEnable(chan, on ? 1 : 0);
  return TCL_OK;
}

int ChanDisplay(SimCmdSelection*, void* extra, Tcl_Interp* interp, int, const char*[]) {
  auto* chan = static_cast<MCMAL_Chan*>(extra);
  const char* enable = chan->enable ? "on" : "off";
  const char* de = LineState(MCMAL_Chan::DERaised(chan));
  const char* eob = LineState(MCMAL_Chan::EOBRaised(chan));
  // The group's receive flag decides whether the cast to MCMAL_Chan_RX is valid, since transmit
  // channels are allocated without a cbs. The two output forms differ: receive shows cbs, transmit
  // shows next_bdi.
  if (chan->group->receive) {
    SimCmd_AppendResult(interp, "{n %d enable %s ctp 0x%16.16llx cbs 0x%08X bdi %d DE %s EOB %s}",
                        static_cast<int>(chan->index), enable, static_cast<ull>(chan->ctp),
                        static_cast<MCMAL_Chan_RX*>(chan)->cbs.value, static_cast<int>(chan->bdi), de, eob);
  } else {
    SimCmd_AppendResult(interp, "{n %d enable %s ctp 0x%16.16llx bdi %d next_bdi %d DE %s EOB %s}",
                        static_cast<int>(chan->index), enable, static_cast<ull>(chan->ctp),
                        static_cast<int>(chan->bdi), static_cast<int>(chan->next_bdi), de, eob);
  }
  return TCL_OK;
}

// Drives an interrupt line by hand. It uses the same handler and channel index that EOBRaised and
// DERaised query, so a line raised here appears in "eobisr" or "deir" and is lowered by a write of
// the channel's bit there.
int ChanInterrupt(SimCmdSelection*, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* chan = static_cast<MCMAL_Chan*>(extra);
  if (argc < 3) {
    SimCmd_AppendResult(interp, "usage: %s <type> <boolean>", argv[0]);
    return TCL_ERROR;
  }
  IntHandler* line = nullptr;
  const char* cause = nullptr;
  if (strcasecmp(argv[1], "eob") == 0) {
    line = chan->eob;
    cause = "EOB";
  } else if (strcasecmp(argv[1], "de") == 0) {
    line = chan->de;
    cause = "DE";
  } else {
    SimCmd_AppendResult(interp, "%s %s: unknown interrupt type '%s'", chan->name, argv[0], argv[1]);
    return TCL_ERROR;
  }
  int on = 0;
  if (Tcl_GetBoolean(nullptr, argv[2], &on) != TCL_OK) {
    SimCmd_AppendResult(interp, "%s %s %s: bad value '%s' (expecting boolean)", chan->name, argv[0], cause, argv[2]);
    return TCL_ERROR;
  }
  if (on)
    IntHandler__Raise(line, static_cast<int32_t>(chan->index), cause);
  else
    IntHandler__Lower(line, static_cast<int32_t>(chan->index), cause);
  return TCL_OK;
}

// The descriptor's place in the layer's memory.
MCM* ChanMcm(const MCMAL_Chan* chan) {
  // Null until MCMAL::SetMCM has given the layer its MCM, since the layer starts zeroed.
  return chan->group && chan->group->layer ? chan->group->layer->mcm : nullptr;
}

// --- Group registers.

uint32_t EnabledMask(void* context) {
  // Serves as the read side of both "casr" and "carr". The mask is computed from the channels at
  // each read, so there is no copy to keep in step. Channels 0 and 2 enabled give 0xA0000000.
  auto* group = static_cast<MCMAL_Group*>(context);
  uint32_t mask = 0;
  for (uint32_t i = 0; i < group->count; ++i)
    if (group->chans[i]->enable) mask |= Bit(i);
  return mask;
}

void CasrPut(void* context, uint32_t value) {
  // One bits enable, zero bits leave their channel as it is: 0x40000000 turns on channel 1 alone.
  // Bits past the group's count are ignored.
  auto* group = static_cast<MCMAL_Group*>(context);
  for (uint32_t i = 0; i < group->count; ++i)
    if (value & Bit(i)) MCMAL_Chan::SetEnable(group->chans[i], 1);
}

void CarrPut(void* context, uint32_t value) {
  // The counterpart of CasrPut: a one bit disables its channel. Having two registers lets the
  // guest change one channel without reading and rewriting the state of the others.
  auto* group = static_cast<MCMAL_Group*>(context);
  for (uint32_t i = 0; i < group->count; ++i)
    if (value & Bit(i)) MCMAL_Chan::SetEnable(group->chans[i], 0);
}

uint32_t EobMask(void* context) {
  // Asks the interrupt handlers at each read instead of keeping a status word, so a line raised or
  // lowered elsewhere shows up at once.
  auto* group = static_cast<MCMAL_Group*>(context);
  uint32_t mask = 0;
  for (uint32_t i = 0; i < group->count; ++i)
    if (MCMAL_Chan::EOBRaised(group->chans[i])) mask |= Bit(i);
  return mask;
}

void EobPut(void* context, uint32_t value) {
  // Write one to clear. A guest that writes back the mask it read lowers just the lines it saw;
  // one raised on another channel in between stays up.
  auto* group = static_cast<MCMAL_Group*>(context);
  for (uint32_t i = 0; i < group->count; ++i)
    if (value & Bit(i)) MCMAL_Chan::LowerEOB(group->chans[i]);
}

uint32_t DeMask(void* context) {
  // Works as EobMask does, on the descriptor error lines.
  auto* group = static_cast<MCMAL_Group*>(context);
  uint32_t mask = 0;
  for (uint32_t i = 0; i < group->count; ++i)
    if (MCMAL_Chan::DERaised(group->chans[i])) mask |= Bit(i);
  return mask;
}

void DePut(void* context, uint32_t value) {
  // Write one to clear, as in EobPut; the channel's EOB line and its enable state are not touched.
  auto* group = static_cast<MCMAL_Group*>(context);
  for (uint32_t i = 0; i < group->count; ++i)
    if (value & Bit(i)) MCMAL_Chan::LowerDE(group->chans[i]);
}

// Shared by "casr" and "carr", which show the same mask of enabled channels.
int MaskDisplay(void* context, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "0x%8.8x", EnabledMask(context));
  return TCL_OK;
}

int EobDisplay(void* context, Tcl_Interp* interp, int, const char*[]) {
  auto* group = static_cast<MCMAL_Group*>(context);
  SimCmd_AppendResult(interp, "{addr 0x%8.8x val 0x%8.8x}", group->eobisr.number, EobMask(context));
  return TCL_OK;
}

int DeDisplay(void* context, Tcl_Interp* interp, int, const char*[]) {
  auto* group = static_cast<MCMAL_Group*>(context);
  SimCmd_AppendResult(interp, "{addr 0x%8.8x val 0x%8.8x}", group->deir.number, DeMask(context));
  return TCL_OK;
}

// The set word of a group register: the value has the effect of a DCR write.
int GroupSet(MCMAL_Group* group, DCR_Reg_PutFn put, Tcl_Interp* interp, int argc, const char* argv[]) {
  // A missing value is an error here, while ChanRegSet reports TCL_OK for it; scripts that catch
  // errors see the difference.
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s <value>", argv[0]);
    return TCL_ERROR;
  }
  int64_t v = 0;
  if (!Emac_ParseWide(argv[1], &v)) {
    SimCmd_AppendResult(interp, "%s %s: bad value '%s' (expecting int)", group->name, argv[0], argv[1]);
    return TCL_ERROR;
  }
  put(group, static_cast<uint32_t>(v));
  return TCL_OK;
}

// The value is a mask with the register's own meaning, not a new state: setting "casr" to
// 0x80000000 enables channel 0 and cannot disable another. "carr" is needed for that.
int CasrSet(void* c, Tcl_Interp* i, int argc, const char* argv[]) {
  return GroupSet(static_cast<MCMAL_Group*>(c), CasrPut, i, argc, argv);
}
int CarrSet(void* c, Tcl_Interp* i, int argc, const char* argv[]) {
  return GroupSet(static_cast<MCMAL_Group*>(c), CarrPut, i, argc, argv);
}
int EobSet(void* c, Tcl_Interp* i, int argc, const char* argv[]) {
  return GroupSet(static_cast<MCMAL_Group*>(c), EobPut, i, argc, argv);
}
int DeSet(void* c, Tcl_Interp* i, int argc, const char* argv[]) {
  return GroupSet(static_cast<MCMAL_Group*>(c), DePut, i, argc, argv);
}
// Going through DBA_Put means the command also warns about reserved bits and updates the channels'
// table addresses.
int BaddrrSet(void* c, Tcl_Interp* i, int argc, const char* argv[]) {
  return GroupSet(static_cast<MCMAL_Group*>(c), MCMAL_Group::DBA_Put, i, argc, argv);
}

DCR_Reg* GroupRegs(MCMAL_Group* group, int i) {
  // The order is the DCR layout, since MCMAL_Group::Init numbers the registers first_dcr + i: casr
  // at +0, carr +1, eobisr +2, deir +3, tattrr +4, baddrr +5. The loops over this list use the
  // literal 6 and the index is not checked, so a new register means changing them too.
  DCR_Reg* regs[] = {&group->casr, &group->carr, &group->eobisr, &group->deir, &group->tattrr, &group->baddrr};
  return regs[i];
}

void DestroyGroup(MCMAL_Group* group) {
  // The chans entries point into the single channels block, so each channel must release what it
  // owns before that block goes. The group itself is a member of MCMAL and is not freed here.
  for (uint32_t i = 0; i < group->count; ++i) MCMAL_Chan::Destroy(group->chans[i]);
  Tracked_Free(group->channels, __FILE__, __LINE__);
  Tracked_Free(group->chans, __FILE__, __LINE__);
  Tracked_Free(group->name, __FILE__, __LINE__);
  Tracked_Free(group->config_path, __FILE__, __LINE__);
}

SimCmdTable* GroupCmdTable(MCMAL_Group* group, SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable(group->name);
  for (int i = 0; i < 6; ++i) DCR_Reg::CmdTable(GroupRegs(group, i), table);
  for (uint32_t i = 0; i < group->count; ++i) MCMAL_Chan::CmdTable(group->chans[i], table);
  Add_SimCmdTableExistingSubTable(parent, group->name, table, SIMCMD_REVEALED, nullptr);
  return table;
}

}  // namespace

// ---------------------------------------------------------------------------
// Channels.

void MCMAL_Chan::Init(MCMAL_Chan* chan, MCMAL_Group* group, uint32_t index, uint32_t table_offset,
                      ConfigObject* config) {
  std::snprintf(chan->name, sizeof chan->name, "chan/%u", index);
  // The name carries its own slash, so a transmit channel's path reads "ovumal/tx/chan/0". The
  // group's name, path and layer must be set before this call.
  chan->config_path = JoinPath(group->config_path, chan->name);
  chan->index = index;
  chan->group = group;
  chan->ctp = 0;
  chan->bdi = 0;
  chan->next_bdi = 0;
  chan->desc = BDesc{};
  chan->enable = 0;
  char line[600];
  std::snprintf(line, sizeof line, "%s/%s EOB Int Handler", group->name, chan->name);
  chan->eob = IntHandler__New(line);
  std::snprintf(line, sizeof line, "%s/%s DE Int Handler", group->name, chan->name);
  chan->de = IntHandler__New(line);
  // One buffer per channel, reused for each descriptor. The pointer MCMAL_Chan_Get_Buffer returns
  // holds its bytes only until the next successful call on the same channel.
  chan->buffer = static_cast<uint8_t*>(Tracked_Calloc(kBufferBytes, 1, "MCMAL buffer", __FILE__, __LINE__));
  DCR_Reg::Init(&chan->ctpr, "Channel Table Pointer", "ctpr", 0, chan, nullptr, CtprPut, CtprDisplay, CtprSet);
  // With the default base 0x180, transmit channel 1 gets 0x1A1 and receive channel 1 gets 0x1C1.
  // The offsets are 0x20 apart, so 32 channels just fill a block without running into the next.
  DCR_Reg::Configure(&chan->ctpr, config, chan->config_path,
                     MCMAL::DcrBase(group->layer) + table_offset + index);
}

void MCMAL_Chan_TX::Init(MCMAL_Chan_TX* chan, MCMAL_Group* group, uint32_t index, ConfigObject* config) {
  MCMAL_Chan::Init(chan, group, index, MCMAL_TX_TABLE_OFFSET, config);
}

void MCMAL_Chan_RX::Init(MCMAL_Chan_RX* chan, MCMAL_Group* group, uint32_t index, ConfigObject* config) {
  // The common part comes first because it builds the config_path that the cbs register is
  // configured under.
  MCMAL_Chan::Init(chan, group, index, MCMAL_RX_TABLE_OFFSET, config);
  DCR_Reg::Init(&chan->cbs, "Channel Buffer Size", "cbs", 0, chan, CbsGet, CbsPut, CbsDisplay, CbsSet);
  DCR_Reg::Configure(&chan->cbs, config, chan->config_path,
                     MCMAL::DcrBase(group->layer) + MCMAL_RX_SIZE_OFFSET + index);
}

void MCMAL_Chan::SetBase(MCMAL_Chan* chan, uint32_t base_bits) {
  // Mirrors CtprPut, so base and pointer may be written in either order with the same result: base
  // bits 2 and "ctpr" 0x1000 give 0x200001000.
  chan->ctp = (static_cast<uint64_t>(base_bits) << 32) | chan->ctpr.value;
}

bool MCMAL_Chan::EOBRaised(MCMAL_Chan* chan) {
  // Any answer other than 1 counts as lowered.
  return IntHandler__Query(chan->eob, static_cast<int32_t>(chan->index)) == 1;
}
bool MCMAL_Chan::DERaised(MCMAL_Chan* chan) {
  return IntHandler__Query(chan->de, static_cast<int32_t>(chan->index)) == 1;
}
void MCMAL_Chan::LowerEOB(MCMAL_Chan* chan) { IntHandler__Lower(chan->eob, static_cast<int32_t>(chan->index), "EOB"); }
void MCMAL_Chan::LowerDE(MCMAL_Chan* chan) { IntHandler__Lower(chan->de, static_cast<int32_t>(chan->index), "DE"); }

void MCMAL_Chan::Attach(MCMAL_Chan* chan, DCR_Bus* bus) {
  DCR_Reg::Attach(&chan->ctpr, bus);
  // The cast relies on the receive flag, so the group must be fully initialised before its
  // channels are attached.
  if (chan->group->receive) DCR_Reg::Attach(&static_cast<MCMAL_Chan_RX*>(chan)->cbs, bus);
}

SimCmdTable* MCMAL_Chan::CmdTable(MCMAL_Chan* chan, SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable(chan->name);
  DCR_Reg::CmdTable(&chan->ctpr, table);
  if (chan->group->receive) DCR_Reg::CmdTable(&static_cast<MCMAL_Chan_RX*>(chan)->cbs, table);
  // The commands receive the channel itself as their extra argument and ignore the selection, so
  // the channel must outlive this table.
  Add_SimCmdTableCmdArg(table, "enable", ChanEnable, "TCL_Enable", chan, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "display", ChanDisplay, "TCL_Display", chan, -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmdArg(table, "interrupt", ChanInterrupt, "TCL_Interrupt", chan, -1, SIMCMD_REVEALED, nullptr);
  if (parent) Add_SimCmdTableExistingSubTable(parent, chan->name, table, SIMCMD_REVEALED, nullptr);
  return table;
}

// Releases what the channel owns but not the channel, which lies inside its group's block.
void MCMAL_Chan::Destroy(MCMAL_Chan* chan) {
  IntHandler__Free(chan->eob);
  IntHandler__Free(chan->de);
  chan->eob = chan->de = nullptr;
  Tracked_Free(chan->buffer, __FILE__, __LINE__);
  Tracked_Free(chan->config_path, __FILE__, __LINE__);
  chan->buffer = nullptr;
  chan->config_path = nullptr;
}

const uint8_t* MCMAL_Chan_Get_Buffer(MCMAL_Chan* chan, uint32_t* length) {
  // next_bdi moves only after a ready descriptor has been loaded. After a null return, the next
  // call therefore tries the same entry again.
  chan->bdi = chan->next_bdi;
  MCMAL_DEBUG("MCMAL_Chan_Get_Buffer: '%s' retrieve BDesc[%d] at CTP 0x%016llX", chan->config_path,
              static_cast<int>(chan->bdi), static_cast<ull>(chan->ctp));
  // On each null return the caller's length is left unwritten, so it must test the pointer first.
  if (!chan->enable) return nullptr;
  MCM* mcm = ChanMcm(chan);
  if (!BDesc_Load(mcm, chan->ctp, chan->bdi, &chan->desc)) return nullptr;
  // An entry the guest has not marked ready ends the walk for now; the channel waits on it instead
  // of skipping ahead.
  if (!chan->desc.RdyMt()) return nullptr;
  // The table is a ring that ends at the Wrap flag or at the last possible entry. From entry 4 the
  // next is 5, or 0 if entry 4 has Wrap set.
  chan->next_bdi = !chan->desc.Wrap() && chan->bdi < BDESC_TABLE_ENTRIES - 1 ? chan->bdi + 1 : 0;
  MCMAL_DEBUG("Advance_Next_BDI: '%s' Next BDI %d (BDI %d)", chan->config_path, static_cast<int>(chan->next_bdi),
              static_cast<int>(chan->bdi));
  const uint32_t n = chan->desc.Len();
  // The client exists for this one copy and is deleted straight after it, so no return may be
  // added between the two.
  MemoryClient* client = MemoryClientCreate(nullptr, mcm, "mcmal", MEMMAP_KIND_PROCESSOR);
  PA_copy_buffer_directly_from(client, chan->desc.BufferAddress(), chan->buffer, n, 0);
  MemoryClientDelete(mcm, client);
  *length = n;
  return chan->buffer;
}

void MCMAL_Chan_Mark_Empty(MCMAL_Chan* chan, uint32_t value) {
  MCMAL_DEBUG("MCMAL_Chan_Mark_Empty: '%s' marking BDesc[%d] at CTP 0x%016llX empty", chan->config_path,
              static_cast<int>(chan->bdi), static_cast<ull>(chan->ctp));
  // Changes only the copy in hand; guest memory keeps the old flag until
  // MCMAL_Chan_Put_Buffer_Desc. A value of 0 stops MCMAL_Chan_Get_Buffer from taking the entry
  // again when the ring comes round.
  chan->desc.SetRdyMt(value);
}

void MCMAL_Chan_Put_Buffer_Desc(MCMAL_Chan* chan) {
  MCMAL_DEBUG("MCMAL_Chan_Put_Buffer_Desc: '%s' writing BDesc[%d] at CTP 0x%016llX", chan->config_path,
              static_cast<int>(chan->bdi), static_cast<ull>(chan->ctp));
  // bdi still names the loaded entry, as Get_Buffer advanced only next_bdi. The store must come
  // before the next Get_Buffer, which replaces bdi and desc, and uses the current ctp, so the
  // table pointer must not move in between. A channel disabled meanwhile writes nothing.
  if (chan->enable) BDesc_Store(ChanMcm(chan), chan->ctp, chan->bdi, chan->desc);
}

// ---------------------------------------------------------------------------
// Groups.

void MCMAL_Group::Init(MCMAL_Group* group, MCMAL* layer, const char* name, uint32_t first_dcr,
                       ConfigObject* config) {
  group->name = Tracked_Strdup(name, __FILE__, __LINE__);
  group->config_path = JoinPath(layer->config_path, name);
  group->layer = layer;
  uint32_t count = MCMAL_DEFAULT_CHANNELS;
  // The default is assigned again on failure, so the count does not depend on what the lookup
  // leaves in the variable.
  if (!Find_Config_Param_UINT32(config, group->config_path, nullptr, '/', "n_chan", &count))
    count = MCMAL_DEFAULT_CHANNELS;
  // Bit gives 0 beyond channel 31, so further channels could not be enabled or acknowledged
  // through the group registers. An "n_chan" of 40 becomes 32.
  if (count > MCMAL_MAX_CHANNELS) {
    WARNING(2, "MCMAL_Group::Init -- '%s' n_chan %u above %u, using %u", group->config_path, count,
            MCMAL_MAX_CHANNELS, MCMAL_MAX_CHANNELS);
    count = MCMAL_MAX_CHANNELS;
  }
  group->count = count;
  // A count of 0 is allowed and still gets an allocation. The entries are filled later by the
  // transmit or receive Init, so nothing that walks the channels may run before that.
  group->chans = static_cast<MCMAL_Chan**>(
      Tracked_Calloc((count ? count : 1) * sizeof(MCMAL_Chan*), sizeof(MCMAL_Chan*), "MCMAL_Chan*", __FILE__, __LINE__));
  DCR_Reg::Init(&group->casr, "Channel Active Register (SET)", "casr", 0, group, EnabledMask, CasrPut, MaskDisplay,
                CasrSet);
  DCR_Reg::Init(&group->carr, "Channel Active Register (RESET)", "carr", 0, group, EnabledMask, CarrPut,
                MaskDisplay, CarrSet);
  DCR_Reg::Init(&group->eobisr, "Channel EOB Interrupt Status Register", "eobisr", 0, group, EobMask, EobPut,
                EobDisplay, EobSet);
  DCR_Reg::Init(&group->deir, "Channel Descriptor Error Interrupt Register", "deir", 0, group, DeMask, DePut,
                DeDisplay, DeSet);
  DCR_Reg::Init(&group->tattrr, "Channel PLB T-Attribute Register", "tattrr", 0, group, nullptr, nullptr, nullptr,
                nullptr);
  DCR_Reg::Init(&group->baddrr, "Channel Descriptor Base Address Register", "baddrr", 0, group, nullptr,
                MCMAL_Group::DBA_Put, nullptr, BaddrrSet);
  // By default the transmit group takes 0x184 to 0x189 and the receive group 0x190 to 0x195.
  for (int i = 0; i < 6; ++i)
    DCR_Reg::Configure(GroupRegs(group, i), config, group->config_path, first_dcr + static_cast<uint32_t>(i));
}

void MCMAL_Group::DBA_Put(void* context, uint32_t value) {
  auto* group = static_cast<MCMAL_Group*>(context);
  // Reserved bits cause a warning, not a refusal: 0x23 reports 0x20 and stores 3.
  if (value & ~0x1Fu) {
    WARNING(2, "DBA_Put -- Reserved bits (0x%8.8x) for value 0x%8.8x are non-zero", value & ~0x1Fu, value);
  }
  group->baddrr.value = value & 0x1F;
  // Each channel keeps the joined address in ctp, so a new base has to be pushed to them all.
  for (uint32_t i = 0; i < group->count; ++i) MCMAL_Chan::SetBase(group->chans[i], group->baddrr.value);
}

void MCMAL_Group_TX::Init(MCMAL_Group* group, MCMAL* layer, ConfigObject* config) {
  MCMAL_Group::Init(group, layer, "tx", layer->dcr_base + 0x04, config);
  group->receive = false;
  const size_t n = group->count ? group->count : 1;
  auto* chans = static_cast<MCMAL_Chan_TX*>(
      Tracked_Calloc(n * sizeof(MCMAL_Chan_TX), sizeof(MCMAL_Chan_TX), "MCMAL_Chan_TX", __FILE__, __LINE__));
  group->channels = chans;
  for (uint32_t i = 0; i < group->count; ++i) {
    MCMAL_Chan_TX::Init(&chans[i], group, i, config);
    // Transmit and receive channels differ in size, so code shared by both groups indexes these
    // pointers and never the untyped channels block.
    group->chans[i] = &chans[i];
  }
}

void MCMAL_Group_RX::Init(MCMAL_Group* group, MCMAL* layer, ConfigObject* config) {
  MCMAL_Group::Init(group, layer, "rx", layer->dcr_base + 0x10, config);
  // This flag is what allows shared code to cast the group's channels to MCMAL_Chan_RX, so it must
  // agree with the type allocated below.
  group->receive = true;
  const size_t n = group->count ? group->count : 1;
  auto* chans = static_cast<MCMAL_Chan_RX*>(
      Tracked_Calloc(n * sizeof(MCMAL_Chan_RX), sizeof(MCMAL_Chan_RX), "MCMAL_Chan_RX", __FILE__, __LINE__));
  group->channels = chans;
  for (uint32_t i = 0; i < group->count; ++i) {
    MCMAL_Chan_RX::Init(&chans[i], group, i, config);
    group->chans[i] = &chans[i];
  }
}

// ---------------------------------------------------------------------------
// The layer.

MCMAL* MCMAL::New(ConfigObject* config) {
  auto* layer = static_cast<MCMAL*>(Tracked_Calloc(sizeof(MCMAL), sizeof(MCMAL), "OVU_MCMAL", __FILE__, __LINE__));
  std::snprintf(layer->name, sizeof layer->name, "ovumal");
  layer->config_path = Tracked_Strdup(layer->name, __FILE__, __LINE__);
  // Must come before the groups are initialised, because they and their channels compute their DCR
  // numbers from dcr_base.
  if (!Find_Config_Param_UINT32(config, layer->config_path, nullptr, '/', "dcr_base", &layer->dcr_base))
    layer->dcr_base = MCMAL_DEFAULT_DCR_BASE;
  MCMAL_Group_TX::Init(&layer->tx, layer, config);
  MCMAL_Group_RX::Init(&layer->rx, layer, config);
  return layer;
}

void MCMAL::SetEMACArray(MCMAL* layer, EMAC_Array* array) {
  // Links both directions in one call, so the layer and the array cannot end up with only one side
  // set by this path.
  layer->emac_array = array;
  EMAC_Array::SetMCMAL(array, layer);
}

void MCMAL::Attach(MCMAL* layer, DCR_Bus* bus) {
  // With the default two channels per group this attaches 18 registers: six per group, a ctpr for
  // each of the four channels and a cbs for the two receive ones.
  for (MCMAL_Group* group : {&layer->rx, &layer->tx}) {
    for (int i = 0; i < 6; ++i) DCR_Reg::Attach(GroupRegs(group, i), bus);
    for (uint32_t i = 0; i < group->count; ++i) MCMAL_Chan::Attach(group->chans[i], bus);
  }
}

SimCmdTable* MCMAL::CmdTable(MCMAL* layer, SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable(layer->name);
  // The returned tables are dropped because GroupCmdTable has already hung them under this one.
  GroupCmdTable(&layer->rx, table);
  GroupCmdTable(&layer->tx, table);
  BDesc_CmdTable(table);
  if (parent) Add_SimCmdTableExistingSubTable(parent, layer->name, table, SIMCMD_REVEALED, nullptr);
  return table;
}

void MCMAL::Delete(MCMAL* layer) {
  // Null is accepted and ignored. The EMAC array and the MCM are only referenced by the layer and
  // are not freed here.
  if (layer == nullptr) return;
  DestroyGroup(&layer->tx);
  DestroyGroup(&layer->rx);
  Tracked_Free(layer->config_path, __FILE__, __LINE__);
  Tracked_Free(layer, __FILE__, __LINE__);
}

// Adds nothing to the configuration: "dcr_base" and "n_chan" fall back to their constants where
// they are read.
void MCMAL_ConfigDefaults(ConfigObject*, const char*) {}
