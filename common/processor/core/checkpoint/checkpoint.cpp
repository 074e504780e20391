// Checkpoint directories and files.
#include "common/processor/core/checkpoint/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/checkpoint/checkpoint_ram.h"
#include "common/processor/core/processor_hooks.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Transfers of the memory file go through a buffer of at most this size.
constexpr uint64_t kMemoryPiece = 64ull << 20;

// The old text is freed before the new one is copied, so the path passed in must not be the one
// held in the slot.
void ReplacePath(char** slot, const char* path) {
  if (*slot) Tracked_Free(*slot, __FILE__, __LINE__);
  *slot = Tracked_Strdup(path, __FILE__, __LINE__);
}

// "%s/%s" into out; false (with a warning) when it does not fit.
bool JoinPath(char* out, const char* directory, const char* name) {
  int n = std::snprintf(out, CHECKPOINT_PATH_MAX, "%s/%s", directory ? directory : "", name ? name : "");
  // snprintf returns the length the full text needs, so a value at or above the buffer size means
  // that the path was cut.
  if (n < 0 || static_cast<size_t>(n) >= CHECKPOINT_PATH_MAX) {
    WARNING(2, "checkpoint path too long: %s", directory ? directory : "");
    return false;
  }
  return true;
}

bool AllZero(const char* bytes, uint64_t length) {
  for (uint64_t i = 0; i < length; ++i)
    if (bytes[i]) return false;
  return true;
}

}  // namespace

int Checkpoint_New_Directory(Checkpoint_Directory* directory, const char* base) {
  if (!directory) return 0;
  if (!base) base = "save";
  char candidate[CHECKPOINT_PATH_MAX];
  // Leaves room for the longest suffix, a dot and ten digits, and the ending zero, so the names
  // built in the loop are never cut.
  if (std::strlen(base) + 16 >= sizeof candidate) {
    WARNING(2, "checkpoint path too long: %s", base);
    ReplacePath(&directory->path, base);
    return 0;
  }
  std::snprintf(candidate, sizeof candidate, "%s", base);
  // mkdir itself decides whether a name exists, so two savers never share one.
  for (int i = 0;; ++i) {
    if (i > 0) {
      std::snprintf(candidate, sizeof candidate, "%s.%i", base, i - 1);
      if (DebugFlag_IsOn(DEBUG_CHECKPOINT))
        DEBUG_MESSAGE("CHECKPOINT", nullptr, nullptr, "Trying to checkpoint at %s", candidate);
    }
    // The checkpoint holds the guest's memory: the owner alone may read it.
    if (mkdir(candidate, 0700) == 0) {
      ReplacePath(&directory->path, candidate);
      return 1;
    }
    // Only a name already taken is worth another try; a missing parent or a denied permission
    // would fail for each suffix. The limit on i stops the count before it overflows.
    if (errno != EEXIST || i == 0x7FFFFFFF) {
      ReplacePath(&directory->path, candidate);
      return 0;
    }
  }
}

// Adopts an existing path for reading. On refusal the directory keeps the path it had.
int Checkpoint_Readable_Path(Checkpoint_Directory* directory, const char* path) {
  if (!directory || !path) return 0;
  if (access(path, R_OK) != 0) {
    WARNING(2, "access to %s is denied (%d)", path, errno);
    return 0;
  }
  ReplacePath(&directory->path, path);
  return 1;
}

// Frees the path but not the structure. The null left behind makes a second call do nothing.
void Checkpoint_Directory_Free(Checkpoint_Directory* directory) {
  if (!directory || !directory->path) return;
  Tracked_Free(directory->path, __FILE__, __LINE__);
  directory->path = nullptr;
}

// Fills the file record before anything can fail, so Checkpoint_Close is due even after a return
// of 0, or the two copied names leak.
int Checkpoint_Open(Checkpoint_File* file, const Checkpoint_Directory* directory, const char* name,
                    const char* mode) {
  if (!file || !directory) return 0;
  file->directory = Tracked_Strdup(directory->path ? directory->path : "", __FILE__, __LINE__);
  file->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  file->stream = nullptr;
  char path[CHECKPOINT_PATH_MAX];
  if (!JoinPath(path, file->directory, file->name)) return 0;
  // 64-bit offsets: memory files beyond 2 GB are fine. A file written
  // holds the guest's state: for the owner alone.
  if (mode && mode[0] == 'w') {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    file->stream = fd >= 0 ? fdopen(fd, mode) : nullptr;
    // fdopen takes over the descriptor only when it succeeds; after a failure it must be closed by
    // hand.
    if (!file->stream && fd >= 0) close(fd);
  } else {
    file->stream = std::fopen(path, mode ? mode : "r");
  }
  if (!file->stream) {
    FATAL_ERROR(__FILE__, __LINE__, "Cannot open checkpoint file: %s", path);
    return 0;
  }
  if (DebugFlag_IsOn(DEBUG_CHECKPOINT))
    DEBUG_MESSAGE("CHECKPOINT", nullptr, nullptr, "Opening checkpoint file: %s", path);
  return 1;
}

// Releases the stream and both names and clears them, so it suits a half-opened file and a
// repeated call. The result matters after writing: fclose flushes the buffered data, and a full
// disk may show up only there.
int Checkpoint_Close(Checkpoint_File* file) {
  if (!file) return 0;
  int ok = 1;
  if (file->stream) ok = std::fclose(file->stream) == 0 ? 1 : 0;
  file->stream = nullptr;
  if (file->directory) Tracked_Free(file->directory, __FILE__, __LINE__);
  if (file->name) Tracked_Free(file->name, __FILE__, __LINE__);
  file->directory = nullptr;
  file->name = nullptr;
  return ok;
}

// Succeeds only if the full size was read; after a short read the buffer may be partly filled.
// Bytes in the file beyond that size go unnoticed.
int Checkpoint_Read_Block(const Checkpoint_Directory* directory, const char* name, void* buffer, uint64_t size) {
  Checkpoint_File file{};
  if (!Checkpoint_Open(&file, directory, name, "r")) {
    Checkpoint_Close(&file);
    return 0;
  }
  // Reaching the end of the file sets no errno, so clearing it lets the warning show 0 for a file
  // that is merely too short.
  errno = 0;
  size_t got = size ? std::fread(buffer, 1, size, file.stream) : 0;
  int ok = got == size;
  if (!ok) WARNING(2, "memory read returns errno = %d", errno);
  Checkpoint_Close(&file);
  return ok;
}

int Checkpoint_Write_Block(const Checkpoint_Directory* directory, const char* name, const void* buffer,
                           uint64_t size) {
  Checkpoint_File file{};
  if (!Checkpoint_Open(&file, directory, name, "w")) {
    Checkpoint_Close(&file);
    return 0;
  }
  errno = 0;
  size_t put = size ? std::fwrite(buffer, 1, size, file.stream) : 0;
  int ok = put == size;
  if (!ok) WARNING(2, "memory write returns errno = %d", errno);
  // The close comes first in the condition so that it runs in either case; its failure is reported
  // only if the write had not already failed.
  if (!Checkpoint_Close(&file) && ok) {
    WARNING(2, "memory write returns errno = %d", errno);
    ok = 0;
  }
  return ok;
}

// Writes the memory as a plain image without a header, so a complete file is exactly Ram_Size
// bytes long. Checkpoint_Memory_File_Fits relies on that.
int Checkpoint_Write_Memory(const Checkpoint_Directory* directory, GenericMachine* machine) {
  Checkpoint_File file{};
  if (!machine || !Checkpoint_Open(&file, directory, CHECKPOINT_MEMORY_FILE, "w")) {
    Checkpoint_Close(&file);
    return 0;
  }
  // In a cache mode the newest data of a modified line are in a cache:
  // memory gets them first.
  if (machine->mode > 6) Processor_Hooks.caches.write_back(machine);
  const uint64_t total = Ram_Size(machine);
  std::vector<char> zeros;
  errno = 0;
  int ok = Ram_Walk(machine, 0, total, kMemoryPiece, [&](RamPiece& piece) {
    const char* bytes = piece.host;
    if (!bytes) {
      // Never touched: zeros, and the chunk stays unmapped.
      if (zeros.size() < piece.length) zeros.assign(piece.length, 0);
      // One block of zeros, grown to the largest piece needed so far, serves all untouched pieces.
      bytes = zeros.data();
    }
    return std::fwrite(bytes, 1, piece.length, file.stream) == piece.length;
  }) == RamWalkEnd::kWhole;
  if (!ok) WARNING(2, "memory write returns errno = %d", errno);
  if (!Checkpoint_Close(&file) && ok) {
    WARNING(2, "memory write returns errno = %d", errno);
    ok = 0;
  }
  return ok;
}

// Overwrites the machine's memory piece by piece and does not undo anything after a failure.
// Checkpoint_Memory_File_Fits can rule out a file of the wrong size before any memory changes.
int Checkpoint_Read_Memory(const Checkpoint_Directory* directory, GenericMachine* machine) {
  Checkpoint_File file{};
  if (!machine || !Checkpoint_Open(&file, directory, CHECKPOINT_MEMORY_FILE, "r")) {
    Checkpoint_Close(&file);
    return 0;
  }
  const uint64_t total = Ram_Size(machine);
  std::vector<char> buffer;
  errno = 0;
  int ok = Ram_Walk(machine, 0, total, kMemoryPiece, [&](RamPiece& piece) {
    // The data goes through a buffer rather than straight into memory, so that it can be tested
    // for zeros before a piece is mapped.
    if (buffer.size() < piece.length) buffer.resize(piece.length);
    if (std::fread(buffer.data(), 1, piece.length, file.stream) != piece.length) return false;
    // Only a piece without host memory may be skipped; a mapped one may hold old data that the
    // zeros have to overwrite.
    if (!piece.host && AllZero(buffer.data(), piece.length)) return true;  // stays untouched
    char* host = Ram_Piece_Map(&piece);
    if (!host) return false;
    std::memcpy(host, buffer.data(), piece.length);
    return true;
  }) == RamWalkEnd::kWhole;
  // A failure does not return here: earlier pieces may already be replaced, so the caches still
  // have to be reloaded below.
  if (!ok) WARNING(2, "memory read returns errno = %d", errno);
  Checkpoint_Close(&file);
  // In a cache mode the caches still hold the lines of the memory that was
  // replaced: they take the restored bytes, so that no read sees the old.
  if (machine->mode > 6) Processor_Hooks.caches.reload_from_memory(machine);
  return ok;
}

// Checks the memory file without touching the machine's memory. The reason for a refusal goes to
// why, which is left empty when the file fits.
int Checkpoint_Memory_File_Fits(const Checkpoint_Directory* directory, GenericMachine* machine, std::string* why) {
  std::string refused;
  // A caller that wants no reason gets a local string in its place, so the code below can write to
  // it unconditionally.
  if (!why) why = &refused;
  why->clear();
  Checkpoint_File file{};
  if (!machine || !Checkpoint_Open(&file, directory, CHECKPOINT_MEMORY_FILE, "r")) {
    Checkpoint_Close(&file);
    *why = "the file cannot be opened";
    return 0;
  }
  struct stat st;
  errno = 0;
  const uint64_t ram = Ram_Size(machine);
  char text[160];
  if (fstat(fileno(file.stream), &st) != 0) {
    WARNING(2, "memory read returns errno = %d", errno);
    std::snprintf(text, sizeof text, "the file cannot be read (%s)", std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    std::snprintf(text, sizeof text, "it is not a regular file");
  } else if (static_cast<uint64_t>(st.st_size) != ram) {
    // A shorter file would leave memory partly restored, a longer one is
    // another machine's: neither fits this one.
    std::snprintf(text, sizeof text, "the file holds %llu bytes, the machine's memory %llu",
                  static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(ram));
    if (static_cast<uint64_t>(st.st_size) < ram) WARNING(2, "memory read returns errno = %d", errno);
  } else {
    text[0] = '\0';
  }
  Checkpoint_Close(&file);
  *why = text;
  // The empty text is itself the verdict, so each branch that refuses the file must set a
  // non-empty reason.
  return why->empty() ? 1 : 0;
}
