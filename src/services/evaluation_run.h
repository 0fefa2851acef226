#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <memory>

#include "eval/attempt_log.h"
#include "eval/crew_plan.h"
#include "eval/run_conditions.h"
#include "eval/run_statistics.h"
#include "eval/standard_figures.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "protocol/packet.h"

namespace app {
class CQuorvelDlg;
}

namespace services {

constexpr std::uintptr_t kEvalPauseTimer = 2;   // the pause between two attempts
constexpr std::uintptr_t kEvalAnswerTimer = 3;  // the module's answer to the attempt under way
constexpr platform::Millis kEvalAnswerLimitMs = 60000;

// What a run repeats and how: read and checked by the Evaluation page at Start.
struct EvaluationSettings {
  eval::RunKind kind = eval::RunKind::Captures;
  std::string id;              // verification ID, or the first enrolment ID as typed
  std::uint64_t firstId = 0;   // the first enrolment ID
  std::string label;           // finger label
  int total = 0;               // attempts asked for, 1 or more
  int pauseMs = 0;             // between the end of one attempt and the start of the next
  bool keepImages = false;     // captures: each image saved in `folder`
  bool wsq = true;             // as WSQ, else BMP
  std::string folder;          // an existing folder when keepImages
  bool deleteEnrolled = true;  // enrolment: each user enrolled is deleted again
  int attemptsPerTransaction = 1;  // decision policy: accept within up to this many (1..5)
  int warmUp = 0;                  // the first attempts left out of the times
  // Identification: the ID the finger is enrolled under; none for a finger not enrolled.
  std::optional<std::string> expectedId;
  std::string operatorName;
  std::string note;
  // A crew (verification and identification): its fingers are presented in `order`, and
  // `total` counts the attempts per finger (a cross comparison: per finger and ID); the ID
  // box is not used. None for a run of one finger.
  std::shared_ptr<const files::Crew> crew;
  std::string crewName;  // the crew file's name, for the conditions
  eval::CrewOrder order = eval::CrewOrder::PerSubject;
  // The security levels swept, in order: the whole block of attempts runs at each (the
  // verification level for verification, the identification level for identification).
  // Empty: the run sets no level.
  std::vector<int> levels;

  // How the figures of the run are made from its attempts.
  eval::Policy FiguresPolicy() const;
};

// The presentations of one block of a crew run (no presentations and no error without a
// crew); `error` says why the crew gives no run.
eval::CrewPlan PlanOf(const EvaluationSettings& settings);
// The attempts a run of `settings` asks for: one block (the plan, or `total` without a
// crew) at each security level swept.
std::size_t PlannedAttempts(const EvaluationSettings& settings, const eval::CrewPlan& plan);

// A sweep cut off by a lost line: the level it left on the module, and the one before.
struct LevelLeft {
  bool identification = false;  // the identification level, else the verification level
  int left = 0;
  int original = 0;
  int other = 0;  // the level not swept, for a module that sets both in one request
  std::string port;
};

// The matching options a run reads from the module before its first attempt, in order.
struct MatchingOption {
  std::uint32_t code;
  const char* name;
};
inline constexpr MatchingOption kMatchingOptions[] = {
    {0x30, "verification security level"}, {0x31, "identification security level"},
    {0x32, "enrolment quality"},           {0x33, "verification quality"},
    {0x28, "adaptive capture"},            {0x51, "full rotate"},
};

// The evaluation run: repeats one action against the module (capture, verification of an
// enrolled ID with its own finger or another one, identification, enrolment) and keeps
// each attempt's result, times and image quality. Before the first attempt it reads the
// options that bear on matching from the module, for the run's conditions; an attempt
// during which a modal window of the tool was open is marked (its times waited for the
// window). It sends its requests through the
// packet manager's builders; while it runs, the services hand the answers of its actions
// to it (the On... calls below) instead of showing a box for each. Each answer restarts
// a 60 s limit; a module silent for longer ends the run with a box.
//
// Owned by the main window, which creates its window (for the pause and answer timers)
// with its own. UI thread only.
class CEvaluationRun : public platform::Window {
 public:
  // What changed, for the observer.
  enum class Change { Started, Stopping, Ended, Prompt };

  CEvaluationRun();

  void SetMainWindow(app::CQuorvelDlg* main) { m_main = main; }
  // Called after the run started (before its first request), when Stop waits for the
  // module's answer, and when the run ended (before the status line says why).
  void SetObserver(std::function<void(Change)> observer) { m_observer = std::move(observer); }

  // A run goes on, or it was stopped and waits for the answer to its last request.
  bool Running() const { return m_state != State::Idle; }
  // Stopped, waiting for the answer to its last request.
  bool Stopping() const { return m_state == State::Stopping; }

  // Starts a run of `settings`, which the caller has checked. The attempts and figures of
  // the last run are dropped. Returns false, doing nothing, while a run goes on or before
  // the window is created.
  bool Start(const EvaluationSettings& settings);
  // As the Stop button: attempts measured so far are kept. A request under way is waited
  // for (its attempt is dropped), except a capture, which is given up at once.
  void Stop();
  // The connection ended: a run ends at once (nothing more is sent), the status line
  // says after how many attempts; the attempts measured stay. A sweep cut off so is
  // remembered (LevelLeftBehind) and offered for restoring at the next connection.
  void OnConnectionEnded();
  // The next connection is up: a level a lost sweep left behind is named, and restoring
  // it offered (at once in master mode, else when master mode is entered).
  void OnConnectionAnnounced();
  // Master mode was entered: a restore the user agreed to is sent now.
  void OnMasterEntered();
  const std::optional<LevelLeft>& LevelLeftBehind() const { return m_levelLeft; }

  // --- Crew runs ---
  // Waiting at a prompt for the operator: the finger to place is `Prompt()`.
  bool Prompting() const { return m_await == Await::Prompt; }
  // The presentation under way or prompted for; empty outside a crew run.
  std::string PromptText() const;
  // The operator placed the finger: the attempt starts.
  void Go();
  // The operator leaves the prompted finger out: its presentations in a row are skipped.
  void Skip();
  // Presentations the run holds (attempts asked for), done or skipped so far, skipped.
  std::size_t PlannedCount() const { return m_planned; }
  std::size_t Position() const { return m_position; }
  std::size_t SkippedCount() const { return m_skipped; }
  // The level the block under way runs at; -1 outside a sweep.
  int CurrentLevel() const { return m_level; }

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
  // GetSystemOption while the run reads the matching options; false when the run does
  // not wait for one (the answer is someone else's).
  bool OnOptionReply(const protocol::CPacket& reply);
  // Whether the run reads the matching options (no attempt yet).
  bool ReadingOptions() const { return m_await == Await::Option; }
  // SetSystemOption, SetSecurityLevel and GetSecurityLevel while the run sets or restores
  // a security level (or reads the legacy pair); false when the answer is someone else's.
  bool OnLevelReply(const protocol::CPacket& reply);

  // The settings of the last run started (defaults before the first).
  const EvaluationSettings& Settings() const { return m_settings; }
  const eval::RunStatistics& Statistics() const { return m_stats; }
  const std::vector<eval::AttemptRecord>& Attempts() const { return m_attempts; }
  // The conditions of the last run: set at its start, the matching options as they are
  // read, its end time when it ends.
  const eval::RunConditions& Conditions() const { return m_conditions; }
  // The figures of the attempts so far under the run's policy.
  eval::StandardFigures Figures() const { return eval::Compute(m_attempts, m_settings.FiguresPolicy()); }
  // The loop's time at the last start, and the wall-clock time of it as UTC text.
  platform::Millis StartedAt() const { return m_runStart; }
  const std::string& StartedText() const { return m_runStarted; }

  // Wall-clock time in ms since 1970 for the attempts' time stamps (tests fix it).
  std::function<std::int64_t()> m_wallClock;
  // The random part of each run id (tests fix it).
  std::function<std::uint32_t()> m_random;
  std::string m_startCause;  // what started the run, for the requests its timers send

  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override;

 private:
  enum class State { Idle, Running, Stopping };
  // What the attempt under way waits for.
  enum class Await { Nothing, Option, Image, Verdict, Quality, EnrolScan, Delete, LegacyLevels, SetLevel, Prompt,
                     Restore };

  app::CQuorvelDlg& Main() const { return *m_main; }
  void Notify(Change change);
  // The run's conditions from what the tool knows of the module and line.
  void RecordConditions();
  // Asks for matching option m_optionIndex, or starts the first attempt after the last.
  void AskNextOption();
  // After the options: the legacy level pair is read for a sweep on a module without
  // numbered options, then the first block begins.
  void BeginAttempts();
  // Sets the level of block m_position / m_blockSize; its answer goes on with the block.
  void SetBlockLevel();
  // The next presentation: a new block's level, a prompt for a new finger, the attempt,
  // or the end of the run.
  void NextPresentation();
  // The run is done (finished or stopped): a sweep restores the level it found first.
  void Conclude(const std::string& status);
  // Sends the set of level `level` for the swept option.
  void SendLevel(int level);
  // The option the run sweeps: 0x30 (verification) or 0x31 (identification); 0 for none.
  std::uint32_t SweptOption() const;
  // "verification security level" or "identification security level".
  std::string LevelName() const;
  // A sweep that cannot set its level back now keeps what it left for the next connection.
  void RememberLevelLeft();
  // Sets the level a lost sweep left back to its original.
  void RestoreLeft();
  // The presentation at m_position; null without a crew.
  const eval::Presentation* Current() const;
  void StartAttempt();
  void SendEnrolScan();
  void AskQuality(int purpose);
  // Sends DeleteUser for the user just enrolled and waits for its answer.
  void DeleteEnrolled();
  // The attempt ends with `result`: it is counted, and the next one starts (or the run
  // ends; always when `goOn` is false).
  void FinishAttempt(std::uint32_t result, bool goOn = true);
  // The run is over: timers stopped, the observer told, the status line says `status`
  // (unless it is empty).
  void EndRun(const std::string& status);
  // Ends the run with "stopped after N attempts".
  void EndStopped();
  // Arms the answer timer again (each answer of the attempt restarts it).
  void ExpectAnswer();
  void OnAnswerTimeout();
  // Keeps the image just received as the run's next file; false (with a box) on failure.
  bool KeepImage();
  double SinceStart() const;

  app::CQuorvelDlg* m_main = nullptr;
  std::function<void(Change)> m_observer;
  State m_state = State::Idle;
  Await m_await = Await::Nothing;
  EvaluationSettings m_settings;
  std::string m_runStarted;  // wall-clock time of the first attempt

  // The attempt under way.
  platform::Millis m_attemptStart = 0;
  eval::AttemptRecord m_current;
  std::uint32_t m_verdict = 0;
  std::uint64_t m_modalMark = 0;  // modal windows opened before the attempt started
  std::size_t m_optionIndex = 0;
  std::size_t m_enrolScan = 0;
  bool m_enrolStored = false;

  // Crew and sweep.
  std::vector<eval::Presentation> m_plan;  // one block's presentations; empty without a crew
  std::size_t m_blockSize = 0;             // presentations in one block
  std::size_t m_planned = 0;               // all blocks
  std::size_t m_position = 0;              // presentations done or skipped
  std::size_t m_skipped = 0;
  std::int32_t m_lastSubject = -1;         // the finger of the last attempt or prompt
  std::int16_t m_lastFinger = -1;
  int m_level = -1;                        // set for the block under way
  std::optional<int> m_originalLevel;      // the swept option as the run found it
  std::optional<int> m_otherLegacyLevel;   // legacy pair: the level not swept
  bool m_legacyLevels = false;             // levels set by SetSecurityLevel (both in one)
  bool m_levelChanged = false;             // the module may hold another level than found
  std::string m_concludeStatus;            // said when the restore is answered
  std::optional<LevelLeft> m_levelLeft;
  bool m_restoreOnMaster = false;          // the user agreed to restore when master mode comes
  bool m_restoreOutsideRun = false;        // a restore of a lost sweep's level is under way

  eval::RunStatistics m_stats;
  std::vector<eval::AttemptRecord> m_attempts;
  platform::Millis m_runStart = 0;
  eval::RunConditions m_conditions;
};

}  // namespace services
