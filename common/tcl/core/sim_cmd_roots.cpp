#include "common/tcl/core/sim_cmd_roots.h"

SimCmdTable* SimCmd_DisplayTable = nullptr;
SimCmdTable* SimCmd_ConsoleCreateTable = nullptr;
SimCmdTable* SimCmd_SimstopTable = nullptr;
SimCmdTable* SimCmd_TrcTable = nullptr;
SimCmdTable* SimCmd_ThreadTable = nullptr;
SimCmdTable* SimCmd_TriggerTable = nullptr;
SimCmdTable* SimCmd_ObjectTable = nullptr;
SimCmdTable* SimCmd_SimtopTable = nullptr;
SimCmdTable* SimCmd_AliasTable = nullptr;
SimCmdTable* SimCmd_SimTable = nullptr;
SimCmdTable* SimCmd_EreaderTable = nullptr;
SimCmdTable* SimCmd_DefineTable = nullptr;
SimCmdTable* SimCmd_ModifyTable = nullptr;
SimCmdTable* SimCmd_VersionTable = nullptr;
SimCmdTable* SimCmd_SimdebugTable = nullptr;
SimCmdTable* SimCmd_SimemitTable = nullptr;
SimCmdTable* SimCmd_McmTable = nullptr;
SimCmdTable* SimCmd_PpcTable = nullptr;
SimCmdTable* SimCmd_TvuTable = nullptr;
SimCmdTable* SimCmd_ConfigObjectTable = nullptr;
