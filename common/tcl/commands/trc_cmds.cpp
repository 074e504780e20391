// The `trc` words (common/tcl/commands/trc_cmds.h).
#include "common/tcl/commands/trc_cmds.h"

#include <tcl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/tcl/core/sim_cmd_table.h"
#include "common/turbo/memtrc.h"
#include "common/turbo/prof.h"
#include "common/turbo/turbo.h"
#include "common/turbo/turbo_stats.h"

namespace {

// A whole word as a signed 32-bit number in C notation.
bool read_int32(const char* text, int32_t* value) {
  char* end = nullptr;
  // strtoll sets errno only on failure, so a stale ERANGE from an earlier call would reject a good
  // number.
  errno = 0;
  // Base 0 takes the radix from the prefix: "0x10" gives 16 and "010" gives 8. The wider result
  // lets 2147483648 be seen as out of range instead of wrapping.
  const long long v = std::strtoll(text, &end, 0);
  // The first test catches an empty word, the second trailing text such as "12x"; on failure
  // *value stays untouched.
  if (end == text || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// A Tcl boolean word; a word that is none gives the usage line.
bool read_switch(Tcl_Interp* interp, const char* path, const char* word, int* value) {
  if (Tcl_GetBoolean(interp, word, value) == TCL_OK) return true;
  // Tcl_GetBoolean leaves its own message in the interpreter; dropping it makes the usage line the
  // whole result.
  Tcl_ResetResult(interp);
  SimCmd_AppendResult(interp, "Usage: ... %s [on|off]", path);
  return false;
}

const char* const kRestartFailed = "the trace channel could not be built as asked";

}  // namespace

int Trc_load(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s library <args>", argv[0]);
    return 1;
  }
  // The library name stays as element 0 of the passed arguments: with argc 4 and "lib a b" after
  // the command word, the call gets 3 and {lib, a, b}.
  const int32_t id = memtrc_load(argv[1], argc - 1, argv + 1);
  if (id < 0) return 1;
  // The id becomes the Tcl result, so a script can keep it for Trc_unload.
  SimCmd_AppendResult(interp, "%d", id);
  return 0;
}

int Trc_unload(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  int32_t id = 0;
  if (!read_int32(argv[1], &id)) {
    SimCmd_AppendResult(interp, "need a consumer id (%s)", argv[1]);
    return 1;
  }
  memtrc_unload(id);
  return 0;
}

int Trc_on(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  if (memtrc_on() != 0) {
    SimCmd_AppendResult(interp, "%s", kRestartFailed);
    return 1;
  }
  return 0;
}

int Trc_off(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  memtrc_off();
  return 0;
}

int Trc_threads(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  // Zero passes the check below.
  int32_t n = 0;
  // The line needs one stage and one list at least: a count below 0 is no
  // count of threads.
  if (!read_int32(argv[1], &n) || n < 0 || n == INT32_MAX) {
    SimCmd_AppendResult(interp, "need number of thrads (%s)", argv[1]);
    return 1;
  }
  if (memtrc_threads(n) != 0) {
    SimCmd_AppendResult(interp, "%s", kRestartFailed);
    return 1;
  }
  return 0;
}

int Trc_prof(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  int on = 0;
  if (!read_switch(interp, argv[0], argv[1], &on)) return 1;
  // No earlier state is checked, so a repeated "off" calls prof_dump again.
  if (on)
    prof_enable();
  else
    prof_dump();
  return 0;
}

int Trc_imix(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  int on = 0;
  if (!read_switch(interp, argv[0], argv[1], &on)) return 1;
  if (on)
    imix_on();
  else
    imix_off();
  return 0;
}
