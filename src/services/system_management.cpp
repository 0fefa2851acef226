#include "services/system_management.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "app/quorvel_dlg.h"
#include "platform/calendar.h"
#include "protocol/catalogue.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace services {

namespace {

// Said in the status row while an upgrade runs, in place of a Cancel.
constexpr std::string_view kTextFirmwareNoCancel = "It cannot be stopped: the module would be left without firmware";

using protocol::Cmd;
using protocol::CPacket;
using protocol::ToCode;
namespace result = protocol::result;

constexpr std::string_view kTextStatusPrefix = "Status =  ";

// Result code that ReportResult shows as "Error!!!" (no text of its own).
constexpr std::uint32_t kResultError = 0;

// Module status (GetStatus Param2) to its text; other values read as busy.
constexpr std::array kStatusTexts{str::Idle, str::Busy, str::Busy, str::DbUploading, str::AutoOnMode};

// Single registration, one row per registration step the GetProgress reply may find.
struct RegistrationRow {
  bool twoTemplates;        // the module keeps two templates a user
  int step;                 // registration step now
  int box;                  // text of the information box the user closes with OK
  int nextStep;             // registration step afterwards
  std::uint32_t code;       // RegisterUser Param2 with "Different Finger" unchecked
  std::uint32_t codeOther;  // ... and checked
};
constexpr std::array kRegistrationTable = std::to_array<RegistrationRow>({
    {true, 1, str::LiftFingertip, 1, 1, 2},
    {false, 1, str::LiftFingertip, 2, 1, 2},
    {false, 2, str::SecondFingerRegister, 3, 3, 3},
    {false, 3, str::LiftFingertip, 4, 4, 5},
});

// Template modification from the sensor: the second scan's code by the first scan's
// code and the modification type.
struct ModificationRow {
  int code;       // modification code of the first scan
  int type;       // modification type that takes `next`
  int next;       // new code for `type`
  int nextOther;  // new code for the other type
};
constexpr std::array kModificationTable = std::to_array<ModificationRow>({
    {32, 7, 33, 34},
    {35, 9, 36, 37},
});

// Several-finger registration: RegisterFingers step codes.
constexpr std::uint32_t kFingerStepStart = 0;
constexpr std::uint32_t kFingerStepSecondScan = 2;
constexpr std::uint32_t kFingerStepFinish = 4;
constexpr int kLastFingerIndex = 9;


bool IsReplyTo(unsigned msg, Cmd command) { return protocol::ReplyMessageFor(ToCode(command)) == msg; }

// An information box that the user must close with OK for the conversation to go on.
bool Confirmed(int stringId) {
  return ui::MessageBox(ui::LoadString(stringId), ui::MessageIcon::Information, ui::MessageButtons::Ok) ==
         ui::MessageResult::Ok;
}

}  // namespace

void CSystemManagement::OnReply(unsigned msg, const CPacket& reply) {
  if (IsReplyTo(msg, Cmd::GetStatus))
    OnStatusReply(reply);
  else if (IsReplyTo(msg, Cmd::GetImage))
    OnImageReply(reply);
  else if (IsReplyTo(msg, Cmd::FirmwareBlock))
    OnFirmwareReply(reply);
  else if (IsReplyTo(msg, Cmd::SetTime))
    OnSetTimeReply(reply);
  else if (IsReplyTo(msg, Cmd::GetTime))
    OnGetTimeReply(reply);
  else if (IsReplyTo(msg, Cmd::GetProgress)) {
    OnProgressReply(reply);
    // A registration that succeeded before this quality answer may read the user list now.
    Main().m_dbManagement.LineFreeAfterRegistration();
  }
}

// ---------------------------------------------------------------------------------------
// Status and clock

void CSystemManagement::OnStatusReply(const CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param1 != result::kSucceeded) {
    main.ReportResult(reply.Param1);
    return;
  }
  pages::CImageDlg& page = main.m_imageDlg;
  const int textId = reply.Param2 < kStatusTexts.size() ? kStatusTexts[reply.Param2] : str::Busy;
  page.m_info[pages::kInfoStatus] = ui::LoadString(textId);
  main.SetStatusText(std::string(kTextStatusPrefix) + page.m_info[pages::kInfoStatus]);
  if (main.m_connectionAnnounce == 1) {
    main.m_connectionAnnounce = 0;
    if (page.IsCreated())
      for (const auto& control : page.Controls()) control->Invalidate();
    main.SetStatusText(ui::LoadString(str::ConnectionSucceeded));
    ui::MessageBox(ui::LoadString(str::ConnectionSucceeded), ui::MessageIcon::Information);
    main.m_lineSwitch.OnConnectionAnnounced();
    main.m_evaluationRun.OnConnectionAnnounced();
  }
  page.Refresh();
}

void CSystemManagement::OnSetTimeReply(const CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param1 != result::kSucceeded) {
    main.ReportResult(reply.Param1);
    return;
  }
  if (main.m_connectionAnnounce == 1) {
    main.PacketManager().GetStatus();
    return;
  }
  main.SetStatusText(ui::LoadString(str::SetTimeSucceeded));
  ui::MessageBox(ui::LoadString(str::SetTimeSucceeded), ui::MessageIcon::Information);
}

void CSystemManagement::OnGetTimeReply(const CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param1 != result::kSucceeded) {
    main.ReportResult(reply.Param1);
    return;
  }
  // The record is read whatever DataSize says: the data area always holds these bytes.
  const platform::CalendarTime t =
      platform::FromBcdTime(std::span<const std::uint8_t, platform::kBcdTimeBytes>(reply.Data.data(),
                                                                                   platform::kBcdTimeBytes));
  pages::CUserDlg& page = main.m_userDlg;
  page.m_year = t.year;
  page.m_month = t.month;
  page.m_day = t.day;
  page.m_hour = t.hour;
  page.m_minute = t.minute;
  page.m_second = t.second;
  page.m_moduleTimeText = platform::CalendarText(t);
  page.ShowModuleTime();
  main.SetStatusText("Module clock read: " + page.m_moduleTimeText + ".");
}

// ---------------------------------------------------------------------------------------
// Image transfer

void CSystemManagement::OnImageReply(const CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  pages::CImageDlg& page = main.m_imageDlg;
  packets::CPacketManagerWnd& pm = main.PacketManager();
  // A second answer to a block asked for twice, or the answer to a stopped capture.
  if (!pm.AcceptBlockReply(reply)) return;
  // However this answer ends, the status row shows the capture only while a block is
  // awaited.
  struct EndWhenOver {
    app::CQuorvelDlg& main;
    ~EndWhenOver() {
      if (!main.PacketManager().Awaits(Cmd::GetImage)) main.EndBusy(app::CQuorvelDlg::Transfer::Capture);
    }
  } endWhenOver{main};
  if (pm.CancelRequested()) {
    main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
    pm.SetCancelRequest(false);
    pm.ResetAssembler();
    return;
  }
  if (reply.Param1 != result::kSucceeded && main.m_evaluationRun.Running()) {
    // An attempt of the evaluation run: counted there, no box.
    main.m_evaluationRun.OnCaptureFailed(reply.Param1);
    return;
  }
  switch (reply.Param1) {
    case result::kSucceeded:
      OnImageBlock(reply);
      return;
    case result::kCaptureTimeOut:
      if (main.m_continuousCapture == 1) {
        main.SetStatusText(ui::LoadString(str::CaptureTimeOut));
        ui::MessageBox(ui::LoadString(str::CaptureTimeOut), ui::MessageIcon::Error);
        ++page.m_failed;
        page.RequestCapture();
      } else {
        main.ReportResult(reply.Param1);
      }
      return;
    case result::kCanceled:
      main.SetStatusText(ui::LoadString(str::Canceled));
      ui::MessageBox(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
      return;
    default:
      main.ReportResult(reply.Param1);
      return;
  }
}

void CSystemManagement::OnImageBlock(const CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  pages::CImageDlg& page = main.m_imageDlg;
  const std::uint32_t block = (reply.Param2 >> 8) & 0xFF;
  const std::uint32_t last = reply.Param2 & 0xFF;
  const std::size_t blockSize = main.m_moduleFamily == 2 ? kImageBlockSizeFamily2 : kImageBlockSize;

  const bool evaluation = main.m_evaluationRun.Running();
  if (!StoreImageBlock(reply, block * blockSize)) {
    // Not this image's block: nothing is written, and the transfer ends.
    main.m_bulkTransfer = 0;
    EndContinuousRun();
    if (evaluation)
      main.m_evaluationRun.OnCaptureFailed(kResultError);
    else
      main.ReportResult(kResultError);
    return;
  }
  if (evaluation) main.m_evaluationRun.OnImageBlock(block, last);
  if (main.BusyTransfer() == app::CQuorvelDlg::Transfer::Capture) {
    // The finger is on: from the first block the bar counts blocks, and the time left
    // is measured from there.
    if (block == 0)
      main.BeginBusy(app::CQuorvelDlg::Transfer::Capture, "Image block", static_cast<int>(last) + 1,
                     [&main] { main.m_basicDlg.OnCancelWork(); });
    main.Progress(static_cast<int>(block) + 1);
  }
  if (block < last) {
    main.SetStatusText(ui::FormatString(str::ReceivingImagePercent, {ui::Num(block * 100 / last)}));
    page.ShowImage();
    RequestImageBlock(block + 1);
    return;
  }
  main.SetStatusText(ui::LoadString(str::ReceivingImageComplete));
  page.m_imageWhole = true;
  page.ShowImage();
  if (main.m_continuousCapture == 1) {
    ++page.m_succeeded;
    const auto pixels = static_cast<std::size_t>(std::max(0, page.m_imageWidth) * std::max(0, page.m_imageHeight));
    std::fill_n(page.m_image.begin(), std::min(pixels, page.m_image.size()), std::uint8_t{0xFF});
    page.ShowImage();
    page.RequestCapture();
  } else {
    if (evaluation) main.m_evaluationRun.OnImageComplete();
    m_progressPurpose = kPurposeCaptureQuality;
    main.PacketManager().GetProgress();
  }
}

bool CSystemManagement::StoreImageBlock(const CPacket& reply, std::size_t offset) {
  const pages::CImageDlg& page = Main().m_imageDlg;
  const auto pixels = static_cast<std::size_t>(std::max(0, page.m_imageWidth) * std::max(0, page.m_imageHeight));
  const std::size_t limit = std::min(pixels, page.m_image.size());
  const std::size_t size = reply.DataSize;
  if (size > reply.ValidDataSize() || offset > limit || size > limit - offset) return false;
  std::copy_n(reply.Data.begin(), size, Main().m_imageDlg.m_image.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

void CSystemManagement::RequestImageBlock(std::uint32_t block) { Main().PacketManager().GetImage(block); }

void CSystemManagement::EndContinuousRun() {
  app::CQuorvelDlg& main = Main();
  if (main.m_continuousCapture == 0) return;
  main.m_continuousCapture = 0;
  main.EndBusy(app::CQuorvelDlg::Transfer::ContinuousCapture);
  pages::CImageDlg& page = main.m_imageDlg;
  if (!page.IsCreated()) return;
  page.EnableCommandButtons(true);
  page.Ctl(pages::kIdCaptureStart).SetText(ui::LoadString(str::CaptureStart));
}

void CSystemManagement::OnTransferAbandoned(std::uint32_t command, std::string_view reason) {
  app::CQuorvelDlg& main = Main();
  main.EndBusy(app::CQuorvelDlg::Transfer::Capture);
  main.SetStatusText(reason);
  main.m_bulkTransfer = 0;
  if (command == ToCode(Cmd::GetImage)) {
    // No reply is coming: a cancel asked for meanwhile has nothing left to act on.
    main.PacketManager().SetCancelRequest(false);
    EndContinuousRun();
    if (main.m_evaluationRun.Running()) main.m_evaluationRun.OnTransferAbandoned();
  } else {
    EndUpgrade();
  }
}

// ---------------------------------------------------------------------------------------
// Firmware upgrade

bool CSystemManagement::StartFirmwareUpgrade(const std::string& path, bool confirm) {
  app::CQuorvelDlg& main = Main();
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  std::FILE* file = error ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    main.ShowAndSetStatus(std::string(kTextFirmwareUnreadable) + path, ui::MessageIcon::Error);
    return false;
  }
  std::fclose(file);
  if (size == 0) {
    main.ShowAndSetStatus(kTextFirmwareEmpty, ui::MessageIcon::Error);
    return false;
  }
  if (size > packets::kFirmwareMaxFileSize) {
    main.ShowAndSetStatus(kTextFirmwareTooLarge, ui::MessageIcon::Error);
    return false;
  }
  if (confirm) {
    const std::string question =
        "Flash the firmware file " + path + " (" + std::to_string(size) + " bytes) to the module?\nIts firmware now: " +
        ui::Format("%x.%02x", {ui::Num((main.m_firmwareVersion >> 8) & 0xFF), ui::Num(main.m_firmwareVersion & 0xFF)}) +
        ". Once the blocks flow the update cannot be stopped.";
    if (ui::MessageBox(question, ui::MessageIcon::Question, ui::MessageButtons::YesNoDefaultNo) !=
        ui::MessageResult::Yes) {
      main.SetStatusText("Firmware update not started.");
      return false;
    }
  }
  main.m_basicDlg.m_firmwarePath = path;
  main.PacketManager().SetFirmwareFile(path, static_cast<std::uint32_t>(size));
  OpenProgressPopup(0);
  main.m_bulkTransfer = 1;
  // The first block goes out at once, and from then on stopping would leave the module
  // without firmware: the status row counts the blocks and offers no Cancel.
  main.BeginBusy(app::CQuorvelDlg::Transfer::Firmware, "Firmware block",
                 static_cast<int>(main.PacketManager().LastBlockNumber()) + 1);
  main.ForbidCancel(kTextFirmwareNoCancel);
  return SendFirmwareBlock(0);
}

void CSystemManagement::OpenProgressPopup(int position) {
  app::CQuorvelDlg& main = Main();
  widgets::CPopupProgressDlg& popup = main.m_popupProgress;
  if (!popup.Create(*main.Loop(), &main)) return;
  popup.m_bar.SetRange(0, static_cast<int>(main.PacketManager().LastBlockNumber()) + 1);
  popup.m_bar.SetPos(position);
  popup.m_bar.SetStep(1);
}

bool CSystemManagement::SendFirmwareBlock(std::uint32_t block) {
  if (Main().PacketManager().FirmwareBlock(Main().m_basicDlg.m_firmwarePath, block)) return true;
  FailUpgrade(packets::kTextUpgradeFileError);
  return false;
}

void CSystemManagement::EndUpgrade() {
  // Any acknowledgement still on its way is not for an upgrade any more.
  Main().PacketManager().AbandonBlockTransfer();
  Main().m_popupProgress.Close();
  Main().m_bulkTransfer = 0;
  Main().EndBusy(app::CQuorvelDlg::Transfer::Firmware);
}

void CSystemManagement::FailUpgrade(std::string_view text) {
  EndUpgrade();
  Main().ShowAndSetStatus(text, ui::MessageIcon::Error);
}

void CSystemManagement::OnFirmwareReply(const CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  widgets::CPopupProgressDlg& popup = main.m_popupProgress;
  packets::CPacketManagerWnd& pm = main.PacketManager();
  // Outside an upgrade, or a second answer to a block sent twice.
  if (!pm.AcceptBlockReply(reply)) return;
  if (!popup.HasWindow()) {
    if (ui::MessageBox(ui::LoadString(str::ConfirmQuitFirmwareUpdate), ui::MessageIcon::Warning,
                       ui::MessageButtons::YesNo) == ui::MessageResult::Yes) {
      EndUpgrade();
      return;
    }
    // Back where the bar was: every block before the current one is acknowledged.
    const std::uint32_t current = pm.FirmwareBlockNumber();
    OpenProgressPopup(static_cast<int>(current));
    if (current != 0 && current == pm.LastBlockNumber()) popup.FinalStepNotice();
  }
  switch (reply.Param1) {
    case result::kSucceeded: {
      if (popup.HasWindow()) popup.m_bar.StepIt();
      const std::uint32_t acknowledged = reply.Param2 >> 8;
      const std::uint32_t last = pm.LastBlockNumber();
      main.Progress(static_cast<int>(acknowledged) + 1);
      if (acknowledged != last) {
        const std::uint32_t next = acknowledged + 1;
        if (SendFirmwareBlock(next) && next == last) popup.FinalStepNotice();
        return;
      }
      if (popup.HasWindow()) popup.m_bar.StepIt();
      EndUpgrade();
      main.ShowAndSetStatus(ui::LoadString(str::FirmwareUpdateComplete), ui::MessageIcon::Information);
      return;
    }
    case result::kFailed:
      SendFirmwareBlock(pm.FirmwareBlockNumber());
      return;
    case result::kInvalidParameter:
      EndUpgrade();
      main.ReportResult(reply.Param1);
      return;
    case result::kCanceled:
      EndUpgrade();
      main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
      return;
    default:
      // The module gave up without a reason: the upgrade ends without a message.
      EndUpgrade();
      return;
  }
}

// ---------------------------------------------------------------------------------------
// GetProgress: image quality and the capture steps of registration and modification

void CSystemManagement::OnProgressReply(const CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (main.m_evaluationRun.Running()) {
    // The quality of an evaluation attempt: the run counts it and goes on.
    if (reply.Param1 == result::kSucceeded) m_lastImageQuality = static_cast<int>(reply.Param2);
    main.m_evaluationRun.OnQuality(reply.Param1, reply.Param2);
    return;
  }
  if (reply.Param1 == result::kFailed) {
    main.SetStatusText(ui::LoadString(str::QualityCheckFailed));
    return;
  }
  if (reply.Param1 != result::kSucceeded) {
    main.ReportResult(reply.Param1);
    return;
  }
  main.m_bulkTransfer = 0;
  m_lastImageQuality = static_cast<int>(reply.Param2);
  main.SetStatusText(ui::FormatString(str::ImageQuality, {ui::Num(m_lastImageQuality)}));
  switch (m_progressPurpose) {
    case kPurposeRegistration:
      ContinueRegistration();
      return;
    case kPurposeModification:
      ContinueModification();
      return;
    case kPurposeFingerRegistration:
      ContinueFingerRegistration();
      return;
    default:
      return;
  }
}

void CSystemManagement::ContinueRegistration() {
  pages::CBasicDlg& page = Main().m_basicDlg;
  const bool twoTemplates = Main().m_templateCount == 2;
  const auto row = std::find_if(kRegistrationTable.begin(), kRegistrationTable.end(), [&](const RegistrationRow& r) {
    return r.twoTemplates == twoTemplates && r.step == page.m_registrationStep;
  });
  if (row == kRegistrationTable.end() || !Confirmed(row->box)) return;
  page.m_registrationStep = row->nextStep;
  SendRegisterUser(page.DifferentFinger() ? row->codeOther : row->code);
}

void CSystemManagement::SendRegisterUser(std::uint32_t stepCode) {
  Main().PacketManager().RegisterUser(static_cast<std::uint32_t>(Main().m_basicDlg.m_authorityChoice), stepCode, {});
}

void CSystemManagement::ContinueModification() {
  pages::CBasicDlg& page = Main().m_basicDlg;
  const auto row = std::find_if(kModificationTable.begin(), kModificationTable.end(),
                                [&](const ModificationRow& r) { return r.code == page.m_modificationCode; });
  if (row == kModificationTable.end() || !Confirmed(str::LiftFingertip)) return;
  page.m_modificationCode = page.m_modificationType == row->type ? row->next : row->nextOther;
  Main().PacketManager().ModifyUser(static_cast<std::uint32_t>(page.m_modificationCode),
                                    static_cast<std::uint32_t>(page.m_modificationType), page.m_modificationId, {}, {},
                                    0);
}

void CSystemManagement::ContinueFingerRegistration() {
  pages::CBasicDlg& page = Main().m_basicDlg;
  if (page.m_registrationStep == 1) {
    if (!Confirmed(str::LiftFingertip)) return;
    page.m_registrationStep = 2;
    SendRegisterFingers(static_cast<std::uint32_t>(page.m_fingerIndex), kFingerStepSecondScan);
    return;
  }
  if (page.m_registrationStep != 2) return;
  const bool more = ui::MessageBox(ui::LoadString(str::RegisterMoreFinger), ui::MessageIcon::Information,
                                   ui::MessageButtons::YesNo) == ui::MessageResult::Yes;
  if (more && page.m_fingerIndex != kLastFingerIndex) {
    ++page.m_fingerIndex;
    page.m_registrationStep = 1;
    SendRegisterFingers(static_cast<std::uint32_t>(page.m_fingerIndex), kFingerStepStart);
    return;
  }
  if (more && !Confirmed(str::MaxFingersExceeded)) return;
  page.m_fingerIndex = 0;
  SendRegisterFingers(0, kFingerStepFinish);
}

void CSystemManagement::SendRegisterFingers(std::uint32_t fingerIndex, std::uint32_t step) {
  Main().PacketManager().RegisterFingers(static_cast<std::uint32_t>(Main().m_basicDlg.m_authorityChoice), fingerIndex,
                                         step, {});
}

}  // namespace services
