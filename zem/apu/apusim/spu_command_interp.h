// The SPU's own line commands.
#pragma once

#include "zem/apu/apu_record.h"

// Loads an ELF, COFF or TST file into the SPU, chosen by the file's first
// bytes; 1 on success, 0 on a failure (with its message).
int SPU_LoadByKind(const char* path, APU_t* apu);

// Command indices of the line commands.
enum SpuCommand : int {
  SPU_CMD_STEP = 0, SPU_CMD_BREAK, SPU_CMD_BREAKS, SPU_CMD_BREAKL, SPU_CMD_CBREAKS, SPU_CMD_CBREAKL,
  SPU_CMD_CLEAR, SPU_CMD_RUN, SPU_CMD_GO, SPU_CMD_ADD, SPU_CMD_DEL, SPU_CMD_LIST, SPU_CMD_LOG,
  SPU_CMD_DUMP, SPU_CMD_PRINT, SPU_CMD_PRINTALL, SPU_CMD_PRINTSP, SPU_CMD_PRINTDP, SPU_CMD_PRINTSCR,
  SPU_CMD_MEM, SPU_CMD_RPRINT, SPU_CMD_RPRINTALL, SPU_CMD_RPRINTSP, SPU_CMD_RPRINTDP, SPU_CMD_RPRINTSCR,
  SPU_CMD_RMEM, SPU_CMD_QUIT, SPU_CMD_LOAD, SPU_CMD_HELP, SPU_CMD_INSTRUCTION, SPU_CMD_PIPELINE,
  SPU_CMD_FAST, SPU_CMD_RTL, SPU_CMD_STAT, SPU_CMD_EXEC, SPU_CMD_VERBOSE,
};

// Executes one line command; argv[0] is the command word.
void SPU_DoCommand(APU_t* apu, int argc, const char** argv);
// The index of a command word; an unknown word is help's.
int SPU_CommandIndex(const char* word);
// Executes the commands of a file, line by line.
void SPU_ReadCommandFile(APU_t* apu, const char* path);
// Splits a line into words in place (spaces separate, the last character is
// dropped); gives the word count, at most SPU_COMMAND_WORDS.
constexpr int SPU_COMMAND_WORDS = 512;
int SPU_SplitCommandLine(char* line, char** argv);
void SPU_SetCycleBreakpoint(APU_t* apu, const char* text);
void SPU_ClearCycleBreakpoint(APU_t* apu);
// Toggles the pipe and issue display switches named among the words.
void SPU_TogglePipeDisplay(int argc, const char** argv);
bool SPU_PipeDisplayOn();
bool SPU_IssueDisplayOn();
// The cycle model's display of each verbose cycle sets both from its flags.
void SPU_SetPipeDisplays(bool issue, bool pipe);
[[noreturn]] void SPU_ExitProgram();
