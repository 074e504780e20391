// A reader attached to this process's event stream, as an outside reader
// program attaches: records read back at their byte offsets.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tools/emit_reader/emit_data.h"
#include "tools/emit_reader/emit_reader.h"

namespace pell_test {

class AttachedReader {
 public:
  AttachedReader() = default;
  AttachedReader(const AttachedReader&) = delete;
  AttachedReader& operator=(const AttachedReader&) = delete;
  ~AttachedReader() { detach(); }

  // The simulator must expect the reader first ("ereader expect 1").
  bool attach() {
    index_ = EMIT_AttachReader(getpid(), &control_, 0, 0);
    return index_ >= 0;
  }
  void detach() {
    if (index_ >= 0 && control_.rData) EMIT_Quit(&control_, index_, 0);
    index_ = -1;
  }
  uint64_t next() const { return control_.rData->next_write; }
  const unsigned char* bytes(uint64_t seq) const {
    return reinterpret_cast<const unsigned char*>(&control_.eData[EMIT_RING_INDEX(seq)]);
  }
  template <typename T>
  T at(uint64_t seq, size_t offset) const {
    T v;
    std::memcpy(&v, bytes(seq) + offset, sizeof v);
    return v;
  }
  std::string text(uint64_t seq, size_t offset, size_t size) const {
    const char* p = reinterpret_cast<const char*>(bytes(seq) + offset);
    return std::string(p, strnlen(p, size));
  }

 private:
  eControl control_{};
  int index_ = -1;
};

}  // namespace pell_test
