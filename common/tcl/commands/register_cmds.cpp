// Register and processor-state commands: GPRs, FPRs, vector registers,
// SPRs by name, the decrementer and time base, the instruction count, KIPS
// interval, clock frequency, cycles per instruction and the simulator's
// MSR bits of one thread or processor of the selection. Writes go straight
// into the state records; in CYCLE mode the thread's in-flight instructions
// are flushed first so that the pipeline restarts from the new value.
#include "common/tcl/commands/register_cmds.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fplib/fp_storage.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/registers/spr.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/proccmds.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"

namespace {

using ull = unsigned long long;
using ll = long long;

// The access mode that names the command layer to the SPR accessors.
constexpr int kCommandAccess = 7;
constexpr uint64_t kRegisters = 32;

const char* const kSprHint = "Use 'display spr [list|values]' to see the supported sprs.\n";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The selection's thread; without one (a machine with no processor) the
// command cannot act.
ThreadState* need_thread(SimCmdSelection* sel) {
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (!t) WARNING(2, "Need to define a thread");
  return t;
}

ProcessorState* need_processor(SimCmdSelection* sel) {
  ProcessorState* p = SimCmdSelection_GetCpu(sel);
  if (!p) WARNING(2, "Need to define a CPU");
  return p;
}

// A register number: the integer parse (a bad word warns and reads as 0).
uint64_t reg_number(const char* word) {
  int ok = 0;
  return Parse_Int(word, &ok);
}

// The register number of argv[1] for the GPR and FPR words; a number out of
// range answers the words' common message and yields false.
bool checked_reg_number(Tcl_Interp* interp, const char* argv[], const char* kind, uint64_t* n) {
  *n = reg_number(argv[1]);
  if (*n < kRegisters) return true;
  SimCmd_AppendResult(interp, "Error: (%s) : Invalid %s number found:%s", argv[0], kind, argv[1]);
  return false;
}

// The whole word as an unsigned 64-bit number in C notation.
bool whole_u64(const char* word, uint64_t* value) {
  *value = 0;
  if (!word || !*word) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(word, &end, 0);
  return *end == '\0' && errno != ERANGE;
}

// The whole word as a finite floating-point number.
bool whole_double(const char* word, double* value) {
  *value = 0.0;
  if (!word || !*word) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(word, &end);
  return *end == '\0' && errno != ERANGE && std::isfinite(*value);
}

// A changed architected register must be re-read by the cycle-level core.
void flush_cycle_core(ThreadState* t) {
  if (t->machine && t->machine->mode == SIM_MODE_CYCLE && t->processor && t->processor->cycle_core)
    Processor_Hooks.cycle_core.flush_thread(t);
}

// Failures of the SPR commands fail the command only in strict mode.
int spr_failure_status(ThreadState* t) { return t->machine && t->machine->strict ? 1 : 0; }

// The value text of an SPR: read through its own read function with the
// command access mode; false when the SPR has none.
bool spr_value_text(ThreadState* t, int number, char* text, size_t size) {
  ProcessorState* p = t->processor;
  if (number < 0 || number >= SPR_TABLE_SIZE || !p || !p->spr_table) return false;
  const SPR_Entry& e = p->spr_table[number];
  if (!e.defined || !e.get || !e.description) return false;
  const uint64_t v = SPR_Read_Direct(t, number, kCommandAccess);
  if (SPR_Get_Size(p, number) == 4)
    std::snprintf(text, size, "0x%08X", static_cast<uint32_t>(v));
  else
    std::snprintf(text, size, "0x%016llX", static_cast<ull>(v));
  return true;
}

int ex_register_count(const ProcessorState* p) { return p ? p->ex_regs.count : 0; }

// The 64-bit register files the gpr and fpr commands share their work over.
using RegFile = Reg64 (ThreadState::*)[32];

// argv[1] is the register number.
int show_reg(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], const char* kind, RegFile file) {
  uint64_t n = 0;
  if (!checked_reg_number(interp, argv, kind, &n)) return 1;
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>((t->*file)[n].value));
  return 0;
}

int show_regs(SimCmdSelection* sel, Tcl_Interp* interp, RegFile file) {
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  for (int i = 0; i < 32; ++i) SimCmd_AppendResult(interp, "%5d %016llx\n", i, static_cast<ull>((t->*file)[i].value));
  return 0;
}

// argv[1] is the register number, argv[2] the value. The thread written, with
// *n its register; null (the message in the result) when nothing was written.
ThreadState* store_reg(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], const char* kind, RegFile file,
                       uint64_t* n) {
  uint64_t value = 0;
  if (!whole_u64(argv[2], &value)) {
    SimCmd_AppendResult(interp, "set %s: error reading value", kind);
    return nullptr;
  }
  if (!checked_reg_number(interp, argv, kind, n)) return nullptr;
  ThreadState* t = need_thread(sel);
  if (!t) return nullptr;
  flush_cycle_core(t);
  (t->*file)[*n].value = value;
  (t->*file)[*n].valid = 1;
  return t;
}

// The vmxr number (argv[1]) and element size (argv[2]) of the vector
// commands; false with the message in the result.
bool vmx_number(Tcl_Interp* interp, const char* argv[], uint64_t* n) {
  *n = reg_number(argv[1]);
  if (*n < kRegisters) return true;
  SimCmd_AppendResult(interp, "Error: Invalid vmxr number found:%s", argv[1]);
  return false;
}

bool vmx_size(Tcl_Interp* interp, const char* argv[], uint64_t* size) {
  *size = reg_number(argv[2]);
  if (VMX_ValidElementSize(*size)) return true;
  SimCmd_AppendResult(interp, "Error: Invalid vmxr size found:%s", argv[2]);
  return false;
}

void show_vmx(Tcl_Interp* interp, const Reg128* reg, int size) {
  uint8_t bytes[16];
  VMX_RegToBytes(reg, bytes);
  char text[128];
  if (VMX_FormatValue(bytes, size, text, sizeof text)) SimCmd_AppendResult(interp, "%s", text);
}

void store_vmx(ThreadState* t, int n, const uint8_t bytes[16]) {
  flush_cycle_core(t);
  VMX_BytesToReg(bytes, &t->VMX[n]);
  if (DebugFlag_IsOn(DEBUG_REGTRACE)) {
    char text[128];
    VMX_FormatValue(bytes, 16, text, sizeof text);
    DEBUG_MESSAGE("REGTRACE", nullptr, t, "Set vmxr %d = %s", n, text);
  }
}

void show_cpi(Tcl_Interp* interp, const ProcessorState* p) {
  if (p->cycles_per_instruction == 0.0f)
    SimCmd_AppendResult(interp, "Processor %d: cpi is off", p->cpu_number);
  else
    SimCmd_AppendResult(interp, "Processor %d: cpi is %4.2f", p->cpu_number,
                        static_cast<double>(p->cycles_per_instruction));
}

}  // namespace

// ---------------------------------------------------------------------------
// Text forms of vector values and SPR names.

void VMX_RegToBytes(const Reg128* reg, uint8_t bytes[16]) {
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(reg->value[i / 8] >> (56 - 8 * (i % 8)));
}

void VMX_BytesToReg(const uint8_t bytes[16], Reg128* reg) {
  for (int w = 0; w < 2; ++w) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | bytes[w * 8 + i];
    reg->value[w] = v;
  }
}

int VMX_ValidElementSize(uint64_t size) {
  return size == 1 || size == 2 || size == 4 || size == 8 || size == 16 ? 1 : 0;
}

int VMX_FormatValue(const uint8_t bytes[16], int size, char* out, size_t out_size) {
  if (!VMX_ValidElementSize(static_cast<uint64_t>(size)) || !out || out_size == 0) return 0;
  static const char kHex[] = "0123456789ABCDEF";
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < out_size) out[n++] = c;
  };
  for (int e = 0; e < 16; e += size) {
    if (e) {
      put(',');
      put(' ');
    }
    put('0');
    put('x');
    for (int i = e; i < e + size; ++i) {
      put(kHex[bytes[i] >> 4]);
      put(kHex[bytes[i] & 0xF]);
    }
  }
  out[n] = '\0';
  return 1;
}

int VMX_ParseValue(const char* text, uint8_t bytes[16]) {
  if (!text) return 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  const size_t digits = std::strlen(text);
  if (digits > 32) return 0;
  for (size_t i = 0; i < digits; ++i)
    if (hex_digit(text[i]) < 0) return 0;
  uint8_t value[16] = {0};
  // From the right: the last two digits are byte 15, and so on.
  int byte = 15;
  for (size_t end = digits; end > 0; --byte) {
    const size_t start = end >= 2 ? end - 2 : 0;
    int v = 0;
    for (size_t i = start; i < end; ++i) v = (v << 4) | hex_digit(text[i]);
    value[byte] = static_cast<uint8_t>(v);
    end = start;
  }
  std::memcpy(bytes, value, sizeof value);
  return 1;
}

int VMX_SetElement(uint8_t bytes[16], int size, uint64_t index, uint64_t value) {
  if (size < 1 || size > 8 || !VMX_ValidElementSize(static_cast<uint64_t>(size))) return 0;
  if (index >= static_cast<uint64_t>(16 / size)) return 0;
  // Element 0 holds the least significant bytes.
  const int last = 15 - static_cast<int>(index) * size;
  for (int i = 0; i < size; ++i) bytes[last - i] = static_cast<uint8_t>(value >> (8 * i));
  return 1;
}

const char* SPR_Alias(const char* name) {
  static const struct {
    const char* from;
    const char* to;
  } kAliases[] = {{"dma_u", "dmau"}, {"dma_l", "dmal"}, {"hid_g", "HID2"}};
  for (const auto& a : kAliases)
    if (Str_CaseEqual(name, a.from)) return a.to;
  return name;
}

// ---------------------------------------------------------------------------
// General-purpose and floating-point registers.

int PPC_DisplayGPRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return show_reg(sel, interp, argv, "gpr", &ThreadState::GPR);
}

int PPC_DisplayGPRsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return show_regs(sel, interp, &ThreadState::GPR);
}

int PPC_DisplayNGPRCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "%d", 32);
  return 0;
}

int PPC_SetGPRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t n = 0;
  if (!store_reg(sel, interp, argv, "gpr", &ThreadState::GPR, &n)) return 1;
  SimCmd_AppendResult(interp, "%s", argv[2]);
  return 0;
}

int PPC_DisplayFPRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return show_reg(sel, interp, argv, "fpr", &ThreadState::FPR);
}

int PPC_DisplayFPRsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return show_regs(sel, interp, &ThreadState::FPR);
}

int PPC_DisplayFPRasFPCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t n = 0;
  if (!checked_reg_number(interp, argv, "fpr", &n)) return 1;
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  SimCmd_AppendResult(interp, "%-16.8G", FPR_ConvertFloat(t->FPR[n].value));
  return 0;
}

int PPC_DisplayNFPRCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "%d", 32);
  return 0;
}

int PPC_SetFPRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t n = 0;
  ThreadState* t = store_reg(sel, interp, argv, "fpr", &ThreadState::FPR, &n);
  if (!t) return 1;
  t->after_fpr[n] = 1;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(t->FPR[n].value));
  return 0;
}

// ---------------------------------------------------------------------------
// Vector registers.

int VMX_DisplayVMXRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t n = 0;
  if (!vmx_number(interp, argv, &n)) return 1;
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  show_vmx(interp, &t->VMX[n], 16);
  return 0;
}

int VMX_DisplayVMXCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t n = 0;
  if (!vmx_number(interp, argv, &n)) return 1;
  uint64_t size = 0;
  if (!vmx_size(interp, argv, &size)) return 1;
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  show_vmx(interp, &t->VMX[n], static_cast<int>(size));
  return 0;
}

int VMX_SetVMXRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t n = 0;
  if (!vmx_number(interp, argv, &n)) return 1;
  uint8_t bytes[16];
  if (!VMX_ParseValue(argv[2], bytes)) {
    SimCmd_AppendResult(interp, "usage: set vmxr [reg-num] [128-bit hex value]");
    return 1;
  }
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  store_vmx(t, static_cast<int>(n), bytes);
  show_vmx(interp, &t->VMX[n], 16);
  return 0;
}

int VMX_SetVMXCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t n = 0;
  if (!vmx_number(interp, argv, &n)) return 1;
  uint64_t size = 0;
  if (!vmx_size(interp, argv, &size)) return 1;
  const uint64_t index = reg_number(argv[3]);
  if (index > 15) {
    SimCmd_AppendResult(interp, "Error: Invalid vmxr index found:%s", argv[3]);
    return 1;
  }
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  uint8_t bytes[16];
  VMX_RegToBytes(&t->VMX[n], bytes);
  if (size == 16) {
    if (index == 0 && !VMX_ParseValue(argv[4], bytes)) {
      SimCmd_AppendResult(interp, "usage: set vmx [reg-num] [size] [index] [value]");
      return 1;
    }
  } else {
    // An index past the elements of this size leaves the copy as it was.
    VMX_SetElement(bytes, static_cast<int>(size), index, reg_number(argv[4]));
  }
  store_vmx(t, static_cast<int>(n), bytes);
  show_vmx(interp, &t->VMX[n], static_cast<int>(size));
  return 0;
}

// ---------------------------------------------------------------------------
// Special-purpose registers by name, and the further named registers of the
// processor's register table (PC, MSR, CR, FPSCR, VSCR).

int PPC_DisplaySPRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  ProcessorState* p = t->processor;
  const char* name = SPR_Alias(argv[1]);
  char text[32];

  if (Str_CaseEqual(name, "list")) {
    for (int i = 0; i < ex_register_count(p); ++i)
      if (Register_Table_Valid(p, i)) SimCmd_AppendResult(interp, "%s\n", Register_Table_Name(p, i));
    for (int n = 0; n < SPR_TABLE_SIZE; ++n)
      if (SPR_Is_Defined(p, n)) SimCmd_AppendResult(interp, "%s\n", SPR_Get_Name(p, n));
    return 0;
  }
  if (Str_CaseEqual(name, "values")) {
    for (int i = 0; i < ex_register_count(p); ++i) {
      if (!Register_Table_Valid(p, i)) continue;
      if (const char* value = Register_Value_String(t, i))
        SimCmd_AppendResult(interp, "%s = %s\n", Register_Table_Name(p, i), value);
    }
    for (int n = 0; n < SPR_TABLE_SIZE; ++n)
      if (SPR_Is_Defined(p, n) && spr_value_text(t, n, text, sizeof text))
        SimCmd_AppendResult(interp, "%d. %s = %s\n", n, SPR_Get_Name(p, n), text);
    return 0;
  }

  const int number = SPR_Number_By_Name(p, name);
  if (number == SPR_NONE) {
    const int position = Register_Find_By_Name(p, name);
    const char* value = position != REGISTER_NOT_FOUND ? Register_Value_String(t, position) : nullptr;
    if (value) {
      SimCmd_AppendResult(interp, "%s", value);
      return 0;
    }
    SimCmd_AppendResult(interp, "Display Error: Unknown spr name: %s\n", name);
    SimCmd_AppendResult(interp, "%s", kSprHint);
    return spr_failure_status(t);
  }
  if (!spr_value_text(t, number, text, sizeof text)) {
    SimCmd_AppendResult(interp, "Error: Invalid spr value: %s\n", name);
    SimCmd_AppendResult(interp, "%s", kSprHint);
    return spr_failure_status(t);
  }
  SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

int PPC_SetSPRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t value = 0;
  if (!whole_u64(argv[2], &value)) {
    SimCmd_AppendResult(interp, "set spr: error reading value");
    return 1;
  }
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  ProcessorState* p = t->processor;
  const char* name = SPR_Alias(argv[1]);
  char text[32];

  const int number = SPR_Number_By_Name(p, name);
  if (number == SPR_NONE) {
    const int position = Register_Find_By_Name(p, name);
    if (position != REGISTER_NOT_FOUND && Register_Table_Valid(p, position)) {
      Register_Write_By_Index(t, position, value, kCommandAccess);
      if (const char* shown = Register_Value_String(t, position)) SimCmd_AppendResult(interp, "%s", shown);
      return 0;
    }
    SimCmd_AppendResult(interp, "Set Error: Unknown spr name: %s\n", name);
    SimCmd_AppendResult(interp, "%s", kSprHint);
    return spr_failure_status(t);
  }
  flush_cycle_core(t);
  if (!SPR_Is_Defined(p, number)) {
    SimCmd_AppendResult(interp, "Error: Invalid spr name: %s\n", name);
    SimCmd_AppendResult(interp, "%s", kSprHint);
    return spr_failure_status(t);
  }
  SPR_Write_Direct(t, number, value, kCommandAccess);
  if (spr_value_text(t, number, text, sizeof text)) SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

// ---------------------------------------------------------------------------
// Decrementer and time base: the raw records (value and cycle stamp of the
// last update); setting them does not reschedule the decrementer.

int PPC_DisplayDECCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  const DECREMENTER* d = t->decrementer;
  SimCmd_AppendResult(interp, "0x%08X,%lld", d ? d->value : 0u, d ? static_cast<ll>(d->last) : 0ll);
  return 0;
}

int PPC_SetDECCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  ThreadState* t = need_thread(sel);
  if (!t || !t->decrementer) return 1;
  unsigned value = t->decrementer->value;
  long long stamp = static_cast<ll>(t->decrementer->last);
  const int fields = std::sscanf(argv[1], "0x%8X,%lld", &value, &stamp);
  if (fields >= 1) t->decrementer->value = value;
  if (fields >= 2) t->decrementer->last = static_cast<uint64_t>(stamp);
  return 0;
}

int PPC_DisplayTimebaseCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ProcessorState* p = need_processor(sel);
  if (!p) return 1;
  SimCmd_AppendResult(interp, "0x%016llX,%lld", static_cast<ull>(p->tb), static_cast<ll>(p->tb_last));
  return 0;
}

int PPC_SetTimebaseCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  ProcessorState* p = need_processor(sel);
  if (!p) return 1;
  unsigned long long value = p->tb;
  long long stamp = static_cast<ll>(p->tb_last);
  const int fields = std::sscanf(argv[1], "0x%16llX,%lld", &value, &stamp);
  if (fields >= 1) p->tb = value;
  if (fields >= 2) p->tb_last = static_cast<uint64_t>(stamp);
  return 0;
}

// ---------------------------------------------------------------------------
// Counts, names and intervals.

int PPC_DisplayCurrentThreadCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  SimCmd_AppendResult(interp, "%s", t->name ? t->name : "");
  return 0;
}

int PPC_Display_ins_countCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  SimCmd_AppendResult(interp, "%lld", static_cast<ll>(t->instruction_count));
  return 0;
}

int PPC_Set_ins_countCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  int ok = 0;
  const uint64_t count = Parse_Int(argv[1], &ok);
  // A word that is no number changes nothing (the parser has warned).
  if (!ok) return 1;
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  t->instruction_count = count;
  return 0;
}

int PPC_Display_ins_seqCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "0");
  return 0;
}

int display_PPC_threadsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ProcessorState* p = need_processor(sel);
  if (!p) return 1;
  SimCmd_AppendResult(interp, "%d", p->thread_count);
  return 0;
}

int display_PPC_max_threadsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return display_PPC_threadsCmd(sel, interp, argc, argv);
}

int PPC_configKIPSCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  int ok = 0;
  const uint64_t value = Parse_Int(argv[1], &ok);
  if (!ok) return 1;
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  // The interval is a signed 32-bit number widened.
  t->kips_period = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
  KIPS_Job_Reset(t);
  return display_PPC_configKIPSCmd(sel, interp, argc, argv);
}

int display_PPC_configKIPSCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ThreadState* t = need_thread(sel);
  if (!t) return 1;
  SimCmd_AppendResult(interp, "Kips Interval for %s = %lld", t->name ? t->name : "", static_cast<ll>(t->kips_period));
  return 0;
}

int setMSR_zorva_bitConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  ProcessorState* p = need_processor(sel);
  if (!p) return 1;
  if (argc > 1) {
    uint64_t mask = 0;
    if (!whole_u64(argv[1], &mask)) {
      SimCmd_AppendResult(interp, "set zorva msr value: error reading value");
      return 1;
    }
    p->zorva_msr_bit = mask;
  }
  return display_setMSR_zorva_bitConfigCmd(sel, interp, argc, argv);
}

int display_setMSR_zorva_bitConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ProcessorState* p = need_processor(sel);
  if (!p) return 1;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(p->zorva_msr_bit));
  return 0;
}

int display_setfreqConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ProcessorState* p = need_processor(sel);
  if (!p) return 1;
  // A derived clock's frequency comes through its ratios.
  const uint64_t hz = p->clock ? Clock_FrequencyHz(p->clock) : 0;
  SimCmd_AppendResult(interp, "CPU Frequency is %s", Format_Frequency(hz));
  return 0;
}

// ---------------------------------------------------------------------------
// Cycles per instruction.

int display_PPC_CPI_ConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ProcessorState* p = need_processor(sel);
  if (!p) return 1;
  show_cpi(interp, p);
  return 0;
}

int PPC_CPI_ConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  ProcessorState* p = need_processor(sel);
  if (!p) return 1;
  if (argc > 1) {
    double value = 0.0;
    if (!whole_double(argv[1], &value)) {
      SimCmd_AppendResult(interp, "Expected floating point number; got %s", argv[1]);
      return 1;
    }
    float cpi = static_cast<float>(value);
    if (cpi < 0.0f) {
      SimCmd_AppendResult(interp, "CPI was negative; treat as 0 (off)\n");
      cpi = 0.0f;
    }
    Processor_Set_Cycles_Per_Instruction(p, cpi);
  }
  show_cpi(interp, p);
  return 0;
}

int set_CPI_ConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  if (!m) return 1;
  double value = 0.0;
  if (!whole_double(argv[1], &value)) {
    MESSAGE("Expected floating point number; got %s\n", argv[1]);
    return 1;
  }
  float cpi = static_cast<float>(value);
  if (cpi < 0.0f) {
    MESSAGE("CPI was negative; treat as 0 (off)\n");
    cpi = 0.0f;
  }
  m->cpi = cpi;
  const int count = Machine_NumProcessors(m);
  bool first = true;
  for (int n = 0; n < count; ++n) {
    ProcessorState* p = Machine_GetProcessor(m, n);
    if (!p) continue;
    Processor_Set_Cycles_Per_Instruction(p, cpi);
    if (!first) SimCmd_AppendResult(interp, "\n");
    first = false;
    show_cpi(interp, p);
  }
  return 0;
}
