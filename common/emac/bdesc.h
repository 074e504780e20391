// Buffer descriptors of the Ethernet memory-access layer: one big-endian
// 64-bit word per buffer, kept in tables in guest memory (descriptor i of a
// table at B lies at B + 8 * i). The word holds the ready/empty and wrap
// flags, four flags and a field that are only stored, and the buffer's
// 36-bit address and 12-bit length.
#pragma once

#include <tcl.h>

#include <cstdint>

struct MCM;
struct SimCmdSelection;
struct SimCmdTable;

constexpr uint32_t BDESC_SIZE = 8;
constexpr uint32_t BDESC_TABLE_ENTRIES = 256;

// A descriptor as the host holds it: the guest's word, bit 63 first.
struct BDesc {
  uint64_t word = 0;

  bool RdyMt() const { return (word >> 63) & 1; }
  bool Wrap() const { return (word >> 62) & 1; }
  bool CMode() const { return (word >> 61) & 1; }
  bool Last() const { return (word >> 60) & 1; }
  bool First() const { return (word >> 59) & 1; }
  bool Int() const { return (word >> 58) & 1; }
  uint32_t Com() const { return static_cast<uint32_t>((word >> 48) & 0x3FF); }
  uint32_t BpMsb() const { return static_cast<uint32_t>((word >> 44) & 0xF); }
  uint32_t Len() const { return static_cast<uint32_t>((word >> 32) & 0xFFF); }
  uint32_t BpLsb() const { return static_cast<uint32_t>(word & 0xFFFFFFFFu); }
  uint64_t BufferAddress() const { return (static_cast<uint64_t>(BpMsb()) << 32) | BpLsb(); }

  void SetRdyMt(uint64_t v) { SetBit(63, v); }
  void SetWrap(uint64_t v) { SetBit(62, v); }
  void SetCMode(uint64_t v) { SetBit(61, v); }
  void SetLast(uint64_t v) { SetBit(60, v); }
  void SetFirst(uint64_t v) { SetBit(59, v); }
  void SetInt(uint64_t v) { SetBit(58, v); }
  void SetCom(uint64_t v) { SetField(48, 0x3FF, v); }
  void SetBpMsb(uint64_t v) { SetField(44, 0xF, v); }
  void SetLen(uint64_t v) { SetField(32, 0xFFF, v); }
  void SetBpLsb(uint64_t v) { SetField(0, 0xFFFFFFFFull, v); }

 private:
  void SetBit(int bit, uint64_t v) { word = (word & ~(1ull << bit)) | (static_cast<uint64_t>(v != 0) << bit); }
  void SetField(int shift, uint64_t mask, uint64_t v) { word = (word & ~(mask << shift)) | ((v & mask) << shift); }
};

// A Tcl integer word (any base Tcl reads); false when it is none.
bool Emac_ParseWide(const char* word, int64_t* value);

// Loads and stores descriptor `index` of the table at `base` through the
// MCM's physical memory map; 0 when the memory does not answer (a failed
// load leaves the descriptor cleared).
int BDesc_Load(MCM* mcm, uint64_t base, uint32_t index, BDesc* desc);
int BDesc_Store(MCM* mcm, uint64_t base, uint32_t index, const BDesc& desc);

// The "bdesc" table (display, set) under the parent. Its commands act on
// the selection's MCM, which the caller has resolved.
SimCmdTable* BDesc_CmdTable(SimCmdTable* parent);
int BDesc_TCL_Display(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int BDesc_TCL_Set(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
