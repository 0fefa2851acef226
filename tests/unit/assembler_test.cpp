/*
 * Checks the packet manager's receive path against frames built by the test-side encoder. A
 * parameterised table feeds bursts into the receive ring and compares the one-line Summary of
 * every message the fake main window handled, each case ending back in the hunting state. Single
 * tests then cover the drain stopping after a header-only frame, the image reply packet, the
 * retransmission timer, the error-code report and the ring's capacity, and the last test drives
 * FrameAssembler on its own.
 */
#include <gtest/gtest.h>

#include "packets/frame_assembler.h"
#include "support/packet_manager_fixture.h"

namespace {

using testsupport::Bytes;
using testsupport::Concat;
using testsupport::EncodeFrame;
using testsupport::FrameSpec;
using testsupport::Reply;
using testsupport::ShortFrame;

// Bytes start, start+1, and so on, wrapping past 255, so long blocks repeat every 256 bytes.
Bytes Counting(std::size_t n, std::uint8_t start = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
  return b;
}

Bytes Head(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }
Bytes Tail(const Bytes& b, std::size_t from) { return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.end()); }

// Header sum off by one, no data.
Bytes BadHeader(std::uint32_t cmd) {
  FrameSpec f;
  f.command = cmd;
  f.breakHeaderSum = true;
  return EncodeFrame(f);
}

// A valid header announcing three bytes, with the data sum off by one.
Bytes BadData(std::uint32_t cmd) {
  FrameSpec f;
  f.command = cmd;
  f.param1 = 1;
  f.data = {1, 2, 3};
  f.breakDataSum = true;
  return EncodeFrame(f);
}

// The header announces 65537 bytes, which the table expects to be refused once the header is in.
Bytes Oversize() {
  FrameSpec f;
  f.command = 0x63;
  f.hasDataSizeOverride = true;
  f.dataSizeOverride = 0x10001;
  return EncodeFrame(f);  // header only: the announced data never comes
}

Bytes WithErrorCode(std::uint32_t cmd, std::uint32_t errorCode) {
  FrameSpec f;
  f.command = cmd;
  f.param1 = 1;
  f.errorCode = errorCode;
  return EncodeFrame(f);
}

struct StreamCase {
  const char* name;
  std::vector<Bytes> bursts;  // each burst is one 1025
  std::vector<std::string> expected;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class AssemblerStreams : public testsupport::PacketManagerFixture,
                         public ::testing::WithParamInterface<StreamCase> {};

// Each burst is its own AppendChunk, 1025 and loop run, so splits between bursts test state
// carried from one message to the next.
TEST_P(AssemblerStreams, MessagesMatch) {
  for (const Bytes& burst : GetParam().bursts) Receive(burst);
  EXPECT_EQ(Summary(), GetParam().expected);
  EXPECT_EQ(pm->AssemblerState(), packets::kHunting) << "back to hunting at the end";
}

const Bytes kImageBlock = Counting(3720);

// Reading the expectations: "1030 w=0" follows a bad header, a bad short-frame sum or an oversize
// header, "1030 w=1" a bad data sum, and a frame with a bad checksum is never traced; short code
// 0x05 yields no message. Data is read by the announced length, so 0x7E or 0x5A inside it does not
// restart a frame. In the lost-bytes case the 37-byte frame is cut to 31, so its last 6 bytes come
// from the 0x62 reply; the data sum fails, the rest of that reply holds no 0x7E, and only the 0x05
// reply is decoded.
INSTANTIATE_TEST_SUITE_P(
    Table, AssemblerStreams,
    ::testing::Values(
        StreamCase{"JunkBeforeStartIsDiscarded",
                   {Concat({{0x00, 0x11, 0x5A, 0x22}, Reply(0x62, 1, 0x20)})},
                   {"TRACE rx 0x62", "1106 0x62 p1=1 p2=32 n=0"}},
        StreamCase{"TwoHeaderOnlyRepliesInOneBurst",
                   {Concat({Reply(0x01, 1, 5), Reply(0x05, 1, 54)})},
                   {"TRACE rx 0x1", "1034 0x1 p1=1 p2=5 n=0", "TRACE rx 0x5", "1038 0x5 p1=1 p2=54 n=0"}},
        StreamCase{"DataReplyFollowedByAnotherInOneBurstIsNotOverwritten",
                   {Concat({Reply(0x2B, 1, 7, {9, 8, 7}), Reply(0x62, 1, 0)})},
                   {"TRACE rx 0x2b", "1069 0x2b p1=1 p2=7 n=3", "TRACE rx 0x62", "1106 0x62 p1=1 p2=0 n=0"}},
        StreamCase{"SplitOverBursts",
                   {Head(Reply(0x36, 1, 0, Counting(40)), 10), Tail(Reply(0x36, 1, 0, Counting(40)), 10)},
                   {"TRACE rx 0x36", "1080 0x36 p1=1 p2=0 n=40"}},
        StreamCase{"ByteByByte",
                   [] {
                     std::vector<Bytes> bursts;
                     // Every byte is its own burst; Summary prints param2 in decimal, 0x030201 =
                     // 197121.
                     for (std::uint8_t b : Reply(0x41, 1, 0x030201)) bursts.push_back({b});
                     return bursts;
                   }(),
                   {"TRACE rx 0x41", "1085 0x41 p1=1 p2=197121 n=0"}},
        StreamCase{"WrongHeaderChecksumIsNotTraced", {BadHeader(0x62)}, {"1030 w=0"}},
        StreamCase{"WrongDataChecksum", {BadData(0x2B)}, {"1030 w=1"}},
        StreamCase{"ShortFrames",
                   {Concat({ShortFrame(0x62), ShortFrame(0x05), ShortFrame(0x01, 0, 0, -1), ShortFrame(0x01)})},
                   {"1133 62", "1030 w=0", "1124 1"}},
        StreamCase{"ShortFrameGoldenBytes", {{0x7E, 0x5A, 0x62, 0x00, 0x00, 0x3A}, {0x7E, 0x5A, 0x01, 0x00, 0x00, 0xD8}},
                   {"1133 62", "1030 w=0"}},
        StreamCase{"CodesWithoutHandlerAreOnlyTraced",
                   {Concat({Reply(0x67), Reply(0x70), Reply(0x06)})},
                   {"TRACE rx 0x67", "1111 0x67 p1=1 p2=0 n=0", "TRACE rx 0x70", "TRACE rx 0x6"}},
        StreamCase{"StartCodeInsideDataAndChecksumIsData",
                   {Reply(0x2B, 1, 0, {0x7E, 0x7E, 0x5A, 0x7E})},
                   {"TRACE rx 0x2b", "1069 0x2b p1=1 p2=0 n=4"}},
        StreamCase{"OversizeFrameIsDroppedAndHuntingResumesAfterItsHeader",
                   {Concat({Oversize(), Reply(0x62, 1, 3)})},
                   {"1030 w=0", "TRACE rx 0x62", "1106 0x62 p1=1 p2=3 n=0"}},
        StreamCase{"FrameThatLostBytesAbsorbsTheNextThenHunts",
                   {Concat({Head(Reply(0x2B, 1, 0, Counting(8)), 37 - 6),
                            Reply(0x62, 1, 0), Reply(0x05, 1, 54)})},
                   {"1030 w=1", "TRACE rx 0x5", "1038 0x5 p1=1 p2=54 n=0"}}),
    [](const auto& info) { return std::string(info.param.name); });

using PacketManagerReceive = testsupport::PacketManagerFixture;

TEST_F(PacketManagerReceive, HeaderOnlyFrameStopsTheDrainWithTheRestStillQueued) {
  const Bytes second = Reply(0x05, 1, 54);
  // Both frames go into the ring at once and DrainQueue is called directly, without the loop.
  ASSERT_TRUE(pm->SerialPort().AppendChunk(Concat({Reply(0x01, 1, 5), second})));
  pm->DrainQueue();
  // The drain stopped after the first, header-only frame, so exactly the second frame's 25 bytes
  // remain.
  EXPECT_EQ(pm->SerialPort().QueuedCount(), second.size());
  EXPECT_EQ(main.messages.size(), 1u) << "only the tracer has seen the first frame so far";
  // Running the loop handles the rest with no new bytes arriving.
  loop.RunUntilIdle();
  EXPECT_EQ(pm->SerialPort().QueuedCount(), 0u);
  EXPECT_EQ(Summary().back(), "1038 0x5 p1=1 p2=54 n=0");
}

TEST_F(PacketManagerReceive, ImageReplyIsCopiedIntoTheImagePacket) {
  Receive(Reply(0x63, 1, 0x0004, kImageBlock));
  const auto replies = main.Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg, packets::kMsgImageReply);
  // The reply points at the manager's own image packet, whose data holds the whole 3720-byte
  // block.
  EXPECT_EQ(replies[0].wParam, reinterpret_cast<platform::WParam>(&pm->ImagePacket()));
  EXPECT_EQ(replies[0].packet->data, kImageBlock);
  EXPECT_EQ(replies[0].packet->param2, 4u);
}

TEST_F(PacketManagerReceive, ValidFrameStopsRetransmissionAndResetsRetries) {
  pm->ArmRetransmission();
  // A frame failing its header sum leaves the timer armed.
  Receive(BadHeader(0x32));
  EXPECT_TRUE(loop.IsTimerArmed(pm->Handle(), packets::kRetransmitTimer)) << "a bad frame does not stop it";
  // Any valid frame, even one the table shows only traced and routed as 1111, disarms it and
  // zeroes the retries.
  Receive(Reply(0x67));
  EXPECT_FALSE(loop.IsTimerArmed(pm->Handle(), packets::kRetransmitTimer));
  EXPECT_EQ(pm->RetryCount(), 0u);
}

TEST_F(PacketManagerReceive, CorruptedRequestReportIsShownAndNotRouted) {
  // Error code 2 on command 0x22 is traced and shown in a box but not routed; error code 1 is
  // routed as 1057.
  Receive(WithErrorCode(0x22, 2));
  EXPECT_EQ(Summary(), std::vector<std::string>{"TRACE rx 0x22"});
  ASSERT_EQ(main.boxes.size(), 1u);
  EXPECT_EQ(main.boxes[0].text, "Checksum error occurred!!!");
  Receive(WithErrorCode(0x22, 1));
  EXPECT_EQ(Summary().back(), "1057 0x22 p1=1 p2=0 n=0") << "other error codes are routed";
}

TEST_F(PacketManagerReceive, FullRingChunkIsRefused) {
  // 8000 + 192 would exceed 8191 and is refused whole; 191 fills the ring to exactly 8191.
  ASSERT_TRUE(pm->SerialPort().AppendChunk(Bytes(8000, 0)));
  EXPECT_FALSE(pm->SerialPort().AppendChunk(Bytes(192, 0)));
  EXPECT_TRUE(pm->SerialPort().AppendChunk(Bytes(191, 0)));
  EXPECT_EQ(pm->SerialPort().QueuedCount(), 8191u);
}

// The assembler alone, for the state bookkeeping the sender relies on.
TEST(FrameAssembler, StateIsNonZeroOnlyWhileAFrameIsArriving) {
  auto packet = std::make_unique<protocol::CPacket>();
  packets::FrameAssembler a(*packet);
  const Bytes frame = Reply(0x62);
  // Every byte but the last leaves the assembler mid-frame; only the last completes it.
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    EXPECT_EQ(a.Feed(frame[i]), packets::FrameEvent::None);
    EXPECT_NE(a.State(), packets::kHunting) << i;
  }
  EXPECT_EQ(a.Feed(frame.back()), packets::FrameEvent::Frame);
  EXPECT_EQ(a.State(), packets::kHunting);
  // A lone 0x7E starts a frame; Reset drops it and zeroes the position.
  a.Feed(0x7E);
  a.Reset();
  EXPECT_EQ(a.State(), packets::kHunting);
  EXPECT_EQ(a.Position(), 0u);
}

}  // namespace
