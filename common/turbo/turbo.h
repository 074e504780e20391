// The translator of guest pages into host code.
#pragma once

// Initialises the translator (crack table, trampoline, statistics).
void turbo_init();
