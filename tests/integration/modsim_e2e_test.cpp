// The tool's packet manager talks to the quorvel-modsim program over a real
// pseudo-terminal: the two sides share no frame code, so each checks the other.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "packets/packet_manager.h"
#include "platform/clock.h"
#include "support/child_process.h"
#include "support/fakes.h"

namespace {

using testsupport::ReceivedMessage;

// A raw 260 by 300 greyscale print; the simulator puts it on its sensor through --image, and the
// first test checks that GetImage returns it unchanged.
const std::string kFixture = std::string(QUORVEL_FIXTURES_DIR) + "/wsq/finger1_260x300.raw";

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// size check on the fixture then rejects.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ToolAgainstSimulator : public ::testing::Test {
 protected:
  // The simulator prints its terminal path as its first line, then "ready", and the port is opened
  // only after both; the fake main window is created on the loop before the packet manager that is
  // built on it.
  void SetUp() override {
    sim = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{QUORVEL_MODSIM_PATH, "--product", "54", "--image", kFixture});
    ASSERT_TRUE(sim->Running());
    auto path = sim->ReadLine(5000);
    ASSERT_TRUE(path.has_value()) << "the simulator prints its terminal first";
    device = *path;
    ASSERT_TRUE(sim->WaitForLine("ready", 5000).has_value());
    main.Create(loop);
    pm = std::make_unique<packets::CPacketManagerWnd>(main);
    ASSERT_TRUE(pm->CreateWnd(loop));
  }
  void TearDown() override {
    // Checks pm because an assertion failing in SetUp can leave it unset.
    if (pm) pm->DestroyWnd();
  }

  // Runs until a reply message arrives (the 1026 trace is skipped) or `ms` pass.
  std::optional<ReceivedMessage> NextReply(int ms = 3000) {
    // Counts the replies before running so that only one arriving after the call ends the wait,
    // and returns that first new reply, not the latest: with 2 replies already recorded it waits
    // for a third and returns index 2.
    const std::size_t seen = main.Replies().size();
    if (!loop.RunUntil([&] { return main.Replies().size() > seen; }, ms)) return std::nullopt;
    return main.Replies()[seen];
  }

  std::unique_ptr<testsupport::ChildProcess> sim;
  std::string device;
  platform::RealClock clock;
  platform::MessageLoop loop{clock};
  testsupport::FakeMainWindow main;
  // Declared last, so it is destroyed before the window, loop and clock it was built with.
  std::unique_ptr<packets::CPacketManagerWnd> pm;
};

// Fills the transmit packet with a bare command and zero parameters and data size, then frames and
// sends it.
void SendDirect(packets::CPacketManagerWnd& pm, std::uint32_t command) {
  auto& tx = pm.TxPacket();
  tx.Command = command;
  tx.Param1 = tx.Param2 = tx.DataSize = tx.ErrorCode = 0;
  pm.PrepareAndSend();
}

TEST_F(ToolAgainstSimulator, ConnectionSequenceThenAFullImage) {
  // The wrong speed first: the module stays silent, as the tool's speed scan expects.
  ASSERT_EQ(pm->SerialPort().Open("COM1", device, 9600, 0), 1);
  // At 9600 the request gets no reply within 500 ms, and the simulator's log line shows that it
  // saw the mismatched speed.
  SendDirect(*pm, 0x01);
  EXPECT_FALSE(NextReply(500).has_value());
  EXPECT_TRUE(sim->WaitForLine("speed-mismatch line=9600", 3000).has_value());
  pm->SerialPort().Close();
  loop.Sleep(200);

  ASSERT_EQ(pm->SerialPort().Open("COM1", device, 115200, 0), 1);
  struct Step {
    std::uint32_t command;
    unsigned message;
    std::uint32_t param2;
  };
  // Each row gives the command, the message the tool posts for its reply and the expected Param2;
  // 54 is the product code the simulator was started with.
  for (const Step s : {Step{0x01, 1034, 0}, Step{0x05, 1038, 54}, Step{0x04, 1037, 0x0150}}) {
    SendDirect(*pm, s.command);
    auto reply = NextReply();
    ASSERT_TRUE(reply) << "no reply to 0x" << std::hex << s.command;
    EXPECT_EQ(reply->msg, s.message);
    EXPECT_EQ(reply->packet->param1, 1u);
    EXPECT_EQ(reply->packet->param2, s.param2);
  }
  const std::array<std::uint8_t, 8> now{0x20, 0x26, 0x12, 0x16, 0x12, 0x00, 0x00, 0x00};
  pm->SetTime(now);
  auto setTime = NextReply();
  ASSERT_TRUE(setTime);
  EXPECT_EQ(setTime->msg, 1109u);
  EXPECT_EQ(setTime->packet->param1, 1u);
  pm->GetStatus();
  auto status = NextReply();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->msg, 1106u);
  EXPECT_EQ(status->packet->param2, 0u) << "idle";

  // A capture: block by block, each asked for when the previous one is handled.
  const std::vector<std::uint8_t> fixture = ReadFile(kFixture);
  ASSERT_EQ(fixture.size(), 260u * 300u);
  // Bytes that no block overwrites stay 0xFF, so a block that never arrives makes the final
  // comparison fail wherever the print is not 0xFF.
  std::vector<std::uint8_t> image(fixture.size(), 0xFF);
  pm->GetImage(0);
  for (;;) {
    auto block = NextReply();
    ASSERT_TRUE(block) << "image block missing";
    ASSERT_EQ(block->msg, packets::kMsgImageReply);
    ASSERT_EQ(block->packet->param1, 1u);
    // Param2 carries the block index in bits 8 to 15 and the last index in bits 0 to 7. With last
    // = 20 there are 21 blocks of 3720 bytes; block 20 starts at 74400 and carries the remaining
    // 3600 of the 78000 bytes.
    const std::uint32_t index = (block->packet->param2 >> 8) & 0xFF;
    const std::uint32_t last = block->packet->param2 & 0xFF;
    ASSERT_EQ(last, 20u);
    const std::size_t offset = index * 3720u;
    ASSERT_LE(offset + block->packet->data.size(), image.size());
    std::copy(block->packet->data.begin(), block->packet->data.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    // The tool asks for each next block only after the previous one arrives; the transfer ends
    // after block 20.
    if (index == last) break;
    pm->GetImage(index + 1);
  }
  EXPECT_TRUE(image == fixture) << "the image arrives byte-identical to the print on the sensor";

  pm->GetProgress();
  auto quality = NextReply();
  ASSERT_TRUE(quality);
  EXPECT_EQ(quality->msg, 1112u);
  EXPECT_EQ(quality->packet->param1, 1u);

  // A short frame from the control channel reaches the tool as its message.
  sim->WriteLine("short 0x62 0 0");
  auto shortFrame = NextReply();
  ASSERT_TRUE(shortFrame);
  EXPECT_EQ(shortFrame->msg, 1133u);
  EXPECT_TRUE(main.boxes.empty());

  EXPECT_EQ(sim->CloseInputAndWait(3000), 0) << "the simulator ends when its standard input closes";
}

TEST_F(ToolAgainstSimulator, UnplugIsSeenAsALostLine) {
  ASSERT_EQ(pm->SerialPort().Open("COM1", device, 115200, 0), 1);
  SendDirect(*pm, 0x01);
  ASSERT_TRUE(NextReply());
  // Waits for the simulator to confirm the unplug before watching for the tool's notice.
  sim->WriteLine("unplug");
  ASSERT_TRUE(sim->WaitForLine("unplugged", 3000).has_value());
  EXPECT_TRUE(loop.RunUntil([&] { return main.lineLost > 0; }, 3000));
  // Keeps the loop running after the first notice, so that a repeated notice would show in the
  // count.
  loop.RunFor(100);
  EXPECT_EQ(main.lineLost, 1) << "one notice, however long the line stays gone";
  pm->SerialPort().Close();
}

}  // namespace
