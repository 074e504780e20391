// Statistics accounting centres: start-up and release.
#include "common/common/runtime/stat_accounting.h"

#include <cstdint>

#include "common/common/runtime/common_hooks.h"
#include "common/common/runtime/stats_control.h"
#include "common/common/runtime/trackpid.h"
#include "common/common/runtime/zorva_stats.h"

void ST_InitRoot() {
  Common_Hooks.processor.register_stats_events();
  if (!ST_Root) ST_Root = ST_AC_Create("root", nullptr);
  // Counting costs time on every instruction; it starts when asked for.
  Stats_Enabled = 0;
}

void ST_Quit() {
  ST_FreeEvents();
  ST_AC_s* root = ST_Root;
  ST_Root = nullptr;
  ST_AC_Delete(root);
}
