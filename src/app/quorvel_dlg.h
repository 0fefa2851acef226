#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/line_switch.h"
#include "app/packet_tracer.h"
#include "app/secret_fields.h"
#include "app/session_recorder.h"
#include "packets/packet_manager.h"
#include "pages/about_dlg.h"
#include "pages/basic_dlg.h"
#include "pages/db_dlg.h"
#include "pages/eval_dlg.h"
#include "pages/image_dlg.h"
#include "pages/system_dlg.h"
#include "pages/user_dlg.h"
#include "platform/clock.h"
#include "serial/port_discovery.h"
#include "serial/port_names.h"
#include "services/configuration.h"
#include "services/connection.h"
#include "services/db_management.h"
#include "services/evaluation_run.h"
#include "services/matching.h"
#include "services/service.h"
#include "services/system_management.h"
#include "ui/dialog.h"
#include "widgets/popups.h"

namespace app {

constexpr int kDlgMain = 102;
constexpr int kIdBanner = 1122;
constexpr int kIdTab = 1000;
constexpr int kIdTracer = 1002;
constexpr int kIdStatusLine = 1003;
constexpr int kIdPktClear = 1160;
constexpr int kIdTracerFollow = 1161;
constexpr int kIdTracerFilter = 1162;
constexpr int kIdBusyBar = 1163;
constexpr int kIdBusyCancel = 1164;

enum Tab : int { kTabMain = 0, kTabAuth = 1, kTabConfig = 2, kTabDb = 3, kTabExtra = 4, kTabAbout = 5, kTabEval = 6 };
constexpr int kTabCount = 7;

// Which service a reply message goes to.
enum class RouteTarget { None, Connection, Matching, Database, Configuration, System };

// Reply messages `first` to `last` go to `target`.
struct RouteEntry {
  unsigned first, last;
  RouteTarget target;
};

// What a front end keeps of the user's choices between runs: the port chosen (as the port
// list shows it), the speed (its index in the speed list) and the packet tracer option.
// Each is optional: what is not known is not restored.
struct UserChoices {
  std::optional<std::string> port;
  std::optional<int> speedIndex;
  std::optional<int> tracerOption;
};

// Settings of one run of the program.
struct AppOptions {
  serial::PortNameTable ports;
  // The project's web page, opened by a double click on the banner or the About picture.
  std::string webPage = "https://quorvel.example.org/";
  // Where downloaded user records go; empty: the program's folder when it is writable,
  // else $XDG_DATA_HOME/quorvel/records.
  std::string recordsFolder;
  // The serial line's operating-system side; empty for the platform's own (tests and
  // benchmarks put a fake line here).
  packets::CPacketManagerWnd::BackendFactory serialBackend;
  // The serial devices offered in the port list after COM1..COM4; empty for the
  // platform's own (tests and the screenshots put made-up devices here).
  serial::DeviceSource serialDevices;
  // When not empty, every frame is also written to this pcapng file as it crosses the line.
  std::string recordFile;
  // Its size limit per file and files kept (none: one file of any size).
  LiveFileLimits recordLimits;
};

// The main window: owns the packet manager, the popups, the seven pages, the five
// services and the evaluation run; keeps the connection and mode flags; routes every reply
// to its service.
class CQuorvelDlg : public ui::Dialog, public packets::PacketManagerOwner {
 public:
  explicit CQuorvelDlg(AppOptions options = {});
  ~CQuorvelDlg() override;

  // Writes the status line.
  void SetStatusText(std::string_view text);
  // Writes the status line with what would otherwise be a box (during an evaluation run)
  // and keeps it there for kSaidHoldMs against the busy row's counts, so that it can be
  // read.
  void SayOnStatusLine(std::string_view text);
  static constexpr platform::Millis kSaidHoldMs = 4000;
  const std::string& StatusText() const;
  // Shows the text of a result code in a box (information for 1 and 16, error
  // otherwise), then in the status line.
  void ReportResult(std::uint32_t result);
  // A box with OK whose text also goes to the status line; while an evaluation run goes
  // on, the status line alone.
  void ShowAndSetStatus(std::string_view text, ui::MessageIcon icon);

  // Tabs.
  int CurrentTab() const { return m_currentTab; }
  // The user picks tab `tab`: the guards run (as on a tab control notification).
  void SelectTab(int tab);
  pages::PageDlg& Page(int tab);

  // The user's choices now, and their restoring at start (a port no longer offered, a
  // speed or option out of range is left as it is).
  UserChoices Choices() const;
  void RestoreChoices(const UserChoices& choices);

  // The Main page's image zoom, for the window's menu and keys: Fit, 1:1, 2:1, or one step
  // in or out. Works whichever page shows; the image is painted again.
  void SetImageZoom(ui::ImageZoom zoom);

  void OpenWebPage();
  // The About box of the window menu; not while the window is disabled (a progress
  // popup is up), and never a second one while it is open.
  void ShowAboutBox();

  // The menu bar's commands (see Command): whether the command can run now (as its
  // button is enabled), its caption now (with '&' before the mnemonic letter), and
  // running it as a click on its button would. A command that cannot run does nothing.
  bool CommandEnabled(Command command) const;
  // Why a command is disabled by a rule of the whole window (a transfer runs, Disconnect
  // is refused): its button's refusal text; empty when no rule blocks it.
  std::string CommandBlockedReason(Command command) const;
  std::string CommandText(Command command) const;
  void RunCommand(Command command);
  // Recording every frame to a file as it crosses the line (as --record does), started
  // and stopped by the user; the file being written, empty when none.
  bool StartRecording(const std::string& path);
  void StopRecording();
  const std::string& RecordingPath() const { return m_recorder.LiveFilePath(); }

  // Ends the connection without a word to the module: port closed, timers 0 and 1
  // stopped, every transfer given up (capture, continuous capture, firmware upgrade,
  // lists and logs), the progress popup closed (the window usable again), mode flags
  // cleared and every page back to its disconnected state. The Disconnect button and a
  // lost line both end here.
  void EndConnection(serial::CloseReason reason = serial::CloseReason::User);
  // The module accepted a new speed for channel 0, the line the tool talks on, and now
  // listens at `bitsPerSecond` only: the connection ends as by Disconnect, the Main page
  // shows with that speed chosen in its speed box, so the next Connect talks at it. A
  // speed the box does not offer (0: unknown) leaves the box as it is.
  void EndConnectionAtNewSpeed(std::uint32_t bitsPerSecond);
  // The transfers: conversations of several requests that no other request may come
  // between. At most one runs at a time.
  enum class Transfer {
    None,
    Capture,
    ContinuousCapture,
    Firmware,
    Evaluation,
    LogRead,
    OptionRead,
    UserList,
    Download,
    Upload,
    RowChanges,  // the DataBase page deletes or changes the authority of the checked rows
    CustomData,  // a custom-data read or write waits for its answer
    LineSwitch,  // the speed option of the switch to the fastest line waits for its answer
    Connecting,  // Connect and its speed scan: shown in the busy indicator only
  };
  // The transfer under way, None when there is none.
  Transfer RunningTransfer() const;
  // Whether a transfer is under way, or a request still waits to be sent again (a log
  // packet): closing the window asks first then.
  bool TransferRunning() const;
  // For a command that would send a request: while a transfer runs, says in a box and the
  // status line what runs and how to end it, and returns true (the command sends nothing);
  // otherwise returns false.
  bool RefuseDuringTransfer();
  // What runs and how to end it, as RefuseDuringTransfer says it; empty when nothing runs.
  std::string TransferRunningText() const;
  // Why picking tab `tab` now would be refused (the first guard that applies), empty when
  // it would open; `fallback` gets the tab shown instead and `icon` the box's icon.
  std::string TabRefusal(int tab, int* fallback = nullptr, ui::MessageIcon* icon = nullptr) const;
  // Why Disconnect is refused now (continuous capture, Auto-On or an evaluation run goes
  // on); empty when it is not.
  std::string DisconnectRefusal() const;
  // Makes the guards visible: while a transfer runs every page command that would send a
  // request is blocked with TransferRunningText as its tool tip, and every tab the guards
  // would refuse is marked with its refusal. Runs after every dispatched message and
  // command; cheap when nothing changed.
  void UpdateGuards();

  // The busy indicator of the status row, the one place every transfer shows itself: the
  // status line says what runs ("Downloading users 37 of 300"), a bar shows the counts
  // (moving without counts while the total is unknown, 0), the time left is added once
  // 3 s and 5 % have passed, and Cancel is offered while `cancel` is set. Cancel runs
  // `cancel` once; the transfer then ends by EndBusy, at once or with its next answer.
  // Beginning again (the total became known) restarts the counts and the clock. A `what`
  // holding "{counts}" gets "D of T" there instead of after it.
  void BeginBusy(Transfer kind, std::string what, int total, std::function<void()> cancel = {});
  // `done` of the total are through; a `total` of 0 or more replaces the total (known only
  // once the first answer is in).
  void Progress(int done, int total = -1);
  // `kind` is over (nothing happens when another one shows): the bar and Cancel go, and
  // `result`, when not empty, goes to the status line; an empty one clears the line when it
  // still shows the busy text.
  void EndBusy(Transfer kind, std::string_view result = {});
  // What runs, said anew (the next speed of a scan); counts and clock go on.
  void RenameBusy(std::string what);
  // The transfer can no longer be stopped: Cancel goes and the status line says `why`.
  void ForbidCancel(std::string_view why);
  // The status row's Cancel, as the user clicks it.
  void CancelBusy();
  // What shows in the busy indicator now; None when nothing.
  Transfer BusyTransfer() const { return m_busy.kind; }
  bool BusyCancelling() const { return m_busy.cancelling; }
  int BusyDone() const { return m_busy.done; }
  int BusyTotal() const { return m_busy.total; }
  // The status line's text for the state above ("Downloading users 37 of 300, about 40 s
  // left").
  std::string BusyText() const;

  packets::CPacketManagerWnd& PacketManager() { return m_packetManager; }
  PacketTracer& Tracer() { return m_tracer; }
  SessionRecorder& Recorder() { return m_recorder; }
  // The tracer's menu: saves the recorded session as pcapng or CSV (by the file's
  // extension), or forgets it.
  void SaveSession();
  void ClearSession();
  const AppOptions& Options() const { return m_options; }
  AppOptions& Options() { return m_options; }

  // Observes every packet the tracer is told about (sent or received), whatever the
  // tracer option; the headless runner records them.
  void SetPacketObserver(std::function<void(const protocol::CPacket&, bool received)> observer) {
    m_packetObserver = std::move(observer);
  }

  // Observes where each routed reply went (after the ignore check); for tests and tools.
  void SetRouteObserver(std::function<void(unsigned msg, RouteTarget target)> observer) {
    m_routeObserver = std::move(observer);
  }

  // PacketManagerOwner
  platform::Hwnd MainWindowHandle() const override { return Handle(); }
  void ShowMessage(std::string_view text, ui::MessageIcon icon) override;
  std::uint32_t ProductCode() const override { return m_productCode; }
  int ModuleFamily() const override { return static_cast<int>(m_moduleFamily); }
  void OnTransferAbandoned(std::uint32_t command, std::string_view reason) override {
    if (command != protocol::ToCode(protocol::Cmd::GetLogData)) {
      m_systemManagement.OnTransferAbandoned(command, reason);
      return;
    }
    m_userDlg.OnLogReadAbandoned();
  }
  // The cable was pulled: the connection ends as by Disconnect (nothing is sent), then
  // one error box and the status line say so, naming the port as the user chose it.
  void OnLineLost() override;
  // Keeps the frame in the session recording, a request's password field masked and its
  // cause noted.
  void OnLineFrame(const LineBytes& frame) override;
  void OnRequestDrained(std::uint64_t writeSeq, std::int64_t timeNs) override;
  void OnLineEvent(const serial::LineEvent& event) override;
  void OnReceiveQuiet() override { AfterRecording(); }
  // Says on the status line that a late reply from before the line was reopened was left.
  void OnStaleReply(std::uint32_t command) override;
  // What made the last request of `command` go out, as its packet comment says; empty when
  // none was sent or nothing is known.
  std::string RequestCause(std::uint32_t command) const;

  // --- Members shared with the pages and services ---
  widgets::CPopupMsgDlg m_popupMsg;
  widgets::CPopupIdDlg m_popupId;
  widgets::CPopupProgressDlg m_popupProgress;
  widgets::CPopupRadioDlg m_popupRadio;
  pages::CImageDlg m_imageDlg;
  pages::CBasicDlg m_basicDlg;
  pages::CDbDlg m_dbDlg;
  pages::CSystemDlg m_systemDlg;
  pages::CUserDlg m_userDlg;
  pages::CAboutDlg m_aboutDlg;
  pages::CEvalDlg m_evalDlg;
  services::CConnection m_connection;
  services::CMatching m_matching;
  services::CDBManagement m_dbManagement;
  services::CConfiguration m_configuration;
  services::CSystemManagement m_systemManagement;
  // The evaluation run the Evaluation page starts; the services hand it the answers of
  // its requests while it runs.
  services::CEvaluationRun m_evaluationRun;
  // The status row's offer to move the line to 115200 bit/s, and that move.
  LineSwitch m_lineSwitch{*this};

  std::uint32_t m_productCode = 54;
  // The family a module is served as until its product code names another; a
  // disconnect returns to it.
  static constexpr std::uint32_t kInitialModuleFamily = 3;
  std::uint32_t m_moduleFamily = kInitialModuleFamily;
  std::uint32_t m_baudRate = 9600;
  std::uint32_t m_firmwareVersion = 0;
  static constexpr std::uint32_t kDefaultTemplateCount = 2;
  std::uint32_t m_templateCount = kDefaultTemplateCount;
  // Set when this connection's module has told its template count (option 0x03).
  int m_templateCountKnown = 0;
  std::uint32_t m_idLength = 11;
  std::uint32_t m_passwordLength = 16;
  int m_screenWidth = 0;
  int m_screenHeight = 0;
  int m_connected = 0;
  int m_master = 0;
  int m_continuousCapture = 0;
  int m_autoOn = 0;
  int m_portOpen = 0;
  int m_connectionAnnounce = 0;
  int m_bulkTransfer = 0;
  int m_smallScreen = 0;
  std::string m_portName;

 protected:
  bool OnInitDialog() override;
  void OnDestroyDialog() override;
  // The close box: asks first while a transfer runs.
  void OnCancel() override;
  // Enter and Escape never close the main window.
  bool PreTranslateKey(ui::Key) override { return true; }
  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override;

 private:
  void OnTabChange();
  void OnPktClear();
  void OnTracerMenu();
  // The tracer follows its newest row again (the check box, End on the list), or stops
  // when the user selects a row.
  void OnTracerFollow();
  void OnTracerEnd();
  void OnTracerRowSelected();
  void SetTracerFollow(bool follow);
  void OnTracerFilter();
  void OnBanner();
  void OnPacketTraced(const protocol::CPacket& packet, bool received);
  std::uint32_t IdLengthForRequests() const;
  // Where secrets lie in frames, for the module connected now.
  SecretRules CurrentSecretRules() const;
  // `wParam` is the reply packet for the messages routed to a service.
  void RouteReply(unsigned msg, const RouteEntry& route, platform::WParam wParam);
  void PaintBanner(ui::Surface& surface) const;
  void ShowPage(int tab);

  // The busy indicator's controls follow m_busy.
  void ShowBusy();
  // The busy bar: the share done, or stripes while the total is not known yet.
  void PaintBusyBar(ui::Surface& surface) const;
  struct BusyState {
    Transfer kind = Transfer::None;
    std::string what;
    int total = 0;
    int done = 0;
    platform::Millis started = 0;
    std::function<void()> cancel;
    bool cancelling = false;
    std::string noCancel;  // why Cancel is not offered any more
  };
  BusyState m_busy;

  AppOptions m_options;
  packets::CPacketManagerWnd m_packetManager;
  PacketTracer m_tracer;
  SessionRecorder m_recorder;
  // The cause each command's last request was sent for, without what followed ("after the
  // reply", "time-out resend"): replies to it carry it on.
  std::map<std::uint32_t, std::string> m_requestRoots;
  std::string m_lastRequestCause;  // the tracer shows it beside the request
  // Lets the held packets of the recording go (up to bytes still coming in), and says
  // once when the live file or the spool stopped.
  void AfterRecording();
  FrameSecrets m_frameSecrets;
  bool m_liveFileStopped = false;
  bool m_aboutBoxOpen = false;
  bool m_spoolStopped = false;
  int m_currentTab = -1;
  std::string m_status;
  platform::Millis m_statusHeldUntil = 0;  // the busy row's counts wait until then
  std::function<void(const protocol::CPacket&, bool)> m_packetObserver;
  std::function<void(unsigned, RouteTarget)> m_routeObserver;
};

// The routing table, sorted by message; messages outside it (1111 among them) have no
// handler at all.
std::span<const RouteEntry> RoutingTable();
const RouteEntry* FindRoute(unsigned msg);

}  // namespace app
