// The options service: environment values and the initial-script search.
#include "common/ppc-shared/options.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

constexpr const char* kFamily = "CALDRIN";
constexpr const char* kDefaultScript = ".pellharne.tcl";
constexpr const char* kLibScript = "pellharne.tcl";

// The library path found last; the initial-script setting points here.
char lib_path[512];

bool exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

void report_script(const char* path) { MESSAGE("Using initial run script %s\n", path); }

}  // namespace

const char* Options_GetEnvString(const char* name, const char* def) {
  const char* v = std::getenv(name);
  const char* result = (v && *v) ? v : def;
  if (DebugFlag_IsOn(DEBUG_ENV_VARIABLES))
    DEBUG_MESSAGE("ENV_VARIABLES", nullptr, nullptr,
                  "Sourcing (string) env variable '%s' (default:%s), returning '%s'", name,
                  def ? def : "(null)", result ? result : "(null)");
  return result;
}

int Options_FindLibFile(const char* file) {
  const char* dir = Options_GetEnvString("LIB_DIR", nullptr);
  if (!dir) return 0;
  char family[16];
  size_t n = 0;
  for (; kFamily[n] && n + 1 < sizeof family; ++n)
    family[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(kFamily[n])));
  family[n] = '\0';

  // A path cut short by the buffer is never looked up.
  int len = std::snprintf(lib_path, sizeof lib_path, "%s/%s/%s", dir, family, file);
  if (len > 0 && static_cast<size_t>(len) < sizeof lib_path && exists(lib_path)) {
    CL_Option_initial_file = lib_path;
    return 1;
  }
  len = std::snprintf(lib_path, sizeof lib_path, "%s/%s", dir, file);
  if (len > 0 && static_cast<size_t>(len) < sizeof lib_path && exists(lib_path)) {
    CL_Option_initial_file = lib_path;
    return 1;
  }
  return 0;
}

const char* Options_GetInitialRunScript() {
  const char* named = CL_Option_initial_file;
  if (!named) named = Options_GetEnvString("ZORVA_FILE", nullptr);

  if (!named) {
    if (exists(kDefaultScript)) {
      CL_Option_initial_file = const_cast<char*>(kDefaultScript);
    } else if (!Options_FindLibFile(kLibScript)) {
      return nullptr;  // no initial script
    }
    report_script(CL_Option_initial_file);
    return CL_Option_initial_file;
  }

  if (exists(named)) {
    CL_Option_initial_file = const_cast<char*>(named);
  } else if (!Options_FindLibFile(named)) {
    FATAL_ERROR(__FILE__, __LINE__, "Could not find initial run script %s\n", named);
    std::exit(1);
  }
  report_script(CL_Option_initial_file);
  return CL_Option_initial_file;
}
