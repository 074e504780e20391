// A closed span [begin..end] of cycle times, and the shared reference by
// which the skip list and the tracker hold one.
#pragma once

#include <cstdint>
#include <ostream>

#include "common/tvu/Ref_Ptr.h"

namespace TVU {

class Interval {
 public:
  Interval(uint64_t beg_pt, uint64_t end_pt);
  virtual ~Interval() = default;
  Interval(const Interval&) = default;
  Interval& operator=(const Interval&) = default;

  uint64_t Begpt() const { return m_beg; }
  uint64_t Endpt() const { return m_end; }
  bool Contains(uint64_t x) const { return m_beg <= x && x <= m_end; }
  // "[b..e]", or "[b]" for a one-key span.
  virtual void Print(std::ostream& os) const;

 protected:
  // For a span still growing, before any list holds it.
  void SetEndpt(uint64_t end_pt) {
    TVU_CHECK("common/tvu/Interval", m_beg <= end_pt);
    m_end = end_pt;
  }

 private:
  uint64_t m_beg;
  uint64_t m_end;
};

std::ostream& operator<<(std::ostream& os, const Interval& ival);

typedef RefPtr<Interval> pInterval;

}  // namespace TVU
