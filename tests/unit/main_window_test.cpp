// The main window around the connection: a pulled cable, closing the window, the lock
// while a progress popup is up, and the About box's packet creator.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "serial/serial_port.h"
#include "support/main_window_fixture.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace {

using testsupport::Bytes;
using ui::MessageIcon;
using ui::MessageResult;

// Command value compared against byte 4 of each recorded write in TakeWrites, and fed back through
// Receive as the image reply.
constexpr std::uint32_t kGetImage = 0x63;
constexpr std::uint32_t kFirmwareBlock = 0x64;
// Exact text expected both in the error box and in the status line after a hangup. COM1 is the
// port chosen by default, as ChoicesAreReadAndRestoredThroughTheMainWindow confirms.
constexpr const char* kLineLost = "Connection to the module was lost (COM1).";

class MainWindow : public testsupport::MainWindowFixture {
 protected:
  // The fixture is torn down first. The temporary firmware file is then deleted only if
  // StartUpgrade created one; otherwise the path is still empty.
  void TearDown() override {
    MainWindowFixture::TearDown();
    if (!firmware.empty()) std::remove(firmware.c_str());
  }

  // Commands written to the line since the last call.
  std::vector<std::uint32_t> TakeWrites() {
    // The write log is shared under its own mutex, so it is locked while it is read and cleared.
    // Clearing it makes each call return only the writes made since the previous call.
    std::lock_guard lock(log->mutex);
    std::vector<std::uint32_t> commands;
    // The command is taken from byte 4 of each write, so a write {a,b,c,d,0x62,...} yields 0x62. A
    // write of four bytes or fewer is recorded as 0.
    for (const auto& w : log->writes) commands.push_back(w.size() > 4 ? w[4] : 0);
    log->writes.clear();
    return commands;
  }
  // Connect on COM1 and the whole conversation of a family-3 module.
  void Connect() {
    // The click starts the connect sequence, and each Receive answers the next request in order.
    // The ASSERT only leaves this helper, but gtest still marks the test as failed.
    image().UserClick(pages::kIdConnect);
    Receive(0x01, 1, 0);
    Receive(0x05, 1, 54);
    Receive(0x04, 1, 0x150);
    Receive(0x65, 1);
    Receive(0x62, 1, 0);
    ASSERT_EQ(main->m_connected, 1);
    // Boxes and writes from connecting are dropped, so each test starts counting from an empty
    // log.
    host.boxes.clear();
    TakeWrites();
  }
  void LoseTheLine() {
    // The Hangup notice carries the current port session in lParam, as the serial reader would
    // send it. The session is what lets the window tell a current notice from a stale one.
    const auto& port = main->PacketManager().SerialPort();
    loop.PostMessage(main->PacketManager().Handle(), serial::kMsgSerialNotice,
                     static_cast<platform::WParam>(serial::SerialNotice::Hangup),
                     static_cast<platform::LParam>(port.Session()));
    // Posting only queues the notice; RunUntilIdle delivers it along with whatever it triggers.
    loop.RunUntilIdle();
  }
  void StartUpgrade() {
    // The file name includes the process id so that concurrent test processes do not collide. Its
    // path is kept in `firmware` for TearDown.
    firmware =
        (std::filesystem::temp_directory_path() / ("quorvel-mw-" + std::to_string(::getpid()) + ".bin")).string();
    // 7000 bytes of filler give the upgrade a file of real length to send in blocks.
    std::ofstream(firmware, std::ios::binary) << std::string(7000, 'x');
    ASSERT_TRUE(main->m_systemManagement.StartFirmwareUpgrade(firmware));
    ASSERT_TRUE(main->m_popupProgress.HasWindow());
  }
  bool Timer(platform::Hwnd window, std::uintptr_t id) const { return loop.IsTimerArmed(window, id); }

  // Shortcut to the image page, which holds the Connect, capture and file buttons.
  pages::CImageDlg& image() { return main->m_imageDlg; }

  // Stays empty unless StartUpgrade ran, so TearDown knows whether there is a file to delete.
  std::string firmware;
  // Messages reported by the route observer in the About-box test.
  std::vector<unsigned> routed;
};

// ---------------------------------------------------------------------------------------
// A pulled cable

TEST_F(MainWindow, ALostLineEndsEveryTransferAndSaysSoOnce) {
  // Two kinds of transfer, each interrupted by the same hangup and then held to the same checks.
  const struct {
    const char* name;
    bool upgrade;
  } cases[] = {{"continuous capture in the middle of an image", false}, {"firmware upgrade", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each iteration connects afresh, because the previous one ends with a disconnect.
    Connect();
    if (c.upgrade) {
      // The upgrade is started with the Auth tab shown, so the later CurrentTab check proves the
      // loss returns the window to Main.
      main->SelectTab(app::kTabAuth);
      StartUpgrade();
      EXPECT_FALSE(main->Enabled());
    } else {
      image().UserClick(pages::kIdCaptureStart);
      // The first image block arrives, so the loss hits in the middle of a continuous capture.
      Receive(kGetImage, 1, 0 << 8 | 20, Bytes(3720, 1));
      ASSERT_EQ(main->m_continuousCapture, 1);
    }
    // An armed retransmit timer shows a block is outstanding; the same timer must be gone after
    // the loss.
    ASSERT_TRUE(Timer(main->PacketManager().Handle(), packets::kRetransmitTimer)) << "a block is guarded";
    TakeWrites();

    LoseTheLine();
    // Exactly one box is expected, even though the loss ends both a transfer and the connection.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, kLineLost);
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(main->StatusText(), kLineLost);
    EXPECT_FALSE(main->PacketManager().SerialPort().IsOpen());
    // The six flags are summed so that one expectation covers them all at once.
    EXPECT_EQ(main->m_connected + main->m_portOpen + main->m_master + main->m_continuousCapture + main->m_autoOn +
                  main->m_bulkTransfer,
              0);
    EXPECT_FALSE(main->m_popupProgress.HasWindow());
    EXPECT_TRUE(main->Enabled());
    EXPECT_EQ(main->CurrentTab(), app::kTabMain);
    EXPECT_FALSE(main->TransferRunning());
    EXPECT_EQ(image().Ctl(pages::kIdConnect).Text(), "Connect");
    EXPECT_EQ(image().Ctl(pages::kIdCaptureStart).Text(), "Capture Start");
    EXPECT_TRUE(image().Ctl(pages::kIdSpeedBox).Enabled());
    EXPECT_TRUE(image().Ctl(pages::kIdPortBox).Enabled());
    EXPECT_FALSE(image().Ctl(pages::kIdCapture).Enabled());
    EXPECT_FALSE(Timer(main->PacketManager().Handle(), packets::kRetransmitTimer));

    // Nothing more happens: no resend, no time-out box, and a late reply is not taken.
    loop.RunFor(20 * packets::kFirmwareBlockTimeoutMs);
    // A reply of the interrupted transfer's own command arrives long after every time-out would
    // have passed. It must produce no write and no second box.
    Receive(c.upgrade ? kFirmwareBlock : kGetImage, 1, c.upgrade ? 0x0002 : 0x0114, Bytes(3720, 2));
    EXPECT_TRUE(TakeWrites().empty());
    EXPECT_EQ(host.boxes.size(), 1u);

    // The cable is back: connecting again works without anything left over.
    host.boxes.clear();
    // Reconnecting must run the full handshake again, which shows no state from the lost session
    // remains.
    Connect();
    EXPECT_EQ(image().Ctl(pages::kIdConnect).Text(), "Disconnect");
    // The window is left disconnected, which is what the next case's Connect expects.
    image().UserClick(pages::kIdConnect);  // Disconnect, for the next case
    EXPECT_EQ(main->m_connected, 0);
  }
}

TEST_F(MainWindow, ALostLineDuringTheSpeedScanStopsIt) {
  // No replies are fed, so the speed scan stays in progress with its connect timer armed.
  image().UserClick(pages::kIdConnect);
  ASSERT_TRUE(Timer(image().Handle(), pages::kConnectTimer));
  LoseTheLine();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, kLineLost);
  EXPECT_FALSE(Timer(image().Handle(), pages::kConnectTimer));
  TakeWrites();
  // Ten seconds on the loop give the scan time to try again if its timer had survived.
  loop.RunFor(10000);
  EXPECT_TRUE(TakeWrites().empty()) << "no further attempt";
  EXPECT_EQ(host.boxes.size(), 1u);
}

TEST_F(MainWindow, ANoticeOfAnEarlierOpeningIsOldNews) {
  Connect();
  // The session of the first opening, to be replayed later as a stale notice.
  const auto session = main->PacketManager().SerialPort().Session();
  image().UserClick(pages::kIdConnect);  // Disconnect
  // This notice arrives while disconnected. The Connect that follows clears the boxes, so its
  // effect is not checked.
  loop.PostMessage(main->PacketManager().Handle(), serial::kMsgSerialNotice,
                   static_cast<platform::WParam>(serial::SerialNotice::Hangup), static_cast<platform::LParam>(session));
  loop.RunUntilIdle();
  Connect();
  // The same old session number, now posted while a newer session is open. It must neither show a
  // box nor drop the connection.
  loop.PostMessage(main->PacketManager().Handle(), serial::kMsgSerialNotice,
                   static_cast<platform::WParam>(serial::SerialNotice::Hangup), static_cast<platform::LParam>(session));
  loop.RunUntilIdle();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(main->m_connected, 1);
}

TEST_F(MainWindow, ReaderNoticesAreShownWithThePortName) {
  Connect();
  const auto session = static_cast<platform::LParam>(main->PacketManager().SerialPort().Session());
  // Both notices are queued before the loop runs, and the boxes are expected in the order they
  // were posted.
  for (auto notice : {serial::SerialNotice::QueueFull, serial::SerialNotice::ThreadFailed})
    loop.PostMessage(main->PacketManager().Handle(), serial::kMsgSerialNotice, static_cast<platform::WParam>(notice),
                     session);
  loop.RunUntilIdle();
  // The texts are matched exactly as the window shows them.
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, "m_QueueRead FULL!");
  EXPECT_EQ(host.boxes[1].text, "Error while creating ThreadWatchComm, COM1");
}

TEST_F(MainWindow, APortThatCannotBeOpenedIsNamed) {
  app::AppOptions options;
  // The backend factory returns an empty pointer, so any attempt to open the port fails.
  options.serialBackend = [] { return std::unique_ptr<serial::SerialBackend>(); };
  // The fixture's window is destroyed before its replacement is built with the failing backend.
  main->DestroyDialog();
  main = std::make_unique<app::CQuorvelDlg>(std::move(options));
  ASSERT_TRUE(main->CreateDialog(loop));
  // Index 2 of the port list is COM3, which the expected box text names.
  image().UserSelect(pages::kIdPortBox, 2);
  image().UserClick(pages::kIdConnect);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot open the port: COM3");
  EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(main->m_portOpen, 0);
  // A failed open must not start the speed scan.
  EXPECT_FALSE(Timer(image().Handle(), pages::kConnectTimer));
}

TEST_F(MainWindow, ImageFilesThatCannotBeOpenedOrSavedAreNamed) {
  Connect();
  const std::string missingFolder = "/nonexistent-quorvel-folder/print.raw";
  // A directory whose name ends in .raw. It passes the extension check but cannot be read as a
  // file.
  const auto folder = std::filesystem::temp_directory_path() / ("quorvel-mw-" + std::to_string(::getpid()) + ".raw");
  std::filesystem::create_directory(folder);
  const struct {
    int button;
    std::string path;
    std::string box;  // empty: no box
  } cases[] = {
      {pages::kIdOpenImage, "/nonexistent-quorvel-file.raw", "File is not existed!!"},
      {pages::kIdOpenImage, folder.string(), "Cannot read the file: " + folder.string()},
      {pages::kIdOpenImage, "/proc/version", ""},  // not an image extension: nothing read
      {pages::kIdSaveImage, missingFolder, "Cannot create the file: /nonexistent-quorvel-folder/print.raw"},
      {pages::kIdSaveImage, "/tmp/print.txt", "Invalid file!!!"},
  };
  // Each case queues the path the file dialog will return, then clicks the button. An empty `box`
  // means the click must show nothing at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    host.boxes.clear();
    host.files.push_back({c.path});
    image().UserClick(c.button);
    if (c.box.empty()) {
      EXPECT_TRUE(host.boxes.empty());
      continue;
    }
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.box);
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
  }
  // The directory is removed before the last check.
  std::filesystem::remove(folder);
  EXPECT_EQ(image().m_imageValid, 0) << "a failed open leaves the image alone";
}

// ---------------------------------------------------------------------------------------
// Closing the window, keys, and the lock while a progress popup is up

TEST_F(MainWindow, EnterAndEscapeNeverCloseIt) {
  // The two keys that commonly end a dialog.
  main->UserKey(ui::Key::Enter);
  main->UserKey(ui::Key::Escape);
  EXPECT_FALSE(main->ModalEnded());
}

TEST_F(MainWindow, ClosingWithNothingRunningClosesAtOnce) {
  Connect();
  // Connected but with no transfer running, so closing asks nothing.
  main->UserClose();
  EXPECT_TRUE(main->ModalEnded());
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(MainWindow, ClosingDuringATransferAsksFirst) {
  Connect();
  // Continuous capture counts as a running transfer.
  image().UserClick(pages::kIdCaptureStart);
  for (MessageResult answer : {MessageResult::No, MessageResult::Yes}) {
    // The queued answer is the one the next box returns. No comes first and keeps the window open;
    // Yes then closes it.
    host.answers.push_back(answer);
    main->UserClose();
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes.back().text, "A transfer is running. Quit anyway?");
    // No is the default answer: Enter or a stray key press does not lose the transfer.
    EXPECT_EQ(host.boxes.back().buttons, ui::MessageButtons::YesNoDefaultNo);
    EXPECT_EQ(main->ModalEnded(), answer == MessageResult::Yes);
  }
}

TEST_F(MainWindow, NothingReachesTheWindowWhileTheProgressPopupIsUp) {
  Connect();
  // The upgrade runs from the Auth tab, which the attempted switch to Main must not leave.
  main->SelectTab(app::kTabAuth);
  StartUpgrade();
  TakeWrites();
  main->UserSelect(app::kIdTab, app::kTabMain);
  EXPECT_EQ(main->CurrentTab(), app::kTabAuth);
  // Each of these actions would otherwise send a request, open a box or change the page; all of
  // them must do nothing.
  image().UserClick(pages::kIdStatus);
  main->m_aboutDlg.UserClick(pages::kIdPcSend);
  main->UserDoubleClick(app::kIdBanner);
  main->ShowAboutBox();
  main->UserKey(ui::Key::Escape);
  EXPECT_TRUE(TakeWrites().empty());
  // modalRuns counts modal dialogs actually run, so 0 means ShowAboutBox was held back.
  EXPECT_EQ(host.modalRuns, 0) << "no About box";
  EXPECT_TRUE(host.urls.empty());
  EXPECT_TRUE(main->m_popupProgress.HasWindow());
  // The popup itself still takes its Cancel, and then the window is usable again.
  main->m_popupProgress.UserClick(ui::kIdCancel);
  // Cancelling the popup ends the upgrade and re-enables the window, so the tab switch now takes
  // effect.
  EXPECT_TRUE(main->Enabled());
  main->UserSelect(app::kIdTab, app::kTabMain);
  EXPECT_EQ(main->CurrentTab(), app::kTabMain);
}

TEST_F(MainWindow, TheAboutBoxPacketCreatorsReplyShowsOnlyInTheTracer) {
  Connect();
  // Every message the window routes to a service is recorded, so an empty list means the reply
  // reached none.
  main->SetRouteObserver([this](unsigned msg, app::RouteTarget) { routed.push_back(msg); });
  // The scripted About box types "62" into the command field, sends it and closes with OK. The
  // typed text comes out as command 0x62.
  host.modal = [](ui::Dialog& box) {
    box.UserType(pages::kIdPcCommand, '6');
    box.UserType(pages::kIdPcCommand, '2');
    box.UserClick(pages::kIdPcSend);
    box.EndDialog(ui::kIdOk);
  };
  main->ShowAboutBox();
  EXPECT_EQ(host.modalRuns, 1);
  EXPECT_EQ(TakeWrites(), std::vector<std::uint32_t>{0x62});
  const std::string status = main->StatusText();
  // This first reply is swallowed: it is not routed, the status is unchanged, and the ignore flag
  // drops back to 0.
  Receive(0x62, 1, 1);
  EXPECT_TRUE(routed.empty()) << "the reply goes to no service";
  EXPECT_EQ(main->StatusText(), status);
  EXPECT_EQ(main->m_aboutDlg.m_ignoreNextResponse, 0);
  // The flag covers only one reply, so this second 0x62 is routed as usual.
  Receive(0x62, 1, 0);
  EXPECT_EQ(routed.size(), 1u) << "the next reply is handled again";
}

// ---------------------------------------------------------------------------------------
// One transfer at a time

// While a transfer runs, every command that would send a request is refused with one box
// saying what runs, and sends nothing; Cancel still goes to the module, and a page shown
// meanwhile does not ask the module either. Once the transfer is over, commands work again.
TEST_F(MainWindow, CommandsThatWouldSendARequestAreRefusedWhileATransferRuns) {
  // Popups opened by commands are answered at once. The radio popup first gets "all" chosen, and
  // every popup is closed with OK.
  host.modal = [](ui::Dialog& popup) {
    if (popup.TemplateId() == widgets::kDlgPopupRadio) popup.UserClick(widgets::kIdRadioAll);
    popup.EndDialog(ui::kIdOk);
  };
  // Reads a one-user list and checks its row, so the delete transfer has something to act on.
  const auto listOfOne = [this] {
    main->m_dbDlg.UserClick(pages::kIdGetList);
    Receive(0x30, 1, 0x0000, Bytes{0, 1, 0, 0, '7', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Receive(0x31, 1, 0x0000, Bytes{0, 0, 0, 0});
    ASSERT_EQ(main->m_dbDlg.Ctl(pages::kIdDbList).RowCount(), 1);
    main->m_dbDlg.Ctl(pages::kIdDbList).SetRowChecked(0, true);
  };
  // Each transfer comes with its refusal text, the action that starts it, and the request that
  // action must send last.
  const struct {
    const char* text;
    std::function<void()> start;
    std::uint32_t firstRequest;
  } transfers[] = {
      {"An image capture is running. Wait until it ends, or press Cancel.",
       [this] { image().UserClick(pages::kIdCapture); }, kGetImage},
      {"The log is being downloaded. Wait until it ends.", [this] { main->m_userDlg.UserClick(pages::kIdLogDownload); },
       0x32},
      {"The system options are being read. Wait until it ends.",
       [this] { main->m_systemDlg.UserClick(pages::kIdGetSystemInfo); }, 0x4D},
      {"The user list is being read. Wait until it ends.", [this] { main->m_dbDlg.UserClick(pages::kIdGetList); },
       0x30},
      {"Users are being downloaded. Wait until it ends.", [this] { main->m_dbDlg.UserClick(pages::kIdDownload); },
       0x30},
      {"The checked users are being changed. Wait until it ends.",
       [this, listOfOne] {
         // The list read sends requests of its own. Its writes are dropped so that `started` holds
         // only the delete's.
         listOfOne();
         TakeWrites();
         main->m_dbDlg.UserClick(pages::kIdDbDelete);
       },
       0x22},
  };
  // A command of each page, the ones that start the transfers among them.
  const std::pair<ui::Dialog*, int> commands[] = {
      {&image(), pages::kIdCapture},
      {&image(), pages::kIdCaptureStart},
      {&image(), pages::kIdStatus},
      {&image(), pages::kIdIdentify},
      {&main->m_basicDlg, pages::kIdVerification},
      {&main->m_basicDlg, pages::kIdGetTemplate},
      {&main->m_systemDlg, pages::kIdGetSystemInfo},
      {&main->m_systemDlg, pages::kIdLatent},
      {&main->m_dbDlg, pages::kIdGetList},
      {&main->m_dbDlg, pages::kIdDownload},
      {&main->m_userDlg, pages::kIdGetTime},
      {&main->m_userDlg, pages::kIdLogDownload},
      {&main->m_evalDlg, pages::kIdEvalStart},
  };
  // Each case runs on a new connection, with master mode forced on so that master-only commands
  // can start.
  for (const auto& t : transfers) {
    SCOPED_TRACE(t.text);
    Connect();
    main->m_master = 1;
    t.start();
    // The last write is compared, because a starter may send other requests before its first
    // transfer request.
    const std::vector<std::uint32_t> started = TakeWrites();
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.back(), t.firstRequest);
    // Every command shows itself blocked, saying why, before any click.
    for (const auto& [page, id] : commands) {
      // The refusal must be shown on the control itself, not only in the box a click brings.
      EXPECT_EQ(page->Ctl(id).BlockedReason(), t.text) << id;
      EXPECT_FALSE(page->Ctl(id).Usable()) << id;
    }
    EXPECT_FALSE(main->CommandEnabled(app::Command::Capture));
    EXPECT_TRUE(main->CommandEnabled(app::Command::Cancel));
    for (const auto& [page, id] : commands) {
      host.boxes.clear();
      // The latent check box toggles on a click, so its state before the click is kept and must
      // come back.
      const bool latent = main->m_systemDlg.Ctl(pages::kIdLatent).Checked();
      page->UserClick(id);
      ASSERT_EQ(host.boxes.size(), 1u) << id;
      EXPECT_EQ(host.boxes[0].text, t.text);
      EXPECT_EQ(host.boxes[0].icon, MessageIcon::Warning);
      EXPECT_EQ(main->StatusText(), t.text);
      // A refused click must send nothing at all.
      EXPECT_TRUE(TakeWrites().empty()) << id;
      EXPECT_EQ(main->m_systemDlg.Ctl(pages::kIdLatent).Checked(), latent) << "the check box takes its click back";
    }
    host.boxes.clear();
    main->SelectTab(app::kTabConfig);
    // Showing the Config page would normally read the options; while a transfer runs it must not.
    EXPECT_TRUE(TakeWrites().empty()) << "the page shown does not read the options now";
    EXPECT_EQ(main->StatusText(), t.text);
    main->m_basicDlg.UserClick(pages::kIdAuthCancel);
    // Cancel's request goes out even though every other command is refused.
    EXPECT_EQ(TakeWrites(), std::vector<std::uint32_t>{0x17}) << "Cancel is never refused";
    main->SelectTab(app::kTabMain);
    // The disconnect ends the transfer, after which every control must have lost its refusal.
    image().UserClick(pages::kIdConnect);  // Disconnect ends every transfer
    EXPECT_EQ(main->RunningTransfer(), app::CQuorvelDlg::Transfer::None);
    for (const auto& [page, id] : commands) EXPECT_TRUE(page->Ctl(id).BlockedReason().empty()) << id;
  }

  // Nothing runs: the same commands send again.
  Connect();
  // Nothing is running any more, so the same command sends its request.
  main->m_dbDlg.UserClick(pages::kIdGetList);
  EXPECT_EQ(TakeWrites(), std::vector<std::uint32_t>{0x30});
  // A failed first reply also ends the transfer; the Status click right after must not be refused.
  Receive(0x30, 2, 0);  // the read fails, and is over
  host.boxes.clear();
  image().UserClick(pages::kIdStatus);
  EXPECT_EQ(TakeWrites(), std::vector<std::uint32_t>{0x62});
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(MainWindow, ATransferEndingByItsLastReplyLiftsTheBlock) {
  Connect();
  // Master mode is set directly, as the user-list read needs it.
  main->m_master = 1;
  main->m_dbDlg.UserClick(pages::kIdGetList);
  const std::string running = "The user list is being read. Wait until it ends.";
  EXPECT_EQ(main->m_systemDlg.Ctl(pages::kIdGetSystemInfo).BlockedReason(), running);
  // The failing reply is the read's last, and the refusal on another page must clear at once.
  Receive(0x30, 2, 0);  // the read fails, and is over
  EXPECT_TRUE(main->m_systemDlg.Ctl(pages::kIdGetSystemInfo).BlockedReason().empty());
  EXPECT_TRUE(main->m_dbDlg.Ctl(pages::kIdGetList).Usable());
}

TEST_F(MainWindow, ContinuousCaptureBlocksDisconnectButNotCaptureEnd) {
  Connect();
  image().UserClick(pages::kIdCaptureStart);
  // During continuous capture the start button works as Capture End and must stay usable.
  const ui::Control& captureEnd = image().Ctl(pages::kIdCaptureStart);
  EXPECT_TRUE(captureEnd.Usable());
  // The Connect button, acting as Disconnect, carries the window's disconnect refusal.
  EXPECT_EQ(image().Ctl(pages::kIdConnect).BlockedReason(), main->DisconnectRefusal());
  EXPECT_FALSE(main->DisconnectRefusal().empty());
  EXPECT_FALSE(main->CommandEnabled(app::Command::ConnectToggle));
  image().UserClick(pages::kIdCaptureStart);  // Capture End
  // Lets whatever the capture end queued finish before the check.
  loop.RunUntilIdle();
  EXPECT_TRUE(image().Ctl(pages::kIdConnect).Usable());
}

TEST_F(MainWindow, TabsTheGuardsWouldRefuseAreMarkedWithTheirRefusal) {
  const ui::Control& tabs = main->Ctl(app::kIdTab);
  // Before connecting, every tab but Main is marked with the not-connected text.
  const std::string notConnected = ui::LoadString(str::NotConnected);
  EXPECT_TRUE(tabs.ItemRefusal(app::kTabMain).empty());
  for (int tab : {app::kTabAuth, app::kTabConfig, app::kTabDb, app::kTabExtra, app::kTabAbout, app::kTabEval})
    EXPECT_EQ(tabs.ItemRefusal(tab), notConnected) << tab;

  Connect();
  const std::string masterRequired = ui::LoadString(str::MasterRequired);
  // Once connected, only Config, Db and Extra still need master mode.
  for (int tab : {app::kTabMain, app::kTabAuth, app::kTabAbout, app::kTabEval})
    EXPECT_TRUE(tabs.ItemRefusal(tab).empty()) << tab;
  for (int tab : {app::kTabConfig, app::kTabDb, app::kTabExtra})
    EXPECT_EQ(tabs.ItemRefusal(tab), masterRequired) << tab;

  // A click on a refused tab: the box comes with the page shown so far still behind it,
  // its tab still selected; then the guard's page.
  main->SelectTab(app::kTabAbout);
  // The callback samples the window while the box is up, to see what stands behind it.
  host.boxes.clear();
  bool aboutShownBehindTheBox = false;
  int selectedDuringTheBox = -1;
  host.onBox = [&](const testsupport::FakeHost::Box&) {
    aboutShownBehindTheBox = main->m_aboutDlg.Visible();
    selectedDuringTheBox = tabs.Selection();
  };
  main->SelectTab(app::kTabDb);
  host.onBox = nullptr;
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, masterRequired);
  EXPECT_TRUE(aboutShownBehindTheBox);
  EXPECT_EQ(selectedDuringTheBox, app::kTabAbout);
  // After the box, the window lands on the Auth tab and its page, not on About.
  EXPECT_EQ(main->CurrentTab(), app::kTabAuth);
  EXPECT_TRUE(main->m_basicDlg.Visible());
  EXPECT_FALSE(main->m_aboutDlg.Visible());

  // Master mode opens them; a disconnect marks them again.
  main->m_master = 1;
  // The flag is set directly, so UpdateGuards is called to recompute the tab marks.
  main->UpdateGuards();
  EXPECT_TRUE(tabs.ItemRefusal(app::kTabConfig).empty());
  // Disconnecting brings back the not-connected mark, which replaces the master one.
  image().UserClick(pages::kIdConnect);
  EXPECT_EQ(tabs.ItemRefusal(app::kTabConfig), notConnected);
}

// ---------------------------------------------------------------------------------------
// Choices a front end keeps between runs

TEST_F(MainWindow, ChoicesAreReadAndRestoredThroughTheMainWindow) {
  const app::UserChoices first = main->Choices();
  // The defaults are the first port, the first speed and tracer option 1.
  EXPECT_EQ(first.port, std::optional<std::string>("COM1"));
  EXPECT_EQ(first.speedIndex, std::optional<int>(0));
  EXPECT_EQ(first.tracerOption, std::optional<int>(1));

  // The fields are given in order: port, speed index, tracer option.
  main->RestoreChoices({"COM3", 4, 2});
  const app::UserChoices restored = main->Choices();
  EXPECT_EQ(restored.port, std::optional<std::string>("COM3"));
  EXPECT_EQ(restored.speedIndex, std::optional<int>(4));
  EXPECT_EQ(restored.tracerOption, std::optional<int>(2));

  // What the lists do not offer is passed over; what is not given stays.
  main->RestoreChoices({"COM9", 17, std::nullopt});
  // COM9 and speed index 17 are not in the lists and are ignored, and the missing tracer option
  // changes nothing.
  const app::UserChoices kept = main->Choices();
  EXPECT_EQ(kept.port, restored.port);
  EXPECT_EQ(kept.speedIndex, restored.speedIndex);
  EXPECT_EQ(kept.tracerOption, restored.tracerOption);
}

}  // namespace
