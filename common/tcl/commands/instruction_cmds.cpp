// Instruction-table commands: the timing-related fields of the instruction-
// information records (throughput, internal-operation count, operation type,
// the FX_IN_LSU flag and the "fusable" attribute).
//
// modify itimes|iops|optype|iflags|attributes edit the static table (shared
// by every processor of table id 0); modify instruction ... takes a table id
// first; display itimes lists the static table, the processor's ppc_display
// itimes the table of the selected processor.
#include <cstdint>
#include <cstring>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/instruction_cmds.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"

namespace {

constexpr const char* kAll = "all";
constexpr const char* kBranches = "branches";

void Not_Found(Tcl_Interp* interp, const char* mnemonic) {
  SimCmd_AppendResult(interp, "instruction \"%s\" is not found for this processor", mnemonic);
}

// A value read with the 32-bit whole-word parser, as the signed number the
// negative checks see.
bool Read_Value(Tcl_Interp* interp, const char* text, const char* what, int32_t* value) {
  uint32_t v = 0;
  if (!SimCmd_ParseU32(interp, text, &v, what)) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

uint32_t Count() { return InstrInfo_Count(); }

// ---- The shared bodies; `table` is the table edited.

// Throughput of a record, of "all" or of the "branches". The "instruction
// table" form reports the same way as the plain one.
int Set_Throughput(Tcl_Interp* interp, InstrInfo* table, const char* mnemonic, const char* value_text) {
  int32_t value = 0;
  if (!Read_Value(interp, value_text, "instruction time", &value)) return 1;
  if (value < 0) {
    SimCmd_AppendResult(interp, "Can't set throughput time for %s to negative (%d)", mnemonic, value);
    return 1;
  }
  const bool all = std::strcmp(mnemonic, kAll) == 0;
  const bool branches = std::strcmp(mnemonic, kBranches) == 0;
  ++InstrInfo_Timing_Epoch;
  const uint32_t n = Count();
  for (uint32_t i = 1; i < n; ++i) {
    InstrInfo& r = table[i];
    if (std::strcmp(r.name, mnemonic) == 0) {
      r.throughput = static_cast<uint32_t>(value);
      SimCmd_AppendResult(interp, "throughput time for %s is set to %d", mnemonic, value);
      return 0;
    }
    if (all || (branches && (r.class_bits & INSTR_CLASS_BRANCH))) r.throughput = static_cast<uint32_t>(value);
  }
  if (all || branches) return 0;
  Not_Found(interp, mnemonic);
  return 0;
}

// Internal-operation count of a record or of "all" (stored as one byte).
void Set_Iops(InstrInfo* table, const char* mnemonic, int32_t value, Tcl_Interp* interp) {
  const bool all = std::strcmp(mnemonic, kAll) == 0;
  const auto count = static_cast<uint8_t>(value);
  const uint32_t n = Count();
  for (uint32_t i = 1; i < n; ++i) {
    InstrInfo& r = table[i];
    if (std::strcmp(r.name, mnemonic) == 0) {
      r.iops = count;
      return;
    }
    if (all) r.iops = count;
  }
  if (!all) Not_Found(interp, mnemonic);
}

int Set_Optype(Tcl_Interp* interp, InstrInfo* table, const char* mnemonic, int32_t type) {
  InstrInfo* r = InstrInfo_FindExact(table, mnemonic);
  if (!r) {
    Not_Found(interp, mnemonic);
    return 0;
  }
  r->optype = static_cast<uint32_t>(type);
  return 0;
}

int Set_Attr(Tcl_Interp* interp, InstrInfo* table, const char* mnemonic, uint32_t bits) {
  InstrInfo* r = InstrInfo_FindExact(table, mnemonic);
  if (!r) {
    Not_Found(interp, mnemonic);
    return 0;
  }
  r->attr_bits |= bits;
  return 0;
}

// The "%s: throughput %d" lines of a table, for every record or for the
// named ones; `separate` puts "\n" between lines, else after each.
void List_Throughput(Tcl_Interp* interp, const InstrInfo* table, int argc, const char* argv[], bool separate) {
  const uint32_t n = Count();
  bool first = true;
  auto line = [&](const InstrInfo& r) {
    if (separate) {
      SimCmd_AppendResult(interp, first ? "%s: throughput %d" : "\n%s: throughput %d", r.name,
                          static_cast<int>(r.throughput));
    } else {
      SimCmd_AppendResult(interp, "%s: throughput %d\n", r.name, static_cast<int>(r.throughput));
    }
    first = false;
  };
  if (argc <= 1) {
    for (uint32_t i = 1; i < n; ++i) line(table[i]);
    return;
  }
  for (int a = 1; a < argc; ++a) {
    for (uint32_t i = 1; i < n; ++i) {
      if (std::strcmp(table[i].name, argv[a]) == 0) {
        line(table[i]);
        break;
      }
    }
  }
}

// The table named by an "instruction" command's first argument; none after
// the parser's message.
InstrInfo* Table_Of(Tcl_Interp* interp, const char* id_text) {
  uint32_t id = 0;
  if (!SimCmd_ParseU32(interp, id_text, &id, "instruction table id")) return nullptr;
  return InstrInfo_GetTable(static_cast<int>(id));
}

}  // namespace

const InstrOptypeName* InstrOptype_Names() { return OpType_Names; }

int InstrOptype_FromName(const char* text) { return text ? Name_To_Value(OpType_Names, text) : -1; }

// ---------------------------------------------------------------------------
// modify itimes|iops|optype|iflags|attributes {mnemonic} {value}: the static table.

int itimes_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  return Set_Throughput(interp, InstrInfo_GetTable(0), argv[1], argv[2]);
}

int iops_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  int32_t value = 0;
  if (!Read_Value(interp, argv[2], "number of internal operations", &value)) return 1;
  if (value < 0) value = 0;
  Set_Iops(InstrInfo_GetTable(0), argv[1], value, interp);
  return 0;
}

int optype_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  const int type = InstrOptype_FromName(argv[2]);
  if (type < 0) return 1;
  return Set_Optype(interp, InstrInfo_GetTable(0), argv[1], type);
}

int iflags_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  if (std::strcmp(argv[2], "FX_IN_LSU") != 0) return 1;
  return Set_Attr(interp, InstrInfo_GetTable(0), argv[1], INSTR_ATTR_FX_IN_LSU);
}

int attributes_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  const uint32_t bits = std::strcmp(argv[2], "fusable") == 0 ? static_cast<uint32_t>(INSTR_ATTR_FUSABLE) : 0u;
  return Set_Attr(interp, InstrInfo_GetTable(0), argv[1], bits);
}

int display_itimes_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  List_Throughput(interp, InstrInfo_GetTable(0), argc, argv, true);
  return 0;
}

int display_PPC_itimes_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  ProcessorState* p = SimCmdSelection_GetCpu(sel);
  if (!p || !p->instruction_table) {
    WARNING(2, "Need to define a CPU");
    return 1;
  }
  List_Throughput(interp, p->instruction_table, argc, argv, false);
  return 0;
}

// ---------------------------------------------------------------------------
// modify instruction ... {table_id} {mnemonic} {value}: the table of an id.

int instruction_attributes_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  InstrInfo* table = Table_Of(interp, argv[1]);
  if (!table) return 1;
  const uint32_t bits = std::strcmp(argv[3], "fusable") == 0 ? static_cast<uint32_t>(INSTR_ATTR_FUSABLE) : 0u;
  return Set_Attr(interp, table, argv[2], bits);
}

int instruction_iflags_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  InstrInfo* table = Table_Of(interp, argv[1]);
  if (!table) return 1;
  if (std::strcmp(argv[3], "FX_IN_LSU") != 0) {
    SimCmd_AppendResult(interp, "Unsupported flag %s for %s", argv[3], argv[2]);
    return 1;
  }
  return Set_Attr(interp, table, argv[2], INSTR_ATTR_FX_IN_LSU);
}

int instruction_optype_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  InstrInfo* table = Table_Of(interp, argv[1]);
  if (!table) return 1;
  const int type = InstrOptype_FromName(argv[3]);
  if (type < 0) {
    SimCmd_AppendResult(interp, "Can't set optype for %s to unknown type (%s)", argv[2], argv[3]);
    return 1;
  }
  return Set_Optype(interp, table, argv[2], type);
}

int instruction_iops_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  InstrInfo* table = Table_Of(interp, argv[1]);
  if (!table) return 1;
  int32_t value = 0;
  if (!Read_Value(interp, argv[3], "number of internal operations", &value)) return 1;
  if (value < 0) {
    SimCmd_AppendResult(interp, "Can't set iops for %s to negative (%d)", argv[2], value);
    return 1;
  }
  Set_Iops(table, argv[2], value, interp);
  return 0;
}

int instruction_itimes_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  InstrInfo* table = Table_Of(interp, argv[1]);
  if (!table) return 1;
  return Set_Throughput(interp, table, argv[2], argv[3]);
}
