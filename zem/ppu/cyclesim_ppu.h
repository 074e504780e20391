// The chip's core hooks: the in-order issue of the PPU's vector issue queue
// (`PPU_viq_pop`, the select job of every issue queue whose first half holds
// more than one slot), handed to the cycle-level core below through
// `Core_Select_Hooks`. The queue and its elements belong to the core; the
// job reaches them only through the hook table the core fills
// (`PPU_Core_Hooks`), so the queue is an opaque pointer here.
#pragma once

#include <cstdint>

#include "cyclesim/core/issue/core_select_hooks.h"

// The set of operation types that cannot pair with a first issue of mask m.
uint32_t PPU_viq_pair_mask(uint32_t first_mask);

// The job body; its argument is the core's issue queue.
void PPU_viq_pop(void* queue);

// Hands the job to the core (`Core_Select_Hooks.inorder_select`).
void PPU_FillHooks();
