#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pages/page_dlg.h"
#include "platform/clock.h"
#include "eval/operating_points.h"
#include "services/evaluation_run.h"

namespace pages {

constexpr int kDlgEval = 134;
constexpr int kIdEvalKind = 1201;
constexpr int kIdEvalId = 1202;
constexpr int kIdEvalLabel = 1203;
constexpr int kIdEvalAttempts = 1204;
constexpr int kIdEvalPause = 1205;
constexpr int kIdEvalKeepImages = 1206;
constexpr int kIdEvalImageFormat = 1207;
constexpr int kIdEvalFolder = 1208;
constexpr int kIdEvalChooseFolder = 1209;
constexpr int kIdEvalDeleteEnrolled = 1210;
constexpr int kIdEvalStart = 1211;
constexpr int kIdEvalStop = 1212;
constexpr int kIdEvalProgress = 1213;
constexpr int kIdEvalProgressText = 1214;
constexpr int kIdEvalSaveCsv = 1216;
constexpr int kIdEvalSaveSummary = 1217;
constexpr int kIdEvalResults = 1218;
constexpr int kIdEvalQualityChart = 1220;
constexpr int kIdEvalTimeChart = 1221;
constexpr int kIdEvalOutcomeChart = 1222;
constexpr int kIdEvalNotEnrolled = 1223;
constexpr int kIdEvalPerTransaction = 1224;
constexpr int kIdEvalWarmUp = 1225;
constexpr int kIdEvalOperator = 1226;
constexpr int kIdEvalNote = 1227;
constexpr int kIdEvalCrew = 1228;
constexpr int kIdEvalChooseCrew = 1229;
constexpr int kIdEvalLevels = 1230;
constexpr int kIdEvalOrder = 1231;
constexpr int kIdEvalPrompt = 1232;
constexpr int kIdEvalGo = 1233;
constexpr int kIdEvalSkip = 1234;
constexpr int kIdEvalSaveReport = 1235;
constexpr int kIdEvalDet = 1236;

constexpr std::uintptr_t kEvalRefreshTimer = 1;  // figures and charts while a run goes on
constexpr platform::Millis kEvalRefreshMs = 250;
constexpr int kEvalMaxAttempts = 10000;
// A crew run or a sweep makes at most this many attempts in all.
constexpr std::size_t kEvalMaxPlanned = 100000;
constexpr int kEvalMinLevel = 1;
constexpr int kEvalMaxLevel = 9;
constexpr std::size_t kEvalMaxLevels = 9;
// Resamples of the subsets bootstrap over a crew's subjects.
constexpr int kEvalBootstrapResamples = 1000;
constexpr int kEvalMaxPauseMs = 60000;
constexpr std::size_t kEvalOutcomePoints = 50;
constexpr std::size_t kEvalTimeBins = 10;

// Evaluation page: the settings of an evaluation run (capture, verification of an
// enrolled ID with its own finger or another one, identification of an enrolled finger
// or one that is not, enrolment; up to 10000 attempts; the decision policy of its
// transactions, warm-up attempts, operator and note), Start and Stop, and what the run
// measured in the usual terms (FTA, FNMR, FMR, FRR, FAR, FNIR, FPIR, FTE with 95 %
// intervals), times free of failures to acquire, warm-up and user action, image quality,
// charts of them, and the run's conditions; the attempts and the figures can be saved.
//
// The run itself (its requests, what each answer means, its timing) is the main window's
// services::CEvaluationRun; the page starts and stops it, and draws its progress and
// results as it goes (a few times a second) and at its end. While it goes on, the main
// window keeps the user on this page.
class CEvalDlg : public PageDlg {
 public:
  CEvalDlg();

  // Starts a run of the page's settings; the same checks and boxes as the Start button.
  // Returns whether it started.
  bool StartRun();
  // As the Stop button: attempts measured so far are kept.
  void StopRun();

  // The tab was selected.
  void OnPageShown();
  // The run started, waits for its last answer, or ended: controls, figures and charts
  // follow.
  void OnRunChange(services::CEvaluationRun::Change change);

  // The summary file's text of the last run.
  std::string SummaryFileText() const;
  // The report of the last run (with the other half of its sweep, when kept).
  std::string ReportFileText() const;
  // The operating points the DET plot shows: of the last identification sweep, or of the
  // last genuine and impostor sweeps together, whichever came last.
  std::vector<eval::OperatingPoint> DetPoints() const;
  // Whether DetPoints are FPIR against FNIR (an identification sweep).
  bool DetOfIdentification() const { return m_lastSweepKind == eval::RunKind::Identification; }
  // The CSV file's text of the last run.
  std::string CsvFileText() const;
  // Figures, progress and charts from the attempts so far (a few times a second while a
  // run goes on, and at its end).
  void Refresh();

 protected:
  bool OnInitDialog() override;
  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override;

 private:
  const services::CEvaluationRun& Run() const;

  void OnKindChange();
  void OnKeepImages();
  void OnChooseFolder();
  void OnSaveCsv();
  void OnSaveSummary();
  void OnSaveReport();
  void OnChooseCrew();
  // The prompt's text, painting and Go and Skip follow the run.
  void ShowPrompt();
  void PaintPrompt(ui::Surface& surface) const;
  void PaintDet(ui::Surface& surface) const;
  // Keeps the run just ended when it swept levels, for the DET plot and the report.
  void KeepSweep();
  // The per-subject lines and bootstrap intervals of a crew run, as figure rows.
  void SubjectRows(const std::function<void(const std::string&, const std::string&)>& row) const;
  // The names of the crew's subjects, in index order; empty without a crew.
  std::vector<std::string> SubjectNames() const;
  // Enables the controls for the state of the run and the kind chosen.
  void EnableControls();
  // Reads and checks the settings into `out`; a box says what is wrong.
  bool ReadSettings(services::EvaluationSettings& out);
  void FillResults();
  // Whether an attempt is a success of its run: a match, an image, a user enrolled; for
  // identification the expected ID, or no ID for a finger that is not enrolled.
  bool IsSuccess(const eval::AttemptRecord& attempt) const;
  // The progress bar: the share of attempts done as a blue-to-teal band, the percentage
  // in its middle.
  void PaintProgress(ui::Surface& surface) const;
  void DrawCharts();
  // Saves `text` with a save dialog for `filter`; boxes say how it went.
  void SaveText(const std::string& text, const std::string& filter, const std::string& extension, int savedId);
  std::string ResultText(std::uint32_t result) const;

  // A sweep kept for the DET plot and the report.
  struct KeptRun {
    services::EvaluationSettings settings;
    std::vector<eval::AttemptRecord> attempts;
    eval::RunConditions conditions;
  };
  std::optional<KeptRun> m_genuineSweep, m_impostorSweep, m_identificationSweep;
  eval::RunKind m_lastSweepKind = eval::RunKind::Captures;
};

}  // namespace pages
