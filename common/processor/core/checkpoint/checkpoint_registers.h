// The register file of a checkpoint: the architected state of every
// processor, hardware thread and SPU of a machine as lines of text,
// "<name> : <register> = 0x<value>", values in upper-case hexadecimal of 8
// digits (32-bit registers) or 16 (64-bit). One table of lines, built for
// the machine at hand, drives both the writer and the reader, so a file
// written here is always one the reader takes back. After every block come
// the SPUs' program counters ("<SPU> : spu_pc = 0x<value>"), one line each;
// a file that ends before them restores everything else and leaves the
// SPUs' program counters as they are.
//
// Restoring is in two steps: the whole file is read and checked against the
// machine first (every line, its name, its indices, the width of every
// value), and only a file that passes is applied; a refused file leaves the
// machine as it was.
#pragma once

#include <cstddef>
#include <string>

struct Checkpoint_Directory;
struct GenericMachine;

// The name of the register file in a checkpoint directory.
constexpr const char* CHECKPOINT_REGISTERS_FILE = "registers";

// Lines longer than this are refused by the reader.
constexpr size_t CHECKPOINT_LINE_MAX = 256;

// 1 when every processor, thread and SPU name of the machine can stand in a
// register line (not empty, no white space); else 0 with the text that
// names the block that cannot ("thread name \"0:0 x\"") in `why`.
int Checkpoint_Registers_Names_Fit(GenericMachine* machine, char* why, size_t why_size);

// Writes the register file into the directory (0600). 1 on success.
int Checkpoint_Write_Registers(const Checkpoint_Directory* directory, GenericMachine* machine);

// A register file read and checked against a machine, not yet applied.
struct Checkpoint_Registers;
// Reads and checks the directory's register file for the machine: null
// when the file cannot be opened, a line is not accepted or the file goes
// on after the machine's last register line (blank lines aside), with what
// was refused and where in `why` ("line 37 \"...\" holds register ...").
Checkpoint_Registers* Checkpoint_Read_Registers(const Checkpoint_Directory* directory, GenericMachine* machine,
                                                std::string* why = nullptr);
// Applies what was read, in the order of the file.
void Checkpoint_Apply_Registers(Checkpoint_Registers* registers);
void Checkpoint_Registers_Free(Checkpoint_Registers* registers);
