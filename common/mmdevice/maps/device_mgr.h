// The device manager: each machine's registry of simulated objects by class.
// A class name gets a major number on first use, each object a minor number
// (both 0 to 127); the manager kills every object at machine teardown.
#pragma once

#include <cstdint>

constexpr int DEVICEMGR_MAX_MAJOR = 128;
constexpr int DEVICEMGR_MAX_MINOR = 128;

// DeviceInfo states.
enum : int32_t {
  DEVICEINFO_LIVE = 0,
  DEVICEINFO_KILLED = 1,  // killed or removed
};

typedef void (*DeviceKillFn)(void* device);

struct DeviceInfo {
  int32_t state;
  void* device;
  DeviceKillFn kill;  // may be null
};

struct DeviceMgr {
  char* name;  // the machine's name (own copy)
  DeviceInfo* slots[DEVICEMGR_MAX_MAJOR][DEVICEMGR_MAX_MINOR];
  int32_t major_count;
  char* major_names[DEVICEMGR_MAX_MAJOR];
  int32_t counts[DEVICEMGR_MAX_MAJOR];  // occupied slots per major
};

DeviceMgr* DeviceMgr__New(const char* name);
// The major of the class name (exact compare), a new one on first use; -1 on
// failure.
int DeviceMgr__GetDeviceMajorNum(DeviceMgr* manager, const char* class_name);
// minor -1 takes the first free slot; an occupied slot is replaced (its old
// object killed). The minor, or -1.
int DeviceMgr__AddDevice(DeviceMgr* manager, void* device, int major, int minor, DeviceKillFn kill);
// The object, or null when the slot is free, killed, removed or out of range.
void* DeviceMgr__GetDevice(DeviceMgr* manager, int major, int minor);
int DeviceMgr__GetDeviceCount(DeviceMgr* manager, int major);
// The minor of the n-th occupied slot in minor order, or -1.
int DeviceMgr__GetDeviceIndex(DeviceMgr* manager, int major, int n);
// Forgets the object without killing it. 0, or -1.
int DeviceMgr__RemoveDevice(DeviceMgr* manager, int major, int minor);
// Kills every live object of the major.
void DeviceMgr__KillDevice(DeviceMgr* manager, int major);
// Kills and frees every registered object, then the manager.
void DeviceMgr__Quit(DeviceMgr* manager);
