// Fuzz target: the vorbel record reader. Each input is a trace file, read
// record by record to its end as the trace input reads it.
//
// Besides the sanitizers it checks what the reader promises:
// - every record read takes at least its six bytes, and the byte count
//   moves with the file offset;
// - a record it takes that keeps the writer's rules (the reader takes some
//   the writer would stop the program on, as the format allows) is written
//   back as exactly the bytes it was read from; records with a register
//   block in a trace of a six-count version are written with eight counts,
//   and so are only written, not compared.
// The library reports refused and cut records on standard error, once per
// input: `make fuzz` runs this target with -close_fd_mask=2 (its options
// file), which keeps the fuzzer's and the sanitizers' reports.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "vorbel/src/vorbel.h"

namespace {

constexpr int kIn = 0, kOut = 1;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_vorbel_records: %s\n", what);
  std::abort();
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string g_in, g_out;

// The writer's rules for a record (it stops the program on one that breaks
// them).
bool WriterTakes(const VorbelRecord& r) {
  const uint16_t c = r.control, s = r.secondary;
  const bool node = c & VORBEL_CTL_NODE, term = c & VORBEL_CTL_TERMINATION;
  const bool iaddr = c & VORBEL_CTL_INSTRUCTION_ADDRESS;
  if (c & VORBEL_CTL_RESERVED_14) return false;
  if ((c & VORBEL_CTL_EXTENDED_CONTROL) && (s & (VORBEL_SEC_RESERVED_8_13 | VORBEL_SEC_SECONDARY_EXTENDER)))
    return false;
  if ((c & VORBEL_CTL_BRANCH_NOT_TAKEN) && !(node && iaddr)) return false;
  if ((c & VORBEL_CTL_DATA) && !(c & VORBEL_CTL_LENGTH)) return false;
  if (term && r.termination_code == 0) return false;
  if (node && !term && !iaddr) return false;
  if ((c & (VORBEL_CTL_DATA_VSID | VORBEL_CTL_DATA_RPN)) && !(c & VORBEL_CTL_DATA_ADDRESS)) return false;
  if ((c & (VORBEL_CTL_INSTRUCTION_VSID | VORBEL_CTL_INSTRUCTION_RPN)) && !iaddr) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const pell_fuzz::ScratchDir& dir = pell_fuzz::ScratchDir::Get();
  g_in = dir.path() + "/in.vbl";
  g_out = dir.path() + "/out.vbl";
  Check(!dir.path().empty(), "no scratch directory");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (pell_fuzz::ScratchDir::Get().Write("in.vbl", data, size).empty()) return 0;
  Check(VORBEL_Open(g_in.c_str(), 1, kIn) == 0, "the trace does not open");
  uint32_t version = 0;
  uint32_t counts[2] = {0, 0};
  VorbelRecord rec{};
  for (int result = 0; result == 0;) {
    const uint32_t before = counts[1];
    result = VORBEL_FnextRecord(kIn, &rec);
    VORBEL_Fcounts(kIn, counts);
    if (result != 0) break;
    Check(counts[1] >= before + 6, "a record of fewer than six bytes");
    Check(rec.file_offset == before, "the record's offset is not the bytes read before it");
    if (rec.secondary & VORBEL_SEC_HEADER) {
      if (rec.header->flags & VORBEL_HDR_VERSION) version = rec.header->version_number;
      continue;
    }
    // The writer's form of the record: its bytes are the file's.
    if (!WriterTakes(rec)) continue;
    Check(VORBEL_Open(g_out.c_str(), 2, kOut) == 0, "the copy does not open");
    VorbelRecord copy = rec;
    Check(VORBEL_FwriteRecord(kOut, &copy) == 0, "the writer did not write a record the reader took");
    VORBEL_Fclose(kOut);
    if ((rec.control & VORBEL_CTL_REGISTER_STATE) && version <= VORBEL_LAST_SIX_COUNT_VERSION) continue;
    const std::string written = Slurp(g_out);
    Check(written == bytes.substr(before, counts[1] - before), "the writer's bytes differ from the record's");
  }
  VORBEL_Fclose(kIn);
  return 0;
}
