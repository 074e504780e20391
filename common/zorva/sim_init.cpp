// Start-up of the simulator.
#include "common/zorva/sim_init.h"

#ifdef PELL_HAVE_BLT
#include <blt.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/ardun/ardun_pic.h"
#include "common/caches/cache_config.h"
#include "common/common/runtime/callback.h"
#include "common/common/runtime/signals.h"
#include "common/common/runtime/sim_stop.h"
#include "common/common/runtime/stat_accounting.h"
#include "common/emac/emac.h"
#include "common/emat/emat_hooks.h"
#include "common/idedevice/ide_pci.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/devices/rtc.h"
#include "common/ppc-shared/bogus_disk.h"
#include "common/ppc-shared/bogus_net.h"
#include "common/ppc-shared/callthrough.h"
#include "common/ppc-shared/fendrel_port.h"
#include "common/ppc-shared/inst_profile.h"
#include "common/ppc-shared/pelmora.h"
#include "common/ppc-shared/tstack.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/psv_defaults.h"
#include "common/processor/core/decode/decoder_slots.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/emitter/emitter_control.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/processor.h"
#include "common/gdb/gdb_agent.h"
#include "common/tcl/commands/command_server.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/tcl/commands/plugin_cmds.h"
#include "common/tcl/commands/sim_commands.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/ious/io_bridge.h"
#include "cyclesim/memory/mu_config.h"
#include "cyclesim/traces/vorbel_commands.h"
#include "common/turbo/fast_interp.h"
#include "common/turbo/memtrc.h"
#include "common/turbo/turbo.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/zorva/gui_library.h"
#include "zem/apu/apusim/apu_hooks.h"
#include "zem/cache/zem_cache.h"
#include "zem/turbo/spu_xframe.h"
#include "zem/mmdevice/southbridge.h"
#include "zem/chip/vorn_chip.h"
#include "zem/ppu/cyclesim_ppu.h"

namespace {

// Storage for the chosen configuration name (CL_Option_machine_config is a
// plain char pointer that may also point into argv).
char default_config_name[sizeof Sim_DefaultConfigName];

// The subsystem initialisers, in their fixed order; each runs once. The
// host's signal handlers follow them (Sim_Subsystems_Init).
void (*const kSubsystems[])() = {
    ST_InitRoot,
    DebugFlags_Init,
    Emitter_State_Init,
    Assoc_Triggers_Init,
    fastinterp_init,
    turbo_init,
    // Through the first decoder-selection slot; the result is not used.
    [] { (void)Decoder_MapTable(0); },
    PSV_Init,
    Exception_Pool_Forget,
    Interrupt_Table_Init,
};

// Tk, then BLT's package initialisation; the reason of a failure is left in
// the interpreter's result.
int Gui_Init(Tcl_Interp* interp) {
#ifdef PELL_HAVE_TK
  const char* why = nullptr;
  const GuiLibrary* tk = Gui_Library(&why);
  if (!tk) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(why, -1));
    return TCL_ERROR;
  }
  if (tk->init(interp) == TCL_ERROR) return TCL_ERROR;
  Tcl_StaticPackage(interp, "Tk", tk->init, tk->safe_init);
#ifdef PELL_HAVE_BLT
  // Through the package mechanism, which loads BLT's shared library and runs
  // its initialisation (this BLT offers no stub table to bind to).
  if (!Tcl_PkgRequire(interp, "BLT", BLT_VERSION, 0)) return TCL_ERROR;
  return TCL_OK;
#endif
#endif
  Tcl_SetResult(interp, const_cast<char*>("this pellharne was built without Tk or BLT"), TCL_STATIC);
  return TCL_ERROR;
}

// Tcl's exit once the start-up script has failed: a status of 0 becomes 1,
// so the run reads as failed wherever the program then ends (the main
// loop's own exit when the input ends, quit, exit 0). Other statuses stay.
void Exit_After_Failed_Script(ClientData data) {
  int status = static_cast<int>(reinterpret_cast<intptr_t>(data));
  if (status == 0) status = 1;
  Tcl_SetExitProc(nullptr);
  Tcl_Exit(status);
}

// The start-up script, sourced where and as the Tcl library would source
// it (before the first prompt, only when no script was handed to the main
// loop and the file can be opened, its error printed to standard error),
// but here, so that an error the script does not catch is known and the
// program's status shows it.
void Source_Initial_Script(Tcl_Interp* interp) {
  if (!CL_Option_initial_file || Tcl_GetStartupScript(nullptr)) return;
  Tcl_DString buffer;
  Tcl_DStringInit(&buffer);
  const char* path = Tcl_TranslateFileName(interp, CL_Option_initial_file, &buffer);
  Tcl_Channel probe = path ? Tcl_OpenFileChannel(nullptr, path, "r", 0) : nullptr;
  if (probe) {
    Tcl_Close(nullptr, probe);
    if (Tcl_EvalFile(interp, path) != TCL_OK) {
      if (Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR)) {
        Tcl_WriteObj(err, Tcl_GetObjResult(interp));
        Tcl_WriteChars(err, "\n", 1);
      }
      Tcl_SetExitProc(Exit_After_Failed_Script);
    }
  }
  Tcl_ResetResult(interp);
  Tcl_DStringFree(&buffer);
}

}  // namespace

void Sim_InstallHooks() {
  tsim_fill_hooks();
  Triggers_FillHooks();
  Runtime_FillHooks();
  Machine_FillHooks();
  Devices_FillHooks();
  Processor_FillHooks();
  Emitter_FillHooks();
  Emat_FillHooks();
  ZEM_FillHooks();
  APU_FillHooks();
  Caches_FillHooks();
  ZemCache_FillHooks();
  CycleCore_FillHooks();
  PPU_FillHooks();
  Bus_FillHooks();
  MemoryUnit_FillHooks();
  IOBridge_FillHooks();
  Vorbel_FillHooks();
  FastInterp_FillHooks();
  Turbo_FillHooks();
  SpuTurbo_FillHooks();
  GuestServices_FillHooks();
  TStack_FillHooks();
  BogusDisk_FillHooks();
  Ide_FillHooks();
  Emac_FillHooks();
  Ardun_FillHooks();
  SouthBridge_FillHooks();
  BogusNet_FillHooks();
  Pelmora_FillHooks();
  InstProfile_FillHooks();
  GDB_FillHooks();
  Commands_FillHooks();
  Server_FillHooks();
  MachineTriggers_FillHooks();
  Plugin_FillHooks();
}

void Sim_EarlyInit() {
  Sim_InstallHooks();
  Sim_Globals.interp = nullptr;
  Sim_Globals.trigger_context = nullptr;
  Sim_Globals.console_format = CONSOLE_FORMAT_CYCLES | CONSOLE_FORMAT_INSTRUCTIONS;
  Sim_Globals.server_port = -1;
}

void Sim_Subsystems_Init(bool host_signals) {
  for (auto init : kSubsystems) init();
  if (host_signals) Install_Signal_Handlers();
}

void Sim_Tcl_Init(Tcl_Interp* interp, bool host_signals) {
  Sim_Globals.interp = interp;
  if (CL_Option_time_limit > 0) Set_Time_Limit(CL_Option_time_limit);
  Sim_Subsystems_Init(host_signals);
  Callbacks_Init();
  SimCommands_Init(interp);
  Init_Default_Config_Objects(interp);

  const char* chosen = Sim_DefaultConfigName;
  if (CL_Option_machine_config) {
    if (ConfigObject__Find(CL_Option_machine_config))
      chosen = CL_Option_machine_config;
    else
      WARNING(2, "Machine configuration %s is not recognized -- ignored.", CL_Option_machine_config);
  }
  if (chosen == Sim_DefaultConfigName) {
    std::memcpy(default_config_name, Sim_DefaultConfigName, sizeof default_config_name);
    CL_Option_machine_config = default_config_name;
  }
  Tcl_SetVar(interp, "config", CL_Option_machine_config, TCL_GLOBAL_ONLY);

  Server_Init(interp);
  Fendrel_InitPort();
}

int Sim_AppInit(Tcl_Interp* interp) {
  if (Tcl_Init(interp) == TCL_ERROR) return TCL_ERROR;
  if (CL_Option_enable_gui && Gui_Init(interp) == TCL_ERROR) {
    // Tk's main loop would go on without a window and end with status 0,
    // as if the program had done its work.
    FATAL_ERROR(__FILE__, __LINE__, "The graphical interface could not start: %s", Tcl_GetStringResult(interp));
    std::exit(1);
  }
  Sim_Tcl_Init(interp);
  // The program's exit handlers run only as the process ends (Tcl_Exit).
  Tcl_CreateExitHandler(Simulator_Quit, const_cast<int*>(&Sim_ProcessEnds));
  Tcl_SetVar(interp, "tcl_prompt1", "puts -nonewline \"pellharne % \"", TCL_GLOBAL_ONLY);
  if (CL_Option_initial_file) {
    // The script reads the variable while it runs; it is gone afterwards, so
    // that the Tcl library does not source the script a second time.
    Tcl_SetVar(interp, "tcl_rcFileName", CL_Option_initial_file, TCL_GLOBAL_ONLY);
    Source_Initial_Script(interp);
    Tcl_UnsetVar(interp, "tcl_rcFileName", TCL_GLOBAL_ONLY);
  }
  return TCL_OK;
}
