// The delays of timed device accesses, charged to the job that made them.
#include "common/mmdevice/maps/device_delay.h"

#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/utils_hooks.h"

// Turns an access into a machine and charges its latency, given in base-clock cycles, as ticks to
// the running job.
GenericMachine* Device_AccessMachine(const MemMapAccess* access) {
  if (access && access->client && access->client->mcm && access->client->mcm->machine)
    return access->client->mcm->machine;
  return Utils_Hooks.machine.current();
}

void Device_DelayBaseCycles(GenericMachine* machine, uint64_t cycles) {
  if (machine == nullptr || tsim_current_job() == nullptr) return;
  // A missing domain or a zero scale counts as 1; with a scale of 4, 142 cycles become 568 ticks.
  uint64_t scale = machine->base_domain && machine->base_domain->scale ? machine->base_domain->scale : 1;
  current_delay_ticks(cycles * scale);
}

void ROM_TimedDelay(const MemMapAccess* access, uint64_t cycles) {
  Device_DelayBaseCycles(Device_AccessMachine(access), cycles);
}
