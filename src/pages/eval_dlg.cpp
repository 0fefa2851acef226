/*
 * Runs the Evaluation page: its settings controls are read and checked into EvaluationSettings,
 * the evaluation run held by the main dialog makes the attempts, and the page shows the progress,
 * figures and charts. The run reports Started, Stopping, Prompt and Ended to OnRunChange, which
 * enables controls, updates the crew prompt and keeps a refresh timer from start to end. Each
 * Refresh rebuilds the progress text, the figures list and three charts from all attempts so far.
 * Finished sweeps (runs with security levels) are kept per kind, so a genuine and an impostor
 * sweep, or an identification sweep, give DET operating points. The plot, the figures list, the
 * summary and the HTML report all use these points. Results can be saved as CSV, a text summary or
 * an HTML report.
 */
#include "pages/eval_dlg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/quorvel_dlg.h"
#include "eval/report_html.h"
#include "eval/subject_bootstrap.h"
#include "files/crew_file.h"
#include "quorvel_version.h"
#include "widgets/det_plot.h"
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

// File-dialog filters made of description and pattern pairs separated by bars and ended by "||".
constexpr std::string_view kCsvFilter = "CSV files(*.csv)|*.csv|All files(*.*)|*.*||";
constexpr std::string_view kSummaryFilter = "Text files(*.txt)|*.txt|All files(*.*)|*.*||";
constexpr std::string_view kReportFilter = "HTML files(*.html)|*.html|All files(*.*)|*.*||";
constexpr std::string_view kCrewFilter = "Crew files(*.csv)|*.csv|All files(*.*)|*.*||";
// Shown by the DET plot while DetPoints returns nothing.
constexpr std::string_view kDetEmpty =
    "No operating points yet: sweep security levels with a genuine and an impostor run.";

// Reads "1-9", "2,4,6" or "1-3,7" into levels in the order given (each once).
bool ParseLevels(std::string_view text, std::vector<int>& levels) {
  // Parts are split at commas and trimmed of spaces. "1-3,7" gives 1, 2, 3, 7, and "2,1-3" gives
  // 2, 1, 3 because the repeated 2 is skipped.
  levels.clear();
  std::size_t start = 0;
  // The loop runs once more after the last comma, so "1," or an empty text yields an empty part
  // that fails. After the last part, start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view part = text.substr(start, comma - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    const std::size_t dash = part.find('-');
    int low = 0, high = 0;
    const auto number = [](std::string_view t, int& out) {
      const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
      // The whole part must be a number, so "", "2x" and "+3" fail. A part like "-3" splits at its
      // dash into an empty low bound and fails too.
      return !t.empty() && ec == std::errc() && p == t.data() + t.size();
    };
    if (dash == std::string_view::npos) {
      if (!number(part, low)) return false;
      high = low;
    } else if (!number(part.substr(0, dash), low) || !number(part.substr(dash + 1), high) || high < low) {
      // A range whose high end is below its low end, such as "5-2", fails.
      return false;
    }
    // A single level outside the allowed range fails the whole text rather than being dropped.
    if (low < kEvalMinLevel || high > kEvalMaxLevel) return false;
    for (int level = low; level <= high; ++level)
      if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
    start = comma + 1;
  }
  // Fails when no level is left or when there are more than kEvalMaxLevels; "1-9" counts as nine
  // levels.
  return !levels.empty() && levels.size() <= kEvalMaxLevels;
}

// A 64-bit seed from the run id (FNV-1a), so a run's bootstrap can be made again.
std::uint64_t SeedOf(std::string_view runId) {
  // The FNV-1a 64-bit offset basis and prime. The same run id always gives the same seed, so
  // SubjectRows and ReportFileText seed the bootstrap alike for one run.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : runId) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Each "name: value" line of `text` as a row of the figures, its name after `prefix`.
void LinesAsRows(std::string_view text, const std::string& prefix,
                 const std::function<void(const std::string&, const std::string&)>& row) {
  // A last line with no newline is still read. Lines without ": " are skipped, and the value is
  // whatever follows the first ": ". With prefix "DET ", the line "FNMR: 1 %" becomes the row "DET
  // FNMR" with value "1 %".
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (const std::size_t colon = line.find(": "); colon != std::string_view::npos)
      row(prefix + std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
    start = end + 1;
  }
}

// The rates a crew run gives per subject, with the bootstrap over subjects.
struct SubjectRate {
  const char* name;
  eval::ProportionField field;
};
// Each rate pairs its printed name with the StandardFigures member that CountsOf reads per
// subject.
constexpr SubjectRate kSubjectRates[] = {{"FNMR", &eval::StandardFigures::fnmr},
                                         {"FMR", &eval::StandardFigures::fmr},
                                         {"FNIR", &eval::StandardFigures::fnir},
                                         {"FPIR", &eval::StandardFigures::fpir}};

// The kinds that accept a crew file and security levels, as EnableControls and ReadSettings apply
// them.
bool Matching(eval::RunKind kind) {
  return kind == eval::RunKind::Genuine || kind == eval::RunKind::Impostor || kind == eval::RunKind::Identification;
}

// Non-finite values and a failed conversion both give "-". Fixed(3.14159, 2) gives "3.14".
std::string Fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("-");
}

// No timed attempts gives "not measured" instead of a row of zeros.
std::string Times(const eval::TimeSummary& t) {
  if (t.count == 0) return "not measured";
  return "mean " + Fixed(t.mean, 1) + ", median " + Fixed(t.median, 1) + ", p95 " + Fixed(t.p95, 1) + ", max " +
         Fixed(t.max, 1) + " (n " + std::to_string(t.count) + ")";
}

// "Run id" from "run id": a condition's name as a row of the figures.
std::string Capitalized(std::string name) {
  // Only an ASCII lower-case first letter changes.
  if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() = static_cast<char>(name.front() - 'a' + 'A');
  return name;
}

// "m:ss" or "h:mm:ss".
std::string Duration(double seconds) {
  // Seconds are rounded, and a negative value counts as 0. 125 gives "2:05" and 3725 gives
  // "1:02:05".
  const auto s = static_cast<long long>(std::max(0.0, std::round(seconds)));
  if (s >= 3600) return ui::Format("%lld:%02lld:%02lld", {s / 3600, (s / 60) % 60, s % 60});
  return ui::Format("%lld:%02lld", {s / 60, s % 60});
}

// A decimal number of at most 19 digits.
bool ParseDigits(std::string_view text, std::uint64_t& out) {
  // At most 19 digits always fit in 64 bits. Any character that is not a digit, including a sign
  // or a space, fails because the whole text must be read.
  if (text.empty() || text.size() > 19) return false;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// An edit's number within low..high.
bool ReadNumber(const std::string& text, int low, int high, int& out) {
  // Leading zeros pass, so "0100" reads as 100. With low 0 and high 0, only zero is accepted.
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
  // Ticking Not enrolled or editing the crew path changes which controls apply, so both go to
  // OnKindChange.
  On(kIdEvalNotEnrolled, ui::Notify::Clicked, &CEvalDlg::OnKindChange);
  On(kIdEvalChooseFolder, ui::Notify::Clicked, &CEvalDlg::OnChooseFolder);
  OnCommand(kIdEvalStart, [this] { StartRun(); });
  On(kIdEvalStop, ui::Notify::Clicked, &CEvalDlg::StopRun);
  On(kIdEvalSaveCsv, ui::Notify::Clicked, &CEvalDlg::OnSaveCsv);
  On(kIdEvalSaveSummary, ui::Notify::Clicked, &CEvalDlg::OnSaveSummary);
  On(kIdEvalSaveReport, ui::Notify::Clicked, &CEvalDlg::OnSaveReport);
  On(kIdEvalChooseCrew, ui::Notify::Clicked, &CEvalDlg::OnChooseCrew);
  On(kIdEvalCrew, ui::Notify::Changed, &CEvalDlg::OnKindChange);
  // Go and Skip answer the run under way: no guard holds them.
  // (A skip may end the run: the guards follow.)
  On(kIdEvalGo, ui::Notify::Clicked, [this] {
    Main().m_evaluationRun.Go();
    Main().UpdateGuards();
  });
  On(kIdEvalSkip, ui::Notify::Clicked, [this] {
    Main().m_evaluationRun.Skip();
    Main().UpdateGuards();
  });
}

bool CEvalDlg::OnInitDialog() {
  PageDlg::OnInitDialog();
  ui::Control& kind = Ctl(kIdEvalKind);
  kind.ResetItems();
  // The run-kind names come from consecutive string IDs; the static_assert above keeps them in
  // list order.
  for (int k = 0; k < eval::kRunKindCount; ++k) kind.AddItem(ui::LoadString(str::RunCaptures + k));
  kind.SetSelection(0);
  ui::Control& format = Ctl(kIdEvalImageFormat);
  format.ResetItems();
  format.AddItem("WSQ");
  format.AddItem("BMP");
  format.SetSelection(0);
  ui::Control& policy = Ctl(kIdEvalPerTransaction);
  policy.ResetItems();
  // Item index i stands for kMinAttemptsPerTransaction + i attempts; ReadSettings maps the
  // selection back the same way.
  for (int n = eval::kMinAttemptsPerTransaction; n <= eval::kMaxAttemptsPerTransaction; ++n)
    policy.AddItem("within " + std::to_string(n) + (n == 1 ? " attempt" : " attempts"));
  policy.SetSelection(0);
  ui::Control& order = Ctl(kIdEvalOrder);
  order.ResetItems();
  order.AddItem("per subject");
  order.AddItem("round robin");
  order.SetSelection(0);
  Ctl(kIdEvalPrompt).SetPainter([this](ui::Surface& s) { PaintPrompt(s); });
  Ctl(kIdEvalDet).SetPainter([this](ui::Surface& s) { PaintDet(s); });
  // Defaults are 100 attempts, no pause, no warm-up, and deletion of enrolled users ticked.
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
  // Only the refresh timer is handled here; all other messages go to the page base.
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
  // Nothing starts while a run is going or when any setting fails its check. Otherwise the run's
  // own Start decides the result.
  if (Run().Running() || !ReadSettings(settings)) return false;
  return Main().m_evaluationRun.Start(settings);
}

void CEvalDlg::StopRun() {
  // The status is set before Stop is called.
  Main().SetStatusText("Stopping the evaluation run...");
  Main().m_evaluationRun.Stop();
}

void CEvalDlg::OnRunChange(services::CEvaluationRun::Change change) {
  if (!IsCreated()) return;
  using Change = services::CEvaluationRun::Change;
  switch (change) {
    case Change::Started:
      EnableControls();
      ShowPrompt();
      Refresh();
      // The timer starts after the first Refresh and drives Refresh until Ended kills it.
      Loop()->SetTimer(Handle(), kEvalRefreshTimer, kEvalRefreshMs);
      return;
    case Change::Stopping:
      EnableControls();
      ShowPrompt();
      return;
    case Change::Prompt:
      EnableControls();
      ShowPrompt();
      Refresh();
      return;
    case Change::Ended:
      // KeepSweep runs before the Refresh, so the figures and the DET plot already include a sweep
      // that has just finished.
      Loop()->KillTimer(Handle(), kEvalRefreshTimer);
      KeepSweep();
      EnableControls();
      ShowPrompt();
      Refresh();
      return;
  }
}

// ---------------------------------------------------------------------------------------
// Settings

void CEvalDlg::OnKindChange() { EnableControls(); }

void CEvalDlg::OnKeepImages() {
  // Keeping images needs a folder, so ticking the box with an empty folder opens the chooser at
  // once.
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
  // The selection is clamped, so no selection (-1) reads as the first kind.
  const auto kind = static_cast<eval::RunKind>(std::clamp(Ctl(kIdEvalKind).Selection(), 0, eval::kRunKindCount - 1));
  const bool captures = kind == eval::RunKind::Captures;
  const bool keep = captures && Ctl(kIdEvalKeepImages).Checked();
  for (int id : {kIdEvalKind, kIdEvalAttempts, kIdEvalPause, kIdEvalStart, kIdEvalWarmUp, kIdEvalOperator,
                 kIdEvalNote})
    Ctl(id).SetEnabled(idle);
  const bool identification = kind == eval::RunKind::Identification;
  // A crew names its fingers and their IDs itself.
  const bool crew = Matching(kind) && !Ctl(kIdEvalCrew).Text().empty();
  const bool notEnrolled = identification && Ctl(kIdEvalNotEnrolled).Checked();
  Ctl(kIdEvalLabel).SetEnabled(idle && !crew);
  // The ID box applies to every kind except captures, an identification of a finger not enrolled,
  // and a crew run.
  Ctl(kIdEvalId).SetEnabled(idle && !captures && !notEnrolled && !crew);
  Ctl(kIdEvalNotEnrolled).SetEnabled(idle && identification && !crew);
  for (int id : {kIdEvalCrew, kIdEvalChooseCrew, kIdEvalLevels}) Ctl(id).SetEnabled(idle && Matching(kind));
  Ctl(kIdEvalOrder).SetEnabled(idle && crew);
  Ctl(kIdEvalGo).SetEnabled(run.Prompting());
  Ctl(kIdEvalSkip).SetEnabled(run.Prompting());
  // The per-transaction rule applies to the matching kinds only; captures and enrolment have no
  // transactions.
  Ctl(kIdEvalPerTransaction).SetEnabled(idle && !captures && kind != eval::RunKind::Enrolment);
  Ctl(kIdEvalDeleteEnrolled).SetEnabled(idle && kind == eval::RunKind::Enrolment);
  Ctl(kIdEvalKeepImages).SetEnabled(idle && captures);
  Ctl(kIdEvalImageFormat).SetEnabled(idle && keep);
  Ctl(kIdEvalChooseFolder).SetEnabled(idle && keep);
  Ctl(kIdEvalFolder).SetEnabled(keep);
  // Stop is disabled once stopping has begun.
  Ctl(kIdEvalStop).SetEnabled(run.Running() && !run.Stopping());
  // The save buttons need an idle run with at least one attempt.
  const bool results = idle && !run.Attempts().empty();
  Ctl(kIdEvalSaveCsv).SetEnabled(results);
  Ctl(kIdEvalSaveSummary).SetEnabled(results);
  Ctl(kIdEvalSaveReport).SetEnabled(results);
}

void CEvalDlg::OnChooseCrew() {
  const auto chosen = ui::FileDialog({ui::FileDialogKind::Open, std::string(kCrewFilter), "csv", ""});
  if (chosen.empty()) return;
  Ctl(kIdEvalCrew).SetText(chosen.front());
  EnableControls();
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
  // The warm-up must leave at least one counted attempt: 100 attempts allow 0 to 99, and 1 attempt
  // allows only 0.
  if (!ReadNumber(Ctl(kIdEvalWarmUp).Text(), 0, total - 1, warmUp)) {
    ui::MessageBox(ui::FormatString(str::EvalWarmUpRange, {static_cast<long long>(total - 1)}), ui::MessageIcon::Error);
    return false;
  }
  const std::string id = Ctl(kIdEvalId).Text();
  std::uint64_t firstId = 0;
  std::optional<std::string> expectedId;
  std::vector<int> levels;
  const std::string levelText = Ctl(kIdEvalLevels).Text();
  // Levels are read only for the matching kinds. A non-empty level list also needs master rights.
  if (Matching(kind) && !levelText.empty()) {
    if (!ParseLevels(levelText, levels)) {
      ui::MessageBox(ui::FormatString(str::EvalLevelsBad, {ui::Num(kEvalMinLevel), ui::Num(kEvalMaxLevel),
                                                          ui::Num(static_cast<int>(kEvalMaxLevels))}),
                     ui::MessageIcon::Error);
      return false;
    }
    // Setting an option is a master's work.
    if (main.m_master == 0) {
      main.ShowAndSetStatus(ui::LoadString(str::MasterRequired), ui::MessageIcon::None);
      return false;
    }
  }
  std::shared_ptr<const files::Crew> crew;
  const std::string crewPath = Ctl(kIdEvalCrew).Text();
  // The crew file is read with the product's ID length as its limit. Any read error is shown and
  // stops the start.
  if (Matching(kind) && !crewPath.empty()) {
    files::CrewLimits limits;
    limits.maxIdLength = packets::IdLengthForProduct(main.m_productCode);
    auto read = std::make_shared<files::Crew>();
    std::string error;
    if (!files::ReadCrewFile(crewPath, limits, *read, error)) {
      ui::MessageBox(error, ui::MessageIcon::Error);
      return false;
    }
    crew = std::move(read);
  }
  // A crew brings its own IDs: the ID box is checked only without one.
  switch (crew ? eval::RunKind::Captures : kind) {
    // With a crew, the switch takes the Captures case, which lands in default, so none of the ID
    // checks below run.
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
      // ParseDigits rejects empty text before front() is read, and a leading zero is refused, so
      // "0" and "012" both fail.
      if (!ParseDigits(id, firstId) || id.front() == '0') {
        ui::MessageBox(ui::LoadString(str::EvalFirstIdRequired), ui::MessageIcon::Error);
        return false;
      }
      // The last ID of the run must fit the registration ID width: first ID 9990 with 20 attempts
      // ends at 10009, which has five digits.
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
  // WSQ is used unless BMP (index 1) is chosen.
  out.wsq = Ctl(kIdEvalImageFormat).Selection() != 1;
  out.folder = folder;
  out.deleteEnrolled = Ctl(kIdEvalDeleteEnrolled).Checked();
  // Selection index to attempt count: index 0 gives kMinAttemptsPerTransaction, and the clamp
  // turns no selection into index 0.
  out.attemptsPerTransaction = std::clamp(Ctl(kIdEvalPerTransaction).Selection(), 0,
                                          eval::kMaxAttemptsPerTransaction - eval::kMinAttemptsPerTransaction) +
                               eval::kMinAttemptsPerTransaction;
  out.warmUp = warmUp;
  out.expectedId = std::move(expectedId);
  out.operatorName = Ctl(kIdEvalOperator).Text();
  out.note = Ctl(kIdEvalNote).Text();
  out.levels = std::move(levels);
  out.crew = std::move(crew);
  // Only the file name of the crew path is kept, and an empty path gives an empty name.
  out.crewName = std::filesystem::path(crewPath).filename().string();
  out.order = Ctl(kIdEvalOrder).Selection() == 1 ? eval::CrewOrder::RoundRobin : eval::CrewOrder::PerSubject;
  // A crew supplies its own labels and IDs, so the values typed in the boxes are dropped.
  if (out.crew) {
    out.label.clear();
    out.id.clear();
    out.expectedId.reset();
  }
  // The plan is checked from the filled settings. On a refusal here or on the size check below,
  // `out` is already filled but false is returned.
  const eval::CrewPlan plan = services::PlanOf(out);
  if (!plan.error.empty()) {
    ui::MessageBox(ui::FormatString(str::EvalPlanRefused, {plan.error}), ui::MessageIcon::Error);
    return false;
  }
  const std::size_t planned = services::PlannedAttempts(out, plan);
  if (planned > kEvalMaxPlanned) {
    ui::MessageBox("The run would make " + std::to_string(planned) + " attempts; at most " +
                       std::to_string(kEvalMaxPlanned) + " are kept. Please ask for fewer attempts or levels.",
                   ui::MessageIcon::Error);
    return false;
  }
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
  // Nothing planned still gives the bar a range of 0 to 1, with empty text.
  const auto asked = static_cast<int>(run.PlannedCount());
  const auto done = static_cast<int>(run.Position());
  const int total = std::max(1, asked);
  ui::Control& bar = Ctl(kIdEvalProgress);
  bar.SetRange(0, total);
  bar.SetPosition(std::min(done, total));
  bar.Invalidate();
  std::string text = asked > 0 ? std::to_string(done) + " / " + std::to_string(asked) : std::string();
  if (run.Running() && done > 0) {
    const double elapsed = static_cast<double>(Loop()->Now() - run.StartedAt()) / 1000.0;
    // The time left is the mean time per attempt so far times the attempts left. After 20 s with
    // 10 of 50 done, 2 s times 40 gives "1:20 left".
    text += ", " + Duration(elapsed / done * (asked - done)) + " left";
  } else if (done > 0) {
    // Once the run has ended, the text shows the total elapsed time in seconds instead.
    text += ", " + Fixed(static_cast<double>(run.Statistics().ElapsedMs()) / 1000.0, 1) + " s";
  }
  Ctl(kIdEvalProgressText).SetText(text);
  // A sweep's level changes in the prompt area.
  if (run.Running() && run.CurrentLevel() >= 0) Ctl(kIdEvalPrompt).Invalidate();
  FillResults();
  DrawCharts();
}

void CEvalDlg::PaintProgress(ui::Surface& s) const {
  s.ClearText();
  const int width = s.Width(), height = s.Height();
  s.Fill({0, 0, width, height}, {255, 255, 255});
  const auto asked = static_cast<int>(Run().PlannedCount());
  const std::size_t done = Run().Position();
  if (asked <= 0 || done == 0) return;
  // The share is capped at 1 in case the position passes the plan.
  const double share = std::min(1.0, static_cast<double>(done) / asked);
  const int filled = static_cast<int>(share * width);
  constexpr ui::Rgb kFrom{18, 38, 84}, kTo{28, 128, 134};
  for (int x = 0; x < filled; ++x) {
    // Each filled column blends kFrom into kTo by its place across the whole width, so a partly
    // filled bar shows only the start of the blend.
    const double t = static_cast<double>(x) / std::max(1, width - 1);
    auto mix = [t](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a + (b - a) * t); };
    s.Fill({x, 0, x + 1, height}, {mix(kFrom.r, kTo.r), mix(kFrom.g, kTo.g), mix(kFrom.b, kTo.b)});
  }
  // The percentage is truncated (99.9 % shows 99 %). It is drawn centred, so it turns white once
  // the fill reaches the centre.
  const ui::Rgb text = share >= 0.5 ? ui::Rgb{255, 255, 255} : ui::Rgb{60, 60, 60};
  s.DrawText({{0, 0, width, height}, std::to_string(static_cast<int>(share * 100)) + "%", text, "", 0, true});
}

bool CEvalDlg::IsSuccess(const eval::AttemptRecord& attempt) const {
  const services::EvaluationSettings& settings = Run().Settings();
  // For verification, captures and enrolment, success is the Succeeded result. For identification,
  // success depends on the expectation: "expected-id" when an expected ID was given, and "no-id"
  // for a finger not enrolled.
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
  // The list is rebuilt from nothing on every refresh, and it stays empty when there are no
  // attempts and no run.
  if (attempts.empty() && !run.Running()) return;
  const eval::StandardFigures f = run.Figures();
  row("Run", ui::LoadString(str::RunCaptures + static_cast<int>(settings.kind)));
  std::string counted = std::to_string(attempts.size()) + " of " + std::to_string(run.PlannedCount());
  if (run.SkippedCount() > 0) counted += " (" + std::to_string(run.SkippedCount()) + " skipped)";
  row("Attempts", counted);
  if (settings.kind == eval::RunKind::Identification && !settings.crew)
    row("Expected ID", settings.expectedId ? *settings.expectedId : std::string("not enrolled"));
  if (settings.crew && run.Running()) row("Finger", run.PromptText());
  if (run.CurrentLevel() >= 0 && run.Running()) row("Level now", std::to_string(run.CurrentLevel()));
  // A sweep: each level's own figures first, then the operating points.
  if (!settings.levels.empty()) {
    const eval::Policy policy = settings.FiguresPolicy();
    for (int level : settings.levels) {
      std::vector<eval::AttemptRecord> own;
      for (const eval::AttemptRecord& a : attempts)
        if (a.securityLevel == level) own.push_back(a);
      if (own.empty()) continue;
      eval::Policy levelPolicy = policy;
      // Each level's subset is computed with no warm-up, so all of its attempts are counted.
      levelPolicy.warmUpAttempts = 0;
      const eval::StandardFigures lf = eval::Compute(own, levelPolicy);
      std::string text;
      const auto add = [&](const char* name, const std::optional<eval::Proportion>& p) {
        // Rates with no trials are left out, and the others are joined with "; " in the order
        // FNMR, FMR, FNIR, FPIR, FTA.
        if (p && p->trials > 0) text += (text.empty() ? "" : "; ") + std::string(name) + " " + eval::PercentText(*p);
      };
      add("FNMR", lf.fnmr);
      add("FMR", lf.fmr);
      add("FNIR", lf.fnir);
      add("FPIR", lf.fpir);
      add("FTA", lf.fta);
      row("Level " + std::to_string(level), text);
    }
  }
  // The operating points, when this run is part of the sweep that made them.
  const std::vector<eval::OperatingPoint> points =
      settings.levels.empty() ? std::vector<eval::OperatingPoint>() : DetPoints();
  // Identification points hold FNIR and FPIR in the verification fields, so their text is renamed
  // to match.
  if (!points.empty()) {
    std::string text = eval::OperatingPointsText(points);
    if (DetOfIdentification()) {
      // The same lines in identification terms ("FNMR" does not hold "FMR").
      ReplaceAll(text, "FNMR", "FNIR");
      ReplaceAll(text, "FMR", "FPIR");
    }
    LinesAsRows(text, "DET ", row);
  }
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
  // The composite FRR from the attempt rates is shown only when the figures provide it; FAR below
  // works the same way.
  if (f.frrFromAttempts) row("  FTA + FNMR x (1 - FTA)", Fixed(100 * *f.frrFromAttempts, 2) + " %");
  rate("FAR", f.far);
  if (f.farFromAttempts) row("  FMR x (1 - FTA)", Fixed(100 * *f.farFromAttempts, 2) + " %");
  rate("FNIR", f.fnir);
  rate("FPIR", f.fpir);
  if (f.identificationErrorsPerComparison)
    row("  errors per comparison", eval::PercentText(*f.identificationErrorsPerComparison));
  rate("FTE", f.fte);
  if (settings.crew) SubjectRows(row);
  std::uint64_t successes = 0;
  // Every attempt counts toward the success rate, warm-up included, judged by IsSuccess.
  for (const eval::AttemptRecord& a : attempts) successes += IsSuccess(a) ? 1 : 0;
  const eval::Proportion success = eval::MakeProportion(successes, attempts.size());
  row("Success rate", eval::PercentText(success));
  row("  95 % interval", eval::IntervalText(success));
  for (const auto& [code, count] : f.resultCounts)
    row("Result " + std::to_string(code), std::to_string(count) + " x " + ResultText(code));
  if (settings.kind == eval::RunKind::Captures) row("Capture ms", Times(f.captureMs));
  row(settings.kind == eval::RunKind::Enrolment ? "Ms per enrolment" : "Response ms", Times(f.totalMs));
  row(settings.kind == eval::RunKind::Enrolment ? "FTE ms" : "FTA ms", Times(f.failureTotalMs));
  // Attempts minus comparisons are the failures (FTA or FTE) that are left out of the times.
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
  // Each bin is labelled with its edge truncated to a whole number.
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
  // Only attempts that InTimes accepts under the run's policy are binned, so the chart matches the
  // times in the figures.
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
  // Success percentage and mean quality are drawn against the attempt number on one 0 to 100
  // scale.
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
  // Without a crew, the crew pointer passed is null.
  return eval::AttemptsCsv(Run().Attempts(), settings.FiguresPolicy(), Run().Conditions().runId, settings.label,
                           [this](std::uint32_t r) { return ResultText(r); }, settings.crew.get());
}

std::string CEvalDlg::SummaryFileText() const {
  // The conditions first, then the figures, the subjects of a crew and a sweep's points.
  std::string text = eval::ConditionsText(Run().Conditions()) + "\n" +
                     eval::FiguresText(Run().Figures(), [this](std::uint32_t r) { return ResultText(r); });
  // With a crew, the subject rows follow the figures and sit before any operating points.
  if (Run().Settings().crew) {
    text += "\n";
    // The rows' names in the summary's lower case; a subject's name stays as written.
    SubjectRows([&](const std::string& name, const std::string& value) {
      constexpr std::string_view kSubject = "  Subject ";
      std::string n;
      // "  Subject A1" becomes "subject A1" and keeps its case. Other names lose their leading
      // spaces and are lower-cased, so "FNMR over subjects" becomes "fnmr over subjects".
      if (name.rfind(kSubject, 0) == 0) {
        n = "subject " + name.substr(kSubject.size());
      } else {
        // A name made only of spaces becomes empty, because the min keeps the npos position within
        // range.
        n = name.substr(std::min(name.find_first_not_of(' '), name.size()));
        for (char& c : n)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      text += n + ": " + value + "\n";
    });
  }
  const std::vector<eval::OperatingPoint> points =
      Run().Settings().levels.empty() ? std::vector<eval::OperatingPoint>() : DetPoints();
  if (!points.empty()) text += "\n" + eval::OperatingPointsText(points);
  return text;
}

std::vector<std::string> CEvalDlg::SubjectNames() const {
  std::vector<std::string> names;
  if (const auto& crew = Run().Settings().crew)
    for (const files::CrewSubject& subject : crew->subjects) names.push_back(subject.name);
  return names;
}

void CEvalDlg::SubjectRows(const std::function<void(const std::string&, const std::string&)>& row) const {
  const services::CEvaluationRun& run = Run();
  const std::vector<std::string> names = SubjectNames();
  // Nothing is shown without a crew or before the first attempt.
  if (names.empty() || run.Attempts().empty()) return;
  const std::vector<eval::StandardFigures> perSubject =
      eval::PerSubjectFigures(run.Attempts(), run.Settings().FiguresPolicy(), names.size());
  for (const SubjectRate& rate : kSubjectRates) {
    const std::vector<eval::SubjectCount> counts = eval::CountsOf(perSubject, rate.field);
    // A rate with no trials for any subject gets no rows.
    if (std::none_of(counts.begin(), counts.end(), [](const eval::SubjectCount& c) { return c.trials > 0; }))
      continue;
    // The seed comes from the run id, so the figures list and the report give the same interval
    // for a run.
    const eval::SubjectBootstrap boot =
        eval::SubsetsBootstrap(counts, SeedOf(run.Conditions().runId), kEvalBootstrapResamples);
    // The pooled rate with the plain interval, then the interval that allows for the
    // attempts of one subject being alike.
    std::uint64_t events = 0, trials = 0;
    for (const eval::SubjectCount& c : counts) {
      events += c.events;
      trials += c.trials;
    }
    const eval::Proportion pooled = eval::MakeProportion(events, trials);
    // Events and trials are summed over subjects, so the pooled rate weighs each attempt equally.
    row(std::string(rate.name) + " over subjects", eval::PercentText(pooled) + ", Wilson " + eval::IntervalText(pooled));
    row("  subsets bootstrap", boot.available ? Fixed(100 * boot.interval.low, 2) + " % .. " +
                                                    Fixed(100 * boot.interval.high, 2) + " %"
                                              : std::string("-"));
    row("  method", boot.text);
    LinesAsRows(eval::PerSubjectText(names, counts, rate.name), "  Subject ", row);
  }
}

void CEvalDlg::OnSaveCsv() { SaveText(CsvFileText(), std::string(kCsvFilter), "csv", str::EvalCsvSaved); }

void CEvalDlg::OnSaveSummary() {
  SaveText(SummaryFileText(), std::string(kSummaryFilter), "txt", str::EvalSummarySaved);
}

void CEvalDlg::OnSaveReport() {
  SaveText(ReportFileText(), std::string(kReportFilter), "html", str::EvalReportSaved);
}

void CEvalDlg::SaveText(const std::string& text, const std::string& filter, const std::string& extension,
                        int savedId) {
  // Refuses when there is no attempt. The caller builds the text before this check, so the text is
  // made even when nothing is saved.
  if (Run().Attempts().empty()) {
    ui::MessageBox(ui::LoadString(str::EvalNothingToSave), ui::MessageIcon::Information);
    return;
  }
  const auto chosen = ui::FileDialog({ui::FileDialogKind::Save, filter, extension, ""});
  if (chosen.empty()) return;
  const std::string& path = chosen.front();
  int errorNumber = 0;
  // On failure, errorNumber carries the system error whose text is shown.
  const auto status =
      files::WriteFileReplacing(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, &errorNumber);
  if (status != files::SaveStatus::Ok) {
    ui::MessageBox("Cannot save " + path + ": " + std::strerror(errorNumber), ui::MessageIcon::Error);
    return;
  }
  Main().ShowAndSetStatus(ui::FormatString(savedId, {path}), ui::MessageIcon::Information);
}

// ---------------------------------------------------------------------------------------
// Crew prompt, sweeps and the report

void CEvalDlg::ShowPrompt() {
  if (!IsCreated()) return;
  const services::CEvaluationRun& run = Run();
  // Scripts read the prompt as the control's text: the finger alone while the run waits
  // for it, with what goes on while its attempts run.
  std::string text;
  // Only a running crew run has prompt text; otherwise the control's text is cleared.
  if (run.Running() && run.Settings().crew) {
    text = run.PromptText();
    // While the finger's attempts run, ": measuring" is added after its name.
    if (!run.Prompting() && !text.empty()) text += ": measuring";
  }
  Ctl(kIdEvalPrompt).SetText(text);
  Ctl(kIdEvalPrompt).Invalidate();
  Ctl(kIdEvalGo).SetEnabled(run.Prompting());
  Ctl(kIdEvalSkip).SetEnabled(run.Prompting());
  // Enter answers the prompt.
  if (run.Prompting()) Ctl(kIdEvalGo).Focus();
}

void CEvalDlg::PaintPrompt(ui::Surface& s) const {
  s.ClearText();
  const int width = s.Width(), height = s.Height();
  const services::CEvaluationRun& run = Run();
  const bool waiting = run.Prompting();
  // A tinted background marks the run waiting for Go, and white shows otherwise.
  s.Fill({0, 0, width, height}, waiting ? ui::Rgb{255, 248, 214} : ui::Rgb{255, 255, 255});
  if (width <= 0 || height <= 0) return;
  // Text sizes follow the control's height: 40 pixels gives 22 for the large line and 10 for the
  // hint.
  const int big = std::clamp(height * 11 / 20, 8, 40);
  const int small = std::clamp(height / 4, 7, 13);
  // A sweep without a crew shows its current level and block, where each level is one block of the
  // plan.
  if (run.Running() && !run.Settings().crew && run.CurrentLevel() >= 0) {
    // A sweep of one finger: the level under way.
    const int line = height - small - 2;
    s.DrawText({{0, 0, width, line}, "Level " + std::to_string(run.CurrentLevel()), {110, 110, 110}, "", big, true});
    const std::size_t blocks = run.Settings().levels.size();
    // Planned 300 over 3 levels makes blocks of 100, so position 150 gives block 2. The min keeps
    // the last position at block 3 instead of 4.
    const std::size_t block = std::min(blocks, run.Position() / std::max<std::size_t>(1, run.PlannedCount() / blocks) + 1);
    s.DrawText({{0, line, width, height},
                "Measuring at this security level, block " + std::to_string(block) + " of " +
                    std::to_string(blocks) + "...",
                {60, 60, 60}, "", small, true});
    return;
  }
  // Any run that is not a running crew run gets only a hint text.
  if (!run.Running() || !run.Settings().crew) {
    s.DrawText({{0, 0, width, height}, "A crew run asks for each finger here.", {120, 120, 120}, "", small, true});
    return;
  }
  const std::string finger = run.PromptText();
  const int line = height - small - 2;
  s.DrawText({{0, 0, width, line}, finger, waiting ? ui::Rgb{18, 38, 84} : ui::Rgb{110, 110, 110}, "", big, true});
  std::string hint;
  if (waiting)
    hint = "Place this finger, then Go (Enter); Skip leaves it out.";
  else if (run.CurrentLevel() >= 0)
    hint = "Measuring at level " + std::to_string(run.CurrentLevel()) + "...";
  else
    hint = "Measuring...";
  s.DrawText({{0, line, width, height}, hint, {60, 60, 60}, "", small, true});
}

void CEvalDlg::PaintDet(ui::Surface& s) const {
  const std::vector<eval::OperatingPoint> points = DetPoints();
  // An identification sweep labels the axes FPIR and FNIR; otherwise the plot's own axis labels
  // are used.
  if (DetOfIdentification())
    widgets::PaintDetPlot(s, points, kDetEmpty, "FPIR", "FNIR");
  else
    widgets::PaintDetPlot(s, points, kDetEmpty);
}

void CEvalDlg::KeepSweep() {
  const services::CEvaluationRun& run = Run();
  const services::EvaluationSettings& settings = run.Settings();
  // Only a run with levels and attempts is kept. Settings, attempts and conditions go into one
  // KeptRun.
  if (settings.levels.empty() || run.Attempts().empty()) return;
  KeptRun kept{settings, run.Attempts(), run.Conditions()};
  switch (settings.kind) {
    // One slot per matching kind, so a new sweep of a kind replaces the earlier one of that kind.
    case eval::RunKind::Genuine: m_genuineSweep = std::move(kept); break;
    case eval::RunKind::Impostor: m_impostorSweep = std::move(kept); break;
    case eval::RunKind::Identification: m_identificationSweep = std::move(kept); break;
    default: return;
  }
  // The last kind kept decides whether DetPoints draws the identification sweep or the genuine and
  // impostor pair.
  m_lastSweepKind = settings.kind;
  Ctl(kIdEvalDet).Invalidate();
}

std::vector<eval::OperatingPoint> CEvalDlg::DetPoints() const {
  // The identification sweep is used only when it was the last kind kept.
  if (m_lastSweepKind == eval::RunKind::Identification && m_identificationSweep)
    return eval::IdentificationSweepPoints(m_identificationSweep->attempts,
                                           m_identificationSweep->settings.FiguresPolicy());
  // Otherwise both halves are needed. They are the latest genuine and latest impostor sweeps, each
  // read with its own policy.
  if (m_genuineSweep && m_impostorSweep)
    return eval::SweepPoints(m_genuineSweep->attempts, m_genuineSweep->settings.FiguresPolicy(),
                             m_impostorSweep->attempts, m_impostorSweep->settings.FiguresPolicy());
  return {};
}

std::string CEvalDlg::ReportFileText() const {
  const services::CEvaluationRun& run = Run();
  eval::ReportInput input;
  input.title = "Evaluation report";
  // The line names the program version and the UTC time from the run's clock.
  input.generated = "Made by Quorvel " QUORVEL_VERSION_TEXT " at " +
                    eval::UtcTimeText(Main().m_evaluationRun.m_wallClock()) + " from the Evaluation page";
  const auto addRun = [&](const services::EvaluationSettings& settings, const std::vector<eval::AttemptRecord>& attempts,
                          const eval::RunConditions& conditions) {
    eval::ReportRun r;
    r.title = std::string(eval::RunKindName(settings.kind));
    if (!settings.label.empty()) r.title += ", " + settings.label;
    if (settings.crew) r.title += ", crew " + settings.crewName;
    r.title += " (" + conditions.runId + ")";
    r.conditions = eval::ConditionLines(conditions);
    r.attempts = attempts;
    r.policy = settings.FiguresPolicy();
    // Each result code gets its text once, however many attempts carry it.
    for (const eval::AttemptRecord& a : attempts)
      if (!r.resultTexts.count(a.result)) r.resultTexts.emplace(a.result, ResultText(a.result));
    if (settings.crew) {
      std::vector<std::string> subjects;
      subjects.reserve(attempts.size());
      // Each attempt is named by its subject index, and an index outside the crew gives an empty
      // name.
      for (const eval::AttemptRecord& a : attempts)
        subjects.push_back(a.subject >= 0 && static_cast<std::size_t>(a.subject) < settings.crew->subjects.size()
                               ? settings.crew->subjects[static_cast<std::size_t>(a.subject)].name
                               : std::string());
      r.subjects = eval::SubjectRowsOf(attempts, subjects, r.policy);
    }
    input.runs.push_back(std::move(r));
  };
  // The current run always comes first.
  addRun(run.Settings(), run.Attempts(), run.Conditions());
  // The other half of a verification sweep, when the run is one half of it.
  const std::string& id = run.Conditions().runId;
  const bool identification = DetOfIdentification();
  const auto is = [&id](const std::optional<KeptRun>& kept) { return kept && kept->conditions.runId == id; };
  // When the current run is one half of the kept verification pair, the other half is added after
  // it.
  if (!identification && m_genuineSweep && m_impostorSweep) {
    if (is(m_genuineSweep)) addRun(m_impostorSweep->settings, m_impostorSweep->attempts, m_impostorSweep->conditions);
    if (is(m_impostorSweep)) addRun(m_genuineSweep->settings, m_genuineSweep->attempts, m_genuineSweep->conditions);
  }
  // The DET plot belongs to the report of a run that made its points.
  const bool inSweep = identification ? is(m_identificationSweep) : is(m_genuineSweep) || is(m_impostorSweep);
  // The DET points are added only when the current run is one of the sweeps that made them. For
  // identification, FNIR goes in the FNMR place and FPIR in the FMR place, as the title says.
  if (inSweep) {
    for (const eval::OperatingPoint& p : DetPoints())
      input.det.push_back({"level " + std::to_string(p.level), p.fmr, p.fnmr});
    if (!input.det.empty())
      input.detTitle = identification
                           ? "One point per identification security level: the FNIR of the enrolled fingers "
                             "(drawn as FNMR) against the FPIR of the fingers not enrolled (drawn as FMR)."
                           : "One point per verification security level: the FNMR of the genuine attempts and the "
                             "FMR of the impostor attempts made at that level.";
  }
  // Each rate with trials gets a note with the subsets-bootstrap interval, or only the bootstrap's
  // text when no interval is available.
  if (run.Settings().crew) {
    const std::vector<std::string> names = SubjectNames();
    const std::vector<eval::StandardFigures> perSubject =
        eval::PerSubjectFigures(run.Attempts(), run.Settings().FiguresPolicy(), names.size());
    for (const SubjectRate& rate : kSubjectRates) {
      const auto counts = eval::CountsOf(perSubject, rate.field);
      if (std::none_of(counts.begin(), counts.end(), [](const eval::SubjectCount& c) { return c.trials > 0; }))
        continue;
      const eval::SubjectBootstrap boot = eval::SubsetsBootstrap(counts, SeedOf(id), kEvalBootstrapResamples);
      std::string note = std::string(rate.name) + " over the crew's subjects: ";
      if (boot.available)
        note += "95 % interval " + Fixed(100 * boot.interval.low, 2) + " % .. " + Fixed(100 * boot.interval.high, 2) +
                " % by the " + boot.text + ".";
      else
        note += boot.text + ".";
      input.notes.push_back(std::move(note));
    }
  }
  return eval::ReportHtml(input);
}

}  // namespace pages
