// Unsigned 64-bit arithmetic for Tcl scripts: addresses and register values
// go through these commands because the interpreter's own arithmetic is
// signed and width-dependent. Plain Tcl command procedures (no command
// table); each returns its text as the result.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tcl.h>

// Creates add64 ... format64 in the interpreter (part of the global commands).
void Arith64_InitCommands(Tcl_Interp* interp);

int add64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int sub64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int mul64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int div64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int and64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int or64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int lshift64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int rshift64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int compare64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int lessthan_u64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int invert64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int percent64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int uint32_to_float_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int incr64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);
int format64_Cmd(ClientData cd, Tcl_Interp* interp, int argc, const char* argv[]);

// Reads an operand word: an unsigned 64-bit number in C notation (0x hex,
// leading 0 octal, else decimal; "-1" is all ones) that uses the whole word.
// 1 on success; else 0 with *value holding what was read so far.
int Arith64_ReadOperand(const char* word, uint64_t* value);

// Checks a format64 format: exactly one integer conversion (d i o u x X with
// optional flags, width, precision and length modifier) besides any "%%".
// 1 when acceptable; `length` receives the length modifier ("", "hh", "h",
// "l", "ll", "j", "z" or "t") and `conversion` the conversion letter.
int Arith64_CheckFormat(const char* format, char length[3], char* conversion);

// Hexadecimal byte text ("0a 1b-2") to bytes: non-hex characters are
// skipped, each byte takes the next two hex digits (a lone last digit d gives
// d0). Without a buffer it only counts; with one it stores at most capacity
// bytes. The number of bytes.
size_t HexBytes_Parse(const char* text, uint8_t* buffer, size_t capacity);
