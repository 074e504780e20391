// The overflow agent: a sparse memory of 4 KB pages that answers every
// address no other element of the map holds, when the machine option
// MEMORY_OVERFLOW is on. Its range starts at 0, so offsets are physical
// addresses; unwritten memory reads as 0.
#pragma once

#include <cstdint>

struct GenericMachine;
struct MMAPIentry_s;

constexpr uint64_t OVERFLOW_PAGE_SIZE = 4096;

// Tracking tag "struct overflow_memory_page", zeroed.
struct overflow_memory_page {
  overflow_memory_page* next;
  uint64_t address;  // low 12 bits clear
  uint8_t data[OVERFLOW_PAGE_SIZE];
};

// Tracking tag "Overflow_memory".
struct Overflow_memory {
  GenericMachine* machine;
  overflow_memory_page* pages;  // newest first
};

extern MMAPIentry_s Overflow_MMAPI;

void Overflow_SetMachine(void* agent, GenericMachine* machine);
