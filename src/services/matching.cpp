/*
 * Turns the replies to the matching commands into user feedback. OnReply picks one handler by
 * reply message number, and each handler branches on the result code in Param1. Success and
 * failure get a box and the status line, a cancel gets the shared Canceled notice, and any other
 * code goes to the main window's ReportResult. After success or failure, Verify, Identify,
 * InstantMatch and GetTemplate, and InstantIdentify only on success, set a progress purpose and
 * send GetProgress. The GetProgress reply is read elsewhere. Every handler reaches the window
 * through Main() and keeps nothing between calls.
 */
#include "services/matching.h"

#include <string_view>

#include "app/quorvel_dlg.h"
#include "files/template_file.h"
#include "protocol/catalogue.h"
#include "protocol/reply_fields.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace services {

namespace {

// Reply message numbers routed to this service; OnReply ignores any other number through its
// default case.
constexpr unsigned kMsgVerify = 1044;
constexpr unsigned kMsgIdentify = 1045;
constexpr unsigned kMsgInstantMatch = 1046;
constexpr unsigned kMsgTemplate = 1047;
constexpr unsigned kMsgCancel = 1048;
constexpr unsigned kMsgInstantVerify = 1049;
constexpr unsigned kMsgInstantIdentify = 1050;
constexpr unsigned kMsgAutoOn = 1051;
constexpr unsigned kMsgAutoIdentify = 1052;

// Result codes found in Param1; every handler passes any value outside its own cases to
// ReportResult.
constexpr std::uint32_t kOk = 1;
constexpr std::uint32_t kFailed = 2;
constexpr std::uint32_t kCanceled = 13;
constexpr std::uint32_t kIdle = 16;

// Param2 of a failed SetAutoOn reply that marks the connection-refused case in OnAutoOn.
constexpr std::uint32_t kAutoOnRefusesConnection = 1;
constexpr std::uintptr_t kConnectTimer = 1;  // the Main page's connection time-out

constexpr std::string_view kVerifySucceeded = "Verification Succeeded!!!";
constexpr std::string_view kVerifyFailed = "Verification Failed!!!";
constexpr std::string_view kIdentifySucceeded = "Identification Succeeded!!!";
constexpr std::string_view kIdentifyFailed = "Identification Failed!!!";
constexpr std::string_view kInstantMatchSucceeded = "Instant Matching succeeded!!";
constexpr std::string_view kInstantMatchFailed = "Instant Matching failed!!";
constexpr std::string_view kTemplateFailed = "Get template failed!!!";
constexpr std::string_view kInstantVerifySucceeded = "Instant Verification succeeded!!";
constexpr std::string_view kInstantVerifyFailed = "Instant Verification failed!!";
constexpr std::string_view kInstantIdentifySucceeded = "Instant Identification succeeded!!";
constexpr std::string_view kInstantIdentifyFailed = "Instant Identification failed!!";
constexpr std::string_view kAutoIdentifySucceeded = "Auto Identification succeeded!!!";
constexpr std::string_view kAutoIdentifyFailed = "Auto Identification failed!!!";
constexpr std::string_view kAutoOnSucceeded = "Auto Identify configure succeeded!!!";
constexpr std::string_view kAutoOnNoConnection = "Beacuse of the Auto-On, cannot make connection. Please reboot.";
constexpr std::string_view kAutoOnFailed = "Auto Identify configure failed!!!";

// Verify and InstantVerify replies carry the matched index in Param2; it is cast to int32 for
// ui::Num.
std::string IndexSuffix(std::uint32_t index) {
  return ui::FormatString(str::IndexSuffix, {ui::Num(static_cast<std::int32_t>(index))});
}

// Combines the ID text read from the reply's data area with the template index from the reply
// fields into one suffix, for example an ID and index 3 in the str::IdIndexSuffix layout.
std::string IdIndexSuffix(const protocol::CPacket& reply) {
  return ui::FormatString(str::IdIndexSuffix, {protocol::ReplyIdText(protocol::ReplyData(reply)),
                                               ui::Num(protocol::ReplyTemplateIndex(reply))});
}

}  // namespace

void CMatching::OnReply(unsigned msg, const protocol::CPacket& reply) {
  // Only Verify and Identify go to the evaluation run; InstantMatch and the others still show
  // boxes while a run is active.
  if ((msg == kMsgVerify || msg == kMsgIdentify) && Main().m_evaluationRun.Running()) {
    // An attempt of the evaluation run: counted there, no box.
    Main().m_evaluationRun.OnMatchReply(reply);
    return;
  }
  switch (msg) {
    case kMsgVerify: OnVerify(reply); break;
    case kMsgIdentify: OnIdentify(reply); break;
    case kMsgInstantMatch: OnInstantMatch(reply); break;
    case kMsgTemplate: OnTemplate(reply); break;
    case kMsgCancel: OnCancel(reply); break;
    case kMsgInstantVerify: OnInstantVerify(reply); break;
    case kMsgInstantIdentify: OnInstantIdentify(reply); break;
    case kMsgAutoOn: OnAutoOn(reply); break;
    case kMsgAutoIdentify: OnAutoIdentify(reply); break;
    default: break;
  }
}

// The purpose must be set before GetProgress goes out, so the handler of the progress reply knows
// which quality it receives.
void CMatching::AskQuality(int purpose) {
  Main().m_systemManagement.SetProgressPurpose(purpose);
  Main().PacketManager().GetProgress();
}

void CMatching::Canceled() { Main().ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information); }

void CMatching::OnVerify(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk: {
      // The suffix is built once and used twice: the box shows the full sentence, the status line
      // only the suffix.
      const std::string suffix = IndexSuffix(reply.Param2);
      ui::MessageBox(std::string(kVerifySucceeded) + suffix, ui::MessageIcon::Information);
      main.SetStatusText(suffix);
      break;
    }
    case kFailed: main.ShowAndSetStatus(kVerifyFailed, ui::MessageIcon::Error); break;
    // return, not break: a cancel or an unrecognised code skips the quality request below.
    case kCanceled: Canceled(); return;
    default: main.ReportResult(reply.Param1); return;
  }
  // Reached only after kOk or kFailed.
  AskQuality(kPurposeVerifyQuality);
}

void CMatching::OnIdentify(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk:
      main.ShowAndSetStatus(std::string(kIdentifySucceeded) + IdIndexSuffix(reply), ui::MessageIcon::Information);
      break;
    case kFailed: main.ShowAndSetStatus(kIdentifyFailed, ui::MessageIcon::Error); break;
    case kCanceled: Canceled(); return;
    default: main.ReportResult(reply.Param1); return;
  }
  AskQuality(kPurposeIdentifyQuality);
}

void CMatching::OnInstantMatch(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk: main.ShowAndSetStatus(kInstantMatchSucceeded, ui::MessageIcon::Information); break;
    case kFailed: main.ShowAndSetStatus(kInstantMatchFailed, ui::MessageIcon::Error); break;
    case kCanceled: Canceled(); return;
    default: main.ReportResult(reply.Param1); return;
  }
  AskQuality(kPurposeMatchQuality);
}

void CMatching::OnTemplate(const protocol::CPacket& reply) {
  switch (reply.Param1) {
    // SaveTemplate returns nothing, so the quality request below goes out even if the dialog is
    // dismissed or the write fails.
    case kOk: SaveTemplate(reply); break;
    case kFailed: Main().ShowAndSetStatus(kTemplateFailed, ui::MessageIcon::Error); break;
    case kCanceled: Canceled(); return;
    default: Main().ReportResult(reply.Param1); return;
  }
  AskQuality(kPurposeTemplateQuality);
}

void CMatching::SaveTemplate(const protocol::CPacket& reply) {
  const auto chosen = ui::FileDialog({ui::FileDialogKind::Save, std::string(files::kTemplateFilter),
                                      std::string(files::kTemplateDefaultExtension), ""});
  // A dialog that is not confirmed loses the template; nothing is shown.
  if (chosen.empty()) return;
  // Only the first chosen path is used.
  const std::string& path = chosen.front();
  std::string error;
  // On failure WriteTemplateFile leaves its message in error, and that text is shown unchanged.
  if (!files::WriteTemplateFile(path, protocol::ReplyData(reply), error)) {
    Main().ShowAndSetStatus(error, ui::MessageIcon::Error);
    return;
  }
  Main().ShowAndSetStatus(ui::FormatString(str::TemplateSaved, {path}), ui::MessageIcon::Information);
}

void CMatching::OnCancel(const protocol::CPacket& reply) {
  // A Cancel answered with kIdle means the module had nothing to stop, so only the status line
  // changes; every other code, kOk included, goes to ReportResult.
  if (reply.Param1 == kIdle) {
    Main().SetStatusText(ui::LoadString(str::DeviceIdle));
    return;
  }
  Main().ReportResult(reply.Param1);
}

// Sends no quality request in any case, and its status line keeps the bare success text without
// the index.
void CMatching::OnInstantVerify(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk:
      ui::MessageBox(std::string(kInstantVerifySucceeded) + IndexSuffix(reply.Param2), ui::MessageIcon::Information);
      main.SetStatusText(kInstantVerifySucceeded);
      break;
    case kFailed: main.ShowAndSetStatus(kInstantVerifyFailed, ui::MessageIcon::Error); break;
    // break has the same effect as return here, because nothing follows the switch.
    case kCanceled: Canceled(); break;
    default: main.ReportResult(reply.Param1); break;
  }
}

void CMatching::OnInstantIdentify(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk:
      ui::MessageBox(std::string(kInstantIdentifySucceeded) + IdIndexSuffix(reply), ui::MessageIcon::Information);
      main.SetStatusText(kInstantIdentifySucceeded);
      // The quality request is sent only on success, unlike OnIdentify, which also sends it after
      // a failure.
      AskQuality(kPurposeIdentifyQuality);
      break;
    case kFailed: main.ShowAndSetStatus(kInstantIdentifyFailed, ui::MessageIcon::Error); break;
    case kCanceled: Canceled(); break;
    default: main.ReportResult(reply.Param1); break;
  }
}

void CMatching::OnAutoOn(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  // A switch-on the module refused leaves it out of Auto-On: so does the page. (A refused
  // switch-off is only reported: the page never stays locked on the module's word.)
  if (reply.Param1 != kOk && main.m_autoOn != 0) main.m_basicDlg.LeaveAutoOn();
  switch (reply.Param1) {
    case kOk:
      // A zero m_autoOn means the reply answers a switch-off, so that success shows nothing.
      if (main.m_autoOn != 0) main.ShowAndSetStatus(kAutoOnSucceeded, ui::MessageIcon::Information);
      break;
    case kFailed:
      if (reply.Param2 == kAutoOnRefusesConnection) {
        // A module in Auto-On answers the connection this way: the speed scan stops.
        main.Loop()->KillTimer(main.m_imageDlg.Handle(), kConnectTimer);
        main.ShowAndSetStatus(kAutoOnNoConnection, ui::MessageIcon::Error);
      } else {
        main.ShowAndSetStatus(kAutoOnFailed, ui::MessageIcon::Error);
      }
      break;
    default: main.ReportResult(reply.Param1); break;
  }
}

// Has no kCanceled case, so code 13 reaches ReportResult, and no quality request follows any
// outcome.
void CMatching::OnAutoIdentify(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk:
      main.ShowAndSetStatus(std::string(kAutoIdentifySucceeded) +
                                ui::FormatString(str::IdSuffix, {protocol::ReplyIdText(protocol::ReplyData(reply))}),
                            ui::MessageIcon::Information);
      break;
    case kFailed: main.ShowAndSetStatus(kAutoIdentifyFailed, ui::MessageIcon::Error); break;
    // A nonzero result other than kOk or kFailed is handed to ReportResult, as in the other
    // handlers.
    default: main.ReportResult(reply.Param1); break;
  }
}

}  // namespace services
