// The SPU simulator's place in start-up.
#pragma once

// Fills the chip's hooks to the SPU simulator. Start-up calls it once.
void APU_FillHooks();
