#include "common/processor/exceptions.h"

// Both filled in when exceptions and interrupt delivery are built.
void Exception_Pool_Forget() {}
void Interrupt_Table_Init() {}
