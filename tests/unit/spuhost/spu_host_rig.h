// An SPU of a small machine, its output caught in a file, and the `mtspr`
// word that asks the host for a service.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "zem/apu/apusim/spu_decode.h"

namespace spu_host_test {

// mtspr with the service code in RB, RT and SA as given.
inline uint32_t Service(uint32_t code, uint32_t rt = 3, uint32_t sa = 4) {
  return spu_test::RR("mtspr", rt, sa, code);
}

class HostRig {
 public:
  HostRig() : apu_(rig_.apu()) {
    out_ = std::tmpfile();
    apu_->out = out_;
    apu_->pc = 0x100;
  }
  ~HostRig() {
    apu_->out = stderr;
    if (out_) std::fclose(out_);
  }
  APU_t* apu() const { return apu_; }
  // Executes the service through the instruction.
  void Run(uint32_t code, uint32_t rt = 3, uint32_t sa = 4) {
    const uint32_t w = Service(code, rt, sa);
    SPU_Decode(w)->routine(apu_, w);
  }
  // What the SPU printed since the last call.
  std::string Output() {
    std::fflush(out_);
    std::string text;
    std::fseek(out_, static_cast<long>(read_), SEEK_SET);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) text.append(buf, n);
    read_ += text.size();
    std::fseek(out_, 0, SEEK_END);
    return text;
  }
  void PutString(uint32_t at, const std::string& s) {
    std::memcpy(&apu_->ls[at], s.c_str(), s.size() + 1);
  }
  std::string GetString(uint32_t at) const { return reinterpret_cast<const char*>(&apu_->ls[at]); }

 private:
  spu_test::SpuRig rig_;
  APU_t* apu_;
  FILE* out_ = nullptr;
  size_t read_ = 0;
};

}  // namespace spu_host_test
