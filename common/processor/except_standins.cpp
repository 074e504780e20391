// TEMPORARY stand-ins for what the exception, interrupt, timer and SMT code
// calls in modules that are not in the tree yet (see except_neighbours.h).
// Each is weak, so its owner's real definition replaces it at link time; the
// lead removes this file at integration.
#include <cstring>

#include "common/processor/except_neighbours.h"
#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"

// ---- Decoder: a no-operation record (ori 0,0,0) without a decoded entry.
__attribute__((weak)) void IOPDesc_Init(IOPDesc* record, ThreadState* thread) {
  std::memset(record, 0, sizeof *record);
  record->thread = thread;
  record->word = 0x60000000;
  record->length = 4;
  record->pc = thread ? thread->PC.value : 0;
  record->fetch.size = 4;
  record->fetch.kind = MEM_ACCESS_FETCH;
  record->fetch.record = record;
  record->data.size = 0xFFFF;
  record->data.size2 = 0xFFFF;
  record->data.record = record;
}

// ---- Event stream: never on.
__attribute__((weak)) int Emitter_Tag_Enabled(int) { return 0; }
__attribute__((weak)) emit_data* emitter_next_record() { return nullptr; }
__attribute__((weak)) void emitter_fill_header(emit_data*, int, ThreadState*) {}
__attribute__((weak)) void emitter_fill_header_mcm(emit_data*, int, MCM*) {}
__attribute__((weak)) void Emitter_Publish(emit_data*) {}

// ---- Cycle-level core: no thread has cycle-level state.
__attribute__((weak)) void Thread_changing_state(ThreadState*) {}
__attribute__((weak)) void CycleCore_thread_disable_flush(ThreadState*, IOPDesc*) {}
__attribute__((weak)) void CycleThread_set_priority(ThreadState*, int) {}

// ---- The chip's interrupt controller: no chip, no chip interrupts.
__attribute__((weak)) IIC_Controller* IIC_Thread_Controller(ThreadState*) { return nullptr; }
__attribute__((weak)) int IIC_Thread_Entry_State(IIC_Controller*, ThreadState*, int32_t* pending, int32_t* current) {
  *pending = 256;
  *current = 0;
  return 0;
}
__attribute__((weak)) void IIC_DeliverExternalInterrupt(IIC_Controller*, IOPDesc*) {}
