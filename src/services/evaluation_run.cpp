#include "services/evaluation_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>

#include "app/quorvel_dlg.h"
#include "files/image_file.h"
#include "protocol/catalogue.h"
#include "protocol/reply_fields.h"
#include "protocol/user_block.h"
#include "services/system_management.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace services {

namespace {

constexpr std::uint32_t kOk = protocol::result::kSucceeded;
constexpr std::uint32_t kFailed = protocol::result::kFailed;
// RegisterUser step codes of the scans: two scans of one finger with two templates a user,
// then two of the second finger with four.
constexpr std::uint32_t kEnrolStepsTwo[] = {0, 1};
constexpr std::uint32_t kEnrolStepsFour[] = {0, 1, 3, 4};
constexpr std::uint32_t kAuthorityUser = 0;

std::int64_t SystemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CEvaluationRun::CEvaluationRun() : m_wallClock(SystemMs) {}

platform::LResult CEvaluationRun::OnMessage(unsigned msg, platform::WParam wParam, platform::LParam /*lParam*/) {
  if (msg != platform::kWmTimer) return 0;
  switch (wParam) {
    case kEvalPauseTimer:
      Loop()->KillTimer(Handle(), kEvalPauseTimer);
      if (m_state == State::Running) StartAttempt();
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
  if (m_state != State::Idle || Loop() == nullptr) return false;
  m_settings = settings;
  m_stats.Clear();
  m_stats.Reserve(static_cast<std::size_t>(m_settings.total));
  m_attempts.clear();
  m_attempts.shrink_to_fit();
  m_attempts.reserve(static_cast<std::size_t>(m_settings.total));
  m_state = State::Running;
  m_runStart = Loop()->Now();
  m_runStarted = eval::UtcTimeText(m_wallClock());
  Notify(Change::Started);
  // The status row counts the attempts; its Cancel is the page's Stop.
  std::string what = ui::LoadString(str::EvalRunning);
  if (const std::size_t at = what.find("%d of %d"); at != std::string::npos) what.replace(at, 8, "{counts}");
  Main().BeginBusy(app::CQuorvelDlg::Transfer::Evaluation, std::move(what), m_settings.total,
                   [this] { Main().m_evalDlg.StopRun(); });
  StartAttempt();
  return true;
}

void CEvaluationRun::Stop() {
  if (m_state != State::Running) return;
  switch (m_await) {
    case Await::Nothing:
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
  if (m_state == State::Idle) return;
  const auto done = static_cast<long long>(m_attempts.size());
  EndRun({});
  Main().SetStatusText(ui::FormatString(str::EvalLineLostRun, {done}));
}

// ---------------------------------------------------------------------------------------
// Attempts

void CEvaluationRun::StartAttempt() {
  app::CQuorvelDlg& main = Main();
  packets::CPacketManagerWnd& pm = main.PacketManager();
  m_attemptStart = Loop()->Now();
  m_current = {};
  m_current.wallMs = m_wallClock();
  m_current.captureMs = std::nanf("");
  m_current.totalMs = std::nanf("");
  m_verdict = 0;
  const auto number = static_cast<long long>(m_attempts.size() + 1);
  if (main.BusyTransfer() == app::CQuorvelDlg::Transfer::Evaluation)
    main.Progress(static_cast<int>(number));
  else
    main.SetStatusText(ui::FormatString(str::EvalRunning, {number, static_cast<long long>(m_settings.total)}));
  switch (m_settings.kind) {
    case eval::RunKind::Captures: {
      pages::CImageDlg& image = main.m_imageDlg;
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
      m_current.id = m_settings.id;
      m_await = Await::Verdict;
      ExpectAnswer();
      pm.Verify(false, m_settings.id, "");
      return;
    case eval::RunKind::Identification:
      m_await = Await::Verdict;
      ExpectAnswer();
      pm.SendRequest(protocol::Cmd::Identify, 1);
      return;
    case eval::RunKind::Enrolment:
      m_current.id = std::to_string(m_settings.firstId + m_attempts.size());
      m_enrolScan = 0;
      m_enrolStored = false;
      SendEnrolScan();
      return;
  }
}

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

void CEvaluationRun::AskQuality(int purpose) {
  m_await = Await::Quality;
  ExpectAnswer();
  Main().m_systemManagement.SetProgressPurpose(purpose);
  Main().PacketManager().GetProgress();
}

void CEvaluationRun::DeleteEnrolled() {
  m_await = Await::Delete;
  ExpectAnswer();
  Main().PacketManager().DeleteUser(m_current.id);
}

void CEvaluationRun::ExpectAnswer() { Loop()->SetTimer(Handle(), kEvalAnswerTimer, kEvalAnswerLimitMs); }

double CEvaluationRun::SinceStart() const { return static_cast<double>(Loop()->Now() - m_attemptStart); }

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
  m_attempts.push_back(m_current);
  m_stats.Add({Loop()->Now(), result, m_current.quality >= 0 ? std::optional<int>(m_current.quality) : std::nullopt,
               static_cast<double>(m_current.captureMs), static_cast<double>(m_current.totalMs)});
  if (!goOn) {
    EndStopped();
    return;
  }
  if (static_cast<int>(m_attempts.size()) >= m_settings.total) {
    EndRun(ui::FormatString(str::EvalFinished, {static_cast<long long>(m_attempts.size())}));
    return;
  }
  if (m_settings.pauseMs > 0)
    Loop()->SetTimer(Handle(), kEvalPauseTimer, m_settings.pauseMs);
  else
    StartAttempt();
}

void CEvaluationRun::EndRun(const std::string& status) {
  platform::MessageLoop& loop = *Loop();
  for (std::uintptr_t timer : {kEvalPauseTimer, kEvalAnswerTimer}) loop.KillTimer(Handle(), timer);
  m_state = State::Idle;
  m_await = Await::Nothing;
  Main().m_bulkTransfer = 0;
  Notify(Change::Ended);
  Main().EndBusy(app::CQuorvelDlg::Transfer::Evaluation);
  if (!status.empty()) Main().SetStatusText(status);
}

void CEvaluationRun::EndStopped() {
  EndRun(ui::FormatString(str::EvalStopped, {static_cast<long long>(m_attempts.size())}));
}

void CEvaluationRun::OnAnswerTimeout() {
  const bool stopping = m_state == State::Stopping;
  if (m_await == Await::Image) {
    Main().PacketManager().AbandonBlockTransfer();
    Main().m_bulkTransfer = 0;
  }
  if (stopping) {
    EndStopped();
    return;
  }
  const std::string text = ui::FormatString(str::EvalNoAnswer, {static_cast<long long>(kEvalAnswerLimitMs / 1000)});
  EndRun(text);
  ui::MessageBox(text, ui::MessageIcon::Error);
}

// ---------------------------------------------------------------------------------------
// Answers

void CEvaluationRun::OnImageBlock(std::uint32_t block, std::uint32_t last) {
  if (m_await != Await::Image) return;
  (void)last;
  if (block == 0) m_current.captureMs = static_cast<float>(SinceStart());
  ExpectAnswer();
}

void CEvaluationRun::OnImageComplete() {
  if (m_await != Await::Image) return;
  m_current.totalMs = static_cast<float>(SinceStart());
  if (m_state == State::Running && m_settings.keepImages && !KeepImage()) return;
  // The service asks for the image's quality next.
  m_await = Await::Quality;
  m_verdict = kOk;
  ExpectAnswer();
}

void CEvaluationRun::OnCaptureFailed(std::uint32_t result) {
  if (m_await != Await::Image) return;
  Main().m_bulkTransfer = 0;
  m_current.totalMs = static_cast<float>(SinceStart());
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
