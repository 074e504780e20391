// The invop services of a loaded XCOFF program (exit, main return, printf,
// sprintf, snprintf, malloc, calloc, free) and their formatter.
//
// The formatter never hands a guest format to the host: it parses each
// conversion itself (flags from "-+ #0", width and precision as digits,
// the length modifiers h and l), refuses every other form ('*', %n, a
// conversion outside its table) by printing the piece as it stands, and
// calls the host formatter with a format of its own making and exactly one
// argument of the matching type. Output stays within the given size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/loaders/loader/xcoff_loader.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/processor.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

constexpr size_t kPiece = 512;               // the pending piece, terminator included
constexpr size_t kStringLimit = 511;         // characters of a %s argument
constexpr uint64_t kFormatLimit = 65536;     // bytes of a format string read at most
constexpr unsigned long kFieldLimit = 65536; // largest width or precision honoured
constexpr size_t kServiceBuffer = 512;

MemoryClient* Client(ThreadState* t) { return t->memory_client; }

uint8_t GuestByte(ThreadState* t, uint64_t address) {
  uint8_t b = 0;
  PA_copy_buffer_directly_from(Client(t), address, &b, 1, 0);
  return b;
}

// The output buffer, filled up to size - 1 bytes and always terminated.
struct Output {
  char* bytes;
  size_t size;
  size_t length = 0;
  Output(char* b, size_t s) : bytes(b), size(s) {
    if (size) bytes[0] = '\0';
  }
  void Append(const char* text, size_t n) {
    if (!size) return;
    const size_t room = size - 1 - length;
    const size_t take = n < room ? n : room;
    std::memcpy(bytes + length, text, take);
    length += take;
    bytes[length] = '\0';
  }
  void Append(const std::string& s) { Append(s.data(), s.size()); }
};

// One host conversion of a format the formatter built, with one argument.
template <typename T>
void AppendFormatted(Output& out, const std::string& format, T value) {
  const int n = std::snprintf(nullptr, 0, format.c_str(), value);
  if (n <= 0) return;
  std::vector<char> text(static_cast<size_t>(n) + 1);
  std::snprintf(text.data(), text.size(), format.c_str(), value);
  out.Append(text.data(), static_cast<size_t>(n));
}

// A conversion being read: its text as the guest wrote it and the parts
// the formatter's own format is built from.
struct Conversion {
  std::string piece = "%";
  std::string flags;
  std::string width;
  std::string precision;
  bool has_precision = false;
  int l = 0;
  int h = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where in a conversion the next byte goes.
enum class Stage { Flags, Width, Precision, Length };

}  // namespace

size_t XcoffInvop_Format(char* out_buffer, size_t size, ThreadState* t, int format_register,
                         int first_argument_register) {
  Output out(out_buffer, size);
  if (!t || format_register < 0 || format_register > 31) return 0;
  XcoffImage* image = Xcoff_ThreadImage(t);
  const bool is64 = !image || image->width == 64;
  int gpr = first_argument_register;
  int fpr = 1;
  auto next_gpr = [&]() -> uint64_t { return gpr >= 0 && gpr <= 31 ? t->GPR[gpr++].value : (gpr++, 0); };
  auto next_fpr = [&]() -> double {
    uint64_t bits = fpr >= 0 && fpr <= 31 ? t->FPR[fpr].value : 0;
    fpr++;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  };

  std::string literal;
  auto flush = [&]() {
    out.Append(literal);
    literal.clear();
  };
  uint64_t at = t->GPR[format_register].value;
  uint64_t read = 0;
  auto next_byte = [&]() -> char { return read++ < kFormatLimit ? static_cast<char>(GuestByte(t, at++)) : '\0'; };

  for (;;) {
    const char c = next_byte();
    if (c == '\0') break;
    if (c != '%') {
      literal.push_back(c);
      if (literal.size() == kPiece - 1) flush();
      continue;
    }
    flush();
    Conversion cv;
    Stage stage = Stage::Flags;
    bool done = false;
    while (!done) {
      const char d = next_byte();
      if (d == '\0') {
        // The format ends inside a conversion: the piece as it stands.
        out.Append(cv.piece);
        return out.length;
      }
      cv.piece.push_back(d);
      if (cv.piece.size() >= kPiece - 1) {
        out.Append(cv.piece);
        break;
      }
      if (stage == Stage::Flags) {
        if (std::strchr("-+ #0", d)) {
          cv.flags.push_back(d);
          continue;
        }
        stage = Stage::Width;
      }
      if (stage == Stage::Width) {
        if (IsDigit(d)) {
          cv.width.push_back(d);
          continue;
        }
        if (d == '.') {
          cv.has_precision = true;
          stage = Stage::Precision;
          continue;
        }
        stage = Stage::Length;
      }
      if (stage == Stage::Precision) {
        if (IsDigit(d)) {
          cv.precision.push_back(d);
          continue;
        }
        stage = Stage::Length;
      }
      if (d == 'l' || d == 'h') {
        (d == 'l' ? cv.l : cv.h)++;
        if (cv.l > 2 || cv.h > 2 || (cv.l && cv.h)) {
          out.Append(cv.piece);
          break;
        }
        continue;
      }
      // The conversion character.
      done = true;
      const bool fields_ok = (cv.width.empty() || std::strtoul(cv.width.c_str(), nullptr, 10) <= kFieldLimit) &&
                             cv.width.size() <= 6 && cv.precision.size() <= 6 &&
                             (cv.precision.empty() || std::strtoul(cv.precision.c_str(), nullptr, 10) <= kFieldLimit);
      const std::string head = "%" + cv.flags + cv.width + (cv.has_precision ? "." + cv.precision : "");
      if (!fields_ok && d != '%') {
        out.Append(cv.piece);
        break;
      }
      switch (d) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
          const bool is_signed = d == 'd' || d == 'i';
          uint64_t v;
          if (cv.l == 2 && !is64) {
            const uint64_t high = next_gpr();
            v = (high << 32) | (next_gpr() & 0xFFFFFFFFull);
          } else if (cv.l >= 1) {
            v = next_gpr();
          } else {
            const uint32_t low = static_cast<uint32_t>(next_gpr());
            v = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(low))) : low;
          }
          if (cv.h) {
            const std::string format = head + (cv.h == 2 ? "hh" : "h") + d;
            AppendFormatted(out, format, is_signed ? static_cast<int>(v) : static_cast<int>(static_cast<unsigned>(v)));
          } else if (is_signed) {
            AppendFormatted(out, head + "ll" + d, static_cast<long long>(v));
          } else {
            AppendFormatted(out, head + "ll" + d, static_cast<ull>(v));
          }
          break;
        }
        case 'c':
          AppendFormatted(out, head + 'c', static_cast<int>(static_cast<uint32_t>(next_gpr())));
          break;
        case 's': {
          uint64_t address = next_gpr();
          std::string text;
          for (size_t i = 0; i < kStringLimit; i++) {
            const char ch = static_cast<char>(GuestByte(t, address++));
            if (ch == '\0') break;
            text.push_back(ch);
          }
          AppendFormatted(out, head + 's', text.c_str());
          break;
        }
        case 'p':
          AppendFormatted(out, "%" + cv.flags + "#" + cv.width + (cv.has_precision ? "." + cv.precision : "") + "llx",
                          static_cast<ull>(next_gpr()));
          break;
        case 'a':
        case 'A':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
          if (cv.h) {
            out.Append(cv.piece);
            break;
          }
          AppendFormatted(out, head + d, next_fpr());
          gpr += is64 ? 1 : 2;
          break;
        case '%':
          out.Append("%", 1);
          break;
        default:
          // '*', 'n' and every character outside the table.
          out.Append(cv.piece);
          break;
      }
    }
  }
  flush();
  return out.length;
}

int XcoffInvop_Dispatch(ThreadState* t, uint32_t word) {
  XcoffImage* image = Xcoff_ThreadImage(t);
  if (!image) return 0;
  switch (word) {
    case XCOFF_INVOP_MAINRET:
      Sim_Stop(SIM_STOP_MAIN_PROGRAM_RETURNED);
      return 1;
    case XCOFF_INVOP_EXIT:
      Sim_Stop(SIM_STOP_EXIT_SYSCALL);
      return 1;
    case XCOFF_INVOP_PRINTF: {
      char text[kServiceBuffer];
      XcoffInvop_Format(text, sizeof text, t, 3, 4);
      MESSAGE("%s", text);
      return 1;
    }
    case XCOFF_INVOP_SPRINTF: {
      char text[kServiceBuffer];
      const size_t n = XcoffInvop_Format(text, sizeof text, t, 4, 5);
      PA_copy_buffer_directly_to(Client(t), t->GPR[3].value, text, static_cast<int64_t>(n + 1), 0);
      return 1;
    }
    case XCOFF_INVOP_SNPRINTF: {
      const int32_t asked = static_cast<int32_t>(t->GPR[4].value);
      if (asked < 1) return 1;
      // The buffer is no larger than the memory region it is written to.
      const uint64_t to = t->GPR[3].value;
      MemoryMap* map = t->mcm ? t->mcm->memory_map : nullptr;
      MapListElement* region = map ? MemMap_SearchByAddr(map, to) : nullptr;
      if (!region || (map->list && region == map->list->overflow)) return 1;
      const uint64_t room = region->end - to + 1;
      const size_t n = static_cast<uint64_t>(asked) < room || room == 0 ? static_cast<size_t>(asked)
                                                                        : static_cast<size_t>(room);
      std::vector<char> text(n, '\0');
      XcoffInvop_Format(text.data(), n, t, 5, 6);
      text[n - 1] = '\0';
      PA_copy_buffer_directly_to(Client(t), to, text.data(), static_cast<int64_t>(n), 0);
      return 1;
    }
    case XCOFF_INVOP_MALLOC: {
      const uint64_t size = t->GPR[3].value;
      const uint64_t at = (image->heap_pointer + 15) & ~15ull;
      image->heap_pointer = at + size;
      t->GPR[3].value = at;
      return 1;
    }
    case XCOFF_INVOP_CALLOC: {
      const uint64_t size = t->GPR[3].value * t->GPR[4].value;
      const uint64_t at = (image->heap_pointer + 15) & ~15ull;
      image->heap_pointer = at + size;
      t->GPR[3].value = at;
      // The zeroed bytes end with the memory region that holds them.
      uint64_t zero = static_cast<uint32_t>(size);
      MemoryMap* map = t->mcm ? t->mcm->memory_map : nullptr;
      MapListElement* region = map ? MemMap_SearchByAddr(map, at) : nullptr;
      if (!region || (map->list && region == map->list->overflow)) {
        zero = 0;
      } else if (region->end - at + 1 != 0 && zero > region->end - at + 1) {
        zero = region->end - at + 1;
      }
      if (zero) MemMap_ClearMemory(Client(t), at, static_cast<uint32_t>(zero), 0);
      return 1;
    }
    case XCOFF_INVOP_FREE:
      return 1;
    default:
      return 0;
  }
}
