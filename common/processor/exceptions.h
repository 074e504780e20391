// Exceptions and interrupt delivery.
#pragma once

// Empties the free list of exception records.
void Exception_Pool_Forget();
// Builds the table of interrupt kinds.
void Interrupt_Table_Init();
