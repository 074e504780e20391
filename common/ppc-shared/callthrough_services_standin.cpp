// TEMPORARY least stand-ins of the call-through services not built yet
// (callthrough_services.h): guest synchronisation. A service
// that is not built answers the guest with GPR3 = -1 after a level-2
// warning.
#include "common/ppc-shared/callthrough_services.h"

#include <cstdint>

#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"
#include "common/utils/sim_error.h"

namespace {

void NotAvailable(IOPDesc* record, const char* service) {
  WARNING(2, "call-through service %s is not available in this build", service);
  if (record) SET_GPR(record, 3, ~uint64_t{0});
}

}  // namespace

void SimSync_Call(IOPDesc* r, int) { NotAvailable(r, "synchronisation"); }
void SimSync_ClearTimers() {}
