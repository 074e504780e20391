// Host files of the call-through (codes 16 to 19 and 53 to 58) and the
// physical-memory copy (34, 69 and 63): a guest program opens, reads,
// writes, seeks and closes files on the machine that runs the simulator.
//
// The guest names the host path, and opening it is what the service is for;
// so it is opened with fopen only (never a shell), the path is bounded and
// terminated, the mode must be r, w or a with an optional + and b, and the
// transfer sizes are checked against guest memory before any buffer is made.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/ppc-shared/callthrough_services.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/translation/translate.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// Valid handles are 0 to 99. The value 100 itself is what an extended open answers when the table
// is full.
constexpr int kHostFiles = 100;
constexpr int kPathBuffer = 4096;  // 4095 characters and the NUL
constexpr size_t kSimpleChunk = 4096;
// All ones has two uses: the failure answer in GPR3, which a guest reads as -1 when signed, and
// the refusal mark that TransferBytes gives its caller.
constexpr uint64_t kAll = ~uint64_t{0};

struct HostFile {
  char name[kPathBuffer];
  FILE* stream;
  // Zero marks the slot as free. The name and stream mean something only while this is nonzero,
  // since a close leaves the old name in place.
  uint32_t in_use;
};

// Static storage starts zeroed, so every slot is free before the first open.
HostFile g_files[kHostFiles];
// Must equal the number of slots with in_use set: the extended open relies on it to know that its
// search for a free slot will succeed.
int32_t g_files_open = 0;

// Null while no simple stream is open. The simple calls take no handle, so all guest threads share
// this one stream and its position.
FILE* g_simple = nullptr;
char g_simple_path[kPathBuffer];

bool Traced() { return DebugFlag_IsOn(DEBUG_SIM_SUPPORT) != 0; }

// GPR3 carries the result of each service back to the guest; the operands start at GPR4.
void Answer(IOPDesc* record, uint64_t value) { SET_GPR(record, 3, value); }

// The handle is compared unsigned in all 64 bits, so a guest's -1 becomes a huge number and is
// refused instead of indexing before the table.
HostFile* Slot(uint64_t handle) {
  if (handle >= static_cast<uint64_t>(kHostFiles)) return nullptr;
  HostFile* file = &g_files[handle];
  return file->in_use ? file : nullptr;
}

// r, w or a, then at most one + and one b in either order.
bool ModeIsSafe(const char* mode) {
  // An empty mode fails here too, because its first character is the NUL.
  if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') return false;
  bool plus = false, binary = false;
  for (const char* p = mode + 1; *p; ++p) {
    // Each flag is accepted once: "r+" and "w+b" pass, while "r++" falls through to the refusal.
    if (*p == '+' && !plus) {
      plus = true;
    } else if (*p == 'b' && !binary) {
      binary = true;
    } else {
      return false;
    }
  }
  return true;
}

// A guest path into out (kPathBuffer bytes, always terminated); false on a
// bad address.
bool GuestPath(IOPDesc* record, uint64_t ea, char* out) {
  out[0] = '\0';
  if (!EA_Read_String(record, ea, out, kPathBuffer)) {
    // A failed read may have left part of the string behind, so the buffer is emptied again before
    // the caller sees it.
    out[0] = '\0';
    return false;
  }
  out[kPathBuffer - 1] = '\0';
  return true;
}

// The bytes of size x count, or 0 when they exceed what guest memory holds
// (or the product overflows 64 bits).
uint64_t TransferBytes(IOPDesc* record, uint64_t size, uint64_t count) {
  if (size == 0 || count == 0) return 0;
  // Dividing avoids the overflow that the product could have. With size 8 the limit is 2^61 - 1,
  // so a count of 2^61 is refused before it could wrap to 0.
  if (count > kAll / size) return kAll;
  uint64_t bytes = size * count;
  const GenericMachine* machine = record->thread ? record->thread->machine : nullptr;
  uint64_t memory = machine ? machine->total_memory : 0;
  // When no total is recorded, the memory size is worked out from the region size times the number
  // of regions. Without a machine the limit stays 0, so any transfer that isn't empty is refused.
  if (machine && memory == 0) memory = machine->memory_size * static_cast<uint64_t>(machine->memory_regions);
  return bytes > memory ? kAll : bytes;
}

// Whether a real address lies in one of the machine's RAM regions, else in
// the memory map of its first MCM.
bool RealMapped(GenericMachine* machine, uint64_t address) {
  // Shifting a 64-bit value by 64 or more is undefined in C++, so such a shift count skips the
  // region lookup.
  if (machine->region_shift < 64 && machine->memory_regions > 0) {
    // The high bits of the address select the region: with a shift of 28, address 0x20000010 gives
    // index 2.
    uint64_t index = address >> machine->region_shift;
    if (index < static_cast<uint64_t>(machine->memory_regions) && index < MACHINE_MAX_RAM_REGIONS) {
      const MachineRamRegion& region = machine->regions[index];
      // The end is inclusive. An address outside its region isn't refused yet, as the memory map
      // may still know it.
      if (region.size && address >= region.start && address <= region.end) return true;
    }
  }
  if (machine->mcm_count < 1 || !machine->mcms || !machine->mcms[0]) {
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", 0);
    return false;
  }
  return MemMap_AddrIsMapped(machine->mcms[0]->memory_map, address) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The simple form: one stream for the whole process.

void SimFileOpen(IOPDesc* record) {
  uint64_t ea = GET_GPR(record, 4);
  // Only the low byte of GPR5 is used, so the simple form can open with r, w or a but never with +
  // or b.
  char mode[2] = {static_cast<char>(GET_GPR(record, 5) & 0xFF), '\0'};
  // A bad path address returns before the close below, so the stream opened earlier stays open in
  // that case.
  if (!GuestPath(record, ea, g_simple_path)) {
    if (Traced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "FileOpen address translation failed");
    Answer(record, kAll);
    return;
  }
  if (Traced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "SimFileOpen filename=%s for %s", g_simple_path, mode);
  // Opening again lets the stream held before go.
  if (g_simple) {
    std::fclose(g_simple);
    g_simple = nullptr;
  }
  // The earlier stream is already closed here, so a refused mode leaves no simple stream open.
  if (!ModeIsSafe(mode)) {
    Answer(record, kAll);
    return;
  }
  g_simple = std::fopen(g_simple_path, mode);
  Answer(record, g_simple ? 0 : kAll);
}

void SimFileCloseSimple(IOPDesc* record) {
  if (g_simple) std::fclose(g_simple);
  g_simple = nullptr;
  Answer(record, 0);
}

// Reads up to 4096 bytes per call and answers the byte count. A 5000-byte file gives 4096, then
// 904, then 0. The answer is also 0 when no stream is open or the guest buffer can't be written.
void SimFileReadSimple(IOPDesc* record) {
  if (!g_simple) {
    Answer(record, 0);
    return;
  }
  uint64_t ea = GET_GPR(record, 4);
  uint8_t buffer[kSimpleChunk];
  size_t got = std::fread(buffer, 1, sizeof buffer, g_simple);
  if (got && !EA_Write_Memory_Block_NoException(record, ea, buffer, static_cast<uint32_t>(got), 0)) {
    if (Traced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "FileRead bad address: 0x%016llX", static_cast<ull>(ea));
    Answer(record, 0);
    return;
  }
  Answer(record, got);
}

void SimFileWriteSimple(IOPDesc* record) {
  uint64_t ea = GET_GPR(record, 4);
  int64_t length = static_cast<int64_t>(GET_GPR(record, 5));
  // The length is clamped to 0 to 4096 so that it fits the stack buffer: -1 becomes 0 and 10000
  // becomes 4096. The guest must look at the answer and send the rest itself.
  if (length < 0) length = 0;
  if (length > static_cast<int64_t>(kSimpleChunk)) length = kSimpleChunk;
  uint8_t buffer[kSimpleChunk];
  if (length && !EA_Read_Memory_Block_NoException(record, ea, buffer, static_cast<uint32_t>(length), 0)) {
    FATAL_ERROR(__FILE__, __LINE__, "Error in EA_copy_buffer_from_memory for FileWrite");
    Answer(record, 0);
    return;
  }
  if (!g_simple) {
    Answer(record, 0);
    return;
  }
  size_t put = std::fwrite(buffer, 1, static_cast<size_t>(length), g_simple);
  // Flushing on each call hands the data to the host at once, without waiting for the close.
  std::fflush(g_simple);
  Answer(record, put);
}

// ---------------------------------------------------------------------------
// The host file table.

void SimFileOpenExtended(IOPDesc* record) {
  uint64_t path_ea = GET_GPR(record, 4);
  uint64_t mode_ea = GET_GPR(record, 5);
  // The path is held locally until the open succeeds, so a failed open leaves the table untouched.
  char path[kPathBuffer];
  if (!GuestPath(record, path_ea, path)) {
    if (Traced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "FileOpen address translation failed");
    Answer(record, kAll);
    return;
  }
  // At most two characters: a longer mode is cut to its first two.
  char mode[3] = {0, 0, 0};
  if (!EA_Read_String(record, mode_ea, mode, sizeof mode)) {
    if (Traced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "FileOpen code access failed");
    Answer(record, kAll);
    return;
  }
  mode[2] = '\0';
  if (!ModeIsSafe(mode)) {
    Answer(record, kAll);
    return;
  }
  FILE* stream = std::fopen(path, mode);
  if (!stream) {
    FATAL_ERROR(__FILE__, __LINE__, "File to be opened %s not found", path);
    Answer(record, kAll);
    return;
  }
  // This value stays as the answer if the table turns out to be full.
  int handle = kHostFiles;
  if (g_files_open >= kHostFiles) {
    FATAL_ERROR(__FILE__, __LINE__, "Too many sim_support files open. Zorva cannot handle");
    // Handle 100 is accepted by no operation; the stream is not kept.
    std::fclose(stream);
  } else {
    // Takes the lowest free slot, so handles are reused: with 0, 1 and 2 open, closing 1 makes the
    // next open answer 1. The count check above guarantees that the loop stops below kHostFiles.
    for (handle = 0; handle < kHostFiles && g_files[handle].in_use; ++handle) {
    }
    HostFile& file = g_files[handle];
    // The copy serves the trace and warning messages; file operations go through the stream alone.
    std::snprintf(file.name, sizeof file.name, "%s", path);
    file.stream = stream;
    file.in_use = 1;
    ++g_files_open;
  }
  Answer(record, static_cast<uint64_t>(handle));
  if (Traced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "SimFileOpenExtended (%d) filename=%s for %s", handle, path,
                  mode);
}

void SimFileCloseExtended(IOPDesc* record) {
  uint64_t handle = GET_GPR(record, 4);
  HostFile* file = Slot(handle);
  if (!file) {
    FATAL_ERROR(__FILE__, __LINE__, "File %d to be closed not found", static_cast<int>(handle));
    Answer(record, kAll);
    return;
  }
  if (Traced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "SimFileCloseExtended (%d) filename=%s", static_cast<int>(handle),
                  file->name);
  // Closing also writes out what the stream still buffers, which matters because SimFileWrite
  // doesn't flush.
  std::fclose(file->stream);
  file->stream = nullptr;
  file->in_use = 0;
  --g_files_open;
  Answer(record, 0);
}

namespace {

// The operands of a table read or write (GPR4 buffer, GPR5 item size,
// GPR6 item count, GPR7 handle), checked: the open file and the byte count
// of the transfer, or false with the answer given.
struct TableTransfer {
  // Once Table_Transfer has returned true, bytes is size times count and fits in 32 bits.
  uint64_t ea, size, count, handle, bytes;
  HostFile* file;
};

// On false the answer is already in GPR3, so the caller must return without setting another.
bool Table_Transfer(IOPDesc* record, const char* name, const char* traced_name, TableTransfer* t) {
  t->ea = GET_GPR(record, 4);
  t->size = GET_GPR(record, 5);
  t->count = GET_GPR(record, 6);
  t->handle = GET_GPR(record, 7);
  t->file = Slot(t->handle);
  if (!t->file) {
    FATAL_ERROR(__FILE__, __LINE__, "SIMSUPPORT: %s (%d): No such file", name, static_cast<int>(t->handle));
    Answer(record, kAll);
    return false;
  }
  if (Traced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "%s (%d) filename=%s", traced_name, static_cast<int>(t->handle),
                  t->file->name);
  t->bytes = TransferBytes(record, t->size, t->count);
  // The guest memory block calls take a 32-bit length, so a larger transfer is refused here and
  // not cut short by the later casts.
  if (t->bytes == kAll || t->bytes > UINT32_MAX) {
    Answer(record, kAll);
    return false;
  }
  return true;
}

}  // namespace

void SimFileRead(IOPDesc* record) {
  TableTransfer t;
  if (!Table_Transfer(record, "SimFileRead", "SimFileReadExtended", &t)) return;
  const uint64_t ea = t.ea, size = t.size, count = t.count, handle = t.handle, bytes = t.bytes;
  HostFile* file = t.file;
  // Allocated only after the size check, so a guest can't ask for a buffer larger than its own
  // memory.
  std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
  size_t items = bytes ? std::fread(buffer.data(), static_cast<size_t>(size), static_cast<size_t>(count), file->stream) : 0;
  // Tells an error from the end of the file, which also gives no items but answers 0. The error
  // flag is cleared so that a later read isn't judged by this failure.
  if (items == 0 && std::ferror(file->stream)) {
    WARNING(2, "Error reading input (%d) filename=%s => %d", static_cast<int>(handle), file->name, -1);
    std::clearerr(file->stream);
    Answer(record, kAll);
    return;
  }
  // Only whole items are copied to the guest. With size 8 and 20 bytes left in the file, fread
  // returns 2, so 16 bytes are stored and the answer is 2.
  uint64_t got = static_cast<uint64_t>(items) * size;
  if (got && !EA_Write_Memory_Block_NoException(record, ea, buffer.data(), static_cast<uint32_t>(got), 0)) {
    if (Traced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "FileRead bad address: 0x%016llX", static_cast<ull>(ea));
    Answer(record, 0);
    return;
  }
  Answer(record, items);
}

void SimFileWrite(IOPDesc* record) {
  TableTransfer t;
  if (!Table_Transfer(record, "SimFileWrite", "SimFileWriteExtended", &t)) return;
  const uint64_t ea = t.ea, size = t.size, count = t.count, handle = t.handle, bytes = t.bytes;
  HostFile* file = t.file;
  std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
  // Guest memory is read in full before the file is touched, so a bad address writes nothing.
  if (bytes && !EA_Read_Memory_Block_NoException(record, ea, buffer.data(), static_cast<uint32_t>(bytes), 0)) {
    if (Traced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "FileWrite bad address: 0x%016llX", static_cast<ull>(ea));
    Answer(record, 0);
    return;
  }
  size_t items = bytes ? std::fwrite(buffer.data(), static_cast<size_t>(size), static_cast<size_t>(count), file->stream) : 0;
  if (items < count && std::ferror(file->stream)) {
    WARNING(2, "Error writing output (%d) filename=%s => %d", static_cast<int>(handle), file->name, static_cast<int>(items));
    std::clearerr(file->stream);
    Answer(record, 0);
    return;
  }
  Answer(record, items);
}

// Answers 0 on success, not the new position. The offset is signed, so -16 with SEEK_END goes to
// 16 bytes before the end.
void SimFileSeek(IOPDesc* record) {
  uint64_t handle = GET_GPR(record, 4);
  int64_t offset = static_cast<int64_t>(GET_GPR(record, 5));
  int whence = static_cast<int>(GET_GPR(record, 6));
  HostFile* file = Slot(handle);
  if (!file) {
    FATAL_ERROR(__FILE__, __LINE__, "SIMSUPPORT: SimFileSeek (%d): No such file", static_cast<int>(handle));
    Answer(record, kAll);
    return;
  }
  if (Traced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "SimFileSeek (%d) filename=%s", static_cast<int>(handle),
                  file->name);
  int result = -1;
  // Any other whence leaves the result at -1 and takes the error path without calling fseeko.
  if (whence == SEEK_SET || whence == SEEK_CUR || whence == SEEK_END)
    result = fseeko(file->stream, static_cast<off_t>(offset), whence);
  if (result < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "SimFileSeek: Error in fseek (%d)", result);
    Answer(record, kAll);
    return;
  }
  Answer(record, static_cast<uint64_t>(result));
}

void SimFileEOF(IOPDesc* record) {
  uint64_t handle = GET_GPR(record, 4);
  HostFile* file = Slot(handle);
  if (!file) {
    FATAL_ERROR(__FILE__, __LINE__, "SIMSUPPORT: SimFileEOF (%d): No such file", static_cast<int>(handle));
    Answer(record, kAll);
    return;
  }
  // The end flag is set only by a read that ran into the end. After reading exactly 10 bytes of a
  // 10-byte file the answer is still 0; the next read sets it.
  int at_end = std::feof(file->stream);
  Answer(record, static_cast<uint64_t>(at_end));
  if (Traced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "SimFileEOF (%d) filename=%s => %d", static_cast<int>(handle),
                  file->name, at_end);
}

// ---------------------------------------------------------------------------
// Physical-memory copy.

void SimPhysMemCopy(IOPDesc* record) {
  ThreadState* thread = record->thread;
  uint64_t destination = GET_GPR(record, 4);
  uint64_t source = GET_GPR(record, 5);
  int32_t length = static_cast<int32_t>(GET_GPR(record, 6));
  // The address is replaced in place by its translation, so the checks, flushes and copy below all
  // work on real addresses.
  if (Real_Mode_Translate(thread, record, &source) != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "1: Error in SimPhysMemCopy(1)");
    Answer(record, 0);
    return;
  }
  if (Real_Mode_Translate(thread, record, &destination) != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "2: Error in SimPhysMemCopy(1)");
    Answer(record, 0);
    return;
  }
  GenericMachine* machine = thread->machine;
  // A zero length has no last byte: subtracting 1 would wrap to all ones, so the range checks and
  // flushes are skipped.
  if (length > 0) {
    // Offset of the last byte, since the range is inclusive: a length of 16 gives 15.
    uint64_t last = static_cast<uint64_t>(length) - 1;
    // A range that wraps past the top of the address space is not mapped.
    bool mapped = destination + last >= destination && source + last >= source &&
                  RealMapped(machine, destination) && RealMapped(machine, destination + last) &&
                  RealMapped(machine, source) && RealMapped(machine, source + last);
    if (!mapped) {
      Answer(record, 0);
      FATAL_ERROR(__FILE__, __LINE__, "Bad address for copy: %d bytes from 0x%016llX to 0x%016llX", length,
                  static_cast<ull>(source), static_cast<ull>(destination));
      return;
    }
    // The copy goes directly to memory, past the caches. Both ranges are flushed first, so that
    // modified source lines reach memory and no old destination line hides the new data.
    Cache_dcbf_range(machine, destination, static_cast<uint64_t>(length));
    Cache_dcbf_range(machine, source, static_cast<uint64_t>(length));
  }
  if (Traced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, thread, "SimPhysMemCopy() DST:0x%016llX SRC:0x%016llX LENGTH %d",
                  static_cast<ull>(destination), static_cast<ull>(source), length);
  PA_copy_memory_directly_to_memory(thread->memory_client, destination, source, length, 0);
  Answer(record, static_cast<uint64_t>(static_cast<int64_t>(length)));
}
