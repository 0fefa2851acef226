/*
 * Accumulates a run's attempts and derives its rates, time summaries and plain-text summary from
 * them. Add must be called in attempt order: it keeps per-attempt results and times, counts per
 * result code, successes and missing qualities, and fills the quality and response-time
 * histograms. The first and last attempt stamps give the elapsed time. Rates and summaries are
 * computed on demand from that state, and Clear empties all of it. Numbers are formatted without
 * the locale.
 */
#include "eval/run_statistics.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "eval/attempt_log.h"
#include "protocol/catalogue.h"

namespace eval {

namespace {

constexpr int kPercentDecimals = 2;
constexpr int kMsDecimals = 1;
constexpr int kSecondsDecimals = 3;
constexpr double kMsPerSecond = 1000;
// Only these two result codes count as comparisons; every other code stays out of the FRR and FAR
// denominators.
constexpr std::uint32_t kMatch = 1;
constexpr std::uint32_t kNonMatch = 2;

// Values beyond float's range become infinities: a plain conversion would be undefined.
float ToStored(double ms) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  // For example, 1e39 ms is stored as +inf.
  if (ms > kFloatMax) return std::numeric_limits<float>::infinity();
  if (ms < -kFloatMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(ms);
}

TimeSummary SummarizeStored(const std::vector<float>& stored) {
  // The stored floats are widened back to double for Summarize.
  const std::vector<double> values(stored.begin(), stored.end());
  return Summarize(values);
}

Rate MakeRate(std::uint64_t events, std::uint64_t trials) {
  // With no trials the value is NaN, which Fixed prints as "-".
  const double value = trials == 0 ? std::numeric_limits<double>::quiet_NaN()
                                   : static_cast<double>(events) / static_cast<double>(trials);
  return {events, trials, value, WilsonInterval(events, trials)};
}

// std::to_chars, unlike printf, never looks at the locale.
std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "-";
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A value too long for the buffer, such as 1e100 with 2 decimals, also prints as "-".
  if (error != std::errc()) return "-";
  return std::string(buffer, end);
}

template <typename Integer>
std::string Whole(Integer value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // On failure, end is replaced by buffer, giving an empty string.
  return std::string(buffer, error == std::errc() ? end : buffer);
}

// 0.1234 gives "12.34 %".
std::string Percent(double proportion) { return Fixed(proportion * 100, kPercentDecimals) + " %"; }

std::string RateLine(std::string_view name, const Rate& rate) {
  return std::string(name) + ": " + Whole(rate.events) + " of " + Whole(rate.trials) + ", " + Percent(rate.value) +
         " (95 % CI " + Percent(rate.interval.low) + " .. " + Percent(rate.interval.high) + ")\n";
}

std::string TimeLine(std::string_view name, const TimeSummary& summary) {
  std::string line = std::string(name) + ": n " + Whole(summary.count);
  // With no samples only the count is printed, as in "capture ms: n 0".
  if (summary.count > 0) {
    line += ", mean " + Fixed(summary.mean, kMsDecimals) + ", median " + Fixed(summary.median, kMsDecimals) + ", p95 " +
            Fixed(summary.p95, kMsDecimals) + ", max " + Fixed(summary.max, kMsDecimals);
  }
  return line + "\n";
}

// "quality 0-9 .. 90-100: 0 0 1 ..., absent 2, out of range 0"
std::string QualityLine(const RunStatistics& stats) {
  const Histogram& h = stats.Quality();
  const std::size_t last = h.Bins().size() - 1;
  // The first bin's upper end is printed as one below the second edge, the last bin's as the top
  // edge itself.
  std::string line = "quality " + Fixed(h.Edge(0), 0) + "-" + Fixed(h.Edge(1) - 1, 0) + " .. " +
                     Fixed(h.Edge(last), 0) + "-" + Fixed(h.Edge(last + 1), 0) + ":";
  for (std::uint64_t count : h.Bins()) line += " " + Whole(count);
  line += ", absent " + Whole(stats.QualityAbsent());
  // Underflow, overflow and invalid values are reported as one count.
  line += ", out of range " + Whole(h.Underflow() + h.Overflow() + h.Invalid());
  return line + "\n";
}

}  // namespace

RunStatistics::RunStatistics()
    : m_quality(kQualityLow, kQualityHigh, kQualityBins), m_response(kResponseLowMs, kResponseHighMs, kResponseBins) {}

void RunStatistics::Reserve(std::size_t attempts) {
  m_results.reserve(attempts);
  m_captureMs.reserve(attempts);
  m_totalMs.reserve(attempts);
}

void RunStatistics::Add(const Attempt& attempt) {
  // ElapsedMs subtracts the first stamp from the last, so only the first Add sets the start.
  if (m_results.empty()) m_firstTimeMs = attempt.timeMs;
  m_lastTimeMs = attempt.timeMs;
  m_results.push_back(attempt.result);
  m_captureMs.push_back(ToStored(attempt.captureMs));
  m_totalMs.push_back(ToStored(attempt.totalMs));
  ++m_resultCounts[attempt.result];
  if (attempt.result == protocol::result::kSucceeded) ++m_successes;
  // Attempts without a quality are counted apart and never enter the histogram.
  if (attempt.quality)
    m_quality.Add(*attempt.quality);
  else
    ++m_qualityAbsent;
  // The response histogram receives the unclamped double, not the stored float.
  m_response.Add(attempt.totalMs);
}

void RunStatistics::Clear() {
  m_results.clear();
  m_captureMs.clear();
  m_totalMs.clear();
  m_resultCounts.clear();
  m_successes = m_qualityAbsent = 0;
  m_firstTimeMs = m_lastTimeMs = 0;
  m_quality.Clear();
  m_response.Clear();
}

Rate RunStatistics::SuccessRate() const { return MakeRate(Successes(), Attempts()); }
Rate RunStatistics::FailureRate() const { return MakeRate(Failures(), Attempts()); }

std::uint64_t RunStatistics::Comparisons() const {
  std::uint64_t n = 0;
  for (std::uint32_t code : {kMatch, kNonMatch})
    if (auto it = m_resultCounts.find(code); it != m_resultCounts.end()) n += it->second;
  return n;
}

// For example, 3 non-matches and 97 matches give an FRR of 3 of 100 and an FAR of 97 of 100.
Rate RunStatistics::FalseRejectionRate() const {
  const auto it = m_resultCounts.find(kNonMatch);
  return MakeRate(it == m_resultCounts.end() ? 0 : it->second, Comparisons());
}

Rate RunStatistics::FalseAcceptanceRate() const {
  const auto it = m_resultCounts.find(kMatch);
  return MakeRate(it == m_resultCounts.end() ? 0 : it->second, Comparisons());
}

TimeSummary RunStatistics::CaptureSummary() const { return SummarizeStored(m_captureMs); }
TimeSummary RunStatistics::TotalSummary() const { return SummarizeStored(m_totalMs); }

std::int64_t RunStatistics::ElapsedMs() const {
  // Unsigned so that far-apart stamps wrap instead of overflowing.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(m_lastTimeMs) -
                                   static_cast<std::uint64_t>(m_firstTimeMs));
}

std::string SummaryText(const RunStatistics& stats, std::string_view runKind) {
  std::string text = "run: " + OneLine(runKind) + "\n";
  text += "attempts: " + Whole(stats.Attempts()) + "\n";
  // 3500 ms prints as "3.500".
  text += "elapsed s: " + Fixed(static_cast<double>(stats.ElapsedMs()) / kMsPerSecond, kSecondsDecimals) + "\n";
  for (const auto& [result, count] : stats.ResultCounts())
    text += "result " + Whole(result) + ": " + Whole(count) + "\n";
  text += RateLine("successes", stats.SuccessRate());
  text += RateLine("failures", stats.FailureRate());
  text += TimeLine("capture ms", stats.CaptureSummary());
  text += TimeLine("total ms", stats.TotalSummary());
  // Counts attempts whose total time lies above the response histogram's top edge.
  text += "total ms over " + Fixed(RunStatistics::kResponseHighMs, 0) + ": " + Whole(stats.ResponseTime().Overflow()) +
          "\n";
  text += QualityLine(stats);
  return text;
}

}  // namespace eval
