#include "common/idedevice/sector_buffer.h"

#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

constexpr const char* kFullText = "SectorBuffer_writeWord(): Attempt to write to full buffer, buffer size= %d";
constexpr const char* kEmptyText = "SectorBuffer_readByte(): Attempt to read from empty buffer, buffer size= %d";

void Put(SectorBuffer* b, uint8_t byte) {
  b->data[b->write] = byte;
  if (++b->write == b->capacity) b->write = 0;
  if (DebugFlag_IsOn(DEBUG_IDE) && SectorBuffer_isFull(b))
    DEBUG_MESSAGE("IDE", nullptr, nullptr, "SectorBuffer_writeWord(): Buffer is now Full!, buffer size= %d",
                  b->capacity);
}

uint8_t Take(SectorBuffer* b) {
  uint8_t byte = b->data[b->read];
  if (++b->read == b->capacity) b->read = 0;
  if (DebugFlag_IsOn(DEBUG_IDE) && SectorBuffer_isEmpty(b))
    DEBUG_MESSAGE("IDE", nullptr, nullptr, "SectorBuffer_readByte(): Buffer is now Empty!, buffer size= %d",
                  b->capacity);
  return byte;
}

}  // namespace

SectorBuffer* SectorBuffer_new(int size) {
  auto* b = static_cast<SectorBuffer*>(Tracked_Calloc(sizeof(SectorBuffer), sizeof(SectorBuffer), "SectorBuffer",
                                                      __FILE__, __LINE__));
  b->capacity = size + 1;
  b->data = static_cast<uint8_t*>(Tracked_Calloc(static_cast<size_t>(b->capacity), 1, "uint8", __FILE__, __LINE__));
  b->read = b->write = 0;
  return b;
}

void SectorBuffer_free(SectorBuffer* buffer) {
  if (!buffer) return;
  Tracked_Free(buffer->data, __FILE__, __LINE__);
  Tracked_Free(buffer, __FILE__, __LINE__);
}

void SectorBuffer_writeWord(SectorBuffer* buffer, uint8_t byte) {
  if (SectorBuffer_isFull(buffer)) {
    FATAL_ERROR(__FILE__, __LINE__, kFullText, buffer->capacity);
    return;
  }
  Put(buffer, byte);
}

uint8_t SectorBuffer_readByte(SectorBuffer* buffer) {
  if (SectorBuffer_isEmpty(buffer)) {
    FATAL_ERROR(__FILE__, __LINE__, kEmptyText, buffer->capacity);
    return 0;
  }
  return Take(buffer);
}

void SectorBuffer_guestWrite(SectorBuffer* buffer, uint8_t byte) {
  if (SectorBuffer_isFull(buffer)) {
    WARNING(2, kFullText, buffer->capacity);
    return;
  }
  Put(buffer, byte);
}

uint8_t SectorBuffer_guestRead(SectorBuffer* buffer) {
  if (SectorBuffer_isEmpty(buffer)) {
    WARNING(2, kEmptyText, buffer->capacity);
    return 0;
  }
  return Take(buffer);
}
