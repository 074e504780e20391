// The SPU's own line commands.
#include "zem/apu/apusim/spu_command_interp.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/apu/apusim/spu_disasm.h"
#include "zem/apu/apusim/spu_loaders.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/apu/apusim/spu_tst.h"
#include "zem/chip/spe/spe_run.h"

int SPU_LoadByKind(const char* path, APU_t* apu) {
  uint8_t head[4] = {0, 0, 0, 0};
  size_t got = 0;
  bool opened = false;
  if (FILE* f = std::fopen(path, "rb")) {
    opened = true;
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  if (opened && got < sizeof head) {
    FATAL_ERROR(__FILE__, __LINE__, "this file is not very long\n");
    return 0;
  }
  if (opened && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    MESSAGE("loading %s as elf\n", path);
    if (readspuelf(path, apu) != 0) {
      FATAL_ERROR(__FILE__, __LINE__, "elf load error\n");
      return 0;
    }
    return 1;
  }
  if (opened && head[0] == 0x0F && head[1] == 0xFA) {
    MESSAGE("loading %s as coff\n", path);
    if (SPU_LoadCOFF(path, apu, nullptr, 0) != 0) {
      FATAL_ERROR(__FILE__, __LINE__, "coff load error\n");
      return 0;
    }
    return 1;
  }
  MESSAGE("loading %s as tst\n", path);
  uint32_t records = 0;
  if (SPU_LoadTST(path, apu, &records) != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "tst load error\n");
    return 0;
  }
  return 1;
}

namespace {

// Program-wide: the last word looked up, the last instruction-breakpoint
// address given, the command log and the two pipeline display switches.
int g_last_index = SPU_CMD_HELP;
uint32_t g_break_address = 0;
FILE* g_log = nullptr;
bool g_show_pipe = false;
bool g_show_issue = false;

const struct {
  const char* word;
  int index;
} kCommandWords[] = {
    {"s", SPU_CMD_STEP},           {"step", SPU_CMD_STEP},
    {"b", SPU_CMD_BREAK},          {"break", SPU_CMD_BREAK},
    {"bs", SPU_CMD_BREAKS},        {"breaks", SPU_CMD_BREAKS},
    {"bl", SPU_CMD_BREAKL},        {"breakl", SPU_CMD_BREAKL},
    {"cbs", SPU_CMD_CBREAKS},      {"cbreaks", SPU_CMD_CBREAKS},
    {"cbl", SPU_CMD_CBREAKL},      {"cbreakl", SPU_CMD_CBREAKL},
    {"c", SPU_CMD_CLEAR},          {"clear", SPU_CMD_CLEAR},
    {"r", SPU_CMD_RUN},            {"run", SPU_CMD_RUN},
    {"go", SPU_CMD_GO},            {"add", SPU_CMD_ADD},
    {"del", SPU_CMD_DEL},          {"list", SPU_CMD_LIST},
    {"log", SPU_CMD_LOG},          {"d", SPU_CMD_DUMP},
    {"dump", SPU_CMD_DUMP},        {"p", SPU_CMD_PRINT},
    {"print", SPU_CMD_PRINT},      {"a", SPU_CMD_PRINTALL},
    {"printall", SPU_CMD_PRINTALL}, {"ps", SPU_CMD_PRINTSP},
    {"printsp", SPU_CMD_PRINTSP},  {"pd", SPU_CMD_PRINTDP},
    {"printdp", SPU_CMD_PRINTDP},  {"printscr", SPU_CMD_PRINTSCR},
    {"m", SPU_CMD_MEM},            {"mem", SPU_CMD_MEM},
    {"rp", SPU_CMD_RPRINT},        {"rprint", SPU_CMD_RPRINT},
    {"rprintall", SPU_CMD_RPRINTALL}, {"rps", SPU_CMD_RPRINTSP},
    {"rprintsp", SPU_CMD_RPRINTSP}, {"rpd", SPU_CMD_RPRINTDP},
    {"rprintdp", SPU_CMD_RPRINTDP}, {"rprintscr", SPU_CMD_RPRINTSCR},
    {"rm", SPU_CMD_RMEM},          {"rmem", SPU_CMD_RMEM},
    {"q", SPU_CMD_QUIT},           {"quit", SPU_CMD_QUIT},
    {"exit", SPU_CMD_QUIT},        {"l", SPU_CMD_LOAD},
    {"load", SPU_CMD_LOAD},        {"?", SPU_CMD_HELP},
    {"help", SPU_CMD_HELP},        {"command", SPU_CMD_HELP},
    {"instruction", SPU_CMD_INSTRUCTION}, {"pipe", SPU_CMD_PIPELINE},
    {"pipeline", SPU_CMD_PIPELINE}, {"fast", SPU_CMD_FAST},
    {"rtl", SPU_CMD_RTL},          {"stat", SPU_CMD_STAT},
    {"statistics", SPU_CMD_STAT},  {"e", SPU_CMD_EXEC},
    {"exec", SPU_CMD_EXEC},        {"v", SPU_CMD_VERBOSE},
    {"verbose", SPU_CMD_VERBOSE},
};

const char kHelpText[] =
    "command\t\talt\tdescription\nload\t\tl\treload object\nload file\tl\tload 'file' object\nstep\t\ts\tstep "
    "execution\nbreak\t\tb\tcheck break point\nbreak x\t\tb\tset break point(16 digits)\nbreaks x <y>\tbs x\tbreak on "
    "store to x or between x and y\nbreakl x <y>\tbl x\tbreak on load of x or between x and y\nclear <x> "
    "\tc\tclear break point\nrun\t\tr\trun program until breakpoint or end of program\nrun x\t\tr\trun x steps(10 "
    "digits)\nprint x\t\tp\tprint register x\nprint x y\tp\tprint registers x to y\nprintsp x\tps\tprint register x "
    "in SP floating format\nprintsp x y\tps\tprint registers x to y in SP floating format\nprintdp x\tpd\tprint "
    "register in DP floating formatx\nprintdp x y\tpd\tprint registers x to y in DP floating "
    "format\nprintall\ta\tprint all register\nprintscr\t\tprint fpscr register\nmem x y\t\tm\tprint memory x to "
    "y(16 digits)\ninstruction\t\tchange to instruction simulator mode\npipeline\t\tchange to pipeline simulator "
    "mode\nfast\t\t\tchange to fast simulator mode\nrtl\t\t\tchange to rtl simulator mode (not in NT)\nstatistics\tstat"
    "\tshow the statistics\nverbose\t\tv\ttoggle verbose mode\nexec file\te\texecute simulator commands from "
    "'file'\nlog file\t\tlog simulator commands to 'file'\nhelp\t\t?\tthis message\nquit\t\tq\tquit program\n";

const char kRegisterHeader[] = "\t  0      ><      ><      ><    127\n";

// Numbers convert as far as they parse, 0 when nothing does.
uint32_t Hex(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 16)); }
long long Decimal(const char* text) { return std::strtoll(text, nullptr, 10); }

// An SPU single: a biased exponent of 0 is zero, 255 an ordinary exponent.
double SpuSingle(uint32_t w) {
  const int exponent = static_cast<int>((w >> 23) & 0xFF);
  if (exponent == 0) return (w >> 31) ? -0.0 : 0.0;
  const double magnitude = std::ldexp(static_cast<double>((w & 0x7FFFFF) | 0x800000), exponent - 150);
  return (w >> 31) ? -magnitude : magnitude;
}

void EnterRunState(APU_t* apu) {
  if (apu->status & SPU_RUN) return;
  SPU_SetStatus(apu, (apu->status & 0x608u) | SPU_RUN);
  Machine_ProcessorGoingActive(SPU_Machine(apu));
  SPU_NotifyStart(apu);
}

void PrintStop(APU_t* apu, uint32_t address) {
  const uint32_t word = SPU_FetchInsn(apu, address);
  char text[SPU_TEXT_BUFFER];
  SPU_Disassemble(text, word);
  MESSAGE("Interpreter stopped at ");
  MESSAGE("%.8x:%.8x", address, word);
  MESSAGE(" (%s)\n", text);
}

// The registers from the first word to the second (the first alone when
// absent); numbers outside the register file are left out.
template <typename Row>
void PrintRegisters(int argc, const char** argv, Row row) {
  if (argc < 2) return;
  const long long first = Decimal(argv[1]);
  const long long last = argc > 2 ? Decimal(argv[2]) : first;
  for (long long r = first; r <= last; ++r)
    if (r >= 0 && r < SPU_REGISTERS) row(static_cast<int>(r));
}

void PrintHexRegister(const APU_t* apu, int r) {
  MESSAGE("  $%d\t0x", r);
  for (int i = 0; i < 16; ++i) MESSAGE("%.2x", apu->reg[r][i]);
  MESSAGE("\n");
}

void MemoryBreakCommand(APU_t* apu, int argc, const char** argv, uint32_t kind) {
  const char* what = kind == SPU_MEMBREAK_STORE ? "stores" : "loads";
  if (argc == 1) {
    for (const SPU_MemBreakpoint* b = apu->mem_breaks; b; b = b->next)
      if (b->kind == kind) MESSAGE("break on %s between 0x%x and 0x%x\n", what, b->start, b->end);
  } else if (argc == 2) {
    const uint32_t x = Hex(argv[1]);
    MESSAGE("break on %s to 0x%x\n", what, x);
    SPU_AddMemoryBreakpoint(apu, x, x + 15, kind, "");
  } else if (argc == 3) {
    const uint32_t x = Hex(argv[1]);
    const uint32_t y = Hex(argv[2]);
    MESSAGE("break on %s between 0x%x and 0x%x\n", what, x, y);
    SPU_AddMemoryBreakpoint(apu, x, y, kind, "");
  } else {
    MESSAGE("what ?\n");
  }
}

void StatCommand(APU_t* apu, int argc, const char** argv) {
  const bool pipeline = apu->model == SPU_MODEL_PIPELINE;
  const char* w1 = argc > 1 ? argv[1] : "";
  if (pipeline && !std::strcmp(w1, "clear")) {
    SPU_ResetPipelineStats(apu);
  } else if (!std::strcmp(w1, "hist")) {
    SPU_PrintInstructionMix(apu);
  } else if (pipeline && !std::strcmp(w1, "branch")) {
    SPU_PrintBranchHistory(apu);
  } else if (pipeline && !std::strcmp(w1, "hint")) {
    SPU_PrintHintHistory(apu);
  } else if (pipeline && !std::strcmp(w1, "busypipe")) {
    SPU_PrintFunctionalUnits(apu);
  } else if (apu->report) {
    apu->report(apu);
  } else {
    FATAL_ERROR(__FILE__, __LINE__, "No stats_routine");
  }
}

void LogCommand(int argc, const char** argv) {
  if (g_log) {
    MESSAGE("closing logfile\n");
    std::fclose(g_log);
    g_log = nullptr;
  }
  if (argc < 2) return;
  g_log = std::fopen(argv[1], "w");
  if (g_log)
    MESSAGE("logging commands to %s\n", argv[1]);
  else
    MESSAGE("failed to open %s as logfile\n", argv[1]);
}

}  // namespace

int SPU_CommandIndex(const char* word) {
  for (const auto& c : kCommandWords)
    if (!std::strcmp(c.word, word)) return c.index;
  return SPU_CMD_HELP;
}

bool SPU_PipeDisplayOn() { return g_show_pipe; }
bool SPU_IssueDisplayOn() { return g_show_issue; }

void SPU_SetPipeDisplays(bool issue, bool pipe) {
  g_show_issue = issue;
  g_show_pipe = pipe;
}

void SPU_TogglePipeDisplay(int argc, const char** argv) {
  for (int i = 0; i < argc; ++i) {
    bool* flag = !std::strcmp(argv[i], "pipe") ? &g_show_pipe : !std::strcmp(argv[i], "issue") ? &g_show_issue : nullptr;
    if (!flag) continue;
    *flag = !*flag;
    MESSAGE(*flag ? "added %s\n" : "removed %s\n", argv[i]);
  }
}

void SPU_SetCycleBreakpoint(APU_t* apu, const char* text) {
  const long long cycle = Decimal(text);
  MESSAGE("set break by cycle %d\n", static_cast<int>(cycle));
  apu->break_cycle = static_cast<uint64_t>(cycle);
}

void SPU_ClearCycleBreakpoint(APU_t* apu) { apu->break_cycle = 0; }

void SPU_ExitProgram() { Sim_Exit(0); }

int SPU_SplitCommandLine(char* line, char** argv) {
  size_t length = strnlen(line, 1024);
  if (length > 0) line[--length] = '\0';
  int count = 0;
  size_t i = 0;
  while (i < length) {
    while (i < length && line[i] == ' ') line[i++] = '\0';
    if (i >= length) break;
    if (count < SPU_COMMAND_WORDS) argv[count++] = &line[i];
    while (i < length && line[i] != ' ') ++i;
  }
  return count;
}

void SPU_ReadCommandFile(APU_t* apu, const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) {
    FATAL_ERROR(__FILE__, __LINE__, "can't open command file '%s'\n", path);
    return;
  }
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '*') continue;
    MESSAGE("%s: %s", path, line);
    if (g_log) std::fprintf(g_log, "* %s: %s", path, line);
    char* words[SPU_COMMAND_WORDS];
    const int count = SPU_SplitCommandLine(line, words);
    if (count > 0) SPU_DoCommand(apu, count, const_cast<const char**>(words));
  }
  std::fclose(f);
}

void SPU_DoCommand(APU_t* apu, int argc, const char** argv) {
  if (argc < 1) return;
  const int index = SPU_CommandIndex(argv[0]);
  g_last_index = index;
  EnterRunState(apu);
  switch (index) {
    case SPU_CMD_STEP: {
      const uint32_t n = argc > 1 ? static_cast<uint32_t>(Decimal(argv[1])) : 1;
      if (apu->step) apu->step(apu, n);
      PrintStop(apu, apu->pc);
      if (!(apu->status & SPU_RUN)) MESSAGE("HALT state ('go' to set RUN state)\n");
      break;
    }
    case SPU_CMD_BREAK:
      if (argc == 1) {
        MESSAGE("break at 0x%x\n", g_break_address);
      } else if (argc == 2) {
        g_break_address = Hex(argv[1]);
        SPU_AddBreakpoint(apu, g_break_address, "");
      } else if (argv[1][0] == 'c') {
        SPU_SetCycleBreakpoint(apu, argv[2]);
      } else {
        MESSAGE("illegal option %s\n", argv[1]);
      }
      break;
    case SPU_CMD_BREAKS:
      MemoryBreakCommand(apu, argc, argv, SPU_MEMBREAK_STORE);
      break;
    case SPU_CMD_BREAKL:
      MemoryBreakCommand(apu, argc, argv, SPU_MEMBREAK_LOAD);
      break;
    case SPU_CMD_CBREAKS:
      MESSAGE("clearing breaks on store\n");
      SPU_RemoveMemoryBreakpointsOfKind(apu, SPU_MEMBREAK_STORE);
      break;
    case SPU_CMD_CBREAKL:
      MESSAGE("clearing breaks on load\n");
      SPU_RemoveMemoryBreakpointsOfKind(apu, SPU_MEMBREAK_LOAD);
      break;
    case SPU_CMD_CLEAR:
      if (argc > 1 && argv[1][0] == 'c') {
        MESSAGE("clear breakpoint by cycle at %lld\n", static_cast<long long>(apu->break_cycle));
        SPU_ClearCycleBreakpoint(apu);
      } else if (argc == 2) {
        g_break_address = Hex(argv[1]);
        SPU_RemoveBreakpoint(apu, g_break_address);
      } else {
        SPU_RemoveBreakpoint(apu, 0xFFFFFFFFu);
      }
      break;
    case SPU_CMD_RUN: {
      const uint32_t n = argc > 1 ? static_cast<uint32_t>(Decimal(argv[1])) : 0xFFFFFFFFu;
      const uint32_t stopped = apu->step ? static_cast<uint32_t>(apu->step(apu, n)) : apu->pc;
      PrintStop(apu, stopped);
      break;
    }
    case SPU_CMD_ADD:
      if (apu->step == SPU_PipelineStep)
        SPU_TogglePipeDisplay(argc, argv);
      else
        MESSAGE("This command is invalid in this mode.\n");
      break;
    case SPU_CMD_DEL:
    case SPU_CMD_LIST:
    case SPU_CMD_DUMP:
    case SPU_CMD_RTL:
      MESSAGE("This command is invalid for WinNT.\n");
      break;
    case SPU_CMD_LOG:
      LogCommand(argc, argv);
      break;
    case SPU_CMD_PRINT:
      MESSAGE("%s", kRegisterHeader);
      PrintRegisters(argc, argv, [&](int r) { PrintHexRegister(apu, r); });
      break;
    case SPU_CMD_PRINTALL:
      for (int r = 0; r < SPU_REGISTERS; ++r) {
        if (r % 8 == 0) MESSAGE("%s", kRegisterHeader);
        PrintHexRegister(apu, r);
      }
      break;
    case SPU_CMD_PRINTSP:
      PrintRegisters(argc, argv, [&](int r) {
        MESSAGE("  $%d\t", r);
        for (int i = 0; i < 4; ++i) MESSAGE("%f ", SpuSingle(guest::ld32(&apu->reg[r][4 * i])));
        MESSAGE("\n");
      });
      break;
    case SPU_CMD_PRINTDP:
      PrintRegisters(argc, argv, [&](int r) {
        MESSAGE("  $%d\t", r);
        for (int i = 0; i < 2; ++i) {
          const uint64_t bits = guest::ld64(&apu->reg[r][8 * i]);
          double value;
          std::memcpy(&value, &bits, sizeof value);
          MESSAGE("%f ", value);
        }
        MESSAGE("\n");
      });
      break;
    case SPU_CMD_PRINTSCR:
      MESSAGE("%s", kRegisterHeader);
      MESSAGE("  scr\t0x");
      for (int w = 0; w < 4; ++w)
        for (int b = 3; b >= 0; --b) MESSAGE("%.2x", (apu->fpscr[w] >> (8 * b)) & 0xFFu);
      MESSAGE("\n");
      break;
    case SPU_CMD_MEM: {
      const uint32_t from = (argc > 1 ? Hex(argv[1]) : 0) & ~3u;
      const uint32_t to = argc > 2 ? Hex(argv[2]) & ~3u : from + 20 * 4;
      char text[SPU_TEXT_BUFFER];
      for (uint32_t a = from; a < to; a += 4) {
        const uint32_t word = SPU_FetchInsn(apu, a);
        SPU_Disassemble(text, word);
        MESSAGE("%08x:%08x\t(%s)\n", a, word, text);
      }
      break;
    }
    case SPU_CMD_QUIT:
      SPU_ExitProgram();
    case SPU_CMD_HELP:
      if (!std::strcmp(argv[0], "?") || !std::strcmp(argv[0], "help") || !std::strcmp(argv[0], "command")) {
        MESSAGE("%s", kHelpText);
      } else {
        MESSAGE("unknown command!\n");
        MESSAGE("%s", kHelpText);
      }
      break;
    case SPU_CMD_INSTRUCTION:
      SPU_PipeSetModel(apu, SPU_MODEL_INSTRUCTION);
      MESSAGE("changed to instruction simulator mode\n");
      break;
    case SPU_CMD_PIPELINE:
      SPU_PipeSetModel(apu, SPU_MODEL_PIPELINE);
      MESSAGE("changed to pipeline simulator mode\n");
      break;
    case SPU_CMD_FAST:
      SPU_PipeSetModel(apu, SPU_MODEL_FAST);
      MESSAGE("changed to fast simulator mode\n");
      break;
    case SPU_CMD_STAT:
      StatCommand(apu, argc, argv);
      break;
    case SPU_CMD_EXEC:
      if (argc > 1) SPU_ReadCommandFile(apu, argv[1]);
      break;
    case SPU_CMD_VERBOSE:
      apu->verbose = !apu->verbose;
      MESSAGE(apu->verbose ? "Turned into verbose mode\n" : "Quit verbose mode\n");
      break;
    default:
      break;
  }
}
