#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "eval/standard_figures.h"

// Operating points of a security-level sweep: the module answers with decisions, not
// scores, so each security level swept gives one point (its FMR from the impostor
// attempts, its FNMR from the genuine ones). Pure functions of their arguments; any thread
// may call them.
namespace eval {

struct OperatingPoint {
  int level = 0;
  Proportion fmr;
  Proportion fnmr;
};

// The FMR a point is placed at on a log scale: its rate, or for no false match in some
// comparisons the rule-of-three bound 3/n (`atRuleOfThree`). None without impostor trials.
struct PlacedFmr {
  double value = 0;
  bool atRuleOfThree = false;
};
std::optional<PlacedFmr> PlaceFmr(const Proportion& fmr);

// The level whose placed FMR is closest to `target` (0 < target < 1) in log FMR; of levels
// equally close, the higher one. None when no point has impostor trials.
struct ChosenLevel {
  int level = 0;
  std::size_t point = 0;  // index into the points
  PlacedFmr fmr;
};
std::optional<ChosenLevel> ClosestToFmr(std::span<const OperatingPoint> points, double target);

// The operating points of a sweep, one per security level that both runs have attempts
// at (AttemptRecord::securityLevel), in ascending level order: the FNMR of the genuine
// attempts at that level and the FMR of the impostor attempts, each computed under its
// run's policy over that level's attempts alone. A level without comparisons on either
// side gives no point.
std::vector<OperatingPoint> SweepPoints(std::span<const AttemptRecord> genuine, const Policy& genuinePolicy,
                                        std::span<const AttemptRecord> impostor, const Policy& impostorPolicy);
// The same for an identification sweep whose crew holds enrolled fingers and fingers
// that are not: per level, the FPIR (in `fmr`) against the FNIR (in `fnmr`), both over
// transactions.
std::vector<OperatingPoint> IdentificationSweepPoints(std::span<const AttemptRecord> attempts, const Policy& policy);

inline constexpr double kFmr100 = 0.01;    // FMR 1 %
inline constexpr double kFmr1000 = 0.001;  // FMR 0.1 %

// The points as a table, one line per point in the given order, then the levels closest to
// FMR 1 % and 0.1 %:
//   level 3: FMR 0.50 % (1 of 200), 95 % CI ...; FNMR 2.00 % (4 of 200), 95 % CI ...
//   closest to FMR 1 %: level 3 (FMR 0.50 %)
//   closest to FMR 0.1 %: level 5 (FMR 0 of 300, at the rule-of-three bound 1.00 %)
// Lines end in LF; formatted without regard to the locale.
std::string OperatingPointsText(std::span<const OperatingPoint> points);

}  // namespace eval
