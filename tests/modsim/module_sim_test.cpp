// The simulator on its own: its frames, its answers, its faults, all on virtual time.

#include "module_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace modsim {
namespace {

std::string Hex(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

Bytes Request(std::uint32_t command, std::uint32_t param1 = 0, std::uint32_t param2 = 0, Bytes data = {}) {
  return EncodeMessage(Message{command, param1, param2, 0, std::move(data)});
}

// Frames in a byte stream, read with the simulator's own reader.
struct Parsed {
  std::vector<Message> frames;
  int badChecksums = 0;
};
Parsed ParseAll(const Bytes& bytes) {
  RequestReader reader;
  Parsed out;
  for (std::uint8_t b : bytes) {
    if (auto r = reader.Push(b)) {
      if (r->outcome == RequestReader::Outcome::Request) out.frames.push_back(r->message);
      else ++out.badChecksums;
    }
  }
  return out;
}

template <typename F>
SimConfig With(F change) {
  SimConfig c;
  change(c);
  return c;
}

class Sim : public ::testing::Test {
 protected:
  void Make(SimConfig config) { sim = std::make_unique<ModuleSim>(std::move(config), [this] { return wall; }); }
  void SetUp() override { Make({}); }

  // Sends a request at `now` and returns every frame out by `now`.
  std::vector<Message> Ask(const Bytes& request) {
    sim->Receive(request, now);
    return ParseAll(sim->TakeOutput(now)).frames;
  }
  std::vector<Message> Advance(Millis ms) {
    now += ms;
    return ParseAll(sim->TakeOutput(now)).frames;
  }

  std::unique_ptr<ModuleSim> sim;
  Millis now = 1000;
  std::int64_t wall = 1273828050;  // 2010-05-14 09:07:30
};

TEST(Wire, GoldenFrames) {
  EXPECT_EQ(Hex(Request(0x01)), "7E 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01");
  EXPECT_EQ(Hex(Request(0x62)).substr(3 * 21), "00 00 00 62");
  EXPECT_EQ(Hex(Request(0x4C, 0x0102, 0xFF)).substr(3 * 21), "00 00 01 4E");
  const Bytes data = Request(0x2C, 0, 0, {0x01, 0xFF});
  EXPECT_EQ(data.size(), 31u);
  EXPECT_EQ(Hex(Bytes(data.end() - 6, data.end())), "01 FF 00 00 01 00");
  EXPECT_EQ(Hex(EncodeShortFrame(0x01, 0, 0)), "7E 5A 01 00 00 D9");
}

TEST(Wire, ReaderFindsFramesAndRejectsBadOnes) {
  Bytes stream = {0x00, 0x13};
  const Bytes good = Request(0x2C, 3, 4, {0x7E, 0x01});
  stream.insert(stream.end(), good.begin(), good.end());
  EncodeMessage(Message{0x62, 0, 0, 0, {}}, Damage{true, false});
  const Bytes bad = EncodeMessage(Message{0x62, 0, 0, 0, {}}, Damage{true, false});
  stream.insert(stream.end(), bad.begin(), bad.end());
  const Parsed p = ParseAll(stream);
  ASSERT_EQ(p.frames.size(), 1u);
  EXPECT_EQ(p.frames[0].param2, 4u);
  EXPECT_EQ(p.frames[0].data, (Bytes{0x7E, 0x01}));
  EXPECT_EQ(p.badChecksums, 1);
}

TEST_F(Sim, IdentityAndStatus) {
  Make(With([](SimConfig& c) { c.productCode = 0x3030; c.firmware = 0x0140; c.users = 7; }));
  struct Case {
    std::uint32_t command, param1, param2;
  };
  for (const Case c : {Case{0x01, 1, 7}, Case{0x05, 1, 0x3030}, Case{0x04, 1, 0x0140}, Case{0x62, 1, 0},
                       Case{0x02, 1, 0}, Case{0x17, 16, 0}, Case{0x11, 9, 0}}) {
    const auto replies = Ask(Request(c.command));
    ASSERT_EQ(replies.size(), 1u) << c.command;
    EXPECT_EQ(replies[0].command, c.command);
    EXPECT_EQ(replies[0].param1, c.param1) << c.command;
    EXPECT_EQ(replies[0].param2, c.param2) << c.command;
  }
}

TEST_F(Sim, CorruptedRequestIsAnsweredWithErrorCode2) {
  Bytes request = Request(0x22, 0, 0, {'1', 0});
  request.back() ^= 1;
  const auto replies = Ask(request);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].command, 0x22u);
  EXPECT_EQ(replies[0].errorCode, 2u);
}

struct BlockLayout {
  std::uint32_t product;
  int width, height, blockSize, lastIndex, lastBlockBytes;
};

void PrintTo(const BlockLayout& l, std::ostream* os) { *os << "product " << l.product; }

class ImageBlocks : public Sim, public ::testing::WithParamInterface<BlockLayout> {};

TEST_P(ImageBlocks, ImageComesInBlocksAsAsked) {
  const BlockLayout l = GetParam();
  Make(With([&](SimConfig& c) { c.productCode = l.product; c.finger = 3; }));
  EXPECT_TRUE(Ask(Request(0x63)).empty()) << "the capture takes a moment";
  auto first = Advance(250);
  ASSERT_EQ(first.size(), 1u);
  Bytes image;
  for (int b = 0;; ++b) {
    const Message& m = first[0];
    ASSERT_EQ(m.param1, 1u);
    ASSERT_EQ(m.param2, static_cast<std::uint32_t>(b << 8 | l.lastIndex)) << b;
    ASSERT_EQ(m.data.size(), static_cast<std::size_t>(b == l.lastIndex ? l.lastBlockBytes : l.blockSize)) << b;
    image.insert(image.end(), m.data.begin(), m.data.end());
    if (b == l.lastIndex) break;
    first = Ask(Request(0x63, 0, static_cast<std::uint32_t>(b + 1)));
    ASSERT_EQ(first.size(), 1u) << "the next block only when asked";
  }
  EXPECT_EQ(image, sim->LastImage().pixels);
  EXPECT_EQ(image.size(), static_cast<std::size_t>(l.width * l.height));
  EXPECT_EQ(Ask(Request(0x63, 0, static_cast<std::uint32_t>(l.lastIndex + 1)))[0].param1, 9u);
  const auto quality = Ask(Request(0x68));
  EXPECT_EQ(quality[0].param1, 1u);
  EXPECT_GT(quality[0].param2, 30u);
}

INSTANTIATE_TEST_SUITE_P(Families, ImageBlocks,
                         ::testing::Values(BlockLayout{54, 260, 300, 3720, 20, 3600},
                                           BlockLayout{0x1200, 208, 274, 512, 111, 160},
                                           BlockLayout{58, 256, 320, 3720, 22, 81920 - 22 * 3720}));

TEST_F(Sim, CaptureWaitsForAFingerThenTimesOut) {
  EXPECT_TRUE(Ask(Request(0x63)).empty());
  EXPECT_EQ(Ask(Request(0x62))[0].param2, 1u) << "busy while capturing";
  EXPECT_TRUE(Advance(4999).empty());
  const auto timeout = Advance(1);
  ASSERT_EQ(timeout.size(), 1u);
  EXPECT_EQ(timeout[0].command, 0x63u);
  EXPECT_EQ(timeout[0].param1, 7u);
  EXPECT_EQ(Ask(Request(0x68))[0].param1, 2u) << "nothing captured: quality check fails";

  // A finger placed during the wait is captured.
  Ask(Request(0x63));
  Advance(1000);
  sim->PlaceFinger(2, now);
  const auto block = Advance(250);
  ASSERT_EQ(block.size(), 1u);
  EXPECT_EQ(block[0].param1, 1u);
}

TEST_F(Sim, CancelEndsAPendingCapture) {
  Ask(Request(0x63));
  const auto replies = Ask(Request(0x17));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].command, 0x63u);
  EXPECT_EQ(replies[0].param1, 13u);
  EXPECT_EQ(replies[1].command, 0x17u);
  EXPECT_EQ(replies[1].param1, 1u);
  EXPECT_TRUE(Advance(10000).empty());
  EXPECT_EQ(Ask(Request(0x17))[0].param1, 16u);
}

TEST_F(Sim, ModuleClockKeepsItsOffset) {
  EXPECT_EQ(Ask(Request(0x65, 0, 0, {0x20, 0x10, 0x05, 0x14, 0x09, 0x07, 0x30, 0x00}))[0].param1, 1u);
  wall += 61;
  const auto t = Ask(Request(0x66));
  EXPECT_EQ(Hex(t[0].data), "20 10 05 14 09 08 31 00");
  // A clock set a day ahead across a month end.
  Ask(Request(0x65, 0, 0, {0x20, 0x24, 0x02, 0x29, 0x23, 0x59, 0x59, 0x00}));
  wall += 1;
  EXPECT_EQ(Hex(Ask(Request(0x66))[0].data), "20 24 03 01 00 00 00 00");
  EXPECT_EQ(Ask(Request(0x65, 0, 0, {0x20, 0x1A, 0x05, 0x14, 0x09, 0x07, 0x30, 0x00}))[0].param1, 9u) << "not BCD";
  EXPECT_EQ(Ask(Request(0x65, 0, 0, {0x20, 0x10, 0x13, 0x14, 0x09, 0x07, 0x30, 0x00}))[0].param1, 9u) << "month 13";
  EXPECT_EQ(Ask(Request(0x65, 0, 0, {0x20, 0x10}))[0].param1, 21u);
}

Bytes FirmwareBlock(std::uint32_t size, std::uint32_t block, std::uint32_t last, const Bytes& file,
                    std::size_t dataSize = 3076) {
  Bytes data(dataSize, 0);
  if (dataSize >= 4) {
    data[0] = static_cast<std::uint8_t>(size >> 24);
    data[1] = static_cast<std::uint8_t>(size >> 16);
    data[2] = static_cast<std::uint8_t>(size >> 8);
    data[3] = static_cast<std::uint8_t>(size);
  }
  for (std::size_t i = 0; i < 3072 && block * 3072 + i < file.size() && 4 + i < dataSize; ++i)
    data[4 + i] = file[block * 3072 + i];
  return Request(0x64, 0, block << 8 | last, data);
}

TEST_F(Sim, FirmwareBlocksAreCheckedAndAssembled) {
  Bytes file(3073);
  std::iota(file.begin(), file.end(), 0);
  auto r = Ask(FirmwareBlock(3073, 0, 1, file));
  EXPECT_EQ(r[0].param1, 1u);
  EXPECT_EQ(r[0].param2, 0x0001u);
  r = Ask(FirmwareBlock(3073, 0, 1, file));
  EXPECT_EQ(r[0].param1, 1u) << "the same block again is accepted";
  r = Ask(FirmwareBlock(3073, 1, 1, file));
  EXPECT_EQ(r[0].param2, 0x0101u);
  EXPECT_EQ(sim->Firmware(), file);
  // The standard CRC-32 (reflected 0x04C11DB7, all ones in and out) of 0, 1, ..., 255, 0, ...
  const auto events = sim->TakeEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "firmware received size=3073 crc32=9792793f"), events.end());

  struct Bad {
    const char* why;
    Bytes request;
  };
  const Bad bad[] = {
      {"short data", FirmwareBlock(3073, 0, 1, file, 100)},
      {"last does not match size", FirmwareBlock(3073, 0, 2, file)},
      {"block beyond last", FirmwareBlock(3073, 2, 1, file)},
      {"empty file", FirmwareBlock(0, 0, 0, file)},
  };
  for (const Bad& b : bad) EXPECT_EQ(Ask(b.request)[0].param1, 9u) << b.why;
  Ask(FirmwareBlock(10000, 0, 3, file));
  EXPECT_EQ(Ask(FirmwareBlock(10000, 2, 3, file))[0].param1, 9u) << "skipping a block";
}

TEST_F(Sim, RequestsAtAnotherSpeedAreNotAnswered) {
  sim->Receive(Request(0x01), now, 9600);
  EXPECT_TRUE(sim->TakeOutput(now).empty());
  sim->Receive(Request(0x01), now, 115200);
  EXPECT_EQ(ParseAll(sim->TakeOutput(now)).frames.size(), 1u);
}

TEST_F(Sim, Faults) {
  std::string error;
  ASSERT_TRUE(sim->GetFaults().Add("drop GetStatus once", error)) << error;
  EXPECT_TRUE(Ask(Request(0x62)).empty());
  EXPECT_EQ(Ask(Request(0x62)).size(), 1u);

  ASSERT_TRUE(sim->GetFaults().Add("corrupt-header 0x62", error));
  sim->Receive(Request(0x62), now);
  EXPECT_EQ(ParseAll(sim->TakeOutput(now)).badChecksums, 1);

  ASSERT_TRUE(sim->GetFaults().Add("corrupt-data any", error));
  Ask(Request(0x62));  // no data: the fault waits for a reply with data
  sim->Receive(Request(0x66), now);
  EXPECT_EQ(ParseAll(sim->TakeOutput(now)).badChecksums, 1);

  ASSERT_TRUE(sim->GetFaults().Add("errorcode2 0x01 always", error));
  EXPECT_EQ(Ask(Request(0x01))[0].errorCode, 2u);
  EXPECT_EQ(Ask(Request(0x01))[0].errorCode, 2u);
  ASSERT_TRUE(sim->GetFaults().Add("clear", error));
  EXPECT_EQ(Ask(Request(0x01))[0].errorCode, 0u);

  ASSERT_TRUE(sim->GetFaults().Add("stall 300", error));
  EXPECT_TRUE(Ask(Request(0x62)).empty());
  EXPECT_EQ(Advance(300).size(), 1u);

  ASSERT_TRUE(sim->GetFaults().Add("noise 5", error));
  sim->Receive(Request(0x62), now);
  const Bytes noisy = sim->TakeOutput(now);
  ASSERT_EQ(noisy.size(), 30u);
  EXPECT_EQ(std::count(noisy.begin(), noisy.begin() + 5, 0x7E), 0);
  EXPECT_EQ(ParseAll(noisy).frames.size(), 1u);
  sim->GetFaults().Clear();

  ASSERT_TRUE(sim->GetFaults().Add("split 4", error));
  sim->Receive(Request(0x62), now);
  Bytes split;
  int bursts = 0;
  for (int i = 0; i < 100 && split.size() < 25; ++i) {
    const Bytes b = sim->TakeOutput(now + i);
    bursts += !b.empty();
    split.insert(split.end(), b.begin(), b.end());
  }
  EXPECT_GE(bursts, 7) << "25 bytes in bursts of at most 4";
  EXPECT_EQ(ParseAll(split).frames.size(), 1u);

  for (const char* wrong : {"drop", "drop 0x63 sometimes", "explode any", "noise", "stall x", "drop NoSuchCommand"})
    EXPECT_FALSE(sim->GetFaults().Add(wrong, error)) << wrong;
}

TEST_F(Sim, FirmwareResult2FaultAsksForTheSameBlockOnce) {
  std::string error;
  ASSERT_TRUE(sim->GetFaults().Add("fw-result2", error));
  Bytes file(100, 7);
  EXPECT_EQ(Ask(FirmwareBlock(100, 0, 0, file))[0].param1, 2u);
  EXPECT_EQ(Ask(FirmwareBlock(100, 0, 0, file))[0].param1, 1u);
}

TEST_F(Sim, PacedRepliesTakeTheirLineTime) {
  Make(With([](SimConfig& c) { c.pace = true; c.finger = 1; }));
  Ask(Request(0x63));
  now += 250;
  // 3749 bytes at 11.52 bytes a millisecond: about 325 ms on the line.
  std::size_t got = sim->TakeOutput(now).size();
  EXPECT_LE(got, 2u);
  got += sim->TakeOutput(now + 100).size();
  EXPECT_NEAR(static_cast<double>(got), 1153.0, 2.0);
  got += sim->TakeOutput(now + 400).size();
  EXPECT_EQ(got, 3720u + 29u);
}

TEST_F(Sim, ShortFramesFromTheControlChannel) {
  std::string error;
  ASSERT_TRUE(sim->Control("short 0x62 1 2", now, error)) << error;
  EXPECT_EQ(Hex(sim->TakeOutput(now)), "7E 5A 62 01 02 3D");
  EXPECT_FALSE(sim->Control("short 0x162 1 2", now, error));
  EXPECT_FALSE(sim->Control("finger", now, error));
  EXPECT_FALSE(sim->Control("dance", now, error));
}

TEST_F(Sim, SameSeedSameFingerSamePrint) {
  Make(With([](SimConfig& c) { c.seed = 9; c.finger = 4; }));
  Ask(Request(0x63));
  Advance(250);
  const Bytes first = sim->LastImage().pixels;
  Make(With([](SimConfig& c) { c.seed = 9; c.finger = 4; }));
  Ask(Request(0x63));
  Advance(250);
  EXPECT_EQ(sim->LastImage().pixels, first);
  sim->PlaceFinger(5, now);
  Ask(Request(0x63));
  Advance(250);
  EXPECT_NE(sim->LastImage().pixels, first) << "another finger, another print";
}

}  // namespace
}  // namespace modsim
