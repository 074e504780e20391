// The Tk process of tavrille_live: Tk with BLT runs the user's script,
// which draws its strip charts from five commands that read the display
// block. The commands only build result text from the block; nothing of
// the stream is evaluated.
#include "tk_child.h"

#include <sys/shm.h>
#include <tk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavrille {

namespace {

volatile Display* g_display = nullptr;
const char* g_script = nullptr;

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// Tcl's exit ends here: detach, say so, and end without running the exit
// sequence again.
void Child_Done() {
  Say("Graph Tool Done... Detaching from SHM");
  if (g_display && shmdt(const_cast<Display*>(g_display)) != 0) std::perror("child_done: shmdt");
  g_display = nullptr;
  std::fflush(nullptr);
  _exit(0);
}

void Append(Tcl_Interp* interp, const std::string& text) { Tcl_AppendResult(interp, text.c_str(), nullptr); }

// "CYCLE " and each column's name with a blank before it; built once.
const std::string& Main_Names() {
  static const std::string names = [] {
    std::string s = "CYCLE ";
    for (const Column& c : kMainColumns) s += std::string(" ") + c.name;
    return s;
  }();
  return names;
}

const std::string& Spu_Names() {
  static const std::string names = [] {
    std::string s = "CYCLE ";
    for (int spu = 0; spu < kSpus; ++spu)
      for (const Column& c : kSpuColumnTable) s += " SPU" + std::to_string(spu) + "_" + c.name;
    return s;
  }();
  return names;
}

// The x axis: the end of each complete sample, counted from the start.
std::string X_Axis() {
  const int n = Complete_Samples(g_display);
  const long long size = g_display->cycles_per_sample;
  std::string s = "{";
  char number[32];
  for (int k = 1; k <= n; ++k) {
    std::snprintf(number, sizeof number, "%lld ", static_cast<long long>(k) * size);
    s += number;
  }
  return s + "} ";
}

template <typename Value>
std::string Values(Value value) {
  const int n = Complete_Samples(g_display);
  std::string s = "{";
  char number[64];
  for (int r = 0; r < n; ++r) {
    std::snprintf(number, sizeof number, "%f ", value(r));
    s += number;
  }
  return s + "} ";
}

int Cycles_Cmd(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  char number[32];
  std::snprintf(number, sizeof number, "%lld ", static_cast<long long>(g_display->last_cycle));
  Append(interp, number);
  return TCL_OK;
}

int Column_Names_Cmd(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  Append(interp, Main_Names());
  return TCL_OK;
}

int Spu_Column_Names_Cmd(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  Append(interp, Spu_Names());
  return TCL_OK;
}

int Strip_Data_Cmd(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  std::string s = X_Axis();
  for (int c = 0; c < kColumns; ++c) s += Values([c](int r) { return g_display->main[r][c]; });
  Append(interp, s);
  return TCL_OK;
}

int Spu_Strip_Data_Cmd(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  std::string s = X_Axis();
  for (int spu = 0; spu < kSpus; ++spu)
    for (int c = 0; c < kSpuColumns; ++c) s += Values([spu, c](int r) { return g_display->spu[spu][r][c]; });
  Append(interp, s);
  return TCL_OK;
}

int App_Init(Tcl_Interp* interp) {
  Say("Entering Tk_AppInit");
  if (Tcl_Init(interp) == TCL_ERROR || Tk_Init(interp) == TCL_ERROR) {
    Say("Tcl_Init failed");
    return TCL_ERROR;
  }
  Tcl_StaticPackage(interp, "Tk", Tk_Init, Tk_SafeInit);
  // BLT through its package, which loads its shared library and runs its
  // initialisation.
  if (!Tcl_PkgRequire(interp, "BLT", "2.5", 0)) {
    Say("Blt_Init failed");
    return TCL_ERROR;
  }
  static const struct {
    const char* name;
    Tcl_ObjCmdProc* proc;
  } kCommands[] = {{"cycles", Cycles_Cmd},
                   {"columnnames", Column_Names_Cmd},
                   {"spu_columnnames", Spu_Column_Names_Cmd},
                   {"stripdata", Strip_Data_Cmd},
                   {"spu_stripdata", Spu_Strip_Data_Cmd}};
  for (const auto& c : kCommands) {
    std::printf("Creating command %s\n", c.name);
    std::fflush(stdout);
    Tcl_CreateObjCommand(interp, c.name, c.proc, nullptr, nullptr);
  }
  Say("Setting myprof.tcl");
  Tcl_SetVar(interp, "tcl_rcFileName", g_script, TCL_GLOBAL_ONLY);
  Say("Exitting Tk_AppInit");
  return TCL_OK;
}

}  // namespace

int Run_Child(Display* display, const char* script, const char* program) {
  g_display = display;
  g_script = script;
  Say("Child setting exit handler to clean up shared memory");
  std::atexit(Child_Done);
  Say("Calling Tk_Main");
  char name[] = "child";
  char* argv[] = {name, nullptr};
  Tcl_FindExecutable(program);
  Tk_Main(1, argv, App_Init);
  Say("after Tk_Main");
  return 0;
}

}  // namespace tavrille
