#include "common/processor/config/config_limits.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>

#include "common/processor/config/config_parse.h"

namespace {

enum class Kind {
  kCount,  // C notation, as the integer lookups read it
  kSize,   // scale letters k, m, g, t, p of base 1024, as the scaled lookups
};

struct Limit {
  const char* key;  // plain form, lower case
  Kind kind;
  uint64_t min, max;
  const char* range;  // why the range is what it is
};

constexpr uint64_t kAll = ~uint64_t{0};

const Limit kLimits[] = {
    {"processor/number_of_threads", Kind::kCount, 1, CONFIG_MAX_THREADS_PER_PROCESSOR,
     "a processor has 1 to 8 hardware threads"},
    {"cpus", Kind::kCount, 0, CONFIG_MAX_PROCESSORS, "a machine has at most 128 processors"},
    {"cores_per_chip", Kind::kCount, 0, CONFIG_MAX_PROCESSORS, "a machine has at most 128 processors"},
    {"chip/cores_per_chip", Kind::kCount, 0, CONFIG_MAX_PROCESSORS, "a machine has at most 128 processors"},
    {"number_of_mcms", Kind::kCount, 1, CONFIG_MAX_MCMS, "a machine has 1 to 128 MCMs"},
    {"chips", Kind::kCount, 1, 4096, "a machine has 1 to 4096 chips"},
    {"memory_size", Kind::kSize, 0, CONFIG_MAX_REGION_SIZE, "a memory region holds at most 2^63 bytes"},
    {"memory_start", Kind::kSize, 0, kAll, "a memory address is below 2^64"},
    {"memory_alloc_size", Kind::kSize, 0, CONFIG_MAX_REGION_SIZE, "a memory chunk holds at most 2^63 bytes"},
};

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The plain form of a key: lower case, without its index components and
// without a leading MCM or CPU scope ("MCM/1/cpus" is "cpus",
// "processor/3/number_of_threads" is "processor/number_of_threads").
std::string PlainKey(const char* key) {
  std::string out;
  bool first = true;
  bool scope = false;
  const char* p = key;
  while (true) {
    const char* slash = std::strchr(p, '/');
    std::string part(p, slash ? static_cast<size_t>(slash - p) : std::strlen(p));
    for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (first && (part == "mcm" || part == "cpu")) {
      scope = true;
    } else if (!(AllDigits(part) && (scope || !first))) {
      if (!out.empty()) out += '/';
      out += part;
    }
    first = false;
    if (!slash) break;
    p = slash + 1;
  }
  return out;
}

bool AllDigits(const char* begin, const char* end) {
  if (begin == end) return false;
  for (const char* c = begin; c != end; ++c)
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  return true;
}

// The last component of each limited key, with its length.
struct LastPart {
  const char* text;
  size_t size;
};
struct LastParts_t {
  LastPart parts[std::size(kLimits)];
  uint64_t sizes;  // bit n clear: no last component is n bytes long (n < 64)
  const LastPart* begin() const { return parts; }
  const LastPart* end() const { return parts + std::size(kLimits); }
};
const LastParts_t& LastParts() {
  static const LastParts_t table = [] {
    LastParts_t t{};
    for (size_t i = 0; i < std::size(kLimits); ++i) {
      const char* slash = std::strrchr(kLimits[i].key, '/');
      t.parts[i].text = slash ? slash + 1 : kLimits[i].key;
      t.parts[i].size = std::strlen(t.parts[i].text);
      t.sizes |= t.parts[i].size < 64 ? uint64_t{1} << t.parts[i].size : ~uint64_t{0};
    }
    return t;
  }();
  return table;
}

// Whether the key's plain form can be a limited one: its last component
// (the key's last one that is not all digits, or its first) must end a
// limited key. Every key of a machine is checked, few are limited, and the
// plain form costs far more than this.
bool MayBeLimited(const char* key) {
  const char* end = key + std::strlen(key);
  const char* start = end;
  while (true) {
    const void* slash = memrchr(key, '/', static_cast<size_t>(end - key));
    start = slash ? static_cast<const char*>(slash) + 1 : key;
    if (start == key || !AllDigits(start, end)) break;
    end = start - 1;
  }
  const size_t n = static_cast<size_t>(end - start);
  const LastParts_t& parts = LastParts();
  if (n < 64 && !(parts.sizes >> n & 1)) return false;
  // The limited keys are lower case: a component that agrees with one
  // ignoring case agrees with its first letter made lower case.
  const int first = std::tolower(static_cast<unsigned char>(*start));
  for (const LastPart& l : parts)
    if (l.size == n && l.text[0] == first && strncasecmp(l.text, start, n) == 0) return true;
  return false;
}

const Limit* FindLimit(const char* key) {
  if (!key || !MayBeLimited(key)) return nullptr;
  const std::string plain = PlainKey(key);
  for (const Limit& l : kLimits)
    if (plain == l.key) return &l;
  return nullptr;
}

const char* SkipBlanks(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

enum class Reading { kValue, kOutOfRange, kBad };

// The integer lookups' syntax; a sign or a number past 64 bits is out of
// range rather than the lookups' two's complement or wrap-around.
Reading ReadCount(const char* text, uint64_t* out) {
  int ok = 0;
  const uint64_t value = Parse_Int_Quiet(text, &ok);
  if (!ok) return Reading::kBad;
  const char* digits = SkipBlanks(text);
  if (*digits == '-') return Reading::kOutOfRange;
  errno = 0;
  (void)std::strtoull(digits, nullptr, 0);
  if (errno == ERANGE) return Reading::kOutOfRange;
  *out = value;
  return Reading::kValue;
}

// The scaled lookups' syntax (no blanks after the number), likewise without
// sign and wrap-around.
Reading ReadSize(const char* text, uint64_t* out) {
  const char* digits = SkipBlanks(text);
  char* end = nullptr;
  errno = 0;
  uint64_t value = std::strtoull(digits, &end, 0);
  bool past = errno == ERANGE || *digits == '-';
  for (const char* p = end; *p; ++p) {
    int power;
    switch (*p | 0x20) {
      case 'k': power = 1; break;
      case 'm': power = 2; break;
      case 'g': power = 3; break;
      case 't': power = 4; break;
      case 'p': power = 5; break;
      default: return Reading::kBad;
    }
    for (int i = 0; i < power; ++i) {
      if (value > kAll / 1024) past = true;
      value *= 1024;
    }
  }
  if (past) return Reading::kOutOfRange;
  *out = value;
  return Reading::kValue;
}

Reading Read(const Limit& limit, const char* text, uint64_t* out) {
  if (!text) text = "";
  return limit.kind == Kind::kCount ? ReadCount(text, out) : ReadSize(text, out);
}

}  // namespace

int ConfigLimit_Read(const char* key, const char* value, uint64_t* out) {
  const Limit* limit = FindLimit(key);
  uint64_t v = 0;
  if (!limit || !value || Read(*limit, value, &v) != Reading::kValue) return 0;
  if (out) *out = v;
  return 1;
}

int ConfigLimit_Check(const char* key, const char* value, char* why, size_t size) {
  const Limit* limit = FindLimit(key);
  if (!limit) return 1;
  uint64_t v = 0;
  const char* reason = nullptr;
  const Reading reading = Read(*limit, value, &v);
  if (reading == Reading::kBad)
    reason = limit->kind == Kind::kCount ? "not a number" : "not a size (a number, then k, m, g, t or p)";
  else if (reading == Reading::kOutOfRange || v < limit->min || v > limit->max)
    reason = limit->range;
  if (!reason) return 1;
  if (why && size) std::snprintf(why, size, "%s %s is refused: %s", key, value ? value : "", reason);
  return 0;
}
