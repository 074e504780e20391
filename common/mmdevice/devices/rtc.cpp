// The real-time clock device.
#include "common/mmdevice/devices/rtc.h"

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/mmdevice/devices/overflow_agent.h"
#include "common/mmdevice/devices/rom.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/config_hooks.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

// Keeps a calendar clock that simulated time drives and eight byte registers expose. RTC_Init only
// makes the record; RTC_Setup must follow to bind the machine, set the date and start the job,
// which waits for one clock second and then has RTC_Body carry it through to the century. Register
// accesses work on the same fields as the job and convert between zero-based days and months and
// the one-based register values. Field writes take effect only while the control bits hold the
// write-enable value. The hooks at the end let the machine framework create the clock and the
// overflow agent.
const char* const RTC_RegisterNames[RTC_REGISTER_COUNT] = {
    "CONTROL|CENTURY", "SECOND", "MINUTE", "HOUR", "DAY", "DAYOFMONTH", "MONTH", "YEAR",
};

namespace {

using ull = unsigned long long;

#define RTC_DEBUG(...)                                                           \
  do {                                                                           \
    if (DebugFlag_IsOn(DEBUG_RTC)) DEBUG_MESSAGE("RTC", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

constexpr uint64_t kSecondsPerDay = 86400;
constexpr uint64_t kDefaultDivisor = 1000;

// A year divisible by 4 is a leap year, except year 0 of a century that is
// not divisible by 4 (1900, 2100).
bool IsLeap(int year, int century) { return year % 4 == 0 && (year != 0 || century % 4 == 0); }

// 59 gives 5 * 16 + 9 = 0x59. The value must be below 100 to fit two decimal digits, which Encode
// ensures with its remainder.
uint8_t ToBcd(unsigned v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }
// The inverse of ToBcd: 0x59 gives 5 * 10 + 9 = 59. Nibbles above 9 are taken at face value.
unsigned FromBcd(uint8_t v) { return (v >> 4) * 10u + (v & 0xF); }

// RTC_Setup clears data_mode, so registers are BCD after set-up. In binary mode the value passes
// through unreduced.
uint8_t Encode(const RTC* rtc, unsigned v) {
  return (rtc->data_mode & RTC_DATA_MODE_BINARY) ? static_cast<uint8_t>(v) : ToBcd(v % 100);
}
unsigned Decode(const RTC* rtc, uint8_t v) { return (rtc->data_mode & RTC_DATA_MODE_BINARY) ? v : FromBcd(v); }

void TraceDate(const RTC* rtc) {
  RTC_DEBUG("RTC is %02d-%02d-%02d-%02d %d:%02d:%02d", rtc->century, rtc->year, rtc->month, rtc->day, rtc->hour,
            rtc->minute, rtc->second);
}

// One day later: the day of week and of month, then month, year, century.
void NextDay(RTC* rtc) {
  // The weekday runs on its own seven-day cycle, independent of the month and year carries below.
  rtc->day_of_week = rtc->day_of_week >= 6 ? 0 : rtc->day_of_week + 1;
  rtc->day++;
  // day is zero-based, so it must stay below the month's length. On 31 January it goes from 30 to
  // 31, which is not below 31, and the date becomes day 0 of month 1.
  if (rtc->day < RTC_MonthDays(rtc->month, rtc->year, rtc->century)) return;
  rtc->day = 0;
  rtc->month++;
  if (rtc->month <= 11) return;
  rtc->month = 0;
  rtc->year++;
  if (rtc->year <= 99) return;
  rtc->year = 0;
  rtc->century++;
}

// Gives the length of one RTC second in base cycles. A divisor of 0 in the machine selects the
// default: 2,000,000,000 Hz / 1000 makes 2,000,000 cycles. A larger divisor makes the RTC run
// faster.
uint64_t CyclesPerSecond(const GenericMachine* machine) {
  uint64_t divisor = machine->rtc_divisor ? machine->rtc_divisor : kDefaultDivisor;
  uint64_t cycles = Clock_FrequencyHz(&machine->base_clock) / divisor;
  // A clock slower than the divisor still advances, once per cycle.
  return cycles ? cycles : 1;
}

void RtcJob(void* argument) {
  auto* rtc = static_cast<RTC*>(argument);
  for (;;) {
    // Worked out anew for each second, so a changed divisor or base clock takes effect from the
    // next wait on.
    rtc->cycles_per_second = CyclesPerSecond(rtc->machine);
    Device_DelayBaseCycles(rtc->machine, rtc->cycles_per_second);
    RTC_Body(rtc, 1);
  }
}

}  // namespace

// The null entries are block read, block write and resolve: the registers are reached through
// RTC_Read and RTC_Write alone.
MMAPIentry_s RTC_MMAPI = {7, RTC_Init, RTC_Quit, RTC_Read, RTC_Write, nullptr, nullptr, nullptr};

int RTC_MonthDays(int month, int year, int century) {
  switch (month) {
    case 3:   // April
    case 5:   // June
    case 8:   // September
    case 10:  // November
      return 30;
    case 1: return IsLeap(year, century) ? 29 : 28;
    // Covers the 31-day months, and also a month number outside 0-11.
    default: return 31;
  }
}

void* RTC_Init(const char* name, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* rtc = static_cast<RTC*>(Tracked_Calloc(sizeof(RTC), sizeof(RTC), "RTC", __FILE__, __LINE__));
  if (rtc == nullptr) return nullptr;
  RTC_DEBUG("RTC_Init called start-addr=0x%016llX, end-addr=0x%016llX", static_cast<ull>(start),
            static_cast<ull>(end));
  rtc->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  rtc->start = start;
  rtc->end = end;
  return rtc;
}

void RTC_Quit(void* private_data) {
  auto* rtc = static_cast<RTC*>(private_data);
  if (rtc == nullptr) return;
  RTC_DEBUG("RTC_QUIT called");
  // The job goes first, because RtcJob uses the record and would otherwise run on freed memory.
  if (rtc->job) job_delete(rtc->job);
  // The machine's pointer is cleared only if it names this clock, so another clock registered
  // there stays in place.
  if (rtc->machine && rtc->machine->rtc == rtc) rtc->machine->rtc = nullptr;
  Tracked_Free(rtc->name, __FILE__, __LINE__);
  Tracked_Free(rtc, __FILE__, __LINE__);
}

void RTC_SetFromSeconds(RTC* rtc, uint64_t seconds) {
  uint64_t days = seconds / kSecondsPerDay;
  uint64_t time_of_day = seconds % kSecondsPerDay;
  rtc->hour = static_cast<uint8_t>(time_of_day / 3600);
  rtc->minute = static_cast<uint8_t>(time_of_day / 60 % 60);
  rtc->second = static_cast<uint8_t>(time_of_day % 60);
  // 1970-01-01 was a Thursday.
  rtc->day_of_week = static_cast<uint8_t>((days % 7 + 4) % 7);
  // Whole years are taken off first, then whole months. For 951782400 seconds, days is 11016; the
  // years 1970 to 1999 take 10957 and leave 59. January takes 31 and leaves 28, which is below the
  // 29 days of February 2000, so the result is month 1, day 28: 29 February.
  int century = 19, year = 70;
  for (;;) {
    uint64_t length = IsLeap(year, century) ? 366 : 365;
    if (days < length) break;
    days -= length;
    if (++year > 99) {
      year = 0;
      ++century;
    }
  }
  int month = 0;
  // The remaining days are fewer than the year has, so this loop stops at month 11 at the latest.
  while (days >= static_cast<uint64_t>(RTC_MonthDays(month, year, century))) {
    days -= static_cast<uint64_t>(RTC_MonthDays(month, year, century));
    ++month;
  }
  rtc->century = static_cast<uint8_t>(century);
  rtc->year = static_cast<uint8_t>(year);
  rtc->month = static_cast<uint8_t>(month);
  rtc->day = static_cast<uint8_t>(days);
}

void RTC_Setup(RTC* rtc, GenericMachine* machine) {
  rtc->machine = machine;
  RTC_SetFromSeconds(rtc, machine->rtc_seconds_base);
  rtc->cycles_per_second = CyclesPerSecond(machine);
  MESSAGE("Set RTC to %d:%d:%d of %d/%d/%d\n", rtc->hour, rtc->minute, rtc->second, rtc->month + 1, rtc->day + 1,
          rtc->century * 100 + rtc->year);
  rtc->data_mode = 0;
  // A repeated set-up resets the date but keeps the running job. Without a simulator there is no
  // job, and the clock stands still unless RTC_Body is called directly. The machine is bound above
  // because RtcJob reads it.
  if (rtc->job == nullptr && machine->sim != nullptr) {
    RTC_DEBUG("ereg_RTC called");
    rtc->job = job_new(machine->sim, "rtc", nullptr, RtcJob, rtc);
  }
}

void RTC_Body(RTC* rtc, int n) {
  if (n > 360) FATAL_ERROR(__FILE__, __LINE__, "RTC_Body: Why are we advancing clock so much ?");
  // Zero leaves the clock alone, and so does a negative n, which the unsigned addition below would
  // turn into a huge count.
  if (n > 0) {
    // Each unit passes its overflow to the next. One second after 23:59:59, seconds is 60, minutes
    // 60 and hours 24, so the time becomes 0:00:00 and NextDay runs once.
    uint64_t seconds = rtc->second + static_cast<uint64_t>(n);
    rtc->second = static_cast<uint8_t>(seconds % 60);
    uint64_t minutes = rtc->minute + seconds / 60;
    rtc->minute = static_cast<uint8_t>(minutes % 60);
    uint64_t hours = rtc->hour + minutes / 60;
    rtc->hour = static_cast<uint8_t>(hours % 24);
    for (uint64_t d = hours / 24; d > 0; --d) NextDay(rtc);
  }
  RTC_DEBUG("RTC_Body  advanced %d seconds (%02d-%02d-%02d-%02d %d:%02d:%02d)", n, rtc->century, rtc->year,
            rtc->month, rtc->day, rtc->hour, rtc->minute, rtc->second);
}

int RTC_Read(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int, int timed) {
  auto* rtc = static_cast<RTC*>(private_data);
  // This check also guards the index into RTC_RegisterNames further down.
  if (offset >= RTC_REGISTER_COUNT) {
    FATAL_ERROR(__FILE__, __LINE__, "1: RTC_Read: illegal offset 0x%016llX", static_cast<ull>(offset));
    return 0;
  }
  if (timed) ROM_TimedDelay(access, ROM_READ_DELAY_CYCLES);
  uint8_t v = 0;
  switch (offset) {
    // The control value uses bits 7 and 6, the century the six below: century 20 with control 0x80
    // reads as 0x20 | 0x80 = 0xA0.
    case RTC_CONTROL_CENTURY: v = static_cast<uint8_t>(Encode(rtc, rtc->century) | rtc->control); break;
    case RTC_SECOND: v = Encode(rtc, rtc->second); break;
    case RTC_MINUTE: v = Encode(rtc, rtc->minute); break;
    case RTC_HOUR: v = Encode(rtc, rtc->hour); break;
    // Bit 7 is set in each read of this register; Sunday, stored as 0, reads as 0x81.
    case RTC_DAY: v = static_cast<uint8_t>(Encode(rtc, rtc->day_of_week + 1u) | 0x80); break;
    case RTC_DAYOFMONTH: v = Encode(rtc, rtc->day + 1u); break;
    case RTC_MONTH: v = Encode(rtc, rtc->month + 1u); break;
    default: v = Encode(rtc, rtc->year); break;
  }
  *value = v;
  RTC_DEBUG("RTC_Read  offset:0x%016llX REG:%s --> 0x%016llX", static_cast<ull>(offset), RTC_RegisterNames[offset],
            static_cast<ull>(*value));
  TraceDate(rtc);
  return 1;
}

int RTC_Write(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value, int, int timed) {
  auto* rtc = static_cast<RTC*>(private_data);
  if (offset >= RTC_REGISTER_COUNT) {
    FATAL_ERROR(__FILE__, __LINE__, "2: RTC_Read: illegal offset 0x%016llX", static_cast<ull>(offset));
    return 0;
  }
  if (timed) ROM_TimedDelay(access, ROM_WRITE_DELAY_CYCLES);
  RTC_DEBUG("RTC_Write offset:0x%016llX REG:%s <-- 0x%016llX", static_cast<ull>(offset), RTC_RegisterNames[offset],
            static_cast<ull>(value));
  const uint8_t byte = static_cast<uint8_t>(value);
  if (offset == RTC_CONTROL_CENTURY) {
    // The century shares the byte with the control bits.
    if (rtc->control == RTC_CONTROL_WRITE) rtc->century = static_cast<uint8_t>(Decode(rtc, byte & 0x3F));
    // Updated after the century test, which must see the old control. From control 0, writing 0x80
    // only enables writes; a later 0x20 then sets century 20 and disables them again. The closing
    // write must therefore carry the century.
    rtc->control = byte & 0xC0;
  } else if (rtc->control != RTC_CONTROL_WRITE) {
    WARNING(1, "RTC_Write: ignoring write to %s with control = %d", RTC_RegisterNames[offset], rtc->control);
  } else {
    // The comparison above is exact, so a control of 0xC0 does not enable field writes either. A
    // refused write still returns 1.
    const unsigned v = Decode(rtc, byte);
    switch (offset) {
      case RTC_SECOND: rtc->second = static_cast<uint8_t>(v); break;
      case RTC_MINUTE: rtc->minute = static_cast<uint8_t>(v); break;
      case RTC_HOUR: rtc->hour = static_cast<uint8_t>(v); break;
      case RTC_DAY: rtc->day_of_week = static_cast<uint8_t>(v - 1); break;
      case RTC_DAYOFMONTH: rtc->day = static_cast<uint8_t>(v - 1); break;
      case RTC_MONTH: rtc->month = static_cast<uint8_t>(v - 1); break;
      default: rtc->year = static_cast<uint8_t>(v); break;
    }
  }
  TraceDate(rtc);
  return 1;
}

namespace {

// The cast relies on MemMap_Define handing back the record that RTC_Init made. The machine is
// bound only here, since RTC_Init does not receive it.
void* Define_Rtc(GenericMachine* machine, MCM* mcm, uint64_t start, uint64_t end) {
  void* rtc = MemMap_Define(mcm, "RTC", &RTC_MMAPI, start, end, nullptr);
  if (rtc) RTC_Setup(static_cast<RTC*>(rtc), machine);
  return rtc;
}

// The agent's range spans the whole 64-bit address space, and it goes through the separate
// overflow definition instead of MemMap_Define.
void* Define_Overflow(GenericMachine* machine, MCM* mcm, ConfigObject* config) {
  void* agent = MemMap_Define_Overflow(mcm->memory_map->list, config, machine->global_config, "MEMORY_OVERFLOW",
                                       &Overflow_MMAPI, 0, ~uint64_t{0});
  if (agent) Overflow_SetMachine(agent, machine);
  return agent;
}

}  // namespace

// Define_Rtc and Define_Overflow are local to their namespace, so these hooks are the way to reach
// them from outside.
void Devices_FillHooks() {
  Machine_Hooks.devices.rtc_define = Define_Rtc;
  Machine_Hooks.devices.overflow_define = Define_Overflow;
  Config_Hooks.devices.rom_define_config = ROM_DefineConfig;
}
