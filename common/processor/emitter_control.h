// Emitter control state (record kinds enabled, time domain, filters).
#pragma once

// Resets the emitter and every enable to its start state.
void Emitter_State_Init();
