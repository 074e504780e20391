// The machine's `bogus disk` words and the "Common BDS Config" words of the
// drive configuration commands (see bogus_disk.h).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/ppc-shared/bogus_disk.h"
#include "common/ppc-shared/cow_disk.h"
#include "common/processor/config/config_parse.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"

#include <unistd.h>

namespace {

// Puts Tcl words in front of a machine's simulated disks: one group opens, lists, syncs and closes
// them, the other edits a disk set-up record and opens nothing. The first group reaches the disks
// through the selected machine's device manager, which the helper here fetches, giving none when
// there is no machine. The second group gets no record among its arguments, so BDS_ConfigDispatch
// parks it in g_config_target for the length of one dispatch. Both groups store text through
// StoreText, so an overlong value leaves its field unchanged.
DeviceMgr* Devices(SimCmdSelection* sel) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  return machine ? machine->devices : nullptr;
}

// A value into a text field; a value that does not fit is refused with a
// warning, never cut.
bool StoreText(const char* what, const char* value, char* field, size_t size) {
  size_t length = std::strlen(value);
  // The field must also hold the closing zero, so a text as long as the field is already too long:
  // a 16-byte field takes at most 15 characters.
  if (length >= size) {
    WARNING(2, "BogusDisk: %s is longer than %zu characters; not taken", what, size - 1);
    return false;
  }
  std::memcpy(field, value, length + 1);
  return true;
}

// A decimal number that is the whole text and fits 32 bits.
bool DecimalInt(const char* text, long* value) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good number
  // fail.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // An empty text leaves end at its start and "12x" leaves it on the x; both are refused. A minus
  // sign passes, so the callers test for negative minors themselves.
  if (end == text || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = v;
  return true;
}

// The disks of the machine, live ones in minor order.
template <typename Fn>
void ForEachDisk(DeviceMgr* manager, Fn fn) {
  if (!manager) return;
  int major = DeviceMgr__GetDeviceMajorNum(manager, BOGUSDISK_CLASS);
  if (major < 0) return;
  // The count is taken once and positions are then turned into minors one by one, so the callback
  // must not add or close disks during the walk.
  int count = DeviceMgr__GetDeviceCount(manager, major);
  for (int n = 0; n < count; ++n) {
    int minor = DeviceMgr__GetDeviceIndex(manager, major, n);
    if (minor < 0) continue;
    if (auto* disk = static_cast<BogusDisk*>(DeviceMgr__GetDevice(manager, major, minor))) fn(minor, disk);
  }
}

// The set-up the "Common BDS Config" words change while BDS_ConfigDispatch
// runs them.
BDSConfig* g_config_target = nullptr;

// Leaves the error text in the interpreter when no record is set, so a caller given null only has
// to return TCL_ERROR.
BDSConfig* ConfigTarget(Tcl_Interp* interp, const char* word) {
  if (!g_config_target) SimCmd_AppendResult(interp, "%s : no disk configuration selected", word);
  return g_config_target;
}

}  // namespace

// ---------------------------------------------------------------------------
// bogus disk ...

int init_bogusdisk_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  // The table row gives -1 as the argument count, and the word itself demands minor, path and
  // mode: four entries with the word in argv[0].
  if (argc < 4) {
    SimCmd_AppendResult(interp,
                        "%s : Wrong number of arguments - [minor] [imagepath] [r|w|rw|cow|newcow|restcow] [cowpath] "
                        "[hashsize]",
                        argv[0]);
    return TCL_ERROR;
  }
  long minor = 0;
  if (!DecimalInt(argv[1], &minor) || minor < 0 || minor >= DEVICEMGR_MAX_MINOR) {
    SimCmd_AppendResult(interp, "%s : bad minor", argv[0]);
    return TCL_ERROR;
  }
  BDSConfig setup;
  // Cleared first so that a cow path or hash size not given below stays empty or 0.
  std::memset(&setup, 0, sizeof setup);
  if (!StoreText("the image path", argv[2], setup.path, sizeof setup.path) ||
      !StoreText("the mode", argv[3], setup.mode, sizeof setup.mode))
    return TCL_ERROR;
  const char* mode = argv[3];
  // The further words are read only for these three modes. With "r", "w" or "rw" the cow path
  // stays empty, which keeps the disk off the copy-on-write layer.
  if (strcasecmp(mode, "cow") == 0 || strcasecmp(mode, "newcow") == 0 || strcasecmp(mode, "restcow") == 0) {
    if (argc > 4 && !StoreText("the cow path", argv[4], setup.cowpath, sizeof setup.cowpath)) return TCL_ERROR;
    if (argc > 5) setup.hash_size = static_cast<int32_t>(std::strtol(argv[5], nullptr, 10));
  }
  DeviceMgr* manager = Devices(sel);
  if (!manager) return TCL_ERROR;
  return init_bogusdisk(manager, static_cast<int>(minor), &setup) ? TCL_OK : TCL_ERROR;
}

int display_bogusdisk_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  // Each disk becomes one braced group of names and values, and with no disks the answer is empty.
  // An image of 1 MiB shows devsz 1024.
  ForEachDisk(Devices(sel), [interp](int minor, BogusDisk* disk) {
    SimCmd_AppendResult(interp, "{ ");
    SimCmd_AppendResult(interp, "minor %d ", minor);
    SimCmd_AppendResult(interp, "path %s ", disk->path);
    SimCmd_AppendResult(interp, "blksz %ld ", static_cast<long>(disk->blksz));
    SimCmd_AppendResult(interp, "devsz %ld ", static_cast<long>(disk->devsz));
    SimCmd_AppendResult(interp, "cow_flags %s ", disk->cow_flags);
    SimCmd_AppendResult(interp, "cow_path %s ", disk->cow ? disk->cow->cow_path : "(null)");
    SimCmd_AppendResult(interp, "} ");
  });
  return TCL_OK;
}

int display_bogusdiskstat_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  ForEachDisk(Devices(sel), [interp](int minor, BogusDisk* disk) {
    SimCmd_AppendResult(interp, "{ ");
    SimCmd_AppendResult(interp, "minor %d ", minor);
    SimCmd_AppendResult(interp, "path %s ", disk->path);
    // Both figures are byte totals, not request counts: two guest reads of 512 bytes add 1024.
    SimCmd_AppendResult(interp, "reads %lu ", static_cast<unsigned long>(disk->reads));
    SimCmd_AppendResult(interp, "writes %lu ", static_cast<unsigned long>(disk->writes));
    SimCmd_AppendResult(interp, "} ");
  });
  return TCL_OK;
}

int sync_bogusdisk_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  long minor = 0;
  // A text that is no number, a negative number and a minor without a disk all end in the same
  // null, and so in one message. The sign is tested before the cast, which would turn -1 into a
  // huge minor.
  BogusDisk* disk = DecimalInt(argv[1], &minor) && minor >= 0 ? BogusDisk_Find(Devices(sel), static_cast<uint64_t>(minor))
                                                              : nullptr;
  if (!disk) {
    SimCmd_AppendResult(interp, "%s : bad minor", argv[0]);
    return TCL_ERROR;
  }
  // The two calls report success in opposite ways: COWsync with nonzero, fsync with 0.
  const bool ok = disk->cow ? COWsync(disk->cow) != 0 : fsync(disk->fd) == 0;
  if (!ok) {
    SimCmd_AppendResult(interp, "%s : sync failed", argv[0]);
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "ok");
  return TCL_OK;
}

int cleanup_bogusdisk_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  if (DeviceMgr* manager = Devices(sel)) {
    int major = DeviceMgr__GetDeviceMajorNum(manager, BOGUSDISK_CLASS);
    // The kill names the major alone, so it is for the class as a whole, not for one minor. With
    // no machine or no such class there is nothing to close, and the word still answers ok.
    if (major >= 0) DeviceMgr__KillDevice(manager, major);
  }
  SimCmd_AppendResult(interp, "ok");
  return TCL_OK;
}

SimCmdTable* BogusDisk_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("init", init_bogusdisk_Cmd, -1, SIMCMD_REVEALED,
                 "{minor} {imagepath} {r|w|rw|cow|newcow} [{cowpath} {hashsize}]"),
      SIMCMD_CMD("display", display_bogusdisk_Cmd, 0, SIMCMD_REVEALED, nullptr),
      SIMCMD_CMD("stat", display_bogusdiskstat_Cmd, 0, SIMCMD_REVEALED, nullptr),
      SIMCMD_CMD("sync", sync_bogusdisk_Cmd, 1, SIMCMD_REVEALED, "{minor}"),
      SIMCMD_CMD("cleanup", cleanup_bogusdisk_Cmd, 0, SIMCMD_REVEALED, nullptr),
  };
  SimCmdTable* table = Init_SimCmdTable("bogusDisk");
  SimCmd_AddRows(table, rows);
  return table;
}

// ---------------------------------------------------------------------------
// Common BDS Config

int bds_config_path_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  BDSConfig* setup = ConfigTarget(interp, argv[0]);
  // A refused text returns before the answer is appended, so a path that is echoed is one that was
  // stored.
  if (!setup || !StoreText("the image path", argv[1], setup->path, sizeof setup->path)) return TCL_ERROR;
  SimCmd_AppendResult(interp, "%s", argv[1]);
  return TCL_OK;
}

int bds_config_cow_mode_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  BDSConfig* setup = ConfigTarget(interp, argv[0]);
  // The mode is stored as typed; its length is the only thing tested here.
  if (!setup || !StoreText("the mode", argv[1], setup->mode, sizeof setup->mode)) return TCL_ERROR;
  SimCmd_AppendResult(interp, "%s", argv[1]);
  return TCL_OK;
}

int bds_config_cow_path_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  BDSConfig* setup = ConfigTarget(interp, argv[0]);
  if (!setup || !StoreText("the cow path", argv[1], setup->cowpath, sizeof setup->cowpath)) return TCL_ERROR;
  SimCmd_AppendResult(interp, "%s", argv[1]);
  return TCL_OK;
}

int bds_config_hash_size_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  BDSConfig* setup = ConfigTarget(interp, argv[0]);
  if (!setup) return TCL_ERROR;
  int ok = 0;
  uint64_t v = Parse_Int(argv[1], &ok);
  if (!ok) return TCL_ERROR;
  // Reached only after a good parse, so a bad number keeps the earlier hash size.
  setup->hash_size = static_cast<int32_t>(v);
  SimCmd_AppendResult(interp, "%s", argv[1]);
  return TCL_OK;
}

SimCmdTable* BDS_InitConfigCmdTable() {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("path", bds_config_path_Cmd, 1, SIMCMD_REVEALED, "{imagepath}"),
      SIMCMD_CMD("cow_mode", bds_config_cow_mode_Cmd, 1, SIMCMD_REVEALED, "{r|w|rw|cow|newcow}"),
      SIMCMD_CMD("cow_path", bds_config_cow_path_Cmd, 1, SIMCMD_REVEALED, "{cowpath}"),
      SIMCMD_CMD("hash_size", bds_config_hash_size_Cmd, 1, SIMCMD_REVEALED, "{hashsize}"),
  };
  SimCmdTable* table = Init_SimCmdTable("Common BDS Config");
  SimCmd_AddRows(table, rows);
  return table;
}

int BDS_ConfigDispatch(BDSConfig* setup, SimCmdArgs* args, SimCmdSelection* sel, Tcl_Interp* interp, int argc,
                       const char* argv[]) {
  // Built on the first call and shared by later ones; the record travels separately, so one table
  // serves every set-up.
  static SimCmdTable* table = BDS_InitConfigCmdTable();
  // Saved and put back rather than cleared, so a dispatch that runs inside another gives the outer
  // one its own record again.
  BDSConfig* saved = g_config_target;
  g_config_target = setup;
  int status = SimCmdDispatch(table, args, sel, interp, argc, argv);
  g_config_target = saved;
  return status;
}
