// The debug-flag table, its categories and the colours of debug lines.
#include "common/utils/debug_flags.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/utils/watch.h"

// Static storage starts at zero, which keeps flags off before DebugFlags_Init. Within this file
// only Store_Level writes here; a direct write would leave the watch words out of step with the
// levels.
int DebugFlag_Level[DEBUG_FLAG_COUNT];
// Leads from a flag's index back to its name and row, which the table itself cannot do once it is
// ordered by name.
DebugFlagMapEntry DebugFlag_Map[DEBUG_FLAG_COUNT];
char Debug_ColourMode = 'd';

// The flags by category, each with its index; the spare rows last.
// DebugFlags_Init sorts the named rows by name in place.
DebugFlagRow DebugFlag_Table[DEBUG_FLAG_COUNT] = {
    // Memory
    {"XLATE", DEBUG_CAT_MEMORY, DEBUG_XLATE},
    {"PBIC", DEBUG_CAT_MEMORY, DEBUG_PBIC},
    {"XLATE_FAULTS", DEBUG_CAT_MEMORY, DEBUG_XLATE_FAULTS},
    {"SLBS", DEBUG_CAT_MEMORY, DEBUG_SLBS},
    {"TLB", DEBUG_CAT_MEMORY, DEBUG_TLB},
    {"TLBIE", DEBUG_CAT_MEMORY, DEBUG_TLBIE},
    {"ERATS", DEBUG_CAT_MEMORY, DEBUG_ERATS},
    {"EA_MEMTRACE", DEBUG_CAT_MEMORY, DEBUG_EA_MEMTRACE},
    {"MEMREF_CALLS", DEBUG_CAT_MEMORY, DEBUG_MEMREF_CALLS},
    {"OVERFLOW_AGENT", DEBUG_CAT_MEMORY, DEBUG_OVERFLOW_AGENT},
    {"MEM_REFS", DEBUG_CAT_MEMORY, DEBUG_MEM_REFS},
    {"HOSKARN_PE", DEBUG_CAT_MEMORY, DEBUG_HOSKARN_PE},
    {"CACHES", DEBUG_CAT_MEMORY, DEBUG_CACHES},
    {"ICACHE_TOP", DEBUG_CAT_MEMORY, DEBUG_ICACHE_TOP},
    {"DCACHE_TOP", DEBUG_CAT_MEMORY, DEBUG_DCACHE_TOP},
    {"ICACHE", DEBUG_CAT_MEMORY, DEBUG_ICACHE},
    {"IPREFETCH", DEBUG_CAT_MEMORY, DEBUG_IPREFETCH},
    {"DCACHE", DEBUG_CAT_MEMORY, DEBUG_DCACHE},
    {"DPREFETCH", DEBUG_CAT_MEMORY, DEBUG_DPREFETCH},
    {"RESERVATIONS", DEBUG_CAT_MEMORY, DEBUG_RESERVATIONS},
    {"SNOOPS", DEBUG_CAT_MEMORY, DEBUG_SNOOPS},
    {"HFI", DEBUG_CAT_MEMORY, DEBUG_HFI},
    {"NMP", DEBUG_CAT_MEMORY, DEBUG_NMP},
    {"FLASH", DEBUG_CAT_MEMORY, DEBUG_FLASH},
    {"IOC_XLATE", DEBUG_CAT_MEMORY, DEBUG_IOC_XLATE},
    {"MU", DEBUG_CAT_MEMORY, DEBUG_MU},
    {"MU_XLATE", DEBUG_CAT_MEMORY, DEBUG_MU_XLATE},
    {"RAM", DEBUG_CAT_MEMORY, DEBUG_RAM},
    {"ROM", DEBUG_CAT_MEMORY, DEBUG_ROM},
    // PPU
    {"HELPFUL", DEBUG_CAT_PPU, DEBUG_HELPFUL},
    {"CPUSTATE", DEBUG_CAT_PPU, DEBUG_CPUSTATE},
    {"GPR", DEBUG_CAT_PPU, DEBUG_GPR},
    {"SPR", DEBUG_CAT_PPU, DEBUG_SPR},
    {"DCRS", DEBUG_CAT_PPU, DEBUG_DCRS},
    {"MSR", DEBUG_CAT_PPU, DEBUG_MSR},
    {"RFI", DEBUG_CAT_PPU, DEBUG_RFI},
    {"SYSCALLS", DEBUG_CAT_PPU, DEBUG_SYSCALLS},
    {"SMT", DEBUG_CAT_PPU, DEBUG_SMT},
    {"UP", DEBUG_CAT_PPU, DEBUG_UP},
    {"REGTRACE", DEBUG_CAT_PPU, DEBUG_REGTRACE},
    {"UNDO", DEBUG_CAT_PPU, DEBUG_UNDO},
    {"VMX", DEBUG_CAT_PPU, DEBUG_VMX},
    {"PAIREDS", DEBUG_CAT_PPU, DEBUG_PAIREDS},
    {"EXCEPTIONS", DEBUG_CAT_PPU, DEBUG_EXCEPTIONS},
    {"FP", DEBUG_CAT_PPU, DEBUG_FP},
    {"FP_EXCEPT", DEBUG_CAT_PPU, DEBUG_FP_EXCEPT},
    {"SCOM", DEBUG_CAT_PPU, DEBUG_SCOM},
    {"TFMR", DEBUG_CAT_PPU, DEBUG_TFMR},
    {"TESSVAR", DEBUG_CAT_PPU, DEBUG_TESSVAR},
    {"TESSVAR_UNMAP", DEBUG_CAT_PPU, DEBUG_TESSVAR_UNMAP},
    {"SCROLLPIPE", DEBUG_CAT_PPU, DEBUG_SCROLLPIPE},
    {"STALL_ACCOUNTING", DEBUG_CAT_PPU, DEBUG_STALL_ACCOUNTING},
    {"COUNT_CACHE", DEBUG_CAT_PPU, DEBUG_COUNT_CACHE},
    {"UIC", DEBUG_CAT_PPU, DEBUG_UIC},
    {"STATISTICS", DEBUG_CAT_PPU, DEBUG_STATISTICS},
    {"PPC_STATS", DEBUG_CAT_PPU, DEBUG_PPC_STATS},
    {"POWER_SAVE", DEBUG_CAT_PPU, DEBUG_POWER_SAVE},
    // SPU
    {"FUNC_DMA", DEBUG_CAT_SPU, DEBUG_FUNC_DMA},
    {"FUNC_DMA_TRANSFER", DEBUG_CAT_SPU, DEBUG_FUNC_DMA_TRANSFER},
    {"FUNC_DMA_ATOMIC", DEBUG_CAT_SPU, DEBUG_FUNC_DMA_ATOMIC},
    {"FUNC_MFC", DEBUG_CAT_SPU, DEBUG_FUNC_MFC},
    {"SBI", DEBUG_CAT_SPU, DEBUG_SBI},
    {"LS_MAP", DEBUG_CAT_SPU, DEBUG_LS_MAP},
    {"MFC_MAILBOX", DEBUG_CAT_SPU, DEBUG_MFC_MAILBOX},
    {"MFC_XLATE", DEBUG_CAT_SPU, DEBUG_MFC_XLATE},
    {"MFC_XLATE_FAULTS", DEBUG_CAT_SPU, DEBUG_MFC_XLATE_FAULTS},
    {"SPU_DISPLAY_ISSUE", DEBUG_CAT_SPU, DEBUG_SPU_DISPLAY_ISSUE},
    {"SPU_DISPLAY_EXEC", DEBUG_CAT_SPU, DEBUG_SPU_DISPLAY_EXEC},
    {"SPU_DISPLAY_PREFETCH", DEBUG_CAT_SPU, DEBUG_SPU_DISPLAY_PREFETCH},
    {"SPU_PIPE", DEBUG_CAT_SPU, DEBUG_SPU_PIPE},
    {"SPU_PIPE_VIZ", DEBUG_CAT_SPU, DEBUG_SPU_PIPE_VIZ},
    {"SPU_SYSCALLS", DEBUG_CAT_SPU, DEBUG_SPU_SYSCALLS},
    {"SPU_INSTRUCTION", DEBUG_CAT_SPU, DEBUG_SPU_INSTRUCTION},
    {"SPU_EVENTS", DEBUG_CAT_SPU, DEBUG_SPU_EVENTS},
    {"SPU_INTERRUPTS", DEBUG_CAT_SPU, DEBUG_SPU_INTERRUPTS},
    {"SPU_STATUS", DEBUG_CAT_SPU, DEBUG_SPU_STATUS},
    {"TRACE_SPU", DEBUG_CAT_SPU, DEBUG_TRACE_SPU},
    {"TRACEX_SPU", DEBUG_CAT_SPU, DEBUG_TRACEX_SPU},
    // Debugger
    {"INSTRUCTION", DEBUG_CAT_DEBUGGER, DEBUG_INSTRUCTION},
    {"FETCH_INSTRUCTION", DEBUG_CAT_DEBUGGER, DEBUG_FETCH_INSTRUCTION},
    {"ISIG", DEBUG_CAT_DEBUGGER, DEBUG_ISIG},
    {"INSTRUCTION_W_REGS", DEBUG_CAT_DEBUGGER, DEBUG_INSTRUCTION_W_REGS},
    {"GDB", DEBUG_CAT_DEBUGGER, DEBUG_GDB},
    // Devices
    {"BOGUSDISK", DEBUG_CAT_DEVICES, DEBUG_BOGUSDISK},
    {"BOGUSNET", DEBUG_CAT_DEVICES, DEBUG_BOGUSNET},
    {"BOGUSSOCKET", DEBUG_CAT_DEVICES, DEBUG_BOGUSSOCKET},
    {"DMA_CONTROL", DEBUG_CAT_DEVICES, DEBUG_DMA_CONTROL},
    {"OVUEMAC", DEBUG_CAT_DEVICES, DEBUG_OVUEMAC},
    {"IDE", DEBUG_CAT_DEVICES, DEBUG_IDE},
    {"IDE_DMA", DEBUG_CAT_DEVICES, DEBUG_IDE_DMA},
    {"ARDUN", DEBUG_CAT_DEVICES, DEBUG_ARDUN},
    {"Q7RN", DEBUG_CAT_DEVICES, DEBUG_Q7RN},
    {"MPIC", DEBUG_CAT_DEVICES, DEBUG_MPIC},
    {"ARDUN_PIC", DEBUG_CAT_DEVICES, DEBUG_ARDUN_PIC},
    {"ARDUN_DMAX", DEBUG_CAT_DEVICES, DEBUG_ARDUN_DMAX},
    {"DEVICE_MANAGER", DEBUG_CAT_DEVICES, DEBUG_DEVICE_MANAGER},
    // Memory Map
    {"INSTANCE_LINKS", DEBUG_CAT_MEMORY_MAP, DEBUG_INSTANCE_LINKS},
    {"INTERRUPTS", DEBUG_CAT_MEMORY_MAP, DEBUG_INTERRUPTS},
    {"PMD", DEBUG_CAT_MEMORY_MAP, DEBUG_PMD},
    {"CDRAM_MAP", DEBUG_CAT_MEMORY_MAP, DEBUG_CDRAM_MAP},
    {"EMAC", DEBUG_CAT_MEMORY_MAP, DEBUG_EMAC},
    {"IIC", DEBUG_CAT_MEMORY_MAP, DEBUG_IIC},
    {"INTERNAL_INTCONTROL", DEBUG_CAT_MEMORY_MAP, DEBUG_INTERNAL_INTCONTROL},
    {"PIC", DEBUG_CAT_MEMORY_MAP, DEBUG_PIC},
    {"IOC", DEBUG_CAT_MEMORY_MAP, DEBUG_IOC},
    {"IOCX", DEBUG_CAT_MEMORY_MAP, DEBUG_IOCX},
    {"PCI", DEBUG_CAT_MEMORY_MAP, DEBUG_PCI},
    {"PLB2PCI", DEBUG_CAT_MEMORY_MAP, DEBUG_PLB2PCI},
    {"PPUAREA", DEBUG_CAT_MEMORY_MAP, DEBUG_PPUAREA},
    {"RESAM", DEBUG_CAT_MEMORY_MAP, DEBUG_RESAM},
    {"RTC", DEBUG_CAT_MEMORY_MAP, DEBUG_RTC},
    {"SPUAREA", DEBUG_CAT_MEMORY_MAP, DEBUG_SPUAREA},
    {"UART", DEBUG_CAT_MEMORY_MAP, DEBUG_UART},
    // Features
    {"ACTIVITY", DEBUG_CAT_FEATURES, DEBUG_ACTIVITY},
    {"RTAS", DEBUG_CAT_FEATURES, DEBUG_RTAS},
    {"EMIT", DEBUG_CAT_FEATURES, DEBUG_EMIT},
    {"ENV_VARIABLES", DEBUG_CAT_FEATURES, DEBUG_ENV_VARIABLES},
    {"OBJECT_FILE", DEBUG_CAT_FEATURES, DEBUG_OBJECT_FILE},
    {"ELF_LOADER", DEBUG_CAT_FEATURES, DEBUG_ELF_LOADER},
    {"XCOFF_LOADER", DEBUG_CAT_FEATURES, DEBUG_XCOFF_LOADER},
    {"CHECKPOINT", DEBUG_CAT_FEATURES, DEBUG_CHECKPOINT},
    {"PROCESS", DEBUG_CAT_FEATURES, DEBUG_PROCESS},
    {"PTRACK", DEBUG_CAT_FEATURES, DEBUG_PTRACK},
    {"VORBEL", DEBUG_CAT_FEATURES, DEBUG_VORBEL},
    {"GQ", DEBUG_CAT_FEATURES, DEBUG_GQ},
    {"WARMLOAD", DEBUG_CAT_FEATURES, DEBUG_WARMLOAD},
    {"LIBSIM", DEBUG_CAT_FEATURES, DEBUG_LIBSIM},
    {"LOAD_LIST", DEBUG_CAT_FEATURES, DEBUG_LOAD_LIST},
    {"OPEN_FIRMWARE", DEBUG_CAT_FEATURES, DEBUG_OPEN_FIRMWARE},
    // Config
    {"SIM_MODE", DEBUG_CAT_CONFIG, DEBUG_SIM_MODE},
    {"CONFIG", DEBUG_CAT_CONFIG, DEBUG_CONFIG},
    {"PSV", DEBUG_CAT_CONFIG, DEBUG_PSV},
    {"SPI", DEBUG_CAT_CONFIG, DEBUG_SPI},
    // Internal
    {"TASK", DEBUG_CAT_INTERNAL, DEBUG_TASK},
    {"STACKS", DEBUG_CAT_INTERNAL, DEBUG_STACKS},
    {"COMMAND_TABLES", DEBUG_CAT_INTERNAL, DEBUG_COMMAND_TABLES},
    {"TCL_COMMANDS", DEBUG_CAT_INTERNAL, DEBUG_TCL_COMMANDS},
    {"UPDATE_GUI", DEBUG_CAT_INTERNAL, DEBUG_UPDATE_GUI},
    {"SIM_SUPPORT", DEBUG_CAT_INTERNAL, DEBUG_SIM_SUPPORT},
    {"CUTTHRU", DEBUG_CAT_INTERNAL, DEBUG_CUTTHRU},
    {"MEM_MAP", DEBUG_CAT_INTERNAL, DEBUG_MEM_MAP},
    {"LITTLE_ENDIAN", DEBUG_CAT_INTERNAL, DEBUG_LITTLE_ENDIAN},
    {"MALLOCS", DEBUG_CAT_INTERNAL, DEBUG_MALLOCS},
    {"EVENTS", DEBUG_CAT_INTERNAL, DEBUG_EVENTS},
    {"FIELD_HASH", DEBUG_CAT_INTERNAL, DEBUG_FIELD_HASH},
    {"FAST", DEBUG_CAT_INTERNAL, DEBUG_FAST},
    {"TURBO", DEBUG_CAT_INTERNAL, DEBUG_TURBO},
    {"TURBOX", DEBUG_CAT_INTERNAL, DEBUG_TURBOX},
    {"PTURBO", DEBUG_CAT_INTERNAL, DEBUG_PTURBO},
    {"CHUNKY", DEBUG_CAT_INTERNAL, DEBUG_CHUNKY},
    {"EMAT", DEBUG_CAT_INTERNAL, DEBUG_EMAT},
    {"EMAT_DETAILS", DEBUG_CAT_INTERNAL, DEBUG_EMAT_DETAILS},
    {"MMAP", DEBUG_CAT_INTERNAL, DEBUG_MMAP},
    {"BOGUSHALT", DEBUG_CAT_INTERNAL, DEBUG_BOGUSHALT},
    {"PELMORA", DEBUG_CAT_INTERNAL, DEBUG_PELMORA},
    {"PERF_CTRS", DEBUG_CAT_INTERNAL, DEBUG_PERF_CTRS},
    {"PPC_TB_DEC", DEBUG_CAT_INTERNAL, DEBUG_PPC_TB_DEC},
    {"PURR", DEBUG_CAT_INTERNAL, DEBUG_PURR},
    {"SPU_FAST", DEBUG_CAT_INTERNAL, DEBUG_SPU_FAST},
    // Misc
    {"PROCESS_TREE", DEBUG_CAT_MISC, DEBUG_PROCESS_TREE},
    {"CALL_GRAPH", DEBUG_CAT_MISC, DEBUG_CALL_GRAPH},
    {"TRACE2", DEBUG_CAT_MISC, DEBUG_TRACE2},
    {"TRIGGER", DEBUG_CAT_MISC, DEBUG_TRIGGER},
    {"WATCH_ADDR", DEBUG_CAT_MISC, DEBUG_WATCH_ADDR},
    {"SERVER", DEBUG_CAT_MISC, DEBUG_SERVER},
    {"TIMER", DEBUG_CAT_MISC, DEBUG_TIMER},
    {"MICROCODE", DEBUG_CAT_MISC, DEBUG_MICROCODE},
    {"COP", DEBUG_CAT_MISC, DEBUG_COP},
    {"SIMICS", DEBUG_CAT_MISC, DEBUG_SIMICS},
    {"TRACKER", DEBUG_CAT_MISC, DEBUG_TRACKER},
    {"KIPS", DEBUG_CAT_MISC, DEBUG_KIPS},
    {"TURBO_KIPS", DEBUG_CAT_MISC, DEBUG_TURBO_KIPS},
    // Bus
    {"BUS", DEBUG_CAT_BUS, DEBUG_BUS},
    // TST
    {"SIM_CTRL", DEBUG_CAT_TST, DEBUG_SIM_CTRL},
    // Hypervisor
    {"HYPER_HILE", DEBUG_CAT_HYPERVISOR, DEBUG_HYPER_HILE},
    // 13
    {"GENERIC", DEBUG_CAT13, DEBUG_GENERIC},
    {"MAGICMEM", DEBUG_CAT13, DEBUG_MAGICMEM},
    // 14
    {"CALL_TRACE", DEBUG_CAT14, DEBUG_CALL_TRACE},
    {"BLOCK_QUICK_TRANSLATE", DEBUG_CAT14, DEBUG_BLOCK_QUICK_TRANSLATE},
    // Spare rows, handed out by DebugFlag_Register
    {nullptr, DEBUG_CAT13, 179},
    {nullptr, DEBUG_CAT13, 180},
    {nullptr, DEBUG_CAT13, 181},
    {nullptr, DEBUG_CAT13, 182},
    {nullptr, DEBUG_CAT13, 183},
    {nullptr, DEBUG_CAT13, 184},
    {nullptr, DEBUG_CAT13, 185},
    {nullptr, DEBUG_CAT13, 186},
    {nullptr, DEBUG_CAT13, 187},
    {nullptr, DEBUG_CAT13, 188},
};

// Rows stand in id order, so the row at position k carries id k.
const DebugCategoryRow DebugCategory_Table[DEBUG_CATEGORY_COUNT] = {
    {"Memory", DEBUG_CAT_MEMORY},
    {"PPU", DEBUG_CAT_PPU},
    {"SPU", DEBUG_CAT_SPU},
    {"Debugger", DEBUG_CAT_DEBUGGER},
    {"Devices", DEBUG_CAT_DEVICES},
    {"Memory Map", DEBUG_CAT_MEMORY_MAP},
    {"Features", DEBUG_CAT_FEATURES},
    {"Config", DEBUG_CAT_CONFIG},
    {"Internal", DEBUG_CAT_INTERNAL},
    {"Misc", DEBUG_CAT_MISC},
    {"Bus", DEBUG_CAT_BUS},
    {"TST", DEBUG_CAT_TST},
    {"Hypervisor", DEBUG_CAT_HYPERVISOR},
    {"", DEBUG_CAT13},
    {"", DEBUG_CAT14},
};

namespace {

// The watcher a flag's lines make of it: the flags whose lines come from
// steps the fast paths leave out. A flag watches while its level is not 0
// (a negative level takes the full paths too, which are right for every
// level).
uint32_t Watch_Of_Flag(int index) {
  // Several flags can share one watcher. INSTRUCTION and FETCH_INSTRUCTION each report their own
  // start and stop, and five flags do so for the storage trace.
  switch (index) {
    case DEBUG_FETCH_INSTRUCTION:
    case DEBUG_INSTRUCTION:
      return WATCH_INSTRUCTION_TRACE;
    case DEBUG_ISIG:
      return WATCH_SIGNATURE;
    case DEBUG_GPR:
      return WATCH_REGISTER_TRACE;
    case DEBUG_PPC_STATS:
      return WATCH_STATISTICS_TRACE;
    case DEBUG_EA_MEMTRACE:
    case DEBUG_XLATE:
    case DEBUG_MEMREF_CALLS:
    case DEBUG_MEM_REFS:
    case DEBUG_LITTLE_ENDIAN:
      return WATCH_STORAGE_TRACE;
    default:
      // 0 is an empty set of watchers; Store_Level passes it on like any other value, so flags
      // without a watcher need no special case there.
      return 0;
  }
}

// Every level is written here, so that a flag starting or stopping to
// watch tells the watch words.
void Store_Level(int index, int level) {
  // The old level has to be read before it is overwritten, since the test below compares the two.
  const int old = DebugFlag_Level[index];
  DebugFlag_Level[index] = level;
  // Only a change between zero and non-zero is reported, so a flag adds at most one to its watcher
  // however often it is set. Going 0 to 2 sends +1, 2 to 5 and 5 to -1 send nothing, and -1 to 0
  // sends -1.
  if ((old != 0) != (level != 0)) Watch_Interest(WATCH_EVERY_THREAD, Watch_Of_Flag(index), level != 0 ? 1 : -1);
}

}  // namespace

// Clears levels and map, orders the table, then walks its rows to give each index its level and
// map entry. The map stores row numbers, so it must be filled after the sort has moved the rows.
// On a repeated call, names registered earlier are still in the table and are sorted with the
// rest, while levels start over.
void DebugFlags_Init() {
  for (int i = 0; i < DEBUG_FLAG_COUNT; i++) {
    // -1 is a placeholder until the row loop further down stores 0 for each index that a row
    // carries. It counts as non-zero, so a flag with a watcher that was at 0 reports interest here
    // and withdraws it there, which comes out even.
    Store_Level(i, -1);
    DebugFlag_Map[i] = {nullptr, 0};
  }
  // The named rows sorted by name in their own places; unnamed rows keep
  // theirs. Names that fold alike would leave the order to the sort, so
  // then the selection sort below decides, as it always has.
  std::vector<int> places;
  std::vector<DebugFlagRow> named;
  for (int i = 0; i < DEBUG_FLAG_COUNT; i++)
    if (DebugFlag_Table[i].name) {
      // Positions are collected in ascending order, so the k-th smallest name can later go to
      // places[k]. With names in rows 0, 1 and 3, places holds 0, 1, 3 and the unnamed row 2 is
      // never written.
      places.push_back(i);
      named.push_back(DebugFlag_Table[i]);
    }
  // The comparison ignores case, as the lookups below do, and is strict, as std::sort requires.
  std::sort(named.begin(), named.end(),
            [](const DebugFlagRow& a, const DebugFlagRow& b) { return strcasecmp(a.name, b.name) < 0; });
  bool distinct = true;
  // Sorting has made equal names neighbours, so comparing each entry with the one before it is
  // enough to find a duplicate. Starting at 1 also covers an empty list.
  for (size_t k = 1; k < named.size(); k++)
    if (strcasecmp(named[k - 1].name, named[k].name) == 0) distinct = false;
  // Sorted rows are written back only when the names are distinct. Otherwise the table is still in
  // its earlier order, which is what the selection sort has to start from.
  if (distinct)
    for (size_t k = 0; k < named.size(); k++) DebugFlag_Table[places[k]] = named[k];
  // Ends at once when the names were distinct. With equal names the outcome depends only on the
  // order the table had before, not on how the library's sort treats ties.
  for (int i = 0; !distinct && i < DEBUG_FLAG_COUNT; i++) {
    if (!DebugFlag_Table[i].name) continue;
    int least = i;
    for (int j = i + 1; j < DEBUG_FLAG_COUNT; j++) {
      // Rows without a name are tested first because strcasecmp needs a real string. The strict
      // comparison keeps the earlier row when two names are equal.
      if (DebugFlag_Table[j].name &&
          strcasecmp(DebugFlag_Table[j].name, DebugFlag_Table[least].name) < 0)
        least = j;
    }
    // The whole row is exchanged, so a name keeps its category and its flag index when it moves.
    if (least != i) {
      DebugFlagRow t = DebugFlag_Table[i];
      DebugFlag_Table[i] = DebugFlag_Table[least];
      DebugFlag_Table[least] = t;
    }
  }
  for (int row = 0; row < DEBUG_FLAG_COUNT; row++) {
    const DebugFlagRow& r = DebugFlag_Table[row];
    // Such an index would write past the end of both the level array and the map.
    if (r.index >= DEBUG_FLAG_COUNT) continue;
    Store_Level(static_cast<int>(r.index), 0);
    // Among the built-in names ACTIVITY sorts first and has index 9, so DebugFlag_Map[9] becomes
    // ACTIVITY with row 0. An unnamed row records its position with a null name.
    DebugFlag_Map[r.index] = {r.name, row};
  }
  // These two must follow the loop above, which has just set every row's flag to 0.
  Store_Level(DEBUG_HELPFUL, 1);
  Store_Level(DEBUG_KIPS, 1);
}

void DebugFlag_Set(int index, int level) {
  // The cast turns a negative index into a very large number, so one comparison rejects both ends
  // of the range: -1 fails just as 189 does.
  if (static_cast<unsigned>(index) < DEBUG_FLAG_COUNT) Store_Level(index, level);
}

int DebugFlag_Get(int index) {
  // A bad index gives 0, the same answer as a flag that is off.
  return static_cast<unsigned>(index) < DEBUG_FLAG_COUNT ? DebugFlag_Level[index] : 0;
}

void DebugFlag_SetAll(int level) {
  for (int i = 0; i < DEBUG_FLAG_COUNT; i++) Store_Level(i, level);
  // The three exceptions are put to 0 after the loop, so they end at 0 even if they were on before
  // the call. With a non-zero level ISIG is raised and lowered again, and its watcher is told of
  // both changes.
  Store_Level(DEBUG_ISIG, 0);
  Store_Level(DEBUG_INSTRUCTION_W_REGS, 0);
  Store_Level(DEBUG_TRACE2, 0);
}

// Goes through the table once, returning on an exact match and remembering prefix matches on the
// way. An exact name therefore wins over longer ones: TLB gives index 28 although TLBIE starts the
// same way. The scan does not rely on the sort, so it also finds rows registered later.
int DebugFlag_Find(const char* name) {
  if (!name) return DEBUG_FLAG_NOT_FOUND;
  size_t n = std::strlen(name);
  int found = DEBUG_FLAG_NOT_FOUND;
  bool ambiguous = false;
  for (const DebugFlagRow& r : DebugFlag_Table) {
    if (!r.name) continue;
    if (strcasecmp(r.name, name) == 0) return static_cast<int>(r.index);
    // n is the length of the text asked for, so only that many characters of the row's name have
    // to agree. An empty text agrees with every named row and ends up ambiguous.
    if (strncasecmp(r.name, name, n) == 0) {
      // The scan goes on after a second prefix match, because a row registered after the sort
      // stands out of order and may still be the exact one.
      if (found != DEBUG_FLAG_NOT_FOUND) ambiguous = true;
      else found = static_cast<int>(r.index);
    }
  }
  // SPU_E fits only SPU_EVENTS and gives 159; SPU_ fits several rows and gives
  // DEBUG_FLAG_NOT_FOUND.
  return ambiguous ? DEBUG_FLAG_NOT_FOUND : found;
}

// Registering a known name again returns the same index, uses no further spare and leaves the
// category as it was. A new row stays where the spare stood until DebugFlags_Init next sorts the
// table. The name's text must outlive the table and the map, which both point to it.
int DebugFlag_Register(const char* name, uint32_t category) {
  if (!name) return DEBUG_GENERIC;
  for (const DebugFlagRow& r : DebugFlag_Table)
    if (r.name && strcasecmp(r.name, name) == 0) return static_cast<int>(r.index);
  for (int row = 0; row < DEBUG_FLAG_COUNT; row++) {
    DebugFlagRow& r = DebugFlag_Table[row];
    // The sort leaves unnamed rows in place, so spares go out in order: the first new name gets
    // index 179, the next 180.
    if (r.name || r.index >= DEBUG_FLAG_COUNT) continue;
    r.name = name;
    r.category = category;
    // DebugFlag_Name reads only the map, so the new name has to be entered here as well as in the
    // row.
    DebugFlag_Map[r.index] = {name, row};
    // A new flag starts off, even if DebugFlag_SetAll gave its index a level while it was still a
    // spare.
    Store_Level(static_cast<int>(r.index), 0);
    return static_cast<int>(r.index);
  }
  // Once the ten spares are gone, further names share GENERIC and with it one level, so setting it
  // for one caller sets it for the others.
  return DEBUG_GENERIC;
}

// The map is zeroed until DebugFlags_Init has run, so before that a built-in flag gives null here
// too.
const char* DebugFlag_Name(int index) {
  return static_cast<unsigned>(index) < DEBUG_FLAG_COUNT ? DebugFlag_Map[index].name : nullptr;
}

// ---------------------------------------------------------------------------
// Colours, indexed by the letter's low six bits.

namespace {

// One colour with two pairs of texts, tags for print mode and escape sequences for display mode. A
// null name marks a slot that no letter uses.
struct ColourEntry {
  const char* name;
  const char* print_begin;
  const char* print_end;
  const char* display_begin;
  const char* display_end;
};

#define PELL_ESC "\x1b"
// In an ANSI sequence 0 clears the attributes and 30 selects black, so ending a colour also ends
// the underline of the capital letters.
#define PELL_COLOUR_END PELL_ESC "[0;30m"

// Filled by its constructor at compile time. Six bits are enough to keep small and capital letters
// apart: r is 0x72 and lands in slot 50, R is 0x52 and lands in slot 18.
struct ColourTable {
  // The empty initialiser gives unused slots the null name that Colour_Code tests for.
  ColourEntry entry[64] = {};
  constexpr ColourTable() {
    struct Row {
      char letter;
      ColourEntry e;
    };
    // Small letters use attribute 0, plain text, and capitals use 4, underlined, with the same
    // colour number from 31 to 36, or 30 for black.
    const Row rows[] = {
        {'r', {"red", "<r>", "</r>", PELL_ESC "[0;31m", PELL_COLOUR_END}},
        {'g', {"green", "<g>", "</g>", PELL_ESC "[0;32m", PELL_COLOUR_END}},
        {'y', {"yellow", "<y>", "</y>", PELL_ESC "[0;33m", PELL_COLOUR_END}},
        {'b', {"blue", "<b>", "</b>", PELL_ESC "[0;34m", PELL_COLOUR_END}},
        {'m', {"magenta", "<m>", "</m>", PELL_ESC "[0;35m", PELL_COLOUR_END}},
        {'c', {"cyan", "<c>", "</c>", PELL_ESC "[0;36m", PELL_COLOUR_END}},
        {'k', {"black", "<k>", "</k>", PELL_ESC "[0;30m", PELL_COLOUR_END}},
        {'R', {"Red", "<R>", "</R>", PELL_ESC "[4;31m", PELL_COLOUR_END}},
        {'G', {"Green", "<G>", "</G>", PELL_ESC "[4;32m", PELL_COLOUR_END}},
        {'Y', {"Yellow", "<Y>", "</Y>", PELL_ESC "[4;33m", PELL_COLOUR_END}},
        {'B', {"Blue", "<B>", "</B>", PELL_ESC "[4;34m", PELL_COLOUR_END}},
        {'M', {"Magenta", "<M>", "</M>", PELL_ESC "[4;35m", PELL_COLOUR_END}},
        {'C', {"Cyan", "<C>", "</C>", PELL_ESC "[4;36m", PELL_COLOUR_END}},
        {'K', {"Black", "<K>", "</K>", PELL_ESC "[4;30m", PELL_COLOUR_END}},
    };
    // The letters above differ in their low six bits, so no row overwrites another. A letter added
    // later has to keep to that.
    for (const Row& r : rows) entry[r.letter & 0x3F] = r.e;
  }
};

// Being constant data, the table is ready before any code runs, so start-up code can use it too.
constexpr ColourTable kColours;

}  // namespace

// The results are string literals, which the caller must not free. Debug_ColourMode is not looked
// at here; choosing the mode, or leaving colours out altogether, is up to the caller.
const char* Colour_Code(char letter, int begin, int print_mode) {
  // The mask keeps the slot within 0 to 63 for any value of letter, a negative char included.
  const ColourEntry* e = &kColours.entry[letter & 0x3F];
  if (!e->name) {
    std::printf("Entry for %c not found.\n", letter);
    // Black has an entry in the table, so from here on e points to a filled slot and the returned
    // text is never null.
    e = &kColours.entry['k' & 0x3F];
  }
  if (print_mode) return begin ? e->print_begin : e->print_end;
  return begin ? e->display_begin : e->display_end;
}
