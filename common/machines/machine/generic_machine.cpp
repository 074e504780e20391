// Machine creation from a configuration object, configuration reading,
// teardown, the machine list, the activity monitor, the CPU frequency
// change and the memory latency estimate.
#include "common/machines/machine/generic_machine.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/sim_stop.h"
#include "common/common/runtime/update_gui.h"
#include "common/common/runtime/version.h"
#include "common/components/services.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/machines/machine/machine_limits.h"
#include "common/machines/machine/machine_modes.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/mmdevice_hooks.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_hooks.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/base_object.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/utils_hooks.h"
#include "common/utils/watch.h"

// Builds one simulated machine from a configuration object, keeps it on a list that commands
// search, and takes it apart again. Creation checks the configuration, then Init allocates and
// registers the record, SimConfig_Init turns keys into topology, clocks and RAM geometry, and
// GenericMachine_CreateChecked attaches maps, processors, RAM and optional devices in that order.
// Teardown stops users first and frees the tsim, time domains and the record itself last. The
// list's current machine enforces one machine at a time, while a second pointer selects whose
// cycles are counted. The latency estimate and cycle helpers reach other modules through hook
// tables filled at the end.
GenericMachine* Machine_List = nullptr;
// Rewritten by each GenericMachine_Init, before GenericMachine_SimConfig_Init tests it to force a
// single RAM region in one chunk.
int32_t Sim_StandaloneApp = 0;
// Set by creation only when it is empty, and cleared by FreeTimeDomains when it points at the
// dying machine's base domain.
time_domain* Machine_DefaultTimeDomain = nullptr;

namespace {

// The machine list's current machine (the one-machine rule) and the machine
// whose cycles the message prefix and the helpers without a machine count.
GenericMachine* g_list_current = nullptr;
// Takes precedence over g_list_current in Machine_Get_Current. Machine_Current_Cycles sets it as a
// side effect; List_Remove clears it so it cannot outlive its machine.
GenericMachine* g_cycles_current = nullptr;

// Program-wide tallies of the latency estimate: accesses and misses at the
// first and the second level, and the countdowns that spread the misses.
struct LatencyTally {
  // Events at the first level, hits and misses together. Latency_Misses multiplies this count by
  // the miss ratio.
  uint64_t accesses;
  uint64_t misses;
  // Grows only when an access missed at the first level, so it follows misses rather than
  // accesses.
  uint64_t l2_accesses;
  uint64_t l2_misses;
  // Events still to be answered as hits without a test. While it is above zero it drops by one per
  // event.
  int64_t skip;
  int64_t l2_skip;
};
// Shared by the whole program and left alone by Machine_ClearStats, so after a clear the
// per-machine counters restart at zero while the miss pattern carries on where it was.
LatencyTally g_latency;

// The flag is tested first, so the trace arguments are evaluated only while the flag is on. The
// do/while wrapper makes the macro one statement, which keeps it usable as the body of an unbraced
// if.
#define UP_TRACE(...)                                                      \
  do {                                                                     \
    if (DebugFlag_IsOn(DEBUG_UP)) DEBUG_MESSAGE("UP", nullptr, nullptr, __VA_ARGS__); \
  } while (0)
#define ACTIVITY_TRACE(...)                                                           \
  do {                                                                                \
    if (DebugFlag_IsOn(DEBUG_ACTIVITY)) DEBUG_MESSAGE("ACTIVITY", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

const char* Text(const char* s) { return s ? s : ""; }

// Integer of a key that has a default in every complete configuration; a
// missing key warns through the lookup and reads as 0.
uint64_t Int(ConfigObject* config, const char* key) { return ConfigObject__GetInt(config, key); }

// Integer of an optional key, or the default.
uint64_t IntOr(ConfigObject* config, const char* key, uint64_t def) {
  // A missing key and a text that does not convert both end in the default, without the warning
  // that Int gives for a missing key.
  uint64_t v = 0;
  return ConfigValue_ToInt(key, ConfigObject__Query(config, key), &v) ? v : def;
}

int BoolOr(ConfigObject* config, const char* key, int def) {
  int32_t v = 0;
  // Any nonzero result is normalised to 1, so callers can store the value directly as a 0 or 1
  // flag.
  return ConfigValue_ToBool(key, ConfigObject__Query(config, key), &v) ? (v ? 1 : 0) : def;
}

// Like IntOr, but the text may carry a scale; base is handed to the converter, and
// memory_alloc_size passes 1024.
uint64_t ScaledOr(ConfigObject* config, const char* key, uint64_t base, uint64_t def) {
  uint64_t v = 0;
  return ConfigValue_ToScaled(key, ConfigObject__Query(config, key), base, &v) ? v : def;
}

// Smallest power of two not below v: 5 gives 8, 8 stays 8, and 0 gives 1. The loop stops at 2^63
// because one more shift would turn p into 0 and never end; a v above 2^63 therefore returns 0,
// which the RAM setup reads as a shift of 64.
uint64_t RoundUpPow2(uint64_t v) {
  if (v <= 1) return 1;
  uint64_t p = 1;
  while (p < v && p != (uint64_t{1} << 63)) p <<= 1;
  return p < v ? 0 : p;
}

// Floor of the base-2 logarithm: 8 gives 3 and 9 also gives 3. Both 0 and 1 give 0, so a caller
// must treat 0 separately, as the RAM setup does.
uint32_t Log2(uint64_t v) {
  uint32_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

Tcl_Interp* Interp() { return Sim_Globals.interp; }

// ---------------------------------------------------------------------------
// Activity monitor: once per simulated second, stops a run when no processor
// has been active for more than three host seconds.
constexpr int kInactivitySeconds = 3;

// Runs once per simulated second but measures host time. The first idle check after some activity
// only clears the flag and notes the time; later idle checks compare against it. With that time at
// 100, a check at 103 does nothing and one at 104 stops the run, since the difference must exceed
// 3.
void ActivityMonitor_Check(GenericMachine* m) {
  if (m->active_processors > 0) return;
  int64_t now = static_cast<int64_t>(time(nullptr));
  ACTIVITY_TRACE("Activity Monitor: activeProcs=%d activity=%d activityStart=%ld now=%ld", m->active_processors,
                 m->activity, static_cast<long>(m->activity_start), static_cast<long>(now));
  // Set by Machine_ProcessorGoingActive and not cleared when a processor goes inactive, so a burst
  // of work that began and ended between two checks still restarts the idle period.
  if (m->activity) {
    m->activity = 0;
    m->activity_start = now;
  } else if (now - m->activity_start > kInactivitySeconds) {
    WARNING(1, "No processor activity for %d seconds", kInactivitySeconds);
    WARNING(1, "... Stopping simulation");
    Sim_Stop(SIM_STOP_NO_ACTIVITY);
  }
}

// Job body that never returns. The clock rate is read again on every round, so a change made by
// Machine_SetCpuFrequency applies from the next wait on.
void ActivityMonitor_Body(void* argument) {
  auto* m = static_cast<GenericMachine*>(argument);
  for (;;) {
    uint64_t cycles = TimeDomain_ClockHz(m->base_domain);
    ACTIVITY_TRACE("Activity Monitor: wait for %lld cycles", static_cast<long long>(cycles));
    uint64_t scale = m->base_domain && m->base_domain->scale ? m->base_domain->scale : 1;
    // Cycles are converted to ticks by the domain's scale. A rate of zero still waits one tick;
    // without that the loop would spin without letting simulated time advance.
    current_delay_ticks(cycles ? cycles * scale : 1);
    ActivityMonitor_Check(m);
  }
}

// ---------------------------------------------------------------------------
// The linked cycle-count variable.
constexpr size_t kCyclesTextSize = 32;

void FormatCycles(GenericMachine* m) {
  if (!m->cycles_var_text) return;
  // The buffer is rewritten in place, never reallocated. The longest result, a 20-character
  // negative 64-bit number plus the "t" and the terminator, needs 22 bytes and fits the 32.
  snprintf(m->cycles_var_text, kCyclesTextSize, "%lldt",
           static_cast<long long>(m->sim ? tsim_now(m->sim) : 0));
}

// Links a Tcl variable to the text buffer; a machine named "m0" gets "m0.Cycles". Tcl keeps the
// address of the cycles_var_text field, not of the text, so the machine record must stay in place
// until UnlinkCyclesVar.
void LinkCyclesVar(GenericMachine* m) {
  m->cycles_var_name = Tracked_StrJoin(m->name, "Cycles", '.', __FILE__, __LINE__);
  m->cycles_var_text = Tracked_AllocChars(kCyclesTextSize, __FILE__, __LINE__);
  // With either allocation missing no link is made; FormatCycles and Machine_UpdateCyclesVar test
  // the text pointer and then do nothing.
  if (!m->cycles_var_name || !m->cycles_var_text) return;
  FormatCycles(m);
  // Read-only, so Tcl never frees or replaces the machine's own text.
  if (Interp())
    Tcl_LinkVar(Interp(), m->cycles_var_name, reinterpret_cast<char*>(&m->cycles_var_text),
                TCL_LINK_STRING | TCL_LINK_READ_ONLY);
}

// The link goes before the buffers, because Tcl reads through the linked address whenever a script
// reads the variable, and because the name is needed to remove the link.
void UnlinkCyclesVar(GenericMachine* m) {
  if (m->cycles_var_name && Interp()) Tcl_UnlinkVar(Interp(), m->cycles_var_name);
  Tracked_Free(m->cycles_var_text, __FILE__, __LINE__);
  Tracked_Free(m->cycles_var_name, __FILE__, __LINE__);
  m->cycles_var_text = nullptr;
  m->cycles_var_name = nullptr;
}

// ---------------------------------------------------------------------------
// The machine list.
void List_Add(GenericMachine* m) {
  m->next = Machine_List;
  Machine_List = m;
  g_list_current = m;
}

// Walks the addresses of the links, so removing the head needs no special case. A machine that is
// not on the list leaves the list unchanged, but its own next link and any current pointer to it
// are still cleared.
void List_Remove(GenericMachine* m) {
  for (GenericMachine** p = &Machine_List; *p; p = &(*p)->next) {
    if (*p == m) {
      *p = m->next;
      break;
    }
  }
  m->next = nullptr;
  if (g_list_current == m) g_list_current = nullptr;
  if (g_cycles_current == m) g_cycles_current = nullptr;
}

// Gives the processor hook the void* signature that the device manager's per-device quit routine
// needs.
void Processor_Kill(void* processor) { Machine_Hooks.processor.quit(static_cast<ProcessorState*>(processor)); }

int Major(GenericMachine* m, int32_t* cache, const char* class_name) {
  // The lookup by class name happens only while the cached number is negative. Without a device
  // manager the answer stays -1 and a later call tries again.
  if (*cache < 0 && m->devices) *cache = DeviceMgr__GetDeviceMajorNum(m->devices, class_name);
  return *cache;
}

// A failed tsim leaves m->sim null and creation goes on; the code here that creates jobs or
// counters, or reads the time, tests for that.
void GenericMachine_CreateTsim(GenericMachine* m, ConfigObject* config) {
  m->sim = tsim_new_default(m->name);
  if (!m->sim) return;
  // Simulated time starts at the configured tick, set before any job or counter is made on the
  // tsim.
  m->sim->now = Int(config, "start_tick");
  if (CL_Option_enable_gui)
    m->gui_job = job_new_stack(m->sim, "UpdateGUI", UpdateGUI_Body, m, 0x100000);
}

// Whether a configuration object's own Tcl command still names the object.
bool NamedByConfigCommand(ConfigObject* config) {
  Tcl_CmdInfo info;
  // The name alone is not enough, since some other command may have taken it. Only a command whose
  // procedure is ConfigObject_TclCmd counts as still naming a configuration object.
  return Interp() && config && config->name && Tcl_GetCommandInfo(Interp(), config->name, &info) &&
         info.proc == ConfigObject_TclCmd;
}

// The domains still declared when everything else is gone; their clocks
// belonged to records that are already freed, so they are not touched.
void FreeTimeDomains(GenericMachine* m) {
  // Each domain is unhooked from the set by hand and its set and clock pointers are cleared before
  // it is undeclared, so TimeDomain_Undeclare has no path to clock storage such as m->cores,
  // already freed by GenericMachine_SimConfig_Quit.
  while (time_domain* d = m->domains.head) {
    m->domains.head = d->next;
    d->next = nullptr;
    d->set = nullptr;
    d->clock = nullptr;
    TimeDomain_Undeclare(d);
  }
  // The two program-wide pointers are compared with base_domain, so these tests must come before
  // base_domain is cleared. A pointer to another domain is left as it is.
  if (ConfigObject_FrequencyBase == m->base_domain) ConfigObject_FrequencyBase = nullptr;
  if (Machine_DefaultTimeDomain == m->base_domain) Machine_DefaultTimeDomain = nullptr;
  m->base_domain = nullptr;
  m->selected_domain = nullptr;
  m->step_domain = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Static tables.

const MachineTypeRow MachineType_Table[] = {
    {0, "NONE"},           {1, "VORLIND"},         {2, "HOVANT"},         {3, "PELTRO"},
    {4, "SARNEL7"},        {5, "TOLKAR"},          {6, "HOSKARN"},        {7, "VENDRY"},
    {8, "OSTREL"},         {9, "BRISKEL"},         {10, "MORRAN"},        {11, "ZEM"},
    {11, "CALDRIN"},       {12, "FALDUR"},         {13, "GLIMMON"},       {14, "QUARNEL"},
    {15, "TORVE"},         {16, "PPCNOLT"},        {17, "CRENNA"},        {18, "DUNMERE"},
    {19, "ISSMARLWEN"},    {20, "PUREPPC"},        {21, "PUREBOOKE"},     {22, "WENDLOTOVIK"},
    {23, "WENDLO32TOVIK"}, {24, "WENDLOSARNEL7"},  {25, "TEMBRO0"},       {26, "TEMBRO1"},
    {27, "SIMICSSARNEL6"}, {28, "SIMICSSARNEL7"},  {29, "PYRELL"},        {30, "WENDLOYSELD"},
    {31, "VASKORE"},       {0, nullptr},
};
// Counts the named rows only and leaves out the closing row, whose name is null. Counting that row
// too would hand a null to strcasecmp in MachineType_FromName.
const int MachineType_TableCount = 33;

// The first row with the id wins, so 11 always gives "ZEM". A machine configured as "CALDRIN" gets
// type 11 and is therefore reported as "ZEM".
const char* MachineType_Name(int32_t id) {
  for (int i = 0; i < MachineType_TableCount; ++i)
    if (MachineType_Table[i].id == id) return MachineType_Table[i].name;
  return "Not-Found";
}

// "NONE" and an unknown name both give 0, so GenericMachine_Init prints the same warning for
// either and continues.
int32_t MachineType_FromName(const char* name) {
  if (!name) return 0;
  for (int i = 0; i < MachineType_TableCount; ++i)
    if (strcasecmp(MachineType_Table[i].name, name) == 0) return MachineType_Table[i].id;
  return 0;
}

// Values are stored by the index column, not by row position. The array length is fixed by the
// enum, so a new enumerator without a row here would leave a zero-filled row whose null name is
// then used to build a configuration key.
const MachineOptionRow Machine_OptionTable[MACHINE_OPTION_COUNT] = {
    {MACHINE_OPTION_NO_ROM, "NO_ROM", "FALSE", "No ROM"},
    {MACHINE_OPTION_NO_RAM, "NO_RAM", "FALSE", "No RAM"},
    {MACHINE_OPTION_NO_PPCIC, "NO_PPCIC", "FALSE", "No PPCIC"},
    {MACHINE_OPTION_MEMORY_OVERFLOW, "MEMORY_OVERFLOW", "FALSE", "send extra addresses to the memory overflow agent"},
    {MACHINE_OPTION_CONSOLE_CR, "CONSOLE_CR", "FALSE", "Add a CR at end of console output lines"},
};

// ChipVersion_DD20 picks its row by position. Inserting a row ahead of "DD2.0" would change the
// fallback version unless that index moves too.
const MachineChipVersionRow Machine_ChipVersionTable[] = {
    {"DD1.0", 0x10000}, {"DD1.1", 0x10100}, {"DD2.0", 0x20000}, {"DD3.0", 0x30000}, {"DD3.1", 0x30100},
};
const int Machine_ChipVersionCount = 5;

const MachineChipVersionRow* Machine_ChipVersionFind(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < Machine_ChipVersionCount; ++i)
    if (strcasecmp(Machine_ChipVersionTable[i].name, name) == 0) return &Machine_ChipVersionTable[i];
  return nullptr;
}

static const MachineChipVersionRow* ChipVersion_DD20() { return &Machine_ChipVersionTable[2]; }

// ---------------------------------------------------------------------------
// Machine list and current machine.

GenericMachine* Machine_Get_Current() { return g_cycles_current ? g_cycles_current : g_list_current; }

void Machine_Set_Current(GenericMachine* machine) { g_cycles_current = machine; }

GenericMachine* Machine_FindByName(const char* name) {
  if (!name) return nullptr;
  for (GenericMachine* m = Machine_List; m; m = m->next)
    if (m->name && strcmp(m->name, name) == 0) return m;
  return nullptr;
}

void Machine_ListNames(Tcl_Interp* interp) {
  if (!interp) return;
  for (GenericMachine* m = Machine_List; m; m = m->next) {
    // The terminator is cast to char* because Tcl_AppendResult is variadic: a bare null constant
    // may be passed as an integer of the wrong size.
    Tcl_AppendResult(interp, m->name, static_cast<char*>(nullptr));
    Tcl_AppendResult(interp, " ", static_cast<char*>(nullptr));
  }
  Tcl_AppendResult(interp, "\n", static_cast<char*>(nullptr));
}

// Both limits are tested because they can differ: mcm_count is the real length of the array, and
// it stays below number_of_MCMs when growing the array fails in GenericMachine_SimConfig_Init.
MCM* Machine_GetMCM(GenericMachine* machine, int index) {
  if (!machine || !machine->mcms || index < 0 || index >= machine->mcm_count ||
      index >= machine->number_of_MCMs) {
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", index);
    return nullptr;
  }
  return machine->mcms[index];
}

// ---------------------------------------------------------------------------
// Configuration defaults.

void Machine_DefineOptions(ConfigObject* config, const char* prefix) {
  // Builds the parent path once; the option name is added by ConfigObject__Define. Prefix "a"
  // gives "a/machine_option", while a null or empty prefix leaves out the leading part and its
  // slash.
  char base[CONFIG_KEY_BUFFER];
  if (prefix && *prefix)
    snprintf(base, sizeof base, "%s/machine_option", prefix);
  else
    snprintf(base, sizeof base, "machine_option");
  for (const MachineOptionRow& o : Machine_OptionTable)
    ConfigObject__Define(config, base, o.name, o.default_value, o.description);
}

// GenericMachine_SimConfig_Init reads these keys without a fallback of its own, so a key removed
// here would make a configuration that lacks it warn and read as 0. The chip hook runs after the
// common rows.
void GenericMachine_DefineSimDefaults(ConfigObject* config, const char* prefix) {
  static const char* const kDefaults[][3] = {
      {"gdb/break_on_zero", "TRUE", "should 0 be an implicit breakpoint for GDB"},
      {"enable_sim_support", "TRUE", "special sim support for cut-thrus"},
      {"enable_rtas_support", "TRUE", "special RTAS support by Zorva"},
      {"enable_breakpoint_instruction", "TRUE", "special breakpoint instruction support by Zorva"},
      {"chunky_instructions_default", "100000",
       "default number of instructions to run in chunky mode: used for 'set chunky on"},
      {"turbo/xlimit", "2000", "limits the number of translated frames"},
      {"turbo/minimum", "20", "smallest number of instructions to run in turbo mode"},
      {"turbo/maximum", "100000", "largest number of instructions to run in turbo mode"},
      {"turbo/debug", "FALSE", "turbo mode honors debug flags"},
      {"turbo/standalone", "FALSE", "agressive turbo mode optimization for standalone applications"},
      {"turbo/mftb", "FALSE", "turbo mode does mftb"},
      {"turbo/nop", "FALSE", "turbo mode short-circuits special nop instructions"},
  };
  for (const auto& d : kDefaults) ConfigObject__Define(config, prefix, d[0], d[1], d[2]);
  Machine_Hooks.chip.machine_defaults(config);
}

void Machine_Noop_Hook(ConfigObject*) {}

// ---------------------------------------------------------------------------
// Creation.

GenericMachine* GenericMachine_Create(const char* name, ConfigObject* config) {
  // Counts and sizes out of range are refused before anything is made.
  char why[512];
  if (!Machine_CheckConfig(config, why, sizeof why)) {
    WARNING(1, "%s", why);
    return nullptr;
  }
  return GenericMachine_CreateChecked(name, config);
}

// Does the creation proper, for a configuration whose counts and sizes were already checked. The
// order matters: memory maps exist before processors, processors before the bus and the MCM steps,
// and the maps before any RAM or device range is defined in them.
GenericMachine* GenericMachine_CreateChecked(const char* name, ConfigObject* config) {
  // Runs before GenericMachine_Init, so a refusal leaves nothing registered and nothing to undo.
  if (!Machine_Hooks.cycle_core.check_config(config, static_cast<int>(Machine_ConfigCores(config)))) return nullptr;
  GenericMachine* m = GenericMachine_Init(name, config);
  // Init returns none when a machine already exists or the record cannot be allocated; in both
  // cases nothing was put on the list.
  if (!m) return nullptr;

  GenericMachine_Fix(m, config);

  for (int i = 0; i < m->number_of_MCMs; ++i)
    if (MCM* mcm = m->mcms[i]) mcm->memory_map = MemMap_Attach(mcm);

  // The machine-wide core count drives the loop, and the device number each processor receives
  // decides which MCM it joins.
  for (int i = 0; i < m->total_cores; ++i) Add_Processor(m);

  if (Machine_Hooks.bus.create_all) Machine_Hooks.bus.create_all(m);

  for (int i = 0; i < m->number_of_MCMs; ++i) {
    if (MCM* mcm = m->mcms[i]) {
      Machine_Hooks.processor.mcm_fix(mcm, config);
      Machine_Hooks.processor.mcm_populate(mcm, config);
    }
  }

  m->process_tree = Machine_Hooks.guest.process_tree_init(m);

  // Runs before the RAM ranges are defined, so these callbacks see maps without RAM regions and
  // with region_memory still null.
  Callback_Run_Machine(CALLBACK_LIST_MEMORY, m);

  // RAM: one map element per region on MCM 0, each then chunked.
  MCM* mcm0 = m->number_of_MCMs > 0 ? m->mcms[0] : nullptr;
  // Always has room for the maximum of eight regions, whatever memory_regions says. Unused slots
  // stay null, which MEM_PA_TO_SIM_MEMORY returns as no host address.
  m->region_memory = static_cast<sim_memory**>(Tracked_Calloc(
      sizeof(sim_memory*) * MACHINE_MAX_RAM_REGIONS, sizeof(sim_memory*), "sim_memory*", __FILE__, __LINE__));
  for (int i = 0; mcm0 && m->region_memory && i < m->memory_regions; ++i) {
    const MachineRamRegion& r = m->regions[i];
    // For a size of 0 the inclusive end computed earlier is start - 1, which is not a usable
    // range.
    if (r.size == 0) continue;  // no memory, no range
    char region_name[32];
    snprintf(region_name, sizeof region_name, "MEMORY-REGION-%d", i);
    auto* region = static_cast<sim_memory*>(MemMap_Define(mcm0, region_name, &MEMORY_mmapi, r.start, r.end, nullptr));
    m->region_memory[i] = region;
    // Attached after the slot is filled, so the region can already be found through region_memory.
    // A range that could not be defined leaves a null slot and is skipped.
    if (region) Memory_Region_Attach(m, region, i);
  }

  // Needs the option and a map on MCM 0; otherwise overflow_agent stays null.
  if (mcm0 && m->options[MACHINE_OPTION_MEMORY_OVERFLOW] && mcm0->memory_map) {
    m->overflow_agent = Machine_Hooks.devices.overflow_define(m, mcm0, config);
  }

  if (!Machine_DefaultTimeDomain) Machine_DefaultTimeDomain = m->base_domain;

  // The seconds base is also what Machine_SetCpuFrequency adjusts later. Both values are set
  // before the RTC is defined, so its definition already finds them.
  m->rtc_seconds_base = 1024007219;
  m->rtc_divisor = 1000;
  if (const char* start_text = MCM_Config_Query(0, config, "rtc/start"); start_text && mcm0) {
    uint64_t start = 0;
    // A start that does not convert means no RTC at all. With no end given the window is eight
    // bytes: a start of 0x1000 gives an end of 0x1007.
    if (ConfigValue_ToInt("rtc/start", start_text, &start)) {
      uint64_t end = start + 7;
      if (const char* end_text = ConfigObject__QueryIndexed(config, "rtc", 0, "end"))
        ConfigValue_ToInt("rtc/end", end_text, &end);
      m->rtc = Machine_Hooks.devices.rtc_define(m, mcm0, start, end);
    }
  }

  Machine_Hooks.guest.net_machine_init(m);
  Machine_Hooks.guest.sync_init_machine(m);
  Machine_Hooks.chip.quorrel_fix(m);
  if (Machine_Hooks.bus.set_agent_positions) Machine_Hooks.bus.set_agent_positions(m);
  if (Machine_Hooks.bus.set_agent_groups) Machine_Hooks.bus.set_agent_groups(m);

  if (!CL_Option_regression) Machine_Noop_Hook(config);
  return m;
}

// Makes the record and everything that does not need processors or memory maps. The record is
// zeroed, so fields not set here start as 0 or null; those that need another start value, such as
// the majors at -1, are set explicitly.
GenericMachine* GenericMachine_Init(const char* name, ConfigObject* config) {
  const char* type_text = ConfigObject__Query(config, "machine_type");
  int32_t type = MachineType_FromName(type_text);
  // Only a warning: the machine is still created, with type 0.
  if (type == 0) WARNING(1, "creating machine without a machine_type (%s)", type_text ? type_text : "(null)");

  // One machine at a time: refuse before anything is made or registered.
  if (g_list_current) {
    WARNING(1, "The cycle mode doesn't support multiple current machines.");
    return nullptr;
  }

  auto* m = static_cast<GenericMachine*>(
      Tracked_Calloc(sizeof(GenericMachine), sizeof(GenericMachine), "GenericMachine", __FILE__, __LINE__));
  if (!m) {
    FATAL_ERROR(__FILE__, __LINE__, "Unable to allocate Generic Machine");
    return nullptr;
  }
  // A missing name becomes an empty string, so m->name can be used for the tsim and device manager
  // names without a further test for a missing argument.
  m->name = Tracked_Strdup(Text(name), __FILE__, __LINE__);
  List_Add(m);
  m->registry_index = ObjectList_Register(m->name, OBJECT_KIND_MACHINE, m);

  // Must come before GenericMachine_SimConfig_Init, which uses the flag to choose the RAM layout.
  Sim_StandaloneApp = BoolOr(config, "standalone-app", 0);

  if (Interp()) Tcl_SetVar2(Interp(), "ZorvaMachineType", m->name, MachineType_Name(type), TCL_GLOBAL_ONLY);

  UP_TRACE("GenericMachine_Init for %s", m->name);
  m->type = type;
  m->config = config;
  // The domain set is prepared here because GenericMachine_SimConfig_Init declares the base and
  // core domains into it.
  Machine_Tick_Base_Init(&m->domains);
  m->elf_stack_top = -1;

  GenericMachine_CreateTsim(m, config);

  Machine_Hooks.control.server_machine_init(m);
  if (m->sim) {
    m->generic_event = later_new(m->sim, "generic event");
    m->activity_job = job_new(m->sim, "activity monitor", nullptr, ActivityMonitor_Body, m);
    ACTIVITY_TRACE("Activity Monitor: job created");
  }

  m->devices = DeviceMgr__New(m->name);
  // The record is zeroed, and 0 would look like a cached major number, so -1 marks the majors as
  // not looked up yet.
  m->major_processor = -1;
  m->major_thread = -1;
  m->major_vorn = -1;

  for (const MachineOptionRow& o : Machine_OptionTable) {
    char key[CONFIG_KEY_BUFFER];
    snprintf(key, sizeof key, "machine_option/%s", o.name);
    // A missing or unreadable option takes the default from its row, so a configuration without
    // machine_option entries still works.
    m->options[o.index] = BoolOr(config, key, strcmp(o.default_value, "TRUE") == 0);
  }
  GenericMachine_SimConfig_Init(m, config);

  m->cpi = ConfigObject__GetFloat(config, "cpi");
  m->memory_maps = nullptr;
  UP_TRACE("MemoryMap_List is empty");
  m->mcm_attachment = ConfigObject__GetMcmAttachment(config, "mcm_attachment");

  services_init(m);

  // Placed after the tsim exists, so the first text already shows the start tick.
  LinkCyclesVar(m);

  m->active_processors = 0;
  m->activity = 0;
  m->activity_start = 0;
  m->triggers = Triggers_Init();
  Machine_ClearStats(m);
  m->mode = SIM_MODE_SIMPLE;
  m->pending_mode = 0;
  if (m->sim) {
    m->switch_mode_status = counter_new(m->sim, "switch-mode-status");
    m->switch_mode_done = counter_new(m->sim, "switch-mode-done");
    m->functional_mode = counter_new(m->sim, "functional-mode");
    m->cycle_mode = counter_new(m->sim, "cycle-mode");
    // Starting at 1 holds the cycle-level jobs, which matches the simple mode set above.
    if (m->cycle_mode) counter_set(m->cycle_mode, 1);
  }
  m->mode_word = 0;

  // Comes after this function's own reads. The configuration stays readable, and later creation
  // steps still query it, for the RTC window for example.
  ConfigObject__MakeImmutable(config);
  return m;
}

// Turns configuration keys into the fields the rest of creation relies on. The numbered steps
// depend on each other: frequencies need the base domain, core records need the chip counts, and
// the MCMs are built last, from a machine whose topology, clocks and RAM layout are filled in.
void GenericMachine_SimConfig_Init(GenericMachine* m, ConfigObject* config) {
  UP_TRACE("GenericMachine_SimConfig_Init");

  // 1. The base clock and its domain; later frequencies may be ratios of it.
  Clock_Init_Base(&m->base_clock);
  // Processor 0's frequency is taken first and an explicit base_frequency then overrides it.
  ConfigObject__GetIndexedFrequency(config, "processor", 0, "cpu_frequency", &m->base_clock);
  if (const char* text = ConfigObject__Query(config, "base_frequency"))
    ConfigValue_ToFrequency(nullptr, "base_frequency", text, &m->base_clock);
  // The domain is given the address of base_clock, so Machine_SetCpuFrequency changes the domain's
  // rate by changing that clock in place.
  m->base_domain = TimeDomain_Declare("base", &m->domains, &m->base_clock);
  // Set before the cores are read, because a core's default frequency is the ratio "1/1" of this
  // base.
  ConfigObject_FrequencyBase = m->base_domain;

  // 2-3. Chips and their cores.
  int64_t mcms = static_cast<int64_t>(Int(config, "number_of_MCMs"));
  // Keeps the later int32 conversion and the products in range; a value outside 1 to 1024 becomes
  // 1 with a warning.
  if (mcms < 1 || mcms > 1024) {
    WARNING(1, "number_of_MCMs %lld is not usable, using 1", static_cast<long long>(mcms));
    mcms = 1;
  }
  m->number_of_MCMs = static_cast<int32_t>(mcms);
  int64_t chips = static_cast<int64_t>(Int(config, "chips"));
  // The lower limit also matters for the divisions below: the core count and memory_size are both
  // divided by the number of chips.
  if (chips < 1 || chips > 4096) {
    WARNING(1, "chips %lld is not usable, using 1", static_cast<long long>(chips));
    chips = 1;
  }
  m->number_of_chips = static_cast<int32_t>(chips);
  m->chips = static_cast<ChipTopConfig*>(Tracked_Calloc(sizeof(ChipTopConfig) * m->number_of_chips,
                                                        sizeof(ChipTopConfig), "ChipTopConfig", __FILE__, __LINE__));
  int64_t cpus = static_cast<int64_t>(Int(config, "cpus"));
  m->total_cores = 0;
  for (int c = 0; m->chips && c < m->number_of_chips; ++c) {
    // Cores are spread evenly with the remainder dropped: 4 cpus on 2 MCMs is 8 cores, which gives
    // 2 on each of 4 chips. A "cores_per_chip" key replaces that share, and
    // "chip/<n>/cores_per_chip" replaces it for one chip.
    int64_t cores = cpus * m->number_of_MCMs;
    if (cores < m->number_of_chips)
      WARNING(1, "%d chips with %d cpus gives 0 cores", m->number_of_chips, static_cast<int>(cores));
    int64_t per_chip = cores / m->number_of_chips;
    per_chip = static_cast<int64_t>(IntOr(config, "cores_per_chip", static_cast<uint64_t>(per_chip)));
    char key[CONFIG_KEY_BUFFER];
    snprintf(key, sizeof key, "chip/%d/cores_per_chip", c);
    per_chip = static_cast<int64_t>(IntOr(config, key, static_cast<uint64_t>(per_chip)));
    // An unusable count leaves the chip without cores rather than failing the creation.
    if (per_chip < 0 || per_chip > 4096) per_chip = 0;
    m->chips[c].cores = static_cast<int32_t>(per_chip);
    // A running total, so chips with 2 and 3 cores start at entries 0 and 2 and total_cores ends
    // at 5.
    m->chips[c].first_core = m->total_cores;
    m->total_cores += static_cast<int32_t>(per_chip);
  }

  // 4. One record and one time domain per core.
  m->cores = m->total_cores > 0
                 ? static_cast<CoreTopConfig*>(Tracked_Calloc(sizeof(CoreTopConfig) * m->total_cores,
                                                              sizeof(CoreTopConfig), "CoreTopConfig", __FILE__, __LINE__))
                 : nullptr;
  m->total_threads = 0;
  for (int c = 0; m->cores && c < m->number_of_chips; ++c) {
    for (int k = 0; k < m->chips[c].cores; ++k) {
      // The index runs over the whole machine and selects the "processor" entry, while the domain
      // name uses the number within the chip. With two cores on chip 0, the first core of chip 1
      // reads processor 2 but is named "core-1-0".
      int g = m->chips[c].first_core + k;
      CoreTopConfig& core = m->cores[g];
      core.threads = static_cast<int32_t>(
          ConfigObject__GetIndexedIntDefault(config, "processor", g, "number_of_threads", 1));
      Clock_Init_Base(&core.clock);
      ConfigObject__GetIndexedFrequencyDefault(config, "processor", g, "cpu_frequency", &core.clock, "1/1");
      char domain_name[48];
      snprintf(domain_name, sizeof domain_name, "core-%d-%d", c, k);
      // The domain gets the address of the clock inside this array entry, so the cores array must
      // not be moved or freed while the domain is in use.
      core.domain = TimeDomain_Declare(domain_name, &m->domains, &core.clock);
      m->chips[c].threads += core.threads;
      m->total_threads += core.threads;
    }
  }

  // 5. Simulation settings.
  m->enable_breakpoint_instruction = ConfigObject__GetBool(config, "enable_breakpoint_instruction");
  m->enable_sim_support = ConfigObject__GetBool(config, "enable_sim_support");
  m->enable_rtas_support = ConfigObject__GetBool(config, "enable_rtas_support");
  m->chunky_instructions_default = static_cast<int64_t>(Int(config, "chunky_instructions_default"));
  m->turbo_xlimit = static_cast<int64_t>(Int(config, "turbo/xlimit"));
  m->turbo_minimum = static_cast<int64_t>(Int(config, "turbo/minimum"));
  m->turbo_maximum = static_cast<int64_t>(Int(config, "turbo/maximum"));
  m->turbo_debug = ConfigObject__GetBool(config, "turbo/debug");
  m->turbo_standalone = ConfigObject__GetBool(config, "turbo/standalone");
  m->turbo_mftb = ConfigObject__GetBool(config, "turbo/mftb");
  m->turbo_nop = ConfigObject__GetBool(config, "turbo/nop");
  m->strict = 1;
  m->running_hypervisor = 0;
  m->command_word = 0;
  m->hexdump_file = nullptr;
  m->vmx_fake_mode = 0;
  m->emulate_floating_point = 1;
  // A separate field from emulate_floating_point: Machine_SetEmulateFP changes only this one.
  m->emulate_fp = 1;
  m->kips_format = 1;
  m->gdb_port = 2345;
  m->gdb_break_on_zero = ConfigObject__GetBool(config, "gdb/break_on_zero");

  // 6. RAM regions.
  int64_t regions = static_cast<int64_t>(Int(config, "memory_regions"));
  // Zero means one region. A negative count or one above eight becomes eight further down, except
  // in stand-alone mode, which always uses one region in one chunk.
  if (regions == 0) regions = 1;
  m->memory_start = ConfigObject__GetScaled(config, "memory_start", 1024);
  m->memory_size = ConfigObject__GetScaled(config, "memory_size", 1024);
  m->memory_alloc_size = ScaledOr(config, "memory_alloc_size", 1024, 0);
  if (Sim_StandaloneApp) {
    regions = 1;
    m->memory_alloc_size = 0;
  }
  if (regions > MACHINE_MAX_RAM_REGIONS || regions < 0) regions = MACHINE_MAX_RAM_REGIONS;
  m->memory_regions = static_cast<int32_t>(regions);
  m->memory_per_chip = m->memory_size / static_cast<uint64_t>(m->number_of_chips);
  // Regions are spaced by the size rounded up to a power of two, so the high bits of an address
  // give the region number. A size of 6 GiB rounds to 8 GiB and gives a shift of 33.
  uint64_t size_pow2 = RoundUpPow2(m->memory_size);
  uint32_t shift = size_pow2 ? Log2(size_pow2) : 64;
  // Regions are at least 4 GiB apart, however small they are: 512 MiB would give 29 and is raised
  // to 32.
  m->region_shift = shift < 32 ? 32 : shift;
  // The region count is rounded up as well, so the mask is all ones in its low bits: 3 regions
  // give 4 - 1 = 3, and a single region gives 0.
  m->region_index_mask = RoundUpPow2(static_cast<uint64_t>(m->memory_regions)) - 1;
  // Clears the region number bits from an address. With a shift of 33 and two regions only bit 33
  // is cleared. The test for 64 is needed because shifting a 64-bit value by 64 is undefined in
  // C++.
  m->address_mask = m->region_shift < 64 ? ~(m->region_index_mask << m->region_shift) : ~uint64_t{0};
  m->total_memory = 0;
  for (int i = 0; i < m->memory_regions; ++i) {
    MachineRamRegion& r = m->regions[i];
    r.size = m->memory_size;
    // With memory_start 0, two regions of 6 GiB lie at 0 to 0x17FFFFFFF and 0x200000000 to
    // 0x37FFFFFFF, leaving a gap between them; total_memory counts only the 12 GiB of RAM.
    r.start = m->memory_start + (m->region_shift < 64 ? (static_cast<uint64_t>(i) << m->region_shift) : 0);
    r.end = r.start + r.size - 1;
    m->total_memory += r.size;
  }

  // 7.
  m->coherence_block_size = Int(config, "coherence_block_size");
  m->cache_block_size = Int(config, "cache_block_size");

  // 8.
  Callback_Run_SimConfig(m, config);

  // 9. Optional board settings.
  m->cluster_mode = BoolOr(config, "cluster_mode", 0);
  if (const char* bridge = ConfigObject__Query(config, "quorrel/bridge_type")) {
    m->quorrel_present = 1;
    // An own copy, since the queried text belongs to the configuration object;
    // GenericMachine_SimConfig_Quit frees it.
    m->quorrel_bridge_type = Tracked_Strdup(bridge, __FILE__, __LINE__);
    m->quorrel_version_major = static_cast<uint8_t>(IntOr(config, "quorrel/bridge_version_major", 0));
    m->quorrel_version_minor = static_cast<uint8_t>(IntOr(config, "quorrel/bridge_version_minor", 0));
    m->quorrel_ide_support = BoolOr(config, "quorrel/ide_support", 0);
    m->quorrel_bogusnet_device = static_cast<int32_t>(IntOr(config, "quorrel/bogusnet_device", 0));
  }

  // 10. The chip version (checked and reported with the indexed form below).
  const MachineChipVersionRow* version = Machine_ChipVersionFind(ConfigObject__Query(config, "processor/chip_version"));
  // Falls back to DD2.0 silently. Step 12 may replace the row and is the one that reports an
  // unknown name, so chip_version is never null after this line.
  m->chip_version = version ? version : ChipVersion_DD20();
  m->phantom_mmio = 0;
  m->smt_quanta_max = 0x7FFFFFFF;

  // 11. The companion chip's window.
  if (const char* start_text = ConfigObject__QueryIndexed(config, "ardun", 0, "start")) {
    uint64_t start = 0;
    if (ConfigValue_ToInt("ardun/start", start_text, &start)) {
      m->ardun_present = 1;
      m->ardun_start = start;
      // The end starts out equal to the start, so it has a value even when no "end" key is given.
      // A start that does not convert leaves the window absent.
      m->ardun_end = start;
      if (const char* end_text = ConfigObject__QueryIndexed(config, "ardun", 0, "end"))
        ConfigValue_ToInt("ardun/end", end_text, &m->ardun_end);
    }
  }

  // 12.
  if (const char* text = ConfigObject__QueryIndexed(config, "processor", 0, "chip_version")) {
    version = Machine_ChipVersionFind(text);
    if (!version) {
      FATAL_ERROR(__FILE__, __LINE__, "Unknown chip version '%s'.  Using DD2.0.", text);
      version = ChipVersion_DD20();
    }
    m->chip_version = version;
  }

  // 13. The latency estimate.
  m->latency_base = 4;
  m->latency_l2 = 24;
  m->latency_l3 = 50;
  m->latency_mem_read = 142;
  m->latency_mem_write = 150;
  m->miss_ratio_l1 = 0.1;
  m->miss_ratio_l2 = 0.2;
  m->miss_ratio_l3 = 0.3;
  m->pteg_ra_search_mask = ~uint64_t{0};

  // 14. The global configuration record and the MCMs.
  m->global_config = Global_SimConfig_Init(config);
  if (m->mcm_count < m->number_of_MCMs) {
    auto* grown = static_cast<MCM**>(Tracked_Realloc(m->mcms, sizeof(MCM*) * m->number_of_MCMs, sizeof(MCM*),
                                                     "MCM*", __FILE__, __LINE__));
    // When growing fails, the old array and its count stay as they were, and Machine_GetMCM
    // refuses the indexes that are missing.
    if (grown) {
      for (int i = m->mcm_count; i < m->number_of_MCMs; ++i) grown[i] = nullptr;
      int old = m->mcm_count;
      m->mcms = grown;
      m->mcm_count = m->number_of_MCMs;
      // Called only after the larger array and its length are installed and the new slots are
      // null, so the machine handed to the hook is consistent and MCMs not yet made read as none.
      for (int i = old; i < m->number_of_MCMs; ++i) m->mcms[i] = Machine_Hooks.processor.mcm_new(m, i, config);
    }
  }
}

// Runs the fix callbacks and the optional chip step. The configuration argument is not used and
// the result is always 1, which creation ignores.
int GenericMachine_Fix(GenericMachine* m, ConfigObject*) {
  UP_TRACE("GenericMachine_Fix for %s", m->name);
  Callback_Run_Machine(CALLBACK_LIST_FIX, m);
  if (Machine_Hooks.chip.pviz_initialize) Machine_Hooks.chip.pviz_initialize(m);
  return 1;
}

// Allocates a processor, registers it as a device and initialises it on its MCM. It reports
// nothing to the caller, so Machine_EnsureThreadCount recounts the threads after each call to see
// whether anything was added.
void Add_Processor(GenericMachine* m) {
  ProcessorState* p = Machine_Hooks.processor.alloc("unknown");
  if (!p) {
    FATAL_ERROR(__FILE__, __LINE__, "Add_Processor: failed to allocate a processor structure");
    return;
  }
  int major = Major(m, &m->major_processor, "Processor");
  // The processor must be registered before it is initialised, because the returned device number
  // is its cpu number. Processor_Kill is registered as its quit routine.
  int cpu = DeviceMgr__AddDevice(m->devices, p, major, -1, Processor_Kill);
  if (cpu < 0) {
    // The manager did not take the processor, so it is released here instead of at teardown.
    Machine_Hooks.processor.quit(p);
    return;
  }
  int index = 0;
  if (m->number_of_MCMs > 1) {
    // CPUs fill the MCMs in equal consecutive blocks.
    int per_mcm = m->total_cores / m->number_of_MCMs;
    // With 8 cores on 2 MCMs each holds 4, so cpu 5 goes to MCM 1. Processors added later can
    // exceed the original count: cpu 9 would give 2 and is held at the last MCM. Fewer cores than
    // MCMs puts them all on MCM 0.
    index = per_mcm > 0 ? cpu / per_mcm : 0;
    if (index >= m->number_of_MCMs) index = m->number_of_MCMs - 1;
  }
  Machine_Hooks.processor.init(p, m, Machine_GetMCM(m, index), cpu, m->config);
}

// ---------------------------------------------------------------------------
// Teardown.

void Machine_Quit(GenericMachine* machine) {
  if (!machine) return;
  Sim_Stop(SIM_STOP_USER_TCL);
  // The configuration is released after the teardown, which may still read
  // it through the devices' quit routines.
  ConfigObject* config = machine->config;
  // The machine record is freed in here, so the configuration pointer had to be taken from it
  // beforehand and machine must not be used afterwards.
  GenericMachine_Quit(machine);
  if (config && !NamedByConfigCommand(config)) ConfigObject__Free(config);
  if (DebugFlag_IsOn(DEBUG_UPDATE_GUI))
    DEBUG_MESSAGE("UPDATE_GUI", nullptr, nullptr, "Machine_Quit is calling UpdateGUI");
  UpdateGUI_Now(0);
}

// Ends because each GenericMachine_Quit takes its machine off the list; the head is read afresh
// each time since the previous one is freed.
void Machine_QuitAll() {
  while (Machine_List) Machine_Quit(Machine_List);
}

// Takes everything down in a fixed order: callbacks and agents first, then map contents, devices,
// MCMs, guest services, the map records, settings, the tsim, and finally the list entry, domains
// and record. Later steps still use m->name and m->sim, so those must survive until their own
// lines.
void GenericMachine_Quit(GenericMachine* m) {
  if (!m) return;
  UP_TRACE("GenericMachine_Quit for %s", m->name);
  // The stream's footer is stamped while the machine's time domains still
  // exist: the second shutdown undeclares the cycle-level units' domains,
  // one of which may be the stream's.
  if (m->number_of_MCMs > 0 && m->mcms && m->mcms[0]) Machine_Hooks.processor.emitter_machine_exit(m->mcms[0]);
  // The list numbered 2 runs first, while the triggers, maps and devices still exist;
  // CALLBACK_LIST_SHUTDOWN follows once the maps are emptied.
  Callback_Run_Machine(CALLBACK_LIST_SHUTDOWN2, m);
  Machine_Hooks.triggers.quit(m);
  m->triggers = nullptr;
  catalog_delete_instances(m);
  if (Machine_Hooks.chip.pviz_quit) Machine_Hooks.chip.pviz_quit(m);
  if (Machine_Hooks.chip.spu_pipe_quit) Machine_Hooks.chip.spu_pipe_quit();

  // Empties each map but keeps the map records and their links, because MCMs and devices are still
  // there. The records themselves are freed in a second pass further down.
  for (MemoryMap* map = m->memory_maps; map; map = map->next) {
    UP_TRACE("delete %s from MemoryMap_List", Text(map->name));
    MemMap_DeleteAll(map);
  }
  // Dropped before the shutdown callbacks run, so those find no ROM, RTC or overflow record to
  // follow.
  m->rom = nullptr;
  m->rtc = nullptr;
  m->overflow_agent = nullptr;

  Callback_Run_Machine(CALLBACK_LIST_SHUTDOWN, m);
  DeviceMgr__Quit(m->devices);
  m->devices = nullptr;

  UnlinkCyclesVar(m);

  // MCMs go in the reverse order of their creation. The hook releases what an MCM holds and the
  // record is freed here, with the slot cleared at once so the remaining steps see it as gone.
  for (int i = m->mcm_count - 1; i >= 0; --i) {
    if (MCM* mcm = m->mcms[i]) {
      Machine_Hooks.processor.mcm_quit(mcm);
      Tracked_Free(mcm, __FILE__, __LINE__);
      m->mcms[i] = nullptr;
    }
  }
  Tracked_Free(m->mcms, __FILE__, __LINE__);
  m->mcms = nullptr;
  m->mcm_count = 0;

  Machine_Hooks.guest.device_tree_quit(m);
  Machine_Hooks.guest.process_tree_quit(m->process_tree);
  m->process_tree = nullptr;
  if (m->gdb_agent) {
    Machine_Hooks.control.gdb_agent_close(m->gdb_agent);
    m->gdb_agent = nullptr;
  }
  Machine_Hooks.guest.net_quit(m);
  Machine_Hooks.guest.sync_disconnect(m);

  // Frees only the array of pointers; the regions were defined in MCM 0's map and went with its
  // contents.
  Tracked_Free(m->region_memory, __FILE__, __LINE__);
  m->region_memory = nullptr;

  // The head moves on before the map is freed, since its next link cannot be read afterwards.
  while (MemoryMap* map = m->memory_maps) {
    m->memory_maps = map->next;
    MemMap_Free(map);
  }

  GenericMachine_SimConfig_Quit(m);

  // The counters belong to the tsim's heap: they go before it.
  counter_delete_force(m->switch_mode_status);
  counter_delete_force(m->switch_mode_done);
  counter_delete_force(m->functional_mode);
  counter_delete_force(m->cycle_mode);
  m->switch_mode_status = m->switch_mode_done = m->functional_mode = m->cycle_mode = nullptr;
  if (m->generic_event) later_delete(m->generic_event);
  m->generic_event = nullptr;
  if (m->sim) {
    // The GUI code must drop its reference before the tsim is deleted, or it could use a kernel
    // that no longer exists.
    UpdateGUI_ForgetKernel(m->sim);
    tsim_delete(m->sim);
  }
  m->sim = nullptr;
  // These jobs are not deleted one by one; only the pointers are cleared, after the kernel they
  // ran on is gone.
  m->activity_job = m->gui_job = m->server_job = m->bogusnet_job = nullptr;
  if (g_cycles_current == m) g_cycles_current = nullptr;

  services_quit(m, nullptr);

  // Removes the machine's own command, and needs m->name for it. An interpreter that is already
  // being deleted is left alone.
  if (Interp() && !Tcl_InterpDeleted(Interp())) Tcl_DeleteCommand(Interp(), m->name);
  List_Remove(m);
  ObjectList_Delete(m->registry_index);
  FreeTimeDomains(m);
  // Interest held for the machine's threads goes with it (a later machine
  // may be made at the same address).
  Watch_Forget(m);
  Tracked_Free(m->name, __FILE__, __LINE__);
  Tracked_Free(m, __FILE__, __LINE__);

  // Takes no machine argument, so it can run after the record has been freed.
  Machine_Hooks.processor.instr_tables_free_all();
}

// Frees what GenericMachine_SimConfig_Init allocated, plus the hexdump file name set later by a
// command. The two file names in the global record go before the record that points to them. The
// clocks in cores vanish here, which is why FreeTimeDomains must not touch them.
void GenericMachine_SimConfig_Quit(GenericMachine* m) {
  UP_TRACE("GenericMachine_SimConfig_Quit for %s", m->name);
  if (GLOBAL_CONFIG* g = m->global_config) {
    Tracked_Free(g->rom_file, __FILE__, __LINE__);
    Tracked_Free(g->nvram_file, __FILE__, __LINE__);
    Tracked_Free(g, __FILE__, __LINE__);
    m->global_config = nullptr;
  }
  Tracked_Free(m->chips, __FILE__, __LINE__);
  m->chips = nullptr;
  Tracked_Free(m->cores, __FILE__, __LINE__);
  m->cores = nullptr;
  Tracked_Free(m->quorrel_bridge_type, __FILE__, __LINE__);
  m->quorrel_bridge_type = nullptr;
  Tracked_Free(m->hexdump_file, __FILE__, __LINE__);
  m->hexdump_file = nullptr;
}

// ---------------------------------------------------------------------------
// Time and cycles.

tsim* Machine_GetTsim(GenericMachine* machine, void*) { return machine ? machine->sim : nullptr; }

tsim* Machine_GetProcessorTsim(GenericMachine* machine, ProcessorState*) { return machine ? machine->sim : nullptr; }

void Machine_Set_Selected_Domain(GenericMachine* machine, time_domain* domain) {
  if (machine) machine->selected_domain = domain;
}

// Passing a machine also makes it the current one for later calls without a machine, including the
// ones other modules make through Utils_Hooks. The base domain is selected, and stays selected,
// when no domain has been chosen yet.
uint64_t Machine_Current_Cycles(GenericMachine* machine) {
  if (machine)
    g_cycles_current = machine;
  else
    machine = Machine_Get_Current();
  if (!machine || !machine->sim) return 0;
  if (!machine->selected_domain) machine->selected_domain = machine->base_domain;
  if (!machine->selected_domain) return 0;
  return TimeDomain_TicksToCycles(tsim_now(machine->sim), machine->selected_domain);
}

void Machine_UpdateCyclesVar(GenericMachine* machine) {
  if (!machine || !machine->cycles_var_text) return;
  FormatCycles(machine);
  // Tcl does not notice changes to linked memory by itself, so write traces and widgets bound to
  // the variable see the new text only after this call.
  if (Interp() && machine->cycles_var_name) Tcl_UpdateLinkedVar(Interp(), machine->cycles_var_name);
}

void Machine_SetCpuFrequency(GenericMachine* m, uint64_t hertz) {
  if (!m) return;
  uint64_t f0 = Clock_FrequencyHz(&m->base_clock);
  if (m->base_clock.absolute) f0 = m->base_clock.frequency;
  // An unchanged rate returns early, before the tsim is needed and without touching the RTC base.
  if (hertz == f0) return;
  if (!m->sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return;
  }
  uint64_t now = tsim_now(m->sim);
  // Cycles at the same instant are computed before and after the clock changes; the difference
  // between the two is what the RTC has to absorb.
  uint64_t c0 = m->base_domain ? TimeDomain_TicksToCycles(now, m->base_domain) : 0;
  Clock_SetFrequency(&m->base_clock, hertz);
  uint64_t c1 = m->base_domain ? TimeDomain_TicksToCycles(now, m->base_domain) : 0;
  uint64_t f1 = hertz;
  // The RTC's time of day does not jump: what the old rate had counted is
  // moved into the seconds base.
  uint64_t s0 = f0 ? c0 / f0 : 0;
  uint64_t s1 = f1 ? c1 / f1 : 0;
  // Keeps base plus elapsed seconds constant: if the elapsed part drops from 8 to 5 at the new
  // rate, the base grows by 3. Unsigned wrap-around makes the sum right when the base has to
  // shrink as well.
  m->rtc_seconds_base = s0 + m->rtc_seconds_base - s1;
}

// ---------------------------------------------------------------------------
// Processors, activity and jobs.

void Machine_ProcessorGoingActive(GenericMachine* m) {
  if (!m) return;
  m->activity = 1;
  m->active_processors++;
  ACTIVITY_TRACE("ProcessorGoing Active(%d)", m->active_processors);
}

void Machine_ProcessorGoingInactive(GenericMachine* m) {
  if (!m) return;
  // Stops at zero, so an unmatched call cannot make the count negative and hide a later active
  // processor from the monitor.
  if (m->active_processors > 0) m->active_processors--;
  ACTIVITY_TRACE("ProcessorGoing Inactive(%d)", m->active_processors);
}

// Only sets a flag in each tsim and allocates or prints nothing, as a signal handler requires.
void Machine_InterruptAll() {
  for (GenericMachine* m = Machine_List; m; m = m->next)
    if (m->sim) m->sim->async_pending = 1;
}

int Machine_EnsureThreadCount(GenericMachine* m, int n) {
  if (!m || !m->devices) return 0;
  int major = Major(m, &m->major_thread, "Thread");
  int count = DeviceMgr__GetDeviceCount(m->devices, major);
  // A request above 512 adds nothing and returns the present count, so the caller has to compare
  // the result with what it asked for.
  if (n > 512) return count;
  // One processor may bring several threads, so the result can exceed n: with 4 threads each,
  // asking for 6 ends at 8.
  while (count < n) {
    Add_Processor(m);
    int now = DeviceMgr__GetDeviceCount(m->devices, major);
    if (now <= count) break;  // a processor that brings no thread ends the growth
    count = now;
  }
  return count;
}

void Machine_SetEmulateFP(GenericMachine* machine, int flag) {
  if (machine) machine->emulate_fp = flag;
}

void Machine_RegisterJob(GenericMachine*, tsim_job*) {}

uint64_t Machine_Instruction_Count(const GenericMachine* machine) { return machine ? machine->instruction_count : 0; }

// Translates a real address to host memory. The bits from region_shift up select the region and
// the distance from its start is the offset: with a shift of 32 and memory_start 0, 0x100001000 is
// offset 0x1000 in region 1. An empty slot returns null quietly, while a region number beyond
// memory_regions is reported as an error.
char* MEM_PA_TO_SIM_MEMORY(GenericMachine* machine, uint64_t real_address) {
  const uint64_t index = machine->region_shift >= 64 ? 0 : real_address >> machine->region_shift;
  if (index < static_cast<uint64_t>(static_cast<uint32_t>(machine->memory_regions)) && machine->region_memory) {
    sim_memory* region = machine->region_memory[index];
    if (!region) return nullptr;
    return MEMORY_HostAddress(machine, region, real_address - machine->regions[index].start);
  }
  FATAL_ERROR(__FILE__, __LINE__, "MEM_PA_TO_SIM_MEMORY: unresolved addr 0x%016llX",
              static_cast<unsigned long long>(real_address));
  return nullptr;
}

int Machine_Processor_Count(GenericMachine* machine) {
  if (!machine || !machine->devices) return 0;
  return DeviceMgr__GetDeviceCount(machine->devices, Major(machine, &machine->major_processor, "Processor"));
}

// ---------------------------------------------------------------------------
// Memory latency estimate.

// A countdown-spread decision: with ratio r, after each miss the next
// (int)(1 / r) - 1 events hit without a test; otherwise an event misses when
// (unsigned)(events * r) is not below the misses so far.
static bool Latency_Misses(uint64_t* events, uint64_t* misses, int64_t* skip, double ratio) {
  // With ratio 0.1, event 1 gives 0 >= 0 and misses, setting the countdown to 9. Events 2 to 10
  // hit, and event 11 gives 1 >= 1 and misses again, so misses come once in ten events.
  ++*events;
  if (*skip > 0) {
    --*skip;
    return false;
  }
  if (static_cast<uint64_t>(static_cast<double>(*events) * ratio) >= *misses) {
    ++*misses;
    *skip = ratio > 0.0 ? static_cast<int64_t>(1.0 / ratio) - 1 : 0;
    return true;
  }
  return false;
}

// Adds up the cost level by level. With the values set at creation a first-level hit costs 4
// cycles, a second-level hit 4 + 24 = 28, and a memory access 170 for a read or 178 for a write.
// The outcome depends on the tallies alone, not on the address.
int64_t Machine_MemoryLatency(GenericMachine* m, int is_write) {
  // Asked for timed accesses only, which happen in the modes above 9: the
  // estimate charges while the run path says the machine is timing memory.
  if (!m || !m->stats_running) return 0;
  int64_t cycles = m->latency_base;
  uint64_t* s = m->stats;
  if (!Latency_Misses(&g_latency.accesses, &g_latency.misses, &g_latency.skip, m->miss_ratio_l1)) {
    // Every fourth hit is counted on the data side.
    s[(s[MACHINE_STAT_IHIT] + s[MACHINE_STAT_DHIT]) % 4 == 0 ? MACHINE_STAT_DHIT : MACHINE_STAT_IHIT]++;
    return cycles;
  }
  cycles += m->latency_l2;
  s[(s[MACHINE_STAT_IMISS] + s[MACHINE_STAT_DMISS]) % 4 == 0 ? MACHINE_STAT_DMISS : MACHINE_STAT_IMISS]++;
  if (!Latency_Misses(&g_latency.l2_accesses, &g_latency.l2_misses, &g_latency.l2_skip, m->miss_ratio_l2)) {
    s[MACHINE_STAT_L2HIT]++;
    return cycles;
  }
  s[MACHINE_STAT_L2MISS]++;
  return cycles + (is_write ? m->latency_mem_write : m->latency_mem_read);
}

// Also clears stats_running, so Machine_MemoryLatency returns 0 until run control sets the flag
// again.
void Machine_ClearStats(GenericMachine* m) {
  if (!m) return;
  for (uint64_t& s : m->stats) s = 0;
  m->stats_cycles = 0;
  m->stats_running = 0;
}

static double Rate(uint64_t misses, uint64_t hits) {
  // A percentage: 1 miss and 3 hits give 25. With no events at all it returns 0 instead of
  // dividing by zero.
  return misses + hits ? 100.0 * static_cast<double>(misses) / static_cast<double>(misses + hits) : 0.0;
}

void Machine_PrintStats(GenericMachine* m) {
  if (!m) return;
  const uint64_t* s = m->stats;
  MESSAGE("--------------- Machine Stats -------------------------\n");
  MESSAGE("\nNumber of cycles %lld\n", static_cast<long long>(m->stats_cycles));
  MESSAGE("L1 I-Cache miss rate %5.4f%%\n", Rate(s[MACHINE_STAT_IMISS], s[MACHINE_STAT_IHIT]));
  MESSAGE("L1 D-Cache miss rate %5.4f%%\n", Rate(s[MACHINE_STAT_DMISS], s[MACHINE_STAT_DHIT]));
  MESSAGE("L2 Cache miss rate %5.4f%%\n", Rate(s[MACHINE_STAT_L2MISS], s[MACHINE_STAT_L2HIT]));
  MESSAGE("L1 I-Cache misses %lld hits %lld\n", static_cast<long long>(s[MACHINE_STAT_IMISS]),
          static_cast<long long>(s[MACHINE_STAT_IHIT]));
  MESSAGE("L1 D-Cache misses %lld hits %lld\n", static_cast<long long>(s[MACHINE_STAT_DMISS]),
          static_cast<long long>(s[MACHINE_STAT_DHIT]));
  MESSAGE("L2 Cache misses %lld hits %lld\n", static_cast<long long>(s[MACHINE_STAT_L2MISS]),
          static_cast<long long>(s[MACHINE_STAT_L2HIT]));
  MESSAGE("---------------------------------------------------\n");
}

// ---------------------------------------------------------------------------
// The memory-access echo and the translation counters.

int Machine_Address_Echo(GenericMachine* machine) { return machine && machine->address_echo ? 1 : 0; }

void Machine_SetEcho(GenericMachine* machine) {
  // A repeated call returns early, so the machine holds at most one unit of interest and the
  // single -1 in Machine_ClearEcho balances it.
  if (!machine || machine->address_echo) return;
  machine->address_echo = 1;
  Watch_Interest(machine, WATCH_ADDRESS_ECHO, 1);
}

void Machine_ClearEcho(GenericMachine* machine) {
  if (!machine || !machine->address_echo) return;
  machine->address_echo = 0;
  Watch_Interest(machine, WATCH_ADDRESS_ECHO, -1);
}

void Machine_Count_Translation(GenericMachine* machine, int counter) {
  // An index outside the table is ignored rather than written past the end of the array.
  if (machine && counter >= 0 && counter < MACHINE_XLATE_COUNT) ++machine->translation_counts[counter];
}

// ---------------------------------------------------------------------------
// Accessors.

TimeDomainSet* GenericMachine_TimeDomainSet(GenericMachine* machine) { return machine ? &machine->domains : nullptr; }

void GenericMachine_CountIO(GenericMachine* machine) {
  if (machine) machine->io_count++;
}

// Gives the configuration, memory map and utility modules their way into the machine code through
// function pointers, so they need not call it by name. Until it has run, those table entries do
// not lead to these functions.
void Machine_FillHooks() {
  Config_Hooks.machine.define_options = Machine_DefineOptions;
  Config_Hooks.machine.define_sim_defaults = GenericMachine_DefineSimDefaults;
  Config_Hooks.machine.time_domain_set = GenericMachine_TimeDomainSet;
  Config_Hooks.machine.count_io = GenericMachine_CountIO;
  MemMap_Hooks.machine.memory_latency = Machine_MemoryLatency;
  Utils_Hooks.machine.current = Machine_Get_Current;
  Utils_Hooks.machine.cycles = Machine_Current_Cycles;
  Utils_Hooks.machine.instructions = Machine_Instruction_Count;
  Utils_Hooks.machine.processor_count = Machine_Processor_Count;
}
