// The packet manager on a real pseudo-terminal with the real reader thread: requests go
// out as frames on the line and replies written by the "module" come back as messages.

#include <gtest/gtest.h>

#include <memory>

#include "packets/packet_manager.h"
#include "platform/clock.h"
#include "support/fakes.h"
#include "support/frames.h"
#include "support/pty_pair.h"

namespace {

using testsupport::Bytes;
using testsupport::Hex;

class PacketsOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    main.Create(loop);
    pm = std::make_unique<packets::CPacketManagerWnd>(main);
    ASSERT_TRUE(pm->CreateWnd(loop));
    ASSERT_EQ(pm->SerialPort().Open("COM1", pty.SlavePath(), 115200, 0), 1);
  }
  void TearDown() override { pm->DestroyWnd(); }

  bool WaitForReplies(std::size_t n) {
    return loop.RunUntil([&] { return main.Replies().size() >= n; }, 5000);
  }

  testsupport::PtyPair pty;
  platform::RealClock clock;
  platform::MessageLoop loop{clock};
  testsupport::FakeMainWindow main;
  std::unique_ptr<packets::CPacketManagerWnd> pm;
};

TEST_F(PacketsOverPty, RequestAndReplyRoundTrip) {
  pm->GetStatus();
  const Bytes request = pty.Read(25, 2000);
  EXPECT_EQ(Hex(request), Hex(testsupport::Reply(0x62, 0, 0)));

  pty.Write(testsupport::Reply(0x62, 1, 2));
  ASSERT_TRUE(WaitForReplies(1));
  const auto reply = main.Replies().at(0);
  EXPECT_EQ(reply.msg, 1106u);
  EXPECT_EQ(reply.packet->param2, 2u);
}

TEST_F(PacketsOverPty, ImageBlocksAndShortFramesInOneStream) {
  Bytes block(3720);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 13);
  // The module sends each block when asked, with a short frame behind it; the ring holds
  // 8191 bytes, so the stream comes a block at a time, each in one write.
  for (std::uint32_t b = 0; b < 3; ++b) {
    pty.Write(testsupport::Concat({testsupport::Reply(0x63, 1, (b << 8) | 2, block), testsupport::ShortFrame(0x62, 1, 2)}));
    ASSERT_TRUE(WaitForReplies(2 * (b + 1))) << "block " << b;
  }
  const auto replies = main.Replies();
  for (std::uint32_t b = 0; b < 3; ++b) {
    EXPECT_EQ(replies[2 * b].msg, packets::kMsgImageReply);
    EXPECT_EQ(replies[2 * b].packet->param2, (b << 8) | 2);
    EXPECT_EQ(replies[2 * b].packet->data, block);
    EXPECT_EQ(replies[2 * b + 1].msg, 1133u);
  }
  EXPECT_TRUE(main.boxes.empty());
}

}  // namespace
