// Time domains and clocks: every clocked component declares a domain for its
// clock in its machine's domain set; the set ticks at the least common
// multiple of all domain frequencies, so each domain's cycle is a whole
// number of ticks (its scale).
#pragma once

#include <cstdint>

#include <tcl.h>

#include "common/processor/config/config_parse.h"  // Ratio_Pair
#include "common/tsim/src/tsim.h"  // time_domain

struct time_domain;
struct TimeDomainSet;
struct InstanceLink;
struct GenericMachine;

struct Clock_Spec {
  uint32_t absolute;     // 1: own frequency; 0: a ratio of `base`
  uint64_t frequency;    // Hz, absolute clocks
  int32_t numerator;     // derived clocks: base frequency * numerator / denominator
  int32_t denominator;
  Clock_Spec* base;      // base clock of a derived clock, else null
  time_domain* domain;   // the domain that owns the clock, or null
};


struct TimeDomainSet {
  time_domain* head;           // new domains go first
  uint64_t tick_frequency;     // ticks per simulated second
  uint64_t reserved;           // reset to 0 by every re-evaluation
  uint64_t ps_numerator;       // picoseconds = ticks * ps_numerator / ps_denominator
  uint64_t ps_denominator;
};

// {no domains, 1 tick per second}.
void Machine_Tick_Base_Init(TimeDomainSet* set);

void Clock_Init_Base(Clock_Spec* clock);
void Clock_SetFrequency(Clock_Spec* clock, uint64_t hz);
void Clock_SetRatio(Clock_Spec* clock, Ratio_Pair ratio, Clock_Spec* base);
uint64_t Clock_FrequencyHz(const Clock_Spec* clock);
uint64_t Clock_TicksPerCycle(const time_domain* domain, uint64_t tick_frequency);
uint64_t TimeDomain_Common_Rate(const time_domain* domain, uint64_t rate);

time_domain* TimeDomain_Declare(const char* name, TimeDomainSet* set, Clock_Spec* clock);
void TimeDomain_Undeclare(time_domain* domain);
time_domain* Machine_DeclareTimeDomain(InstanceLink* link, const char* name, Clock_Spec* clock);
void TimeDomain_Reevaluate(time_domain* domain);

uint64_t TimeDomain_TicksToCycles(uint64_t ticks, const time_domain* domain);
uint64_t TimeDomain_CurrentCycles(const time_domain* domain);
uint64_t TimeDomainSet_CurrentPs(const TimeDomainSet* set);
uint64_t TimeDomain_CyclesToPs(const TimeDomainSet* set, uint64_t cycles, const time_domain* domain);
uint64_t TimeDomain_PsToCycles(const TimeDomainSet* set, uint64_t picoseconds, const time_domain* domain);
uint64_t TimeDomain_ClockHz(const time_domain* domain);
time_domain* TimeDomain_FindByName(time_domain* const* head, const char* name);

// Command forms: the text goes to the interpreter's result.
int Clock_SetFromString(Tcl_Interp* interp, const char* clock_name, Clock_Spec* clock, const char* text,
                        Clock_Spec* base);
int Clock_SetRatioFromString(Tcl_Interp* interp, const char* clock_name, Clock_Spec* clock, const char* text,
                             Clock_Spec* base);
// Configuration text: 1 when the clock was set, 0 for no text or bad text.
int ConfigValue_ToFrequency(time_domain* base, const char* key, const char* text, Clock_Spec* clock);

// Texts in rotating static buffers (a few may be used in one message).
const char* Clock_ToString(const Clock_Spec* clock);
const char* Format_Frequency(uint64_t hz);

