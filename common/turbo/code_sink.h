// Two small containers of fast execution: the code sink both translators
// emit host code into, and the growable pointer array.
#pragma once

#include <cstdint>
#include <cstring>

// A byte writer over a code buffer: position, bytes left, and the initial
// size as its name in the overflow message.
struct CodeSink {
  uint64_t pos;
  uint64_t remaining;
  uint64_t id;
};

void sink_init(CodeSink* sink, void* base, uint64_t size);
inline uint64_t sink_pos(const CodeSink* sink) { return sink->pos; }
// Reports a full sink (the byte that did not fit is dropped).
CodeSink* sink_full(CodeSink* sink);
// Appends one byte; a full sink reports it and drops the byte.
inline CodeSink* sink_emit1(CodeSink* sink, uint8_t byte) {
  if (sink->remaining == 0) return sink_full(sink);
  *reinterpret_cast<uint8_t*>(sink->pos) = byte;
  sink->pos += 1;
  sink->remaining -= 1;
  return sink;
}
// Appends `count` bytes at once; where fewer are left, byte by byte, so
// that the bytes that fit land and each one that does not is reported.
inline CodeSink* sink_emit_bytes(CodeSink* sink, const uint8_t* bytes, uint32_t count) {
  if (sink->remaining < count) {
    for (uint32_t i = 0; i < count; ++i) sink_emit1(sink, bytes[i]);
    return sink;
  }
  std::memcpy(reinterpret_cast<void*>(sink->pos), bytes, count);
  sink->pos += count;
  sink->remaining -= count;
  return sink;
}
// A short instruction of at most kSinkShortMax bytes put together in place:
// sink_short_begin gives where to write it (the sink's next byte when it has
// room for the longest, else `buffer`), sink_short_end takes the `count`
// bytes written, through sink_emit_bytes where they went to `buffer`.
constexpr uint32_t kSinkShortMax = 24;
inline uint8_t* sink_short_begin(CodeSink* sink, uint8_t* buffer) {
  return sink->remaining >= kSinkShortMax ? reinterpret_cast<uint8_t*>(sink->pos) : buffer;
}
inline void sink_short_end(CodeSink* sink, const uint8_t* bytes, uint32_t count) {
  if (bytes != reinterpret_cast<const uint8_t*>(sink->pos)) {
    sink_emit_bytes(sink, bytes, count);
    return;
  }
  sink->pos += count;
  sink->remaining -= count;
}
// Appends four bytes, low byte first (x86-64 immediates and displacements).
inline CodeSink* sink_emit4(CodeSink* sink, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return sink_emit_bytes(sink, bytes, 4);
}

// An array of pointers that grows on access.
struct Darr {
  uint32_t count;
  void** items;
};

void darr_init(Darr* array);
// The address of element `index`, the array grown (new slots null) when it
// does not reach that far.
void** darr_get(Darr* array, uint32_t index);
