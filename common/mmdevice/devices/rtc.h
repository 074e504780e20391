// The real-time clock: a BCD time-of-day clock with eight byte registers,
// set from the machine's seconds base and advanced by a job one second per
// (base frequency / RTC divisor) base cycles.
#pragma once

#include <cstdint>

struct ConfigObject;
struct GLOBAL_CONFIG;
struct GenericMachine;
struct MMAPIentry_s;
struct MemMapAccess;
struct tsim_job;

// Register offsets from the RTC's start.
enum RTC_Register : uint64_t {
  RTC_CONTROL_CENTURY = 0,
  RTC_SECOND = 1,
  RTC_MINUTE = 2,
  RTC_HOUR = 3,
  RTC_DAY = 4,
  RTC_DAYOFMONTH = 5,
  RTC_MONTH = 6,
  RTC_YEAR = 7,
  RTC_REGISTER_COUNT = 8,
};
extern const char* const RTC_RegisterNames[RTC_REGISTER_COUNT];

// Register writes other than the control byte need this control value.
constexpr uint8_t RTC_CONTROL_WRITE = 0x80;
// Data-mode bit: binary register values instead of BCD.
constexpr uint8_t RTC_DATA_MODE_BINARY = 0x04;

// Tracking tag "RTC".
struct RTC {
  GenericMachine* machine;
  char* name;
  uint64_t start;
  uint64_t end;
  uint64_t cycles_per_second;
  uint8_t control;
  uint8_t second;       // 0-59
  uint8_t minute;       // 0-59
  uint8_t hour;         // 0-23
  uint8_t day_of_week;  // 0-6, Sunday 0
  uint8_t day;          // day of month, 0-based
  uint8_t month;        // 0-based
  uint8_t year;         // 0-99
  uint8_t century;
  uint8_t data_mode;
  tsim_job* job;        // "rtc"
};

extern MMAPIentry_s RTC_MMAPI;

void* RTC_Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end);
void RTC_Quit(void* rtc);
int RTC_Read(MemMapAccess* access, void* rtc, uint64_t offset, uint64_t* value, int length, int timed);
int RTC_Write(MemMapAccess* access, void* rtc, uint64_t offset, uint64_t value, int length, int timed);
// Sets the date from the machine's seconds base, prints it and starts the job.
void RTC_Setup(RTC* rtc, GenericMachine* machine);
// The date part of the set-up: seconds since 1970-01-01 00:00:00.
void RTC_SetFromSeconds(RTC* rtc, uint64_t seconds);
// Advances the clock by n seconds.
void RTC_Body(RTC* rtc, int n);
// Days of a month (0-based) of a year of a century.
int RTC_MonthDays(int month, int year, int century);

// Fills the hooks through which the machine framework and the configuration
// objects reach the generic devices. Start-up calls it once.
void Devices_FillHooks();
