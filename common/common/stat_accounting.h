// Statistics accounting centres.
#pragma once

// Creates the root accounting centre and registers the processor events.
void ST_InitRoot();
