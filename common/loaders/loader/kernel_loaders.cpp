// The boot-block and Plan 9 kernel loaders. Every count read from a header
// is taken as an unsigned 64-bit number, and the destination range is
// checked against the memory map before a byte is written.
#include "common/loaders/loader/kernel_loaders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/caches/cache_access.h"
#include "common/loaders/loader/elf_loader.h"
#include "common/loaders/loader/loader_file.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

constexpr size_t kHeaderSize = 32;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kBootBlockStack = 8096;
constexpr uint64_t kPlan9Stack = 12192;

// Reads until `length` bytes arrived or the file ends; the count, or -1.
ssize_t ReadFull(int fd, void* buffer, size_t length) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + got, length - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return got ? static_cast<ssize_t>(got) : -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool OpenKernel(FileDescriptor* file, const char* file_name) {
  file->fd = open(file_name, O_RDONLY);
  if (file->fd >= 0) return true;
  std::fprintf(stderr, "Could not open kernel file: %s\n", std::strerror(errno));
  WARNING(2, "Could not open kernel file. '%s'", file_name);
  return false;
}

// The report of a failed read with the system's error text.
void ReportReadFailure(const char* what) {
  std::fprintf(stderr, "%s: %s\n", what, errno ? std::strerror(errno) : "Success");
  WARNING(2, "%s", what);
}

bool RangeMapped(ThreadState* thread, uint64_t address, uint64_t length) {
  return Loader_RangeMapped(thread->memory_client, address, length);
}

void RefuseRange(const char* file_name, uint64_t address, uint64_t length) {
  WARNING(2, "Kernel image 0x%016llX to 0x%016llX is not in memory. '%s'", static_cast<ull>(address),
          static_cast<ull>(address + length - 1), file_name);
}

void WritePages(ThreadState* thread, uint64_t dest, const char* bytes, uint64_t length) {
  Cache_dcbf_range(thread->machine, dest, length);
  PA_copy_buffer_directly_to(thread->memory_client, dest, bytes, static_cast<int64_t>(length), 0);
}

void SetGPR(ThreadState* thread, int n, uint64_t value) {
  thread->GPR[n].value = value;
  thread->GPR[n].valid = 1;
}

// Run state, program counter and the start line of a loaded kernel.
void Start(ThreadState* thread, uint64_t start, const char* reason) {
  Loader_ProcessorToRunState(thread->processor, reason);
  Loader_FirstThreadToRunState(thread->processor, reason);
  Loader_SetStartPC(thread, start);
  MESSAGE("LOAD : startup: PC = 0x%016llX, gpr[1] = 0x%016llX\n", static_cast<ull>(thread->next_pc),
          static_cast<ull>(thread->GPR[1].value));
}

ThreadState* FirstThreadAfterReset(MCM* mcm) {
  GenericMachine* machine = mcm ? mcm->machine : nullptr;
  if (!machine) return nullptr;
  Reset_All_Processors(machine);
  ThreadState* thread = Loader_FirstThread(machine);
  return thread && thread->processor ? thread : nullptr;
}

}  // namespace

int LinuxBootBlock_Load(ThreadState* thread, const char* file_name, uint64_t* start) {
  if (!thread || !file_name) return 0;
  MESSAGE("LOAD : Reading LINUX image file. '%s'\n", file_name);
  FileDescriptor file;
  if (!OpenKernel(&file, file_name)) return 0;
  unsigned char header[kHeaderSize];
  if (ReadFull(file.fd, header, kHeaderSize) != static_cast<ssize_t>(kHeaderSize)) {
    WARNING(2, "Could not read the boot block from kernel file. '%s'", file_name);
    return 0;
  }
  const uint32_t magic = guest::ld32(header + 0);
  const uint32_t dest_word = guest::ld32(header + 4);
  const uint32_t blocks = guest::ld32(header + 8);
  const uint32_t debug_flag = guest::ld32(header + 12);
  const uint32_t entry = guest::ld32(header + 16);
  MESSAGE("LOAD : bb.magic = 0x%08X\n", magic);
  MESSAGE("LOAD : bb.dest = 0x%08X\n", dest_word);
  MESSAGE("LOAD : bb.num_512blocks = 0x%08X\n", blocks);
  MESSAGE("LOAD : bb.debug_flag = 0x%08X\n", debug_flag);
  MESSAGE("LOAD : bb.entry_point = 0x%08X\n", entry);

  // The copy goes in whole reads of 4096 bytes while fewer than the limit
  // were written, so it covers the limit rounded up to a page, or the
  // file's bytes when it holds fewer.
  const uint64_t limit = static_cast<uint64_t>(blocks) * 512;
  const off_t here = lseek(file.fd, 0, SEEK_CUR);
  const off_t end = lseek(file.fd, 0, SEEK_END);
  if (here < 0 || end < 0 || lseek(file.fd, here, SEEK_SET) != here) {
    ReportReadFailure("Could not read the kernel image");
    return 0;
  }
  const uint64_t held = static_cast<uint64_t>(end - here);
  const uint64_t covered = (limit + kPage - 1) / kPage * kPage;
  const uint64_t to_write = covered < held ? covered : held;
  if (!RangeMapped(thread, dest_word, to_write)) {
    RefuseRange(file_name, dest_word, to_write);
    return 0;
  }

  char* buffer = static_cast<char*>(Tracked_Malloc(kPage, 1, "char", __FILE__, __LINE__));
  if (!buffer) return 0;
  uint64_t dest = dest_word;
  uint64_t total = 0;
  ssize_t n = ReadFull(file.fd, buffer, kPage);
  while (n > 0 && total < limit) {
    WritePages(thread, dest, buffer, static_cast<uint64_t>(n));
    dest += static_cast<uint64_t>(n);
    total += static_cast<uint64_t>(n);
    n = ReadFull(file.fd, buffer, kPage);
  }
  Tracked_Free(buffer, __FILE__, __LINE__);
  SetGPR(thread, 1, kBootBlockStack + static_cast<uint64_t>(n > 0 ? n : 0));
  if (start) *start = entry;
  return 1;
}

int linux_load(MCM* mcm, const char* file_name) {
  ThreadState* thread = FirstThreadAfterReset(mcm);
  if (!thread) return 0;
  uint64_t start = 0;
  if (!LinuxBootBlock_Load(thread, file_name, &start)) return 0;
  Start(thread, start, "Linux Loader");
  return 1;
}

int plan9_load(MCM* mcm, const char* file_name) {
  ThreadState* thread = FirstThreadAfterReset(mcm);
  if (!thread || !file_name) return 0;
  MESSAGE("LOAD : Reading PLAN9 image file. '%s'\n", file_name);
  FileDescriptor file;
  if (!OpenKernel(&file, file_name)) return 0;
  unsigned char header[kHeaderSize];
  if (ReadFull(file.fd, header, kHeaderSize) != static_cast<ssize_t>(kHeaderSize)) {
    WARNING(2, "Could not read the boot_block from kernel file. '%s'", file_name);
    return 0;
  }
  const uint32_t magic = guest::ld32(header + 0);
  const uint32_t text = guest::ld32(header + 4);
  const uint32_t data = guest::ld32(header + 8);
  const uint32_t bss = guest::ld32(header + 12);
  const uint32_t entry = guest::ld32(header + 20);
  const uint32_t full = guest::ld32(header + 28);
  MESSAGE("LOAD : bb.magic = 0x%08X\n", magic);
  MESSAGE("LOAD : bb.textsize = 0x%08X\n", text);
  MESSAGE("LOAD : bb.datasize = 0x%08X\n", data);
  MESSAGE("LOAD : bb.bsssize = 0x%08X\n", bss);
  MESSAGE("LOAD : bb.entry_point = 0x%08X\n", entry);
  MESSAGE("LOAD : bb.fullsize = 0x%08X\n", full);

  const uint64_t size = (static_cast<uint64_t>(text) + data + bss + kPage - 1) / kPage * kPage;
  const uint64_t dest = entry & 0x0FFFFFFFu;
  if (!RangeMapped(thread, dest, size)) {
    RefuseRange(file_name, dest, size);
    return 0;
  }
  char* buffer = static_cast<char*>(Tracked_Calloc(size ? size : 1, 1, "char", __FILE__, __LINE__));
  if (!buffer) {
    std::fprintf(stderr, "malloc kernel buffer: %s\n", std::strerror(errno));
    WARNING(2, "malloc kernel read buffer");
    return 0;
  }
  errno = 0;
  if (ReadFull(file.fd, buffer, text) != static_cast<ssize_t>(text)) {
    std::fprintf(stderr, "kernel read text segment: %s\n", std::strerror(errno));
    WARNING(2, "kernel read text segment");
    Tracked_Free(buffer, __FILE__, __LINE__);
    return 0;
  }
  MESSAGE("READ TEXT: 0x%08X bytes\n", text);
  errno = 0;
  if (ReadFull(file.fd, buffer + text, data) != static_cast<ssize_t>(data)) {
    std::fprintf(stderr, "kernel read data segment: %s\n", std::strerror(errno));
    WARNING(2, "kernel read data segment");
    Tracked_Free(buffer, __FILE__, __LINE__);
    return 0;
  }
  MESSAGE("READ DATA: 0x%08X bytes\n", data);
  for (uint64_t done = 0; done < size; done += kPage) WritePages(thread, dest + done, buffer + done, kPage);
  Tracked_Free(buffer, __FILE__, __LINE__);
  SetGPR(thread, 1, kPlan9Stack);
  Start(thread, entry & 0x0FFFFFFCu, "Plan 9 Loader");
  return 1;
}
