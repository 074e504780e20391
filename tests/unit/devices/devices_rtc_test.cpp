// The real-time clock: its date arithmetic against the host's calendar
// functions, its BCD registers and its write protection.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "common/mmdevice/devices/rtc.h"
#include "common/mmdevice/maps/memory_map.h"
#include "devices_test_support.h"

namespace {

// The host's idea of a moment, in the RTC's field conventions.
struct Date {
  // century and year split the full year, so 2002 is 20 and 2. month and day count from 0, and dow
  // 0 is Sunday.
  int century, year, month, day, dow, hour, minute, second;
};

Date HostDate(time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  int full_year = tm.tm_year + 1900;
  // tm_mon already counts from 0 but tm_mday from 1, so just the day needs the subtraction. 13
  // June 2002, a Thursday, becomes century 20, year 2, month 5, day 12, dow 4.
  return {full_year / 100, full_year % 100, tm.tm_mon, tm.tm_mday - 1, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Date RtcDate(const RTC& r) {
  return {r.century, r.year, r.month, r.day, r.day_of_week, r.hour, r.minute, r.second};
}

// Comparing this text checks all eight fields at once and makes a failure readable. Month and day
// get their 1 back, as in "2002-06-13 (dow 4) 22:26:59".
std::string Text(const Date& d) {
  char s[64];
  std::snprintf(s, sizeof s, "%02d%02d-%02d-%02d (dow %d) %02d:%02d:%02d", d.century, d.year, d.month + 1, d.day + 1,
                d.dow, d.hour, d.minute, d.second);
  return s;
}

// Takes month and day counted from 1. timegm reads the fields as UTC, matching gmtime_r in
// HostDate, so the host's time zone can't shift a case.
time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

// The RTC set to the host's date of a moment, field by field.
RTC RtcAt(time_t t) {
  // Fields other than the date stay zero, the job pointer included; RTC_Body is run on such a bare
  // record without a machine.
  RTC r{};
  Date d = HostDate(t);
  r.century = static_cast<uint8_t>(d.century);
  r.year = static_cast<uint8_t>(d.year);
  r.month = static_cast<uint8_t>(d.month);
  r.day = static_cast<uint8_t>(d.day);
  r.day_of_week = static_cast<uint8_t>(d.dow);
  r.hour = static_cast<uint8_t>(d.hour);
  r.minute = static_cast<uint8_t>(d.minute);
  r.second = static_cast<uint8_t>(d.second);
  return r;
}

TEST(RtcDate, SecondsAgreeWithTheHostCalendar) {
  // A year divisible by 100 is a leap year only if 400 divides it too, which separates 2000 and
  // 2400 from 2100.
  const time_t cases[] = {
      0,                                // 1970-01-01, a Thursday
      1024007219,                       // the machine's default base: 2002-06-13 22:26:59
      Utc(1972, 2, 29, 12, 0, 0),       // first leap day after 1970
      Utc(1999, 12, 31, 23, 59, 59),
      Utc(2000, 1, 1, 0, 0, 0),
      Utc(2000, 2, 29, 23, 59, 59),     // 2000 is a leap year
      Utc(2000, 12, 31, 0, 0, 0),       // day 366 of 2000
      Utc(2038, 1, 19, 3, 14, 8),       // past 32-bit seconds
      Utc(2099, 12, 31, 23, 59, 59),
      Utc(2100, 3, 1, 0, 0, 0),         // 2100 has no 29 February
      Utc(2400, 2, 29, 0, 0, 0),        // 2400 has one
  };
  for (time_t t : cases) {
    // A fresh record for each case, so no field can carry over from the one before.
    RTC r{};
    RTC_SetFromSeconds(&r, static_cast<uint64_t>(t));
    EXPECT_EQ(Text(RtcDate(r)), Text(HostDate(t))) << t;
  }
}

TEST(RtcDate, AdvancingAgreesWithTheHostCalendar) {
  struct Case {
    time_t from;
    int seconds;
  };
  // The 1900 case lies before 1970 and has a negative time_t. Starting from fields through RtcAt
  // makes it possible, as RTC_SetFromSeconds takes unsigned seconds.
  const Case cases[] = {
      {Utc(1999, 12, 31, 23, 59, 59), 1},  // into 2000
      {Utc(1900, 2, 28, 23, 59, 59), 1},   // 1900 is no leap year
      {Utc(2000, 2, 28, 23, 59, 59), 1},   // 2000 is
      {Utc(2100, 2, 28, 23, 59, 59), 1},   // 2100 is not
      {Utc(2004, 2, 28, 23, 59, 30), 45},
      {Utc(2002, 6, 30, 23, 55, 0), 360},  // the largest advance without complaint
      {Utc(2099, 12, 31, 23, 59, 59), 1},  // into the next century
      {Utc(2002, 4, 30, 23, 59, 59), 1},   // a 30-day month
  };
  for (const Case& c : cases) {
    RTC r = RtcAt(c.from);
    // The carry runs through every field it reaches: 28 February 2004 23:59:30 plus 45 seconds
    // gives 29 February 00:00:15.
    RTC_Body(&r, c.seconds);
    EXPECT_EQ(Text(RtcDate(r)), Text(HostDate(c.from + c.seconds))) << Text(HostDate(c.from));
  }
}

TEST(RtcDate, DayOfWeekFollowsTheDateWritten) {
  // Saturday 31 December 1999 as a guest may set it: the next day is a Sunday.
  RTC r{};
  r.century = 19;
  r.year = 99;
  r.month = 11;
  r.day = 30;
  // The calendar has this date as a Friday; the mismatch is what the test needs. The weekday is
  // stepped from the stored value, 6 wrapping to 0, and isn't recomputed from the date.
  r.day_of_week = 6;
  r.hour = 23;
  r.minute = 59;
  r.second = 59;
  RTC_Body(&r, 1);
  // Written out by hand because HostDate would give Saturday for 1 January 2000.
  EXPECT_EQ(Text(RtcDate(r)), Text(Date{20, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(RtcDate, LargeAdvancesAreReportedAndStillMade) {
  MessageCapture messages;
  RTC r = RtcAt(0);
  // One second past the largest advance accepted without a message. The report doesn't stop the
  // update, and the clock reaches 00:06:01.
  RTC_Body(&r, 361);
  EXPECT_TRUE(messages.has(MSG_KIND_FATAL_ERROR, "RTC_Body: Why are we advancing clock so much ?"));
  EXPECT_EQ(Text(RtcDate(r)), Text(HostDate(361)));
}

class RtcDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The range is eight bytes long with an inclusive end: one byte for each register.
    rtc = static_cast<RTC*>(MemMap_Define(m.mcm(), "RTC", &RTC_MMAPI, 0x2000, 0x2007, nullptr));
    ASSERT_NE(rtc, nullptr);
  }
  uint64_t Read(uint64_t offset) {
    uint64_t v = 0xDEAD;
    EXPECT_EQ(Read_Memory_Reg(m.client(), 0x2000 + offset, 1, &v, 0, 0), 1);
    return v;
  }
  void Write(uint64_t offset, uint64_t v) { EXPECT_EQ(Write_Mapped_Memory_Reg(m.client(), 0x2000 + offset, 1, v, 0, 0), 1); }

  DeviceMachine m;
  RTC* rtc = nullptr;
};

TEST_F(RtcDevice, SetupPrintsTheDateAndTheRegistersHoldIt) {
  MessageCapture messages;
  RTC_Setup(rtc, m.machine());
  EXPECT_EQ(messages.plain(), "Set RTC to 22:26:59 of 6/13/2002\n");
  // Registers are BCD and count day and month from 1, while the fields are binary and count from
  // 0: day 12 reads as 0x13 and month 5 as 0x06. The year 2002 is split into 0x20 at offset 0 and
  // 0x02 at offset 7.
  const uint64_t expected[RTC_REGISTER_COUNT] = {0x20, 0x59, 0x26, 0x22, 0x85, 0x13, 0x06, 0x02};
  for (uint64_t offset = 0; offset < RTC_REGISTER_COUNT; ++offset)
    EXPECT_EQ(Read(offset), expected[offset]) << RTC_RegisterNames[offset];
  // One second of this clock lasts a thousandth of kBaseHz in base cycles, so it passes a thousand
  // times faster than the base frequency implies.
  EXPECT_EQ(rtc->cycles_per_second, DeviceMachine::kBaseHz / 1000);
  EXPECT_NE(rtc->job, nullptr);
}

TEST_F(RtcDevice, WritesNeedTheWriteControl) {
  RTC_Setup(rtc, m.machine());
  MessageCapture messages;
  Write(RTC_SECOND, 0x30);  // control is 0: ignored
  EXPECT_EQ(Read(RTC_SECOND), 0x59u);
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING, "RTC_Write: ignoring write to SECOND with control = 0"));
  // Opens the registers for writing, and they stay open until this register is written again.
  Write(RTC_CONTROL_CENTURY, 0x80);
  Write(RTC_SECOND, 0x30);
  // The BCD values are converted on the way in: day 0x01 is stored as 0, month 0x12 as 11 and year
  // 0x99 as 99.
  Write(RTC_DAYOFMONTH, 0x01);
  Write(RTC_MONTH, 0x12);
  Write(RTC_YEAR, 0x99);
  // Has to be the last write, since it closes the registers and a later one would be ignored.
  Write(RTC_CONTROL_CENTURY, 0x19);  // century while the control was 0x80, control then 0
  EXPECT_EQ(rtc->second, 30);
  EXPECT_EQ(rtc->day, 0);
  EXPECT_EQ(rtc->month, 11);
  EXPECT_EQ(rtc->year, 99);
  EXPECT_EQ(rtc->century, 19);
  EXPECT_EQ(rtc->control, 0);
  EXPECT_EQ(Read(RTC_CONTROL_CENTURY), 0x19u);
}

TEST_F(RtcDevice, IllegalOffsetsAreFatal) {
  MessageCapture messages;
  MemMapAccess access{0, 0, m.client()};
  uint64_t v = 0;
  // Offset 8 is the first one past the registers. The handlers are called directly because the
  // mapped range ends at 0x2007.
  EXPECT_EQ(RTC_MMAPI.read(&access, rtc, 8, &v, 1, 0), 0);
  EXPECT_EQ(RTC_MMAPI.write(&access, rtc, 9, 0, 1, 0), 0);
  EXPECT_EQ(messages.texts(MSG_KIND_FATAL_ERROR),
            (std::vector<std::string>{"1: RTC_Read: illegal offset 0x0000000000000008",
                                      "2: RTC_Read: illegal offset 0x0000000000000009"}));
}

TEST_F(RtcDevice, TheJobAdvancesOneSecondPerDivisorOfTheBaseClock) {
  RTC_Setup(rtc, m.machine());
  const uint64_t second_ticks = DeviceMachine::kBaseHz / 1000 * m.BaseScale();
  // Waiting three and a half seconds ends midway between two updates, so exactly three have
  // happened whatever the order of events at a boundary.
  m.RunAsJob([&] { current_delay_ticks(3 * second_ticks + second_ticks / 2); });
  // 22:26:59 + 3 s, across a minute.
  EXPECT_EQ(rtc->minute, 27);
  EXPECT_EQ(rtc->second, 2);
}

TEST_F(RtcDevice, TimedAccessesDelayTheJob) {
  MemMapAccess access{0, 0, m.client()};
  uint64_t end = m.RunAsJob([&] {
    uint64_t v;
    RTC_MMAPI.read(&access, rtc, RTC_SECOND, &v, 1, 1);
    RTC_MMAPI.write(&access, rtc, RTC_SECOND, 0, 1, 1);
  });
  EXPECT_EQ(end, (142 + 150) * m.BaseScale());
  // With a scale of 1, a delay that was never scaled would give the same total, and the check
  // above couldn't tell the two apart.
  EXPECT_GT(m.BaseScale(), 1u);
}

}  // namespace
