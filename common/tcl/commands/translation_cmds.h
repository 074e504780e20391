// Translation-structure commands: the display and set words of the TLB, its
// management registers and replacement state, the SLB, the ERATs and the
// effective-address maps of the selected processor and thread; and the
// handlers of the TLB and ERAT tables ("display" of the TLBs and ERATs whose
// names match a pattern) and of their trigger tables.
#pragma once

#include <tcl.h>

struct SimCmdTable;

struct SimCmdSelection;

#define TRANSLATION_CMD(name) int name(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[])

// ppc_display
TRANSLATION_CMD(PPC_DisplayTLBCmd);
TRANSLATION_CMD(PPC_DisplayTLBEntryCmd);
TRANSLATION_CMD(PPC_DisplayTLBRCmd);
TRANSLATION_CMD(PPC_DisplayTLBVCmd);
TRANSLATION_CMD(PPC_DisplayTLBInfoCmd);
TRANSLATION_CMD(PPC_DisplayTLBRegsCmd);
TRANSLATION_CMD(PPC_DisplayTLBRMTCmd);
TRANSLATION_CMD(PPC_DisplaySLBCmd);
TRANSLATION_CMD(PPC_DisplaySLBECmd);
TRANSLATION_CMD(PPC_DisplaySLBVCmd);
TRANSLATION_CMD(PPC_DisplaySLBEntryCmd);
TRANSLATION_CMD(PPC_ExplainSLBEntryCmd);
TRANSLATION_CMD(PPC_DisplayDERATECmd);
TRANSLATION_CMD(PPC_DisplayIERATECmd);
TRANSLATION_CMD(PPC_DisplayDERATCCmd);
TRANSLATION_CMD(PPC_DisplayIERATCCmd);

// ppc_set
TRANSLATION_CMD(PPC_SetTLBEntryCmd);
TRANSLATION_CMD(PPC_SetTLBRCmd);
TRANSLATION_CMD(PPC_SetTLBVCmd);
TRANSLATION_CMD(PPC_SetTLBInfoCmd);
TRANSLATION_CMD(PPC_SetTLBRegsCmd);
TRANSLATION_CMD(PPC_SetTLBRMTCmd);
TRANSLATION_CMD(PPC_SetSLBECmd);
TRANSLATION_CMD(PPC_SetSLBVCmd);
TRANSLATION_CMD(PPC_SetSLBEntryCmd);
TRANSLATION_CMD(PPC_SetDERATECmd);
TRANSLATION_CMD(PPC_SetIERATECmd);
TRANSLATION_CMD(PPC_SetDERATCCmd);
TRANSLATION_CMD(PPC_SetIERATCCmd);
TRANSLATION_CMD(EMAT_Set_Cmd);

// Tables "TLB" and "TLB_Trigger" (TLBs of the selected machine).
TRANSLATION_CMD(TLB_DisplayMatchingCmd);
TRANSLATION_CMD(TLB_TriggerListMatchingCmd);
TRANSLATION_CMD(TLB_TriggerSetMatchingCmd);
TRANSLATION_CMD(TLB_TriggerClearMatchingCmd);
TRANSLATION_CMD(TLB_TriggerEnableMatchingCmd);
TRANSLATION_CMD(TLB_TriggerDisableMatchingCmd);

// Tables "ERAT" and "ERAT_Trigger" (ERATs of the selected processor).
TRANSLATION_CMD(ERAT_DisplayMatchingCmd);
TRANSLATION_CMD(ERAT_TriggerListMatchingCmd);
TRANSLATION_CMD(ERAT_TriggerSetMatchingCmd);
TRANSLATION_CMD(ERAT_TriggerClearMatchingCmd);
TRANSLATION_CMD(ERAT_TriggerEnableMatchingCmd);
TRANSLATION_CMD(ERAT_TriggerDisableMatchingCmd);

#undef TRANSLATION_CMD

// TLB and ERAT trigger command tables of the processor's command tree.
SimCmdTable* TLB_Trigger_Table_Build(const char* word);
SimCmdTable* TLB_Table_Build(const char* word);
SimCmdTable* ERAT_Trigger_Table_Build(const char* word);
SimCmdTable* ERAT_Table_Build(const char* word);
