// The network byte FIFO and its `display` command.
#include "common/emac/net_fifo.h"

#include <tcl.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/processor/config/param_paths.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Holds bytes for a network interface in one flat buffer and shows them as a hex dump. Init sizes
// the buffer, Put or a direct write followed by Advance adds at the end, and Get or Consume takes
// from the front. These methods keep used + free equal to size and write equal to buffer + used.
// Counts that do not fit are cut, and the number actually moved is returned.
uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Takes an optional start and length. With 10 bytes held, "display 4" shows the last 6, and
// "display 20 3" falls back to the front and shows the first 3.
int TCL_Display(SimCmdSelection*, void* extra, Tcl_Interp* interp, int argc, const char* argv[]) {
  auto* fifo = static_cast<Net_FIFO*>(extra);
  // Signed 64-bit values let used - length go below zero in the range test without wrapping.
  const int64_t used = fifo->used;
  int64_t start = 0;
  int64_t length = used;
  if (argc > 1) {
    int word = 0;
    if (Tcl_GetInt(nullptr, argv[1], &word) != TCL_OK || word < 0) {
      SimCmd_AppendResult(interp, "%s: invalid start position '%s' (expecting int)", argv[0], argv[1]);
      return 1;
    }
    start = word;
    if (argc > 2) {
      if (Tcl_GetInt(nullptr, argv[2], &word) != TCL_OK || word < 0) {
        SimCmd_AppendResult(interp, "%s: invalid length '%s' (expecting int)", argv[0], argv[2]);
        return 1;
      }
      length = word;
    }
  }
  if (start > used - length) {  // start + length > used, without overflow
    if (start > used) {
      start = 0;
      if (length > used) length = used;
    } else {
      length = used - start;
    }
  }
  if (length > 0) {
    // The dump numbers its rows from the first byte shown, not from the front of the FIFO.
    const std::string dump = Net_FIFO_Dump(fifo->buffer + start, static_cast<uint32_t>(length));
    SimCmd_AppendResult(interp, "%s", dump.c_str());
  }
  return 0;
}

}  // namespace

std::string Net_FIFO_Dump(const uint8_t* bytes, uint32_t count) {
  std::string out;
  // The 17th byte stays NUL, so the column can be appended as a string.
  char text[17] = {};
  char piece[16];
  uint32_t k = 0;
  for (; k < count; ++k) {
    if (k % 16 == 0) {
      std::snprintf(piece, sizeof piece, "%5d |", static_cast<int>(k));
      out += piece;
    }
    std::snprintf(piece, sizeof piece, "%02x ", bytes[k]);
    out += piece;
    text[k % 16] = std::isprint(bytes[k]) ? static_cast<char>(bytes[k]) : '.';
    if (k % 16 == 15) {
      out += "| ";
      out += text;
      out += "\n";
    }
  }
  // Pads a short last row so its text column lines up. For 18 bytes, the second row has 2 values
  // and 14 gaps of three blanks; the blanks in text also overwrite characters left from the row
  // before.
  if (k % 16 != 0) {
    for (uint32_t i = k % 16; i < 16; ++i) {
      out += "   ";
      text[i] = ' ';
    }
    out += "| ";
    out += text;
    out += "\n";
  }
  return out;
}

void Net_FIFO::Init(const char* parent_path, const char* direction, ConfigObject* config) {
  std::snprintf(name, sizeof name, "%s_fifo", direction ? direction : "");
  // The path must exist before the size lookup, which searches under it.
  path = parent_path && parent_path[0] ? Tracked_StrJoin(parent_path, name, '/', __FILE__, __LINE__)
                                       : Tracked_Strdup(name, __FILE__, __LINE__);
  uint64_t value = NET_FIFO_DEFAULT_SIZE;
  uint64_t setting = 0;
  if (config && Find_Config_Param_Int(config, path, nullptr, '/', "size", &setting)) value = setting;
  if (value == 0 || value > NET_FIFO_MAX_SIZE) {
    WARNING(2, "Net_FIFO::Init -- %s size %llu out of range (1 to %llu), using %u", path,
            static_cast<unsigned long long>(value), static_cast<unsigned long long>(NET_FIFO_MAX_SIZE),
            NET_FIFO_DEFAULT_SIZE);
    value = NET_FIFO_DEFAULT_SIZE;
  }
  size = static_cast<uint32_t>(value);
  buffer = static_cast<uint8_t*>(Tracked_Calloc(size, 1, "char", __FILE__, __LINE__));
  // Comes last because it derives free and write from the size and buffer set above.
  Reset();
}

// Forgets the held bytes by resetting the counts; the buffer contents are not cleared.
void Net_FIFO::Reset() {
  used = 0;
  free = size;
  write = buffer;
}

// Copies what fits: with 96 bytes free, a Put of 200 stores 96 and returns 96, and the caller
// keeps the rest.
uint32_t Net_FIFO::Put(const uint8_t* bytes, uint32_t count) {
  const uint32_t n = Smaller(free, count);
  if (n) std::memcpy(write, bytes, n);
  Advance(n);
  return n;
}

// Accounts for bytes already placed at write. The caller keeps n within free, since the unsigned
// counts would wrap otherwise.
void Net_FIFO::Advance(uint32_t n) {
  used += n;
  free -= n;
  write = buffer + used;
}

uint32_t Net_FIFO::Get(uint8_t* destination, uint32_t count) {
  const uint32_t n = Smaller(used, count);
  if (n) std::memcpy(destination, buffer, n);
  Consume(n);
  return n;
}

// The caller keeps n within used. The cost grows with the bytes that stay, since they are all
// moved.
void Net_FIFO::Consume(uint32_t n) {
  used -= n;
  free += n;
  // The regions can overlap, so memmove is needed: taking 4 of 10 moves 6 bytes from offset 4 to
  // 0.
  if (used) std::memmove(buffer, buffer + n, used);
  write = buffer + used;
}

// Copies straight into the target's free space, then counts the bytes there. What does not fit
// stays in the source.
uint32_t Net_FIFO::Transfer(Net_FIFO* source, Net_FIFO* target) {
  const uint32_t n = source->Get(target->write, target->free);
  target->Advance(n);
  return n;
}

SimCmdTable* Net_FIFO::CmdTable(SimCmdTable* parent) {
  SimCmdTable* table = Init_SimCmdTable(name);
  Add_SimCmdTableCmdArg(table, "display", TCL_Display, "TCL_Display", this, -1, SIMCMD_REVEALED, nullptr);
  if (parent) Add_SimCmdTableExistingSubTable(parent, name, table, SIMCMD_REVEALED, nullptr);
  return table;
}

// Zero counts make a later Put or Get move nothing.
void Net_FIFO::Destroy() {
  Tracked_Free(buffer, __FILE__, __LINE__);
  Tracked_Free(path, __FILE__, __LINE__);
  buffer = write = nullptr;
  path = nullptr;
  used = free = size = 0;
}
