#include "pages/eval_dlg.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/quorvel_dlg.h"
#include "files/image_file.h"
#include "protocol/catalogue.h"
#include "protocol/reply_fields.h"
#include "protocol/user_block.h"
#include "services/matching.h"
#include "services/system_management.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace pages {

namespace {

// The run kinds in list order, read as str::RunCaptures + kind.
static_assert(str::RunGenuine == str::RunCaptures + 1 && str::RunImpostor == str::RunCaptures + 2 &&
                  str::RunIdentification == str::RunCaptures + 3 && str::RunEnrolment == str::RunCaptures + 4,
              "run kind names are contiguous, in list order");

constexpr std::uint32_t kOk = protocol::result::kSucceeded;
constexpr std::uint32_t kFailed = protocol::result::kFailed;
// A block that does not fit the image: the transfer is broken, as the Main page reports it.
constexpr std::uint32_t kResultError = 0;
// RegisterUser step codes of the scans: two scans of one finger with two templates a user,
// then two of the second finger with four.
constexpr std::uint32_t kEnrolStepsTwo[] = {0, 1};
constexpr std::uint32_t kEnrolStepsFour[] = {0, 1, 3, 4};
constexpr std::uint32_t kAuthorityUser = 0;

constexpr std::string_view kCsvFilter = "CSV files(*.csv)|*.csv|All files(*.*)|*.*||";
constexpr std::string_view kSummaryFilter = "Text files(*.txt)|*.txt|All files(*.*)|*.*||";

std::string Fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("-");
}

std::string Percent(const eval::Rate& rate) {
  if (rate.trials == 0) return "-";
  return Fixed(100 * rate.value, 2) + " % (" + std::to_string(rate.events) + " of " + std::to_string(rate.trials) + ")";
}

std::string Interval(const eval::Rate& rate) {
  if (rate.trials == 0) return "-";
  return Fixed(100 * rate.interval.low, 2) + " % .. " + Fixed(100 * rate.interval.high, 2) + " %";
}

std::string Times(const eval::TimeSummary& t) {
  if (t.count == 0) return "not measured";
  return "mean " + Fixed(t.mean, 1) + ", median " + Fixed(t.median, 1) + ", p95 " + Fixed(t.p95, 1) + ", max " +
         Fixed(t.max, 1);
}

// "m:ss" or "h:mm:ss".
std::string Duration(double seconds) {
  const auto s = static_cast<long long>(std::max(0.0, std::round(seconds)));
  if (s >= 3600) return ui::Format("%lld:%02lld:%02lld", {s / 3600, (s / 60) % 60, s % 60});
  return ui::Format("%lld:%02lld", {s / 60, s % 60});
}

std::int64_t SystemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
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

CEvalDlg::CEvalDlg() : PageDlg(kDlgEval), m_wallClock(SystemMs) {
  On(kIdEvalKind, ui::Notify::SelChange, &CEvalDlg::OnKindChange);
  On(kIdEvalKeepImages, ui::Notify::Clicked, &CEvalDlg::OnKeepImages);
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
  Ctl(kIdEvalAttempts).SetText("100");
  Ctl(kIdEvalPause).SetText("0");
  Ctl(kIdEvalDeleteEnrolled).SetChecked(true);
  Ctl(kIdEvalProgress).SetPainter([this](ui::Surface& s) { PaintProgress(s); });
  ui::Control& list = Ctl(kIdEvalResults);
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
  if (msg == platform::kWmTimer) {
    switch (wParam) {
      case kEvalRefreshTimer: Refresh(); return 0;
      case kEvalPauseTimer:
        Loop()->KillTimer(Handle(), kEvalPauseTimer);
        if (m_state == State::Running) StartAttempt();
        return 0;
      case kEvalAnswerTimer: OnAnswerTimeout(); return 0;
      default: break;
    }
  }
  return PageDlg::OnMessage(msg, wParam, lParam);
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
  const bool idle = m_state == State::Idle;
  const auto kind = static_cast<eval::RunKind>(std::clamp(Ctl(kIdEvalKind).Selection(), 0, eval::kRunKindCount - 1));
  const bool captures = kind == eval::RunKind::Captures;
  const bool keep = captures && Ctl(kIdEvalKeepImages).Checked();
  for (int id : {kIdEvalKind, kIdEvalLabel, kIdEvalAttempts, kIdEvalPause, kIdEvalStart}) Ctl(id).SetEnabled(idle);
  Ctl(kIdEvalId).SetEnabled(idle && (kind == eval::RunKind::Genuine || kind == eval::RunKind::Impostor ||
                                     kind == eval::RunKind::Enrolment));
  Ctl(kIdEvalDeleteEnrolled).SetEnabled(idle && kind == eval::RunKind::Enrolment);
  Ctl(kIdEvalKeepImages).SetEnabled(idle && captures);
  Ctl(kIdEvalImageFormat).SetEnabled(idle && keep);
  Ctl(kIdEvalChooseFolder).SetEnabled(idle && keep);
  Ctl(kIdEvalFolder).SetEnabled(keep);
  Ctl(kIdEvalStop).SetEnabled(m_state == State::Running);
  const bool results = idle && !m_attempts.empty();
  Ctl(kIdEvalSaveCsv).SetEnabled(results);
  Ctl(kIdEvalSaveSummary).SetEnabled(results);
}

bool CEvalDlg::ReadSettings() {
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
  const std::string id = Ctl(kIdEvalId).Text();
  std::uint64_t firstId = 0;
  switch (kind) {
    case eval::RunKind::Genuine:
    case eval::RunKind::Impostor:
      if (id.empty()) {
        ui::MessageBox(ui::LoadString(str::EvalIdRequired), ui::MessageIcon::Error);
        return false;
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
  m_kind = kind;
  m_total = total;
  m_pauseMs = pause;
  m_id = id;
  m_firstId = firstId;
  m_label = Ctl(kIdEvalLabel).Text();
  m_keepImages = keep;
  m_wsq = Ctl(kIdEvalImageFormat).Selection() != 1;
  m_folder = folder;
  m_deleteEnrolled = Ctl(kIdEvalDeleteEnrolled).Checked();
  return true;
}

// ---------------------------------------------------------------------------------------
// The run

bool CEvalDlg::StartRun() {
  if (m_state != State::Idle || !ReadSettings()) return false;
  m_stats.Clear();
  m_stats.Reserve(static_cast<std::size_t>(m_total));
  m_attempts.clear();
  m_attempts.shrink_to_fit();
  m_attempts.reserve(static_cast<std::size_t>(m_total));
  m_state = State::Running;
  m_runStart = Loop()->Now();
  m_runStarted = eval::UtcTimeText(m_wallClock());
  EnableControls();
  Refresh();
  Loop()->SetTimer(Handle(), kEvalRefreshTimer, kEvalRefreshMs);
  StartAttempt();
  return true;
}

void CEvalDlg::StopRun() {
  if (m_state != State::Running) return;
  const auto done = static_cast<long long>(m_attempts.size());
  switch (m_await) {
    case Await::Nothing:
      EndRun(ui::FormatString(str::EvalStopped, {done}));
      return;
    case Await::Image:
      // The capture under way is given up: its answer, whenever it comes, is not taken.
      Main().PacketManager().AbandonBlockTransfer();
      Main().m_bulkTransfer = 0;
      EndRun(ui::FormatString(str::EvalStopped, {done}));
      return;
    default:
      // The module is at work: its answer ends the run, and nothing else is sent.
      m_state = State::Stopping;
      EnableControls();
      Main().SetStatusText(ui::LoadString(str::EvalStopping));
      return;
  }
}

void CEvalDlg::StartAttempt() {
  app::CQuorvelDlg& main = Main();
  packets::CPacketManagerWnd& pm = main.PacketManager();
  m_attemptStart = Loop()->Now();
  m_current = {};
  m_current.wallMs = m_wallClock();
  m_current.captureMs = std::nanf("");
  m_current.totalMs = std::nanf("");
  m_verdict = 0;
  main.SetStatusText(ui::FormatString(
      str::EvalRunning, {static_cast<long long>(m_attempts.size() + 1), static_cast<long long>(m_total)}));
  switch (m_kind) {
    case eval::RunKind::Captures: {
      CImageDlg& image = main.m_imageDlg;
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
      m_current.id = m_id;
      m_await = Await::Verdict;
      ExpectAnswer();
      pm.Verify(false, m_id, "");
      return;
    case eval::RunKind::Identification:
      m_await = Await::Verdict;
      ExpectAnswer();
      pm.SendRequest(protocol::Cmd::Identify, 1);
      return;
    case eval::RunKind::Enrolment:
      m_current.id = std::to_string(m_firstId + m_attempts.size());
      m_enrolScan = 0;
      m_enrolStored = false;
      SendEnrolScan();
      return;
  }
}

void CEvalDlg::SendEnrolScan() {
  app::CQuorvelDlg& main = Main();
  const std::span<const std::uint32_t> steps =
      main.m_templateCount == 2 ? std::span<const std::uint32_t>(kEnrolStepsTwo) : std::span<const std::uint32_t>(kEnrolStepsFour);
  m_await = Await::EnrolScan;
  ExpectAnswer();
  if (m_enrolScan == 0) {
    main.PacketManager().RegisterUser(
        kAuthorityUser, steps[0], protocol::RegistrationBlock(main.m_productCode, main.m_idLength, m_current.id, ""));
  } else {
    main.PacketManager().RegisterUser(kAuthorityUser, steps[m_enrolScan], {});
  }
}

void CEvalDlg::AskQuality(int purpose) {
  m_await = Await::Quality;
  ExpectAnswer();
  Main().m_systemManagement.SetProgressPurpose(purpose);
  Main().PacketManager().GetProgress();
}

void CEvalDlg::ExpectAnswer() { Loop()->SetTimer(Handle(), kEvalAnswerTimer, kEvalAnswerLimitMs); }

double CEvalDlg::SinceStart() const { return static_cast<double>(Loop()->Now() - m_attemptStart); }

void CEvalDlg::FinishAttempt(std::uint32_t result, bool goOn) {
  Loop()->KillTimer(Handle(), kEvalAnswerTimer);
  m_await = Await::Nothing;
  if (m_state == State::Stopping) {
    // Stopped meanwhile: the attempt was not finished when the user stopped, so it is
    // not counted.
    EndRun(ui::FormatString(str::EvalStopped, {static_cast<long long>(m_attempts.size())}));
    return;
  }
  m_current.result = result;
  m_attempts.push_back(m_current);
  m_stats.Add({Loop()->Now(), result,
               m_current.quality >= 0 ? std::optional<int>(m_current.quality) : std::nullopt,
               static_cast<double>(m_current.captureMs), static_cast<double>(m_current.totalMs)});
  if (!goOn) {
    EndRun(ui::FormatString(str::EvalStopped, {static_cast<long long>(m_attempts.size())}));
    return;
  }
  if (static_cast<int>(m_attempts.size()) >= m_total) {
    EndRun(ui::FormatString(str::EvalFinished, {static_cast<long long>(m_attempts.size())}));
    return;
  }
  if (m_pauseMs > 0) Loop()->SetTimer(Handle(), kEvalPauseTimer, m_pauseMs);
  else StartAttempt();
}

void CEvalDlg::EndRun(const std::string& status) {
  platform::MessageLoop& loop = *Loop();
  for (std::uintptr_t timer : {kEvalRefreshTimer, kEvalPauseTimer, kEvalAnswerTimer}) loop.KillTimer(Handle(), timer);
  m_state = State::Idle;
  m_await = Await::Nothing;
  Main().m_bulkTransfer = 0;
  EnableControls();
  Refresh();
  if (!status.empty()) Main().SetStatusText(status);
}

void CEvalDlg::OnAnswerTimeout() {
  const bool stopping = m_state == State::Stopping;
  if (m_await == Await::Image) {
    Main().PacketManager().AbandonBlockTransfer();
    Main().m_bulkTransfer = 0;
  }
  const auto done = static_cast<long long>(m_attempts.size());
  if (stopping) {
    EndRun(ui::FormatString(str::EvalStopped, {done}));
    return;
  }
  const std::string text = ui::FormatString(str::EvalNoAnswer, {static_cast<long long>(kEvalAnswerLimitMs / 1000)});
  EndRun(text);
  ui::MessageBox(text, ui::MessageIcon::Error);
}

void CEvalDlg::ResetPage() {
  if (m_state == State::Idle) return;
  const auto done = static_cast<long long>(m_attempts.size());
  EndRun({});
  Main().SetStatusText(ui::FormatString(str::EvalLineLostRun, {done}));
}

// ---------------------------------------------------------------------------------------
// Answers

void CEvalDlg::OnImageBlock(std::uint32_t block, std::uint32_t last) {
  if (m_await != Await::Image) return;
  (void)last;
  if (block == 0) m_current.captureMs = static_cast<float>(SinceStart());
  ExpectAnswer();
}

void CEvalDlg::OnImageComplete() {
  if (m_await != Await::Image) return;
  m_current.totalMs = static_cast<float>(SinceStart());
  if (m_state == State::Running && m_keepImages && !KeepImage()) return;
  // The service asks for the image's quality next.
  m_await = Await::Quality;
  m_verdict = kOk;
  ExpectAnswer();
}

void CEvalDlg::OnCaptureFailed(std::uint32_t result) {
  if (m_await != Await::Image) return;
  Main().m_bulkTransfer = 0;
  m_current.totalMs = static_cast<float>(SinceStart());
  FinishAttempt(result);
}

void CEvalDlg::OnTransferAbandoned() {
  if (m_await != Await::Image) return;
  // The packet manager has said why in a box; the run cannot go on without the line.
  EndRun(ui::FormatString(str::EvalStopped, {static_cast<long long>(m_attempts.size())}));
}

void CEvalDlg::OnQuality(std::uint32_t result, std::uint32_t quality) {
  if (m_await != Await::Quality) return;
  Main().m_bulkTransfer = 0;
  if (result == kOk) {
    const auto q = static_cast<std::int16_t>(std::min<std::uint32_t>(quality, 100));
    // An enrolment keeps its poorest scan.
    m_current.quality = m_current.quality < 0 ? q : std::min(m_current.quality, q);
  }
  if (m_kind != eval::RunKind::Enrolment) {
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
  if (m_deleteEnrolled) {
    m_await = Await::Delete;
    ExpectAnswer();
    Main().PacketManager().DeleteUser(m_current.id);
    return;
  }
  FinishAttempt(m_verdict);
}

void CEvalDlg::OnMatchReply(const protocol::CPacket& reply) {
  if (m_await != Await::Verdict) return;
  m_current.totalMs = static_cast<float>(SinceStart());
  m_verdict = reply.Param1;
  if (m_state == State::Stopping) {
    FinishAttempt(reply.Param1);
    return;
  }
  if (m_kind == eval::RunKind::Identification && reply.Param1 == kOk)
    m_current.id = protocol::ReplyIdText(protocol::ReplyData(reply));
  // Only a comparison has an image whose quality can be asked for.
  if (reply.Param1 != kOk && reply.Param1 != kFailed) {
    FinishAttempt(reply.Param1);
    return;
  }
  AskQuality(m_kind == eval::RunKind::Identification ? services::kPurposeIdentifyQuality
                                                     : services::kPurposeVerifyQuality);
}

void CEvalDlg::OnEnrolReply(const protocol::CPacket& reply) {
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
    if (m_enrolStored && m_deleteEnrolled) {
      m_await = Await::Delete;
      ExpectAnswer();
      Main().PacketManager().DeleteUser(m_current.id);
    } else {
      FinishAttempt(m_verdict);
    }
    return;
  }
  AskQuality(services::kPurposeRegistration);
}

void CEvalDlg::OnDeleteReply(const protocol::CPacket& reply) {
  if (m_await != Await::Delete) return;
  if (reply.Param1 == kOk) {
    FinishAttempt(m_verdict);
    return;
  }
  // Without the deletion the database fills up: the run ends, counting this attempt.
  FinishAttempt(m_verdict, false);
  Main().ReportResult(reply.Param1);
}

bool CEvalDlg::KeepImage() {
  const CImageDlg& image = Main().m_imageDlg;
  char number[16];
  std::snprintf(number, sizeof number, "%05zu", m_attempts.size() + 1);
  const std::string path = (std::filesystem::path(m_folder) /
                            (eval::FileStem(m_label) + "_" + number + (m_wsq ? ".wsq" : ".bmp")))
                               .string();
  const files::SaveStatus status = files::SaveImage(path, image.m_image, image.m_imageWidth, image.m_imageHeight);
  if (status == files::SaveStatus::Ok) return true;
  std::string why = files::FileErrorText(status, path);
  if (why.empty()) why = ui::LoadString(files::SaveStatusStringId(status)) + " (" + path + ")";
  const std::string text =
      ui::FormatString(str::EvalImageNotSaved, {static_cast<long long>(m_attempts.size() + 1), why});
  // The image reply is the last answer of this attempt the run takes; its quality
  // request still goes out and its answer is dropped.
  EndRun(ui::FormatString(str::EvalStopped, {static_cast<long long>(m_attempts.size())}));
  ui::MessageBox(text, ui::MessageIcon::Error);
  return false;
}

// ---------------------------------------------------------------------------------------
// Figures and charts

std::string CEvalDlg::ResultText(std::uint32_t result) const {
  return ui::LoadString(protocol::LookupResult(result).stringId);
}

void CEvalDlg::Refresh() {
  if (!IsCreated()) return;
  const auto done = static_cast<int>(m_attempts.size());
  const int total = std::max(1, m_total);
  ui::Control& bar = Ctl(kIdEvalProgress);
  bar.SetRange(0, total);
  bar.SetPosition(std::min(done, total));
  bar.Invalidate();
  std::string text = m_total > 0 ? std::to_string(done) + " / " + std::to_string(m_total) : std::string();
  if (m_state != State::Idle && done > 0) {
    const double elapsed = static_cast<double>(Loop()->Now() - m_runStart) / 1000.0;
    text += ", " + Duration(elapsed / done * (m_total - done)) + " left";
  } else if (done > 0) {
    text += ", " + Fixed(static_cast<double>(m_stats.ElapsedMs()) / 1000.0, 1) + " s";
  }
  Ctl(kIdEvalProgressText).SetText(text);
  FillResults();
  DrawCharts();
}

void CEvalDlg::PaintProgress(ui::Surface& s) const {
  s.ClearText();
  const int width = s.Width(), height = s.Height();
  s.Fill({0, 0, width, height}, {255, 255, 255});
  if (m_total <= 0 || m_attempts.empty()) return;
  const double share = std::min(1.0, static_cast<double>(m_attempts.size()) / m_total);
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

void CEvalDlg::FillResults() {
  ui::Control& list = Ctl(kIdEvalResults);
  ui::RowBatch batch(list);
  list.DeleteAllRows();
  auto row = [&](const std::string& figure, const std::string& value) {
    const int r = list.InsertRow(list.RowCount(), figure);
    list.SetCell(r, 1, value);
  };
  if (m_attempts.empty() && m_state == State::Idle) return;
  row("Run", ui::LoadString(str::RunCaptures + static_cast<int>(m_kind)));
  row("Attempts", std::to_string(m_attempts.size()) + " of " + std::to_string(m_total));
  const eval::Rate success = m_stats.SuccessRate();
  switch (m_kind) {
    case eval::RunKind::Genuine: {
      const eval::Rate frr = m_stats.FalseRejectionRate();
      row("False rejection rate", Percent(frr));
      row("  95 % interval", Interval(frr));
      break;
    }
    case eval::RunKind::Impostor: {
      const eval::Rate far = m_stats.FalseAcceptanceRate();
      row("False acceptance rate", Percent(far));
      row("  95 % interval", Interval(far));
      break;
    }
    default: break;
  }
  row("Success rate", Percent(success));
  row("  95 % interval", Interval(success));
  const eval::Rate failure = m_stats.FailureRate();
  row("Failure rate", Percent(failure));
  row("  95 % interval", Interval(failure));
  for (const auto& [code, count] : m_stats.ResultCounts())
    row("Result " + std::to_string(code), std::to_string(count) + " x " + ResultText(code));
  if (m_kind == eval::RunKind::Captures) row("Capture ms", Times(m_stats.CaptureSummary()));
  row("Response ms", Times(m_stats.TotalSummary()));
  const eval::Histogram& quality = m_stats.Quality();
  if (quality.Total() > 0) {
    double sum = 0;
    int low = 100, high = 0;
    std::size_t n = 0;
    for (const eval::AttemptRecord& a : m_attempts)
      if (a.quality >= 0) {
        sum += a.quality;
        low = std::min<int>(low, a.quality);
        high = std::max<int>(high, a.quality);
        ++n;
      }
    row("Quality", "mean " + Fixed(sum / static_cast<double>(n), 1) + ", min " + std::to_string(low) + ", max " +
                       std::to_string(high) + " (" + std::to_string(n) + " images)");
  }
}

void CEvalDlg::DrawCharts() {
  // Quality histogram.
  ui::ChartData quality;
  quality.title = "Image quality";
  quality.xTitle = "quality";
  quality.yTitle = "attempts";
  const eval::Histogram& q = m_stats.Quality();
  ui::ChartSeries qs{"attempts", {}};
  for (std::size_t i = 0; i < q.Bins().size(); ++i) {
    quality.categories.push_back(std::to_string(static_cast<int>(q.Edge(i))));
    qs.values.push_back(static_cast<double>(q.Bins()[i]));
  }
  quality.series.push_back(std::move(qs));
  Ctl(kIdEvalQualityChart).SetChart(std::move(quality));

  // Response times.
  const eval::TimeBins bins = eval::TotalTimeBins(m_attempts, kEvalTimeBins);
  ui::ChartData times;
  times.title = "Response time";
  times.xTitle = "seconds";
  times.yTitle = "attempts";
  times.categories = bins.labels;
  times.series.push_back({"attempts", bins.counts});
  Ctl(kIdEvalTimeChart).SetChart(std::move(times));

  // Outcome along the run.
  const eval::OutcomeSeries along = eval::OutcomeAlongRun(m_attempts, kEvalOutcomePoints);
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
  return eval::AttemptsCsv(m_attempts, m_kind, m_label, [this](std::uint32_t r) { return ResultText(r); });
}

std::string CEvalDlg::SummaryFileText() const {
  std::string out = "started: " + m_runStarted + "\n";
  if (!m_id.empty() && m_kind != eval::RunKind::Captures && m_kind != eval::RunKind::Identification)
    out += (m_kind == eval::RunKind::Enrolment ? "first id: " : "id: ") + m_id + "\n";
  out += "finger: " + m_label + "\n";
  out += "attempts asked: " + std::to_string(m_total) + "\n";
  out += eval::SummaryText(m_stats, eval::RunKindName(m_kind));
  if (m_kind == eval::RunKind::Genuine) {
    const eval::Rate r = m_stats.FalseRejectionRate();
    out += "false rejection rate: " + Percent(r) + ", 95 % CI " + Interval(r) + "\n";
  } else if (m_kind == eval::RunKind::Impostor) {
    const eval::Rate r = m_stats.FalseAcceptanceRate();
    out += "false acceptance rate: " + Percent(r) + ", 95 % CI " + Interval(r) + "\n";
  }
  return out;
}

void CEvalDlg::OnSaveCsv() { SaveText(CsvFileText(), std::string(kCsvFilter), "csv", str::EvalCsvSaved); }

void CEvalDlg::OnSaveSummary() {
  SaveText(SummaryFileText(), std::string(kSummaryFilter), "txt", str::EvalSummarySaved);
}

void CEvalDlg::SaveText(const std::string& text, const std::string& filter, const std::string& extension,
                        int savedId) {
  if (m_attempts.empty()) {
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
