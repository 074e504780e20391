// Debug flags: 189 numbered trace channels with a level each. A trace call
// site tests its flag by index (DebugFlag_IsOn, or the level array directly)
// and only then calls DEBUG_MESSAGE with the flag's name.
#pragma once

#include <cstdint>

// Flag indices. Rows 0..178 are named; 179..188 are spare rows handed out by
// DebugFlag_Register.
enum DebugFlagIndex : int {
  DEBUG_HELPFUL = 0,
  DEBUG_CPUSTATE = 1,
  DEBUG_SIM_MODE = 2,
  DEBUG_TASK = 3,
  DEBUG_STACKS = 4,
  DEBUG_HYPER_HILE = 5,
  DEBUG_INSTANCE_LINKS = 6,
  DEBUG_COMMAND_TABLES = 7,
  DEBUG_TCL_COMMANDS = 8,
  DEBUG_ACTIVITY = 9,
  DEBUG_UPDATE_GUI = 10,
  DEBUG_INSTRUCTION = 11,
  DEBUG_FETCH_INSTRUCTION = 12,
  DEBUG_ISIG = 13,
  DEBUG_INSTRUCTION_W_REGS = 14,
  DEBUG_GPR = 15,
  DEBUG_SPR = 16,
  DEBUG_DCRS = 17,
  DEBUG_MSR = 18,
  DEBUG_RFI = 19,
  DEBUG_SIM_SUPPORT = 20,
  DEBUG_CUTTHRU = 21,
  DEBUG_RTAS = 22,
  DEBUG_SYSCALLS = 23,
  DEBUG_XLATE = 24,
  DEBUG_PBIC = 25,
  DEBUG_XLATE_FAULTS = 26,
  DEBUG_SLBS = 27,
  DEBUG_TLB = 28,
  DEBUG_TLBIE = 29,
  DEBUG_ERATS = 30,
  DEBUG_SMT = 31,
  DEBUG_EA_MEMTRACE = 32,
  DEBUG_MEMREF_CALLS = 33,
  DEBUG_OVERFLOW_AGENT = 34,
  DEBUG_MEM_REFS = 35,
  DEBUG_MEM_MAP = 36,
  DEBUG_LITTLE_ENDIAN = 37,
  DEBUG_MALLOCS = 38,
  DEBUG_EMIT = 39,
  DEBUG_CONFIG = 40,
  DEBUG_PSV = 41,
  DEBUG_UP = 42,
  DEBUG_REGTRACE = 43,
  DEBUG_UNDO = 44,
  DEBUG_VMX = 45,
  DEBUG_HOSKARN_PE = 46,
  DEBUG_PAIREDS = 47,
  DEBUG_ENV_VARIABLES = 48,
  DEBUG_OBJECT_FILE = 49,
  DEBUG_EVENTS = 50,
  DEBUG_EXCEPTIONS = 51,
  DEBUG_INTERRUPTS = 52,
  DEBUG_FIELD_HASH = 53,
  DEBUG_FP = 54,
  DEBUG_FP_EXCEPT = 55,
  DEBUG_FAST = 56,
  DEBUG_SCOM = 57,
  DEBUG_TURBO = 58,
  DEBUG_TURBOX = 59,
  DEBUG_PTURBO = 60,
  DEBUG_CHUNKY = 61,
  DEBUG_TFMR = 62,
  DEBUG_EMAT = 63,
  DEBUG_EMAT_DETAILS = 64,
  DEBUG_MMAP = 65,
  DEBUG_PROCESS_TREE = 66,
  DEBUG_CALL_GRAPH = 67,
  DEBUG_TRACE2 = 68,
  DEBUG_TRIGGER = 69,
  DEBUG_WATCH_ADDR = 70,
  DEBUG_TESSVAR = 71,
  DEBUG_TESSVAR_UNMAP = 72,
  DEBUG_SCROLLPIPE = 73,
  DEBUG_STALL_ACCOUNTING = 74,
  DEBUG_COUNT_CACHE = 75,
  DEBUG_CACHES = 76,
  DEBUG_ICACHE_TOP = 77,
  DEBUG_DCACHE_TOP = 78,
  DEBUG_ICACHE = 79,
  DEBUG_IPREFETCH = 80,
  DEBUG_DCACHE = 81,
  DEBUG_DPREFETCH = 82,
  DEBUG_RESERVATIONS = 83,
  DEBUG_CALL_TRACE = 84,
  DEBUG_SNOOPS = 85,
  DEBUG_HFI = 86,
  DEBUG_ELF_LOADER = 87,
  DEBUG_XCOFF_LOADER = 88,
  DEBUG_CHECKPOINT = 89,
  DEBUG_PMD = 90,
  DEBUG_BLOCK_QUICK_TRANSLATE = 91,
  DEBUG_BOGUSHALT = 92,
  DEBUG_BOGUSDISK = 93,
  DEBUG_BOGUSNET = 94,
  DEBUG_BOGUSSOCKET = 95,
  DEBUG_PELMORA = 96,
  DEBUG_PROCESS = 97,
  DEBUG_PTRACK = 98,
  DEBUG_VORBEL = 99,
  DEBUG_GQ = 100,
  DEBUG_WARMLOAD = 101,
  DEBUG_BUS = 102,
  DEBUG_NMP = 103,
  DEBUG_CDRAM_MAP = 104,
  DEBUG_DMA_CONTROL = 105,
  DEBUG_EMAC = 106,
  DEBUG_OVUEMAC = 107,
  DEBUG_LIBSIM = 108,
  DEBUG_FLASH = 109,
  DEBUG_FUNC_DMA = 110,
  DEBUG_FUNC_DMA_TRANSFER = 111,
  DEBUG_FUNC_DMA_ATOMIC = 112,
  DEBUG_FUNC_MFC = 113,
  DEBUG_SBI = 114,
  DEBUG_SPI = 115,
  DEBUG_GDB = 116,
  DEBUG_IDE = 117,
  DEBUG_IDE_DMA = 118,
  DEBUG_IIC = 119,
  DEBUG_INTERNAL_INTCONTROL = 120,
  DEBUG_UIC = 121,
  DEBUG_PIC = 122,
  DEBUG_IOC = 123,
  DEBUG_IOCX = 124,
  DEBUG_IOC_XLATE = 125,
  DEBUG_ARDUN = 126,
  DEBUG_Q7RN = 127,
  DEBUG_MPIC = 128,
  DEBUG_ARDUN_PIC = 129,
  DEBUG_ARDUN_DMAX = 130,
  DEBUG_LOAD_LIST = 131,
  DEBUG_LS_MAP = 132,
  DEBUG_MFC_MAILBOX = 133,
  DEBUG_MFC_XLATE = 134,
  DEBUG_MFC_XLATE_FAULTS = 135,
  DEBUG_MU = 136,
  DEBUG_MU_XLATE = 137,
  DEBUG_DEVICE_MANAGER = 138,
  DEBUG_OPEN_FIRMWARE = 139,
  DEBUG_PCI = 140,
  DEBUG_PERF_CTRS = 141,
  DEBUG_PLB2PCI = 142,
  DEBUG_PPC_TB_DEC = 143,
  DEBUG_PURR = 144,
  DEBUG_PPUAREA = 145,
  DEBUG_SPU_DISPLAY_ISSUE = 146,
  DEBUG_SPU_DISPLAY_EXEC = 147,
  DEBUG_SPU_DISPLAY_PREFETCH = 148,
  DEBUG_SPU_PIPE = 149,
  DEBUG_SPU_PIPE_VIZ = 150,
  DEBUG_SPU_SYSCALLS = 151,
  DEBUG_RAM = 152,
  DEBUG_RESAM = 153,
  DEBUG_ROM = 154,
  DEBUG_RTC = 155,
  DEBUG_SERVER = 156,
  DEBUG_SPUAREA = 157,
  DEBUG_SPU_INSTRUCTION = 158,
  DEBUG_SPU_EVENTS = 159,
  DEBUG_SPU_INTERRUPTS = 160,
  DEBUG_SPU_STATUS = 161,
  DEBUG_SPU_FAST = 162,
  DEBUG_STATISTICS = 163,
  DEBUG_PPC_STATS = 164,
  DEBUG_TIMER = 165,
  DEBUG_TRACE_SPU = 166,
  DEBUG_TRACEX_SPU = 167,
  DEBUG_UART = 168,
  DEBUG_GENERIC = 169,
  DEBUG_SIM_CTRL = 170,
  DEBUG_MICROCODE = 171,
  DEBUG_COP = 172,
  DEBUG_SIMICS = 173,
  DEBUG_TRACKER = 174,
  DEBUG_POWER_SAVE = 175,
  DEBUG_KIPS = 176,
  DEBUG_TURBO_KIPS = 177,
  DEBUG_MAGICMEM = 178,
  DEBUG_SPARE_FIRST = 179,
  DEBUG_SPARE_LAST = 188,
  DEBUG_FLAG_COUNT = 189,
  // What lookups give when no flag matched.
  DEBUG_FLAG_NOT_FOUND = 190,
};

// Categories of the flags (ids of the category table).
enum DebugCategory : uint32_t {
  DEBUG_CAT_MEMORY = 0,
  DEBUG_CAT_PPU = 1,
  DEBUG_CAT_SPU = 2,
  DEBUG_CAT_DEBUGGER = 3,
  DEBUG_CAT_DEVICES = 4,
  DEBUG_CAT_MEMORY_MAP = 5,
  DEBUG_CAT_FEATURES = 6,
  DEBUG_CAT_CONFIG = 7,
  DEBUG_CAT_INTERNAL = 8,
  DEBUG_CAT_MISC = 9,
  DEBUG_CAT_BUS = 10,
  DEBUG_CAT_TST = 11,
  DEBUG_CAT_HYPERVISOR = 12,
  DEBUG_CAT13 = 13,  // no name; the spare rows start here
  DEBUG_CAT14 = 14,  // no name
  DEBUG_CATEGORY_COUNT = 15,
};

// One row of the flag table; the table is sorted by name at start.
struct DebugFlagRow {
  const char* name;  // none for a spare row not yet handed out
  uint32_t category;
  uint32_t index;
};

// Per index: the flag's name and its row in the sorted table.
struct DebugFlagMapEntry {
  const char* name;
  int row;
};

struct DebugCategoryRow {
  const char* name;
  uint32_t id;
};

// Levels by index; a flag is on while its level is above 0. All 0 until
// DebugFlags_Init, so trace call sites stay silent before it.
extern int DebugFlag_Level[DEBUG_FLAG_COUNT];
extern DebugFlagRow DebugFlag_Table[DEBUG_FLAG_COUNT];
extern DebugFlagMapEntry DebugFlag_Map[DEBUG_FLAG_COUNT];
extern const DebugCategoryRow DebugCategory_Table[DEBUG_CATEGORY_COUNT];

// Colour mode of debug lines: 'd' display (escape sequences, initial),
// 'p' print (tags) or 'n' none.
extern char Debug_ColourMode;

// Sorts the table by name, sets every level to 0, then HELPFUL and KIPS to 1.
void DebugFlags_Init();
// Out-of-range indices are ignored (Get gives 0).
void DebugFlag_Set(int index, int level);
int DebugFlag_Get(int index);
inline int DebugFlag_IsOn(int index) {
  return static_cast<unsigned>(index) < DEBUG_FLAG_COUNT && DebugFlag_Level[index] > 0;
}
// Every flag to the level, except ISIG, INSTRUCTION_W_REGS and TRACE2, which
// stay at 0 (they would flood every instruction).
void DebugFlag_SetAll(int level);
// The index of the row of that name (any case), else the first spare row,
// which keeps the caller's text (not copied); GENERIC when none is left.
int DebugFlag_Register(const char* name, uint32_t category);
// Exact name (any case), else a unique prefix; DEBUG_FLAG_NOT_FOUND otherwise.
int DebugFlag_Find(const char* name);
// The flag's name from the index map; none for an unused or bad index.
const char* DebugFlag_Name(int index);

// Begin or end text of a colour letter, for print mode (tags) or display
// mode (escape sequences). A letter without an entry is reported and
// black is used.
const char* Colour_Code(char letter, int begin, int print_mode);

// ---------------------------------------------------------------------------
// The `debug` command table (set, status, list, category) and its handlers.
struct SimCmdTable;
struct SimCmdSelection;
struct Tcl_Interp;

SimCmdTable* Debug_CmdTable(const char* name);
int debugsetCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int debugstatusCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int debuglistCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int debugcategoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
