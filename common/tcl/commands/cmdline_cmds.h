// The display commands of the command-line parameter lists.
#pragma once

#include <tcl.h>

struct SimCmdSelection;

// display command_line_config_options: the list made from the -D parameters.
int display_command_line_config_options_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc,
                                            const char* argv[]);
// display command_line_user_options: the list made from the -U parameters.
int display_command_line_user_options_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc,
                                          const char* argv[]);
