#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "eval/standard_figures.h"

// The axes of a DET plot (FNMR against FMR, both on the normal-deviate scale), shared by
// every painter of one so they all choose the same range, ticks and positions. Pure
// functions of their arguments; any thread may call them.
namespace eval {

// A tick of a DET axis: a rate and its label.
struct DetTick {
  double rate;
  std::string_view label;
};

// Every tick an axis may carry, in increasing rate.
inline constexpr DetTick kDetTicks[] = {{1e-6, "0.0001 %"}, {1e-5, "0.001 %"}, {1e-4, "0.01 %"}, {1e-3, "0.1 %"},
                                        {1e-2, "1 %"},      {0.05, "5 %"},     {0.1, "10 %"},    {0.2, "20 %"},
                                        {0.5, "50 %"},      {0.8, "80 %"},     {0.95, "95 %"},   {0.99, "99 %"}};

// The rates both axes span, 0 < low < high < 1, each end a tick.
struct DetRange {
  double low = 1e-4;
  double high = 0.5;
};

// The range that holds every placed rate (PlaceFmr: a rate with no events at its
// rule-of-three bound) and interval end of `rates`: from the tick below the smallest
// placed rate or positive interval end (0.01 % at the highest, 0.0001 % at the lowest) to
// the first tick at or above the largest (50 % at the lowest, 99 % at the highest). Rates
// without trials are left out; none at all gives 0.01 % to 50 %.
DetRange DetRangeOf(std::span<const Proportion> rates);

// The ticks within `range`, in increasing rate.
std::vector<DetTick> DetTicksIn(const DetRange& range);

// Where `rate` lies along an axis spanning `range`, on the normal-deviate scale: 0 at the
// low end, 1 at the high end. Rates outside the range (0 and 1 included) are clamped to
// its ends; NaN gives 0.
double DetAxisFraction(double rate, const DetRange& range);

}  // namespace eval
