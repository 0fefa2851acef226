#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Rates and time figures of an evaluation run. Pure functions of their arguments; any
// thread may call them.
namespace eval {

// z of the two-sided 95 % normal quantile.
inline constexpr double kZ95 = 1.959963984540054;

// A closed interval of proportions, 0 <= low <= high <= 1.
struct Interval {
  double low;
  double high;
};

// The Wilson score interval of a proportion observed as `successes` out of `trials`, at
// the confidence whose two-sided normal quantile is `z` (95 % by default; the sign of z
// is ignored). No trials give {0, 1}; successes above trials count as `trials`. The ends
// are clamped to [0, 1], and are exactly 0 for no successes and exactly 1 for all.
Interval WilsonInterval(std::uint64_t successes, std::uint64_t trials, double z = kZ95);

// The p-th percentile (p in percent) of `sorted`, which must be in ascending order and
// hold no NaN: linear interpolation between the closest ranks at rank p/100 * (n - 1),
// counted from 0 (the "type 7" definition of most statistics packages). p is clamped to
// 0..100, so 0 gives the smallest value and 100 the largest. NaN for no data or a NaN p.
double Percentile(std::span<const double> sorted, double p);

// The usual figures of a list of times. NaN values are left out of all of them (and out
// of `count`); with nothing left, count is 0 and the others are NaN.
struct TimeSummary {
  std::size_t count;
  double mean;
  double median;
  double p95;
  double max;
};
// Summarizes `values` in any order; copies and sorts them, the input is not changed.
TimeSummary Summarize(std::span<const double> values);

}  // namespace eval
