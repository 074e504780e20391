// Builds a text in a fixed buffer from texts and decimal numbers, cut as
// snprintf cuts (at the buffer's size less one, always ended by a NUL),
// without snprintf's cost: a machine's start composes thousands of keys
// and names.
#pragma once

#include <cstddef>
#include <cstring>

class TextWriter {
 public:
  template <size_t N>
  explicit TextWriter(char (&buffer)[N]) : buffer_(buffer), room_(N - 1) {
    static_assert(N > 0);
    buffer_[0] = 0;
  }
  TextWriter& Text(const char* s) {
    size_t n = std::strlen(s);
    if (n > room_ - used_) n = room_ - used_;
    std::memcpy(buffer_ + used_, s, n);
    used_ += n;
    buffer_[used_] = 0;
    return *this;
  }
  TextWriter& Number(int value) {
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = end;
    *--p = 0;
    // Through unsigned: the most negative int has no positive twin.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
      *--p = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return Text(p);
  }
  const char* Key() const { return buffer_; }

 private:
  char* buffer_;
  size_t room_;
  size_t used_ = 0;
};
