/*
 * Turns one boolean word into a switch of the instruction-mix counting kept by the turbo
 * statistics.
 */
#include "common/tcl/trc_cmds.h"

#include "common/processor/config/config_parse.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/turbo/turbo_stats.h"

int Trc_imix(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  int ok = 0;
  const int value = Parse_Bool(argv[1], &ok);
  // Checked before value is used, so a bad word leaves the counting as it was.
  if (!ok) {
    SimCmd_AppendResult(interp, "Usage: %s [on|off]", argv[0]);
    return 1;
  }
  if (value)
    imix_on();
  else
    imix_off();
  return 0;
}
