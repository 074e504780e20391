// Text parsers shared by the configuration lookups and by command handlers
// everywhere: integers, scaled integers, physical addresses, booleans and
// ratios.
#pragma once

#include <cstdint>

// Unsigned 64-bit integer in C notation (0x hexadecimal, leading 0 octal),
// optionally followed by blanks and an "ull"/"ULL" suffix. *ok := 1 on
// success; on failure *ok := 0, result 0 and, unless quiet, a warning.
uint64_t Parse_Int_Ext(const char* text, int* ok, int quiet);
uint64_t Parse_Int(const char* text, int* ok);
uint64_t Parse_Int_Quiet(const char* text, int* ok);

// Integer followed by scale letters k, m, g, t, p (any case), each a power
// of base (1000 or 1024); no blanks.
uint64_t Parse_Scaled(const char* text, int* ok, uint64_t base);

// The whole text as one C-notation number.
uint64_t Parse_PhysAddr(const char* text, int* ok);

// A Tcl boolean word, read through the main interpreter.
int Parse_Bool(const char* text, int* ok);

// "n" or "n/d"; both parts default to 1 and the pair is reduced by its
// greatest common divisor. Returns 1 on success, 0 on failure.
struct Ratio_Pair {
  int32_t numerator;
  int32_t denominator;
};
int Parse_Ratio(const char* text, Ratio_Pair* ratio);
