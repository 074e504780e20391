// The TST loader: test selection, the D, I and R records, the messages,
// malformed lines, and files compressed by the real gzip.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/spuhost/spu_host_rig.h"
#include "zem/apu/apusim/spu_command_interp.h"
#include "zem/apu/apusim/spu_tst.h"

using spu_test::Word;

namespace {

// A substring search, so callers give just the part that matters. An empty text matches as soon as
// the list holds a string, so tables with empty fields have to skip the call.
bool Has(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t.find(text) != std::string::npos) return true;
  return false;
}

struct Loaded {
  int result;
  uint32_t records;
  std::vector<std::string> messages, fatals;
};

// The capture lives only as long as this call, so the texts are those of one load and are copied
// out before it ends.
Loaded Load(APU_t* apu, const std::string& path) {
  pell_test::MessageCapture capture;
  Loaded l;
  l.result = SPU_LoadTST(path.c_str(), apu, &l.records);
  l.messages = capture.texts(MSG_KIND_MESSAGE);
  l.fatals = capture.fatals();
  return l;
}

// Some records are here to be left out: V7 follows H, V9 follows INSTRUCTIONS, V10 follows
// RESULTS, and V11 and the byte at 300 belong to the second test. Each has a place of its own, so
// a wrong load shows which rule was broken.
const char* kAdd =
    "* a sample\n"
    "TEST t1\n"
    "INITIALIZATIONS\n"
    "R V5 00000001 00000002 00000003 00000004\n"
    "R V6 1 2 3 4\n"
    "R PC 00040010\n"
    "R CH29 0000ABCD 00000002\n"
    "R FPSCR 00000000 00000001 00000002 00000003\n"
    "R SPU_STATUS 00000011\n"
    "R SPU_SIM_CTRL 1\n"
    "D 3FFFE 0102\n"
    "D 00100 DEADBEEF\n"
    "H hello there\n"
    "R V7 00000009\n"
    "R V8 00000008\n"
    "INSTRUCTIONS\n"
    "I 00200 40800003\n"
    "R V9 00000009\n"
    "RESULTS\n"
    "R V10 0000000A\n"
    "TEST t3\n"
    "INITIALIZATIONS\n"
    "R V11 0000000B\n"
    "D 00300 77\n"
    "END_OF_TEST\n";

class TstTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    apu_ = rig_.apu();
    // The tests read a zero as "not loaded", so registers 0 to 15, which cover V5 to V11, have to
    // start at zero.
    for (int r = 0; r < 16; ++r) spu_test::SetWords(apu_, r, 0, 0, 0, 0);
  }
  // The stream is a temporary and closes at the end of its statement, so the file is complete when
  // the path is returned. A file of the same name is replaced.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  outside_tools::ScratchDir dir_{"spu_tst"};
  spu_host_test::HostRig rig_;
  APU_t* apu_ = nullptr;
};

TEST_F(TstTest, FirstTestAndItsRecords) {
  const Loaded l = Load(apu_, Write("add.tst", kAdd));
  EXPECT_EQ(l.result, 0);
  EXPECT_TRUE(Has(l.messages, "FIRST TEST:t1\n"));
  const uint32_t v5[] = {1, 2, 3, 4};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Word(apu_, 5, k), v5[k]);
  // "1 2 3 4" is read as one value of eight characters.
  EXPECT_EQ(Word(apu_, 6, 0), 1u);
  EXPECT_EQ(Word(apu_, 6, 1), 0u);
  // The record says 40010; pc gets it reduced to local store, while the message shows the value as
  // written.
  EXPECT_EQ(apu_->pc, 0x10u);
  EXPECT_TRUE(Has(l.messages, "PC: 0x40010\n"));
  EXPECT_EQ(guest::ld32(&apu_->channel[29].data[0]), 0xABCDu);
  EXPECT_EQ(guest::ld32(&apu_->channel[29].data[4]), 2u);
  EXPECT_EQ(apu_->fpscr[3], 3u);
  EXPECT_TRUE(Has(l.messages, "FPSCR: 0x00000000000000010000000200000003\n"));
  EXPECT_EQ(apu_->spr[2], 0x11u);
  EXPECT_TRUE(Has(l.messages, "SPU_SIM_CTRL is ignored\n"));
  EXPECT_EQ(apu_->ls[0x3FFFE], 1);
  EXPECT_EQ(apu_->ls[0x3FFFF], 2);
  EXPECT_EQ(guest::ld32(&apu_->ls[0x100]), 0xDEADBEEFu);
  EXPECT_TRUE(Has(l.messages, "H:hello there\n"));
  // The line after TEST and after H is passed over.
  EXPECT_EQ(Word(apu_, 7, 0), 0u);
  EXPECT_EQ(Word(apu_, 8, 0), 8u);
  // I records load; R records after INSTRUCTIONS do not.
  EXPECT_EQ(guest::ld32(&apu_->ls[0x200]), 0x40800003u);
  EXPECT_EQ(Word(apu_, 9, 0), 0u);
  // This text is reported as fatal although the load returns 0, so an entry in fatals does not by
  // itself mean failure.
  EXPECT_TRUE(Has(l.fatals, "end of test located"));
  EXPECT_EQ(Word(apu_, 10, 0), 0u);
  // A later TEST does not switch.
  EXPECT_EQ(Word(apu_, 11, 0), 0u);
  EXPECT_EQ(apu_->ls[0x300], 0);
  EXPECT_EQ(l.records, 3u);
}

TEST_F(TstTest, NamedTestSelection) {
  Write("add.tst", kAdd);
  // There is no file add_t3.tst: the loader opens add.tst and takes the test name t3 from the
  // path.
  const Loaded l = Load(apu_, dir_.file("add_t3.tst"));
  EXPECT_EQ(l.result, 0);
  EXPECT_TRUE(Has(l.messages, "TEST:t3\n"));
  EXPECT_FALSE(Has(l.messages, "FIRST TEST"));
  EXPECT_EQ(Word(apu_, 5, 0), 0u);
  EXPECT_EQ(apu_->ls[0x300], 0x77);
  EXPECT_EQ(l.records, 1u);
  // A missing test, and a missing file.
  const Loaded none = Load(apu_, dir_.file("add_t9.tst"));
  EXPECT_EQ(none.result, -1);
  EXPECT_TRUE(Has(none.fatals, "no test found"));
  const Loaded gone = Load(apu_, dir_.file("nothing.tst"));
  EXPECT_EQ(gone.result, -1);
  EXPECT_TRUE(Has(gone.fatals, "could not open " + dir_.file("nothing.tst")));
}

TEST_F(TstTest, CompressedFilesLoadAsThePlainOne) {
  const std::string plain = Write("x.tst", kAdd);
  const Loaded a = Load(apu_, plain);
  std::vector<uint8_t> ls_plain(apu_->ls, apu_->ls + SPU_LS_BYTES);
  const std::string gzip = outside_tools::FindTool("gzip");
  ASSERT_FALSE(gzip.empty());
  // gzip puts x.tst.gz in the place of x.tst. The second case depends on that: it asks for the
  // plain name, which no longer exists.
  ASSERT_EQ(outside_tools::Run({gzip, "-9", plain}, dir_.file("o"), dir_.file("e")), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {dir_.file("x.tst.gz"), dir_.file("x.tst.gz") + " is a compressed file\n"},
      {dir_.file("x.tst"), dir_.file("x.tst") + " didnt exist but " + dir_.file("x.tst.gz") + " did\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Clearing makes the comparison below prove that this load wrote the bytes. Registers keep the
    // values of the earlier load and are not compared.
    std::memset(apu_->ls, 0, SPU_LS_BYTES);
    const Loaded l = Load(apu_, c.path);
    EXPECT_EQ(l.result, a.result);
    EXPECT_EQ(l.records, a.records);
    EXPECT_EQ(l.messages, a.messages);
    EXPECT_TRUE(Has(l.fatals, c.message));
    EXPECT_TRUE(std::equal(ls_plain.begin(), ls_plain.end(), apu_->ls));
  }
}

TEST_F(TstTest, MalformedLinesFailTheLoad) {
  struct Case {
    const char* name;
    std::string body;
    const char* fatal;
  };
  const std::string longword(1100, 'Q');
  // The first letter of the message tells which check refused the line. The empty line after TEST
  // a is the one the loader passes over, so the record on the third line is read.
  const Case cases[] = {
      {"keyword too long", longword + "\n", "eTST file line"},
      {"name too long", "TEST " + longword + "\n", "fTST file line"},
      {"address alone", "TEST a\n\nD 100\n", "aTST file line"},
      {"address too long", "TEST a\n\nD " + longword + " 00\n", "gTST file line"},
      {"register name alone", "TEST a\n\nR V1\n", "cTST file line"},
      {"register name too long", "TEST a\n\nR " + longword + " 1\n", "bTST file line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded l = Load(apu_, Write("bad.tst", c.body));
    EXPECT_EQ(l.result, -1);
    EXPECT_TRUE(Has(l.fatals, c.fatal));
  }
}

TEST_F(TstTest, OutOfRangeRecordsStayInsideTheState) {
  const std::string body =
      "TEST a\n\n"
      "R V128 00000001\n"
      "R CH200 00000001\n"
      "R VX 00000001\n"
      "R WHAT 00000001\n"
      "R AMR 0007FFFF\n"
      "D 7FFFF 0A0B0C\n";
  apu_->lslr = 0x3FFFF;
  const Loaded l = Load(apu_, Write("range.tst", body));
  EXPECT_EQ(l.result, 0);
  // Unknown names are reported, not refused: the load still returns 0 and the records after them
  // are read.
  for (const char* name : {"[V128]", "[CH200]", "[VX]", "[WHAT]"})
    EXPECT_TRUE(Has(l.fatals, std::string("RegValue name mismatch") + name)) << name;
  EXPECT_EQ(apu_->lslr, 0x3FFFFu);
  EXPECT_TRUE(Has(l.messages, "AMR = 0x7ffff\n"));
  // The record wraps as its addresses do.
  EXPECT_EQ(apu_->ls[0x3FFFF], 0x0A);
  // Address 7FFFF reduces to 0x3FFFF, the last byte, so the second and third bytes go to 0 and 1.
  EXPECT_EQ(apu_->ls[0], 0x0B);
  EXPECT_EQ(apu_->ls[1], 0x0C);
}

}  // namespace

namespace {

TEST_F(TstTest, LoadByKindChoosesByTheFirstBytes) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
    int result;
    const char* message;  // "" for none
    const char* fatal;    // "" for none
  };
  // The coff bytes need their explicit length because a NUL stands among them, and \x7F is a
  // literal of its own so that the E of ELF is not read as a hex digit. SPU_LoadByKind answers 1
  // for success, where SPU_LoadTST answers 0.
  const Case cases[] = {
      {"tst", "TEST one\n\nD 00400 5A\n", 1, "as tst\n", ""},
      {"short", "ab", 0, "", "this file is not very long"},
      {"elf", std::string("\x7F" "ELF\x01\x02", 6), 0, "as elf\n", "elf load error"},
      {"coff", std::string("\x0F\xFA\x00\x01\x00", 5), 0, "as coff\n", "coff load error"},
      {"missing", "", 0, "as tst\n", "tst load error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.bytes.empty() ? dir_.file("none.tst") : Write(std::string(c.name) + ".bin", c.bytes);
    pell_test::MessageCapture capture;
    EXPECT_EQ(SPU_LoadByKind(path.c_str(), apu_), c.result);
    const std::vector<std::string> messages = capture.texts(MSG_KIND_MESSAGE);
    if (*c.message) {
      EXPECT_TRUE(Has(messages, "loading " + path + " " + c.message));
    } else {
      EXPECT_FALSE(Has(messages, "loading "));
    }
    if (*c.fatal) {
      EXPECT_TRUE(Has(capture.fatals(), c.fatal));
    }
  }
  // Read after the whole table: the byte comes from the first row, and the failing loads must not
  // have changed it.
  EXPECT_EQ(apu_->ls[0x400], 0x5A);
}

}  // namespace
