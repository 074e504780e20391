// Entry of the simulator program.
#include <tcl.h>

#include "common/zorva/options.h"

static int Bootstrap_AppInit(Tcl_Interp* interp) {
  if (Tcl_Init(interp) == TCL_ERROR) return TCL_ERROR;
  Tcl_SetVar(interp, "tcl_prompt1", "puts -nonewline \"pellharne % \"", TCL_GLOBAL_ONLY);
  return TCL_OK;
}

int main(int argc, char** argv) {
  Sim_OutputStream = stdout;
  Tcl_Main(argc, argv, Bootstrap_AppInit);
  return 0;
}
