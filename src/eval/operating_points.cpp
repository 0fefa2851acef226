/*
 * Turns the attempts of a security-level sweep into operating points and a text table. ByLevel
 * splits attempts by their securityLevel, and each level's slice goes through Compute with the
 * warm-up cleared. A level becomes a point only when both rates it needs have trials. PlaceFmr
 * gives the FMR a point stands at on a log scale, and ClosestToFmr uses it to pick the level
 * nearest a target. OperatingPointsText prints the points followed by the choices for 1 % and 0.1
 * %.
 */
#include "eval/operating_points.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>

namespace eval {

namespace {

// Two log distances that differ by less than this are equal: the same counts reached by
// another sum must not decide a tie.
constexpr double kTieTolerance = 1e-12;

std::string Percent(double value) {
  std::array<char, 64> buf{};
  // Two decimals whatever the locale: 0.005 becomes "0.50 %"; a value too long for the buffer
  // prints "-".
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), 100 * value, std::chars_format::fixed, 2);
  return ec == std::errc() ? std::string(buf.data(), end) + " %" : std::string("-");
}

std::string ChosenText(std::string_view name, std::span<const OperatingPoint> points, double target) {
  std::string line = "closest to FMR " + std::string(name) + ": ";
  const std::optional<ChosenLevel> chosen = ClosestToFmr(points, target);
  if (!chosen) return line + "- (no level has impostor comparisons)\n";
  const Proportion& fmr = points[chosen->point].fmr;
  line += "level " + std::to_string(chosen->level) + " (FMR ";
  // At the rule-of-three bound the counts are printed, since the percentage is only a bound: 0 of
  // 300 gives "at the rule-of-three bound 1.00 %".
  if (chosen->fmr.atRuleOfThree)
    line += "0 of " + std::to_string(fmr.trials) + ", at the rule-of-three bound " + Percent(chosen->fmr.value) + ")";
  else
    line += Percent(chosen->fmr.value) + ")";
  return line + "\n";
}

// The attempts of each security level, in run order.
std::map<int, std::vector<AttemptRecord>> ByLevel(std::span<const AttemptRecord> attempts) {
  std::map<int, std::vector<AttemptRecord>> levels;
  for (const AttemptRecord& a : attempts)
    if (a.securityLevel >= 0) levels[a.securityLevel].push_back(a);
  return levels;
}

// A level's attempts, without the run's warm-up (which belongs to the run's start).
Policy LevelPolicy(const Policy& policy) {
  Policy p = policy;
  p.warmUpAttempts = 0;
  return p;
}

}  // namespace

std::vector<OperatingPoint> SweepPoints(std::span<const AttemptRecord> genuine, const Policy& genuinePolicy,
                                        std::span<const AttemptRecord> impostor, const Policy& impostorPolicy) {
  std::vector<OperatingPoint> points;
  const auto g = ByLevel(genuine);
  const auto i = ByLevel(impostor);
  for (const auto& [level, attempts] : g) {
    const auto other = i.find(level);
    // A level the impostor run never reached gives no point, and levels found only in the impostor
    // run are never visited.
    if (other == i.end()) continue;
    const StandardFigures gf = Compute(attempts, LevelPolicy(genuinePolicy));
    const StandardFigures ifg = Compute(other->second, LevelPolicy(impostorPolicy));
    if (!gf.fnmr || !ifg.fmr || gf.fnmr->trials == 0 || ifg.fmr->trials == 0) continue;
    points.push_back({level, *ifg.fmr, *gf.fnmr});
  }
  return points;
}

std::vector<OperatingPoint> IdentificationSweepPoints(std::span<const AttemptRecord> attempts, const Policy& policy) {
  std::vector<OperatingPoint> points;
  for (const auto& [level, own] : ByLevel(attempts)) {
    const StandardFigures f = Compute(own, LevelPolicy(policy));
    if (!f.fnir || !f.fpir || f.fnir->trials == 0 || f.fpir->trials == 0) continue;
    points.push_back({level, *f.fpir, *f.fnir});
  }
  return points;
}

std::optional<PlacedFmr> PlaceFmr(const Proportion& fmr) {
  if (fmr.trials == 0) return std::nullopt;
  // No false match in n trials is placed at 3/n: 0 of 300 gives 0.01; with fewer than 3 trials the
  // bound is capped at 1.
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
    // Distance in log FMR, so a factor of two either way is equally far: for a target of 1 %, 0.5
    // % and 2 % both lie ln 2 away, and the tie goes to the higher level.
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
