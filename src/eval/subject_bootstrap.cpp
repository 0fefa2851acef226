/*
 * Splits attempts among subjects, computes each subject's figures, and builds a 95 % interval for
 * a pooled proportion by resampling whole subjects. The usual order of calls is PerSubjectFigures,
 * then CountsOf for one proportion, then SubsetsBootstrap or PerSubjectText over those counts.
 * Output vectors are indexed by subject, so index i in figures, counts and names refers to the
 * same subject. Random draws come only from a std::mt19937_64 seeded by the caller and from
 * DrawIndex, so the interval depends only on the counts, the seed and the number of resamples.
 */
#include "eval/subject_bootstrap.h"

#include <algorithm>
#include <limits>
#include <random>

namespace eval {

namespace {

// An index in 0..n-1 (n >= 1) from the generator, without the bias of a plain modulo and
// without std::uniform_int_distribution, whose draws differ between standard libraries.
std::size_t DrawIndex(std::mt19937_64& generator, std::uint64_t n) {
  // limit is the largest multiple of n not above the generator's maximum, so each residue 0..n-1
  // has the same number of accepted draws. Draws at or above it are thrown away and drawn again.
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
  for (;;) {
    const std::uint64_t x = generator();
    if (x < limit) return static_cast<std::size_t>(x % n);
  }
}

}  // namespace

std::vector<StandardFigures> PerSubjectFigures(std::span<const AttemptRecord> attempts, const Policy& policy,
                                               std::size_t subjectCount) {
  // One list per subject index, in run order; negative subjects and subjects at or beyond
  // subjectCount are dropped.
  std::vector<std::vector<AttemptRecord>> bySubject(subjectCount);
  for (const AttemptRecord& a : attempts)
    if (a.subject >= 0 && static_cast<std::size_t>(a.subject) < subjectCount)
      bySubject[static_cast<std::size_t>(a.subject)].push_back(a);
  std::vector<StandardFigures> out;
  out.reserve(subjectCount);
  // A subject with no attempts still gets an entry, so out[i] always belongs to subject i.
  for (const auto& own : bySubject) out.push_back(Compute(own, policy));
  return out;
}

std::vector<SubjectCount> CountsOf(std::span<const StandardFigures> perSubject, ProportionField field) {
  std::vector<SubjectCount> out;
  out.reserve(perSubject.size());
  for (const StandardFigures& f : perSubject) {
    // Reads the chosen member through the pointer to member; a missing proportion becomes 0 of 0,
    // which SubsetsBootstrap and PerSubjectText skip.
    const std::optional<Proportion>& p = f.*field;
    out.push_back(p ? SubjectCount{p->events, p->trials} : SubjectCount{});
  }
  return out;
}

SubjectBootstrap SubsetsBootstrap(std::span<const SubjectCount> subjects, std::uint64_t seed, int resamples) {
  SubjectBootstrap out;
  out.resamples = resamples;
  out.seed = seed;
  std::vector<SubjectCount> used;
  for (const SubjectCount& s : subjects)
    if (s.trials > 0) used.push_back({std::min(s.events, s.trials), s.trials});
  out.subjects = used.size();
  if (used.size() < 2) {
    out.text = "no subsets bootstrap interval: it needs at least 2 subjects with trials, there " +
               std::string(used.size() == 1 ? "is 1" : "are 0");
    return out;
  }
  if (resamples < 1 || resamples > kMaxResamples) {
    out.text = "no subsets bootstrap interval: " + std::to_string(resamples) + " resamples asked, 1.." +
               std::to_string(kMaxResamples) + " possible";
    return out;
  }
  // Seeding here, and drawing only through DrawIndex, makes the same seed give the same sequence
  // of resamples.
  std::mt19937_64 generator(seed);
  std::vector<double> pooled;
  pooled.reserve(static_cast<std::size_t>(resamples));
  for (int b = 0; b < resamples; ++b) {
    std::uint64_t events = 0, trials = 0;
    // Each resample draws as many subjects as took part, with replacement, so one subject may
    // appear several times or not at all.
    for (std::size_t k = 0; k < used.size(); ++k) {
      const SubjectCount& s = used[DrawIndex(generator, used.size())];
      events += s.events;
      trials += s.trials;
    }
    // trials is never 0 here, because every subject in used has trials above 0. Example: A = 2 of
    // 10 and B = 0 of 30; the draw {A, B} gives 2 / 40 = 0.05, and {A, A} gives 4 / 20 = 0.2.
    pooled.push_back(static_cast<double>(events) / static_cast<double>(trials));
  }
  std::sort(pooled.begin(), pooled.end());
  out.available = true;
  // Percentile needs ascending data, hence the sort above.
  out.interval = {Percentile(pooled, 2.5), Percentile(pooled, 97.5)};
  out.text = "subsets bootstrap over " + std::to_string(used.size()) + " subjects: " + std::to_string(resamples) +
             " resamples of the subjects with replacement (mt19937_64, seed " + std::to_string(seed) +
             "), the pooled proportion of each; 95 % interval from its 2.5th to 97.5th percentile (type 7)";
  return out;
}

std::string PerSubjectText(std::span<const std::string> names, std::span<const SubjectCount> counts,
                           std::string_view rateName) {
  std::string out;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // Subjects without trials get no line, but i still counts them, so the fallback numbering
    // stays tied to the index.
    if (counts[i].trials == 0) continue;
    const Proportion p = MakeProportion(counts[i].events, counts[i].trials);
    // The fallback name is 1-based: index 0 becomes "subject 1".
    const std::string name = i < names.size() ? names[i] : "subject " + std::to_string(i + 1);
    out += name + ": " + std::string(rateName) + " " + PercentText(p) + ", 95 % CI " + IntervalText(p) + "\n";
  }
  return out;
}

}  // namespace eval
