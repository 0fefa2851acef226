#include "eval/statistics.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace eval {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMedianPercent = 50;
constexpr double kP95Percent = 95;

}  // namespace

Interval WilsonInterval(std::uint64_t successes, std::uint64_t trials, double z) {
  if (trials == 0) return {0, 1};
  successes = std::min(successes, trials);
  const double n = static_cast<double>(trials);
  const double p = static_cast<double>(successes) / n;
  const double z2 = z * z;
  const double denominator = 1 + z2 / n;
  const double centre = (p + z2 / (2 * n)) / denominator;
  const double half = std::abs(z) / denominator * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
  // At 0 and n the formula gives the bound only up to rounding; the exact one is known.
  const double low = successes == 0 ? 0 : std::clamp(centre - half, 0.0, 1.0);
  const double high = successes == trials ? 1 : std::clamp(centre + half, 0.0, 1.0);
  return {low, high};
}

double Percentile(std::span<const double> sorted, double p) {
  if (sorted.empty() || std::isnan(p)) return kNaN;
  const double rank = std::clamp(p, 0.0, 100.0) / 100 * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(rank);
  const double fraction = rank - static_cast<double>(below);
  // Without a fraction the neighbour is not read: it may not exist, and an infinite
  // value would turn the interpolation into NaN.
  if (fraction == 0) return sorted[below];
  return sorted[below] + fraction * (sorted[below + 1] - sorted[below]);
}

TimeSummary Summarize(std::span<const double> values) {
  std::vector<double> sorted;
  sorted.reserve(values.size());
  std::copy_if(values.begin(), values.end(), std::back_inserter(sorted), [](double v) { return !std::isnan(v); });
  if (sorted.empty()) return {0, kNaN, kNaN, kNaN, kNaN};
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : sorted) sum += v;
  return {sorted.size(), sum / static_cast<double>(sorted.size()), Percentile(sorted, kMedianPercent),
          Percentile(sorted, kP95Percent), sorted.back()};
}

}  // namespace eval
