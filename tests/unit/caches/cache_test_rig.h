// What the cache tests share beside their own machines: memory read and
// written around the caches, a line's state, a line put into a cache, and a
// body run inside a job of the machine's kernel.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/caches/cache_records.h"
#include "common/caches/cache_store.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"

namespace cache_test {

inline uint64_t PlainRead(MCM* mcm, uint64_t address, int length) {
  uint64_t value = 0;
  MemoryClient plain{};
  plain.mcm = mcm;
  Read_Memory_Reg(&plain, address, length, &value, 0, 0);
  return value;
}

inline void PlainWrite(MCM* mcm, uint64_t address, int length, uint64_t value) {
  MemoryClient plain{};
  plain.mcm = mcm;
  Write_Mapped_Memory_Reg(&plain, address, length, value, 0, 0);
}

// cs_State_Invalid when the cache does not hold the line.
inline uint32_t LineState(CacheImp_s* cache, uint64_t address) {
  uint32_t state = cs_State_Invalid;
  if (cs_find_real(cache->store, address, &state, nullptr) == -1) return cs_State_Invalid;
  return state;
}

// The line of the address into the cache in the state, its bytes counting
// up from the first; the line's index.
inline int HoldCounting(CacheImp_s* cache, uint64_t address, uint32_t state, uint8_t first) {
  const uint64_t base = cs_line_base(cache->store, address);
  std::vector<uint8_t> data(cache->line_size);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(first + i);
  const int line = cs_choose_victim(cache->store, base, base, 0, nullptr);
  cs_insert(cache->store, line, base, base, data.data(), state);
  return line;
}

// Runs the body in a job of the kernel, then lets the jobs it started
// (castouts, pushes, evictions) finish.
class JobRunner {
 public:
  void Run(tsim* sim, std::function<void()> body) {
    body_ = std::move(body);
    stop_ = 0;
    job_new(sim, "driver", nullptr,
            [](void* self) {
              auto* runner = static_cast<JobRunner*>(self);
              runner->body_();
              current_delay_ticks(100);
              runner->stop_ = 1;
            },
            this);
    tsim_run(sim, &stop_);
  }

 private:
  std::function<void()> body_;
  uint32_t stop_ = 0;
};

}  // namespace cache_test
