// The Tk process of tavrille_live.
#pragma once

#include "display.h"

namespace tavrille {

// Runs Tk with the user's start-up script over the attached display block;
// ends the process through Tcl's exit.
int Run_Child(Display* display, const char* script, const char* program);

}  // namespace tavrille
