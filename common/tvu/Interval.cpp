/*
 * Checks that a span does not end before it begins, and prints spans: 3 to 7 as [3..7].
 */
#include "common/tvu/Interval.h"

namespace TVU {

Interval::Interval(uint64_t beg_pt, uint64_t end_pt) : m_beg(beg_pt), m_end(end_pt) {
  TVU_CHECK("common/tvu/Interval", beg_pt <= end_pt);
}

void Interval::Print(std::ostream& os) const {
  os << "[" << m_beg;
  if (m_end != m_beg) os << ".." << m_end;
  os << "]";
}

// Print is virtual, so a derived interval streams in its own form.
std::ostream& operator<<(std::ostream& os, const Interval& ival) {
  ival.Print(os);
  return os;
}

}  // namespace TVU
