#include "eval/report_html.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "eval/det_axes.h"
#include "eval/histogram.h"
#include "eval/operating_points.h"
#include "eval/subject_bootstrap.h"

namespace eval {

namespace {

// `value` with `decimals` decimals, whatever the locale; "-" for NaN or infinity.
std::string Fixed(double value, int decimals) {
  // A value too long for the 64-character buffer, such as 1e70 with one decimal, also gives "-"
  // through the error code.
  if (!std::isfinite(value)) return "-";
  std::array<char, 64> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf.data(), end) : std::string("-");
}

// A coordinate for SVG: one decimal.
std::string C(double v) { return Fixed(std::isfinite(v) ? v : 0.0, 1); }

// Short name for XmlEscape, used on every piece of text that comes from the input.
std::string E(std::string_view text) { return XmlEscape(text); }

// A proportion as a percentage: 0.0123 gives "1.23 %", NaN gives "- %".
std::string Percent(double p) { return Fixed(100 * p, 2) + " %"; }

// Put inline into the page head so the report needs no other file; td.n right-aligns the numeric
// cells and the print rule stacks the charts one under another.
const char kStyle[] = R"(
body { font-family: sans-serif; margin: 2em; color: #111; max-width: 70em; }
h1 { font-size: 1.6em; } h2 { font-size: 1.3em; margin-top: 2em; border-bottom: 1px solid #999; }
h3 { font-size: 1.1em; }
table { border-collapse: collapse; margin: 0.5em 0 1em 0; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
th { background: #eee; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.charts { display: flex; flex-wrap: wrap; gap: 1em; }
svg { background: #fff; border: 1px solid #ddd; }
svg text { font-family: sans-serif; font-size: 11px; fill: #222; }
svg .title { font-size: 13px; font-weight: bold; }
p.note, li { line-height: 1.4; }
.muted { color: #666; }
@media print { h2 { page-break-before: auto; } .charts { display: block; } }
)";

// Name of a result code: its text, or the number alone.
std::string ResultName(const ReportRun& run, std::uint32_t code) {
  // A code without an entry, or with an empty text, shows only its number: code 5 gives "5", or "5
  // (text)" when it has one.
  const auto it = run.resultTexts.find(code);
  if (it == run.resultTexts.end() || it->second.empty()) return std::to_string(code);
  return std::to_string(code) + " (" + it->second + ")";
}

// One figure row: name, rate with counts, 95 % interval.
void FigureRow(std::string& out, std::string_view key, std::string_view name, const std::optional<Proportion>& p) {
  // An absent figure writes no row, so each run lists only the figures its kind has; the data
  // attributes carry the raw counts beside the formatted rate.
  if (!p) return;
  out += "<tr data-figure=\"" + std::string(key) + "\" data-events=\"" + std::to_string(p->events) +
         "\" data-trials=\"" + std::to_string(p->trials) + "\"><th>" + std::string(name) + "</th><td class=\"n\">" +
         E(PercentText(*p)) + "</td><td class=\"n\">" + E(IntervalText(*p)) + "</td></tr>\n";
}

void TimeRow(std::string& out, std::string_view key, std::string_view name, const TimeSummary& t) {
  // Statistics that are not finite show as "-" through Fixed.
  out += "<tr data-figure=\"" + std::string(key) + "\" data-count=\"" + std::to_string(t.count) + "\"><th>" +
         std::string(name) + "</th><td class=\"n\">" + std::to_string(t.count) + "</td><td class=\"n\">" +
         Fixed(t.mean, 1) + "</td><td class=\"n\">" + Fixed(t.median, 1) + "</td><td class=\"n\">" + Fixed(t.p95, 1) +
         "</td><td class=\"n\">" + Fixed(t.max, 1) + "</td></tr>\n";
}

// A bar chart of `counts` under `labels`.
std::string BarChart(std::string_view id, std::string_view title, std::string_view xTitle,
                     const std::vector<std::string>& labels, const std::vector<double>& counts) {
  // Constant layout: the plot area is 400 by 166 units inside the 460 by 240 picture, with the
  // margins left for titles and axis labels.
  constexpr double kW = 460, kH = 240, kLeft = 48, kRight = 12, kTop = 28, kBottom = 46;
  const double plotW = kW - kLeft - kRight, plotH = kH - kTop - kBottom;
  double top = 0;
  for (double c : counts) top = std::max(top, c);
  // With every count zero the top becomes 1, so the heights below divide by a positive number and
  // all bars stay flat.
  if (top <= 0) top = 1;
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + std::string(id) + "\" width=\"" + C(kW) +
                  "\" height=\"" + C(kH) + "\" viewBox=\"0 0 " + C(kW) + " " + C(kH) + "\" role=\"img\"><title>" +
                  E(title) + "</title>\n";
  s += "<text class=\"title\" x=\"" + C(kLeft) + "\" y=\"18\">" + E(title) + "</text>\n";
  s += "<line x1=\"" + C(kLeft) + "\" y1=\"" + C(kTop + plotH) + "\" x2=\"" + C(kLeft + plotW) + "\" y2=\"" +
       C(kTop + plotH) + "\" stroke=\"#444\"/>\n";
  s += "<line x1=\"" + C(kLeft) + "\" y1=\"" + C(kTop) + "\" x2=\"" + C(kLeft) + "\" y2=\"" + C(kTop + plotH) +
       "\" stroke=\"#444\"/>\n";
  s += "<text x=\"" + C(kLeft - 4) + "\" y=\"" + C(kTop + 4) + "\" text-anchor=\"end\">" + Fixed(top, 0) +
       "</text><text x=\"" + C(kLeft - 4) + "\" y=\"" + C(kTop + plotH) + "\" text-anchor=\"end\">0</text>\n";
  // At least one slot, so an empty chart still divides its width; 20 counts give slots of 20
  // units.
  const std::size_t n = std::max<std::size_t>(counts.size(), 1);
  const double slot = plotW / static_cast<double>(n);
  // About ten labels at most: 20 counts label every second bar, 10 or fewer label each one.
  const std::size_t labelEvery = std::max<std::size_t>(1, (n + 9) / 10);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // Bars are scaled to the largest count, which reaches the top of the plot; each bar leaves a
    // unit free on either side of its slot but is at least one unit wide.
    const double h = plotH * counts[i] / top;
    const double x = kLeft + slot * static_cast<double>(i);
    s += "<rect class=\"bar\" data-count=\"" + Fixed(counts[i], 0) + "\" x=\"" + C(x + 1) + "\" y=\"" +
         C(kTop + plotH - h) + "\" width=\"" + C(std::max(1.0, slot - 2)) + "\" height=\"" + C(h) +
         "\" fill=\"#4a7ab5\"/>\n";
    // A count without a label still gets its bar.
    if (i % labelEvery == 0 && i < labels.size())
      s += "<text x=\"" + C(x + 1) + "\" y=\"" + C(kTop + plotH + 14) + "\">" + E(labels[i]) + "</text>\n";
  }
  s += "<text x=\"" + C(kLeft + plotW / 2) + "\" y=\"" + C(kH - 8) + "\" text-anchor=\"middle\">" + E(xTitle) +
       "</text>\n</svg>\n";
  return s;
}

// Success % and mean quality along the run.
std::string OutcomeChart(std::string_view id, const OutcomeSeries& along, std::size_t attempts) {
  constexpr double kW = 460, kH = 240, kLeft = 48, kRight = 12, kTop = 28, kBottom = 46;
  const double plotW = kW - kLeft - kRight, plotH = kH - kTop - kBottom;
  // The x axis runs from 0 to the number of attempts, at least 1 so X never divides by zero: with
  // 100 attempts a group ending at attempt 50 lies at x 248.
  const double last = std::max<double>(1, static_cast<double>(attempts));
  const auto X = [&](double a) { return kLeft + plotW * a / last; };
  // Success percentages and qualities share one 0..100 scale; values outside it are clamped to the
  // frame.
  const auto Y = [&](double pct) { return kTop + plotH * (1 - std::clamp(pct, 0.0, 100.0) / 100); };
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + std::string(id) + "\" width=\"" + C(kW) +
                  "\" height=\"" + C(kH) + "\" viewBox=\"0 0 " + C(kW) + " " + C(kH) +
                  "\" role=\"img\"><title>Outcome along the run</title>\n";
  s += "<text class=\"title\" x=\"" + C(kLeft) +
       "\" y=\"18\">Along the run: success % (blue), mean quality "
       "(orange)</text>\n";
  s += "<rect x=\"" + C(kLeft) + "\" y=\"" + C(kTop) + "\" width=\"" + C(plotW) + "\" height=\"" + C(plotH) +
       "\" fill=\"none\" stroke=\"#444\"/>\n";
  for (int pct : {0, 50, 100})
    s += "<text x=\"" + C(kLeft - 4) + "\" y=\"" + C(Y(pct) + 4) + "\" text-anchor=\"end\">" + std::to_string(pct) +
         "</text>\n";
  // Writes one polyline per series, each point placed at its group's last attempt number.
  const auto line = [&](const std::vector<double>& ys, const char* colour) {
    std::string points;
    // Non-finite values (groups without any quality) are skipped, so the polyline joins their
    // neighbours; a series with no finite value draws nothing.
    for (std::size_t i = 0; i < ys.size() && i < along.attempt.size(); ++i) {
      if (!std::isfinite(ys[i])) continue;
      points += C(X(along.attempt[i])) + "," + C(Y(ys[i])) + " ";
    }
    if (!points.empty())
      s += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1.5\" points=\"" + points +
           "\"/>\n";
  };
  line(along.successPercent, "#2a5db0");
  line(along.meanQuality, "#d9822b");
  // Only the first and last attempt numbers label the x axis.
  s += "<text x=\"" + C(kLeft) + "\" y=\"" + C(kTop + plotH + 14) + "\">1</text><text x=\"" + C(kLeft + plotW) +
       "\" y=\"" + C(kTop + plotH + 14) + "\" text-anchor=\"end\">" + std::to_string(attempts) + "</text>\n";
  s += "<text x=\"" + C(kLeft + plotW / 2) + "\" y=\"" + C(kH - 8) +
       "\" text-anchor=\"middle\">attempt</text>\n</svg>\n";
  return s;
}

// Where a rate is drawn: its value, or at no events its rule-of-three bound. NaN when it
// cannot be drawn (no trials).
double Drawn(const Proportion& p) {
  // Used for both FMR and FNMR: 0 of 300 is drawn at 0.01, a rate without trials is not drawn.
  const std::optional<PlacedFmr> placed = PlaceFmr(p);
  return placed ? placed->value : std::numeric_limits<double>::quiet_NaN();
}

// The operating points' own colour, used nowhere else in the report.
constexpr const char* kDetColour = "#b0302a";

std::string DetPlot(const std::vector<DetPoint>& points) {
  // Both rates of every point go into one list, so both axes span the same range of rates.
  std::vector<Proportion> rates;
  for (const DetPoint& d : points) {
    rates.push_back(d.fmr);
    rates.push_back(d.fnmr);
  }
  const DetRange range = DetRangeOf(rates);
  const double lo = range.low, hi = range.high;

  constexpr double kW = 560, kH = 460, kLeft = 70, kRight = 20, kTop = 34, kBottom = 56;
  const double plotW = kW - kLeft - kRight, plotH = kH - kTop - kBottom;
  // Y is inverted so a larger FNMR is drawn higher; X and Y map through the same range.
  const auto X = [&](double p) { return kLeft + plotW * DetAxisFraction(p, range); };
  const auto Y = [&](double p) { return kTop + plotH * (1 - DetAxisFraction(p, range)); };
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"det\" width=\"" + C(kW) + "\" height=\"" + C(kH) +
                  "\" viewBox=\"0 0 " + C(kW) + " " + C(kH) + "\" role=\"img\"><title>DET plot</title>\n";
  s += "<text class=\"title\" x=\"" + C(kLeft) +
       "\" y=\"20\">DET: FNMR against FMR (normal-deviate axes, 95 % intervals)</text>\n";
  s += "<rect x=\"" + C(kLeft) + "\" y=\"" + C(kTop) + "\" width=\"" + C(plotW) + "\" height=\"" + C(plotH) +
       "\" fill=\"none\" stroke=\"#444\"/>\n";
  // Each tick draws a grid line across both axes and its label twice; the labels come from
  // kDetTicks and are written without escaping.
  for (const DetTick& t : DetTicksIn(range)) {
    const double x = X(t.rate), y = Y(t.rate);
    s += "<line x1=\"" + C(x) + "\" y1=\"" + C(kTop) + "\" x2=\"" + C(x) + "\" y2=\"" + C(kTop + plotH) +
         "\" stroke=\"#ddd\"/>\n<line x1=\"" + C(kLeft) + "\" y1=\"" + C(y) + "\" x2=\"" + C(kLeft + plotW) +
         "\" y2=\"" + C(y) + "\" stroke=\"#ddd\"/>\n";
    s += "<text class=\"tick\" x=\"" + C(x) + "\" y=\"" + C(kTop + plotH + 14) + "\" text-anchor=\"middle\">" +
         std::string(t.label) + "</text>\n";
    s += "<text class=\"tick\" x=\"" + C(kLeft - 4) + "\" y=\"" + C(y + 4) + "\" text-anchor=\"end\">" +
         std::string(t.label) + "</text>\n";
  }
  // The usual operating points of FMR 1 % and 0.1 %.
  for (double p : {1e-2, 1e-3}) {
    // A reference line is drawn only when its rate lies inside the range, since DetAxisFraction
    // would otherwise clamp it onto the frame.
    if (p < lo || p > hi) continue;
    s += "<line x1=\"" + C(X(p)) + "\" y1=\"" + C(kTop) + "\" x2=\"" + C(X(p)) + "\" y2=\"" + C(kTop + plotH) +
         "\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n";
  }
  s += "<text x=\"" + C(kLeft + plotW / 2) + "\" y=\"" + C(kH - 20) +
       "\" text-anchor=\"middle\">FMR (false match rate)</text>\n";
  // The y title is rotated about its own anchor point so it reads upward along the left edge.
  s += "<text x=\"16\" y=\"" + C(kTop + plotH / 2) + "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " +
       C(kTop + plotH / 2) + ")\">FNMR (false non-match rate)</text>\n";
  // The curve through the measured points in FMR order, then the points. A zero-error
  // point stands at an upper bound, not at a measured rate, so the curve leaves it out.
  std::vector<std::pair<double, double>> drawn;
  for (const DetPoint& d : points) {
    // Only points with errors on both sides join the curve; a point with zero errors in either
    // rate is still drawn below as a marker.
    if (d.fmr.events == 0 || d.fnmr.events == 0) continue;
    const double x = Drawn(d.fmr), y = Drawn(d.fnmr);
    if (std::isfinite(x) && std::isfinite(y)) drawn.emplace_back(x, y);
  }
  // Sorting the pairs orders the curve by FMR, ties by FNMR, whatever order the points came in.
  std::sort(drawn.begin(), drawn.end());
  if (drawn.size() > 1) {
    std::string line;
    for (const auto& [x, y] : drawn) line += C(X(x)) + "," + C(Y(y)) + " ";
    s += "<polyline fill=\"none\" stroke=\"" + std::string(kDetColour) + "\" stroke-width=\"1.2\" points=\"" + line +
         "\"/>\n";
  }
  for (const DetPoint& d : points) {
    const double fx = Drawn(d.fmr), fy = Drawn(d.fnmr);
    if (!std::isfinite(fx) || !std::isfinite(fy)) continue;
    // A point with no errors in either rate gets an open marker and the class "zero", which the
    // note under the table explains.
    const bool zero = d.fmr.events == 0 || d.fnmr.events == 0;
    const double x = X(fx), y = Y(fy);
    // The data attributes give the drawn rates with eight decimals, so a point placed at its
    // rule-of-three bound shows where it stands.
    s += "<g class=\"point" + std::string(zero ? " zero" : "") + "\" data-label=\"" + E(d.label) + "\" data-fmr=\"" +
         Fixed(fx, 8) + "\" data-fnmr=\"" + Fixed(fy, 8) + "\">\n";
    // Whiskers: the 95 % intervals (from the axis end where an interval reaches 0).
    s += "<line x1=\"" + C(X(d.fmr.interval.low)) + "\" y1=\"" + C(y) + "\" x2=\"" + C(X(d.fmr.interval.high)) +
         "\" y2=\"" + C(y) + "\" stroke=\"#555\"/>\n";
    // An interval end outside the range, including a lower end of 0, is clamped by DetAxisFraction
    // to the axis end, so each whisker stops at the frame.
    s += "<line x1=\"" + C(x) + "\" y1=\"" + C(Y(d.fnmr.interval.low)) + "\" x2=\"" + C(x) + "\" y2=\"" +
         C(Y(d.fnmr.interval.high)) + "\" stroke=\"#555\"/>\n";
    // The circle's title gives the label as hover text; the visible label sits 6 units right of
    // and above the centre.
    s += "<circle cx=\"" + C(x) + "\" cy=\"" + C(y) + "\" r=\"4.5\" stroke=\"" + std::string(kDetColour) +
         "\" stroke-width=\"1.5\" fill=\"" + (zero ? "none" : kDetColour) + "\"><title>" + E(d.label) +
         "</title></circle>\n";
    s += "<text x=\"" + C(x + 6) + "\" y=\"" + C(y - 6) + "\">" + E(d.label) + "</text>\n</g>\n";
  }
  s += "</svg>\n";
  return s;
}

void ConditionsTable(std::string& out, const ReportRun& run) {
  out += "<h3>Conditions</h3>\n";
  // Without conditions the heading still appears with a sentence saying so, and the data attribute
  // marks the absence.
  if (run.conditions.empty()) {
    out += "<p class=\"muted\" data-conditions=\"absent\">Conditions: not saved with the CSV.</p>\n";
    return;
  }
  out += "<table class=\"conditions\">\n";
  for (const auto& [name, value] : run.conditions)
    out += "<tr><th>" + E(name) + "</th><td>" + E(value) + "</td></tr>\n";
  out += "</table>\n";
}

std::string PolicyText(const StandardFigures& f) {
  // Singular for one attempt: "accept within up to 1 attempt", otherwise for example "accept
  // within up to 3 attempts".
  return "accept within up to " + std::to_string(f.attemptsPerTransaction) +
         (f.attemptsPerTransaction == 1 ? " attempt" : " attempts");
}

void FiguresTables(std::string& out, const ReportRun& run, const StandardFigures& f) {
  out +=
      "<h3>Figures</h3>\n<table class=\"figures\">\n<tr><th>figure</th><th>rate</th><th>95 % interval "
      "(Wilson)</th></tr>\n";
  out += "<tr data-figure=\"attempts\" data-count=\"" + std::to_string(f.attempts) +
         "\"><th>attempts</th><td class=\"n\">" + std::to_string(f.attempts) + "</td><td></td></tr>\n";
  FigureRow(out, "fta", "FTA (failure to acquire)", f.fta);
  FigureRow(out, "fnmr", "FNMR (false non-match rate)", f.fnmr);
  FigureRow(out, "fmr", "FMR (false match rate)", f.fmr);
  // Only genuine, impostor and identification runs get the transaction row, with the policy and
  // the count of trailing attempts that formed no transaction.
  if (f.kind == RunKind::Genuine || f.kind == RunKind::Impostor || f.kind == RunKind::Identification)
    out += "<tr data-figure=\"transactions\" data-count=\"" + std::to_string(f.transactions) +
           "\"><th>transactions</th><td class=\"n\">" + std::to_string(f.transactions) + "</td><td>" +
           E(PolicyText(f)) + "; " + std::to_string(f.attemptsOutsideTransactions) +
           " attempts at the end in no transaction</td></tr>\n";
  FigureRow(out, "frr", "FRR (false rejection rate)", f.frr);
  FigureRow(out, "far", "FAR (false acceptance rate)", f.far);
  // The FRR derived from the attempt rates: FTA 2 % and FNMR 5 % give 0.02 + 0.05 x 0.98 = 6.90 %.
  if (f.frrFromAttempts)
    out += "<tr><th>FRR from the attempt rates</th><td class=\"n\">" + Percent(*f.frrFromAttempts) +
           "</td><td>FTA + FNMR x (1 - FTA)</td></tr>\n";
  // Likewise the FAR: FMR 1 % with FTA 2 % gives 0.01 x 0.98 = 0.98 %.
  if (f.farFromAttempts)
    out += "<tr><th>FAR from the attempt rates</th><td class=\"n\">" + Percent(*f.farFromAttempts) +
           "</td><td>FMR x (1 - FTA)</td></tr>\n";
  FigureRow(out, "fnir", "FNIR (false negative identification rate)", f.fnir);
  FigureRow(out, "fpir", "FPIR (false positive identification rate)", f.fpir);
  FigureRow(out, "id-errors", "identification errors per comparison", f.identificationErrorsPerComparison);
  FigureRow(out, "fte", "FTE (failure to enrol)", f.fte);
  // The quality row appears only when some attempt gave a quality, with the mean to one decimal
  // and the range of values.
  if (f.qualityCount > 0)
    out += "<tr data-figure=\"quality\" data-count=\"" + std::to_string(f.qualityCount) +
           "\"><th>image quality</th><td class=\"n\">mean " + Fixed(f.qualityMean, 1) + "</td><td>" +
           std::to_string(f.qualityCount) + " images, " + std::to_string(f.qualityMin) + " .. " +
           std::to_string(f.qualityMax) + "</td></tr>\n";
  out += "</table>\n";

  out += "<table class=\"results\">\n<tr><th>result</th><th>attempts</th><th>of which failures to acquire</th></tr>\n";
  // One row per result code in the order resultCounts keeps them; a code missing from ftaByResult
  // had no failure to acquire and shows 0.
  for (const auto& [code, count] : f.resultCounts) {
    const auto fta = f.ftaByResult.find(code);
    out += "<tr data-result=\"" + std::to_string(code) + "\"><td>" + E(ResultName(run, code)) +
           "</td><td class=\"n\">" + std::to_string(count) + "</td><td class=\"n\">" +
           (fta == f.ftaByResult.end() ? std::string("0") : std::to_string(fta->second)) + "</td></tr>\n";
  }
  out += "</table>\n";

  out +=
      "<h3>Times (ms)</h3>\n<table class=\"times\">\n<tr><th></th><th>n</th><th>mean</th><th>median</th><th>p95</"
      "th><th>max</th></tr>\n";
  TimeRow(out, "capture-ms", "capture", f.captureMs);
  TimeRow(out, "total-ms", "total", f.totalMs);
  TimeRow(out, "failure-total-ms", "total of failures", f.failureTotalMs);
  // The note gives the counts the times table left out, so its n can be checked against the
  // attempt count.
  out += "</table>\n<p class=\"note\">Left out of the times: " + std::to_string(f.warmUpAttempts) +
         " warm-up attempts and " + std::to_string(f.userActionAttempts) +
         " attempts that overlapped user action in the tool. Method: " + E(kPercentileMethod) + ".</p>\n";
}

void SubjectTable(std::string& out, const std::vector<SubjectRow>& rows) {
  // No rows, no per-subject heading at all.
  if (rows.empty()) return;
  const auto cell = [](const std::optional<Proportion>& p) {
    // A figure the subject lacks leaves an empty cell, keeping the columns aligned.
    if (!p) return std::string("<td></td>");
    return "<td class=\"n\" data-events=\"" + std::to_string(p->events) + "\" data-trials=\"" +
           std::to_string(p->trials) + "\">" + E(PercentText(*p)) + "<br/><span class=\"muted\">" +
           E(IntervalText(*p)) + "</span></td>";
  };
  out +=
      "<h3>Per subject</h3>\n<table class=\"subjects\">\n<tr><th>subject</th><th>finger</th><th>attempts</th>"
      "<th>FTA</th><th>FNMR</th><th>FMR</th><th>FRR</th><th>FAR</th></tr>\n";
  for (const SubjectRow& r : rows)
    out += "<tr data-subject=\"" + E(r.subject) + "\"><td>" + E(r.subject) + "</td><td>" + E(r.finger) +
           "</td><td class=\"n\">" + std::to_string(r.attempts) + "</td>" + cell(r.fta) + cell(r.fnmr) + cell(r.fmr) +
           cell(r.frr) + cell(r.far) + "</tr>\n";
  out += "</table>\n";
}

void Charts(std::string& out, const ReportRun& run, std::size_t index) {
  // Chart ids carry the run number from 1, such as "run1-quality", so ids stay unique when several
  // runs share the page.
  const std::string prefix = "run" + std::to_string(index + 1) + "-";
  // Image quality in ten bins of ten.
  Histogram quality(0, 100, 10);
  // Quality 100 falls into the last bin because the histogram closes its top edge; -1, meaning no
  // quality, is skipped.
  for (const AttemptRecord& a : run.attempts)
    if (a.quality >= 0) quality.Add(a.quality);
  std::vector<std::string> qLabels;
  std::vector<double> qCounts;
  for (std::size_t i = 0; i < quality.Bins().size(); ++i) {
    // Labels are the bins' lower edges: "0", "10" up to "90".
    qLabels.push_back(Fixed(quality.Edge(i), 0));
    qCounts.push_back(static_cast<double>(quality.Bins()[i]));
  }
  // Twenty time bins over only the attempts InTimes accepts under the run's policy.
  const TimeBins times =
      TotalTimeBins(run.attempts, 20, [&](std::size_t i) { return InTimes(i, run.attempts[i], run.policy); });
  // Up to 100 groups along the run; an attempt counts as a success when its outcome is named
  // image, enrolled, match or expected-id.
  const OutcomeSeries along = OutcomeAlongRun(run.attempts, 100, [&](const AttemptRecord& a) {
    const std::string_view outcome = OutcomeName(a, run.policy);
    return outcome == "image" || outcome == "enrolled" || outcome == "match" || outcome == "expected-id";
  });
  out += "<h3>Charts</h3>\n<div class=\"charts\">\n";
  // Three charts in order: quality bars, total-time bars labelled in seconds, and the outcome
  // lines.
  out += BarChart(prefix + "quality", "Image quality", "quality", qLabels, qCounts);
  out += BarChart(prefix + "times", "Response time (total, in the times)", "seconds", times.labels, times.counts);
  out += OutcomeChart(prefix + "outcome", along, run.attempts.size());
  out += "</div>\n";
}

// The main figures of a run for the comparison table.
void ComparisonTable(std::string& out, const ReportInput& input, const std::vector<StandardFigures>& figures) {
  out +=
      "<h2 id=\"comparison\">Runs side by side</h2>\n<table class=\"comparison\">\n<tr><th>run</th><th>kind</"
      "th><th>attempts</th><th>FTA</th><th>FNMR</th><th>FMR</th><th>FRR</th><th>FAR</th><th>FNIR</th><th>FPIR</"
      "th><th>FTE</th><th>median ms</th><th>p95 ms</th></tr>\n";
  // Each cell shows the rate over its counts, such as "1.23 %" over "3 of 244"; a figure the run
  // kind lacks gives an empty cell.
  const auto cell = [](std::string_view key, const std::optional<Proportion>& p) {
    if (!p) return std::string("<td></td>");
    return "<td class=\"n\" data-figure=\"" + std::string(key) + "\" data-events=\"" + std::to_string(p->events) +
           "\" data-trials=\"" + std::to_string(p->trials) + "\">" + Percent(p->value) + "<br/><span class=\"muted\">" +
           std::to_string(p->events) + " of " + std::to_string(p->trials) + "</span></td>";
  };
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const StandardFigures& f = figures[i];
    // figures was built in the order of input.runs, so index i names the same run in both; the
    // link targets the run's section id.
    out += "<tr data-run=\"" + std::to_string(i + 1) + "\"><td><a href=\"#run-" + std::to_string(i + 1) + "\">" +
           E(input.runs[i].title) + "</a></td><td>" + std::string(RunKindName(f.kind)) + "</td><td class=\"n\">" +
           std::to_string(f.attempts) + "</td>" + cell("fta", f.fta) + cell("fnmr", f.fnmr) + cell("fmr", f.fmr) +
           cell("frr", f.frr) + cell("far", f.far) + cell("fnir", f.fnir) + cell("fpir", f.fpir) + cell("fte", f.fte) +
           "<td class=\"n\">" + Fixed(f.totalMs.median, 1) + "</td><td class=\"n\">" + Fixed(f.totalMs.p95, 1) +
           "</td></tr>\n";
  }
  out += "</table>\n";
}

void DetSection(std::string& out, const ReportInput& input) {
  // Without operating points neither the section nor its method note appears.
  if (input.det.empty()) return;
  out += "<h2 id=\"operating-points\">Operating points</h2>\n";
  if (!input.detTitle.empty()) out += "<p>" + E(input.detTitle) + "</p>\n";
  out += DetPlot(input.det);
  bool anyZero = false;
  out +=
      "<table class=\"det\">\n<tr><th>point</th><th>FMR</th><th>95 % interval</th><th>FNMR</th><th>95 % "
      "interval</th></tr>\n";
  for (const DetPoint& d : input.det) {
    // Any zero-error rate among the points adds the note explaining the open markers.
    anyZero = anyZero || d.fmr.events == 0 || d.fnmr.events == 0;
    out += "<tr data-point=\"" + E(d.label) + "\"><td>" + E(d.label) + "</td><td class=\"n\">" + E(PercentText(d.fmr)) +
           "</td><td class=\"n\">" + E(IntervalText(d.fmr)) + "</td><td class=\"n\">" + E(PercentText(d.fnmr)) +
           "</td><td class=\"n\">" + E(IntervalText(d.fnmr)) + "</td></tr>\n";
  }
  out += "</table>\n";
  if (anyZero)
    out +=
        "<p class=\"note\" id=\"det-zero-note\">An open marker is a point with no errors in a rate: it is drawn at "
        "that rate's rule-of-three bound 3/n (95 % upper bound), not at zero, which the axes cannot show.</p>\n";
}

void MethodNotes(std::string& out, const ReportInput& input) {
  out += "<section id=\"methods\">\n<h2>Method notes</h2>\n<ul>\n";
  out +=
      "<li>Rates are proportions of events in trials with their 95 % Wilson score interval. At no events the "
      "rule-of-three bound 3/n is given as the 95 % upper bound; it says little below about 30 trials. Attempts "
      "of one subject or finger are correlated, so these plain intervals are narrower than the uncertainty of "
      "a population rate.</li>\n";
  out +=
      "<li>FTA: attempts without a comparison over all attempts. FNMR / FMR: non-matches of genuine / matches of "
      "impostor attempts over the attempts that produced a comparison. FRR / FAR, FNIR / FPIR: over "
      "transactions.</li>\n";
  out +=
      "<li>Decision policy: a transaction is up to N consecutive attempts and ends at the first accept or after N "
      "attempts; attempts at the end of a run that neither accepted nor reached N form no transaction.</li>\n";
  // kPercentileMethod names the percentile method here and under the times table, so both say the
  // same.
  out +=
      "<li>Times: attempts that produced a comparison, past the warm-up and not overlapping user action in the "
      "tool; warm-up attempts still count in every rate. " +
      E(kPercentileMethod) + ".</li>\n";
  if (!input.det.empty())
    out +=
        "<li>DET plot: both axes are normal deviates, the standard normal quantile of the rate; whiskers are the "
        "95 % Wilson intervals.</li>\n";
  // Extra notes from the input come last, each escaped as its own item.
  for (const std::string& note : input.notes) out += "<li>" + E(note) + "</li>\n";
  out += "</ul>\n</section>\n";
}

// Length of the UTF-8 sequence at `s[i]` and its code point, or 0 when it is not valid.
std::size_t Utf8At(std::string_view s, std::size_t i, char32_t& cp) {
  // The caller passes i < s.size(). A lead byte below 0x80 is one byte; otherwise its high bits
  // give the length and its low bits start the code point.
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  if ((b & 0xE0) == 0xC0) {
    len = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    // Every following byte must be a continuation byte (10xxxxxx) and adds six bits: C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9.
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin rejects overlong forms, such as C0 80 for 0, as well as code points above 0x10FFFF and
  // the surrogate range.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each step consumes one decoded sequence, or a single byte when decoding fails, so the loop
  // always advances.
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = Utf8At(text, i, cp);
    // Allowed: tab, LF, CR and everything from 0x20 up except U+FFFE and U+FFFF; anything else,
    // including the other control characters, becomes one U+FFFD.
    const bool allowed =
        len != 0 && (cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF));
    if (!allowed) {
      out += "\xEF\xBF\xBD";
      // An invalid byte is replaced alone and decoding resumes at the next byte, so one broken
      // byte costs one replacement character.
      i += len == 0 ? 1 : len;
      continue;
    }
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Any other allowed sequence is copied byte for byte.
        out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

double NormalQuantile(double p) {
  // NaN passes through; p at or below 0 gives minus infinity and p at or above 1 plus infinity.
  if (std::isnan(p)) return p;
  if (p <= 0) return -std::numeric_limits<double>::infinity();
  if (p >= 1) return std::numeric_limits<double>::infinity();
  // Rational approximations of the central region and of the tails (relative error
  // below 1.2e-9).
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01, -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  constexpr double kLow = 0.02425, kHigh = 1 - kLow;
  double x = 0;
  // Below kLow the lower-tail formula in q = sqrt(-2 ln p); the middle region uses r = (p -
  // 0.5)^2; the upper tail mirrors the lower one through log1p(-p), which keeps 1 - p accurate for
  // p near 1.
  if (p < kLow) {
    const double q = std::sqrt(-2 * std::log(p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else if (p <= kHigh) {
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  } else {
    const double q = std::sqrt(-2 * std::log1p(-p));
    x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  // One Halley step on Phi(x) - p.
  const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
  // e is Phi(x) - p; multiplying by sqrt(2 pi) exp(x^2 / 2) divides it by the normal density,
  // giving the Newton step u that Halley's correction then scales. At p = 0.5, x and e are 0, so 0
  // is returned.
  const double u = e * std::sqrt(2 * M_PI) * std::exp(x * x / 2);
  return x - u / (1 + x * u / 2);
}

std::vector<SubjectRow> SubjectRowsOf(const std::vector<AttemptRecord>& attempts,
                                      const std::vector<std::string>& subjects, const Policy& policy) {
  std::vector<SubjectRow> rows;
  // Subject names must pair one to one with attempts; otherwise, or with no attempts, there are no
  // rows.
  if (subjects.size() != attempts.size() || attempts.empty()) return rows;
  // Each subject's name becomes its index, in the order the subjects first come.
  std::vector<std::string> order;
  std::map<std::string, std::int32_t> index;
  // A copy is tagged, so the caller's attempts keep their own subject fields.
  std::vector<AttemptRecord> tagged(attempts);
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    // An empty name is grouped as "(none)"; indices follow first appearance: names B, A, B, empty
    // give B = 0, A = 1, (none) = 2.
    const std::string key = subjects[i].empty() ? std::string("(none)") : subjects[i];
    const auto [it, added] = index.try_emplace(key, static_cast<std::int32_t>(order.size()));
    if (added) order.push_back(key);
    tagged[i].subject = it->second;
  }
  Policy own = policy;
  own.warmUpAttempts = 0;
  // figures[k] is read for every k below order.size(), so the rows come out in first-appearance
  // order.
  const std::vector<StandardFigures> figures = PerSubjectFigures(tagged, own, order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string& subject = order[k];
    const StandardFigures& f = figures[k];
    SubjectRow row;
    row.subject = subject;
    row.attempts = f.attempts;
    row.fta = f.fta;
    row.fnmr = f.fnmr;
    row.fmr = f.fmr;
    row.frr = f.frr;
    row.far = f.far;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string ReportHtml(const ReportInput& input) {
  std::vector<StandardFigures> figures;
  figures.reserve(input.runs.size());
  // Figures are computed once per run and shared by the comparison table and each run section.
  for (const ReportRun& run : input.runs) figures.push_back(Compute(run.attempts, run.policy));

  // An XML declaration and the XHTML namespace open the page; the title goes through XmlEscape in
  // both the head and the heading.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
      "lang=\"en\" xml:lang=\"en\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>" +
      E(input.title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + E(input.title) + "</h1>\n";
  if (!input.generated.empty()) out += "<p class=\"muted\">" + E(input.generated) + "</p>\n";
  out += "<p>" + std::to_string(input.runs.size()) + (input.runs.size() == 1 ? " run" : " runs") + ".</p>\n";
  // With one run the comparison table is left out; the DET section follows in either case and
  // writes nothing without points.
  if (input.runs.size() > 1) ComparisonTable(out, input, figures);
  DetSection(out, input);
  for (std::size_t i = 0; i < input.runs.size(); ++i) {
    const ReportRun& run = input.runs[i];
    // The section id run-N is what the comparison table links to, and data-kind names the run
    // kind.
    out += "<section id=\"run-" + std::to_string(i + 1) + "\" class=\"run\" data-kind=\"" +
           std::string(RunKindName(figures[i].kind)) + "\">\n<h2>Run " + std::to_string(i + 1) + ": " + E(run.title) +
           "</h2>\n";
    ConditionsTable(out, run);
    out += "<p>Decision policy: " + E(PolicyText(figures[i])) +
           ". Warm-up: " + std::to_string(run.policy.warmUpAttempts) + " attempts.</p>\n";
    FiguresTables(out, run, figures[i]);
    SubjectTable(out, run.subjects);
    Charts(out, run, i);
    out += "</section>\n";
  }
  MethodNotes(out, input);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace eval
