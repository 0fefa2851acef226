#include "app/quorvel_dlg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/image_file.h"
#include "files/session_file.h"
#include "protocol/catalogue.h"
#include "quorvel_version.h"
#include "ui/cause.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace app {

namespace {

// The first six tab captions follow the tab order, so tab t's caption is str::TabMain + t;
// the Evaluation tab, added after them, has its own.
static_assert(str::TabAuth == str::TabMain + kTabAuth && str::TabConfig == str::TabMain + kTabConfig &&
                  str::TabDb == str::TabMain + kTabDb && str::TabExtra == str::TabMain + kTabExtra &&
                  str::TabAbout == str::TabMain + kTabAbout && kTabEval + 1 == kTabCount,
              "tab captions are contiguous, in tab order");

int TabCaption(int tab) { return tab == kTabEval ? str::TabEvaluation : str::TabMain + tab; }

constexpr unsigned kMsgOpenReply = 1034;
constexpr unsigned kMsgCancelReply = 1048;
constexpr unsigned kMsgVersionReply = 1037;
constexpr unsigned kMsgProductReply = 1038;
constexpr std::uintptr_t kConnectTimer = 1;  // the Main page's connection time-out

constexpr std::string_view kMenuSaveSession = "Save session...";
constexpr std::string_view kMenuClearSession = "Clear session";
constexpr std::string_view kSessionFilter = "pcapng files(*.pcapng)|*.pcapng|CSV files(*.csv)|*.csv||";
constexpr std::string_view kTextNoSession = "No frames have been recorded yet.";
constexpr std::string_view kTextSessionCleared = "The session recording was cleared.";
// What a command meets while a transfer runs.
constexpr std::string_view kTextCaptureRunning = "An image capture is running. Wait until it ends, or press Cancel.";
constexpr std::string_view kTextFirmwareRunning = "A firmware upgrade is running. Wait until it ends.";
constexpr std::string_view kTextLogReadRunning = "The log is being downloaded. Wait until it ends.";
constexpr std::string_view kTextOptionsPartlyRead =
    "The option read was cancelled: Get System Info reads every option before they can be set.";
constexpr std::string_view kTextOptionReadRunning = "The system options are being read. Wait until it ends.";
constexpr std::string_view kTextListRunning = "The user list is being read. Wait until it ends.";
constexpr std::string_view kTextDownloadRunning = "Users are being downloaded. Wait until it ends.";
constexpr std::string_view kTextUploadRunning = "Users are being uploaded. Wait until it ends.";
constexpr std::string_view kTextRowChangesRunning = "The checked users are being changed. Wait until it ends.";
constexpr std::string_view kTextCustomDataRunning = "Custom data are being transferred. Wait until it ends.";
constexpr std::string_view kTextLineSwitchRunning = "The line is being switched to a faster speed. Wait until it ends.";

using enum RouteTarget;

constexpr std::array kRoutes = std::to_array<RouteEntry>({
    {1030, 1030, None},          {1034, 1035, Connection},    {1036, 1036, None},
    {1037, 1038, Connection},    {1044, 1052, Matching},      {1054, 1055, None},
    {1057, 1059, Database},      {1060, 1060, None},          {1061, 1062, Database},
    {1066, 1068, None},          {1069, 1080, Database},      {1081, 1081, Database},
    {1082, 1082, Database},      {1084, 1089, Configuration}, {1090, 1091, None},
    {1092, 1100, Configuration}, {1104, 1104, None},          {1105, 1107, System},
    {1109, 1110, System},        {1111, 1111, Database},      {1112, 1112, System},        {1124, 1133, None},
});

bool HasIgnoreCheck(unsigned msg) { return msg >= 1034 && msg <= 1112 && msg != kMsgCancelReply; }

// Database tab on a family-2 module: only firmware builds whose low four bits are one of
// these have the database functions.
bool Family2HasDatabase(std::uint32_t firmware) {
  const std::uint32_t low = firmware & 0xF;
  return low == 1 || low == 3 || low == 6 || low == 8;
}

}  // namespace

std::span<const RouteEntry> RoutingTable() { return kRoutes; }

const RouteEntry* FindRoute(unsigned msg) {
  for (const RouteEntry& r : kRoutes)
    if (msg >= r.first && msg <= r.last) return &r;
  return nullptr;
}

CQuorvelDlg::CQuorvelDlg(AppOptions options)
    : ui::Dialog(kDlgMain),
      m_options(std::move(options)),
      m_packetManager(*this, m_options.serialBackend ? m_options.serialBackend : serial::DefaultBackendFactory()) {
  On(kIdTab, ui::Notify::SelChange, &CQuorvelDlg::OnTabChange);
  On(kIdPktClear, ui::Notify::Clicked, &CQuorvelDlg::OnPktClear);
  On(kIdTracer, ui::Notify::Menu, &CQuorvelDlg::OnTracerMenu);
  On(kIdTracer, ui::Notify::SelChange, &CQuorvelDlg::OnTracerRowSelected);
  On(kIdTracer, ui::Notify::EndKey, &CQuorvelDlg::OnTracerEnd);
  On(kIdTracerFollow, ui::Notify::Clicked, &CQuorvelDlg::OnTracerFollow);
  On(kIdTracerFilter, ui::Notify::SelChange, &CQuorvelDlg::OnTracerFilter);
  On(kIdBanner, ui::Notify::DoubleClick, &CQuorvelDlg::OnBanner);
  On(kIdBusyCancel, ui::Notify::Clicked, &CQuorvelDlg::CancelBusy);
  On(kIdSwitchLine, ui::Notify::Clicked, [this] { m_lineSwitch.Start(); });
  for (services::Service* s : std::initializer_list<services::Service*>{
           &m_connection, &m_matching, &m_dbManagement, &m_configuration, &m_systemManagement})
    s->SetMainWindow(this);
  m_evaluationRun.SetMainWindow(this);
  m_evaluationRun.SetObserver([this](services::CEvaluationRun::Change change) { m_evalDlg.OnRunChange(change); });
  for (int t = 0; t < kTabCount; ++t) Page(t).SetMainWindow(this);
}

CQuorvelDlg::~CQuorvelDlg() { DestroyDialog(); }

pages::PageDlg& CQuorvelDlg::Page(int tab) {
  switch (tab) {
    case kTabAuth: return m_basicDlg;
    case kTabConfig: return m_systemDlg;
    case kTabDb: return m_dbDlg;
    case kTabExtra: return m_userDlg;
    case kTabAbout: return m_aboutDlg;
    case kTabEval: return m_evalDlg;
    default: return m_imageDlg;
  }
}

bool CQuorvelDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  platform::MessageLoop& loop = *Loop();
  const ui::ScreenSize screen = ui::CurrentHost().Screen();
  m_screenWidth = screen.width;
  m_screenHeight = screen.height;
  if (m_screenWidth <= 800 || m_screenHeight <= 600) {
    m_smallScreen = 1;
    Ctl(kIdTab).SetPixelGeometry({0, 0, 805, 421});
    Ctl(kIdTracer).SetPixelGeometry({0, 427, 805, 115});
    Ctl(kIdStatusLine).SetPixelGeometry({0, 547, 805, 24});
    // "Pkt Clear" goes under the status line, still on an 800 x 600 screen, and the
    // tracer's follow and filter controls beside it; the row stays at the bottom left.
    const ui::Anchor bottomLeft{0, 100, 0, 100};
    Ctl(kIdPktClear).SetPixelGeometry({0, 573, 80, 24}, bottomLeft);
    Ctl(kIdTracerFollow).SetPixelGeometry({90, 573, 150, 24}, bottomLeft);
    Ctl(kIdTracerFilter).SetPixelGeometry({250, 573, 200, 24}, bottomLeft);
    // The busy bar and its Cancel lie over the right end of the status line.
    const ui::Anchor bottomRight{100, 100, 100, 100};
    Ctl(kIdBusyBar).SetPixelGeometry({540, 549, 170, 20}, bottomRight);
    Ctl(kIdBusyCancel).SetPixelGeometry({716, 548, 86, 22}, bottomRight);
    Ctl(kIdSwitchLine).SetPixelGeometry({555, 573, 250, 24}, ui::Anchor{100, 100, 100, 100});
  }
  m_packetManager.CreateWnd(loop);
  m_evaluationRun.Create(loop);

  ui::Control& tabs = Ctl(kIdTab);
  for (int t = 0; t < kTabCount; ++t) tabs.AddItem(ui::LoadString(TabCaption(t)));
  for (int t = 0; t < kTabCount; ++t) {
    pages::PageDlg& page = Page(t);
    page.CreateChildDialog(loop, *this);
    // Requests say which page's control sent them, by the page's tab.
    page.SetCauseName(ui::StripMnemonic(ui::LoadString(TabCaption(t))));
    page.Show(false);
  }
  tabs.SetSelection(kTabMain);
  ShowPage(kTabMain);
  loop.SetDispatchHook([this] { UpdateGuards(); });
  UpdateGuards();

  if (!m_smallScreen) Ctl(kIdBanner).SetPainter([this](ui::Surface& s) { PaintBanner(s); });
  Ctl(kIdBusyBar).SetPainter([this](ui::Surface& s) { PaintBusyBar(s); });
  m_tracer.Attach(Ctl(kIdTracer));
  Ctl(kIdTracer).SetMenu({std::string(kMenuSaveSession), std::string(kMenuClearSession)});
  Ctl(kIdTracerFollow).SetChecked(true);
  ui::Control& filter = Ctl(kIdTracerFilter);
  for (const TracerFilterEntry& entry : PacketTracer::FilterEntries()) filter.AddItem(entry.label);
  filter.SetSelection(0);
  if (!m_options.recordFile.empty()) {
    std::string error;
    if (!m_recorder.StartLiveFile(m_options.recordFile, error, m_options.recordLimits))
      ShowAndSetStatus(error, ui::MessageIcon::Error);
  }
  return true;
}

void CQuorvelDlg::OnDestroyDialog() {
  if (Loop() != nullptr) Loop()->SetDispatchHook({});
  m_tracer.Detach();
  m_popupProgress.Close();
  for (int t = 0; t < kTabCount; ++t) Page(t).DestroyDialog();
  m_evaluationRun.Destroy();
  m_packetManager.DestroyWnd();
}

void CQuorvelDlg::SetStatusText(std::string_view text) {
  m_status = std::string(text);
  if (ui::Control* line = Item(kIdStatusLine)) line->SetText(m_status);
}

const std::string& CQuorvelDlg::StatusText() const { return m_status; }

void CQuorvelDlg::SayOnStatusLine(std::string_view text) {
  SetStatusText(text);
  if (Loop() != nullptr) m_statusHeldUntil = Loop()->Now() + kSaidHoldMs;
}

void CQuorvelDlg::ShowAndSetStatus(std::string_view text, ui::MessageIcon icon) {
  // While an evaluation run goes on a box would hold up the attempt in flight and count
  // in its time: the status line alone says it.
  if (m_evaluationRun.Running()) {
    SayOnStatusLine(text);
    return;
  }
  ui::MessageBox(text, icon, ui::MessageButtons::Ok);
  SetStatusText(text);
}

void CQuorvelDlg::ReportResult(std::uint32_t result) {
  const protocol::ResultInfo& info = protocol::LookupResult(result);
  const std::string& text = ui::LoadString(info.stringId);
  ShowAndSetStatus(text, info.icon == protocol::ResultIcon::Information ? ui::MessageIcon::Information
                                                                       : ui::MessageIcon::Error);
}

void CQuorvelDlg::ShowMessage(std::string_view text, ui::MessageIcon icon) { ui::MessageBox(text, icon); }

// ---------------------------------------------------------------------------------------
// Tabs

void CQuorvelDlg::ShowPage(int tab) {
  for (int t = 0; t < kTabCount; ++t)
    if (t != tab) Page(t).Show(false);
  Page(tab).Show(true);
  m_currentTab = tab;
  Ctl(kIdTab).SetSelection(tab);
}

void CQuorvelDlg::SelectTab(int tab) {
  if (tab < 0 || tab >= kTabCount) return;
  Ctl(kIdTab).SetSelection(tab);
  OnTabChange();
}

std::string CQuorvelDlg::TabRefusal(int tab, int* fallback, ui::MessageIcon* icon) const {
  int instead = tab;
  ui::MessageIcon kind = ui::MessageIcon::None;
  std::string text;
  // The first guard that applies decides.
  if (m_connected == 0) {
    text = ui::LoadString(str::NotConnected), instead = kTabMain;
  } else if (m_continuousCapture != 0) {
    text = ui::LoadString(str::StopContinuousCapture), instead = kTabMain;
  } else if (m_autoOn != 0) {
    text = ui::LoadString(str::StopAutoOn), instead = kTabAuth;
  } else if (m_evaluationRun.Running() && tab != kTabEval) {
    text = ui::LoadString(str::StopEvaluation), instead = kTabEval;
  } else if ((tab == kTabConfig || tab == kTabDb || tab == kTabExtra) && m_master == 0) {
    text = ui::LoadString(str::MasterRequired), instead = kTabAuth;
  } else if (tab == kTabDb && m_moduleFamily == 2 && !Family2HasDatabase(m_firmwareVersion)) {
    text = ui::LoadString(str::NotSupported), instead = kTabAuth, kind = ui::MessageIcon::Error;
  }
  if (fallback != nullptr) *fallback = instead;
  if (icon != nullptr) *icon = kind;
  return text;
}

void CQuorvelDlg::OnTabChange() {
  int tab = Ctl(kIdTab).Selection();
  int fallback = tab;
  ui::MessageIcon icon = ui::MessageIcon::None;
  if (const std::string refusal = TabRefusal(tab, &fallback, &icon); !refusal.empty()) {
    // The page shown so far stays behind the box (its tab selected again), then the
    // guard's page comes.
    if (m_currentTab >= 0) Ctl(kIdTab).SetSelection(m_currentTab);
    // A box would hold up the evaluation run's attempt in flight and count in its time:
    // during a run the refusal goes to the status line alone.
    if (m_evaluationRun.Running())
      SayOnStatusLine(refusal);
    else
      ShowAndSetStatus(refusal, icon);
    tab = fallback;
  }
  if (m_currentTab >= 0) Page(m_currentTab).Show(false);
  m_currentTab = -1;
  ShowPage(tab);
  UpdateGuards();
  if (tab == kTabExtra) m_userDlg.OnPageShown();
  if (tab == kTabEval) m_evalDlg.OnPageShown();
  if (tab == kTabDb) m_dbDlg.ShowRecordsFolder();
  // The Configuration and DataBase pages ask the module as they are shown, but not in the
  // middle of a transfer: the status line says what runs, and the page's own buttons read
  // once it is over.
  const bool asks = tab == kTabConfig || (tab == kTabDb && m_moduleFamily != 2 && m_moduleFamily != 4 &&
                                           m_moduleFamily != 5);
  if (const std::string busy = TransferRunningText(); asks && !busy.empty()) {
    SetStatusText(busy);
    return;
  }
  // The Configuration page reads every option each time it is shown.
  if (tab == kTabConfig) m_systemDlg.GetSystemInfo();
  if (tab == kTabDb && m_moduleFamily != 2 && m_moduleFamily != 4 && m_moduleFamily != 5) {
    // The database page needs the template count: ask for system option 3.
    m_configuration.m_templateCountPurpose = 4;
    m_packetManager.GetSystemOption(3);
  }
}

// ---------------------------------------------------------------------------------------
// Tracer, banner, web page

void CQuorvelDlg::SetImageZoom(ui::ImageZoom zoom) { m_imageDlg.SetZoom(zoom); }

void CQuorvelDlg::SetTracerFollow(bool follow) {
  Ctl(kIdTracerFollow).SetChecked(follow);
  ui::Control& list = Ctl(kIdTracer);
  // Following shows the newest row; a selected row elsewhere would be scrolled away from.
  if (follow) list.SetSelection(-1);
  list.SetFollowNewest(follow);
}

void CQuorvelDlg::OnTracerFollow() { SetTracerFollow(Ctl(kIdTracerFollow).Checked()); }

void CQuorvelDlg::OnTracerEnd() { SetTracerFollow(true); }

void CQuorvelDlg::OnTracerRowSelected() {
  if (Ctl(kIdTracer).Selection() >= 0) SetTracerFollow(false);
}

void CQuorvelDlg::OnTracerFilter() {
  const std::vector<TracerFilterEntry> entries = PacketTracer::FilterEntries();
  const int chosen = Ctl(kIdTracerFilter).Selection();
  if (chosen < 0 || chosen >= static_cast<int>(entries.size())) return;
  m_tracer.SetFilter(entries[static_cast<std::size_t>(chosen)].command);
}

void CQuorvelDlg::OnPktClear() { m_tracer.Clear(); }

void CQuorvelDlg::OnTracerMenu() {
  switch (Ctl(kIdTracer).MenuChoice()) {
    case 0: SaveSession(); return;
    case 1: ClearSession(); return;
    default: return;
  }
}

namespace {

constexpr std::string_view kAfterReply = ", after the ";

// What a cause began with: without what followed it (a reply's handler, a resend).
std::string RootOf(std::string cause) {
  if (cause.starts_with(packets::kCauseResend)) {
    cause.erase(0, packets::kCauseResend.size());
    if (cause.starts_with(", ")) cause.erase(0, 2);
  }
  if (const std::size_t after = cause.find(kAfterReply); after != std::string::npos) cause.resize(after);
  return cause;
}

std::string CommandName(std::uint32_t command) {
  const protocol::CommandInfo* info = protocol::FindCommand(command);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", command);
  return info == nullptr || info->name.empty() ? std::string(hex) : std::string(info->name);
}

}  // namespace

void CQuorvelDlg::OnLineFrame(const LineBytes& frame) {
  const serial::CSerialPort& port = m_packetManager.SerialPort();
  const files::SessionLine line{port.PortName(), port.Device(), port.Speed()};
  files::SessionFrame f;
  f.timeUs = m_recorder.WallUs(frame.firstNs);
  f.lastUs = frame.lastNs != 0 ? m_recorder.WallUs(frame.lastNs) : 0;
  f.received = frame.received;
  f.complete = frame.complete;
  f.unframed = frame.unframed;
  f.bytes.assign(frame.bytes.begin(), frame.bytes.end());
  if (frame.request != nullptr) {
    std::string cause = ui::CurrentCause();
    const std::uint32_t command = frame.request->Command;
    // A resend names what sent the request first.
    if (cause == packets::kCauseResend) {
      if (const auto root = m_requestRoots.find(command); root != m_requestRoots.end() && !root->second.empty())
        cause += ", " + root->second;
    } else {
      m_requestRoots[command] = RootOf(cause);
    }
    m_lastRequestCause = cause;
    f.cause = std::move(cause);
  }
  const std::vector<ByteRange> secrets =
      frame.unframed ? std::vector<ByteRange>{} : m_frameSecrets.Ranges(frame.bytes, frame.received, CurrentSecretRules());
  const bool waiting = frame.request != nullptr && frame.lastNs == 0;
  m_recorder.RecordFrame(line, std::move(f), secrets, waiting ? frame.writeSeq : 0);
  AfterRecording();
}

void CQuorvelDlg::OnRequestDrained(std::uint64_t writeSeq, std::int64_t timeNs) {
  m_recorder.Drained(writeSeq, m_recorder.WallUs(timeNs));
  AfterRecording();
}

void CQuorvelDlg::OnLineEvent(const serial::LineEvent& event) {
  const serial::CSerialPort& port = m_packetManager.SerialPort();
  // A closed line sends no more drain times.
  if (!port.IsOpen()) m_recorder.GiveUpWaiting();
  m_recorder.RecordEvent(port.PortName(), m_recorder.WallUs(event.timeNs), event.text);
  AfterRecording();
}

void CQuorvelDlg::OnStaleReply(std::uint32_t command) {
  SetStatusText("A late " + CommandName(command) + " reply from before " + m_portName +
                " was opened again came in; it answers nothing asked now and was left alone.");
}

std::string CQuorvelDlg::RequestCause(std::uint32_t command) const {
  const auto root = m_requestRoots.find(command);
  return root == m_requestRoots.end() ? std::string() : root->second;
}

void CQuorvelDlg::AfterRecording() {
  // Later packets wait for bytes still coming in, but not for a frame that stalls: what
  // was recorded reaches the live file (a crash loses nothing), and the stalled frame,
  // when it ends, is put after them.
  constexpr std::int64_t kLongestHoldNs = 500'000'000;
  std::int64_t since = m_packetManager.ReceivingSinceNs();
  if (since != 0 && serial::SteadyNowNs() - since > kLongestHoldNs) since = 0;
  m_recorder.Flush(since != 0 ? m_recorder.WallUs(since) : 0);
  // A live file or a spool that stopped (disk full, ...) is said once.
  if (!m_liveFileStopped && !m_recorder.LiveFileError().empty()) {
    m_liveFileStopped = true;
    SetStatusText(m_recorder.LiveFileError());
  }
  if (!m_spoolStopped && !m_recorder.SpoolError().empty()) {
    m_spoolStopped = true;
    SetStatusText(m_recorder.SpoolError());
  }
}

void CQuorvelDlg::SaveSession() {
  if (m_recorder.FrameCount() == 0) {
    std::string text(kTextNoSession);
    if (!m_recorder.SpoolError().empty()) text += "\n" + m_recorder.SpoolError();
    ShowAndSetStatus(text, ui::MessageIcon::Information);
    return;
  }
  const auto chosen = ui::FileDialog({ui::FileDialogKind::Save, std::string(kSessionFilter), "pcapng", ""});
  if (chosen.empty()) return;
  const std::string& path = chosen.front();
  const bool csv = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".csv") == 0 ||
                                        path.compare(path.size() - 4, 4, ".CSV") == 0);
  // The file is made in memory from the spool, frame by frame, then written at once.
  std::vector<std::uint8_t> bytes;
  std::function<void(const files::SessionFrame&)> add;
  const files::CommandNamer commandName = CommandName;
  const files::ResultNamer resultText = [](std::uint32_t result) {
    return ui::LoadString(protocol::LookupResult(result).stringId);
  };
  const auto append = [&bytes](auto&& piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); };
  if (csv) {
    append(files::SessionCsvHeader());
    add = [&](const files::SessionFrame& f) {
      append(files::SessionCsvLine(m_recorder.Lines(), f, commandName, resultText));
    };
  } else {
    append(files::PcapngSectionHeader(std::string("Quorvel ") + QUORVEL_VERSION_TEXT));
    for (const files::SessionLine& line : m_recorder.Lines()) append(files::PcapngInterface(line));
    add = [&](const files::SessionFrame& f) { append(files::PcapngPacket(f)); };
  }
  std::string error;
  if (!m_recorder.ForEachFrame(add, error)) {
    ShowAndSetStatus("Cannot save the session to " + path + ": " + error, ui::MessageIcon::Error);
    return;
  }
  int errorNumber = 0;
  if (files::WriteFileReplacing(path, bytes, &errorNumber) != files::SaveStatus::Ok) {
    ShowAndSetStatus("Cannot save the session to " + path + ": " + std::strerror(errorNumber), ui::MessageIcon::Error);
    return;
  }
  std::string text = "The session was saved: " + std::to_string(m_recorder.FrameCount()) + " frames. (" + path + ")";
  if (m_recorder.Dropped() > 0)
    text += "\n" + std::to_string(m_recorder.Dropped()) + " older frames were dropped to keep the recording bounded.";
  if (m_recorder.NotKept() > 0)
    text += "\n" + std::to_string(m_recorder.NotKept()) + " later frames were not recorded: " + m_recorder.SpoolError();
  ShowAndSetStatus(text, ui::MessageIcon::Information);
}

void CQuorvelDlg::ClearSession() {
  m_recorder.Clear();
  m_spoolStopped = false;
  SetStatusText(kTextSessionCleared);
}

void CQuorvelDlg::OnPacketTraced(const protocol::CPacket& packet, bool received) {
  if (m_packetObserver) m_packetObserver(packet, received);
  m_tracer.SetSecretRules(CurrentSecretRules());
  m_tracer.AddPacket(packet, received, m_userDlg.TracerOption(), m_bulkTransfer != 0,
                     received ? std::string() : m_lastRequestCause);
}

std::uint32_t CQuorvelDlg::IdLengthForRequests() const { return packets::IdLengthForProduct(m_productCode); }

SecretRules CQuorvelDlg::CurrentSecretRules() const {
  return {IdLengthForRequests(), {m_productCode, static_cast<int>(m_moduleFamily), static_cast<int>(m_templateCount)}};
}

UserChoices CQuorvelDlg::Choices() const {
  UserChoices c;
  c.port = m_imageDlg.ChosenPortLabel();
  c.speedIndex = m_imageDlg.ChosenSpeedIndex();
  c.tracerOption = m_userDlg.TracerOption();
  return c;
}

void CQuorvelDlg::RestoreChoices(const UserChoices& choices) {
  if (choices.tracerOption) m_userDlg.SetTracerOption(*choices.tracerOption);
  if (choices.port) m_imageDlg.ChoosePortLabel(*choices.port);
  if (choices.speedIndex) m_imageDlg.ChooseSpeedIndex(*choices.speedIndex);
}

void CQuorvelDlg::OnBanner() { OpenWebPage(); }

void CQuorvelDlg::OpenWebPage() {
  if (!m_options.webPage.empty()) ui::CurrentHost().OpenUrl(m_options.webPage);
}

void CQuorvelDlg::ShowAboutBox() {
  if (!Enabled() || m_aboutBoxOpen) return;
  m_aboutBoxOpen = true;
  pages::CAboutDlg box;
  box.SetMainWindow(this);
  box.DoModal(*Loop(), this);
  m_aboutBoxOpen = false;
}

void CQuorvelDlg::PaintBanner(ui::Surface& s) const {
  // A deep blue band fading to teal, fine ridge arcs on the right, and the name.
  s.ClearText();
  const int w = s.Width(), h = s.Height();
  for (int x = 0; x < w; ++x) {
    const double t = static_cast<double>(x) / std::max(1, w - 1);
    s.Fill({x, 0, x + 1, h}, {static_cast<std::uint8_t>(18 + 10 * t), static_cast<std::uint8_t>(38 + 90 * t),
                              static_cast<std::uint8_t>(84 + 50 * t)});
  }
  const double cx = w * 0.86, cy = h * 1.15;
  for (int y = 0; y < h; ++y) {
    for (int x = w / 2; x < w; ++x) {
      const double d = std::hypot(x - cx, (y - cy) * 1.3);
      if (static_cast<int>(d) % 7 == 0) {
        const ui::Rgb base = s.Pixel(x, y);
        s.SetPixel(x, y, {static_cast<std::uint8_t>(std::min(255, base.r + 40)),
                          static_cast<std::uint8_t>(std::min(255, base.g + 45)),
                          static_cast<std::uint8_t>(std::min(255, base.b + 45))});
      }
    }
  }
  s.DrawText({{h / 3, 0, w, h * 2 / 3}, "Quorvel", {255, 255, 255}, "", h / 2, false});
  s.DrawText({{h / 3, h * 3 / 5, w, h}, "Fingerprint module evaluation and service", {200, 225, 240}, "", h / 5,
              false});
}

// ---------------------------------------------------------------------------------------
// The connection's end, and closing the window

void CQuorvelDlg::EndConnection(serial::CloseReason reason) {
  m_packetManager.SerialPort().Close(reason);
  m_packetManager.ResetLine();
  m_popupProgress.Close();
  m_imageDlg.ResetConnection();
  for (int tab : {kTabAuth, kTabConfig, kTabDb, kTabExtra, kTabEval}) Page(tab).ResetPage();
  m_evaluationRun.OnConnectionEnded();
  m_connected = m_portOpen = m_master = 0;
  // The template count and the family belong to the module: the next one starts from
  // the defaults (the family-2 switch went back with the page reset).
  m_templateCount = kDefaultTemplateCount;
  m_templateCountKnown = 0;
  m_moduleFamily = kInitialModuleFamily;
  m_continuousCapture = m_autoOn = m_bulkTransfer = m_connectionAnnounce = 0;
  m_dbManagement.ForgetTransfer();
  m_configuration.ForgetRead();
  // Whatever showed as running is over with the connection.
  EndBusy(m_busy.kind);
  UpdateGuards();
  m_lineSwitch.OnConnectionEnded();
}

void CQuorvelDlg::EndConnectionAtNewSpeed(std::uint32_t bitsPerSecond) {
  if (m_portOpen == 0) return;
  EndConnection(serial::CloseReason::Reopen);
  m_imageDlg.SelectSpeed(bitsPerSecond);
  if (m_currentTab != kTabMain && m_currentTab != kTabAbout) ShowPage(kTabMain);
}

void CQuorvelDlg::OnLineLost() {
  if (m_portOpen == 0) return;
  EndConnection(serial::CloseReason::LineLost);
  // Every other page needs the connection.
  if (m_currentTab != kTabMain && m_currentTab != kTabAbout) ShowPage(kTabMain);
  ShowAndSetStatus(ui::FormatString(str::LineLost, {m_portName}), ui::MessageIcon::Error);
}

CQuorvelDlg::Transfer CQuorvelDlg::RunningTransfer() const {
  if (m_evaluationRun.Running()) return Transfer::Evaluation;
  if (m_lineSwitch.AwaitingAnswer()) return Transfer::LineSwitch;
  if (m_continuousCapture != 0) return Transfer::ContinuousCapture;
  const std::uint32_t awaited = m_packetManager.AwaitedBlockCommand();
  if (awaited == protocol::ToCode(protocol::Cmd::FirmwareBlock)) return Transfer::Firmware;
  if (awaited == protocol::ToCode(protocol::Cmd::GetImage)) return Transfer::Capture;
  if (m_userDlg.LogReadRunning()) return Transfer::LogRead;
  if (m_userDlg.CustomDataRunning()) return Transfer::CustomData;
  if (m_configuration.ReadRunning()) return Transfer::OptionRead;
  using Db = services::CDBManagement::Transfer;
  switch (m_dbManagement.RunningTransfer()) {
    case Db::None: return Transfer::None;
    case Db::List: return Transfer::UserList;
    case Db::Download: return Transfer::Download;
    case Db::Upload: return Transfer::Upload;
    case Db::RowChanges: return Transfer::RowChanges;
  }
  return Transfer::None;
}

bool CQuorvelDlg::TransferRunning() const {
  return RunningTransfer() != Transfer::None || m_popupProgress.HasWindow() || m_packetManager.RetransmissionArmed();
}

std::string CQuorvelDlg::TransferRunningText() const {
  switch (RunningTransfer()) {
    case Transfer::None: return {};
    case Transfer::Capture: return std::string(kTextCaptureRunning);
    case Transfer::ContinuousCapture: return ui::LoadString(str::StopContinuousCapture);
    case Transfer::Firmware: return std::string(kTextFirmwareRunning);
    case Transfer::Evaluation: return ui::LoadString(str::StopEvaluation);
    case Transfer::LogRead: return std::string(kTextLogReadRunning);
    case Transfer::OptionRead: return std::string(kTextOptionReadRunning);
    case Transfer::UserList: return std::string(kTextListRunning);
    case Transfer::Download: return std::string(kTextDownloadRunning);
    case Transfer::Upload: return std::string(kTextUploadRunning);
    case Transfer::RowChanges: return std::string(kTextRowChangesRunning);
    case Transfer::CustomData: return std::string(kTextCustomDataRunning);
    case Transfer::LineSwitch: return std::string(kTextLineSwitchRunning);
    case Transfer::Connecting: return {};
  }
  return {};
}

std::string CQuorvelDlg::DisconnectRefusal() const {
  if (m_connected == 0) return {};
  if (m_continuousCapture != 0) return ui::LoadString(str::StopCaptureToDisconnect);
  if (m_autoOn != 0) return ui::LoadString(str::StopAutoOnToDisconnect);
  if (m_evaluationRun.Running()) return ui::LoadString(str::StopEvaluationToDisconnect);
  return {};
}

void CQuorvelDlg::UpdateGuards() {
  if (!IsCreated()) return;
  // The switch to the fastest line shares the status row with the busy bar: it is
  // offered only while nothing runs.
  m_lineSwitch.UpdateOffer();
  const std::string busy = TransferRunningText();
  for (int t = 0; t < kTabCount; ++t) {
    pages::PageDlg& page = Page(t);
    if (!page.IsCreated()) continue;
    for (int id : page.GuardedCommands()) {
      ui::Control* control = page.Item(id);
      if (control == nullptr) continue;
      // Capture End stops the continuous capture: never blocked by it.
      const bool endsTransfer = t == kTabMain && id == pages::kIdCaptureStart && m_continuousCapture != 0;
      // After a cancelled option read the page's Sets wait for a whole read.
      const bool partial = busy.empty() && t == kTabConfig && m_configuration.PartialRead() &&
                           pages::CSystemDlg::SetsOption(id);
      control->SetBlocked(endsTransfer ? std::string() : partial ? std::string(kTextOptionsPartlyRead) : busy);
    }
  }
  if (m_imageDlg.IsCreated()) m_imageDlg.Ctl(pages::kIdConnect).SetBlocked(DisconnectRefusal());
  ui::Control& tabs = Ctl(kIdTab);
  for (int t = 0; t < kTabCount; ++t) {
    int fallback = t;
    std::string refusal = TabRefusal(t, &fallback);
    // A tab whose guard leads back to itself opens; only the others are marked.
    tabs.SetItemRefusal(t, fallback == t ? std::string() : std::move(refusal));
  }
}

// ---------------------------------------------------------------------------------------
// The busy indicator

namespace {

// "40 s", "2 min 05 s": rounded up, so the last seconds never read 0.
std::string DurationText(platform::Millis ms) {
  const long long seconds = std::max<long long>(1, (ms + 999) / 1000);
  if (seconds < 60) return std::to_string(seconds) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%lld min %02lld s", seconds / 60, seconds % 60);
  return text;
}

}  // namespace

void CQuorvelDlg::BeginBusy(Transfer kind, std::string what, int total, std::function<void()> cancel) {
  m_busy = {};
  m_busy.kind = kind;
  m_busy.what = std::move(what);
  m_busy.total = std::max(0, total);
  m_busy.cancel = std::move(cancel);
  m_busy.started = Loop() != nullptr ? Loop()->Now() : 0;
  m_statusHeldUntil = 0;  // what was said belongs to the transfer before
  ShowBusy();
}

void CQuorvelDlg::Progress(int done, int total) {
  if (m_busy.kind == Transfer::None) return;
  if (total >= 0) m_busy.total = total;
  m_busy.done = std::max(0, m_busy.total > 0 ? std::min(done, m_busy.total) : done);
  ShowBusy();
}

void CQuorvelDlg::EndBusy(Transfer kind, std::string_view result) {
  if (m_busy.kind == Transfer::None || m_busy.kind != kind) return;
  const std::string shown = BusyText();
  m_busy = {};
  ShowBusy();
  if (!result.empty())
    SetStatusText(result);
  else if (m_status == shown)
    SetStatusText("");
}

void CQuorvelDlg::RenameBusy(std::string what) {
  if (m_busy.kind == Transfer::None) return;
  m_busy.what = std::move(what);
  ShowBusy();
}

void CQuorvelDlg::ForbidCancel(std::string_view why) {
  if (m_busy.kind == Transfer::None) return;
  m_busy.cancel = nullptr;
  m_busy.noCancel = std::string(why);
  ShowBusy();
}

void CQuorvelDlg::CancelBusy() {
  if (m_busy.kind == Transfer::None || !m_busy.cancel || m_busy.cancelling) return;
  m_busy.cancelling = true;
  ShowBusy();
  // The callback may end the transfer (and the busy state) before it returns.
  const std::function<void()> cancel = m_busy.cancel;
  cancel();
}

std::string CQuorvelDlg::BusyText() const {
  if (m_busy.kind == Transfer::None) return {};
  std::string text = m_busy.what;
  const std::string counts = std::to_string(m_busy.done) + " of " + std::to_string(m_busy.total);
  constexpr std::string_view kCounts = "{counts}";
  if (const std::size_t at = text.find(kCounts); at != std::string::npos && m_busy.total > 0)
    text.replace(at, kCounts.size(), counts);
  else if (m_busy.total > 0)
    text += " " + counts;
  else
    text += "...";
  if (m_busy.cancelling) return text + " (cancelling after the current step)";
  // The time left, by the pace so far, once it means something: 3 s and 5 % gone.
  const platform::Millis elapsed = Loop() != nullptr ? Loop()->Now() - m_busy.started : 0;
  if (m_busy.total > 0 && m_busy.done > 0 && m_busy.done < m_busy.total && elapsed >= 3000 &&
      m_busy.done * 20 >= m_busy.total) {
    const platform::Millis left = elapsed * (m_busy.total - m_busy.done) / m_busy.done;
    text += ", about " + DurationText(left) + " left";
  }
  if (!m_busy.noCancel.empty()) text += ". " + m_busy.noCancel;
  return text;
}

void CQuorvelDlg::ShowBusy() {
  if (!IsCreated()) return;
  const bool busy = m_busy.kind != Transfer::None;
  ui::Control& bar = Ctl(kIdBusyBar);
  ui::Control& cancel = Ctl(kIdBusyCancel);
  bar.SetVisible(busy);
  cancel.SetVisible(busy && (m_busy.cancel || m_busy.cancelling));
  cancel.SetEnabled(busy && m_busy.cancel && !m_busy.cancelling);
  if (!busy) return;
  // A range of 0 to 0 is a bar that moves without counts.
  bar.SetRange(0, m_busy.total);
  bar.SetPosition(m_busy.done);
  // What was said in place of a box stays readable for a while; the bar moves on.
  if (Loop() == nullptr || Loop()->Now() >= m_statusHeldUntil) SetStatusText(BusyText());
}

void CQuorvelDlg::PaintBusyBar(ui::Surface& s) const {
  s.ClearText();
  const int width = s.Width(), height = s.Height();
  s.Fill({0, 0, width, height}, {255, 255, 255});
  constexpr ui::Rgb kFrom{18, 38, 84}, kTo{28, 128, 134};
  if (m_busy.total <= 0) {
    // Nothing to count yet: light stripes say that something runs.
    for (int x = 0; x < width; ++x)
      if ((x / 6) % 2 == 0) s.Fill({x, 0, x + 1, height}, {196, 220, 222});
    return;
  }
  const double share = std::clamp(static_cast<double>(m_busy.done) / m_busy.total, 0.0, 1.0);
  const int filled = static_cast<int>(share * width);
  for (int x = 0; x < filled; ++x) {
    const double t = static_cast<double>(x) / std::max(1, width - 1);
    auto mix = [t](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a + (b - a) * t); };
    s.Fill({x, 0, x + 1, height}, {mix(kFrom.r, kTo.r), mix(kFrom.g, kTo.g), mix(kFrom.b, kTo.b)});
  }
}

bool CQuorvelDlg::RefuseDuringTransfer() {
  const std::string text = TransferRunningText();
  if (text.empty()) return false;
  if (m_evaluationRun.Running())
    SayOnStatusLine(text);  // no box in the middle of a timed attempt
  else
    ShowAndSetStatus(text, ui::MessageIcon::Warning);
  return true;
}

void CQuorvelDlg::OnCancel() {
  // An evaluation run stops before the question: the box would hold up the attempt in
  // flight and count in its time. What it measured stays, as with its Stop button.
  const bool evaluating = m_evaluationRun.Running();
  if (evaluating) m_evaluationRun.Stop();
  if ((evaluating || TransferRunning()) && ui::MessageBox(ui::LoadString(str::QuitDuringTransfer), ui::MessageIcon::Question,
                                          ui::MessageButtons::YesNoDefaultNo) != ui::MessageResult::Yes)
    return;
  ui::Dialog::OnCancel();
}

// ---------------------------------------------------------------------------------------
// Messages

platform::LResult CQuorvelDlg::OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) {
  if (msg == platform::kWmTimer && wParam == kLineSwitchTimer) {
    m_lineSwitch.OnAnswerTimeout();
    return 0;
  }
  if (msg == packets::kMsgPacketTraced) {
    OnPacketTraced(*reinterpret_cast<const protocol::CPacket*>(wParam), lParam == packets::kTracedReceived);
    return 0;
  }
  if (const RouteEntry* route = FindRoute(msg)) {
    RouteReply(msg, *route, wParam);
    return 0;
  }
  return ui::Dialog::OnMessage(msg, wParam, lParam);
}

void CQuorvelDlg::RouteReply(unsigned msg, const RouteEntry& route, platform::WParam wParam) {
  if (HasIgnoreCheck(msg) && m_aboutDlg.m_ignoreNextResponse != 0) {
    // The reply to a hand-made packet: the tracer has shown it; nothing else happens.
    m_aboutDlg.m_ignoreNextResponse = 0;
    return;
  }
  if (m_routeObserver) m_routeObserver(msg, route.target);
  // Only messages routed to a service carry a packet: a bad frame's wParam is a number and
  // a short frame's points to its six bytes.
  if (route.target == None) return;
  const auto& packet = *reinterpret_cast<const protocol::CPacket*>(wParam);
  // What the handler sends carries on the cause of the request answered.
  std::optional<ui::CauseOverride> cause;
  if (const std::string root = RequestCause(packet.Command); !root.empty())
    cause.emplace(root + std::string(kAfterReply) + CommandName(packet.Command) + " reply");
  switch (route.target) {
    case None: return;
    case Connection:
      if (msg == kMsgOpenReply) Loop()->KillTimer(m_imageDlg.Handle(), kConnectTimer);
      m_connection.OnReply(msg, packet);
      if (msg == kMsgVersionReply || msg == kMsgProductReply) m_imageDlg.UpdateData(false);
      return;
    case Matching: m_matching.OnReply(msg, packet); return;
    case Database: m_dbManagement.OnReply(msg, packet); return;
    case Configuration: m_configuration.OnReply(msg, packet); return;
    case System: m_systemManagement.OnReply(msg, packet); return;
  }
}

}  // namespace app
