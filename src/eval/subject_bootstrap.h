#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "eval/attempt_log.h"
#include "eval/standard_figures.h"
#include "eval/statistics.h"

// Figures per subject of a crew run, and intervals that allow for the attempts of one
// subject being alike: the subsets bootstrap resamples whole subjects, so a subject whose
// finger fails again and again widens the interval as a single bad attempt would not.
// Pure functions of their arguments; any thread may call them.
namespace eval {

inline constexpr int kDefaultResamples = 1000;
inline constexpr int kMaxResamples = 100000;

// The figures of each subject 0..subjectCount-1: Compute over that subject's attempts
// (AttemptRecord::subject), in run order, under `policy`. Attempts of no subject or of a
// subject beyond the count are left out.
std::vector<StandardFigures> PerSubjectFigures(std::span<const AttemptRecord> attempts, const Policy& policy,
                                               std::size_t subjectCount);

// Events and trials of one subject for one proportion.
struct SubjectCount {
  std::uint64_t events = 0;
  std::uint64_t trials = 0;
};

// Which proportion of the figures: &StandardFigures::fnmr, ::fmr, ::frr, ...
using ProportionField = std::optional<Proportion> StandardFigures::*;
// The counts of `field` of each subject; 0 of 0 where the subject's figures lack it.
std::vector<SubjectCount> CountsOf(std::span<const StandardFigures> perSubject, ProportionField field);

// A 95 % interval by the subsets bootstrap over subjects: `resamples` times, as many
// subjects as there are are drawn with replacement (std::mt19937_64 from `seed`, indices
// drawn without modulo bias); each resample gives its pooled proportion (its events over
// its trials); the interval runs from the 2.5th to the 97.5th percentile of those (linear
// interpolation, as Percentile). Subjects without trials take no part. The same counts,
// seed and number of resamples give the same interval on every machine.
struct SubjectBootstrap {
  bool available = false;  // false: fewer than 2 subjects with trials, or resamples out of 1..kMaxResamples
  Interval interval{0, 1};
  std::size_t subjects = 0;  // subjects with trials
  int resamples = 0;
  std::uint64_t seed = 0;
  // The method as a report states it, or why there is no interval.
  std::string text;
};
SubjectBootstrap SubsetsBootstrap(std::span<const SubjectCount> subjects, std::uint64_t seed,
                                  int resamples = kDefaultResamples);

// One line per subject with trials, "NAME: RATE 10.00 % (2 of 20), 95 % CI a .. b" (the
// plain Wilson interval of that subject's own attempts), each ending in LF. `names` are
// the subjects' names in index order.
std::string PerSubjectText(std::span<const std::string> names, std::span<const SubjectCount> counts,
                           std::string_view rateName);

}  // namespace eval
