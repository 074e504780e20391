// The simulated disk: opening, transfers, the guest calls 116 to 118, the
// configuration reader of the IDE positions (see bogus_disk.h).
#include "common/ppc-shared/bogus_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/ppc-shared/callthrough_services.h"
#include "common/ppc-shared/cow_disk.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

constexpr uint64_t kAll = ~uint64_t{0};
constexpr int kDefaultHashSize = 1024;
constexpr int64_t kBlockSize = 4096;
// Guest copies go in pieces the block access takes (32-bit lengths).
constexpr uint64_t kGuestPiece = uint64_t{1} << 30;

bool Traced() { return DebugFlag_IsOn(DEBUG_BOGUSDISK) != 0; }

#define DISK_TRACE(thread, ...)                                          \
  do {                                                                   \
    if (Traced()) DEBUG_MESSAGE("BOGUSDISK", nullptr, thread, __VA_ARGS__); \
  } while (0)

bool IsCowMode(const char* mode) {
  return std::strcmp(mode, "cow") == 0 || std::strcmp(mode, "newcow") == 0 || std::strcmp(mode, "restcow") == 0;
}

// The image's open flags by mode, or -1 for a mode that is none of the six.
int OpenFlags(const char* mode) {
  if (IsCowMode(mode) || std::strcmp(mode, "r") == 0) return O_RDONLY;
  if (std::strcmp(mode, "rw") == 0) return O_RDWR;
  if (std::strcmp(mode, "w") == 0) return O_WRONLY;
  return -1;
}

// The text after the last "/", or the whole path.
const char* LastComponent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Makes up "<image name>.cow.XXXXXX" in the current directory into the
// set-up's cow path; false when it cannot be made.
bool MakeUpCowPath(const char* name, BDSConfig* setup) {
  char made[BDS_PATH_SIZE];
  int n = std::snprintf(made, sizeof made, "%s.cow.XXXXXX", LastComponent(setup->path));
  if (n < 0 || n >= static_cast<int>(sizeof made)) {
    WARNING(2, "Bogus Disk: %s: path too long (%s)", name, setup->path);
    return false;
  }
  int fd = mkstemp(made);
  if (fd < 0) {
    WARNING(2, "Bogus Disk: %s: could not make a cow file %s (%s)", name, made, std::strerror(errno));
    return false;
  }
  close(fd);
  std::memcpy(setup->cowpath, made, static_cast<size_t>(n) + 1);
  return true;
}

DeviceMgr* Devices(IOPDesc* record) {
  GenericMachine* machine = record && record->thread ? record->thread->machine : nullptr;
  return machine ? machine->devices : nullptr;
}

// Guest memory in bytes.
uint64_t GuestMemory(IOPDesc* record) {
  const GenericMachine* machine = record->thread ? record->thread->machine : nullptr;
  if (!machine) return 0;
  uint64_t memory = machine->total_memory;
  if (memory == 0) memory = machine->memory_size * static_cast<uint64_t>(machine->memory_regions);
  return memory;
}

// Between the transfer buffer and guest memory, with the accesses that raise
// the storage interrupt.
bool ToGuest(IOPDesc* record, uint64_t ea, const uint8_t* bytes, uint64_t length) {
  for (uint64_t done = 0; done < length;) {
    uint64_t piece = length - done < kGuestPiece ? length - done : kGuestPiece;
    if (!EA_Write_Memory_Block(record, ea + done, bytes + done, static_cast<uint32_t>(piece), 1)) return false;
    done += piece;
  }
  return true;
}

bool FromGuest(IOPDesc* record, uint64_t ea, uint8_t* bytes, uint64_t length) {
  for (uint64_t done = 0; done < length;) {
    uint64_t piece = length - done < kGuestPiece ? length - done : kGuestPiece;
    if (!EA_Read_Memory_Block(record, ea + done, bytes + done, static_cast<uint32_t>(piece), 1)) return false;
    done += piece;
  }
  return true;
}

// The arguments of 116 and 117.
struct Transfer {
  uint64_t ea;
  uint64_t sector;
  uint64_t minor;
  uint64_t sectors;
  uint64_t bytes;
};

Transfer TransferOf(IOPDesc* record) {
  Transfer t;
  t.ea = GET_GPR(record, 4);
  t.sector = GET_GPR(record, 5);
  uint64_t r6 = GET_GPR(record, 6);
  t.minor = r6 & 0xFFFF;
  t.sectors = r6 >> 16;
  // At most 2^48 sectors: the bytes fit 64 bits.
  t.bytes = t.sectors * COW_SECTOR_SIZE;
  return t;
}

// Whether the transfer's bytes fit guest memory and its byte offset fits a
// file offset.
bool TransferFits(IOPDesc* record, const Transfer& t) {
  return t.bytes <= GuestMemory(record) && t.sector <= static_cast<uint64_t>(INT64_MAX) / COW_SECTOR_SIZE;
}

// Reads or writes (as `verb` says) `length` bytes at `offset` of the disk
// file itself through `move`; -1, with the warning given, when it falls short.
template <typename Move>
int64_t FileTransfer(BogusDisk* disk, uint64_t offset, int64_t length, const char* verb, Move move) {
  if (length < 0) {
    WARNING(2, "Bogus Disk: %s only returned %ld bytes", verb, -1L);
    return -1;
  }
  off_t at = lseek(disk->fd, static_cast<off_t>(offset), SEEK_SET);
  if (at < 0 || static_cast<uint64_t>(at) != offset) {
    WARNING(2, "Bogus Disk: seek resulted in 0x%016llX offset instead of 0x%016llX", static_cast<ull>(at),
            static_cast<ull>(offset));
    return -1;
  }
  ssize_t done = move(static_cast<size_t>(length));
  if (done != length) {
    WARNING(2, "Bogus Disk: %s only returned %ld bytes", verb, static_cast<long>(done));
    return -1;
  }
  return done;
}

}  // namespace

// ---------------------------------------------------------------------------
// The disk operations.

BogusDisk* BogusDisk_Open(const char* name, BDSConfig* setup) {
  if (!name) name = "";
  const int hash_size = setup->hash_size ? setup->hash_size : kDefaultHashSize;
  const char* mode = setup->mode[0] ? setup->mode : "cow";

  bool made_up = false;
  if (!setup->cowpath[0] && IsCowMode(mode)) {
    if (!MakeUpCowPath(name, setup)) return nullptr;
    made_up = true;
  }
  // A failed open takes back the file it made up.
  auto fail = [&](BogusDisk* disk) -> BogusDisk* {
    if (disk) Tracked_Free(disk, __FILE__, __LINE__);
    if (made_up) {
      unlink(setup->cowpath);
      setup->cowpath[0] = '\0';
    }
    return nullptr;
  };

  const int flags = OpenFlags(mode);
  if (flags < 0) {
    WARNING(2, "BogusDisk: %s: invalid mode parameter %s", name, mode);
    return fail(nullptr);
  }
  auto* disk = static_cast<BogusDisk*>(Tracked_Calloc(sizeof(BogusDisk), sizeof(BogusDisk), "BogusDisk", __FILE__, __LINE__));
  if (!disk) return fail(nullptr);
  disk->fd = -1;
  std::snprintf(disk->cow_flags, sizeof disk->cow_flags, "%s", mode);
  if (std::strlen(setup->path) >= sizeof disk->path) {
    WARNING(2, "Bogus Disk: %s: path too long (%s)", name, setup->path);
    return fail(disk);
  }
  std::memcpy(disk->path, setup->path, std::strlen(setup->path) + 1);
  disk->fd = open(disk->path, flags | O_LARGEFILE);
  if (disk->fd < 0) {
    WARNING(2, "Bogus Disk: %s: could not open %s (%s)", name, disk->path, mode);
    return fail(disk);
  }
  struct stat st;
  if (fstat(disk->fd, &st) == 0) disk->devsz = static_cast<int64_t>(st.st_size) / 1024;
  disk->setup = 1;
  disk->blksz = kBlockSize;

  if (setup->cowpath[0]) {
    disk->cow = COWinit(disk->fd, setup->cowpath, hash_size, mode, made_up ? 1 : 0);
    if (!disk->cow) {
      WARNING(2, "BogusDisk : problem with initializing cow");
      close(disk->fd);
      return fail(disk);
    }
  }
  disk->buffer = nullptr;
  disk->buffer_size = 0;
  disk->reads = 0;
  disk->writes = 0;
  disk->changed = 0;
  DISK_TRACE(nullptr, "BogusDiskInit: new disk for name=%s, path=%s, mode=%s, cow_flags=%s, cowpath=%s", name,
             disk->path, setup->mode, disk->cow_flags, setup->cowpath);
  return disk;
}

int64_t BogusDisk_Read(BogusDisk* disk, uint8_t* buffer, uint64_t offset, int64_t length) {
  if (!disk->setup) {
    WARNING(2, "Bogus Disk: Read prior to setup of disk");
    return -1;
  }
  if (disk->cow) {
    int64_t got = COWread(disk->cow, buffer, offset, length);
    if (got < 0) {
      WARNING(2, "BogusDisk: read copy-on-write problem");
      return -1;
    }
    return got;
  }
  return FileTransfer(disk, offset, length, "read", [&](size_t n) { return read(disk->fd, buffer, n); });
}

int64_t BogusDisk_Write(BogusDisk* disk, const uint8_t* buffer, uint64_t offset, int64_t length) {
  if (!disk->setup) {
    WARNING(2, "Bogus Disk: Write prior to setup of disk");
    return -1;
  }
  if (length > 0) disk->writes += static_cast<uint64_t>(length);
  if (disk->cow) {
    int64_t put = COWwrite(disk->cow, buffer, offset, length);
    if (put < 0) {
      WARNING(2, "Bogus Disk: COW write problem");
      return -1;
    }
    return put;
  }
  return FileTransfer(disk, offset, length, "write", [&](size_t n) { return write(disk->fd, buffer, n); });
}

void BogusDisk_Quit(void* object) {
  auto* disk = static_cast<BogusDisk*>(object);
  if (!disk) return;
  DISK_TRACE(nullptr, "BogusDisk_Quit:  path=%s, cow_flags=%s", disk->path, disk->cow_flags);
  if (disk->cow) {
    COWcleanup(disk->cow);
    Tracked_Free(disk->cow, __FILE__, __LINE__);
    disk->cow = nullptr;
  } else if (disk->fd >= 0) {
    fsync(disk->fd);
    close(disk->fd);
  }
  disk->fd = -1;
  Tracked_Free(disk->buffer, __FILE__, __LINE__);
  Tracked_Free(disk, __FILE__, __LINE__);
}

int BogusDisk__AssertBufferSize(BogusDisk* disk, uint64_t size) {
  if (size <= disk->buffer_size && disk->buffer) return 1;
  Tracked_Free(disk->buffer, __FILE__, __LINE__);
  disk->buffer_size = 0;
  // One byte at least, so that a transfer of nothing has a buffer too.
  const uint64_t want = size ? size : 1;
  disk->buffer = static_cast<uint8_t*>(Tracked_Malloc(want, 1, "char", __FILE__, __LINE__));
  if (!disk->buffer) return 0;
  disk->buffer_size = want;
  return 1;
}

BogusDisk* BogusDisk_Find(DeviceMgr* manager, uint64_t minor) {
  if (!manager || minor >= static_cast<uint64_t>(DEVICEMGR_MAX_MINOR)) return nullptr;
  int major = DeviceMgr__GetDeviceMajorNum(manager, BOGUSDISK_CLASS);
  if (major < 0) return nullptr;
  return static_cast<BogusDisk*>(DeviceMgr__GetDevice(manager, major, static_cast<int>(minor)));
}

int init_bogusdisk(DeviceMgr* manager, int minor, BDSConfig* setup) {
  DISK_TRACE(nullptr, "init_bogusdisk: minor %d", minor);
  if (!manager || minor < 0 || minor >= DEVICEMGR_MAX_MINOR) {
    FATAL_ERROR(__FILE__, __LINE__, "init_bogusdisk: AddDevice failed for minor=%d", minor);
    return 0;
  }
  int major = DeviceMgr__GetDeviceMajorNum(manager, BOGUSDISK_CLASS);
  if (major < 0) return 0;
  // The disk that held the minor closes first, so that a new disk on the
  // same files finds them synced.
  if (void* old = DeviceMgr__GetDevice(manager, major, minor)) {
    DeviceMgr__RemoveDevice(manager, major, minor);
    BogusDisk_Quit(old);
  }
  char name[32];
  std::snprintf(name, sizeof name, "minor %d", minor);
  BogusDisk* disk = BogusDisk_Open(name, setup);
  if (!disk) return 0;
  if (DeviceMgr__AddDevice(manager, disk, major, minor, BogusDisk_Quit) < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "init_bogusdisk: AddDevice failed for minor=%d", minor);
    BogusDisk_Quit(disk);
    return 0;
  }
  return 1;
}

void BogusDisk_ReadConfig(ConfigObject* config, const char* prefix, BDSConfig* setup) {
  struct Text {
    const char* key;
    char* field;
    size_t size;
  };
  const Text texts[] = {
      {"path", setup->path, sizeof setup->path},
      {"mode", setup->mode, sizeof setup->mode},
      {"cowpath", setup->cowpath, sizeof setup->cowpath},
  };
  char key[512];
  for (const Text& t : texts) {
    t.field[0] = '\0';
    std::snprintf(key, sizeof key, "%s/%s", prefix, t.key);
    const char* value = ConfigObject__Query(config, key);
    if (!value) continue;
    if (std::strlen(value) >= t.size) {
      WARNING(2, "BogusDisk: %s is longer than %zu characters; not taken", key, t.size - 1);
      continue;
    }
    std::memcpy(t.field, value, std::strlen(value) + 1);
  }
  setup->hash_size = kDefaultHashSize;
  std::snprintf(key, sizeof key, "%s/hash_size", prefix);
  if (const char* value = ConfigObject__Query(config, key)) {
    uint64_t v = 0;
    if (ConfigValue_ToInt(key, value, &v)) setup->hash_size = static_cast<int32_t>(v);
  }
}

void BogusDisk_FillHooks() { Processor_Hooks.guest.disk_read_config = BogusDisk_ReadConfig; }

// ---------------------------------------------------------------------------
// The guest calls.

int BogusDiskRead(IOPDesc* record) {
  const Transfer t = TransferOf(record);
  DISK_TRACE(record->thread, "Bogus Disk Read Call: 0x%016llX, 0x%016llX, (0x%016llX, %d) 0x%016llX size of long %lld",
             static_cast<ull>(t.ea), static_cast<ull>(t.sector), static_cast<ull>(t.sectors),
             static_cast<int>(t.minor), static_cast<ull>(t.bytes), static_cast<long long>(sizeof(long)));
  BogusDisk* disk = BogusDisk_Find(Devices(record), t.minor);
  if (!disk) {
    WARNING(2, "BogusDisk: Read: Trying using bogus disk #%d without TCL init", static_cast<int>(t.minor));
    SET_GPR(record, 3, kAll);
    return 1;
  }
  if (!TransferFits(record, t)) {
    WARNING(2, "BogusDisk: Read: %llu sectors at sector %llu do not fit guest memory", static_cast<ull>(t.sectors),
            static_cast<ull>(t.sector));
    SET_GPR(record, 3, kAll);
    return 1;
  }
  if (!BogusDisk__AssertBufferSize(disk, t.bytes)) {
    FATAL_ERROR(__FILE__, __LINE__, "BogusDiskRead With Buffer Size %ld", static_cast<long>(t.bytes));
    SET_GPR(record, 3, kAll);
    return 1;
  }
  int64_t got = BogusDisk_Read(disk, disk->buffer, t.sector * COW_SECTOR_SIZE, static_cast<int64_t>(t.bytes));
  if (got >= 0) disk->reads += static_cast<uint64_t>(got);
  if (got != static_cast<int64_t>(t.bytes)) {
    WARNING(2, "BogusDisk: Read: failed!");
    SET_GPR(record, 3, kAll);
    return 1;
  }
  if (!ToGuest(record, t.ea, disk->buffer, t.bytes)) {
    DISK_TRACE(record->thread, "BogusDisk Read bad address: 0x%016llX", static_cast<ull>(t.ea));
    return 0;
  }
  SET_GPR(record, 3, 0);
  return 1;
}

int BogusDiskWrite(IOPDesc* record) {
  const Transfer t = TransferOf(record);
  DISK_TRACE(record->thread, "Bogus Disk Write Call: 0x%016llX 0x%016llX, (0x%016llX,%d)", static_cast<ull>(t.ea),
             static_cast<ull>(t.sector), static_cast<ull>(t.sectors), static_cast<int>(t.minor));
  BogusDisk* disk = BogusDisk_Find(Devices(record), t.minor);
  if (!disk) {
    WARNING(2, "BogusDisk: Write: Trying using bogus disk #%d without TCL init", static_cast<int>(t.minor));
    SET_GPR(record, 3, kAll);
    return 1;
  }
  if (!TransferFits(record, t)) {
    WARNING(2, "BogusDisk: Write: %llu sectors at sector %llu do not fit guest memory", static_cast<ull>(t.sectors),
            static_cast<ull>(t.sector));
    SET_GPR(record, 3, kAll);
    return 1;
  }
  if (!BogusDisk__AssertBufferSize(disk, t.bytes)) {
    FATAL_ERROR(__FILE__, __LINE__, "BogusDiskWrite with Buffer Size %ld", static_cast<long>(t.bytes));
    SET_GPR(record, 3, kAll);
    return 1;
  }
  if (!FromGuest(record, t.ea, disk->buffer, t.bytes)) {
    DISK_TRACE(record->thread, "BogusDiskWrite bad address: 0x%016llX", static_cast<ull>(t.ea));
    return 0;
  }
  int64_t put = BogusDisk_Write(disk, disk->buffer, t.sector * COW_SECTOR_SIZE, static_cast<int64_t>(t.bytes));
  SET_GPR(record, 3, put == static_cast<int64_t>(t.bytes) ? 0 : kAll);
  return 1;
}

void BogusDisk_Info(IOPDesc* record) {
  const uint64_t operation = GET_GPR(record, 4);
  const uint64_t minor = GET_GPR(record, 5);
  BogusDisk* disk = BogusDisk_Find(Devices(record), minor);
  if (!disk) {
    WARNING(2, "BogusDisk: Info: Trying using bogus disk #%d without TCL init", static_cast<int>(minor));
    SET_GPR(record, 3, kAll);
    return;
  }
  uint64_t answer = kAll;
  switch (operation) {
    case 0:
      if (disk->cow)
        answer = COWsync(disk->cow) ? 0 : kAll;
      else
        answer = static_cast<uint64_t>(static_cast<int64_t>(fsync(disk->fd)));
      break;
    case 1:
      answer = disk->setup ? 1 : 0;
      break;
    case 2:
      if (!disk->setup) {
        WARNING(2, "Bogus Disk: blksz req on dev %d before init", static_cast<int>(minor));
        break;
      }
      DISK_TRACE(record->thread, "Bogus Disk Info reporting BlockSz: 0x%016llX", static_cast<ull>(disk->blksz));
      answer = static_cast<uint64_t>(disk->blksz);
      break;
    case 3:
      if (!disk->setup) {
        WARNING(2, "Bogus Disk: devsz req on dev %d before init", static_cast<int>(minor));
        break;
      }
      DISK_TRACE(record->thread, "Bogus Disk Info reporting devsz: 0x%016llX", static_cast<ull>(disk->devsz));
      answer = static_cast<uint64_t>(disk->devsz);
      break;
    case 4:
      answer = disk->changed ? 1 : 0;
      disk->changed = 0;
      break;
    default:
      WARNING(2, "Bogus Disk: bad info operation (%d)", static_cast<int>(operation));
      break;
  }
  SET_GPR(record, 3, answer);
}
