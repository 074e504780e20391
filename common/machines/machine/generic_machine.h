// The machine framework: creation reads a configuration object, builds
// every part of the machine (common/machines/record/machine_record.h) in a
// fixed order and gives a machine that commands can inspect and run;
// teardown frees everything in the reverse order.
//
// Only one machine exists at a time (the cycle-level models keep one current
// machine); a second creation is refused before anything is registered.
#pragma once

#include <cstdint>
#include <cstdio>

#include <tcl.h>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/time_domain.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"

struct ConfigObject;
struct GLOBAL_CONFIG;
struct DeviceMgr;
struct MemoryMap;
struct MCM;
struct sim_memory;
struct TriggerTable;
struct ProcessTree;
struct ProcessorState;

// ---------------------------------------------------------------------------
// Static tables.

// Machine types: {id, name}; 33 named rows. Id 11 has two rows (ZEM first).
struct MachineTypeRow {
  int32_t id;
  const char* name;
};
extern const MachineTypeRow MachineType_Table[];
extern const int MachineType_TableCount;
// "Not-Found" for an id without a row.
const char* MachineType_Name(int32_t id);
// Case-insensitive; 0 for an unknown or missing name.
int32_t MachineType_FromName(const char* name);

struct MachineOptionRow {
  int index;
  const char* name;
  const char* default_value;  // "TRUE" or "FALSE"
  const char* description;
};
extern const MachineOptionRow Machine_OptionTable[MACHINE_OPTION_COUNT];

// Chip versions; the machine keeps a pointer to its row.
struct MachineChipVersionRow {
  const char* name;
  uint32_t value;
};
extern const MachineChipVersionRow Machine_ChipVersionTable[];
extern const int Machine_ChipVersionCount;
// The row of a name (case-insensitive), or none.
const MachineChipVersionRow* Machine_ChipVersionFind(const char* name);


// ---------------------------------------------------------------------------
// Machine list and current machine.

// Every machine, newest first.
extern GenericMachine* Machine_List;
// The program-wide stand-alone flag ("standalone-app" of the last machine).
extern int32_t Sim_StandaloneApp;

// The program's current machine: the one set for cycle counts, else the
// machine list's current machine; none when no machine exists.
GenericMachine* Machine_Get_Current();
// Sets the current machine for cycle counts (none clears it).
void Machine_Set_Current(GenericMachine* machine);
// Exact compare.
GenericMachine* Machine_FindByName(const char* name);
// Appends the names, each followed by a blank, then a newline.
void Machine_ListNames(Tcl_Interp* interp);

// The MCM of that index; an index outside the array is the fatal error
// "bad mcm number: %d" and none.
MCM* Machine_GetMCM(GenericMachine* machine, int index);

// ---------------------------------------------------------------------------
// Creation and teardown.

// The whole creation sequence; none when the machine cannot be made (a
// second machine is refused with "The cycle mode doesn't support multiple
// current machines." and nothing of it stays registered). The configuration
// object becomes immutable and belongs to the machine from then on (the
// `define` command hands it a copy made for it); Machine_Quit releases it.
GenericMachine* GenericMachine_Create(const char* name, ConfigObject* config);
// The same without the check of counts and sizes (Machine_CheckConfig), for
// a caller that has checked an object of the same keys and values.
GenericMachine* GenericMachine_CreateChecked(const char* name, ConfigObject* config);
GenericMachine* GenericMachine_Init(const char* name, ConfigObject* config);
void GenericMachine_SimConfig_Init(GenericMachine* machine, ConfigObject* config);
int GenericMachine_Fix(GenericMachine* machine, ConfigObject* config);
void Add_Processor(GenericMachine* machine);

// Stops the simulation (reason 2), releases the configuration object, tears
// the machine down and refreshes the GUI. An object that a configuration
// object's Tcl command still names (a shared base object handed in directly)
// is left alone, so that command never reaches a freed object.
void Machine_Quit(GenericMachine* machine);
void GenericMachine_Quit(GenericMachine* machine);
void GenericMachine_SimConfig_Quit(GenericMachine* machine);
// Quits every machine, the first of the list each time (program exit).
void Machine_QuitAll();

// ---------------------------------------------------------------------------
// Configuration defaults (into a configuration object).
void Machine_DefineOptions(ConfigObject* config, const char* prefix);
void GenericMachine_DefineSimDefaults(ConfigObject* config, const char* prefix);
void Machine_Noop_Hook(ConfigObject* config);

// ---------------------------------------------------------------------------
// Time and cycles.
tsim* Machine_GetTsim(GenericMachine* machine, void* any);
tsim* Machine_GetProcessorTsim(GenericMachine* machine, ProcessorState* processor);
void Machine_Set_Selected_Domain(GenericMachine* machine, time_domain* domain);
// A given machine becomes the current one; none means the current machine
// (none: 0). The tsim's time in cycles of the selected domain (the base
// domain is selected first when none is).
uint64_t Machine_Current_Cycles(GenericMachine* machine);
// Rewrites the text of the linked variable <machine name>.Cycles from the
// tsim's current time ("%lldt") and tells Tcl.
void Machine_UpdateCyclesVar(GenericMachine* machine);
void Machine_SetCpuFrequency(GenericMachine* machine, uint64_t hertz);
// The program's default time domain: the first machine's base domain.
extern time_domain* Machine_DefaultTimeDomain;

// ---------------------------------------------------------------------------
// Processors, activity and jobs.
void Machine_ProcessorGoingActive(GenericMachine* machine);
void Machine_ProcessorGoingInactive(GenericMachine* machine);
// Sets the stop request of every machine's tsim; safe in a signal handler.
void Machine_InterruptAll();
// Adds processors until the machine has n "Thread" devices (n <= 512);
// the count of "Thread" devices.
int Machine_EnsureThreadCount(GenericMachine* machine, int n);
void Machine_SetEmulateFP(GenericMachine* machine, int flag);
void Machine_RegisterJob(GenericMachine* machine, tsim_job* job);
uint64_t Machine_Instruction_Count(const GenericMachine* machine);
int Machine_Processor_Count(GenericMachine* machine);

// ---------------------------------------------------------------------------
// Memory latency estimate (cycles) for timed RAM and overflow accesses, and
// its statistics.
int64_t Machine_MemoryLatency(GenericMachine* machine, int is_write);
void Machine_ClearStats(GenericMachine* machine);
void Machine_PrintStats(GenericMachine* machine);

// Accessors other modules reach the record through.
TimeDomainSet* GenericMachine_TimeDomainSet(GenericMachine* machine);
void GenericMachine_CountIO(GenericMachine* machine);

// The host address of a real address in the machine's RAM: the region its
// high bits select, at the address's offset there (the region's chunk is
// backed on first touch); null when that region has no host byte for it.
// An address above every region is the fatal error "MEM_PA_TO_SIM_MEMORY:
// unresolved addr 0x%016llX" (the simulation stops) with a null result.
char* MEM_PA_TO_SIM_MEMORY(GenericMachine* machine, uint64_t real_address);

// Fills the hooks through which the layers below reach the machine
// framework. Start-up calls it once.
void Machine_FillHooks();

// The memory-access echo, switched on and off by the guest (call-through
// codes 38 and 39), off at creation: while it is on, every memory event
// written into the event stream is printed too, and so is each read the
// cycle-level memory unit records. The fast paths do not ask: the echo
// watches the machine's threads while it is on (WATCH_ADDRESS_ECHO in their
// watch words).
int Machine_Address_Echo(GenericMachine* machine);
void Machine_SetEcho(GenericMachine* machine);
void Machine_ClearEcho(GenericMachine* machine);
// Counts one instruction-TLB hit or miss, data-TLB hit or miss, or page
// fault of the machine (MACHINE_XLATE_*).
void Machine_Count_Translation(GenericMachine* machine, int counter);
