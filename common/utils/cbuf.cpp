/*
 * A ring of variable-length records, each starting with a header that holds tag, kind, total
 * length and time. Writing appends at the write position and reading consumes from the read
 * position. Both wrap by the same rule, so the reader follows the writer's path exactly. Equal
 * positions mean empty or full, and only the record count tells which. When space runs out, a
 * write either drops the oldest records or is refused, depending on the reader flag.
 */
#include "common/utils/cbuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/utils/guest_endian.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/utils_hooks.h"

// The buffer's rules are limits its callers must respect; breaking one ends
// the process with the rule's text, in every build type.
#define CBUF_CHECK(cond)                                                                   \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", __FILE__, __LINE__,      \
                   __func__, #cond);                                                       \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

namespace {

// A position that comes closer to the end than the largest record goes back
// to the start, so every record lies in one piece.
char* Wrap(const cbuf* b, char* position) {
  // With an end at 64 and a largest record of 24, position 40 is kept and position 48 goes back to
  // the start.
  return (b->end - position) < b->max_record_length ? b->start : position;
}

void CheckPositions(const cbuf* b) {
  CBUF_CHECK(b->end - b->write >= b->max_record_length);
  CBUF_CHECK(b->end - b->read >= b->max_record_length);
}

// Drops the oldest record.
void Skip(cbuf* b) {
  // The length at offset 6 includes the header, so adding it leads straight to the next record.
  const uint16_t n = guest::ld16(b->read + 6);
  b->read = Wrap(b, b->read + n);
  --b->record_count;
  if (b->record_count == 0) CBUF_CHECK(b->read == b->write);
  CheckPositions(b);
}

}  // namespace

cbuf* cbuf_create(const char* name, int32_t max_record_length, int64_t size) {
  const char* shown = name ? name : "";
  auto* b = static_cast<cbuf*>(Tracked_Calloc(sizeof(cbuf), sizeof(cbuf), "cbuf", __FILE__, __LINE__));
  if (!b) {
    std::fprintf(stderr, "Can't allocate control struct for circular buffer %s\n", shown);
    return nullptr;
  }
  // Rounds up to a multiple of 8, so 100 becomes 104; the comparison with the record length below
  // uses the rounded size.
  size = (size + 7) & ~static_cast<int64_t>(7);
  // Storage smaller than one record could not hold it in one piece: the
  // first write would run past the end.
  if (max_record_length < cbuf_size || size < max_record_length) {
    std::fprintf(stderr, "Circular buffer %s: size %lld cannot hold a record of %d bytes\n", shown,
                 static_cast<long long>(size), max_record_length);
    Tracked_Free(b, __FILE__, __LINE__);
    return nullptr;
  }
  // strncpy fills a shorter name with zeros, and the fifth byte is always zero, so the tag can be
  // copied into records as a fixed 5 bytes.
  std::strncpy(b->tag, shown, 4);
  b->tag[4] = '\0';
  b->max_record_length = max_record_length;
  b->size = size;
  b->start = static_cast<char*>(Tracked_Malloc(static_cast<size_t>(size), 1, "char", __FILE__, __LINE__));
  if (!b->start) {
    std::fprintf(stderr, "Can't allocate circular buffer %s\n", shown);
    Tracked_Free(b, __FILE__, __LINE__);
    return nullptr;
  }
  b->end = b->start + size;
  b->read = b->start;
  b->write = b->start;
  return b;
}

int cbuf_can_hold(const cbuf* buffer, int32_t length) {
  if (!buffer) return 0;
  CBUF_CHECK(length % 8 == 0 && length >= cbuf_size && length <= buffer->max_record_length);
  if (buffer->record_count == 0) return 1;
  // Here the free space runs to the end of the storage, and the position check after each move
  // guarantees room for a largest record there. When the writer is behind the reader, only the gap
  // between them counts.
  if (buffer->write > buffer->read) return 1;
  if (buffer->write == buffer->read) return 0;  // full
  return (buffer->read - buffer->write) >= length;
}

int cbuf_is_empty(const cbuf* buffer) { return !buffer || buffer->record_count == 0; }

// The flag decides what a full buffer does: nonzero makes cbuf_write return CBUF_FULL, zero lets
// it overwrite the oldest records.
void cbuf_set_reader_active(cbuf* buffer, int flag) {
  CBUF_CHECK(buffer != nullptr);
  buffer->reader_active = flag;
}

int cbuf_write(cbuf* buffer, const void* data, int32_t length, int kind) {
  if (!buffer) return CBUF_NO_BUFFER;
  CBUF_CHECK(length >= 0 && length % 8 == 0 && length <= buffer->max_record_length - cbuf_size);
  const int32_t total = length + cbuf_size;
  // One large record may push out several small ones. The loop ends at the latest when the buffer
  // is empty, since cbuf_can_hold then returns 1.
  while (!cbuf_can_hold(buffer, total)) {
    if (buffer->reader_active) return CBUF_FULL;
    Skip(buffer);
  }
  buffer->kind = static_cast<uint8_t>(kind);
  buffer->length = static_cast<uint16_t>(total);
  buffer->time = Utils_Hooks.machine.cycles(nullptr);

  char* w = buffer->write;
  std::memcpy(w, buffer->tag, 5);  // four tag characters and the zero byte
  guest::st8(w + 5, buffer->kind);
  guest::st16(w + 6, buffer->length);
  // The time is stored as two 32-bit words, upper half first, filling offsets 8 to 15 of the
  // header.
  guest::st32(w + 8, static_cast<uint32_t>(buffer->time >> 32));
  guest::st32(w + 12, static_cast<uint32_t>(buffer->time));
  if (data && length > 0) std::memcpy(w + cbuf_size, data, static_cast<size_t>(length));

  buffer->write = Wrap(buffer, w + total);
  ++buffer->record_count;
  CheckPositions(buffer);
  return CBUF_OK;
}

int cbuf_read(cbuf* buffer, void* destination, int32_t size) {
  if (!buffer) return CBUF_NO_BUFFER;
  if (buffer->record_count == 0) return CBUF_EMPTY;
  const uint16_t n = guest::ld16(buffer->read + 6);
  int result = CBUF_OK;
  int32_t copy = n;
  // A negative size counts as 0, so the read reports truncation and copies nothing.
  if (size < 0) size = 0;
  if (n > size) {
    copy = size;
    result = CBUF_TRUNCATED;
  }
  // The copy begins with the header, so the destination needs room for it as well as the data.
  if (destination && copy > 0) std::memcpy(destination, buffer->read, static_cast<size_t>(copy));
  --buffer->record_count;
  // Moves on by the full record length even after a truncated copy; the part that did not fit
  // cannot be read again.
  buffer->read = Wrap(buffer, buffer->read + n);
  if (buffer->record_count == 0) CBUF_CHECK(buffer->read == buffer->write);
  CheckPositions(buffer);
  return result;
}
