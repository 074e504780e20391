// The command line of the program: usage text, option parsing, the saved
// command line and the -D/-U parameter lists handed to the scripts.
#pragma once

#include <cstddef>

// The option letters getopt reads; ':' marks an option that takes a value.
extern const char* const Zorva_OptionString;

// Longest -D/-U parameter text kept; a longer one is left out of its list
// with a warning.
constexpr size_t ZORVA_PARAM_MAX = 255;

// Prints the usage text and ends the process with exit(-1).
[[noreturn]] void Print_Usage(int argc, char** argv);

// The option loop: sets the CL_Option_* settings in command-line order.
// Leaves getopt's optind at the first argument that is not an option.
void Parse_Options(int argc, char** argv);

// Builds the list of every -<letter> parameter of argv into out, which must
// hold Param_List_Size(argc, argv, letter) bytes.
void Add_Param_Option(int argc, char** argv, char letter, char* out);
size_t Param_List_Size(int argc, char** argv, char letter);

// Builds CL_Option_command_line and the two parameter lists; call before
// Parse_Options, while argv is still in command-line order.
void Save_Command_Line(int argc, char** argv);
