// A board for the IDE pieces without a running machine: a zeroed machine
// record with its configuration, one MCM, a fake clock and later queue put
// in place of the machine's, and image files in a private directory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/idedevice/ide_controller.h"
#include "common/idedevice/ide_dma.h"
#include "common/idedevice/ide_drive.h"
#include "common/idedevice/sector_buffer.h"
#include "common/intcontrol/inthandler.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/outside_tools.h"

namespace ide_test {

constexpr size_t kSector = 512;

// The clock the drives read and the queue their completions wait on.
struct FakeTime {
  struct Call {
    tsim_later_fn function;
    void* argument;
    uint64_t at;
  };
  static inline uint64_t now = 0;
  static inline uint64_t frequency = 1000000;  // one tick a microsecond
  static inline std::vector<Call> queue;
  static uint64_t Now(MCM*) { return now; }
  static uint64_t Frequency(MCM*) { return frequency; }
  static uint64_t TicksPerCycle(MCM*) { return 1; }
  static void Later(MCM*, tsim_later_fn f, void* a, uint64_t ticks) { queue.push_back({f, a, now + ticks}); }
  // Runs every call due, in time order, moving the clock; calls made meanwhile run too.
  static void RunAll() {
    while (!queue.empty()) {
      size_t best = 0;
      for (size_t i = 1; i < queue.size(); ++i)
        if (queue[i].at < queue[best].at) best = i;
      Call call = queue[best];
      queue.erase(queue.begin() + static_cast<long>(best));
      if (call.at > now) now = call.at;
      call.function(call.argument);
    }
  }
};

// Bytes of n sectors that differ from sector to sector.
inline std::string Pattern(size_t sectors, unsigned salt = 1) {
  std::string out;
  out.reserve(sectors * kSector);
  for (size_t n = 0; n < sectors; ++n) {
    std::mt19937 gen(static_cast<unsigned>(n * 7919 + salt));
    for (size_t i = 0; i < kSector; ++i) out.push_back(static_cast<char>(gen() & 0xFF));
  }
  return out;
}

class Board {
 public:
  Board() : machine_(new GenericMachine{}), global_(new GLOBAL_CONFIG{}), mcm_(new MCM{}) {
    machine_->global_config = global_.get();
    mcm_->machine = machine_.get();
    saved_ = Ide_Time;
    Ide_Time = {FakeTime::Now, FakeTime::Frequency, FakeTime::Later, FakeTime::TicksPerCycle};
    FakeTime::now = 0;
    FakeTime::queue.clear();
  }
  ~Board() {
    FakeTime::queue.clear();
    Ide_Time = saved_;
  }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  MCM* mcm() { return mcm_.get(); }
  GenericMachine* machine() { return machine_.get(); }
  GLOBAL_CONFIG* global() { return global_.get(); }

  // A file of that many bytes, the given bytes at its start (sparse past them).
  std::string Image(const std::string& name, uint64_t size, const std::string& bytes = "") {
    std::string path = dir_.file(name);
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) return "";
    if (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      close(fd);
      return "";
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
      close(fd);
      return "";
    }
    close(fd);
    return path;
  }

  static BDSConfig Setup(const std::string& path, const std::string& mode = "rw") {
    BDSConfig s;
    std::memset(&s, 0, sizeof s);
    std::snprintf(s.path, sizeof s.path, "%s", path.c_str());
    std::snprintf(s.mode, sizeof s.mode, "%s", mode.c_str());
    return s;
  }

  const outside_tools::ScratchDir& dir() const { return dir_; }

 private:
  std::unique_ptr<GenericMachine> machine_;
  std::unique_ptr<GLOBAL_CONFIG> global_;
  std::unique_ptr<MCM> mcm_;
  IdeTime saved_{};
  outside_tools::ScratchDir dir_{"ide_test"};
};

// The image at `path` against `expected` once dd has written `patch` over
// it from sector `first`: cmp's verdict.
inline ::testing::AssertionResult MatchesPatchedCopy(const Board& files, const std::string& path,
                                                     const std::string& expected, const std::string& patch,
                                                     uint64_t first) {
  const std::string dd = outside_tools::FindTool("dd");
  const std::string cmp = outside_tools::FindTool("cmp");
  const std::string o = files.dir().file("out"), e = files.dir().file("err");
  const int patched = outside_tools::Run(
      {dd, "if=" + patch, "of=" + expected, "bs=512", "seek=" + std::to_string(first), "conv=notrunc", "status=none"},
      o, e);
  std::remove(o.c_str());
  std::remove(e.c_str());
  if (patched != 0) return ::testing::AssertionFailure() << "dd failed with " << patched;
  const int same = outside_tools::Run({cmp, path, expected}, o, e);
  const std::string report = outside_tools::ReadFile(o);
  std::remove(o.c_str());
  std::remove(e.c_str());
  if (same != 0) return ::testing::AssertionFailure() << "cmp: " << report;
  return ::testing::AssertionSuccess();
}

// The bytes of a file from `offset`, `length` of them.
inline std::string FileBytes(const std::string& path, uint64_t offset, size_t length) {
  std::string out(length, '\0');
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "";
  ssize_t got = pread(fd, out.data(), length, static_cast<off_t>(offset));
  close(fd);
  out.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return out;
}

// Task-file offsets.
namespace taskfile {
enum : uint64_t { kData = 0, kError = 1, kCount = 2, kSectorNo = 3, kCylLow = 4, kCylHigh = 5, kDriveHead = 6,
                  kStatus = 7 };
}  // namespace taskfile
using namespace taskfile;

// The primary channel with drives on the given images ("" for none), the
// line of its interrupt counted.
class Channel {
 public:
  explicit Channel(const std::string& master, const std::string& slave = "", tsim* sim = nullptr,
                   uint32_t dma_support = 0, int latencies = 0) {
    board.machine()->sim = sim;
    board.global()->ide_dma_support = dma_support;
    board.global()->ide_disk_latencies = latencies;
    pair_ = std::make_unique<IdePair>();
    pair_->mcm = board.mcm();
    pair_->drives_initialised = 1;
    board.mcm()->ide = pair_.get();
    IdeController_init(board.mcm(), pair_.get(), 0);
    c = &pair_->channels[0];
    IntHandler__Init(c->handler, Count, this);
    const std::string* paths[2] = {&master, &slave};
    for (int i = 0; i < 2; ++i) {
      if (paths[i]->empty()) continue;
      BDSConfig setup = Board::Setup(*paths[i]);
      c->drives[i].present = 1;
      DriveSpecific_init(board.mcm(), &c->drives[i], &setup);
      if (c->drives[i].present) c->present = 1;
    }
    if (c->present) IdeController_reset(c);
    c->dmac = ide_dmac_create(c);
  }
  ~Channel() {
    ide_dmac_delete(c->dmac);
    if (c->dma_job) job_delete(c->dma_job);
    for (DriveSpecific& d : c->drives) {
      if (!d.drive) continue;
      Drive_close(d.drive);
      Tracked_Free(d.drive, __FILE__, __LINE__);
      SectorBuffer_free(d.buffer);
    }
    IntHandler__Free(c->handler);
    board.mcm()->ide = nullptr;
  }

  uint64_t In(uint64_t offset) { return IdeController_readCommandBlock(c, offset); }
  void Out(uint64_t offset, uint64_t value) { IdeController_writeCommandBlock(c, offset, value); }

  // The task file for n sectors from LBA s.
  void Lba(uint32_t s, int n) {
    Out(kDriveHead, 0xE0 | ((s >> 24) & 0x0F));
    Out(kSectorNo, s & 0xFF);
    Out(kCylLow, (s >> 8) & 0xFF);
    Out(kCylHigh, (s >> 16) & 0xFF);
    Out(kCount, static_cast<uint64_t>(n & 0xFF));
  }
  void Chs(uint32_t cylinder, uint32_t head, uint32_t sector, int n) {
    Out(kDriveHead, 0xA0 | (head & 0x0F));
    Out(kSectorNo, sector);
    Out(kCylLow, cylinder & 0xFF);
    Out(kCylHigh, (cylinder >> 8) & 0xFF);
    Out(kCount, static_cast<uint64_t>(n & 0xFF));
  }
  // The bytes of one sector, as a guest storing each data word with a
  // halfword store puts them in its memory.
  std::string ReadWords(int words = 256) {
    std::string out;
    for (int i = 0; i < words; ++i) {
      uint64_t w = In(kData);
      out.push_back(static_cast<char>((w >> 8) & 0xFF));
      out.push_back(static_cast<char>(w & 0xFF));
    }
    return out;
  }
  void WriteWords(const std::string& bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      Out(kData, static_cast<uint64_t>(static_cast<uint8_t>(bytes[i])) << 8 | static_cast<uint8_t>(bytes[i + 1]));
  }

  Board board;
  IdeController* c = nullptr;
  int raises = 0;
  int lowers = 0;

 private:
  static int Count(void* context, int event, int16_t source) {
    auto* self = static_cast<Channel*>(context);
    EXPECT_EQ(source, IDE_INTRQ_SOURCE);
    if (event == IntHandler__Raise_Event) ++self->raises;
    if (event == IntHandler__Lower_Event) ++self->lowers;
    return 0;
  }
  std::unique_ptr<IdePair> pair_;

 public:
  IdePair* pair() { return pair_.get(); }
};

}  // namespace ide_test
