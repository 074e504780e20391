// The graphical interface's library, loaded into the process the first time
// the interface is asked for: a run without a window maps neither Tk nor
// the X11 libraries under it. BLT comes later through Tcl's package index.
#include "common/zorva/gui_library.h"

#include <dlfcn.h>

#ifdef PELL_HAVE_TK
#include <tk.h>

#include <type_traits>

// The record's calls have the header's types.
static_assert(std::is_same_v<decltype(&Tk_MainEx), decltype(GuiLibrary::main_ex)>);
static_assert(std::is_same_v<decltype(&Tk_Init), decltype(GuiLibrary::init)>);
static_assert(std::is_same_v<decltype(&Tk_SafeInit), decltype(GuiLibrary::safe_init)>);
#endif

namespace {

#ifdef PELL_HAVE_TK
GuiLibrary g_library;
bool g_loaded = false;

// Tk as the program's own loader found it when Tk was linked: by its name
// through the library path and the loader's cache (by its path where the
// build found it elsewhere). Global, so that BLT's library, loaded later
// by Tcl's package index, binds to this same Tk.
void* Open_Tk(const char** why) {
  void* handle = dlopen(PELL_TK_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  if (!handle) {
    const char* text = dlerror();
    *why = text ? text : "the Tk library could not be loaded";
  }
  return handle;
}

template <typename Fn>
bool Bind(void* handle, const char* name, Fn*& slot, const char** why) {
  slot = reinterpret_cast<Fn*>(dlsym(handle, name));
  if (slot) return true;
  const char* text = dlerror();
  *why = text ? text : "a call of the Tk library is missing";
  return false;
}
#endif

}  // namespace

const GuiLibrary* Gui_Library(const char** why) {
  const char* reason = nullptr;
#ifdef PELL_HAVE_TK
  if (g_loaded) return &g_library;
  if (void* handle = Open_Tk(&reason)) {
    GuiLibrary found{};
    if (Bind(handle, "Tk_MainEx", found.main_ex, &reason) && Bind(handle, "Tk_Init", found.init, &reason) &&
        Bind(handle, "Tk_SafeInit", found.safe_init, &reason)) {
      g_library = found;
      g_loaded = true;
      return &g_library;
    }
  }
#else
  reason = "this pellharne was built without Tk";
#endif
  if (why) *why = reason;
  return nullptr;
}
