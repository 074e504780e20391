// The rtascall instruction. RTAS itself is not built yet: until it is, the
// instruction is treated as one the processor does not implement and takes
// the illegal-instruction program interrupt.
#include "common/processor/interrupts.h"
#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"
#include "common/processor/semantics.h"

int semantic_rtascall(IOPDesc* record) {
  interrupt_IllegalInstruction(record->thread, record);
  return 0;
}
