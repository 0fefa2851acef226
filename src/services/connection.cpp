/*
 * Handles the replies that set up and end a connection, and fits the pages to the module that
 * answered. A successful open asks for the product code. The product answer sets the device name
 * and module family, then asks for the version. The version answer stores the firmware, enables or
 * disables controls by family and firmware, and then asks for the status (family 2) or sets the
 * module's clock. A failed answer at any step reports its result and asks for nothing more, so the
 * rest of the chain never starts.
 */
#include "services/connection.h"

#include <algorithm>
#include <array>
#include <span>

#include "app/quorvel_dlg.h"
#include "platform/calendar.h"
#include "protocol/catalogue.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace services {

namespace {

// Message numbers that OnReply switches on.
constexpr unsigned kMsgOpen = 1034;
constexpr unsigned kMsgClose = 1035;
constexpr unsigned kMsgVersion = 1037;
constexpr unsigned kMsgProduct = 1038;

// Each row holds a product code, its name string id and its family. Family 0 means the product has
// no family of its own, and OnProduct then uses kInitialModuleFamily.
constexpr std::array kProducts = std::to_array<ProductInfo>({
    {2, str::ProductM2, 0},        {3, str::ProductM3, 0},        {4, str::ProductM4, 0},
    {5, str::ProductM5, 0},        {51, str::ProductA51, 1},      {52, str::ProductA52, 1},
    {54, str::ProductA54, 3},      {58, str::ProductA58, 3},      {59, str::ProductA59, 0},
    {0x1200, str::ProductS12, 2},  {0x3030, str::ProductS30, 2},  {0x3040, str::ProductS40, 2},
    {0x3200, str::ProductS32, 2},  {0x4060, str::ProductT406, 4}, {0x4110, str::ProductT411, 4},
    {0x4120, str::ProductT412, 4}, {0x4140, str::ProductT414, 4}, {0x4260, str::ProductT426, 0},
    {0x4310, str::ProductT431, 0}, {0x4320, str::ProductT432, 0}, {0x4340, str::ProductT434, 0},
    {0x5060, str::ProductU506, 5}, {0x5110, str::ProductU511, 5}, {0x5120, str::ProductU512, 5},
    {0x5140, str::ProductU514, 5}, {0x5260, str::ProductU526, 0}, {0x5310, str::ProductU531, 0},
    {0x5320, str::ProductU532, 0}, {0x5340, str::ProductU534, 0},
});

// Controls that depend on the module, by page.
constexpr int kAuthFamily2Disabled[] = {1011, 1029, 1008, 1009};
// Family 2 enables these only from firmware kFirmwareWithFamily2Extras on.
constexpr int kAuthFirmwareGated[] = {1025, 1026};
// The modification list and its ID box: master mode opens them where the firmware lets it.
constexpr int kAuthModification[] = {1130, 1132};
// Control ids for AdaptPagesToModule, grouped by page and by the family that changes them.
constexpr int kConfigFamily2Disabled[] = {1077, 1074, 1075, 1076, 1086, 1085, 1088, 1087, 1079,
                                          1094, 1073, 1099, 1092, 1091, 1078, 1082, 1090, 1098};
constexpr int kExtraFamily2Disabled[] = {1041, 1040, 1039, 1143, 1051, 1052};
constexpr int kConfigFamily45Disabled[] = {1092, 1091, 1078, 1065, 1082};
constexpr int kConfigFamily45Enabled[] = {1080, 1081, 1088, 1087};
constexpr int kConfigOtherDisabled[] = {1079, 1094, 1073, 1099, 1090, 1098};
constexpr int kIdFullRotate = 1069;
// Firmware values compare as raw numbers; OnVersion's format shows 0x140 as "1.40" and 0x185 as
// "1.85".
constexpr std::uint32_t kFirmwareWithFamily2Extras = 0x140;
constexpr std::uint32_t kFirmwareWithFamily1Templates = 0x185;

constexpr int kAuthFamily1Templates[] = {1025, 1026};
constexpr int kConfigFullRotate[] = {kIdFullRotate};

void SetEnabled(ui::Dialog& page, std::span<const int> ids, bool enabled) {
  // Controls on a page that is not created yet are left alone, and ids with no item are skipped.
  if (!page.IsCreated()) return;
  for (int id : ids)
    if (ui::Control* c = page.Item(id)) c->SetEnabled(enabled);
}

}  // namespace

bool ModificationControlsAvailable(std::uint32_t family, std::uint32_t firmware) {
  // Example: family 2 with firmware 0x13F gives false, and with 0x140 gives true; any other family
  // always gives true.
  return family != 2 || firmware >= kFirmwareWithFamily2Extras;
}

const ProductInfo* FindProduct(std::uint32_t productCode) {
  // Linear search; an unknown code gives nullptr.
  for (const ProductInfo& p : kProducts)
    if (p.code == productCode) return &p;
  return nullptr;
}

void CConnection::OnReply(unsigned msg, const protocol::CPacket& reply) {
  switch (msg) {
    case kMsgOpen:
      OnOpen(reply);
      break;
    case kMsgClose:
      OnClose(reply);
      break;
    case kMsgProduct:
      OnProduct(reply);
      break;
    case kMsgVersion:
      OnVersion(reply);
      break;
    default:
      break;
  }
}

void CConnection::OnOpen(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param1 != protocol::result::kSucceeded) {
    main.ReportResult(reply.Param1);
    return;
  }
  pages::CImageDlg& page = main.m_imageDlg;
  // The image page's retry counter and scan note are cleared so nothing from an earlier session
  // stays.
  page.m_retryCounter = 0;
  page.m_scanNote.clear();
  main.EndBusy(app::CQuorvelDlg::Transfer::Connecting);
  main.m_connected = 1;
  // Param2 of the open answer is shown as the user count.
  page.m_info[pages::kInfoUsers] = std::to_string(reply.Param2);
  page.m_info[pages::kInfoBaudRate] = std::to_string(main.m_baudRate);
  page.m_info[pages::kInfoPort] = main.m_portName;
  page.OnConnected();
  const auto& speeds = pages::CImageDlg::kSpeeds;
  // The speed box changes only when the current baud rate is one of kSpeeds; otherwise it keeps
  // its selection.
  if (auto it = std::find(speeds.begin(), speeds.end(), main.m_baudRate); it != speeds.end())
    page.Ctl(pages::kIdSpeedBox).SetSelection(static_cast<int>(it - speeds.begin()));
  // Asking for the product code starts the setup chain; OnProduct carries it on.
  Main().PacketManager().SendRequest(protocol::Cmd::GetProductCode);
}

void CConnection::OnClose(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param1 != protocol::result::kSucceeded) {
    main.ReportResult(reply.Param1);
    return;
  }
  main.m_connected = 0;
  main.m_portOpen = 0;
  // The port is closed only if it is still open.
  if (main.PacketManager().SerialPort().IsOpen()) main.PacketManager().SerialPort().Close();
  const std::string& text = ui::LoadString(str::DisconnectionSucceeded);
  main.SetStatusText(text);
  ui::MessageBox(text, ui::MessageIcon::Information);
}

void CConnection::OnProduct(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param1 != protocol::result::kSucceeded) {
    main.ReportResult(reply.Param1);
    return;
  }
  main.m_productCode = reply.Param2;
  // An unknown product code leaves the device name, the module family and the family-2 setting of
  // the authentication page unchanged.
  if (const ProductInfo* p = FindProduct(main.m_productCode)) {
    main.m_imageDlg.m_info[pages::kInfoDeviceName] = ui::LoadString(p->nameStringId);
    // A product without a family of its own is served as the initial family, never as
    // the module that was connected before.
    main.m_moduleFamily =
        p->family != 0 ? static_cast<std::uint32_t>(p->family) : app::CQuorvelDlg::kInitialModuleFamily;
    main.m_basicDlg.SetFamily2(main.m_moduleFamily == 2);
  }
  // Runs for known and unknown products alike.
  main.m_imageDlg.SetImageSizeForProduct();
  Main().PacketManager().SendRequest(protocol::Cmd::GetVersion);
}

void CConnection::OnVersion(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param1 != protocol::result::kSucceeded) {
    main.ReportResult(reply.Param1);
    return;
  }
  main.m_imageDlg.m_info[pages::kInfoFirmware] =
      ui::Format("%x.%02x", {ui::Num((reply.Param2 >> 8) & 0xFF), ui::Num(reply.Param2 & 0xFF)});
  main.m_firmwareVersion = reply.Param2;
  main.m_connectionAnnounce = 1;
  // Runs only after both the family and the firmware are stored, because it depends on both.
  AdaptPagesToModule();
  // Family 2 asks for its status; other families get the local time as BCD.
  if (main.m_moduleFamily == 2) {
    main.PacketManager().GetStatus();
    return;
  }
  main.PacketManager().SetTime(platform::ToBcdTime(platform::LocalTimeNow()));
}

void CConnection::AdaptPagesToModule() {
  app::CQuorvelDlg& main = Main();
  ui::Dialog& auth = main.m_basicDlg;
  ui::Dialog& config = main.m_systemDlg;
  ui::Dialog& extra = main.m_userDlg;
  const std::uint32_t firmware = main.m_firmwareVersion;
  switch (main.m_moduleFamily) {
    case 2: {
      // Example: firmware 0x13F leaves the firmware-gated authentication controls and full rotate
      // disabled; 0x140 enables them.
      const bool extras = firmware >= kFirmwareWithFamily2Extras;
      SetEnabled(auth, kAuthFamily2Disabled, false);
      SetEnabled(auth, kAuthFirmwareGated, extras);
      // The firmware decides only what master mode may open later: until then the
      // modification list and its ID box stay closed.
      SetEnabled(auth, kAuthModification, false);
      SetEnabled(config, kConfigFamily2Disabled, false);
      SetEnabled(config, kConfigFullRotate, extras);
      SetEnabled(extra, kExtraFamily2Disabled, false);
      break;
    }
    case 4:
    case 5:
      SetEnabled(config, kConfigFamily45Disabled, false);
      SetEnabled(config, kConfigFamily45Enabled, true);
      break;
    default:
      SetEnabled(config, kConfigOtherDisabled, false);
      // Only products 51 and 52 below firmware 0x185 lose the template controls and full rotate.
      if ((main.m_productCode == 51 || main.m_productCode == 52) && firmware < kFirmwareWithFamily1Templates) {
        SetEnabled(auth, kAuthFamily1Templates, false);
        SetEnabled(config, kConfigFullRotate, false);
      }
      break;
  }
}

}  // namespace services
