// quorvel-report: builds one self-contained HTML report (XHTML, inline SVG charts, no
// script) from the attempts CSVs that evaluation runs saved, so runs of several days or
// modules are read side by side.
//
// Exit status: 0 done, 1 the report could not be written, 2 bad usage or a bad input file
// (one line on standard error naming the file, the line and what is wrong).

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eval/operating_points.h"
#include "eval/report_html.h"
#include "files/attempts_csv.h"
#include "files/image_file.h"
#include "quorvel_version.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] = R"(quorvel-report: a report of evaluation runs

Usage:
  quorvel-report [-o REPORT.html] RUN.csv...
  quorvel-report --help
  quorvel-report --version

Reads the attempts CSVs that the Evaluation page saves and writes one self-contained
HTML file: per run its conditions, the figures with 95 % intervals, charts of image
quality, response times and the outcome along the run, a per-subject table when the
attempts name subjects, and method notes; several runs are compared side by side.
When the attempts carry security levels, the genuine and impostor attempts of each
level make one operating point of a DET plot.

The conditions of a run come from its summary file of the same name, RUN.txt, when it
exists (the "name: value" lines up to the first empty line).

  -o REPORT.html   where to write the report (default: the first CSV's name with
                   .html in place of .csv). Written under a temporary name and
                   renamed, so a failed run leaves an existing file as it was.

Exit status: 0 done, 1 the report could not be written, 2 bad usage or bad input.
)";

using Conditions = std::vector<std::pair<std::string, std::string>>;

// Prints the message and returns `status`, so main can end with `return Fail(...)`.
int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "quorvel-report: %s\n", message.c_str());
  return status;
}

// The path without its extension (".csv" or any other of the last component).
std::string Stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // "runs/a.csv" gives "runs/a"; "dir.v2/run" is kept whole because the dot is before the last
  // slash; a leading dot, as in ".hidden", is kept too, since npos + 1 wraps to 0 when there is no
  // slash.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return path;
  return path.substr(0, dot);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // Only '/' separates components.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether two paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // When either path cannot be stat'ed, as an output not yet written, the two spellings are
  // compared as text.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return a == b;
  // Device and inode match for two spellings of one path and for hard links.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The conditions in `path`, when it exists. False with `error` for a file that exists
// but cannot be read or is not a summary.
bool ReadConditions(const std::string& path, std::optional<Conditions>& conditions, std::string& error) {
  // Reset first, so a missing summary leaves no conditions from an earlier call.
  conditions.reset();
  struct stat st {};
  // A summary that cannot be stat'ed, such as one that does not exist, is not an error: the run
  // simply has no conditions.
  if (::stat(path.c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a file";
    return false;
  }
  // Capped with the same limit as the attempts CSVs before the whole file is read into memory.
  if (static_cast<std::uint64_t>(st.st_size) > files::kMaxAttemptsCsvBytes) {
    error = path + ": too large for a summary";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Conditions lines;
  if (!files::ParseConditionLines(text, path, lines, error)) return false;
  conditions = std::move(lines);
  return true;
}

// The first line with `name` wins when a name is repeated.
std::optional<std::string> Value(const Conditions& conditions, std::string_view name) {
  for (const auto& [n, v] : conditions)
    if (n == name) return v;
  return std::nullopt;
}

// Operating points: per security level, the genuine attempts give the FNMR and the
// impostor attempts the FMR, over all runs; a level needs both. An identification run
// of a crew with fingers enrolled and not gives its own points (FPIR against FNIR) when
// there is no verification sweep.
std::vector<eval::DetPoint> OperatingPoints(const std::vector<files::AttemptsRun>& runs,
                                            const std::vector<eval::Policy>& policies, bool& identification) {
  std::vector<eval::AttemptRecord> genuine, impostor;
  for (const files::AttemptsRun& run : runs) {
    // Attempts are pooled across all runs of each kind before the sweep, so levels from different
    // runs combine.
    if (run.kind == eval::RunKind::Genuine) genuine.insert(genuine.end(), run.attempts.begin(), run.attempts.end());
    if (run.kind == eval::RunKind::Impostor) impostor.insert(impostor.end(), run.attempts.begin(), run.attempts.end());
  }
  // Only the kind is set; the runs' own policies are not used for the verification sweep.
  eval::Policy g, i;
  g.kind = eval::RunKind::Genuine;
  i.kind = eval::RunKind::Impostor;
  std::vector<eval::OperatingPoint> points = eval::SweepPoints(genuine, g, impostor, i);
  identification = false;
  // Runs only while the verification sweep gave no points; the first identification run that
  // yields points supplies them. policies[r] must be the policy of runs[r].
  for (std::size_t r = 0; points.empty() && r < runs.size(); ++r)
    if (runs[r].kind == eval::RunKind::Identification) {
      points = eval::IdentificationSweepPoints(runs[r].attempts, policies[r]);
      identification = !points.empty();
    }
  std::vector<eval::DetPoint> out;
  // Each point is labelled by its level, with FMR before FNMR.
  for (const eval::OperatingPoint& p : points) out.push_back({"level " + std::to_string(p.level), p.fmr, p.fnmr});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  std::vector<std::string> inputs;
  // After "--" every argument is a CSV name, even one starting with '-'.
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (options && arg == "--version") {
      std::puts("quorvel-report " QUORVEL_VERSION_TEXT);
      return kExitOk;
    }
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-o" || arg == "--output")) {
      if (i + 1 >= argc) return Fail(kExitUsage, arg + " needs a file name (see --help)");
      // Given twice, the last -o wins.
      output = argv[++i];
      if (output.empty()) return Fail(kExitUsage, arg + " needs a file name (see --help)");
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return Fail(kExitUsage, "unknown option " + arg + " (see --help)");
    } else {
      inputs.push_back(arg);
    }
  }
  if (inputs.empty()) return Fail(kExitUsage, "no CSV file given (see --help)");
  // "day1/run.csv" gives "day1/run.html".
  if (output.empty()) output = Stem(inputs.front()) + ".html";
  for (const std::string& input : inputs)
    if (SameFile(input, output)) return Fail(kExitUsage, "the report " + output + " would replace its input " + input);

  eval::ReportInput report;
  report.title = "Evaluation report";
  std::vector<files::AttemptsRun> allRuns;
  std::vector<eval::Policy> policies;  // of allRuns, in order
  for (const std::string& input : inputs) {
    std::vector<files::AttemptsRun> runs;
    std::string error;
    if (!files::ReadAttemptsCsv(input, runs, error)) return Fail(kExitUsage, error);
    const std::string summaryPath = Stem(input) + ".txt";
    std::optional<Conditions> conditions;
    // For an input named like "run.txt" the summary path is the input itself, so it is not read
    // again as its own summary.
    if (summaryPath != input && !ReadConditions(summaryPath, conditions, error)) return Fail(kExitUsage, error);
    // The summary belongs to the run whose id it names, or to the file's only run.
    bool used = !conditions.has_value();
    for (files::AttemptsRun& run : runs) {
      Conditions own;
      if (conditions) {
        const auto id = Value(*conditions, "run id");
        const bool matches =
            (id && !id->empty() && *id == run.runId) || (runs.size() == 1 && (!id || id->empty() || run.runId.empty()));
        if (matches) {
          own = *conditions;
          used = true;
        }
      }
      eval::ReportRun r;
      r.title = BaseName(input);
      if (!run.fingerLabel.empty()) r.title += ", " + run.fingerLabel;
      if (!run.runId.empty()) r.title += " (" + run.runId + ")";
      // The policy comes from the run and its own conditions, which are empty when the summary did
      // not match.
      r.policy = files::PolicyOf(run, own);
      r.conditions = std::move(own);
      r.attempts = run.attempts;
      r.resultTexts = run.resultTexts;
      // The subject table is built only when at least one attempt names a subject.
      const bool subjects =
          std::any_of(run.subjects.begin(), run.subjects.end(), [](const auto& s) { return !s.empty(); });
      if (subjects) {
        r.subjects = eval::SubjectRowsOf(run.attempts, run.subjects, r.policy);
        for (eval::SubjectRow& row : r.subjects) row.finger = run.fingerLabel;
      }
      // Pushed in the same order as the runs are later moved into allRuns, so the two vectors stay
      // index for index as OperatingPoints needs.
      policies.push_back(r.policy);
      report.runs.push_back(std::move(r));
    }
    if (!used)
      std::fprintf(stderr, "quorvel-report: %s: its run id names no run of %s; its conditions are not used\n",
                   summaryPath.c_str(), input.c_str());
    for (auto& run : runs) allRuns.push_back(std::move(run));
  }
  bool identification = false;
  report.det = OperatingPoints(allRuns, policies, identification);
  // The DET title is set only when there are points to draw.
  if (!report.det.empty())
    report.detTitle = identification
                          ? "One point per identification security level: the FNIR of the enrolled fingers (drawn "
                            "as FNMR) against the FPIR of the fingers not enrolled (drawn as FMR)."
                          : "One point per security level: the FNMR of the genuine attempts and the FMR of the "
                            "impostor attempts made at that level, over all runs of the report.";
  // Milliseconds since 1970, the unit UtcTimeText is given.
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::string sources;
  for (const std::string& input : inputs) sources += (sources.empty() ? "" : ", ") + BaseName(input);
  report.generated =
      "Made by quorvel-report " QUORVEL_VERSION_TEXT " at " + eval::UtcTimeText(now) + " from " + sources;
  // The note is added only when several runs are compared and one of them has subject rows.
  if (report.runs.size() > 1 &&
      std::any_of(report.runs.begin(), report.runs.end(), [](const auto& r) { return !r.subjects.empty(); }))
    report.notes.push_back(
        "Per-subject rows take each subject's attempts as a run of their own, with plain Wilson "
        "intervals.");

  const std::string html = eval::ReportHtml(report);
  int errorNumber = 0;
  const auto status = files::WriteFileReplacing(
      output, {reinterpret_cast<const std::uint8_t*>(html.data()), html.size()}, &errorNumber);
  // errorNumber, filled by the writer, gives the reason in the message.
  if (status != files::SaveStatus::Ok)
    return Fail(kExitFailed, "cannot write " + output + ": " + std::strerror(errorNumber));
  // The count is of runs, not of CSV files; one file may hold several.
  std::printf("quorvel-report: wrote %s (%zu %s)\n", output.c_str(), report.runs.size(),
              report.runs.size() == 1 ? "run" : "runs");
  return kExitOk;
}
