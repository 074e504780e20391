// What the exception, interrupt, timer and SMT code calls in modules whose
// own headers do not exist yet: the decoder's instruction records, the
// event-stream writer, the cycle-level core and the chip's interrupt
// controller. When their headers come, this one gives way to them; the
// names and arguments are theirs where their Parts give them.
#pragma once

#include <cstdint>

#include "common/processor/decoder_slots.h"  // InstrInfo_Form, InstrInfo_Class_Bits
#include "common/processor/ppc_loop.h"       // Thread_sync_time
#include "common/processor/ppc_stat.h"       // PPCStats_Count_Slot

struct ThreadState;
struct ProcessorState;
struct IOPDesc;
struct InstrInfo;
struct MCM;

// ---- Decoder: instruction records.
// Clears a record and binds it to the thread as a no-operation instruction.
void IOPDesc_Init(IOPDesc* record, ThreadState* thread);

// ---- Event stream.
struct emit_data;  // one 288-byte record of the ring
// 1 when the stream is on and records of the tag are selected.
int Emitter_Tag_Enabled(int tag);
// The record at the ring's write position (waiting while the ring is full);
// none when the writer gave up.
emit_data* emitter_next_record();
void emitter_fill_header(emit_data* record, int tag, ThreadState* thread);
void emitter_fill_header_mcm(emit_data* record, int tag, MCM* mcm);
// A full memory barrier, then the ring's write position advances.
void Emitter_Publish(emit_data* record);

// ---- Cycle-level core.
// The thread's functional run state changed.
void Thread_changing_state(ThreadState* thread);
// In cycle mode, drops the disabled thread's instructions after the record.
void CycleCore_thread_disable_flush(ThreadState* thread, IOPDesc* record);
void CycleThread_set_priority(ThreadState* thread, int priority);

// ---- The chip's internal interrupt controller.
struct IIC_Controller;
// The controller of the thread's chip; none without a chip.
IIC_Controller* IIC_Thread_Controller(ThreadState* thread);
// The thread's pending-interrupt entry: its pending and current priorities;
// 1 when the entry's queue has a top entry (PIQ_TopEntry).
int IIC_Thread_Entry_State(IIC_Controller* controller, ThreadState* thread, int32_t* pending, int32_t* current);
void IIC_DeliverExternalInterrupt(IIC_Controller* controller, IOPDesc* record);
