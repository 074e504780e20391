// Handlers of setargs, the disassembly words of the Util table and the
// osinfo table.
#include "common/tcl/commands/program_cmds.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/disassembler.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tcl/commands/translate_cmds.h"
#include "zem/apu/apusim/spu_disasm.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;
constexpr const char kPidMap[] = "osinfo_pid_map";

// An unsigned number in C notation that uses the whole word.
bool ReadUnsigned(const char* text, uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text, &end, 0);
  return end != text && *end == '\0' && errno != ERANGE && text[0] != '-';
}

// An instruction word: such a number that fits in 32 bits.
bool ReadWord(const char* text, uint32_t* word) {
  uint64_t value = 0;
  if (!ReadUnsigned(text, &value) || value > 0xFFFFFFFFull) return false;
  *word = static_cast<uint32_t>(value);
  return true;
}

// The text of one instruction word at an address, decoded with the
// selection's processor's table and bound to its thread.
int Disassemble(SimCmdSelection* sel, Tcl_Interp* interp, uint32_t word, uint64_t address) {
  ThreadState* thread = SimCmdSelection_GetThread(sel);
  ProcessorState* processor = SimCmdSelection_GetCpu(sel);
  const InstrInfo* table =
      processor && processor->instruction_table ? processor->instruction_table : InstrInfo_GetTable(0);
  IOPDesc record;
  IOPDesc_Init(&record, nullptr);
  record.fetch.ea = address;
  record.word = word;
  record.info = Decoder_Slot ? Decoder_Slot(table, 0, word) : Decoder_Lookup(table, 0, word);
  record.thread = thread;
  char text[DISASSEMBLY_MAX];
  Disassemble_Instruction(text, &record, 0);
  SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

// Reads a whole number in C notation.
bool WholeNumber(const char* text, unsigned long* value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoul(text, &end, 0);
  return errno == 0 && *end == '\0';
}

// The SPU instruction word's disassembly; the address is checked only.
int SPUDisasmCmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s {encoding} {address}", argv[0]);
    return 1;
  }
  unsigned long word = 0;
  if (!WholeNumber(argv[1], &word)) {
    SimCmd_AppendResult(interp, "Error: spu-disasm: error reading encoding: %s", argv[1]);
    return 1;
  }
  char text[SPU_TEXT_BUFFER];
  SPU_Disassemble(text, static_cast<uint32_t>(word));
  unsigned long address = 0;
  if (argc > 2 && !WholeNumber(argv[2], &address)) {
    SimCmd_AppendResult(interp, "Error: spu-disasm: error reading address: %s", argv[2]);
    return 1;
  }
  SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

}  // namespace

SimCmdTable* Util_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("dtranslate", UTIL_dTransCmd, -1, kShown, ""),
      SIMCMD_CMD("dtranslate_wimg", UTIL_dTransWIMG_Cmd, -1, kShown, ""),
      SIMCMD_CMD("itranslate", UTIL_iTransCmd, -1, kShown, ""),
      SIMCMD_CMD("itranslate_wimg", UTIL_iTransWIMG_Cmd, -1, kShown, ""),
      SIMCMD_CMD("ppc_disasm", PPC_DisasmCmd, 2, kShown, "{instruction} {address}"),
      SIMCMD_CMD("ppc_disasm2", PPC_Disasm2Cmd, 3, kShown, "{prefix} {instruction} {address}"),
      SIMCMD_CMD("spu_disasm", SPUDisasmCmd, -1, kShown, ""),
  };
  return SimCmd_BuildTable("Util", rows);
}

SimCmdTable* PpcOsInfo_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("get", PPC_OSInfoGetCmd, -1, kShown, nullptr),
      SIMCMD_CMD("set", PPC_OSInfoSetCmd, -1, kShown, nullptr),
  };
  return SimCmd_BuildTable("ppc_os_info", rows);
}

// ---------------------------------------------------------------------------

int setargsConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  if (!machine || machine->elf_stack_top == -1) {
    SimCmd_AppendResult(interp, "\nERROR: config setargs needs to have an elf object loaded first!");
    return 1;
  }
  ThreadState* thread = SimCmdSelection_GetThread(sel);
  if (!thread) return 1;
  // The guest's argument 0 is the command path; every word after it follows.
  const uint64_t n = static_cast<uint64_t>(argc);
  const uint64_t P = (thread->MSR.value & MSR_SF) ? 8 : 4;
  uint64_t space = (n + 2) * P;
  for (int i = 0; i < argc; i++) space += std::strlen(argv[i]) + 8;
  const uint64_t base = (static_cast<uint64_t>(machine->elf_stack_top) - space) & ~7ull;

  if (machine->mode == SIM_MODE_CYCLE && thread->processor && thread->processor->cycle_core)
    Processor_Hooks.cycle_core.flush_thread(thread);

  thread->GPR[4].value = base;
  thread->GPR[4].valid = 1;
  thread->GPR[3].value = n;
  thread->GPR[3].valid = 1;

  uint64_t string_address = base + (n + 2) * P;
  for (int i = 0; i < argc; i++) {
    const uint64_t length = std::strlen(argv[i]) + 1;
    Write_Mapped_Memory_Reg(thread->memory_client, base + static_cast<uint64_t>(i) * P, static_cast<int>(P),
                            string_address, 0, 0);
    PA_copy_buffer_directly_to(thread->memory_client, string_address, argv[i], static_cast<int64_t>(length), 0);
    string_address += length;
  }
  return 0;
}

int PPC_DisasmCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint32_t word = 0;
  uint64_t address = 0;
  if (!ReadWord(argv[1], &word)) {
    SimCmd_AppendResult(interp, "disasm: error reading encoding %s", argv[1]);
    return 1;
  }
  if (!ReadUnsigned(argv[2], &address)) {
    SimCmd_AppendResult(interp, "disasm: error reading address %s", argv[2]);
    return 1;
  }
  return Disassemble(sel, interp, word, address);
}

int PPC_Disasm2Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint32_t prefix = 0, word = 0;
  uint64_t address = 0;
  if (!ReadWord(argv[1], &prefix)) {
    SimCmd_AppendResult(interp, "disasm2: error reading prefix %s", argv[1]);
    return 1;
  }
  if (!ReadWord(argv[2], &word)) {
    SimCmd_AppendResult(interp, "disasm2: error reading encoding %s", argv[2]);
    return 1;
  }
  if (!ReadUnsigned(argv[3], &address)) {
    SimCmd_AppendResult(interp, "disasm2: error reading address %s", argv[3]);
    return 1;
  }
  // The prefix is read and checked; the text is that of the word alone.
  (void)prefix;
  return Disassemble(sel, interp, word, address);
}

int PPC_OSInfoGetCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ThreadState* thread = SimCmdSelection_GetThread(sel);
  if (!thread) return 1;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj("pid", -1));
  Tcl_ListObjAppendElement(interp, list, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(thread->guest_pid)));
  Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj("tid", -1));
  Tcl_ListObjAppendElement(interp, list, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(thread->guest_tid)));
  const std::string pid = std::to_string(thread->guest_pid);
  if (const char* exec = Tcl_GetVar2(interp, kPidMap, pid.c_str(), TCL_GLOBAL_ONLY)) {
    Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj("exec", -1));
    Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(exec, -1));
  }
  Tcl_SetObjResult(interp, list);
  return 0;
}

int PPC_OSInfoSetCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "usage: %s {pid <pid>} {tid <tid>} {exec <name>}", argv[0]);
    return 1;
  }
  ThreadState* thread = SimCmdSelection_GetThread(sel);
  if (!thread) return 1;
  // Pairs of option and value; an option already applied stays applied
  // when a later one fails.
  for (int i = 1; i < argc; i += 2) {
    const char option = static_cast<char>(std::tolower(static_cast<unsigned char>(argv[i][0])));
    if (option != 'p' && option != 't' && option != 'e') {
      SimCmd_AppendResult(interp, "%s: unknown option '%s'", argv[0], argv[i]);
      return 1;
    }
    if (i + 1 >= argc) {
      if (option == 'e')
        SimCmd_AppendResult(interp, "%s: expecting name after 'exec'", argv[0]);
      else
        SimCmd_AppendResult(interp, "%s: expecting number after '%s'", argv[0], option == 'p' ? "pid" : "tid");
      return 1;
    }
    const char* value = argv[i + 1];
    if (option == 'e') {
      const std::string pid = std::to_string(thread->guest_pid);
      Tcl_SetVar2(interp, kPidMap, pid.c_str(), value, TCL_GLOBAL_ONLY);
      continue;
    }
    uint64_t number = 0;
    if (!ReadUnsigned(value, &number)) {
      SimCmd_AppendResult(interp, "%s: invalid %s '%s'", argv[0], option == 'p' ? "pid" : "tid", value);
      return 1;
    }
    (option == 'p' ? thread->guest_pid : thread->guest_tid) = static_cast<int64_t>(number);
  }
  return 0;
}
