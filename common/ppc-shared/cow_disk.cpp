// The copy-on-write layer of the simulated disks (see cow_disk.h).
//
// "restcow" copies the copy-on-write file and its table into files made by
// mkstemp (and O_EXCL for the table's name), with plain reads and writes: no
// shell ever sees the user's paths. The copies stay 0600; they are the
// simulator's own and are deleted at clean-up.
//
// Every file this layer creates holds what the guest wrote to its disk, so
// each is made for the owner alone (0600), as the RAM file and checkpoints
// are; an existing file keeps the mode it has.
#include "common/ppc-shared/cow_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// The largest 64-bit value serves two purposes: as a cow_sector it makes COWhash_Find answer that
// the sector is not mapped, and ParseNumber uses it as the upper limit of a number.
constexpr uint64_t kAbsent = ~uint64_t{0};

bool Traced() { return DebugFlag_IsOn(DEBUG_BOGUSDISK) != 0; }

// The arguments are evaluated only when the debug flag is on, so they must have no side effects
// the caller relies on. The do/while makes the macro a single statement after an unbraced if.
#define COW_TRACE(...)                                                  \
  do {                                                                  \
    if (Traced()) DEBUG_MESSAGE("BOGUSDISK", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Creation, loading, restoring and deletion all derive the table's name here, so "disk.cow" is
// always paired with "disk.cow.table".
std::string TableName(const char* cow_path) { return std::string(cow_path) + ".table"; }

// Needs hash_size of at least 1, which COWinit enforces before it allocates the buckets. With 64
// buckets, sector 1000 lands in bucket 40.
size_t Bucket(const COWdisk* cow, uint64_t sector) {
  return static_cast<size_t>(sector % static_cast<uint64_t>(cow->hash_size));
}

// Every byte of `length`, through short writes; false on an error.
bool WriteAll(int fd, const char* bytes, size_t length) {
  while (length) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as an error too; retrying it could loop forever.
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the file at `from` (when it exists) into the open descriptor `to`.
bool CopyInto(const char* from, int to) {
  int in = open(from, O_RDONLY | O_LARGEFILE);
  // A missing source counts as success and leaves the destination empty, so "restcow" also works
  // when the copy-on-write file or its table does not exist yet. Other open errors fail.
  if (in < 0) return errno == ENOENT;
  std::vector<char> chunk(1 << 16);
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(to, chunk.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  close(in);
  return ok;
}

// The whole table text, bucket by bucket from bucket 0, each chain from its
// head.
std::string TableText(const COWdisk* cow) {
  std::string text;
  // Two 64-bit decimals of up to 20 digits, the equals sign, the newline and the terminator need
  // 43 bytes, so no entry is cut short.
  char line[48];
  for (int b = 0; b < cow->hash_size; ++b) {
    for (const COWhash* e = cow->buckets[b]; e; e = e->next) {
      std::snprintf(line, sizeof line, "%llu=%llu\n", static_cast<ull>(e->sector), static_cast<ull>(e->cow_sector));
      text += line;
    }
  }
  return text;
}

// One decimal number of at most 64 bits at *p; false when there is none.
bool ParseNumber(const char** p, uint64_t* value) {
  const char* s = *p;
  if (*s < '0' || *s > '9') return false;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    uint64_t digit = static_cast<uint64_t>(*s - '0');
    // Tests for overflow before multiplying. With v at 1844674407370955161, a digit of 5 gives
    // exactly the 64-bit maximum and passes; a digit of 6 lowers the limit to 1844674407370955160
    // and the number is refused. On failure neither *p nor *value changes.
    if (v > (kAbsent - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  *p = s;
  return true;
}

// Reads the table's "%llu=%llu" lines from the start of the descriptor and
// inserts each entry; blanks between entries are skipped. false after the
// warning of a line that does not parse or an insert that failed.
bool LoadTable(COWdisk* cow, int fd) {
  std::string text;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk.data(), static_cast<size_t>(n));
  }
  // The terminating null of c_str() is what stops ParseNumber at the end of the text, since it
  // takes no end pointer.
  const char* p = text.c_str();
  const char* end = p + text.size();
  for (;;) {
    while (p < end && (*p == '\n' || *p == ' ' || *p == '\t' || *p == '\r')) ++p;
    // An empty table, or one with only blanks left, ends here as a success.
    if (p >= end) return true;
    uint64_t sector = 0, cow_sector = 0;
    // The order of the tests does the parsing: each one advances p for the next. "12=3" yields
    // sector 12 and cow_sector 3, while "12=3x" is refused because a blank or the end of the text
    // must follow the second number.
    if (!ParseNumber(&p, &sector) || *p++ != '=' || !ParseNumber(&p, &cow_sector) ||
        (p < end && *p != '\n' && *p != ' ' && *p != '\t' && *p != '\r')) {
      WARNING(2, "BogusDisk: Wierd Parsing Error While Loading Hash for COW");
      return false;
    }
    if (!COWhash_Insert(cow, sector, cow_sector)) {
      WARNING(2, "BogusDisk: COW: Could not insert into hash");
      return false;
    }
  }
}

// Frees the entries but keeps the bucket array, which the callers free themselves afterwards. The
// heads are reset, so a second pass finds empty chains.
void FreeEntries(COWdisk* cow) {
  if (!cow->buckets) return;
  for (int b = 0; b < cow->hash_size; ++b) {
    COWhash* e = cow->buckets[b];
    while (e) {
      // The link must be read before the entry that holds it is freed.
      COWhash* next = e->next;
      Tracked_Free(e, __FILE__, __LINE__);
      e = next;
    }
    cow->buckets[b] = nullptr;
  }
}

void CloseFd(int32_t* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Undoes a COWinit that failed part way.
COWdisk* Abandon(COWdisk* cow, const std::string& restored) {
  // base_fd is deliberately absent from this clean-up: after a failed COWinit it is still open and
  // belongs to the caller. Of the files on disk only a restored copy is deleted; an empty
  // `restored` means there is none.
  FreeEntries(cow);
  Tracked_Free(cow->buckets, __FILE__, __LINE__);
  if (cow->table_fd >= 0) close(cow->table_fd);
  if (cow->cow_fd >= 0) close(cow->cow_fd);
  if (!restored.empty()) {
    unlink(restored.c_str());
    unlink(TableName(restored.c_str()).c_str());
  }
  Tracked_Free(cow, __FILE__, __LINE__);
  return nullptr;
}

// "restcow": the copy-on-write file and its table copied into new files of
// the simulator's own; their path into `copy`. false after a warning.
bool MakeRestoredCopy(const char* cow_path, std::string* copy) {
  std::string name = std::string(cow_path) + "XXXXXX";
  // The six characters of the mkstemp suffix count towards the path limit, so a path COWinit
  // accepted can still be too long here.
  if (name.size() >= static_cast<size_t>(BDS_PATH_SIZE)) {
    WARNING(2, "BogusDisk: COW: path too long for a temporary copy (%s)", cow_path);
    return false;
  }
  // mkstemp replaces the X characters in place, so it needs a writable, null-terminated buffer
  // rather than the string itself.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) {
    WARNING(2, "BogusDisk: COW: could not make a temporary copy of %s (%s)", cow_path, std::strerror(errno));
    return false;
  }
  *copy = buffer.data();
  if (!CL_Option_quiet) MESSAGE("Copying COW files to temporary files %s\n", copy->c_str());
  std::string table = TableName(copy->c_str());
  // mkstemp reserves only the data file's name. O_EXCL makes the open fail if a file with the
  // derived table name already exists, instead of overwriting it.
  int table_fd = open(table.c_str(), O_RDWR | O_CREAT | O_EXCL | O_LARGEFILE, 0600);
  bool ok = table_fd >= 0 && CopyInto(cow_path, fd) && CopyInto(TableName(cow_path).c_str(), table_fd);
  if (!ok) WARNING(2, "BogusDisk: COW: could not copy %s to %s (%s)", cow_path, copy->c_str(), std::strerror(errno));
  close(fd);
  if (table_fd >= 0) close(table_fd);
  if (!ok) {
    unlink(copy->c_str());
    // The table is removed only if the open above created it; otherwise the name may belong to a
    // file that was there before.
    if (table_fd >= 0) unlink(table.c_str());
    // An empty path tells Abandon that there are no copies left to delete.
    copy->clear();
  }
  return ok;
}

}  // namespace

// Does not look for an existing entry of the same sector. The new entry goes to the head of its
// chain, so COWhash_Find meets it before older ones. Returns 0, with the table unchanged, when the
// allocation fails.
int COWhash_Insert(COWdisk* cow, uint64_t sector, uint64_t cow_sector) {
  auto* e = static_cast<COWhash*>(Tracked_Malloc(sizeof(COWhash), sizeof(COWhash), "COWhash", __FILE__, __LINE__));
  if (!e) return 0;
  size_t b = Bucket(cow, sector);
  e->sector = sector;
  e->cow_sector = cow_sector;
  e->next = cow->buckets[b];
  cow->buckets[b] = e;
  return 1;
}

COWhash* COWhash_Find(COWdisk* cow, uint64_t sector) {
  for (COWhash* e = cow->buckets[Bucket(cow, sector)]; e; e = e->next) {
    // The first match decides: an entry holding kAbsent ends the search as unmapped, even if an
    // older entry for the sector follows in the chain.
    if (e->sector == sector) return e->cow_sector == kAbsent ? nullptr : e;
  }
  return nullptr;
}

// On success the COWdisk takes over base_fd, which COWcleanup closes; on any failure the result is
// null and base_fd stays open. "newcow" starts from empty files, "restcow" works on a private
// copy, and any other mode, or null, continues with the existing files or creates them.
COWdisk* COWinit(int base_fd, const char* cow_path, int hash_size, const char* mode, int temporary) {
  COW_TRACE("COWinit: base_fd=%d, path='%s', mode='%s'", base_fd, cow_path ? cow_path : "(null)",
            mode ? mode : "(null)");
  if (!cow_path || !cow_path[0] || hash_size < 1 || base_fd < 0 ||
      std::strlen(cow_path) >= static_cast<size_t>(BDS_PATH_SIZE)) {
    WARNING(2, "BogusDisks: COW: Bad arguments to init");
    return nullptr;
  }
  const bool fresh = mode && std::strcmp(mode, "newcow") == 0;
  const bool restore = mode && std::strcmp(mode, "restcow") == 0;

  auto* cow = static_cast<COWdisk*>(Tracked_Calloc(sizeof(COWdisk), sizeof(COWdisk), "COWdisk", __FILE__, __LINE__));
  if (!cow) return nullptr;
  cow->base_fd = base_fd;
  // Zero is a valid descriptor, so the zeroed structure must be set to -1 before Abandon can tell
  // which files were opened.
  cow->cow_fd = -1;
  cow->table_fd = -1;
  cow->hash_size = hash_size;
  cow->buckets = static_cast<COWhash**>(Tracked_Calloc(sizeof(COWhash*) * static_cast<size_t>(hash_size),
                                                       sizeof(COWhash*), "COWhash *", __FILE__, __LINE__));
  if (!cow->buckets) {
    Tracked_Free(cow, __FILE__, __LINE__);
    return nullptr;
  }

  std::string path = cow_path;
  std::string restored;
  if (fresh) {
    // Removing both old files together keeps a stale table from being paired with new data, or the
    // reverse.
    unlink(TableName(cow_path).c_str());
    unlink(cow_path);
    cow->table_fd = open(TableName(cow_path).c_str(), O_RDWR | O_CREAT | O_LARGEFILE, 0600);
  } else {
    if (restore) {
      if (!MakeRestoredCopy(cow_path, &restored)) return Abandon(cow, restored);
      path = restored;
      cow->restored_copy = 1;
    }
    const std::string table = TableName(path.c_str());
    // Opened without O_CREAT first, so that an existing table, which must be loaded, is told apart
    // from a missing one, which is created empty below.
    cow->table_fd = open(table.c_str(), O_RDWR | O_LARGEFILE);
    if (cow->table_fd >= 0) {
      if (!LoadTable(cow, cow->table_fd)) return Abandon(cow, restored);
    } else {
      cow->table_fd = open(table.c_str(), O_RDWR | O_CREAT | O_LARGEFILE, 0600);
    }
  }
  if (cow->table_fd < 0) {
    WARNING(2, "BogusDisk: COW: couldn't open/create COW table: %s", TableName(path.c_str()).c_str());
    return Abandon(cow, restored);
  }
  // There is no O_TRUNC: the loaded table points at sectors already in this file.
  cow->cow_fd = open(path.c_str(), O_RDWR | O_CREAT | O_LARGEFILE, 0600);
  if (cow->cow_fd < 0) {
    WARNING(2, "BogusDisk: COW: couldn't open/create COW file");
    return Abandon(cow, restored);
  }
  // Under "restcow" this is the copy's path, so the deletion in COWcleanup hits the copy and not
  // the user's files.
  std::snprintf(cow->cow_path, sizeof cow->cow_path, "%s", path.c_str());
  cow->temporary = temporary ? 1 : 0;
  return cow;
}

int64_t COWread(COWdisk* cow, uint8_t* buffer, uint64_t offset, int64_t length) {
  // Transfers work on whole sectors: the offset is rounded down to a sector and a partial sector
  // at the end of the length is not transferred. A length of two and a half sectors moves two and
  // returns their size; zero or a negative length returns 0.
  const uint64_t first = offset / COW_SECTOR_SIZE;
  const int64_t sectors = length > 0 ? length / COW_SECTOR_SIZE : 0;
  COW_TRACE("COWread: base_fd=%d, cow_fd=%d, offset=0x%016llX (sect=0x%016llX), n=%ld (nrsect=%ld)", cow->base_fd,
            cow->cow_fd, static_cast<ull>(offset), static_cast<ull>(first), static_cast<long>(length),
            static_cast<long>(sectors));
  for (int64_t i = 0; i < sectors; ++i) {
    const uint64_t sector = first + static_cast<uint64_t>(i);
    uint8_t* to = buffer + i * COW_SECTOR_SIZE;
    const COWhash* e = COWhash_Find(cow, sector);
    const bool mapped = e != nullptr;
    const int fd = mapped ? cow->cow_fd : cow->base_fd;
    // If guest sector 100 is mapped to cow_sector 3, the data comes from the fourth sector of the
    // copy-on-write file; unmapped, it comes from sector 100 of the base file.
    const uint64_t want = (mapped ? e->cow_sector : sector) * COW_SECTOR_SIZE;
    off_t at = lseek(fd, static_cast<off_t>(want), SEEK_SET);
    if (at < 0 || static_cast<uint64_t>(at) != want) {
      WARNING(2, mapped ? "BogusDisk: COWrm: seek resulted in 0x%016llX not 0x%016llX"
                        : "BogusDisk: COWr: seek resulted in 0x%016llX not 0x%016llX",
              static_cast<ull>(at), static_cast<ull>(want));
      return -1;
    }
    ssize_t got = read(fd, to, COW_SECTOR_SIZE);
    // A short read fails the whole call, including one past the end of the base file. Sectors read
    // before it are already in the buffer.
    if (got != COW_SECTOR_SIZE) {
      WARNING(2, mapped ? "BogusDisk: COWrm: read returned 0x%016llX" : "BogusDisk: COWr: read returned 0x%016llX",
              static_cast<ull>(got));
      return -1;
    }
  }
  return sectors * COW_SECTOR_SIZE;
}

// Never writes to base_fd; all data goes to the copy-on-write file. On an error it returns -1,
// though sectors handled earlier in the loop stay written and mapped.
int64_t COWwrite(COWdisk* cow, const uint8_t* buffer, uint64_t offset, int64_t length) {
  const uint64_t first = offset / COW_SECTOR_SIZE;
  const int64_t sectors = length > 0 ? length / COW_SECTOR_SIZE : 0;
  COW_TRACE("COWwrite: base_fd=%d, cow_fd=%d, offset=0x%016llX (sect=0x%016llX), n=%ld (nrsect=%ld)", cow->base_fd,
            cow->cow_fd, static_cast<ull>(offset), static_cast<ull>(first), static_cast<long>(length),
            static_cast<long>(sectors));
  for (int64_t i = 0; i < sectors; ++i) {
    const uint64_t sector = first + static_cast<uint64_t>(i);
    const uint8_t* from = buffer + i * COW_SECTOR_SIZE;
    if (const COWhash* e = COWhash_Find(cow, sector)) {
      // Written before: overwritten in place.
      const uint64_t want = e->cow_sector * COW_SECTOR_SIZE;
      off_t at = lseek(cow->cow_fd, static_cast<off_t>(want), SEEK_SET);
      if (at < 0 || static_cast<uint64_t>(at) != want) {
        WARNING(2, "BogusDisk: COWwm: seek resulted in 0x%016llX not 0x%016llX", static_cast<ull>(at),
                static_cast<ull>(want));
        return -1;
      }
      ssize_t put = write(cow->cow_fd, from, COW_SECTOR_SIZE);
      if (put != COW_SECTOR_SIZE) {
        WARNING(2, "BogusDisk: COWwm: write returned 0x%016llX", static_cast<ull>(put));
        return -1;
      }
      continue;
    }
    // First written: appended, then mapped.
    off_t end = lseek(cow->cow_fd, 0, SEEK_END);
    if (end < 0) {
      WARNING(2, "BogusDisk: COWw: seek resulted in error 0x%016llX", static_cast<ull>(end));
      return -1;
    }
    // The mapping stores a sector number, not a byte offset, so an append must begin on a sector
    // boundary.
    if (end % COW_SECTOR_SIZE) {
      WARNING(2, "BogusDisk: COWw: seek offset 0x%016llX not aligned", static_cast<ull>(end));
      return -1;
    }
    ssize_t put = write(cow->cow_fd, from, COW_SECTOR_SIZE);
    if (put != COW_SECTOR_SIZE) {
      WARNING(2, "BogusDisk: COWw: write returned 0x%016llX", static_cast<ull>(put));
      // The file keeps whole sectors only.
      if (put > 0 && ftruncate(cow->cow_fd, end) != 0) {
        WARNING(2, "BogusDisk: COWw: could not cut the COW file back to 0x%016llX", static_cast<ull>(end));
      }
      return -1;
    }
    // The old end of the file gives the number of the new sector: 0 in an empty file, 3 when three
    // sectors were there. The map entry is made only after the data is written, so a failed write
    // leaves no entry pointing at missing data.
    const uint64_t cow_sector = static_cast<uint64_t>(end) / COW_SECTOR_SIZE;
    if (!COWhash_Insert(cow, sector, cow_sector)) {
      WARNING(2, "BogusDisk: COWw: problem inserting into hash");
      return -1;
    }
    // The map of the new sector reaches the table file at once.
    char line[48];
    int n = std::snprintf(line, sizeof line, "%llu=%llu\n", static_cast<ull>(sector), static_cast<ull>(cow_sector));
    // The seek is needed because loading and COWsync also move this descriptor's offset. If the
    // append fails, the entry remains in memory and a later COWsync writes it with the rest.
    if (lseek(cow->table_fd, 0, SEEK_END) < 0 || !WriteAll(cow->table_fd, line, static_cast<size_t>(n))) {
      WARNING(2, "BogusDisk: COW: fprint Problem writing COW table");
      return -1;
    }
  }
  return sectors * COW_SECTOR_SIZE;
}

// Rewrites the whole table from memory, then flushes the files to disk. Returns 1 on success and 0
// after a warning.
int COWsync(COWdisk* cow) {
  COW_TRACE("COWsync: table_fd=%d", cow->table_fd);
  // fclose closes the descriptor its stream was made from, so the stream gets a duplicate and
  // table_fd stays open for later appends.
  int fd = cow->table_fd >= 0 ? dup(cow->table_fd) : -1;
  FILE* stream = fd >= 0 ? fdopen(fd, "w+") : nullptr;
  if (!stream) {
    WARNING(2, "BogusDisk: COW: couldn't open COW table for write. Error was '%s' (fd was %d)", std::strerror(errno),
            cow->table_fd);
    if (fd >= 0) close(fd);
    return 0;
  }
  // The duplicate shares its file offset with table_fd, which may stand at the end after an
  // append; the text has to start at byte 0.
  std::rewind(stream);
  const std::string text = TableText(cow);
  bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // The flush comes first in the expression so that it runs even when fwrite fell short.
  ok = std::fflush(stream) == 0 && ok;
  std::fclose(stream);
  if (!ok) {
    WARNING(2, "BogusDisk: COW: fprint Problem writing COW table");
    return 0;
  }
  // A table whose text was longer (blanks, leading zeros) keeps no tail.
  if (ftruncate(cow->table_fd, static_cast<off_t>(text.size())) != 0) {
    WARNING(2, "BogusDisk: COW: fprint Problem writing COW table");
    return 0;
  }
  fsync(cow->base_fd);
  fsync(cow->cow_fd);
  fsync(cow->table_fd);
  return 1;
}

void COWcleanup(COWdisk* cow) {
  COW_TRACE("COWcleanup:  cow_path=%s", cow->cow_path);
  // Must come before the entries are freed, because the table text is built from them.
  COWsync(cow);
  FreeEntries(cow);
  Tracked_Free(cow->buckets, __FILE__, __LINE__);
  cow->buckets = nullptr;
  // A restored copy is deleted whether or not the disk was marked temporary. Other files stay, so
  // a later COWinit can continue from them.
  if (cow->temporary || cow->restored_copy) {
    unlink(cow->cow_path);
    unlink(TableName(cow->cow_path).c_str());
  }
  // Closes the caller's original base descriptor as well. The COWdisk structure itself is not
  // freed here.
  CloseFd(&cow->base_fd);
  CloseFd(&cow->cow_fd);
  CloseFd(&cow->table_fd);
}
