// The tracer in the main window: following the newest row, and the filter box.

#include <gtest/gtest.h>

#include "support/main_window_fixture.h"

namespace {

// Fixture on the main window: list and follow fetch the tracer and its toggle by id, and Trace
// hands a packet straight to the tracer, so each test decides exactly which rows exist.
class TracerWindow : public testsupport::MainWindowFixture {
 protected:
  ui::Control& list() { return main->Ctl(app::kIdTracer); }
  ui::Control& follow() { return main->Ctl(app::kIdTracerFollow); }
  // Only Command and Param2 are set; the serial in Param2 is what the tests read back from the
  // Param2 column, such as "0xa" for serial 10.
  void Trace(std::uint32_t command, std::uint32_t serial) {
    auto packet = std::make_unique<protocol::CPacket>();
    packet->Command = command;
    packet->Param2 = serial;
    main->Tracer().AddPacket(*packet, false, app::kTracerShowAll, false);
  }
  // True only when the toggle and the list agree, so a test also catches the two drifting apart.
  bool Following() { return follow().Checked() && list().FollowsNewest(); }
};

TEST_F(TracerWindow, SelectingARowStopsFollowingEndAndTheToggleResumeIt) {
  ASSERT_TRUE(Following()) << "on from the start";
  for (std::uint32_t i = 0; i < 5; ++i) Trace(0x62, i);

  // Picking row 1 by hand turns off both the toggle and the list's following.
  main->UserSelect(app::kIdTracer, 1);
  EXPECT_FALSE(follow().Checked());
  EXPECT_FALSE(list().FollowsNewest());
  Trace(0x62, 5);
  EXPECT_EQ(list().Selection(), 1) << "new rows leave the selection where it is";

  main->UserEndKey(app::kIdTracer);
  EXPECT_TRUE(Following());
  EXPECT_EQ(list().Selection(), -1) << "back at the newest row, nothing held";

  main->UserClick(app::kIdTracerFollow);
  EXPECT_FALSE(follow().Checked());
  EXPECT_FALSE(list().FollowsNewest());
  main->UserClick(app::kIdTracerFollow);
  EXPECT_TRUE(Following());
}

TEST_F(TracerWindow, TheSelectionStaysOnItsPacketAsTheOldestRowsGo) {
  for (std::uint32_t i = 0; i < app::kTracerMaxRows; ++i) Trace(0x62, i);
  main->UserSelect(app::kIdTracer, 10);
  // These two packets push out rows 0 and 1, so the packet with serial 10 moves from row 10 to row
  // 8 and the selection moves with it.
  Trace(0x62, 1000);
  Trace(0x62, 1001);
  EXPECT_EQ(list().Selection(), 8);
  EXPECT_EQ(list().Cell(8, app::kColParam2), "0xa");
  // Nine more push out nine rows; the selected packet would sit at 8 - 9 = -1, so it has left the
  // list and nothing is selected.
  for (std::uint32_t i = 0; i < 9; ++i) Trace(0x62, 1002 + i);
  EXPECT_EQ(list().Selection(), -1) << "its packet left the tracer";
}

TEST_F(TracerWindow, FilterBoxShowsOneCommand) {
  ui::Control& box = main->Ctl(app::kIdTracerFilter);
  ASSERT_EQ(box.Selection(), 0);
  EXPECT_EQ(box.Items()[0], "All commands");
  const auto& items = box.Items();
  const auto getImage = std::find(items.begin(), items.end(), "GetImage");
  ASSERT_NE(getImage, items.end());
  Trace(0x62, 0);
  Trace(0x63, 1);
  Trace(0x62, 2);
  // Of the three packets only the one with command 0x63 stays, and it is named GetImage.
  main->UserSelect(app::kIdTracerFilter, static_cast<int>(getImage - items.begin()));
  ASSERT_EQ(list().RowCount(), 1);
  EXPECT_EQ(list().Cell(0, app::kColName), "GetImage");
  // While the filter is set only the matching packet is added, as row 1 with serial 3.
  Trace(0x63, 3);
  Trace(0x62, 4);
  ASSERT_EQ(list().RowCount(), 2);
  EXPECT_EQ(list().Cell(1, app::kColParam2), "0x3");
  // Going back to entry 0 shows all five packets again, so filtered packets were hidden, not
  // dropped.
  main->UserSelect(app::kIdTracerFilter, 0);
  EXPECT_EQ(list().RowCount(), 5);
}

TEST_F(TracerWindow, PacketsOfAConversationShowNames) {
  OpenPort();
  main->PacketManager().SendRequest(protocol::Cmd::GetStatus);
  Receive(0x62, 1, 0);
  // Row 0 is the sent request, which has no result yet; row 1 is the received reply.
  ASSERT_EQ(list().RowCount(), 2);
  EXPECT_EQ(list().Cell(0, app::kColName), "GetStatus");
  EXPECT_EQ(list().Cell(0, app::kColResult), "");
  EXPECT_EQ(list().Cell(1, app::kColDir), "RCV");
  EXPECT_EQ(list().Cell(1, app::kColResult), "Succeeded");
}

}  // namespace
