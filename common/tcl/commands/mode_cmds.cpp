// Simulation mode and machine option commands: each option is a setter in
// the machine's set table and a display in its Display table. Setters of
// stored values end with their display, so a successful set answers the
// same text as the display; mode requests and the restore flag answer
// nothing. Range errors of a few numeric options go to the console.
#include "common/tcl/commands/mode_cmds.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/gdb/gdb_agent.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/ppc-shared/fendrel_port.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/proccmds.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/watch.h"

int32_t Fast_Minimum = 2;
int32_t Restore_In_Progress = 0;

int32_t SimMode_FromPrefix(const char* word) {
  if (!word) return 0;
  const int n = static_cast<int>(std::strlen(word));
  for (int i = 0; i < SimulationMode_TableCount; ++i) {
    const SimulationModeRow& row = SimulationMode_Table[i];
    // An empty word begins every name, so it takes the first row.
    if (n == 0 || Str_NCaseEqual(row.name, word, n)) return row.mode;
  }
  return 0;
}

const char* SimMode_NameText(int32_t mode) {
  if (const char* name = SimulationMode_Name(mode)) return name;
  static char text[40];
  std::snprintf(text, sizeof text, "Name for %d not found", mode);
  return text;
}

namespace {

GenericMachine* machine_of(SimCmdSelection* sel) { return SimCmdSelection_GetMachine(sel); }

// Every handler below acts on the selection's machine; the machine tables
// always carry one, so this only guards a table reached without a machine.
#define NEED_MACHINE(m)                                          \
  GenericMachine* m = machine_of(sel);                           \
  if (!m) {                                                      \
    SimCmd_AppendResult(interp, "%s: no machine selected", argv[0]); \
    return 1;                                                    \
  }

const char* on_off(int flag) { return flag ? "on" : "off"; }

// The Tcl boolean of a word; on a bad word Tcl's message stays in the result
// and "Usage: <path> [on|off]" follows it.
bool read_bool(Tcl_Interp* interp, const char* path, const char* word, int* value) {
  int ok = 0;
  *value = Parse_Bool(word, &ok);
  if (ok) return true;
  SimCmd_AppendResult(interp, "Usage: %s [on|off]", path);
  return false;
}

// The mode requested by a boolean mode word: `on` for true, SIMPLE for false.
int request_bool_mode(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], int32_t on) {
  NEED_MACHINE(m);
  int value = 0;
  if (!read_bool(interp, argv[0], argv[1], &value)) return 1;
  Machine_RequestModeSwitch(m, value ? on : SIM_MODE_SIMPLE);
  return 0;
}

// A 32-bit machine flag set from a Tcl boolean, then displayed as on/off.
int set_flag(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], int32_t GenericMachine::*field) {
  NEED_MACHINE(m);
  int value = 0;
  if (!read_bool(interp, argv[0], argv[1], &value)) return 1;
  m->*field = value;
  SimCmd_AppendResult(interp, "%s", on_off(m->*field));
  return 0;
}

int show_flag(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], int32_t GenericMachine::*field) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%s", on_off(m->*field));
  return 0;
}

// The whole word as an unsigned 64-bit number in C notation.
bool whole_u64(const char* word, uint64_t* value) {
  if (!word || !*word) {
    *value = 0;
    return false;
  }
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(word, &end, 0);
  return *end == '\0' && errno != ERANGE;
}

time_domain* find_domain(GenericMachine* m, const char* name) {
  time_domain* d = TimeDomain_FindByName(&m->domains.head, name);
  if (!d) MESSAGE("cannot find time domain called %s\n", name);
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mode requests.

int ModeChangeCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  int32_t mode = SimMode_FromPrefix(argv[1]);
  if (mode == 0) {
    SimCmd_AppendResult(interp, "Unrecognized mode: %s\n", argv[1]);
    return 1;
  }
  Machine_RequestModeSwitch(m, mode);
  return 0;
}

int setTurboCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return request_bool_mode(sel, interp, argv, SIM_MODE_TURBO);
}

int setSPUTurboCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return request_bool_mode(sel, interp, argv, SIM_MODE_SPU_TURBO);
}

int setLooseCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (request_bool_mode(sel, interp, argv, SIM_MODE_LOOSE) != 0) return 1;
  return display_setLooseCmd(sel, interp, argc, argv);
}

int setFastCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return request_bool_mode(sel, interp, argv, SIM_MODE_FAST);
}

int cache_on_ConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  Machine_RequestModeSwitch(m, SIM_MODE_FULL);
  return 0;
}

int cache_off_ConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  Machine_RequestModeSwitch(m, SIM_MODE_SIMPLE);
  return 0;
}

// ---------------------------------------------------------------------------
// Mode displays.

int display_ModeChangeCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "Simulator is in mode %s", SimMode_NameText(m->mode));
  if (m->pending_mode) SimCmd_AppendResult(interp, ", but it is switching to mode %s", SimMode_NameText(m->pending_mode));
  return 0;
}

int display_setTurboCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%s", on_off(SimulationMode_IsTurbo(m->mode)));
  return 0;
}

int display_setSPUTurboCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%s", on_off(m->mode == SIM_MODE_SPU_TURBO));
  return 0;
}

int display_setLooseCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%s", on_off(m->mode == SIM_MODE_LOOSE));
  return 0;
}

int display_setFastCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%s", on_off(SimulationMode_IsFast(m->mode)));
  return 0;
}

int cache_status_ConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  if (m->mode > 9)
    SimCmd_AppendResult(interp, "Caches in cycle mode");
  else if (m->mode > 6)
    SimCmd_AppendResult(interp, "Caches on");
  else
    SimCmd_AppendResult(interp, "Caches off");
  return 0;
}

int displayReservationCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%s", on_off(m->mode <= 9));
  return 0;
}

// ---------------------------------------------------------------------------
// Chunk limit and the fast-mode minimum.

int setChunkyCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  int ok = 0;
  const int64_t limit = static_cast<int64_t>(Parse_Int_Quiet(argv[1], &ok));
  if (ok) {
    // A limit beyond the 32-bit field is the largest limit, not a negative one.
    Sim_Chunk_Value = limit < 1 ? -1 : limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
  } else {
    int value = Parse_Bool(argv[1], &ok);
    if (!ok) {
      SimCmd_AppendResult(interp, "Usage: %s [on|off|max-instructions-per-chunk(integer)]", argv[0]);
      return 1;
    }
    const int64_t def = m->chunky_instructions_default;
    Sim_Chunk_Value = !value ? -1 : def < 1 ? -1 : def > INT32_MAX ? INT32_MAX : static_cast<int32_t>(def);
  }
  return display_setChunkyCmd(sel, interp, argc, argv);
}

int display_setChunkyCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  if (Sim_Chunk_Value < 1) {
    SimCmd_AppendResult(interp, "Chunky mode is disabled");
  } else if (SimulationMode_RunsChunks(m->mode)) {
    SimCmd_AppendResult(interp, "Chunky mode is enabled (limit: %d) and active", Sim_Chunk_Value);
  } else {
    SimCmd_AppendResult(interp, "Chunky mode is enabled (limit: %d) but inactive (only used in turbo/simple modes)",
                        Sim_Chunk_Value);
  }
  return 0;
}

int setFastMinimumCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  int ok = 0;
  const uint64_t value = Parse_Int(argv[1], &ok);
  if (!ok) {
    SimCmd_AppendResult(interp, "Usage: %s [integer]", argv[0]);
    return 1;
  }
  Fast_Minimum = static_cast<int32_t>(value);
  return display_setFastMinimumCmd(sel, interp, argc, argv);
}

int display_setFastMinimumCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "%d", Fast_Minimum);
  return 0;
}

// ---------------------------------------------------------------------------
// Flags.

int setIProfileCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  int value = 0;
  if (!read_bool(interp, argv[0], argv[1], &value)) return 1;
  const bool was_on = m->inst_profile != 0;
  m->inst_profile = static_cast<uint32_t>(value);
  // The profile watches every fetch and data reference of the machine's threads.
  if (was_on != (m->inst_profile != 0)) Watch_Interest(m, WATCH_INSTRUCTION_PROFILE, was_on ? -1 : 1);
  SimCmd_AppendResult(interp, "%s", on_off(m->inst_profile != 0));
  return 0;
}

int display_setIProfileCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%s", on_off(m->inst_profile != 0));
  return 0;
}

int setstrictenableConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return set_flag(sel, interp, argv, &GenericMachine::strict);
}
int display_setstrictenableConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return show_flag(sel, interp, argv, &GenericMachine::strict);
}

int setRunningHypervisorCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return set_flag(sel, interp, argv, &GenericMachine::running_hypervisor);
}
int display_setRunningHypervisorCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return show_flag(sel, interp, argv, &GenericMachine::running_hypervisor);
}

int breakpt_instConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return set_flag(sel, interp, argv, &GenericMachine::enable_breakpoint_instruction);
}
int display_breakpt_instConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return show_flag(sel, interp, argv, &GenericMachine::enable_breakpoint_instruction);
}

int sim_supportConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return set_flag(sel, interp, argv, &GenericMachine::enable_sim_support);
}
int display_sim_supportConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return show_flag(sel, interp, argv, &GenericMachine::enable_sim_support);
}

int rtas_supportConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return set_flag(sel, interp, argv, &GenericMachine::enable_rtas_support);
}
int display_rtas_supportConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return show_flag(sel, interp, argv, &GenericMachine::enable_rtas_support);
}

int setemulateFPConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  int value = 0;
  if (!read_bool(interp, argv[0], argv[1], &value)) return 1;
  m->emulate_floating_point = value;
  Machine_SetEmulateFP(m, value);
  return display_setemulateFPConfigCmd(sel, interp, argc, argv);
}

int display_setemulateFPConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%s", on_off(m->emulate_fp));
  return 0;
}

// The word says whether power saving has effect; the machine keeps the
// inverse (the WE bit has no effect).
int setWE_bitCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  int value = 0;
  if (!read_bool(interp, argv[0], argv[1], &value)) return 1;
  m->we_no_effect = value ? 0 : 1;
  return display_WE_bitCmd(sel, interp, argc, argv);
}

int display_WE_bitCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%s", m->we_no_effect ? "WE bit has no effect" : "WE bit has effect");
  return 0;
}

int phantommmioMCMConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  if (argc > 1) {
    int ok = 0;
    int value = Parse_Bool(argv[1], &ok);
    if (!ok) {
      SimCmd_AppendResult(interp, "\nUsage: %s [on|off]", argv[0]);
      return 1;
    }
    m->phantom_mmio = value;
  }
  return display_phantommmioMCMConfigCmd(sel, interp, argc, argv);
}

int display_phantommmioMCMConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "Phantom MMIO access is %s", on_off(m->phantom_mmio));
  return 0;
}

int set_vmx_fake_mode_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  static const char* const kWords[] = {"off", "2dp", "4dp"};
  for (int i = 0; i < 3; ++i) {
    if (Str_CaseEqual(argv[1], kWords[i])) {
      m->vmx_fake_mode = i;
      return display_vmx_fake_mode_Cmd(sel, interp, argc, argv);
    }
  }
  SimCmd_AppendResult(interp, "Usage: %s [off|2dp|4dp]", argv[0]);
  return 1;
}

int display_vmx_fake_mode_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%s", m->vmx_fake_mode == 1 ? "2dp" : m->vmx_fake_mode == 2 ? "4dp" : "off");
  return 0;
}

// ---------------------------------------------------------------------------
// Colour of the debug channels: decided by the word's first character.

int setColorCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  const char* word = argv[1];
  switch (word[0]) {
    case '0': case 'F': case 'N': case 'f': case 'n':
      Debug_ColourMode = 'n';
      break;
    case 'P': case 'p':
      Debug_ColourMode = 'p';
      break;
    case 'D': case 'd':
      Debug_ColourMode = 'd';
      break;
    default:
      if (!Str_CaseEqual(word, "off")) {
        SimCmd_AppendResult(interp, "Usage %s {off|print|display}", argv[0]);
        return 1;
      }
      Debug_ColourMode = 'n';
      break;
  }
  return display_setColorCmd(sel, interp, argc, argv);
}

int display_setColorCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  switch (Debug_ColourMode) {
    case 'n': SimCmd_AppendResult(interp, "off"); break;
    case 'p': SimCmd_AppendResult(interp, "print"); break;
    case 'd': SimCmd_AppendResult(interp, "display"); break;
    default: break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Memory-dump file of the guest call-through.

int sethexdumpfileConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  if (!Str_Equal(m->hexdump_file, argv[1])) {
    char* copy = Tracked_Strdup(argv[1], __FILE__, __LINE__);
    if (!copy) {
      SimCmd_AppendResult(interp, "%s: out of memory", argv[0]);
      return 1;
    }
    if (m->hexdump_file) Tracked_Free(m->hexdump_file, __FILE__, __LINE__);
    m->hexdump_file = copy;
  }
  return display_sethexdumpfileConfigCmd(sel, interp, argc, argv);
}

int display_sethexdumpfileConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  if (m->hexdump_file)
    SimCmd_AppendResult(interp, "File used for dump memory callthrough will be %s", m->hexdump_file);
  else
    SimCmd_AppendResult(interp, "Memory dump callthrough will print to stderr");
  return 0;
}

// ---------------------------------------------------------------------------
// Numeric options.

int setgdbportConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  int ok = 0;
  const uint64_t port = Parse_Int(argv[1], &ok);
  if (port < 1 || port > 65535) {
    MESSAGE("GDB port must be %d < n <= %d; is %d\n", 0, 65535, static_cast<int>(port));
    return 1;
  }
  m->gdb_port = static_cast<int32_t>(port);
  // The listener may settle on another port; the machine keeps that one.
  gdbAgent_OpenListener(m);
  return display_setgdbportConfigCmd(sel, interp, argc, argv);
}

int display_setgdbportConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "GDB port is %d", m->gdb_port);
  return 0;
}

// The console port multiplexer's port: read by its connection attempt only.
int setfendrelportConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  int ok = 0;
  const int64_t port = static_cast<int64_t>(Parse_Int(argv[1], &ok));
  if (port < 1 || port > 65535) {
    SimCmd_AppendResult(interp, "Fendrel port must be %d < n <= %d; is %d", 0, 65535, static_cast<int>(port));
    return 1;
  }
  Fendrel_SetPort(static_cast<int>(port));
  return display_setfendrelportConfigCmd(sel, interp, argc, argv);
}

int display_setfendrelportConfigCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "Fendrel port is %d", Fendrel_Port());
  return 0;
}

int setConsoleFormatConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  int ok = 0;
  const uint64_t value = Parse_Int(argv[1], &ok);
  if (value > 63) {
    MESSAGE("Console format must be 0x%X < n <= 0x%X; is 0x%X\n", 0u, 63u, static_cast<unsigned>(value));
    return 1;
  }
  Sim_Globals.console_format = static_cast<uint32_t>(value);
  return display_setConsoleFormatConfigCmd(sel, interp, argc, argv);
}

int display_setConsoleFormatConfigCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "Console format is 0x%X", Sim_Globals.console_format);
  return 0;
}

int setKipsFormatConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  int ok = 0;
  const uint64_t value = Parse_Int(argv[1], &ok);
  if (value > 7) {
    MESSAGE("KIPS format must be %d < n <= %d; is %d\n", 0, 7, static_cast<int>(value));
    return 1;
  }
  m->kips_format = static_cast<int32_t>(value);
  return display_setKipsFormatConfigCmd(sel, interp, argc, argv);
}

int display_setKipsFormatConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "KIPS format is %d", m->kips_format);
  return 0;
}

int MaxSMTQuanta_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  int ok = 0;
  const int64_t value = static_cast<int64_t>(Parse_Int(argv[1], &ok));
  m->smt_quanta_max = value < 1 ? 1 : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
  return display_MaxSMTQuanta_Cmd(sel, interp, argc, argv);
}

int display_MaxSMTQuanta_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "Maximum SMT Quanta = %d", m->smt_quanta_max);
  return 0;
}

int set_PTEG_RA_search_mask(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  uint64_t mask = 0;
  if (!whole_u64(argv[1], &mask)) {
    SimCmd_AppendResult(interp, "Error reading mask got 0x%016llX from %s\n", static_cast<unsigned long long>(mask),
                        argv[1]);
    return 1;
  }
  m->pteg_ra_search_mask = mask;
  return display_PTEG_RA_search_mask(sel, interp, argc, argv);
}

int display_PTEG_RA_search_mask(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(m->pteg_ra_search_mask));
  return 0;
}

// ---------------------------------------------------------------------------
// Time domains.

int set_StepCycTimeDomainCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  time_domain* d = find_domain(m, argv[1]);
  if (!d) return 1;
  m->step_domain = d;
  return display_StepCycTimeDomainCmd(sel, interp, argc, argv);
}

int display_StepCycTimeDomainCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  if (m->step_domain)
    SimCmd_AppendResult(interp, "step cycle time domain is %s", m->step_domain->name ? m->step_domain->name : "");
  else
    SimCmd_AppendResult(interp, "no step cycle time domain selected yet");
  return 0;
}

int set_selectedTimeDomainCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  time_domain* d = find_domain(m, argv[1]);
  if (!d) return 1;
  Machine_Set_Selected_Domain(m, d);
  return display_selectedTimeDomainCmd(sel, interp, argc, argv);
}

int display_selectedTimeDomainCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  if (m->selected_domain)
    SimCmd_AppendResult(interp, "Selected Time Domain is %s",
                        m->selected_domain->name ? m->selected_domain->name : "");
  else
    SimCmd_AppendResult(interp, "No time domain selected yet");
  return 0;
}

// ---------------------------------------------------------------------------
// Checkpoint restore flag: a bad word clears it; nothing is answered.

int Set_restore_in_progress(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  int ok = 0;
  int value = Parse_Bool(argv[1], &ok);
  Restore_In_Progress = ok ? value : 0;
  // Tcl's message about a bad word is not this command's answer.
  if (!ok) Tcl_ResetResult(interp);
  return 0;
}
