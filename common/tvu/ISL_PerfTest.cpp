/*
 * Times inserts and queries on an interval skip list for each pairing of a span d with a level
 * probability p. A fresh list takes the intervals [i..i+d] for i from 0 to 99, one timed pass
 * queries it, and a second, untimed pass checks the size and contents of the answers. The timer
 * gathers wall and cpu seconds, but the printed figures are cpu time alone.
 */
#include "common/tvu/ISL_PerfTest.h"

#include <sys/resource.h>
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <iostream>

#include "common/tvu/ISL.h"

#define PERF_CHECK(cond) TVU_CHECK("common/tvu/ISL_PerfTest", cond)

namespace {

struct PerfTimer {
  double wall_total;
  double cpu_total;
  double wall_start;
  double cpu_start;
  bool running;
};

double WallNow() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + tv.tv_usec / 1000000.0;
}

double CpuNow() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1000000.0 + ru.ru_stime.tv_sec +
         ru.ru_stime.tv_usec / 1000000.0;
}

void TimerReset(PerfTimer& t) { t = PerfTimer{0, 0, 0, 0, false}; }

// Leaves the totals alone, so start and stop pairs add up until TimerReset clears them.
void TimerStart(PerfTimer& t) {
  t.wall_start = WallNow();
  t.cpu_start = CpuNow();
  t.running = true;
}

void TimerStop(PerfTimer& t) {
  // Without this, a repeated stop would count the time since the last start twice.
  if (!t.running) return;
  t.cpu_total += CpuNow() - t.cpu_start;
  t.wall_total += WallNow() - t.wall_start;
  t.running = false;
}

void Report(const PerfTimer& t, double* wall, double* cpu, bool print) {
  double w = t.wall_total;
  double c = t.cpu_total;
  // A running timer is read without stopping it: the open stretch goes into the result, not into
  // the totals.
  if (t.running) {
    w += WallNow() - t.wall_start;
    c += CpuNow() - t.cpu_start;
  }
  if (print) {
    std::printf("%7.3f secs of wall clock time\n", w);
    std::printf("%7.3f secs of cpu and system time\n", c);
  }
  if (wall != nullptr) *wall = w;
  if (cpu != nullptr) *cpu = c;
}

const uint32_t kSpans[] = {1, 5, 10, 50, 100, 500, 1000};
constexpr uint32_t kIntervals = 100;
constexpr int kProbabilities = 14;

}  // namespace

void TVU_ISL_Perf_Test() {
  TVU::pInterval ivals[kIntervals];
  PerfTimer timer;
  std::printf("D,P,Insert,Find,Delete\n");
  for (uint32_t d : kSpans) {
    for (uint32_t i = 0; i < kIntervals; ++i) ivals[i] = new TVU::Interval(i, i + d);
    float p = 0.2f;
    for (int step = 0; step < kProbabilities; ++step, p += 0.05f) {
      TVU::ISL* isl = new TVU::ISL;
      // random() draws from 0 to 2^31 - 1, so scaling p by 2^31 lets about a share p of the draws
      // end a node's growth; p = 0.5 gives 1073741824. This must precede the inserts that create
      // nodes.
      TVU::ISL::s_level_threshold = static_cast<int64_t>(p * 2147483648.0f);
      double insert_time = 0;
      double find_time = 0;
      TimerReset(timer);
      TimerStart(timer);
      for (uint32_t i = 0; i < kIntervals; ++i) isl->Insert(ivals[i]);
      TimerStop(timer);
      Report(timer, nullptr, &insert_time, false);

      TimerReset(timer);
      TimerStart(timer);
      TVU::ISL::MarkerSet* ms_ptr = new TVU::ISL::MarkerSet;
      TVU::ISL::MarkerSet& ms = *ms_ptr;
      // Runs d + 101 queries, the last one just past the final interval's end at 99 + d, so find
      // times for different spans cover different amounts of work.
      for (uint32_t i = 0; i <= d + kIntervals; ++i) isl->Find(i, ms);
      TimerStop(timer);
      Report(timer, nullptr, &find_time, false);

      // Key i lies in the intervals that begin between i - d and i, cut to 0..99. For d = 10 the
      // bounds are 11 and 100: key 5 has 6 intervals, key 50 has 11, and key 105 has 100 - 95 = 5.
      const uint32_t r_lo = d + 1 < kIntervals ? d + 1 : kIntervals;
      const uint32_t r_hi = d + 1 < kIntervals ? kIntervals : d + 1;
      for (uint32_t i = 0; i < d + kIntervals; ++i) {
        isl->Find(i, ms);
        if (i < r_lo) {
          if (ms.Population() != i + 1) {
            std::cout << "i+1= " << i + 1 << ", I=" << i << ": " << ms << std::endl;
            std::cout << *isl << std::endl;
          }
          PERF_CHECK(ms.Population() == i + 1);
        } else if (i < r_hi) {
          if (ms.Population() != r_lo)
            std::cout << "r_lo= " << r_lo << ", I=" << i << ": " << ms << std::endl;
          PERF_CHECK(ms.Population() == r_lo);
        } else {
          PERF_CHECK(ms.Population() == (100 - (i - d)));
        }
        // Marks left from a larger earlier answer may follow the live ones; the empty reference in
        // the first of them ends the walk.
        for (TVU::ISL::MarkerSet::Mark* m = ms.First(); m != nullptr && !m->IVal().IsEmpty();
             m = m->Next())
          PERF_CHECK(m->IVal()->Contains(i));
      }
      std::printf("%d,%f,%f,%f,N/A\n", static_cast<int>(d), static_cast<double>(p), insert_time, find_time);
      delete ms_ptr;
      delete isl;
    }
  }
  for (auto& ival : ivals) ival = TVU::pInterval();
}
