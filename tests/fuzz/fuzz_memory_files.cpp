// Fuzz target: the readers of memory files. Each input names a reader, a
// range and how its file is made, and carries the file's contents:
//
//   byte 0      reader: 0 memory fread, 1 memory freadgz, 2 memory freadcmp,
//               3 the checkpoint memory file
//   byte 1      bit 0: the contents gzip-compressed by the target first;
//               bit 1: the compressed file cut `cut` bytes short;
//               bit 2: byte `cut` of the compressed file inverted;
//               bit 3: the contents repeated to the machine's RAM size
//   bytes 2-3   cut (big-endian)
//   bytes 4-7   address, modulo the RAM size and 8 KB (big-endian)
//   bytes 8-11  byte count, the same way
//   the rest    the file's contents
//
// The machine has two regions of 64 KB RAM in 16 KB chunks, so a range
// crosses chunks and regions. Besides the sanitizers it checks that what a
// reader says it stored is what the file holds: a raw read of N bytes, a
// checkpoint read, and a gzip read of an undamaged stream leave the RAM
// equal to the file's bytes (the stream's contents).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/checkpoint/checkpoint.h"
#include "common/processor/core/checkpoint/checkpoint_ram.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/memory_cmds.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/sim_startup.h"

namespace {

using Bytes = std::vector<uint8_t>;

pell_test::Simulator* g_sim = nullptr;
GenericMachine* g_machine = nullptr;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_memory_files: %s\n", what);
  std::abort();
}

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

Bytes Gzip(const Bytes& in) {
  z_stream z{};
  Check(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2");
  Bytes out(deflateBound(&z, in.size()) + 32);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  Check(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The RAM bytes of [address, address + n), as the guest sees them.
Bytes RamBytes(uint64_t address, uint64_t n) {
  Bytes out;
  Ram_Walk(g_machine, address, n, 1u << 20, [&](RamPiece& piece) {
    const size_t at = out.size();
    out.resize(at + piece.length, 0);
    if (piece.host) std::memcpy(out.data() + at, piece.host, piece.length);
    return true;
  });
  return out;
}

// Runs a memory command handler on the machine; its status and result text.
int Run(int (*handler)(SimCmdSelection*, Tcl_Interp*, int, const char**), const char* word, uint64_t address,
        uint64_t count, const std::string& file, std::string* result) {
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  sel.machine = g_machine;
  const std::string a = std::to_string(address), c = std::to_string(count);
  const char* argv[] = {word, a.c_str(), c.c_str(), file.c_str(), nullptr};
  Tcl_Interp* interp = g_sim->interp();
  Tcl_ResetResult(interp);
  const int status = handler(&sel, interp, 4, argv);
  *result = Tcl_GetStringResult(interp);
  Tcl_ResetResult(interp);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_sim = new pell_test::Simulator;  // up for the life of the process
  pell_fuzz::SilenceMessages();
  g_machine = GenericMachine_Create(
      "m", pell_test::MakeConfig("m", {{"cpus", "1"},
                                       {"memory_size", "64K"},
                                       {"memory_regions", "2"},
                                       {"memory_alloc_size", "16K"}}));
  Check(g_machine != nullptr, "no machine");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  const uint64_t ram = Ram_Size(g_machine);
  const unsigned reader = data[0] % 4;
  const unsigned form = data[1];
  const uint32_t cut = Be(data + 2, 2);
  const uint64_t address = Be(data + 4, 4) % (ram + 0x2000);
  const uint64_t count = Be(data + 8, 4) % (ram + 0x2000);
  Bytes contents(data + 12, data + size);
  if ((form & 8) && !contents.empty()) {
    const size_t part = contents.size();
    contents.resize(std::max<size_t>(ram, part));
    for (size_t have = part; have < contents.size(); have *= 2)
      std::memcpy(contents.data() + have, contents.data(), std::min(have, contents.size() - have));
  }
  Bytes file_bytes = contents;
  bool damaged = false;
  if (form & 1) {
    file_bytes = Gzip(contents);
    if ((form & 2) && cut > 0 && cut <= file_bytes.size()) {
      file_bytes.resize(file_bytes.size() - cut);
      damaged = true;
    }
    if ((form & 4) && cut < file_bytes.size()) {
      file_bytes[cut] = static_cast<uint8_t>(~file_bytes[cut]);
      damaged = true;
    }
  }
  const pell_fuzz::ScratchDir& dir = pell_fuzz::ScratchDir::Get();
  const std::string file = dir.Write(reader == 3 ? CHECKPOINT_MEMORY_FILE : "image", file_bytes.data(),
                                     file_bytes.size());
  if (file.empty()) return 0;

  std::string result;
  switch (reader) {
    case 0:
      if (Run(MEMTCL_MemoryFreadCmd, "memory fread", address, count, file, &result) == TCL_OK) {
        Check(file_bytes.size() >= count, "fread said it read more than the file holds");
        Check(RamBytes(address, count) == Bytes(file_bytes.begin(), file_bytes.begin() + count),
              "fread stored other bytes than the file's");
      }
      break;
    case 1:
      if (Run(MEMTCL_MemoryFreadgzCmd, "memory freadgz", address, count, file, &result) == TCL_OK && (form & 1) &&
          !damaged) {
        // What was stored: the stream up to the range's end.
        const uint64_t wanted = count == 0 ? ram - address : count;
        const uint64_t stored = std::strtoull(result.c_str(), nullptr, 10);
        Check(stored == std::min<uint64_t>(wanted, contents.size()), "freadgz stored a wrong number of bytes");
        Check(RamBytes(address, stored) == Bytes(contents.begin(), contents.begin() + stored),
              "freadgz stored other bytes than the stream's");
      }
      break;
    case 2:
      Run(MEMTCL_MemoryFreadcmpCmd, "memory freadcmp", address, count, file, &result);
      break;
    case 3: {
      Checkpoint_Directory checkpoint{const_cast<char*>(dir.path().c_str())};
      if (Checkpoint_Read_Memory(&checkpoint, g_machine)) {
        Check(file_bytes.size() >= ram, "a checkpoint memory file shorter than the RAM was taken");
        Check(RamBytes(0, ram) == Bytes(file_bytes.begin(), file_bytes.begin() + ram),
              "the checkpoint reader stored other bytes than the file's");
      }
      break;
    }
  }
  Sim_StopWord = 0;
  return 0;
}
