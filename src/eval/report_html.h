#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eval/attempt_log.h"
#include "eval/standard_figures.h"

// The report of one or more evaluation runs as ONE self-contained XHTML file: it is
// well-formed XML (served as HTML5 too), in UTF-8, with its style inline, its charts as
// inline SVG, no script and no reference to anything outside the file. Every text that
// comes from outside (labels, IDs, notes, conditions) is escaped, and bytes that are not
// valid UTF-8 or not allowed in XML are replaced, so no input can break the document.
// Pure functions; any thread may call them.
namespace eval {

// One row of the per-subject table.
struct SubjectRow {
  std::string subject;
  std::string finger;
  std::uint64_t attempts = 0;
  std::optional<Proportion> fta;
  std::optional<Proportion> fnmr;
  std::optional<Proportion> fmr;
  std::optional<Proportion> frr;
  std::optional<Proportion> far;
};

// One operating point of the DET plot: FNMR against FMR at one setting (a security
// level, ...). A rate with no events is drawn at its rule-of-three bound, with an open
// marker; a rate without trials leaves the point out of the plot (it stays in the table).
struct DetPoint {
  std::string label;
  Proportion fmr;
  Proportion fnmr;
};

// One run of the report.
struct ReportRun {
  std::string title;  // e.g. the CSV's name and the run id
  // The conditions as ConditionLines gives them; empty when they were not saved.
  std::vector<std::pair<std::string, std::string>> conditions;
  std::vector<AttemptRecord> attempts;
  Policy policy;
  std::map<std::uint32_t, std::string> resultTexts;  // names of the result codes
  std::vector<SubjectRow> subjects;                  // the per-subject table, when any
};

struct ReportInput {
  std::string title = "Evaluation report";
  std::string generated;  // what made the report and when, one line
  std::vector<ReportRun> runs;
  std::vector<DetPoint> det;       // operating points; no plot without any
  std::string detTitle;            // what the points are, e.g. "security levels 1 to 9"
  std::vector<std::string> notes;  // further method notes (e.g. how subject intervals were made)
};

// The report's text.
std::string ReportHtml(const ReportInput& input);

// Text for XML content and attribute values: & < > " ' escaped; bytes that are not valid
// UTF-8, and characters XML does not allow (controls other than tab, LF and CR), become
// U+FFFD.
std::string XmlEscape(std::string_view text);

// The standard normal quantile (probit) of p in (0, 1): a rational approximation refined
// by one Halley step against erfc, to about 1e-12 (close to 1, the rounding of p itself
// limits it). -inf for p <= 0, +inf for p >= 1,
// NaN for NaN.
double NormalQuantile(double p);

// Per-subject rows from the attempts and their subjects (one per attempt): each
// subject's attempts taken as a run of their own under `policy` without warm-up, plain
// Wilson intervals. Subjects in order of first appearance; empty subjects are grouped as
// "(none)". Empty when `subjects` does not have one entry per attempt.
std::vector<SubjectRow> SubjectRowsOf(const std::vector<AttemptRecord>& attempts,
                                      const std::vector<std::string>& subjects, const Policy& policy);

}  // namespace eval
