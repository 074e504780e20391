// The `spu N` words over the SPU's MFC and its counters: the register names
// (`display spr`, `display smf2`, `set spr`, `set smf`), the pipeline
// counters (`stats reset`, `stats export`, `display rawstats`), the
// revocation counter and the interrupt injections.
#include "zem/chip/zem_commands.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/mcm_record.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_interrupts.h"
#include "zem/chip/mfc/mfc_spu.h"
#include "zem/chip/spe/spe_register_names.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;
constexpr uint32_t kDeprecated = SIMCMD_DEPRECATED;
// Bounds the number form of both `display spr` and `set spr`, and is the limit printed in the
// latter's range message.
constexpr int kSprs = SPU_SPRS;

SPE_t* Spe(SimCmdSelection* sel) { return ZEM_SpeSelection(sel)->spe; }

// The one buffer the register values are formatted into.
char gValue[400];

// Base 0 lets the prefix choose the notation: "16" and "0x10" both give 16, "010" gives 8. A minus
// sign is accepted and wraps, so "-1" gives all ones. The output may be written even when the
// result is false, so callers use it only on true.
bool ReadValue(const char* text, uint64_t* value) {
  if (!text || !*text) return false;
  // strtoull signals overflow only through errno and never clears it, so a stale value would
  // reject good input.
  errno = 0;
  char* end = nullptr;
  *value = std::strtoull(text, &end, 0);
  // `end != text` refuses text without digits, and the test for the terminator refuses trailing
  // characters, as in "12x".
  return errno == 0 && end != text && *end == '\0';
}

// A register number: the whole text as a signed C-notation number.
bool ReadNumber(const char* text, long long* value) {
  // False makes the callers treat the text as a register name. A negative number still reads as a
  // number, so "-1" ends in their range error and not in a name lookup.
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoll(text, &end, 0);
  return errno == 0 && end != text && *end == '\0';
}

// `format` must hold exactly one %s, which takes `name`.
void UnknownName(Tcl_Interp* interp, const char* format, const char* name) {
  SimCmd_AppendResult(interp, format, name);
  SimCmd_AppendResult(interp, "Use 'display spr [list|values]' to see the supported sprs.\n");
}

// The listing words and the value of a looked-up index.
int ShowIndex(SPE_t* spe, Tcl_Interp* interp, int index, const char* word) {
  // The special lookup results are handled first, because none of them may reach SPR_Value as a
  // register index.
  if (index == SPR_NOT_FOUND) {
    UnknownName(interp, "Error: Unknown SPU spr name: %s\n", word);
    return 1;
  }
  const SprName* table = SPR_Table();
  if (index == SPR_LIST) {
    // Table entries whose index is SPR_NOT_FOUND or above are not registers to show; both listings
    // skip them.
    for (int i = 0; i < SPR_NAMES; ++i)
      if (table[i].index < SPR_NOT_FOUND) SimCmd_AppendResult(interp, "%s\n", table[i].name);
    return 0;
  }
  if (index == SPR_VALUES) {
    for (int i = 0; i < SPR_NAMES; ++i) {
      if (table[i].index >= SPR_NOT_FOUND) continue;
      // The buffer is shared by all registers, so it is emptied first; otherwise a call that wrote
      // nothing would show the previous register's text.
      gValue[0] = '\0';
      SPR_Value(spe, table[i].index, gValue, sizeof gValue);
      SimCmd_AppendResult(interp, "%s = %s\n", table[i].name, gValue);
    }
    return 0;
  }
  // A single value is returned bare, without name or newline, unlike the lines of the `values`
  // listing.
  gValue[0] = '\0';
  SPR_Value(spe, index, gValue, sizeof gValue);
  SimCmd_AppendResult(interp, "%s", gValue);
  return 0;
}

// Tries the argument as a number first and as a name second. A number reads the SPU's register
// array directly, so "0x10" shows spr[16], while a name goes through the lookup table and
// SPR_Value.
int SPUDisplaySPRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  SPE_t* spe = Spe(sel);
  long long n = 0;
  if (ReadNumber(argv[1], &n)) {
    // The range is checked on the wide type before indexing. An SPE without an SPU gets the same
    // message.
    if (n < 0 || n >= kSprs || !spe->spu) {
      SimCmd_AppendResult(interp, "Error: (%s) : Invalid spr number found:%s", argv[0], argv[1]);
      return 1;
    }
    SimCmd_AppendResult(interp, "0x%X", spe->spu->spr[n]);
    return 0;
  }
  return ShowIndex(spe, interp, SPR_Lookup(argv[1]), argv[1]);
}

// Has no number form: even a numeric argument is looked up as a name.
int SPUDisplaySMF2Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return ShowIndex(Spe(sel), interp, SPR_Lookup(argv[1]), argv[1]);
}

// The value `text` gives, or false with the read's error.
bool ReadSprValue(Tcl_Interp* interp, const char* text, uint64_t* value) {
  if (ReadValue(text, value)) return true;
  SimCmd_AppendResult(interp, "set spr: error reading value");
  return false;
}

// Shared by `set spr` and `set smf`, which differ here only in the `unknown` message, a format
// with one %s for the name.
int SetByName(SPE_t* spe, Tcl_Interp* interp, const char* name, const char* text, const char* unknown) {
  const int index = SPR_Lookup(name);
  // Only indices from 0 to SPR_LAST may reach SPR_Set.
  if (index < 0 || index > SPR_LAST) {
    UnknownName(interp, unknown, name);
    return 1;
  }
  uint64_t value = 0;
  // The value is parsed before the write, so unreadable text leaves the register unchanged.
  if (!ReadSprValue(interp, text, &value)) return 1;
  SPR_Set(spe, index, value);
  // Replies with the register read back after the write, not with the text that was typed.
  return ShowIndex(spe, interp, index, name);
}

int SPUSetSPRCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  SPE_t* spe = Spe(sel);
  long long n = 0;
  if (ReadNumber(argv[1], &n)) {
    if (n < 0 || n >= kSprs || !spe->spu) {
      SimCmd_AppendResult(interp, "Error: (%s) : Invalid [spr-num] found: %s\n", argv[0], argv[1]);
      SimCmd_AppendResult(interp, "need 0 <= [spr-num] < %d\n", kSprs);
      return 1;
    }
    uint64_t value = 0;
    if (!ReadSprValue(interp, argv[2], &value)) return 1;
    // Registers are 32 bits wide here, so only the low half is kept: 0x100000001 stores 1, and the
    // reply shows the stored value.
    spe->spu->spr[n] = static_cast<uint32_t>(value);
    SimCmd_AppendResult(interp, "0x%X", spe->spu->spr[n]);
    return 0;
  }
  return SetByName(spe, interp, argv[1], argv[2], "Error: Unknown or unsupported SPU spr name: %s\n");
}

int SPUSetSMFCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return SetByName(Spe(sel), interp, argv[1], argv[2], "Error: Unknown SPU spr name: %s\n");
}

// ---- pipeline counters -----------------------------------------------------------

int SPUStatsResetCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  APU_t* spu = Spe(sel)->spu;
  // Without an SPU there is nothing to reset, and the command still succeeds.
  if (spu) Zem_Hooks.spu.pipeline_report_of(interp, spu, ZEM_SPU_RESET_STATS);
  return 0;
}

int SPUDisplayRawStatsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  APU_t* spu = Spe(sel)->spu;
  // The null test must come first, since the model is read through the same pointer.
  if (!spu || spu->model != SPU_MODEL_PIPELINE) {
    SimCmd_AppendResult(interp, "%s: Error: display rawstats only works in pipeline mode", argv[0]);
    return 1;
  }
  Zem_Hooks.spu.pipeline_report_of(interp, spu, ZEM_SPU_RAW_STATS);
  return 0;
}

// Produces the raw statistics report but drops its status: outside pipeline mode the error text is
// still appended, under this command's own argv[0], while the result is 0.
int SPUStatsExportCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  SPUDisplayRawStatsCmd(sel, interp, argc, argv);
  return 0;
}

// The count shown is the one before the clearing.
int SPUDisplayRevocationsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  // Reading consumes the count: if 5 is shown, an immediate second call shows 0 unless more
  // revocations came in between.
  SPUComplexData* mfc = Spe(sel)->mfc;
  const uint64_t count = mfc->revocations;
  mfc->revocations = 0;
  SimCmd_AppendResult(interp, "%lld", static_cast<long long>(count));
  return 0;
}

// ---- interrupt injection ---------------------------------------------------------

// "MCM SPUn" with more than one MCM, else the SPU's name.
const char* PrintName(const SPE_t* spe) {
  // The static buffer is overwritten by the next call, so the returned text must be used before
  // then.
  static char buffer[40];
  const APU_t* spu = spe->spu;
  const char* name = spu ? spu->name : spe->mfc->name;
  const ZEM_VORN* chip = spe->chip;
  const GenericMachine* m = chip ? chip->machine : nullptr;
  // Each name is cut to 16 characters, so the longest result is 16 + 1 + 16 plus the terminator,
  // 34 bytes of the 40.
  if (m && m->mcm_count > 1 && chip->mcm && chip->mcm->name)
    std::snprintf(buffer, sizeof buffer, "%.16s %.16s", chip->mcm->name, name);
  else
    std::snprintf(buffer, sizeof buffer, "%.16s", name);
  return buffer;
}

// The argument shapes build on each other: a queue, then address and access type, then an SLB
// number. Inject parses by this value, and registration derives the argument count from it.
enum InjectArgs { kNone, kQueue, kAccess, kPageFault };

enum InjectKind {
  kSpuError, kMailbox, kMailboxEmpty, kDmaComplete, kDmaError, kDmaAlignment, kInvalidCommand,
  kEaCompare, kLsCompare, kSegment, kProtection, kPage,
};

// One row describes a whole command: `word` is what the user types and the reply repeats,
// `handler` is the name registered for it, and `kind` selects the scheduling call. All rows run
// the same function, Inject.
struct Injection {
  const char* word;
  const char* handler;
  InjectKind kind;
  InjectArgs args;
};

// Registration hands out the addresses of these rows, so they need static storage. A row's `args`
// must cover what its `kind` uses, because values not parsed stay 0.
const Injection kInjections[] = {
    {"SPUError", "SPUInterruptSPUErrorCmd", kSpuError, kNone},
    {"Mailbox", "SPUInterruptMailboxCmd", kMailbox, kNone},
    {"MailboxEmpty", "SPUInterruptMailboxEmptyCmd", kMailboxEmpty, kNone},
    {"DMAComplete", "SPUInterruptDMACompleteCmd", kDmaComplete, kQueue},
    {"DMAError", "SPUInterruptDMAErrorCmd", kDmaError, kQueue},
    {"DMAAlignmentError", "SPUInterruptDMAAlignmentErrorCmd", kDmaAlignment, kQueue},
    {"InvalidDMACommandError", "SPUInterruptInvalidDMACommandErrorCmd", kInvalidCommand, kQueue},
    {"DataStorageAddressCompare", "SPUInterruptDataStorageAddressCompareCmd", kEaCompare, kAccess},
    {"LocalStoreAddressCompare", "SPUInterruptLocalStoreAddressCompareCmd", kLsCompare, kAccess},
    {"DataStorageSegmentFault", "SPUInterruptDataStorageSegmentFaultCmd", kSegment, kAccess},
    {"DataStorageProtection", "SPUInterruptDataStorageProtectionCmd", kProtection, kAccess},
    {"DataStoragePageFault", "SPUInterruptDataStoragePageFaultCmd", kPage, kPageFault},
};

// The queue index: a decimal number (text after its digits is ignored) below
// the SPU queue's capacity.
bool ReadQueue(Tcl_Interp* interp, const SPUComplexData* mfc, const char* text, int* queue) {
  const int capacity = mfc->dmaq.spu_queue.capacity;
  // The sign is skipped only for the digit test; strtoll still sees it. So "+2" gives 2, "-1"
  // fails the range test, and empty text or a leading space becomes -1 and is refused. With a
  // capacity of 16, "15" passes and "16" does not.
  const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
  errno = 0;
  const long long v = std::isdigit(static_cast<unsigned char>(digits[0])) ? std::strtoll(text, nullptr, 10) : -1;
  if (errno != 0 || v < 0 || v >= capacity) {
    SimCmd_AppendResult(interp, "dma queue index out of range: 0 <= %s < %d", text, capacity);
    return false;
  }
  *queue = static_cast<int>(v);
  return true;
}

// `extra` is the command's row in kInjections. Arguments are all checked before the switch, so a
// rejected command schedules nothing.
int Inject(SimCmdSelection* sel, void* extra, Tcl_Interp* interp, int, const char* argv[]) {
  const Injection& in = *static_cast<const Injection*>(extra);
  SPE_t* spe = Spe(sel);
  SPUComplexData* mfc = spe->mfc;
  int queue = 0;
  uint64_t address = 0;
  int load = 0;
  int slb = 0;
  if (in.args != kNone && !ReadQueue(interp, mfc, argv[1], &queue)) return 1;
  if (in.args == kAccess || in.args == kPageFault) {
    if (!ReadValue(argv[2], &address)) return 1;
    // Only the first letter counts, in either case; an empty word gives the terminator and is
    // refused.
    const char a = argv[3][0];
    if (a != 'L' && a != 'l' && a != 'S' && a != 's') {
      SimCmd_AppendResult(interp, "Error: expected L(oad) or S(tore), got %s", argv[3]);
      return 1;
    }
    load = a == 'L' || a == 'l';
  }
  if (in.args == kPageFault) {
    int ok = 0;
    // The number is unsigned, so the upper bound alone keeps the later index into the SLB array in
    // range.
    const uint64_t n = Parse_Int(argv[4], &ok);
    if (!ok || n >= MFC_SLB_ENTRIES) {
      SimCmd_AppendResult(interp, "Error: (%s) : Invalid slb number found:%s", argv[0], argv[4]);
      return 1;
    }
    slb = static_cast<int>(n);
  }
  // The address compares take the access as a load flag, while the segment, protection and page
  // faults take a store flag, hence `!load`. For "Store", load is 0: the compares receive 0 and
  // the faults 1.
  switch (in.kind) {
    case kSpuError: Func_MFC_ScheduleIllegalSPUInst_ErrorInterrupt(mfc); break;
    case kMailbox: Func_MFC_ScheduleMailboxInterrupt(mfc); break;
    case kMailboxEmpty: Func_MFC_ScheduleMailboxEmptyInterrupt(mfc); break;
    case kDmaComplete: Func_MFC_ScheduleDMACompleteInterrupt(mfc); break;
    case kDmaError: Func_MFC_ScheduleErrorInterrupt(mfc, queue); break;
    case kDmaAlignment: Func_MFC_ScheduleDMAAlignmentErrorInterrupt(mfc, queue); break;
    case kInvalidCommand: Func_MFC_ScheduleInvalidDMACommandErrorInterrupt(mfc, queue); break;
    case kEaCompare: Func_MFC_ScheduleDataStorageAddressCompareInterrupt(mfc, queue, address, load); break;
    case kLsCompare:
      Func_MFC_ScheduleLocalStoreAddressCompareInterrupt(mfc, queue, static_cast<uint32_t>(address), load);
      break;
    case kSegment: Func_MFC_ScheduleDataStorageSegmentFaultInterrupt(mfc, queue, address, !load); break;
    case kProtection: Func_MFC_ScheduleDataStorageProtectionInterrupt(mfc, queue, address, !load); break;
    // Passes a pointer into the MFC's own SLB registers, not a copy of the entry.
    case kPage: Func_MFC_ScheduleDataStoragePageFaultInterrupt(mfc, queue, address, !load, &mfc->regs.slb[slb]); break;
  }
  if (in.args == kNone)
    SimCmd_AppendResult(interp, "Scheduled %s Interrupt for %s", in.word, PrintName(spe));
  else
    SimCmd_AppendResult(interp, "Scheduled %s Interrupt for %s, DMA queue %d", in.word, PrintName(spe), queue);
  return 0;
}

// `#fn` registers the handler's name as text, so `fn` must be the plain function name.
#define ADD(table, word, fn, argc, hide, usage) Add_SimCmdTableCmd(table, word, fn, #fn, argc, hide, usage)

}  // namespace

// The argument counts exclude the command word, so a handler's first argument is argv[1].
void ZEM_SpuNumber_AddStatusCommands(SimCmdTable* table) {
  SimCmdTable* display = ZEM_SubTable(table, "display", "SPUDisplay");
  ADD(display, "spr", SPUDisplaySPRCmd, 1, kShown, "{spr-name|spr-num|list|values}");
  ADD(display, "smf2", SPUDisplaySMF2Cmd, 1, kDeprecated, "{spr-name|list|values}");
  ADD(display, "rawstats", SPUDisplayRawStatsCmd, 0, kDeprecated, nullptr);
  ADD(display, "revocations", SPUDisplayRevocationsCmd, 1, kShown, nullptr);
  SimCmdTable* set = ZEM_SubTable(table, "set", "SPUSet");
  ADD(set, "spr", SPUSetSPRCmd, 2, kShown, "{spr-name|spr-num} {value}");
  ADD(set, "smf", SPUSetSMFCmd, 2, kDeprecated, "{spr-name} {value}");
  SimCmdTable* stats = ZEM_SubTable(table, "stats", "SPUStats");
  ADD(stats, "reset", SPUStatsResetCmd, 0, kShown, nullptr);
  ADD(stats, "export", SPUStatsExportCmd, 0, kShown, nullptr);
  SimCmdTable* interrupt = ZEM_SubTable(table, "interrupt", "SPUInterrupt");
  // The loop must bind by reference: the address of a copy would dangle once the iteration ends.
  for (const Injection& in : kInjections) {
    // Gives 0, 1, 3 or 4, matching the highest argv index Inject reads for each shape.
    const int argc = in.args == kNone ? 0 : in.args == kQueue ? 1 : in.args == kAccess ? 3 : 4;
    const char* usage = in.args == kNone     ? nullptr
                        : in.args == kQueue  ? "{dma-queue}"
                        : in.args == kAccess ? "{dma-queue} {address} {Load|Store}"
                                             : "{dma-queue} {address} {Load|Store} {slb-num}";
    // The cast only fits the row to the untyped parameter; Inject turns it back into a const
    // reference and never writes to it.
    Add_SimCmdTableCmdArg(interrupt, in.word, Inject, in.handler, const_cast<Injection*>(&in), argc, kShown, usage);
  }
}
