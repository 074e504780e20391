// The time snapshot of the call-through (code 30): five doublewords for the
// guest, each stored through a record of its own from the pool, translated
// with interrupts as an ordinary store would be.
#include <cstdint>
#include <ctime>

#include "common/ppc-shared/callthrough_services.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/translation/translate.h"

namespace {

uint64_t g_last_count = 0;
uint64_t g_last_seconds = 0;

// One doubleword at ea; false when the store was not made. An interrupt its
// translation scheduled is handed to the calling instruction.
bool StoreDoubleword(IOPDesc* caller, uint64_t ea, uint64_t value) {
  ThreadState* thread = caller->thread;
  IOPDesc* store = IOPDesc_Alloc(thread);
  store->data.ea = ea;
  store->data.origin_ea = ea;
  store->data.length = 8;
  store->data.align_unit = 8;
  store->data.kind = MEM_ACCESS_STORE;
  store->data.resv_class = 0;
  const int status = ADDRESS_TRANSLATE_DATA(store, 1);
  bool done = false;
  if (!store->pending_exceptions && status != XLATE_FAULT) done = EA_Write_Memory_Reg(store, value, 1, status) == 0;
  if (store->pending_exceptions) {
    if (!caller->pending_exceptions) {
      caller->pending_exceptions = store->pending_exceptions;
      store->pending_exceptions = nullptr;
    } else {
      FlushException(store);
    }
    done = false;
  }
  IOPDesc_Free(store);
  return done;
}

}  // namespace

void SimTimeSnapshot(IOPDesc* record) {
  ThreadState* thread = record->thread;
  const uint64_t ea = GET_GPR(record, 4);
  const uint64_t count = thread->instruction_count;
  const uint64_t seconds = static_cast<uint64_t>(std::time(nullptr));
  const uint64_t cycles = thread->processor ? TimeDomain_CurrentCycles(thread->processor->domain) : 0;
  const uint64_t values[5] = {count, count - g_last_count, seconds - g_last_seconds, seconds, cycles};
  g_last_count = count;
  g_last_seconds = seconds;
  for (int i = 0; i < 5; ++i)
    if (!StoreDoubleword(record, ea + 8 * static_cast<uint64_t>(i), values[i])) return;
  SET_GPR(record, 3, 0);
}
