// TEMPORARY stand-ins for what the exception, interrupt, timer and SMT code
// calls in modules that are not in the tree yet (see except_neighbours.h).
// Each is an ordinary definition, so its owner's real definition clashes with
// it at link time until the stand-in is removed; the lead removes this file at
// integration.
#include <cstring>

#include "common/processor/except_neighbours.h"
#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"

// ---- Event stream: never on.
int Emitter_Tag_Enabled(int) { return 0; }
emit_data* emitter_next_record() { return nullptr; }
void emitter_fill_header(emit_data*, int, ThreadState*) {}
void emitter_fill_header_mcm(emit_data*, int, MCM*) {}
void Emitter_Publish(emit_data*) {}

// ---- Cycle-level core: no thread has cycle-level state.
void Thread_changing_state(ThreadState*) {}
void CycleCore_thread_disable_flush(ThreadState*, IOPDesc*) {}
void CycleThread_set_priority(ThreadState*, int) {}

// ---- The chip's interrupt controller: no chip, no chip interrupts.
IIC_Controller* IIC_Thread_Controller(ThreadState*) { return nullptr; }
int IIC_Thread_Entry_State(IIC_Controller*, ThreadState*, int32_t* pending, int32_t* current) {
  *pending = 256;
  *current = 0;
  return 0;
}
void IIC_DeliverExternalInterrupt(IIC_Controller*, IOPDesc*) {}
