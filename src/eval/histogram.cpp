/*
 * Implements the histogram over a given range. The constructor rejects ranges without meaningful
 * bins, Add sorts each value into a bin or into one of the outside counters, and Clear zeroes
 * every counter while keeping the range and bin count.
 */
#include "eval/histogram.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace eval {

Histogram::Histogram(double low, double high, std::size_t bins) : m_low(low), m_high(high), m_bins(bins) {
  if (bins == 0) throw std::invalid_argument("histogram without bins");
  if (!std::isfinite(low) || !std::isfinite(high) || !(high > low))
    throw std::invalid_argument("histogram needs finite ends with low < high");
}

double Histogram::Edge(std::size_t i) const {
  if (i >= m_bins.size()) return m_high;
  return m_low + (m_high - m_low) * static_cast<double>(i) / static_cast<double>(m_bins.size());
}

void Histogram::Add(double value) {
  ++m_total;
  if (std::isnan(value)) {
    ++m_invalid;
  } else if (value < m_low) {
    ++m_underflow;
  } else if (value > m_high) {
    ++m_overflow;
  } else {
    const std::size_t last = m_bins.size() - 1;
    // With 0..100 in 10 bins, 37 gives 3.7, so bin 3 (Edge 30 to 40); 100 itself goes straight to
    // bin 9, and the loops below move i only when rounding crossed an edge.
    std::size_t i = value == m_high ? last
                                    : std::min(last, static_cast<std::size_t>((value - m_low) / (m_high - m_low) *
                                                                              static_cast<double>(m_bins.size())));
    // The division may round across an edge; Edge() is what the bins promise, so it decides.
    while (i > 0 && value < Edge(i)) --i;
    while (i < last && value >= Edge(i + 1)) ++i;
    ++m_bins[i];
  }
}

void Histogram::Clear() {
  std::fill(m_bins.begin(), m_bins.end(), 0);
  m_underflow = m_overflow = m_invalid = m_total = 0;
}

}  // namespace eval
