// NULL-safe string comparisons, {value, name} tables and the small printable
// forms (padded text, size text, character names) shared by all modules.
#pragma once

#include <cstdint>
#include <string_view>

// A 32-bit hash of a text (FNV-1a), for the small tables of names that are
// built at start or while compiling.
constexpr uint32_t Str_Hash32(std::string_view text) {
  uint32_t h = 2166136261u;
  for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

// One row of a {value, name} table; a row whose name is none ends the table.
// Enumerations throughout the simulator (mode names, register names,
// exception names) are tables of these.
struct ValueName {
  int value;
  const char* name;
};

// 1 when both texts are present and equal (exactly / ignoring ASCII case /
// ignoring case over the first n characters); 0 when either is none.
int Str_Equal(const char* a, const char* b);
int Str_CaseEqual(const char* a, const char* b);
int Str_NCaseEqual(const char* a, const char* b, int n);

// Where part occurs in text ignoring ASCII case, or none.
const char* Str_CaseFind(const char* text, const char* part);
// 1 when part occurs in text ignoring ASCII case.
int Str_CaseContains(const char* text, const char* part);
// The same search as Str_CaseFind through lower-cased tracked copies.
const char* Str_LowerFind(const char* text, const char* part);

// In place: ASCII capitals made small; every trailing c removed.
char* Str_ToLower(char* text);
char* Str_StripTrailing(char* text, char c);

// Appends text within a buffer of size bytes; the result is always
// terminated (the buffer's last byte is cleared first).
char* Str_Append_Bounded(char* buffer, const char* text, int size);

// A copy padded with blanks to width or cut at width (width at most 128), in
// a static buffer; none for none.
const char* Str_Pad(const char* text, int width);

// Value of the first row whose name begins with text, ignoring case (an empty
// text matches the first row); -1 when none.
int Name_To_Value(const ValueName* table, const char* text);
// Name of the first row with value; "Name for %d not found" (static buffer)
// when none.
const char* Value_To_Name(const ValueName* table, int value);
// Rows before the ending row.
int Table_RowCount(const ValueName* table);

// n with the largest unit letter (T, G, M, K) that divides it, in a static
// buffer; 0 gives "0T".
const char* Size_Text(uint64_t n);

// Printable form of a character code (static buffer): "^X" for controls,
// the character, "<del>", "\ooo" for 128..255, "EOF" for 0xFFFF, else hex.
const char* Char_Printable(int c);

// "On" or "Off".
const char* On_Off(int flag);

// Wall-clock time in microseconds.
int64_t Time_Microseconds();
