// The Configuration page and the system-option replies: the chained reads by module
// generation, the Sets with their own ranges, the device password, and the answers' texts.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/main_window_fixture.h"

namespace {

using testsupport::Bytes;
using ui::MessageIcon;

// Command code of GetSystemOption, the name the catalogue gives 0x4D.
constexpr std::uint32_t kGetSystemOption = 0x4D;

using Sent = testsupport::SentRequest;

// Packs the option code and then its value as two big-endian 32-bit words. Code 0x20 with value 47
// gives 00 00 00 20 00 00 00 2F.
Bytes OptionAnswer(std::uint32_t code, std::uint32_t value) {
  return {static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
          static_cast<std::uint8_t>(code >> 8),  static_cast<std::uint8_t>(code),
          static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8),  static_cast<std::uint8_t>(value)};
}

class Configuration : public testsupport::MainWindowFixture {
 protected:
  // Drives the connect handshake in the order the page asks: 0x01, then 0x05 carrying the product,
  // then 0x04 carrying the firmware. After these, m_moduleFamily picks which reply closes the
  // handshake.
  void Connect(std::uint32_t product, std::uint32_t firmware = 0x150) {
    main->m_imageDlg.UserClick(pages::kIdConnect);
    Receive(0x01, 1, 0);
    Receive(0x05, 1, product);
    Receive(0x04, 1, firmware);
    // Family 2 finishes on a 0x62 reply, and every other family on 0x65.
    if (main->m_moduleFamily == 2) Receive(0x62, 1, 0);
    else Receive(0x65, 1);
    // Master mode at once: asked on this line (a reply to a request of an earlier line
    // would be left alone).
    main->PacketManager().EnterMasterMode(3, "", "", {});
    Receive(0x2F, 1, 3);
    // Drops the popups and requests the connect produced, so each test checks only what its own
    // steps cause.
    host.boxes.clear();
    TakeSent();
  }
  // Answers every request of a read until it stops asking: GetSystemOption with the value
  // `value(code)`, the legacy gets with `legacy(command)`. Returns the requests in order.
  std::vector<Sent> RunRead(const std::function<std::uint32_t(std::uint32_t)>& value,
                            const std::function<std::uint32_t(std::uint32_t)>& legacy) {
    // The guard caps the rounds at 40, so a read that keeps asking ends the loop instead of
    // hanging the test. Each round takes every pending request and answers each one with result 1.
    std::vector<Sent> asked;
    for (int guard = 0; guard < 40; ++guard) {
      const auto sent = TakeSent();
      if (sent.empty()) break;
      for (const Sent& s : sent) {
        asked.push_back(s);
        // The answer echoes the asked code in its data, which is how the page tells which option
        // arrived. A legacy 0x45 carries its sub-option in param1, so `legacy` sees 0x4501 or
        // 0x4502 and can tell the two apart.
        if (s.command == kGetSystemOption) Receive(s.command, 1, 0, OptionAnswer(s.param1, value(s.param1)));
        else Receive(s.command, 1, legacy(s.command == 0x45 ? 0x4500 + s.param1 : s.command));
      }
    }
    return asked;
  }
  pages::CSystemDlg& page() { return main->m_systemDlg; }
  std::string Text(int id) { return page().Ctl(id).Text(); }
};

// Builds the expected GetSystemOption requests, one for each code in the order given, with param1
// holding the code.
std::vector<Sent> Gets(std::initializer_list<std::uint32_t> codes) {
  std::vector<Sent> out;
  for (std::uint32_t c : codes) out.push_back({kGetSystemOption, c, 0, 0});
  return out;
}

TEST(SpeedIndex, FourteenThousandFourHundredIsCodeFive) {
  // Only entries 4 and 5 swap: index 4 is code 5 and index 5 is code 4. Each pair is checked in
  // both directions.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 4}};
  for (const auto& [index, code] : cases) {
    EXPECT_EQ(pages::SpeedIndexToCode(index), code);
    EXPECT_EQ(pages::SpeedCodeToIndex(code), index);
  }
}

// Products 54 and 0x4110 each ask 19 options, but 0x4110 ends with 0x52 and 0x53 instead of 0x50
// and 0x03. Product 51 leaves out 0x51 and asks 18. Product 0x3030 with firmware 0x130 uses only
// the six legacy gets, and firmware 0x140 adds four GetSystemOption codes after them.
TEST_F(Configuration, ReadChainsByFamilyProductAndFirmware) {
  const std::vector<Sent> legacy = {{0x41, 0, 0, 0}, {0x43, 0, 0, 0}, {0x45, 1, 0, 0},
                                    {0x45, 2, 0, 0}, {0x49, 0, 0, 0}, {0x4B, 0, 0, 0}};
  // Returns a copy of `a` with `b` appended, leaving the shared legacy list untouched.
  auto with = [](std::vector<Sent> a, const std::vector<Sent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    std::uint32_t product, firmware;
    std::vector<Sent> chain;
  } cases[] = {
      {54, 0x150,
       Gets({0x20, 0x22, 0x30, 0x31, 0x32, 0x33, 0x19, 0x18, 0x17, 0x02, 0x48, 0x49, 0x10, 0x11, 0x51, 0x21, 0x28,
             0x50, 0x03})},
      {51, 0x150,
       Gets({0x20, 0x22, 0x30, 0x31, 0x32, 0x33, 0x19, 0x18, 0x17, 0x02, 0x48, 0x49, 0x10, 0x11, 0x21, 0x28, 0x50,
             0x03})},
      {0x4110, 0x150,
       Gets({0x20, 0x22, 0x30, 0x31, 0x32, 0x33, 0x19, 0x18, 0x17, 0x02, 0x48, 0x49, 0x10, 0x11, 0x51, 0x21, 0x28,
             0x52, 0x53})},
      {0x3030, 0x130, legacy},
      {0x3030, 0x140, with(legacy, Gets({0x32, 0x33, 0x17, 0x51}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.product) + " firmware " + std::to_string(c.firmware));
    // Ends the previous case's connection, so each case connects afresh with its own product and
    // firmware.
    if (main->m_connected != 0) main->EndConnection();
    Connect(c.product, c.firmware);
    main->SelectTab(app::kTabConfig);
    // Selecting the tab starts the read, and m_bulkTransfer stays 1 until its last answer.
    ASSERT_EQ(main->m_bulkTransfer, 1);
    // Code 0x03 gets 4 and every other code gets code % 7 + 1, so nearby options get different
    // values. Every legacy get answers 0x030405.
    const auto asked = RunRead([](std::uint32_t code) { return code == 0x03 ? 4 : code % 7 + 1; },
                               [](std::uint32_t) { return 0x030405u; });
    EXPECT_EQ(asked, c.chain);
    EXPECT_EQ(main->m_bulkTransfer, 0) << "the read ended with the refresh";
    EXPECT_TRUE(host.boxes.empty());
  }
  // The last read was family 2 with firmware 1.40: the newer options are shown.
  EXPECT_EQ(Text(pages::kIdRegisterQuality), std::to_string(0x32 % 7 + 1));
  EXPECT_EQ(Text(pages::kIdGain), "3");
  EXPECT_EQ(Text(pages::kIdBrightness), "4");
  EXPECT_EQ(Text(pages::kIdContrast), "5");
}

// Each value is distinct and inside its range, so a value sent to the wrong control shows up as a
// wrong text.
TEST_F(Configuration, EachValueLandsInItsControl) {
  Connect(54);
  main->SelectTab(app::kTabConfig);
  // Distinct values within every range.
  const std::map<std::uint32_t, std::uint32_t> values = {
      {0x20, 47}, {0x22, 63}, {0x30, 5}, {0x31, 6}, {0x32, 65}, {0x33, 50}, {0x19, 12}, {0x18, 30},
      {0x17, 80}, {0x02, 1},  {0x48, 5}, {0x49, 3}, {0x10, 2},  {0x11, 17}, {0x51, 1},  {0x21, 7},
      {0x28, 1},  {0x50, 900}, {0x03, 4}};
  // values.at throws for a code not in the map, so an unexpected request fails the test.
  RunRead([&](std::uint32_t code) { return values.at(code); }, [](std::uint32_t) { return 0u; });
  const std::pair<int, const char*> texts[] = {
      {pages::kIdBrightness, "47"},
      {pages::kIdContrast, "63"},
      {pages::kIdVerifyLevel, "5"},
      {pages::kIdIdentifyLevel, "6"},
      {pages::kIdRegisterQuality, "65"},
      {pages::kIdVerifyQuality, "50"},
      {pages::kIdCapturePeriod, "12"},
      {pages::kIdRelayTime, "30"},
      {pages::kIdIdentifyTimeout, "80"},
      {pages::kIdSiteCode, "17"},
      {pages::kIdGain, "7"},
      {pages::kIdCapacity, "900"},
      // Not read from a family-3 module.
      {pages::kIdIdLength, ""},
      {pages::kIdAdaptiveCount, ""},
  };
  for (const auto& [id, text] : texts) EXPECT_EQ(Text(id), text) << id;
  EXPECT_TRUE(page().Ctl(pages::kIdLog).Checked());
  EXPECT_TRUE(page().Ctl(pages::kIdFullRotate).Checked());
  EXPECT_TRUE(page().Ctl(pages::kIdAdaptiveCapture).Checked());
  EXPECT_FALSE(page().Ctl(pages::kIdLatent).Checked());
  // SpeedCodeToIndex(5) is 4. Channel 1's code 3 maps to entry 3 unchanged.
  EXPECT_EQ(page().Ctl(pages::kIdChannel0Speed).Selection(), 4) << "code 5 is 14400 bps, entry 4";
  EXPECT_EQ(page().Ctl(pages::kIdChannel1Speed).Selection(), 3);
  EXPECT_EQ(page().Ctl(pages::kIdWiegand).Selection(), 2);
  EXPECT_EQ(page().Ctl(pages::kIdTemplates).Selection(), 1);
  // Option 0x03 answered 4 sets the count to 4 and shows as list entry 1.
  EXPECT_EQ(main->m_templateCount, 4u);
  EXPECT_FALSE(page().Ctl(pages::kIdRelayTime).Enabled()) << "relay off";
}

TEST_F(Configuration, WhileTheReadRunsTheFieldsAreEmptyAndTheSetsBlocked) {
  Connect(54);
  main->SelectTab(app::kTabConfig);
  RunRead([](std::uint32_t code) { return code == 0x20 ? 47u : 1u; }, [](std::uint32_t) { return 0u; });
  ASSERT_EQ(Text(pages::kIdBrightness), "47");
  EXPECT_EQ(main->StatusText(), "Options read from the module.");

  // The next read: nothing of the last one shows until this module's values are in.
  page().UserClick(pages::kIdGetSystemInfo);
  EXPECT_EQ(main->StatusText(), "Reading options 0 of 19");
  EXPECT_EQ(Text(pages::kIdBrightness), "");
  EXPECT_EQ(page().Ctl(pages::kIdChannel0Speed).Selection(), -1);
  for (int set : {pages::kIdSetBrightness, pages::kIdSetChannel0, pages::kIdLatent})
    EXPECT_FALSE(page().Ctl(set).Usable()) << set;
  RunRead([](std::uint32_t code) { return code == 0x20 ? 48u : 1u; }, [](std::uint32_t) { return 0u; });
  EXPECT_EQ(Text(pages::kIdBrightness), "48");
  EXPECT_TRUE(page().Ctl(pages::kIdSetBrightness).Usable());
  EXPECT_EQ(main->StatusText(), "Options read from the module.");
}

TEST_F(Configuration, TheReadCountsItsOptionsByChain) {
  const struct {
    std::uint32_t product, firmware;
    int total;
  } cases[] = {{54, 0x150, 19}, {51, 0x150, 18}, {0x4110, 0x150, 19}, {0x3030, 0x130, 6}, {0x3030, 0x140, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.product) + " firmware " + std::to_string(c.firmware));
    if (main->m_connected != 0) main->EndConnection();
    Connect(c.product, c.firmware);
    main->SelectTab(app::kTabConfig);
    EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::OptionRead);
    EXPECT_EQ(main->BusyTotal(), c.total);
    EXPECT_EQ(main->StatusText(), "Reading options 0 of " + std::to_string(c.total));
    // Every request of the chain is one count; the last answer ends the indicator.
    const auto asked = RunRead([](std::uint32_t code) { return code == 0x03 ? 4 : 1; }, [](std::uint32_t) { return 1u; });
    // Each request of the chain adds one to the count, so the number asked equals the announced
    // total.
    EXPECT_EQ(static_cast<int>(asked.size()), c.total);
    EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::None);
    EXPECT_EQ(main->StatusText(), "Options read from the module.");
  }
}

TEST_F(Configuration, ACancelledReadAsksNothingMoreAndKeepsTheSetsBlocked) {
  for (const std::uint32_t product : {54u, 0x3030u}) {
    SCOPED_TRACE(product);
    if (main->m_connected != 0) main->EndConnection();
    // Firmware 0x130 gives product 0x3030 its six-step legacy chain.
    Connect(product, 0x130);
    main->SelectTab(app::kTabConfig);
    const int total = main->BusyTotal();
    // Two answers in, then Cancel while the third request is on the line.
    for (int i = 0; i < 2; ++i) {
      const auto sent = TakeSent();
      ASSERT_EQ(sent.size(), 1u);
      if (sent[0].command == kGetSystemOption)
        Receive(kGetSystemOption, 1, 0, OptionAnswer(sent[0].param1, 47));
      else
        Receive(sent[0].command, 1, 0x030405u);
    }
    const auto third = TakeSent();
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(main->StatusText(), "Reading options 2 of " + std::to_string(total));
    // Cancel does not drop the request already sent. The status only gains a suffix until that
    // answer comes.
    main->CancelBusy();
    EXPECT_EQ(main->StatusText(), "Reading options 2 of " + std::to_string(total) +
                                      " (cancelling after the current step)");
    if (third[0].command == kGetSystemOption)
      Receive(kGetSystemOption, 1, 0, OptionAnswer(third[0].param1, 5));
    else
      Receive(third[0].command, 1, 5);
    // The third answer still counts, which makes the result 3 of the total, and nothing follows
    // it.
    EXPECT_TRUE(TakeSent().empty()) << "nothing is asked after Cancel";
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::None);
    EXPECT_EQ(main->m_bulkTransfer, 0);
    EXPECT_EQ(main->StatusText(), "Reading options cancelled: 3 of " + std::to_string(total) +
                                      " options were read. The Set buttons stay blocked until Get System Info "
                                      "reads them all.");
    // What came shows; the Sets wait for a whole read, the read itself does not.
    EXPECT_EQ(Text(pages::kIdBrightness), product == 54 ? "47" : "4");
    // UpdateGuards recomputes which controls are usable. After a cancel only Get System Info stays
    // open, and a whole read afterwards lifts the block.
    main->UpdateGuards();
    EXPECT_FALSE(page().Ctl(pages::kIdSetBrightness).Usable());
    EXPECT_FALSE(page().Ctl(pages::kIdLog).Usable());
    EXPECT_TRUE(page().Ctl(pages::kIdGetSystemInfo).Usable());
    page().UserClick(pages::kIdGetSystemInfo);
    RunRead([](std::uint32_t code) { return code == 0x03 ? 4 : 1; }, [](std::uint32_t) { return 1u; });
    main->UpdateGuards();
    EXPECT_TRUE(page().Ctl(pages::kIdSetBrightness).Usable()) << "a whole read lifts the block";
  }
}

TEST_F(Configuration, AFailureMidwayEndsTheReadAndKeepsWhatCame) {
  Connect(54);
  main->SelectTab(app::kTabConfig);
  TakeSent();
  Receive(kGetSystemOption, 1, 0, OptionAnswer(0x20, 47));
  Receive(kGetSystemOption, 1, 0, OptionAnswer(0x22, 63));
  TakeSent();
  // Result 2 on the third request shows one popup and ends the read. The two values already shown
  // stay.
  Receive(kGetSystemOption, 2);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Failed!!!");
  EXPECT_EQ(main->StatusText(), "Failed!!!") << "the failure is not overwritten";
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(main->m_bulkTransfer, 0);
  EXPECT_EQ(Text(pages::kIdBrightness), "47");
  EXPECT_EQ(Text(pages::kIdContrast), "63");
}

// Family 3 sets one option with 0x4C, passing the option code and the value. Family 2 contrast
// packs gain, brightness and contrast into one word: 3<<16 | 4<<8 | 40 = 0x030428. Verify level
// likewise sends 7<<16 with identify level 6.
TEST_F(Configuration, SetsByGenerationAndTheirOwnMinimums) {
  const struct {
    std::uint32_t product;
    int edit;
    const char* text;
    int button;
    std::vector<Sent> sent;
    const char* box;
  } cases[] = {
      {54, pages::kIdContrast, "40", pages::kIdSetContrast, {{0x4C, 0x22, 40, 0}}, nullptr},
      {0x3030, pages::kIdContrast, "40", pages::kIdSetContrast, {{0x40, 0, 3 << 16 | 4 << 8 | 40, 0}}, nullptr},
      {0x3030, pages::kIdVerifyLevel, "7", pages::kIdSetVerifyLevel, {{0x42, 0, 7 << 16 | 6, 0}}, nullptr},
      {54, pages::kIdRegisterQuality, "35", pages::kIdSetRegisterQuality, {},
       "Please input the correct value. (Range: 40 ~ 100)"},
      {54, pages::kIdRegisterQuality, "40", pages::kIdSetRegisterQuality, {{0x4C, 0x32, 40, 0}}, nullptr},
      {54, pages::kIdIdentifyTimeout, "4", pages::kIdSetIdentifyTimeout, {},
       "Please input the correct value. (Range: 5 ~ 255)"},
      {54, pages::kIdIdentifyTimeout, "255", pages::kIdSetIdentifyTimeout, {{0x4C, 0x17, 255, 0}}, nullptr},
      {54, pages::kIdIdentifyTimeout, "256", pages::kIdSetIdentifyTimeout, {}, "Enter an integer between 0 and 255."},
      {54, pages::kIdGain, "9", pages::kIdSetGain, {}, "Enter an integer between 1 and 8."},
      {54, pages::kIdCapturePeriod, "x", pages::kIdSetCapturePeriod, {}, "Enter an integer."},
      {0x3030, pages::kIdCapturePeriod, "9", pages::kIdSetCapturePeriod, {{0x4A, 0, 9, 0}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.product) + " " + std::to_string(c.edit) + "=" + c.text);
    if (main->m_connected != 0) main->EndConnection();
    Connect(c.product);
    // Valid values everywhere first, as a read would leave them.
    for (auto [id, text] : std::initializer_list<std::pair<int, const char*>>{
             {pages::kIdGain, "3"}, {pages::kIdBrightness, "4"}, {pages::kIdContrast, "5"},
             {pages::kIdVerifyLevel, "5"}, {pages::kIdIdentifyLevel, "6"}})
      page().Ctl(id).SetText(text);
    page().UserSetText(c.edit, c.text);
    host.boxes.clear();
    page().UserClick(c.button);
    EXPECT_EQ(TakeSent(), c.sent);
    if (c.box == nullptr) {
      EXPECT_TRUE(host.boxes.empty());
    } else {
      ASSERT_FALSE(host.boxes.empty());
      EXPECT_EQ(host.boxes.back().text, c.box);
    }
  }
}

TEST_F(Configuration, AcceptedChannel0SpeedEndsTheConnectionAndTheNextConnectUsesIt) {
  const struct {
    int entry;           // in the page's speed list
    std::uint32_t code;  // sent to the module
    std::uint32_t baud;  // the Main page's speed box entry afterwards, and the next line
    int mainEntry;
  } cases[] = {{4, 5, 14400, 1}, {3, 3, 19200, 2}, {0, 0, 115200, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    Connect(54);
    main->SelectTab(app::kTabConfig);
    // A whole read first, so the Set buttons are usable.
    RunRead([](std::uint32_t code) { return code == 0x03 ? 2u : 5u; }, [](std::uint32_t) { return 0u; });
    host.boxes.clear();
    page().UserSelect(pages::kIdChannel0Speed, c.entry);
    page().UserClick(pages::kIdSetChannel0);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x4C, 0x48, c.code, 0}}));
    // Get and Save stay disabled while the speed change waits for the module's answer.
    EXPECT_FALSE(page().Ctl(pages::kIdGetSystemInfo).Enabled());
    EXPECT_FALSE(page().Ctl(pages::kIdSaveSystemInfo).Enabled());
    EXPECT_EQ(main->m_connected, 1) << "nothing changes before the module accepts";

    // Only an accepted answer for option 0x48 ends the connection, closes the port and returns to
    // the Main page with the new speed already selected.
    Receive(0x4C, 1, 0, OptionAnswer(0x48, 0));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Succeeded! Reconnection is essentially required to use this baudrate.");
    EXPECT_EQ(main->m_connected, 0) << "ended as by Disconnect";
    EXPECT_FALSE(main->PacketManager().SerialPort().IsOpen());
    EXPECT_EQ(main->CurrentTab(), app::kTabMain);
    EXPECT_EQ(main->m_imageDlg.Ctl(pages::kIdConnect).Text(), "Connect");
    EXPECT_EQ(main->m_imageDlg.Ctl(pages::kIdSpeedBox).Selection(), c.mainEntry);
    EXPECT_TRUE(page().Ctl(pages::kIdGetSystemInfo).Enabled()) << "the reset opens them again";
    EXPECT_TRUE(TakeSent().empty()) << "not a word to the module at the old speed";

    // The next Connect opens the port at the chosen speed and starts again with 0x01.
    main->m_imageDlg.UserClick(pages::kIdConnect);
    EXPECT_EQ(main->PacketManager().SerialPort().Speed(), c.baud);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x01, 0, 0, 0}}));
    Receive(0x01, 1, 0);
    Receive(0x05, 1, 54);
    Receive(0x04, 1, 0x150);
    Receive(0x65, 1);
    EXPECT_EQ(main->m_connected, 1);
    main->EndConnection();
  }

  // Channel 1 is not the tool's line: its speed changes nothing here.
  Connect(54);
  host.boxes.clear();
  // Sent straight through the packet manager, bypassing the page. Option 0x49 gets the same popup,
  // but the connection stays.
  main->PacketManager().SendRequest(protocol::Cmd::SetSystemOption, 0x49, 0);
  Receive(0x4C, 1, 0, OptionAnswer(0x49, 0));
  EXPECT_EQ(host.boxes.at(0).text, "Succeeded! Reconnection is essentially required to use this baudrate.");
  EXPECT_EQ(main->m_connected, 1);
}

TEST_F(Configuration, ReadsShowOnlyWhatThisModuleSaid) {
  // A family-3 module fills every field.
  Connect(54);
  main->SelectTab(app::kTabConfig);
  RunRead([](std::uint32_t code) { return code == 0x03   ? 4u
                                          : code == 0x50 ? 900u
                                                         : 7u; },
          [](std::uint32_t) { return 0u; });
  ASSERT_EQ(Text(pages::kIdSiteCode), "7");
  ASSERT_EQ(Text(pages::kIdCapacity), "900");
  ASSERT_EQ(page().Ctl(pages::kIdTemplates).Selection(), 1);
  const int edits[] = {
      pages::kIdGain,          pages::kIdBrightness,      pages::kIdContrast,      pages::kIdVerifyLevel,
      pages::kIdIdentifyLevel, pages::kIdRegisterQuality, pages::kIdVerifyQuality, pages::kIdCapturePeriod,
      pages::kIdRelayTime,     pages::kIdIdentifyTimeout, pages::kIdSiteCode,      pages::kIdIdLength,
      pages::kIdAdaptiveCount, pages::kIdCapacity};
  // Ending the connection resets the page: every edit is emptied and every list has no choice.
  main->EndConnection();
  for (int id : edits) EXPECT_EQ(Text(id), "") << id << " after the reset";
  for (int combo : {pages::kIdWiegand, pages::kIdChannel0Speed, pages::kIdChannel1Speed, pages::kIdTemplates})
    EXPECT_EQ(page().Ctl(combo).Selection(), -1) << combo << " after the reset";

  // A family-2 module whose read stops at its second answer: only gain, brightness and
  // contrast came; the rest stays empty, the family-2 fields as family 2 shows them.
  Connect(0x3030, 0x150);
  main->SelectTab(app::kTabConfig);
  // A family-2 read starts with 0x41 alone.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x41, 0, 0, 0}}));
  // 0x032F3F splits into gain 3, brightness 0x2F = 47 and contrast 0x3F = 63.
  Receive(0x41, 1, 0x032F3F);
  // The 0x43 failure ends the read, so every field after the first get stays empty.
  Receive(0x43, 2);
  EXPECT_EQ(host.boxes.at(0).text, "Get security level failed!!");
  EXPECT_EQ(main->m_bulkTransfer, 0);
  EXPECT_EQ(Text(pages::kIdGain), "3");
  EXPECT_EQ(Text(pages::kIdBrightness), "47");
  EXPECT_EQ(Text(pages::kIdContrast), "63");
  for (int id : edits) {
    if (id != pages::kIdGain && id != pages::kIdBrightness && id != pages::kIdContrast) {
      EXPECT_EQ(Text(id), "") << id;
    }
  }
  // Family 2 shows entry 0 even though no count was read.
  EXPECT_EQ(page().Ctl(pages::kIdTemplates).Selection(), 0) << "family 2: two templates";

  // A family-3 read that stops early after a whole one: nothing of the first is left.
  main->EndConnection();
  Connect(54);
  main->SelectTab(app::kTabConfig);
  RunRead([](std::uint32_t code) { return code == 0x03 ? 4u : 7u; }, [](std::uint32_t) { return 0u; });
  page().UserClick(pages::kIdGetSystemInfo);
  TakeSent();
  Receive(kGetSystemOption, 1, 0, OptionAnswer(0x20, 47));
  // Result 9 stops the second read after one answer. The first read's values were cleared when it
  // started, so only 47 shows.
  Receive(kGetSystemOption, 9);
  EXPECT_EQ(Text(pages::kIdBrightness), "47");
  EXPECT_EQ(Text(pages::kIdContrast), "");
  EXPECT_EQ(Text(pages::kIdSiteCode), "");
  EXPECT_EQ(Text(pages::kIdCapacity), "");
  for (int combo : {pages::kIdWiegand, pages::kIdChannel0Speed, pages::kIdTemplates})
    EXPECT_EQ(page().Ctl(combo).Selection(), -1) << combo << " not read: no choice shown";

  // A field that was not read has nothing to send until a value is typed; neither has a
  // list without a choice. The other fields' emptiness is no error.
  host.boxes.clear();
  TakeSent();
  // The empty contrast gives "Enter an integer." and the list with no choice gives its own box.
  // Neither sends anything.
  page().UserClick(pages::kIdSetContrast);
  page().UserClick(pages::kIdSetWiegand);
  EXPECT_TRUE(TakeSent().empty());
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, "Enter an integer.");
  EXPECT_EQ(host.boxes[1].text, "Choose an entry of the list first.");
  host.boxes.clear();
  page().UserSetText(pages::kIdContrast, "40");
  // Once a value is typed, the Set goes out even though the other fields are empty.
  page().UserClick(pages::kIdSetContrast);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x4C, 0x22, 40, 0}}));
  EXPECT_EQ(main->StatusText(), "Setting option 0x22 to 40...");
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(Configuration, TheDefaultReadMessageNeverOutlivesItsRead) {
  // How the read after a family-2 Set Default goes wrong before its end.
  const struct {
    const char* what;
    std::function<void()> interrupt;
  } cases[] = {
      {"a get fails", [this] { Receive(0x41, 2); }},
      {"an unknown result", [this] { Receive(0x41, 9); }},
      {"the connection ends",
       [this] {
         main->EndConnection();
         Connect(0x3030, 0x130);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (main->m_connected != 0) main->EndConnection();
    Connect(0x3030, 0x130);
    page().UserClick(pages::kIdSetDefault);
    // The 0x50 reply starts the read at once, so the Set Default and the first get 0x41 are both
    // pending.
    Receive(0x50, 1);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x50, 0, 0, 0}, {0x41, 0, 0, 0}}));
    c.interrupt();
    // m_defaultRead must be cleared wherever the read stopped. Otherwise a later plain read would
    // report the defaults.
    EXPECT_EQ(page().m_defaultRead, 0) << "cleared where the read stopped";
    TakeSent();
    host.boxes.clear();
    // A plain read later says nothing of defaults.
    page().UserClick(pages::kIdGetSystemInfo);
    RunRead([](std::uint32_t) { return 5u; }, [](std::uint32_t) { return 0x030405u; });
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.at(0).text;
    EXPECT_EQ(Text(pages::kIdContrast), "5");
  }
}

TEST_F(Configuration, DevicePasswordIsCheckedAndNeverKept) {
  Connect(54);
  page().Ctl(pages::kIdGain).SetText("3");
  for (int id : {pages::kIdVerifyLevel, pages::kIdIdentifyLevel}) page().Ctl(id).SetText("5");
  const struct {
    const char* first;
    const char* second;
    const char* box;  // nullptr: sent
  } cases[] = {
      {"", "abc", "Please type the password in both boxes"},
      {"Secret", "secret", "Both passwords are not matched. Please retype your password in both boxes"},
      {"123456789012345", "123456789012345", nullptr},
  };
  for (const auto& c : cases) {
    host.boxes.clear();
    page().UserSetText(pages::kIdNewPassword, c.first);
    page().UserSetText(pages::kIdConfirmPassword, c.second);
    page().UserClick(pages::kIdSetPassword);
    const auto sent = TakeSent();
    if (c.box != nullptr) {
      EXPECT_TRUE(sent.empty());
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, c.box);
    } else {
      EXPECT_EQ(sent, (std::vector<Sent>{{0x27, 0, 0, 16}}));
    }
    // Both password boxes are emptied after every click, whether the request was sent or refused.
    EXPECT_EQ(Text(pages::kIdNewPassword), "");
    EXPECT_EQ(Text(pages::kIdConfirmPassword), "");
  }
  // Queued answers for the confirm box: the first Delete is answered No and sends nothing, the
  // second is answered Yes and sends 0x2E.
  host.answers = {ui::MessageResult::No, ui::MessageResult::Yes};
  page().UserClick(pages::kIdDeletePassword);
  EXPECT_TRUE(TakeSent().empty());
  page().UserClick(pages::kIdDeletePassword);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x2E, 0, 0, 0}}));
}

TEST_F(Configuration, AnswersAndTheirTexts) {
  Connect(54);
  const struct {
    std::uint32_t command, result;
    Bytes data;
    const char* text;
    MessageIcon icon;
  } cases[] = {
      {0x4C, 1, OptionAnswer(0x21, 0), "Set system option succeeded!!", MessageIcon::Information},
      {0x4C, 1, OptionAnswer(0x49, 0), "Succeeded! Reconnection is essentially required to use this baudrate.",
       MessageIcon::Information},
      {0x4C, 1, OptionAnswer(0x03, 0), "Succeeded! But unknown parameter.", MessageIcon::Information},
      {0x4C, 1, {}, "Succeeded! But unknown parameter.", MessageIcon::Information},
      {0x4C, 24, {}, "Not supported function!!", MessageIcon::Information},
      {0x4D, 24, {}, "Not supported function!!", MessageIcon::Information},
      {0x4C, 9, {}, "Invalid Parameter!!!", MessageIcon::Error},
      {0x40, 1, {}, "Set system option succeeded!!", MessageIcon::Information},
      {0x4E, 1, {}, "System options are successfully saved.", MessageIcon::Information},
      {0x4E, 2, {}, "Failed to save system options.", MessageIcon::Error},
      {0x4F, 2, {}, "Set template counts failed!!", MessageIcon::Error},
      {0x50, 2, {}, "Set default system options failed!!", MessageIcon::Error},
      {0x4B, 2, {}, "Get log option failed!!", MessageIcon::Error},
      {0x41, 2, {}, "Get sensor option failed!!", MessageIcon::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    host.boxes.clear();
    Receive(c.command, c.result, 0, c.data);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.text);
    EXPECT_EQ(host.boxes[0].icon, c.icon);
    // The status line repeats each popup's text.
    EXPECT_EQ(main->StatusText(), c.text);
  }
  TakeSent();
  // The template count set: the popup, then capacity and count are read again.
  host.boxes.clear();
  // A successful template count set re-reads option 0x50 and then 0x03, one request at a time.
  Receive(0x4F, 1);
  EXPECT_EQ(host.boxes.at(0).text, "Set and save template counts succeeded!!");
  EXPECT_EQ(TakeSent(), Gets({0x50}));
  Receive(kGetSystemOption, 1, 0, OptionAnswer(0x50, 500));
  EXPECT_EQ(TakeSent(), Gets({0x03}));
  Receive(kGetSystemOption, 1, 0, OptionAnswer(0x03, 4));
  EXPECT_EQ(Text(pages::kIdCapacity), "500");
  EXPECT_EQ(page().Ctl(pages::kIdTemplates).Selection(), 1);
}

TEST_F(Configuration, SetDefaultPopupsByGeneration) {
  for (std::uint32_t product : {54u, 0x3030u}) {
    SCOPED_TRACE(product);
    if (main->m_connected != 0) main->EndConnection();
    Connect(product, 0x130);
    page().UserClick(pages::kIdSetDefault);
    EXPECT_EQ(main->m_bulkTransfer, 1);
    TakeSent();
    host.boxes.clear();
    Receive(0x50, 1);
    // Family 3 shows its popup as soon as the 0x50 reply comes, while family 2 waits until the
    // read that follows has ended.
    if (product == 54) {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, "Set default system options succeeded!!");
    } else {
      EXPECT_TRUE(host.boxes.empty()) << "family 2 says so after the read";
    }
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The read after Set Default starts with GetSystemOption on family 3 and with 0x41 on family
    // 2.
    EXPECT_EQ(sent[0].command, product == 54 ? kGetSystemOption : 0x41u);
    for (const Sent& s : sent) {
      if (s.command == kGetSystemOption) Receive(s.command, 1, 0, OptionAnswer(s.param1, 5));
      else Receive(s.command, 1, 0x030405);
    }
    RunRead([](std::uint32_t code) { return code == 0x03 ? 2u : 5u; }, [](std::uint32_t) { return 0x030405u; });
    if (product == 54) {
      EXPECT_EQ(host.boxes.size(), 1u) << "no further popup";
    } else {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, "Get default option succeeded!!");
      // Firmware 0x130 cannot read register quality, so the field is disabled and stays empty.
      EXPECT_FALSE(page().Ctl(pages::kIdRegisterQuality).Enabled()) << "old firmware cannot read it";
      EXPECT_EQ(Text(pages::kIdRegisterQuality), "") << "nothing read, nothing shown";
    }
    EXPECT_EQ(main->m_bulkTransfer, 0);
  }
}

}  // namespace

TEST_F(Configuration, TypingMarksTheFieldAndTheBoxWaitsForASet) {
  Connect(54);
  for (auto [id, text] : std::initializer_list<std::pair<int, const char*>>{
           {pages::kIdGain, "3"}, {pages::kIdBrightness, "4"}, {pages::kIdContrast, "5"}})
    page().Ctl(id).SetText(text);
  host.boxes.clear();
  TakeSent();

  // Typed key by key: no box, the field marked with the message, the status line says
  // which field and why.
  page().UserSetText(pages::kIdGain, "");
  page().UserType(pages::kIdGain, '9');
  // Contrast was "5", so typing '0' makes "50", which passes. Setting "200" then breaks the 0 to
  // 100 range.
  page().UserType(pages::kIdContrast, '0');  // "50": passes
  page().UserSetText(pages::kIdContrast, "200");
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(page().Ctl(pages::kIdGain).InvalidReason(), "Enter an integer between 1 and 8.");
  EXPECT_EQ(page().Ctl(pages::kIdContrast).InvalidReason(), "Enter an integer between 0 and 100.");
  EXPECT_FALSE(page().Ctl(pages::kIdBrightness).Invalid());
  // The status names the field changed last. Once that field is corrected, it falls back to the
  // first field still marked, Gain.
  EXPECT_EQ(main->StatusText(), "Contrast: Enter an integer between 0 and 100.");
  page().UserSetText(pages::kIdBrightness, "x");
  EXPECT_EQ(main->StatusText(), "Brightness: Enter an integer.");
  page().UserSetText(pages::kIdBrightness, "4");
  EXPECT_EQ(main->StatusText(), "Gain: Enter an integer between 1 and 8.") << "the first field still marked";

  // A Set or a check box that would use the values: the box of the first failing field
  // in the exchange order, nothing sent; the marks stay.
  page().UserClick(pages::kIdSetContrast);
  page().UserClick(pages::kIdFullRotate);
  EXPECT_TRUE(TakeSent().empty());
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, "Enter an integer between 1 and 8.");
  EXPECT_EQ(host.boxes[1].text, "Enter an integer between 1 and 8.");
  EXPECT_TRUE(page().Ctl(pages::kIdContrast).Invalid());

  // Corrected: the marks go, and so does the status text they wrote.
  host.boxes.clear();
  // Correcting each field removes its mark, and with no marks left the status line is cleared.
  page().UserSetText(pages::kIdGain, "8");
  page().UserSetText(pages::kIdContrast, "100");
  EXPECT_FALSE(page().Ctl(pages::kIdGain).Invalid());
  EXPECT_FALSE(page().Ctl(pages::kIdContrast).Invalid());
  EXPECT_EQ(main->StatusText(), "");
  page().UserClick(pages::kIdSetContrast);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x4C, 0x22, 100, 0}}));
  EXPECT_TRUE(host.boxes.empty());

  // Values moved in from the module replace what was typed: no stale mark.
  page().UserSetText(pages::kIdVerifyLevel, "0");
  ASSERT_TRUE(page().Ctl(pages::kIdVerifyLevel).Invalid());
  // ResetPage replaces the typed "0" and removes its mark without showing any box.
  page().ResetPage();
  EXPECT_FALSE(page().Ctl(pages::kIdVerifyLevel).Invalid());
  EXPECT_TRUE(host.boxes.empty());
}
