// Each machine's Tcl command, the dispatch by selection level, the selector
// words mcm, cpu, ppu and thread, and quitting a machine.
#include <cctype>
#include <climits>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/machine_cmd.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tcl/commands/sim_commands.h"
#include "common/utils/sim_error.h"
#include "common/turbo/turbo.h"

namespace {

SimCmdTable* level_table(int level) {
  switch (level) {
    case 0:
      return SimCmd_SimtopTable;
    case 1:
      return SimCmd_McmTable;
    case 2:
      return SimCmd_PpcTable;
    default:
      return SimCmd_ThreadTable;
  }
}

bool have_machine(SimCmdSelection* sel, Tcl_Interp* interp, const char* path) {
  if (sel && sel->machine) return true;
  SimCmd_AppendResult(interp, "%s: no machine selected", path);
  return false;
}

// Threads configured for processor c of the machine (processor 0's when c
// is not a configured processor).
int configured_threads(const GenericMachine* machine, int c) {
  if (!machine->cores || machine->total_cores < 1) return 1;
  if (c < 0 || c >= machine->total_cores) c = 0;
  return machine->cores[c].threads;
}

// One to three decimal numbers separated by ':'; a trailing ':' is ignored,
// text after a third number too. The count of numbers, or 0 for a bad text.
int parse_specifier(const char* text, int numbers[3]) {
  const char* p = text;
  if (!isdigit(static_cast<unsigned char>(*p))) return 0;
  int count = 0;
  for (;;) {
    long long value = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      if (value <= INT_MAX) value = value * 10 + (*p - '0');
      ++p;
    }
    numbers[count++] = value > INT_MAX ? INT_MAX : static_cast<int>(value);
    if (count == 3 || *p == '\0') return count;
    if (*p != ':') return 0;
    ++p;
    if (*p == '\0') return count;
    if (!isdigit(static_cast<unsigned char>(*p))) return 0;
  }
}

// Applies a parsed specifier to the selection; false when it names no
// thread of the machine.
bool select_by_specifier(SimCmdSelection* sel, const int numbers[3], int count) {
  GenericMachine* machine = sel->machine;
  int mcms = machine->number_of_MCMs;
  int t0 = configured_threads(machine, 0);
  if (count == 1) {
    SimCmdSelection_GetMcm(sel);
    SimCmdSelection_SetCpuNum(sel, numbers[0]);
    return true;
  }
  int mcm = -1, cpu = 0, thread = 0;
  if (count == 3) {
    mcm = numbers[0];
    cpu = numbers[1];
    thread = numbers[2];
    if (mcm < 0 || mcm >= mcms) return false;
  } else if (t0 > 1) {
    cpu = numbers[0];
    thread = numbers[1];
  } else if (mcms == 1) {
    // Single-threaded and one MCM: whichever number is not 0 is the CPU.
    if (numbers[0] == 0) {
      cpu = numbers[1];
    } else if (numbers[1] == 0) {
      cpu = numbers[0];
    } else {
      return false;
    }
    mcm = 0;
  } else {
    mcm = numbers[0];
    cpu = numbers[1];
    if (mcm < 0 || mcm >= mcms) return false;
  }
  if (thread >= configured_threads(machine, cpu)) return false;
  if (mcm >= 0) SimCmdSelection_SetMcmNum(sel, mcm);
  SimCmdSelection_GetMcm(sel);
  SimCmdSelection_SetCpuNum(sel, cpu);
  SimCmdSelection_SetThreadNum(sel, thread);
  return true;
}

}  // namespace

int MachineObjectCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  // A repeated message of the previous command is summarised first.
  Message_FlushRepeats();
  GenericMachine* machine = Machine_FindByName(argv[0]);
  if (!machine) {
    SimCmd_AppendResult(interp, "No known machine named: %s", argv[0]);
    return TCL_ERROR;
  }
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  SimCmdSelection_SetMachine(&sel, machine);
  return SimCmdDispatch(SimCmd_SimtopTable, &args, &sel, interp, argc, argv) == 0 ? TCL_OK : TCL_ERROR;
}

int SimCmd_DispatchAtLevel(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  SimCmdTable* table = level_table(SimCmdSelection_Level(sel));
  return SimCmdDispatch(table, &args, sel, interp, argc - 1, argv + 1) == 0 ? 0 : 1;
}

int PPC_McmCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (!have_machine(sel, interp, argv[0])) return 1;
  int mcms = sel->machine->number_of_MCMs;
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s [0 .. %d] ...", argv[0], mcms - 1);
    return 1;
  }
  int ok = 0;
  uint64_t n = Parse_Int(argv[1], &ok);
  if (n >= static_cast<uint64_t>(mcms < 0 ? 0 : mcms)) {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid mcm number : %s", argv[0], argv[1]);
    return 1;
  }
  SimCmdSelection_SetMcmNum(sel, static_cast<int>(n));
  return SimCmd_DispatchAtLevel(sel, interp, argc, argv);
}

int PPC_ThreadCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (!have_machine(sel, interp, argv[0])) return 1;
  ProcessorState* cpu = SimCmdSelection_GetCpu(sel);
  int threads = cpu ? cpu->thread_count : 0;
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s [0 .. %d] ...", argv[0], threads - 1);
    return 1;
  }
  int ok = 0;
  int64_t n = static_cast<int64_t>(Parse_Int(argv[1], &ok));
  if (n < 0 || n >= threads) {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid thread number : %d", argv[0], static_cast<int>(n));
    return 1;
  }
  SimCmdSelection_SetThreadNum(sel, static_cast<int>(n));
  return SimCmd_DispatchAtLevel(sel, interp, argc, argv);
}

int PPC_CpuCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (!have_machine(sel, interp, argv[0])) return 1;
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s [0 .. N] ...", argv[0]);
    return 1;
  }
  int numbers[3] = {0, 0, 0};
  int count = parse_specifier(argv[1], numbers);
  if (count == 0 || !select_by_specifier(sel, numbers, count)) {
    SimCmd_AppendResult(interp, "PPC_CpuCmd: Bad Thread Specifier : %s", argv[1]);
    return 1;
  }
  return SimCmd_DispatchAtLevel(sel, interp, argc, argv);
}

int Quit_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  if (!have_machine(sel, interp, argv[0])) return 1;
  GenericMachine* machine = sel->machine;
  Raise_Assoc_Trigger_Words("QUIT_MACHINE", {"machine", machine->name});
  // Translated frames hold code of this machine's memory.
  if (SimulationMode_IsTurbo(machine->mode)) xframe_drop_all(machine);
  Machine_Quit(machine);
  return 0;
}
