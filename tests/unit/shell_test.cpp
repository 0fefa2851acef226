// The main window: tab guards, reply routing, the ignore flag, the tracer.

#include <gtest/gtest.h>

#include <memory>

#include "app/quorvel_dlg.h"
#include "platform/clock.h"
#include "support/fake_host.h"
#include "support/fakes.h"

namespace {

using app::RouteTarget;
using testsupport::FakeHost;

// Fixture that creates the main dialog on a manual-clock message loop with a fake host, and
// records each routing decision the dialog reports so tests can check where a reply went.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    main = std::make_unique<app::CQuorvelDlg>();
    ASSERT_TRUE(main->CreateDialog(loop));
    // The observer is installed only after CreateDialog succeeds, so routing done while the dialog
    // is built is not recorded; each handled reply appends one message and target pair.
    main->SetRouteObserver([this](unsigned msg, RouteTarget t) { routed.push_back({msg, t}); });
  }
  // The dialog is destroyed here while the loop, host and runtime fields are still alive.
  void TearDown() override { main->DestroyDialog(); }

  // Posts reply message `msg` as the packet manager would, and handles it.
  void Reply(unsigned msg, std::uint32_t command = 0) {
    // One packet object is reused for every reply, and only its Command field is set here.
    packet->Command = command;
    // The packet travels by address in the WParam, so it must outlive the posted message; the
    // fixture owns it for the whole test.
    loop.PostMessage(main->Handle(), msg, reinterpret_cast<platform::WParam>(packet.get()));
    // Running the loop dispatches the posted reply before Reply returns, so routed is already
    // filled when the test checks it.
    loop.RunUntilIdle();
  }

  // Members are built in declaration order: the loop needs the clock, and the runtime scope needs
  // the host and the loop, so these must stay declared above their users.
  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  FakeHost host;
  testsupport::RuntimeScope runtime{host, loop};
  std::unique_ptr<app::CQuorvelDlg> main;
  std::unique_ptr<protocol::CPacket> packet = std::make_unique<protocol::CPacket>();
  std::vector<std::pair<unsigned, RouteTarget>> routed;
};

// Checks the state right after creation: the selected tab, page visibility, the tab captions and
// the tracer column set.
TEST_F(Shell, StartsOnTheMainPageWithTheTracerColumns) {
  EXPECT_EQ(main->CurrentTab(), app::kTabMain);
  EXPECT_TRUE(main->Page(app::kTabMain).Visible());
  // Every page from index 1 up must start hidden; the loop starting at 1 relies on the main page
  // being index 0.
  for (int t = 1; t < app::kTabCount; ++t) EXPECT_FALSE(main->Page(t).Visible()) << t;
  const auto& tabs = main->Ctl(app::kIdTab).Items();
  ASSERT_EQ(tabs.size(), 7u);
  EXPECT_EQ(tabs[1], "Authentication&&User");
  EXPECT_EQ(tabs[app::kTabEval], "Evaluation");
  const auto& columns = main->Ctl(app::kIdTracer).Columns();
  ASSERT_EQ(columns.size(), 10u);
  EXPECT_EQ(columns[0].caption, "DIR");
  EXPECT_EQ(columns[6].caption, "DATA");
  // DATA is the only column whose width is checked.
  EXPECT_EQ(columns[6].width, 175);
  EXPECT_EQ(columns[7].caption, "NAME");
  EXPECT_EQ(columns[8].caption, "RESULT");
  EXPECT_EQ(columns[9].caption, "CAUSE");
}

// One row of the guard table: dialog state flags, module family and firmware, the tab the user
// picks, the tab that must end up selected, and the expected box text.
struct GuardCase {
  const char* name;
  int connected, master, continuous, autoOn;
  std::uint32_t family, firmware;
  int tab;
  int expectedTab;
  const char* box;  // empty: no box
};

class TabGuards : public Shell, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(TabGuards, LandOnTheRightPage) {
  const GuardCase& c = GetParam();
  main->m_connected = c.connected;
  main->m_master = c.master;
  main->m_continuousCapture = c.continuous;
  main->m_autoOn = c.autoOn;
  main->m_moduleFamily = c.family;
  main->m_firmwareVersion = c.firmware;
  // Goes through the user-selection path, the same one a click on the tab control takes.
  main->UserSelect(app::kIdTab, c.tab);
  // The current tab, the tab control's selection and the visible page must all agree on where the
  // guard landed.
  EXPECT_EQ(main->CurrentTab(), c.expectedTab);
  EXPECT_EQ(main->Ctl(app::kIdTab).Selection(), c.expectedTab);
  EXPECT_TRUE(main->Page(c.expectedTab).Visible());
  if (std::string(c.box).empty()) {
    // gtest evaluates the streamed message only on failure, so front() is reached only when boxes
    // is non-empty.
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
  } else {
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.box);
    // A refused tab also puts the box text on the status line.
    EXPECT_EQ(main->StatusText(), c.box);
  }
}

// Makes gtest print the case name rather than the struct's raw bytes; ADL finds it in this
// namespace.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

// Disconnected picks fall back to tab 0 even with master set, connected refusals fall back to tab
// 1, and with both flags set on tab 4 the continuous-capture text wins over Auto-On. At family 2,
// firmware 0x0143 reaches tab 3 while 0x0144 is refused back to tab 1.
INSTANTIATE_TEST_SUITE_P(
    Table, TabGuards,
    ::testing::Values(
        GuardCase{"Disconnected", 0, 0, 0, 0, 3, 0, 3, 0, "To use other functions, please make sure the connection. "},
        GuardCase{"DisconnectedAbout", 0, 1, 0, 0, 3, 0, 5, 0,
                  "To use other functions, please make sure the connection. "},
        GuardCase{"ContinuousCaptureWinsOverAutoOn", 1, 1, 1, 1, 3, 0, 4, 0,
                  "To use other functions, continuous capture should be stopped."},
        GuardCase{"AutoOn", 1, 1, 0, 1, 3, 0, 2, 1, "To use other functions, Auto-On should be stopped. "},
        GuardCase{"ConfigNeedsMaster", 1, 0, 0, 0, 3, 0, 2, 1,
                  "To access this menu, master authority is essentially required."},
        GuardCase{"ExtraNeedsMaster", 1, 0, 0, 0, 3, 0, 4, 1,
                  "To access this menu, master authority is essentially required."},
        GuardCase{"AuthWithoutMaster", 1, 0, 0, 0, 3, 0, 1, 1, ""},
        GuardCase{"AboutWithoutMaster", 1, 0, 0, 0, 3, 0, 5, 5, ""},
        GuardCase{"ConfigAsMaster", 1, 1, 0, 0, 3, 0, 2, 2, ""},
        GuardCase{"Family2DatabaseSupported", 1, 1, 0, 0, 2, 0x0143, 3, 3, ""},
        GuardCase{"Family2DatabaseNotSupported", 1, 1, 0, 0, 2, 0x0144, 3, 1, "Not supported function!!"}),
    [](const auto& info) { return std::string(info.param.name); });

// Calling SelectTab directly still runs the database guard, and its box uses the Error icon.
TEST_F(Shell, NotSupportedDatabaseUsesTheErrorIcon) {
  main->m_connected = main->m_master = 1;
  main->m_moduleFamily = 2;
  main->m_firmwareVersion = 0x0144;
  main->SelectTab(app::kTabDb);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].icon, ui::MessageIcon::Error);
}

// Each listed reply must report exactly one routing, including to None; 1081 and 1111 sit among
// None rows yet route to Database.
TEST_F(Shell, RoutingTable) {
  const struct {
    unsigned msg;
    RouteTarget target;
  } cases[] = {
      {1034, RouteTarget::Connection}, {1035, RouteTarget::Connection}, {1037, RouteTarget::Connection},
      {1038, RouteTarget::Connection}, {1044, RouteTarget::Matching},   {1048, RouteTarget::Matching},
      {1052, RouteTarget::Matching},   {1057, RouteTarget::Database},   {1061, RouteTarget::Database},
      {1069, RouteTarget::Database},   {1073, RouteTarget::Database},   {1076, RouteTarget::Database},
      {1080, RouteTarget::Database},   {1082, RouteTarget::Database},   {1084, RouteTarget::Configuration},
      {1089, RouteTarget::Configuration}, {1092, RouteTarget::Configuration}, {1100, RouteTarget::Configuration},
      {1105, RouteTarget::System},     {1106, RouteTarget::System},     {1107, RouteTarget::System},
      {1109, RouteTarget::System},     {1110, RouteTarget::System},     {1112, RouteTarget::System},
      {1036, RouteTarget::None},       {1054, RouteTarget::None},       {1060, RouteTarget::None},
      {1066, RouteTarget::None},       {1081, RouteTarget::Database},   {1111, RouteTarget::Database},       {1090, RouteTarget::None},
      {1104, RouteTarget::None},       {1030, RouteTarget::None},       {1124, RouteTarget::None},
      {1133, RouteTarget::None},
  };
  for (const auto& c : cases) {
    routed.clear();
    Reply(c.msg);
    ASSERT_EQ(routed.size(), 1u) << c.msg;
    EXPECT_EQ(routed[0].second, c.target) << c.msg;
  }
  // These messages give no observer callback at all, unlike the None rows, which still report
  // once.
  for (unsigned never : {1053u, 1108u, 1031u, 1134u}) {
    routed.clear();
    Reply(never);
    EXPECT_TRUE(routed.empty()) << never;
  }
}

TEST_F(Shell, BadFramesAndShortFramesCarryNoPacket) {
  // As the packet manager posts them: a checksum failure with 0 or 1, a short frame with
  // its six bytes. Nothing may read them as a packet (the sanitizers watch).
  static const std::uint8_t shortFrame[6] = {0x7E, 0x5A, 0x01, 0x00, 0x00, 0xD9};
  // Both checksum values are plain indicators, not pointers.
  for (platform::WParam which : {packets::kChecksumHeader, packets::kChecksumData})
    loop.PostMessage(main->Handle(), packets::kMsgChecksumFailed, which);
  // The pointer starts one byte into the array, not at its first byte.
  loop.PostMessage(main->Handle(), packets::kMsgFirstShortFrame, reinterpret_cast<platform::WParam>(shortFrame + 1));
  loop.RunUntilIdle();
  // Each of the three messages reports once, and none reaches a handler.
  ASSERT_EQ(routed.size(), 3u);
  for (const auto& r : routed) EXPECT_EQ(r.second, RouteTarget::None) << r.first;
}

TEST_F(Shell, IgnoreFlagDropsOneReplyButNotACancelReply) {
  int& flag = main->m_aboutDlg.m_ignoreNextResponse;
  flag = 1;
  // With the flag set, 1106 is consumed by the flag and leaves routed empty; the second 1106 is
  // then routed.
  Reply(1106);
  EXPECT_TRUE(routed.empty()) << "the reply to a hand-made packet is only traced";
  EXPECT_EQ(flag, 0);
  Reply(1106);
  EXPECT_EQ(routed.size(), 1u) << "the next reply is handled again";

  routed.clear();
  flag = 1;
  Reply(1048);
  ASSERT_EQ(routed.size(), 1u) << "a Cancel reply is always handled";
  EXPECT_EQ(flag, 1) << "and leaves the flag for the next reply";
  // After 1048 gave one entry, 1111 and then 1054 are each consumed by the flag, and 1030 adds the
  // second entry.
  Reply(1111);
  EXPECT_EQ(flag, 0) << "a hand-made SetOutput's reply is only traced";
  flag = 1;
  Reply(1054);
  EXPECT_EQ(flag, 0) << "a reply routed to nothing clears it";
  Reply(1030);
  EXPECT_EQ(routed.size(), 2u);
}

// ReportResult maps a result code to box text, icon and status line: 1 and 16 get the Information
// icon, while 2, 8 and 15 get Error, with 8 and 15 sharing one text.
TEST_F(Shell, ReportResultIconsAndStatus) {
  const struct {
    std::uint32_t result;
    const char* text;
    ui::MessageIcon icon;
  } cases[] = {{1, "Succeeded!!!", ui::MessageIcon::Information},
               {16, "Status of device is idle.", ui::MessageIcon::Information},
               {2, "Failed!!!", ui::MessageIcon::Error},
               {8, "Error!!!", ui::MessageIcon::Error},
               {15, "Error!!!", ui::MessageIcon::Error}};
  for (const auto& c : cases) {
    // Boxes are cleared per case so each call must show exactly one box.
    host.boxes.clear();
    main->ReportResult(c.result);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.text);
    EXPECT_EQ(host.boxes[0].icon, c.icon) << c.result;
    EXPECT_EQ(main->Ctl(app::kIdStatusLine).Text(), c.text);
  }
}

TEST_F(Shell, SmallScreenLayout) {
  // The old dialog is destroyed before the 800 by 600 screen is set; replacing the pointer below
  // deletes it, and TearDown destroys the new one.
  main->DestroyDialog();
  host.screen = {800, 600};
  main = std::make_unique<app::CQuorvelDlg>();
  ASSERT_TRUE(main->CreateDialog(loop));
  EXPECT_EQ(main->m_smallScreen, 1);
  // ASSERT guards the pointer dereferences below.
  ASSERT_TRUE(main->Ctl(app::kIdTab).PixelGeometry());
  EXPECT_EQ(main->Ctl(app::kIdTracer).PixelGeometry()->y, 427);
  EXPECT_EQ(main->Ctl(app::kIdStatusLine).PixelGeometry()->h, 24);
  EXPECT_FALSE(main->Ctl(app::kIdBanner).HasPainter()) << "the banner stays empty";
}

// A double-click on the banner must open the options' web page exactly once.
TEST_F(Shell, BannerDoubleClickOpensTheWebPage) {
  main->UserDoubleClick(app::kIdBanner);
  ASSERT_EQ(host.urls.size(), 1u);
  EXPECT_EQ(host.urls[0], main->Options().webPage);
}

}  // namespace
