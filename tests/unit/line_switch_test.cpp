// The status row's switch of a slow line to 115200 bit/s: when it is offered, the
// requests of the whole move, and where the line ends up when a step fails.
#include <gtest/gtest.h>

#include "support/main_window_fixture.h"

namespace {

using testsupport::Bytes;
using Sent = testsupport::SentRequest;

constexpr std::uint32_t kOpen = 0x01, kProduct = 0x05, kVersion = 0x04, kSetTime = 0x65, kStatus = 0x62;
constexpr std::uint32_t kEnterMaster = 0x2F, kSetOption = 0x4C;

class LineSwitchTest : public testsupport::MainWindowFixture {
 protected:
  // Connects at the speed box's `speedIndex` to a module of `product`, through the
  // announcement.
  void Connect(int speedIndex, std::uint32_t product = 54) {
    main->m_imageDlg.ChooseSpeedIndex(speedIndex);
    main->m_imageDlg.UserClick(pages::kIdConnect);
    AnswerConnection(product);
    TakeSent();
    host.boxes.clear();
  }
  void AnswerConnection(std::uint32_t product = 54) {
    Receive(kOpen, 1, 0);
    Receive(kProduct, 1, product);
    Receive(kVersion, 1, 0x150);
    if (product < 0x1000) Receive(kSetTime, 1);
    Receive(kStatus, 1, 0);
  }
  bool Shown() const {
    const ui::Control* c = main->Item(app::kIdSwitchLine);
    return c != nullptr && c->Visible() && c->Enabled();
  }
  // The switch runs up to the module's answer to the speed option.
  void SwitchUpToOption() {
    main->UserClick(app::kIdSwitchLine);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kEnterMaster, 3, 0, 0}}));
    Receive(kEnterMaster, 1, 3);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kSetOption, 0x48, 0, 0}}));
  }
  static Bytes OptionCode(std::uint32_t code) {
    return {static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
            static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  }
};

TEST_F(LineSwitchTest, OfferedOnlyBelowTheFastestSpeedToAModuleWhoseSpeedCanBeSet) {
  struct Case {
    int speedIndex;
    std::uint32_t product;
    bool offered;
  } cases[] = {{0, 54, true}, {4, 54, true}, {5, 54, false}, {0, 0x3030, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speedIndex << " product " << c.product);
    EXPECT_FALSE(Shown());
    Connect(c.speedIndex, c.product);
    EXPECT_EQ(Shown(), c.offered);
    EXPECT_EQ(main->CommandEnabled(app::Command::SwitchLine), c.offered);
    main->m_imageDlg.UserClick(pages::kIdConnect);  // Disconnect
    EXPECT_FALSE(Shown());
    TakeSent();
  }
}

TEST_F(LineSwitchTest, TheOfferStepsAsideForTheBusyRowWhileATransferRuns) {
  Connect(0);
  EXPECT_TRUE(Shown());
  host.modal = [](ui::Dialog& d) { d.UserClick(ui::kIdOk); };  // the finger prompt
  main->m_imageDlg.UserClick(pages::kIdCapture);
  ASSERT_FALSE(TakeSent().empty());
  loop.RunUntilIdle();
  EXPECT_TRUE(main->Ctl(app::kIdBusyBar).Visible());
  EXPECT_FALSE(Shown());
  main->m_imageDlg.UserClick(pages::kIdConnect);  // Disconnect ends the capture
  EXPECT_FALSE(main->Ctl(app::kIdBusyBar).Visible());
}

TEST_F(LineSwitchTest, OneClickMovesTheLineTo115200AndKeepsThatSpeedChosen) {
  Connect(0);
  SwitchUpToOption();
  Receive(kSetOption, 1, 0, OptionCode(0x48));
  EXPECT_EQ(main->m_baudRate, 115200u);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kOpen, 0, 0, 0}}));
  AnswerConnection();
  EXPECT_EQ(main->m_connected, 1);
  EXPECT_EQ(main->StatusText(), "The line on COM1 now runs at 115200 bit/s, the speed the next Connect uses.");
  EXPECT_EQ(main->Choices().speedIndex, 5);
  EXPECT_FALSE(Shown());
  // Only the option's own box ("Connection Succeeded!!!" of the reconnection) was shown:
  // the Configuration page's "reconnection is required" box is not for this switch.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Connection Succeeded!!!");
}

TEST_F(LineSwitchTest, NoAnswerAtTheNewSpeedConnectsAgainAtTheOldOneAndSaysSo) {
  Connect(2);  // 19200
  SwitchUpToOption();
  Receive(kSetOption, 1, 0, OptionCode(0x48));
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kOpen, 0, 0, 0}}));
  clock.Advance(pages::kConnectTimeoutMs);
  loop.RunUntilIdle();
  EXPECT_EQ(main->m_baudRate, 19200u);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kOpen, 0, 0, 0}}));
  AnswerConnection();
  const std::string text =
      "Switching the line to 115200 bit/s failed: the module did not answer at 115200 bit/s on COM1. The line "
      "stays at 19200 bit/s.";
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_EQ(host.boxes.back().text, text);
  EXPECT_EQ(host.boxes.back().icon, ui::MessageIcon::Error);
  EXPECT_EQ(main->StatusText(), text);
  EXPECT_EQ(main->Choices().speedIndex, 2);
  EXPECT_TRUE(Shown());
}

TEST_F(LineSwitchTest, AnUnansweredOptionBlocksOtherRequestsThenTriesTheNewSpeed) {
  Connect(0);
  SwitchUpToOption();
  // While the option waits for its answer, a command that would send is refused.
  EXPECT_FALSE(main->m_imageDlg.Ctl(pages::kIdCapture).BlockedReason().empty());
  main->m_imageDlg.UserClick(pages::kIdCapture);
  EXPECT_TRUE(TakeSent().empty());
  host.boxes.clear();
  // No answer: the module may have taken the speed, so 115200 is tried first...
  clock.Advance(3100);
  loop.RunUntilIdle();
  EXPECT_EQ(main->m_baudRate, 115200u);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kOpen, 0, 0, 0}}));
  // ... and when it does not answer there either, the old speed.
  clock.Advance(pages::kConnectTimeoutMs);
  loop.RunUntilIdle();
  EXPECT_EQ(main->m_baudRate, 9600u);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kOpen, 0, 0, 0}}));
  AnswerConnection();
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_EQ(host.boxes.back().text,
            "Switching the line to 115200 bit/s failed: the module did not answer the speed option, then the module "
            "did not answer at 115200 bit/s on COM1. The line stays at 9600 bit/s.");
  EXPECT_TRUE(main->m_imageDlg.Ctl(pages::kIdCapture).BlockedReason().empty());
}

TEST_F(LineSwitchTest, ARefusedOptionLeavesTheConnectionAsItWas) {
  Connect(0);
  SwitchUpToOption();
  Receive(kSetOption, 3, 0);  // not in master mode
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(main->m_connected, 1);
  EXPECT_EQ(main->m_baudRate, 9600u);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].icon, ui::MessageIcon::Error);
  EXPECT_EQ(
      host.boxes[0].text.rfind("Switching the line to 115200 bit/s failed: the module refused the speed option (", 0),
      0u);
  EXPECT_TRUE(Shown());
}

}  // namespace

// The connection attempts show in the status row: one speed without counts, then the scan
// with its counts; Cancel stops it with the port closed and nothing more sent.
TEST_F(LineSwitchTest, TheSpeedScanCountsItsAttemptsAndCancelClosesThePort) {
  main->m_imageDlg.ChooseSpeedIndex(2);  // 19200
  main->m_imageDlg.UserClick(pages::kIdConnect);
  EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::Connecting);
  EXPECT_EQ(main->StatusText(), "Connecting to COM1 at 19200 bit/s...");
  EXPECT_EQ(main->BusyTotal(), 0);
  const std::pair<const char*, int> attempts[] = {{"Trying 9600 bit/s (2 of 7)", 2},
                                                  {"Trying 14400 bit/s (3 of 7)", 3}};
  for (const auto& [text, done] : attempts) {
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kOpen, 0, 0, 0}}));
    clock.Advance(pages::kConnectTimeoutMs);
    loop.RunUntilIdle();
    EXPECT_EQ(main->StatusText(), text);
    EXPECT_EQ(main->BusyTotal(), 7);
    EXPECT_EQ(main->BusyDone(), done);
  }
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kOpen, 0, 0, 0}}));
  main->CancelBusy();
  EXPECT_EQ(main->StatusText(), "Connecting cancelled while trying 14400 bit/s (3 of 7); COM1 is closed.");
  EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::None);
  EXPECT_EQ(main->m_portOpen, 0);
  EXPECT_FALSE(main->PacketManager().SerialPort().IsOpen());
  clock.Advance(10 * pages::kConnectTimeoutMs);
  loop.RunUntilIdle();
  EXPECT_TRUE(TakeSent().empty()) << "no attempt after Cancel";
  EXPECT_TRUE(host.boxes.empty());

  // A later Connect starts afresh; its answer ends the indicator.
  Connect(0);
  EXPECT_EQ(main->m_connected, 1);
  EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::None);
}

TEST_F(LineSwitchTest, WhyTheSwitchFailedStaysInFrontOfTheScan) {
  Connect(2);  // 19200
  SwitchUpToOption();
  Receive(kSetOption, 1, 0, OptionCode(0x48));
  for (int timeout = 0; timeout < 2; ++timeout) {  // neither 115200 nor 19200 answers
    TakeSent();
    clock.Advance(pages::kConnectTimeoutMs);
    loop.RunUntilIdle();
  }
  EXPECT_EQ(main->StatusText(),
            "Switching the line to 115200 bit/s failed: the module did not answer at 115200 bit/s on COM1 nor at "
            "19200 bit/s; the speed scan goes on. Trying 9600 bit/s (2 of 7)");
  TakeSent();
  AnswerConnection();
  EXPECT_EQ(main->m_connected, 1);
  EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::None);
}
