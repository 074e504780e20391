// The debugger's register numbering and texts: a thread's registers read
// and written as hex text, at the width of the selected architecture.
#include "common/gdb/gdb_registers.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/gdb/gdb_agent.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// Returns 1 when a text was written to out, otherwise 0.
typedef int (*Arch_Read_Fn)(ThreadState* thread, int regno, const char* format, char* out);
// Takes the digit count of a full-width register instead of a format, because parsing goes by
// field length.
typedef int (*Arch_Write_Fn)(ThreadState* thread, int regno, unsigned width, const char* text);

// One selectable architecture: its name, its access functions and the layout of a full-width
// register. The format and width must agree, since reading uses the first and writing uses the
// second; "%08x" goes with 8 and "%016llx" with 16.
struct DebuggerArch {
  const char* name;
  Arch_Read_Fn read;
  Arch_Write_Fn write;
  const char* format;
  unsigned width;
};

// Declared ahead because the table below takes their addresses.
int Debugger_ReadRegisters(ThreadState* thread, int regno, const char* format, char* out);
int Debugger_WriteRegisters(ThreadState* thread, int regno, unsigned width, const char* text);

// The third name is the 64-bit PowerPC 970 model, which the debugger's
// "set architecture" knows as powerpc:970.
const DebuggerArch kArchitectures[] = {
    {"powerpc:common", Debugger_ReadRegisters, Debugger_WriteRegisters, "%08x", 8},
    {"powerpc:common64", Debugger_ReadRegisters, Debugger_WriteRegisters, "%016llx", 16},
    {"powerpc:970", Debugger_ReadRegisters, Debugger_WriteRegisters, "%016llx", 16},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

// The single selection for all machines and threads, null until a known name is set. It points
// into kArchitectures, so nothing has to be freed.
const DebuggerArch* g_selected = nullptr;

bool gdb_traced() { return DebugFlag_IsOn(DEBUG_GDB); }

// A full-width register in the selected format (the 32-bit one shows the
// low word).
int put_arch(char* out, const char* format, uint64_t value) {
  // The format is compared by its text because the argument's type must match the conversion: a
  // 64-bit value passed for "%08x" would be undefined behaviour. A value of 0x100000010 comes out
  // as "00000010" here.
  if (std::strcmp(format, "%08x") == 0) return std::sprintf(out, "%08x", static_cast<uint32_t>(value));
  return std::sprintf(out, "%016llx", static_cast<ull>(value));
}

// Gives the address as the debugger should see it, translated when the thread's machine has an
// agent and unchanged otherwise. Only PC and LR pass through it.
uint64_t shown_address(ThreadState* t, uint64_t address) {
  return t->machine && t->machine->gdb_agent ? KDebug_Xlate_Address(t->machine->gdb_agent, address, 1) : address;
}

// Appends one register's digits at out and returns how many were written, which the caller uses to
// move on. An unknown number writes nothing and returns 0.
int read_one(ThreadState* t, int n, const char* format, char* out) {
  if (n >= 0 && n < 32) return put_arch(out, format, t->GPR[n].value);
  // Floating-point registers have 16 digits even under the 32-bit architecture, so the selected
  // format is not used.
  if (n >= 32 && n < 64) return std::sprintf(out, "%016llx", static_cast<ull>(t->FPR[n - 32].value));
  if (n >= GDB_REG_VR0 && n < GDB_REG_VR0 + 32) {
    const Reg128& v = t->VMX[n - GDB_REG_VR0];
    // The two halves go out in the order value[0], value[1]; write_one must read them back in the
    // same order.
    return std::sprintf(out, "%016llx%016llx", static_cast<ull>(v.value[0]), static_cast<ull>(v.value[1]));
  }
  switch (n) {
    case GDB_REG_PC:
      return put_arch(out, format, shown_address(t, t->PC.value));
    case GDB_REG_MSR: {
      const uint64_t msr = t->MSR.value;
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "MSR -> 0x%016llX", static_cast<ull>(msr));
      return put_arch(out, format, msr);
    }
    case GDB_REG_CR: {
      const uint32_t cr = static_cast<uint32_t>(CR_Read_Guessed(t));
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "%s (guessed) -> 0x%08X", "CR", cr);
      return std::sprintf(out, "%08x", cr);
    }
    case GDB_REG_LR: {
      const uint64_t lr = t->LR.value;
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "LR -> 0x%016llX", static_cast<ull>(lr));
      return put_arch(out, format, shown_address(t, lr));
    }
    case GDB_REG_CTR:
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "CTR -> 0x%016llX", static_cast<ull>(t->CTR.value));
      return put_arch(out, format, t->CTR.value);
    case GDB_REG_XER:
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "XER -> 0x%016llX", static_cast<ull>(t->XER.value));
      // Only the low 32 bits are shown, in 8 digits at either architecture width.
      return std::sprintf(out, "%08x", static_cast<uint32_t>(t->XER.value));
    case GDB_REG_FPSCR: {
      const uint32_t fpscr = Get_FPSCR(t);
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "FPSCR (guessed) -> 0x%08X", fpscr);
      return std::sprintf(out, "%08x", fpscr);
    }
    case GDB_REG_VSCR:
      return std::sprintf(out, "%08x", t->VSCR.value);
    case GDB_REG_VRSAVE:
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "VRSAVE -> 0x%08X", t->VRSAVE.value);
      return std::sprintf(out, "%08x", t->VRSAVE.value);
    default:
      return 0;
  }
}

int Debugger_ReadRegisters(ThreadState* thread, int regno, const char* format, char* out) {
  // Leaves an empty string when the register number turns out to be unknown.
  out[0] = '\0';
  if (regno == -1) {
    char* p = out;
    // The registers follow each other without separators; each sprintf overwrites the NUL of the
    // one before, and the last NUL ends the whole text.
    for (int n = 0; n < GDB_REGISTER_COUNT; n++) p += read_one(thread, n, format, p);
    return 1;
  }
  return read_one(thread, regno, format, out) > 0 ? 1 : 0;
}

// The characters register n takes at the given full width.
unsigned field_width(int n, unsigned width) {
  // These lengths must match what read_one prints for the same register. A difference would shift
  // every later field when all registers are written at once. The range tests run in ascending
  // order, so the first two need no lower bound.
  if (n < 32) return width;
  if (n < 64) return 16;
  if (n >= GDB_REG_VR0 && n < GDB_REG_VR0 + 32) return 32;
  switch (n) {
    case GDB_REG_PC: case GDB_REG_MSR: case GDB_REG_LR: case GDB_REG_CTR:
      return width;
    default:
      return 8;
  }
}

void trace_pc(ThreadState* t, uint64_t value) {
  if (!gdb_traced()) return;
  DEBUG_MESSAGE("GDB", nullptr, t, "          0x%016llX -> %s", static_cast<ull>(value), "PC");
  DEBUG_MESSAGE("GDB", nullptr, t, "GDB: put PC to 0x%016llX", static_cast<ull>(value));
}

// Takes one register's field from *text and moves the pointer past it, so successive calls walk
// through a text of many registers. Debugger_WriteRegisters has already checked the number and the
// digits.
void write_one(ThreadState* t, int n, unsigned width, const char** text) {
  if (n >= GDB_REG_VR0 && n < GDB_REG_VR0 + 32) {
    Reg128& v = t->VMX[n - GDB_REG_VR0];
    // A vector field has 32 digits but GDB_ParseHex accepts only 8 or 16, so it is read as two
    // halves of 16.
    v.value[0] = GDB_ParseHex(text, 16);
    v.value[1] = GDB_ParseHex(text, 16);
    return;
  }
  const uint64_t value = GDB_ParseHex(text, field_width(n, width) == 32 ? 16 : field_width(n, width));
  if (n < 32) {
    t->GPR[n].value = value;
    // A register stored directly gets its valid mark along with its value; PC, MSR, CR and FPSCR
    // go through their own write functions instead.
    t->GPR[n].valid = 1;
    return;
  }
  if (n < 64) {
    t->FPR[n - 32].value = value;
    t->FPR[n - 32].valid = 1;
    return;
  }
  switch (n) {
    case GDB_REG_PC:
      // PowerPC instructions are 4 bytes long and aligned, so the low two bits are dropped: 0x1003
      // becomes 0x1000.
      Debugger_SetPC(t, value & ~3ull);
      trace_pc(t, value & ~3ull);
      break;
    case GDB_REG_MSR: {
      // Bits outside the processor's mask are discarded; a thread without a processor keeps all
      // 64.
      const uint64_t msr = value & (t->processor ? t->processor->msr_mask : ~0ull);
      if (gdb_traced()) {
        DEBUG_MESSAGE("GDB", nullptr, t, "MSR <- 0x%016llX", static_cast<ull>(msr));
        DEBUG_MESSAGE("GDB", nullptr, t, "GDB: put MSR to 0x%016llX", static_cast<ull>(msr));
      }
      // The change goes through Write_MSR and is not stored straight into t->MSR.
      Write_MSR(t, t->iop, msr, MSR_HERE);
      break;
    }
    case GDB_REG_CR:
      CR_Write_Forced(t, value & Reg32_Mask(&t->CR));
      if (gdb_traced())
        DEBUG_MESSAGE("GDB", nullptr, t, "%s (forced) <- 0x%08X", "CR", static_cast<uint32_t>(t->CR.value));
      break;
    case GDB_REG_LR:
      // The mask limits the value to the bits Reg64_Mask gives for this register, as for CTR and
      // XER below.
      t->LR.value = value & Reg64_Mask(&t->LR);
      t->LR.valid = 1;
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "LR <- 0x%016llX", static_cast<ull>(t->LR.value));
      break;
    case GDB_REG_CTR:
      t->CTR.value = value & Reg64_Mask(&t->CTR);
      t->CTR.valid = 1;
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "CTR <- 0x%016llX", static_cast<ull>(t->CTR.value));
      break;
    case GDB_REG_XER:
      t->XER.value = value & Reg64_Mask(&t->XER);
      t->XER.valid = 1;
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "XER <- 0x%016llX", static_cast<ull>(t->XER.value));
      break;
    case GDB_REG_FPSCR:
      Set_FPSCR_Forced(t, static_cast<uint32_t>(value & Reg32_Mask(&t->FPSCR)));
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "FPSCR (forced) <- 0x%08X", Get_FPSCR(t));
      break;
    case GDB_REG_VSCR:
      t->VSCR.value = static_cast<uint32_t>(value & Reg32_Mask(&t->VSCR));
      t->VSCR.valid = 1;
      break;
    case GDB_REG_VRSAVE:
      t->VRSAVE.value = static_cast<uint32_t>(value & Reg32_Mask(&t->VRSAVE));
      t->VRSAVE.valid = 1;
      if (gdb_traced()) DEBUG_MESSAGE("GDB", nullptr, t, "VRSAVE <- 0x%08X", t->VRSAVE.value);
      break;
    default:
      break;
  }
}

// Whether register n's field at *text holds at least one character and
// only hex digits (up to its width or the text's NUL); *text moves past it.
bool field_is_hex(int n, unsigned width, const char** text) {
  const unsigned length = field_width(n, width);
  const char* p = *text;
  unsigned used = 0;
  for (; used < length && p[used] != '\0'; used++)
    if (!std::isxdigit(static_cast<unsigned char>(p[used]))) return false;
  *text = p + used;
  // A last field cut short by the NUL still counts, so "12" passes for an 8-digit register and is
  // written as 0x12. A field with no characters fails, so a text for all registers that stops
  // early at a field boundary is refused.
  return used > 0;
}

// A text with a character that is no hex digit in a register's field
// writes no register: the value the debugger meant is unknown.
int Debugger_WriteRegisters(ThreadState* thread, int regno, unsigned width, const char* text) {
  // A regno of -1 becomes the range 0 to 104, and any other number a range of one. For -2, first
  // is negative and the call returns 0.
  const int first = regno == -1 ? 0 : regno;
  const int last = regno == -1 ? GDB_REGISTER_COUNT - 1 : regno;
  if (first < 0 || last >= GDB_REGISTER_COUNT) return 0;
  const char* check = text;
  // The whole text is checked with its own pointer before the first write, since a register
  // already written could not be taken back.
  for (int n = first; n <= last; n++)
    if (!field_is_hex(n, width, &check)) return 0;
  for (int n = first; n <= last; n++) write_one(thread, n, width, &text);
  return 1;
}

}  // namespace

uint64_t GDB_ParseHex(const char** text, unsigned width) {
  // At most 16 digits are read, so the value always fits in 64 bits.
  if (width != 8 && width != 16) {
    FATAL_ERROR(__FILE__, __LINE__, "GDB Register parsing, bad size: %u", width);
    return 0;
  }
  const char* p = *text;
  uint64_t value = 0;
  // Turns false at the first character that is no hex digit and stays so. The rest of the field is
  // then skipped but still counted: "12x4" at width 8 gives 0x12 and moves the pointer by 4.
  bool digits = true;
  unsigned used = 0;
  for (; used < width && p[used] != '\0'; used++) {
    const char c = p[used];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) digits = false;
    if (digits) value = (value << 4) | static_cast<uint64_t>(d);
  }
  *text = p + used;
  return value;
}

const char* Debugger_SetArchitecture(const char* name) {
  if (name) {
    // The entry with a null name ends the table and must stay last.
    for (const DebuggerArch* a = kArchitectures; a->name; a++)
      if (std::strcmp(a->name, name) == 0) g_selected = a;
  }
  return g_selected ? g_selected->name : nullptr;
}

unsigned Debugger_ArchWidth() { return g_selected ? g_selected->width : 0; }

size_t Debugger_RegisterTextLength(int regno) {
  const unsigned width = Debugger_ArchWidth();
  if (regno == -1) {
    size_t total = 0;
    // At width 16 the sum is 512 for the GPRs, 512 for the FPRs, 64 for PC, MSR, LR and CTR, 1024
    // for the vectors and 40 for the five 8-digit registers: 2152 in all. With its NUL that fits
    // in GDB_REGISTER_TEXT_MAX, which must grow if registers are added.
    for (int n = 0; n < GDB_REGISTER_COUNT; n++) total += field_width(n, width);
    return total;
  }
  if (regno < 0 || regno >= GDB_REGISTER_COUNT) return 0;
  return field_width(regno, width);
}

int Debugger_ArchGetRegisters(ThreadState* thread, int regno, char* out) {
  // Done before the checks, so the caller finds an empty string even when nothing is selected; out
  // must therefore point to writable memory in every case.
  out[0] = '\0';
  if (!g_selected || !thread) return 0;
  return g_selected->read(thread, regno, g_selected->format, out);
}

// Passes the selected width on, so the text must have been laid out for the architecture selected
// now.
int Debugger_ArchSetRegisters(ThreadState* thread, int regno, const char* text) {
  if (!g_selected || !thread || !text) return 0;
  return g_selected->write(thread, regno, g_selected->width, text);
}
