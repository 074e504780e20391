// A load-and-reserve reservation: one list per MCM (the MCM keeps the head
// and the count of active ones). Provisional layout of the storage layer's
// record, with the fields the processor core touches.
#pragma once

#include <cstdint>

struct MCM;

struct Reservation_t {
  const char* owner;        // the requester's name
  MCM* mcm;                 // owning MCM
  uint32_t active;
  uint64_t granule;         // real address with the low 7 bits clear (128-byte granule)
  Reservation_t* next;
};
