#include "services/db_management.h"

#include "app/quorvel_dlg.h"
#include "files/template_file.h"
#include "protocol/packet.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace services {

namespace {

constexpr unsigned kMsgLeaveMaster = 1061;
constexpr unsigned kMsgSetMasterPassword = 1062;
constexpr unsigned kMsgDeleteMasterPassword = 1072;
constexpr unsigned kMsgEnterMaster = 1073;

constexpr std::uint32_t kOk = 1;
constexpr std::uint32_t kFailed = 2;
constexpr std::uint32_t kCanceled = 13;

constexpr std::uint32_t kMasterQuery = 3;
constexpr std::uint32_t kByFingerprint = 0;
constexpr std::uint32_t kByPassword = 1;
constexpr std::uint32_t kByDevicePassword = 2;
constexpr std::uint32_t kByTemplate = 4;
constexpr int kDevicePasswordLimit = 15;

// The user-management controls of the Authentication and user page that master mode
// opens; Different Finger (1140) depends on the family, Delete and Modify on their ID boxes.
constexpr int kOpenedByMaster[] = {1137, 1138, 1139, 1142, 1141, 1136, 1132, 1130, 1133, 1135};
constexpr int kClosedByLeaving[] = {1137, 1138, 1139, 1140, 1142, 1141, 1136, 1132, 1130, 1131, 1133, 1134, 1135};

}  // namespace

void CDBManagement::OnReply(unsigned msg, const protocol::CPacket& reply) {
  switch (msg) {
    case kMsgEnterMaster: OnEnterMasterMode(reply); break;
    case kMsgLeaveMaster: OnLeaveMasterMode(reply); break;
    case kMsgSetMasterPassword: OnSetMasterPassword(reply); break;
    case kMsgDeleteMasterPassword: OnDeleteMasterPassword(reply); break;
    default: break;
  }
}

void CDBManagement::EnterMasterMode() {
  app::CQuorvelDlg& main = Main();
  main.m_master = 1;
  pages::CBasicDlg& auth = main.m_basicDlg;
  auth.Ctl(pages::kIdMasterMode).SetText(ui::LoadString(str::LeaveMasterMode));
  for (int id : kOpenedByMaster) auth.Ctl(id).SetEnabled(true);
  main.m_imageDlg.Ctl(pages::kIdMaster).SetText(ui::LoadString(str::LeaveMaster));
  main.m_imageDlg.Ctl(pages::kIdUserRegister).SetEnabled(true);
  main.m_imageDlg.Ctl(pages::kIdDeleteUser).SetEnabled(true);
  main.SetStatusText(ui::LoadString(str::EnterMasterSucceeded));
  auth.Ctl(pages::kIdDifferentFinger).SetEnabled(main.m_moduleFamily != 4 && main.m_moduleFamily != 5);
}

void CDBManagement::OnEnterMasterMode(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param2 == kMasterQuery) {
    if (reply.Param1 == kOk) EnterMasterMode();
    else AskCredentials();
    return;
  }
  switch (reply.Param1) {
    case kOk: EnterMasterMode(); break;
    case kFailed: main.ShowAndSetStatus(ui::LoadString(str::EnterMasterFailed), ui::MessageIcon::Error); break;
    case kCanceled: main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Error); break;
    default: main.ReportResult(reply.Param1); break;
  }
}

void CDBManagement::AskCredentials() {
  app::CQuorvelDlg& main = Main();
  pages::CBasicDlg& auth = main.m_basicDlg;
  packets::CPacketManagerWnd& pm = main.PacketManager();
  std::string id, password;
  switch (auth.MasterAuthorityKind()) {
    case kByFingerprint:
      if (!auth.AskText(str::InputId, false, auth.IdInputLimit(), id)) return;
      pm.EnterMasterMode(kByFingerprint, id, "", {});
      return;
    case kByPassword:
      if (!auth.AskText(str::InputId, false, auth.IdInputLimit(), id)) return;
      if (!auth.AskText(str::InputPassword, true, auth.IdInputLimit(), password)) return;
      pm.EnterMasterMode(kByPassword, id, password, {});
      return;
    case kByDevicePassword:
      if (!auth.AskText(str::InputPassword, true, kDevicePasswordLimit, password)) return;
      pm.EnterMasterMode(kByDevicePassword, "", password, {});
      return;
    case kByTemplate: {
      if (!auth.AskText(str::InputId, false, auth.IdInputLimit(), id)) return;
      std::vector<std::uint8_t> templ;
      const std::size_t room = protocol::kDataAreaSize - packets::IdLengthForProduct(main.m_productCode);
      if (!auth.ChooseTemplateFile(room, templ)) return;
      pm.EnterMasterMode(kByTemplate, id, "", templ);
      return;
    }
    default: return;
  }
}

void CDBManagement::OnLeaveMasterMode(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param1 != kOk) {
    main.ReportResult(reply.Param1);
    return;
  }
  main.m_master = 0;
  pages::CBasicDlg& auth = main.m_basicDlg;
  auth.Ctl(pages::kIdMasterMode).SetText(ui::LoadString(str::EnterMasterMode));
  for (int id : kClosedByLeaving) auth.Ctl(id).SetEnabled(false);
  main.m_imageDlg.Ctl(pages::kIdMaster).SetText(ui::LoadString(str::EnterMaster));
  main.m_imageDlg.Ctl(pages::kIdUserRegister).SetEnabled(false);
  main.m_imageDlg.Ctl(pages::kIdDeleteUser).SetEnabled(false);
  main.SetStatusText(ui::LoadString(str::LeaveMasterSucceeded));
}

void CDBManagement::OnSetMasterPassword(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk: {
      pages::CSystemDlg& config = main.m_systemDlg;
      config.m_newPassword.clear();
      config.m_confirmPassword.clear();
      main.ShowAndSetStatus(ui::LoadString(str::SetMasterPasswordSucceeded), ui::MessageIcon::Information);
      if (config.IsCreated()) config.UpdateData(false);
      break;
    }
    case kFailed:
      main.ShowAndSetStatus(ui::LoadString(str::SetMasterPasswordFailed), ui::MessageIcon::Error);
      break;
    default: main.ReportResult(reply.Param1); break;
  }
}

void CDBManagement::OnDeleteMasterPassword(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk:
      main.ShowAndSetStatus(ui::LoadString(str::DeleteMasterPasswordSucceeded), ui::MessageIcon::Information);
      break;
    case kFailed:
      main.ShowAndSetStatus(ui::LoadString(str::DeleteMasterPasswordFailed), ui::MessageIcon::Error);
      break;
    default: main.ReportResult(reply.Param1); break;
  }
}

}  // namespace services
