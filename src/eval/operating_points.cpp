#include "eval/operating_points.h"

#include <array>
#include <charconv>
#include <cmath>

namespace eval {

namespace {

// Two log distances that differ by less than this are equal: the same counts reached by
// another sum must not decide a tie.
constexpr double kTieTolerance = 1e-12;

std::string Percent(double value) {
  std::array<char, 64> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), 100 * value, std::chars_format::fixed, 2);
  return ec == std::errc() ? std::string(buf.data(), end) + " %" : std::string("-");
}

std::string ChosenText(std::string_view name, std::span<const OperatingPoint> points, double target) {
  std::string line = "closest to FMR " + std::string(name) + ": ";
  const std::optional<ChosenLevel> chosen = ClosestToFmr(points, target);
  if (!chosen) return line + "- (no level has impostor comparisons)\n";
  const Proportion& fmr = points[chosen->point].fmr;
  line += "level " + std::to_string(chosen->level) + " (FMR ";
  if (chosen->fmr.atRuleOfThree)
    line += "0 of " + std::to_string(fmr.trials) + ", at the rule-of-three bound " + Percent(chosen->fmr.value) + ")";
  else
    line += Percent(chosen->fmr.value) + ")";
  return line + "\n";
}

}  // namespace

std::optional<PlacedFmr> PlaceFmr(const Proportion& fmr) {
  if (fmr.trials == 0) return std::nullopt;
  if (fmr.events == 0) return PlacedFmr{std::min(1.0, 3.0 / static_cast<double>(fmr.trials)), true};
  return PlacedFmr{static_cast<double>(fmr.events) / static_cast<double>(fmr.trials), false};
}

std::optional<ChosenLevel> ClosestToFmr(std::span<const OperatingPoint> points, double target) {
  if (!(target > 0)) return std::nullopt;
  std::optional<ChosenLevel> best;
  double bestDistance = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::optional<PlacedFmr> placed = PlaceFmr(points[i].fmr);
    if (!placed) continue;
    const double distance = std::abs(std::log(placed->value) - std::log(target));
    const bool closer = !best || distance < bestDistance - kTieTolerance;
    const bool tieHigher = best && std::abs(distance - bestDistance) <= kTieTolerance && points[i].level > best->level;
    if (closer || tieHigher) {
      best = ChosenLevel{points[i].level, i, *placed};
      bestDistance = distance;
    }
  }
  return best;
}

std::string OperatingPointsText(std::span<const OperatingPoint> points) {
  std::string out;
  for (const OperatingPoint& p : points) {
    out += "level " + std::to_string(p.level) + ": FMR " + PercentText(p.fmr);
    if (p.fmr.trials > 0) out += ", 95 % CI " + IntervalText(p.fmr);
    out += "; FNMR " + PercentText(p.fnmr);
    if (p.fnmr.trials > 0) out += ", 95 % CI " + IntervalText(p.fnmr);
    out += "\n";
  }
  out += ChosenText("1 %", points, kFmr100);
  out += ChosenText("0.1 %", points, kFmr1000);
  return out;
}

}  // namespace eval
