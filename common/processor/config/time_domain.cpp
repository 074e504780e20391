// Time domains and clocks.
#include "common/processor/config/time_domain.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/processor/config/config_hooks.h"
#include "common/processor/config/instance_link.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Keeps one integer tick rate per domain set, chosen so that clock cycles come out as whole
// numbers of ticks. Setting or declaring a clock leads to TimeDomain_Reevaluate, which rebuilds
// the rate from the whole list when needed, then the tick-to-picosecond fraction and each domain's
// cached scale. The conversions between ticks, cycles and picoseconds only read those cached
// values. Text from commands and configuration is parsed first and reaches a clock through the
// same two setters. A set and a clock must be initialised before a domain is declared on them.
constexpr uint64_t kPsPerSecond = 1000000000000ull;

// Euclid's algorithm; a zero operand yields the other one, and gcd64(0, 0) is 0, so callers rule
// out two zeros before they divide by the result.
uint64_t gcd64(uint64_t a, uint64_t b) {
  while (b != 0) {
    uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// lcm(a, b) = b / gcd(a, b) * a. A zero operand leaves the other one: a
// clock without a frequency yet must not drive the tick rate to 0.
uint64_t lcm64(uint64_t a, uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  // Dividing before multiplying keeps the intermediate value no larger than the result: 3 GHz and
  // 2 GHz have the gcd 1 GHz and give 6 GHz.
  return b / gcd64(a, b) * a;
}

// The text of an absolute frequency names a count of Hz that the clocks can
// hold: digits without a sign, below 2^63 once the scale letters have
// multiplied them (Parse_Scaled has already checked the letters).
bool Hz_Text_Fits(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
  // strtoull accepts a minus sign and wraps the value to a huge unsigned number, so the sign has
  // to be caught beforehand.
  if (*text == '-') return false;
  // strtoull sets errno only on failure; a stale ERANGE would otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  uint64_t value = std::strtoull(text, &end, 0);
  if (errno == ERANGE) return false;
  for (const char* p = end; *p; ++p) {
    uint64_t factor;
    // Setting bit 0x20 folds upper case to lower case, so K and k scale alike. Several letters
    // multiply one after the other.
    switch (*p | 0x20) {
      case 'k': factor = 1000ull; break;
      case 'm': factor = 1000000ull; break;
      case 'g': factor = 1000000000ull; break;
      case 't': factor = 1000000000000ull; break;
      default: factor = 1000000000000000ull; break;  // 'p'
    }
    if (__builtin_mul_overflow(value, factor, &value)) return false;
  }
  // Format_Frequency prints through a signed 64-bit value, hence the lower limit. 10000P is 10^19,
  // which passes the unsigned overflow check but is refused here.
  return value <= static_cast<uint64_t>(INT64_MAX);
}

// An absolute frequency in Hz (Parse_Scaled in base 1000); a text that
// does not fit is refused with the parser's own warning.
bool Parse_Hz(const char* text, uint64_t* hz) {
  int parsed = 0;
  const uint64_t value = Parse_Scaled(text, &parsed, 1000);
  if (!parsed) return false;
  if (!Hz_Text_Fits(text)) {
    WARNING(2, "Bad scaled argument value: %s", text);
    return false;
  }
  *hz = value;
  return true;
}

// Bits needed for r - 1, i.e. ceil(log2 r); 0 for r <= 1.
int bits_for(uint64_t r) {
  if (r <= 1) return 0;
  // Starting from r - 1 makes exact powers of two come out right: r = 8 counts the bits of 7 and
  // gives 3, r = 9 counts those of 8 and gives 4.
  uint64_t v = r - 1;
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Hands out four buffers in turn, so a returned text lasts until the fourth following call.
// Callers must neither free nor keep it.
char* next_text_buffer() {
  static char buffers[4][64];
  static unsigned at = 0;
  return buffers[at++ % 4];
}

// A chain of derived clocks longer than this is a cycle of bases.
constexpr int kMaxClockDepth = 64;

// Follows the bases down to an absolute clock and applies each ratio on the way back, with integer
// division: 2/3 of 1 GHz gives 666666666. A missing base, a zero denominator or a chain that is
// too deep gives 0, which the callers treat as no frequency yet.
uint64_t clock_hz_at(const Clock_Spec* clock, int depth) {
  if (clock == nullptr || depth > kMaxClockDepth) return 0;
  if (clock->absolute) return clock->frequency;
  if (clock->denominator == 0) return 0;
  // Multiplication first, unsigned 64-bit.
  return clock_hz_at(clock->base, depth + 1) * static_cast<uint64_t>(static_cast<int64_t>(clock->numerator)) /
         static_cast<uint64_t>(static_cast<int64_t>(clock->denominator));
}

uint64_t clock_hz(const Clock_Spec* clock) { return clock_hz_at(clock, 0); }

// A clock no domain has claimed needs no update here; TimeDomain_Declare evaluates it later.
void reevaluate_owner(Clock_Spec* clock) {
  if (clock->domain != nullptr) TimeDomain_Reevaluate(clock->domain);
}

bool up_trace() { return DebugFlag_IsOn(DEBUG_UP) != 0; }

// Now of the running job's kernel; all ones when no kernel runs.
uint64_t kernel_now() {
  const tsim* sim = tsim_active();
  return sim != nullptr ? tsim_now(sim) : ~0ull;
}

}  // namespace

// The starting rate of 1 is nonzero because TimeDomain_Reevaluate divides it and takes remainders
// of it. One tick is then a full second, or 10^12 ps.
void Machine_Tick_Base_Init(TimeDomainSet* set) {
  set->head = nullptr;
  set->tick_frequency = 1;
  set->reserved = 0;
  set->ps_numerator = kPsPerSecond;
  set->ps_denominator = 1;
}

// An absolute clock of 0 Hz stands for a clock whose frequency is not known yet. This must run
// before the setters, which read the domain pointer.
void Clock_Init_Base(Clock_Spec* clock) {
  clock->absolute = 1;
  clock->frequency = 0;
  clock->numerator = 0;
  clock->denominator = 0;
  clock->base = nullptr;
  clock->domain = nullptr;
}

void Clock_SetFrequency(Clock_Spec* clock, uint64_t hz) {
  clock->absolute = 1;
  clock->frequency = hz;
  clock->base = nullptr;
  reevaluate_owner(clock);
}

// Only the pointer to the base is stored, so the base must outlive this clock, and its frequency
// is read anew at each evaluation. A null base is accepted and gives a frequency of 0.
void Clock_SetRatio(Clock_Spec* clock, Ratio_Pair ratio, Clock_Spec* base) {
  clock->absolute = 0;
  clock->numerator = ratio.numerator;
  clock->denominator = ratio.denominator;
  clock->base = base;
  reevaluate_owner(clock);
}

uint64_t Clock_FrequencyHz(const Clock_Spec* clock) { return clock_hz(clock); }

// Computes the ticks in one cycle for a given rate, 0 when the clock has no frequency. A derived
// clock works from its base and not from its own rounded Hz: for 2/3 of 1 GHz at 2 GHz ticks, 3 *
// (2 / 1) / 2 gives exactly 3.
uint64_t Clock_TicksPerCycle(const time_domain* domain, uint64_t tick_frequency) {
  const Clock_Spec* clock = domain->clock;
  if (clock->absolute) return clock->frequency != 0 ? tick_frequency / clock->frequency : 0;
  uint64_t base = clock_hz(clock->base);
  if (base == 0 || clock->numerator == 0) return 0;
  // Signed 32-bit, as derived scales have always been computed.
  int32_t product = static_cast<int32_t>(static_cast<int64_t>(clock->denominator) *
                                         static_cast<int64_t>(tick_frequency / base));
  return static_cast<uint64_t>(static_cast<int64_t>(product / clock->numerator));
}

// Returns the least common multiple of the rate so far and the rate this domain needs.
// TimeDomain_Reevaluate folds it over the list.
uint64_t TimeDomain_Common_Rate(const time_domain* domain, uint64_t rate) {
  const Clock_Spec* clock = domain->clock;
  if (clock->absolute) return lcm64(rate, clock->frequency);
  uint64_t f = clock_hz(clock->base) * static_cast<uint64_t>(static_cast<int64_t>(clock->numerator));
  uint64_t d = static_cast<uint64_t>(static_cast<int64_t>(clock->denominator));
  if (f == 0 || d == 0) return rate;
  // The exact frequency is the fraction f / d, and the smallest whole rate that is a multiple of
  // it is f divided by their gcd. For 2/3 of 1 GHz that is 2 GHz, where the rounded 666666666 Hz
  // would give a needlessly large multiple.
  return lcm64(rate, f / gcd64(f, d));
}

// Refreshes one domain after its clock changed, and the whole set if the tick rate no longer suits
// it. The domain must already be in the set's list, or its clock would be missing from the new
// rate.
void TimeDomain_Reevaluate(time_domain* d) {
  TimeDomainSet* s = d->set;
  const uint64_t f = clock_hz(d->clock);
  d->frequency = f;
  // A clock that has no frequency yet gets scale 1 and leaves the rate alone.
  d->scale = f != 0 ? s->tick_frequency / f : 0;
  if (d->scale == 0) d->scale = 1;
  s->reserved = 0;
  // The present rate is already a multiple of this frequency, so the other domains keep their
  // scales.
  if (f == 0 || s->tick_frequency % f == 0) return;

  // The rate is rebuilt from 1 rather than extended from the old one, so frequencies no longer in
  // use drop out of it.
  uint64_t L = 1;
  for (time_domain* e = s->head; e != nullptr; e = e->next) L = TimeDomain_Common_Rate(e, L);
  if (L == 0) L = 1;
  // R is the number of simulated seconds a 64-bit tick counter lasts. At 8 GHz that is 2305843009
  // seconds, which needs 32 bits and so triggers the warning below.
  const uint64_t R = UINT64_MAX / L;
  const int n = bits_for(R);

  if (up_trace()) DEBUG_MESSAGE("UP", nullptr, nullptr, "tick frequency is %s", Format_Frequency(s->tick_frequency));
  s->tick_frequency = L;
  if (n <= 32)
    WARNING(2, "%d bit clock (tick frequency %s, maximum simulated hours %.1f)", n, Format_Frequency(L),
            static_cast<double>(R) / 3600.0);
  // Reducing the fraction keeps the products in the picosecond conversions small. At 6 GHz the gcd
  // is 2 * 10^9, so a tick is 500/3 ps.
  const uint64_t g = gcd64(kPsPerSecond, L);
  s->ps_denominator = L / g;
  s->ps_numerator = kPsPerSecond / g;
  if (up_trace())
    DEBUG_MESSAGE("UP", nullptr, nullptr, "re-evaluate domain %s at %s, scale factor= %lld", d->name,
                  Clock_ToString(d->clock), static_cast<long long>(d->scale));
  // A scale counts ticks of the set's rate, so a new rate makes each cached scale stale, not just
  // that of the changed domain. With 3 GHz and 2 GHz clocks at 6 GHz the scales become 2 and 3.
  for (time_domain* e = s->head; e != nullptr; e = e->next) {
    e->scale = Clock_TicksPerCycle(e, L);
    if (e->scale == 0) e->scale = 1;  // a clock without a frequency: never a divisor of 0
    if (up_trace())
      DEBUG_MESSAGE("UP", nullptr, nullptr, "re-define time domain %s at %s (scale %lld)", e->name,
                    Clock_ToString(e->clock), static_cast<long long>(e->scale));
  }
}

// Copies the name but only points to the set and the clock, which must outlive the domain. Returns
// null without a set or a clock.
time_domain* TimeDomain_Declare(const char* name, TimeDomainSet* set, Clock_Spec* clock) {
  if (set == nullptr || clock == nullptr) return nullptr;
  auto* d = static_cast<time_domain*>(
      Tracked_Calloc(sizeof(time_domain), sizeof(time_domain), "time_domain", __FILE__, __LINE__));
  if (d == nullptr) return nullptr;
  d->name = Tracked_Strdup(name != nullptr ? name : "", __FILE__, __LINE__);
  d->set = set;
  d->clock = clock;
  d->next = set->head;
  set->head = d;
  // If several domains share a clock, this link names the latest one, and only that one is
  // re-evaluated by the clock's setters.
  clock->domain = d;
  TimeDomain_Reevaluate(d);
  if (up_trace())
    DEBUG_MESSAGE("UP", nullptr, nullptr, "declare time domain %s at %s, scale factor= %lld", d->name,
                  Clock_ToString(clock), static_cast<long long>(d->scale));
  return d;
}

// Unlinks and frees the domain but neither the clock nor the set. The tick rate and the other
// scales stay as they are until the next full re-evaluation.
void TimeDomain_Undeclare(time_domain* domain) {
  if (domain == nullptr) return;
  if (up_trace()) DEBUG_MESSAGE("UP", nullptr, nullptr, "undeclare time domain %s", domain->name);
  Tracked_Free(domain->name, __FILE__, __LINE__);
  domain->name = nullptr;
  // The clock may since have been claimed by a newer domain, whose link must survive.
  if (domain->clock != nullptr && domain->clock->domain == domain) domain->clock->domain = nullptr;
  if (domain->set != nullptr) {
    for (time_domain** at = &domain->set->head; *at != nullptr; at = &(*at)->next) {
      if (*at == domain) {
        *at = domain->next;
        break;
      }
    }
  }
  Tracked_Free(domain, __FILE__, __LINE__);
}

// Without a machine the set is null, and TimeDomain_Declare answers with null.
time_domain* Machine_DeclareTimeDomain(InstanceLink* link, const char* name, Clock_Spec* clock) {
  GenericMachine* machine = InstanceLink__GetMachine(link);
  TimeDomainSet* set = machine != nullptr ? Config_Hooks.machine.time_domain_set(machine) : nullptr;
  return TimeDomain_Declare(name, set, clock);
}

// A cycle that has begun counts as a whole one: at scale 4, 8 ticks give 2 cycles and 9 give 3.
// Zero is handled first because ticks - 1 would wrap.
uint64_t TimeDomain_TicksToCycles(uint64_t ticks, const time_domain* domain) {
  if (ticks == 0) return 0;
  const uint64_t scale = domain->scale != 0 ? domain->scale : 1;
  // Ceiling without the overflow of ticks + scale - 1.
  return (ticks - 1) / scale + 1;
}

uint64_t TimeDomain_CurrentCycles(const time_domain* domain) {
  return TimeDomain_TicksToCycles(kernel_now(), domain);
}

// Rounds up to whole picoseconds by adding the denominator less 1 before the division: at 500/3 ps
// per tick, 1 tick gives 167.
uint64_t TimeDomainSet_CurrentPs(const TimeDomainSet* set) {
  const uint64_t t = kernel_now();
  return (set->ps_denominator - 1 + t * set->ps_numerator) / set->ps_denominator;
}

uint64_t TimeDomain_CyclesToPs(const TimeDomainSet* set, uint64_t cycles, const time_domain* domain) {
  if (cycles == 0) return 0;
  return (set->ps_denominator - 1 + cycles * domain->scale * set->ps_numerator) / set->ps_denominator;
}

// Rounds up twice, first to ticks and then to cycles. At 500/3 ps per tick and scale 2, 334 ps
// become 3 ticks and then 2 cycles.
uint64_t TimeDomain_PsToCycles(const TimeDomainSet* set, uint64_t picoseconds, const time_domain* domain) {
  const uint64_t ticks = (set->ps_numerator - 1 + picoseconds * set->ps_denominator) / set->ps_numerator;
  return TimeDomain_TicksToCycles(ticks, domain);
}

uint64_t TimeDomain_ClockHz(const time_domain* domain) { return clock_hz(domain->clock); }

// Names need not be unique; new domains go to the head of the list, so the latest one declared
// under a name is found.
time_domain* TimeDomain_FindByName(time_domain* const* head, const char* name) {
  if (head == nullptr || name == nullptr) return nullptr;
  for (time_domain* d = *head; d != nullptr; d = d->next)
    if (d->name != nullptr && std::strcmp(d->name, name) == 0) return d;
  return nullptr;
}

// A slash selects the ratio form, otherwise the text is a frequency in Hz. Returns 0 on success
// and 1 on bad text, the values of TCL_OK and TCL_ERROR; bad text leaves the clock unchanged.
int Clock_SetFromString(Tcl_Interp* interp, const char* clock_name, Clock_Spec* clock, const char* text,
                        Clock_Spec* base) {
  bool ok = false;
  if (text != nullptr && std::strchr(text, '/') != nullptr) {
    Ratio_Pair ratio;
    if (Parse_Ratio(text, &ratio) && ratio.denominator != 0) {
      Clock_SetRatio(clock, ratio, base);
      ok = true;
    }
  } else if (text != nullptr) {
    uint64_t hz = 0;
    if (Parse_Hz(text, &hz)) {
      Clock_SetFrequency(clock, hz);
      ok = true;
    }
  }
  if (!ok) {
    SimCmd_AppendResult(interp, "1: Error reading freq; got %s", text != nullptr ? text : "");
    return 1;
  }
  SimCmd_AppendResult(interp, "Set %s frequency to %s", clock_name, Clock_ToString(clock));
  return 0;
}

// Takes only the ratio form. Bad text is no error here: the clock keeps its setting, the result
// text says so, and the return value is still 0.
int Clock_SetRatioFromString(Tcl_Interp* interp, const char* clock_name, Clock_Spec* clock, const char* text,
                             Clock_Spec* base) {
  Ratio_Pair ratio;
  if (text != nullptr && Parse_Ratio(text, &ratio) && ratio.denominator != 0) {
    Clock_SetRatio(clock, ratio, base);
    SimCmd_AppendResult(interp, "Set %s frequency to %s", clock_name, Clock_ToString(clock));
  } else {
    SimCmd_AppendResult(interp, "%s frequency left at %s", clock_name, Clock_ToString(clock));
  }
  return 0;
}

int ConfigValue_ToFrequency(time_domain* base, const char* key, const char* text, Clock_Spec* clock) {
  if (text == nullptr) return 0;
  if (std::strchr(text, '/') == nullptr) {
    uint64_t hz = 0;
    if (Parse_Hz(text, &hz)) {
      Clock_SetFrequency(clock, hz);
      return 1;
    }
  } else {
    Ratio_Pair ratio;
    if (Parse_Ratio(text, &ratio) && ratio.denominator != 0) {
      // The ratio refers to the base domain's clock itself, so it follows that clock's frequency
      // and not the domain's cached copy.
      Clock_SetRatio(clock, ratio, base != nullptr ? base->clock : nullptr);
      return 1;
    }
  }
  WARNING(2, "config object %s has bad frequency value %s", key != nullptr ? key : "", text);
  return 0;
}

// A derived clock is shown as its ratio, not in Hz. The text comes from the rotating buffers,
// except for the constant empty text of a null clock.
const char* Clock_ToString(const Clock_Spec* clock) {
  if (clock == nullptr) return "";
  if (clock->absolute) return Format_Frequency(clock->frequency);
  char* text = next_text_buffer();
  std::snprintf(text, 64, "%d/%d", clock->numerator, clock->denominator);
  return text;
}

// Picks the largest unit that divides the value exactly, so nothing is rounded: 1500000000 prints
// as 1500MHz, and 0 as 0GHz.
const char* Format_Frequency(uint64_t hz) {
  char* text = next_text_buffer();
  const long long v = static_cast<long long>(hz);
  if (hz % 1000000000ull == 0)
    std::snprintf(text, 64, "%lldGHz", v / 1000000000ll);
  else if (hz % 1000000ull == 0)
    std::snprintf(text, 64, "%lldMHz", v / 1000000ll);
  else if (hz % 1000ull == 0)
    std::snprintf(text, 64, "%lldKHz", v / 1000ll);
  else
    std::snprintf(text, 64, "%lldHz", v);
  return text;
}
