// Fixtures of the loader tests: a builder of small big-endian PowerPC ELF
// files (laid out by code, so each test states exactly the sections and
// segments it needs), a temporary directory, a machine with its first
// thread, and the cross toolchain for the tests against binutils.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/guest_endian.h"
#include "tests/unit/machines/machine_test_support.h"

namespace loader_test {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, size_t offset, uint64_t value, unsigned n) {
  if (b.size() < offset + n) b.resize(offset + n);
  for (unsigned i = 0; i < n; i++) b[offset + i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
}
inline uint64_t Get(const Bytes& b, size_t offset, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; i++) v = (v << 8) | b[offset + i];
  return v;
}

struct SectionSpec {
  std::string name;
  uint32_t type = 1;     // PROGBITS
  uint64_t flags = 0x2;  // ALLOC
  uint64_t addr = 0;
  Bytes data;         // the file bytes (none for NOBITS)
  uint64_t size = 0;  // NOBITS only: the memory size
  uint32_t link = 0;
  uint64_t entsize = 0;
};

struct SegmentSpec {
  uint32_t type = 1;  // PT_LOAD
  uint64_t vaddr = 0;
  Bytes data;  // p_filesz bytes
  uint64_t memsz = 0;
};

// Lays a file out as: ELF header, program headers, the section and segment
// bytes (8-byte aligned), ".shstrtab" (added when there are sections), the
// section header table. The offsets where things went are kept for tests
// that damage a field.
class ElfBuilder {
 public:
  ElfBuilder(bool is64, uint64_t entry) : is64_(is64), machine_(is64 ? 21 : 20), entry_(entry) {}
  ElfBuilder& Machine(uint16_t m) {
    machine_ = m;
    return *this;
  }
  ElfBuilder& Section(SectionSpec s) {
    sections_.push_back(std::move(s));
    return *this;
  }
  ElfBuilder& Segment(SegmentSpec s) {
    segments_.push_back(std::move(s));
    return *this;
  }
  // Section i + 1 of the table is sections_[i] (0 is the NULL section).
  uint64_t section_offset(size_t i) const { return section_offsets_.at(i); }
  uint64_t segment_offset(size_t i) const { return segment_offsets_.at(i); }
  uint64_t shoff() const { return shoff_; }
  uint32_t shentsize() const { return is64_ ? 64 : 40; }
  // Offset of the section header of table entry n (0 = NULL).
  uint64_t section_header(unsigned n) const { return shoff_ + static_cast<uint64_t>(n) * shentsize(); }

  Bytes Build() {
    Bytes b(is64_ ? 64 : 52, 0);
    b[0] = 0x7F;
    b[1] = 'E';
    b[2] = 'L';
    b[3] = 'F';
    b[4] = is64_ ? 2 : 1;
    b[5] = 2;
    b[6] = 1;
    Put(b, 16, 2, 2);  // ET_EXEC
    Put(b, 18, machine_, 2);
    Put(b, 20, 1, 4);
    const size_t ph_size = 32;
    const size_t phoff = b.size();
    if (!segments_.empty()) b.resize(b.size() + ph_size * segments_.size(), 0);
    auto align = [&b]() { b.resize((b.size() + 7) & ~size_t{7}, 0); };
    segment_offsets_.clear();
    for (const SegmentSpec& s : segments_) {
      align();
      segment_offsets_.push_back(b.size());
      b.insert(b.end(), s.data.begin(), s.data.end());
    }
    section_offsets_.clear();
    for (const SectionSpec& s : sections_) {
      align();
      section_offsets_.push_back(b.size());
      if (s.type != 8) b.insert(b.end(), s.data.begin(), s.data.end());
    }
    // The section names, the table itself named last.
    Bytes names(1, 0);
    std::vector<uint32_t> name_offsets;
    for (const SectionSpec& s : sections_) {
      name_offsets.push_back(static_cast<uint32_t>(names.size()));
      names.insert(names.end(), s.name.begin(), s.name.end());
      names.push_back(0);
    }
    const uint32_t shstrtab_name = static_cast<uint32_t>(names.size());
    const std::string self = ".shstrtab";
    names.insert(names.end(), self.begin(), self.end());
    names.push_back(0);
    const bool with_sections = !sections_.empty();
    uint64_t names_offset = 0;
    if (with_sections) {
      align();
      names_offset = b.size();
      b.insert(b.end(), names.begin(), names.end());
      align();
    }
    shoff_ = with_sections ? b.size() : 0;
    const unsigned count = with_sections ? static_cast<unsigned>(sections_.size()) + 2 : 0;
    if (with_sections) b.resize(b.size() + static_cast<size_t>(count) * shentsize(), 0);
    for (size_t i = 0; i < sections_.size(); i++) {
      const SectionSpec& s = sections_[i];
      const uint64_t size = s.type == 8 ? s.size : s.data.size();
      WriteSectionHeader(b, static_cast<unsigned>(i + 1), name_offsets[i], s.type, s.flags, s.addr, section_offsets_[i],
                         size, s.link, s.entsize);
    }
    if (with_sections) WriteSectionHeader(b, count - 1, shstrtab_name, 3, 0, 0, names_offset, names.size(), 0, 0);
    // The header fields.
    if (is64_) {
      Put(b, 24, entry_, 8);
      Put(b, 32, segments_.empty() ? 0 : phoff, 8);
      Put(b, 40, shoff_, 8);
      Put(b, 52, 64, 2);
      Put(b, 54, 56, 2);
      Put(b, 56, 0, 2);
      Put(b, 58, 64, 2);
      Put(b, 60, count, 2);
      Put(b, 62, with_sections ? count - 1 : 0, 2);
    } else {
      Put(b, 24, entry_, 4);
      Put(b, 28, segments_.empty() ? 0 : phoff, 4);
      Put(b, 32, shoff_, 4);
      Put(b, 40, 52, 2);
      Put(b, 42, ph_size, 2);
      Put(b, 44, segments_.size(), 2);
      Put(b, 46, 40, 2);
      Put(b, 48, count, 2);
      Put(b, 50, with_sections ? count - 1 : 0, 2);
      for (size_t i = 0; i < segments_.size(); i++) {
        const size_t p = phoff + i * ph_size;
        const SegmentSpec& s = segments_[i];
        Put(b, p + 0, s.type, 4);
        Put(b, p + 4, segment_offsets_[i], 4);
        Put(b, p + 8, s.vaddr, 4);
        Put(b, p + 12, s.vaddr, 4);
        Put(b, p + 16, s.data.size(), 4);
        Put(b, p + 20, s.memsz, 4);
        Put(b, p + 24, 5, 4);
        Put(b, p + 28, 4, 4);
      }
    }
    return b;
  }

 private:
  void WriteSectionHeader(Bytes& b, unsigned n, uint32_t name, uint32_t type, uint64_t flags, uint64_t addr,
                          uint64_t offset, uint64_t size, uint32_t link, uint64_t entsize) const {
    const size_t p = shoff_ + static_cast<size_t>(n) * shentsize();
    Put(b, p + 0, name, 4);
    Put(b, p + 4, type, 4);
    if (is64_) {
      Put(b, p + 8, flags, 8);
      Put(b, p + 16, addr, 8);
      Put(b, p + 24, offset, 8);
      Put(b, p + 32, size, 8);
      Put(b, p + 40, link, 4);
      Put(b, p + 48, 8, 8);
      Put(b, p + 56, entsize, 8);
    } else {
      Put(b, p + 8, flags, 4);
      Put(b, p + 12, addr, 4);
      Put(b, p + 16, offset, 4);
      Put(b, p + 20, size, 4);
      Put(b, p + 24, link, 4);
      Put(b, p + 32, 4, 4);
      Put(b, p + 36, entsize, 4);
    }
  }

  bool is64_;
  uint16_t machine_;
  uint64_t entry_;
  std::vector<SectionSpec> sections_;
  std::vector<SegmentSpec> segments_;
  std::vector<uint64_t> section_offsets_, segment_offsets_;
  uint64_t shoff_ = 0;
};

// n bytes counting up from `first` (wrapping), so every byte of a copy is
// told apart from its neighbours.
inline Bytes Pattern(size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// A 64-bit function descriptor: code address, TOC, environment.
inline Bytes Descriptor(uint64_t code, uint64_t toc) {
  Bytes b;
  Put(b, 0, code, 8);
  Put(b, 8, toc, 8);
  Put(b, 16, 0, 8);
  return b;
}

// A directory of its own under the test's temporary area, removed with its
// files at the end.
class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pell-loader-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempDir() {
    if (!path_.empty()) {
      std::string cmd = "rm -rf '" + path_ + "'";
      if (std::system(cmd.c_str()) != 0) {
      }
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string file = path_ + "/" + name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  std::string path_;
};

// A Caldrin machine with the given keys (256 MB of memory unless a key says
// otherwise) and the helpers that read and write its physical memory.
class Machine {
 public:
  explicit Machine(std::vector<std::pair<std::string, std::string>> keys = {}) {
    machine_ = GenericMachine_Create("m", pell_test::MakeConfig("m", keys));
  }
  ~Machine() {
    if (machine_) Machine_Quit(machine_);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  GenericMachine* get() const { return machine_; }
  Tcl_Interp* interp() const { return sim_.interp(); }
  // Dispatches blank-separated words after the machine's name through the
  // machine level tables (built once), as the machine's Tcl command does;
  // the result text and the status (0 success).
  std::string Command(const std::string& words, int* status = nullptr) {
    static SimCmdTable* simtop = Simtop_CmdTable("simtop");
    std::vector<std::string> kept{"m"};
    std::istringstream in(words);
    for (std::string w; in >> w;) kept.push_back(w);
    std::vector<const char*> argv;
    for (const std::string& w : kept) argv.push_back(w.c_str());
    SimCmdArgs args;
    SimCmdArgs_Set(&args, static_cast<int>(argv.size()), argv.data());
    SimCmdSelection sel;
    SimCmdSelection_Init(&sel);
    SimCmdSelection_SetMachine(&sel, machine_);
    Tcl_ResetResult(interp());
    const int s = SimCmdDispatch(simtop, &args, &sel, interp(), static_cast<int>(argv.size()), argv.data());
    if (status) *status = s;
    return Tcl_GetStringResult(interp());
  }

  ThreadState* thread(int minor = 0) const {
    const int major = DeviceMgr__GetDeviceMajorNum(machine_->devices, "Thread");
    return static_cast<ThreadState*>(DeviceMgr__GetDevice(machine_->devices, major, minor));
  }
  uint8_t Byte(uint64_t address) const {
    uint64_t v = 0;
    Read_Memory_Reg(thread()->memory_client, address, 1, &v, 0, 0);
    return static_cast<uint8_t>(v);
  }
  Bytes Read(uint64_t address, size_t n) const {
    Bytes b(n);
    PA_copy_buffer_directly_from(thread()->memory_client, address, b.data(), static_cast<int64_t>(n), 0);
    return b;
  }
  void Fill(uint64_t address, size_t n, uint8_t byte) const {
    Bytes b(n, byte);
    PA_copy_buffer_directly_to(thread()->memory_client, address, b.data(), static_cast<int64_t>(n), 0);
  }

 private:
  pell_test::Simulator sim_;  // first: the machine needs the simulator started
  GenericMachine* machine_ = nullptr;
};

// Runs a shell command line built by the test from its own fixed words and
// file names; its standard output.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

inline bool HaveCrossCompiler() {
  int status = 0;
  Shell("powerpc64-linux-gnu-gcc --version >/dev/null 2>&1", &status);
  return status == 0;
}

}  // namespace loader_test
