// Command aliases: Tcl commands that stand for a fixed command text. The
// text may begin with another alias's name, which is expanded in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tcl.h>

constexpr size_t ALIAS_NAME_LEN = 64;      // at most 63 characters kept
constexpr size_t ALIAS_COMMAND_LEN = 256;  // a text that reaches 255 is refused
constexpr size_t ALIAS_RUN_BUFFER_LEN = 1024;

struct tcl_alias_info {
  tcl_alias_info* next;
  char name[ALIAS_NAME_LEN];
  char command[ALIAS_COMMAND_LEN];
  uint32_t in_use;  // 1 while being expanded or run: no expansion inside itself
};

// The list, newest first.
extern tcl_alias_info* Alias_List;

tcl_alias_info* Alias_New();
void Alias_Free(tcl_alias_info* alias);
tcl_alias_info* Alias_Find(const char* name);
void Alias_Delete(Tcl_Interp* interp, tcl_alias_info* alias);
void Alias_UniqueName(char* buffer, size_t size);
// 0 with the name as the result, or 1 (text too long: record removed).
int Alias_Create(Tcl_Interp* interp, const char* name, int word_count, const char* const* words);
// Appends the expansion of text to output (bounded by size, terminated).
// False when the expansion did not fit and was cut.
bool Alias_Expand(const char* text, char* output, size_t size);
int Alias_TclCmd(ClientData client_data, Tcl_Interp* interp, int argc, const char* argv[]);
