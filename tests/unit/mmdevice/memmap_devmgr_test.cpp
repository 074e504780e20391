// The device manager: majors by class name, minors by slot, replacement,
// removal, kills, the range checks and the teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mmdevice/maps/device_mgr.h"
#include "memmap_test_support.h"

namespace {

// Drives a device manager through its C-style calls, with a new manager for each test and plain
// ints standing in for devices. SetUp gives each int its own array index as value, so the kill
// callback can log which object it was handed by reading the int. That log is a global because the
// callback receives only the device pointer; it is emptied before the manager is made. Tests look
// at returned slots, the kill log and the captured messages together.
std::vector<int> g_killed;

// The pointer must lead to an int, as the addresses of ids_ elements do: killing &ids_[17] appends
// 17.
void KillRecord(void* device) { g_killed.push_back(*static_cast<int*>(device)); }

class DeviceMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_killed.clear();
    // The array is larger than the 128 minors of one major, so a test can fill a major and still
    // have an unused object, such as ids_[150], to offer.
    for (int i = 0; i < 200; i++) ids_[i] = i;
    mgr_ = DeviceMgr__New("m");
  }
  void TearDown() override {
    // A test that quits the manager itself must set mgr_ to null, or it would be quit a second
    // time here.
    if (mgr_) DeviceMgr__Quit(mgr_);
  }
  MessageCapture messages_;
  DeviceMgr* mgr_ = nullptr;
  int ids_[200];
};

TEST_F(DeviceMgrTest, MajorsByClassName) {
  EXPECT_STREQ(mgr_->name, "m");
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(mgr_, "Processor"), 0);
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(mgr_, "Thread"), 1);
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(mgr_, "Processor"), 0);
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(mgr_, "processor"), 2);  // exact compare
  EXPECT_EQ(mgr_->major_count, 3);
  // Majors are handed out from 0 in order of first use. Three are taken, so the loop takes 3 to
  // 127 and fills the table.
  for (int i = 3; i < DEVICEMGR_MAX_MAJOR; i++)
    ASSERT_EQ(DeviceMgr__GetDeviceMajorNum(mgr_, ("class" + std::to_string(i)).c_str()), i);
  // The 129th class is refused and not counted.
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(mgr_, "one too many"), -1);
  EXPECT_EQ(mgr_->major_count, DEVICEMGR_MAX_MAJOR);
  EXPECT_TRUE(messages_.has(MSG_KIND_FATAL_ERROR,
                            "DeviceMgr__GetDeviceMajorNum NEW: Invalid major # 128 (Max Major = 128)"));
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(nullptr, "Processor"), -1);
  EXPECT_TRUE(messages_.has(MSG_KIND_FATAL_ERROR, "DeviceMgr__GetDeviceMajorNum: NULL mgr pointer"));
}

TEST_F(DeviceMgrTest, SlotsReplacementAndIndex) {
  int major = DeviceMgr__GetDeviceMajorNum(mgr_, "Processor");
  // Minor -1 asks for the lowest free slot, giving 0 and then 1. The explicit 7 leaves slots 2 to
  // 6 empty.
  EXPECT_EQ(DeviceMgr__AddDevice(mgr_, &ids_[10], major, -1, KillRecord), 0);
  EXPECT_EQ(DeviceMgr__AddDevice(mgr_, &ids_[11], major, -1, KillRecord), 1);
  EXPECT_EQ(DeviceMgr__AddDevice(mgr_, &ids_[17], major, 7, KillRecord), 7);
  EXPECT_EQ(DeviceMgr__GetDeviceCount(mgr_, major), 3);
  // The index counts occupied slots and skips empty ones: with 0, 1 and 7 taken, index 2 is minor
  // 7.
  EXPECT_EQ(DeviceMgr__GetDeviceIndex(mgr_, major, 2), 7);
  // A taken slot is replaced: the old object is killed first.
  EXPECT_EQ(DeviceMgr__AddDevice(mgr_, &ids_[50], major, 7, KillRecord), 7);
  EXPECT_EQ(g_killed, std::vector<int>{17});
  EXPECT_EQ(DeviceMgr__GetDeviceCount(mgr_, major), 3);
  EXPECT_EQ(DeviceMgr__GetDevice(mgr_, major, 7), &ids_[50]);
  EXPECT_EQ(DeviceMgr__GetDevice(mgr_, major, 5), nullptr);
  // Major 99 is in range but has no class yet, and 500 is out of range; both count as 0 devices.
  EXPECT_EQ(DeviceMgr__GetDeviceCount(mgr_, 99), 0);
  EXPECT_EQ(DeviceMgr__GetDeviceCount(mgr_, 500), 0);
}

TEST_F(DeviceMgrTest, GetDeviceIndexWithAGap) {
  int major = DeviceMgr__GetDeviceMajorNum(mgr_, "Thread");
  DeviceMgr__AddDevice(mgr_, &ids_[0], major, 0, nullptr);
  DeviceMgr__AddDevice(mgr_, &ids_[7], major, 7, nullptr);
  EXPECT_EQ(DeviceMgr__GetDeviceIndex(mgr_, major, 0), 0);
  EXPECT_EQ(DeviceMgr__GetDeviceIndex(mgr_, major, 1), 7);
  EXPECT_EQ(DeviceMgr__GetDeviceIndex(mgr_, major, 2), -1);
  EXPECT_TRUE(messages_.has(MSG_KIND_FATAL_ERROR,
                            "DeviceMgr__GetDeviceIndex: bad index value 2 (valid range is 0 - 2)"));
}

TEST_F(DeviceMgrTest, RangeChecks) {
  int major = DeviceMgr__GetDeviceMajorNum(mgr_, "X");
  struct Case {
    int major, minor;
    const char* message;
  };
  const Case cases[] = {
      {128, 0, "DeviceMgr__AddDevice: Invalid major # 128 (Max Major = 128)"},
      {major, 128, "DeviceMgr__AddDevice: Invalid minor # 128 (Max Minor = 128)"},
      {-2, 0, "DeviceMgr__AddDevice: Invalid major # -2 (Max Major = 128)"},
  };
  for (const Case& t : cases) {
    // Without this, messages of the previous case would break the exact comparison below, which
    // demands one fatal error per case.
    messages_.clear();
    EXPECT_EQ(DeviceMgr__AddDevice(mgr_, &ids_[1], t.major, t.minor, nullptr), -1);
    EXPECT_EQ(messages_.texts(MSG_KIND_FATAL_ERROR), std::vector<std::string>{t.message});
  }
  messages_.clear();
  EXPECT_EQ(DeviceMgr__GetDevice(mgr_, 128, 0), nullptr);
  EXPECT_EQ(messages_.texts(MSG_KIND_FATAL_ERROR),
            std::vector<std::string>{"DeviceMgr__GetDevice: Invalid major # 128 (Max Major = 128)"});
}

TEST_F(DeviceMgrTest, FullMajorIsRefused) {
  int major = DeviceMgr__GetDeviceMajorNum(mgr_, "X");
  // Each add must return i, which also proves that slots are filled upwards from 0 without gaps.
  for (int i = 0; i < DEVICEMGR_MAX_MINOR; i++) ASSERT_EQ(DeviceMgr__AddDevice(mgr_, &ids_[i], major, -1, nullptr), i);
  // With all 128 slots taken, the error names the requested minor, -1, and the count stays at 128.
  EXPECT_EQ(DeviceMgr__AddDevice(mgr_, &ids_[150], major, -1, nullptr), -1);
  EXPECT_TRUE(messages_.has(MSG_KIND_FATAL_ERROR, "DeviceMgr__AddDevice: Invalid minor # -1 (Max Minor = 128)"));
  EXPECT_EQ(DeviceMgr__GetDeviceCount(mgr_, major), DEVICEMGR_MAX_MINOR);
}

TEST_F(DeviceMgrTest, KillRemoveAndQuit) {
  int a = DeviceMgr__GetDeviceMajorNum(mgr_, "A");
  int b = DeviceMgr__GetDeviceMajorNum(mgr_, "B");
  DeviceMgr__AddDevice(mgr_, &ids_[1], a, -1, KillRecord);
  DeviceMgr__AddDevice(mgr_, &ids_[2], a, -1, KillRecord);
  DeviceMgr__AddDevice(mgr_, &ids_[3], b, -1, KillRecord);
  DeviceMgr__AddDevice(mgr_, &ids_[4], b, -1, KillRecord);
  // One call kills the devices of a whole major in slot order; those of b are untouched.
  DeviceMgr__KillDevice(mgr_, a);
  EXPECT_EQ(g_killed, (std::vector<int>{1, 2}));
  EXPECT_EQ(DeviceMgr__GetDevice(mgr_, a, 0), nullptr);   // killed
  EXPECT_EQ(DeviceMgr__GetDeviceCount(mgr_, a), 2);       // still occupied
  DeviceMgr__KillDevice(mgr_, a);                          // nothing is killed twice
  EXPECT_EQ(g_killed.size(), 2u);
  // A removed object is forgotten: never killed, its slot free again.
  EXPECT_EQ(DeviceMgr__RemoveDevice(mgr_, b, 0), 0);
  EXPECT_EQ(DeviceMgr__GetDevice(mgr_, b, 0), nullptr);
  EXPECT_EQ(DeviceMgr__GetDeviceCount(mgr_, b), 1);
  // Removing from an empty slot returns -1 but raises no fatal error, as the last check of this
  // test confirms.
  EXPECT_EQ(DeviceMgr__RemoveDevice(mgr_, b, 0), -1);
  EXPECT_EQ(DeviceMgr__AddDevice(mgr_, &ids_[5], b, -1, KillRecord), 0);
  DeviceMgr__Quit(mgr_);
  // Keeps TearDown from quitting the manager again.
  mgr_ = nullptr;
  // Quit kills what is left in slot order, not in order of adding: 5 took the freed slot 0 of b
  // and 4 sits in slot 1. The killed 1 and 2 do not appear again, and the removed 3 is absent.
  EXPECT_EQ(g_killed, (std::vector<int>{1, 2, 5, 4}));
  EXPECT_TRUE(messages_.texts(MSG_KIND_FATAL_ERROR).empty());
}

}  // namespace
