// TEMPORARY stand-ins of the translator (see the header).
#include "common/turbo/turbo.h"

void turbo_init() {}

int32_t turbo_run(ThreadState* /*thread*/, int32_t /*n*/) { return 0; }

void turbo_report(ThreadState* /*thread*/) {}

void turbo_thread_quit(ThreadState* /*thread*/) {}

const char* jit_exit_reason_name(uint32_t /*code*/) { return ""; }

void xframe_drop_flagged(MCM* /*mcm*/) {}

uint32_t crack_lookup(uint32_t /*word*/) { return 0; }

int imix_is_on() { return 0; }

int prof_is_on() { return 0; }

Prof_Entry* prof_record(uint32_t /*word*/, uint32_t /*slot*/, uint64_t /*real_page*/) {
  // Profiling is never on, so no caller reaches this; one scratch entry
  // keeps the "never none" promise.
  static Prof_Entry scratch;
  return &scratch;
}

int memtrc_is_active() { return 0; }

void memtrc_switch_thread(ThreadState* /*thread*/) {}

void memtrc_trace_mem(uint64_t /*data_address*/) {}

void memtrc_trace_ins(uint32_t /*word*/, uint64_t /*address*/) {}
