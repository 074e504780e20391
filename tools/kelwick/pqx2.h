// The pqx2 profiler trace: its 512-byte header, its records, and the
// compressed form (a record-to-stream encoding with short forms for the
// sampling and block records, then an LZ77 coder with deflate's fixed
// codes written most significant bit first).
//
// Every field is big-endian, written through the endian layer, except the
// two the format names little-endian: the first halfword of an encoded
// record and the differences of the short forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pqx2 {

constexpr size_t kHeaderSize = 512;
// Byte 16 until the run's end patches the data length in.
constexpr uint8_t kUnfinishedMark = 10;

enum RecordType : uint16_t {
  kSample = 16,
  kTimeParameters = 17,
  kProcess = 25,
  kBlockKernel = 32,
  kBlockUser = 33,
  kProcessCounters = 44,
  kTraceStart = 46,
  kTimeBase = 168,
};
enum ProcessMinor : uint32_t { kMemoryMap = 1, kExec = 52, kCreate = 99 };
// The size halfword's flag of a record that ends in a name.
constexpr uint16_t kNameFlag = 2;

// The header of a new file: byte 16 holds the unfinished mark.
void BuildHeader(uint8_t header[kHeaderSize], bool compressed, uint64_t metrics);
// The values written when the run ends: the data length (file length less
// the header) and, compressed, the sum of the record sizes.
void PatchHeader(uint8_t header[kHeaderSize], bool compressed, uint32_t data_length, uint32_t plain_length);

// One record built word by word (big-endian), its size halfword set when
// it is finished.
class Record {
 public:
  Record(uint16_t type);
  void Word(uint32_t value);
  void Address(uint64_t address);  // low word, then high word
  // The name's length word and its bytes, padded to a word; sets the flag.
  void Name(const char* text, size_t length);
  // The size halfword (the size with the flag) and the bytes.
  const std::vector<uint8_t>& Finish();
  uint16_t type() const { return type_; }

 private:
  std::vector<uint8_t> bytes_;
  uint16_t type_;
  uint16_t flags_ = 0;
};

// Turns plain records into the byte stream of the compressed form.
class StreamEncoder {
 public:
  explicit StreamEncoder(unsigned metrics) : metrics_(metrics) {}
  // Appends the encoded form of one plain record (its first halfword the
  // size with flags, big-endian) to out.
  void Encode(const uint8_t* record, size_t size, std::vector<uint8_t>& out);
  uint64_t cache_hits() const { return cache_hits_; }

 private:
  struct Slot {
    uint32_t minor = 0, pid = 0;
    uint64_t address = 0;
    bool used = false;
  };
  void General(const uint8_t* record, size_t size, std::vector<uint8_t>& out);
  void Sample(const uint8_t* record, size_t size, std::vector<uint8_t>& out);
  void Block(const uint8_t* record, size_t size, std::vector<uint8_t>& out);
  void Counters(const uint8_t* counters, std::vector<uint8_t>& out) const;

  unsigned metrics_;
  Slot cache_[128][2];
  uint8_t toggle_[128] = {};
  uint64_t cache_hits_ = 0;
  uint16_t last_type_ = 0;
  uint64_t last_from_ = 0, last_to_ = 0;
};

// The LZ77 coder over a 4,096-byte window with a 128-byte lookahead. Its
// output collects in output(); the owner takes it away after each call.
class Lz77Coder {
 public:
  static constexpr unsigned kWindow = 4096;
  static constexpr unsigned kLookahead = 128;
  static constexpr unsigned kBuckets = 2048;
  static constexpr uint32_t kEmpty = 40000;  // a slot that holds no position

  Lz77Coder();
  void Put(const uint8_t* bytes, size_t count);
  // Codes what is left as literals, then the end code; the last byte is
  // completed with zero bits.
  void Finish();
  std::vector<uint8_t>& output() { return out_; }

 private:
  struct HashSlot {
    uint32_t h = 0;
    uint32_t position = kEmpty;
  };
  void Step();
  void Bits(uint32_t value, unsigned count);
  void Literal(uint8_t value);
  void Match(unsigned length, unsigned distance);

  uint8_t window_[kWindow] = {};
  unsigned write_ = 0;      // where the next byte goes
  unsigned read_ = 0;       // the first byte of the lookahead
  unsigned lookahead_ = 0;  // bytes between them
  HashSlot slots_[kBuckets][2];
  uint8_t toggles_[kBuckets] = {};
  std::vector<uint8_t> out_;
  uint32_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;
};

}  // namespace pqx2
