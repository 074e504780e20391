// The vorbel trace-file library: descriptors, the stdio and zlib streams,
// the record reader with address tracking, the writer and its checks.
#include "vorbel/src/vorbel.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/guest_endian.h"

// Reads and writes trace files through numbered descriptors, each holding its stream, its counters
// and the state that follows instruction addresses. Opening picks a table of stream operations
// from the file name, and later reads, writes and closes go through that table. A read takes a
// record's fields in a fixed order chosen by its control bits and then updates the address state;
// a write checks the record, builds it in memory in the same order and sends it in one piece.
// Header contents live in one global header shared by all descriptors, so reading a header on one
// replaces what another read.
extern char** environ;

// Reader and writer both take the width of an entry's number and the capacity from this table,
// while the value's width follows from group_entry. The two must agree, and the capacities must
// match the arrays in the record.
const VorbelRegisterGroupShape VORBEL_GROUP_SHAPES[VORBEL_REGISTER_GROUPS] = {
    // number bytes, value bytes, entries a record holds
    {1, 8, 32},  // group 0
    {1, 8, 3},   // group 1
    {2, 16, 3},  // group 2
    {2, 8, 4},   // group 3
    {1, 8, 32},  // group 4
    {1, 8, 3},   // group 5
    {2, 16, 3},  // group 6
    {2, 8, 4},   // group 7
};

// Traces up to version 0x0401FFFF carry six count bytes; they are the counts
// of the groups such a trace has, in group order (groups 2 and 6 are absent).
static const int kSixCountGroups[6] = {0, 1, 3, 4, 5, 7};

namespace {

// Works in every build, unlike assert, and ends the program, so callers may rely on the condition
// afterwards.
[[noreturn]] void vorbel_assert(const char* text) {
  std::fprintf(stderr, "VORBEL: assertion failed: %s\n", text);
  std::fflush(stderr);
  std::abort();
}

// ---- streams ---------------------------------------------------------------

// The five operations of an open stream. `read` gives the bytes it read;
// `write` non-zero on success.
struct VorbelStreamOps {
  // A count below the size asked means end of data or an error; the record reader does not tell
  // them apart.
  size_t (*read)(void* stream, void* buffer, size_t size);
  int (*write)(void* stream, const void* buffer, size_t size);
  int64_t (*tell)(void* stream);
  int (*eof)(void* stream);
  int (*close)(void* stream);
};

// Item size 1 makes fread report a partial read in bytes, which the record reader needs to
// recognise a cut record.
size_t stdio_read(void* s, void* b, size_t n) { return std::fread(b, 1, n, static_cast<FILE*>(s)); }
// An empty write counts as success: fwrite returns 0 items for size 0, which would otherwise look
// like a failure.
int stdio_write(void* s, const void* b, size_t n) {
  return n == 0 || std::fwrite(b, n, 1, static_cast<FILE*>(s)) == 1;
}
int64_t stdio_tell(void* s) { return ftello(static_cast<FILE*>(s)); }
int stdio_eof(void* s) { return std::feof(static_cast<FILE*>(s)); }
int stdio_close(void* s) { return std::fclose(static_cast<FILE*>(s)); }
// Standard input and output stay open for the rest of the program.
int std_close(void* s) { return std::fflush(static_cast<FILE*>(s)); }

// gzread returns -1 on an error; turned into size_t that would be a huge count, so it becomes 0
// bytes.
size_t gz_read(void* s, void* b, size_t n) {
  int got = gzread(static_cast<gzFile>(s), b, static_cast<unsigned>(n));
  return got > 0 ? static_cast<size_t>(got) : 0;
}
int gz_write(void* s, const void* b, size_t n) {
  return n == 0 || gzwrite(static_cast<gzFile>(s), b, static_cast<unsigned>(n)) == static_cast<int>(n);
}
// Counts uncompressed bytes, so the offsets reported for a .gz trace are positions in its
// decompressed content.
int64_t gz_tell(void* s) { return gztell(static_cast<gzFile>(s)); }
int gz_eof(void* s) { return gzeof(static_cast<gzFile>(s)); }
int gz_close(void* s) { return gzclose(static_cast<gzFile>(s)); }

// The entries are matched by position, so their order must follow the fields of VorbelStreamOps.
const VorbelStreamOps kStdioOps = {stdio_read, stdio_write, stdio_tell, stdio_eof, stdio_close};
const VorbelStreamOps kStdOps = {stdio_read, stdio_write, stdio_tell, stdio_eof, std_close};
const VorbelStreamOps kZlibOps = {gz_read, gz_write, gz_tell, gz_eof, gz_close};

// ---- descriptors -------------------------------------------------------------

struct VorbelNode {
  // A place in the instruction stream: an address with its VSID and RPN, and whether each of those
  // two is known. It serves both as the current position and as a saved one to return to.
  uint64_t address;
  uint64_t vsid;
  uint32_t rpn;
  bool vsid_valid;
  bool rpn_valid;
};

struct VorbelDescriptor {
  const VorbelStreamOps* ops = &kStdioOps;
  void* stream = nullptr;
  uint32_t records = 0;
  uint32_t bytes = 0;
  bool remove_at_close = false;
  char temp_name[256] = {};
  // Holds the data bytes of the last record read that had some. The caller's record points here,
  // so the next such read on this descriptor overwrites them.
  uint8_t data[VORBEL_DATA_BUFFER] = {};
  // Address tracking.
  VorbelNode current = {};
  bool speculative = false;
  VorbelNode nodes[VORBEL_NODES] = {};
  // The version of the last header this descriptor read: it decides the
  // shape of the register blocks that follow in this file.
  uint32_t version = 0;
  std::string name;
  bool writing = false;
  bool write_failure_reported = false;
};

// Each descriptor (a couple of KB with its buffers) is made when first used:
// a run that opens no trace touches none of them.
std::unique_ptr<VorbelDescriptor> g_descr[VORBEL_MAX_DESCRIPTORS];
// A field that a header lacks keeps the value of an earlier one, so the flags must be looked at
// before any other field.
VorbelHeader g_header = {};
// Grows to the longest comment met and is reused. It starts with one NUL, so it is an ended string
// even before the first header.
std::vector<char> g_comment(1, '\0');
std::vector<uint8_t> g_app_data;
int g_next_descr = 0;

// Ends the program for a number out of range. The object stays at its address once made, also
// after a close, so references to it and the counters in it remain valid.
VorbelDescriptor& slot(int descr) {
  if (descr < 0 || descr >= VORBEL_MAX_DESCRIPTORS) vorbel_assert("descr < 256");
  std::unique_ptr<VorbelDescriptor>& d = g_descr[descr];
  if (!d) d = std::make_unique<VorbelDescriptor>();
  return *d;
}

// ---- opening -------------------------------------------------------------------

void open_failed(const char* name, int mode, const char* reason) {
  std::fprintf(stderr, "ERROR: could not open file %s for %s (%s)\n", name, mode == 1 ? "reading" : "writing",
               reason);
}

// Looks in two fixed places and not in PATH. With neither usable it still returns the first, and
// the failed start then supplies the error text.
const char* bzip2_program() {
  static const char* const kPlaces[] = {"/bin/bzip2", "/usr/bin/bzip2"};
  for (const char* p : kPlaces)
    if (access(p, X_OK) == 0) return p;
  return kPlaces[0];
}

// Decompresses `name` into a private file under /tmp and opens it for
// reading; the file is unlinked as soon as it is open, so nothing stays
// behind whatever happens later. On failure prints the error line.
FILE* open_bz2(VorbelDescriptor& d, const char* name, int mode) {
  const char* base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  std::string stem(base);
  // Needs a name that ends in ".bz2", which VORBEL_Open has checked, so the base name has at least
  // these four characters.
  stem.resize(stem.size() - 4);  // ".bz2"
  // "/tmp/" + stem + ".XXXXXX" must fit the 255-character name field.
  constexpr size_t kRoom = 255 - 5 - 7;
  if (stem.size() > kRoom) stem.resize(kRoom);
  std::snprintf(d.temp_name, sizeof d.temp_name, "/tmp/%s.XXXXXX", stem.c_str());
  // Replaces the X characters in place, so temp_name holds the real path that the unlink below
  // needs.
  int fd = mkstemp(d.temp_name);
  if (fd < 0) {
    open_failed(name, mode, std::strerror(errno));
    d.temp_name[0] = '\0';
    return nullptr;
  }
  d.remove_at_close = true;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the temporary file, so bzip2 -c writes straight into it.
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  const char* program = bzip2_program();
  // The "--" ends the options, so a trace name that begins with a dash is taken as a file.
  char* argv[] = {const_cast<char*>("bzip2"), const_cast<char*>("-d"), const_cast<char*>("-c"),
                  const_cast<char*>("--"), const_cast<char*>(name), nullptr};
  pid_t pid;
  int err = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  char reason[64];
  bool ok = false;
  if (err != 0) {
    std::snprintf(reason, sizeof reason, "%s", std::strerror(err));
  } else {
    int status = 0;
    // A signal may interrupt the wait; without the repeat the status would be read before the
    // child has ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      ok = true;
    else if (WIFEXITED(status))
      std::snprintf(reason, sizeof reason, "bzip2 exit status %d", WEXITSTATUS(status));
    else
      std::snprintf(reason, sizeof reason, "bzip2 did not finish");
  }
  FILE* f = nullptr;
  // The child wrote through a duplicate of this descriptor and so moved the shared file position
  // to the end. Without the seek the first read would find nothing.
  if (ok && lseek(fd, 0, SEEK_SET) == 0) {
    f = fdopen(fd, "r");
    if (!f) std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
  } else if (ok) {
    std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
  }
  unlink(d.temp_name);
  // Once fdopen succeeds the stream owns the descriptor and closes it; only without a stream must
  // it be closed by hand. Each way of getting here without one has filled in the reason.
  if (!f) {
    close(fd);
    open_failed(name, mode, reason);
  }
  return f;
}

// Compares from the last dot on, with case: "run.tar.gz" has the suffix ".gz", "run.gz.old" and
// "run.GZ" do not.
bool has_suffix(const char* name, const char* suffix) {
  const char* dot = std::strrchr(name, '.');
  return dot && std::strcmp(dot, suffix) == 0;
}

// ---- reading ---------------------------------------------------------------------

// One record being read: every successful read adds to the byte count; a
// read that comes up short ends the record.
struct RecordReader {
  VorbelDescriptor& d;
  uint64_t offset;
  bool started = false;
  bool cut = false;

  // Returns true only if all n bytes came. Nothing at the very start of a record is a plain end of
  // file, whereas a shortfall after any byte of it sets cut: two bytes left where the four of the
  // instruction are due count as a cut record. Only complete pieces enter the byte count.
  bool take(void* buffer, size_t n) {
    if (n == 0) return true;
    size_t got = d.ops->read(d.stream, buffer, n);
    if (got) started = true;
    if (got != n) {
      cut = started;
      return false;
    }
    d.bytes += static_cast<uint32_t>(n);
    return true;
  }
  bool u8(uint8_t* v) { return take(v, 1); }
  bool u16(uint16_t* v) {
    uint8_t b[2];
    if (!take(b, 2)) return false;
    *v = guest::ld16(b);
    return true;
  }
  bool u32(uint32_t* v) {
    uint8_t b[4];
    if (!take(b, 4)) return false;
    *v = guest::ld32(b);
    return true;
  }
  // The file holds seven bytes of the value. They go to b[1] to b[7] behind a zero b[0], and
  // RecordBuffer::u56 leaves out that same byte when writing.
  bool u56(uint64_t* v) {
    uint8_t b[8] = {};
    if (!take(b + 1, 7)) return false;
    *v = guest::ld64(b);
    return true;
  }
  bool u64(uint64_t* v) {
    uint8_t b[8];
    if (!take(b, 8)) return false;
    *v = guest::ld64(b);
    return true;
  }
  // A value of 1, 2 or 8 bytes.
  bool number(uint64_t* v, unsigned n) {
    uint8_t b[8];
    if (!take(b, n)) return false;
    *v = guest::ld(b, n);
    return true;
  }

  // End of file at a record boundary, or a record cut short: 1.
  int ended() {
    if (cut)
      std::fprintf(stderr, "VORBEL: the record at offset %llu of %s is cut short\n",
                   static_cast<unsigned long long>(offset), d.name.c_str());
    return 1;
  }
  // Prints what is wrong with the record and gives -1, which callers pass on; the end of the file
  // gives 1 instead.
  int malformed(const char* what) {
    std::fprintf(stderr, "VORBEL: malformed record at offset %llu of %s: %s\n",
                 static_cast<unsigned long long>(offset), d.name.c_str(), what);
    return -1;
  }
};

// Each flag announces one field, and the fields stand in the file in the order tested here, so the
// tests must not be reordered. Besides filling the shared header, the start fields set the
// descriptor's current position, and the version decides how later register blocks are read.
int read_header(RecordReader& r, VorbelRecord* rec) {
  VorbelDescriptor& d = r.d;
  VorbelHeader& h = g_header;
  rec->header = &h;
  uint16_t flags;
  if (!r.u16(&flags)) return r.ended();
  h.flags = flags;
  if ((flags & VORBEL_HDR_MAGIC) && !r.u32(&h.magic_number)) return r.ended();
  if (flags & VORBEL_HDR_VERSION) {
    if (!r.u32(&h.version_number)) return r.ended();
    d.version = h.version_number;
  }
  if (flags & VORBEL_HDR_START_ADDRESS) {
    if (!r.u64(&h.start_instruction_address)) return r.ended();
    d.current.address = h.start_instruction_address;
  }
  if (flags & VORBEL_HDR_START_VSID) {
    if (!r.u56(&h.start_instruction_vsid)) return r.ended();
    d.current.vsid = h.start_instruction_vsid;
    d.current.vsid_valid = true;
  }
  if (flags & VORBEL_HDR_START_RPN) {
    if (!r.u32(&h.start_instruction_rpn)) return r.ended();
    d.current.rpn = h.start_instruction_rpn;
    d.current.rpn_valid = true;
  }
  if ((flags & VORBEL_HDR_VALUE5) && !r.u64(&h.value5)) return r.ended();
  if ((flags & VORBEL_HDR_VALUE6) && !r.u64(&h.value6)) return r.ended();
  if (flags & VORBEL_HDR_COMMENT) {
    uint16_t length;
    if (!r.u16(&length)) return r.ended();
    if (g_comment.size() < static_cast<size_t>(length) + 1) g_comment.resize(static_cast<size_t>(length) + 1);
    // Taken after the resize, which may have moved the buffer.
    h.comment = g_comment.data();
    h.comment_length = length;
    bool ok = r.take(g_comment.data(), length);
    // The buffer has one byte more than the text for this NUL. After a short read the comment
    // becomes empty instead of mixing new bytes with old ones.
    g_comment[ok ? length : 0] = '\0';
    if (!ok) return r.ended();
  }
  if (flags & VORBEL_HDR_APP_DATA) {
    uint32_t length;
    if (!r.u32(&length)) return r.ended();
    // The length comes from the file: the buffer grows only as far as the
    // bytes are really there, so a wrong length cannot ask for gigabytes.
    size_t have = 0;
    while (have < length) {
      // Pieces of at most 65536 bytes: a length of 150000 is read as 65536, 65536 and 18928.
      size_t chunk = std::min<size_t>(length - have, 1 << 16);
      if (g_app_data.size() < have + chunk) g_app_data.resize(have + chunk);
      if (!r.take(g_app_data.data() + have, chunk)) return r.ended();
      have += chunk;
    }
    h.app_data_length = length;
    h.app_data = g_app_data.data();
  }
  return 0;
}

// Gives the record the position reached so far and then works out that of the next one. Without a
// node the next instruction is 4 bytes on; with one, the branch kind decides which of two places
// is followed and which is saved under the node's number. A termination returns to a saved place.
void track_address(VorbelDescriptor& d, VorbelRecord* rec) {
  VorbelNode& s = d.current;
  rec->instruction_address = s.address;
  rec->instruction_vsid = s.vsid;
  rec->instruction_rpn = s.rpn;
  rec->vsid_valid = s.vsid_valid;
  rec->rpn_valid = s.rpn_valid;
  rec->address_valid = 1;

  const VorbelNode given = {rec->given_instruction_address, rec->given_instruction_vsid,
                            rec->given_instruction_rpn, (rec->control & VORBEL_CTL_INSTRUCTION_VSID) != 0,
                            (rec->control & VORBEL_CTL_INSTRUCTION_RPN) != 0};
  const uint32_t w = rec->instruction;
  if (!(rec->control & VORBEL_CTL_NODE)) {
    rec->branch_kind = VORBEL_BRANCH_NONE;
    s.address += 4;
  } else {
    VorbelNode& node = d.nodes[rec->node];
    // The first test looks at the top six bits alone. The other two also compare bits 1 to 11 and
    // leave out bit 0, so either value of that bit gives a conditional branch.
    bool conditional = (w & 0xFC000000u) == 0x40000000u || (w & 0xFC000FFEu) == 0x4C000020u ||
                       (w & 0xFC000FFEu) == 0x4C000420u;
    if (conditional) {
      rec->branch_kind = VORBEL_BRANCH_CONDITIONAL;
      // The path not followed is saved in the node. For a branch at 0x1000 with the given address
      // 0x2000, not taken continues at 0x1004 and saves 0x2000; taken continues at 0x2000 and
      // saves 0x1004.
      if (rec->control & VORBEL_CTL_BRANCH_NOT_TAKEN) {
        node = given;
        s.address += 4;
      } else {
        // The copy must be made before s is replaced, because the place after the branch is
        // derived from the old position and keeps its VSID and RPN.
        node = s;
        node.address += 4;
        s = given;
      }
    } else if ((w & 0xFC000000u) == 0x48000000u) {
      rec->branch_kind = VORBEL_BRANCH_UNCONDITIONAL;
      s = given;
      node = given;
    } else {
      rec->branch_kind = VORBEL_BRANCH_OTHER_NODE;
      node = given;
      s.address += 4;
    }
  }
  // Stored before the flag changes, so a record that opens a node is not speculative through its
  // own node; the records after it are.
  rec->is_speculative = d.speculative;
  if (rec->control & VORBEL_CTL_NODE) d.speculative = true;
  if (rec->control & VORBEL_CTL_TERMINATION) {
    // Comes after the node was saved above, so a record with both a node and a termination of the
    // same number resumes at the place it has just stored. Returning to node 0 ends the
    // speculative stretch.
    s = d.nodes[rec->termination_node];
    if (rec->termination_node == 0) d.speculative = false;
  }
}

// The register entries of group g: numbers and values.
void group_entry(VorbelRecord* rec, int g, int i, uint16_t** number, uint64_t** value64, uint8_t** value128) {
  *value64 = nullptr;
  *value128 = nullptr;
  // Exactly one of the two value pointers is set: value128 for groups 2 and 6, value64 for the
  // others. Callers choose the value's width by testing value128.
  switch (g) {
    case 0: *number = &rec->group0[i].number; *value64 = &rec->group0[i].value; break;
    case 1: *number = &rec->group1[i].number; *value64 = &rec->group1[i].value; break;
    case 2: *number = &rec->group2[i].number; *value128 = rec->group2[i].value; break;
    case 3: *number = &rec->group3[i].number; *value64 = &rec->group3[i].value; break;
    case 4: *number = &rec->group4[i].number; *value64 = &rec->group4[i].value; break;
    case 5: *number = &rec->group5[i].number; *value64 = &rec->group5[i].value; break;
    case 6: *number = &rec->group6[i].number; *value128 = rec->group6[i].value; break;
    default: *number = &rec->group7[i].number; *value64 = &rec->group7[i].value; break;
  }
}

int read_register_block(RecordReader& r, VorbelRecord* rec) {
  // A descriptor that has read no version yet holds 0 and so takes the six-count form.
  bool eight = r.d.version > VORBEL_LAST_SIX_COUNT_VERSION;
  if (eight) {
    if (!r.take(rec->register_count, VORBEL_REGISTER_GROUPS)) return r.ended();
  } else {
    uint8_t six[6];
    if (!r.take(six, 6)) return r.ended();
    std::memset(rec->register_count, 0, sizeof rec->register_count);
    // The third count byte, for instance, belongs to group 3 and not to group 2. The groups
    // without a byte keep the 0 set just before.
    for (int i = 0; i < 6; i++) rec->register_count[kSixCountGroups[i]] = six[i];
  }
  // All counts are checked before the first entry is read, as the entry loop indexes the record's
  // fixed arrays with them.
  for (int g = 0; g < VORBEL_REGISTER_GROUPS; g++)
    if (rec->register_count[g] > VORBEL_GROUP_SHAPES[g].capacity) return r.malformed("register count above its group's capacity");
  for (int g = 0; g < VORBEL_REGISTER_GROUPS; g++) {
    const VorbelRegisterGroupShape& shape = VORBEL_GROUP_SHAPES[g];
    for (int i = 0; i < rec->register_count[g]; i++) {
      uint16_t* number;
      uint64_t* value64;
      uint8_t* value128;
      group_entry(rec, g, i, &number, &value64, &value128);
      uint64_t n;
      if (!r.number(&n, shape.number_bytes)) return r.ended();
      *number = static_cast<uint16_t>(n);
      if (value128 ? !r.take(value128, 16) : !r.u64(value64)) return r.ended();
    }
  }
  return 0;
}

// ---- writing -----------------------------------------------------------------------

// A record assembled before its single write.
struct RecordBuffer {
  // The largest record check_record lets through takes 1401 bytes: 562 up to the instruction RPN
  // with 511 data bytes, 826 for full register groups with their counts, and 13 for the extended
  // fields. The put methods do not check the room, so a new field must be added to this sum.
  uint8_t bytes[4096];
  size_t n = 0;
  void put(const void* p, size_t k) {
    std::memcpy(bytes + n, p, k);
    n += k;
  }
  void u8(uint8_t v) { bytes[n++] = v; }
  void u16(uint16_t v) { guest::st16(bytes + n, v); n += 2; }
  void u32(uint32_t v) { guest::st32(bytes + n, v); n += 4; }
  void u56(uint64_t v) {
    uint8_t b[8];
    guest::st64(b, v);
    put(b + 1, 7);
  }
  void u64(uint64_t v) { guest::st64(bytes + n, v); n += 8; }
};

// Ends the program on a record whose control bits contradict each other or whose values do not fit
// their fields. It has to run before the record is assembled, since the buffer and the loops over
// the groups rely on these limits.
void check_record(const VorbelRecord* rec) {
  const uint16_t c = rec->control;
  const uint16_t s = rec->secondary;
  if (c & VORBEL_CTL_RESERVED_14) vorbel_assert("rec->header.control.fld._reserved_14 == 0");
  if (c & VORBEL_CTL_EXTENDED_CONTROL) {
    if (s & VORBEL_SEC_RESERVED_8_13) vorbel_assert("rec->header.control.fld._reserved_8_13 == 0");
    if (s & VORBEL_SEC_SECONDARY_EXTENDER)
      vorbel_assert("!(rec->header.control.fld.secondary_extender_present != 0)");
  }
  // For a branch not taken the given address is what the reader saves in the node, so both must be
  // in the record.
  if (c & VORBEL_CTL_BRANCH_NOT_TAKEN) {
    if (!(c & VORBEL_CTL_NODE)) vorbel_assert("(rec->header.control.fld.node_present != 0)");
    if (!(c & VORBEL_CTL_INSTRUCTION_ADDRESS))
      vorbel_assert("(rec->header.control.fld.instruction_address_present != 0)");
  }
  // Data without its length could not be delimited; VORBEL_FnextRecord rejects such a record as
  // malformed.
  if ((c & VORBEL_CTL_DATA) && !(c & VORBEL_CTL_LENGTH))
    vorbel_assert("(rec->header.control.fld.length_present != 0)");
  if ((c & VORBEL_CTL_TERMINATION) && rec->termination_code == 0) vorbel_assert("rec->termination_code != 0");
  if ((c & VORBEL_CTL_NODE) && !(c & VORBEL_CTL_TERMINATION) && !(c & VORBEL_CTL_INSTRUCTION_ADDRESS))
    vorbel_assert("(rec->header.control.fld.instruction_address_present != 0)");
  if ((c & (VORBEL_CTL_DATA_VSID | VORBEL_CTL_DATA_RPN)) && !(c & VORBEL_CTL_DATA_ADDRESS))
    vorbel_assert("(rec->header.control.fld.data_address_present != 0)");
  if ((c & (VORBEL_CTL_INSTRUCTION_VSID | VORBEL_CTL_INSTRUCTION_RPN)) && !(c & VORBEL_CTL_INSTRUCTION_ADDRESS))
    vorbel_assert("(rec->header.control.fld.instruction_address_present != 0)");
  // The length field holds 9 bits, and the register groups their capacity:
  // anything beyond would write a record no reader can take back.
  if ((c & VORBEL_CTL_LENGTH) && rec->data_length > 511) vorbel_assert("rec->data_length < 512");
  if ((c & VORBEL_CTL_DATA) && rec->data_length && !rec->data) vorbel_assert("rec->data != NULL");
  if ((c & VORBEL_CTL_NODE) && rec->node >= VORBEL_NODES) vorbel_assert("rec->node < 64");
  if ((c & VORBEL_CTL_TERMINATION) && rec->termination_node >= VORBEL_NODES)
    vorbel_assert("rec->termination_node < 64");
  if (c & VORBEL_CTL_REGISTER_STATE)
    for (int g = 0; g < VORBEL_REGISTER_GROUPS; g++)
      if (rec->register_count[g] > VORBEL_GROUP_SHAPES[g].capacity)
        vorbel_assert("rec->register_count[g] <= its group's capacity");
}

// One write of the descriptor: counted when it succeeds, reported when not.
bool write_piece(int descr, VorbelDescriptor& d, const void* p, size_t n) {
  // Bytes count only if the whole piece was accepted; a failed piece leaves the counter as it was.
  if (d.ops->write(d.stream, p, n)) {
    d.bytes += static_cast<uint32_t>(n);
    return true;
  }
  VORBEL_WriteFailed(descr, __FILE__, __LINE__);
  return false;
}

// Tells a closed descriptor, which gives a message and null, from a number out of range, which
// ends the program in slot.
VorbelDescriptor* open_slot(int descr) {
  VorbelDescriptor& d = slot(descr);
  if (!d.stream) {
    std::fprintf(stderr, "VORBEL: descriptor %d is not open\n", descr);
    return nullptr;
  }
  return &d;
}

}  // namespace

// ---- interface ---------------------------------------------------------------------

int VORBEL_Open(const char* name, int mode, int descr) {
  VorbelDescriptor& d = slot(descr);
  if (d.stream) d.ops->close(d.stream);  // a descriptor opened again: the old file is finished
  d.stream = nullptr;
  d.records = 0;
  d.bytes = 0;
  d.remove_at_close = false;
  d.temp_name[0] = '\0';
  d.ops = &kStdioOps;
  d.name = name;
  d.writing = mode != 1;
  d.write_failure_reported = false;

  void* stream = nullptr;
  if (std::strcmp(name, "-") == 0) {
    // Standard streams accept modes 1 and 2 only, whereas for a named file each mode other than 1
    // means writing.
    if (mode == 1)
      stream = stdin;
    else if (mode == 2)
      stream = stdout;
    else
      vorbel_assert("UNKNOWNVORBEL_FILE_MODE");
    d.ops = &kStdOps;
  } else if (has_suffix(name, ".bz2")) {
    if (mode != 1) {
      // The decompressed copy would be removed at close, losing every record.
      open_failed(name, mode, std::strerror(ENOTSUP));
      return -1;
    }
    stream = open_bz2(d, name, mode);
    // open_bz2 has printed its own reason, so the general message further down is passed by.
    if (!stream) return -1;
  } else if (has_suffix(name, ".gz")) {
    // gzopen may fail without setting errno when memory runs out. Clearing it first keeps an old
    // error out of the message, and ENOMEM stands in for a remaining 0.
    errno = 0;
    stream = gzopen(name, mode == 1 ? "rb" : "wb");
    d.ops = &kZlibOps;
  } else {
    stream = std::fopen(name, mode == 1 ? "r" : "w");
  }
  if (!stream) {
    open_failed(name, mode, std::strerror(errno ? errno : ENOMEM));
    d.ops = &kStdioOps;
    return -1;
  }
  d.stream = stream;
  return 0;
}

int VORBEL_OpenNext(const char* name, int mode) {
  // Descriptors are handed out in increasing order; after the last one the
  // next closed slot is taken again.
  for (int k = 0; k < VORBEL_MAX_DESCRIPTORS; k++) {
    int descr = (g_next_descr + k) % VORBEL_MAX_DESCRIPTORS;
    // A slot that was not made yet counts as free, and testing the pointer first avoids creating
    // it.
    if (g_descr[descr] && g_descr[descr]->stream) continue;
    if (VORBEL_Open(name, mode, descr) != 0) return -1;
    // Moves on only after a successful open, so a failed one leaves its number for the next call.
    // After 255 the search starts at 0 again.
    g_next_descr = (descr + 1) % VORBEL_MAX_DESCRIPTORS;
    return descr;
  }
  open_failed(name, mode, "all 256 trace descriptors are open");
  return -1;
}

// Returns 0 for a record or a header, 1 at the end of the file or for a record cut short, and -1
// for a malformed record or a closed descriptor. Fields the record does not carry are left as the
// caller had them, so the control bits tell which ones are meaningful.
int VORBEL_FnextRecord(int descr, VorbelRecord* rec) {
  VorbelDescriptor* dp = open_slot(descr);
  if (!dp) return -1;
  VorbelDescriptor& d = *dp;
  int64_t at = d.ops->tell(d.stream);
  // Where the stream cannot tell its position, as on a pipe, the count of bytes read so far serves
  // as the offset.
  RecordReader r{d, at >= 0 ? static_cast<uint64_t>(at) : d.bytes};
  rec->file_offset = r.offset;

  if (!r.u32(&rec->instruction) || !r.u16(&rec->control)) return r.ended();
  rec->secondary = 0;
  if ((rec->control & VORBEL_CTL_EXTENDED_CONTROL) && !r.u16(&rec->secondary)) return r.ended();
  if (rec->secondary & VORBEL_SEC_SECONDARY_EXTENDER) return r.malformed("secondary extender words are not defined");
  // Headers leave here, so they neither count as records nor move the address on by an
  // instruction.
  if (rec->secondary & VORBEL_SEC_HEADER) return read_header(r, rec);

  d.records++;
  const uint16_t c = rec->control;
  const uint16_t s = rec->secondary;
  if (c & VORBEL_CTL_NODE) {
    if (!r.u8(&rec->node)) return r.ended();
    if (rec->node >= VORBEL_NODES) return r.malformed("node number above 63");
  }
  if (c & VORBEL_CTL_TERMINATION) {
    if (!r.u8(&rec->termination_node)) return r.ended();
    if (rec->termination_node >= VORBEL_NODES) return r.malformed("termination node above 63");
    if (!r.u8(&rec->termination_code)) return r.ended();
  }
  if ((c & VORBEL_CTL_PROCESSOR) && !r.u8(&rec->processor)) return r.ended();
  if ((c & VORBEL_CTL_DATA_ADDRESS) && !r.u64(&rec->data_address)) return r.ended();
  if ((c & VORBEL_CTL_DATA_VSID) && !r.u56(&rec->data_vsid)) return r.ended();
  if ((c & VORBEL_CTL_DATA_RPN) && !r.u32(&rec->data_rpn)) return r.ended();
  if (c & VORBEL_CTL_LENGTH) {
    uint8_t low;
    if (!r.u8(&low)) return r.ended();
    // The ninth bit of the length sits in the secondary word: a low byte of 44 with that bit set
    // means 300 data bytes.
    rec->data_length = static_cast<uint16_t>(low + ((s & VORBEL_SEC_LENGTH_BIT_8) ? 256 : 0));
  }
  if (c & VORBEL_CTL_DATA) {
    // Without its length byte the count of data bytes would be that of
    // whatever record the caller's record held before.
    if (!(c & VORBEL_CTL_LENGTH)) return r.malformed("data bytes without their length");
    if (rec->data_length > VORBEL_DATA_BUFFER) {
      std::fprintf(stderr, "FATAL ERROR: not enough buffer space for data\n");
      return -1;
    }
    if (!r.take(d.data, rec->data_length)) return r.ended();
    rec->data = d.data;
  }
  if ((c & VORBEL_CTL_INSTRUCTION_ADDRESS) && !r.u64(&rec->given_instruction_address)) return r.ended();
  if ((c & VORBEL_CTL_INSTRUCTION_VSID) && !r.u56(&rec->given_instruction_vsid)) return r.ended();
  if ((c & VORBEL_CTL_INSTRUCTION_RPN) && !r.u32(&rec->given_instruction_rpn)) return r.ended();
  if (c & VORBEL_CTL_REGISTER_STATE) {
    int result = read_register_block(r, rec);
    if (result != 0) return result;
  }
  if (c & VORBEL_CTL_EXTENDED_CONTROL) {
    if ((s & VORBEL_SEC_VALUE0) && !r.u32(&rec->value0)) return r.ended();
    if ((s & VORBEL_SEC_VALUE1) && !r.u32(&rec->value1)) return r.ended();
    if ((s & VORBEL_SEC_BYTE2) && !r.u8(&rec->byte2)) return r.ended();
    if ((s & VORBEL_SEC_BYTE3) && !r.u8(&rec->byte3)) return r.ended();
    if ((s & VORBEL_SEC_BYTE4) && !r.u8(&rec->byte4)) return r.ended();
    if ((s & VORBEL_SEC_INSTRUCTION_PAGE_SHIFT) && !r.u8(&rec->instruction_page_shift)) return r.ended();
    if ((s & VORBEL_SEC_DATA_PAGE_SHIFT) && !r.u8(&rec->data_page_shift)) return r.ended();
  }
  // Runs only when the whole record has been read, so a cut or malformed one does not move the
  // tracked position.
  track_address(d, rec);
  return 0;
}

// May change the caller's record: the secondary and control bits that its contents call for are
// set in it before the checks. Returns 0, or -1 if the descriptor is closed or the write fails.
int VORBEL_FwriteRecord(int descr, VorbelRecord* rec) {
  VorbelDescriptor* dp = open_slot(descr);
  if (!dp) return -1;
  VorbelDescriptor& d = *dp;
  // The length byte holds 8 bits. For 300 data bytes this bit stands for 256 and the byte written
  // below is 44.
  if ((rec->control & VORBEL_CTL_LENGTH) && rec->data_length > 255) rec->secondary |= VORBEL_SEC_LENGTH_BIT_8;
  if (rec->secondary & 0xFF03) rec->control |= VORBEL_CTL_EXTENDED_CONTROL;
  // A header record is written from rec->header alone; its other fields are not looked at and it
  // is not counted.
  if (rec->secondary & VORBEL_SEC_HEADER) {
    if (!rec->header) vorbel_assert("rec->header != NULL");
    return VORBEL_FwriteHeader(descr, rec->header);
  }
  check_record(rec);

  d.records++;
  const uint16_t c = rec->control;
  const uint16_t s = rec->secondary;
  // From here the fields must follow the order in which VORBEL_FnextRecord reads them, because
  // nothing in the file marks where a field begins.
  RecordBuffer b;
  b.u32(rec->instruction);
  b.u16(c);
  if (c & VORBEL_CTL_EXTENDED_CONTROL) b.u16(s);
  if (c & VORBEL_CTL_NODE) b.u8(rec->node);
  if (c & VORBEL_CTL_TERMINATION) {
    b.u8(rec->termination_node);
    b.u8(rec->termination_code);
  }
  if (c & VORBEL_CTL_PROCESSOR) b.u8(rec->processor);
  if (c & VORBEL_CTL_DATA_ADDRESS) b.u64(rec->data_address);
  if (c & VORBEL_CTL_DATA_VSID) b.u56(rec->data_vsid);
  if (c & VORBEL_CTL_DATA_RPN) b.u32(rec->data_rpn);
  if (c & VORBEL_CTL_LENGTH) b.u8(static_cast<uint8_t>(rec->data_length & 0xFF));
  if ((c & VORBEL_CTL_DATA) && rec->data_length) b.put(rec->data, rec->data_length);
  if (c & VORBEL_CTL_INSTRUCTION_ADDRESS) b.u64(rec->given_instruction_address);
  if (c & VORBEL_CTL_INSTRUCTION_VSID) b.u56(rec->given_instruction_vsid);
  if (c & VORBEL_CTL_INSTRUCTION_RPN) b.u32(rec->given_instruction_rpn);
  if (c & VORBEL_CTL_REGISTER_STATE) {
    // Eight counts go out whatever version this descriptor may have read; the six-count form is
    // read but not written.
    b.put(rec->register_count, VORBEL_REGISTER_GROUPS);
    for (int g = 0; g < VORBEL_REGISTER_GROUPS; g++) {
      const VorbelRegisterGroupShape& shape = VORBEL_GROUP_SHAPES[g];
      for (int i = 0; i < rec->register_count[g]; i++) {
        uint16_t* number;
        uint64_t* value64;
        uint8_t* value128;
        group_entry(rec, g, i, &number, &value64, &value128);
        if (shape.number_bytes == 1)
          b.u8(static_cast<uint8_t>(*number));
        else
          b.u16(*number);
        if (value128)
          b.put(value128, 16);
        else
          b.u64(*value64);
      }
    }
  }
  if (c & VORBEL_CTL_EXTENDED_CONTROL) {
    if (s & VORBEL_SEC_VALUE0) b.u32(rec->value0);
    if (s & VORBEL_SEC_VALUE1) b.u32(rec->value1);
    if (s & VORBEL_SEC_BYTE2) b.u8(rec->byte2);
    if (s & VORBEL_SEC_BYTE3) b.u8(rec->byte3);
    if (s & VORBEL_SEC_BYTE4) b.u8(rec->byte4);
    if (s & VORBEL_SEC_INSTRUCTION_PAGE_SHIFT) b.u8(rec->instruction_page_shift);
    if (s & VORBEL_SEC_DATA_PAGE_SHIFT) b.u8(rec->data_page_shift);
  }
  return write_piece(descr, d, b.bytes, b.n) ? 0 : -1;
}

int VORBEL_WriteRecord(VorbelRecord* rec) { return VORBEL_FwriteRecord(0, rec); }

int VORBEL_FwriteHeader(int descr, const VorbelHeader* h) {
  VorbelDescriptor* dp = open_slot(descr);
  if (!dp) return -1;
  VorbelDescriptor& d = *dp;
  bool ok = true;
  // Writes piece by piece and goes on after a failure, while ok remembers it for the result. The
  // message appears once, as VORBEL_WriteFailed keeps repeats back.
  auto put = [&](const void* p, size_t n) { ok &= write_piece(descr, d, p, n); };
  uint8_t b[8];
  auto put16 = [&](uint16_t v) { guest::st16(b, v); put(b, 2); };
  auto put32 = [&](uint32_t v) { guest::st32(b, v); put(b, 4); };
  auto put64 = [&](uint64_t v) { guest::st64(b, v); put(b, 8); };
  // The same opening as an ordinary record: instruction word 0, control word, secondary word. The
  // reader recognises a header by the bit in the third.
  put32(0);
  put16(VORBEL_CTL_EXTENDED_CONTROL);
  put16(VORBEL_SEC_HEADER);
  put16(h->flags);
  if (h->flags & VORBEL_HDR_MAGIC) put32(h->magic_number);
  // The version in h is not used; the library's own constant goes out in its place.
  if (h->flags & VORBEL_HDR_VERSION) put32(VORBEL_WRITTEN_VERSION);
  if (h->flags & VORBEL_HDR_START_ADDRESS) put64(h->start_instruction_address);
  if (h->flags & VORBEL_HDR_START_VSID) {
    guest::st64(b, h->start_instruction_vsid);
    put(b + 1, 7);
  }
  if (h->flags & VORBEL_HDR_START_RPN) put32(h->start_instruction_rpn);
  if (h->flags & VORBEL_HDR_VALUE5) put64(h->value5);
  if (h->flags & VORBEL_HDR_VALUE6) put64(h->value6);
  if (h->flags & VORBEL_HDR_COMMENT) {
    put16(h->comment_length);
    if (h->comment_length) put(h->comment, h->comment_length);
  }
  if (h->flags & VORBEL_HDR_APP_DATA) {
    put32(h->app_data_length);
    if (h->app_data_length) put(h->app_data, h->app_data_length);
  }
  return ok ? 0 : -1;
}

int VORBEL_WriteHeader(const VorbelHeader* h) { return VORBEL_FwriteHeader(0, h); }

int VORBEL_Fclose(int descr) {
  VorbelDescriptor& d = slot(descr);
  if (!d.stream) return -1;
  // Once the close was tried the stream is given up even if it failed, so a second call returns -1
  // and does not close it twice.
  int result = d.ops->close(d.stream);
  d.stream = nullptr;
  // Buffered bytes reach the file at close: a failure there loses records.
  if (result != 0 && d.writing) VORBEL_WriteFailed(descr, __FILE__, __LINE__);
  // A decompressed copy was unlinked as soon as it was open: closing it has
  // removed it.
  return result;
}

int VORBEL_Close(int descr) { return VORBEL_Fclose(descr); }

// Still answers after a close, as the counters are reset by the next open. Header bytes are in the
// byte count, but headers are not in the record count. Both are 32-bit and start again at 0 when
// they overflow.
void VORBEL_Fcounts(int descr, uint32_t counts[2]) {
  VorbelDescriptor& d = slot(descr);
  counts[0] = d.records;
  counts[1] = d.bytes;
}

// Acts on descriptor 0 alone and leaves its VSID and RPN as they are. A header with a start
// address read later replaces the value.
void VORBEL_SetStartAddress(uint64_t address) { slot(0).current.address = address; }

// Returns 0 for a digit and 1 for any other character, in which case value is left untouched.
int VORBEL_HexDigit(char c, int* value) {
  if (c >= '0' && c <= '9') {
    *value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    *value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    *value = c - 'a' + 10;
  } else {
    return 1;
  }
  return 0;
}

void VORBEL_WriteFailed(int descr, const char* source_file, int line) {
  (void)source_file;
  (void)line;
  VorbelDescriptor& d = slot(descr);
  // One message for each opening of the descriptor, as a full disk would otherwise print a line
  // for every record.
  if (d.write_failure_reported) return;
  d.write_failure_reported = true;
  // EIO stands in when the failed call has left no errno, so the message does not report success.
  int err = errno ? errno : EIO;
  std::fprintf(stderr, "VORBEL: writing %s failed (%s)\n", d.name.c_str(), std::strerror(err));
}

VorbelHeader* VORBEL_LibraryHeader() { return &g_header; }

bool VORBEL_IsOpen(int descr) {
  // Accepts any number, unlike slot, which would end the program or create the descriptor just to
  // answer the question.
  return descr >= 0 && descr < VORBEL_MAX_DESCRIPTORS && g_descr[descr] && g_descr[descr]->stream;
}
