// The debugger's view of a hardware thread's registers: the register
// numbering of the GNU debugger's PowerPC targets, each register as
// lowercase hex digits, and the three architecture names that fix the
// width of a full-width register.
#pragma once

#include <cstddef>
#include <cstdint>

struct ThreadState;

// Registers 0..104: GPR 0-31, FPR 0-31, PC, MSR, CR, LR, CTR, XER, FPSCR,
// VR 0-31, VSCR, VRSAVE.
constexpr int GDB_REGISTER_COUNT = 105;
constexpr int GDB_REG_PC = 64;
constexpr int GDB_REG_MSR = 65;
constexpr int GDB_REG_CR = 66;
constexpr int GDB_REG_LR = 67;
constexpr int GDB_REG_CTR = 68;
constexpr int GDB_REG_XER = 69;
constexpr int GDB_REG_FPSCR = 70;
constexpr int GDB_REG_VR0 = 71;
constexpr int GDB_REG_VSCR = 103;
constexpr int GDB_REG_VRSAVE = 104;
// Room for the text of all registers at width 16 and its NUL.
constexpr size_t GDB_REGISTER_TEXT_MAX = 2160;

// Selects every architecture entry whose name equals `name` (an unknown
// name leaves the selection as it was); returns the selected name, or null
// while none is selected. A null name only asks.
const char* Debugger_SetArchitecture(const char* name);
// Hex characters of a full-width register of the selection (0: none).
unsigned Debugger_ArchWidth();
// Characters of the text of register n (-1: all of them) with the selected
// width; 0 for a number outside 0..104.
size_t Debugger_RegisterTextLength(int regno);

// Text of register n (0..104) or of all registers (-1) into `out` (at
// least GDB_REGISTER_TEXT_MAX bytes, NUL-terminated): 1 when a text was
// produced, 0 when not or when no architecture is selected.
int Debugger_ArchGetRegisters(ThreadState* thread, int regno, char* out);
// Writes register n (or all, -1) from the text: nonzero on success, 0 for
// an unknown number, when no architecture is selected, or when a field
// holds a character that is no hex digit (then no register changes). The
// text is read no further than its NUL.
int Debugger_ArchSetRegisters(ThreadState* thread, int regno, const char* text);

// The field of `width` (8 or 16) characters at *text, read as unsigned hex
// up to the first other character; *text moves by the width, but never
// past the text's NUL.
uint64_t GDB_ParseHex(const char** text, unsigned width);

