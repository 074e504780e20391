// The ROM device.
#include "common/mmdevice/devices/rom.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/mmdevice/devices/devices_hooks.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Serves a read-only memory range from a host mapping that is filled once at set-up. ROM_Init
// sizes and maps the pages, then ROM_Load fills them from a file or from the built-in image and
// clears the invalid flag that the read paths test before they touch the data. Single reads, block
// reads and page resolution work on that mapping, while both write routines refuse with an error.
// A failed set-up still hands back a record with invalid left at 1, which ROM_Quit can free like a
// good one.
constexpr uint64_t kPage = 4096;

#define ROM_DEBUG(...)                                                           \
  do {                                                                           \
    if (DebugFlag_IsOn(DEBUG_ROM)) DEBUG_MESSAGE("ROM", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

using ull = unsigned long long;

// data points into mapping, so both are cleared together. The cleared pointer makes a second call
// do nothing, which ROM_Quit relies on when ROM_Load has already released the mapping after a
// failed load.
void ReleaseMapping(ROM* rom) {
  if (rom->mapping) Devices_Hooks.ea_map.unmap(rom->mapping, rom->mapped_length);
  rom->mapping = nullptr;
  rom->data = nullptr;
}

// The access [offset, offset + length) lies inside the ROM (no wrap-around).
bool Inside(const ROM* rom, uint64_t offset, uint64_t length) {
  // The first test keeps size - offset from wrapping, and no sum is formed that could overflow.
  // With size 0x1000, offset 0xFFC and length 8 only 4 bytes remain, so the access is refused.
  return offset <= rom->size && length <= rom->size - offset;
}

}  // namespace

MMAPIentry_s ROM_MMAPI = {7, ROM_Init, ROM_Quit, ROM_Read, ROM_Write, ROM_Block_Read, ROM_Block_Write, ROM_Resolve};

void ROM_DefineConfig(ConfigObject* config, const char* prefix) {
  ConfigObject__Define(config, prefix, "start", "0xF0000000", "starting memory address of the ROM memory area");
  ConfigObject__Define(config, prefix, "size", "0", "size of the ROM memory area");
}

uint32_t ROM_DetectSize(uint32_t alignment, const char* file) {
  if (alignment == 0) return 0;  // no block size: no ROM
  // Without a file the 16 bytes of the default image are rounded up: alignment 4096 gives 4111 /
  // 4096 * 4096 = 4096, alignment 8 gives 23 / 8 * 8 = 16.
  if (file == nullptr) return (alignment + 15) / alignment * alignment;
  struct stat info;
  int fd = open(file, O_RDONLY);
  if (fd < 0 || fstat(fd, &info) < 0) {
    if (fd >= 0) close(fd);
    WARNING(1, "ROM_DetectSize: fstat on %s failed", file);
    return 0;
  }
  close(fd);
  uint64_t size = static_cast<uint64_t>(info.st_size);
  // A 5000-byte file with alignment 4096 gives 9095 / 4096 * 4096 = 8192; an empty file gives 0.
  return static_cast<uint32_t>((size + alignment - 1) / alignment * alignment);
}

void* ROM_Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end) {
  auto* rom = static_cast<ROM*>(Tracked_Calloc(sizeof(ROM), sizeof(ROM), "ROM", __FILE__, __LINE__));
  if (rom == nullptr) return nullptr;
  ROM_DEBUG("ROM_Init called start-addr=0x%016llX, end-addr=0x%016llX", static_cast<ull>(start),
            static_cast<ull>(end));
  rom->start = start;
  rom->end = end;
  // Set before the first early return, so that a half-built record refuses reads.
  rom->invalid = 1;
  if (end < start) {
    FATAL_ERROR(__FILE__, __LINE__, "Unable to allocate ROM Memory of size 0x%016llX",
                static_cast<ull>(end - start + 1));
    return rom;
  }
  rom->size = end - start + 1;
  // Counts whole pages from the one holding start to the one holding end. Start 0xF0000100 and end
  // 0xF00011FF give 0xF0002000 - 0xF0000000 = 0x2000.
  rom->mapped_length = ((end + kPage) & ~(kPage - 1)) - (start & ~(kPage - 1));
  rom->mapping = static_cast<char*>(Devices_Hooks.ea_map.map("ROM", rom->mapped_length, PROT_READ | PROT_WRITE, 0, nullptr));
  if (rom->mapping == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "Unable to allocate ROM Memory of size 0x%016llX",
                static_cast<ull>(rom->mapped_length));
    rom->size = 0;
    return rom;
  }
  // Keeps the guest's offset within the page, so guest page boundaries fall on host page
  // boundaries and ROM_Resolve can hand out whole pages.
  rom->data = rom->mapping + (start & (kPage - 1));
  ROM_Load(rom, global ? global->rom_file : nullptr);
  return rom;
}

int ROM_Load(ROM* rom, const char* file) {
  uint64_t loaded = 0;
  bool failed = false;
  if (file != nullptr && file[0] != '\0') {
    ROM_DEBUG("ROM: Reading ROM file %s", file);
    int fd = open(file, O_RDONLY);
    if (fd < 0) {
      WARNING(1, "ROM: Could not open ROM file '%s'", file);
      failed = true;
    } else {
      // At most size bytes are taken, so a longer file is cut off; the rest after a shorter one is
      // zeroed below.
      ssize_t rc = read(fd, rom->data, rom->size);
      close(fd);
      if (rc < 1) {
        WARNING(1, "Failed read of ROM file %s with rc=%d", file, static_cast<int>(rc));
        failed = true;
      } else {
        loaded = static_cast<uint64_t>(rc);
      }
    }
  } else {
    // The words are laid out in a local buffer first, so that a ROM smaller than 16 bytes receives
    // just the part that fits.
    char image[sizeof ROM_DefaultImage];
    for (unsigned i = 0; i < 4; ++i) guest::st32(image + 4 * i, ROM_DefaultImage[i]);
    loaded = rom->size < sizeof image ? rom->size : sizeof image;
    std::memcpy(rom->data, image, loaded);
  }
  if (failed) {
    // The record itself stays, because the caller still holds it; only the mapping goes.
    ReleaseMapping(rom);
    rom->start = rom->end = rom->size = 0;
    return 0;
  }
  std::memset(rom->data + loaded, 0, rom->size - loaded);
  // Cleared last, when each byte of the range has a defined value.
  rom->invalid = 0;
  return 1;
}

void ROM_Quit(void* private_data) {
  auto* rom = static_cast<ROM*>(private_data);
  if (rom == nullptr) return;
  ReleaseMapping(rom);
  Tracked_Free(rom, __FILE__, __LINE__);
}

int ROM_Read(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int length, int timed) {
  auto* rom = static_cast<ROM*>(private_data);
  if (timed) ROM_TimedDelay(access, ROM_READ_DELAY_CYCLES);
  if (rom->invalid) {
    FATAL_ERROR(__FILE__, __LINE__, "ROM_Read: no valid ROM file");
    *value = 0;
    return 0;
  }
  // The sign test must come first: cast to unsigned, a length of -1 would become the largest
  // 64-bit number.
  if (length < 0 || !Inside(rom, offset, static_cast<uint64_t>(length))) {
    FATAL_ERROR(__FILE__, __LINE__,
                "ROM_Read: reference exceeds size of memory 0x%016llX + length %d = 0x%016llX > 0x%016llX",
                static_cast<ull>(offset), length, static_cast<ull>(offset + length), static_cast<ull>(rom->size));
    *value = 0;
    return 0;
  }
  const char* at = rom->data + offset;
  switch (length) {
    case 1:
    case 2:
    case 4:
    case 8: *value = guest::ld(at, static_cast<unsigned>(length)); break;
    // A length such as 3 that lies inside the ROM reads as 0 and still counts as a success.
    default: *value = 0; break;
  }
  ROM_DEBUG("ROM_Read offset=0x%016llX, length=%d, result=0x%016llX", static_cast<ull>(offset), length,
            static_cast<ull>(*value));
  return 1;
}

int ROM_Block_Read(void*, void* private_data, uint64_t offset, uint64_t length, void* buffer) {
  auto* rom = static_cast<ROM*>(private_data);
  if (rom->invalid) {
    FATAL_ERROR(__FILE__, __LINE__, "ROM_Block_Read: no valid ROM file");
    return 0;
  }
  if (!Inside(rom, offset, length)) {
    FATAL_ERROR(__FILE__, __LINE__,
                "ROM_Block_Read: reference exceeds size of memory 0x%016llX + length %d = 0x%016llX > 0x%016llX",
                static_cast<ull>(offset), static_cast<int>(length), static_cast<ull>(offset + length),
                static_cast<ull>(rom->size));
    return 0;
  }
  std::memcpy(buffer, rom->data + offset, length);
  ROM_DEBUG("ROM_Read offset=0x%016llX, length=%d", static_cast<ull>(offset), static_cast<int>(length));
  return 1;
}

char* ROM_Resolve(void* private_data, uint64_t offset) {
  auto* rom = static_cast<ROM*>(private_data);
  if (rom->invalid) {
    FATAL_ERROR(__FILE__, __LINE__, "ROM_Read: no valid ROM file");
    return nullptr;
  }
  // The map resolves whole pages, so the offset may lead back to the page of
  // start; anything outside the mapping has no host byte.
  uint64_t in_mapping = (rom->start & (kPage - 1)) + offset;
  // The sum may wrap on purpose. With start 0xF0000100 an offset of -0x100 gives 0x100 - 0x100 =
  // 0, the first mapped byte.
  if (in_mapping >= rom->mapped_length) return nullptr;
  return rom->mapping + in_mapping;
}

// The delay is charged before the refusal, so a timed write costs cycles although nothing is
// stored.
int ROM_Write(MemMapAccess* access, void*, uint64_t offset, uint64_t value, int, int timed) {
  if (timed) ROM_TimedDelay(access, ROM_WRITE_DELAY_CYCLES);
  WARNING(2, "5: Write of 0x%016llX to offset 0x%016llX (read-only-memory)", static_cast<ull>(value),
          static_cast<ull>(offset));
  FATAL_ERROR(__FILE__, __LINE__, "1: ROM_Write: unsupported operation");
  return 0;
}

int ROM_Block_Write(void*, void*, uint64_t offset, uint64_t, const void*) {
  WARNING(1, "Write to ROM offset 0x%016llX (read-only-memory)", static_cast<ull>(offset));
  FATAL_ERROR(__FILE__, __LINE__, "2: ROM_Write: unsupported operation");
  return 0;
}
