// Two small containers of fast execution: the code sink both translators
// emit host code into, and the growable pointer array.
#pragma once

#include <cstdint>

// A byte writer over a code buffer: position, bytes left, and the initial
// size as its name in the overflow message.
struct CodeSink {
  uint64_t pos;
  uint64_t remaining;
  uint64_t id;
};

void sink_init(CodeSink* sink, void* base, uint64_t size);
uint64_t sink_pos(const CodeSink* sink);
// Appends one byte; a full sink reports it and drops the byte.
CodeSink* sink_emit1(CodeSink* sink, uint8_t byte);
// Appends four bytes, low byte first (x86-64 immediates and displacements).
CodeSink* sink_emit4(CodeSink* sink, uint32_t value);

// An array of pointers that grows on access.
struct Darr {
  uint32_t count;
  void** items;
};

void darr_init(Darr* array);
// The address of element `index`, the array grown (new slots null) when it
// does not reach that far.
void** darr_get(Darr* array, uint32_t index);
