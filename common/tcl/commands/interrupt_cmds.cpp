// Interrupt injection: the ppc_interrupt table raises any PowerPC
// interrupt on the selection's thread as if the hardware had caused it. The
// interrupt routines of the processor core build and queue the exception;
// delivery happens when the thread next reaches an instruction boundary.
// Each handler fixes its interrupt kind and passes the call to one of three
// shared routines: storage interrupts without an address (kinds 0 to 3),
// storage interrupts with a DAR value (4 and 5), and the others (6 to 25).
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/proccmds.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// Interrupt kinds, numbered as the table of commands numbers them.
enum InterruptKind : int {
  // Kinds 0 to 5 have their cases in raise_storage and kinds 6 to 25 in other_interrupt. A kind
  // handed to the wrong routine matches no case there and raises nothing, yet the command still
  // answers "Scheduled", so the macro chosen for a handler has to agree with its number.
  KIND_ALIGNMENT = 0,
  KIND_DABR_MATCH = 1,
  KIND_DATA_STORAGE_PAGE_FAULT = 2,
  KIND_DATA_STORAGE_PROTECTION = 3,
  KIND_DS_RESERVATION_WRITE_THROUGH = 4,
  KIND_DATA_STORAGE_SEGMENT_FAULT = 5,
  KIND_DECREMENTER = 6,
  KIND_FP_UNAVAILABLE = 7,
  KIND_HV_DECREMENTER = 8,
  KIND_HV_SYSTEM_CALL = 9,
  KIND_IABR_MATCH = 10,
  KIND_ILLEGAL_INSTRUCTION = 11,
  KIND_INST_STORAGE_G1 = 12,
  KIND_IPI = 13,
  KIND_MER = 14,
  KIND_PRIVILEGED_INSTRUCTION = 15,
  KIND_SYSTEM_CALL = 16,
  // No handler below is generated for 17. other_interrupt has an empty case for it, so the
  // numbering runs on to 18 without a gap.
  KIND_UNUSED_17 = 17,
  KIND_TRAP_INSTRUCTION = 18,
  KIND_VMX_ASSIST = 19,
  KIND_VMX_UNAVAILABLE = 20,
  KIND_THERMAL = 21,
  KIND_SYSTEM_ERROR = 22,
  KIND_MACHINE_CHECK = 23,
  KIND_PRECISE_MACHINE_CHECK = 24,
  KIND_SYSTEM_RESET = 25,
};

// Returns the selection's thread, or null once the complaint is already in the interpreter's
// result. A caller therefore only has to return 1 on null and must not add a message of its own.
// path is the handler's argv[0].
ThreadState* need_thread(SimCmdSelection* sel, Tcl_Interp* interp, const char* path) {
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (!t) SimCmd_AppendResult(interp, "%s: Need to define a thread", path);
  return t;
}

// The access word: its first character, in upper case, is L(oad) or S(tore).
bool read_access(Tcl_Interp* interp, const char* word, int* is_store) {
  // Only the first character counts, so "load", "L" and "lx" all mean a load. The cast matters
  // because toupper is undefined for a negative char. An empty word yields the terminating zero,
  // which is neither letter and so takes the error path. On that path is_store is left as it was.
  const int c = std::toupper(static_cast<unsigned char>(word[0]));
  if (c != 'L' && c != 'S') {
    SimCmd_AppendResult(interp, "Error: expected L(oad) or S(tore), got %s", word);
    return false;
  }
  *is_store = c == 'S';
  return true;
}

// A storage interrupt raised through a temporary instruction record, then
// scheduled on the thread exactly as one raised by a load or store would be.
void raise_storage(ThreadState* t, int kind, int is_store, uint64_t dar) {
  // The record lives in this stack frame and stands in for the load or store that would have
  // faulted. Its pending exception has to be passed on by FlushException at the end, before the
  // frame goes away.
  IOPDesc record;
  IOPDesc_Init(&record, t);
  // The address must be in the record before the switch, because the interrupt routines are given
  // the record. The kinds without an address arrive here with dar 0. Of the routines called below,
  // only the segment fault one is also given the address as a separate argument.
  record.data.ea = dar;
  const int access = is_store ? MEM_ACCESS_STORE : MEM_ACCESS_LOAD;
  switch (kind) {
    case KIND_ALIGNMENT:
      interrupt_AlignmentException(t, &record, access, "user generated");
      break;
    case KIND_DABR_MATCH:
      interrupt_DABRMatch(t, &record, 0, access);
      break;
    case KIND_DATA_STORAGE_PAGE_FAULT:
      interrupt_StoragePageFault(t, &record, access);
      break;
    case KIND_DATA_STORAGE_PROTECTION:
      interrupt_DataStorageProtection(t, &record, access, "user generated DSI");
      break;
    case KIND_DS_RESERVATION_WRITE_THROUGH:
      interrupt_DataStorageAccess(t, &record, access, "user-generated Reservation with Write-Thru");
      break;
    case KIND_DATA_STORAGE_SEGMENT_FAULT:
      interrupt_StorageSegmentFault(t, &record, dar, access);
      break;
    default:
      break;
  }
  // A routine that declined to raise anything (a check stop, a full pool)
  // left no exception to schedule.
  if (record.pending_exceptions) FlushException(&record);
}

// Handles "{Load|Store}" commands. The thread is checked first, so with no thread selected a bad
// access word goes unreported. argv[1] is read without looking at argc, which the handlers drop;
// the rows for these commands therefore carry an argument count of 1. Returns 1 for an error and 0
// for success, the values of TCL_ERROR and TCL_OK.
int storage_no_address(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], int kind) {
  ThreadState* t = need_thread(sel, interp, argv[0]);
  if (!t) return 1;
  int is_store = 0;
  if (!read_access(interp, argv[1], &is_store)) return 1;
  raise_storage(t, kind, is_store, 0);
  SimCmd_AppendResult(interp, "Scheduled %s Interrupt", argv[0]);
  return 0;
}

// Handles "{dar_value} {Load|Store}" commands: argv[1] is the address and argv[2] the access word,
// so their rows carry a count of 2. Both words are checked before raise_storage is called, so a
// command that fails has raised nothing.
int storage_with_address(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], int kind) {
  ThreadState* t = need_thread(sel, interp, argv[0]);
  if (!t) return 1;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success. Without this reset, an
  // ERANGE left by some earlier call would make a good address look out of range.
  errno = 0;
  // Base 0 lets the prefix choose the radix: "0x1000" is 4096, "4096" is the same number in
  // decimal, and "010" is octal and gives 8.
  const uint64_t dar = std::strtoull(argv[1], &end, 0);
  // Three inputs are refused: no digits at all (end has not moved), text after the number, and a
  // value too big for 64 bits. The message shows what was parsed so far: "0x10z" reports
  // 0x0000000000000010, while an overflow reports 0xFFFFFFFFFFFFFFFF, the value strtoull returns
  // for it.
  if (end == argv[1] || *end != '\0' || errno == ERANGE) {
    SimCmd_AppendResult(interp, "Error: reading address got 0x%016llX from %s", static_cast<ull>(dar), argv[1]);
    return 1;
  }
  // Reached only with a good address, so when both words are bad it is the address that gets
  // reported.
  int is_store = 0;
  if (!read_access(interp, argv[2], &is_store)) return 1;
  raise_storage(t, kind, is_store, dar);
  SimCmd_AppendResult(interp, "Scheduled %s Interrupt", argv[0]);
  return 0;
}

// Handles the commands that take no words beyond their own name. Routines with a parameter for an
// instruction get nullptr, because the request comes from the command line and not from an
// instruction; the precise machine check is the exception. The routines' outcome is not looked at
// here, so each kind ends with the same reply and a return of 0.
int other_interrupt(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], int kind) {
  ThreadState* t = need_thread(sel, interp, argv[0]);
  if (!t) return 1;
  switch (kind) {
    case KIND_DECREMENTER: interrupt_Decrementer(t); break;
    case KIND_FP_UNAVAILABLE: interrupt_FPUnavailable(t, nullptr); break;
    case KIND_HV_DECREMENTER: interrupt_HVDecrementer(t); break;
    case KIND_HV_SYSTEM_CALL: interrupt_HvSystemCall(t, nullptr); break;
    case KIND_IABR_MATCH: interrupt_IABRMatch(t, nullptr); break;
    case KIND_ILLEGAL_INSTRUCTION: interrupt_IllegalInstruction(t, nullptr); break;
    case KIND_INST_STORAGE_G1: interrupt_InstStorageG1(t, nullptr, "ISI: user generated"); break;
    case KIND_IPI: interrupt_IPI(t); break;
    case KIND_MER: interrupt_Mediated(t, nullptr); break;
    case KIND_PRIVILEGED_INSTRUCTION: interrupt_PrivilegedInstruction(t, nullptr); break;
    // A system call is answered but not raised: the word stays for old
    // scripts and schedules nothing.
    case KIND_SYSTEM_CALL: break;
    case KIND_UNUSED_17: break;
    case KIND_TRAP_INSTRUCTION: interrupt_TrapInstruction(t, nullptr); break;
    case KIND_VMX_ASSIST: interrupt_VMX_Assist(t, nullptr); break;
    case KIND_VMX_UNAVAILABLE: interrupt_VMXUnavailable(t, nullptr); break;
    case KIND_THERMAL: interrupt_Thermal(t); break;
    case KIND_SYSTEM_ERROR: interrupt_SystemError(t); break;
    case KIND_MACHINE_CHECK: interrupt_MachineCheck(t, nullptr); break;
    // The one case that hands over an instruction: the thread's own iop, as it stands when the
    // command runs.
    case KIND_PRECISE_MACHINE_CHECK: interrupt_PreciseMachineCheck(t, t->iop); break;
    case KIND_SYSTEM_RESET: interrupt_SystemReset(t); break;
    default: break;
  }
  SimCmd_AppendResult(interp, "Scheduled %s Interrupt", argv[0]);
  return 0;
}

// Each macro writes a handler with the signature the command table expects and adds the fixed
// kind. The macros are defined inside the unnamed namespace but expanded after it closes, so the
// handlers get external linkage while the shared routines stay local to this file.
#define STORAGE_NO_ADDRESS(name, kind)                                         \
  int name(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) { \
    return storage_no_address(sel, interp, argv, kind);                        \
  }
// For kinds whose handler reads argv[1] and argv[2].
#define STORAGE_WITH_ADDRESS(name, kind)                                       \
  int name(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) { \
    return storage_with_address(sel, interp, argv, kind);                      \
  }
// For kinds whose handler reads nothing past argv[0].
#define OTHER_INTERRUPT(name, kind)                                            \
  int name(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) { \
    return other_interrupt(sel, interp, argv, kind);                           \
  }

}  // namespace

// The handlers follow the order of the kinds, 0 to 25 without 17, while the rows of the table
// below are sorted by command word. A new interrupt needs an enumerator, a case in the shared
// routine, a line here and a row in the table.
STORAGE_NO_ADDRESS(PPCInterruptAlignmentException, KIND_ALIGNMENT)
STORAGE_NO_ADDRESS(PPCInterruptDABRMatch, KIND_DABR_MATCH)
STORAGE_NO_ADDRESS(PPCInterruptDataStoragePageFault, KIND_DATA_STORAGE_PAGE_FAULT)
STORAGE_NO_ADDRESS(PPCInterruptDataStorageProtection, KIND_DATA_STORAGE_PROTECTION)
STORAGE_WITH_ADDRESS(PPCInterruptDSRsrvWWT, KIND_DS_RESERVATION_WRITE_THROUGH)
STORAGE_WITH_ADDRESS(PPCInterruptDataStorageSegmentFault, KIND_DATA_STORAGE_SEGMENT_FAULT)
OTHER_INTERRUPT(PPCInterruptDecrementer, KIND_DECREMENTER)
OTHER_INTERRUPT(PPCInterruptFPUnavailable, KIND_FP_UNAVAILABLE)
OTHER_INTERRUPT(PPCInterruptHV_Decrementer, KIND_HV_DECREMENTER)
OTHER_INTERRUPT(PPCInterruptHvSystemCall, KIND_HV_SYSTEM_CALL)
OTHER_INTERRUPT(PPCInterruptIABRMatch, KIND_IABR_MATCH)
OTHER_INTERRUPT(PPCInterruptIllegalInstruction, KIND_ILLEGAL_INSTRUCTION)
OTHER_INTERRUPT(PPCInterruptInstStorageG1, KIND_INST_STORAGE_G1)
OTHER_INTERRUPT(PPCInterruptIPI, KIND_IPI)
OTHER_INTERRUPT(PPCInterruptMER, KIND_MER)
OTHER_INTERRUPT(PPCInterruptPrivilegedInstruction, KIND_PRIVILEGED_INSTRUCTION)
OTHER_INTERRUPT(PPCInterruptSystemCall, KIND_SYSTEM_CALL)
OTHER_INTERRUPT(PPCInterruptTrapInstruction, KIND_TRAP_INSTRUCTION)
OTHER_INTERRUPT(PPCInterruptVMX_Assist, KIND_VMX_ASSIST)
OTHER_INTERRUPT(PPCInterruptVMXUnavailable, KIND_VMX_UNAVAILABLE)
OTHER_INTERRUPT(PPCInterruptThermal, KIND_THERMAL)
OTHER_INTERRUPT(PPCInterruptSystemError, KIND_SYSTEM_ERROR)
OTHER_INTERRUPT(PPCInterruptMachineCheck, KIND_MACHINE_CHECK)
OTHER_INTERRUPT(PPCInterruptPreciseMachineCheck, KIND_PRECISE_MACHINE_CHECK)
OTHER_INTERRUPT(PPCInterruptSystemReset, KIND_SYSTEM_RESET)

// The ppc_interrupt table (word interrupt of the thread group), in the
// catalogue's order.
SimCmdTable* PpcInterrupt_CmdTable(const char*) {
  constexpr uint32_t kShown = SIMCMD_REVEALED;
  // The number in each row is the count of words after the command: 1 for an access word, 2 for an
  // address and an access word, 0 for the rest. It has to match what the handler reads from argv,
  // since the handlers do not check. The array is static, so the rows outlive the call whether or
  // not the built table points into them.
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("AlignmentException", PPCInterruptAlignmentException, 1, kShown, "{Load|Store}"),
      SIMCMD_CMD("DABRMatch", PPCInterruptDABRMatch, 1, kShown, "{Load|Store}"),
      SIMCMD_CMD("DataStoragePageFault", PPCInterruptDataStoragePageFault, 1, kShown, "{Load|Store}"),
      SIMCMD_CMD("DataStorageProtection", PPCInterruptDataStorageProtection, 1, kShown, "{Load|Store}"),
      SIMCMD_CMD("DataStorageReservationWithWriteThrough", PPCInterruptDSRsrvWWT, 2, kShown,
                 "{dar_value} {Load|Store}"),
      SIMCMD_CMD("DataStorageSegmentFault", PPCInterruptDataStorageSegmentFault, 2, kShown,
                 "{dar_value} {Load|Store}"),
      SIMCMD_CMD("Decrementer", PPCInterruptDecrementer, 0, kShown, ""),
      SIMCMD_CMD("FPUnavailable", PPCInterruptFPUnavailable, 0, kShown, ""),
      SIMCMD_CMD("HV_Decrementer", PPCInterruptHV_Decrementer, 0, kShown, ""),
      SIMCMD_CMD("HvSystemCall", PPCInterruptHvSystemCall, 0, kShown, ""),
      SIMCMD_CMD("IABRMatch", PPCInterruptIABRMatch, 0, kShown, ""),
      SIMCMD_CMD("IllegalInstruction", PPCInterruptIllegalInstruction, 0, kShown, ""),
      SIMCMD_CMD("InstStorageG1", PPCInterruptInstStorageG1, 0, kShown, ""),
      SIMCMD_CMD("IPI", PPCInterruptIPI, 0, kShown, ""),
      SIMCMD_CMD("MachineCheck", PPCInterruptMachineCheck, 0, kShown, ""),
      SIMCMD_CMD("MER", PPCInterruptMER, 0, kShown, ""),
      SIMCMD_CMD("PreciseMachineCheck", PPCInterruptPreciseMachineCheck, 0, kShown, ""),
      SIMCMD_CMD("PrivilegedInstruction", PPCInterruptPrivilegedInstruction, 0, kShown, ""),
      SIMCMD_CMD("SystemCall", PPCInterruptSystemCall, 0, kShown, ""),
      SIMCMD_CMD("SystemError", PPCInterruptSystemError, 0, kShown, ""),
      SIMCMD_CMD("SystemReset", PPCInterruptSystemReset, 0, kShown, ""),
      SIMCMD_CMD("Thermal", PPCInterruptThermal, 0, kShown, ""),
      SIMCMD_CMD("TrapInstruction", PPCInterruptTrapInstruction, 0, kShown, ""),
      SIMCMD_CMD("VMX_Assist", PPCInterruptVMX_Assist, 0, kShown, ""),
      SIMCMD_CMD("VMXUnavailable", PPCInterruptVMXUnavailable, 0, kShown, ""),
  };
  return SimCmd_BuildTable("ppc_interrupt", rows);
}
