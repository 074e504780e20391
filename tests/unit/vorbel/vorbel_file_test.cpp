// The vorbel trace-file library against an independent reader and writer of
// the format (tests/trace/vorbel_format.py), gzip and bzip2, and the edge
// cases of reading, address tracking and writing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/outside_tools.h"
#include "vorbel/src/vorbel.h"

namespace {

using outside_tools::ReadFile;

using outside_tools::ScratchDir;

// PELL_SOURCE_DIR has to expand to a string, normally set by the build. The absolute prefix lets
// the tests find the script from whatever directory they run in.
const std::string kFormat = std::string(PELL_SOURCE_DIR) + "/tests/trace/vorbel_format.py";

// Two lowercase digits per byte in memory order, with no separator: bytes 01 0A give "010a". With
// n zero the pointer is never read, so a field of length zero may carry a null pointer.
std::string hex(const void* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(p)[i]);
    s += b;
  }
  return s;
}

// The canonical text of one record, as vorbel_format.py prints it.
std::string dump(const VorbelRecord& r) {
  // The text has to match the script's output character for character, including field order,
  // since the tests compare whole strings. Fields that are not flagged as present are left out, so
  // stale values in a reused record do not show.
  std::ostringstream o;
  char b[64];
  // A header is recognised by the secondary bit alone, and r.header must then point at a header.
  // No record fields are printed for it.
  if (r.secondary & VORBEL_SEC_HEADER) {
    const VorbelHeader& h = *r.header;
    std::snprintf(b, sizeof b, "hdr flags=%04x", h.flags);
    o << b;
    // The order of this table is the print order. Values are widened to 64 bits so that one loop
    // can print fields of different widths.
    struct {
      uint16_t mask;
      const char* name;
      uint64_t value;
    } fields[] = {{VORBEL_HDR_MAGIC, "magic", h.magic_number},
                  {VORBEL_HDR_VERSION, "version", h.version_number},
                  {VORBEL_HDR_START_ADDRESS, "start", h.start_instruction_address},
                  {VORBEL_HDR_START_VSID, "svsid", h.start_instruction_vsid},
                  {VORBEL_HDR_START_RPN, "srpn", h.start_instruction_rpn},
                  {VORBEL_HDR_VALUE5, "v5", h.value5},
                  {VORBEL_HDR_VALUE6, "v6", h.value6}};
    for (auto& f : fields)
      if (h.flags & f.mask) o << " " << f.name << "=" << std::hex << f.value << std::dec;
    // A comment that is present but empty still prints " comment=" with nothing after it, which
    // keeps it apart from an absent one.
    if (h.flags & VORBEL_HDR_COMMENT) o << " comment=" << hex(h.comment, h.comment_length);
    if (h.flags & VORBEL_HDR_APP_DATA) o << " app=" << hex(h.app_data, h.app_data_length);
    return o.str();
  }
  // The longest text here is 35 characters and a terminator, well inside the 64 bytes of b.
  std::snprintf(b, sizeof b, "rec word=%08x ctl=%04x sec=%04x", r.instruction, r.control, r.secondary);
  // The stream stays in hexadecimal from here to the end, so node 64 would print as 40. The
  // unsigned() casts below keep eight-bit fields from being streamed as characters.
  o << b << std::hex;
  const uint16_t c = r.control;
  if (c & VORBEL_CTL_NODE) o << " node=" << unsigned(r.node);
  if (c & VORBEL_CTL_TERMINATION) o << " term=" << unsigned(r.termination_node) << "," << unsigned(r.termination_code);
  if (c & VORBEL_CTL_PROCESSOR) o << " proc=" << unsigned(r.processor);
  if (c & VORBEL_CTL_DATA_ADDRESS) o << " daddr=" << r.data_address;
  if (c & VORBEL_CTL_DATA_VSID) o << " dvsid=" << r.data_vsid;
  if (c & VORBEL_CTL_DATA_RPN) o << " drpn=" << r.data_rpn;
  if (c & VORBEL_CTL_DATA) o << " data=" << hex(r.data, r.data_length);
  // These are the values given in the record itself, not the tracked instruction_address. The dump
  // therefore does not depend on what a descriptor read earlier, and a record just written can be
  // compared with the same record read back.
  if (c & VORBEL_CTL_INSTRUCTION_ADDRESS) o << " iaddr=" << r.given_instruction_address;
  if (c & VORBEL_CTL_INSTRUCTION_VSID) o << " ivsid=" << r.given_instruction_vsid;
  if (c & VORBEL_CTL_INSTRUCTION_RPN) o << " irpn=" << r.given_instruction_rpn;
  if (c & VORBEL_CTL_REGISTER_STATE) {
    // The null entries mark groups 2 and 6, whose registers are 128 bits wide and have another
    // element type. The loop below uses the null to choose the branch that prints 16 raw bytes
    // instead of a number.
    const VorbelReg64* wide_groups[8] = {r.group0, r.group1, nullptr, r.group3, r.group4, r.group5, nullptr, r.group7};
    for (int g = 0; g < 8; g++)
      for (int i = 0; i < r.register_count[g]; i++) {
        o << " r" << g << ":";
        if (wide_groups[g])
          o << wide_groups[g][i].number << "=" << wide_groups[g][i].value;
        else {
          const VorbelReg128& e = (g == 2 ? r.group2 : r.group6)[i];
          o << e.number << "=" << hex(e.value, 16);
        }
      }
  }
  // Secondary fields are printed only when the control word announces them. A record whose
  // secondary bits were set by hand must go through the writer first, which sets this control bit,
  // or its dump would lack them.
  if (c & VORBEL_CTL_EXTENDED_CONTROL) {
    const uint16_t s = r.secondary;
    if (s & VORBEL_SEC_VALUE0) o << " v0=" << r.value0;
    if (s & VORBEL_SEC_VALUE1) o << " v1=" << r.value1;
    if (s & VORBEL_SEC_BYTE2) o << " b2=" << unsigned(r.byte2);
    if (s & VORBEL_SEC_BYTE3) o << " b3=" << unsigned(r.byte3);
    if (s & VORBEL_SEC_BYTE4) o << " b4=" << unsigned(r.byte4);
    if (s & VORBEL_SEC_INSTRUCTION_PAGE_SHIFT) o << " ips=" << unsigned(r.instruction_page_shift);
    if (s & VORBEL_SEC_DATA_PAGE_SHIFT) o << " dps=" << unsigned(r.data_page_shift);
  }
  return o.str();
}

// Reads a whole file on the descriptor; the dump of every record.
std::string read_all(int descr, int* last_result = nullptr) {
  // Reading stops at the first nonzero result, so the text alone does not tell a normal end (1)
  // from a refused record (-1). Callers that care pass last_result; null is accepted.
  std::string text;
  // One record is reused for the whole file. Each dump is finished before the next read, so
  // buffers that the record points into need not survive that read.
  VorbelRecord r{};
  int result;
  while ((result = VORBEL_FnextRecord(descr, &r)) == 0) text += dump(r) + "\n";
  if (last_result) *last_result = result;
  return text;
}

// Runs the format script and returns its standard output. With "sample" the script writes a trace
// and prints the expected listing; with "dump" it prints the listing of an existing trace.
std::string python(ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {outside_tools::FindTool("python3"), kFormat};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out = dir.file("py.out"), err = dir.file("py.err");
  // The output names are the same for each call, so old files are removed first. Otherwise a run
  // that failed to start could hand back the text of the previous one.
  unlink(out.c_str());
  unlink(err.c_str());
  // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void. After a
  // failure the caller still gets whatever was printed.
  EXPECT_EQ(outside_tools::Run(argv, out, err), 0) << ReadFile(err);
  return ReadFile(out);
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file, so a caller can open it at once. Existing contents are replaced.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  // Going from char to uint8_t keeps the bit pattern, so bytes above 0x7F come through unchanged
  // even where char is signed.
  std::string s = ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The library's temporary copies of "<stem>.bz2" are named /tmp/<stem>.XXXXXX.
int temp_copies(const std::string& stem) {
  // The comparison takes in the dot after the stem: "cmp.vbl" counts "cmp.vbl.a1B2c3" but not
  // "cmp.vblx". Zero means that no copy was left behind.
  int n = 0;
  DIR* d = opendir("/tmp");
  while (dirent* e = readdir(d))
    if (std::strncmp(e->d_name, (stem + ".").c_str(), stem.size() + 1) == 0) n++;
  closedir(d);
  return n;
}

// A header with the given version, then records of the given bytes.
std::vector<uint8_t> header_bytes(uint32_t version) {
  // Four zero bytes stand in the instruction word's place, control 0x0001 announces the secondary
  // word, 0x0002 there marks a header, and flags 0x4000 promise a version only. The version
  // follows high byte first, 14 bytes in all, so the next record begins at offset 14.
  return {0, 0, 0, 0, 0x00, 0x01, 0x00, 0x02, 0x40, 0x00, uint8_t(version >> 24), uint8_t(version >> 16),
          uint8_t(version >> 8), uint8_t(version)};
}

// Gives each test its own scratch directory and a shared descriptor number. A descriptor keeps its
// address state across opens, so tests on kD should not expect a particular starting address
// unless the header sets one.
struct ReadFixture : ::testing::Test {
  ScratchDir dir{"vorbel"};
  static constexpr int kD = 7;
  // Runs even when an ASSERT has left the test body early. Some tests have closed kD by then, so
  // VORBEL_Fclose must accept a descriptor that is already closed.
  void TearDown() override { VORBEL_Fclose(kD); }
  // Writes the bytes and opens them for reading (mode 1) on kD. Several loops call this again
  // without closing kD, so they also rely on VORBEL_Open accepting a descriptor that is still in
  // use.
  int open_bytes(const std::vector<uint8_t>& bytes, const char* name = "t.vbl") {
    write_bytes(dir.file(name), bytes);
    return VORBEL_Open(dir.file(name).c_str(), 1, kD);
  }
};

// ---- against the independent reader and writer -------------------------------

TEST_F(ReadFixture, ReadsEveryFieldTheFormatWriterPuts) {
  // 0x04010000: six register counts, groups 2 and 6 absent; 0x04020000: eight.
  for (const char* version : {"0x04010000", "0x04020000"}) {
    SCOPED_TRACE(version);
    std::string file = dir.file("sample.vbl");
    std::string expected = python(dir, {"sample", version, file});
    ASSERT_EQ(VORBEL_Open(file.c_str(), 1, kD), 0);
    int last;
    EXPECT_EQ(read_all(kD, &last), expected);
    // 1 is the normal end of a file; -1 here would mean that the reader refused a record the
    // script had written.
    EXPECT_EQ(last, 1);
    uint32_t counts[2];
    VORBEL_Fcounts(kD, counts);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(counts[1], uint32_t(st.st_size));
    // The listing has one line per record plus one for the header, and the record count leaves
    // headers out, hence the minus one.
    EXPECT_EQ(counts[0], uint32_t(std::count(expected.begin(), expected.end(), '\n') - 1));
    VORBEL_Fclose(kD);
  }
}

// Records a writer may put, using every field and the header's every flag.
std::vector<VorbelRecord> writable_records() {
  // Static because the returned records point into it after this function has ended. Since 7 is
  // odd, any 256 consecutive bytes are all different, so a shifted or wrapped copy would show in
  // the dump.
  static uint8_t data[300];
  for (int i = 0; i < 300; i++) data[i] = uint8_t(i * 7);
  std::vector<VorbelRecord> v;
  VorbelRecord r{};
  r.instruction = 0x38630001;
  v.push_back(r);
  r = {};
  r.instruction = 0x7FFFFFFF;
  // Bit 0x8000 is clear as well. The tracking test sets that bit for a branch that is not taken.
  r.control = 0x7FFC;  // everything but the reserved bit and the extended word
  r.node = 9;
  r.termination_node = 4;
  // With a termination present the code must not be zero: the writer asserts on it.
  r.termination_code = 1;
  r.processor = 2;
  r.data_address = 0x1122334455667788;
  // A VSID takes seven bytes in the file, so the value must stay below 2 to the 56th to survive
  // the round trip; an RPN takes four.
  r.data_vsid = 0x00ABCDEF012345;
  r.data_rpn = 0xFEDCBA98;
  r.data_length = 5;
  r.data = data;
  r.given_instruction_address = 0x2000;
  r.given_instruction_vsid = 0x00010203040506;
  r.given_instruction_rpn = 0x77;
  // Every group is filled to its capacity, which gives the largest register block. The loops below
  // set 32 entries for groups 0 and 4, three for 1, 2, 5 and 6, and four for 3 and 7; if a
  // capacity grows, the extra entries stay zero.
  for (int g = 0; g < 8; g++) r.register_count[g] = VORBEL_GROUP_SHAPES[g].capacity;
  for (int i = 0; i < 32; i++) {
    // Numbers and values differ by group and index, so a swapped group or a skipped entry changes
    // the text. Entry 5 here holds 0x0505050505050505.
    r.group0[i] = {uint16_t(i), 0x0101010101010101ull * i};
    r.group4[i] = {uint16_t(0x80 + i), ~0ull - i};
  }
  for (int i = 0; i < 3; i++) {
    // Shifts by 60 and 32 place the bits in the upper half of the value, where a writer or reader
    // that handled only 32 bits would lose them.
    r.group1[i] = {uint16_t(0xF0 + i), uint64_t(i) << 60};
    r.group5[i] = {uint16_t(0xE0 + i), uint64_t(i) << 32};
    // Numbers above 255 with two different bytes reveal a lost high byte or a wrong byte order.
    r.group2[i].number = uint16_t(0x1234 + i);
    r.group6[i].number = uint16_t(0xFFF0 + i);
    for (int k = 0; k < 16; k++) {
      r.group2[i].value[k] = uint8_t(k + i);
      r.group6[i].value[k] = uint8_t(0xF0 - k);
    }
  }
  for (int i = 0; i < 4; i++) {
    r.group3[i] = {uint16_t(0x300 + i), uint64_t(i + 1) * 3};
    r.group7[i] = {uint16_t(0x700 + i), uint64_t(i + 1) * 5};
  }
  v.push_back(r);
  r = {};
  r.instruction = 0x60000000;
  r.control = VORBEL_CTL_LENGTH | VORBEL_CTL_DATA;
  r.data_length = 256;  // the writer adds the ninth bit and the extended word
  r.data = data;
  v.push_back(r);
  r = {};
  r.instruction = 0x60000000;
  // Seven bits are set, one for each field filled in below. The gap, 0x0400, is the ninth bit of
  // the data length, which the writer sets itself. The control word is left at zero on purpose, so
  // the writer has to add the extended bit.
  r.secondary = 0xFB00;  // every secondary field
  r.value0 = 0xCAFEBABE;
  r.value1 = 0x0BADF00D;
  r.byte2 = 2;
  r.byte3 = 3;
  r.byte4 = 4;
  r.instruction_page_shift = 12;
  r.data_page_shift = 24;
  v.push_back(r);
  return v;
}

// Each record is written by the library and listed by the independent script, then read again by
// the library. The second pass alone would miss a mistake that the library's writer and reader
// share.
TEST_F(ReadFixture, WritesWhatTheFormatReaderReadsBack) {
  std::string file = dir.file("written.vbl");
  ASSERT_EQ(VORBEL_Open(file.c_str(), 2, kD), 0);
  static char comment[] = "written by the library";
  static uint8_t app[] = {1, 2, 3};
  VorbelHeader h{};
  h.flags = 0xFFFF;  // the flags without fields write nothing
  h.magic_number = 0x12345678;
  h.version_number = 0x04010000;  // written as 0x04030000 whatever it says
  h.start_instruction_address = 0x100;
  h.start_instruction_vsid = 0x00DEADBEEF0001;
  h.start_instruction_rpn = 0x42;
  h.value5 = 5;
  h.value6 = 6;
  h.comment_length = uint16_t(std::strlen(comment));
  h.comment = comment;
  h.app_data_length = sizeof app;
  h.app_data = app;
  ASSERT_EQ(VORBEL_FwriteHeader(kD, &h), 0);
  // This record is never written. It only wraps the header so that dump takes its header branch.
  VorbelRecord hr{};
  hr.secondary = VORBEL_SEC_HEADER;
  hr.header = &h;
  std::string expected = dump(hr) + "\n";
  // The writer leaves the caller's version number alone, so the dump still shows the old one.
  // Hexadecimal output drops the leading zero, and "version=4010000" is the 15 characters replaced
  // below.
  size_t at = expected.find("version=4010000");
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, 15, "version=4030000");
  // The reference is not const because the writer may set bits in the record. The dump is taken
  // after the write so that it shows the control and secondary words that went into the file.
  for (VorbelRecord& r : writable_records()) {
    ASSERT_EQ(VORBEL_FwriteRecord(kD, &r), 0);
    expected += dump(r) + "\n";
  }
  uint32_t counts[2];
  VORBEL_Fcounts(kD, counts);
  // Closing flushes what is still buffered, so it has to come before the script or stat looks at
  // the file. The counts are fetched while the descriptor is open.
  ASSERT_EQ(VORBEL_Fclose(kD), 0);
  EXPECT_EQ(python(dir, {"dump", file}), expected);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Four records; the header adds to the byte count but not to this one.
  EXPECT_EQ(counts[0], 4u);
  EXPECT_EQ(counts[1], uint32_t(st.st_size));
  // And the library reads its own file back the same.
  ASSERT_EQ(VORBEL_Open(file.c_str(), 1, kD), 0);
  EXPECT_EQ(read_all(kD), expected);
}

// ---- edge cases of reading ------------------------------------------------------

TEST_F(ReadFixture, PlainRecordIsSixBytesAndAdvancesByFour) {
  // Two records of a four-byte word and a zero control word, the smallest form a record can take
  // here.
  std::vector<uint8_t> bytes = {0x38, 0x63, 0x00, 0x01, 0x00, 0x00, 0x38, 0x63, 0x00, 0x01, 0x00, 0x00};
  ASSERT_EQ(open_bytes(bytes), 0);
  VORBEL_SetStartAddress(0);
  VorbelRecord r{};
  uint32_t counts[2];
  ASSERT_EQ(VORBEL_FnextRecord(kD, &r), 0);
  VORBEL_Fcounts(kD, counts);
  EXPECT_EQ(counts[0], 1u);
  EXPECT_EQ(counts[1], 6u);
  // Later addresses are compared with this one instead of a constant, because kD may carry address
  // state from an earlier test in the same process.
  uint64_t first = r.instruction_address;
  ASSERT_EQ(VORBEL_FnextRecord(kD, &r), 0);
  EXPECT_EQ(r.instruction_address, first + 4);
  // The offset is that of the record's first byte, not of the position after it.
  EXPECT_EQ(r.file_offset, 6u);
  EXPECT_EQ(r.branch_kind, uint32_t(VORBEL_BRANCH_NONE));
  EXPECT_EQ(VORBEL_FnextRecord(kD, &r), 1);
}

TEST_F(ReadFixture, DataLengthLimit) {
  // Length byte 0 or 1 with the ninth bit: 256 bytes fit the buffer, 257 do not.
  for (int low : {0, 1}) {
    SCOPED_TRACE(low);
    // Control 0x0181 announces a length, data and the secondary word, and 0x0400 there is the
    // ninth length bit. The length is 256 plus the low byte: 0 gives 256 and 1 gives 257.
    std::vector<uint8_t> bytes = {0x80, 0x83, 0, 0, 0x01, 0x81, 0x04, 0x00, uint8_t(low)};
    // The payload is supplied in full, so the second case fails on the buffer limit (-1) and not
    // as a record cut short (1).
    bytes.resize(bytes.size() + 256 + low, 0x5A);
    ASSERT_EQ(open_bytes(bytes), 0);
    VorbelRecord r{};
    testing::internal::CaptureStderr();
    int result = VORBEL_FnextRecord(kD, &r);
    std::string err = testing::internal::GetCapturedStderr();
    if (low == 0) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(r.data_length, 256);
      EXPECT_EQ(r.data[255], 0x5A);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(err, "FATAL ERROR: not enough buffer space for data\n");
    }
  }
}

TEST_F(ReadFixture, HeaderOnlyFileAndEmptyComment) {
  // Flags 0x0002 promise a comment, and its two-byte length is zero. The file is 4 + 2 + 2 + 2 + 2
  // = 12 bytes.
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00};
  ASSERT_EQ(open_bytes(bytes), 0);
  VorbelRecord r{};
  ASSERT_EQ(VORBEL_FnextRecord(kD, &r), 0);
  EXPECT_TRUE(r.secondary & VORBEL_SEC_HEADER);
  ASSERT_NE(r.header, nullptr);
  // An empty comment must come back as an empty string, not as a null pointer.
  EXPECT_STREQ(r.header->comment, "");
  uint32_t counts[2];
  VORBEL_Fcounts(kD, counts);
  EXPECT_EQ(counts[0], 0u);
  EXPECT_EQ(counts[1], 12u);
  EXPECT_EQ(VORBEL_FnextRecord(kD, &r), 1);
}

TEST_F(ReadFixture, CutRecordEndsWithWarning) {
  // A clean end at a record boundary is silent; a record cut inside warns.
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<int> results;
    bool warns;
  } cases[] = {
      {{0x38, 0x63, 0, 1, 0, 0}, {0, 1}, false},
      {{0x38, 0x63, 0, 1, 0, 0, 0x38, 0x63}, {0, 1}, true},
      {{0x38, 0x63, 0, 1, 0x08, 0x00, 0, 0, 0}, {1}, true},  // data address cut
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    ASSERT_EQ(open_bytes(c.bytes), 0);
    VorbelRecord r{};
    std::vector<int> results;
    testing::internal::CaptureStderr();
    // The loop is do-while so that the final, nonzero result is recorded too.
    do results.push_back(VORBEL_FnextRecord(kD, &r));
    while (results.back() == 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(results, c.results);
    if (c.warns)
      EXPECT_NE(err.find("is cut short"), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
  }
}

TEST_F(ReadFixture, EveryCutOfATraceEndsAtTheLastWholeRecord) {
  // The sample cut after every byte: the whole records before the cut are
  // read as they are, then 1; a cut inside a record warns.
  std::string file = dir.file("full.vbl");
  python(dir, {"sample", "0x04020000", file});
  std::vector<uint8_t> full = file_bytes(file);
  ASSERT_EQ(VORBEL_Open(file.c_str(), 1, kD), 0);
  std::vector<uint64_t> starts;
  std::vector<std::string> lines;
  VorbelRecord r{};
  while (VORBEL_FnextRecord(kD, &r) == 0) {
    starts.push_back(r.file_offset);
    lines.push_back(dump(r));
  }
  // Guards the rest of the test: a reader that stopped early would otherwise leave few lines to
  // compare and pass too easily.
  ASSERT_GT(lines.size(), 20u);
  // The file size serves as one more start, so starts[i + 1] is the end of record i even for the
  // last record.
  starts.push_back(full.size());
  // With starts 0, 14 and 20, a cut at 14 wants the first line and silence, while a cut at 15
  // wants the same line and a warning. A cut at 0 is an empty file and counts as a boundary.
  for (size_t cut = 0; cut < full.size(); cut++) {
    std::string want;
    bool boundary = false;
    for (size_t i = 0; i < lines.size(); i++) {
      if (starts[i + 1] <= cut) want += lines[i] + "\n";
      boundary |= starts[i] == cut;
    }
    ASSERT_EQ(open_bytes(std::vector<uint8_t>(full.begin(), full.begin() + long(cut))), 0);
    testing::internal::CaptureStderr();
    int last;
    std::string got = read_all(kD, &last);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, want) << cut;
    EXPECT_EQ(last, 1) << cut;
    EXPECT_EQ(err.find("is cut short") != std::string::npos, !boundary) << cut << ": " << err;
  }
}

TEST_F(ReadFixture, MalformedRecordsAreRefused) {
  const uint32_t v8 = 0x04020000;
  // Each record breaks one rule by the smallest step, such as node 64 or 33 registers in a group
  // that holds 32. In the six-count version the second count is 4 where group 1 holds 3.
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
    uint32_t version;
  } cases[] = {
      {"node number above 63", {0x48, 0, 0, 0, 0x40, 0x40, 64}, v8},
      {"termination node above 63", {0x60, 0, 0, 0, 0x20, 0x00, 64, 1}, v8},
      {"register count above", {0x60, 0, 0, 0, 0x00, 0x08, 33, 0, 0, 0, 0, 0, 0, 0}, v8},
      {"register count above", {0x60, 0, 0, 0, 0x00, 0x08, 0, 4, 0, 0, 0, 0}, 0x04010000},
      {"secondary extender", {0x60, 0, 0, 0, 0x00, 0x01, 0x00, 0x01}, v8},
      {"data bytes without their length", {0x60, 0, 0, 0, 0x00, 0x80, 1, 2, 3, 4}, v8},
  };
  // The two node cases are refused with -1 as soon as the number is seen. The first announces an
  // instruction address that its bytes do not include, so a reader that checked the node last
  // would report a cut record instead.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = header_bytes(c.version);
    bytes.insert(bytes.end(), c.record.begin(), c.record.end());
    ASSERT_EQ(open_bytes(bytes), 0);
    VorbelRecord r{};
    ASSERT_EQ(VORBEL_FnextRecord(kD, &r), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VORBEL_FnextRecord(kD, &r), -1);
    std::string err = testing::internal::GetCapturedStderr();
    // The 14 is the size of the header from header_bytes, so the message must name where the bad
    // record starts and not where reading stopped.
    EXPECT_NE(err.find("malformed record at offset 14 of " + dir.file("t.vbl")), std::string::npos) << err;
    EXPECT_NE(err.find(c.what), std::string::npos) << err;
  }
}

TEST_F(ReadFixture, HugeApplicationDataLengthEndsAsCutRecord) {
  // Flags 0x0001 promise application data with a four-byte length, here 0xFFFFFFF0, but three
  // bytes follow. The reader must treat this as a cut file: adding as little as 16 to that length
  // wraps to zero in 32 bits.
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xF0, 1, 2, 3};
  ASSERT_EQ(open_bytes(bytes), 0);
  VorbelRecord r{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(VORBEL_FnextRecord(kD, &r), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is cut short"), std::string::npos);
}

TEST_F(ReadFixture, RegisterBlockShapeIsThatOfEachFilesOwnVersion) {
  // A record with one group-2 register: in a 0x04020000 file its count is
  // the third of eight; a 0x04010000 file read at the same time on another
  // descriptor keeps six counts.
  std::vector<uint8_t> eight = header_bytes(0x04020000);
  std::vector<uint8_t> rec8 = {0x60, 0, 0, 0, 0x00, 0x08, 0, 0, 1, 0, 0, 0, 0, 0, 0x12, 0x34};
  for (int k = 0; k < 16; k++) rec8.push_back(uint8_t(k));
  eight.insert(eight.end(), rec8.begin(), rec8.end());
  std::vector<uint8_t> six = header_bytes(0x04010000);
  std::vector<uint8_t> rec6 = {0x60, 0, 0, 0, 0x00, 0x08, 0, 0, 1, 0, 0, 0, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 9};
  six.insert(six.end(), rec6.begin(), rec6.end());
  write_bytes(dir.file("six.vbl"), six);
  write_bytes(dir.file("eight.vbl"), eight);
  ASSERT_EQ(VORBEL_Open(dir.file("eight.vbl").c_str(), 1, kD), 0);
  ASSERT_EQ(VORBEL_Open(dir.file("six.vbl").c_str(), 1, kD + 1), 0);
  VorbelRecord r{};
  // The order of these reads is the point of the test: both headers are read before either record.
  // A shape kept in one shared place would make the eight-count file use six counts.
  ASSERT_EQ(VORBEL_FnextRecord(kD, &r), 0);
  ASSERT_EQ(VORBEL_FnextRecord(kD + 1, &r), 0);  // the newest header is now 0x04010000
  ASSERT_EQ(VORBEL_FnextRecord(kD, &r), 0);
  EXPECT_EQ(dump(r), "rec word=60000000 ctl=0008 sec=0000 r2:1234=000102030405060708090a0b0c0d0e0f");
  ASSERT_EQ(VORBEL_FnextRecord(kD + 1, &r), 0);
  // The six counts are those of groups 0, 1, 3, 4, 5 and 7.
  EXPECT_EQ(dump(r), "rec word=60000000 ctl=0008 sec=0000 r3:1=9");
  // TearDown closes kD alone, so the second descriptor is closed here.
  VORBEL_Fclose(kD + 1);
}

// ---- address tracking -------------------------------------------------------------

TEST(VorbelTracking, BranchNodesAndSpeculation) {
  // Opening keeps a descriptor's address state: this one is used nowhere else.
  constexpr int kD = 20;
  ScratchDir dir("vorbel");
  // Start 0x1000. A taken conditional branch with node 3 goes to 0x2000; the
  // path there is speculative until a termination with node 0; a
  // termination with node 3 resumes after the branch.
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 0x00, 0x01, 0x00, 0x02, 0x60, 0x00, 0x04, 0x03, 0, 0,
                                0, 0, 0, 0, 0, 0, 0x10, 0x00};
  // Appends one record: the word high byte first, then the control word and its fields as raw
  // bytes. The calls must stay in file order, since each address follows from the records before
  // it.
  auto rec = [&](uint32_t word, std::vector<uint8_t> tail) {
    bytes.push_back(uint8_t(word >> 24));
    bytes.push_back(uint8_t(word >> 16));
    bytes.push_back(uint8_t(word >> 8));
    bytes.push_back(uint8_t(word));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
  };
  rec(0x38630001, {0, 0});                                       // 0x1000
  // Control 0x4040 gives a node and an instruction address. The branch itself is not yet
  // speculative; the record after it is.
  rec(0x41820100, {0x40, 0x40, 3, 0, 0, 0, 0, 0, 0, 0x20, 0});  // 0x1004 beq, node 3, to 0x2000
  rec(0x38630001, {0, 0});                                       // 0x2000
  // Ending node 3 returns to 0x1004 + 4 = 0x1008. That path is still speculative, because node 0
  // has not been ended.
  rec(0x38630001, {0x20, 0x00, 3, 1});                           // 0x2004, back to node 3
  rec(0x38630001, {0, 0});                                       // 0x1008
  // Bit 0x8000 marks the branch as not taken. The given address 0x3000 is therefore not followed,
  // and the next record is at 0x100C + 4 = 0x1010.
  rec(0x4C820020, {0xC0, 0x40, 5, 0, 0, 0, 0, 0, 0, 0x30, 0});  // 0x100c bnelr not taken, node 5
  rec(0x48000100, {0x40, 0x40, 6, 0, 0, 0, 0, 0, 0, 0x40, 0});  // 0x1010 b to 0x4000, node 6
  rec(0x38630001, {0x20, 0x00, 0, 1});                           // 0x4000 termination node 0
  rec(0x38630001, {0, 0});                                       // node 0's address: 0
  write_bytes(dir.file("b.vbl"), bytes);
  ASSERT_EQ(VORBEL_Open(dir.file("b.vbl").c_str(), 1, kD), 0);
  // Expected tracking result per record. Kind is 1 for the two conditional branches, 2 for the
  // unconditional one and 0 elsewhere. The record that ends node 0 still counts as speculative;
  // the change shows on the next one.
  struct Want {
    uint64_t address;
    uint32_t kind;
    uint32_t speculative;
  } want[] = {{0x1000, 0, 0}, {0x1004, 1, 0}, {0x2000, 0, 1}, {0x2004, 0, 1}, {0x1008, 0, 1},
              {0x100C, 1, 1}, {0x1010, 2, 1}, {0x4000, 0, 1}, {0x0, 0, 0}};
  VorbelRecord r{};
  ASSERT_EQ(VORBEL_FnextRecord(kD, &r), 0);  // the header
  for (auto& w : want) {
    SCOPED_TRACE(w.address);
    ASSERT_EQ(VORBEL_FnextRecord(kD, &r), 0);
    EXPECT_EQ(r.instruction_address, w.address);
    EXPECT_EQ(r.branch_kind, w.kind);
    EXPECT_EQ(r.is_speculative, w.speculative);
    EXPECT_EQ(r.address_valid, 1);
  }
  VORBEL_Fclose(kD);
}

TEST(VorbelTracking, TranslationValuesAndTheirValidFlags) {
  constexpr int kD = 21;
  ScratchDir dir("vorbel");
  // The header gives the start address, VSID and RPN. A branch that gives
  // only an address leaves VSID and RPN invalid; one that gives all three
  // makes them valid again.
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 0x00, 0x01, 0x00, 0x02, 0x38, 0x00,  // start address, VSID, RPN
                                0, 0, 0, 0, 0, 0, 0x10, 0x00,                   // 0x1000
                                0, 0, 0, 0, 0, 0x0A, 0xBC,                      // VSID 0xABC
                                0, 0, 0, 1};                                    // RPN 1
  // Same layout as in the test above: the word high byte first, then the control word and fields.
  auto rec = [&](uint32_t word, std::vector<uint8_t> tail) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(word >> shift));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
  };
  rec(0x38630001, {0, 0});                                         // 0x1000
  rec(0x48000100, {0x40, 0x40, 1, 0, 0, 0, 0, 0, 0, 0x80, 0x00});  // 0x1004 b to 0x8000, address only
  rec(0x38630001, {0, 0});                                         // 0x8000
  // Control 0x4070 gives the node, address, VSID and RPN. They describe the target, so this record
  // still shows the invalid values and 0x9000 is the first to show 0x77 and 9.
  rec(0x48000100, {0x40, 0x70, 2, 0, 0, 0, 0, 0, 0, 0x90, 0x00,    // 0x8004 b to 0x9000
                   0, 0, 0, 0, 0, 0, 0x77,                         //   VSID 0x77
                   0, 0, 0, 9});                                   //   RPN 9
  rec(0x38630001, {0, 0});                                         // 0x9000
  write_bytes(dir.file("x.vbl"), bytes);
  ASSERT_EQ(VORBEL_Open(dir.file("x.vbl").c_str(), 1, kD), 0);
  // Where a value is invalid it must also read as zero, so the VSID 0xABC of the start address may
  // not linger at 0x8000.
  struct Want {
    uint64_t address, vsid;
    uint32_t rpn;
    uint8_t vsid_valid, rpn_valid;
  } want[] = {{0x1000, 0xABC, 1, 1, 1},
              {0x1004, 0xABC, 1, 1, 1},
              {0x8000, 0, 0, 0, 0},
              {0x8004, 0, 0, 0, 0},
              {0x9000, 0x77, 9, 1, 1}};
  VorbelRecord r{};
  ASSERT_EQ(VORBEL_FnextRecord(kD, &r), 0);  // the header
  for (auto& w : want) {
    SCOPED_TRACE(w.address);
    ASSERT_EQ(VORBEL_FnextRecord(kD, &r), 0);
    EXPECT_EQ(r.instruction_address, w.address);
    EXPECT_EQ(r.instruction_vsid, w.vsid);
    EXPECT_EQ(r.instruction_rpn, w.rpn);
    EXPECT_EQ(r.vsid_valid, w.vsid_valid);
    EXPECT_EQ(r.rpn_valid, w.rpn_valid);
  }
  VORBEL_Fclose(kD);
}

// ---- the writer ---------------------------------------------------------------------

TEST(VorbelWriter, DescriptorZeroFormsAndHeaderRecords) {
  ScratchDir dir("vorbel");
  std::string file = dir.file("zero.vbl");
  ASSERT_EQ(VORBEL_Open(file.c_str(), 2, 0), 0);
  VorbelHeader h{};
  h.flags = VORBEL_HDR_MAGIC;
  h.magic_number = 0x11;
  ASSERT_EQ(VORBEL_WriteHeader(&h), 0);
  // A record marked as a header writes its header, not a record.
  VorbelHeader second{};
  second.flags = VORBEL_HDR_VALUE5;
  second.value5 = 0x55;
  VorbelRecord hr{};
  hr.secondary = VORBEL_SEC_HEADER;
  hr.header = &second;
  ASSERT_EQ(VORBEL_WriteRecord(&hr), 0);
  // The writer sets the extended bit in the caller's record, since the header mark sits in the
  // secondary word.
  EXPECT_TRUE(hr.control & VORBEL_CTL_EXTENDED_CONTROL);
  VorbelRecord r{};
  r.instruction = 0x38630001;
  ASSERT_EQ(VORBEL_WriteRecord(&r), 0);
  uint32_t counts[2];
  VORBEL_Fcounts(0, counts);
  ASSERT_EQ(VORBEL_Close(0), 0);
  EXPECT_EQ(counts[0], 1u);
  // A magic number is four bytes and value5 eight, each after ten bytes of word, control,
  // secondary and flags: 14 and 18. The plain record adds 6.
  EXPECT_EQ(counts[1], 14u + 18u + 6u);
  EXPECT_EQ(python(dir, {"dump", file}), "hdr flags=8000 magic=11\nhdr flags=0400 v5=55\nrec word=38630001 ctl=0000 sec=0000\n");
  // Without a start address in the header, descriptor 0 starts where it is told.
  ASSERT_EQ(VORBEL_Open(file.c_str(), 1, 0), 0);
  // Set after opening and before the first read. The loop below then reads two headers and one
  // record, and the record is still at 0x5000, so headers do not advance the address.
  VORBEL_SetStartAddress(0x5000);
  VorbelRecord got{};
  for (int i = 0; i < 3; i++) ASSERT_EQ(VORBEL_FnextRecord(0, &got), 0);
  EXPECT_EQ(got.instruction, 0x38630001u);
  EXPECT_EQ(got.instruction_address, 0x5000u);
  VORBEL_Close(0);
}

// The writer accepts 300 bytes although the reader's buffer ends at 256, so this file is checked
// byte by byte instead of being read back.
TEST_F(ReadFixture, LongDataSetsTheNinthBit) {
  std::string file = dir.file("long.vbl");
  ASSERT_EQ(VORBEL_Open(file.c_str(), 2, kD), 0);
  uint8_t data[300] = {};
  VorbelRecord r{};
  r.instruction = 0x80830000;
  r.control = VORBEL_CTL_LENGTH | VORBEL_CTL_DATA;
  r.data_length = 300;
  r.data = data;
  ASSERT_EQ(VORBEL_FwriteRecord(kD, &r), 0);
  VORBEL_Fclose(kD);
  EXPECT_TRUE(r.secondary & VORBEL_SEC_LENGTH_BIT_8);
  EXPECT_TRUE(r.control & VORBEL_CTL_EXTENDED_CONTROL);
  std::vector<uint8_t> b = file_bytes(file);
  // Word, control, secondary, the low length byte, then the data. The low byte at index 8 is 300 -
  // 256 = 44, and the ninth bit is the 0x04 at index 6.
  ASSERT_EQ(b.size(), 4 + 2 + 2 + 1 + 300u);
  EXPECT_EQ(b[5], 0x81);
  EXPECT_EQ(b[6], 0x04);
  EXPECT_EQ(b[8], 44);
}

TEST(VorbelWriter, ChecksStopWithTheirText) {
  // Each row is built to reach one particular check. For example, 0xC000 | 0x2000 carries
  // termination code 1, so the rule on zero codes is met and the absent instruction address is
  // what stops the write.
  struct Case {
    uint16_t control, secondary;
    uint8_t termination_code;
    const char* text;
  } cases[] = {
      {0x0002, 0, 0, "rec->header.control.fld._reserved_14 == 0"},
      {0x0001, 0x0004 | 0x8000, 0, "rec->header.control.fld._reserved_8_13 == 0"},
      {0x0001, 0x0001, 0, "!(rec->header.control.fld.secondary_extender_present != 0)"},
      {0x8040, 0, 0, "(rec->header.control.fld.node_present != 0)"},
      {0xC000 | 0x2000, 0, 1, "(rec->header.control.fld.instruction_address_present != 0)"},
      {0x0080, 0, 0, "(rec->header.control.fld.length_present != 0)"},
      {0x2000, 0, 0, "rec->termination_code != 0"},
      {0x4000, 0, 0, "(rec->header.control.fld.instruction_address_present != 0)"},
      {0x0400, 0, 0, "(rec->header.control.fld.data_address_present != 0)"},
      {0x0200, 0, 0, "(rec->header.control.fld.data_address_present != 0)"},
      {0x0020, 0, 0, "(rec->header.control.fld.instruction_address_present != 0)"},
      {0x0010, 0, 0, "(rec->header.control.fld.instruction_address_present != 0)"},
  };
  ScratchDir dir("vorbel");
  std::string file = dir.file("checks.vbl");
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The statement runs in a child process, so the abort does not end the test program and
    // descriptor 3 of the parent is untouched. That is why the file is opened inside the block.
    EXPECT_DEATH(
        {
          VORBEL_Open(file.c_str(), 2, 3);
          VorbelRecord r{};
          r.control = c.control;
          r.secondary = c.secondary;
          r.termination_code = c.termination_code;
          VORBEL_FwriteRecord(3, &r);
        },
        std::string("assertion failed: ") + [&] {
          // The text as a regular expression: escape what it holds.
          std::string e;
          // The pattern is a regular expression, in which "(x)" would be a group. Escaped, it
          // matches the parentheses themselves.
          for (const char* p = c.text; *p; p++) {
            if (std::strchr("()!.*+?[]^$|\\{}", *p)) e += '\\';
            e += *p;
          }
          return e;
        }());
  }
}

TEST(VorbelWriter, HeaderVersionIsAlwaysTheWrittenOne) {
  ScratchDir dir("vorbel");
  std::string file = dir.file("h.vbl");
  // Zero, an older version and all bits set must end up as the same four bytes, 04 03 00 00, at
  // offsets 10 to 13.
  for (uint32_t version : {0u, 0x04010000u, 0xFFFFFFFFu}) {
    ASSERT_EQ(VORBEL_Open(file.c_str(), 2, 3), 0);
    VorbelHeader h{};
    h.flags = VORBEL_HDR_VERSION;
    h.version_number = version;
    ASSERT_EQ(VORBEL_FwriteHeader(3, &h), 0);
    VORBEL_Fclose(3);
    std::vector<uint8_t> b = file_bytes(file);
    ASSERT_EQ(b.size(), 14u);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 10, b.end()), (std::vector<uint8_t>{4, 3, 0, 0}));
  }
}

TEST(VorbelWriter, FailedWriteIsReportedOnceAndReturnsMinusOne) {
  // Writes to /dev/full fail with "No space left on device" once data reaches the kernel.
  ASSERT_EQ(VORBEL_Open("/dev/full", 2, 3), 0);
  VorbelRecord r{};
  r.instruction = 0x38630001;
  // stdio buffers: the failure shows at the latest when the buffer is flushed.
  testing::internal::CaptureStderr();
  int failed = 0;
  // 2000 records make 12,000 bytes. Whether the failure shows here or at the close depends on the
  // buffer size, so the test accepts either.
  for (int i = 0; i < 2000; i++) failed += VORBEL_FwriteRecord(3, &r) == -1;
  int closed = VORBEL_Fclose(3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(failed > 0 || closed != 0);
  // Comparing the whole text, not searching in it, proves that later failures add no second
  // message.
  EXPECT_EQ(err, "VORBEL: writing /dev/full failed (No space left on device)\n");
}

// ---- opening: names, compression, descriptors ------------------------------------------

TEST(VorbelOpen, FailedOpenPrintsAndDoesNotAdvance) {
  ScratchDir dir("vorbel");
  std::string good = dir.file("g.vbl");
  write_bytes(good, {0x38, 0x63, 0, 1, 0, 0});
  int first = VORBEL_OpenNext(good.c_str(), 1);
  ASSERT_GE(first, 0);
  VORBEL_Fclose(first);
  std::string missing = dir.file("missing.vbl");
  testing::internal::CaptureStderr();
  EXPECT_EQ(VORBEL_OpenNext(missing.c_str(), 1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: could not open file " + missing + " for reading (No such file or directory)\n");
  // The failed open must not use up a number. If the first was 5, this one is 6, even though 5 is
  // free again; after the highest descriptor the count wraps to 0.
  int second = VORBEL_OpenNext(good.c_str(), 1);
  EXPECT_EQ(second, (first + 1) % VORBEL_MAX_DESCRIPTORS);
  VORBEL_Fclose(second);
}

TEST(VorbelOpen, OpenNextReusesClosedDescriptors) {
  ScratchDir dir("vorbel");
  std::string good = dir.file("g.vbl");
  write_bytes(good, {0x38, 0x63, 0, 1, 0, 0});
  // More opens than descriptors over a session.
  for (int i = 0; i < 600; i++) {
    int d = VORBEL_OpenNext(good.c_str(), 1);
    ASSERT_GE(d, 0) << i;
    VorbelRecord r{};
    ASSERT_EQ(VORBEL_FnextRecord(d, &r), 0);
    VORBEL_Fclose(d);
  }
}

TEST(VorbelOpen, StandardInput) {
  ScratchDir dir("vorbel");
  std::string file = dir.file("in.vbl");
  write_bytes(file, {0x38, 0x63, 0, 1, 0, 0, 0x38, 0x63, 0, 2, 0, 0});
  // The child replaces its own standard input, so the test program keeps its own. Its exit status
  // carries the result: 2 is the number of records read, while 10 and 11 mark a failed open and a
  // wrong last word.
  EXPECT_EXIT(
      {
        int fd = open(file.c_str(), O_RDONLY);
        dup2(fd, 0);
        if (VORBEL_Open("-", 1, 4) != 0) _exit(10);
        VorbelRecord r{};
        int n = 0;
        while (VORBEL_FnextRecord(4, &r) == 0) n++;
        _exit(r.instruction == 0x38630002 ? n : 11);
      },
      ::testing::ExitedWithCode(2), "");
  // Mode 2 writes standard output.
  std::string out = dir.file("out.vbl");
  // Pending test output is flushed before descriptor 1 is redirected, or it would land in the
  // trace. Since _exit does not flush stdio, the file is complete only if VORBEL_Fclose wrote
  // everything out.
  EXPECT_EXIT(
      {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::fflush(stdout);
        dup2(fd, 1);
        if (VORBEL_Open("-", 2, 4) != 0) _exit(10);
        VorbelHeader h{};
        h.flags = VORBEL_HDR_MAGIC;
        h.magic_number = 0x99;
        VorbelRecord r{};
        r.instruction = 0x38630007;
        if (VORBEL_FwriteHeader(4, &h) != 0 || VORBEL_FwriteRecord(4, &r) != 0) _exit(11);
        _exit(VORBEL_Fclose(4) == 0 ? 0 : 12);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(python(dir, {"dump", out}), "hdr flags=8000 magic=99\nrec word=38630007 ctl=0000 sec=0000\n");
  EXPECT_DEATH(VORBEL_Open("-", 3, 4), "UNKNOWNVORBEL_FILE_MODE");
  // 256 is one past the last valid descriptor.
  EXPECT_DEATH(VORBEL_Open(file.c_str(), 1, 256), "descr < 256");
}

TEST(VorbelOpen, CompressedFilesReadTheSameRecords) {
  ScratchDir dir("vorbel");
  std::string plain = dir.file("cmp.vbl");
  std::string expected = python(dir, {"sample", "0x04020000", plain});
  // The real compressors, keeping the original.
  ASSERT_EQ(outside_tools::Run({outside_tools::FindTool("gzip"), "-k", "-f", plain}, dir.file("gz.out"), dir.file("gz.err")), 0);
  ASSERT_EQ(outside_tools::Run({outside_tools::FindTool("bzip2"), "-k", "-f", plain}, dir.file("bz.out"), dir.file("bz.err")), 0);
  struct stat st;
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  for (const char* suffix : {"", ".gz", ".bz2"}) {
    SCOPED_TRACE(suffix);
    std::string name = plain + suffix;
    ASSERT_EQ(VORBEL_Open(name.c_str(), 1, 5), 0);
    if (std::strcmp(suffix, ".bz2") == 0) {
      EXPECT_EQ(temp_copies("cmp.vbl"), 0);  // unlinked once open
    }
    EXPECT_EQ(read_all(5), expected);
    uint32_t counts[2];
    VORBEL_Fcounts(5, counts);
    // Bytes are counted after decompression, so the three forms give the same total.
    EXPECT_EQ(counts[1], uint32_t(st.st_size));
    EXPECT_EQ(VORBEL_Fclose(5), 0);
  }
  EXPECT_EQ(temp_copies("cmp.vbl"), 0);
}

TEST(VorbelOpen, WrittenGzipPassesGzipTest) {
  ScratchDir dir("vorbel");
  std::string file = dir.file("w.vbl.gz");
  ASSERT_EQ(VORBEL_Open(file.c_str(), 2, 6), 0);
  VorbelHeader h{};
  h.flags = VORBEL_HDR_VERSION;
  ASSERT_EQ(VORBEL_FwriteHeader(6, &h), 0);
  std::string expected;
  for (VorbelRecord& r : writable_records()) {
    ASSERT_EQ(VORBEL_FwriteRecord(6, &r), 0);
    expected += dump(r) + "\n";
  }
  uint32_t written[2];
  VORBEL_Fcounts(6, written);
  ASSERT_EQ(VORBEL_Fclose(6), 0);
  EXPECT_EQ(outside_tools::Run({outside_tools::FindTool("gzip"), "-t", file}, dir.file("t.out"), dir.file("t.err")), 0) << ReadFile(dir.file("t.err"));
  // Unpacks to standard output, which Run stores as w.vbl; its size must equal the writer's byte
  // count, taken before compression.
  ASSERT_EQ(outside_tools::Run({outside_tools::FindTool("gzip"), "-d", "-c", file}, dir.file("w.vbl"), dir.file("d.err")), 0);
  EXPECT_EQ(written[1], uint32_t(file_bytes(dir.file("w.vbl")).size()));
  ASSERT_EQ(VORBEL_Open(file.c_str(), 1, 6), 0);
  VorbelRecord r{};
  // The expected text holds the four records only, so the header is read on its own first.
  ASSERT_EQ(VORBEL_FnextRecord(6, &r), 0);  // the header
  std::string got;
  while (VORBEL_FnextRecord(6, &r) == 0) got += dump(r) + "\n";
  VORBEL_Fclose(6);
  EXPECT_EQ(got, expected);
}

TEST(VorbelOpen, Bzip2FailuresAndWritesAreRefused) {
  ScratchDir dir("vorbel");
  std::string bad = dir.file("broken.vbl.bz2");
  // A valid bzip2 signature followed by garbage: bzip2 starts, finds the data corrupt and exits
  // with status 2. The temporary copy must be gone and the descriptor still closed after that.
  write_bytes(bad, {'B', 'Z', 'h', '9', 1, 2, 3, 4, 5});
  testing::internal::CaptureStderr();
  EXPECT_EQ(VORBEL_Open(bad.c_str(), 1, 8), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: could not open file " + bad + " for reading (bzip2 exit status 2)"), std::string::npos)
      << err;
  EXPECT_EQ(temp_copies("broken.vbl"), 0);
  EXPECT_FALSE(VORBEL_IsOpen(8));

  // The suffix decides here too: names ending in .bz2 can be read but not written, and the refusal
  // must leave no temporary file.
  std::string out = dir.file("out.vbl.bz2");
  testing::internal::CaptureStderr();
  EXPECT_EQ(VORBEL_Open(out.c_str(), 2, 8), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: could not open file " + out + " for writing (Operation not supported)\n");
  EXPECT_EQ(temp_copies("out.vbl"), 0);
}

TEST(VorbelOpen, LongNamesFitTheTemporaryName) {
  ScratchDir dir("vorbel");
  // "/tmp/" + 250 characters + ".XXXXXX" is longer than the 255-character
  // name field: the stem is cut so that the six X's stay.
  std::string stem(250, 'n');
  std::string plain = dir.file(stem);
  write_bytes(plain, {0x38, 0x63, 0, 1, 0, 0});
  ASSERT_EQ(outside_tools::Run({outside_tools::FindTool("bzip2"), "-k", "-f", plain}, dir.file("bz.out"), dir.file("bz.err")), 0);
  ASSERT_EQ(VORBEL_Open((plain + ".bz2").c_str(), 1, 9), 0);
  VorbelRecord r{};
  EXPECT_EQ(VORBEL_FnextRecord(9, &r), 0);
  EXPECT_EQ(r.instruction, 0x38630001u);
  VORBEL_Fclose(9);
  // "/tmp/" takes 5 characters and ".XXXXXX" 7, which leaves 243 for the stem. The search must use
  // that shortened stem, or it would find nothing even if a copy had been left.
  EXPECT_EQ(temp_copies(stem.substr(0, 255 - 5 - 7)), 0);
}

TEST(VorbelMisc, HexDigit) {
  struct {
    char c;
    int result, value;
  } cases[] = {{'0', 0, 0}, {'9', 0, 9}, {'A', 0, 10}, {'F', 0, 15}, {'a', 0, 10}, {'f', 0, 15},
               {'G', 1, -1}, {'g', 1, -1}, {'/', 1, -1}, {':', 1, -1}, {'@', 1, -1}, {' ', 1, -1}};
  for (auto& c : cases) {
    // Starts at -1 so that a refused character, which returns 1, can be seen to leave the output
    // unchanged.
    int v = -1;
    EXPECT_EQ(VORBEL_HexDigit(c.c, &v), c.result) << c.c;
    EXPECT_EQ(v, c.value) << c.c;
  }
}

}  // namespace
