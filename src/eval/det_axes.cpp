/*
 * Chooses the shared range of a DET plot's two axes from the rates to be drawn, lists the ticks
 * inside it and maps a rate onto an axis through NormalQuantile.
 */
#include "eval/det_axes.h"

#include <algorithm>
#include <cmath>

#include "eval/operating_points.h"
#include "eval/report_html.h"

namespace eval {

namespace {

// Two rates this close count as one tick: a tick never drops out of a range through
// rounding.
constexpr double kTickSlack = 1e-3;

}  // namespace

DetRange DetRangeOf(std::span<const Proportion> rates) {
  double lowest = 1e-3, highest = 0.5;
  for (const Proportion& p : rates) {
    const std::optional<PlacedFmr> placed = PlaceFmr(p);
    if (!placed) continue;
    if (placed->value > 0) lowest = std::min(lowest, placed->value);
    if (p.interval.low > 0) lowest = std::min(lowest, p.interval.low);
    highest = std::max(highest, std::max(placed->value, p.interval.high));
  }
  // The ends start at the outermost ticks and the loops narrow each to the nearest tick beyond the
  // data: a smallest rate of 0.00002 gives 0.001 % and a largest of 0.6 gives 80 %.
  DetRange range{std::begin(kDetTicks)->rate, std::rbegin(kDetTicks)->rate};
  for (const DetTick& t : kDetTicks)
    if (t.rate <= lowest * (1 - kTickSlack)) range.low = t.rate;
  for (auto it = std::rbegin(kDetTicks); it != std::rend(kDetTicks); ++it)
    if (it->rate >= highest) range.high = it->rate;
  return range;
}

std::vector<DetTick> DetTicksIn(const DetRange& range) {
  std::vector<DetTick> ticks;
  for (const DetTick& t : kDetTicks)
    if (t.rate >= range.low * (1 - kTickSlack) && t.rate <= range.high * (1 + kTickSlack)) ticks.push_back(t);
  return ticks;
}

double DetAxisFraction(double rate, const DetRange& range) {
  if (std::isnan(rate)) return 0;
  const double zLow = NormalQuantile(range.low), zHigh = NormalQuantile(range.high);
  if (!(zHigh > zLow)) return 0;
  const double z = NormalQuantile(std::clamp(rate, range.low, range.high));
  // With the range 0.01 % to 50 %, zLow is about -3.72 and zHigh 0, so a rate of 1 % (z about
  // -2.33) lands at about 0.37.
  return std::clamp((z - zLow) / (zHigh - zLow), 0.0, 1.0);
}

}  // namespace eval
