/*
 * Drives an evaluation run against the connected module, one capture, verification, identification
 * or enrolment request per attempt, advancing on the answers routed back here (OnOptionReply,
 * OnMatchReply, OnEnrolReply, OnQuality, OnImageBlock, OnLevelReply and the like) and on two
 * window timers. Start records the run's conditions and reads the matching options one at a time;
 * BeginAttempts then checks the levels to sweep, and NextPresentation walks m_position through the
 * planned attempts, setting each block's level, prompting for a new finger and starting attempts.
 * m_await names the one answer expected: each handler returns early unless it matches, and
 * ExpectAnswer sets the answer timer for every request. Stop either ends at once or marks Stopping
 * so the answer already asked for ends the run. A swept level is set back by Conclude, and when
 * that cannot happen RememberLevelLeft keeps it so the next connection can offer the restore.
 */
#include "services/evaluation_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <span>

#include "app/quorvel_dlg.h"
#include "files/image_file.h"
#include "protocol/catalogue.h"
#include "protocol/reply_fields.h"
#include "protocol/user_block.h"
#include "quorvel_version.h"
#include "services/connection.h"
#include "services/system_management.h"
#include "ui/cause.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace services {

namespace {

// The two match results after which OnMatchReply still asks for the image quality; any other
// result finishes the attempt at once.
constexpr std::uint32_t kOk = protocol::result::kSucceeded;
constexpr std::uint32_t kFailed = protocol::result::kFailed;
// RegisterUser step codes of the scans: two scans of one finger with two templates a user,
// then two of the second finger with four.
constexpr std::uint32_t kEnrolStepsTwo[] = {0, 1};
constexpr std::uint32_t kEnrolStepsFour[] = {0, 1, 3, 4};
// The authority every enrolment of the run registers with, passed as RegisterUser's first
// argument.
constexpr std::uint32_t kAuthorityUser = 0;

// Wall-clock milliseconds since the epoch, the default m_wallClock; it feeds the run ID, each
// attempt's wallMs and the UTC start and end texts.
std::int64_t SystemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One value from std::random_device per call, the default m_random; RecordConditions mixes it into
// the run ID.
std::uint32_t RandomNumber() {
  std::random_device device;
  return device();
}

// Family 2 reads its options with GetSystemOption from this firmware on.
constexpr std::uint32_t kFamily2OptionFirmware = 0x140;
// Option codes as sent in GetSystemOption and SetSystemOption; OnOptionReply takes a value only
// when the answer's first four data bytes echo the code asked for.
constexpr std::uint32_t kAdaptiveCapture = 0x28;
constexpr std::uint32_t kVerificationLevel = 0x30;
constexpr std::uint32_t kIdentificationLevel = 0x31;
constexpr std::uint32_t kFullRotate = 0x51;

// Reads four bytes most significant first: 00 00 01 2C gives 300. The caller must make sure four
// bytes are there.
std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// An option's value as the conditions show it.
std::string OptionText(std::uint32_t code, std::int32_t value) {
  // Only the two switch options turn 0 and 1 into words; any other value of them, and every value
  // of the other options, stays a plain number, so adaptive capture 2 reads "2".
  if (code == kAdaptiveCapture || code == kFullRotate) {
    if (value == 0) return "off";
    if (value == 1) return "on";
  }
  return std::to_string(value);
}

}  // namespace

// Builds the policy the figures are computed with from the settings; a negative warm-up count
// becomes zero rather than wrapping when cast to size_t.
eval::Policy EvaluationSettings::FiguresPolicy() const {
  eval::Policy policy;
  policy.kind = kind;
  policy.attemptsPerTransaction = attemptsPerTransaction;
  policy.warmUpAttempts = static_cast<std::size_t>(std::max(0, warmUp));
  policy.expectedId = expectedId;
  if (crew && kind == eval::RunKind::Identification) {
    // Each crew finger is expected under its own ID.
    policy.expectedIdOf = [crew = crew](const eval::AttemptRecord& a) -> std::optional<std::string> {
      if (a.subject < 0 || a.finger < 0 || static_cast<std::size_t>(a.subject) >= crew->subjects.size())
        return std::nullopt;
      const auto& fingers = crew->subjects[static_cast<std::size_t>(a.subject)].fingers;
      if (static_cast<std::size_t>(a.finger) >= fingers.size()) return std::nullopt;
      return fingers[static_cast<std::size_t>(a.finger)].enrolledId;
    };
  }
  return policy;
}

// Without a crew the plan is empty and the run repeats the one ID `total` times. Genuine and
// identification runs get a finger plan (differing only in its last argument), impostor runs a
// cross-comparison plan, and any other kind a plan with an error text that makes Start refuse.
eval::CrewPlan PlanOf(const EvaluationSettings& settings) {
  if (!settings.crew) return {};
  switch (settings.kind) {
    case eval::RunKind::Genuine:
      return eval::FingerPlan(*settings.crew, settings.total, settings.order, true);
    case eval::RunKind::Identification:
      return eval::FingerPlan(*settings.crew, settings.total, settings.order, false);
    case eval::RunKind::Impostor:
      return eval::CrossComparisonPlan(*settings.crew, settings.total, settings.order);
    default: {
      eval::CrewPlan plan;
      plan.error = ui::LoadString(str::EvalCrewKinds);
      return plan;
    }
  }
}

// The same count Start computes: one block (the crew plan's presentations, or `total` without a
// crew, a negative total counting as zero) times the swept levels, at least one; a 12-presentation
// plan over levels 3, 5 and 7 gives 36 attempts.
std::size_t PlannedAttempts(const EvaluationSettings& settings, const eval::CrewPlan& plan) {
  const std::size_t block = settings.crew ? plan.presentations.size() : static_cast<std::size_t>(std::max(0, settings.total));
  return block * std::max<std::size_t>(1, settings.levels.size());
}

CEvaluationRun::CEvaluationRun() : m_wallClock(SystemMs), m_random(RandomNumber) {}

// Only timer messages are handled; each timer runs under a cause built from the one captured in
// Start plus a note of which timer fired.
platform::LResult CEvaluationRun::OnMessage(unsigned msg, platform::WParam wParam, platform::LParam /*lParam*/) {
  if (msg != platform::kWmTimer) return 0;
  // The run's timers carry on what started it.
  const ui::CauseOverride cause(m_startCause + (wParam == kEvalPauseTimer ? ", the next attempt after the pause (timer)"
                                                                          : ", no answer in time (timer)"));
  switch (wParam) {
    case kEvalPauseTimer:
      // The pause timer is killed first, since it stands for one pause only; a run that is no
      // longer Running when it fires starts nothing.
      Loop()->KillTimer(Handle(), kEvalPauseTimer);
      if (m_state == State::Running) NextPresentation();
      return 0;
    case kEvalAnswerTimer:
      OnAnswerTimeout();
      return 0;
    default:
      return 0;
  }
}

void CEvaluationRun::Notify(Change change) {
  if (m_observer) m_observer(change);
}

// ---------------------------------------------------------------------------------------
// Start and stop

bool CEvaluationRun::Start(const EvaluationSettings& settings) {
  // Captured before any check, so the timers of this run report against the action that started
  // it.
  m_startCause = ui::CurrentCause();
  // A run already under way or a missing message loop refuses the start, as does a plan with an
  // error or a planned count of zero.
  if (m_state != State::Idle || Loop() == nullptr) return false;
  eval::CrewPlan plan = PlanOf(settings);
  if (!plan.error.empty()) return false;
  m_settings = settings;
  m_plan = std::move(plan.presentations);
  // One block is the attempts at one level: every presentation of the crew plan, or `total`
  // repetitions of the one ID; the block repeats for each swept level.
  m_blockSize = m_settings.crew ? m_plan.size() : static_cast<std::size_t>(std::max(0, m_settings.total));
  m_planned = m_blockSize * std::max<std::size_t>(1, m_settings.levels.size());
  if (m_planned == 0) return false;
  m_position = 0;
  m_skipped = 0;
  m_lastSubject = -1;
  m_lastFinger = -1;
  m_level = -1;
  m_originalLevel.reset();
  m_otherLegacyLevel.reset();
  m_levelChanged = false;
  // Family 2 modules set both security levels in one SetSecurityLevel request, so a sweep on them
  // first reads the pair and keeps the level it does not sweep.
  m_legacyLevels = Main().m_moduleFamily == 2;
  m_stats.Clear();
  m_stats.Reserve(m_planned);
  m_attempts.clear();
  // The capacity of an earlier, larger run is released before the planned count is reserved.
  m_attempts.shrink_to_fit();
  m_attempts.reserve(m_planned);
  m_state = State::Running;
  // Set again in BeginAttempts once the option reads are over; m_runStarted stays empty until
  // then.
  m_runStart = Loop()->Now();
  m_runStarted.clear();
  // A module without the option read skips it (RecordConditions says so).
  m_optionIndex = 0;
  // Has to follow the reset of m_optionIndex: when the firmware cannot read options it moves the
  // index past them all, so AskNextOption goes straight to the attempts.
  RecordConditions();
  Notify(Change::Started);
  // The status row counts the attempts; its Cancel is the page's Stop.
  std::string what = ui::LoadString(str::EvalRunning);
  // The status row fills its own counts, so "%d of %d" (8 characters) in the running text becomes
  // the {counts} placeholder; a text without it is used as it is.
  if (const std::size_t at = what.find("%d of %d"); at != std::string::npos) what.replace(at, 8, "{counts}");
  Main().BeginBusy(app::CQuorvelDlg::Transfer::Evaluation, std::move(what), static_cast<int>(m_planned),
                   [this] { Main().m_evalDlg.StopRun(); });
  // The run's first request: an option read, or the attempts at once when none is to be read.
  AskNextOption();
  return true;
}

// Fills m_conditions, the run's description; option values start as "not read" and OnOptionReply
// overwrites each one the module answers.
void CEvaluationRun::RecordConditions() {
  const app::CQuorvelDlg& main = Main();
  eval::RunConditions& c = m_conditions;
  c = {};
  c.runId = eval::MakeRunId(m_wallClock(), m_random());
  c.tool = std::string("Quorvel ") + QUORVEL_VERSION_TEXT;
  const ProductInfo* product = FindProduct(main.m_productCode);
  c.product = (product != nullptr ? ui::LoadString(product->nameStringId) : std::string("unknown product")) +
              ui::Format(" (code 0x%02x)", {ui::Num(main.m_productCode)});
  // The firmware word's high byte prints in hex and the low byte as two hex digits: 0x0213 reads
  // "2.13".
  c.firmware = ui::Format("%x.%02x", {ui::Num((main.m_firmwareVersion >> 8) & 0xFF), ui::Num(main.m_firmwareVersion & 0xFF)});
  c.templatesPerUser = std::to_string(main.m_templateCount);
  c.line = main.m_portName + " at " + std::to_string(main.m_baudRate) + " bit/s";
  c.operatorName = m_settings.operatorName;
  c.note = m_settings.note;
  c.kind = std::string(eval::RunKindName(m_settings.kind));
  c.finger = m_settings.label;
  // An identification run shows the ID it expects to find, or "not enrolled"; a capture run names
  // no ID.
  if (m_settings.kind == eval::RunKind::Identification)
    c.id = m_settings.expectedId ? *m_settings.expectedId : std::string("not enrolled");
  else if (m_settings.kind != eval::RunKind::Captures)
    c.id = m_settings.id;
  c.attemptsAsked = std::to_string(m_settings.total);
  // With a crew the single label and ID do not apply, and the asked count is per finger (per
  // finger and ID for impostor runs) with the planned total, e.g. "5 per finger (60 in all)".
  if (m_settings.crew) {
    std::size_t fingers = m_settings.crew->FingerCount();
    c.crew = m_settings.crewName + " (" + std::to_string(m_settings.crew->subjects.size()) + " subjects, " +
             std::to_string(fingers) + " fingers)";
    c.order = m_settings.order == eval::CrewOrder::RoundRobin ? "round robin" : "per subject";
    c.finger.clear();
    c.id.clear();
    c.attemptsAsked += (m_settings.kind == eval::RunKind::Impostor ? " per finger and id (" : " per finger (") +
                       std::to_string(m_planned) + " in all)";
  } else if (!m_settings.levels.empty()) {
    c.attemptsAsked += " per level (" + std::to_string(m_planned) + " in all)";
  }
  if (!m_settings.levels.empty()) {
    std::string list;
    // The swept levels as a list, e.g. "3, 5, 7 (verification security level)".
    for (int level : m_settings.levels) list += (list.empty() ? "" : ", ") + std::to_string(level);
    c.levels = list + " (" + LevelName() + ")";
  }
  c.pauseMs = std::to_string(m_settings.pauseMs);
  // The count is clamped to eval's minimum and maximum before it is written; a count of 1 takes
  // the singular.
  const int perTransaction = std::clamp(m_settings.attemptsPerTransaction, eval::kMinAttemptsPerTransaction,
                                        eval::kMaxAttemptsPerTransaction);
  c.policy = "accept within up to " + std::to_string(perTransaction) + (perTransaction == 1 ? " attempt" : " attempts");
  c.warmUp = std::to_string(m_settings.warmUp);
  // The options are read before the first attempt; a module without the read keeps what
  // the Configuration page last read of this one.
  const bool readable = main.m_moduleFamily != 2 || main.m_firmwareVersion >= kFamily2OptionFirmware;
  for (const MatchingOption& option : kMatchingOptions) {
    std::string value = "not read";
    if (!readable) {
      const pages::OptionSlots::Slot32* slot = main.m_systemDlg.m_slots.Slot(option.code);
      value = slot != nullptr && slot->has_value() ? OptionText(option.code, **slot) + " (as last read)"
                                                    : std::string("not read: the firmware has no option read");
    }
    c.options.emplace_back(option.name, value);
  }
  // With the index past the end, AskNextOption skips every read and begins the attempts.
  if (!readable) m_optionIndex = std::size(kMatchingOptions);
}

// Reads the options one request at a time in kMatchingOptions order; each answer goes to
// OnOptionReply, which advances m_optionIndex and calls back here. A stop asked for between reads
// ends the run before any attempt.
void CEvaluationRun::AskNextOption() {
  if (m_state == State::Stopping) {
    EndStopped();
    return;
  }
  if (m_optionIndex >= std::size(kMatchingOptions)) {
    BeginAttempts();
    return;
  }
  m_await = Await::Option;
  ExpectAnswer();
  Main().PacketManager().GetSystemOption(kMatchingOptions[m_optionIndex].code);
}

// Returns false for an answer the run did not ask for, leaving it to the caller's other handlers.
bool CEvaluationRun::OnOptionReply(const protocol::CPacket& reply) {
  if (m_await != Await::Option) return false;
  Loop()->KillTimer(Handle(), kEvalAnswerTimer);
  m_await = Await::Nothing;
  const std::uint32_t code = kMatchingOptions[m_optionIndex].code;
  std::string& value = m_conditions.options[m_optionIndex].second;
  // At most eight data bytes are looked at, the echoed code and then the value, both big-endian; a
  // shorter answer counts as not holding the option.
  const std::span<const std::uint8_t> data(reply.Data.data(), std::min<std::size_t>(reply.ValidDataSize(), 8));
  // The value is taken only when the echoed code matches the one asked for: asking
  // kVerificationLevel and getting that code followed by 00 00 00 04 records "4".
  if (reply.Param1 == kOk && data.size() == 8 && Be32(data.data()) == code) {
    const auto number = static_cast<std::int32_t>(Be32(data.data() + 4));
    value = OptionText(code, number);
    // The swept level as read becomes the level to set back when the run ends; SweptOption is 0
    // when no levels are swept.
    if (code == SweptOption()) m_originalLevel = number;
  } else if (reply.Param1 == kOk) {
    value = "not read: the answer did not hold the option";
  } else {
    value = "not read: " + ui::LoadString(protocol::LookupResult(reply.Param1).stringId);
  }
  ++m_optionIndex;
  AskNextOption();
  return true;
}

// Ends at once when nothing is asked of the module or the operator is being prompted; a capture
// under way is abandoned and ended; any other awaited answer marks Stopping so that answer's
// handler ends the run. An idle or already stopping run is left alone.
void CEvaluationRun::Stop() {
  if (m_state != State::Running) return;
  switch (m_await) {
    case Await::Nothing:
    case Await::Prompt:
      m_await = Await::Nothing;
      EndStopped();
      return;
    case Await::Image:
      // The capture under way is given up: its answer, whenever it comes, is not taken.
      Main().PacketManager().AbandonBlockTransfer();
      Main().m_bulkTransfer = 0;
      EndStopped();
      return;
    default:
      // The module is at work: its answer ends the run, and nothing else is sent.
      m_state = State::Stopping;
      Notify(Change::Stopping);
      Main().SetStatusText(ui::LoadString(str::EvalStopping));
      return;
  }
}

void CEvaluationRun::OnConnectionEnded() {
  // A restore sent outside a run is given up with its timer; m_levelLeft stays, so the next
  // connection asks again.
  if (m_restoreOutsideRun) {
    m_restoreOutsideRun = false;
    Loop()->KillTimer(Handle(), kEvalAnswerTimer);
  }
  if (m_state == State::Idle) return;
  // Counted before EndRun; the swept level is remembered because no restore can go out on a lost
  // line.
  const auto done = static_cast<long long>(m_attempts.size());
  RememberLevelLeft();
  // An empty status leaves the status line to the line-lost text set next.
  EndRun({});
  Main().SetStatusText(ui::FormatString(str::EvalLineLostRun, {done}));
}

// ---------------------------------------------------------------------------------------
// Attempts

void CEvaluationRun::StartAttempt() {
  // Resets the attempt record and sends the one request for this kind of run; its answer comes
  // back through OnImageBlock and OnImageComplete, OnMatchReply or OnEnrolReply.
  app::CQuorvelDlg& main = Main();
  packets::CPacketManagerWnd& pm = main.PacketManager();
  m_attemptStart = Loop()->Now();
  m_current = {};
  m_current.wallMs = m_wallClock();
  // Times start as NaN, so an attempt that ends before that answer has no time rather than 0.
  m_current.captureMs = std::nanf("");
  m_current.totalMs = std::nanf("");
  // A modal window open now, or opened before the attempt ends, holds its answers up.
  m_current.userAction = Loop()->ModalDepth() > 0;
  // FinishAttempt compares ModalEntries again: a modal window opened during the attempt marks it
  // as held up by the user too.
  m_modalMark = Loop()->ModalEntries();
  m_verdict = 0;
  m_await = Await::Nothing;
  // m_level is -1 while the run has set no level, i.e. without a sweep or before the first level
  // is set.
  m_current.securityLevel = static_cast<std::int16_t>(m_level);
  const eval::Presentation* presentation = Current();
  std::string id = m_settings.id;
  if (presentation != nullptr) {
    m_current.subject = static_cast<std::int32_t>(presentation->subject);
    m_current.finger = static_cast<std::int16_t>(presentation->finger);
    m_lastSubject = m_current.subject;
    m_lastFinger = m_current.finger;
    // With a plan, the presentation's ID (empty when it has none) replaces the settings' ID.
    id = presentation->id.value_or(std::string());
  }
  const auto number = static_cast<long long>(m_position + 1);
  // With the status row's busy indicator the count moves its progress; otherwise the status text
  // says "n of m".
  if (main.BusyTransfer() == app::CQuorvelDlg::Transfer::Evaluation)
    main.Progress(static_cast<int>(number));
  else
    main.SetStatusText(ui::FormatString(str::EvalRunning, {number, static_cast<long long>(m_planned)}));
  switch (m_settings.kind) {
    case eval::RunKind::Captures: {
      pages::CImageDlg& image = main.m_imageDlg;
      // The buffer is filled with 0xFF first, so nothing of the previous image remains if this one
      // is only partly received.
      std::fill(image.m_image.begin(), image.m_image.end(), std::uint8_t{0xFF});
      main.m_bulkTransfer = 1;
      pm.SetCancelRequest(false);
      m_await = Await::Image;
      ExpectAnswer();
      image.BeginImageTransfer();
      pm.GetImage(0);
      return;
    }
    case eval::RunKind::Genuine:
    case eval::RunKind::Impostor:
      m_current.id = id;
      m_await = Await::Verdict;
      ExpectAnswer();
      pm.Verify(false, id, "");
      return;
    case eval::RunKind::Identification:
      m_await = Await::Verdict;
      ExpectAnswer();
      pm.SendRequest(protocol::Cmd::Identify, 1);
      return;
    case eval::RunKind::Enrolment:
      // Enrolment IDs count up from firstId by the attempts recorded so far: with firstId 100 the
      // fourth attempt enrols "103".
      m_current.id = std::to_string(m_settings.firstId + m_attempts.size());
      m_enrolScan = 0;
      m_enrolStored = false;
      SendEnrolScan();
      return;
  }
}

// Sends scan m_enrolScan of the registration: the first carries the registration block with the
// new ID, later ones only their step code. Any template count other than 2 takes the four-step
// table.
void CEvaluationRun::SendEnrolScan() {
  app::CQuorvelDlg& main = Main();
  const std::span<const std::uint32_t> steps = main.m_templateCount == 2
                                                   ? std::span<const std::uint32_t>(kEnrolStepsTwo)
                                                   : std::span<const std::uint32_t>(kEnrolStepsFour);
  m_await = Await::EnrolScan;
  ExpectAnswer();
  if (m_enrolScan == 0) {
    main.PacketManager().RegisterUser(
        kAuthorityUser, steps[0], protocol::RegistrationBlock(main.m_productCode, main.m_idLength, m_current.id, ""));
  } else {
    main.PacketManager().RegisterUser(kAuthorityUser, steps[m_enrolScan], {});
  }
}

// Tells the system-management service what the progress answer is for before asking for it.
void CEvaluationRun::AskQuality(int purpose) {
  m_await = Await::Quality;
  ExpectAnswer();
  Main().m_systemManagement.SetProgressPurpose(purpose);
  Main().PacketManager().GetProgress();
}

// Removes the user this attempt just enrolled; the answer goes to OnDeleteReply.
void CEvaluationRun::DeleteEnrolled() {
  m_await = Await::Delete;
  ExpectAnswer();
  Main().PacketManager().DeleteUser(m_current.id);
}

// Every request sets the answer timer again; if it fires before the answer, OnAnswerTimeout ends
// the run.
void CEvaluationRun::ExpectAnswer() { Loop()->SetTimer(Handle(), kEvalAnswerTimer, kEvalAnswerLimitMs); }

double CEvaluationRun::SinceStart() const { return static_cast<double>(Loop()->Now() - m_attemptStart); }

// Records the attempt and decides what follows: goOn false ends the run after counting this
// attempt, otherwise the pause timer or the next presentation. No pause follows the last attempt,
// so the run ends without waiting.
void CEvaluationRun::FinishAttempt(std::uint32_t result, bool goOn) {
  Loop()->KillTimer(Handle(), kEvalAnswerTimer);
  m_await = Await::Nothing;
  if (m_state == State::Stopping) {
    // Stopped meanwhile: the attempt was not finished when the user stopped, so it is
    // not counted.
    EndStopped();
    return;
  }
  m_current.result = result;
  if (Loop()->ModalEntries() != m_modalMark) m_current.userAction = true;
  m_attempts.push_back(m_current);
  ++m_position;
  // A negative quality means none was read and is added as no quality.
  m_stats.Add({Loop()->Now(), result, m_current.quality >= 0 ? std::optional<int>(m_current.quality) : std::nullopt,
               static_cast<double>(m_current.captureMs), static_cast<double>(m_current.totalMs)});
  if (!goOn) {
    EndStopped();
    return;
  }
  if (m_position < m_planned && m_settings.pauseMs > 0)
    Loop()->SetTimer(Handle(), kEvalPauseTimer, m_settings.pauseMs);
  else
    NextPresentation();
}

// The last step of every ending: kills both timers, returns to Idle, stamps the end time and drops
// the busy indicator; an empty status leaves the status line to the caller.
void CEvaluationRun::EndRun(const std::string& status) {
  platform::MessageLoop& loop = *Loop();
  for (std::uintptr_t timer : {kEvalPauseTimer, kEvalAnswerTimer}) loop.KillTimer(Handle(), timer);
  m_state = State::Idle;
  m_await = Await::Nothing;
  m_conditions.ended = eval::UtcTimeText(m_wallClock());
  Main().m_bulkTransfer = 0;
  Notify(Change::Ended);
  Main().EndBusy(app::CQuorvelDlg::Transfer::Evaluation);
  if (!status.empty()) Main().SetStatusText(status);
}

// Goes through Conclude, so a stopped sweep still sets its first level back.
void CEvaluationRun::EndStopped() {
  Conclude(ui::FormatString(str::EvalStopped, {static_cast<long long>(m_attempts.size())}));
}

void CEvaluationRun::OnAnswerTimeout() {
  Loop()->KillTimer(Handle(), kEvalAnswerTimer);
  const std::string silent = ui::FormatString(str::EvalNoAnswer, {static_cast<long long>(kEvalAnswerLimitMs / 1000)});
  // With the run idle, only a restore sent by RestoreLeft can be waiting; its silence is shown and
  // m_levelLeft is kept for another try.
  if (m_state == State::Idle) {
    // A lost sweep's level was being set back.
    if (!m_restoreOutsideRun) return;
    m_restoreOutsideRun = false;
    Main().ShowAndSetStatus(silent, ui::MessageIcon::Error);
    return;
  }
  if (m_await == Await::Image) {
    Main().PacketManager().AbandonBlockTransfer();
    Main().m_bulkTransfer = 0;
  }
  // A module that does not answer takes no restore either: what the sweep left on it is
  // remembered for the next connection.
  RememberLevelLeft();
  // The restore itself got no answer: the run ends with the status Conclude was given, and the
  // level stays remembered.
  if (m_await == Await::Restore) {
    EndRun(m_concludeStatus);
    return;
  }
  // A stopped run that was waiting for its last answer ends as stopped, without the error box.
  if (m_state == State::Stopping) {
    EndRun(ui::FormatString(str::EvalStopped, {static_cast<long long>(m_attempts.size())}));
    return;
  }
  EndRun(silent);
  ui::MessageBox(silent, ui::MessageIcon::Error);
}

// ---------------------------------------------------------------------------------------
// Crew and sweep

std::uint32_t CEvaluationRun::SweptOption() const {
  // The option a sweep changes: the identification level for identification runs, the verification
  // level for every other kind; 0 when no levels are swept.
  if (m_settings.levels.empty()) return 0;
  return m_settings.kind == eval::RunKind::Identification ? kIdentificationLevel : kVerificationLevel;
}

std::string CEvaluationRun::LevelName() const {
  return m_settings.kind == eval::RunKind::Identification ? "identification security level"
                                                          : "verification security level";
}

const eval::Presentation* CEvaluationRun::Current() const {
  // The plan repeats for each level block: with 12 presentations, position 14 is presentation
  // index 2 of the second block.
  if (m_plan.empty() || m_blockSize == 0 || m_position >= m_planned) return nullptr;
  return &m_plan[m_position % m_blockSize];
}

std::string CEvaluationRun::PromptText() const {
  const eval::Presentation* p = Current();
  return p != nullptr ? eval::PromptText(*p) : std::string();
}

// Called once the options are read; for family 2 it runs twice, first to ask for the level pair
// and then from OnLevelReply with m_otherLegacyLevel set.
void CEvaluationRun::BeginAttempts() {
  // The attempts begin: the run's time counts from here.
  m_runStart = Loop()->Now();
  m_runStarted = eval::UtcTimeText(m_wallClock());
  m_conditions.started = m_runStarted;
  if (!m_settings.levels.empty()) {
    if (m_legacyLevels && !m_otherLegacyLevel) {
      // Both levels come and go in one request: the pair is read first.
      m_await = Await::LegacyLevels;
      ExpectAnswer();
      Main().PacketManager().SendRequest(protocol::Cmd::GetSecurityLevel);
      return;
    }
    // A sweep cut off before left its level on the module: the level before it is the one
    // to set back.
    if (m_levelLeft && m_levelLeft->identification == (m_settings.kind == eval::RunKind::Identification)) {
      m_originalLevel = m_levelLeft->original;
      m_levelLeft.reset();
    }
    // No sweep starts without a level to set back; the reason shown is the option's recorded text,
    // or "no answer".
    if (!m_originalLevel) {
      std::string why = "no answer";
      for (std::size_t i = 0; i < std::size(kMatchingOptions); ++i)
        if (kMatchingOptions[i].code == SweptOption() && i < m_conditions.options.size())
          why = m_conditions.options[i].second;
      const std::string text = ui::FormatString(str::EvalLevelNotRead, {LevelName(), why});
      EndRun(text);
      ui::MessageBox(text, ui::MessageIcon::Error);
      return;
    }
  }
  NextPresentation();
}

// Family 2 takes both levels in one word, verification in the high half and identification in the
// low: verify 3 and identify 5 go as 0x00030005. The level not swept is the one read before; if
// that is unknown, the swept value goes in both halves.
void CEvaluationRun::SendLevel(int level) {
  packets::CPacketManagerWnd& pm = Main().PacketManager();
  if (m_legacyLevels) {
    const bool identification = m_settings.kind == eval::RunKind::Identification;
    const int verify = identification ? m_otherLegacyLevel.value_or(level) : level;
    const int identify = identification ? level : m_otherLegacyLevel.value_or(level);
    pm.SendRequest(protocol::Cmd::SetSecurityLevel, 0,
                   static_cast<std::uint32_t>((verify & 0xFFFF) << 16 | (identify & 0xFFFF)));
    return;
  }
  pm.SendRequest(protocol::Cmd::SetSystemOption, SweptOption(), static_cast<std::uint32_t>(level));
}

void CEvaluationRun::SetBlockLevel() {
  m_await = Await::SetLevel;
  ExpectAnswer();
  // The block index is position / block size: with 12 presentations, position 24 uses the third
  // level.
  SendLevel(m_settings.levels[m_position / m_blockSize]);
}

void CEvaluationRun::NextPresentation() {
  if (m_state == State::Stopping) {
    EndStopped();
    return;
  }
  if (m_position >= m_planned) {
    const auto done = static_cast<long long>(m_attempts.size());
    Conclude(m_skipped > 0 ? ui::FormatString(str::EvalFinishedSkipped, {done, static_cast<long long>(m_skipped)})
                           : ui::FormatString(str::EvalFinished, {done}));
    return;
  }
  // A block whose level differs from the one set starts with a level change; OnLevelReply calls
  // NextPresentation again once it is set.
  if (!m_settings.levels.empty() && m_settings.levels[m_position / m_blockSize] != m_level) {
    SetBlockLevel();
    return;
  }
  // Only a plan prompts; the answer timer is killed so the operator may take as long as needed,
  // and Go or Skip carries on.
  if (const eval::Presentation* p = Current();
      p != nullptr && (static_cast<std::int32_t>(p->subject) != m_lastSubject ||
                       static_cast<std::int16_t>(p->finger) != m_lastFinger)) {
    // Another finger: the operator places it and says so.
    m_lastSubject = static_cast<std::int32_t>(p->subject);
    m_lastFinger = static_cast<std::int16_t>(p->finger);
    m_await = Await::Prompt;
    Loop()->KillTimer(Handle(), kEvalAnswerTimer);
    if (Main().BusyTransfer() == app::CQuorvelDlg::Transfer::Evaluation)
      Main().Progress(static_cast<int>(m_position));
    Notify(Change::Prompt);
    return;
  }
  StartAttempt();
}

// Acts only on a pending prompt of a running run; the second Prompt notice lets the observer see
// that the prompt is over.
void CEvaluationRun::Go() {
  if (m_state != State::Running || m_await != Await::Prompt) return;
  m_await = Await::Nothing;
  Notify(Change::Prompt);
  StartAttempt();
}

void CEvaluationRun::Skip() {
  if (m_state != State::Running || m_await != Await::Prompt) return;
  const eval::Presentation* p = Current();
  if (p == nullptr) return;
  const std::size_t subject = p->subject, finger = p->finger;
  // The skip never passes the end of the current level block, so the same finger is prompted again
  // in the next block.
  const std::size_t blockEnd = (m_position / m_blockSize + 1) * m_blockSize;
  // This finger's presentations in a row: all its attempts per subject, one in a round.
  do {
    ++m_position;
    ++m_skipped;
  } while (m_position < blockEnd && m_plan[m_position % m_blockSize].subject == subject &&
           m_plan[m_position % m_blockSize].finger == finger);
  m_await = Await::Nothing;
  // -1 forces a prompt for the next presentation even when it is the same finger.
  m_lastSubject = -1;
  m_lastFinger = -1;
  if (Main().BusyTransfer() == app::CQuorvelDlg::Transfer::Evaluation)
    Main().Progress(static_cast<int>(m_position));
  Notify(Change::Prompt);
  NextPresentation();
}

// When a sweep changed the level, the original goes back first and EndRun waits for its answer in
// OnLevelReply; m_concludeStatus carries the status to that end.
void CEvaluationRun::Conclude(const std::string& status) {
  if (m_levelChanged && m_originalLevel) {
    m_concludeStatus = status;
    m_await = Await::Restore;
    ExpectAnswer();
    SendLevel(*m_originalLevel);
    return;
  }
  EndRun(status);
}

// Keeps what a broken-off sweep left: the kind, the level left, the one before, the other level
// for family 2 and the port, for OnConnectionAnnounced to offer the restore. Clearing
// m_levelChanged keeps Conclude from sending a restore afterwards.
void CEvaluationRun::RememberLevelLeft() {
  if (!m_levelChanged || !m_originalLevel) return;
  LevelLeft left;
  left.identification = m_settings.kind == eval::RunKind::Identification;
  left.left = m_level;
  left.original = *m_originalLevel;
  left.other = m_otherLegacyLevel.value_or(*m_originalLevel);
  left.port = Main().m_portName;
  m_levelLeft = left;
  m_levelChanged = false;
}

// Level answers while idle belong to RestoreLeft; during a run m_await tells which of the three
// level requests this answers. false leaves the answer to other handlers.
bool CEvaluationRun::OnLevelReply(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (m_state == State::Idle) {
    if (!m_restoreOutsideRun) return false;
    Loop()->KillTimer(Handle(), kEvalAnswerTimer);
    m_restoreOutsideRun = false;
    if (!m_levelLeft) return true;
    const std::string name = m_levelLeft->identification ? "identification security level" : "verification security level";
    if (reply.Param1 == kOk) {
      main.ShowAndSetStatus(ui::FormatString(str::EvalLevelBack, {name, ui::Num(m_levelLeft->original)}),
                            ui::MessageIcon::Information);
      m_levelLeft.reset();
    } else {
      main.ShowAndSetStatus(ui::FormatString(str::EvalLevelNotRestored,
                                             {name, ui::Num(m_levelLeft->original),
                                              ui::LoadString(protocol::LookupResult(reply.Param1).stringId),
                                              ui::Num(m_levelLeft->left)}),
                            ui::MessageIcon::Error);
    }
    return true;
  }
  const std::string resultText = ui::LoadString(protocol::LookupResult(reply.Param1).stringId);
  switch (m_await) {
    case Await::LegacyLevels: {
      Loop()->KillTimer(Handle(), kEvalAnswerTimer);
      m_await = Await::Nothing;
      if (m_state == State::Stopping) {
        EndStopped();
        return true;
      }
      if (reply.Param1 != kOk) {
        const std::string text = ui::FormatString(str::EvalLevelNotRead, {LevelName(), resultText});
        EndRun(text);
        ui::MessageBox(text, ui::MessageIcon::Error);
        return true;
      }
      // Param2 holds verification in the high 16 bits and identification in the low: 0x00030005
      // gives verify 3 and identify 5.
      const int verify = static_cast<int>(reply.Param2 >> 16);
      const int identify = static_cast<int>(reply.Param2 & 0xFFFF);
      const bool identification = m_settings.kind == eval::RunKind::Identification;
      m_originalLevel = identification ? identify : verify;
      m_otherLegacyLevel = identification ? verify : identify;
      BeginAttempts();
      return true;
    }
    case Await::SetLevel: {
      Loop()->KillTimer(Handle(), kEvalAnswerTimer);
      m_await = Await::Nothing;
      const int level = m_settings.levels[m_position / m_blockSize];
      if (reply.Param1 != kOk) {
        // The module keeps the level it had; the run ends and sets the first one back.
        const std::string text = ui::FormatString(str::EvalLevelSetFailed, {LevelName(), ui::Num(level), resultText});
        Conclude(text);
        ui::MessageBox(text, ui::MessageIcon::Error);
        return true;
      }
      m_level = level;
      // A level equal to the one read before needs no restore.
      m_levelChanged = m_level != m_originalLevel;
      if (m_state == State::Stopping) {
        EndStopped();
        return true;
      }
      NextPresentation();
      return true;
    }
    case Await::Restore: {
      Loop()->KillTimer(Handle(), kEvalAnswerTimer);
      m_await = Await::Nothing;
      // Restore is only sent with m_originalLevel set, so the 0 fallback is not reached from
      // Conclude.
      const int original = m_originalLevel.value_or(0);
      if (reply.Param1 == kOk) {
        m_levelChanged = false;
        m_level = original;
        EndRun(m_concludeStatus + " " + ui::FormatString(str::EvalLevelBack, {LevelName(), ui::Num(original)}));
        return true;
      }
      const std::string text =
          ui::FormatString(str::EvalLevelNotRestored, {LevelName(), ui::Num(original), resultText, ui::Num(m_level)});
      // Cleared on failure too: the box reports it and nothing is remembered for the next
      // connection.
      m_levelChanged = false;
      EndRun(m_concludeStatus);
      ui::MessageBox(text, ui::MessageIcon::Error);
      return true;
    }
    default:
      return false;
  }
}

// Asked only while idle with a level remembered; No forgets it. A module not in master mode
// (m_master 0) gets the restore once OnMasterEntered is called.
void CEvaluationRun::OnConnectionAnnounced() {
  if (!m_levelLeft || m_state != State::Idle) return;
  const LevelLeft& left = *m_levelLeft;
  const std::string name = left.identification ? "identification security level" : "verification security level";
  const std::string question =
      ui::FormatString(str::EvalLevelLeft, {left.port, name, ui::Num(left.left), ui::Num(left.original),
                                            ui::Num(left.original)});
  if (ui::MessageBox(question, ui::MessageIcon::Question, ui::MessageButtons::YesNo) != ui::MessageResult::Yes) {
    m_levelLeft.reset();
    return;
  }
  if (Main().m_master == 0) {
    m_restoreOnMaster = true;
    Main().SetStatusText(ui::FormatString(str::EvalLevelRestoreNeedsMaster, {name, ui::Num(left.original)}));
    return;
  }
  RestoreLeft();
}

void CEvaluationRun::OnMasterEntered() {
  if (!m_restoreOnMaster || !m_levelLeft || m_state != State::Idle) return;
  m_restoreOnMaster = false;
  RestoreLeft();
}

// Uses the connected module's family: family 2 gets both levels in one word, the other half taken
// from what was remembered. The answer goes to OnLevelReply's idle branch.
void CEvaluationRun::RestoreLeft() {
  const LevelLeft& left = *m_levelLeft;
  m_restoreOutsideRun = true;
  ExpectAnswer();
  packets::CPacketManagerWnd& pm = Main().PacketManager();
  if (Main().m_moduleFamily == 2) {
    const int verify = left.identification ? left.other : left.original;
    const int identify = left.identification ? left.original : left.other;
    pm.SendRequest(protocol::Cmd::SetSecurityLevel, 0,
                   static_cast<std::uint32_t>((verify & 0xFFFF) << 16 | (identify & 0xFFFF)));
    return;
  }
  pm.SendRequest(protocol::Cmd::SetSystemOption, left.identification ? kIdentificationLevel : kVerificationLevel,
                 static_cast<std::uint32_t>(left.original));
}

// ---------------------------------------------------------------------------------------
// Answers

void CEvaluationRun::OnImageBlock(std::uint32_t block, std::uint32_t last) {
  // The capture time is taken at the first block; every block sets the answer timer again, so a
  // transfer that keeps moving does not time out.
  if (m_await != Await::Image) return;
  (void)last;
  if (block == 0) m_current.captureMs = static_cast<float>(SinceStart());
  ExpectAnswer();
}

void CEvaluationRun::OnImageComplete() {
  if (m_await != Await::Image) return;
  m_current.totalMs = static_cast<float>(SinceStart());
  // A failed save has already ended the run in KeepImage; a stopping run saves nothing.
  if (m_state == State::Running && m_settings.keepImages && !KeepImage()) return;
  // The service asks for the image's quality next.
  m_await = Await::Quality;
  // A capture counts as succeeded once the image is complete; the quality answer finishes it.
  m_verdict = kOk;
  ExpectAnswer();
}

void CEvaluationRun::OnCaptureFailed(std::uint32_t result) {
  if (m_await != Await::Image) return;
  Main().m_bulkTransfer = 0;
  m_current.totalMs = static_cast<float>(SinceStart());
  // goOn takes its default here, so the run continues after a failed capture.
  FinishAttempt(result);
}

void CEvaluationRun::OnTransferAbandoned() {
  if (m_await != Await::Image) return;
  // The packet manager has said why in a box; the run cannot go on without the line.
  EndStopped();
}

void CEvaluationRun::OnQuality(std::uint32_t result, std::uint32_t quality) {
  if (m_await != Await::Quality) return;
  Main().m_bulkTransfer = 0;
  if (result == kOk) {
    // Values above 100 are cut to 100; an enrolment with scans of 80 and 65 keeps 65.
    const auto q = static_cast<std::int16_t>(std::min<std::uint32_t>(quality, 100));
    // An enrolment keeps its poorest scan.
    m_current.quality = m_current.quality < 0 ? q : std::min(m_current.quality, q);
  }
  if (m_settings.kind != eval::RunKind::Enrolment) {
    FinishAttempt(m_verdict);
    return;
  }
  if (!m_enrolStored) {
    ++m_enrolScan;
    // A stop between scans ends the attempt with m_verdict as StartAttempt left it, since the
    // registration was not completed.
    if (m_state == State::Stopping) {
      FinishAttempt(m_verdict);
      return;
    }
    SendEnrolScan();
    return;
  }
  // A user enrolled is deleted again even when the run was stopped meanwhile.
  if (m_settings.deleteEnrolled) {
    DeleteEnrolled();
    return;
  }
  FinishAttempt(m_verdict);
}

void CEvaluationRun::OnMatchReply(const protocol::CPacket& reply) {
  if (m_await != Await::Verdict) return;
  m_current.totalMs = static_cast<float>(SinceStart());
  m_verdict = reply.Param1;
  if (m_state == State::Stopping) {
    FinishAttempt(reply.Param1);
    return;
  }
  const bool identification = m_settings.kind == eval::RunKind::Identification;
  // A successful identification records the ID the module found, which the figures compare with
  // the expected one.
  if (identification && reply.Param1 == kOk) m_current.id = protocol::ReplyIdText(protocol::ReplyData(reply));
  // Only a comparison has an image whose quality can be asked for.
  if (reply.Param1 != kOk && reply.Param1 != kFailed) {
    FinishAttempt(reply.Param1);
    return;
  }
  AskQuality(identification ? kPurposeIdentifyQuality : kPurposeVerifyQuality);
}

void CEvaluationRun::OnEnrolReply(const protocol::CPacket& reply) {
  if (m_await != Await::EnrolScan) return;
  if (reply.Param1 != kOk) {
    // The module has given the registration up.
    m_current.totalMs = static_cast<float>(SinceStart());
    FinishAttempt(reply.Param1);
    return;
  }
  const std::size_t scans = Main().m_templateCount == 2 ? std::size(kEnrolStepsTwo) : std::size(kEnrolStepsFour);
  // The answer to the last scan (index 1 of two, or 3 of four) means the user is stored and the
  // attempt succeeded.
  if (m_enrolScan + 1 >= scans) {
    m_enrolStored = true;
    m_verdict = kOk;
    m_current.totalMs = static_cast<float>(SinceStart());
  }
  if (m_state == State::Stopping) {
    // No more scans; a user just stored is still deleted when the run deletes them.
    if (m_enrolStored && m_settings.deleteEnrolled)
      DeleteEnrolled();
    else
      FinishAttempt(m_verdict);
    return;
  }
  // Each accepted scan has its quality read; OnQuality then sends the next scan or deletes or
  // finishes.
  AskQuality(kPurposeRegistration);
}

void CEvaluationRun::OnDeleteReply(const protocol::CPacket& reply) {
  if (m_await != Await::Delete) return;
  if (reply.Param1 == kOk) {
    FinishAttempt(m_verdict);
    return;
  }
  // Without the deletion the database fills up: the run ends, counting this attempt.
  FinishAttempt(m_verdict, false);
  Main().ReportResult(reply.Param1);
}

// Names the file from the label's stem and the attempt number in five digits, e.g.
// <stem>_00003.bmp (or .wsq) for the third attempt; on failure it ends the run and returns false.
bool CEvaluationRun::KeepImage() {
  const pages::CImageDlg& image = Main().m_imageDlg;
  char number[16];
  std::snprintf(number, sizeof number, "%05zu", m_attempts.size() + 1);
  const std::string path = (std::filesystem::path(m_settings.folder) /
                            (eval::FileStem(m_settings.label) + "_" + number + (m_settings.wsq ? ".wsq" : ".bmp")))
                               .string();
  const files::SaveStatus status = files::SaveImage(path, image.m_image, image.m_imageWidth, image.m_imageHeight);
  if (status == files::SaveStatus::Ok) return true;
  std::string why = files::FileErrorText(status, path);
  // When the file layer gives no text, the status's own string and the path are used.
  if (why.empty()) why = ui::LoadString(files::SaveStatusStringId(status)) + " (" + path + ")";
  const std::string text =
      ui::FormatString(str::EvalImageNotSaved, {static_cast<long long>(m_attempts.size() + 1), why});
  // The image reply is the last answer of this attempt the run takes; its quality
  // request still goes out and its answer is dropped.
  EndStopped();
  ui::MessageBox(text, ui::MessageIcon::Error);
  return false;
}

}  // namespace services
