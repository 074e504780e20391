// The grant path of clocked objects (gates, storages, facilities), shared by
// their sources: the first waiter's grant proxy is scheduled at the next
// grant time and, when it fires, the check takes the unit for that waiter.
#pragma once

#include "common/tsim/src/tsim.h"

// Takes a unit of the object for its first waiter; 0 when none is free.
typedef int (*tsim_grant_check)(void* object);

void tsim_grant_schedule(jobq* queue, tsim_grant_check check, void* object, uint64_t time);
