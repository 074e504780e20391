// The EMACs: register map, transmit requests, the array and its commands.
#include "common/emac/emac.h"

#include <cstdio>

#include "common/emac/mcmal.h"
#include "common/emac/mm_reg_block.h"
#include "common/emac/net_iface.h"
#include "common/emac/rgmii.h"
#include "common/processor/config/config_hooks.h"
#include "common/processor/config/param_paths.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Returns a tracked string that the caller must free, on both branches. "board" and "ovuemac" give
// "board/ovuemac"; a null or empty parent gives just "ovuemac", with no leading slash.
char* JoinPath(const char* parent, const char* name) {
  return parent && parent[0] ? Tracked_StrJoin(parent, name, '/', __FILE__, __LINE__)
                             : Tracked_Strdup(name, __FILE__, __LINE__);
}

// One named field with inclusive bit positions, counted from the most significant of 32 bits. The
// resets show this: mode0's 0xC0000000 sets bits 0 and 1, the two idle flags, and vtpid's
// 0x00008808 lies in bits 16 to 31.
struct FieldRow {
  const char* name;
  uint32_t first;
  uint32_t last;
};

// A null field name ends the list, so the array needs room for one more than the longest row. That
// is isr, with 17 fields. An empty list defines a register without named fields.
struct RegRow {
  uint32_t index;
  const char* short_name;
  const char* description;
  uint64_t reset;
  MM_Reg_PutFn put;
  FieldRow fields[18];
};

// Declared ahead because the table below refers to both routines, which in turn work on a complete
// EMAC.
void Mode1Put(void* context, uint64_t value);
void TxMode0Put(void* context, uint64_t value);

// Registers 12 to 19 stay undefined: they store any 64-bit value.
const RegRow kRegisters[] = {
    {0, "mode0", "Mode 0", 0xC0000000, nullptr,
     {{"rxmac_idle", 0, 0}, {"txmac_idle", 1, 1}, {"soft_reset", 2, 2}, {"tx_enable", 3, 3},
      {"rx_enable", 4, 4}, {"wake_enable", 5, 5}}},
    {1, "mode1", "Mode 1", 0, Mode1Put,
     {{"full_dup_enable", 0, 0}, {"loopback_enable", 1, 1}, {"vlan_enable", 2, 2}, {"flowctl_enable", 3, 3},
      {"pause_frame_enable", 4, 4}, {"ignore_sqe_test", 7, 7}, {"medium_freq", 8, 9}, {"rx_fifo_size", 10, 12},
      {"tx_fifo_size", 13, 15}, {"tx_request", 16, 16}, {"max_waiting_status_words", 17, 19},
      {"jumbo_enable", 20, 20}, {"pcs_phy_addr", 21, 25}, {"opb_bus_clock", 26, 28}}},
    {2, "txmode0", "Transmit Mode 0", 0x00000007, TxMode0Put, {{"get_new_packet", 0, 0}}},
    {3, "txmode1", "Transmit Mode 1", 0x7807C000, nullptr, {{"tx_low_rq", 0, 4}, {"tx_urgent_rq", 8, 17}}},
    {4, "rxmode", "Receive Mode", 0x00000007, nullptr,
     {{"strip_pad", 0, 0}, {"strip_fcs", 1, 1}, {"allow_runt_frames", 2, 2}, {"allow_fcs_error", 3, 3},
      {"allow_oversize", 4, 4}, {"allow_range_error", 5, 5}, {"propagate_pause", 6, 6},
      {"promiscuous_mode", 7, 7}, {"promiscuous_mcast", 8, 8}, {"individual_addr", 9, 9},
      {"multi_indiv_addr", 10, 10}, {"bcast_address", 11, 11}, {"mcast_address", 12, 12}}},
    {5, "isr", "Interrupt Status", 0, nullptr,
     {{"tx_parity", 2, 2}, {"rx_parity", 3, 3}, {"overrun", 6, 6}, {"pause_frame", 7, 7}, {"bad_frame", 8, 8},
      {"runt_frame", 9, 9}, {"short_event", 10, 10}, {"alignment", 11, 11}, {"bad_fcs", 12, 12},
      {"long_frame", 13, 13}, {"out_of_range", 14, 14}, {"in_range", 15, 15}, {"dead_bit", 23, 23},
      {"sqe", 24, 24}, {"transmit", 25, 25}, {"mma_success", 30, 30}, {"mma_fail", 31, 31}}},
    {6, "ise", "Interrupt Status Enable", 0, nullptr, {}},
    {7, "iah", "Individual Address High", 0, nullptr, {{"addr", 16, 31}}},
    {8, "ial", "Individual Address Low", 0, nullptr, {}},
    {9, "vtpid", "VLAN TPID", 0x00008808, nullptr, {{"id", 16, 31}}},
    {10, "vtci", "VLAN TCI", 0, nullptr, {{"tci", 16, 31}}},
    {11, "pause", "Pause Timer", 0x0000FFFF, nullptr, {{"period", 16, 31}}},
    {20, "lsal", "Last Source Address Low", 0, nullptr, {}},
    {21, "lsah", "Last Source Address High", 0, nullptr, {{"addr", 16, 31}}},
    {22, "gap", "Inter-Frame Gap", 0x00000004, nullptr, {{"gap", 26, 31}}},
    {23, "sta", "STA Control", 0x00001000, nullptr,
     {{"phy", 0, 15}, {"mma_go", 16, 16}, {"phy_err", 17, 17}, {"indirect_mode", 18, 18}, {"opcode", 19, 20},
      {"port_addr", 22, 26}, {"dev_addr", 27, 31}}},
    {24, "txhold", "Transmit Request Threshold", 0, nullptr, {{"thresh", 0, 7}}},
    {25, "rxwater", "Receive Watermark", 0x04000800, nullptr, {{"low", 0, 9}, {"high", 16, 25}}},
    {26, "txoct", "Transmitted Octets", 0, nullptr, {}},
    {27, "rxoct", "Received Octets", 0, nullptr, {}},
    {28, "pcs", "PCS Configuration", 0, nullptr, {{"oui", 0, 21}, {"model", 22, 27}, {"revision", 28, 31}}},
    {29, "id", "Revision ID", 0x00000140, nullptr, {{"revision", 12, 23}, {"branch", 24, 31}}},
};

void Mode1Put(void* context, uint64_t value) {
  auto* emac = static_cast<EMAC*>(context);
  // This routine stores the value itself, then derives the transmit mode from it.
  MM_Reg::SetValue(MM_Reg_Block::Reg(emac->regs, EMAC_REG_MODE1), value);
  // With the tx_request bit clear, a transmit request sends one packet; with it set, Transmit goes
  // on until no buffer is ready or its limit is reached.
  emac->single_packet = (value & EMAC_MODE1_TX_REQUEST) ? 0 : 1;
}

// A write with the get_new_packet bit set sends synchronously, so the packets are out by the time
// the write returns. Without the bit the value is just stored.
void TxMode0Put(void* context, uint64_t value) {
  auto* emac = static_cast<EMAC*>(context);
  MM_Reg* reg = MM_Reg_Block::Reg(emac->regs, EMAC_REG_TXMODE0);
  MM_Reg::SetValue(reg, value);
  if (!(value & EMAC_TXMODE0_GET_NEW_PACKET)) return;
  EMAC::Transmit(emac);
  // Clears the request bit to show the guest that the request is finished. The register is read
  // again instead of reusing value, so any change made to it during Transmit is kept.
  MM_Reg::SetValue(reg, MM_Reg::GetValue(reg) & ~EMAC_TXMODE0_GET_NEW_PACKET);
}

void DefineRegisters(EMAC* emac, ConfigObject* config) {
  for (const RegRow& row : kRegisters) {
    MM_Reg* reg = MM_Reg_Block::Reg(emac->regs, row.index);
    // The EMAC is passed as context, which is how Mode1Put and TxMode0Put get back to it. Rows
    // with a null put have no routine of their own here.
    MM_Reg::Define(reg, row.description, row.short_name, row.reset, 32, emac, nullptr, row.put, nullptr, nullptr,
                   config);
    for (const FieldRow& f : row.fields) {
      // Unused slots are zero-filled by the initializer, so the first null name marks the end of
      // the row.
      if (f.name == nullptr) break;
      if (f.first == f.last)
        MM_Reg::DefineBit(reg, f.name, f.first, config);
      else
        MM_Reg::DefineRange(reg, f.name, f.first, f.last, config);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// EMACs.

void EMAC::Init(EMAC* emac, EMAC_Array* array, const char* array_path, uint32_t index, ConfigObject* config) {
  // The decimal index serves as the last part of the configuration path and as the command word.
  // It must be written before JoinPath uses it: index 1 under "board/ovuemac" gives
  // "board/ovuemac/1".
  std::snprintf(emac->name, sizeof emac->name, "%u", index);
  emac->config_path = JoinPath(array_path, emac->name);
  emac->regs = MM_Reg_Block::New(array_path, "regs", EMAC_REGISTERS, nullptr, nullptr);
  emac->array = array;
  emac->index = index;
  // No channels yet: until EMAC_Array::SetMCMAL assigns them, Transmit returns 0 without sending.
  emac->tx = nullptr;
  emac->rx = nullptr;
  // Agrees with mode1's reset value of 0, in which tx_request is clear.
  emac->single_packet = 1;
  // Needs emac->regs, so it must follow MM_Reg_Block::New.
  DefineRegisters(emac, config);
  emac->net = Net_IFace::New(array_path, "net", config);
}

// Returns the sum of what Send reported. Each round takes a ready buffer, sends it, marks its
// descriptor empty and gives the descriptor back.
uint32_t EMAC::Transmit(EMAC* emac) {
  if (emac->tx == nullptr) return 0;
  uint32_t total = 0;
  // One request walks at most one table, so a ring whose descriptors never
  // become empty cannot hold the simulator.
  for (uint32_t walked = 0; walked < BDESC_TABLE_ENTRIES; ++walked) {
    uint32_t length = 0;
    const uint8_t* buffer = MCMAL_Chan_Get_Buffer(emac->tx, &length);
    if (buffer == nullptr) break;
    // The data must go out before the descriptor is marked empty, since from then on the guest may
    // refill the buffer.
    total += emac->net->Send(buffer, length);
    MCMAL_Chan_Mark_Empty(emac->tx, 0);
    MCMAL_Chan_Put_Buffer_Desc(emac->tx);
    if (emac->single_packet) break;
  }
  return total;
}

// ---------------------------------------------------------------------------
// The array.

EMAC_Array* EMAC_Array::New(const char* parent_path, ConfigObject* config) {
  auto* array = static_cast<EMAC_Array*>(
      Tracked_Calloc(sizeof(EMAC_Array), sizeof(EMAC_Array), "EMAC_Array", __FILE__, __LINE__));
  std::snprintf(array->name, sizeof array->name, "ovuemac");
  array->config_path = JoinPath(parent_path, array->name);
  uint64_t count = EMAC_DEFAULT_COUNT;
  // The default is assigned again on failure, so the result does not depend on what the lookup
  // left in count.
  if (!Find_Config_Param_Int(config, array->config_path, nullptr, '/', "n_emac", &count)) count = EMAC_DEFAULT_COUNT;
  // Compared in 64 bits, before the narrowing below. A setting of 0x100000001 is therefore capped
  // at the maximum and not cut down to 1.
  if (count > EMAC_MAX_COUNT) {
    WARNING(2, "EMAC_Array::New -- '%s' n_emac %llu above %u, using %u", array->config_path,
            static_cast<unsigned long long>(count), EMAC_MAX_COUNT, EMAC_MAX_COUNT);
    count = EMAC_MAX_COUNT;
  }
  array->count = static_cast<uint32_t>(count);
  // A count of 0 is allowed and still allocates one record, so the pointer never comes from a
  // zero-sized request. The loops go by count and do not touch that record.
  array->emacs = static_cast<EMAC*>(
      Tracked_Calloc((array->count ? array->count : 1) * sizeof(EMAC), sizeof(EMAC), "OVU_EMAC", __FILE__, __LINE__));
  // The records hold a pointer back to the array, and their addresses are used as register
  // contexts, so neither may be moved afterwards.
  for (uint32_t i = 0; i < array->count; ++i) EMAC::Init(&array->emacs[i], array, array->config_path, i, config);
  return array;
}

void EMAC_Array::MapRegisters(EMAC_Array* array, MapList* map, ConfigObject* config, MCM* mcm,
                              const uint64_t* default_starts) {
  // The list of start addresses ends at its first zero: starts of A, 0, B map EMAC 0 only. A null
  // list maps nothing.
  for (uint32_t i = 0; i < array->count && default_starts && default_starts[i] != 0; ++i) {
    EMAC* emac = &array->emacs[i];
    MM_Reg_Block::Map(emac->regs, emac->config_path, map, config, mcm, default_starts[i]);
  }
}

// Pairs EMAC i with transmit channel i and receive channel i. Both groups are read here, so the
// layer must be built before this call.
void EMAC_Array::SetMCMAL(EMAC_Array* array, MCMAL* layer) {
  array->mcmal = layer;
  MCMAL_Group* tx = MCMAL::TxGroup(layer);
  MCMAL_Group* rx = MCMAL::RxGroup(layer);
  for (uint32_t i = 0; i < array->count; ++i) {
    EMAC* emac = &array->emacs[i];
    // An EMAC needs both channels. With 4 EMACs, 4 transmit and 2 receive channels, EMACs 2 and 3
    // get neither, and their transmit requests then send nothing.
    if (i >= tx->count || i >= rx->count) {
      WARNING(2, "EMAC_Array::SetMCMAL -- EMAC %u has no channel pair (%u transmit, %u receive channels)", i,
              tx->count, rx->count);
      emac->tx = nullptr;
      emac->rx = nullptr;
      continue;
    }
    emac->tx = static_cast<MCMAL_Chan_TX*>(MCMAL_Group::Chan(tx, i));
    emac->rx = static_cast<MCMAL_Chan_RX*>(MCMAL_Group::Chan(rx, i));
  }
}

void EMAC_Array::SetRGMII(EMAC_Array* array, RGMII* bridge) {
  // Links both ways: the array remembers the bridge and the bridge is told its array. Null only
  // clears the array's side.
  array->rgmii = bridge;
  if (bridge) RGMII::SetArray(bridge, array);
}

SimCmdTable* EMAC_Array::CmdTable(EMAC_Array* array, SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable(array->name);
  for (uint32_t i = 0; i < array->count; ++i) {
    EMAC* emac = &array->emacs[i];
    // Builds one level per EMAC, so its register and network commands are reached through the
    // array's name and then the index, as in "ovuemac 0".
    SimCmdTable* sub = Init_SimCmdTable(emac->name);
    MM_Reg_Block::CmdTable(emac->regs, sub);
    emac->net->CmdTable(sub);
    Add_SimCmdTableExistingSubTable(table, emac->name, sub, SIMCMD_REVEALED, nullptr);
  }
  if (parent) Add_SimCmdTableExistingSubTable(parent, array->name, table, SIMCMD_REVEALED, nullptr);
  return table;
}

void EMAC_Array::Delete(EMAC_Array* array) {
  if (array == nullptr) return;
  for (uint32_t i = 0; i < array->count; ++i) {
    EMAC* emac = &array->emacs[i];
    // Frees what Init created for each EMAC, before the block that holds the records. The
    // channels, the layer and the bridge were only lent to the array and are left alone.
    MM_Reg_Block::Delete(emac->regs);
    Tracked_Free(emac->config_path, __FILE__, __LINE__);
    Net_IFace::Delete(emac->net);
  }
  Tracked_Free(array->emacs, __FILE__, __LINE__);
  Tracked_Free(array->config_path, __FILE__, __LINE__);
  Tracked_Free(array, __FILE__, __LINE__);
}

void EMAC_ConfigDefaults(ConfigObject*, const char*) {}

// Must run before the board hooks are used, since these assignments are what connects the three
// default routines to the configuration code.
void Emac_FillHooks() {
  Config_Hooks.board.emac_defaults = EMAC_ConfigDefaults;
  Config_Hooks.board.mcmal_defaults = MCMAL_ConfigDefaults;
  Config_Hooks.board.rgmii_defaults = RGMII_ConfigDefaults;
}
