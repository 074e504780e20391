// The translator's start-up and the hooks it fills. TEMPORARY: the page
// translation is not built yet, so nothing runs as host code.
#include "common/turbo/turbo.h"

#include "common/processor/processor_hooks.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/memtrc.h"
#include "common/turbo/turbo_stats.h"

void turbo_init() {
  crack_table_init();
  crack_table_init_once();
  turbo_stats_reset();
}

void turbo_thread_quit(ThreadState*) {}

void Turbo_FillHooks() {
  Processor_Hooks.turbo.report = turbo_report;
  Processor_Hooks.turbo.thread_quit = turbo_thread_quit;
  Processor_Hooks.turbo.crack_lookup = crack_lookup;
  Processor_Hooks.turbo.imix_is_on = imix_is_on;
  Memtrc_FillHooks();
}
