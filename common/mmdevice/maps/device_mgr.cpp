// The device manager: a 128 x 128 array of DeviceInfo slots per machine,
// indexed by (major, minor), with the class names of the majors.
#include "common/mmdevice/maps/device_mgr.h"

#include <cstring>

#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Stores registered objects in a fixed grid of slots. A caller turns a class name into a major,
// adds objects under it, and uses the returned minor for later lookups. A killed object keeps its
// slot and stays counted until replacement, removal or teardown frees the record. The per-major
// counts have to match the occupied slots, because index lookup and teardown both depend on them.
bool Trace() { return DebugFlag_IsOn(DEBUG_DEVICE_MANAGER); }

#define DEVMGR_TRACE(...)                                              \
  do {                                                                 \
    if (Trace()) DEBUG_MESSAGE("DEVICE_MANAGER", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Range checks name the operation that failed; the operation then fails.
bool MajorValid(const char* operation, int major) {
  if (major >= 0 && major < DEVICEMGR_MAX_MAJOR) return true;
  FATAL_ERROR(__FILE__, __LINE__, "%s: Invalid major # %d (Max Major = %d)", operation, major,
              DEVICEMGR_MAX_MAJOR);
  return false;
}

bool MinorValid(const char* operation, int minor) {
  if (minor >= 0 && minor < DEVICEMGR_MAX_MINOR) return true;
  FATAL_ERROR(__FILE__, __LINE__, "%s: Invalid minor # %d (Max Minor = %d)", operation, minor,
              DEVICEMGR_MAX_MINOR);
  return false;
}

// Runs the kill routine of a live object and marks it killed.
void Kill(DeviceInfo* info) {
  // The state changes before the routine runs, so a nested kill of the same record does nothing
  // and the routine runs at most once. The slot stays occupied.
  if (info->state == DEVICEINFO_LIVE) {
    info->state = DEVICEINFO_KILLED;
    if (info->kill) info->kill(info->device);
  }
}

// The slot must be occupied, since the count drops unconditionally. Only the record is freed here,
// not the device it points to.
void FreeSlot(DeviceMgr* manager, int major, int minor) {
  Tracked_Free(manager->slots[major][minor], __FILE__, __LINE__);
  manager->slots[major][minor] = nullptr;
  manager->counts[major]--;
}

}  // namespace

DeviceMgr* DeviceMgr__New(const char* name) {
  auto* manager = static_cast<DeviceMgr*>(
      Tracked_Calloc_Pages(sizeof(DeviceMgr), sizeof(DeviceMgr), "DeviceMgr", __FILE__, __LINE__));
  if (!manager) return nullptr;
  manager->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  return manager;
}

int DeviceMgr__GetDeviceMajorNum(DeviceMgr* manager, const char* class_name) {
  if (!manager) {
    FATAL_ERROR(__FILE__, __LINE__, "DeviceMgr__GetDeviceMajorNum: NULL mgr pointer");
    return -1;
  }
  // A null class name shares the major of the empty string.
  if (!class_name) class_name = "";
  for (int major = 0; major < manager->major_count; major++) {
    if (std::strcmp(manager->major_names[major], class_name) == 0) {
      DEVMGR_TRACE("Major for %s is %d", class_name, major);
      return major;
    }
  }
  int major = manager->major_count;
  // The count doubles as the next free number. At 128 the table is full and new names fail, while
  // known names were already found by the search above.
  if (!MajorValid("DeviceMgr__GetDeviceMajorNum NEW", major)) return -1;
  char* copy = Tracked_Strdup(class_name, __FILE__, __LINE__);
  if (!copy) {
    FATAL_ERROR(__FILE__, __LINE__, "DeviceMgr__GetDeviceMajorNum: unable to alloc space to save device name %s",
                class_name);
    return -1;
  }
  // The name is entered only once its copy exists, so a failed allocation leaves the table and the
  // count unchanged.
  manager->major_names[major] = copy;
  manager->major_count++;
  DEVMGR_TRACE("Major for %s is %d", class_name, major);
  return major;
}

int DeviceMgr__AddDevice(DeviceMgr* manager, void* device, int major, int minor, DeviceKillFn kill) {
  if (!manager || !MajorValid("DeviceMgr__AddDevice", major)) return -1;
  if (minor == -1) {
    // Killed records still fill their slots and are passed over. With minors 0 and 1 taken, the
    // new object gets 2.
    for (int m = 0; m < DEVICEMGR_MAX_MINOR; m++) {
      if (!manager->slots[major][m]) {
        minor = m;
        break;
      }
    }
  }
  // When no slot was free, minor is still -1 and is rejected here, as is an explicit number
  // outside the range.
  if (!MinorValid("DeviceMgr__AddDevice", minor)) return -1;
  if (DeviceInfo* old = manager->slots[major][minor]) {
    DEVMGR_TRACE("Replacing device at location major=%d minor=%d", major, minor);
    // The old object's kill routine runs before its record goes. The count falls here and rises
    // again below, so a replacement leaves it unchanged.
    Kill(old);
    FreeSlot(manager, major, minor);
  }
  auto* info = static_cast<DeviceInfo*>(
      Tracked_Calloc(sizeof(DeviceInfo), sizeof(DeviceInfo), "DeviceInfo", __FILE__, __LINE__));
  if (!info) return -1;
  info->state = DEVICEINFO_LIVE;
  info->device = device;
  info->kill = kill;
  manager->slots[major][minor] = info;
  manager->counts[major]++;
  DEVMGR_TRACE("add device: %d,%d", major, minor);
  return minor;
}

void* DeviceMgr__GetDevice(DeviceMgr* manager, int major, int minor) {
  if (!manager || !MajorValid("DeviceMgr__GetDevice", major) || !MinorValid("DeviceMgr__GetDevice", minor))
    return nullptr;
  DeviceInfo* info = manager->slots[major][minor];
  // A killed record still holds its device pointer, but the pointer is no longer handed out.
  if (!info || info->state != DEVICEINFO_LIVE) return nullptr;
  return info->device;
}

int DeviceMgr__GetDeviceCount(DeviceMgr* manager, int major) {
  // A bad major quietly counts as zero here, with no error raised. The count includes killed
  // objects.
  if (!manager || major < 0 || major >= DEVICEMGR_MAX_MAJOR) return 0;
  return manager->counts[major];
}

int DeviceMgr__GetDeviceIndex(DeviceMgr* manager, int major, int n) {
  if (!manager || !MajorValid("DeviceMgr__GetDeviceIndex", major)) return -1;
  int count = manager->counts[major];
  if (n < 0 || n >= count) {
    FATAL_ERROR(__FILE__, __LINE__, "DeviceMgr__GetDeviceIndex: bad index value %d (valid range is 0 - %d)", n,
                count);
    return -1;
  }
  for (int minor = 0; minor < DEVICEMGR_MAX_MINOR; minor++) {
    // n drops only at occupied slots, because the slot test comes first. With minors 0, 3 and 7
    // occupied, n = 1 passes 0 and returns 3. Killed objects are counted too.
    if (manager->slots[major][minor] && n-- == 0) return minor;
  }
  return -1;
}

// The object is forgotten: its slot is freed for reuse and no longer counted,
// so neither a later kill nor the teardown reaches it.
int DeviceMgr__RemoveDevice(DeviceMgr* manager, int major, int minor) {
  if (!manager || !MajorValid("DeviceMgr__RemoveDevice", major) ||
      !MinorValid("DeviceMgr__RemoveDevice", minor))
    return -1;
  // An empty slot fails without an error message, and stopping here keeps the count from dropping
  // for nothing.
  if (!manager->slots[major][minor]) return -1;
  DEVMGR_TRACE("Removing device at location major=%d minor=%d", major, minor);
  FreeSlot(manager, major, minor);
  return 0;
}

void DeviceMgr__KillDevice(DeviceMgr* manager, int major) {
  if (!manager || !MajorValid("DeviceMgr__KillDevice", major)) return;
  for (int minor = 0; minor < DEVICEMGR_MAX_MINOR; minor++) {
    // The records stay in place, so these minors are not given out again by the free-slot search.
    // Objects already killed are skipped.
    if (DeviceInfo* info = manager->slots[major][minor]) Kill(info);
  }
}

void DeviceMgr__Quit(DeviceMgr* manager) {
  if (!manager) return;
  DEVMGR_TRACE("Quit device manager: %s", manager->name);
  for (int major = 0; major < manager->major_count; major++) {
    DEVMGR_TRACE("Quit device manager family %d: %s", major, manager->major_names[major]);
    Tracked_Free(manager->major_names[major], __FILE__, __LINE__);
    manager->major_names[major] = nullptr;
    // The scan ends as soon as the count reaches zero, so a major with few objects need not be
    // walked to the end.
    for (int minor = 0; minor < DEVICEMGR_MAX_MINOR && manager->counts[major] > 0; minor++) {
      DeviceInfo* info = manager->slots[major][minor];
      if (!info) continue;
      DEVMGR_TRACE("delete device: %d,%d", major, minor);
      // An object killed earlier does not have its routine run again, but its record is still
      // freed below.
      Kill(info);
      FreeSlot(manager, major, minor);
    }
    // A count left over after the full scan means it disagreed with the slots.
    if (manager->counts[major] > 0) FATAL_ERROR(__FILE__, __LINE__, "DeviceMgr__Quit: Had trouble cleaning up");
  }
  Tracked_Free(manager->name, __FILE__, __LINE__);
  // The manager was allocated by pages, so it goes back through the matching page routine, after
  // the name it owns.
  Tracked_Free_Pages(manager, __FILE__, __LINE__);
}
