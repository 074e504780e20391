// Process-wide settings of the command line and the simulator's global Tcl record.
#pragma once

#include <cstdint>
#include <cstdio>

#include <tcl.h>

extern char* CL_Option_command_line;
extern char* CL_Option_initial_file;
extern int CL_Option_enable_gui;
extern char* CL_Option_machine_config;
extern int CL_Option_regression;
extern int CL_Option_quiet;
extern int CL_Option_quiet_config;
extern int CL_Option_very_quiet;
extern int CL_Option_expect;
extern int CL_Option_system_size;
extern int CL_Option_console_window;
extern int CL_Option_xterms;
extern int CL_Option_time_limit;
extern int CL_Option_warning_level;
extern volatile int zorva_go;
// Passes of the -S spin loop, so an attached debugger can see it is alive.
extern volatile uint64_t zorva_spin_count;
extern char* CL_Option_config_params;
extern char* CL_Option_user_params;
extern FILE* Sim_OutputStream;

// Bits of console_format: the parts of the message prefix.
enum : uint32_t {
  CONSOLE_FORMAT_CYCLES = 1,
  CONSOLE_FORMAT_INSTRUCTIONS = 2,
  CONSOLE_FORMAT_WALLTIME = 4,
  CONSOLE_FORMAT_MCM_NAME = 8,
  CONSOLE_FORMAT_DELTA = 16,
};

struct SimGlobals {
  Tcl_Interp* interp;
  void* trigger_context;
  uint32_t console_format;
  int32_t server_port;
};
extern SimGlobals Sim_Globals;
