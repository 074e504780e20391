// The memory commands.
#include "common/tcl/commands/memory_cmds.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/common/runtime/signals.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/checkpoint/checkpoint_ram.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/storage/real_access.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/mode_cmds.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;
using ll = long long;

// Transfers between a file and the RAM go in pieces of at most this size.
constexpr uint64_t kPieceMax = 0x20000000;
// A gzip stream is read in steps of this size: zlib drops the count of a
// read that ends in an error, so a step is what an error can cost.
constexpr uint64_t kGzStep = 0x10000;
// The string form of display reads at most this many units.
constexpr int kStringUnits = 256;
// A display whose text would be longer is refused (a file holds memory
// better than a Tcl result).
constexpr uint64_t kDisplayTextMax = uint64_t{64} << 20;

// ---------------------------------------------------------------------------
// Shared steps.

// A long display or transfer ends when a signal that stops a simulation
// (SIGINT, SIGTERM, ...) arrives while it works.
class StopCheck {
 public:
  // True once such a signal came (it is then delivered).
  bool now() {
    // The flag is sticky: after the first hit the short circuit skips Signal_Check_Stop, so later
    // calls return true without asking again.
    stopped_ = stopped_ || Signal_Check_Stop(mark_) != 0;
    return stopped_;
  }
  // Repeats what now() last saw and does not poll. After a walk has failed, this is how the
  // handlers tell an interruption from a file error.
  bool stopped() const { return stopped_; }

 private:
  // The mark is taken at construction, so the object has to be created just before the loop or
  // walk it guards.
  uint32_t mark_ = Signal_Stop_Mark();
  bool stopped_ = false;
};

// The whole text as one C integer (0x and 0 prefixes).
bool ParseCInteger(const char* text, uint64_t* value) {
  // *value is written even when the parse fails, because callers print it in their error text:
  // "12z" returns false and leaves 12.
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE from an
  // earlier call would reject a good number.
  errno = 0;
  *value = std::strtoull(text, &end, 0);
  // The end pointer must sit on the terminator and the text must not be empty. "0x10" gives 16,
  // "010" gives 8, and "-1" is accepted and wraps to 0xFFFFFFFFFFFFFFFF.
  return text[0] != '\0' && end && *end == '\0' && errno != ERANGE;
}

// The machine's first hardware thread (first device of class "Thread").
ThreadState* FirstThread(GenericMachine* machine) {
  if (!machine || !machine->devices) return nullptr;
  // The class number is looked up while it is negative and then kept in the machine, so later
  // commands skip the search by name.
  if (machine->major_thread < 0) machine->major_thread = DeviceMgr__GetDeviceMajorNum(machine->devices, "Thread");
  int minor = DeviceMgr__GetDeviceIndex(machine->devices, machine->major_thread, 0);
  if (minor < 0) return nullptr;
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(machine->devices, machine->major_thread, minor));
}

// Puts the same address in all the address fields, so the access carries one physical address
// whichever field the storage code reads. Fields not set here keep the template's values. The
// owner is stored as a pointer, so the record must outlive the access; plain reads pass none.
MemAccess PhysicalAccess(uint64_t address, int size, uint16_t kind, IOPDesc* owner) {
  MemAccess access = MemAccess_Template;
  access.ea = access.origin_ea = access.xlate_ea = address;
  access.ra = address;
  access.length = static_cast<int16_t>(size);
  access.kind = kind;
  access.owner = owner;
  access.vsid = 0;
  return access;
}

// One physical read of `size` bytes for the thread; false when it failed.
bool ReadPhysical(ThreadState* thread, uint64_t address, int size, uint64_t* value) {
  // Without a thread there is no path to storage, so a selection without a machine ends in the
  // callers' "Illegal Address" message.
  if (!thread) return false;
  MemAccess access = PhysicalAccess(address, size, MEM_ACCESS_LOAD, nullptr);
  return PA_Read_Memory_Cached_Data(thread, nullptr, value, &access, 0) == 0;
}

// Digits are zero padded to twice the unit size: 0x1F prints as 0x001F for size 2. Any size other
// than 8, 4 or 2 prints as a byte. The display command's text limit relies on these widths.
void AppendValue(Tcl_Interp* interp, int size, uint64_t value) {
  if (size == 8)
    SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(value));
  else if (size == 4)
    SimCmd_AppendResult(interp, "0x%08X", static_cast<unsigned>(value));
  else if (size == 2)
    SimCmd_AppendResult(interp, "0x%04X", static_cast<unsigned>(value));
  else
    SimCmd_AppendResult(interp, "0x%02X", static_cast<unsigned>(value));
}

// The byte count of a file command; false (the parser warned) on bad text.
bool ParseCount(const char* text, uint64_t* count) {
  int ok = 0;
  *count = Parse_Int(text, &ok);
  return ok != 0;
}

// The range check of the file commands; false (the message appended) when
// the range does not lie in the RAM.
bool RangeInRam(Tcl_Interp* interp, uint64_t address, uint64_t count, uint64_t size, const char* word) {
  // Written as a subtraction because address + count could overflow; the first test keeps size -
  // address from wrapping. With a size of 0x1000 and an address of 0xF00, a count of 0x100 passes
  // and 0x101 fails. An address equal to the size passes only with a count of 0.
  if (address > size || count > size - address) {
    SimCmd_AppendResult(interp, "%s does not work with memory mapped address ranges (Address 0x%016llX > Memory Size of %lld)\n",
                        word, static_cast<ull>(address), static_cast<ll>(size));
    return false;
  }
  return true;
}

// The {address} {bytes} words of the file commands (argv[1], argv[2]), the
// range checked against RAM; the read and the write forms word their
// messages differently. False with the message in the result.
bool ParseFileRange(Tcl_Interp* interp, GenericMachine* machine, const char* argv[], bool writing, uint64_t* address,
                    uint64_t* count) {
  // argv[1] and argv[2] are read without a check, so each handler tests argc first. The handlers
  // also call this before they open the file: a bad address or range then leaves an existing
  // output file untouched.
  if (!ParseCInteger(argv[1], address)) {
    if (writing)
      SimCmd_AppendResult(interp, "Error reading address got 0x%016llX from %s\n    usage: memory fwrite [address] [bytes] [filename]",
                          static_cast<ull>(*address), argv[1]);
    else
      SimCmd_AppendResult(interp, "Error reading address 0x%016llX from %s\n    usage: memory fread [address] [bytes] [filename]",
                          static_cast<ull>(*address), argv[1]);
    return false;
  }
  if (!ParseCount(argv[2], count)) return false;
  if (!RangeInRam(interp, *address, *count, Ram_Size(machine), writing ? "FWrite" : "Fread")) return false;
  // In a cache mode memory is brought up to date first: a file written
  // gets the newest data, and a file read is not hidden by older lines.
  if (machine && machine->mode > 6 && machine->mcms && *count) {
    // The whole range is handled here, before the first piece moves, because the RAM walks that
    // follow may copy to and from host memory without going through the caches.
    if (writing)
      Cache_write_back_range(machine->mcms[0], *address, *count);
    else
      Cache_flush_range_no_job(machine->mcms[0], *address, *count);
  }
  return true;
}

// Stores a piece that came from a file: straight into the host memory that
// backs it, or through the memory map's physical copy (devices and the
// translated-code bookkeeping then see ordinary writes).
bool StorePiece(GenericMachine* machine, RamPiece* piece, const char* bytes, bool direct) {
  ThreadState* thread = FirstThread(machine);
  // The host path is also the fallback when the machine has no thread or the thread has no memory
  // client, even if the caller did not ask for direct.
  if (!direct && thread && thread->memory_client) {
    PA_copy_buffer_directly_to(thread->memory_client, piece->address, bytes, static_cast<int64_t>(piece->length), 0);
    return true;
  }
  // Mapping gives an untouched chunk its host memory. Only the storing side does this; LoadPiece
  // leaves such chunks unmapped, so saving memory does not make it grow.
  char* host = Ram_Piece_Map(piece);
  if (!host) return false;
  std::memcpy(host, bytes, piece->length);
  return true;
}

// The bytes of a piece as the guest sees them: a chunk never touched reads
// as zeros and stays unmapped.
void LoadPiece(const RamPiece& piece, char* out) {
  if (piece.host)
    std::memcpy(out, piece.host, piece.length);
  else
    std::memset(out, 0, piece.length);
}

// A file for writing, owner access only: appended to or truncated.
int OpenForWriting(const char* path, bool append) {
  // The 0600 mode applies when the file is created; an existing file keeps the permissions it has.
  return open(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
}

// Opens the descriptor first and hands it to zlib, since gzopen would create the file with its
// own, wider permissions.
gzFile OpenGzForWriting(const char* path) {
  int fd = OpenForWriting(path, false);
  if (fd < 0) return nullptr;
  gzFile gz = gzdopen(fd, "w");
  // zlib takes over the descriptor only when gzdopen succeeds, and gzclose then closes it. On
  // failure it is still owned here and would leak.
  if (!gz) close(fd);
  return gz;
}

// write may take only part of the buffer, so the loop advances by what was accepted until nothing
// is left.
bool WriteAll(int fd, const char* bytes, uint64_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, std::min<uint64_t>(length, 1u << 30));
    // A signal that interrupts the call before any byte is written is no failure. This test must
    // come before the next one, which would treat the -1 as an error.
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure too; retrying it could loop forever without progress.
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

// Reads exactly length bytes from a gzip stream (or plain data).
bool GzReadExactly(gzFile gz, char* out, uint64_t length) {
  while (length > 0) {
    // gzread reports its count as an int, so a request is capped at 1 << 30. Pieces are at most
    // 0x20000000 bytes, which fits in one request.
    int n = gzread(gz, out, static_cast<unsigned>(std::min<uint64_t>(length, 1u << 30)));
    // The end of the stream is a failure here as well: the caller asked for an exact length, and a
    // short record cannot be used.
    if (n <= 0) return false;
    out += n;
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

bool GzWriteAll(gzFile gz, const char* bytes, uint64_t length) {
  while (length > 0) {
    unsigned n = static_cast<unsigned>(std::min<uint64_t>(length, 1u << 30));
    // gzwrite returns 0 on an error, so anything but the full count ends the copy; there is no
    // partial write to resume.
    if (gzwrite(gz, bytes, n) != static_cast<int>(n)) return false;
    bytes += n;
    length -= n;
  }
  return true;
}

// Writes the RAM pieces of [address, address + count) through `put` and closes
// the stream; false (the stream closed) when a write or the close failed.
template <class Put>
bool GzWritePieces(gzFile gz, GenericMachine* machine, uint64_t address, uint64_t count, Put put) {
  // A put that returns false ends the walk with kStopped. The put callbacks write to this same
  // stream, so it must stay open until the walk returns.
  if (Ram_Walk(machine, address, count, kPieceMax, put) == RamWalkEnd::kStopped) {
    gzclose(gz);
    return false;
  }
  // Closing flushes what zlib still buffers and writes the trailer, so a full disk may show up
  // only here. The stream is closed on both paths, and callers must not touch gz afterwards.
  return gzclose(gz) == Z_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// display and set.

int MEMTCL_MemoryDisplayCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 3 && argc != 4) {
    SimCmd_AppendResult(interp, "display {address} [{unit-size} [repeat_count] | STRING]");
    return TCL_OK;
  }
  uint64_t address = 0;
  if (!ParseCInteger(argv[1], &address)) {
    SimCmd_AppendResult(interp, "Error reading address got 0x%016llX from %s\n    usage: memory display [address] [scalar-size] ",
                        static_cast<ull>(address), argv[1]);
    return TCL_ERROR;
  }
  bool string_form = std::strcmp(argv[2], "STRING") == 0;
  // STRING reads single bytes. Otherwise the unit name decides, and a repeat count of -1 selects
  // the string form with that unit size.
  int size = string_form ? 1 : MEMTCL_LookupName(argv[2]);
  if (size < 0) {
    SimCmd_AppendResult(interp, "Unknown unit size %s: use 1, 2, 4, 8, a unit name such as word, or STRING\n",
                        argv[2]);
    return TCL_ERROR;
  }
  int64_t count = 0;
  if (argc == 4) {
    int ok = 0;
    count = static_cast<int64_t>(Parse_Int(argv[3], &ok));
    // Count text that does not parse is treated as no count, so one value is shown.
    if (!ok) count = 0;
  }
  if (count == -1) string_form = true;
  ThreadState* thread = FirstThread(SimCmdSelection_GetMachine(sel));

  if (string_form) {
    // One character per unit plus the terminator. The text reaches the result only after the loop,
    // so a failed read returns the error message without a partial string.
    char text[kStringUnits + 1];
    int n = 0;
    bool ended = false;
    for (int i = 0; i < kStringUnits; ++i) {
      uint64_t value = 0;
      uint64_t at = address + static_cast<uint64_t>(i) * static_cast<uint64_t>(size);
      if (!ReadPhysical(thread, at, size, &value)) {
        SimCmd_AppendResult(interp, "Illegal Address 0x%016llX\n", static_cast<ull>(at));
        return TCL_ERROR;
      }
      // The first zero unit ends the string, whatever the unit size, and is not shown.
      if (value == 0) {
        ended = true;
        break;
      }
      // Each unit gives one character, however wide it is: with size 2, 0x0041 shows as A while
      // 0x4142 lies outside the printable range and shows as a dot.
      text[n++] = value >= 32 && value <= 126 ? static_cast<char>(value & 0xFF) : '.';
    }
    // With no zero found in 256 units, the last character is dropped and 255 are shown.
    if (!ended && n > kStringUnits - 1) n = kStringUnits - 1;
    text[n] = '\0';
    SimCmd_AppendResult(interp, "%s", text);
    return TCL_OK;
  }

  // A count of 0 or less still shows one value. The separator below tests count, not shown, so
  // that single value comes back bare and can be used directly in a script.
  int64_t shown = count >= 1 ? count : 1;
  // "0x", two digits a byte and a separator for every value.
  const uint64_t per_value = 2 + 2 * static_cast<uint64_t>(size) + 1;
  // Dividing the limit avoids overflow from a huge count. For size 8 a value takes 19 characters,
  // so up to 3532045 values are allowed; for size 1 it takes 5, which allows 13421772.
  if (static_cast<uint64_t>(shown) > kDisplayTextMax / per_value) {
    SimCmd_AppendResult(interp,
                        "memory display of %lld values of %d bytes is refused: its text would be over 64 MB; write "
                        "the memory to a file instead: memory fwrite {address} {bytes} {filename} (or fwritegz "
                        "for a gzip file)\n",
                        static_cast<ll>(shown), size);
    return TCL_ERROR;
  }
  StopCheck stop;
  for (int64_t i = 0; i < shown; ++i) {
    // Polls once in 65536 values, first at i = 65535, so shorter displays finish without a signal
    // check.
    if ((i & 0xFFFF) == 0xFFFF && stop.now()) {
      // Drops the values appended so far, so that the result holds the message alone.
      Tcl_ResetResult(interp);
      SimCmd_AppendResult(interp, "memory display interrupted after %lld of %lld values\n", static_cast<ll>(i),
                          static_cast<ll>(shown));
      return TCL_ERROR;
    }
    uint64_t value = 0;
    uint64_t at = address + static_cast<uint64_t>(i) * static_cast<uint64_t>(size);
    if (!ReadPhysical(thread, at, size, &value)) {
      SimCmd_AppendResult(interp, "Illegal Address 0x%016llX\n", static_cast<ull>(at));
      return TCL_ERROR;
    }
    AppendValue(interp, size, value);
    // A line ends after every 16 bytes shown, counted from the first value and not from an aligned
    // address: size 4 breaks after the fourth value, size 8 after the second.
    if (count >= 1) SimCmd_AppendResult(interp, ((i + 1) * size) % 16 == 0 ? "\n" : " ");
  }
  return TCL_OK;
}

int MEMTCL_MemorySetCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) return TCL_ERROR;
  uint64_t address = 0;
  if (!ParseCInteger(argv[1], &address)) {
    SimCmd_AppendResult(interp, "Error reading address got 0x%016llX from %s\n    usage: memory set [address] [scalar-size] [64-bit value]",
                        static_cast<ull>(address), argv[1]);
    return TCL_ERROR;
  }
  uint64_t value = 0;
  if (!ParseCInteger(argv[3], &value)) {
    SimCmd_AppendResult(interp, "Error reading value got 0x%016llX from %s\n  usage: memory set [address] [scalar-size] [64-bit value]",
                        static_cast<ull>(value), argv[3]);
    return TCL_ERROR;
  }
  int size = MEMTCL_LookupName(argv[2]);
  if (size < 0) {
    SimCmd_AppendResult(interp, "Unknown unit size %s: use 1, 2, 4, 8 or a unit name such as word\n", argv[2]);
    return TCL_ERROR;
  }
  ThreadState* thread = FirstThread(SimCmdSelection_GetMachine(sel));
  MemoryMap* map = thread && thread->mcm ? thread->mcm->memory_map : nullptr;
  // An address no region holds is refused here, before the write path
  // would take it for a guest's machine check.
  uint64_t last = address + static_cast<uint64_t>(size) - 1;
  // Both ends of the value must lie in the same map element. The last < address test catches a
  // wrap: a 2-byte value at 0xFFFFFFFFFFFFFFFF would end at 0.
  MapListElement* element = map ? MemMap_SearchByAddr(map, address) : nullptr;
  if (!element || last < address || MemMap_SearchByAddr(map, last) != element) {
    SimCmd_AppendResult(interp, "Illegal Address 0x%016llX", static_cast<ull>(address));
    return TCL_ERROR;
  }
  // The store needs an instruction record as its owner. It lives on the stack and must be
  // initialised before the access points to it; it stays valid until the write below returns.
  IOPDesc record;
  IOPDesc_Init(&record, thread);
  MemAccess access = PhysicalAccess(address, size, MEM_ACCESS_STORE, &record);
  if (PA_Write_Memory_Reg(thread, &record, value, &access, 0) != 0) {
    SimCmd_AppendResult(interp, "Illegal Address 0x%016llX", static_cast<ull>(address));
    return TCL_ERROR;
  }
  // The result is the value as typed, in 16 digits whatever the unit size; it is not read back
  // from memory.
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<ull>(value));
  return TCL_OK;
}

// ---------------------------------------------------------------------------
// Raw files.

int MEMTCL_MemoryFreadCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) return TCL_ERROR;
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  uint64_t address = 0, count = 0;
  if (!ParseFileRange(interp, machine, argv, false, &address, &count)) return TCL_ERROR;
  FILE* file = std::fopen(argv[3], "r");
  if (!file) {
    SimCmd_AppendResult(interp, "Error opening file %s for reading\n", argv[3]);
    return TCL_ERROR;
  }
  // During a restore the pieces go straight to host memory; at other times they take the memory
  // map's copy, so devices see the writes.
  const bool direct = Restore_In_Progress != 0;
  StopCheck stop;
  const bool stored = Ram_Walk(machine, address, count, kPieceMax, [&](RamPiece& piece) {
    if (stop.now()) return false;
    // The piece is read completely before any of it is stored. A file that ends early therefore
    // leaves its last, partial piece out of memory, while earlier pieces stay stored.
    std::vector<char> buffer(piece.length);
    return std::fread(buffer.data(), 1, piece.length, file) == piece.length &&
           StorePiece(machine, &piece, buffer.data(), direct);
  }) != RamWalkEnd::kStopped;
  std::fclose(file);
  // A stop also leaves stored false, so this test comes first; otherwise an interruption would be
  // reported as a read error.
  if (stop.stopped()) {
    SimCmd_AppendResult(interp, "Interrupted reading file %s\n", argv[3]);
    return TCL_ERROR;
  }
  if (!stored) {
    SimCmd_AppendResult(interp, "Error reading file %s\n", argv[3]);
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "%lld", static_cast<ll>(count));
  return TCL_OK;
}

int MEMTCL_MemoryFwriteCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) {
    SimCmd_AppendResult(interp, "%s: Usage {address} {bytes-to-write} {filename} {append}", argv[0]);
    return TCL_ERROR;
  }
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  uint64_t address = 0, count = 0;
  if (!ParseFileRange(interp, machine, argv, true, &address, &count)) return TCL_ERROR;
  // Only the first letter counts: any fourth word that starts with a or A appends, and any other
  // word truncates.
  const bool append = argc > 4 && (argv[4][0] == 'a' || argv[4][0] == 'A');
  int fd = OpenForWriting(argv[3], append);
  if (fd < 0) {
    SimCmd_AppendResult(interp, "Error opening file %s for writing\n", argv[3]);
    return TCL_ERROR;
  }
  StopCheck stop;
  const bool written = Ram_Walk(machine, address, count, kPieceMax, [&](RamPiece& piece) {
    if (stop.now()) return false;
    // The piece is copied to a buffer first because an untouched chunk has no host memory to write
    // from; its zeros are produced here.
    std::vector<char> buffer(piece.length);
    LoadPiece(piece, buffer.data());
    return WriteAll(fd, buffer.data(), piece.length);
  }) != RamWalkEnd::kStopped;
  if (!written) {
    // The write has already failed, so the close result adds nothing. Bytes written before the
    // failure or the stop stay in the file.
    close(fd);
    SimCmd_AppendResult(interp, stop.stopped() ? "Interrupted writing file %s\n" : "Error writing file %s\n", argv[3]);
    return TCL_ERROR;
  }
  // Some file systems report a delayed write error only at close, so success is announced after
  // this check.
  if (close(fd) != 0) {
    SimCmd_AppendResult(interp, "Error writing file %s\n", argv[3]);
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "%lld", static_cast<ll>(count));
  return TCL_OK;
}

// ---------------------------------------------------------------------------
// One gzip stream.

int MEMTCL_MemoryFwritegzCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) return TCL_ERROR;
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  uint64_t address = 0, count = 0;
  if (!ParseFileRange(interp, machine, argv, true, &address, &count)) return TCL_ERROR;
  const uint64_t size = Ram_Size(machine);
  // A count of 0 means up to the end of RAM. The range check has made sure that address does not
  // exceed size, so this cannot wrap: size 0x40000000 with address 0x10000000 gives 0x30000000.
  if (count == 0) count = size - address;
  gzFile gz = OpenGzForWriting(argv[3]);
  if (!gz) {
    SimCmd_AppendResult(interp, "Error opening file %s for writing\n", argv[3]);
    return TCL_ERROR;
  }
  StopCheck stop;
  const bool written = GzWritePieces(gz, machine, address, count, [&](const RamPiece& piece) {
    if (stop.now()) return false;
    std::vector<char> buffer(piece.length, 0);
    LoadPiece(piece, buffer.data());
    return GzWriteAll(gz, buffer.data(), piece.length);
  });
  if (!written) {
    SimCmd_AppendResult(interp, stop.stopped() ? "Interrupted writing file %s\n" : "Error writing file %s\n", argv[3]);
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "%lld bytes written from memory\n", static_cast<ll>(count));
  return TCL_OK;
}

int MEMTCL_MemoryFreadgzCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) return TCL_ERROR;
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  uint64_t address = 0, count = 0;
  if (!ParseFileRange(interp, machine, argv, false, &address, &count)) return TCL_ERROR;
  const uint64_t size = Ram_Size(machine);
  if (count == 0) count = size - address;
  // gzopen also reads a file that is not compressed and passes its bytes through unchanged.
  gzFile gz = gzopen(argv[3], "r");
  if (!gz) {
    SimCmd_AppendResult(interp, "Error opening file %s for reading\n", argv[3]);
    return TCL_ERROR;
  }
  // The modes that charge memory latency see the writes; the others are
  // filled straight.
  const bool direct = machine->mode <= 9;
  // Kept outside the walk so that every ending, including an error or a stop, can report how many
  // bytes reached memory.
  uint64_t stored = 0;
  StopCheck stop;
  // The end of the stream ends the filling, and so does a piece that cannot
  // be stored, a read error or a stop signal; what was read before is stored.
  Ram_Walk(machine, address, count, kPieceMax, [&](RamPiece& piece) {
    std::vector<char> buffer(piece.length);
    uint64_t got = 0;
    bool more = true;
    // Fills the piece in steps of at most 0x10000 bytes and polls for a stop before each. A piece
    // of 0x18000 bytes takes a step of 0x10000 and one of 0x8000, if the stream delivers them in
    // full.
    while (more && got < piece.length && !stop.now()) {
      int n = gzread(gz, buffer.data() + got, static_cast<unsigned>(std::min<uint64_t>(piece.length - got, kGzStep)));
      if (n > 0) got += static_cast<uint64_t>(n);
      more = n > 0;
    }
    // Nothing was read for this piece, for example because the stream ended exactly on a piece
    // boundary, so there is nothing to store.
    if (got == 0) return false;
    // A shortened copy describes only the bytes that were read; storing with the full length would
    // overwrite the rest of the piece with the buffer's zeros.
    RamPiece part = piece;
    part.length = got;
    if (!StorePiece(machine, &part, buffer.data(), direct)) return false;
    stored += got;
    // A partly filled piece means the stream ended, failed or was interrupted, so the walk must
    // not go on to the next one.
    return got == piece.length && !stop.stopped();
  });
  // A stream cut short, a damaged one and a failed read all leave zlib's
  // error; a clean end of the file does not.
  int error = Z_OK;
  // This has to run before gzclose: the text belongs to the stream and goes away with it, which is
  // why it is copied into a string.
  const char* reason = gzerror(gz, &error);
  std::string why = reason ? reason : "";
  const std::string path_prefix = std::string(argv[3]) + ": ";  // zlib names the file first
  // The message below already names the file, so "mem.gz: unexpected end of file" is cut to
  // "unexpected end of file" for the file mem.gz.
  if (why.compare(0, path_prefix.size(), path_prefix) == 0) why.erase(0, path_prefix.size());
  gzclose(gz);
  if (stop.stopped()) {
    SimCmd_AppendResult(interp, "Interrupted reading file %s\n%lld bytes read into memory before the interruption\n",
                        argv[3], static_cast<ll>(stored));
    return TCL_ERROR;
  }
  if (error != Z_OK) {
    SimCmd_AppendResult(interp, "Error reading file %s: %s\n%lld bytes read into memory before the error\n", argv[3],
                        why.c_str(), static_cast<ll>(stored));
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "%lld bytes read into memory\n", static_cast<ll>(stored));
  return TCL_OK;
}

// ---------------------------------------------------------------------------
// Chunk records.

int MEMTCL_MemoryFwritecmpCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) {
    SimCmd_AppendResult(interp, "%s: Usage '{address} {bytes-to-write} {compressed-filename}", argv[0]);
    return TCL_ERROR;
  }
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  uint64_t address = 0, count = 0;
  if (!ParseFileRange(interp, machine, argv, true, &address, &count)) return TCL_ERROR;
  // The word is accepted with a warning and the file is still truncated when it is opened below.
  if (argc > 4 && (argv[4][0] == 'a' || argv[4][0] == 'A'))
    WARNING(2, "%s: append mode not supported, treating as write-truncate", argv[0]);
  gzFile gz = OpenGzForWriting(argv[3]);
  if (!gz) {
    SimCmd_AppendResult(interp, "Error opening file %s for writing\n", argv[3]);
    return TCL_ERROR;
  }
  StopCheck stop;
  // Each piece becomes one record: a four-byte flag, then the piece's bytes if the flag is 1. An
  // untouched piece costs only the flag. No lengths or addresses are stored, so the reader must
  // walk the same split of the range; a change to kPieceMax can make existing files unreadable.
  const bool written = GzWritePieces(gz, machine, address, count, [&](const RamPiece& piece) {
    if (stop.now()) return false;
    char word[4];
    guest::st32(word, piece.host ? 1 : 0);
    bool ok = GzWriteAll(gz, word, sizeof word);
    // Only touched pieces reach this, so the host memory is written directly and needs no buffer.
    if (ok && piece.host) ok = GzWriteAll(gz, piece.host, piece.length);
    return ok;
  });
  if (!written) {
    SimCmd_AppendResult(interp, stop.stopped() ? "Interrupted writing file %s\n" : "Error writing file %s\n", argv[3]);
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "%lld", static_cast<ll>(count));
  return TCL_OK;
}

int MEMTCL_MemoryFreadcmpCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) return TCL_ERROR;
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  uint64_t address = 0, count = 0;
  if (!ParseFileRange(interp, machine, argv, false, &address, &count)) return TCL_ERROR;
  gzFile gz = gzopen(argv[3], "r");
  if (!gz) {
    SimCmd_AppendResult(interp, "Error opening file %s for reading\n", argv[3]);
    return TCL_ERROR;
  }
  const bool direct = Restore_In_Progress != 0;
  StopCheck stop;
  const bool stored = Ram_Walk(machine, address, count, kPieceMax, [&](RamPiece& piece) {
    if (stop.now()) return false;
    char word[4];
    // The flag and the data must both be complete. A file shorter than the range asks for fails
    // here or at the data below, after earlier records have been stored.
    bool ok = GzReadExactly(gz, word, sizeof word);
    // Any nonzero flag announces data of exactly piece.length bytes. After a zero flag the next
    // record follows at once, so reading data there would shift every later record.
    if (ok && guest::ld32(word) != 0) {
      std::vector<char> buffer(piece.length);
      ok = GzReadExactly(gz, buffer.data(), piece.length) && StorePiece(machine, &piece, buffer.data(), direct);
    }
    return ok;
  }) != RamWalkEnd::kStopped;
  gzclose(gz);
  if (!stored) {
    SimCmd_AppendResult(interp, stop.stopped() ? "Interrupted reading file %s\n" : "Error reading file %s\n", argv[3]);
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "%lld", static_cast<ll>(count));
  return TCL_OK;
}

// ---------------------------------------------------------------------------
// The table.

SimCmdTable* Memory_CmdTable(const char*) {
  // The rows with -1 for a count are the handlers that take an optional last word; they test argc
  // themselves and answer with their own usage text.
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("display", MEMTCL_MemoryDisplayCmd, -1, SIMCMD_REVEALED, "{address} {unit-size} [repeat_count]"),
      SIMCMD_CMD("set", MEMTCL_MemorySetCmd, 3, SIMCMD_REVEALED, "{address} {unit-size} {64-bit value}"),
      SIMCMD_CMD("fread", MEMTCL_MemoryFreadCmd, 3, SIMCMD_REVEALED, "{address} {bytes-to-read} {filename}"),
      SIMCMD_CMD("fwrite", MEMTCL_MemoryFwriteCmd, -1, SIMCMD_REVEALED,
                 "{address} {bytes-to-write} {filename} {append}"),
      SIMCMD_CMD("freadgz", MEMTCL_MemoryFreadgzCmd, 3, SIMCMD_REVEALED,
                 "{address} {bytes-to-read} {compressed-filename}"),
      SIMCMD_CMD("fwritegz", MEMTCL_MemoryFwritegzCmd, 3, SIMCMD_REVEALED,
                 "{address} {bytes-to-write} {compressed-filename}"),
      SIMCMD_CMD("freadcmp", MEMTCL_MemoryFreadcmpCmd, 3, SIMCMD_REVEALED,
                 "{address} {bytes-to-read} {compressed-filename}"),
      SIMCMD_CMD("fwritecmp", MEMTCL_MemoryFwritecmpCmd, -1, SIMCMD_REVEALED,
                 "{address} {bytes-to-write} {compressed-filename}"),
      SIMCMD_CMD("use_swap", MEMTCL_MemoryUseSwap, 0, SIMCMD_REVEALED, nullptr),
  };
  return SimCmd_BuildTable("memory", rows);
}

// ---------------------------------------------------------------------------
// display memorymap

int MemMap_DisplayMemoryMapCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  // The words are read in a fixed order: listformat first if present, then dump with its names.
  // "dump listformat" would take listformat as a name to dump.
  const char* format = MEMMAP_DISPLAY_FORMAT;
  int i = 1;
  if (i < argc && strcasecmp(argv[i], "listformat") == 0) {
    format = MEMMAP_LIST_FORMAT;
    i++;
  }
  if (i < argc && strcasecmp(argv[i], "dump") == 0) {
    i++;
    // Without names one call with a null name is made; otherwise there is one call per name. This
    // branch returns before the machine selection is looked at, so dump also works with no machine
    // selected.
    if (i == argc) MapList_DumpAll(interp, nullptr, format);
    for (; i < argc; i++) MapList_DumpAll(interp, argv[i], format);
    return TCL_OK;
  }
  if (i < argc) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "unknown argument \"", argv[i], "\": expected listformat or dump",
                     static_cast<char*>(nullptr));
    return TCL_ERROR;
  }
  // Only the plain listing needs a selected machine. A missing selection, MCM or map all lead to
  // the same message.
  MCM* mcm = sel ? SimCmdSelection_GetMcm(sel) : nullptr;
  MemoryMap* map = mcm ? mcm->memory_map : nullptr;
  if (!map) {
    Tcl_AppendResult(interp, "no memory map: no machine selected", static_cast<char*>(nullptr));
    return TCL_ERROR;
  }
  MapList_Print(map->list, interp, format);
  return TCL_OK;
}
