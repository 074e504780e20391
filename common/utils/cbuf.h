// Circular record buffer for outside code (plug-ins, tools). Each record is
// stored, and handed out by cbuf_read, with a 16-byte big-endian header:
//   bytes 0-3   the buffer's tag (first four characters of its name)
//   byte  4     zero
//   byte  5     the record's kind
//   bytes 6-7   record length, header included (u16)
//   bytes 8-15  the current machine's cycle count at the write, upper half first
// followed by the data. Record lengths are multiples of 8.
#pragma once

#include <cstdint>

struct cbuf {
  char tag[5];       // first four characters of the name, then a zero byte
  uint8_t kind;      // kind of the record being written
  uint16_t length;   // length of the record being written, header included
  uint64_t time;     // time of the last write
  int32_t max_record_length;  // the largest record, header included
  int32_t reader_active;      // 1 while a reader is active
  int64_t size;               // storage bytes, a multiple of 8
  int64_t record_count;       // records held
  char* start;
  char* end;    // start + size
  char* read;   // oldest record
  char* write;  // where the next record goes
};

// Header bytes in front of every record.
constexpr int cbuf_size = 16;

// Results of cbuf_write and cbuf_read.
enum : int {
  CBUF_OK = 0,
  CBUF_NO_BUFFER = 1,
  CBUF_TRUNCATED = 2,
  CBUF_EMPTY = 3,
  CBUF_FULL = 4,
};

// A buffer named name whose records are at most max_record_length bytes
// (header included), with size bytes of storage (rounded up to a multiple of
// 8); none on failure, with the reason on standard error.
cbuf* cbuf_create(const char* name, int32_t max_record_length, int64_t size);
// 1 when a record of length bytes (a multiple of 8, 16..max_record_length)
// fits without dropping one; 0 when it does not or there is no buffer.
int cbuf_can_hold(const cbuf* buffer, int32_t length);
// 1 when no record is held (and for no buffer).
int cbuf_is_empty(const cbuf* buffer);
void cbuf_set_reader_active(cbuf* buffer, int flag);

// Appends one record of length data bytes (a multiple of 8, at most
// max_record_length - 16). Without an active reader the oldest records are
// dropped to make room; with one the result is CBUF_FULL.
int cbuf_write(cbuf* buffer, const void* data, int32_t length, int kind);
// Copies the oldest record, header included, into destination (at most size
// bytes: CBUF_TRUNCATED when it was longer) and removes it.
int cbuf_read(cbuf* buffer, void* destination, int32_t size);
