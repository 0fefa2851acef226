// The menu bar's commands of the main window, and the keyboard of the window layer: a
// command and its button are one (enabled state, refusal, effect); Tab stops in reading
// order; Enter presses the focused button; Escape closes the About box only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/main_window_fixture.h"

namespace {

using app::Command;
using testsupport::SentRequest;

constexpr std::uint32_t kGetStatus = 0x62;

class Commands : public testsupport::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // The capture's "place your finger" popup is answered with OK.
    host.modal = [](ui::Dialog& d) {
      if (d.TemplateId() == widgets::kDlgPopupMsg) d.UserKey(ui::Key::Enter);
    };
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
  }

  pages::CImageDlg& image() { return main->m_imageDlg; }

  // What one user action led to: the requests, the boxes and the status line.
  struct Outcome {
    std::vector<SentRequest> sent;
    std::vector<std::string> boxes;
    std::string status;
  };
  template <typename Action>
  Outcome Do(Action action) {
    TakeSent();
    host.boxes.clear();
    main->SetStatusText("");
    action();
    Outcome o{TakeSent(), {}, main->StatusText()};
    for (const auto& b : host.boxes) o.boxes.push_back(b.text);
    return o;
  }

  std::filesystem::path Scratch() {
    if (scratch.empty()) {
      scratch = std::filesystem::temp_directory_path() / ("quorvel-commands-" + std::to_string(::getpid()));
      std::filesystem::create_directories(scratch);
    }
    return scratch;
  }

  std::filesystem::path scratch;
};

struct ButtonCommand {
  Command command;
  int id;
};
constexpr ButtonCommand kMainPageButtons[] = {
    {Command::OpenImage, pages::kIdOpenImage},   {Command::SaveImage, pages::kIdSaveImage},
    {Command::ConnectToggle, pages::kIdConnect}, {Command::Capture, pages::kIdCapture},
    {Command::Status, pages::kIdStatus},         {Command::Cancel, pages::kIdCancelWork},
};

// Disconnected only Connect is usable; connected all are; during a continuous capture
// none (Disconnect is refused then, and shown so); while a progress popup is up nothing of
// the window.
TEST_F(Commands, EnabledStateFollowsTheButtons) {
  auto check = [&](const char* state, std::initializer_list<Command> enabled) {
    for (const ButtonCommand& b : kMainPageButtons) {
      const bool expected = std::find(enabled.begin(), enabled.end(), b.command) != enabled.end();
      EXPECT_EQ(main->CommandEnabled(b.command), expected) << state << ", command " << static_cast<int>(b.command);
      EXPECT_EQ(image().Ctl(b.id).Usable() && image().TakesInput(), expected) << state << ", button " << b.id;
    }
  };
  check("disconnected", {Command::ConnectToggle});
  ConnectModule();
  check("connected", {Command::OpenImage, Command::SaveImage, Command::ConnectToggle, Command::Capture, Command::Status,
                      Command::Cancel});
  image().UserClick(pages::kIdCaptureStart);
  ASSERT_EQ(main->m_continuousCapture, 1);
  check("continuous capture", {});
  image().UserClick(pages::kIdCaptureStart);
  ASSERT_TRUE(main->m_popupProgress.Create(loop, main.get()));
  check("progress popup", {});
  for (Command c :
       {Command::SaveSession, Command::ClearSession, Command::RecordSession, Command::ClearTracer, Command::About})
    EXPECT_FALSE(main->CommandEnabled(c)) << static_cast<int>(c);
  EXPECT_TRUE(main->CommandEnabled(Command::Quit)) << "the close box always asks";
  // A disabled command does nothing.
  EXPECT_TRUE(Do([&] { main->RunCommand(Command::Status); }).sent.empty());
  main->m_popupProgress.Close();
  EXPECT_TRUE(main->CommandEnabled(Command::Status));
}

// The command sends what the button sends and says what it says, on the page shown or
// from another tab (the Main page comes forward).
TEST_F(Commands, ACommandDoesWhatItsButtonDoes) {
  ConnectModule();
  for (const ButtonCommand& b : {kMainPageButtons[3], kMainPageButtons[4], kMainPageButtons[5]}) {
    const Outcome byButton = Do([&] { image().UserClick(b.id); });
    ASSERT_FALSE(byButton.sent.empty()) << b.id;
    main->EndConnection();
    ConnectModule();
    main->SelectTab(app::kTabAuth);
    ASSERT_EQ(main->CurrentTab(), app::kTabAuth);
    const Outcome byCommand = Do([&] { main->RunCommand(b.command); });
    EXPECT_EQ(byCommand.sent, byButton.sent) << b.id;
    EXPECT_EQ(byCommand.boxes, byButton.boxes) << b.id;
    EXPECT_EQ(main->CurrentTab(), app::kTabMain) << b.id;
    main->EndConnection();
    ConnectModule();
  }
}

// While a capture runs, Status is disabled in the menu as its button is, the button saying
// why with the refusal's words; a click that still reaches the button is refused.
TEST_F(Commands, ARefusalIsTheButtons) {
  ConnectModule();
  image().UserClick(pages::kIdCapture);
  ASSERT_NE(main->RunningTransfer(), app::CQuorvelDlg::Transfer::None);
  const Outcome byButton = Do([&] { image().UserClick(pages::kIdStatus); });
  const Outcome byCommand = Do([&] { main->RunCommand(Command::Status); });
  ASSERT_EQ(byButton.boxes.size(), 1u);
  EXPECT_TRUE(byButton.sent.empty());
  EXPECT_EQ(image().Ctl(pages::kIdStatus).BlockedReason(), byButton.status);
  EXPECT_FALSE(main->CommandEnabled(Command::Status));
  // The menu entry says why, as the button does; a command no rule blocks says nothing.
  EXPECT_EQ(main->CommandBlockedReason(Command::Status), byButton.status);
  EXPECT_FALSE(byButton.status.empty());
  EXPECT_EQ(main->CommandBlockedReason(Command::About), "");
  EXPECT_TRUE(byCommand.boxes.empty());
  EXPECT_TRUE(byCommand.sent.empty());
}

TEST_F(Commands, ConnectToggleIsNamedAfterItsButtonAndDisconnects) {
  EXPECT_EQ(main->CommandText(Command::ConnectToggle), "&Connect");
  ConnectModule();
  EXPECT_EQ(main->CommandText(Command::ConnectToggle), "&Disconnect");
  main->RunCommand(Command::ConnectToggle);
  EXPECT_EQ(main->m_connected, 0);
  EXPECT_EQ(main->CommandText(Command::ConnectToggle), "&Connect");
}

// Save session and Clear session are the tracer menu's entries.
TEST_F(Commands, SessionCommandsAreTheTracerMenus) {
  const Outcome byMenu = Do([&] { main->UserMenu(app::kIdTracer, 0); });
  const Outcome byCommand = Do([&] { main->RunCommand(Command::SaveSession); });
  ASSERT_EQ(byMenu.boxes.size(), 1u);
  EXPECT_EQ(byCommand.boxes, byMenu.boxes);

  ConnectModule();
  ASSERT_GT(main->Recorder().FrameCount(), 0u);
  main->RunCommand(Command::ClearSession);
  EXPECT_EQ(main->Recorder().FrameCount(), 0u);
}

// Recording to a file: a save dialog, every frame from then on in the file, and a stop
// that says how many; a file that cannot be made is said and nothing records.
TEST_F(Commands, RecordSessionStartsAndStopsALiveFile) {
  const std::string path = (Scratch() / "live.pcapng").string();
  host.files.push_back({path});
  main->RunCommand(Command::RecordSession);
  ASSERT_EQ(host.fileRequests.size(), 1u);
  EXPECT_EQ(host.fileRequests[0].kind, ui::FileDialogKind::Save);
  EXPECT_EQ(main->RecordingPath(), path);
  EXPECT_EQ(main->CommandText(Command::RecordSession), "Stop &Recording to File");
  ConnectModule();
  const std::size_t frames = main->Recorder().FrameCount();
  ASSERT_GT(frames, 0u);
  main->RunCommand(Command::RecordSession);
  EXPECT_TRUE(main->RecordingPath().empty());
  EXPECT_EQ(main->StatusText(), "The recording to " + path + " ended: " + std::to_string(frames) + " frames.");
  EXPECT_EQ(main->CommandText(Command::RecordSession), "&Record Session to File...");
  const auto size = std::filesystem::file_size(path);
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("\x0A\x0D\x0D\x0A", 4));
  main->RunCommand(Command::Status);
  EXPECT_EQ(std::filesystem::file_size(path), size) << "nothing is written after the stop";

  host.boxes.clear();
  const std::string nowhere = (Scratch() / "missing" / "x.pcapng").string();
  host.files.push_back({nowhere});
  main->RunCommand(Command::RecordSession);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].icon, ui::MessageIcon::Error);
  EXPECT_NE(host.boxes[0].text.find(nowhere), std::string::npos) << host.boxes[0].text;
  EXPECT_TRUE(main->RecordingPath().empty());
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// A disk short of space: a recording does not start, and one that runs stops before the
// disk fills, said once in the status line.
TEST_F(Commands, RecordingShortOfSpaceStopsAndSaysSo) {
  std::uint64_t freeBytes = 20ull << 20;
  main->Recorder().m_freeSpace = [&](const std::string&, std::uint64_t& bytes, std::string&) {
    bytes = freeBytes;
    return true;
  };
  const std::string path = (Scratch() / "live.pcapng").string();
  host.files.push_back({path});
  main->RunCommand(Command::RecordSession);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot record the session to " + path + ": only 20 MiB free on " + Scratch().string() +
                                    " (a recording needs 64 MiB).");
  EXPECT_TRUE(main->RecordingPath().empty());
  EXPECT_FALSE(std::filesystem::exists(path));

  freeBytes = 1ull << 30;
  host.files.push_back({path});
  main->RunCommand(Command::RecordSession);
  ASSERT_EQ(main->RecordingPath(), path);
  freeBytes = 30ull << 20;
  const testsupport::Bytes image = testsupport::Reply(0x0B, 1, 0, testsupport::Bytes(64 << 10, 0x42));
  const std::string said = "Recording to " + path + " stopped: only 30 MiB free on " + Scratch().string() +
                           "; it stops below 64 MiB so that the disk does not fill (what was written is kept).";
  packets::PacketManagerOwner::LineBytes frame;
  frame.received = true;
  frame.bytes = image;
  int frames = 0;
  while (frames < 400 && main->StatusText() != said) {
    main->OnLineFrame(frame);
    ++frames;
  }
  EXPECT_EQ(main->StatusText(), said);
  EXPECT_LE(static_cast<std::uint64_t>(frames) * image.size(),
            app::SessionRecorder::kFreeSpaceEveryBytes + image.size());
  main->SetStatusText("");
  main->OnLineFrame(frame);
  EXPECT_EQ(main->StatusText(), "") << "said once";
  host.boxes.clear();
  main->RunCommand(Command::RecordSession);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text.rfind(said, 0), 0u) << host.boxes[0].text;
}

// The About box opens once: not again while it is open. Escape closes it; Enter does not.
TEST_F(Commands, AboutBoxOpensOnceAndEscapeClosesIt) {
  int nested = -1;
  bool closedByEnter = true;
  host.modal = [&](ui::Dialog& box) {
    EXPECT_FALSE(main->CommandEnabled(Command::About));
    main->RunCommand(Command::About);
    main->ShowAboutBox();
    nested = host.modalRuns;
    box.UserKey(ui::Key::Enter);
    closedByEnter = box.ModalEnded();
    box.UserKey(ui::Key::Escape);
  };
  main->RunCommand(Command::About);
  EXPECT_EQ(host.modalRuns, 1);
  EXPECT_EQ(nested, 1) << "no second About box";
  EXPECT_FALSE(closedByEnter);
  EXPECT_TRUE(main->CommandEnabled(Command::About));
  host.modal = [](ui::Dialog& box) {
    box.UserKey(ui::Key::Escape);
    EXPECT_TRUE(box.ModalEnded());
    EXPECT_EQ(box.ModalResult(), ui::kIdCancel);
  };
  main->RunCommand(Command::About);
  EXPECT_EQ(host.modalRuns, 2);
}

TEST_F(Commands, QuitIsTheCloseBox) {
  ConnectModule();
  image().UserClick(pages::kIdCaptureStart);
  main->RunCommand(Command::Quit);  // the question is answered No
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].buttons, ui::MessageButtons::YesNoDefaultNo);
  EXPECT_FALSE(main->ModalEnded());
  host.answers.push_back(ui::MessageResult::Yes);
  main->RunCommand(Command::Quit);
  EXPECT_TRUE(main->ModalEnded());
}

// ---------------------------------------------------------------------------------------
// Keys

// Enter presses the focused button of a page or of the window; without one it does
// nothing on a page (none has a default button) and never closes the window.
TEST_F(Commands, EnterPressesTheFocusedButton) {
  ConnectModule();
  image().UserKey(ui::Key::Enter, &image().Ctl(pages::kIdStatus));
  EXPECT_EQ(TakeSent(), std::vector<SentRequest>{SentRequest(kGetStatus)});
  image().UserKey(ui::Key::Enter, &image().Ctl(pages::kIdSpeedBox));
  image().UserKey(ui::Key::Enter);
  EXPECT_TRUE(TakeSent().empty());

  ASSERT_GT(main->Ctl(app::kIdTracer).RowCount(), 0);
  main->UserKey(ui::Key::Enter, &main->Ctl(app::kIdPktClear));
  EXPECT_EQ(main->Ctl(app::kIdTracer).RowCount(), 0);
  main->UserKey(ui::Key::Enter, &main->Ctl(app::kIdStatusLine));
  main->UserKey(ui::Key::Escape);
  EXPECT_FALSE(main->ModalEnded());
  // A control of another dialog is not this dialog's focus.
  main->UserKey(ui::Key::Enter, &image().Ctl(pages::kIdStatus));
  EXPECT_TRUE(TakeSent().empty());
}

// Tab stops: reading order, a group box's controls together at the group's place, no
// read-only text.
TEST_F(Commands, TabStopsFollowTheReadingOrder) {
  auto ids = [](const ui::Dialog& d) {
    std::vector<int> out;
    for (const ui::Control* c : ui::TabStops(d)) out.push_back(c->Id());
    return out;
  };
  using namespace pages;
  // The busy row's Cancel is a tab stop while it shows.
  EXPECT_EQ(ids(*main), (std::vector<int>{app::kIdTab, app::kIdTracerFollow, app::kIdTracerFilter, app::kIdTracer,
                                          app::kIdSwitchLine, app::kIdBusyCancel, app::kIdPktClear}));
  EXPECT_EQ(ids(image()), (std::vector<int>{kIdCapture, kIdOpenImage, kIdSaveImage,                // Get image
                                            kIdFpVerify, kIdMaster, kIdPwVerify, kIdUserRegister,  // Quick-Menu
                                            kIdIdentify, kIdDeleteUser,                            //
                                            kIdCaptureStart,                                       // Continuous
                                            kIdConnect, kIdStatus, kIdCancelWork,                  // Commands
                                            kIdSpeedBox, kIdPortBox}));                            // Configuration
  EXPECT_EQ(ids(main->m_aboutDlg), (std::vector<int>{kIdPcCommand, kIdPcParam1, kIdPcParam2, kIdPcDataSize,
                                                     kIdPcErrorCode, kIdPcData, kIdPcSend}));
  // Every page: each stop once, and never a read-only edit.
  for (int t = 0; t < app::kTabCount; ++t) {
    const auto stops = ui::TabStops(main->Page(t));
    EXPECT_FALSE(stops.empty()) << t;
    for (const ui::Control* c : stops) {
      EXPECT_EQ(std::count(stops.begin(), stops.end(), c), 1) << t;
      EXPECT_FALSE(c->Kind() == ui::ControlKind::Edit && c->HasStyle(ui::kStyleReadOnly)) << t << " " << c->Id();
    }
  }
}

}  // namespace

namespace {

// An operation the user starts says so in the status line at once, and its answer's text
// (beginning with `ended`) replaces that.
TEST_F(Commands, AnOperationSaysItStartedAndHowItEnded) {
  ConnectModule();
  Receive(kGetStatus, 1, 0);  // the connection's own status answer
  Receive(0x2F, 1, 3);        // master mode: the quick menu's Delete is usable
  host.modal = [](ui::Dialog& d) {
    if (d.TemplateId() == widgets::kDlgPopupId) {
      d.UserSetText(widgets::kIdIdEdit, "12");
      d.UserKey(ui::Key::Enter);
    }
  };
  const struct {
    int button;
    const char* started;
    std::uint32_t command;
    std::uint32_t param2;
    const char* ended;
  } cases[] = {
      {pages::kIdDeleteUser, "Deleting user 12...", 0x22, 4, "Deletion succeeded!!"},
      {pages::kIdStatus, "Asking the module for its status...", kGetStatus, 0, "Status ="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.started);
    const Outcome started = Do([&] { image().UserClick(c.button); });
    EXPECT_EQ(started.status, c.started);
    ASSERT_EQ(started.sent.size(), 1u);
    EXPECT_EQ(started.sent[0].command, c.command);
    Receive(c.command, 1, c.param2);
    EXPECT_EQ(main->StatusText().rfind(c.ended, 0), 0u) << main->StatusText();
  }
}

}  // namespace
