// The fast threaded interpreter.
#pragma once

// Resets the interpreter's dispatch and mask tables.
void fastinterp_init();
