// The SPU's formatted output: printf of code 21 and the small letter prints
// of codes 5, 6 and 12. The guest's format text never reaches the host's
// printf: each conversion is rebuilt from its parsed flags, width,
// precision and one conversion letter, with the length modifier of the
// value actually passed.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_host_services.h"
#include "zem/apu/apusim/spu_regs.h"

namespace {

// Widths and precisions beyond this are cut to it.
constexpr int kMaxWidth = 4096;

// Guest output falls back to stderr when the SPU has no stream of its own.
FILE* Out(const APU_t* apu) { return apu->out ? apu->out : stderr; }

int Put(FILE* out, const char* text, size_t length) {
  return static_cast<int>(std::fwrite(text, 1, length, out));
}

int Printf(FILE* out, const char* fmt, ...) PELL_PRINTF(2, 3);
// A failed print counts as 0 characters, so the running count of the callers never goes down.
int Printf(FILE* out, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = std::vfprintf(out, fmt, args);
  va_end(args);
  return n < 0 ? 0 : n;
}

// Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0. The memcpy
// avoids an aliasing violation.
float SingleOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
double DoubleOf(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

std::string LsText(const APU_t* apu, uint32_t address) {
  // Up to the NUL or the end of local store.
  std::string s;
  // Only the start address is masked. The scan itself stops at the end of local store and does not
  // wrap, so an unterminated string ends there.
  for (uint32_t a = address & apu->lslr; a < SPU_LS_BYTES && apu->ls[a]; ++a) s.push_back(static_cast<char>(apu->ls[a]));
  return s;
}

// ---- printf (code 21) ----

// One argument slot: $4..$10 for arguments 1 to 7, then 16-byte stack slots
// at $1 + 16 * (n + 2).
struct Slot {
  // The bytes stay in guest order and are decoded on reading. w(k) takes word k, 0 to 3, and d()
  // the first doubleword.
  uint8_t b[16];
  uint32_t w(int k) const { return guest::ld32(&b[4 * k]); }
  uint64_t d() const { return guest::ld64(&b[0]); }
};

// n counts from 1: argument 7 is register 10, and argument 8 is the first on the stack, at $1 +
// 160.
Slot ArgSlot(const APU_t* apu, int n) {
  Slot s;
  if (n <= 7) {
    std::memcpy(s.b, apu->reg[n + 3], 16);
  } else {
    const uint32_t base = spu::W(apu, 1, 0) + 16u * static_cast<uint32_t>(n + 2);
    // Masking each byte address by itself lets a slot that runs over the end of local store wrap
    // to its start.
    for (uint32_t i = 0; i < 16; ++i) s.b[i] = apu->ls[(base + i) & apu->lslr & (SPU_LS_BYTES - 1)];
  }
  return s;
}

enum class Size { k32, k64, kVector };

// The has_ fields tell a missing width or precision from a zero one, since "%.0f" and "%f" print
// differently.
struct Spec {
  std::string flags;
  bool has_width = false;
  int width = 0;
  bool has_precision = false;
  int precision = 0;
  Size size = Size::k32;
  char letter = 0;
};

// Negative values are kept because "*" can supply them: the C library reads a negative width as
// left alignment and a negative precision as none.
int Clamp(int v) { return v > kMaxWidth ? kMaxWidth : (v < -kMaxWidth ? -kMaxWidth : v); }

// The host format of one conversion with the given length modifier.
std::string HostFormat(const Spec& c, const char* length, char letter) {
  // Width and precision become stars, so their values travel as arguments. A guest "%-8.3f" turns
  // into "%-*.*f".
  std::string f = "%" + c.flags;
  if (c.has_width) f += "*";
  if (c.has_precision) f += ".*";
  f += length;
  f += letter;
  return f;
}

// The stars take their values first, width before precision, then the value itself. The type of
// value must match the length modifier and letter in fmt, because the variadic call converts
// nothing to fit.
int Emit(FILE* out, const Spec& c, const std::string& fmt, auto value) {
  if (c.has_width && c.has_precision) return Printf(out, fmt.c_str(), c.width, c.precision, value);
  if (c.has_width) return Printf(out, fmt.c_str(), c.width, value);
  if (c.has_precision) return Printf(out, fmt.c_str(), c.precision, value);
  return Printf(out, fmt.c_str(), value);
}

bool Signed(char l) { return l == 'd' || l == 'i'; }
// strchr also matches the terminating NUL. Letters taken from the format are never NUL, because
// LsText stops at the first one.
bool Integer(char l) { return std::strchr("diouxXcp", l) != nullptr; }
bool Floating(char l) { return std::strchr("eEfgGaA", l) != nullptr; }

// One element: a 32- or 64-bit integer, or a double.
int EmitInteger(FILE* out, const Spec& c, uint64_t v, bool wide) {
  const char l = c.letter;
  // Only the low byte is printed, so 0x141 gives "A".
  if (l == 'c') return Emit(out, c, HostFormat(c, "", 'c'), static_cast<int>(static_cast<uint8_t>(v)));
  if (l == 'p') return Emit(out, c, HostFormat(c, "", 'p'), reinterpret_cast<void*>(static_cast<uintptr_t>(v)));
  if (wide) {
    if (Signed(l)) return Emit(out, c, HostFormat(c, "ll", l), static_cast<long long>(v));
    return Emit(out, c, HostFormat(c, "ll", l), static_cast<unsigned long long>(v));
  }
  if (Signed(l)) return Emit(out, c, HostFormat(c, "", l), static_cast<int>(static_cast<uint32_t>(v)));
  return Emit(out, c, HostFormat(c, "", l), static_cast<unsigned>(v));
}

// k picks the element of a vector and is 0 for a scalar. count is used by "n" alone, which prints
// nothing and returns 0.
int EmitElement(APU_t* apu, FILE* out, const Spec& c, const Slot& s, int k, int count) {
  const char l = c.letter;
  if (Integer(l)) return EmitInteger(out, c, c.size == Size::k64 ? s.d() : s.w(k), c.size == Size::k64);
  if (Floating(l)) {
    // A scalar is a double in the first eight bytes of the slot, while each vector element is a
    // single in its own word.
    const double v = c.size == Size::kVector ? static_cast<double>(SingleOf(s.w(k))) : DoubleOf(s.d());
    return Emit(out, c, HostFormat(c, "", l), v);
  }
  if (l == 's') return Emit(out, c, HostFormat(c, "", 's'), LsText(apu, s.w(k)).c_str());
  if (l == 'n') {
    // Stores the count so far as a big-endian word in local store. Each byte address is masked, so
    // the write stays inside the array.
    const uint32_t a = s.w(k) & apu->lslr;
    uint8_t word[4];
    guest::st32(word, static_cast<uint32_t>(count));
    for (uint32_t i = 0; i < 4; ++i) apu->ls[(a + i) & (SPU_LS_BYTES - 1)] = word[i];
  }
  return 0;
}

// Digits at p; p moves past them.
int Digits(const char*& p, const char* end) {
  int v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    // Accumulation stops at six digits, which prevents overflow, but the remaining digits are
    // still consumed. The callers then clamp the value.
    if (v < 100000) v = v * 10 + (*p - '0');
    ++p;
  }
  return v;
}

// "*" with an optional "digits$" after it.
void SkipPosition(const char*& p, const char* end) {
  // p moves only if a "$" follows the digits. The position number is discarded, so arguments are
  // always taken in sequence.
  const char* q = p;
  while (q < end && *q >= '0' && *q <= '9') ++q;
  if (q < end && *q == '$') p = q + 1;
}

}  // namespace

void SPU_HostPrintf(APU_t* apu) {
  FILE* out = Out(apu);
  // The format is a copy, so a "%n" that writes over the guest's text does not disturb the
  // parsing.
  const std::string format = LsText(apu, spu::W(apu, 3, 0));
  const char* p = format.c_str();
  const char* end = p + format.size();
  int count = 0;
  int next = 1;  // the next argument
  while (p < end) {
    const char* pct = static_cast<const char*>(std::memchr(p, '%', end - p));
    const char* stop = pct ? pct : end;
    count += Put(out, p, stop - p);
    if (!pct) break;
    const char* start = pct;
    p = pct + 1;
    Spec c;
    // Flags. I (locale digits) is accepted and dropped.
    while (p < end && std::strchr("#0 +'I-", *p)) {
      // Repeated flags are dropped, which limits the host format to six flag characters.
      if (*p != 'I' && c.flags.find(*p) == std::string::npos) c.flags.push_back(*p);
      ++p;
    }
    if (p < end && *p == '*') {
      ++p;
      SkipPosition(p, end);
      c.has_width = true;
      // Each star uses up an argument slot before the value does: "%*.*f" takes width, precision
      // and value from arguments 1, 2 and 3.
      c.width = Clamp(static_cast<int32_t>(ArgSlot(apu, next++).w(0)));
    } else if (p < end && *p >= '0' && *p <= '9') {
      c.has_width = true;
      c.width = Clamp(Digits(p, end));
    }
    if (p < end && *p == '.') {
      ++p;
      // A lone "." counts as precision 0, since Digits returns 0 when it finds none.
      c.has_precision = true;
      if (p < end && *p == '*') {
        ++p;
        SkipPosition(p, end);
        c.precision = Clamp(static_cast<int32_t>(ArgSlot(apu, next++).w(0)));
      } else {
        c.precision = Clamp(Digits(p, end));
      }
    }
    while (p < end && std::strchr("hlLjtzq", *p)) {
      // The extra step here and the one at the loop's end consume both letters. A single "l" and
      // the other modifiers are skipped without changing the size.
      if (*p == 'l' && p + 1 < end && p[1] == 'l') {
        c.size = Size::k64;
        ++p;
      } else if (*p == 'q') {
        c.size = Size::kVector;
      }
      ++p;
    }
    // Nothing of the unfinished conversion is printed, but the count gathered so far is still
    // returned.
    if (p >= end) break;  // the format ends inside the conversion
    c.letter = *p;
    if (c.letter == '%') {
      count += Put(out, "%", 1);
      ++p;
      continue;
    }
    if (c.letter == 'C' || c.letter == 'S') {
      // No argument is taken; the conversion is printed as written.
      ++p;
      count += Put(out, start, p - start);
      continue;
    }
    // p stays on the letter, so the next pass prints it with the text that follows: "%5y" comes
    // out as "y".
    if (!Integer(c.letter) && !Floating(c.letter) && c.letter != 's' && c.letter != 'n') continue;  // printed as text
    ++p;
    const Slot s = ArgSlot(apu, next++);
    // A vector prints as "{a,b,c,d}", with flags, width and precision applied to each element.
    if (c.size == Size::kVector && c.letter != 'n') {
      count += Put(out, "{", 1);
      for (int k = 0; k < 4; ++k) {
        if (k) count += Put(out, ",", 1);
        count += EmitElement(apu, out, c, s, k, count);
      }
      count += Put(out, "}", 1);
    } else {
      count += EmitElement(apu, out, c, s, 0, count);
    }
  }
  std::fflush(out);
  // The count replaces word 0 of $3, where the format address was. The other three words keep
  // their contents.
  spu::SetW(apu, 3, 0, static_cast<uint32_t>(count));
}

// ---- the letter prints of codes 5, 6 and 12 ----

namespace spu_host {

// variant 5: four words, 6: eight halfwords, 12: two doublewords.
void LetterPrint(APU_t* apu, uint32_t rt, uint32_t sa, int variant) {
  FILE* out = Out(apu);
  const std::string format = LsText(apu, spu::W(apu, rt, 0));
  // The limit is the number of elements in one 16-byte register, and it keeps the index given to
  // arg within the register.
  const int limit = variant == 5 ? 4 : variant == 6 ? 8 : 2;
  int used = 0;
  auto arg = [&](int k) -> uint64_t {
    if (variant == 5) return spu::W(apu, sa, k);
    if (variant == 6) return guest::ld16(&apu->reg[sa][2 * k]);
    return guest::ld64(&apu->reg[sa][8 * k]);
  };
  for (size_t i = 0; i < format.size(); ++i) {
    const char ch = format[i];
    if (ch != '%') {
      std::fputc(ch, out);
      continue;
    }
    if (i + 1 >= format.size()) {
      std::fputc('%', out);
      break;
    }
    const char l = format[++i];
    if (l == '%') {
      std::fputc('%', out);
      continue;
    }
    // Only the "l" is swallowed, so the "d" of "%ld" then prints as ordinary text.
    if (variant == 5 && l == 'l') {
      WARNING(2, "This simulator does not support the %%l format");
      continue;
    }
    const char* known = variant == 5 ? "duxpcsef" : variant == 6 ? "udxcs" : "duxcsfe";
    // A letter unknown to the variant, or one that comes after the values have run out, prints
    // nothing and uses up no value.
    if (!std::strchr(known, l) || used >= limit) continue;
    const uint64_t v = arg(used++);
    switch (l) {
      case 'd':
        // arg returns the halfword zero-extended, so the cast restores the sign: 0xFFFF prints as
        // -1.
        if (variant == 6) Printf(out, "%d", static_cast<int>(static_cast<int16_t>(v)));
        else if (variant == 12) Printf(out, "%lld", static_cast<long long>(v));
        else Printf(out, "%d", static_cast<int>(static_cast<uint32_t>(v)));
        break;
      case 'u':
        if (variant == 6) Printf(out, "%u", static_cast<unsigned>(v));
        else if (variant == 12) Printf(out, "%lld", static_cast<long long>(v));
        else Printf(out, "%d", static_cast<int>(static_cast<uint32_t>(v)));
        break;
      case 'x':
        if (variant == 12) Printf(out, "%llx", static_cast<unsigned long long>(v));
        else Printf(out, "%x", static_cast<unsigned>(v));
        break;
      case 'p': Printf(out, "0x%x", static_cast<unsigned>(v)); break;
      case 'c': std::fputc(static_cast<int>(v & 0xFF), out); break;
      case 's': {
        const std::string s = LsText(apu, static_cast<uint32_t>(v));
        Put(out, s.data(), s.size());
        break;
      }
      case 'e':
      case 'f': {
        const double d = variant == 12 ? DoubleOf(v) : static_cast<double>(SingleOf(static_cast<uint32_t>(v)));
        Printf(out, l == 'e' ? "%e" : "%f", d);
        break;
      }
    }
  }
  std::fflush(out);
}

}  // namespace spu_host
