// The simulated disk: a block device that is a host file (the image), read
// and written in whole 512-byte sectors by the guest's call-through (codes
// 116 to 118, callthrough_services.h) or by the board's IDE drive model,
// either directly ("r", "w", "rw") or behind a copy-on-write layer ("cow",
// "newcow", "restcow"; cow_disk.h). Disks live in the machine's device
// manager under the class "bogus_disk", one per minor number; the machine's
// `bogus disk` words set them up, list and sync them.
#pragma once

#include <cstdint>

#include <tcl.h>

#include "common/processor/config/mcm_record.h"  // BDSConfig

struct COWdisk;
struct ConfigObject;
struct DeviceMgr;
struct SimCmdSelection;
struct SimCmdTable;
struct SimCmdArgs;

// The device class of the disks in the device manager.
inline constexpr const char* BOGUSDISK_CLASS = "bogus_disk";

// Tracking tag "BogusDisk".
struct BogusDisk {
  char path[BDS_PATH_SIZE];       // the image
  char cow_flags[BDS_MODE_SIZE];  // the set-up's mode, or "cow"
  uint32_t setup;                 // 1 once the image is open
  uint32_t changed;               // cleared at open; read and cleared by information operation 4
  int32_t fd;                     // the image
  COWdisk* cow;                   // or none
  int64_t blksz;                  // always 4096
  int64_t devsz;                  // image bytes / 1024 at open
  uint8_t* buffer;                // transfer buffer of the guest calls (tag "char"), never shrunk
  uint64_t buffer_size;
  uint64_t reads;   // bytes the guest read through code 116
  uint64_t writes;  // bytes asked of every write through BogusDisk_Write
};

// Opens the disk a set-up describes; `name` labels the messages ("minor %d",
// "IDE"). With mode "cow", "newcow" or "restcow" and no cow path, a path
// "<image name>.cow.XXXXXX" is made in the current directory (written back
// into the set-up) and its files go at clean-up. A cow path puts any mode
// behind the copy-on-write layer. The disk, or none after a warning.
BogusDisk* BogusDisk_Open(const char* name, BDSConfig* setup);
// The bytes moved (whole sectors through the copy-on-write layer), or -1.
int64_t BogusDisk_Read(BogusDisk* disk, uint8_t* buffer, uint64_t offset, int64_t length);
int64_t BogusDisk_Write(BogusDisk* disk, const uint8_t* buffer, uint64_t offset, int64_t length);
// Closes and frees the disk (the device manager's kill function).
void BogusDisk_Quit(void* disk);
// Fills a set-up from the keys "<prefix>/path", "/mode", "/cowpath" and
// "/hash_size"; a missing text stays empty, a missing hash size is 1024. A
// text longer than its field is refused with a warning and stays empty.
void BogusDisk_ReadConfig(ConfigObject* config, const char* prefix, BDSConfig* setup);
// Opens the disk as "minor %d" and registers it under that minor (a disk
// already there is closed first). 1, or 0 on failure.
int init_bogusdisk(DeviceMgr* manager, int minor, BDSConfig* setup);
// The live disk of a minor, or none (also for a minor out of range).
BogusDisk* BogusDisk_Find(DeviceMgr* manager, uint64_t minor);
// The transfer buffer made at least `size` bytes: 1, or 0 when it cannot be
// allocated.
int BogusDisk__AssertBufferSize(BogusDisk* disk, uint64_t size);

// The "bogusDisk" table: init, display, stat, sync, cleanup.
SimCmdTable* BogusDisk_CmdTable(const char* word);
int init_bogusdisk_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_bogusdisk_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int display_bogusdiskstat_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int sync_bogusdisk_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int cleanup_bogusdisk_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// The "Common BDS Config" table (path, cow_mode, cow_path, hash_size): the
// words a drive's configuration command hands on, each changing the set-up
// the words are dispatched with (BDS_ConfigDispatch) and answering with its
// argument.
SimCmdTable* BDS_InitConfigCmdTable();
// Dispatches argv (argv[0] the command path so far) into that table with
// `setup` as the record to change; the dispatcher's status.
int BDS_ConfigDispatch(BDSConfig* setup, SimCmdArgs* args, SimCmdSelection* sel, Tcl_Interp* interp, int argc,
                       const char* argv[]);
int bds_config_path_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int bds_config_cow_mode_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int bds_config_cow_path_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int bds_config_hash_size_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// Fills the MCM creation's disk reader.
void BogusDisk_FillHooks();
