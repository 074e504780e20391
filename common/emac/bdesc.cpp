// Buffer descriptors in guest memory and the bdesc commands.
#include "common/emac/bdesc.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

#include "common/mmdevice/maps/memory_map.h"
#include "common/tcl/core/sim_cmd_table.h"

namespace {

using ull = unsigned long long;

// An unsigned number in any C base that takes the whole word.
bool ReadNumber(const char* word, uint64_t* value) {
  // strtoull sets errno on overflow but never clears it, so a stale ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  *value = std::strtoull(word, &end, 0);
  // Three tests: at least one digit was read, nothing follows the number, and it fits 64 bits.
  // "0x10" gives 16 and "010" gives 8, while "12z" fails with 12 already stored in *value.
  return end != word && *end == '\0' && errno != ERANGE;
}

// An index word: 1 taken, 0 not an integer (no index), -1 out of range.
int ReadIndex(Tcl_Interp* interp, const char* command, const char* word, uint32_t* index) {
  // *index is written only when the result is 1, so the caller's default of 0 stands otherwise.
  // Result 0 adds no message, because BDesc_TCL_Set then treats the word as a field name.
  int64_t n = 0;
  if (!Emac_ParseWide(word, &n)) return 0;
  if (n < 0 || n >= static_cast<int64_t>(BDESC_TABLE_ENTRIES)) {
    SimCmd_AppendResult(interp, "%s: index '%s' out of range [0..255]", command, word);
    return -1;
  }
  *index = static_cast<uint32_t>(n);
  return 1;
}

bool ReadBase(Tcl_Interp* interp, const char* command, const char* word, uint64_t* base) {
  if (ReadNumber(word, base)) return true;
  // ReadNumber stores what it parsed even on failure, so the message can show it: "12z" is
  // reported as 0x000000000000000C.
  SimCmd_AppendResult(interp, "%s: Error reading address got 0x%016llX from '%s'\n", command,
                      static_cast<ull>(*base), word);
  return false;
}

MCM* SelectedMcm(SimCmdSelection* sel) { return sel ? sel->mcm : nullptr; }

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Applies one field and value pair to the copy; false with the message.
bool ApplyField(Tcl_Interp* interp, const char* command, const char* field, const char* text, BDesc* desc) {
  // Pairs a command word with the BDesc setter it drives, so a new field needs only a table row.
  struct Flag {
    const char* name;
    void (BDesc::*set)(uint64_t);
  };
  // "rdy" and "mt" are two names for the same bit, 63. Names match without regard to case.
  static const Flag kFlags[] = {{"rdy", &BDesc::SetRdyMt}, {"mt", &BDesc::SetRdyMt},     {"wrap", &BDesc::SetWrap},
                                {"cmode", &BDesc::SetCMode}, {"last", &BDesc::SetLast}, {"first", &BDesc::SetFirst},
                                {"int", &BDesc::SetInt}};
  static const Flag kFields[] = {{"com", &BDesc::SetCom},
                                 {"bp-msb", &BDesc::SetBpMsb},
                                 {"len", &BDesc::SetLen},
                                 {"bp-lsb", &BDesc::SetBpLsb}};
  for (const Flag& f : kFlags) {
    if (strcasecmp(field, f.name) != 0) continue;
    int on = 0;
    // Accepts any Tcl boolean, such as 1, on or yes. The null interpreter keeps Tcl's own message
    // out, so only the text below appears.
    if (Tcl_GetBoolean(nullptr, text, &on) != TCL_OK) {
      SimCmd_AppendResult(interp, "%s: bad %s value '%s' (expecting boolean)", command, field, text);
      return false;
    }
    (desc->*f.set)(static_cast<uint64_t>(on));
    return true;
  }
  for (const Flag& f : kFields) {
    if (strcasecmp(field, f.name) != 0) continue;
    int64_t v = 0;
    // There is no range check here: the setter masks the value to the field's width. A len of 5000
    // (0x1388) is stored as 0x388, which is 904.
    if (!Emac_ParseWide(text, &v)) {
      SimCmd_AppendResult(interp, "%s: bad %s value '%s' (expecting int)", command, field, text);
      return false;
    }
    (desc->*f.set)(static_cast<uint64_t>(v));
    return true;
  }
  SimCmd_AppendResult(interp, "%s: unknown field '%s'", command, field);
  return false;
}

}  // namespace

bool Emac_ParseWide(const char* word, int64_t* value) {
  Tcl_Obj* obj = Tcl_NewStringObj(word ? word : "", -1);
  // A new object has no references. Taking one lets the release below free it after the
  // conversion.
  Tcl_IncrRefCount(obj);
  Tcl_WideInt v = 0;
  const int rc = Tcl_GetWideIntFromObj(nullptr, obj, &v);
  Tcl_DecrRefCount(obj);
  // On failure *value is left as the caller had it.
  if (rc == TCL_OK) *value = static_cast<int64_t>(v);
  return rc == TCL_OK;
}

int BDesc_Load(MCM* mcm, uint64_t base, uint32_t index, BDesc* desc) {
  // Cleared first, so that each failing path leaves a zero descriptor and not the caller's old
  // word.
  desc->word = 0;
  if (mcm == nullptr) return 0;
  MemoryClient* client = MemoryClientCreate(nullptr, mcm, "bdesc", MEMMAP_KIND_PROCESSOR);
  uint64_t word = 0;
  // The offset is computed in 64 bits and so cannot wrap at 32. Base 0x1000 with index 3 reads the
  // 8 bytes at 0x1018.
  const int ok = Read_Memory_Reg(client, base + static_cast<uint64_t>(BDESC_SIZE) * index, BDESC_SIZE, &word,
                                 MEMMAP_KIND_PROCESSOR, 0);
  MemoryClientDelete(mcm, client);
  if (ok) desc->word = word;
  return ok;
}

// Mirrors BDesc_Load: a client is made for this one access and deleted whether or not the write
// succeeds.
int BDesc_Store(MCM* mcm, uint64_t base, uint32_t index, const BDesc& desc) {
  if (mcm == nullptr) return 0;
  MemoryClient* client = MemoryClientCreate(nullptr, mcm, "bdesc", MEMMAP_KIND_PROCESSOR);
  const int ok = Write_Mapped_Memory_Reg(client, base + static_cast<uint64_t>(BDESC_SIZE) * index, BDESC_SIZE,
                                         desc.word, MEMMAP_KIND_PROCESSOR, 0);
  MemoryClientDelete(mcm, client);
  return ok;
}

int BDesc_TCL_Display(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s <base_address> {index = 0}", argv[0]);
    return TCL_ERROR;
  }
  uint64_t base = 0;
  if (!ReadBase(interp, argv[0], argv[1], &base)) return TCL_ERROR;
  uint32_t index = 0;
  if (argc > 2 && ReadIndex(interp, argv[0], argv[2], &index) < 0) return TCL_ERROR;
  BDesc d;
  BDesc_Load(SelectedMcm(sel), base, index, &d);
  // For the word 0xC000004000001000 this prints rdy-mt on, wrap on, the other flags off, com and
  // bp-msb 0, len 64 in decimal and bp-lsb 0x00001000.
  SimCmd_AppendResult(interp,
                      "{control {rdy-mt %s wrap %s cmode %s last %s first %s int %s com 0x%4.4x} bp-msb 0x%1.1x len "
                      "%d bp-lsb 0x%8.8x}",
                      OnOff(d.RdyMt()), OnOff(d.Wrap()), OnOff(d.CMode()), OnOff(d.Last()), OnOff(d.First()),
                      OnOff(d.Int()), d.Com(), d.BpMsb(), static_cast<int>(d.Len()), d.BpLsb());
  return TCL_OK;
}

int BDesc_TCL_Set(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) {
    SimCmd_AppendResult(interp, "usage: %s <base_address> {index = 0} <field> <value> ...", argv[0]);
    return TCL_ERROR;
  }
  uint64_t base = 0;
  if (!ReadBase(interp, argv[0], argv[1], &base)) return TCL_ERROR;
  uint32_t index = 0;
  const int taken = ReadIndex(interp, argv[0], argv[2], &index);
  if (taken < 0) return TCL_ERROR;
  // The index may be left out. In "set 0x1000 3 len 64" the fields start at word 3; in "set 0x1000
  // len 64" word 2 is no integer, so they start there and the index is 0.
  const int first = taken ? 3 : 2;
  MCM* mcm = SelectedMcm(sel);
  BDesc d;
  // The fields are applied over the current word, so those not named keep their values.
  BDesc_Load(mcm, base, index, &d);
  // One word left after an explicit index is a whole raw descriptor, as in "set 0x1000 3
  // 0x8000000000000000". It replaces all 64 bits.
  if (taken && argc - first == 1) {
    uint64_t raw = 0;
    if (!ReadNumber(argv[first], &raw)) {
      SimCmd_AppendResult(interp, "%s: Error reading bdesc value 0x%16.16llx from '%s'\n", argv[0],
                          static_cast<ull>(raw), argv[first]);
      return TCL_ERROR;
    }
    d.word = raw;
    BDesc_Store(mcm, base, index, d);
    return TCL_OK;
  }
  for (int i = first; i < argc; i += 2) {
    if (i + 1 >= argc) {
      SimCmd_AppendResult(interp, "%s: missing value for field '%s'", argv[0], argv[i]);
      return TCL_ERROR;
    }
    // Changes so far are only in the local copy, so a bad pair returns with guest memory
    // untouched, even if earlier pairs were good.
    if (!ApplyField(interp, argv[0], argv[i], argv[i + 1], &d)) return TCL_ERROR;
  }
  // A single store after all pairs, so the guest never sees a half-edited descriptor.
  BDesc_Store(mcm, base, index, d);
  return TCL_OK;
}

SimCmdTable* BDesc_CmdTable(SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable("bdesc");
  Add_SimCmdTableCmd(table, "display", BDesc_TCL_Display, "TCL_Display", -1, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmd(table, "set", BDesc_TCL_Set, "TCL_Set", -1, SIMCMD_REVEALED, nullptr);
  // Without a parent the table stands alone, and the caller can attach it through the returned
  // pointer.
  if (parent) Add_SimCmdTableExistingSubTable(parent, "bdesc", table, SIMCMD_REVEALED, nullptr);
  return table;
}
