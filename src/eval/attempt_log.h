#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The attempts of an evaluation run as the page keeps them, and what is made of them:
// the CSV file, the file names of kept images, and the data of the run's charts.
namespace eval {

enum class RunKind : int { Captures = 0, Genuine, Impostor, Identification, Enrolment };
constexpr int kRunKindCount = 5;

// The run kind's name in files: "captures", "genuine", "impostor", "identification",
// "enrolment".
std::string_view RunKindName(RunKind kind);

// One attempt. 64 bytes on 64-bit Linux; the ID stays inside the string's own buffer
// (IDs have at most 11 characters), so an attempt allocates nothing more.
struct AttemptRecord {
  std::int64_t wallMs = 0;   // wall-clock time of the attempt's start, ms since 1970 (UTC)
  std::string id;            // the ID verified, identified or enrolled; empty for captures
  std::uint32_t result = 0;  // the module's result code; 1 is success
  std::int16_t quality = -1; // image quality 0..100, -1 when the attempt gave none
  // A box, a file dialog or another window of the tool was open during the attempt: the
  // module's answers waited for it, so its times say nothing about the module.
  bool userAction = false;
  float captureMs = 0;       // request to the first image block; NaN when not measured
  float totalMs = 0;         // request to the answer that ends the module's work
  // The crew subject presented (index into the crew's subjects) and which of its fingers
  // (index into the subject's fingers); -1 in a run without a crew.
  std::int32_t subject = -1;
  std::int16_t finger = -1;
  // The security level the run set for this attempt's block; -1 when the run set none.
  std::int16_t securityLevel = -1;
};
static_assert(sizeof(void*) != 8 || sizeof(AttemptRecord) <= 64, "an attempt stays within 64 bytes");

// "2026-12-17T01:55:03.123Z".
std::string UtcTimeText(std::int64_t epochMs);

// `text` on one line: each CR and LF becomes a blank, for "name: value" text.
std::string OneLine(std::string_view text);

// A CSV field: as it is, or in double quotes (quotes doubled) when it holds a comma, a
// quote, a line break or a leading or trailing blank.
std::string CsvField(std::string_view text);

// A file-name stem made of the finger label: ASCII letters, digits, '-' and '_' are kept,
// every other byte becomes '_', at most 40 characters; "finger" for an empty label. The
// result never names another folder.
std::string FileStem(std::string_view fingerLabel);

// The outcome along the run, for a chart: the attempts cut into at most `maxPoints`
// consecutive groups of equal size (the last may be shorter); per group its last attempt
// number (from 1), the percentage of successes (result 1, or what `success` accepts),
// and the mean quality of the attempts that have one (NaN when none has).
struct OutcomeSeries {
  std::vector<double> attempt;
  std::vector<double> successPercent;
  std::vector<double> meanQuality;
};
OutcomeSeries OutcomeAlongRun(std::span<const AttemptRecord> attempts, std::size_t maxPoints,
                              const std::function<bool(const AttemptRecord&)>& success = {});

// Total times in `bins` equal bins from 0 to a round top (1, 2 or 5 times a power of ten
// ms) that holds the longest time; labels give each bin's lower edge in seconds. When
// `counted` is given, only the attempts (by index) it accepts are binned.
struct TimeBins {
  double topMs = 0;
  std::vector<std::string> labels;
  std::vector<double> counts;
};
TimeBins TotalTimeBins(std::span<const AttemptRecord> attempts, std::size_t bins,
                       const std::function<bool(std::size_t)>& counted = {});

}  // namespace eval
