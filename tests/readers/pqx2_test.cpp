// The pqx2 trace's compressed form, unit by unit: the record-to-stream
// encoder's short forms byte for byte, and the LZ77 coder judged by zlib
// (tests/readers/pqx2_judge.py re-packs its codes as a raw deflate block).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils/guest_endian.h"
#include "pqx2.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Scratch(const std::string& name) {
  return std::string(::testing::TempDir()) + "/pqx2-" + std::to_string(getpid()) + "-" + name;
}

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Inflated {
  int status = -1;
  Bytes data;
  std::string tokens;  // JSON: ["L", v] and ["M", length, distance]
};

// The coder's output through the judge: re-packed, inflated by zlib.
Inflated Inflate(const Bytes& coded) {
  Inflated r;
  const std::string in = Scratch("coded"), out = Scratch("plain"), log = Scratch("tokens");
  Write(in, coded);
  std::remove(out.c_str());
  const std::string command = "python3 " PQX2_JUDGE " inflate " + in + " " + out + " >" + log + " 2>&1";
  r.status = std::system(command.c_str());
  r.data = Read(out);
  std::ifstream t(log);
  std::stringstream text;
  text << t.rdbuf();
  r.tokens = text.str();
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(log.c_str());
  return r;
}

Bytes Code(const Bytes& input) {
  pqx2::Lz77Coder coder;
  coder.Put(input.data(), input.size());
  coder.Finish();
  return coder.output();
}

// The tokens of the judge's list, in order: 'L' or 'M' with the length.
std::vector<std::pair<char, int>> Tokens(const std::string& json) {
  std::vector<std::pair<char, int>> tokens;
  for (size_t at = json.find('['); (at = json.find("[\"", at)) != std::string::npos; ++at) {
    const char kind = json[at + 2];
    tokens.emplace_back(kind, kind == 'M' ? std::atoi(json.c_str() + json.find(',', at) + 1) : 1);
  }
  return tokens;
}

Bytes Pattern(size_t size, uint32_t seed) {
  Bytes b(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Runs and repeats among noise: matches of every length and distance.
    b[i] = (i / 700) % 3 == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>((i % 97) * ((i / 5000) % 7));
  }
  return b;
}

struct CoderCase {
  const char* name;
  Bytes input;
};

void PrintTo(const CoderCase& c, std::ostream* os) { *os << c.input.size() << " bytes"; }

class CoderRoundTrip : public ::testing::TestWithParam<CoderCase> {};

// zlib reads back exactly what went in; a match that points before the
// stream's start or past the window, or a mis-packed code, fails it.
TEST_P(CoderRoundTrip, ZlibInflatesTheInput) {
  const Inflated r = Inflate(Code(GetParam().input));
  ASSERT_EQ(r.status, 0) << r.tokens;
  EXPECT_EQ(r.data, GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CoderRoundTrip,
    ::testing::Values(CoderCase{"empty", {}}, CoderCase{"one_byte", {0x90}},
                      // Three zero bytes first: their h equals an empty slot's.
                      CoderCase{"leading_zeros", [] {
                                  Bytes b(600, 0);
                                  for (size_t i = 300; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
                                  return b;
                                }()},
                      CoderCase{"every_byte_value", [] {
                                  Bytes b;
                                  for (int round = 0; round < 4; ++round)
                                    for (int v = 0; v < 256; ++v) b.push_back(static_cast<uint8_t>(v));
                                  return b;
                                }()},
                      CoderCase{"window_wraps_many_times", Pattern(150000, 7)}),
    [](const ::testing::TestParamInfo<CoderCase>& info) { return std::string(info.param.name); });

TEST(Lz77Coder, FewerThanALookaheadAreLiteralsCodedAtTheEnd) {
  Bytes input;
  for (int i = 0; i < 100; ++i) input.push_back(static_cast<uint8_t>('A' + i % 3));  // repeats, below 144
  pqx2::Lz77Coder coder;
  coder.Put(input.data(), input.size());
  EXPECT_TRUE(coder.output().empty()) << "nothing is coded before the lookahead fills";
  coder.Finish();
  // 01, 100 literals of 8 bits, the end code of 8 bits: 810 bits.
  EXPECT_EQ(coder.output().size(), 102u);
  EXPECT_EQ(coder.output().front() >> 6, 1) << "the stream opens with 01";
  const Inflated r = Inflate(coder.output());
  ASSERT_EQ(r.status, 0) << r.tokens;
  EXPECT_EQ(r.data, input);
  for (const auto& t : Tokens(r.tokens)) EXPECT_EQ(t.first, 'L');
}

TEST(Lz77Coder, ARunIsOneLiteralThenMatchesOfAtMost128) {
  const Bytes input(300, 0x41);
  const Inflated r = Inflate(Code(input));
  ASSERT_EQ(r.status, 0) << r.tokens;
  EXPECT_EQ(r.data, input);
  const auto tokens = Tokens(r.tokens);
  ASSERT_GE(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].first, 'L');
  size_t at = 1, matched = 1;
  for (; at < tokens.size() && tokens[at].first == 'M'; ++at) {
    EXPECT_LE(tokens[at].second, 128);
    matched += tokens[at].second;
  }
  EXPECT_GE(at, 2u) << r.tokens;
  // What is left when the lookahead last filled is coded as literals.
  EXPECT_EQ(tokens.size() - at, input.size() - matched);
  EXPECT_LT(input.size() - matched, 128u);
}

TEST(Lz77Coder, AStreamCutBeforeItsEndHasNoEndCode) {
  pqx2::Lz77Coder coder;
  const Bytes input(200, 0x41);
  coder.Put(input.data(), input.size());
  const Inflated r = Inflate(coder.output());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.tokens.find("no end code"), std::string::npos) << r.tokens;
}

// Plain records built as the writer builds them.
Bytes Sample(uint32_t minor, uint32_t time, uint32_t pid, uint64_t address) {
  pqx2::Record r(pqx2::kSample);
  r.Word(minor);
  r.Word(time);
  r.Word(pid);
  r.Address(address);
  return r.Finish();
}

Bytes Block(uint16_t type, uint64_t from, uint64_t to, const std::vector<uint32_t>& counters) {
  pqx2::Record r(type);
  r.Word(static_cast<uint32_t>(from));
  r.Word(0x11223344);
  r.Word(static_cast<uint32_t>(from >> 32));
  r.Address(to);
  for (uint32_t c : counters) r.Word(c);
  return r.Finish();
}

Bytes Encode(pqx2::StreamEncoder& e, const Bytes& record) {
  Bytes out;
  e.Encode(record.data(), record.size(), out);
  return out;
}

TEST(StreamEncoder, AGeneralRecordKeepsItsBytesWithTheSizeLittleEndian) {
  pqx2::StreamEncoder e(1);
  pqx2::Record r(pqx2::kTraceStart);
  r.Word(7);
  r.Word(9);
  const Bytes plain = r.Finish();
  ASSERT_EQ(plain, (Bytes{0, 12, 0, 46, 0, 0, 0, 7, 0, 0, 0, 9}));
  EXPECT_EQ(Encode(e, plain), (Bytes{12, 0, 0, 46, 0, 0, 0, 7, 0, 0, 0, 9}));
}

struct ShortFormCase {
  int64_t step;
  uint8_t code;
  unsigned width;
};

void PrintTo(const ShortFormCase& c, std::ostream* os) { *os << "step " << c.step; }

class SampleShortForm : public ::testing::TestWithParam<ShortFormCase> {};

// The second sampling record of a minor and process id codes as its
// difference in the fewest bytes, least significant first.
TEST_P(SampleShortForm, CodesTheDifferenceInTheFewestBytes) {
  const ShortFormCase c = GetParam();
  pqx2::StreamEncoder e(1);
  const uint32_t minor = (3 << 8) | 0x11, pid = 42;
  const uint64_t first = 0x1000000000;
  const Bytes full = Encode(e, Sample(minor, 100, pid, first));
  ASSERT_EQ(full.size(), 24u);
  EXPECT_EQ(full[0], 24) << "a miss writes the full record";
  const Bytes coded = Encode(e, Sample(minor, 0x01020304, pid, first + static_cast<uint64_t>(c.step)));
  const unsigned bucket = ((minor >> 8) ^ pid) & 127;
  Bytes expect = {c.code, static_cast<uint8_t>(bucket << 1), 1, 2, 3, 4};
  for (unsigned i = 0; i < c.width; ++i) expect.push_back(static_cast<uint8_t>(static_cast<uint64_t>(c.step) >> (8 * i)));
  EXPECT_EQ(coded, expect);
  EXPECT_EQ(e.cache_hits(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Widths, SampleShortForm,
                         ::testing::Values(ShortFormCase{16, 'C', 1}, ShortFormCase{-128, 'C', 1},
                                           ShortFormCase{128, 'G', 2}, ShortFormCase{-32768, 'G', 2},
                                           ShortFormCase{40000, 'K', 4}, ShortFormCase{-0x80000000ll, 'K', 4},
                                           ShortFormCase{0x100000000ll, 'O', 8}),
                         [](const ::testing::TestParamInfo<ShortFormCase>& info) {
                           const long long step = info.param.step;
                           return std::string(1, static_cast<char>(info.param.code)) + (step < 0 ? "_minus" : "_") +
                                  std::to_string(step < 0 ? -step : step);
                         });

TEST(StreamEncoder, SampleSlotsFollowTheToggleAndTheTopBit) {
  pqx2::StreamEncoder e(1);
  // Three process ids in one bucket: the third takes slot 0 from the first.
  const uint32_t minor = 0x111;
  const Bytes a = Encode(e, Sample(minor, 1, 0, 0x1000)), b = Encode(e, Sample(minor, 1, 128, 0x2000));
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(b.size(), 24u);
  const Bytes b2 = Encode(e, Sample(minor, 1, 128, 0x2004));
  ASSERT_EQ(b2.size(), 7u);
  EXPECT_EQ(b2[1], (1 << 1) | 1) << "bucket 1, slot 1";
  // A hit whose address changes its top bit writes the full record, and
  // the slot follows it.
  EXPECT_EQ(Encode(e, Sample(minor, 1, 128, 0x8000000000002004ull)).size(), 24u);
  EXPECT_EQ(Encode(e, Sample(minor, 1, 128, 0x8000000000002010ull)), (Bytes{'C', 3, 0, 0, 0, 1, 0x0C}));
  EXPECT_EQ(e.cache_hits(), 3u);
  EXPECT_EQ(Encode(e, Sample(minor, 1, 256, 0x3000)).size(), 24u);
  EXPECT_EQ(Encode(e, Sample(minor, 1, 0, 0x1004)).size(), 24u) << "the first was pushed out of slot 0";
  EXPECT_EQ(Encode(e, Sample(minor, 1, 256, 0x3001)).size(), 7u) << "the third is in slot 0";
}

TEST(StreamEncoder, BlockRecordsAsFullFormRepeatAndDelta) {
  pqx2::StreamEncoder e(1);
  const Bytes full = Encode(e, Block(pqx2::kBlockUser, 0x10000100, 0x10000200, {5}));
  EXPECT_EQ(full, (Bytes{28, 0, 0, 33, 0x10, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 2, 0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(Encode(e, Block(pqx2::kBlockUser, 0x10000100, 0x10000200, {0})), (Bytes{0x83, 0}));
  // From 0x10000210 (16 past the last to-address) to 0x10000110 (-256).
  EXPECT_EQ(Encode(e, Block(pqx2::kBlockUser, 0x10000210, 0x10000110, {300})),
            (Bytes{3 + 0 + 16, 0x10, 0x00, 0xFF, 0xAC, 0x02}));
  // A change of type, and a to-address across the top bit, are full forms.
  EXPECT_EQ(Encode(e, Block(pqx2::kBlockKernel, 0x10000210, 0x10000110, {1}))[0], 28);
  EXPECT_EQ(Encode(e, Block(pqx2::kBlockKernel, 0x10000210, 0xC000000000000000ull, {1}))[0], 28);
}

TEST(StreamEncoder, CountersInGroupsOfEightWithBitmaps) {
  struct Case {
    std::vector<uint32_t> counters;
    Bytes coded;
  } cases[] = {
      {{0}, {0}},                                  // one counter: no bitmap, even at 0
      {{5, 0, 300}, {0xA0, 5, 0xAC, 0x02}},        // the top three bits
      {{0, 0, 0, 0, 0, 0, 0, 1, 7}, {0x01, 1, 7}}, // a last group of one
      {{1, 2, 3, 4, 5, 6, 7, 8, 0, 0}, {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x00}},
  };
  for (const Case& c : cases) {
    pqx2::StreamEncoder e(static_cast<unsigned>(c.counters.size()));
    const Bytes coded = Encode(e, Block(pqx2::kBlockUser, 0x100, 0x200, c.counters));
    ASSERT_GE(coded.size(), 20u);
    EXPECT_EQ(Bytes(coded.begin() + 20, coded.end()), c.coded) << c.counters.size() << " counters";
  }
}

TEST(Pqx2Header, FieldsAreBigEndianAndTheEndPatchesTheLengths) {
  uint8_t h[pqx2::kHeaderSize];
  pqx2::BuildHeader(h, true, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "PQXP");
  EXPECT_EQ((Bytes{h[8], h[9], h[10], h[11], h[12], h[13], h[14], h[15]}), (Bytes{0, 0, 0, 0, 4, 3, 2, 1}));
  EXPECT_EQ((Bytes{h[16], h[17], h[18], h[19]}), (Bytes{10, 0, 0, 0}));
  EXPECT_EQ(guest::ld64(h + 96), 3u);
  pqx2::PatchHeader(h, true, 0x01020304, 0x0A0B0C0D);
  EXPECT_EQ((Bytes{h[16], h[17], h[18], h[19]}), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ((Bytes{h[64], h[65], h[66], h[67]}), (Bytes{10, 11, 12, 13}));
}

}  // namespace
