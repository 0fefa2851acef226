/*
 * Turns a run's attempt records into the standard biometric figures, and formats them as text and
 * as a CSV. Compute makes one pass over the attempts for counts, rates, qualities and times. For
 * runs that are not captures or enrolments, it then groups the attempts into transactions with
 * WalkTransactions, which TransactionNumbers also uses to number the CSV rows. OutcomeOf sorts
 * each attempt into no comparison, reject, right accept or wrong accept, and the counting, the
 * transaction walk and the CSV all rely on it. The text helpers (Fixed, RateLine, TimeLine,
 * PercentText, IntervalText) format numbers with to_chars, so the output does not depend on the
 * locale.
 */
#include "eval/standard_figures.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace eval {

namespace {

constexpr std::uint32_t kMatch = 1;     // also: image taken, user enrolled, ID returned
constexpr std::uint32_t kNonMatch = 2;  // verification or identification without a match
// Numerator of the rule-of-three upper bound 3/n, used when a rate has no events.
constexpr double kRuleOfThree = 3;

// What one attempt came to, as the transactions see it.
enum class Outcome {
  NoComparison,  // failure to acquire
  Reject,        // a comparison without a match
  AcceptRight,   // a match (identification: the expected ID)
  AcceptWrong,   // identification: a match with another ID than the expected one
};

// Captures and enrolments count only result 1 as producing something. Verifications and
// identifications also count result 2, a non-match, as a comparison. A kind outside the switch
// falls through to false.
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

// In identification, a match is right only when an expected ID exists and equals the returned ID
// byte for byte. With no expected ID (a finger that is not enrolled), every match is AcceptWrong.
Outcome OutcomeOf(const AttemptRecord& a, const Policy& policy) {
  if (!ProducesComparison(policy.kind, a.result)) return Outcome::NoComparison;
  if (a.result != kMatch) return Outcome::Reject;
  if (policy.kind == RunKind::Identification) {
    const std::optional<std::string> expected = ExpectedIdOf(a, policy);
    if (!expected || a.id != *expected) return Outcome::AcceptWrong;
  }
  return Outcome::AcceptRight;
}

// The presentations one transaction may span: one finger of one subject, compared with
// one ID (verification), at one security level.
using StreamKey = std::tuple<std::int32_t, std::int16_t, std::int16_t, std::string>;
// Only verifications put the ID into the key. Identification attempts of one finger at one level
// therefore share a stream whatever ID came back.
StreamKey StreamOf(const AttemptRecord& a, const Policy& policy) {
  const bool verification = policy.kind == RunKind::Genuine || policy.kind == RunKind::Impostor;
  return {a.subject, a.finger, a.securityLevel, verification ? a.id : std::string()};
}

// Walks the transactions of a run: per stream, consecutive attempts, each transaction
// ending at its first accept (right or wrong) or after `perTransaction` attempts.
// `closed(first, last, outcome)` is called for each as it ends, with the indices of its
// attempts; returns the attempts of the transactions left undecided at the end.
template <typename Closed>
std::uint64_t WalkTransactions(std::span<const AttemptRecord> attempts, const Policy& policy, int perTransaction,
                               Closed&& closed) {
  // A run of one finger (the usual case) is one stream: no map needed.
  const bool verification = policy.kind == RunKind::Genuine || policy.kind == RunKind::Impostor;
  // On an empty span all_of returns true without calling the lambda, so front() is never read.
  const bool oneStream = std::all_of(attempts.begin(), attempts.end(), [&](const AttemptRecord& a) {
    const AttemptRecord& first = attempts.front();
    return a.subject == first.subject && a.finger == first.finger && a.securityLevel == first.securityLevel &&
           (!verification || a.id == first.id);
  });
  // The map keeps one open list per stream, so interleaved fingers build separate transactions.
  std::map<StreamKey, std::vector<std::size_t>> open;
  std::vector<std::size_t> single;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    std::vector<std::size_t>& members = oneStream ? single : open[StreamOf(attempts[i], policy)];
    members.push_back(i);
    const Outcome outcome = OutcomeOf(attempts[i], policy);
    const bool accepted = outcome == Outcome::AcceptRight || outcome == Outcome::AcceptWrong;
    // A transaction closes at an accept or when it reaches N members, and the outcome passed on is
    // that of its last attempt. For example, with N = 3 and one stream going Reject, NoComparison,
    // AcceptRight, Reject, Reject, there is one transaction that ends AcceptRight and 2 leftover
    // attempts.
    if (!accepted && static_cast<int>(members.size()) < perTransaction) continue;
    closed(members, outcome);
    // Clearing reuses the same list for the stream's next transaction.
    members.clear();
  }
  std::uint64_t leftover = single.size();
  for (const auto& [key, members] : open) leftover += members.size();
  return leftover;
}

// Transaction counts gathered from one walk; the enrolled/stranger split is filled only for
// identification.
struct Transactions {
  std::uint64_t decided = 0;
  std::uint64_t acceptedRight = 0;
  std::uint64_t acceptedWrong = 0;
  std::uint64_t leftover = 0;  // attempts of the undecided transactions at the end
  // Identification with expected IDs per finger: the transactions of enrolled fingers and
  // how many of them ended in their own ID, and those of fingers not enrolled and how
  // many of them ended in an ID.
  std::uint64_t enrolledDecided = 0, enrolledRight = 0;
  std::uint64_t strangerDecided = 0, strangerIdentified = 0;
};

Transactions FormTransactions(std::span<const AttemptRecord> attempts, const Policy& policy, int perTransaction) {
  Transactions t;
  t.leftover = WalkTransactions(attempts, policy, perTransaction,
                                [&](const std::vector<std::size_t>& members, Outcome outcome) {
                                  ++t.decided;
                                  if (outcome == Outcome::AcceptRight) ++t.acceptedRight;
                                  if (outcome == Outcome::AcceptWrong) ++t.acceptedWrong;
                                  if (policy.kind != RunKind::Identification) return;
                                  // The first member's expected ID decides whether the whole
                                  // transaction counts as enrolled or as a stranger.
                                  if (ExpectedIdOf(attempts[members.front()], policy)) {
                                    ++t.enrolledDecided;
                                    if (outcome == Outcome::AcceptRight) ++t.enrolledRight;
                                  } else {
                                    ++t.strangerDecided;
                                    // A stranger has no expected ID, so any match it gets is
                                    // AcceptWrong and counts as identified.
                                    if (outcome == Outcome::AcceptWrong) ++t.strangerIdentified;
                                  }
                                });
  return t;
}

// Widens the stored float times to double, because Summarize takes doubles.
TimeSummary SummarizeFloats(const std::vector<float>& stored) {
  const std::vector<double> values(stored.begin(), stored.end());
  return Summarize(values);
}

// `value` with `decimals` decimals, whatever the locale; "-" for NaN or infinity.
std::string Fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  std::array<char, 64> buf{};
  // Fixed notation with `decimals` digits, so Fixed(2500, 1) gives "2500.0". If a value does not
  // fit the 64-byte buffer, to_chars fails and the result is "-".
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf.data(), end) : std::string("-");
}

std::string Whole(std::uint64_t n) { return std::to_string(n); }

std::string RateLine(std::string_view name, const std::optional<Proportion>& p) {
  // An absent figure adds no line at all. A figure with zero trials shows "-" and no interval.
  if (!p) return {};
  std::string line = std::string(name) + ": " + PercentText(*p);
  if (p->trials > 0) line += ", 95 % CI " + IntervalText(*p);
  return line + "\n";
}

std::string TimeLine(std::string_view name, const TimeSummary& t) {
  std::string line = std::string(name) + ": n " + Whole(t.count);
  // With no values the line stops at "n 0", so no NaN statistics are printed.
  if (t.count > 0)
    line += ", mean " + Fixed(t.mean, 1) + ", median " + Fixed(t.median, 1) + ", p95 " + Fixed(t.p95, 1) + ", max " +
            Fixed(t.max, 1);
  return line + "\n";
}

}  // namespace

std::optional<std::string> ExpectedIdOf(const AttemptRecord& a, const Policy& policy) {
  // A per-attempt lookup, when set, fully replaces the run-wide expectedId, even when it returns
  // none.
  return policy.expectedIdOf ? policy.expectedIdOf(a) : policy.expectedId;
}

Proportion MakeProportion(std::uint64_t events, std::uint64_t trials) {
  Proportion p;
  // Events are clamped to trials, so the value stays within 0..1.
  p.events = std::min(events, trials);
  p.trials = trials;
  p.value = trials == 0 ? std::numeric_limits<double>::quiet_NaN()
                        : static_cast<double>(p.events) / static_cast<double>(trials);
  p.interval = WilsonInterval(p.events, trials);
  // For 0 events in 200 trials the bound is 3/200 = 0.015. Below 3 trials it is capped at 1, since
  // 3/2 would exceed certainty.
  if (p.events == 0 && trials > 0) p.ruleOfThree = std::min(1.0, kRuleOfThree / static_cast<double>(trials));
  return p;
}

StandardFigures Compute(std::span<const AttemptRecord> attempts, const Policy& policy) {
  StandardFigures f;
  f.kind = policy.kind;
  f.attemptsPerTransaction =
      std::clamp(policy.attemptsPerTransaction, kMinAttemptsPerTransaction, kMaxAttemptsPerTransaction);
  f.attempts = attempts.size();
  // Warm-up cannot exceed the number of attempts, so the "warm-up" count in FiguresText stays
  // truthful.
  f.warmUpAttempts = std::min<std::uint64_t>(policy.warmUpAttempts, attempts.size());

  std::uint64_t matches = 0, nonMatches = 0;
  std::vector<float> capture, total, failureTotal;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    const AttemptRecord& a = attempts[i];
    const bool compared = ProducesComparison(policy.kind, a.result);
    // Every attempt lands in resultCounts. Only those without a comparison also land in
    // ftaByResult.
    ++f.resultCounts[a.result];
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
    // A negative quality means none was given. The first quality seeds min and max, and
    // qualityMean holds a running sum until the division after the loop.
    if (a.quality >= 0) {
      if (f.qualityCount == 0) f.qualityMin = f.qualityMax = a.quality;
      f.qualityMin = std::min<int>(f.qualityMin, a.quality);
      f.qualityMax = std::max<int>(f.qualityMax, a.quality);
      f.qualityMean += a.quality;
      ++f.qualityCount;
    }
    // Warm-up and user-action attempts are skipped only here, after the counts, so they stay in
    // every rate but leave the times. User action is counted only past the warm-up.
    if (IsWarmUp(i, policy)) continue;
    if (a.userAction) {
      ++f.userActionAttempts;
      continue;
    }
    if (compared) {
      capture.push_back(a.captureMs);
      total.push_back(a.totalMs);
    } else {
      failureTotal.push_back(a.totalMs);
    }
  }
  if (f.qualityCount > 0) f.qualityMean /= static_cast<double>(f.qualityCount);
  f.captureMs = SummarizeFloats(capture);
  f.totalMs = SummarizeFloats(total);
  f.failureTotalMs = SummarizeFloats(failureTotal);

  // Attempts minus comparisons: every attempt that produced nothing, in any run kind.
  const std::uint64_t failures = f.attempts - f.comparisons;
  if (policy.kind == RunKind::Enrolment) {
    f.fte = MakeProportion(failures, f.attempts);
    // Enrolment failures are reported as FTE alone, so the FTA breakdown is dropped before
    // returning. Enrolments and captures form no transactions.
    f.ftaByResult.clear();
    return f;
  }
  f.fta = MakeProportion(failures, f.attempts);
  if (policy.kind == RunKind::Captures) return f;

  const Transactions t = FormTransactions(attempts, policy, f.attemptsPerTransaction);
  f.transactions = t.decided;
  f.attemptsOutsideTransactions = t.leftover;
  // The attempt-level estimates hold only for N = 1, where each transaction is a single attempt.
  const bool single = f.attemptsPerTransaction == 1 && f.attempts > 0;
  // Without comparisons every attempt failed to acquire, and FNMR or FMR adds nothing.
  const auto compared = [&](double rate) { return f.comparisons == 0 ? 0.0 : rate * (1 - f.fta->value); };
  switch (policy.kind) {
    // Genuine verifications never yield AcceptWrong, so decided minus acceptedRight counts the
    // transactions that ended without a match.
    case RunKind::Genuine:
      f.fnmr = MakeProportion(nonMatches, f.comparisons);
      f.frr = MakeProportion(t.decided - t.acceptedRight, t.decided);
      // For example, 200 attempts with 20 failures give FTA 0.1; 9 non-matches in 180 comparisons
      // give FNMR 0.05; so 0.1 + 0.05 x 0.9 = 0.145. If there are no comparisons at all, the
      // result is FTA alone, which is 1.
      if (single) f.frrFromAttempts = f.fta->value + compared(f.fnmr->value);
      break;
    case RunKind::Impostor:
      f.fmr = MakeProportion(matches, f.comparisons);
      // In impostor runs every match is AcceptRight, so these are the transactions that ended in a
      // match.
      f.far = MakeProportion(t.acceptedRight, t.decided);
      if (single) f.farFromAttempts = compared(f.fmr->value);
      break;
    case RunKind::Identification:
      if (policy.expectedIdOf) {
        // Enrolled fingers and fingers that are not may meet in one run: each rate over
        // its own transactions, the errors per comparison over both.
        f.expectedEnrolled = t.enrolledDecided > 0;
        if (t.enrolledDecided > 0) f.fnir = MakeProportion(t.enrolledDecided - t.enrolledRight, t.enrolledDecided);
        if (t.strangerDecided > 0) f.fpir = MakeProportion(t.strangerIdentified, t.strangerDecided);
        std::uint64_t errors = 0;
        // Errors are counted per attempt: a wrong ID always, and a miss only for an enrolled
        // finger. Failures to acquire are not errors, so errors never exceed comparisons.
        for (const AttemptRecord& a : attempts) {
          const Outcome outcome = OutcomeOf(a, policy);
          const bool enrolled = ExpectedIdOf(a, policy).has_value();
          errors += outcome == Outcome::AcceptWrong || (enrolled && outcome == Outcome::Reject) ? 1 : 0;
        }
        f.identificationErrorsPerComparison = MakeProportion(errors, f.comparisons);
        break;
      }
      f.expectedEnrolled = policy.expectedId.has_value();
      if (f.expectedEnrolled) {
        // With one expected ID for the whole run, every transaction belongs to the enrolled
        // finger.
        f.fnir = MakeProportion(t.decided - t.acceptedRight, t.decided);
        f.identificationErrorsPerComparison = MakeProportion(f.notIdentified + f.identifiedOther, f.comparisons);
      } else {
        // With no expected ID, every accept is AcceptWrong, so FPIR counts transactions that
        // returned any ID.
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

bool InTimes(std::size_t index, const AttemptRecord& attempt, const Policy& policy) {
  // Applies the same three rules Compute uses when it collects times.
  return ProducesComparison(policy.kind, attempt.result) && !IsWarmUp(index, policy) && !attempt.userAction;
}

std::string_view OutcomeName(const AttemptRecord& attempt, const Policy& policy) {
  const bool compared = ProducesComparison(policy.kind, attempt.result);
  switch (policy.kind) {
    case RunKind::Captures: return compared ? "image" : "fta";
    case RunKind::Enrolment: return compared ? "enrolled" : "fte";
    case RunKind::Genuine:
    case RunKind::Impostor:
      if (!compared) return "fta";
      return attempt.result == kMatch ? "match" : "non-match";
    case RunKind::Identification:
      switch (OutcomeOf(attempt, policy)) {
        case Outcome::NoComparison: return "fta";
        case Outcome::Reject: return "no-id";
        case Outcome::AcceptRight: return "expected-id";
        case Outcome::AcceptWrong: return "other-id";
      }
  }
  // Reached only for a kind outside the switch.
  return "fta";
}

std::vector<std::uint32_t> TransactionNumbers(std::span<const AttemptRecord> attempts, const Policy& policy) {
  std::vector<std::uint32_t> numbers(attempts.size(), 0);
  // Captures and enrolments have no transactions, so every entry stays 0.
  if (policy.kind == RunKind::Captures || policy.kind == RunKind::Enrolment) return numbers;
  const int perTransaction =
      std::clamp(policy.attemptsPerTransaction, kMinAttemptsPerTransaction, kMaxAttemptsPerTransaction);
  // Numbered in the order they end.
  std::uint32_t number = 1;
  // Numbers follow the order in which transactions close. With fingers presented round robin, a
  // later-started transaction can therefore get a lower number.
  WalkTransactions(attempts, policy, perTransaction, [&](const std::vector<std::size_t>& members, Outcome) {
    for (std::size_t k : members) numbers[k] = number;
    ++number;
  });
  return numbers;
}

std::string AttemptsCsv(std::span<const AttemptRecord> attempts, const Policy& policy, std::string_view runId,
                        std::string_view fingerLabel, const std::function<std::string(std::uint32_t)>& resultText,
                        const files::Crew* crew) {
  std::string out =
      "time,run,id,finger,result,result_text,quality,capture_ms,total_ms,run_id,attempt,outcome,transaction,warm_up,"
      "user_action,subject,security_level,expected_id\n";
  // The crew subject and finger of an attempt, when it names one the crew has.
  const auto crewFinger = [crew](const AttemptRecord& a) -> const files::CrewFinger* {
    // A negative index or one past the crew's lists falls back to the run-wide finger label and an
    // empty subject.
    if (crew == nullptr || a.subject < 0 || a.finger < 0) return nullptr;
    const auto s = static_cast<std::size_t>(a.subject);
    const auto f = static_cast<std::size_t>(a.finger);
    if (s >= crew->subjects.size() || f >= crew->subjects[s].fingers.size()) return nullptr;
    return &crew->subjects[s].fingers[f];
  };
  // Reserves roughly 140 bytes per row ahead of time, to limit reallocation while appending.
  out.reserve(out.size() + attempts.size() * 140);
  const std::string run(RunKindName(policy.kind));
  const std::string label = CsvField(fingerLabel);
  const std::string id = CsvField(runId);
  const std::vector<std::uint32_t> transactions = TransactionNumbers(attempts, policy);
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    const AttemptRecord& a = attempts[i];
    out += UtcTimeText(a.wallMs);
    out += ',';
    out += run;
    out += ',';
    out += CsvField(a.id);
    out += ',';
    const files::CrewFinger* finger = crewFinger(a);
    out += finger != nullptr ? CsvField(finger->label) : label;
    out += ',';
    out += std::to_string(a.result);
    out += ',';
    out += CsvField(resultText ? resultText(a.result) : std::string());
    out += ',';
    if (a.quality >= 0) out += std::to_string(a.quality);
    out += ',';
    // Non-finite times are left empty rather than written as Fixed's "-".
    if (std::isfinite(a.captureMs)) out += Fixed(a.captureMs, 1);
    out += ',';
    if (std::isfinite(a.totalMs)) out += Fixed(a.totalMs, 1);
    out += ',';
    out += id;
    out += ',';
    out += std::to_string(i + 1);
    out += ',';
    out += OutcomeName(a, policy);
    out += ',';
    if (transactions[i] != 0) out += std::to_string(transactions[i]);
    // The transaction field has no trailing comma, so the warm-up flag supplies its own leading
    // comma. The user-action flag then carries both commas around it.
    out += IsWarmUp(i, policy) ? ",1" : ",0";
    out += a.userAction ? ",1," : ",0,";
    // The subject name is written only when the crew finger was found, which also guarantees the
    // subject index is in range.
    if (finger != nullptr) out += CsvField(crew->subjects[static_cast<std::size_t>(a.subject)].name);
    out += ',';
    if (a.securityLevel >= 0) out += std::to_string(a.securityLevel);
    out += ',';
    if (policy.kind == RunKind::Identification) {
      const std::optional<std::string> expected = ExpectedIdOf(a, policy);
      // Non-identification runs leave this last field empty.
      out += expected ? CsvField(*expected) : std::string(files::kNotEnrolled);
    }
    out += '\n';
  }
  return out;
}

std::string PercentText(const Proportion& p) {
  if (p.trials == 0) return "-";
  // The value is shown as a percentage with two decimals, followed by the raw counts.
  return Fixed(100 * p.value, 2) + " % (" + Whole(p.events) + " of " + Whole(p.trials) + ")";
}

std::string IntervalText(const Proportion& p) {
  if (p.trials == 0) return "-";
  std::string text = Fixed(100 * p.interval.low, 2) + " % .. " + Fixed(100 * p.interval.high, 2) + " %";
  // Added only when MakeProportion set a bound, that is, zero events in some trials.
  if (p.ruleOfThree) text += "; rule of three " + Fixed(100 * *p.ruleOfThree, 2) + " %";
  return text;
}

std::string FiguresText(const StandardFigures& f, const std::function<std::string(std::uint32_t)>& resultText) {
  const auto named = [&](std::uint32_t code) {
    // Result text is flattened by OneLine so that each code stays on its own line; without
    // resultText nothing is appended.
    return resultText ? " (" + OneLine(resultText(code)) + ")" : std::string();
  };
  std::string text = "attempts: " + Whole(f.attempts) + "\n";
  for (const auto& [code, count] : f.resultCounts) text += "result " + Whole(code) + ": " + Whole(count) + named(code) + "\n";
  text += RateLine("fta", f.fta);
  for (const auto& [code, count] : f.ftaByResult) text += "fta result " + Whole(code) + ": " + Whole(count) + "\n";
  if (f.kind != RunKind::Captures && f.kind != RunKind::Enrolment) text += "comparisons: " + Whole(f.comparisons) + "\n";
  text += RateLine("fnmr", f.fnmr);
  text += RateLine("fmr", f.fmr);
  if (f.kind == RunKind::Identification) {
    text += "identified as expected: " + Whole(f.identifiedExpected) + "\n";
    text += "identified as another id: " + Whole(f.identifiedOther) + "\n";
    text += "not identified: " + Whole(f.notIdentified) + "\n";
    text += RateLine("identification errors per comparison", f.identificationErrorsPerComparison);
  }
  if (f.kind != RunKind::Captures && f.kind != RunKind::Enrolment) {
    text += "transactions: " + Whole(f.transactions) + ", accept within up to " + Whole(f.attemptsPerTransaction) +
            (f.attemptsPerTransaction == 1 ? " attempt" : " attempts") + "\n";
    if (f.attemptsOutsideTransactions > 0)
      text += "attempts in no transaction: " + Whole(f.attemptsOutsideTransactions) + "\n";
  }
  text += RateLine("frr", f.frr);
  if (f.frrFromAttempts) text += "frr from attempts, fta + fnmr x (1 - fta): " + Fixed(100 * *f.frrFromAttempts, 2) + " %\n";
  text += RateLine("far", f.far);
  if (f.farFromAttempts) text += "far from attempts, fmr x (1 - fta): " + Fixed(100 * *f.farFromAttempts, 2) + " %\n";
  text += RateLine("fnir", f.fnir);
  text += RateLine("fpir", f.fpir);
  text += RateLine("fte", f.fte);
  const char* failures = f.kind == RunKind::Enrolment ? "failures to enrol" : "failures to acquire";
  // The left-out counts match Compute's rules: every attempt without a comparison, the warm-up,
  // and user action past the warm-up.
  text += "times leave out: " + Whole(f.attempts - f.comparisons) + " " + failures + ", " + Whole(f.warmUpAttempts) +
          " warm-up, " + Whole(f.userActionAttempts) + " more during user action\n";
  text += "percentiles: " + std::string(kPercentileMethod) + "\n";
  // Capture times are printed only for capture runs; the other kinds show totals.
  if (f.kind == RunKind::Captures) text += TimeLine("capture ms", f.captureMs);
  text += TimeLine(f.kind == RunKind::Enrolment ? "ms per enrolment" : "total ms", f.totalMs);
  text += TimeLine(f.kind == RunKind::Enrolment ? "fte total ms" : "fta total ms", f.failureTotalMs);
  text += "quality: n " + Whole(f.qualityCount);
  if (f.qualityCount > 0)
    text += ", mean " + Fixed(f.qualityMean, 1) + ", min " + std::to_string(f.qualityMin) + ", max " +
            std::to_string(f.qualityMax);
  return text + "\n";
}

}  // namespace eval
