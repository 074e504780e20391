// Handlers of the instruction table (modify instruction ...): edits of the
// instruction-information tables by processor table id. The tables belong
// to instruction decoding, which is not part of this build yet: the
// handlers read the table id and then report that the tables are missing.
#include <strings.h>

#include <cstring>

#include "common/tcl/instruction_cmds.h"
#include "common/tcl/sim_cmd_catalog.h"
#include "common/tcl/sim_cmd_table.h"

namespace {

// Operation-type names, searched in this order; the given text needs only be
// a prefix of a name (so ST gives STORE).
const InstrOptypeName kOptypeNames[] = {
    {0, "FX"},        {1, "MULT"},     {2, "DIV"},      {3, "LOAD"},     {4, "STORE"},
    {5, "FP"},        {6, "FMUL"},     {7, "FMADD"},    {8, "FDIV"},     {9, "FSQRT"},
    {10, "BR"},       {11, "CR"},      {12, "STORE_SP"}, {13, "INT_SPR"}, {14, "BR_SPR"},
    {15, "VMS"},      {16, "VMC"},     {17, "VMF"},     {18, "VPM"},     {19, "VSP"},
    {0, "INT_ALU"},   {1, "INT_MULT"}, {2, "INT_DIV"},  {3, "LD"},       {4, "ST"},
    {6, "FPMUL"},     {7, "FPMADD"},   {8, "FPDIV"},    {9, "FPSQRT"},   {10, "BRANCH"},
    {12, "ST_SP"},    {13, "INT_SRU"}, {18, "VMPERM"},  {19, "VMFSP"},   {20, "SDI"},
    {21, "SDF"},      {22, "SDV"},     {23, "LDF"},     {24, "LDV"},     {0, nullptr},
};

int tables_missing(Tcl_Interp* interp, const char* path, const char* id_text) {
  uint32_t id = 0;
  if (!SimCmd_ParseU32(interp, id_text, &id, "instruction table id")) return 1;
  SimCmd_AppendResult(interp, "%s: instruction tables are not available yet", path);
  return 1;
}

}  // namespace

const InstrOptypeName* InstrOptype_Names() { return kOptypeNames; }

int InstrOptype_FromName(const char* text) {
  if (!text) return -1;
  size_t n = strlen(text);
  for (const InstrOptypeName* row = kOptypeNames; row->name; ++row)
    if (strncasecmp(row->name, text, n) == 0) return static_cast<int>(row->value);
  return -1;
}

int instruction_attributes_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  return tables_missing(interp, argv[0], argv[1]);
}

int instruction_iflags_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  return tables_missing(interp, argv[0], argv[1]);
}

int instruction_optype_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  return tables_missing(interp, argv[0], argv[1]);
}

int instruction_iops_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  return tables_missing(interp, argv[0], argv[1]);
}

int instruction_itimes_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  return tables_missing(interp, argv[0], argv[1]);
}
