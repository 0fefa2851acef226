#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "eval/histogram.h"
#include "eval/statistics.h"

// The statistics of an evaluation run: an action (capture, genuine or impostor
// verification, identification, enrolment) repeated up to 10000 times against the
// module. One RunStatistics belongs to one thread at a time.
namespace eval {

// A proportion of attempts: `events` of `trials`, its value (NaN for no trials) and the
// 95 % Wilson interval.
struct Rate {
  std::uint64_t events;
  std::uint64_t trials;
  double value;
  Interval interval;
};

// The figures of one run, built up attempt by attempt.
//
// Footprint: besides the fixed counters and histograms (under 1 KB) and one map entry per
// distinct result code, each attempt keeps 12 bytes: its result code and its capture and
// total times as float. 10000 attempts take 120 KB, or up to twice that while the vectors
// grow; Reserve() avoids the slack. Times are kept to float precision, about seven
// significant digits (better than a microsecond below ten seconds); times beyond float's
// range are kept as infinities.
class RunStatistics {
 public:
  struct Attempt {
    std::int64_t timeMs;         // time stamp of the attempt, ms (only differences are used)
    std::uint32_t result;        // the module's result code; 1 is success
    std::optional<int> quality;  // image quality 0..100, when the action gives one
    double captureMs;            // capture time
    double totalMs;              // whole attempt, capture included
  };

  // Quality: 10 bins of 10 over 0..100, 100 in the last.
  static constexpr double kQualityLow = 0;
  static constexpr double kQualityHigh = 100;
  static constexpr std::size_t kQualityBins = 10;
  // Response time (total ms): 50 bins of 100 ms over 0..5000 ms; longer ones overflow.
  static constexpr double kResponseLowMs = 0;
  static constexpr double kResponseHighMs = 5000;
  static constexpr std::size_t kResponseBins = 50;

  RunStatistics();

  // Keeps room for `attempts` attempts so that the per-attempt lists never over-allocate.
  void Reserve(std::size_t attempts);
  void Add(const Attempt& attempt);
  void Clear();

  std::uint64_t Attempts() const { return m_results.size(); }
  std::uint64_t Successes() const { return m_successes; }
  // Every attempt whose result is not success.
  std::uint64_t Failures() const { return Attempts() - m_successes; }
  // Attempts per result code, ascending by code.
  const std::map<std::uint32_t, std::uint64_t>& ResultCounts() const { return m_resultCounts; }

  Rate SuccessRate() const;
  Rate FailureRate() const;
  // Rates over the attempts that ended in a comparison, a match (1) or a non-match (2);
  // the others (no finger, a poor image, an unknown ID, ...) are failures to compare and
  // are counted by their result codes only.
  std::uint64_t Comparisons() const;
  // For a run of genuine verifications (the finger belongs to the ID): the non-matches.
  Rate FalseRejectionRate() const;
  // For a run of impostor verifications (the finger does not belong to the ID): the
  // matches.
  Rate FalseAcceptanceRate() const;

  // Qualities given; absent ones are counted in QualityAbsent() only.
  const Histogram& Quality() const { return m_quality; }
  std::uint64_t QualityAbsent() const { return m_qualityAbsent; }
  // Total times.
  const Histogram& ResponseTime() const { return m_response; }

  // Capture and total times in ms, as Summarize() gives them (NaN times left out). Each
  // call sorts a copy of the run's times.
  TimeSummary CaptureSummary() const;
  TimeSummary TotalSummary() const;

  // The result code of every attempt, in the order added: the outcome along the run.
  // Valid until the next Add() or Clear().
  std::span<const std::uint32_t> Outcomes() const { return m_results; }
  // Last time stamp minus the first, ms; 0 for fewer than two attempts.
  std::int64_t ElapsedMs() const;

 private:
  std::vector<std::uint32_t> m_results;
  std::vector<float> m_captureMs;
  std::vector<float> m_totalMs;
  std::map<std::uint32_t, std::uint64_t> m_resultCounts;
  std::uint64_t m_successes = 0;
  std::uint64_t m_qualityAbsent = 0;
  std::int64_t m_firstTimeMs = 0;
  std::int64_t m_lastTimeMs = 0;
  Histogram m_quality;
  Histogram m_response;
};

// A short plain-text summary of `stats`, one figure per line, each line ending in LF:
//
//   run: <runKind>
//   attempts: <n>
//   elapsed s: <last minus first time stamp, 3 decimals>
//   result <code>: <count>                      (one line per code, ascending)
//   successes: <k> of <n>, <rate> % (95 % CI <low> % .. <high> %)
//   failures: <k> of <n>, <rate> % (95 % CI <low> % .. <high> %)
//   capture ms: n <count>, mean <m>, median <m>, p95 <p>, max <x>   (1 decimal)
//   total ms: ...
//   total ms over 5000: <overflow count>
//   quality 0-9 .. 90-100: <ten counts>, absent <a>, out of range <o>
//
// Percentages have two decimals; a rate without trials shows "-" for the rate. Time lines
// without values read "capture ms: n 0". Numbers are formatted without regard to the
// locale, so the text is the same on every machine.
std::string SummaryText(const RunStatistics& stats, std::string_view runKind);

}  // namespace eval
