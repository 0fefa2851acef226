/*
 * Builds the text pieces of an attempt log: run kind names, UTC time stamps, one-line text, CSV
 * fields and file-name stems. It also condenses a run of attempts into chart series: success rate
 * and mean quality over groups of attempts, and a histogram of total times whose top is rounded up
 * to 1, 2 or 5 times a power of ten.
 */
#include "eval/attempt_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace eval {

namespace {

// The shortest text of `value` ("0.05", "1.5", "20").
std::string Short(double value) {
  std::array<char, 64> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  // to_chars writes the shortest text that reads back as the same double. An error gives an empty
  // string.
  return ec == std::errc() ? std::string(buf.data(), end) : std::string();
}

}  // namespace

std::string_view RunKindName(RunKind kind) {
  switch (kind) {
    case RunKind::Captures: return "captures";
    case RunKind::Genuine: return "genuine";
    case RunKind::Impostor: return "impostor";
    case RunKind::Identification: return "identification";
    case RunKind::Enrolment: return "enrolment";
  }
  // Reached only for a value outside the listed kinds.
  return "unknown";
}

std::string UtcTimeText(std::int64_t epochMs) {
  // Rounds toward minus infinity, so the milliseconds part stays in 0..999. Example: -1 ms gives
  // seconds -1 and ms 999.
  const std::int64_t seconds = epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000;
  const auto ms = static_cast<int>(epochMs - seconds * 1000);
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // An empty string is returned when the time cannot be converted.
  if (gmtime_r(&t, &tm) == nullptr) return {};
  std::array<char, 40> buf{};
  const std::size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &tm);
  std::array<char, 8> frac{};
  std::snprintf(frac.data(), frac.size(), ".%03dZ", ms);
  return std::string(buf.data(), n) + frac.data();
}

std::string OneLine(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

std::string CsvField(std::string_view text) {
  // A field is quoted when it holds a comma, a quote, CR or LF, or when it starts or ends with a
  // space. Quotes inside are doubled, so a"b becomes "a""b".
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string FileStem(std::string_view fingerLabel) {
  constexpr std::size_t kMaxStem = 40;
  std::string stem;
  for (char c : fingerLabel.substr(0, kMaxStem)) {
    // The check is per byte, so each byte of a multibyte UTF-8 character becomes its own '_'.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    stem += keep ? c : '_';
  }
  // A label that is empty gives the stem "finger".
  return stem.empty() ? std::string("finger") : stem;
}

OutcomeSeries OutcomeAlongRun(std::span<const AttemptRecord> attempts, std::size_t maxPoints,
                              const std::function<bool(const AttemptRecord&)>& success) {
  OutcomeSeries out;
  if (attempts.empty() || maxPoints == 0) return out;
  // The group size is rounded up so there are at most maxPoints points. Example: 10 attempts and 4
  // points give groups of 3, plotted at attempts 3, 6, 9 and 10.
  const std::size_t group = (attempts.size() + maxPoints - 1) / maxPoints;
  for (std::size_t first = 0; first < attempts.size(); first += group) {
    const std::size_t last = std::min(attempts.size(), first + group);
    std::size_t successes = 0, qualities = 0;
    double qualitySum = 0;
    for (std::size_t i = first; i < last; ++i) {
      // Without a `success` test, a result of 1 counts as a success.
      if (success ? success(attempts[i]) : attempts[i].result == 1) ++successes;
      if (attempts[i].quality >= 0) {
        ++qualities;
        qualitySum += attempts[i].quality;
      }
    }
    out.attempt.push_back(static_cast<double>(last));
    out.successPercent.push_back(100.0 * static_cast<double>(successes) / static_cast<double>(last - first));
    // A group with no quality of 0 or more gets NaN rather than 0.
    out.meanQuality.push_back(qualities == 0 ? std::nan("") : qualitySum / static_cast<double>(qualities));
  }
  return out;
}

TimeBins TotalTimeBins(std::span<const AttemptRecord> attempts, std::size_t bins,
                       const std::function<bool(std::size_t)>& counted) {
  TimeBins out;
  if (bins == 0) return out;
  // A time that is NaN or infinite is always left out, and so is any attempt the optional
  // `counted` filter rejects.
  const auto kept = [&](std::size_t i) { return std::isfinite(attempts[i].totalMs) && (!counted || counted(i)); };
  double longest = 0;
  for (std::size_t i = 0; i < attempts.size(); ++i)
    if (kept(i)) longest = std::max(longest, static_cast<double>(attempts[i].totalMs));
  // The smallest of 1, 2, 5 times a power of ten (at least 100 ms) above the longest time.
  double top = 100;
  // Example: a longest time of 150 ms gives 100, then 200, which is above 150, so the top is 200.
  // A longest time of exactly 1000 moves on to 2000, because the top must be strictly above it.
  for (double decade = 100; top <= longest; decade *= 10) {
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
      top = m * decade;
      if (top > longest) break;
    }
  }
  out.topMs = top;
  out.counts.assign(bins, 0);
  const double width = top / static_cast<double>(bins);
  // Each label is its bin's lower edge in seconds. A top of 200 and 4 bins give the labels 0,
  // 0.05, 0.1 and 0.15.
  for (std::size_t i = 0; i < bins; ++i) out.labels.push_back(Short(width * static_cast<double>(i) / 1000.0));
  for (std::size_t k = 0; k < attempts.size(); ++k) {
    // Negative times take part in neither the top nor the counts.
    if (!kept(k) || attempts[k].totalMs < 0) continue;
    // Every kept time is below the top, and the clamp keeps rounding inside the last bin. Example:
    // 120 ms with width 50 falls in bin 2.
    const auto i = std::min(bins - 1, static_cast<std::size_t>(attempts[k].totalMs / width));
    out.counts[i] += 1;
  }
  return out;
}

}  // namespace eval
