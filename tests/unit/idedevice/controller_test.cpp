// One channel's task file driven as a guest drives it, on real image files:
// the registers and their refusals, the commands with their warnings and
// results, the programmed-I/O transfers judged against the image, and
// IDENTIFY judged by hdparm.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "common/ppc-shared/bogus_disk.h"
#include "tests/support/message_capture.h"
#include "tests/unit/idedevice/ide_test_support.h"

namespace {

using ide_test::Board;
using ide_test::FakeTime;
using ide_test::FileBytes;
using ide_test::kSector;
using ide_test::Pattern;
using pell_test::MessageCapture;

using ide_test::Channel;
using namespace ide_test::taskfile;

// Fixture that keeps the image's contents in memory as the reference for what the channel reads or
// writes. Image() puts those bytes into a file of the given Board, so a test can spoil the file
// and still compare it with original. Tests declare the Board before the Channel, and so the
// Channel is destroyed first, while the Board that owns its file still exists.
class IdeChannel : public ::testing::Test {
 protected:
  // The pattern's length decides the geometry and thus the limits used below: cylinders 0 to 1,
  // heads 0 to 15, sectors 1 to 128, LBA 0 to 4095.
  IdeChannel() : original(Pattern(4096)) {}
  std::string Image(Board& b, const std::string& name = "disk") { return b.Image(name, original.size(), original); }
  const std::string original;  // 4096 sectors: 2 cylinders of 16 x 128
};

TEST_F(IdeChannel, ResetStateAndPlainRegisters) {
  Board files;
  Channel ch(Image(files));
  EXPECT_EQ(ch.In(kStatus), 0x50u);
  EXPECT_EQ(ch.In(kError), 0x01u);
  EXPECT_EQ(ch.In(kCount), 1u);
  EXPECT_EQ(ch.In(kSectorNo), 1u);
  EXPECT_EQ(ch.In(kCylLow), 0u);
  EXPECT_EQ(ch.In(kCylHigh), 0u);
  EXPECT_EQ(ch.In(kDriveHead), 0u);
  EXPECT_EQ(ch.c->intrq, 0);

  // A count of 0 stands for 256 sectors: the register reads back as written, while the field
  // behind it holds the expanded number.
  ch.Out(kCount, 0);
  EXPECT_EQ(ch.In(kCount), 0u);
  EXPECT_EQ(ch.c->sector_count, 256);

  // Bit 4 of the drive/head register picks the slave and the low four bits are the head. The
  // control register shows the head from bit 2 up and the drive in bit 0: head 5 gives 5 << 2 =
  // 0x14, and with the slave selected 0x15. Offsets 3 and 7 both answer with it.
  ch.Out(kDriveHead, 0xA5);  // master: the drive stays selected
  EXPECT_EQ(IdeController_readControlBlock(ch.c, 3), 0x14u);
  ch.Out(kDriveHead, 0xB5);
  EXPECT_EQ(IdeController_readControlBlock(ch.c, 7), 0x15u);

  MessageCapture out;
  EXPECT_EQ(ch.In(9), 0u);
  ch.Out(0x1C, 0x12);  // offset 12 of the window
  EXPECT_EQ(IdeController_readControlBlock(ch.c, 0), 0u);
  IdeController_writeControlBlock(ch.c, 3, 0x77);
  // A refused access costs one warning, and a refused read yields 0. The order of the list is the
  // order of the four accesses above; the second entry names the offset 0xC, not the 0x1C passed
  // in.
  EXPECT_EQ(out.warnings(), (std::vector<std::string>{
                                "read from unsupported IDE register 0x0000000000000009",
                                "write to unsupported IDE register 0x000000000000000C (value = 0x0000000000000012)",
                                "read from unsupported IDE control 0x0000000000000000",
                                "write to unsupported IDE control 0x0000000000000003 (value = 0x0000000000000077)"}));
}

// The slave is selected but has no image. The error status left by NOP on the master serves as the
// marker: it must be hidden while the slave is selected and come back unchanged afterwards, which
// shows that the command sent in between did not reach the master.
TEST_F(IdeChannel, AnAbsentSlaveReadsZeroAndTheMasterKeepsItsStatus) {
  Board files;
  Channel ch(Image(files));
  ch.Out(kStatus, 0x00);  // NOP: ERR
  ASSERT_EQ(ch.In(kStatus), 0x51u);
  ch.Out(kDriveHead, 0x10);
  EXPECT_EQ(ch.In(kStatus), 0u);
  MessageCapture out;
  ch.Out(kStatus, 0xEC);  // nothing happens on an absent drive
  EXPECT_EQ(ch.In(kData), 0u);
  EXPECT_TRUE(out.lines().empty());
  ch.Out(kDriveHead, 0x00);
  EXPECT_EQ(ch.In(kStatus), 0x51u);
}

// Both ways of reading status return the same 0x51, but the one in the command block also
// acknowledges the interrupt. The alternate read has to come first here, because after the
// ordinary read there would be no request left for it to preserve.
TEST_F(IdeChannel, StatusLowersTheInterruptAndAlternateStatusDoesNot) {
  Board files;
  Channel ch(Image(files));
  ch.Out(kStatus, 0xEF);  // SET FEATURES: no interrupt
  EXPECT_EQ(ch.raises, 0);
  ch.Out(kStatus, 0x00);
  EXPECT_EQ(ch.raises, 1);
  EXPECT_EQ(IdeController_readControlBlock(ch.c, 2), 0x51u);
  EXPECT_EQ(ch.lowers, 0);
  EXPECT_EQ(ch.In(kStatus), 0x51u);
  EXPECT_EQ(ch.lowers, 1);
  EXPECT_EQ(ch.c->intrq, 0);
}

// Separates the request (intrq) from the line (raises and lowers). Bit 1 of the control register
// masks the line alone: the request stays pending behind it, goes out when the mask is cleared,
// and is withdrawn from the line when the mask is set again. Only a status read ends the request
// itself.
TEST_F(IdeChannel, NienHoldsTheLineUntilItIsCleared) {
  Board files;
  Channel ch(Image(files));
  IdeController_writeControlBlock(ch.c, 6, 0x02);
  ch.Out(kStatus, 0x00);
  EXPECT_EQ(ch.c->intrq, 1);
  EXPECT_EQ(ch.raises, 0);
  IdeController_writeControlBlock(ch.c, 6, 0x00);
  EXPECT_EQ(ch.raises, 1) << "the pending request reaches the line";
  IdeController_writeControlBlock(ch.c, 6, 0x02);
  EXPECT_EQ(ch.lowers, 1);
  ch.In(kStatus);
  IdeController_writeControlBlock(ch.c, 6, 0x00);
  EXPECT_EQ(ch.raises, 1) << "reading status took the request away";
}

TEST_F(IdeChannel, SoftResetRestoresTheResetState) {
  Board files;
  Channel ch(Image(files));
  // Moves the registers off their reset values, and the NOP after it leaves an error and a pending
  // interrupt, so that the checks cannot pass on values that were there from the start.
  ch.Lba(77, 3);
  ch.Out(kStatus, 0x00);
  // The reset takes effect with this write: the state is checked without clearing the bit again
  // and without running the clock.
  IdeController_writeControlBlock(ch.c, 6, 0x04);
  EXPECT_EQ(ch.In(kStatus), 0x50u);
  EXPECT_EQ(ch.In(kError), 0x01u);
  EXPECT_EQ(ch.In(kCount), 1u);
  EXPECT_EQ(ch.In(kSectorNo), 1u);
  EXPECT_EQ(ch.In(kDriveHead), 0u);
  EXPECT_EQ(ch.c->intrq, 0);
}

TEST_F(IdeChannel, RefusedCommandsEndAbortedWithTheirWarning) {
  struct Case {
    // Sixteen bits, because some codes of the table are two bytes wide. 0x94E0 is known as a
    // whole, while 0xE0 by itself ends as not recognized.
    uint16_t code;
    std::string warning;  // "" for none before the result's
  };
  const Case cases[] = {
      {0x00, ""},
      {0x22, "Ide Command: Read long (w/retry) command not supported."},
      {0x23, "Ide Command: Read long (w/o retry) command not supported."},
      {0x32, "Ide Command: Write long (w/retry) command not supported."},
      {0x33, "Ide Command: Write long (w/o retry) command not supported."},
      {0xC4, "Ide Command: Read multiple command not supported."},
      {0xC5, "Ide Command: Write multiple command not supported."},
      {0xC6, "Ide Command: Set multiple mode command not supported."},
      {0xC7, "Ide Command: Read IDET_DMA (queued) command not supported."},
      {0xCC, "Ide Command: Write IDET_DMA (queued) command not supported."},
      {0xDB, "Ide Command: Acknowledge media chge command not supported."},
      {0xDC, "Ide Command: Boot - post-boot command not supported."},
      {0xDD, "Ide Command: Boot - pre-boot command not supported."},
      {0xDE, "Ide Command: Door lock command not supported."},
      {0xDF, "Ide Command: Door unlock command not supported."},
      {0xE9, "Ide Command: Write same command not supported."},
      {0x94E0, "Ide Command: Standby immediate command not supported."},
      {0x95E1, "Ide Command: Idle immediate command not supported."},
      {0x96E2, "Ide Command: Standby command not supported."},
      {0x97E3, "Ide Command: Idle command not supported."},
      {0x98E5, "Ide Command: Check power mode command not supported."},
      {0x99E6, "Ide Command: Sleep command not supported."},
      {0xE0, "Ide Command: Command 0xE0 not recognized"},
      {0xE6, "Ide Command: Command 0xE6 not recognized"},
      {0x01, "Ide Command: Command 0x01 not recognized"},
  };
  // A new channel for each code, so that raises starts at 0 and the error and status come from
  // this command alone.
  for (const Case& k : cases) {
    Board files;
    Channel ch(Image(files));
    MessageCapture out;
    ch.Out(kStatus, k.code);
    // The command's own warning comes first and the result's second. For NOP the first is absent
    // and the result's line stands alone.
    std::vector<std::string> want;
    if (!k.warning.empty()) want.push_back(k.warning);
    want.push_back("IdeController_executeCommand returns Aborted Command");
    EXPECT_EQ(out.warnings(), want) << std::hex << k.code;
    EXPECT_EQ(ch.raises, 1) << std::hex << k.code;
    EXPECT_EQ(ch.In(kError), 0x04u) << std::hex << k.code;
    EXPECT_EQ(ch.In(kStatus), 0x51u) << std::hex << k.code;
  }
}

TEST_F(IdeChannel, BufferCommandsAndABusyChannel) {
  Board files;
  Channel ch(Image(files));
  {
    MessageCapture out;
    // Unlike the refused commands, this one warns and still goes on to the data phase: status 0x58
    // has the data request bit set and the error bit clear.
    ch.Out(kStatus, 0xE4);  // READ BUFFER
    EXPECT_EQ(out.warnings(), std::vector<std::string>{"Ide Command: Read buffer command not supported."});
    EXPECT_EQ(ch.raises, 1);
    EXPECT_EQ(ch.In(kStatus), 0x58u);
    EXPECT_EQ(ch.In(kError), 0x00u);
  }
  {
    MessageCapture out;
    ch.Out(kStatus, 0xE8);  // WRITE BUFFER: no interrupt
    EXPECT_EQ(out.warnings(), std::vector<std::string>{"Ide Command: Write buffer command not supported."});
    // Still the one interrupt of READ BUFFER; this command added none.
    EXPECT_EQ(ch.raises, 1);
    EXPECT_EQ(ch.In(kStatus), 0x58u);
  }
  // IDENTIFY keeps the channel busy for 10 cycles.
  ch.Out(kStatus, 0xEC);
  // Reads the field and not the register, since a status read through the port would also
  // acknowledge an interrupt.
  ASSERT_EQ(ch.c->status & IDE_SR_BSY, IDE_SR_BSY);
  {
    MessageCapture out;
    ch.Out(kStatus, 0x00);
    ch.Out(kCount, 9);
    // While busy, a read of another command block register gives the status in place of that
    // register's value, and a write is dropped with a warning.
    EXPECT_EQ(ch.In(kError), ch.c->status);
    EXPECT_EQ(ch.In(kData), ch.c->status);
    EXPECT_EQ(out.warnings(), (std::vector<std::string>{
        "IdeController_writeCommand: writeCommand called while drive is busy (IDE_SR_BSY == 1).",
        "IdeController_writeSectorCount: Attempt to write to command block register while IDE_SR_BSY=1.",
        "IdeController_readError: Attempt to read from command block register while IDE_SR_BSY=1.",
        "IdeController_readData: Attempt to read from command block register while IDE_SR_BSY=1."}));
    // The state shows that the writes had no effect: NOP would have left error 0x04, and the count
    // is still 1 from reset, not 9.
    EXPECT_EQ(ch.c->error, 0x00);
    EXPECT_EQ(ch.c->sector_count, 1);
    EXPECT_EQ(ch.c->drives[0].buffer->read, 0) << "the data port took nothing";
  }
  // Lets the pending completion run. The clock stops at 10, the length of IDENTIFY's busy time,
  // and the second interrupt is the one that announces the block.
  FakeTime::RunAll();
  EXPECT_EQ(FakeTime::now, 10u);
  EXPECT_EQ(ch.In(kStatus), 0x58u);
  EXPECT_EQ(ch.raises, 2);
}

TEST_F(IdeChannel, DiagnosticEndsInTheResetState) {
  Board files;
  Channel ch(Image(files));
  // NOP leaves error 0x04 behind, so the 0x01 found after the diagnostic must come from the
  // diagnostic. Reading status then takes NOP's request away before the second command is sent.
  ch.Out(kStatus, 0x00);
  ch.In(kStatus);
  ch.Out(kStatus, 0x90);
  EXPECT_EQ(ch.c->status & IDE_SR_BSY, IDE_SR_BSY);
  FakeTime::RunAll();
  EXPECT_EQ(FakeTime::now, 5000u);
  EXPECT_EQ(ch.In(kError), 0x01u);
  EXPECT_EQ(ch.In(kStatus), 0x50u);
  EXPECT_EQ(ch.raises, 2);
}

// PIO reads: every sector arrives with one interrupt, in image order, and
// the registers end on the last sector with count 0.
TEST_F(IdeChannel, ReadSectors) {
  struct Case {
    const char* name;
    bool lba;
    uint32_t a, b, c;  // LBA in a, or cylinder, head, sector
    int count;         // 0 means 256
    uint32_t first;    // the first sector
    // What the address registers hold after the transfer. In LBA mode they take bits 0 to 7, 8 to
    // 15 and 16 to 23 of the last LBA: from 255 with two sectors the last is 256 = 0x100, giving
    // number 0 and low cylinder 1.
    uint32_t last_number, last_cyl_low, last_cyl_high, last_head;
  };
  // A CHS address becomes (cylinder * 16 + head) * 128 + sector - 1. For 1, 2, 5 that is 18 * 128
  // + 4 = 2308. For 0, 15, 128 it is 2047, the last sector of cylinder 0, so the next sector
  // carries over into both head and cylinder: cylinder 1, head 0, sector 1.
  const Case cases[] = {
      {"one LBA", true, 5, 0, 0, 1, 5, 5, 0, 0, 0},
      {"two LBA", true, 255, 0, 0, 2, 255, 0, 1, 0, 0},
      {"256 LBA", true, 1000, 0, 0, 0, 1000, (1255 & 0xFF), 1255 >> 8, 0, 0},
      {"two CHS", false, 1, 2, 5, 2, 2308, 6, 1, 0, 2},
      {"CHS across heads", false, 0, 15, 128, 2, 2047, 1, 1, 0, 0},
  };
  for (const Case& k : cases) {
    Board files;
    Channel ch(Image(files));
    if (k.lba)
      ch.Lba(k.a, k.count);
    else
      ch.Chs(k.a, k.b, k.c, k.count);
    ch.Out(kStatus, 0x20);
    const int n = k.count == 0 ? 256 : k.count;
    std::string got;
    for (int i = 0; i < n; ++i) {
      // The interrupt for a sector is due before its data is taken. Reading status next
      // acknowledges it, and taking the whole sector brings in the following one.
      ASSERT_EQ(ch.raises, i + 1) << k.name << " sector " << i;
      ASSERT_EQ(ch.In(kStatus), 0x58u) << k.name << " sector " << i;
      got += ch.ReadWords();
    }
    EXPECT_EQ(got, original.substr(k.first * kSector, static_cast<size_t>(n) * kSector)) << k.name;
    EXPECT_EQ(ch.In(kStatus), 0x50u) << k.name;
    // No further interrupt follows the last sector, so a read of n sectors raises exactly n.
    EXPECT_EQ(ch.raises, n) << k.name;
    EXPECT_EQ(ch.In(kCount), 0u) << k.name;
    EXPECT_EQ(ch.In(kSectorNo), k.last_number) << k.name;
    EXPECT_EQ(ch.In(kCylLow), k.last_cyl_low) << k.name;
    EXPECT_EQ(ch.In(kCylHigh), k.last_cyl_high) << k.name;
    // The mask leaves the head alone; the upper half of the register carries the addressing mode
    // and the drive.
    EXPECT_EQ(ch.In(kDriveHead) & 0x0F, k.last_head) << k.name;
  }
}

// PIO writes change exactly the sectors named: the image is compared with a
// copy patched by dd, and the rest by its sha256sum.
TEST_F(IdeChannel, WriteSectorsChangeExactlyThoseSectors) {
  const std::string dd = outside_tools::FindTool("dd");
  const std::string cmp = outside_tools::FindTool("cmp");
  const std::string sha = outside_tools::FindTool("sha256sum");
  if (dd.empty() || cmp.empty() || sha.empty()) GTEST_SKIP() << "dd, cmp or sha256sum missing";
  struct Case {
    uint16_t code;
    uint32_t first;
    int count;
    bool warns;
  };
  // The three cases are a single sector, a run across the cylinder boundary (2047 to 2049, with
  // cylinder 1 starting at 2048) and the last sector of the image. The third code is accepted and
  // performed, but with a warning.
  const Case cases[] = {{0x30, 7, 1, false}, {0x31, 2047, 3, false}, {0x3C, 4095, 1, true}};
  for (const Case& k : cases) {
    Board files;
    std::string path = Image(files);
    std::string expected = files.Image("expected", original.size(), original);
    // The new data has to differ from what the image holds at that place, or a write that was lost
    // would go unnoticed.
    std::string data = Pattern(static_cast<size_t>(k.count), 4242);
    std::string patch = files.Image("patch", data.size(), data);
    Channel ch(path);
    ch.Lba(k.first, k.count);
    MessageCapture out;
    ch.Out(kStatus, k.code);
    EXPECT_EQ(out.warnings().size(), k.warns ? 1u : 0u);
    for (int i = 0; i < k.count; ++i) {
      ASSERT_EQ(ch.In(kStatus), 0x58u) << i;
      ch.WriteWords(data.substr(static_cast<size_t>(i) * kSector, kSector));
      // On a write the interrupt follows the data. The count is 1 after the first sector, so none
      // was raised to ask for that sector; a read, in contrast, raises one before each.
      EXPECT_EQ(ch.raises, i + 1);
    }
    EXPECT_EQ(ch.In(kStatus), 0x50u);
    EXPECT_EQ(ch.In(kCount), 0u);
    // The comparison is made while the channel is still open, so the written sectors must have
    // reached the file by the end of the command and not at closing.
    EXPECT_TRUE(ide_test::MatchesPatchedCopy(files, path, expected, patch, k.first));
    const std::string o = files.dir().file("out"), e = files.dir().file("err");
    // The sectors before the first written, unchanged by their digest.
    std::string before = files.Image("before", static_cast<uint64_t>(k.first) * kSector,
                                     original.substr(0, static_cast<size_t>(k.first) * kSector));
    std::string head_copy = files.dir().file("head");
    ASSERT_EQ(outside_tools::Run({dd, "if=" + path, "of=" + head_copy, "bs=512", "count=" + std::to_string(k.first),
                                  "status=none"},
                                 o, e),
              0);
    // Clears the output files between runs, so that a digest read back below cannot be one left by
    // an earlier run.
    std::remove(o.c_str());
    std::remove(e.c_str());
    ASSERT_EQ(outside_tools::Run({sha, before}, o, e), 0);
    // sha256sum prints 64 hex digits and then the file name. The names differ here, so only the
    // digits are compared.
    std::string want = outside_tools::ReadFile(o).substr(0, 64);
    std::remove(o.c_str());
    std::remove(e.c_str());
    ASSERT_EQ(outside_tools::Run({sha, head_copy}, o, e), 0);
    EXPECT_EQ(outside_tools::ReadFile(o).substr(0, 64), want);
    std::remove(o.c_str());
    std::remove(e.c_str());
    for (const char* f : {"before", "head", "expected", "patch"}) std::remove(files.dir().file(f).c_str());
  }
}

TEST_F(IdeChannel, VerifySeekAndRecalibrateEndWithTheInterruptAndNoData) {
  // Two codes for each command; for seek (0x7x) and recalibrate (0x1x) they are the first and last
  // of the sixteen that share the upper digit.
  const uint16_t codes[] = {0x40, 0x41, 0x70, 0x7F, 0x10, 0x1F};
  for (uint16_t code : codes) {
    Board files;
    Channel ch(Image(files));
    ch.Lba(300, 4);
    MessageCapture out;
    ch.Out(kStatus, code);
    EXPECT_TRUE(out.warnings().empty()) << std::hex << code;
    EXPECT_EQ(ch.raises, 1) << std::hex << code;
    EXPECT_EQ(ch.In(kStatus), 0x50u) << std::hex << code;
    EXPECT_TRUE(SectorBuffer_isEmpty(ch.c->drives[0].buffer)) << std::hex << code;
  }
}

TEST_F(IdeChannel, InitializeDeviceParametersChangesLaterChsAddresses) {
  Board files;
  Channel ch(Image(files));
  // The command takes its geometry from the registers: the highest head number, 15, means 16
  // heads, and the count is the sectors per track. The cylinder count stays at 2.
  ch.Out(kDriveHead, 0xAF);
  ch.Out(kCount, 63);
  MessageCapture out;
  ch.Out(kStatus, 0x91);
  EXPECT_EQ(ch.raises, 1);
  EXPECT_EQ(ch.c->drives[0].drive->heads, 16);
  EXPECT_EQ(ch.c->drives[0].drive->sectors_per_track, 63);
  EXPECT_EQ(ch.c->drives[0].drive->cylinders, 2);
  ch.In(kStatus);
  ch.Chs(1, 2, 5, 1);
  ch.Out(kStatus, 0x20);
  // With 63 sectors per track, address 1, 2, 5 is sector 18 * 63 + 4 = 1138. Under the former 128
  // it would have been 2308, so the data tells which geometry was used.
  EXPECT_EQ(ch.ReadWords(), original.substr(((1 * 16 + 2) * 63 + 4) * kSector, kSector));
}

TEST_F(IdeChannel, AddressesOutsideTheImageAbortWithoutTouchingIt) {
  struct Case {
    const char* name;
    bool lba;
    uint32_t a, b, c;
    uint16_t code;
    std::vector<std::string> warnings;
  };
  // LBA 4096 is the first one past the end. In the CHS cases all wrong parts are reported, not
  // just the first: cylinder 2 is past 0 to 1, and sector 0 is wrong because sectors count from 1.
  const Case cases[] = {
      {"LBA at the end", true, 4096, 0, 0, 0x30,
       {"lbaSector:4096 >= total lba sectors of 4096", "1: IdeController_writeSector: Invalid Sector Address"}},
      {"LBA read at the end", true, 4096, 0, 0, 0x20,
       {"lbaSector:4096 >= total lba sectors of 4096", "1: IdeController_readSector: Invalid Sector Address"}},
      {"CHS cylinder and sector", false, 2, 0, 0, 0x20,
       {"validSectorAddress: cylinder = 0x2 is invalid", "validSectorAddress: sector = 0x0 is invalid",
        "1: IdeController_readSector: Invalid Sector Address"}},
      {"CHS verify", false, 0x300, 0, 200, 0x40,
       {"validSectorAddress: cylinder = 0x300 is invalid", "validSectorAddress: sector = 0xC8 is invalid",
        "IdeController_readVerifySector: Invalid Sector Address"}},
  };
  for (const Case& k : cases) {
    Board files;
    std::string path = Image(files);
    Channel ch(path);
    if (k.lba)
      ch.Lba(k.a, 1);
    else
      ch.Chs(k.a, k.b, k.c, 1);
    MessageCapture out;
    ch.Out(kStatus, k.code);
    std::vector<std::string> want = k.warnings;
    want.push_back("IdeController_executeCommand returns Aborted Command");
    EXPECT_EQ(out.warnings(), want) << k.name;
    EXPECT_TRUE(out.fatals().empty()) << k.name;
    EXPECT_EQ(ch.In(kStatus), 0x51u) << k.name;
    EXPECT_EQ(ch.In(kError), 0x04u) << k.name;
    EXPECT_EQ(ch.raises, 1) << k.name;
    // Asks for one byte more than the image had, so that a file that has grown fails as well as
    // one whose contents changed.
    EXPECT_EQ(FileBytes(path, 0, original.size() + 1), original) << k.name;
  }
  // A head past the drive's heads in CHS mode: the third of the warnings.
  Board files;
  Channel ch(Image(files));
  ch.Out(kDriveHead, 0xAF);
  ch.Out(kCount, 63);
  ch.Out(kStatus, 0x91);  // H 16
  ch.In(kStatus);
  // The head field has four bits, so with 16 heads no value in it can be out of range. Lowering
  // the number directly makes head 9 invalid; sector 64 is already past the 63 set by the command.
  ch.c->drives[0].drive->heads = 8;
  ch.Chs(5, 9, 64, 1);
  MessageCapture out;
  ch.Out(kStatus, 0x20);
  EXPECT_EQ(out.warnings(), (std::vector<std::string>{"validSectorAddress: cylinder = 0x5 is invalid",
                                                      "validSectorAddress: head = 0x9 is invalid",
                                                      "validSectorAddress: sector = 0x40 is invalid",
                                                      "1: IdeController_readSector: Invalid Sector Address",
                                                      "IdeController_executeCommand returns Aborted Command"}));
}

TEST_F(IdeChannel, GuestMisuseOfTheDataPortWarnsAndGoesOn) {
  Board files;
  Channel ch(Image(files));
  MessageCapture out;
  EXPECT_EQ(ch.In(kData), 0u);
  EXPECT_TRUE(out.fatals().empty());
  EXPECT_EQ(out.warnings().size(), 2u);
  out.clear();
  // 256 words of two bytes fill one sector, and the loop goes one word beyond. Two warnings for
  // the whole loop mean that the words that fit pass silently.
  for (int i = 0; i < 257; ++i) ch.Out(kData, 0x1234);
  EXPECT_TRUE(out.fatals().empty());
  EXPECT_EQ(out.warnings().size(), 2u);
}

// Runs a program with its standard input from a file and its output into
// another (made new, 0600); the exit status or -1.
int RunWithInput(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    // The program's error output goes into the same file as its normal output. An output file that
    // already exists makes the open fail, and the caller then sees 127, the same as for a program
    // that could not be started.
    if (i < 0 || o < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a full path. If it returns, _exit ends the
    // child without flushing stdio buffers copied from the test process or running its exit
    // handlers.
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  // A program killed by a signal has no exit status and is reported as -1, like a failed wait.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// IDENTIFY as a big-endian host's driver takes it: each word the guest
// stored read back as a little-endian ATA word, then parsed by hdparm.
class IdeIdentify : public ::testing::TestWithParam<int> {};

TEST_P(IdeIdentify, HdparmReadsTheBlock) {
  const int dma_support = GetParam();
  Board files;
  // 1 GiB is 2097152 sectors; at 16 heads of 128 sectors that makes 1024 cylinders, the 0x0400
  // expected in word 1.
  std::string path = files.Image("gib", uint64_t{1} << 30);
  Channel ch(path);
  ch.board.global()->ide_dma_support = static_cast<uint32_t>(dma_support);
  // A partial sector read before: the block still fits.
  ch.Lba(0, 1);
  ch.Out(kStatus, 0x20);
  // Takes 100 of the sector's 256 words and leaves 156 in the buffer, which IDENTIFY has to
  // discard to make room for its own 256.
  ch.ReadWords(100);
  ch.Out(kStatus, 0xEC);
  FakeTime::RunAll();
  ASSERT_EQ(ch.In(kStatus), 0x58u);
  std::string bytes = ch.ReadWords();
  EXPECT_EQ(ch.In(kStatus), 0x50u);
  std::vector<uint16_t> words(256);
  // The lower byte comes first: word 1, 0x0400, arrives as 00 04.
  for (int i = 0; i < 256; ++i)
    words[static_cast<size_t>(i)] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                                          static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  EXPECT_EQ(words[1], 0x0400);
  EXPECT_EQ(words[3], 16);
  EXPECT_EQ(words[4], 0x0000);
  EXPECT_EQ(words[6], 128);
  // Bit 9 of this word announces LBA. It is set in 0xFFFF and clear in 0x0030, which is why the
  // capacity line in the report below depends on DMA support.
  EXPECT_EQ(words[49], dma_support ? 0xFFFF : 0x0030);
  EXPECT_EQ(words[57], 0x0000);
  // Words 57 and 58 hold the capacity with the low half first: 0x00200000 is 2097152 sectors.
  EXPECT_EQ(words[58], 0x0020);
  // Bit 2 says that multiword DMA mode 2 is supported and bit 10 that it is selected; hdparm marks
  // the selected mode with the asterisk looked for below.
  EXPECT_EQ(words[63], dma_support ? 0x0404 : 0);

  const std::string hdparm = outside_tools::FindTool("hdparm");
  // The skip comes after the checks of the words, so those still count on a host without hdparm.
  if (hdparm.empty()) GTEST_SKIP() << "hdparm missing";
  std::string text;
  for (int i = 0; i < 256; ++i) {
    char w[8];
    // Writes the words as four hex digits, eight to a line, the text form that hdparm reads with
    // --Istdin.
    std::snprintf(w, sizeof w, "%04x%c", words[static_cast<size_t>(i)], i % 8 == 7 ? '\n' : ' ');
    text += w;
  }
  std::string in = files.Image("identify.txt", text.size(), text);
  const std::string o = files.dir().file("out"), e = files.dir().file("err");
  ASSERT_EQ(RunWithInput({hdparm, "--Istdin"}, in, o), 0);
  const std::string report = outside_tools::ReadFile(o);
  EXPECT_NE(report.find("Model Number:       SIMULATED IDE DISK 1.0"), std::string::npos) << report;
  EXPECT_NE(report.find("Serial Number:      SIMULATED IDE 1.0"), std::string::npos) << report;
  // Words 54 to 56 count only with bit 0 of word 53 set; it holds 2.
  EXPECT_NE(report.find("cylinders\t1024\t0"), std::string::npos) << report;
  EXPECT_NE(report.find("heads\t\t16\t0"), std::string::npos) << report;
  EXPECT_NE(report.find("sectors/track\t128\t0"), std::string::npos) << report;
  // The LBA capacity shows when word 49 has its LBA bit, as with DMA.
  EXPECT_EQ(report.find("LBA    user addressable sectors:     2097152") != std::string::npos, dma_support != 0)
      << report;
  EXPECT_NE(report.find(dma_support ? "DMA: *mdma2" : "DMA: not supported"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(DmaSupport, IdeIdentify, ::testing::Values(0, 1));

}  // namespace
