// What the chip's unit tests share: reads and writes through an MCM's
// memory map as a processor makes them, and a search of message lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"

namespace zem_test {

inline bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Reads and writes through the MCM's memory map, as a processor does.
class ChipAccess {
 public:
  explicit ChipAccess(MCM* mcm) : mcm_(mcm), client_(MemoryClientCreate(nullptr, mcm, "test", 0)) {}
  ~ChipAccess() { MemoryClientDelete(mcm_, client_); }
  ChipAccess(const ChipAccess&) = delete;
  ChipAccess& operator=(const ChipAccess&) = delete;
  int read(uint64_t address, int length, uint64_t* value) {
    *value = 0xDEADull;
    return Read_Memory_Reg(client_, address, length, value, MEMMAP_KIND_PROCESSOR, 0);
  }
  uint64_t read8(uint64_t address) {
    uint64_t v = 0;
    EXPECT_EQ(read(address, 8, &v), 1) << std::hex << address;
    return v;
  }
  int write(uint64_t address, int length, uint64_t value) {
    return Write_Mapped_Memory_Reg(client_, address, length, value, MEMMAP_KIND_PROCESSOR, 0);
  }

 private:
  MCM* mcm_;
  MemoryClient* client_;
};

}  // namespace zem_test
