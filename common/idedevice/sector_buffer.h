// The byte queue between an IDE drive and whoever moves its data (the data
// port or a DMA engine): a ring of size + 1 bytes with one slot always left
// empty, so that full and empty are told apart without a count.
#pragma once

#include <cstdint>

// Tracking tag "SectorBuffer"; its data "uint8".
struct SectorBuffer {
  uint8_t* data;
  int32_t capacity;  // the requested size plus 1
  int32_t read;
  int32_t write;
};

SectorBuffer* SectorBuffer_new(int size);
void SectorBuffer_free(SectorBuffer* buffer);

inline bool SectorBuffer_isEmpty(const SectorBuffer* b) { return b->read == b->write; }
inline bool SectorBuffer_isFull(const SectorBuffer* b) {
  int32_t next = b->write + 1;
  if (next == b->capacity) next = 0;
  return next == b->read;
}
inline void SectorBuffer_clear(SectorBuffer* b) { b->read = b->write = 0; }

// Appends one byte (the name is historical). Writing into a full buffer is a
// fatal error and drops the byte.
void SectorBuffer_writeWord(SectorBuffer* buffer, uint8_t byte);
// Removes the oldest byte. Reading an empty buffer is a fatal error and gives 0.
uint8_t SectorBuffer_readByte(SectorBuffer* buffer);

// The same two moves for a guest's register access: the misuse is a level-2
// warning with the same text, never a stop.
void SectorBuffer_guestWrite(SectorBuffer* buffer, uint8_t byte);
uint8_t SectorBuffer_guestRead(SectorBuffer* buffer);
