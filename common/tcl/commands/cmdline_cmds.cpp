// The display commands of the command-line parameter lists.
#include "common/tcl/commands/cmdline_cmds.h"

#include "common/utils/cmdline_options.h"

namespace {

// The whole list, however long (the formatted append is bounded).
int answer_list(Tcl_Interp* interp, const char* list) {
  Tcl_AppendResult(interp, list ? list : "", static_cast<char*>(nullptr));
  return TCL_OK;
}

}  // namespace

int display_command_line_config_options_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  return answer_list(interp, CL_Option_config_params);
}

int display_command_line_user_options_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  return answer_list(interp, CL_Option_user_params);
}
