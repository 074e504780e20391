// The cache statistics, cache delay, cache display and probabilistic-cache
// command handlers.
#pragma once

#include "common/tcl/core/sim_cmd_table.h"

#define CACHECMDS_HANDLER(name) int name(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[])

CACHECMDS_HANDLER(cache_stats_ConfigCmd);
CACHECMDS_HANDLER(Cache_DisplayCmd);
CACHECMDS_HANDLER(L1I_Tag_Delay_Cmd);
CACHECMDS_HANDLER(L1I_Data_Delay_Cmd);
CACHECMDS_HANDLER(L1D_Tag_Delay_Cmd);
CACHECMDS_HANDLER(L1D_Data_Delay_Cmd);
CACHECMDS_HANDLER(L2_Tag_Delay_Cmd);
CACHECMDS_HANDLER(L2_Data_Delay_Cmd);
CACHECMDS_HANDLER(L3_Tag_Delay_Cmd);
CACHECMDS_HANDLER(L3_Data_Delay_Cmd);
CACHECMDS_HANDLER(setl1latencytimeConfigCmd);
CACHECMDS_HANDLER(setl2latencytimeConfigCmd);
CACHECMDS_HANDLER(setl3latencytimeConfigCmd);
CACHECMDS_HANDLER(setmemreadlatencytimeConfigCmd);
CACHECMDS_HANDLER(setmemwritelatencytimeConfigCmd);
CACHECMDS_HANDLER(setl1missrateConfigCmd);
CACHECMDS_HANDLER(setl2missrateConfigCmd);
CACHECMDS_HANDLER(setl3missrateConfigCmd);

#undef CACHECMDS_HANDLER
