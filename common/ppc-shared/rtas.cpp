// Run-time abstraction services: the rtascall instruction's work, the token
// table and the services.
#include "common/ppc-shared/rtas.h"

#include <ctime>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/devices/pci.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/ppc-shared/bogus_halt.h"
#include "common/ppc-shared/of_client.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/run/syscalls.h"
#include "common/processor/core/translation/translate.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/vorn_chip.h"

namespace {

using ull = unsigned long long;

// The entries are not in numeric order: 1050 to 1054 stand between 1032 and 1033. The entry with
// the null name closes the table, because the lookups are passed no count, and its value is one
// above RTAS_LAST_TOKEN. A new service needs a row here, a case in Serve and, if it is numbered
// past the end, a higher RTAS_LAST_TOKEN.
const ValueName RTAS_TokenTable[] = {
    {1000, "restart-rtas"},
    {1001, "nvram-fetch"},
    {1002, "nvram-store"},
    {1003, "get-time-of-day"},
    {1004, "set-time-of-day"},
    {1005, "set-time-for-power-on"},
    {1006, "event-scan"},
    {1007, "check-exception"},
    {1008, "last-error"},
    {1009, "read-pci-config"},
    {1010, "write-pci-config"},
    {1011, "talvane,read-pci-config"},
    {1012, "talvane,write-pci-config"},
    {1013, "display-character"},
    {1014, "set-indicator"},
    {1015, "get-sensor-state"},
    {1016, "set-power-level"},
    {1017, "get-power-level"},
    {1018, "assume-power-management"},
    {1019, "relinquish-power-management"},
    {1020, "power-off"},
    {1021, "hibernate"},
    {1022, "suspend"},
    {1023, "system-reboot"},
    {1024, "update-flash-and-reboot"},
    {1025, "update-flash"},
    {1026, "talvane,update-flash-64-and-reboot"},
    {1027, "talvane,update-flash-64"},
    {1028, "cache-control"},
    {1029, "freeze-time-base"},
    {1030, "thaw-time-base"},
    {1031, "stop-self"},
    {1032, "start-cpu"},
    {1050, "put-term-char"},
    {1051, "get-term-char"},
    {1052, "talvane,set-eeh-option"},
    {1053, "talvane,get-system-parameter"},
    {1054, "talvane,set-system-parameter"},
    {1033, "query-cpu_stopped_state"},
    {1034, "talvane,os-term"},
    {1035, "talvane,exti2c"},
    {1036, "talvane,refresh-firmware-parameters"},
    {1037, "talvane,nmi-register"},
    {1038, "talvane,drelk-perftools"},
    {1039, "talvane,drelk-spu-perftools"},
    {1040, "talvane,flash-block-version"},
    {1041, "talvane,manage-flash-image"},
    {1042, "talvane,sensor-0003"},
    {1043, "talvane,validate-flash-image"},
    {1044, "rtas-error-log-max"},
    {1045, "rtas-event-scan-rate"},
    {1046, "rtas-get-flashside"},
    {1047, "rtas-sensors"},
    {1048, "rtas-set-flashside"},
    {1049, "talvane,display-line-length"},
    {1055, nullptr},
};

// The work arrays, shared by every thread and machine (one simulation thread).
std::vector<int32_t> g_args;
std::vector<int32_t> g_rets;

// Rounds the size up to a multiple of 8, so a need for 9 words gives 16, and never shrinks.
// Growing replaces the array with zeros and drops the old contents, so it has to come before the
// words of a call are stored.
void Grow(std::vector<int32_t>* words, uint32_t needed) {
  if (needed <= words->size()) return;
  *words = std::vector<int32_t>((needed + 7) / 8 * 8, 0);
}

bool RtasTraced() { return DebugFlag_IsOn(DEBUG_RTAS) != 0; }

// One call as the services see it. The token and both counts start at 0 and are filled from the
// first three words of the guest's buffer; the arguments and results are not here but in g_args
// and g_rets.
struct RtasCall {
  IOPDesc* record;
  ThreadState* thread;
  GenericMachine* machine;
  const char* who;  // the thread's name
  int32_t token;
  uint32_t nargs;
  uint32_t nret;
};

// The bound is the size of the array, not nargs, so a service that depends on an exact argument
// count has to compare nargs itself, as PciConfig does.
int32_t Arg(const RtasCall&, uint32_t i) { return i < g_args.size() ? g_args[i] : 0; }
// Word 0 is the status and the service's results follow. A word past the array is dropped, and the
// last loop of RTAS_Dispatch copies out just nret words, so a service may set more words than the
// guest asked for.
void Ret(uint32_t i, int32_t value) {
  if (i < g_rets.size()) g_rets[i] = value;
}
void Status(int32_t value) { Ret(0, value); }

// One word of the buffer through the thread's data translation; false when
// the access raised an interrupt (the call ends there).
bool ReadWord(RtasCall& call, uint64_t ea, uint32_t* word) {
  // The storage routines take the access from the record, so address, length and kind are set
  // afresh for each word. On failure *word is left untouched.
  MemAccess* data = &call.record->data;
  data->ea = data->origin_ea = ea;
  data->length = 4;
  data->kind = MEM_ACCESS_LOAD;
  uint64_t value = 0;
  if (EA_Read_Memory_Emit(call.record, &value, 1) != 0) return false;
  *word = static_cast<uint32_t>(value);
  return true;
}

bool WriteWord(RtasCall& call, uint64_t ea, uint32_t word) {
  MemAccess* data = &call.record->data;
  data->ea = data->origin_ea = ea;
  data->length = 4;
  data->kind = MEM_ACCESS_STORE;
  // The translation is done as a separate step because its status decides among three outcomes:
  // report to the cycle core, give up, or store.
  const int status = ADDRESS_TRANSLATE_DATA(call.record, 1);
  // A probe stores nothing. It hands the cycle core the translation status, with 0 replaced by 6,
  // and returns true so that the caller goes on to probe the remaining words.
  if (call.record->probe_only) {
    Processor_Hooks.cycle_core.set_pending(call.record, CACHE_OP_STORE, status == 0 ? 6 : status);
    return true;
  }
  // These two statuses end the call before memory is touched. Any other status is passed on, since
  // the write routine takes it as an argument.
  if (status == XLATE_FAULT || status == XLATE_CYCLE_MISS) return false;
  return EA_Write_Memory_Reg(call.record, word, 1, status) == 0;
}

// Shared by three cases: a token outside the known range, a token in the range that has no case in
// Serve, and a perf-tools call that its handler turns down.
void Unsupported(const RtasCall& call) {
  WARNING(2, "[%s]: RTAS unsupported call 0x%0X (%s). Setting failure return value.", call.who,
          static_cast<unsigned>(call.token), RTAS_TokenToName(call.token));
  Status(-1);
}

// The console is that of the machine's first MCM, whichever thread makes the call. The result can
// be null, so callers test it before they read or write.
ConsoleDevice* Console(const RtasCall& call) {
  return call.machine && call.machine->number_of_MCMs > 0 && call.machine->mcms ? MCM0_Console_Device(call.machine->mcms[0])
                                                                                 : nullptr;
}

void PutChar(const RtasCall& call, const char* service) {
  // Only the low byte of the argument counts: 0x141 is sent as 0x41.
  const int c = Arg(call, 0) & 0xFF;
  ConsoleDevice* console = Console(call);
  if (!console) {
    // The character is shown as itself only from 0x20 to 0x7E. A newline, 0x0A, appears as '?'
    // beside its hex value, which keeps control codes out of the log.
    WARNING(2, "[%s]: RTAS %s '0x%X:%c' but can't get console", call.who, service, static_cast<unsigned>(c),
            c >= 0x20 && c < 0x7F ? c : '?');
    Status(-1);
    return;
  }
  Console_Write(console, c);
  Status(0);
}

void TimeOfDay(const RtasCall& call) {
  GenericMachine* m = call.machine;
  uint64_t ticks = 0;
  if (!m->sim)
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
  else
    ticks = tsim_now(m->sim);
  // Ticks are converted through the machine's base domain when there is one; without it a tick
  // counts as a cycle.
  const uint64_t cycles = m->base_domain ? TimeDomain_TicksToCycles(ticks, m->base_domain) : ticks;
  const uint64_t hz = Clock_FrequencyHz(&m->base_clock);
  // Simulated time is added to the machine's starting time, in whole seconds. With a base clock of
  // 500,000,000 Hz, 1,250,000,000 cycles add 2 seconds. A frequency of 0 adds nothing, which
  // avoids the division by zero.
  const time_t seconds = static_cast<time_t>(m->rtc_seconds_base + (hz ? cycles / hz : 0));
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  // Word 0 is the success status, then year, month, day, hour, minute and second, and a last word
  // that is always 0. struct tm counts years from 1900 and months from 0, so tm_year 124 and
  // tm_mon 0 become 2024 and 1.
  const int32_t words[8] = {0, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, 0};
  for (uint32_t i = 0; i < 8; ++i) Ret(i, words[i]);
  if (RtasTraced()) {
    DEBUG_MESSAGE("RTAS", nullptr, call.thread, "[%s]: RTAS get-time-of-day", call.who);
    DEBUG_MESSAGE("RTAS", nullptr, call.thread, "%d, %d, %d, %d, %d, %d", words[1], words[2], words[3], words[4],
                  words[5], words[6]);
  }
  // A guest that polls the time while idle lets simulated time advance.
  const int mode = m->mode;
  // Modes 4 and 5 make the attempt on every call; modes 1, 3 and 9 make it only while
  // Sim_Chunk_Value is zero or negative. It comes after the result words are set, so the time
  // returned is the one read before the attempt.
  if (mode == 4 || mode == 5 || ((mode == 1 || mode == 3 || mode == 9) && Sim_Chunk_Value <= 0))
    BogusHalt_Attempt(call.thread);
}

// ---- PCI configuration.

uint64_t ToGuest(uint64_t bus_value, int size) {
  // Reverses the bytes of a 1, 2 or 4 byte value: 0x1234 becomes 0x3412 and 0x12345678 becomes
  // 0x78563412. Swapping twice gives the value back, so PciWrite uses it for the other direction
  // too. Any other size would take the four-byte path, which is why PciConfig checks ValidSize
  // first.
  if (size == 1) return bus_value & 0xFF;
  if (size == 2) return ((bus_value & 0xFF) << 8) | ((bus_value >> 8) & 0xFF);
  return __builtin_bswap32(static_cast<uint32_t>(bus_value));
}

struct PciAddress {
  uint32_t bus, device, function, reg;
};
// Bits 23-16 are the bus, 15-11 the device, 10-8 the function and 7-0 the register. For example
// 0x00011A10 splits into bus 1, device 3, function 2, register 0x10. The top byte is ignored.
PciAddress Split(uint32_t address) {
  return {(address >> 16) & 0xFF, (address >> 11) & 0x1F, (address >> 8) & 0x7, address & 0xFF};
}

// The bus's configuration window at the address, its own config address
// register put back afterwards.
uint64_t PciRead(PCIBus* bus, uint32_t address, int size) {
  const uint32_t saved = bus->config_address;
  // The register gets the word-aligned address with its bytes swapped, and the two low bits travel
  // separately as the offset within the word. Address 0x00011A12 stores 0x101A0100 and reads at
  // offset 2.
  bus->config_address = __builtin_bswap32(address & 0x00FFFFFCu);
  const uint64_t value = PCI_ReadConfig(bus, address & 3, size);
  bus->config_address = saved;
  return ToGuest(value, size);
}

void PciWrite(PCIBus* bus, uint32_t address, int size, uint64_t guest_value) {
  const uint32_t saved = bus->config_address;
  // Same address form as in PciRead; the data is swapped as well, so a value written and then read
  // back at the same size keeps the guest's byte order.
  bus->config_address = __builtin_bswap32(address & 0x00FFFFFCu);
  PCI_WriteConfig(bus, address & 3, ToGuest(guest_value, size), size);
  bus->config_address = saved;
}

bool ValidSize(int32_t size) { return size == 1 || size == 2 || size == 4; }

void PciConfig(const RtasCall& call) {
  // Four tokens share this routine: 1009 and 1011 read, 1010 and 1012 write. The later pair also
  // names a host bridge by a two-word id placed between the address and the size, hence two more
  // arguments. For a write the value comes last.
  const bool read = call.token == 1009 || call.token == 1011;
  const bool phb = call.token >= 1011;
  const uint32_t want_args = read ? (phb ? 4 : 2) : (phb ? 5 : 3);
  const uint32_t want_rets = read ? 2 : 1;
  // Failure is set up first, so each early return below leaves the guest with status -1 and, for a
  // read, a value of 0.
  Status(-1);
  if (read) Ret(1, 0);
  if (call.nargs != want_args || call.nret != want_rets) return;
  const uint32_t address = static_cast<uint32_t>(Arg(call, 0));
  const int32_t size = phb ? Arg(call, 3) : Arg(call, 1);
  const PciAddress a = Split(address);
  MCM* mcm = call.thread->mcm;
  PCIBus* bus = nullptr;
  uint64_t id = 0;
  if (phb) {
    // Argument 1 is the high half and argument 2 the low half. Going through uint32_t keeps a low
    // half with its top bit set from sign-extending over the high half. The id is used only in the
    // trace messages; the bus is chosen from the address.
    id = (static_cast<uint64_t>(static_cast<uint32_t>(Arg(call, 1))) << 32) | static_cast<uint32_t>(Arg(call, 2));
    if (RtasTraced())
      DEBUG_MESSAGE("RTAS", nullptr, call.thread, "sim_rtas: config_addr is 0x%x 0x%016llX", address,
                    static_cast<ull>(id));
    // The bridge forms look for their bus among the machine's devices, while the plain forms use
    // the MCM's own bus. An MCM that has its own bus is therefore a fatal error here.
    if (mcm && mcm->pci) FATAL_ERROR(__FILE__, __LINE__, "Found a PCI bus on VORN!!! crap!!!\n");
    // The companion chip's PCI host whose minor number is the bus number;
    // its record begins with the generic bus record.
    const int major = DeviceMgr__GetDeviceMajorNum(call.machine->devices, "ARDUN_PCI");
    // A bus number above the manager's minors is no host either.
    const int minor = static_cast<int>(a.bus);
    if (major >= 0 && minor < DEVICEMGR_MAX_MINOR)
      bus = static_cast<PCIBus*>(DeviceMgr__GetDevice(call.machine->devices, major, minor));
  } else {
    bus = mcm ? mcm->pci : nullptr;
  }
  // No such bus, or a size the configuration window does not take: the
  // failure status, and nothing is touched.
  if (!bus || !ValidSize(size)) return;
  if (read) {
    const uint64_t value = PciRead(bus, address, size);
    if (RtasTraced()) {
      if (phb)
        DEBUG_MESSAGE("RTAS", nullptr, call.thread,
                      "Read PCI Config for phb 0x%016llX (bus %d, device %d, function %d, index %d(0x%x)) -> 0x%08X",
                      static_cast<ull>(id), a.bus, a.device, a.function, a.reg, a.reg, static_cast<unsigned>(value));
      else
        DEBUG_MESSAGE("RTAS", nullptr, call.thread,
                      "Read PCI Config for (bus %d, device %d, function %d, index %d(0x%x)) -> 0x%08X", a.bus,
                      a.device, a.function, a.reg, a.reg, static_cast<unsigned>(value));
    }
    Status(0);
    Ret(1, static_cast<int32_t>(value));
  } else {
    // The value follows the size: argument 4 in the bridge form, argument 2 in the plain one.
    const uint32_t value = static_cast<uint32_t>(Arg(call, phb ? 4 : 2));
    if (RtasTraced()) {
      if (phb)
        DEBUG_MESSAGE("RTAS", nullptr, call.thread,
                      "Write PCI Config for phb 0x%016llX (bus %d, device %d, function %d, index %d(0x%x)) = 0x%08X",
                      static_cast<ull>(id), a.bus, a.device, a.function, a.reg, a.reg, value);
      else
        DEBUG_MESSAGE("RTAS", nullptr, call.thread,
                      "Write PCI Config for (bus %d, device %d, function %d, index %d (0x%x)) = 0x%08X", a.bus,
                      a.device, a.function, a.reg, a.reg, value);
    }
    PciWrite(bus, address, size, value);
    Status(0);
  }
}

void StartCpu(const RtasCall& call) {
  const int32_t cpu = Arg(call, 0);
  const uint32_t location = static_cast<uint32_t>(Arg(call, 1));
  const uint32_t r3 = static_cast<uint32_t>(Arg(call, 2));
  if (RtasTraced())
    DEBUG_MESSAGE("RTAS", nullptr, call.thread, "[%s]: RTAS start-cpu (cpu=%d, locn=0x%08X, r3=0x%08X)", call.who, cpu,
                  location, r3);
  Status(0);
  // Only a processor with more than one thread starts anything. Otherwise the call ends here with
  // the status 0 set above.
  if (!call.thread->processor || call.thread->processor->thread_count <= 1) return;
  ThreadState* target = OF_ThreadByNumber(call.machine, cpu);
  if (!target) {
    FATAL_ERROR(__FILE__, __LINE__, "RTAS start_cpu.  Thread # %d is invalid (max threads is %d)", cpu,
                OF_ThreadCount(call.machine));
    return;
  }
  // Both 32-bit arguments are sign-extended to 64 bits: 0x80000000 becomes 0xFFFFFFFF80000000,
  // while 0x00001000 stays as it is.
  const uint64_t gpr3 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r3)));
  const uint64_t start = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(location)));
  target->GPR[3].value = gpr3;
  target->GPR[3].valid = 1;
  // Thread index 0 goes through the open-firmware start, which is given the GPR3 value. The SMT
  // enable is not given it, so GPR3 has to be stored in the target before this point.
  if (target->index == 0)
    OF_StartThread(call.thread, call.record, target, start, gpr3, "RTAS:start-cpu");
  else
    smt_ThreadEnableExternal(target, 5, start);
}

void OsTerm(const RtasCall& call) {
  // The text at the real address, at most 255 characters, printed as data.
  char text[256];
  text[0] = '\0';
  MemoryClient* client = call.thread->memory_client;
  // The unsigned cast zero-extends the argument, so a real address of 0x80000000 or more does not
  // turn into a huge 64-bit one.
  const uint64_t address = static_cast<uint32_t>(Arg(call, 0));
  int n = 0;
  MemoryMap* map = call.thread->mcm ? call.thread->mcm->memory_map : nullptr;
  for (; n < 255; ++n) {
    uint64_t byte = 0;
    // The map is searched before each byte is read, so text that runs off mapped memory ends there
    // instead of causing an access to an address nothing answers. A failed read or a zero byte
    // ends it too.
    if (!map || !MemMap_SearchByAddr(map, address + n) ||
        !Read_Memory_Reg(client, address + static_cast<uint64_t>(n), 1, &byte, MEM_ACCESS_LOAD, 0) || byte == 0)
      break;
    text[n] = static_cast<char>(byte);
  }
  // However the loop ended, n is the number of characters stored and at most 255, so the
  // terminator fits in the 256-byte array.
  text[n] = '\0';
  WARNING(2, "[%s]: RTAS os-term: \"%s\"", call.who, text);
  Status(0);
}

// Each case leaves its status in return word 0 and further results in the words after it. Nothing
// is written to guest memory here; RTAS_Dispatch does that once this returns. Many services only
// log a warning and give a fixed status.
void Serve(RtasCall& call) {
  const char* who = call.who;
  switch (call.token) {
    case 1000:
      WARNING(2, "[%s]: RTAS restart-rtas", who);
      Status(0);
      break;
    case 1001:
    case 1002:
      // Nothing is transferred: the guest reads a failure.
      WARNING(2, call.token == 1001 ? "[%s]: NVRAM fetch" : "[%s]: NVRAM store", who);
      Status(-1);
      break;
    case 1003:
      TimeOfDay(call);
      break;
    case 1004:
      WARNING(2, "[%s]: RTAS set-time-of-day", who);
      Status(0);
      break;
    case 1005:
      WARNING(2, "[%s]: RTAS set-time-for-power-on", who);
      Status(0);
      break;
    case 1006:
      WARNING(2, "[%s]: RTAS event-scan", who);
      Status(1);
      break;
    case 1007:
      WARNING(2, "[%s]: RTAS check-exception", who);
      Status(1);
      break;
    case 1008:
      WARNING(2, "[%s]: RTAS last-error", who);
      Status(1);
      break;
    case 1009:
    case 1010:
    case 1011:
    case 1012:
      PciConfig(call);
      break;
    case 1013:
      PutChar(call, "display-character");
      break;
    case 1014:
      WARNING(2, "[%s]: RTAS set-indicator", who);
      Status(-3);
      break;
    case 1015:
      WARNING(2, "[%s]: RTAS get-sensor-state (%d)", who, Arg(call, 0));
      // Sensor 1 is the only one answered, with the value 1. For the others just the status is
      // set, to -3.
      if (Arg(call, 0) == 1) {
        Status(0);
        Ret(1, 1);
      } else {
        Status(-3);
      }
      break;
    case 1016:
      WARNING(2, "[%s]: RTAS set-power-level", who);
      Status(0);
      break;
    case 1017:
      WARNING(2, "[%s]: RTAS get-power-level", who);
      Status(-3);
      break;
    case 1018:
      WARNING(2, "[%s]: RTAS assume-power-management", who);
      Status(0);
      break;
    case 1019:
      WARNING(2, "[%s]: RTAS relinquish-power-management", who);
      Status(0);
      break;
    case 1020:
      WARNING(2, "[%s]: RTAS power-off", who);
      // Power-off and system-reboot stop the simulation with the same reason; to the guest they
      // differ in the status, -1 here and 0 for the reboot.
      Sim_Stop(SIM_STOP_RTAS);
      Status(-1);
      break;
    case 1021:
      WARNING(2, "[%s]: RTAS hibernate", who);
      Status(-1);
      break;
    case 1022:
      WARNING(2, "[%s]: RTAS suspend", who);
      Status(-1);
      break;
    case 1023:
      WARNING(2, "[%s]: RTAS reboot.............", who);
      Sim_Stop(SIM_STOP_RTAS);
      Status(0);
      break;
    case 1024:
    case 1025:
    case 1026:
    case 1027:
      WARNING(2, "[%s]: RTAS update-flash etc.", who);
      Status(-1);
      break;
    case 1028:
      WARNING(2, "[%s]: RTAS cache-control (cache %d, state %d)", who, Arg(call, 0), Arg(call, 1));
      Status(0);
      break;
    case 1029:
      WARNING(2, "[%s]: RTAS freeze-time-base", who);
      // The freeze is asked of the whole machine, not of the calling thread; token 1030 undoes it
      // in the same way.
      Machine_Freeze_TB(call.machine);
      Status(0);
      break;
    case 1030:
      WARNING(2, "[%s]: RTAS thaw-time-base", who);
      Machine_Thaw_TB(call.machine);
      Status(0);
      break;
    case 1031:
      WARNING(2, "[%s]: RTAS stop-self", who);
      Status(0);
      break;
    case 1032:
      StartCpu(call);
      break;
    case 1033:
      WARNING(2, "[%s]: RTAS query-cpu-stopped-state (cpu=%d)", who, Arg(call, 0));
      Status(-1);
      break;
    case 1034:
      OsTerm(call);
      break;
    case 1035:
      WARNING(2, "[%s]: RTAS exti2c", who);
      Status(0);
      break;
    case 1036:
      WARNING(2, "[%s]: RTAS refresh-firmware-parameters", who);
      Status(0);
      break;
    case 1037:
      WARNING(2, "[%s]: RTAS talvane_nmi_register", who);
      Status(-1);
      break;
    case 1038: {
      // The handler's status counts only when it accepts the call. If it returns 0 the call is
      // logged as unsupported, which sets -1 itself.
      int32_t status = -1;
      if (ZEM_RTAS_PerfTools(call.thread, call.record, g_args.data(), static_cast<int>(call.nargs), &status))
        Status(status);
      else
        Unsupported(call);
      break;
    }
    case 1050:
      PutChar(call, "put-term-char");
      break;
    case 1051: {
      ConsoleDevice* console = Console(call);
      if (!console) {
        FATAL_ERROR(__FILE__, __LINE__, "[%s]: RTAS get-term-char but can't get console", who);
        Status(-1);
        break;
      }
      const int c = Console_Read(console);
      // A negative result from the console gives -1 in both the status and the character word;
      // otherwise the status is 0 and word 1 holds the character.
      Status(c < 0 ? -1 : 0);
      Ret(1, c < 0 ? -1 : c);
      break;
    }
    case 1052:
      FATAL_ERROR(__FILE__, __LINE__, "[%s]: RTAS talvane,set-eeh-option not supported yet", who);
      Status(-1);
      break;
    case 1053:
      FATAL_ERROR(__FILE__, __LINE__, "[%s]: RTAS talvane,get-system-parameter not supported yet", who);
      Status(-1);
      break;
    case 1054:
      FATAL_ERROR(__FILE__, __LINE__, "[%s]: RTAS talvane,set-system-parameter not supported yet", who);
      Status(-1);
      break;
    // Tokens 1039 to 1049 have names in the table but no case above, so they end here.
    default:
      Unsupported(call);
      break;
  }
}

}  // namespace

const char* RTAS_TokenToName(int token) { return Value_To_Name(RTAS_TokenTable, token); }
int RTAS_NameToToken(const char* name) { return Name_To_Value(RTAS_TokenTable, name); }

// 1 when the call completed (also when it was refused), 0 when a buffer
// access raised an interrupt: the words up to it stay as they were written.
int RTAS_Dispatch(IOPDesc* record) {
  ThreadState* thread = record->thread;
  // A thread without a name gets an empty string, because the messages print this field with %s.
  RtasCall call{record, thread, thread->machine, thread->name ? thread->name : "", 0, 0, 0};
  uint64_t ea = GET_GPR(record, 3);
  uint32_t token = 0;
  // The three header words are read in order and the first failed access ends the call. With nargs
  // 2 and nret 2 the arguments lie at offsets 12 and 16 from GPR3 and the return words at 20 and
  // 24.
  if (!ReadWord(call, ea, &token) || !ReadWord(call, ea + 4, &call.nargs) || !ReadWord(call, ea + 8, &call.nret))
    return 0;
  call.token = static_cast<int32_t>(token);
  ea += 12;
  // The console tokens carry one character per call, so tracing them would add a line for every
  // character.
  if (RtasTraced() && call.token != 1013 && call.token != 1050 && call.token != 1051)
    DEBUG_MESSAGE("RTAS", nullptr, thread, "RTAS call. Function %d (%s), number of inputs %d, outputs %d", call.token,
                  RTAS_TokenToName(call.token), static_cast<int>(call.nargs), static_cast<int>(call.nret));
  if (call.nargs > static_cast<uint32_t>(RTAS_MAX_WORDS)) {
    // The return words lie beyond any buffer the guest could mean.
    WARNING(2, "[%s]: RTAS call %d with %u arguments (at most %d): nothing done", call.who, call.token, call.nargs,
            RTAS_MAX_WORDS);
    return 1;
  }
  // Room is made before the arguments are stored, since growing discards what the array held.
  // nargs has been limited by now, so a guest cannot ask for an enormous array.
  Grow(&g_args, call.nargs);
  // At least one return word must exist even when nret is 0, so that Status has somewhere to put
  // its value.
  Grow(&g_rets, 1);
  if (call.nret > static_cast<uint32_t>(RTAS_MAX_WORDS)) {
    WARNING(2, "[%s]: RTAS call %d with %u return words (at most %d): only the status is written", call.who,
            call.token, call.nret, RTAS_MAX_WORDS);
    // The status belongs right after the arguments: with 3 of them, 12 bytes past the first.
    // 0xFFFFFFFF is -1 as the guest's 32-bit word. The service is not run.
    return WriteWord(call, ea + 4ull * call.nargs, 0xFFFFFFFFu) ? 1 : 0;
  }
  Grow(&g_rets, call.nret);
  for (uint32_t i = 0; i < call.nargs; ++i) {
    uint32_t word = 0;
    // All arguments are fetched before the service starts, so an interrupt on one of them ends the
    // call with none of the service's effects done.
    if (!ReadWord(call, ea + 4ull * i, &word)) return 0;
    g_args[i] = static_cast<int32_t>(word);
  }
  // The comparison is signed: a token word of 0x80000000 or more is negative and falls below the
  // first token.
  if (call.token < RTAS_FIRST_TOKEN || call.token > RTAS_LAST_TOKEN)
    Unsupported(call);
  else
    Serve(call);
  // Steps over the arguments to the first return word. With nret 0 the loop does not run and the
  // guest sees no status at all.
  ea += 4ull * call.nargs;
  for (uint32_t i = 0; i < call.nret; ++i)
    if (!WriteWord(call, ea + 4ull * i, static_cast<uint32_t>(g_rets[i]))) return 0;
  return 1;
}

// Puts the instruction's own rules around RTAS_Dispatch: whether RTAS is enabled, time brought up
// to date first, and the program counter moved only after the call completes. A return of 0 leaves
// the counter unadvanced by this routine.
int RTAS_Call(IOPDesc* record) {
  ThreadState* thread = record->thread;
  GenericMachine* machine = thread ? thread->machine : nullptr;
  if (!machine || !machine->enable_rtas_support) {
    if (DebugFlag_IsOn(DEBUG_SIM_SUPPORT)) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, thread, "rtas_support is disabled!");
    // With RTAS support off, the instruction behaves like one the processor does not implement.
    // The debug line above is the only other sign of it.
    interrupt_IllegalInstruction(thread, record);
    return 0;
  }
  Thread_sync_time(thread, "rtascall");
  if (!RTAS_Dispatch(record)) return 0;
  // A replayed record counts as completed, but the program counter is not advanced for it here.
  if (record->replay) return 1;
  Sem_Advance_PC(record);
  return 1;
}
