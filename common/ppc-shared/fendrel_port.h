// The console port multiplexer.
#pragma once

// Sets the multiplexer's listening port to its default, 2101.
void Fendrel_InitPort();
