#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "eval/attempt_log.h"
#include "eval/run_statistics.h"
#include "pages/page_dlg.h"
#include "platform/clock.h"
#include "protocol/packet.h"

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

constexpr std::uintptr_t kEvalRefreshTimer = 1;  // figures and charts while a run goes on
constexpr std::uintptr_t kEvalPauseTimer = 2;    // the pause between two attempts
constexpr std::uintptr_t kEvalAnswerTimer = 3;   // the module's answer to the attempt under way
constexpr platform::Millis kEvalRefreshMs = 250;
constexpr platform::Millis kEvalAnswerLimitMs = 60000;
constexpr int kEvalMaxAttempts = 10000;
constexpr int kEvalMaxPauseMs = 60000;
constexpr std::size_t kEvalOutcomePoints = 50;
constexpr std::size_t kEvalTimeBins = 10;

// Evaluation page: repeats one action against the module (capture, verification of an
// enrolled ID with its own finger or another one, identification, enrolment) up to 10000
// times and measures it: result counts, success and error rates with 95 % intervals,
// capture and response times, image quality, and charts of them; the attempts and the
// figures can be saved.
//
// The run sends its requests through the packet manager's builders like the other pages.
// While it goes on, the services hand the answers of its actions to it (the On... calls
// below) instead of showing a box for each, and the main window keeps the user on this
// page.
class CEvalDlg : public PageDlg {
 public:
  CEvalDlg();

  // A run goes on, or it was stopped and waits for the answer to its last request.
  bool Running() const { return m_state != State::Idle; }
  // The run of the page's settings; the same checks and boxes as the Start button.
  // Returns whether it started.
  bool StartRun();
  // As the Stop button: attempts measured so far are kept.
  void StopRun();

  // --- Answers the services hand over while Running() ---
  // An image block was stored (`block` of `last`).
  void OnImageBlock(std::uint32_t block, std::uint32_t last);
  // The last image block was stored; the service asks for its quality next.
  void OnImageComplete();
  // The image request failed with `result` (or a block did not fit: an error code).
  void OnCaptureFailed(std::uint32_t result);
  // The packet manager gave the image transfer up after its retries.
  void OnTransferAbandoned();
  // GetProgress: `result` and, on success, the quality.
  void OnQuality(std::uint32_t result, std::uint32_t quality);
  // Verify and Identify.
  void OnMatchReply(const protocol::CPacket& reply);
  // RegisterUser.
  void OnEnrolReply(const protocol::CPacket& reply);
  // DeleteUser.
  void OnDeleteReply(const protocol::CPacket& reply);

  // The connection ended: a run ends at once (nothing more is sent); the attempts
  // measured stay.
  void ResetPage() override;
  // The tab was selected.
  void OnPageShown();

  const eval::RunStatistics& Statistics() const { return m_stats; }
  const std::vector<eval::AttemptRecord>& Attempts() const { return m_attempts; }
  eval::RunKind Kind() const { return m_kind; }
  // The summary file's text of the last run.
  std::string SummaryFileText() const;
  // The CSV file's text of the last run.
  std::string CsvFileText() const;
  // Figures, progress and charts from the attempts so far (a few times a second while a
  // run goes on, and at its end).
  void Refresh();

  // Wall-clock time in ms since 1970 for the attempts' time stamps (tests fix it).
  std::function<std::int64_t()> m_wallClock;

 protected:
  bool OnInitDialog() override;
  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override;

 private:
  enum class State { Idle, Running, Stopping };
  // What the attempt under way waits for.
  enum class Await { Nothing, Image, Verdict, Quality, EnrolScan, Delete };

  void OnKindChange();
  void OnKeepImages();
  void OnChooseFolder();
  void OnSaveCsv();
  void OnSaveSummary();
  // Enables the controls for the state and the kind of run.
  void EnableControls();
  // Reads and checks the settings; a box says what is wrong.
  bool ReadSettings();
  void StartAttempt();
  void SendEnrolScan();
  void AskQuality(int purpose);
  // The attempt ends with `result`: it is counted, and the next one starts (or the run
  // ends; always when `goOn` is false).
  void FinishAttempt(std::uint32_t result, bool goOn = true);
  // The run is over: timers stopped, controls back, figures drawn, the status line says
  // `status`.
  void EndRun(const std::string& status);
  // Arms the answer timer again (each answer of the attempt restarts it).
  void ExpectAnswer();
  void OnAnswerTimeout();
  // Keeps the image just received as the run's next file; false (with a box) on failure.
  bool KeepImage();
  void FillResults();
  // The progress bar: the share of attempts done as a blue-to-teal band, the percentage
  // in its middle.
  void PaintProgress(ui::Surface& surface) const;
  void DrawCharts();
  // Saves `text` with a save dialog for `filter`; boxes say how it went.
  void SaveText(const std::string& text, const std::string& filter, const std::string& extension, int savedId);
  std::string ResultText(std::uint32_t result) const;
  double SinceStart() const;

  State m_state = State::Idle;
  Await m_await = Await::Nothing;

  // Settings of the run (read at Start).
  eval::RunKind m_kind = eval::RunKind::Captures;
  std::string m_id;          // verification ID, or the first enrolment ID
  std::uint64_t m_firstId = 0;
  std::string m_label;       // finger label
  int m_total = 0;           // attempts asked for
  int m_pauseMs = 0;
  bool m_keepImages = false;
  bool m_wsq = true;
  std::string m_folder;
  bool m_deleteEnrolled = true;
  std::string m_runStarted;  // wall-clock time of the first attempt

  // The attempt under way.
  platform::Millis m_attemptStart = 0;
  eval::AttemptRecord m_current;
  std::uint32_t m_verdict = 0;
  std::size_t m_enrolScan = 0;
  bool m_enrolStored = false;

  eval::RunStatistics m_stats;
  std::vector<eval::AttemptRecord> m_attempts;
  platform::Millis m_runStart = 0;
};

}  // namespace pages
