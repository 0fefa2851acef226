#include "eval/standard_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace eval {

namespace {

constexpr std::uint32_t kMatch = 1;     // also: image taken, user enrolled, ID returned
constexpr std::uint32_t kNonMatch = 2;  // verification or identification without a match
constexpr double kRuleOfThree = 3;

// What one attempt came to, as the transactions see it.
enum class Outcome {
  NoComparison,  // failure to acquire
  Reject,        // a comparison without a match
  AcceptRight,   // a match (identification: the expected ID)
  AcceptWrong,   // identification: a match with another ID than the expected one
};

bool ProducesComparison(RunKind kind, std::uint32_t result) {
  switch (kind) {
    case RunKind::Genuine:
    case RunKind::Impostor:
    case RunKind::Identification:
      return result == kMatch || result == kNonMatch;
    case RunKind::Captures:
    case RunKind::Enrolment:
      return result == kMatch;
  }
  return false;
}

Outcome OutcomeOf(const AttemptRecord& a, const Policy& policy) {
  if (!ProducesComparison(policy.kind, a.result)) return Outcome::NoComparison;
  if (a.result != kMatch) return Outcome::Reject;
  if (policy.kind == RunKind::Identification && (!policy.expectedId || a.id != *policy.expectedId))
    return Outcome::AcceptWrong;
  return Outcome::AcceptRight;
}

// The transactions of a run: consecutive attempts, each transaction ending at its first
// accept (right or wrong) or after `perTransaction` attempts.
struct Transactions {
  std::uint64_t decided = 0;
  std::uint64_t acceptedRight = 0;
  std::uint64_t acceptedWrong = 0;
  std::uint64_t leftover = 0;  // attempts of the undecided transaction at the end
};

Transactions FormTransactions(std::span<const AttemptRecord> attempts, const Policy& policy, int perTransaction) {
  Transactions t;
  int inTransaction = 0;
  for (const AttemptRecord& a : attempts) {
    ++inTransaction;
    const Outcome outcome = OutcomeOf(a, policy);
    const bool accepted = outcome == Outcome::AcceptRight || outcome == Outcome::AcceptWrong;
    if (!accepted && inTransaction < perTransaction) continue;
    ++t.decided;
    if (outcome == Outcome::AcceptRight) ++t.acceptedRight;
    if (outcome == Outcome::AcceptWrong) ++t.acceptedWrong;
    inTransaction = 0;
  }
  t.leftover = static_cast<std::uint64_t>(inTransaction);
  return t;
}

TimeSummary SummarizeFloats(const std::vector<float>& stored) {
  const std::vector<double> values(stored.begin(), stored.end());
  return Summarize(values);
}

}  // namespace

Proportion MakeProportion(std::uint64_t events, std::uint64_t trials) {
  Proportion p;
  p.events = std::min(events, trials);
  p.trials = trials;
  p.value = trials == 0 ? std::numeric_limits<double>::quiet_NaN()
                        : static_cast<double>(p.events) / static_cast<double>(trials);
  p.interval = WilsonInterval(p.events, trials);
  if (p.events == 0 && trials > 0) p.ruleOfThree = std::min(1.0, kRuleOfThree / static_cast<double>(trials));
  return p;
}

StandardFigures Compute(std::span<const AttemptRecord> attempts, const Policy& policy) {
  StandardFigures f;
  f.kind = policy.kind;
  f.attemptsPerTransaction =
      std::clamp(policy.attemptsPerTransaction, kMinAttemptsPerTransaction, kMaxAttemptsPerTransaction);
  f.attempts = attempts.size();
  f.warmUpAttempts = std::min<std::uint64_t>(policy.warmUpAttempts, attempts.size());

  std::uint64_t matches = 0, nonMatches = 0;
  std::vector<float> capture, total, failureTotal;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    const AttemptRecord& a = attempts[i];
    const bool compared = ProducesComparison(policy.kind, a.result);
    if (compared) {
      ++f.comparisons;
      if (a.result == kMatch) ++matches;
      if (a.result == kNonMatch) ++nonMatches;
    } else {
      ++f.ftaByResult[a.result];
    }
    if (policy.kind == RunKind::Identification) {
      const Outcome outcome = OutcomeOf(a, policy);
      if (outcome == Outcome::AcceptRight) ++f.identifiedExpected;
      if (outcome == Outcome::AcceptWrong) ++f.identifiedOther;
      if (outcome == Outcome::Reject) ++f.notIdentified;
    }
    if (IsWarmUp(i, policy)) continue;
    if (compared) {
      capture.push_back(a.captureMs);
      total.push_back(a.totalMs);
    } else {
      failureTotal.push_back(a.totalMs);
    }
  }
  f.captureMs = SummarizeFloats(capture);
  f.totalMs = SummarizeFloats(total);
  f.failureTotalMs = SummarizeFloats(failureTotal);

  const std::uint64_t failures = f.attempts - f.comparisons;
  if (policy.kind == RunKind::Enrolment) {
    f.fte = MakeProportion(failures, f.attempts);
    f.ftaByResult.clear();
    return f;
  }
  f.fta = MakeProportion(failures, f.attempts);
  if (policy.kind == RunKind::Captures) return f;

  const Transactions t = FormTransactions(attempts, policy, f.attemptsPerTransaction);
  f.transactions = t.decided;
  f.attemptsOutsideTransactions = t.leftover;
  const bool single = f.attemptsPerTransaction == 1 && f.attempts > 0;
  // Without comparisons every attempt failed to acquire, and FNMR or FMR adds nothing.
  const auto compared = [&](double rate) { return f.comparisons == 0 ? 0.0 : rate * (1 - f.fta->value); };
  switch (policy.kind) {
    case RunKind::Genuine:
      f.fnmr = MakeProportion(nonMatches, f.comparisons);
      f.frr = MakeProportion(t.decided - t.acceptedRight, t.decided);
      if (single) f.frrFromAttempts = f.fta->value + compared(f.fnmr->value);
      break;
    case RunKind::Impostor:
      f.fmr = MakeProportion(matches, f.comparisons);
      f.far = MakeProportion(t.acceptedRight, t.decided);
      if (single) f.farFromAttempts = compared(f.fmr->value);
      break;
    case RunKind::Identification:
      f.expectedEnrolled = policy.expectedId.has_value();
      if (f.expectedEnrolled) {
        f.fnir = MakeProportion(t.decided - t.acceptedRight, t.decided);
        f.identificationErrorsPerComparison = MakeProportion(f.notIdentified + f.identifiedOther, f.comparisons);
      } else {
        f.fpir = MakeProportion(t.acceptedWrong, t.decided);
        f.identificationErrorsPerComparison = MakeProportion(f.identifiedOther, f.comparisons);
      }
      break;
    case RunKind::Captures:
    case RunKind::Enrolment:
      break;
  }
  return f;
}

}  // namespace eval
