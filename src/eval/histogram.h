#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace eval {

// Counts of values in `bins` equal bins over [low, high), with the last bin closed:
// a value exactly equal to `high` is counted in the last bin, so that a scale like
// quality 0..100 needs no extra bin for its top value. Values below `low` count as
// underflow, values above `high` as overflow (infinities included), NaN as invalid.
// A value lands in bin i exactly when Edge(i) <= value < Edge(i + 1).
class Histogram {
 public:
  // Throws std::invalid_argument for no bins, for high <= low and for ends that are
  // not finite: such a histogram has no meaningful bins.
  Histogram(double low, double high, std::size_t bins);

  void Add(double value);
  void Clear();

  // One count per bin, from low to high.
  const std::vector<std::uint64_t>& Bins() const { return m_bins; }
  // The lower edge of bin i for i < bins; Edge(bins) is `high`. i above bins gives `high`.
  double Edge(std::size_t i) const;
  std::uint64_t Underflow() const { return m_underflow; }
  std::uint64_t Overflow() const { return m_overflow; }
  std::uint64_t Invalid() const { return m_invalid; }
  // Every value added, whichever counter took it (invalid ones included).
  std::uint64_t Total() const { return m_total; }

 private:
  double m_low;
  double m_high;
  std::vector<std::uint64_t> m_bins;
  std::uint64_t m_underflow = 0;
  std::uint64_t m_overflow = 0;
  std::uint64_t m_invalid = 0;
  std::uint64_t m_total = 0;
};

}  // namespace eval
