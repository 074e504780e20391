// Both DMA engines of a channel, driven as a guest drives them from a job of
// the simulation kernel: PRD tables in a small guest memory, READ DMA and
// WRITE DMA on real image files judged with dd and cmp, the register
// windows through BAR 4, and the ends of a transfer against the end of its
// table.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "common/idedevice/ide_pci.h"
#include "common/mmdevice/devices/pci.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/unit/idedevice/ide_test_support.h"

namespace {

using ide_test::Board;
using ide_test::Channel;
using ide_test::FileBytes;
using ide_test::kSector;
using ide_test::Pattern;
using namespace ide_test::taskfile;
using pell_test::MessageCapture;

constexpr uint32_t kTable = 0x100;     // PRD tables live here
constexpr uint32_t kHigh = 0x80000000;  // a second memory window
constexpr uint32_t kOwnBar = 0xF000;    // the controller's own BAR 4, seen from its DMA

// Bus-master registers of the primary channel.
enum : uint64_t { kBmCommand = 0, kBmStatus = 2, kBmPrd = 4 };

struct Entry {
  uint32_t address;
  // Only the low 16 bits reach guest memory, so a full 64 KiB region is written as 0 here, as the
  // first entry of Transfers() does.
  uint32_t size;  // the size field: 0 is 65,536
  bool eot;
};

// The guest memory the engines reach: 1 MiB from 0, 64 KiB from 0x80000000,
// and the controller's own bus-master window at 0xF000, as the memory map
// would route it; every other address fails.
class Memory {
 public:
  // The 0xEE fill lets a test tell an untouched byte from a transferred one, as the checks just
  // past the end of a region do.
  std::vector<uint8_t> low = std::vector<uint8_t>(1 << 20, 0xEE);
  std::vector<uint8_t> high = std::vector<uint8_t>(1 << 16, 0xEE);
  PCIDeviceLocal_s* own = nullptr;
  std::vector<uint64_t> addresses;  // every data byte's address, in order

  // Translates a guest address to a pointer into one of the two windows, or null when the range is
  // not wholly inside one. With 1 MiB of low memory, two bytes at 0xFFFFE fit (the sum is exactly
  // 0x100000), while two bytes at 0xFFFFF give null.
  uint8_t* At(uint64_t a, int size) {
    if (a + static_cast<uint64_t>(size) <= low.size()) return &low[a];
    if (a >= kHigh && a + static_cast<uint64_t>(size) <= kHigh + high.size()) return &high[a - kHigh];
    return nullptr;
  }
  // Encodes the entries as a guest driver would, 8 bytes each and little-endian: the address word
  // first, then the size in the low half of the second word with the end-of-table mark in bit 31.
  // An entry {0x2000, 512, true} becomes the words 0x00002000 and 0x80000200.
  void Table(const std::vector<Entry>& entries, uint32_t at = kTable) {
    for (const Entry& e : entries) {
      guest::st32le(&low[at], e.address);
      guest::st32le(&low[at + 4], (e.size & 0xFFFF) | (e.eot ? 0x80000000u : 0));
      at += 8;
    }
  }
  // An unmapped range yields an empty string, which then compares unequal to the expected image
  // bytes instead of crashing the test.
  std::string Bytes(uint64_t a, size_t n) {
    const uint8_t* p = At(a, static_cast<int>(n));
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
  }
  void Put(uint64_t a, const std::string& bytes) {
    uint8_t* p = At(a, static_cast<int>(bytes.size()));
    // A fatal assertion leaves only this function: the test is marked failed, but its body carries
    // on after the call.
    ASSERT_NE(p, nullptr);
    std::copy(bytes.begin(), bytes.end(), p);
  }

  // Callback for the engines' reads; here 0 means success and 1 a failed access, the reverse of
  // IDE_Read and IDE_Write, where 0 is the failure.
  static int Read(void* context, uint64_t a, int size, uint8_t* out) {
    auto* m = static_cast<Memory*>(context);
    // This check must come before At(), because 0xF000 also lies inside the low window and would
    // otherwise be served as ordinary memory.
    if (m->own && a >= kOwnBar && a < kOwnBar + 16) {
      uint64_t value = 0;
      if (IDE_Read(nullptr, m->own, a - kOwnBar, &value, size, 0) == 0) return 1;
      // Registers are handed over most significant byte first: a 2-byte value 0x1234 becomes 0x12,
      // 0x34. Write assembles its value in the same order.
      for (int i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
      return 0;
    }
    const uint8_t* p = m->At(a, size);
    if (!p) return 1;
    // One-byte accesses alone are logged. The test that expects exactly 512 entries relies on
    // this: data moves byte by byte, while the wider fetches of table words stay out of the count.
    if (size == 1) m->addresses.push_back(a);
    std::copy(p, p + size, out);
    return 0;
  }
  static int Write(void* context, uint64_t a, int size, const uint8_t* value) {
    auto* m = static_cast<Memory*>(context);
    if (m->own && a >= kOwnBar && a < kOwnBar + 16) {
      uint64_t v = 0;
      for (int i = 0; i < size; ++i) v = v << 8 | value[i];
      // Turns the register call's result round, so that a refused register access reaches the
      // engine as a failed memory access.
      return IDE_Write(nullptr, m->own, a - kOwnBar, v, size, 0) == 0 ? 1 : 0;
    }
    uint8_t* p = m->At(a, size);
    if (!p) return 1;
    if (size == 1) m->addresses.push_back(a);
    std::copy(value, value + size, p);
    return 0;
  }
};

// One channel on an image, its kernel, its memory and BAR 4 as the guest sees it.
class Rig {
 public:
  // `sim_` is declared before `ch` and so is constructed first; `ch` is built on that kernel, so
  // the order of the two declarations matters.
  Rig(const std::string& image, uint32_t dma_support, int latencies = 0, const std::string& slave = "")
      : sim_(tsim_new_default("ide dma test")), ch(image, slave, sim_, dma_support, latencies) {
    // The engines keep reaching guest memory through this pointer to `memory`, and `memory` in
    // turn points at `bar4_`. Both are members of the rig, which is why it cannot be copied.
    IdeController_setMemoryAccess(ch.c, {&memory, Memory::Read, Memory::Write});
    bar4_.mcm = ch.board.mcm();
    bar4_.bar = 4;
    bar4_.device = ch.pair();
    memory.own = &bar4_;
  }
  ~Rig() {
    // The channel's jobs go before the kernel that holds them.
    ide_dmac_delete(ch.c->dmac);
    // The destructor of `ch` runs after this body, so the pointers to deleted jobs are cleared
    // rather than left dangling for it.
    ch.c->dmac = nullptr;
    if (ch.c->dma_job) job_delete(ch.c->dma_job);
    ch.c->dma_job = nullptr;
    tsim_delete(sim_);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The result of IDE_Read is ignored; `value` starts at 0, so a refused read that stores nothing
  // shows up as 0.
  uint64_t BmIn(uint64_t offset, int length = 1) {
    uint64_t value = 0;
    IDE_Read(nullptr, &bar4_, offset, &value, length, 0);
    return value;
  }
  void BmOut(uint64_t offset, uint64_t value, int length = 1) { IDE_Write(nullptr, &bar4_, offset, value, length, 0); }
  // The guest's little-endian store of the table address (stwbrx).
  void PrdPointer(uint32_t address) { BmOut(kBmPrd, __builtin_bswap32(address), 4); }

  // Runs `host` as a job of the kernel, the engines beside it.
  void Run(const std::function<void()>& host) {
    // The function is kept in a member because the job receives only `this` as its argument and
    // fetches the function from there.
    host_ = host;
    // Cleared on each call, since HostJob leaves it at 1 and a second Run would otherwise begin
    // with the stop request already set.
    stop_ = 0;
    job_new(sim_, "host", nullptr, HostJob, this);
    tsim_run(sim_, &stop_);
  }
  // Inside Run: lets the engines work until BSY clears; false if it never does.
  bool WaitNotBusy(int polls = 100000) {
    // Each poll lets 10 ticks pass, so the default gives the engines up to 1,000,000 ticks.
    // Polling the alternate status leaves a pending interrupt alone, where reading the regular
    // status register would acknowledge it.
    for (int i = 0; i < polls; ++i) {
      if (!(IdeController_readAlternateStatus(ch.c) & IDE_SR_BSY)) return true;
      current_delay_ticks(10);
    }
    return false;
  }
  // Used after BSY has cleared, to give a second interrupt or stray bytes time to appear before
  // the counts are checked. Without it the simulation would stop as soon as the host function
  // returns.
  void Settle(int ticks = 100000) { current_delay_ticks(static_cast<uint64_t>(ticks)); }
  // A READ DMA (0xC8) or WRITE DMA (0xCA) of n sectors from LBA s with the table at kTable.
  void Start(uint16_t code, uint32_t s, int n) {
    // The table pointer and the bus-master command are set before the command code goes to the
    // drive, so the engine is already armed when the command arrives. Bit 0 starts it; bit 3 is
    // set for a READ DMA, which writes to memory.
    PrdPointer(kTable);
    BmOut(kBmCommand, code == 0xC8 ? 0x09 : 0x01);
    ch.Lba(s, n);
    ch.Out(kStatus, code);
  }

  Memory memory;

 private:
  // Body of the host job. It raises the stop flag once the host function is done and then yields,
  // handing control back to the kernel so that tsim_run can notice the flag.
  static void HostJob(void* argument) {
    auto* rig = static_cast<Rig*>(argument);
    rig->host_();
    rig->stop_ = 1;
    current_yield();
  }
  tsim* sim_;
  PCIDeviceLocal_s bar4_{};
  std::function<void()> host_;
  volatile uint32_t stop_ = 0;

 public:
  Channel ch;
};

// The parameter is the dma_support value: below 2 selects one engine, 2 and 3 the other. Fixtures
// derived from this one use TEST_F, have no parameter, and so must not call GetParam().
class IdeDma : public ::testing::TestWithParam<uint32_t> {
 protected:
  IdeDma() : original(Pattern(4096)) {}
  std::string Image(Board& b, const std::string& name = "disk") { return b.Image(name, original.size(), original); }
  const std::string original;  // 4096 sectors
};

// How a transfer ends, in both engines.
struct Transfer {
  const char* name;
  uint32_t first;
  int count;
  std::vector<Entry> table;
  bool aborted;  // the table ends before the sectors
  std::vector<std::pair<uint32_t, uint32_t>> pieces;  // where the bytes go: address, length
};

// Cases shared by the read and the write test. In "regions across sectors" the sizes add up to
// 1000 + 36 + 500 = 1536 bytes, three sectors. The first region ends 488 bytes into the second
// sector, and the 36-byte one supplies its last 24 bytes and the first 12 of the third. Its start,
// LBA 2047 (0x7FF), also makes the sector address carry out of its low byte.
const std::vector<Transfer>& Transfers() {
  static const std::vector<Transfer> t = {
      {"one 64 KiB entry for 128 sectors", 100, 128, {{0x10000, 0, true}}, false, {{0x10000, 65536}}},
      {"a 6-byte region, then the rest",
       7,
       1,
       {{0x2000, 6, false}, {0x3000, 506, true}},
       false,
       {{0x2000, 6}, {0x3000, 506}}},
      {"regions across sectors",
       2047,
       3,
       {{0x4000, 1000, false}, {0x5000, 36, false}, {0x6000, 500, true}},
       false,
       {{0x4000, 1000}, {0x5000, 36}, {0x6000, 500}}},
      {"the second window", 9, 2, {{kHigh, 1024, true}}, false, {{kHigh, 1024}}},
      {"a table longer than the transfer", 5, 1, {{0x7000, 1024, true}}, false, {{0x7000, 512}}},
      {"a table that ends first", 5, 2, {{0x7000, 512, true}}, true, {{0x7000, 512}}},
      {"a table that ends inside a sector", 5, 1, {{0x7000, 100, true}}, true, {{0x7000, 100}}},
  };
  return t;
}

TEST_P(IdeDma, ReadDmaPlacesTheImageBytesAndEndsWithOneInterrupt) {
  for (const Transfer& k : Transfers()) {
    // Each case gets a fresh image, kernel and memory, so interrupt counts and fill bytes do not
    // carry over from the case before.
    Board files;
    Rig rig(Image(files), GetParam());
    rig.memory.Table(k.table);
    bool ended = false;
    rig.Run([&] {
      rig.Start(0xC8, k.first, k.count);
      ended = rig.WaitNotBusy();
      rig.Settle();
    });
    ASSERT_TRUE(ended) << k.name;
    // Position in the image of the first byte; it advances through the pieces, since consecutive
    // regions take consecutive image bytes.
    uint32_t offset = k.first * kSector;
    for (auto [address, length] : k.pieces) {
      EXPECT_EQ(rig.memory.Bytes(address, length), original.substr(offset, length)) << k.name << " at " << address;
      offset += length;
    }
    // An aborted transfer also raises exactly one interrupt. It differs in the error bit of the
    // status (0x51 instead of 0x50) and the abort bit 0x04 in the error register, while the bytes
    // that fitted the table still arrive.
    EXPECT_EQ(rig.ch.raises, 1) << k.name;
    EXPECT_EQ(IdeController_readAlternateStatus(rig.ch.c), k.aborted ? 0x51u : 0x50u) << k.name;
    EXPECT_EQ(rig.ch.In(kError), k.aborted ? 0x04u : 0x00u) << k.name;
  }
}

TEST_P(IdeDma, WriteDmaChangesExactlyThoseSectors) {
  const std::string dd = outside_tools::FindTool("dd");
  const std::string cmp = outside_tools::FindTool("cmp");
  if (dd.empty() || cmp.empty()) GTEST_SKIP() << "dd or cmp missing";
  for (const Transfer& k : Transfers()) {
    // The comparison below expects every sector of the command to be written, which does not hold
    // when the table runs out first.
    if (k.aborted) continue;
    Board files;
    const std::string path = Image(files);
    // With dma_support 2 writes are discarded, so that instance runs with 3 here; the discarding
    // has its own test further down.
    Rig rig(path, GetParam() == 2 ? 3 : GetParam());
    rig.memory.Table(k.table);
    const std::string data = Pattern(static_cast<size_t>(k.count), 777);
    size_t at = 0;
    for (auto [address, length] : k.pieces) {
      rig.memory.Put(address, data.substr(at, length));
      at += length;
    }
    bool ended = false;
    rig.Run([&] {
      rig.Start(0xCA, k.first, k.count);
      ended = rig.WaitNotBusy();
      rig.Settle();
    });
    ASSERT_TRUE(ended) << k.name;
    EXPECT_EQ(rig.ch.raises, 1) << k.name;
    EXPECT_EQ(IdeController_readAlternateStatus(rig.ch.c), 0x50u) << k.name;
    // The image against a copy patched by dd.
    const std::string expected = files.Image("expected", original.size(), original);
    const std::string patch = files.Image("patch", data.size(), data);
    EXPECT_TRUE(ide_test::MatchesPatchedCopy(files, path, expected, patch, k.first)) << k.name;
  }
}

TEST_P(IdeDma, OddPrdWordsWarnAndAreRoundedDown) {
  Board files;
  Rig rig(Image(files), GetParam());
  // The addresses and sizes are rounded down to even: 0x1001 becomes 0x1000 and 0x203 becomes
  // 0x202. The second size makes up the rest, 514 + 510 = 1024 bytes, so the two-sector read still
  // ends exactly with the table.
  rig.memory.Table({{0x1001, 0x0203, false}, {0x2000, 0x1FE, true}});  // 0x202 + 0x1FE = 1024
  MessageCapture out;
  rig.Run([&] {
    rig.Start(0xC8, 3, 2);
    rig.WaitNotBusy();
    rig.Settle();
  });
  // The engines word these warnings alike but put different names in front.
  const std::string engine = GetParam() < 2 ? "ide_commands" : "ide_dmac_controller";
  EXPECT_EQ(out.count(engine + ": ignoring lsb of odd DMA address in PRD word 1= 0x00001001"), 1);
  EXPECT_EQ(out.count(engine + ": ignoring lsb of odd DMA length in PRD word 2= 0x00000203"), 1);
  EXPECT_EQ(rig.memory.Bytes(0x1000, 0x202), original.substr(3 * kSector, 0x202));
  EXPECT_EQ(rig.memory.Bytes(0x2000, 0x1FE), original.substr(3 * kSector + 0x202, 0x1FE));
  EXPECT_EQ(rig.memory.low[0x1000 + 0x202], 0xEE);  // nothing past the rounded region
}

TEST_P(IdeDma, PrdPointerReadsBackAsWrittenAndWarnsOnMisuse) {
  Board files;
  Rig rig(Image(files), GetParam());
  rig.PrdPointer(0x12345670);
  // The register shows the value in the guest's byte order, so the address 0x12345670 stored
  // little-endian reads back with its bytes reversed.
  EXPECT_EQ(rig.BmIn(kBmPrd, 4), 0x70563412u);
  const bool controller = GetParam() >= 2;
  const std::string size_text = controller ? "2: writing prdt with size 2 != 4"
                                           : "2: writing descriptor_table_pointer_register with size 2 != 4";
  const std::string unaligned =
      controller ? "3: writing descriptor_table_pointer_register with unaligned value 0x0000000001000000"
                 : "4: writing descriptor_table_pointer_register with unaligned value 0x0000000001000000";
  {
    MessageCapture out;
    rig.BmOut(kBmPrd, 0x1000, 2);
    EXPECT_TRUE(out.has(MSG_KIND_WARNING, size_text)) << out.text();
    EXPECT_TRUE(out.fatals().empty());
  }
  EXPECT_EQ(rig.BmIn(kBmPrd, 4), 0x1000u);  // stored all the same
  {
    MessageCapture out;
    // Written without the swap that PrdPointer does. In little-endian terms this is table address
    // 0x00000001, which is not a multiple of 4, hence the warning; the message quotes the value as
    // written.
    rig.BmOut(kBmPrd, 0x01000000, 4);
    EXPECT_TRUE(out.has(MSG_KIND_WARNING, unaligned)) << out.text();
  }
  EXPECT_EQ(rig.BmIn(kBmPrd, 4), 0x01000000u);
}

TEST_P(IdeDma, MemoryNoOneHoldsFailsTheTransferWithoutACrash) {
  // The first address lies outside both windows and fails in At(); the second is routed to the
  // controller's own registers and must be refused there.
  for (uint32_t where : {0x40000000u, kOwnBar}) {
    Board files;
    Rig rig(Image(files), GetParam());
    rig.memory.Table({{where, 512, true}});
    rig.Run([&] {
      rig.Start(0xC8, 0, 1);
      // The result is deliberately unused and the wait is short, because the checks for the first
      // engine do not require BSY to clear after a failed access.
      rig.WaitNotBusy(1000);
      rig.Settle();
    });
    // The engines report the failure in different places: the first in the bus-master status,
    // where writing the bit back as 1 clears it, the second in the drive's status, without raising
    // an interrupt.
    if (GetParam() < 2) {
      EXPECT_EQ(rig.BmIn(kBmStatus) & 0x02, 0x02u) << where;  // the error bit
      rig.BmOut(kBmStatus, 0x02);
      EXPECT_EQ(rig.BmIn(kBmStatus) & 0x02, 0u) << where;
    } else {
      EXPECT_EQ(IdeController_readAlternateStatus(rig.ch.c) & (IDE_SR_ERR | IDE_SR_BSY | IDE_SR_DRQ), IDE_SR_ERR)
          << where;
      EXPECT_EQ(rig.ch.raises, 0) << where;
    }
    // Nothing reached the controller's own registers.
    EXPECT_EQ(rig.BmIn(kBmCommand), 0x09u) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, IdeDma, ::testing::Values(0u, 1u, 2u, 3u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "dma_support_" + std::to_string(info.param);
                         });

class IdeBusMaster : public IdeDma {};

TEST_F(IdeBusMaster, StatusBitsAndTheirWrites) {
  Board files;
  const std::string image = Image(files);
  // The slave gets an image name of its own, so that the two drives do not share one file.
  Rig rig(image, 0, 0, Image(files, "slave"));
  EXPECT_EQ(rig.BmIn(kBmStatus), 0x60u);  // master and slave present
  rig.memory.Table({{0x10000, 0, true}});
  uint64_t while_running = 0;
  rig.Run([&] {
    rig.Start(0xC8, 0, 2);
    while_running = rig.BmIn(kBmStatus);  // the job is thawed, not yet run
    rig.WaitNotBusy();
  });
  EXPECT_EQ(while_running & 0x01, 0x01u);
  // 0x60 for the two drives plus 0x04 for the interrupt. The interrupt is still pending because
  // WaitNotBusy reads the alternate status; the next write clears it by writing a 1 to its bit.
  EXPECT_EQ(rig.BmIn(kBmStatus), 0x64u);  // stopped, the interrupt pending
  rig.BmOut(kBmStatus, 0x04);
  EXPECT_EQ(rig.BmIn(kBmStatus), 0x60u);
  EXPECT_EQ(rig.ch.lowers, 1);
}

TEST_F(IdeBusMaster, ClearingTheStartBitStopsARunningTransfer) {
  Board files;
  Rig rig(Image(files), 0);
  rig.memory.Table({{0x10000, 0, true}});
  size_t moved_then = 0;
  rig.Run([&] {
    rig.Start(0xC8, 0, 128);
    // At 8 bytes per 4 ticks about 400 bytes have moved by now, still inside the first sector,
    // which takes 256 ticks. A wait longer than that would change the total of 512 expected below.
    current_delay_ticks(200);  // some bytes have moved
    // Keeps the direction bit and drops only the start bit of the 0x09 written by Start.
    rig.BmOut(kBmCommand, 0x08);
    moved_then = rig.memory.addresses.size();
    rig.Settle();
  });
  EXPECT_EQ(rig.BmIn(kBmStatus) & 0x01, 0u);
  EXPECT_GT(moved_then, 0u);
  // It stops at the end of the sector it was in; the next one waits in the
  // buffer.
  EXPECT_EQ(rig.memory.addresses.size(), 512u);
  // The drive's command is left unfinished: 127 of the 128 sectors have not been moved, so it
  // still reports busy or data waiting, and no interrupt has come.
  EXPECT_TRUE(IdeController_readAlternateStatus(rig.ch.c) & (IDE_SR_BSY | IDE_SR_DRQ));
  EXPECT_EQ(rig.ch.raises, 0);
}

TEST_F(IdeBusMaster, EightBytesTakeFourCycles) {
  Board files;
  Rig rig(Image(files), 0);
  rig.memory.Table({{0x10000, 0, true}});
  uint64_t took = 0;
  rig.Run([&] {
    // tsim_current_job is used inside the host function because that runs as a job of the kernel.
    const uint64_t start = tsim_now(tsim_current_job()->sim);
    rig.Start(0xC8, 0, 4);
    // Polls on every tick instead of using WaitNotBusy, whose steps of 10 ticks would be too
    // coarse for the one-tick tolerance below. The expected time is 2048 / 8 * 4 = 1024 ticks.
    for (int i = 0; i < 100000 && (IdeController_readAlternateStatus(rig.ch.c) & IDE_SR_BSY); ++i)
      current_delay_ticks(1);
    took = tsim_now(tsim_current_job()->sim) - start;
  });
  // 2,048 bytes; the poll sees the end within a tick.
  EXPECT_GE(took, 4u * 512 / 8 * 4);
  EXPECT_LE(took, 4u * 512 / 8 * 4 + 1);
}

TEST_F(IdeBusMaster, ANewCommandStartsAtThePrdPointer) {
  Board files;
  Rig rig(Image(files), 0);
  rig.memory.Table({{0x7000, 1024, true}});
  // The second table sits at 0x140, clear of the single 8-byte entry at 0x100.
  rig.memory.Table({{0x9000, 512, true}}, kTable + 0x40);
  rig.Run([&] {
    rig.Start(0xC8, 1, 1);  // leaves 512 bytes of its region unused
    rig.WaitNotBusy();
    // Only the pointer and the drive's registers are written again; the start bit remains set from
    // Start. The engine must drop the unused half of the old region, so the byte at 0x7200 has to
    // keep its fill value.
    rig.PrdPointer(kTable + 0x40);
    rig.ch.Lba(2, 1);
    rig.ch.Out(kStatus, 0xC8);
    rig.WaitNotBusy();
    rig.Settle();
  });
  EXPECT_EQ(rig.memory.Bytes(0x9000, 512), original.substr(2 * kSector, 512));
  EXPECT_EQ(rig.memory.low[0x7000 + 512], 0xEE);
}

class IdeController_ : public IdeDma {};

TEST_F(IdeController_, StatesAreTracedByName) {
  Board files;
  Rig rig(Image(files), 2);
  rig.memory.Table({{0x2000, 512, true}});
  DebugFlag_Set(DEBUG_IDE_DMA, 1);
  MessageCapture out;
  rig.Run([&] {
    rig.Start(0xC8, 0, 1);
    rig.WaitNotBusy();
  });
  // The flag is not part of the rig, so it is switched off again here rather than left on for
  // later tests.
  DebugFlag_Set(DEBUG_IDE_DMA, 0);
  const std::vector<std::string> lines = out.debug_texts("IDE_DMA");
  std::vector<std::string> changes;
  const std::string marker = "ide_dmac state change, ";
  for (const std::string& l : lines)
    if (size_t at = l.find(marker); at != std::string::npos) changes.push_back(l.substr(at + marker.size()));
  // The path of a one-sector read. The engine enters the memory-writing state without a region,
  // goes to fetch a table entry and comes back to move the data; after the sector it returns to
  // the setup state, which finds nothing left and completes.
  const std::vector<std::string> want = {
      "idle ---> read_sector_setup",
      "read_sector_setup ---> read_sector_from_disk",
      "read_sector_from_disk ---> wait_for_read_sector_complete",
      "wait_for_read_sector_complete ---> write_sector_to_memory",
      "write_sector_to_memory ---> read_prd_from_memory",
      "read_prd_from_memory ---> write_sector_to_memory",
      "write_sector_to_memory ---> read_sector_setup",
      "read_sector_setup ---> complete",
      "complete ---> idle",
  };
  EXPECT_EQ(changes, want);
}

TEST_F(IdeController_, ACommandWhileOneIsUnderWayIsRefused) {
  Board files;
  Rig rig(Image(files), 2, 1);  // with latencies, the drive answers later
  rig.memory.Table({{0x2000, 512, true}});
  MessageCapture out;
  rig.Run([&] {
    rig.Start(0xC8, 0, 1);
    current_delay_ticks(10);  // the controller waits for the drive
    // The reset frees the drive while the controller is still in the middle of the first transfer.
    // The command register therefore accepts a new code, and it is the busy controller that makes
    // the command abort.
    IdeController_writeDeviceControl(rig.ch.c, 0x04);  // a reset clears BSY
    IdeController_writeDeviceControl(rig.ch.c, 0x00);
    rig.ch.Out(kStatus, 0xC8);
  });
  EXPECT_EQ(IdeController_readAlternateStatus(rig.ch.c) & IDE_SR_ERR, IDE_SR_ERR);
  EXPECT_EQ(rig.ch.In(kError), 0x04u);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "IdeController_executeCommand returns Aborted Command")) << out.text();
}

TEST_F(IdeController_, DmaSupportTwoDiscardsWritesAndSaysSoOnce) {
  const std::string cmp = outside_tools::FindTool("cmp");
  if (cmp.empty()) GTEST_SKIP() << "cmp missing";
  Board files;
  const std::string path = Image(files);
  Rig rig(path, 2);
  rig.memory.Table({{0x2000, 1024, true}});
  rig.memory.Put(0x2000, Pattern(2, 99));
  MessageCapture out;
  rig.Run([&] {
    rig.Start(0xCA, 10, 2);
    rig.WaitNotBusy();
  });
  // To the guest the discarded write looks like a success: one interrupt and a status without the
  // error bit. The message appears once for the command, not once for each of its two sectors.
  EXPECT_EQ(rig.ch.raises, 1);
  EXPECT_EQ(IdeController_readAlternateStatus(rig.ch.c), 0x50u);
  EXPECT_EQ(out.count("dma_support 2 discards DMA writes"), 1);
  const std::string unchanged = files.Image("unchanged", original.size(), original);
  const std::string o = files.dir().file("out"), e = files.dir().file("err");
  // cmp exits with 0 only when the files are identical, so not a byte of the image may have
  // changed.
  EXPECT_EQ(outside_tools::Run({cmp, path, unchanged}, o, e), 0);
}

// A channel keeps the engine it was opened with.
TEST_F(IdeController_, ALaterDmaSupportChangeKeepsTheOpenedEngine) {
  for (uint32_t opened : {0u, 2u}) {
    Board files;
    Rig rig(Image(files), opened);
    // Switches the board's setting to the other engine after the channel has been opened, so
    // anything that consulted the setting again would now take the wrong path.
    rig.ch.board.global()->ide_dma_support = opened == 0 ? 2 : 0;
    // Bit 0x80 of the bus-master status tells the engines apart: clear for a channel opened with
    // 0, set for one opened with 2.
    EXPECT_EQ(rig.BmIn(kBmStatus) & 0x80, opened == 0 ? 0u : 0x80u) << opened;
    rig.memory.Table({{0x2000, 512, true}});
    bool ended = false;
    rig.Run([&] {
      rig.Start(0xC8, 4, 1);
      ended = rig.WaitNotBusy();
    });
    EXPECT_TRUE(ended) << opened;
    EXPECT_EQ(rig.memory.Bytes(0x2000, 512), original.substr(4 * kSector, 512)) << opened;
  }
}

}  // namespace
