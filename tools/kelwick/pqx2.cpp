/*
 * Builds the trace's header and records, and shrinks the records in two stages for the compressed
 * form. Record lays out big-endian words and fills in the size last; StreamEncoder then replaces
 * repeated addresses and zero counters with shorter bytes, and Lz77Coder packs the resulting
 * stream into bits. Both later stages carry state from one call to the next, so one instance of
 * each must see a whole trace in order. Lz77Coder holds back up to 127 bytes until Finish.
 */
#include "pqx2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/utils/guest_endian.h"

namespace pqx2 {

namespace {

// The size class of a signed difference: 0, 1, 2, 3 for 1, 2, 4, 8 bytes.
unsigned Width_Class(int64_t value) {
  // The ranges are those of two's complement, so a reader must sign-extend: -128 fits class 0, but
  // 128 needs class 1.
  if (value >= -128 && value <= 127) return 0;
  if (value >= -32768 && value <= 32767) return 1;
  if (value >= INT32_MIN && value <= INT32_MAX) return 2;
  return 3;
}

// A negative difference arrives as its 64-bit pattern and keeps its low bytes: -2 in one byte is
// FE.
void Put_Little(std::vector<uint8_t>& out, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t Address_At(const uint8_t* low) {
  return static_cast<uint64_t>(guest::ld32(low + 4)) << 32 | guest::ld32(low);
}

[[noreturn]] void Impossible(int which) {
  std::printf("should not be here #%d\n", which);
  std::fflush(stdout);
  std::exit(1);
}

// Deflate's length symbols 257 .. 285: their first length and extra bits.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Its distance symbols 0 .. 23 (distances 1 .. 4,096).
const uint16_t kDistanceBase[24] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,
                                    65,  97,  129, 193, 257, 385,  513,  769,  1025, 1537, 2049, 3073};
const uint8_t kDistanceExtra[24] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10};

}  // namespace

void BuildHeader(uint8_t header[kHeaderSize], bool compressed, uint64_t metrics) {
  std::memset(header, 0, kHeaderSize);
  std::memcpy(header, compressed ? "PQXP" : "PQX2", 4);
  guest::st64(header + 8, 0x04030201);
  header[16] = kUnfinishedMark;
  guest::st64(header + 24, kHeaderSize);
  guest::st64(header + 32, 0);
  guest::st64(header + 56, 255);
  guest::st64(header + 96, metrics);
  guest::st64(header + 112, 1);
  guest::st64(header + 120, 0);
  guest::st64(header + 128, 100);
  guest::st64(header + 136, 0);
}

void PatchHeader(uint8_t header[kHeaderSize], bool compressed, uint32_t data_length, uint32_t plain_length) {
  // Covers bytes 16 to 19, so the length replaces the unfinished mark.
  guest::st32(header + 16, data_length);
  if (compressed) guest::st32(header + 64, plain_length);
}

Record::Record(uint16_t type) : bytes_(4, 0), type_(type) { guest::st16(&bytes_[2], type); }

void Record::Word(uint32_t value) {
  const size_t at = bytes_.size();
  bytes_.resize(at + 4);
  guest::st32(&bytes_[at], value);
}

void Record::Address(uint64_t address) {
  Word(static_cast<uint32_t>(address));
  Word(static_cast<uint32_t>(address >> 32));
}

// The length word holds the unpadded length. A 5-byte name in a new record gives 4 + 4 + 5 = 13
// bytes, padded to 16, and Finish then writes 16 | 2 = 18.
void Record::Name(const char* text, size_t length) {
  Word(static_cast<uint32_t>(length));
  bytes_.insert(bytes_.end(), text, text + length);
  bytes_.resize((bytes_.size() + 3) & ~size_t{3}, 0);
  flags_ = kNameFlag;
}

// The size is a multiple of 4, which leaves the flag's bit free; it must also fit 16 bits. The
// returned reference is to the record's own bytes, so it lasts no longer than the record.
const std::vector<uint8_t>& Record::Finish() {
  guest::st16(&bytes_[0], static_cast<uint16_t>(bytes_.size() | flags_));
  return bytes_;
}

void StreamEncoder::Encode(const uint8_t* record, size_t size, std::vector<uint8_t>& out) {
  const uint16_t type = guest::ld16(record + 2);
  if (type == kSample && size == 24)
    Sample(record, size, out);
  else if ((type == kBlockKernel || type == kBlockUser) && size == (metrics_ + 6) * 4)
    Block(record, size, out);
  else
    General(record, size, out);
}

void StreamEncoder::General(const uint8_t* record, size_t size, std::vector<uint8_t>& out) {
  // Low byte first, so the stream's first byte carries the size's two low bits: 00, or 10 with the
  // name flag. The short forms all start with a byte ending in 11, which is how a reader tells
  // them apart.
  Put_Little(out, guest::ld16(record), 2);
  out.insert(out.end(), record + 2, record + size);
}

void StreamEncoder::Sample(const uint8_t* record, size_t size, std::vector<uint8_t>& out) {
  const uint32_t minor = guest::ld32(record + 4), pid = guest::ld32(record + 12);
  const uint64_t address = Address_At(record + 16);
  const unsigned bucket = ((minor >> 8) ^ pid) & 127;
  int hit = -1;
  for (int s = 0; s < 2 && hit < 0; ++s) {
    const Slot& slot = cache_[bucket][s];
    if (slot.used && slot.minor == minor && slot.pid == pid) hit = s;
  }
  // A miss goes out in full and replaces the bucket's two slots in turn. A reader has to repeat
  // the same replacements, because the short form names only a bucket and a slot.
  if (hit < 0) {
    General(record, size, out);
    Slot& slot = cache_[bucket][toggle_[bucket]];
    toggle_[bucket] ^= 1;
    slot.used = true;
    slot.minor = minor;
    slot.pid = pid;
    slot.address = address;
    return;
  }
  ++cache_hits_;
  Slot& slot = cache_[bucket][hit];
  // With equal top bits the difference cannot overflow a signed 64-bit value. Otherwise the record
  // goes out in full, yet still counts as a hit and still updates the slot.
  if ((slot.address ^ address) >> 63) {
    General(record, size, out);
  } else {
    const int64_t difference = static_cast<int64_t>(address - slot.address);
    const unsigned width = Width_Class(difference);
    static const char kCodes[4] = {'C', 'G', 'K', 'O'};
    if (width > 3) Impossible(1);
    out.push_back(static_cast<uint8_t>(kCodes[width]));
    out.push_back(static_cast<uint8_t>(bucket << 1 | static_cast<unsigned>(hit)));
    out.insert(out.end(), record + 8, record + 12);
    Put_Little(out, static_cast<uint64_t>(difference), 1u << width);
  }
  slot.address = address;
}

void StreamEncoder::Block(const uint8_t* record, size_t size, std::vector<uint8_t>& out) {
  const uint16_t type = guest::ld16(record + 2);
  // The two halves of this address are not adjacent: the low word is at 4 and the high word at 12.
  // The word at 8 is written in none of the forms below.
  const uint64_t from = static_cast<uint64_t>(guest::ld32(record + 12)) << 32 | guest::ld32(record + 4);
  const uint64_t to = Address_At(record + 16);
  // last_type_ starts at 0, which is neither block type, so the first block record takes this full
  // form.
  if (type != last_type_ || ((from ^ to) >> 63) || ((from ^ last_to_) >> 63)) {
    Put_Little(out, guest::ld16(record), 2);
    out.insert(out.end(), record + 2, record + 4);
    out.insert(out.end(), record + 4, record + 8);
    out.insert(out.end(), record + 12, record + 24);
  } else if (from == last_from_ && to == last_to_) {
    out.push_back(0x83);
  } else {
    const int64_t d1 = static_cast<int64_t>(from - last_to_), d2 = static_cast<int64_t>(to - from);
    const unsigned a = Width_Class(d1), b = Width_Class(d2);
    if (a > 3 || b > 3) Impossible(a > 3 ? 2 : 3);
    // The byte holds both width classes. With d1 = 100 and d2 = 300, a is 0 and b is 1, giving 19,
    // then 64, then 2C 01.
    out.push_back(static_cast<uint8_t>(3 + 4 * a + 16 * b));
    Put_Little(out, static_cast<uint64_t>(d1), 1u << a);
    Put_Little(out, static_cast<uint64_t>(d2), 1u << b);
  }
  last_type_ = type;
  last_from_ = from;
  last_to_ = to;
  Counters(record + 24, out);
}

// Counters go in groups of eight, each led by a bitmap whose top bit is the first counter; zeros
// cost only their bit. Counters 0, 5, 300 become 60, 05, AC 02.
void StreamEncoder::Counters(const uint8_t* counters, std::vector<uint8_t>& out) const {
  auto base128 = [&out](uint32_t value) {
    while (value >= 0x80) {
      out.push_back(static_cast<uint8_t>(value | 0x80));
      value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
  };
  for (unsigned first = 0; first < metrics_; first += 8) {
    const unsigned group = metrics_ - first < 8 ? metrics_ - first : 8;
    // A lone last counter has no bitmap, so it is written even when zero.
    if (group == 1) {
      base128(guest::ld32(counters + 4 * first));
      break;
    }
    uint8_t bitmap = 0;
    for (unsigned i = 0; i < group; ++i)
      if (guest::ld32(counters + 4 * (first + i))) bitmap |= static_cast<uint8_t>(0x80 >> i);
    out.push_back(bitmap);
    for (unsigned i = 0; i < group; ++i) {
      const uint32_t value = guest::ld32(counters + 4 * (first + i));
      if (value) base128(value);
    }
  }
}

Lz77Coder::Lz77Coder() {
  // The stream opens with the two bits 01.
  Bits(1, 2);
}

void Lz77Coder::Bits(uint32_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) {
    bit_buffer_ = bit_buffer_ << 1 | ((value >> i) & 1);
    if (++bit_count_ == 8) {
      out_.push_back(static_cast<uint8_t>(bit_buffer_));
      bit_buffer_ = 0;
      bit_count_ = 0;
    }
  }
}

// These are deflate's fixed codes: 8 bits from 0x30 for values 0 to 143, then 9 bits from 0x190,
// which is 0x100 + 144.
void Lz77Coder::Literal(uint8_t value) {
  if (value < 144)
    Bits(0x30u + value, 8);
  else
    Bits(0x100u + value, 9);
}

// Takes the last base not above the value and sends the rest as extra bits. Length 20 is symbol
// 269 (base 19) with extra 1 in 2 bits; distance 100 is symbol 13 (base 97) with extra 3 in 5
// bits.
void Lz77Coder::Match(unsigned length, unsigned distance) {
  unsigned symbol = 28;
  while (symbol > 0 && kLengthBase[symbol] > length) --symbol;
  const unsigned code = 257 + symbol;
  if (code <= 279)
    Bits(code - 256, 7);
  else
    Bits(code - 88, 8);
  Bits(length - kLengthBase[symbol], kLengthExtra[symbol]);
  unsigned d = 23;
  while (d > 0 && kDistanceBase[d] > distance) --d;
  Bits(d, 5);
  Bits(distance - kDistanceBase[d], kDistanceExtra[d]);
}

void Lz77Coder::Put(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    window_[write_] = bytes[i];
    write_ = (write_ + 1) % kWindow;
    // A step consumes at least one byte, so the lookahead is below 128 again before the next byte
    // is stored.
    if (++lookahead_ == kLookahead) Step();
  }
}

void Lz77Coder::Step() {
  const unsigned r = read_;
  const uint8_t b0 = window_[r], b1 = window_[(r + 1) % kWindow], b2 = window_[(r + 2) % kWindow];
  // h holds the three bytes exactly, so equal h means equal bytes when the slot was stored.
  const uint32_t h = static_cast<uint32_t>(b0) << 16 | static_cast<uint32_t>(b1) << 8 | b2;
  const unsigned bucket = (h + (b0 ^ b1 ^ b2)) & (kBuckets - 1);
  unsigned best_length = 0, best_position = 0;
  for (HashSlot& slot : slots_[bucket]) {
    // An empty slot is never a candidate, whatever its h: a match there
    // would point before the stream's start.
    if (slot.position == kEmpty || slot.h != h) continue;
    // These positions now hold lookahead bytes, not history. Skipping them keeps distances within
    // 1 to 3,968. The unsigned wrap is harmless because 4,096 divides 2^32.
    if ((slot.position - r) % kWindow < kLookahead) continue;  // inside the lookahead
    unsigned length = 0;
    while (length < kLookahead &&
           window_[(slot.position + length) % kWindow] == window_[(r + length) % kWindow])
      ++length;
    // The three bytes matched when stored, so a shorter match means the window has since been
    // overwritten there; the slot is released.
    if (length < 3) {
      slot.position = kEmpty;
      continue;
    }
    if (length > best_length) {
      best_length = length;
      best_position = slot.position;
    }
  }
  // Stored after the search, since storing first could evict a candidate. Positions skipped inside
  // a match are never entered.
  HashSlot& store = slots_[bucket][toggles_[bucket]];
  toggles_[bucket] ^= 1;
  store.h = h;
  store.position = r;
  const unsigned advance = best_length ? best_length : 1;
  if (best_length)
    Match(best_length, (r - best_position + kWindow) % kWindow);
  else
    Literal(b0);
  read_ = (read_ + advance) % kWindow;
  lookahead_ -= advance;
}

void Lz77Coder::Finish() {
  while (lookahead_ > 0) {
    Literal(window_[read_]);
    read_ = (read_ + 1) % kWindow;
    --lookahead_;
  }
  // Cannot be mistaken for a match or literal: Match's 8-bit codes end at 285 - 88 = 197, and
  // 9-bit literals start with 200 or more. With no input the whole output is 71 C0.
  Bits(199, 8);
  if (bit_count_) Bits(0, 8 - bit_count_);
}

}  // namespace pqx2
