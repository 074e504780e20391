// The words of the "spu #" table (`spu N ...`): run control, stepping, the
// verbose trace, address translation, and the pc, registers, FPSCR, model,
// name, status, statistics, local store and channels.
#include "zem/chip/zem_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <initializer_list>
#include <string>

#include <tcl.h>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/run/run_control.h"
#include "common/tcl/core/memory_units.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "tools/emit_reader/emit_data.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_channels.h"
#include "zem/chip/mfc/mfc_translate.h"
#include "zem/chip/mfc/mfc_registers.h"
#include "zem/chip/mfc/mfc_spu.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

namespace {

// The SPU the selector chose, for the handlers of its table and their helpers.
APU_t* gSpu = nullptr;

// Makes the selection's SPU the one the words act on while a handler runs.
class SpuScope {
 public:
  // The selection must lead to an SPE that has an SPU, since handlers use gSpu without testing it.
  // The former value is kept in outer_, so a handler entered while another is running gives the
  // first one its SPU back.
  explicit SpuScope(SimCmdSelection* sel) : outer_(gSpu) { gSpu = ZEM_SpeSelection(sel)->spe->spu; }
  ~SpuScope() { gSpu = outer_; }
  // A copy would restore gSpu a second time, so copying is ruled out.
  SpuScope(const SpuScope&) = delete;
  SpuScope& operator=(const SpuScope&) = delete;

 private:
  APU_t* outer_;
};

// Base 0 takes decimal, "0x" and leading-zero octal text, and the whole text must be a number. The
// value is written even when trailing characters make it fail: "12q" leaves 12 and returns false,
// and the callers print that in their messages. Empty text leaves the value alone.
bool ReadU64(const char* text, uint64_t* value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoull(text, &end, 0);
  return errno == 0 && end && *end == '\0';
}

// The limit register holds the last address of the local store, so the size is one more: 0x3FFFF
// gives 0x40000.
uint32_t LsSize(const APU_t* apu) { return apu->lslr + 1; }

// Writes 34 characters and the ending zero, so `out` needs 35 bytes; byte 0 is printed first.
void FormatQuad(char* out, const uint8_t* bytes) {
  out += std::sprintf(out, "0x");
  for (int i = 0; i < 16; ++i) out += std::sprintf(out, "%02X", bytes[i]);
}

// Up to `bytes` bytes of the file into `out`; the number read.
size_t ReadInto(int fd, uint8_t* out, uint64_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = read(fd, out + done, bytes - done);
    // A read broken off by a signal is tried again. End of file and a real error both end the
    // loop, so the caller sees just a smaller number.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// "0x" and up to 32 hexadecimal digits into 16 bytes, right-aligned.
bool ReadQuad(Tcl_Interp* interp, const char* text, uint8_t out[16]) {
  const size_t n = std::strlen(text);
  // 34 is the prefix and 32 digits. "0x" alone passes the checks and gives sixteen zero bytes.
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
      // The digit number counts from 0 after the prefix, so in "0x1G" it is digit 1.
      SimCmd_AppendResult(interp, "Error: digit %d of '%s' is not hex\n", static_cast<int>(i - 2), text);
      return false;
    }
  uint8_t bytes[16] = {};
  int nibble = 0;
  // The digits are taken from the right, two to a byte. For "0x1A2", nibble 0 puts 2 in byte 15,
  // nibble 1 adds 0xA0 to make it 0xA2, and nibble 2 puts 1 in byte 14.
  for (size_t i = n; i > 2; --i, ++nibble) {
    const char c = text[i - 1];
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    bytes[15 - nibble / 2] |= static_cast<uint8_t>(v << (4 * (nibble % 2)));
  }
  // The bytes are copied out only after the whole text has passed, so a refused value leaves the
  // caller's register untouched.
  std::memcpy(out, bytes, 16);
  return true;
}

// The size of a unit name of the memory words; 0 for any other word.
int UnitSize(const char* name) {
  // A result below zero is turned into 0, so callers have a single value to test for an unknown
  // name.
  const int size = MEMTCL_LookupName(name);
  return size > 0 ? size : 0;
}

GenericMachine* SpuMachine(const APU_t* apu) { return apu->mcm ? apu->mcm->machine : nullptr; }

// Running, with the wait bit and the two further state bits kept and the
// stop, halt, single-step and invalid bits cleared; a stopped SPU becomes
// active.
void StartSequence(APU_t* apu) {
  // This must be read before the status is changed. An SPU that was running already is not
  // reported active a second time and raises no second start trigger.
  const bool was_running = apu->status & SPU_RUN;
  // 0x608 is the bits 0x400, 0x200 and 0x008; the others are dropped and the run bit is added. The
  // status is set before SPU_NotifyStart thaws the advance job, which looks for that bit.
  Zem_Hooks.spu.set_status(apu, (apu->status & 0x608u) | SPU_RUN);
  if (!was_running) {
    Machine_ProcessorGoingActive(SpuMachine(apu));
    SPU_NotifyStart(apu);
  }
}

constexpr int kTagSpuStart = 86;

// The SPU start record: SPE number and the machine's time in ticks.
void WriteStartRecord(const APU_t* apu) {
  // Nothing is taken from the emitter while the tag is off, so a start costs no record then.
  if (!Emitter_Tag_Enabled(kTagSpuStart)) return;
  emit_data* record = emitter_next_record();
  if (!record) return;
  emitter_fill_header_mcm(record, kTagSpuStart, apu->mcm);
  const GenericMachine* machine = SpuMachine(apu);
  const uint32_t index = apu->index;
  // Without a machine or its tsim the time is written as 0.
  const uint64_t ticks = machine && machine->sim ? tsim_now(machine->sim) : 0;
  uint8_t* at = reinterpret_cast<uint8_t*>(record);
  // The number fills bytes 24 to 27 and the time bytes 32 to 39 of the record. memcpy places them
  // without needing a structure for this record kind. Anything that reads these records depends on
  // the two offsets.
  std::memcpy(at + 24, &index, sizeof index);
  std::memcpy(at + 32, &ticks, sizeof ticks);
  // Publishing comes last, when the header and both fields are filled in.
  Emitter_Publish(record);
}

int RunOnCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  // The record is written on each `run on`, even for an SPU that is already running, and before
  // the start trigger fires.
  WriteStartRecord(gSpu);
  StartSequence(gSpu);
  SimCmd_AppendResult(interp, "on");
  return 0;
}

int RunOffCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  APU_t* apu = gSpu;
  if (apu->status & SPU_RUN) {
    // The stopped status is worked out before the notices and written after them, so a stop
    // trigger still sees the run bit set. An SPU that is not running gets no notice, just the
    // reply.
    const uint32_t stopped = apu->status & ~SPU_RUN;
    Machine_ProcessorGoingInactive(SpuMachine(apu));
    SPU_NotifyStop(apu);
    Zem_Hooks.spu.set_status(apu, stopped);
  }
  SimCmd_AppendResult(interp, "off");
  return 0;
}

// The real address of an effective address as the MFC translates it for a
// look: no interrupt, no protection check, and a TLB miss is a failure
// rather than a search of the page table.
bool LookupTranslation(SPUComplexData* mfc, uint64_t ea, uint64_t* ra) {
  if (!mfc) return false;
  MFC_XlateRequest request{};
  // The remaining fields of the request start at zero; the address and the access kind are what
  // this lookup fills in.
  request.ea = ea;
  request.kind = MFC_ACCESS_LOAD;
  if (MFC_AddressTranslateLoadStore(mfc, MFC_XLATE_MISS_ONLY | MFC_XLATE_QUIET | MFC_XLATE_NO_PROTECT, &request,
                                    static_cast<int32_t>(0xDEADBEEF)) != MFC_XLATE_DONE)
    return false;
  *ra = request.ra;
  return true;
}

// Serves both `dtranslate` and `itranslate`, so an instruction address is looked up as a load as
// well. SimCmd_ParseU64 is handed the interpreter, and this handler adds no message when parsing
// fails.
int TranslateCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  uint64_t ea = 0;
  if (!SimCmd_ParseU64(interp, argv[1], &ea, "address")) return 1;
  uint64_t ra = 0;
  if (!LookupTranslation(gSpu->mfc, ea, &ra)) {
    SimCmd_AppendResult(interp, "address translation for 0x%016llX failed", static_cast<unsigned long long>(ea));
    return 1;
  }
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(ra));
  return 0;
}

// The performance-control flag: whether the SPU's profiling checkpoints are
// printed and acted on.
int SetPerfCtlCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  const SpuScope scope(sel);
  // Without an argument the word reports the flag and changes nothing.
  if (argc < 2) {
    SimCmd_AppendResult(interp, "%s", gSpu->pipeline.checkpoint_print ? "on" : "off");
    return 0;
  }
  int on = 0;
  // No interpreter is passed, so Tcl leaves no message of its own and the result holds just the
  // one below.
  if (Tcl_GetBoolean(nullptr, argv[1], &on) != TCL_OK) {
    SimCmd_AppendResult(interp, "%s: malformed boolean '%s'", argv[0], argv[1]);
    return 1;
  }
  gSpu->pipeline.checkpoint_print = on ? 1 : 0;
  return 0;
}

int GdbStubOnCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  // The request carries no SPU, so the number given to `spu N` makes no difference here.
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
  // The trace stays on until it is turned off by word, by `set pc` or by a successful load.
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
  // The reply is the difference from this count, so it tells what really ran if the run stops
  // before n instructions.
  const uint64_t before = apu->total_instruction_count;
  if (n != 0) {
    // The budget belongs to this SPU, but Run_Until_Stop runs the whole machine. In TURBO mode the
    // frames get at most n - 1 of it and the interpreter takes the last one.
    apu->run_budget = n;
    Run_Until_Stop(sel->machine);
    // The largest value stands for no limit; leaving the used-up budget in place would restrict
    // later runs.
    apu->run_budget = ~0ull;
  }
  SimCmd_AppendResult(interp, "%lld", static_cast<long long>(apu->total_instruction_count - before));
  return 0;
}

int SetPcCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  const char* t = argv[1];
  uint32_t value;
  // Text without "0x" is read as decimal, so "010" is 10 here, while ReadU64 would make it 8.
  if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    value = static_cast<uint32_t>(std::strtoul(t + 2, nullptr, 16));
  else
    value = static_cast<uint32_t>(std::strtoul(t, nullptr, 10));
  gSpu->pc = value;
  // Moving the pc also turns the verbose trace off, as a load does.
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
  // The plain number comes first in either form; "ext" adds its words after it, so a script can
  // take the first element.
  SimCmd_AppendResult(interp, "0x%X", s);
  if (argc > 1 && !strcasecmp(argv[1], "ext")) {
    SimCmd_AppendResult(interp, " { %s", (s & SPU_RUN) ? "running" : "stopped");
    if (s & SPU_STOPPED) SimCmd_AppendResult(interp, " stop&signal");
    if (s & SPU_HALTED) SimCmd_AppendResult(interp, " trap");
    if (s & SPU_WAITING) SimCmd_AppendResult(interp, " waiting");
    if (s & SPU_SINGLE_STEP) SimCmd_AppendResult(interp, " single-step");
    // Two different status bits share this one text; the number in front tells them apart.
    if (s & (SPU_INVALID_INSTRUCTION | SPU_INVALID_CHANNEL)) SimCmd_AppendResult(interp, " illegal/invalid_instr.");
    SimCmd_AppendResult(interp, " }");
    // The stall is taken from chan_wait, not from the status bits, so it is shown separately from
    // "waiting".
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
  // Each loader is handed the SPU itself and returns nonzero on failure. In that case nothing is
  // started and the trace setting stays.
  const int failed = old ? Zem_Hooks.spu.oldload(path, apu) : Zem_Hooks.spu.load(path, apu);
  if (failed) {
    SimCmd_AppendResult(interp, old ? "SPU Load Error: Could not load file (%s) as an ELF or COFF file"
                                    : "SPU Marrick Load Error: Could not load file (%s) as an ELF or COFF file",
                        path);
    return 1;
  }
  StartSequence(apu);
  // The halt status is stored before the MFC is told, since the call passes just the MFC and no
  // status.
  apu->halt_status = SPU_HALT_STARTED;
  Func_MFC_SPU_HaltStateChange(apu->mfc);
  apu->verbose = 0;
  SimCmd_AppendResult(interp, old ? "SPU Load: %s" : "Marrick Load: %s", path);
  return 0;
}
// Chooses the hook's `load`; the older word below differs from it in the loader called and the
// texts of the replies.
int LoadCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  return LoadWith(interp, argv[1], false);
}
int OldLoadCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  return LoadWith(interp, argv[1], true);
}

int TclStatsIndicesCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  const uint32_t index = static_cast<uint32_t>(std::strtol(argv[1], nullptr, 10));
  // The hook is given the interpreter and produces the output; its Tcl code is turned into the 0
  // or 1 that handlers return.
  return Zem_Hooks.spu.ls_stats_print(interp, gSpu, index) == TCL_OK ? 0 : 1;
}

int TclStatsColumnsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  // The names form one row, with the address column first. The command reads nothing from the SPU,
  // so the row is the same for any of them.
  SimCmd_AppendResult(interp, "LSADDR");
  for (const char* name : {"FETCH", "LOAD", "STORE", "DMA_IN", "DMA_OUT"}) SimCmd_AppendResult(interp, " %s", name);
  return 0;
}

int SetRegCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  int ok = 0;
  const uint64_t n = Parse_Int(argv[1], &ok);
  // There are 128 registers, and this test must stand before the number is used as an index into
  // reg.
  if (n > 127) {
    SimCmd_AppendResult(interp, "Error: spu set reg: register number is out of bounds");
    return 1;
  }
  // The register is passed as the target directly, which works because ReadQuad writes it only
  // when the text is good. On failure the result holds ReadQuad's reason followed by this line.
  if (!ReadQuad(interp, argv[2], gSpu->reg[n])) {
    SimCmd_AppendResult(interp, "Error: spu set reg: bad value: %s", argv[2]);
    return 1;
  }
  char text[40];
  // The reply is read back from the register, so "0x5" comes back with all 32 digits.
  FormatQuad(text, gSpu->reg[n]);
  SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

int DisplayRegCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  const SpuScope scope(sel);
  // A wrong number of words gives the usage as a normal result, not as an error, since the table
  // leaves the count to this handler.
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
  // Only the first letter counts, in either case, so "float" is the same as "f". Without a format
  // the register is shown in hexadecimal.
  const char format = argc == 3 ? static_cast<char>(std::tolower(static_cast<unsigned char>(argv[2][0]))) : 'x';
  if (format != 'x' && format != 'f' && format != 'd') {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid format found: %c\n", argv[0], argv[2][0]);
    SimCmd_AppendResult(interp, "valid formats: [x|d|f]\n");
    return 1;
  }
  // Hexadecimal needs 35 bytes; the larger room is for the text the hook writes for "f" and "d".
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
  // The last allowed address leaves room for the whole unit: with 0x40000 bytes and a unit of 4 it
  // is 0x3FFFC. No alignment is asked for.
  if (address > LsSize(gSpu) - static_cast<uint64_t>(size)) {
    SimCmd_AppendResult(interp, "Error: Address 0x%016llX > Memory Size of %d\n", static_cast<unsigned long long>(address),
                        static_cast<int>(LsSize(gSpu)));
    return 1;
  }
  // An unknown unit counts as size 0 in the range test, so an address equal to the store's size
  // gets past it. This test must therefore stay in front of the store.
  if (size == 0) {
    SimCmd_AppendResult(interp, "Error: (%s) : Unknown memory size name found:%s", argv[0], argv[2]);
    return 1;
  }
  // The value is given in host order and guest::st lays it down in the guest's byte order.
  guest::st(&gSpu->ls[address], static_cast<unsigned>(size), value);
  // The reply repeats the whole value as typed, even when the unit is smaller than it.
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(value));
  return 0;
}

int DisplayMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  const SpuScope scope(sel);
  if (argc != 3 && argc != 4) {
    SimCmd_AppendResult(interp, "display [address] [unit-size] {repeat_count}");
    return 0;
  }
  uint64_t address = 0;
  if (!SimCmd_ParseU64(interp, argv[1], &address, "address")) return 1;
  uint32_t count = 0;
  if (argc == 4 && !SimCmd_ParseU32(interp, argv[3], &count, "repeat_count")) return 1;
  int unit = UnitSize(argv[2]);
  // Here an unknown unit name is shown as 4-byte words, while `set memory` refuses it.
  if (unit == 0) unit = 4;
  const uint64_t size = LsSize(gSpu);
  if (address > size - static_cast<uint64_t>(unit)) {
    SimCmd_AppendResult(interp, "Error: Address 0x%016llX > SPU Memory Size of %d\n",
                        static_cast<unsigned long long>(address), static_cast<int>(size));
    return 1;
  }
  // A count of 0 is treated like none: one unit is shown, without a separator after it.
  const uint32_t units = count ? count : 1;
  uint64_t shown = 0;
  // Units past the local store are not read: the display ends before them.
  for (uint32_t i = 0; i < units && address <= size - unit; ++i, address += unit) {
    const uint64_t v = guest::ld(&gSpu->ls[address], static_cast<unsigned>(unit));
    switch (unit) {
      case 1: SimCmd_AppendResult(interp, "0x%02X", static_cast<unsigned>(v)); break;
      case 2: SimCmd_AppendResult(interp, "0x%04X", static_cast<unsigned>(v)); break;
      case 4: SimCmd_AppendResult(interp, "0x%08X", static_cast<unsigned>(v)); break;
      default: SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(v)); break;
    }
    shown += unit;
    // Lines break after every 16 bytes shown, counted from the start of the display and not from
    // the address: four units of 4 to a line, or two of 8.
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
  // Comparing the length with the space left avoids adding address and length, which could wrap
  // past 64 bits. With 0x40000 bytes of store, address 0x3FFF0 takes a length of 0x10 but not
  // 0x11.
  if (address > LsSize(gSpu) || bytes > LsSize(gSpu) - address) {
    SimCmd_AppendResult(interp,
                        "Error: FWrite addr/addr+size > local store memory size (Address 0x%016llX > Memory Size of %d)\n",
                        static_cast<unsigned long long>(address), static_cast<int>(LsSize(gSpu)));
    return 1;
  }
  // The file is opened after the range test because opening empties it: a refused command leaves
  // an existing file as it was.
  const int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    SimCmd_AppendResult(interp, "Error: opening file %s for writing\n", argv[3]);
    return 1;
  }
  size_t done = 0;
  while (done < bytes) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped. If it
    // ends early, the reply gives the smaller number.
    const ssize_t n = write(fd, &gSpu->ls[address + done], bytes - done);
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
  // Opening for reading changes nothing in the file, so it may come before the range test, but
  // each way out from here must close the descriptor.
  const int fd = open(argv[3], O_RDONLY);
  if (fd < 0) {
    SimCmd_AppendResult(interp, "Error: opening file %s for reading\n", argv[3]);
    return 1;
  }
  // The same test as for `fwrite`: the length is compared with the space left, so the sum cannot
  // wrap.
  if (address > LsSize(gSpu) || bytes > LsSize(gSpu) - address) {
    close(fd);
    SimCmd_AppendResult(interp,
                        "Error: Fread addr or addr+size is larger than local store memory (Address 0x%016llX > Memory "
                        "Size of %d)\n",
                        static_cast<unsigned long long>(address), static_cast<int>(LsSize(gSpu)));
    return 1;
  }
  // A file shorter than the length asked for fills just the first part, and the local store after
  // it keeps its contents. The reply gives the bytes that were read.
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
  // The image goes to address 0 of the local store, so its size alone decides whether it fits. The
  // offset applies to the file, not to the store.
  if (bytes > LsSize(gSpu)) {
    close(fd);
    SimCmd_AppendResult(interp, "Error: size is larger than local store memory Memory Size of %d\n",
                        static_cast<int>(LsSize(gSpu)));
    return 1;
  }
  // lseek takes a signed offset, so a larger value would turn negative in the cast below.
  if (offset > static_cast<uint64_t>(INT64_MAX)) {
    close(fd);
    SimCmd_AppendResult(interp, "Error: file offset %s is negative\n", argv[2]);
    return 1;
  }
  // An offset past the file's end reads nothing.
  size_t done = 0;
  // If the file cannot be positioned, nothing is read, and the reply says 0 bytes instead of
  // giving an error.
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0) done = ReadInto(fd, gSpu->ls, bytes);
  close(fd);
  SimCmd_AppendResult(interp, "%d bytes read!", static_cast<int>(done));
  return 0;
}

// The words after `command` go to the SPU's own command interpreter; with
// none, the word itself (its help).
int CommandCmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  const SpuScope scope(sel);
  // The hook takes an argument array as a handler does, so the bare word needs an array of one
  // entry.
  static const char* word[] = {"command"};
  if (argc > 1)
    Zem_Hooks.spu.do_command(gSpu, argc - 1, argv + 1);
  else
    Zem_Hooks.spu.do_command(gSpu, 1, word);
  return 0;
}

int SetFpscrCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  // The value is parsed into a local array because the FPSCR is kept as four words, not as bytes.
  uint8_t bytes[16];
  if (!ReadQuad(interp, argv[1], bytes)) {
    SimCmd_AppendResult(interp, "Error: spu set fpscr: bad value: %s", argv[1]);
    return 1;
  }
  // Word 0 takes bytes 0 to 3, the leftmost eight digits, and word 3 takes the last four bytes.
  // DisplayFpscrCmd does the reverse, so a value that was set is shown with the same digits.
  for (int i = 0; i < 4; ++i) gSpu->fpscr[i] = guest::ld32(&bytes[4 * i]);
  char text[40];
  FormatQuad(text, bytes);
  SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

int DisplayFpscrCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  uint8_t bytes[16];
  // The words are stored back in guest byte order, so that FormatQuad prints them in the order in
  // which they were typed.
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
    // At most 15 characters of the new name are used. Messages and triggers that print the SPU's
    // name show it from then on, but an advance job keeps the name it was made with.
    std::snprintf(gSpu->name, sizeof gSpu->name, "%.15s", argv[1]);
  }
  // The scope above has closed by now; the display handler opens its own and replies with the
  // stored name, so a shortened one is visible.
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
  if (argc < 2) {
    // The report function was set along with the model by SPU_SetModel, so calling it here prints
    // what fits the current model.
    switch (apu->model) {
      case SPU_MODEL_INSTRUCTION:
        apu->report(apu);
        SimCmd_AppendResult(interp, "dumped instruction stats");
        return 0;
      case SPU_MODEL_PIPELINE:
        apu->report(apu);
        SimCmd_AppendResult(interp, "dumped pipeline stats");
        return 0;
      // Fast mode answers with the error text but returns success; an unknown model returns a
      // failure.
      case SPU_MODEL_FAST: SimCmd_AppendResult(interp, "%s: Error: stats not supported in fast mode", argv[0]); return 0;
      default: SimCmd_AppendResult(interp, "%s: Error: display stats - Unknown model setting", argv[0]); return 1;
    }
  }
  const char* option = argv[1];
  // An option is not checked against the model here: the mix is printed, or the hook called,
  // whichever model is set.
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
  // The first matching word decides, and the hook's nonzero results become 1. To add a report, add
  // a row here and its word to the usage text of "statistics".
  for (const auto& r : kReports)
    if (!strcasecmp(option, r.word)) return Zem_Hooks.spu.pipeline_report_of(interp, apu, r.report) == 0 ? 0 : 1;
  SimCmd_AppendResult(interp, "%s: Error: display stats - Unknown option keyword %s", argv[0], option);
  return 1;
}

int StatsPrintCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  // The return code is dropped, so an unknown option leaves its message in the result while the
  // command itself succeeds.
  DisplayStatsCmd(sel, interp, argc, argv);
  return 0;
}

// Works on gSpu, so the caller must hold a SpuScope, as the three handlers below do.
int SetModelCmd(Tcl_Interp* interp, int model, const char* word) {
  SPU_SetModel(gSpu, model);
  SimCmd_AppendResult(interp, "%s", word);
  // The hook is told after the switch, when the step and report functions and the model number are
  // already the new ones.
  Zem_Hooks.spu.update_state(gSpu);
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

int DisplayModelCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  // The words match those of `set model`, so the reply can be given back to that command.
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

// ---------------------------------------------------------------------------
// Channels as the MFC side sees them: counts and values looked at without
// consuming anything (mode 0 of the channel switches), and values stored
// without touching counts.

constexpr int kChannels = 128;

// The last argument 0 is the looking mode; a script that displays a channel must not take an entry
// from it or stall the SPU.
int32_t LookChannelCount(APU_t* apu, int channel) { return MFC_ChannelCount(apu, channel, 0); }
uint32_t LookChannelValue(APU_t* apu, int channel, uint32_t position) {
  return MFC_ChannelRead(apu, channel, position, 0);
}


int ChipNumber(const APU_t* apu) { return apu->mcm ? apu->mcm->number : 0; }

// The channel number of the channel words; the SPU's current channel.
bool ReadChannelNumber(Tcl_Interp* interp, int argc, const char* argv[], APU_t* apu) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s [channel-num] ...", "channel");
    return false;
  }
  int ok = 0;
  const uint64_t c = Parse_Int(argv[1], &ok);
  // The number is tested before it is narrowed to 32 bits, so a large value cannot wrap into the
  // range 0 to 127.
  if (c >= static_cast<uint64_t>(kChannels)) {
    SimCmd_AppendResult(interp, "Error: (%s) : Invalid [channel-num] found: %s\n", argv[0], argv[1]);
    SimCmd_AppendResult(interp, "need 0 <= [channel-num] < %d\n", kChannels);
    SimCmd_AppendResult(interp, "Usage: %s [channel-num] ...", "channel");
    return false;
  }
  // The channel is kept in the SPU's record, because the handler reached through the table reads
  // it from there. It stays set after the command ends.
  apu->current_channel = static_cast<int32_t>(c);
  return true;
}

// Declared ahead because the two channel words dispatch through tables whose rows name handlers
// defined further down.
SimCmdTable* SetChannelTable();
SimCmdTable* DisplayChannelTable();

int ChannelHook(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], SimCmdTable* table) {
  {
    // The scope ends before the dispatch, since the handler in the table opens its own for the
    // same selection. A bad channel number stops here and no handler runs.
    const SpuScope scope(sel);
    if (!ReadChannelNumber(interp, argc, argv, gSpu)) return 1;
  }
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  // Dropping the first word leaves the channel number at the front, followed by the word to look
  // up: `channel 3 value` is passed on as `3 value`.
  return SimCmdDispatch(table, &args, sel, interp, argc - 1, argv + 1) == 0 ? 0 : 1;
}

int SetChannelCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return ChannelHook(sel, interp, argc, argv, SetChannelTable());
}

int DisplayChannelCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return ChannelHook(sel, interp, argc, argv, DisplayChannelTable());
}

int SetChannelValueCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  APU_t* apu = gSpu;
  // The number comes from the record, where ChannelHook has just put it.
  const int c = apu->current_channel;
  int v = 0;
  if (Tcl_GetInt(nullptr, argv[1], &v) != TCL_OK) {
    SimCmd_AppendResult(interp, "Bad value '%s' to assign vorn %d spu %d channel %d", argv[1], ChipNumber(apu),
                        static_cast<int>(apu->index), c);
    return 1;
  }
  // The value is stored as 32 bits, so -1 becomes 0xFFFFFFFF. False means that the channel does
  // not take a value this way, and it is reported with the text as typed.
  if (!MFC_ChannelWriteSPU(apu, c, 0, static_cast<uint32_t>(v), 0)) {
    SimCmd_AppendResult(interp, "Attempt to set vorn %d spu %d channel %d with value '%s' not supported", ChipNumber(apu),
                        static_cast<int>(apu->index), c, argv[1]);
    return 1;
  }
  return 0;
}

int SetChannelCountCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const SpuScope scope(sel);
  APU_t* apu = gSpu;
  const int c = apu->current_channel;
  int v = 0;
  if (Tcl_GetInt(nullptr, argv[1], &v) != TCL_OK) {
    SimCmd_AppendResult(interp, "Bad count '%s' to assign vorn %d spu %d channel %d", argv[1], ChipNumber(apu),
                        static_cast<int>(apu->index), c);
    return 1;
  }
  // The test for a negative channel comes first, because the cast would make it a very large
  // channel number.
  if (c < 0 || !Zem_Hooks.southbridge.set_channel_count(apu, static_cast<uint32_t>(c), 0, static_cast<uint32_t>(v), 0)) {
    SimCmd_AppendResult(interp, "Attempt to set vorn %d spu %d channel %d with count '%s' not supported", ChipNumber(apu),
                        static_cast<int>(apu->index), c, argv[1]);
    return 1;
  }
  return 0;
}

int DisplayChannelCountCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  SimCmd_AppendResult(interp, "%d", static_cast<int>(LookChannelCount(gSpu, gSpu->current_channel)));
  return 0;
}

int DisplayChannelValueCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  // The value is shown as a signed number, so 0xFFFFFFFF appears as -1; `vlist` shows the same
  // value in hexadecimal.
  SimCmd_AppendResult(interp, "%d", static_cast<int>(LookChannelValue(gSpu, gSpu->current_channel, 0)));
  return 0;
}

int DisplayChannelInfoCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  const int c = gSpu->current_channel;
  const int value = static_cast<int>(LookChannelValue(gSpu, c, 0));
  // The value comes first and the count second. Both are looked at without being consumed, so
  // asking twice gives the same pair if the SPU has not run in between.
  SimCmd_AppendResult(interp, "%d %d ", value, static_cast<int>(LookChannelCount(gSpu, c)));
  return 0;
}

// {count {entries}}: one entry per inbound mailbox slot for SPU_RdInMbox,
// one for every other channel; "*" marks a slot that holds no entry.
int DisplayChannelValueListCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const SpuScope scope(sel);
  APU_t* apu = gSpu;
  const int c = apu->current_channel;
  const int32_t count = LookChannelCount(apu, c);
  // The inbound mailbox holds up to four entries, and each is looked at by its position.
  const uint32_t positions = c == MFC_CH_RD_IN_MBOX ? 4 : 1;
  Tcl_Obj* entries = Tcl_NewListObj(0, nullptr);
  for (uint32_t i = 0; i < positions; ++i) {
    char text[32];
    const uint32_t value = LookChannelValue(apu, c, i);
    // The comparison is made in signed 64 bits, because a negative count compared as unsigned
    // would make every slot look filled. With a count of 2, slots 0 and 1 get their numbers and
    // slots 2 and 3 a star.
    if (static_cast<int64_t>(i) < count)
      std::snprintf(text, sizeof text, "%d:%08X", static_cast<int>(i), value);
    else
      std::snprintf(text, sizeof text, "*:%08X", value);
    Tcl_ListObjAppendElement(nullptr, entries, Tcl_NewStringObj(text, -1));
  }
  // The outer list takes hold of both objects and the interpreter takes hold of the list, so
  // nothing has to be released here. Tcl_SetObjResult replaces the result where the other handlers
  // add to it.
  Tcl_Obj* pair[2] = {Tcl_NewIntObj(count), entries};
  Tcl_SetObjResult(interp, Tcl_NewListObj(2, pair));
  return 0;
}

SimCmdTable* SetChannelTable() {
  // The table is built on the first use and kept. One table serves all SPUs and channels, since
  // its handlers find theirs through the selection and current_channel.
  static SimCmdTable* table = nullptr;
  if (table) return table;
  table = Init_SimCmdTable("setchannel");
  Add_SimCmdTableCmd(table, "value", SetChannelValueCmd, "SetChannelValueCmd", 1, 0, "{value}");
  Add_SimCmdTableCmd(table, "count", SetChannelCountCmd, "SetChannelCountCmd", 1, 0, "{count}");
  return table;
}

SimCmdTable* DisplayChannelTable() {
  static SimCmdTable* table = nullptr;
  if (table) return table;
  table = Init_SimCmdTable("displaychannel");
  Add_SimCmdTableCmd(table, "info", DisplayChannelInfoCmd, "DisplayChannelInfoCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(table, "value", DisplayChannelValueCmd, "DisplayChannelValueCmd", 0, 0, nullptr);
  // `value` gives the entry at position 0, while `vlist` walks through the positions.
  Add_SimCmdTableCmd(table, "vlist", DisplayChannelValueListCmd, "DisplayChannelValueListCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(table, "count", DisplayChannelCountCmd, "DisplayChannelCountCmd", 0, 0, nullptr);
  return table;
}

void AddSpuWords(SimCmdTable* table) {
  // The number after the handler's name is the count of arguments. Handlers given a positive count
  // read argv[1] and onwards without looking at argc, so the count must match what they use. Those
  // given -1 test argc themselves.
  Add_SimCmdTableCmd(table, "dtranslate", TranslateCmd, "SPUTranslateCmd", 1, 0, "{address}");
  Add_SimCmdTableCmd(table, "itranslate", TranslateCmd, "SPUTranslateCmd", 1, 0, "{address}");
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
  // "1" and "0" are further spellings of "on" and "off" with the same handlers.
  Add_SimCmdTableCmd(run, "1", RunOnCmd, "SPURunOnCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(run, "off", RunOffCmd, "SPURunOffCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(run, "0", RunOffCmd, "SPURunOffCmd", 0, 0, nullptr);
  // A finished table is hung under its word; this pattern repeats for the other groups below.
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
  Add_SimCmdTableCmd(set, "perfctl", SetPerfCtlCmd, "SPUSetPerfCtlCmd", -1, 0, nullptr);
  // This word has a handler in place of a ready table, because the channel number has to be read
  // and stored before the rest can be dispatched.
  Add_SimCmdTableSubTable(set, "channel", SetChannelCmd, "SPUSetChannelCmd", nullptr, 0, "{channel-number}");
  SimCmdTable* gdb_stub = Init_SimCmdTable("SPUSetGdbStub");
  Add_SimCmdTableCmd(gdb_stub, "on", GdbStubOnCmd, "SPUSetGdbStubOnCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(gdb_stub, "off", GdbStubOffCmd, "SPUSetGdbStubOffCmd", 0, 0, nullptr);
  Add_SimCmdTableExistingSubTable(set, "gdb_stub", gdb_stub, 0, nullptr);
  Add_SimCmdTableExistingSubTable(table, "set", set, 0, nullptr);
  SimCmdTable* display = Init_SimCmdTable("SPUDisplay");
  Add_SimCmdTableCmd(display, "pc", DisplayPcCmd, "SPUDisplayPcCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(display, "version", DisplayVersionCmd, "SPUDisplayVersionCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(display, "reg", DisplayRegCmd, "SPUDisplayRegCmd", -1, 0, "{reg-num} [x|f|d]");
  Add_SimCmdTableCmd(display, "memory", DisplayMemoryCmd, "SPUDisplayMemoryCmd", -1, 0,
                     "{address} {unit-size} [repeat_count]");
  Add_SimCmdTableCmd(display, "fpscr", DisplayFpscrCmd, "SPUDisplayFPSCRCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(display, "model", DisplayModelCmd, "SPUDisplayModelCmd", 0, 0, nullptr);
  Add_SimCmdTableCmd(display, "name", DisplayNameCmd, "SPUDisplayNameCmd", 0, 0, nullptr);
  Add_SimCmdTableSubTable(display, "channel", DisplayChannelCmd, "SPUDisplayChannelCmd", nullptr, 0,
                          "{channel-number}");
  Add_SimCmdTableCmd(display, "statistics", DisplayStatsCmd, "SPUDisplayStatsCmd", -1, 0,
                     "[hist|branch|hint|busypipe|hazmat|reguse]");
  Add_SimCmdTableCmd(display, "status", DisplayStatusCmd, "SPUDisplayStatusCmd", -1, 0, "[ext]");
  SimCmdTable* tcl_stats = Init_SimCmdTable("SPUDisplayTclStats");
  Add_SimCmdTableCmd(tcl_stats, "local_store_columns", TclStatsColumnsCmd, "SPUDisplay_TclStats_LocalStoreColumns",
                     0, 0, nullptr);
  Add_SimCmdTableCmd(tcl_stats, "local_store_indices", TclStatsIndicesCmd, "SPUDisplay_TclStats_LocalStoreIndices",
                     1, 0, "[index]");
  Add_SimCmdTableExistingSubTable(display, "tcl_stats", tcl_stats, 0, nullptr);
  Add_SimCmdTableExistingSubTable(table, "display", display, 0, nullptr);
  SimCmdTable* stats = Init_SimCmdTable("SPUStats");
  // Uses the same reports as `display statistics`, but does not pass on their failure.
  Add_SimCmdTableCmd(stats, "print", StatsPrintCmd, "SPUStatsPrintCmd", -1, 0, nullptr);
  Add_SimCmdTableExistingSubTable(table, "stats", stats, 0, nullptr);
}

}  // namespace

void ZEM_SpuNumber_AddCommands(SimCmdTable* table) {
  // The handlers call the SPU hooks without asking whether they exist, so without the SPU module
  // none of these words is added.
  if (!Zem_Hooks.spu.present()) return;
  AddSpuWords(table);
}
