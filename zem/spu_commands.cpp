// The words of the "spu #" table (`spu N ...`): run control, stepping, the
// verbose trace, and the pc, registers, FPSCR, model, name, status,
// statistics and local store.
#include "zem/zem_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "common/machines/generic_machine.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/run_control.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/guest_endian.h"
#include "zem/mfc_spu.h"
#include "zem/spe_run.h"
#include "zem/vorn_chip.h"
#include "zem/zem_hooks.h"

namespace {

// The SPU the selector chose, for the handlers of its table and their helpers.
APU_t* gSpu = nullptr;

// Makes the selection's SPU the one the words act on while a handler runs.
class SpuScope {
 public:
  // The previous selection is kept and put back by the destructor, so one handler may call another
  // that opens its own scope. Helpers such as StartSequence and LoadWith rely on a scope being
  // open in their caller.
  explicit SpuScope(SimCmdSelection* sel) : outer_(gSpu) { gSpu = ZEM_SpeSelection(sel)->spe->spu; }
  ~SpuScope() { gSpu = outer_; }
  // A copy would restore the outer SPU a second time, at the wrong moment.
  SpuScope(const SpuScope&) = delete;
  SpuScope& operator=(const SpuScope&) = delete;

 private:
  APU_t* outer_;
};

// Accepts a whole-string number with the C prefixes: "0x10" is 16, "010" is 8, "10" is 10. Null,
// empty, overflowing or trailing text fails. After a failed parse *value holds what strtoull made
// of the text, for example 12 for "12abc", and the callers print it in their error messages; null
// or empty text leaves it untouched.
bool ReadU64(const char* text, uint64_t* value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoull(text, &end, 0);
  return errno == 0 && end && *end == '\0';
}

// lslr holds the highest local store address, so a limit of 0x3FFFF means a size of 0x40000 bytes.
uint32_t LsSize(const APU_t* apu) { return apu->lslr + 1; }

// Writes "0x", 32 digits and the terminator, 35 characters in total, so a buffer needs at least
// that much room; the callers pass 40 or more.
void FormatQuad(char* out, const uint8_t* bytes) {
  out += std::sprintf(out, "0x");
  for (int i = 0; i < 16; ++i) out += std::sprintf(out, "%02X", bytes[i]);
}

// Up to `bytes` bytes of the file into `out`; the number read.
size_t ReadInto(int fd, uint8_t* out, uint64_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = read(fd, out + done, bytes - done);
    // An interrupted read is retried. Any other error and the end of the file both end the loop,
    // and the caller learns of them only through a count smaller than it asked for.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// "0x" and up to 32 hexadecimal digits into 16 bytes, right-aligned.
bool ReadQuad(Tcl_Interp* interp, const char* text, uint8_t out[16]) {
  const size_t n = std::strlen(text);
  // 34 characters are the "0x" prefix and the 32 digits of 16 bytes. A bare "0x" passes the checks
  // that follow and yields 16 zero bytes.
  if (n == 0 || n > 34) {
    SimCmd_AppendResult(interp, "Error: value '%s' is either not specified or too large\n", text);
    return false;
  }
  if (n < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    SimCmd_AppendResult(interp, "Error: value '%s' must begin with 0x\n", text);
    return false;
  }
  for (size_t i = 2; i < n; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
      // The reported position counts from zero after the prefix: for "0x1G" it is digit 1.
      SimCmd_AppendResult(interp, "Error: digit %d of '%s' is not hex\n", static_cast<int>(i - 2), text);
      return false;
    }
  // The digits are gathered in a local array and copied out only at the end. SetRegCmd passes the
  // live register as the target, so a bad value must leave it unchanged.
  uint8_t bytes[16] = {};
  int nibble = 0;
  // Walks from the last digit to the first, two digits to a byte. "0x1A2" puts 2 and then A into
  // bytes[15], making 0xA2, and 1 into bytes[14]; the rest stay zero.
  for (size_t i = n; i > 2; --i, ++nibble) {
    const char c = text[i - 1];
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    bytes[15 - nibble / 2] |= static_cast<uint8_t>(v << (4 * (nibble % 2)));
  }
  std::memcpy(out, bytes, 16);
  return true;
}

// Returns 0 for an unknown name, and the match is case-sensitive. The callers differ on that 0:
// SetMemoryCmd reports an error, while DisplayMemoryCmd falls back to words.
int UnitSize(const char* name) {
  static const struct {
    const char* name;
    int size;
  } kUnits[] = {{"byte", 1}, {"half", 2}, {"halfword", 2}, {"word", 4}, {"dword", 8}, {"doubleword", 8}};
  for (const auto& u : kUnits)
    if (!std::strcmp(u.name, name)) return u.size;
  return 0;
}

// Puts the SPU into the running state, as both `run on` and the loaders need. Status bits outside
// 0x608 are dropped, so what an earlier stop left there does not survive a restart.
void StartSequence(APU_t* apu) {
  const bool was_running = apu->status & SPU_RUN;
  apu->status = (apu->status & 0x608u) | SPU_RUN;
  // The machine and the SPU are told only on a change from stopped to running. A second `run on`
  // must not announce the processor again, because RunOffCmd withdraws it only once.
  if (!was_running) {
    Machine_ProcessorGoingActive(apu->mcm ? apu->mcm->machine : nullptr);
    SPU_NotifyStart(apu);
  }
}

int RunOnCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  StartSequence(gSpu);
  SimCmd_AppendResult(interp, "on");
  return 0;
}

int RunOffCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  APU_t* apu = gSpu;
  // Stopping a stopped SPU does nothing except print "off", which keeps the going-inactive calls
  // paired with those in StartSequence. SPU_RUN is cleared last, so it is still set while
  // SPU_NotifyStop runs.
  if (apu->status & SPU_RUN) {
    Machine_ProcessorGoingInactive(apu->mcm ? apu->mcm->machine : nullptr);
    SPU_NotifyStop(apu);
    apu->status &= ~SPU_RUN;
  }
  SimCmd_AppendResult(interp, "off");
  return 0;
}

// The request goes to the hook without an SPU, so this handler ignores the selection and opens no
// scope.
int GdbStubOnCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  Zem_Hooks.spu.debug_request(1);
  SimCmd_AppendResult(interp, "on");
  return 0;
}

int GdbStubOffCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  Zem_Hooks.spu.debug_request(0);
  SimCmd_AppendResult(interp, "off");
  return 0;
}

int VerboseOnCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  gSpu->verbose = 1;
  SimCmd_AppendResult(interp, "on");
  return 0;
}

int VerboseOffCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  gSpu->verbose = 0;
  SimCmd_AppendResult(interp, "off");
  return 0;
}

int StepCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  APU_t* apu = gSpu;
  uint64_t n = 0;
  if (!ReadU64(argv[1], &n)) {
    SimCmd_AppendResult(interp,
                        "Error: reading number of instructions got 0x%016llX from %s\n    Usage: step {number of instrs}",
                        static_cast<unsigned long long>(n), argv[1]);
    return 1;
  }
  // The answer is the difference in the instruction count, not the number asked for, so a run that
  // stops early shows what was really executed.
  const uint64_t before = apu->total_instruction_count;
  if (n != 0) {
    // The budget limits this SPU while the machine as a whole runs. It goes back to the maximum
    // afterwards, or the next ordinary run would still be held to the step count. A step of 0
    // skips the run and prints 0.
    apu->run_budget = n;
    Run_Until_Stop(sel->machine);
    apu->run_budget = ~0ull;
  }
  SimCmd_AppendResult(interp, "%lld", static_cast<long long>(apu->total_instruction_count - before));
  return 0;
}

int SetPcCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  const char* t = argv[1];
  uint32_t value;
  // Only a 0x prefix selects hexadecimal; other text is read as decimal, so "010" is 10 here,
  // whereas ReadU64 would make it 8.
  if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    value = static_cast<uint32_t>(std::strtoul(t + 2, nullptr, 16));
  else
    value = static_cast<uint32_t>(std::strtoul(t, nullptr, 10));
  gSpu->pc = value;
  // Setting the pc also turns the verbose trace off, as the loaders do.
  gSpu->verbose = 0;
  SimCmd_AppendResult(interp, "SPU_%d pc=0x%08X", static_cast<int>(gSpu->index), value);
  return 0;
}

int DisplayPcCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  SimCmd_AppendResult(interp, "0x%X", gSpu->pc);
  return 0;
}

int DisplayStatusCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  const SpuScope scope(sel);
  const uint32_t s = gSpu->status;
  SimCmd_AppendResult(interp, "0x%X", s);
  // The extra word is optional and matched without regard to case. It adds one braced group naming
  // the status bits and a second one telling whether a channel access is stalled and on which
  // channel.
  if (argc > 1 && !strcasecmp(argv[1], "ext")) {
    SimCmd_AppendResult(interp, " { %s", (s & SPU_RUN) ? "running" : "stopped");
    if (s & SPU_STOPPED) SimCmd_AppendResult(interp, " stop&signal");
    if (s & SPU_HALTED) SimCmd_AppendResult(interp, " trap");
    if (s & SPU_WAITING) SimCmd_AppendResult(interp, " waiting");
    if (s & SPU_SINGLE_STEP) SimCmd_AppendResult(interp, " single-step");
    if (s & (SPU_INVALID_INSTRUCTION | SPU_INVALID_CHANNEL)) SimCmd_AppendResult(interp, " illegal/invalid_instr.");
    SimCmd_AppendResult(interp, " }");
    if (!gSpu->chan_wait)
      SimCmd_AppendResult(interp, " { not stalled }");
    else
      SimCmd_AppendResult(interp, " { Ch %d stalled }", static_cast<int>(gSpu->chan_number));
  }
  return 0;
}

// The loaders' commands: the start sequence, halt status 0 told to the MFC,
// the trace off.
int LoadWith(Tcl_Interp* interp, const char* path, bool old) {
  APU_t* apu = gSpu;
  const int failed = old ? Zem_Hooks.spu.oldload(path, apu) : Zem_Hooks.spu.load(path, apu);
  // A nonzero result means failure. The command then returns before StartSequence, so a file that
  // could not be loaded does not start the SPU.
  if (failed) {
    SimCmd_AppendResult(interp, old ? "SPU Load Error: Could not load file (%s) as an ELF or COFF file"
                                    : "SPU Marrick Load Error: Could not load file (%s) as an ELF or COFF file",
                        path);
    return 1;
  }
  StartSequence(apu);
  // The halt status is stored before the MFC is notified, so that the new state is in place during
  // the call.
  apu->halt_status = SPU_HALT_STARTED;
  Func_MFC_SPU_HaltStateChange(apu->mfc);
  apu->verbose = 0;
  SimCmd_AppendResult(interp, old ? "SPU Load: %s" : "Marrick Load: %s", path);
  return 0;
}
// The two load words differ only in the hook they choose and in the message text; the common steps
// are in LoadWith, which works on the SPU this scope selects.
int LoadCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  return LoadWith(interp, argv[1], false);
}
int OldLoadCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  return LoadWith(interp, argv[1], true);
}

// Turns the hook's Tcl result into the 0 or 1 that the command handlers return.
int TclStatsIndicesCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  const uint32_t index = static_cast<uint32_t>(std::strtol(argv[1], nullptr, 10));
  return Zem_Hooks.spu.ls_stats_print(interp, gSpu, index) == TCL_OK ? 0 : 1;
}

// Prints one header line, "LSADDR FETCH LOAD STORE DMA_IN DMA_OUT", separated by single spaces so
// that it reads as a Tcl list.
int TclStatsColumnsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  SimCmd_AppendResult(interp, "LSADDR");
  for (const char* name : {"FETCH", "LOAD", "STORE", "DMA_IN", "DMA_OUT"}) SimCmd_AppendResult(interp, " %s", name);
  return 0;
}

int SetRegCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  int ok = 0;
  const uint64_t n = Parse_Int(argv[1], &ok);
  // There are 128 registers, 0 to 127. The number is unsigned, so a negative result of the parse
  // counts as too large as well.
  if (n > 127) {
    SimCmd_AppendResult(interp, "Error: spu set reg: register number is out of bounds");
    return 1;
  }
  // On failure ReadQuad has already added its own message, and the one here follows it with the
  // offending text.
  if (!ReadQuad(interp, argv[2], gSpu->reg[n])) {
    SimCmd_AppendResult(interp, "Error: spu set reg: bad value: %s", argv[2]);
    return 1;
  }
  char text[40];
  // The reply is formatted from the register itself, so it shows what was stored, padded to 32
  // digits, rather than the text typed.
  FormatQuad(text, gSpu->reg[n]);
  SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

int DisplayRegCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  const SpuScope scope(sel);
  // The word is registered without a fixed argument count, so the count is checked here. A wrong
  // one prints the usage but still returns 0.
  if (argc != 2 && argc != 3) {
    SimCmd_AppendResult(interp, "[reg-num] {f|d}");
    return 0;
  }
  int ok = 0;
  const uint64_t n = Parse_Int(argv[1], &ok);
  if (n > 127) {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid {reg-num} found: %s\n", argv[0], argv[1]);
    SimCmd_AppendResult(interp, "need 0 <= {reg-num} < %d\n", 128);
    return 1;
  }
  // Only the first letter of the format counts, in either case: "Float" selects f. Without a third
  // word the register is shown in hexadecimal.
  const char format = argc == 3 ? static_cast<char>(std::tolower(static_cast<unsigned char>(argv[2][0]))) : 'x';
  if (format != 'x' && format != 'f' && format != 'd') {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid format found: %c\n", argv[0], argv[2][0]);
    SimCmd_AppendResult(interp, "valid formats: [x|d|f]\n");
    return 1;
  }
  char text[160];
  if (format == 'x')
    FormatQuad(text, gSpu->reg[n]);
  else
    Zem_Hooks.spu.format_register(text, gSpu->reg[n], format);
  SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

int SetMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  uint64_t address = 0, value = 0;
  if (!ReadU64(argv[1], &address)) {
    SimCmd_AppendResult(interp, "Error: reading address got 0x%016llX from %s\n", static_cast<unsigned long long>(address),
                        argv[1]);
    SimCmd_AppendResult(interp, "Usage: set memory [address] [scalar-size] [64-bit value]");
    return 1;
  }
  if (!ReadU64(argv[3], &value)) {
    SimCmd_AppendResult(interp, "Error: reading value got %lld from %s\n", static_cast<long long>(value), argv[3]);
    SimCmd_AppendResult(interp, "Usage: set memory [address] [scalar-size] [64-bit value]");
    return 1;
  }
  const int size = UnitSize(argv[2]);
  if (address + static_cast<uint64_t>(size) > LsSize(gSpu)) {
    SimCmd_AppendResult(interp, "Error: Address 0x%016llX > Memory Size of %d\n", static_cast<unsigned long long>(address),
                        static_cast<int>(LsSize(gSpu)));
    return 1;
  }
  // An unknown unit name gives size 0, which is caught here before anything is written.
  if (size == 0) {
    SimCmd_AppendResult(interp, "Error: (%s) : Unknown memory size name found:%s", argv[0], argv[2]);
    return 1;
  }
  // The store goes through the guest helper so that the bytes land in the guest's order rather
  // than the host's. The reply then shows the full 64-bit value as parsed, whatever the unit size.
  guest::st(&gSpu->ls[address], static_cast<unsigned>(size), value);
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(value));
  return 0;
}

int DisplayMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  const SpuScope scope(sel);
  // As with the register display, a wrong argument count prints the usage and returns 0.
  if (argc != 3 && argc != 4) {
    SimCmd_AppendResult(interp, "display [address] [unit-size] {repeat_count}");
    return 0;
  }
  uint64_t address = 0;
  if (!SimCmd_ParseU64(interp, argv[1], &address, "address")) return 1;
  uint32_t count = 0;
  if (argc == 4 && !SimCmd_ParseU32(interp, argv[3], &count, "repeat_count")) return 1;
  int unit = UnitSize(argv[2]);
  // An unrecognised unit name is not an error here: the memory is shown as words of 4 bytes.
  if (unit == 0) unit = 4;
  const uint64_t size = LsSize(gSpu);
  if (address + static_cast<uint64_t>(unit) > size) {
    SimCmd_AppendResult(interp, "Error: Address 0x%016llX > SPU Memory Size of %d\n",
                        static_cast<unsigned long long>(address), static_cast<int>(size));
    return 1;
  }
  // A count that is absent or 0 shows one unit with no separator after it, which leaves a bare
  // value for a script to use.
  const uint32_t units = count ? count : 1;
  uint64_t shown = 0;
  // The range is tested again for each unit, so a long count stops quietly at the end of the
  // store. In a store of 0x40000 bytes, four words from 0x3FFF8 show only the two at 0x3FFF8 and
  // 0x3FFFC.
  for (uint32_t i = 0; i < units && address + unit <= size; ++i, address += unit) {
    const uint64_t v = guest::ld(&gSpu->ls[address], static_cast<unsigned>(unit));
    switch (unit) {
      case 1: SimCmd_AppendResult(interp, "0x%02X", static_cast<unsigned>(v)); break;
      case 2: SimCmd_AppendResult(interp, "0x%04X", static_cast<unsigned>(v)); break;
      case 4: SimCmd_AppendResult(interp, "0x%08X", static_cast<unsigned>(v)); break;
      default: SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(v)); break;
    }
    shown += unit;
    // With a count, a line ends after every 16 bytes counted from the first unit shown, not from
    // an aligned address: words break after the fourth, doublewords after the second.
    if (count > 0) SimCmd_AppendResult(interp, "%s", shown % 16 == 0 ? "\n" : " ");
  }
  return 0;
}

int FwriteCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  uint64_t address = 0;
  if (!ReadU64(argv[1], &address)) {
    SimCmd_AppendResult(interp, "Error: reading address got 0x%016llX from %s\n    Usage: memory fwrite [address] [bytes] [filename]",
                        static_cast<unsigned long long>(address), argv[1]);
    return 1;
  }
  int ok = 0;
  const uint64_t bytes = Parse_Int(argv[2], &ok);
  if (address > LsSize(gSpu) || address + bytes > LsSize(gSpu)) {
    SimCmd_AppendResult(interp,
                        "Error: FWrite addr/addr+size > local store memory size (Address 0x%016llX > Memory Size of %d)\n",
                        static_cast<unsigned long long>(address), static_cast<int>(LsSize(gSpu)));
    return 1;
  }
  // The file is opened only once the range has been accepted, because opening truncates it; a
  // rejected request leaves an existing file as it was.
  const int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    SimCmd_AppendResult(interp, "Error: opening file %s for writing\n", argv[3]);
    return 1;
  }
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = write(fd, &gSpu->ls[address + done], bytes - done);
    // A short write continues from where it stopped. The loop gives up on an error or on no
    // progress, and the command still returns 0 with the count actually written.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  SimCmd_AppendResult(interp, "%d bytes written!", static_cast<int>(done));
  return 0;
}

int FreadCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  uint64_t address = 0;
  if (!ReadU64(argv[1], &address)) {
    SimCmd_AppendResult(interp, "Error: reading address got 0x%016llX from %s\n", static_cast<unsigned long long>(address),
                        argv[1]);
    SimCmd_AppendResult(interp, "Usage: memory fread [address] [bytes] [filename]");
    return 1;
  }
  int ok = 0;
  const uint64_t bytes = Parse_Int(argv[2], &ok);
  const int fd = open(argv[3], O_RDONLY);
  if (fd < 0) {
    SimCmd_AppendResult(interp, "Error: opening file %s for reading\n", argv[3]);
    return 1;
  }
  // Address is checked first, so the subtraction cannot go below zero, and comparing against the
  // room left avoids a sum that could wrap. With a store of 0x40000 and address 0x3FFF0, at most
  // 0x10 bytes are allowed.
  if (address > LsSize(gSpu) || bytes > LsSize(gSpu) - address) {
    // The file is already open when the range is checked, so this error path has to close it.
    close(fd);
    SimCmd_AppendResult(interp,
                        "Error: Fread addr or addr+size is larger than local store memory (Address 0x%016llX > Memory "
                        "Size of %d)\n",
                        static_cast<unsigned long long>(address), static_cast<int>(LsSize(gSpu)));
    return 1;
  }
  // A file shorter than the request fills only the start of the range; the bytes after it keep
  // their contents, and the reply gives the smaller count.
  const size_t done = ReadInto(fd, &gSpu->ls[address], bytes);
  close(fd);
  SimCmd_AppendResult(interp, "%d bytes read!", static_cast<int>(done));
  return 0;
}

int LoadImageCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  int ok = 0;
  const uint64_t offset = Parse_Int(argv[2], &ok);
  const uint64_t bytes = Parse_Int(argv[3], &ok);
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    SimCmd_AppendResult(interp, "Error: opening file %s for reading\n", argv[1]);
    return 1;
  }
  // The image goes to local store address 0, so the size alone decides whether it fits. The offset
  // applies to the file and is dealt with below.
  if (bytes > LsSize(gSpu)) {
    close(fd);
    SimCmd_AppendResult(interp, "Error: size is larger than local store memory Memory Size of %d\n",
                        static_cast<int>(LsSize(gSpu)));
    return 1;
  }
  // An offset the file cannot take reads nothing.
  size_t done = 0;
  // The comparison keeps the conversion to a signed off_t from turning a huge offset negative. If
  // the seek is refused, done stays 0 and the command reports 0 bytes.
  if (offset <= static_cast<uint64_t>(INT64_MAX) && lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0)
    done = ReadInto(fd, gSpu->ls, bytes);
  close(fd);
  SimCmd_AppendResult(interp, "%d bytes read!", static_cast<int>(done));
  return 0;
}

// The words after `command` go to the SPU's own command interpreter; with
// none, the word itself (its help).
int CommandCmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  const SpuScope scope(sel);
  static const char* word[] = {"command"};
  // The first word is dropped so that the interpreter sees its own command in argv[0].
  if (argc > 1)
    Zem_Hooks.spu.do_command(gSpu, argc - 1, argv + 1);
  else
    Zem_Hooks.spu.do_command(gSpu, 1, word);
  return 0;
}

int SetFpscrCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  // The value is parsed into a local buffer, so a bad one leaves the FPSCR as it was.
  uint8_t bytes[16];
  if (!ReadQuad(interp, argv[1], bytes)) {
    SimCmd_AppendResult(interp, "Error: spu set fpscr: bad value: %s", argv[1]);
    return 1;
  }
  // The 16 bytes are split into four 32-bit words, the leftmost going to fpscr[0]. Short values
  // are right-aligned, so "0x1" affects only fpscr[3] and sets the other three to zero.
  for (int i = 0; i < 4; ++i) gSpu->fpscr[i] = guest::ld32(&bytes[4 * i]);
  char text[40];
  FormatQuad(text, bytes);
  SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

int DisplayFpscrCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  uint8_t bytes[16];
  // The reverse of the split in SetFpscrCmd: the words are written back in guest order, so the
  // text shown can be given to `set fpscr` again.
  for (int i = 0; i < 4; ++i) guest::st32(&bytes[4 * i], gSpu->fpscr[i]);
  char text[40];
  FormatQuad(text, bytes);
  SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

int DisplayNameCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  SimCmd_AppendResult(interp, "SPU name is %s", gSpu->name);
  return 0;
}

int SetNameCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  {
    const SpuScope scope(sel);
    // The name is cut to 15 characters: "abcdefghijklmnopqrst" is kept as "abcdefghijklmno".
    std::snprintf(gSpu->name, sizeof gSpu->name, "%.15s", argv[1]);
  }
  // The reply comes from the display handler, so it shows the name after any cut. That handler
  // selects the SPU again through its own scope.
  return DisplayNameCmd(sel, interp, argc, argv);
}

int DisplayVersionCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  SimCmd_AppendResult(interp, "%d", static_cast<int>(gSpu->version));
  return 0;
}

// The statistics of the SPU's model: its report, or one of the reports an
// option names.
int DisplayStatsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  const SpuScope scope(sel);
  APU_t* apu = gSpu;
  // Without an option the model decides what is reported. Fast mode answers with an error text but
  // returns 0, while an unknown model returns 1.
  if (argc < 2) {
    switch (apu->model) {
      case SPU_MODEL_INSTRUCTION:
        apu->report(apu);
        SimCmd_AppendResult(interp, "dumped instruction stats");
        return 0;
      case SPU_MODEL_PIPELINE:
        apu->report(apu);
        SimCmd_AppendResult(interp, "dumped pipeline stats");
        return 0;
      case SPU_MODEL_FAST: SimCmd_AppendResult(interp, "%s: Error: stats not supported in fast mode", argv[0]); return 0;
      default: SimCmd_AppendResult(interp, "%s: Error: display stats - Unknown model setting", argv[0]); return 1;
    }
  }
  const char* option = argv[1];
  // The instruction mix is printed whatever the model is; the switch above applies only when no
  // option was given.
  if (!strcasecmp(option, "hist")) {
    Zem_Hooks.spu.print_mix(apu);
    return 0;
  }
  static const struct {
    const char* word;
    ZemSpuPipelineReport report;
  } kReports[] = {{"branch", ZEM_SPU_BRANCH_HISTORY},
                  {"hint", ZEM_SPU_HINT_HISTORY},
                  {"busypipe", ZEM_SPU_FUNCTIONAL_UNITS},
                  {"hazmat", ZEM_SPU_PIPE_UNIT_STATS},
                  {"reguse", ZEM_SPU_REGISTER_USE}};
  // The table ties the option words to the report kinds, so a new report needs a row here and its
  // word in the help text of `display statistics`. A nonzero hook result becomes 1.
  for (const auto& r : kReports)
    if (!strcasecmp(option, r.word)) return Zem_Hooks.spu.pipeline_report_of(interp, apu, r.report) == 0 ? 0 : 1;
  SimCmd_AppendResult(interp, "%s: Error: display stats - Unknown option keyword %s", argv[0], option);
  return 1;
}

// Takes the same options as `display statistics` but always returns 0, so an unknown option leaves
// its message without failing the command. The scope is opened by the handler it calls.
int StatsPrintCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  DisplayStatsCmd(sel, interp, argc, argv);
  return 0;
}

// Acts on gSpu, so the three handlers below must open their scope before calling it.
int SetModelCmd(Tcl_Interp* interp, int model, const char* word) {
  SPU_SetModel(gSpu, model);
  SimCmd_AppendResult(interp, "%s", word);
  return 0;
}
int SetModelInstCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  return SetModelCmd(interp, SPU_MODEL_INSTRUCTION, "instruction");
}
int SetModelPipeCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  return SetModelCmd(interp, SPU_MODEL_PIPELINE, "pipeline");
}
int SetModelFastCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  return SetModelCmd(interp, SPU_MODEL_FAST, "fast");
}

// Prints the same words that `set model` accepts, so the output can be used to restore a model
// later.
int DisplayModelCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  switch (gSpu->model) {
    case SPU_MODEL_INSTRUCTION: SimCmd_AppendResult(interp, "instruction"); return 0;
    case SPU_MODEL_PIPELINE: SimCmd_AppendResult(interp, "pipeline"); return 0;
    case SPU_MODEL_FAST: SimCmd_AppendResult(interp, "fast"); return 0;
    default:
      SimCmd_AppendResult(interp, "%s display model for SPU#%d - Unknown model setting", argv[0],
                          static_cast<int>(gSpu->index));
      return 1;
  }
}

// Builds the command tree: the direct words first, then sub-tables that are filled and attached to
// their parent. The number after the handler's name is its argument count. Handlers that read
// argv[1] to argv[3] unchecked depend on it, so it must be changed together with them; -1 leaves
// the count open, and such a handler tests argc itself.
void AddSpuWords(SimCmdTable* table) {
  Add_SimCmdTableCmd(table, "load", LoadCmd, "SPUMarrickLoadCmd", 1, 0, "{filename}");
  Add_SimCmdTableCmd(table, "oldload", OldLoadCmd, "SPULoadCmd", 1, 0, "{filename}");
  Add_SimCmdTableCmd(table, "step", StepCmd, "SPU_StepCmd", 1, 0, "{number-of-instructions}");
  Add_SimCmdTableCmd(table, "fread", FreadCmd, "SPUFreadCmd", 3, 0, "{address} {scalar-size} {filename}");
  Add_SimCmdTableCmd(table, "fwrite", FwriteCmd, "SPUFwriteCmd", 3, 0, "{address} {size in bytes} {filename}");
  Add_SimCmdTableCmd(table, "loadimage", LoadImageCmd, "SPULoadImageCmd", 3, 0,
                     "{filename} {fileoffset in bytes} {size in bytes} ");
  Add_SimCmdTableCmd(table, "command", CommandCmd, "SPUCommandCmd", -1, 0, "{cmd} [args]");
  SimCmdTable* run = Init_SimCmdTable("SPURun");
  Add_SimCmdTableCmd(run, "on", RunOnCmd, "SPURunOnCmd", 0, 0, nullptr);
  // "1" and "0" are second spellings of "on" and "off" and share their handlers.
  Add_SimCmdTableCmd(run, "1", RunOnCmd, "SPURunOnCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(run, "off", RunOffCmd, "SPURunOffCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(run, "0", RunOffCmd, "SPURunOffCmd", 0, 0, nullptr);
  Add_SimCmdTableExistingSubTable(table, "run", run, 0, nullptr);
  SimCmdTable* verbose = Init_SimCmdTable("SPUVerbose");
  Add_SimCmdTableCmd(verbose, "on", VerboseOnCmd, "SPUVerboseOnCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(verbose, "off", VerboseOffCmd, "SPUVerboseOffCmd", 0, 0, nullptr);
  Add_SimCmdTableExistingSubTable(table, "verbose", verbose, 0, nullptr);
  SimCmdTable* set = Init_SimCmdTable("SPUSet");
  Add_SimCmdTableCmd(set, "pc", SetPcCmd, "SPUSetPcCmd", 1, 0, "{address}");
  Add_SimCmdTableCmd(set, "reg", SetRegCmd, "SPUSetRegCmd", 2, 0, "{reg-num} {value}");
  Add_SimCmdTableCmd(set, "memory", SetMemoryCmd, "SPUSetMemoryCmd", 3, 0, "{address} {scalar-size} {64-bit value}");
  SimCmdTable* model = Init_SimCmdTable("SPUSetModel");
  Add_SimCmdTableCmd(model, "instruction", SetModelInstCmd, "SPUSetModelInstCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(model, "pipeline", SetModelPipeCmd, "SPUSetModelPipeCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(model, "fast", SetModelFastCmd, "SPUSetModelFastCmd", 0, 0, nullptr);
  Add_SimCmdTableExistingSubTable(set, "model", model, 0, nullptr);
  Add_SimCmdTableCmd(set, "name", SetNameCmd, "SPUSetNameCmd", 1, 0, "{SPU name}");
  Add_SimCmdTableCmd(set, "fpscr", SetFpscrCmd, "SPUSetFPSCRCmd", 1, 0, "{value}");
  SimCmdTable* gdb_stub = Init_SimCmdTable("SPUSetGdbStub");
  Add_SimCmdTableCmd(gdb_stub, "on", GdbStubOnCmd, "SPUSetGdbStubOnCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(gdb_stub, "off", GdbStubOffCmd, "SPUSetGdbStubOffCmd", 0, 0, nullptr);
  Add_SimCmdTableExistingSubTable(set, "gdb_stub", gdb_stub, 0, nullptr);
  Add_SimCmdTableExistingSubTable(table, "set", set, 0, nullptr);
  SimCmdTable* display = Init_SimCmdTable("SPUDisplay");
  Add_SimCmdTableCmd(display, "pc", DisplayPcCmd, "SPUDisplayPcCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(display, "version", DisplayVersionCmd, "SPUDisplayVersionCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(display, "reg", DisplayRegCmd, "SPUDisplayRegCmd", -1, 0, "{reg-num} [x|f|d]");
  // The count is left open because repeat_count is optional; DisplayMemoryCmd accepts two or three
  // arguments after its own word.
  Add_SimCmdTableCmd(display, "memory", DisplayMemoryCmd, "SPUDisplayMemoryCmd", -1, 0,
                     "{address} {unit-size} [repeat_count]");
  Add_SimCmdTableCmd(display, "fpscr", DisplayFpscrCmd, "SPUDisplayFPSCRCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(display, "model", DisplayModelCmd, "SPUDisplayModelCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(display, "name", DisplayNameCmd, "SPUDisplayNameCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(display, "statistics", DisplayStatsCmd, "SPUDisplayStatsCmd", -1, 0,
                     "[hist|branch|hint|busypipe|hazmat|reguse]");
  Add_SimCmdTableCmd(display, "status", DisplayStatusCmd, "SPUDisplayStatusCmd", -1, 0, nullptr);
  SimCmdTable* tcl_stats = Init_SimCmdTable("SPUDisplayTclStats");
  Add_SimCmdTableCmd(tcl_stats, "local_store_columns", TclStatsColumnsCmd, "SPUDisplayTclStatsLSColumnsCmd", 0, 0,
                     nullptr);
  Add_SimCmdTableCmd(tcl_stats, "local_store_indices", TclStatsIndicesCmd, "SPUDisplayTclStatsLSIndicesCmd", 1, 0,
                     "{index}");
  Add_SimCmdTableExistingSubTable(display, "tcl_stats", tcl_stats, 0, nullptr);
  Add_SimCmdTableExistingSubTable(table, "display", display, 0, nullptr);
  SimCmdTable* stats = Init_SimCmdTable("SPUStats");
  // Open-ended so that the options reach DisplayStatsCmd unchanged.
  Add_SimCmdTableCmd(stats, "print", StatsPrintCmd, "SPUStatsPrintCmd", -1, 0, nullptr);
  Add_SimCmdTableExistingSubTable(table, "stats", stats, 0, nullptr);
}

}  // namespace

void ZEM_SpuNumber_AddCommands(SimCmdTable* table) {
  // Many of the handlers call straight through Zem_Hooks.spu, so without an SPU behind those hooks
  // the words are left out and the table stays as it was.
  if (!Zem_Hooks.spu.present()) return;
  AddSpuWords(table);
}
