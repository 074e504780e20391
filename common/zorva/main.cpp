// Entry of the simulator program: the command line, then the Tcl (or Tk)
// main loop with the simulator's application-initialisation procedure.
#include <getopt.h>

#include <cstdlib>

#include <tcl.h>

#include "common/ppc-shared/options.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "common/zorva/cmdline.h"
#include "common/zorva/gui_library.h"
#include "common/zorva/sim_init.h"

namespace {

const char kRule[] = "==============================================================================\n";

void print_start_banner() {
  MESSAGE("%s", kRule);
  MESSAGE(" Pellharne: a full-system simulator of PowerPC machines.\n");
  MESSAGE(" Licensed material. Use, copying and distribution are subject to the\n");
  MESSAGE(" terms of the licence under which you received this program.\n");
  MESSAGE("%s", kRule);
}

void print_notice() {
  MESSAGE("Simulated results are not guaranteed to match real hardware.\n");
}

}  // namespace

int main(int argc, char** argv) {
  Sim_EarlyInit();
  Sim_OutputStream = stdout;
  print_start_banner();
  Save_Command_Line(argc, argv);
  Parse_Options(argc, argv);

  // -S: wait here until a debugger sets zorva_go.
  while (!zorva_go) zorva_spin_count = zorva_spin_count + 1;

  if (!CL_Option_quiet) print_notice();

  // argv[0] and the arguments getopt left, for the Tcl main loop.
  int count = 1 + argc - optind;
  char** args = static_cast<char**>(
      Tracked_Malloc(sizeof(char*) * (count + 1), sizeof(char*), "char *", __FILE__, __LINE__));
  if (!args) {
    FATAL_ERROR(__FILE__, __LINE__, "main: malloc of args failed");
    std::exit(-1);
  }
  args[0] = argv[0];
  for (int i = optind; i < argc; ++i) args[1 + i - optind] = argv[i];
  args[count] = nullptr;

  Options_GetInitialRunScript();

  if (CL_Option_enable_gui) {
#if defined(PELL_HAVE_TK) && defined(PELL_HAVE_BLT)
    // Tk is loaded here, not linked: a run without a window never maps it.
    const char* why = nullptr;
    const GuiLibrary* tk = Gui_Library(&why);
    if (!tk) {
      FATAL_ERROR(__FILE__, __LINE__, "The graphical interface could not start: %s", why);
      std::exit(1);
    }
    Tcl_FindExecutable(argv[0]);
    tk->main_ex(count, args, Sim_AppInit, Tcl_CreateInterp());
#else
    FATAL_ERROR(__FILE__, __LINE__,
                "-g: this pellharne was built without Tk and BLT; the graphical interface is not available");
    std::exit(1);
#endif
  } else {
    Tcl_Main(count, args, Sim_AppInit);
  }
  Tracked_Free(args, __FILE__, __LINE__);
  return 0;
}
