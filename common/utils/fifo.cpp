#include "common/utils/fifo.h"

#include "common/utils/tracked_alloc.h"

FifoQ* FifoQ_New(int32_t capacity) {
  auto* q = static_cast<FifoQ*>(Tracked_Malloc(sizeof(FifoQ), sizeof(FifoQ), "FifoQ", __FILE__, __LINE__));
  if (q) FifoQ_Init(q, capacity);
  return q;
}

void FifoQ_Init(FifoQ* queue, int32_t capacity) {
  if (!queue) return;
  // A negative capacity would ask for an absurd array: treat it as none.
  if (capacity < 0) capacity = 0;
  queue->slots = nullptr;
  if (capacity > 0) {
    queue->slots = static_cast<void**>(Tracked_Malloc(sizeof(void*) * static_cast<size_t>(capacity),
                                                      sizeof(void*), "VOID *", __FILE__, __LINE__));
  }
  queue->capacity = capacity;
  queue->head = 0;
  queue->tail = 0;
  queue->count = 0;
}

void FifoQ_Free(FifoQ* queue) {
  if (!queue) return;
  if (queue->capacity > 0 && queue->slots) Tracked_Free(queue->slots, __FILE__, __LINE__);
  queue->slots = nullptr;
}

void FifoQ_Delete(FifoQ* queue) {
  if (!queue) return;
  FifoQ_Free(queue);
  Tracked_Free(queue, __FILE__, __LINE__);
}

TFifoQ* TFifoQ_New(int32_t capacity) {
  auto* q = static_cast<TFifoQ*>(Tracked_Malloc(sizeof(TFifoQ), sizeof(TFifoQ), "TFifoQ", __FILE__, __LINE__));
  if (q) TFifoQ_Init(q, capacity);
  return q;
}

TFifoE* TFifoQ_Init(TFifoQ* queue, int32_t capacity) {
  if (!queue) return nullptr;
  if (capacity < 0) capacity = 0;
  queue->elements = static_cast<TFifoE*>(Tracked_Malloc(sizeof(TFifoE) * static_cast<size_t>(capacity),
                                                        sizeof(TFifoE), "TFifoE", __FILE__, __LINE__));
  queue->capacity = capacity;
  queue->head = 0;
  queue->tail = 0;
  queue->count = 0;
  return queue->elements;
}

void TFifoQ_Free(TFifoQ* queue) {
  if (!queue) return;
  if (queue->elements) Tracked_Free(queue->elements, __FILE__, __LINE__);
  queue->elements = nullptr;
}

void TFifoQ_Delete(TFifoQ* queue) {
  if (!queue) return;
  TFifoQ_Free(queue);
  Tracked_Free(queue, __FILE__, __LINE__);
}
