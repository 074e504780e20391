// The deprecated tag pair: both words check their numbers and answer
// without storing anything.
#include "common/tcl/commands/tag_cmds.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "common/tcl/core/sim_cmd_table.h"

namespace {

// The whole word as an unsigned number in C notation.
bool whole_number(const char* word, uint64_t* value) {
  *value = 0;
  if (!word || !*word) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(word, &end, 0);
  return *end == '\0' && errno != ERANGE;
}

}  // namespace

int TagSetCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t address = 0, value = 0;
  if (!whole_number(argv[1], &address)) {
    SimCmd_AppendResult(interp, "Error reading address got 0x%016llX from %s\n    usage: tag set [address] [value]",
                        static_cast<unsigned long long>(address), argv[1]);
    return 1;
  }
  if (!whole_number(argv[2], &value)) {
    SimCmd_AppendResult(interp, "Error reading value got %d from %s\n  usage: tag set [address] [value]",
                        static_cast<int32_t>(value), argv[2]);
    return 1;
  }
  SimCmd_AppendResult(interp, "%d", static_cast<int32_t>(value));
  return 0;
}

int TagDisplayCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t address = 0;
  if (!whole_number(argv[1], &address)) {
    SimCmd_AppendResult(interp, "Error reading address got 0x%016llX from %s\n    usage: tag display [address]",
                        static_cast<unsigned long long>(address), argv[1]);
    return 1;
  }
  SimCmd_AppendResult(interp, "0");
  return 0;
}
