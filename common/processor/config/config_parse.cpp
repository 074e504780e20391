/*
 * Numbers are read with strtoull or strtol in base 0, and the place where the number stopped then
 * decides between success, suffix and failure. Apart from Parse_Ratio, which returns its status,
 * the parsers report through *ok; a null ok is redirected to a local so that later code can write
 * it unconditionally. Parse_Bool hands the word to Tcl instead, so the main interpreter must exist
 * before it is called.
 */
#include "common/processor/config/config_parse.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <tcl.h>

#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"

uint64_t Parse_Int_Ext(const char* text, int* ok, int quiet) {
  int dummy;
  if (!ok) ok = &dummy;
  if (!text) text = "";
  char* end = nullptr;
  uint64_t value = std::strtoull(text, &end, 0);
  const char* p = end;
  while (*p == ' ' || *p == '\t') ++p;
  // The suffix is all lower case or all upper case and must end the text.
  if (std::strcmp(p, "ull") == 0 || std::strcmp(p, "ULL") == 0) p += 3;
  // Anything left after the blanks and the suffix rejects the whole text: "12 ull" gives 12, while
  // "12x" fails.
  if (*p == '\0') {
    *ok = 1;
    return value;
  }
  *ok = 0;
  if (!quiet) WARNING(2, "Bad int argument value: %s", text);
  return 0;
}

uint64_t Parse_Int(const char* text, int* ok) { return Parse_Int_Ext(text, ok, 0); }

uint64_t Parse_Int_Quiet(const char* text, int* ok) { return Parse_Int_Ext(text, ok, 1); }

uint64_t Parse_Scaled(const char* text, int* ok, uint64_t base) {
  int dummy;
  if (!ok) ok = &dummy;
  if (!text) text = "";
  char* end = nullptr;
  uint64_t value = std::strtoull(text, &end, 0);
  // Each letter multiplies again, so letters combine: with base 1024, "4M" gives 4194304 and "1kk"
  // gives 1048576.
  for (const char* p = end; *p; ++p) {
    uint64_t factor;
    switch (*p | 0x20) {  // lower case for letters
      case 'k': factor = base; break;
      case 'm': factor = base * base; break;
      case 'g': factor = base * base * base; break;
      case 't': factor = base * base * base * base; break;
      case 'p': factor = base * base * base * base * base; break;
      default:
        WARNING(2, "Bad scaled argument value: %s", text);
        *ok = 0;
        return 0;
    }
    value *= factor;  // modulo 2^64, as the arithmetic of the type
  }
  *ok = 1;
  return value;
}

uint64_t Parse_PhysAddr(const char* text, int* ok) {
  int dummy;
  if (!ok) ok = &dummy;
  if (!text) text = "";
  char* end = nullptr;
  uint64_t value = std::strtoull(text, &end, 0);
  if (*end != '\0') {
    WARNING(2, "Bad physical address argument value: %s", text);
    *ok = 0;
    return 0;
  }
  *ok = 1;
  return value;
}

int Parse_Bool(const char* text, int* ok) {
  int dummy;
  if (!ok) ok = &dummy;
  int value = 0;
  // Tcl leaves its message about a refused word in the main interpreter.
  if (!text || Tcl_GetBoolean(Sim_Globals.interp, text, &value) != TCL_OK) {
    *ok = 0;
    return 0;
  }
  *ok = 1;
  return value ? 1 : 0;
}

// Euclid's algorithm: (6, 4) becomes (4, 2), then (2, 0), giving 2. Parse_Ratio passes only
// positive values, so the result is at least 1 and can be divided by.
static int32_t Gcd32(int32_t a, int32_t b) {
  while (b != 0) {
    int32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

int Parse_Ratio(const char* text, Ratio_Pair* ratio) {
  Ratio_Pair r = {1, 1};
  if (!text) text = "";
  // strtol leaves errno alone on success, so a stale ERANGE from an earlier call would otherwise
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(text, &end, 0);
  // Ratios scale clocks, so only positive parts make sense; a zero part
  // would leave the reduction and every later division undefined.
  if ((*end != '\0' && *end != '/') || errno == ERANGE || n <= 0 || n > INT32_MAX) {
    WARNING(2, "Bad numerator argument value: %s", text);
    return 0;
  }
  r.numerator = static_cast<int32_t>(n);
  if (*end == '/') {
    const char* dtext = end + 1;
    errno = 0;
    long d = std::strtol(dtext, &end, 0);
    if (end == dtext || *end != '\0' || errno == ERANGE || d <= 0 || d > INT32_MAX) {
      WARNING(2, "Bad denominator argument value: %s", text);
      return 0;
    }
    r.denominator = static_cast<int32_t>(d);
  }
  int32_t g = Gcd32(r.numerator, r.denominator);
  r.numerator /= g;
  r.denominator /= g;
  // The target is written only on success, so a caller's preset survives bad text. "6/4" stores 3
  // and 2.
  if (ratio) *ratio = r;
  return 1;
}
