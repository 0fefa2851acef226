#include "pages/eval_dlg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/quorvel_dlg.h"
#include "files/image_file.h"
#include "protocol/catalogue.h"
#include "protocol/user_block.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace pages {

namespace {

// The run kinds in list order, read as str::RunCaptures + kind.
static_assert(str::RunGenuine == str::RunCaptures + 1 && str::RunImpostor == str::RunCaptures + 2 &&
                  str::RunIdentification == str::RunCaptures + 3 && str::RunEnrolment == str::RunCaptures + 4,
              "run kind names are contiguous, in list order");

constexpr std::string_view kCsvFilter = "CSV files(*.csv)|*.csv|All files(*.*)|*.*||";
constexpr std::string_view kSummaryFilter = "Text files(*.txt)|*.txt|All files(*.*)|*.*||";

std::string Fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("-");
}

std::string Times(const eval::TimeSummary& t) {
  if (t.count == 0) return "not measured";
  return "mean " + Fixed(t.mean, 1) + ", median " + Fixed(t.median, 1) + ", p95 " + Fixed(t.p95, 1) + ", max " +
         Fixed(t.max, 1) + " (n " + std::to_string(t.count) + ")";
}

// "Run id" from "run id": a condition's name as a row of the figures.
std::string Capitalized(std::string name) {
  if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() = static_cast<char>(name.front() - 'a' + 'A');
  return name;
}

// "m:ss" or "h:mm:ss".
std::string Duration(double seconds) {
  const auto s = static_cast<long long>(std::max(0.0, std::round(seconds)));
  if (s >= 3600) return ui::Format("%lld:%02lld:%02lld", {s / 3600, (s / 60) % 60, s % 60});
  return ui::Format("%lld:%02lld", {s / 60, s % 60});
}

// A decimal number of at most 19 digits.
bool ParseDigits(std::string_view text, std::uint64_t& out) {
  if (text.empty() || text.size() > 19) return false;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// An edit's number within low..high.
bool ReadNumber(const std::string& text, int low, int high, int& out) {
  std::uint64_t v = 0;
  if (!ParseDigits(text, v) || v < static_cast<std::uint64_t>(low) || v > static_cast<std::uint64_t>(high))
    return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

CEvalDlg::CEvalDlg() : PageDlg(kDlgEval) {
  On(kIdEvalKind, ui::Notify::SelChange, &CEvalDlg::OnKindChange);
  On(kIdEvalKeepImages, ui::Notify::Clicked, &CEvalDlg::OnKeepImages);
  On(kIdEvalNotEnrolled, ui::Notify::Clicked, &CEvalDlg::OnKindChange);
  On(kIdEvalChooseFolder, ui::Notify::Clicked, &CEvalDlg::OnChooseFolder);
  OnCommand(kIdEvalStart, [this] { StartRun(); });
  On(kIdEvalStop, ui::Notify::Clicked, &CEvalDlg::StopRun);
  On(kIdEvalSaveCsv, ui::Notify::Clicked, &CEvalDlg::OnSaveCsv);
  On(kIdEvalSaveSummary, ui::Notify::Clicked, &CEvalDlg::OnSaveSummary);
}

bool CEvalDlg::OnInitDialog() {
  PageDlg::OnInitDialog();
  ui::Control& kind = Ctl(kIdEvalKind);
  kind.ResetItems();
  for (int k = 0; k < eval::kRunKindCount; ++k) kind.AddItem(ui::LoadString(str::RunCaptures + k));
  kind.SetSelection(0);
  ui::Control& format = Ctl(kIdEvalImageFormat);
  format.ResetItems();
  format.AddItem("WSQ");
  format.AddItem("BMP");
  format.SetSelection(0);
  ui::Control& policy = Ctl(kIdEvalPerTransaction);
  policy.ResetItems();
  for (int n = eval::kMinAttemptsPerTransaction; n <= eval::kMaxAttemptsPerTransaction; ++n)
    policy.AddItem("within " + std::to_string(n) + (n == 1 ? " attempt" : " attempts"));
  policy.SetSelection(0);
  Ctl(kIdEvalAttempts).SetText("100");
  Ctl(kIdEvalPause).SetText("0");
  Ctl(kIdEvalWarmUp).SetText("0");
  Ctl(kIdEvalDeleteEnrolled).SetChecked(true);
  Ctl(kIdEvalProgress).SetPainter([this](ui::Surface& s) { PaintProgress(s); });
  ui::Control& list = Ctl(kIdEvalResults);
  // The rates come first: a refresh keeps them in view rather than the last row.
  list.SetFollowNewest(false);
  list.InsertColumn({"Figure", 118, ui::Align::Left});
  list.InsertColumn({"Value", 152, ui::Align::Left});
  EnableControls();
  Refresh();
  return true;
}

void CEvalDlg::OnPageShown() {
  // Enrolment IDs are digits; a verification ID is at most an ID field long.
  Ctl(kIdEvalId).SetTextLimit(static_cast<int>(packets::IdLengthForProduct(Main().m_productCode)));
  EnableControls();
}

platform::LResult CEvalDlg::OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) {
  if (msg == platform::kWmTimer && wParam == kEvalRefreshTimer) {
    Refresh();
    return 0;
  }
  return PageDlg::OnMessage(msg, wParam, lParam);
}

const services::CEvaluationRun& CEvalDlg::Run() const { return Main().m_evaluationRun; }

// ---------------------------------------------------------------------------------------
// The run

bool CEvalDlg::StartRun() {
  services::EvaluationSettings settings;
  if (Run().Running() || !ReadSettings(settings)) return false;
  return Main().m_evaluationRun.Start(settings);
}

void CEvalDlg::StopRun() {
  Main().SetStatusText("Stopping the evaluation run...");
  Main().m_evaluationRun.Stop();
}

void CEvalDlg::OnRunChange(services::CEvaluationRun::Change change) {
  if (!IsCreated()) return;
  using Change = services::CEvaluationRun::Change;
  switch (change) {
    case Change::Started:
      EnableControls();
      Refresh();
      Loop()->SetTimer(Handle(), kEvalRefreshTimer, kEvalRefreshMs);
      return;
    case Change::Stopping:
      EnableControls();
      return;
    case Change::Ended:
      Loop()->KillTimer(Handle(), kEvalRefreshTimer);
      EnableControls();
      Refresh();
      return;
  }
}

// ---------------------------------------------------------------------------------------
// Settings

void CEvalDlg::OnKindChange() { EnableControls(); }

void CEvalDlg::OnKeepImages() {
  if (Ctl(kIdEvalKeepImages).Checked() && Ctl(kIdEvalFolder).Text().empty()) OnChooseFolder();
  EnableControls();
}

void CEvalDlg::OnChooseFolder() {
  const auto chosen = ui::FileDialog({ui::FileDialogKind::Folder, "", "", Ctl(kIdEvalFolder).Text()});
  if (!chosen.empty()) Ctl(kIdEvalFolder).SetText(chosen.front());
}

void CEvalDlg::EnableControls() {
  if (!IsCreated()) return;
  const services::CEvaluationRun& run = Run();
  const bool idle = !run.Running();
  const auto kind = static_cast<eval::RunKind>(std::clamp(Ctl(kIdEvalKind).Selection(), 0, eval::kRunKindCount - 1));
  const bool captures = kind == eval::RunKind::Captures;
  const bool keep = captures && Ctl(kIdEvalKeepImages).Checked();
  for (int id : {kIdEvalKind, kIdEvalLabel, kIdEvalAttempts, kIdEvalPause, kIdEvalStart, kIdEvalWarmUp,
                 kIdEvalOperator, kIdEvalNote})
    Ctl(id).SetEnabled(idle);
  const bool identification = kind == eval::RunKind::Identification;
  const bool notEnrolled = identification && Ctl(kIdEvalNotEnrolled).Checked();
  Ctl(kIdEvalId).SetEnabled(idle && !captures && !notEnrolled);
  Ctl(kIdEvalNotEnrolled).SetEnabled(idle && identification);
  Ctl(kIdEvalPerTransaction).SetEnabled(idle && !captures && kind != eval::RunKind::Enrolment);
  Ctl(kIdEvalDeleteEnrolled).SetEnabled(idle && kind == eval::RunKind::Enrolment);
  Ctl(kIdEvalKeepImages).SetEnabled(idle && captures);
  Ctl(kIdEvalImageFormat).SetEnabled(idle && keep);
  Ctl(kIdEvalChooseFolder).SetEnabled(idle && keep);
  Ctl(kIdEvalFolder).SetEnabled(keep);
  Ctl(kIdEvalStop).SetEnabled(run.Running() && !run.Stopping());
  const bool results = idle && !run.Attempts().empty();
  Ctl(kIdEvalSaveCsv).SetEnabled(results);
  Ctl(kIdEvalSaveSummary).SetEnabled(results);
}

bool CEvalDlg::ReadSettings(services::EvaluationSettings& out) {
  app::CQuorvelDlg& main = Main();
  const auto kind = static_cast<eval::RunKind>(std::clamp(Ctl(kIdEvalKind).Selection(), 0, eval::kRunKindCount - 1));
  int total = 0, pause = 0;
  if (!ReadNumber(Ctl(kIdEvalAttempts).Text(), 1, kEvalMaxAttempts, total)) {
    ui::MessageBox(ui::LoadString(str::EvalAttemptsRange), ui::MessageIcon::Error);
    return false;
  }
  if (!ReadNumber(Ctl(kIdEvalPause).Text(), 0, kEvalMaxPauseMs, pause)) {
    ui::MessageBox(ui::LoadString(str::EvalPauseRange), ui::MessageIcon::Error);
    return false;
  }
  int warmUp = 0;
  if (!ReadNumber(Ctl(kIdEvalWarmUp).Text(), 0, total - 1, warmUp)) {
    ui::MessageBox(ui::FormatString(str::EvalWarmUpRange, {static_cast<long long>(total - 1)}), ui::MessageIcon::Error);
    return false;
  }
  const std::string id = Ctl(kIdEvalId).Text();
  std::uint64_t firstId = 0;
  std::optional<std::string> expectedId;
  switch (kind) {
    case eval::RunKind::Genuine:
    case eval::RunKind::Impostor:
      if (id.empty()) {
        ui::MessageBox(ui::LoadString(str::EvalIdRequired), ui::MessageIcon::Error);
        return false;
      }
      break;
    case eval::RunKind::Identification:
      if (!Ctl(kIdEvalNotEnrolled).Checked()) {
        if (id.empty()) {
          ui::MessageBox(ui::LoadString(str::EvalExpectedIdRequired), ui::MessageIcon::Error);
          return false;
        }
        expectedId = id;
      }
      break;
    case eval::RunKind::Enrolment: {
      // Registering users is a master's work.
      if (main.m_master == 0) {
        main.ShowAndSetStatus(ui::LoadString(str::MasterRequired), ui::MessageIcon::None);
        return false;
      }
      if (!ParseDigits(id, firstId) || id.front() == '0') {
        ui::MessageBox(ui::LoadString(str::EvalFirstIdRequired), ui::MessageIcon::Error);
        return false;
      }
      const std::string last = std::to_string(firstId + static_cast<std::uint64_t>(total) - 1);
      if (last.size() > protocol::RegistrationIdChars(main.m_productCode, main.m_idLength)) {
        ui::MessageBox(ui::FormatString(str::EvalIdsTooLong, {id, last}), ui::MessageIcon::Error);
        return false;
      }
      break;
    }
    default: break;
  }
  const bool keep = kind == eval::RunKind::Captures && Ctl(kIdEvalKeepImages).Checked();
  const std::string folder = Ctl(kIdEvalFolder).Text();
  if (keep) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
      ui::MessageBox(ui::LoadString(str::EvalFolderRequired), ui::MessageIcon::Error);
      return false;
    }
  }
  out.kind = kind;
  out.total = total;
  out.pauseMs = pause;
  out.id = id;
  out.firstId = firstId;
  out.label = Ctl(kIdEvalLabel).Text();
  out.keepImages = keep;
  out.wsq = Ctl(kIdEvalImageFormat).Selection() != 1;
  out.folder = folder;
  out.deleteEnrolled = Ctl(kIdEvalDeleteEnrolled).Checked();
  out.attemptsPerTransaction = std::clamp(Ctl(kIdEvalPerTransaction).Selection(), 0,
                                          eval::kMaxAttemptsPerTransaction - eval::kMinAttemptsPerTransaction) +
                               eval::kMinAttemptsPerTransaction;
  out.warmUp = warmUp;
  out.expectedId = std::move(expectedId);
  out.operatorName = Ctl(kIdEvalOperator).Text();
  out.note = Ctl(kIdEvalNote).Text();
  return true;
}

// ---------------------------------------------------------------------------------------
// Figures and charts

std::string CEvalDlg::ResultText(std::uint32_t result) const {
  return ui::LoadString(protocol::LookupResult(result).stringId);
}

void CEvalDlg::Refresh() {
  if (!IsCreated()) return;
  const services::CEvaluationRun& run = Run();
  const int asked = run.Settings().total;
  const auto done = static_cast<int>(run.Attempts().size());
  const int total = std::max(1, asked);
  ui::Control& bar = Ctl(kIdEvalProgress);
  bar.SetRange(0, total);
  bar.SetPosition(std::min(done, total));
  bar.Invalidate();
  std::string text = asked > 0 ? std::to_string(done) + " / " + std::to_string(asked) : std::string();
  if (run.Running() && done > 0) {
    const double elapsed = static_cast<double>(Loop()->Now() - run.StartedAt()) / 1000.0;
    text += ", " + Duration(elapsed / done * (asked - done)) + " left";
  } else if (done > 0) {
    text += ", " + Fixed(static_cast<double>(run.Statistics().ElapsedMs()) / 1000.0, 1) + " s";
  }
  Ctl(kIdEvalProgressText).SetText(text);
  FillResults();
  DrawCharts();
}

void CEvalDlg::PaintProgress(ui::Surface& s) const {
  s.ClearText();
  const int width = s.Width(), height = s.Height();
  s.Fill({0, 0, width, height}, {255, 255, 255});
  const int asked = Run().Settings().total;
  const std::size_t done = Run().Attempts().size();
  if (asked <= 0 || done == 0) return;
  const double share = std::min(1.0, static_cast<double>(done) / asked);
  const int filled = static_cast<int>(share * width);
  constexpr ui::Rgb kFrom{18, 38, 84}, kTo{28, 128, 134};
  for (int x = 0; x < filled; ++x) {
    const double t = static_cast<double>(x) / std::max(1, width - 1);
    auto mix = [t](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a + (b - a) * t); };
    s.Fill({x, 0, x + 1, height}, {mix(kFrom.r, kTo.r), mix(kFrom.g, kTo.g), mix(kFrom.b, kTo.b)});
  }
  const ui::Rgb text = share >= 0.5 ? ui::Rgb{255, 255, 255} : ui::Rgb{60, 60, 60};
  s.DrawText({{0, 0, width, height}, std::to_string(static_cast<int>(share * 100)) + "%", text, "", 0, true});
}

bool CEvalDlg::IsSuccess(const eval::AttemptRecord& attempt) const {
  const services::EvaluationSettings& settings = Run().Settings();
  if (settings.kind != eval::RunKind::Identification) return attempt.result == protocol::result::kSucceeded;
  const std::string_view outcome = eval::OutcomeName(attempt, settings.FiguresPolicy());
  return outcome == (settings.expectedId ? "expected-id" : "no-id");
}

void CEvalDlg::FillResults() {
  const services::CEvaluationRun& run = Run();
  const services::EvaluationSettings& settings = run.Settings();
  const std::vector<eval::AttemptRecord>& attempts = run.Attempts();
  ui::Control& list = Ctl(kIdEvalResults);
  ui::RowBatch batch(list);
  list.DeleteAllRows();
  auto row = [&](const std::string& figure, const std::string& value) {
    const int r = list.InsertRow(list.RowCount(), figure);
    list.SetCell(r, 1, value);
  };
  auto rate = [&](const std::string& name, const std::optional<eval::Proportion>& p) {
    if (!p) return;
    row(name, eval::PercentText(*p));
    row("  95 % interval", eval::IntervalText(*p));
  };
  if (attempts.empty() && !run.Running()) return;
  const eval::StandardFigures f = run.Figures();
  row("Run", ui::LoadString(str::RunCaptures + static_cast<int>(settings.kind)));
  row("Attempts", std::to_string(attempts.size()) + " of " + std::to_string(settings.total));
  if (settings.kind == eval::RunKind::Identification)
    row("Expected ID", settings.expectedId ? *settings.expectedId : std::string("not enrolled"));
  rate("FTA", f.fta);
  for (const auto& [code, count] : f.ftaByResult)
    row("  FTA result " + std::to_string(code), std::to_string(count) + " x " + ResultText(code));
  rate("FNMR", f.fnmr);
  rate("FMR", f.fmr);
  if (settings.kind == eval::RunKind::Identification) {
    row("Identified as expected", std::to_string(f.identifiedExpected));
    row("Another ID", std::to_string(f.identifiedOther));
    row("Not identified", std::to_string(f.notIdentified));
  }
  if (settings.kind != eval::RunKind::Captures && settings.kind != eval::RunKind::Enrolment) {
    std::string transactions = std::to_string(f.transactions) + ", accept within " +
                               std::to_string(f.attemptsPerTransaction) +
                               (f.attemptsPerTransaction == 1 ? " attempt" : " attempts");
    if (f.attemptsOutsideTransactions > 0)
      transactions += " (" + std::to_string(f.attemptsOutsideTransactions) + " attempts undecided)";
    row("Transactions", transactions);
  }
  rate("FRR", f.frr);
  if (f.frrFromAttempts) row("  FTA + FNMR x (1 - FTA)", Fixed(100 * *f.frrFromAttempts, 2) + " %");
  rate("FAR", f.far);
  if (f.farFromAttempts) row("  FMR x (1 - FTA)", Fixed(100 * *f.farFromAttempts, 2) + " %");
  rate("FNIR", f.fnir);
  rate("FPIR", f.fpir);
  if (f.identificationErrorsPerComparison)
    row("  errors per comparison", eval::PercentText(*f.identificationErrorsPerComparison));
  rate("FTE", f.fte);
  std::uint64_t successes = 0;
  for (const eval::AttemptRecord& a : attempts) successes += IsSuccess(a) ? 1 : 0;
  const eval::Proportion success = eval::MakeProportion(successes, attempts.size());
  row("Success rate", eval::PercentText(success));
  row("  95 % interval", eval::IntervalText(success));
  for (const auto& [code, count] : f.resultCounts)
    row("Result " + std::to_string(code), std::to_string(count) + " x " + ResultText(code));
  if (settings.kind == eval::RunKind::Captures) row("Capture ms", Times(f.captureMs));
  row(settings.kind == eval::RunKind::Enrolment ? "Ms per enrolment" : "Response ms", Times(f.totalMs));
  row(settings.kind == eval::RunKind::Enrolment ? "FTE ms" : "FTA ms", Times(f.failureTotalMs));
  row("Left out of times", std::to_string(f.attempts - f.comparisons) +
                               (settings.kind == eval::RunKind::Enrolment ? " FTE, " : " FTA, ") +
                               std::to_string(f.warmUpAttempts) + " warm-up, " +
                               std::to_string(f.userActionAttempts) + " more during user action");
  row("Percentiles", "linear interpolation (type 7)");
  if (f.qualityCount > 0)
    row("Quality", "mean " + Fixed(f.qualityMean, 1) + ", min " + std::to_string(f.qualityMin) + ", max " +
                       std::to_string(f.qualityMax) + " (" + std::to_string(f.qualityCount) + " images)");
  for (const auto& [name, value] : eval::ConditionLines(run.Conditions())) row(Capitalized(name), value);
}

void CEvalDlg::DrawCharts() {
  const eval::RunStatistics& stats = Run().Statistics();
  const std::vector<eval::AttemptRecord>& attempts = Run().Attempts();
  // Quality histogram.
  ui::ChartData quality;
  quality.title = "Image quality";
  quality.xTitle = "quality";
  quality.yTitle = "attempts";
  const eval::Histogram& q = stats.Quality();
  ui::ChartSeries qs{"attempts", {}};
  for (std::size_t i = 0; i < q.Bins().size(); ++i) {
    quality.categories.push_back(std::to_string(static_cast<int>(q.Edge(i))));
    qs.values.push_back(static_cast<double>(q.Bins()[i]));
  }
  quality.series.push_back(std::move(qs));
  Ctl(kIdEvalQualityChart).SetChart(std::move(quality));

  // Response times.
  // The times the figures count: comparisons past the warm-up, without user action.
  const eval::Policy policy = Run().Settings().FiguresPolicy();
  const eval::TimeBins bins = eval::TotalTimeBins(attempts, kEvalTimeBins, [&](std::size_t i) {
    return eval::InTimes(i, attempts[i], policy);
  });
  ui::ChartData times;
  times.title = "Response time";
  times.xTitle = "seconds";
  times.yTitle = "attempts";
  times.categories = bins.labels;
  times.series.push_back({"attempts", bins.counts});
  Ctl(kIdEvalTimeChart).SetChart(std::move(times));

  // Outcome along the run.
  const eval::OutcomeSeries along =
      eval::OutcomeAlongRun(attempts, kEvalOutcomePoints, [this](const eval::AttemptRecord& a) { return IsSuccess(a); });
  ui::ChartData outcome;
  outcome.style = ui::ChartData::Style::Lines;
  outcome.title = "Along the run";
  outcome.xTitle = "attempt";
  outcome.yTitle = "%";
  outcome.x = along.attempt;
  outcome.yTop = 100;
  outcome.series.push_back({"success %", along.successPercent});
  outcome.series.push_back({"quality", along.meanQuality});
  Ctl(kIdEvalOutcomeChart).SetChart(std::move(outcome));
}

// ---------------------------------------------------------------------------------------
// Files

std::string CEvalDlg::CsvFileText() const {
  const services::EvaluationSettings& settings = Run().Settings();
  return eval::AttemptsCsv(Run().Attempts(), settings.FiguresPolicy(), Run().Conditions().runId, settings.label,
                           [this](std::uint32_t r) { return ResultText(r); });
}

std::string CEvalDlg::SummaryFileText() const {
  // The conditions first, then the figures.
  return eval::ConditionsText(Run().Conditions()) + "\n" +
         eval::FiguresText(Run().Figures(), [this](std::uint32_t r) { return ResultText(r); });
}

void CEvalDlg::OnSaveCsv() { SaveText(CsvFileText(), std::string(kCsvFilter), "csv", str::EvalCsvSaved); }

void CEvalDlg::OnSaveSummary() {
  SaveText(SummaryFileText(), std::string(kSummaryFilter), "txt", str::EvalSummarySaved);
}

void CEvalDlg::SaveText(const std::string& text, const std::string& filter, const std::string& extension,
                        int savedId) {
  if (Run().Attempts().empty()) {
    ui::MessageBox(ui::LoadString(str::EvalNothingToSave), ui::MessageIcon::Information);
    return;
  }
  const auto chosen = ui::FileDialog({ui::FileDialogKind::Save, filter, extension, ""});
  if (chosen.empty()) return;
  const std::string& path = chosen.front();
  int errorNumber = 0;
  const auto status =
      files::WriteFileReplacing(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, &errorNumber);
  if (status != files::SaveStatus::Ok) {
    ui::MessageBox("Cannot save " + path + ": " + std::strerror(errorNumber), ui::MessageIcon::Error);
    return;
  }
  Main().ShowAndSetStatus(ui::FormatString(savedId, {path}), ui::MessageIcon::Information);
}

}  // namespace pages
