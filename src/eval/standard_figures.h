#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "eval/attempt_log.h"
#include "eval/statistics.h"
#include "files/crew_file.h"

// The figures of an evaluation run in the usual terms of biometric performance testing,
// made from the run's attempts in one pass:
//
// - attempt: one presentation of the finger, one row of the run's CSV;
// - FTA, failure to acquire: an attempt that produced no comparison (no finger, time-out,
//   poor image, ...), over all attempts, broken down by result code;
// - FNMR / FMR, false non-match / false match rate: non-matches of a genuine finger /
//   matches of an impostor finger, over the attempts that produced a comparison;
// - transaction: up to N consecutive attempts of one finger (of one subject, against one
//   ID, at one security level) under the decision policy "accept within up to N
//   attempts"; it ends at the first accepting attempt or after N. Attempts of other
//   fingers in between (a crew presented round robin) do not break it;
// - FRR / FAR, false rejection / false acceptance rate: genuine transactions that ended
//   without an accept / impostor transactions that ended in one;
// - FTE, failure to enrol: an enrolment that did not store a usable user;
// - FNIR / FPIR, false negative / false positive identification rate: transactions of an
//   enrolled finger that did not end in its own ID / of a finger that is not enrolled
//   that ended in any ID.
//
// Pure functions of their arguments; any thread may call them.
namespace eval {

// Decision policy: at most this many attempts per transaction.
inline constexpr int kMinAttemptsPerTransaction = 1;
inline constexpr int kMaxAttemptsPerTransaction = 5;

// How the times' percentiles are taken, as the page and the summary state it.
inline constexpr std::string_view kPercentileMethod =
    "percentiles by linear interpolation between closest ranks at rank p/100 x (n - 1) (type 7)";

// How the figures of a run are made.
struct Policy {
  RunKind kind = RunKind::Captures;
  // Accept within up to this many attempts; values outside 1..5 are taken as the nearer
  // end (Compute reports the number it used).
  int attemptsPerTransaction = 1;
  // The first this many attempts of the run are warm-up: left out of the times, kept in
  // every count and rate.
  std::size_t warmUpAttempts = 0;
  // Identification: the ID the finger is enrolled under, or none for a finger that is not
  // enrolled. IDs are compared as the module returned them, byte for byte.
  std::optional<std::string> expectedId;
  // Crew runs: the ID each attempt's finger is enrolled under (none: not enrolled), looked
  // up by the attempt's subject and finger; when set it replaces expectedId, and a run may
  // then hold enrolled fingers (FNIR) and fingers that are not (FPIR) at once.
  std::function<std::optional<std::string>(const AttemptRecord&)> expectedIdOf;
};

// The ID attempt `a` is expected to be identified as under `policy`.
std::optional<std::string> ExpectedIdOf(const AttemptRecord& a, const Policy& policy);

// A proportion of `events` in `trials`: the rate (NaN without trials), its 95 % Wilson
// interval, and for no events in some trials the rule-of-three upper bound 3/n of the
// 95 % confidence (it says little below about 30 trials).
struct Proportion {
  std::uint64_t events = 0;
  std::uint64_t trials = 0;
  double value = 0;
  Interval interval{0, 1};
  std::optional<double> ruleOfThree;
};
Proportion MakeProportion(std::uint64_t events, std::uint64_t trials);

// Every figure of one run. Optional figures are present only for the run kinds they
// belong to.
struct StandardFigures {
  RunKind kind = RunKind::Captures;
  int attemptsPerTransaction = 1;  // as used, 1..5
  std::uint64_t attempts = 0;
  std::map<std::uint32_t, std::uint64_t> resultCounts;  // attempts per result code

  // --- Attempt level ---
  // Captures, verifications and identifications: attempts without a comparison (captures:
  // without an image), over all attempts; per result code in ftaByResult.
  std::optional<Proportion> fta;
  std::map<std::uint32_t, std::uint64_t> ftaByResult;
  // Attempts that produced a comparison: result 1 or 2 (captures: result 1).
  std::uint64_t comparisons = 0;
  std::optional<Proportion> fnmr;  // genuine verifications: non-matches / comparisons
  std::optional<Proportion> fmr;   // impostor verifications: matches / comparisons

  // --- Transaction level (verifications and identifications) ---
  // Transactions decided: each ended in an accept or after N attempts. Attempts at the
  // end of the run that neither accepted nor reached N form no transaction and are only
  // counted in attemptsOutsideTransactions.
  std::uint64_t transactions = 0;
  std::uint64_t attemptsOutsideTransactions = 0;
  std::optional<Proportion> frr;  // genuine: transactions without a match
  std::optional<Proportion> far;  // impostor: transactions with a match
  // For N = 1 the rates that follow from the attempt level, beside the counted ones:
  // FTA + FNMR x (1 - FTA) for genuine runs, FMR x (1 - FTA) for impostor runs. NaN parts
  // (no attempts, no comparisons) make them absent.
  std::optional<double> frrFromAttempts;
  std::optional<double> farFromAttempts;

  // --- Identification ---
  bool expectedEnrolled = false;         // an expected ID was given
  std::uint64_t identifiedExpected = 0;  // result 1 with the expected ID: the successes
  std::uint64_t identifiedOther = 0;     // result 1 with another ID (any ID when not enrolled)
  std::uint64_t notIdentified = 0;       // result 2
  std::optional<Proportion> fnir;        // enrolled finger: transactions not ending in its ID
  std::optional<Proportion> fpir;        // finger not enrolled: transactions ending in an ID
  // Per comparison, beside the transactions: misses and wrong IDs of an enrolled finger,
  // or any ID of a finger not enrolled.
  std::optional<Proportion> identificationErrorsPerComparison;

  // --- Enrolment ---
  // Enrolments not ending in result 1, over all enrolments. The time per enrolment (every
  // scan, up to the user stored) is totalMs below.
  std::optional<Proportion> fte;

  // --- Times ---
  // Attempts that produced a comparison (captures: an image; enrolments: a user), past
  // the warm-up and not overlapping user action in the tool. Failures to acquire (or
  // enrol) have their total times apart, under the same two rules.
  std::uint64_t warmUpAttempts = 0;      // attempts left out of the times as warm-up
  std::uint64_t userActionAttempts = 0;  // past the warm-up, left out for user action
  TimeSummary captureMs{0, 0, 0, 0, 0};
  TimeSummary totalMs{0, 0, 0, 0, 0};
  TimeSummary failureTotalMs{0, 0, 0, 0, 0};

  // --- Image quality, of the attempts that gave one ---
  std::uint64_t qualityCount = 0;
  double qualityMean = 0;
  int qualityMin = 0;
  int qualityMax = 0;
};

StandardFigures Compute(std::span<const AttemptRecord> attempts, const Policy& policy);

// Whether attempt `index` (from 0) of the run is a warm-up attempt under `policy`.
inline bool IsWarmUp(std::size_t index, const Policy& policy) { return index < policy.warmUpAttempts; }

// Whether the times of attempt `index` count in the run's times: a comparison (captures:
// an image; enrolments: a user), past the warm-up, not overlapping user action.
bool InTimes(std::size_t index, const AttemptRecord& attempt, const Policy& policy);

// What an attempt came to, as the CSV names it: "image" or "fta" (captures), "match",
// "non-match" or "fta" (verifications), "expected-id", "other-id", "no-id" or "fta"
// (identification; "other-id" for any ID of a finger not enrolled), "enrolled" or "fte".
std::string_view OutcomeName(const AttemptRecord& attempt, const Policy& policy);

// The transaction of each attempt under the policy, numbered from 1; 0 for attempts in
// no transaction (the undecided end of the run) and for runs without transactions
// (captures, enrolments).
std::vector<std::uint32_t> TransactionNumbers(std::span<const AttemptRecord> attempts, const Policy& policy);

// The CSV file of a run: a header line, then one line per attempt, lines ending in LF:
//   time,run,id,finger,result,result_text,quality,capture_ms,total_ms,
//   run_id,attempt,outcome,transaction,warm_up,user_action,
//   subject,security_level,expected_id
// Quality and times are empty when not measured; times have one decimal; the attempt
// counts from 1; transaction is empty outside transactions; warm_up and user_action are
// 1 or 0. With a crew, subject and finger are the attempt's subject and finger label
// (finger: `fingerLabel` otherwise, subject empty); security_level is empty when the run
// set none; expected_id (identification only) is the expected ID or "not enrolled".
// Fields are quoted as CsvField says.
std::string AttemptsCsv(std::span<const AttemptRecord> attempts, const Policy& policy, std::string_view runId,
                        std::string_view fingerLabel, const std::function<std::string(std::uint32_t)>& resultText,
                        const files::Crew* crew = nullptr);

// The figures as lines of text, "name: value", each ending in LF: the rates with their
// counts, 95 % intervals and (at no events) the rule-of-three bound, the transaction
// policy, the result codes with `resultText`, the times and what they leave out, the
// percentile method and the image quality. Formatted without regard to the locale.
std::string FiguresText(const StandardFigures& figures, const std::function<std::string(std::uint32_t)>& resultText);

// "10.50 % (21 of 200)"; "-" without trials.
std::string PercentText(const Proportion& p);
// "6.97 % .. 15.52 %", then "; rule of three 1.50 %" at no events; "-" without trials.
std::string IntervalText(const Proportion& p);

}  // namespace eval
