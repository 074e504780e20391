// The triggers of a machine: its address (PC and real-address PC), memory
// and PID triggers, held in the machine's trigger table.
#pragma once

struct GenericMachine;

// Frees the machine's table with every trigger it holds.
void Triggers_Quit(GenericMachine* machine);
// Address triggers of a machine: free every entry and the table.
void PC_Trigger_Clear_All(GenericMachine* machine);
void RealPC_Trigger_Clear_All(GenericMachine* machine);

// Fills the hooks through which the machine framework reaches a machine's
// triggers. Start-up calls it once.
void MachineTriggers_FillHooks();
