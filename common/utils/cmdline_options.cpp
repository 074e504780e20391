// The process-wide settings of the command line, at their start values.
#include "common/utils/cmdline_options.h"

char* CL_Option_command_line = nullptr;
char* CL_Option_initial_file = nullptr;
int CL_Option_enable_gui = 0;
char* CL_Option_machine_config = nullptr;
int CL_Option_regression = 0;
int CL_Option_quiet = 0;
int CL_Option_quiet_config = 0;
int CL_Option_very_quiet = 0;
int CL_Option_expect = 0;
int CL_Option_system_size = 1;
int CL_Option_console_window = 1;
int CL_Option_xterms = 1;
int CL_Option_time_limit = -1;
int CL_Option_warning_level = 3;
volatile int zorva_go = 1;
volatile uint64_t zorva_spin_count = 0;
// The parameter lists are empty texts until the command line is saved.
static char empty_config_params[1] = "";
static char empty_user_params[1] = "";
char* CL_Option_config_params = empty_config_params;
char* CL_Option_user_params = empty_user_params;
FILE* Sim_OutputStream = nullptr;
SimGlobals Sim_Globals = {nullptr, nullptr, 3, -1};
