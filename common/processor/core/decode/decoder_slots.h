// The decoder slots and the instruction-information record: see decoder.h.
#pragma once

#include "common/processor/core/decode/decoder.h"
