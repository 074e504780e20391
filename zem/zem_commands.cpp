// The units' actions behind the chip's command words; each unit sets its own
// when it is built.
#include "zem/zem_commands.h"

ZemUnitCommandOps ZEM_UnitCommandOps = {nullptr, nullptr, nullptr};
