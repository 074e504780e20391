// FIFO queue records for outside code (plug-ins, tools). The module only
// creates and releases queues; the code that uses a queue keeps its positions.
#pragma once

#include <cstdint>

struct FifoQ {
  void** slots;
  int32_t capacity;
  int32_t head;
  int32_t tail;
  int32_t count;
};

// One element of a TFifoQ: two 64-bit words.
struct TFifoE {
  uint64_t word[2];
};

struct TFifoQ {
  TFifoE* elements;
  int32_t capacity;
  int32_t head;
  int32_t tail;
  int32_t count;
};

FifoQ* FifoQ_New(int32_t capacity);
// Capacity 0: no slot array; else capacity pointer slots. Counters 0.
void FifoQ_Init(FifoQ* queue, int32_t capacity);
// Frees the slot array when the capacity is above 0.
void FifoQ_Free(FifoQ* queue);
// FifoQ_Free, then the record.
void FifoQ_Delete(FifoQ* queue);

TFifoQ* TFifoQ_New(int32_t capacity);
// An element array of capacity elements (also for capacity 0); counters 0;
// returns the array.
TFifoE* TFifoQ_Init(TFifoQ* queue, int32_t capacity);
void TFifoQ_Free(TFifoQ* queue);
void TFifoQ_Delete(TFifoQ* queue);
