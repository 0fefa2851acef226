// The simulator on its own: its frames, its answers, its faults, all on virtual time.

#include "sim_fixture.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace modsim {
namespace {

using namespace simtest;

// A request frame is 25 bytes. It starts with 0x7E and ends in a 4-byte big-endian sum of the
// bytes after that start byte. For 0x4C with 0x0102 and 0xFF the sum is 0x4C + 0x01 + 0x02 + 0xFF
// = 0x14E.
TEST(Wire, GoldenFrames) {
  EXPECT_EQ(Hex(Request(0x01)), "7E 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01");
  EXPECT_EQ(Hex(Request(0x62)).substr(3 * 21), "00 00 00 62");
  EXPECT_EQ(Hex(Request(0x4C, 0x0102, 0xFF)).substr(3 * 21), "00 00 01 4E");
  // Data follows the header with its own 4-byte sum, here 0x01 + 0xFF = 0x100, giving 25 + 2 + 4 =
  // 31 bytes.
  const Bytes data = Request(0x2C, 0, 0, {0x01, 0xFF});
  EXPECT_EQ(data.size(), 31u);
  EXPECT_EQ(Hex(Bytes(data.end() - 6, data.end())), "01 FF 00 00 01 00");
  // A short frame is six bytes: 7E 5A, the command, two parameter bytes, and a one-byte sum that
  // includes the start byte, here 0x7E + 0x5A + 0x01 = 0xD9.
  EXPECT_EQ(Hex(EncodeShortFrame(0x01, 0, 0)), "7E 5A 01 00 00 D9");
}

// The stream opens with two stray bytes, then holds a good frame whose data contains 0x7E, then a
// damaged frame. The reader must skip the junk, must not cut the good frame at its 0x7E, and must
// count the damaged frame as one bad checksum.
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
  // Open's param2 is the user count, 7 here, and 0x05 and 0x04 return the configured product code
  // and firmware. Cancel with nothing pending answers 16, and an unknown command answers 9.
  Make(With([](SimConfig& c) { c.productCode = 0x3030; c.firmware = 0x0140; c.users = NumberedUsers(7); }));
  struct Case {
    std::uint32_t command, param1, param2;
  };
  for (const Case c : {Case{0x01, 1, 7}, Case{0x05, 1, 0x3030}, Case{0x04, 1, 0x0140}, Case{0x62, 1, 0},
                       Case{0x02, 1, 0}, Case{0x17, 16, 0}, Case{0x99, 9, 0}}) {
    const auto replies = Ask(Request(c.command));
    ASSERT_EQ(replies.size(), 1u) << c.command;
    EXPECT_EQ(replies[0].command, c.command);
    EXPECT_EQ(replies[0].param1, c.param1) << c.command;
    EXPECT_EQ(replies[0].param2, c.param2) << c.command;
  }
}

TEST_F(Sim, CorruptedRequestIsAnsweredWithErrorCode2) {
  // Flipping the low bit of the last byte breaks the data sum. The module still answers, with the
  // request's command and error code 2.
  Bytes request = Request(0x22, 0, 0, {'1', 0});
  request.back() ^= 1;
  const auto replies = Ask(request);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].command, 0x22u);
  EXPECT_EQ(replies[0].errorCode, 2u);
}

// One image family: its product code, the image width and height, the block size, the index of the
// last block and the size of that last block.
struct BlockLayout {
  std::uint32_t product;
  int width, height, blockSize, lastIndex, lastBlockBytes;
};

// googletest prints parameters through this overload, so failures name the product instead of
// dumping the struct's bytes.
void PrintTo(const BlockLayout& l, std::ostream* os) { *os << "product " << l.product; }

class ImageBlocks : public Sim, public ::testing::WithParamInterface<BlockLayout> {};

TEST_P(ImageBlocks, ImageComesInBlocksAsAsked) {
  const BlockLayout l = GetParam();
  Make(With([&](SimConfig& c) { c.productCode = l.product; c.finger = 3; }));
  // The capture answers only after 250 ms of virtual time, and it answers with block 0.
  EXPECT_TRUE(Ask(Request(0x63)).empty()) << "the capture takes a moment";
  auto first = Advance(250);
  ASSERT_EQ(first.size(), 1u);
  Bytes image;
  for (int b = 0;; ++b) {
    const Message& m = first[0];
    ASSERT_EQ(m.param1, 1u);
    // param2 packs the block index in the high byte and the last index in the low byte, as the log
    // reads do.
    ASSERT_EQ(m.param2, static_cast<std::uint32_t>(b << 8 | l.lastIndex)) << b;
    ASSERT_EQ(m.data.size(), static_cast<std::size_t>(b == l.lastIndex ? l.lastBlockBytes : l.blockSize)) << b;
    image.insert(image.end(), m.data.begin(), m.data.end());
    if (b == l.lastIndex) break;
    // Each later block comes only when it is asked for by its index in param2.
    first = Ask(Request(0x63, 0, static_cast<std::uint32_t>(b + 1)));
    ASSERT_EQ(first.size(), 1u) << "the next block only when asked";
  }
  // The joined blocks must equal the image the module captured, one byte per pixel.
  EXPECT_EQ(image, sim->LastImage().pixels);
  EXPECT_EQ(image.size(), static_cast<std::size_t>(l.width * l.height));
  // One block past the last is refused with 9.
  EXPECT_EQ(Ask(Request(0x63, 0, static_cast<std::uint32_t>(l.lastIndex + 1)))[0].param1, 9u);
  const auto quality = Ask(Request(0x68));
  EXPECT_EQ(quality[0].param1, 1u);
  EXPECT_GT(quality[0].param2, 30u);
}

// The three sizes split as 78000 = 20 * 3720 + 3600, 56992 = 111 * 512 + 160 and 81920 = 22 * 3720
// + 80.
INSTANTIATE_TEST_SUITE_P(Families, ImageBlocks,
                         ::testing::Values(BlockLayout{54, 260, 300, 3720, 20, 3600},
                                           BlockLayout{0x1200, 208, 274, 512, 111, 160},
                                           BlockLayout{58, 256, 320, 3720, 22, 81920 - 22 * 3720}));

TEST_F(Sim, CaptureWaitsForAFingerThenTimesOut) {
  // Without a finger, GetImage waits, and the status reads 1 in param2 in the meantime.
  EXPECT_TRUE(Ask(Request(0x63)).empty());
  EXPECT_EQ(Ask(Request(0x62))[0].param2, 1u) << "busy while capturing";
  // The time-out comes at exactly 5000 ms: nothing at 4999, then the reply with 7 one millisecond
  // later.
  EXPECT_TRUE(Advance(4999).empty());
  const auto timeout = Advance(1);
  ASSERT_EQ(timeout.size(), 1u);
  EXPECT_EQ(timeout[0].command, 0x63u);
  EXPECT_EQ(timeout[0].param1, 7u);
  EXPECT_EQ(Ask(Request(0x68))[0].param1, 2u) << "nothing captured: quality check fails";

  // A finger placed during the wait is captured.
  Ask(Request(0x63));
  // The finger arrives 1000 ms into the wait, and the image follows 250 ms after it.
  Advance(1000);
  sim->PlaceFinger(2, now);
  const auto block = Advance(250);
  ASSERT_EQ(block.size(), 1u);
  EXPECT_EQ(block[0].param1, 1u);
}

TEST_F(Sim, CancelEndsAPendingCapture) {
  Ask(Request(0x63));
  // Cancel answers twice: first it ends the pending GetImage with 13, then it answers for itself
  // with 1. No time-out comes afterwards, and a second cancel answers 16.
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
  // Sets 2010-05-14 09:07:30 in BCD, with an eighth byte of 0. The module keeps an offset from the
  // wall clock, so 61 seconds later it reads 09:08:31.
  EXPECT_EQ(Ask(Request(0x65, 0, 0, {0x20, 0x10, 0x05, 0x14, 0x09, 0x07, 0x30, 0x00}))[0].param1, 1u);
  wall += 61;
  const auto t = Ask(Request(0x66));
  EXPECT_EQ(Hex(t[0].data), "20 10 05 14 09 08 31 00");
  // A clock set a day ahead across a month end.
  Ask(Request(0x65, 0, 0, {0x20, 0x24, 0x02, 0x29, 0x23, 0x59, 0x59, 0x00}));
  wall += 1;
  // One second past 2024-02-29 23:59:59 reads as 2024-03-01 00:00:00.
  EXPECT_EQ(Hex(Ask(Request(0x66))[0].data), "20 24 03 01 00 00 00 00");
}

TEST_F(Sim, ClockTakesOnlyTimesItCanHold) {
  struct Case {
    const char* what;
    Bytes time;  // century, year, month, day, hour, minute, second
    std::uint32_t result;
  };
  // A time is rejected with 9 when a field is out of range, is not BCD, lies outside the years
  // 2000 to 2099, or names a day its month lacks. Leap years are handled: 2000 and 2024 have a 29
  // February, while 2023 and 2100 do not.
  const Case cases[] = {
      {"month 13", {0x20, 0x10, 0x13, 0x14, 0x09, 0x07, 0x30}, 9},
      {"month 0", {0x20, 0x10, 0x00, 0x14, 0x09, 0x07, 0x30}, 9},
      {"day 0", {0x20, 0x10, 0x05, 0x00, 0x09, 0x07, 0x30}, 9},
      {"30 February", {0x20, 0x24, 0x02, 0x30, 0x09, 0x07, 0x30}, 9},
      {"29 February of a common year", {0x20, 0x23, 0x02, 0x29, 0x09, 0x07, 0x30}, 9},
      {"31 April", {0x20, 0x10, 0x04, 0x31, 0x09, 0x07, 0x30}, 9},
      {"2100-02-29: no leap year", {0x21, 0x00, 0x02, 0x29, 0x09, 0x07, 0x30}, 9},
      {"2100: past the clock's century", {0x21, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}, 9},
      {"1999", {0x19, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59}, 9},
      {"hour 24", {0x20, 0x10, 0x05, 0x14, 0x24, 0x00, 0x00}, 9},
      {"minute 60", {0x20, 0x10, 0x05, 0x14, 0x09, 0x60, 0x00}, 9},
      {"second 60", {0x20, 0x10, 0x05, 0x14, 0x09, 0x07, 0x60}, 9},
      {"year not BCD", {0x20, 0x1A, 0x05, 0x14, 0x09, 0x07, 0x30}, 9},
      {"second not BCD", {0x20, 0x10, 0x05, 0x14, 0x09, 0x07, 0x3A}, 9},
      {"century not BCD", {0x2F, 0x10, 0x05, 0x14, 0x09, 0x07, 0x30}, 9},
      {"too short", {0x20, 0x10}, 21},
      {"2000-02-29", {0x20, 0x00, 0x02, 0x29, 0x00, 0x00, 0x00}, 1},
      {"2024-02-29", {0x20, 0x24, 0x02, 0x29, 0x12, 0x00, 0x00}, 1},
      {"the last second", {0x20, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59}, 1},
  };
  // The clock is read before and after each set. A rejected set must leave it unchanged, and an
  // accepted one must read back the same bytes, since the wall clock does not move.
  for (const Case& c : cases) {
    const std::string before = Hex(Ask(Request(0x66))[0].data);
    Bytes data = c.time;
    // Requests carry eight bytes. The short case is sent as given and answers 21.
    if (data.size() == 7) data.push_back(0);
    EXPECT_EQ(Ask(Request(0x65, 0, 0, data))[0].param1, c.result) << c.what;
    const std::string after = Hex(Ask(Request(0x66))[0].data);
    EXPECT_EQ(after, c.result == 1 ? Hex(data) : before) << c.what;
  }
}

// Builds one firmware request: a 4-byte big-endian total size, then up to 3072 bytes of the file
// starting at block * 3072, zero-filled past the end of the file, with param2 set to block << 8 |
// last. A dataSize below 3076 cuts the block short.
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
  // 3073 bytes need two blocks, and the second carries a single byte, so last is 1.
  Bytes file(3073);
  std::iota(file.begin(), file.end(), 0);
  auto r = Ask(FirmwareBlock(3073, 0, 1, file));
  EXPECT_EQ(r[0].param1, 1u);
  // The reply's param2 echoes block << 8 | last.
  EXPECT_EQ(r[0].param2, 0x0001u);
  r = Ask(FirmwareBlock(3073, 0, 1, file));
  EXPECT_EQ(r[0].param1, 1u) << "the same block again is accepted";
  r = Ask(FirmwareBlock(3073, 1, 1, file));
  EXPECT_EQ(r[0].param2, 0x0101u);
  // After the last block the module holds exactly the file's 3073 bytes, without block 1's zero
  // padding.
  EXPECT_EQ(sim->Firmware(), file);
  // The standard CRC-32 (reflected 0x04C11DB7, all ones in and out) of 0, 1, ..., 255, 0, ...
  const auto events = sim->TakeEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "firmware received size=3073 crc32=9792793f"), events.end());

  struct Bad {
    const char* why;
    Bytes request;
  };
  // For 3073 bytes last must be 1, so a last of 2 is refused. A size of 0 is refused as an empty
  // file.
  const Bad bad[] = {
      {"short data", FirmwareBlock(3073, 0, 1, file, 100)},
      {"last does not match size", FirmwareBlock(3073, 0, 2, file)},
      {"block beyond last", FirmwareBlock(3073, 2, 1, file)},
      {"empty file", FirmwareBlock(0, 0, 0, file)},
  };
  for (const Bad& b : bad) EXPECT_EQ(Ask(b.request)[0].param1, 9u) << b.why;
  // 10000 bytes make four blocks, indices 0 to 3. After block 0, sending block 2 is refused as a
  // skip.
  Ask(FirmwareBlock(10000, 0, 3, file));
  EXPECT_EQ(Ask(FirmwareBlock(10000, 2, 3, file))[0].param1, 9u) << "skipping a block";
}

TEST_F(Sim, RequestsAtAnotherSpeedAreNotAnswered) {
  // A request received at 9600 baud gets no reply; the same request at 115200 gets one frame.
  sim->Receive(Request(0x01), now, 9600);
  EXPECT_TRUE(sim->TakeOutput(now).empty());
  sim->Receive(Request(0x01), now, 115200);
  EXPECT_EQ(ParseAll(sim->TakeOutput(now)).frames.size(), 1u);
}

TEST_F(Sim, Faults) {
  std::string error;
  // A fault is given as a kind, a command (by name, by code or as any) and how often. once acts
  // one time; always acts until clear.
  ASSERT_TRUE(sim->GetFaults().Add("drop GetStatus once", error)) << error;
  EXPECT_TRUE(Ask(Request(0x62)).empty());
  EXPECT_EQ(Ask(Request(0x62)).size(), 1u);

  ASSERT_TRUE(sim->GetFaults().Add("corrupt-header 0x62", error));
  sim->Receive(Request(0x62), now);
  EXPECT_EQ(ParseAll(sim->TakeOutput(now)).badChecksums, 1);

  ASSERT_TRUE(sim->GetFaults().Add("corrupt-data any", error));
  Ask(Request(0x62));  // no data: the fault waits for a reply with data
  // The clock reply carries data, so it is the one that takes the corruption.
  sim->Receive(Request(0x66), now);
  EXPECT_EQ(ParseAll(sim->TakeOutput(now)).badChecksums, 1);

  ASSERT_TRUE(sim->GetFaults().Add("errorcode2 0x01 always", error));
  EXPECT_EQ(Ask(Request(0x01))[0].errorCode, 2u);
  EXPECT_EQ(Ask(Request(0x01))[0].errorCode, 2u);
  ASSERT_TRUE(sim->GetFaults().Add("clear", error));
  EXPECT_EQ(Ask(Request(0x01))[0].errorCode, 0u);

  ASSERT_TRUE(sim->GetFaults().Add("stall 300", error));
  // The stall holds the reply back for 300 ms.
  EXPECT_TRUE(Ask(Request(0x62)).empty());
  EXPECT_EQ(Advance(300).size(), 1u);

  ASSERT_TRUE(sim->GetFaults().Add("noise 5", error));
  sim->Receive(Request(0x62), now);
  const Bytes noisy = sim->TakeOutput(now);
  // Five noise bytes, none of them 0x7E, come before the 25-byte frame, and the reader still finds
  // the frame.
  ASSERT_EQ(noisy.size(), 30u);
  EXPECT_EQ(std::count(noisy.begin(), noisy.begin() + 5, 0x7E), 0);
  EXPECT_EQ(ParseAll(noisy).frames.size(), 1u);
  // Clearing here ends the noise before the split test.
  sim->GetFaults().Clear();

  ASSERT_TRUE(sim->GetFaults().Add("split 4", error));
  sim->Receive(Request(0x62), now);
  Bytes split;
  int bursts = 0;
  // Output is taken one virtual millisecond apart, up to 100 times, until the whole frame has
  // arrived.
  for (int i = 0; i < 100 && split.size() < 25; ++i) {
    const Bytes b = sim->TakeOutput(now + i);
    bursts += !b.empty();
    split.insert(split.end(), b.begin(), b.end());
  }
  EXPECT_GE(bursts, 7) << "25 bytes in bursts of at most 4";
  EXPECT_EQ(ParseAll(split).frames.size(), 1u);

  // Each of these is refused: it lacks an argument, or names an unknown frequency, kind or
  // command, or gives a non-number.
  for (const char* wrong : {"drop", "drop 0x63 sometimes", "explode any", "noise", "stall x", "drop NoSuchCommand"})
    EXPECT_FALSE(sim->GetFaults().Add(wrong, error)) << wrong;
}

TEST_F(Sim, FirmwareResult2FaultAsksForTheSameBlockOnce) {
  std::string error;
  // fw-result2 answers the first firmware block with 2, and the same block sent again is accepted.
  ASSERT_TRUE(sim->GetFaults().Add("fw-result2", error));
  Bytes file(100, 7);
  EXPECT_EQ(Ask(FirmwareBlock(100, 0, 0, file))[0].param1, 2u);
  EXPECT_EQ(Ask(FirmwareBlock(100, 0, 0, file))[0].param1, 1u);
}

TEST_F(Sim, PacedRepliesTakeTheirLineTime) {
  // With pacing, output leaves at 115200 baud with 10 bits a byte, which is 11.52 bytes a
  // millisecond.
  Make(With([](SimConfig& c) { c.pace = true; c.finger = 1; }));
  Ask(Request(0x63));
  // The request's 25 bytes take 2.2 ms to arrive, then the capture its 250 ms.
  now += 253;
  // 3749 bytes at 11.52 bytes a millisecond: about 325 ms on the line.
  std::size_t got = sim->TakeOutput(now).size();
  // When the reply starts, at most 2 bytes are out.
  EXPECT_LE(got, 2u);
  got += sim->TakeOutput(now + 100).size();
  // After another 100 ms about 1152 more bytes have gone.
  EXPECT_NEAR(static_cast<double>(got), 1153.0, 2.0);
  got += sim->TakeOutput(now + 400).size();
  // All 3749 bytes: the 3720-byte block, 25 header bytes and the 4-byte data sum.
  EXPECT_EQ(got, 3720u + 29u);
}

TEST_F(Sim, ShortFramesFromTheControlChannel) {
  std::string error;
  ASSERT_TRUE(sim->Control("short 0x62 1 2", now, error)) << error;
  // The sum is 0x7E + 0x5A + 0x62 + 0x01 + 0x02 = 0x13D, of which the low byte 3D is sent.
  EXPECT_EQ(Hex(sim->TakeOutput(now)), "7E 5A 62 01 02 3D");
  // 0x162 does not fit the one command byte. finger without a number fails, and so does an unknown
  // verb.
  EXPECT_FALSE(sim->Control("short 0x162 1 2", now, error));
  EXPECT_FALSE(sim->Control("finger", now, error));
  EXPECT_FALSE(sim->Control("dance", now, error));
}

TEST_F(Sim, SameSeedSameFingerSamePrint) {
  // Make replaces the module, so the second run starts afresh with seed 9 and finger 4 and must
  // give the same pixels.
  Make(With([](SimConfig& c) { c.seed = 9; c.finger = 4; }));
  Ask(Request(0x63));
  Advance(250);
  const Bytes first = sim->LastImage().pixels;
  Make(With([](SimConfig& c) { c.seed = 9; c.finger = 4; }));
  Ask(Request(0x63));
  Advance(250);
  EXPECT_EQ(sim->LastImage().pixels, first);
  // Finger 5 on the same module gives different pixels.
  sim->PlaceFinger(5, now);
  Ask(Request(0x63));
  Advance(250);
  EXPECT_NE(sim->LastImage().pixels, first) << "another finger, another print";
}

// ---------------------------------------------------------------------------------------
// The user database: matching, templates, master mode, Auto-On


TEST_F(Users, VerifyByFingerprintAndByPassword) {
  Make(WithUsers(4));
  struct Case {
    const char* what;
    std::uint32_t param1;
    Bytes data;
    std::optional<int> finger;
    std::uint32_t result, index;
  };
  // Result 1 means a match, and param2 is the index of the matching template: 0 for finger 1, 2
  // for finger 2. No finger gives 7, an unknown ID 5, a short field 21, and a param1 other than 0
  // or 1 gives 9. Passwords compare case-sensitively, and an empty password does not match a user
  // who has none.
  const Case cases[] = {
      {"first finger", 0, Id("1001"), 1, 1, 0},
      {"second slot: templates 2 and 3", 0, Id("1001"), 2, 1, 2},
      {"another user's finger", 0, Id("1001"), 3, 2, 0},
      {"no finger", 0, Id("1001"), std::nullopt, 7, 0},
      {"unknown ID", 0, Id("1003"), 1, 5, 0},
      {"ID field short", 0, Bytes(10, '1'), 1, 21, 0},
      {"password", 1, Join(Id("1001"), Pw("secret")), std::nullopt, 1, 0},
      {"wrong password", 1, Join(Id("1001"), Pw("secreT")), std::nullopt, 2, 0},
      {"no password set, none given", 1, Join(Id("1002"), Pw("")), std::nullopt, 2, 0},
      {"password field short", 1, Join(Id("1001"), Bytes(15, 'x')), std::nullopt, 21, 0},
      {"unknown way", 2, Id("1001"), 1, 9, 0},
  };
  for (const Case& c : cases) {
    const Message m = Captured(Request(0x11, c.param1, 0, c.data), c.finger);
    EXPECT_EQ(m.command, 0x11u) << c.what;
    EXPECT_EQ(m.param1, c.result) << c.what;
    EXPECT_EQ(m.param2, c.index) << c.what;
  }
  // A fingerprint verify is a capture: its quality is the last one.
  Captured(Request(0x11, 0, 0, Id("1001")), 2);
  // The verify event names the ID, the finger and the result.
  EXPECT_TRUE(HasEvent("verify 1001 finger 2 -> 1"));
  const auto quality = Ask(Request(0x68));
  EXPECT_EQ(quality[0].param1, 1u);
  EXPECT_GT(quality[0].param2, 30u);
}

TEST_F(Users, IdentifyNamesTheUserInTenBytes) {
  // Identify answers ten zero-padded ID bytes and two more bytes: {1, 0} for 1001's first finger,
  // {2, 2} for ABCDEFGHIJ's second.
  const Message m = Captured(Request(0x12, 1), 6);
  EXPECT_EQ(m.param1, 1u);
  EXPECT_EQ(m.data, (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 2, 2}));
  EXPECT_EQ(Captured(Request(0x12, 1), 1).data, (Bytes{'1', '0', '0', '1', 0, 0, 0, 0, 0, 0, 1, 0}));
  // Finger 40 belongs to no one, so the answer is 2 with no data. No finger gives 7, and mode 0 is
  // refused with 9.
  const Message unknown = Captured(Request(0x12, 1), 40);
  EXPECT_EQ(unknown.param1, 2u);
  EXPECT_TRUE(unknown.data.empty());
  EXPECT_EQ(Captured(Request(0x12, 1), std::nullopt).param1, 7u);
  EXPECT_EQ(Captured(Request(0x12, 0), 1).param1, 9u);
  // Make({}) starts with no users, so the finger matches nobody.
  Make({});
  EXPECT_EQ(Captured(Request(0x12, 1), 1).param1, 2u) << "empty database";
}

TEST_F(Users, CancelEndsAnyPendingCapture) {
  struct Case {
    const char* what;
    Bytes request;
    std::uint32_t command, param2;
  };
  const Case cases[] = {
      {"GetImage", Request(0x63), 0x63, 0},
      {"Verify", Request(0x11, 0, 0, Id("1001")), 0x11, 0},
      {"Identify", Request(0x12, 1), 0x12, 0},
      {"InstantMatch", Request(0x15, 1, 0, EncodeTemplate(TemplateFormat::Module, DeriveMinutiae(1, 260, 300), ModelFor(54))),
       0x15, 0},
      {"GetTemplate", Request(0x16, 2), 0x16, 0},
      {"EnterMasterMode by finger", Request(0x2F, 0, 0, Id("9")), 0x2F, 0},
  };
  // Without a finger each request stays pending, so the cancel finds it. No time-out follows, and
  // a second cancel finds nothing left.
  Finger(std::nullopt);
  for (const Case& c : cases) {
    EXPECT_TRUE(Ask(c.request).empty()) << c.what;
    const auto replies = Ask(Request(0x17));
    ASSERT_EQ(replies.size(), 2u) << c.what;
    EXPECT_EQ(replies[0].command, c.command) << c.what;
    EXPECT_EQ(replies[0].param1, 13u) << c.what;
    EXPECT_EQ(replies[0].param2, c.param2) << c.what;
    EXPECT_EQ(replies[1].command, 0x17u);
    EXPECT_EQ(replies[1].param1, 1u);
    EXPECT_EQ(Ask(Request(0x17))[0].param1, 16u) << "nothing left to cancel";
    EXPECT_TRUE(Advance(6000).empty()) << c.what << ": no time-out after the cancel";
  }
}

TEST_F(Users, LiftingTheFingerBeforeTheCaptureEndsLeavesTheRequestWaiting) {
  // Finger 1 lies for 100 ms, less than the 250 ms capture, and is then lifted, so no reply comes
  // in the next second. Finger 3, which belongs to 1002, then gives a no-match 250 ms after it is
  // placed.
  Finger(1);
  Ask(Request(0x11, 0, 0, Id("1001")));
  Advance(100);
  Finger(std::nullopt);
  EXPECT_TRUE(Advance(1000).empty());
  Finger(3);
  const auto r = Advance(250);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].param1, 2u) << "the finger captured is the one placed last";
}

TEST_F(Users, TemplatesFromTheModuleMatchTheirFingerOnly) {
  // For each of formats 1 to 3, a template from the module must be the same on every read and must
  // match only its own finger in InstantMatch, whether asked under its own format or under 0.
  for (std::uint32_t format : {1u, 2u, 3u}) {
    SCOPED_TRACE(format);
    const Bytes mine = TemplateOf(1, format);  // user 1001's first finger
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(TemplateOf(1, format), mine) << "the same finger, the same template";
    const Bytes stranger = TemplateOf(40, format);
    for (std::uint32_t asked : {format, 0u}) {
      EXPECT_EQ(Captured(Request(0x15, asked, 0, mine), 1).param1, 1u);
      EXPECT_EQ(Captured(Request(0x15, asked, 0, mine), 2).param1, 2u);
    }
    EXPECT_EQ(Captured(Request(0x15, format, 0, mine), std::nullopt).param1, 7u);

    EXPECT_EQ(Ask(Request(0x18, 0, 0, Join(Id("1001"), mine)))[0].param1, 1u);
    const Bytes second = TemplateOf(2, format);
    const auto verified = Ask(Request(0x18, 0, 0, Join(Id("1001"), second)));
    EXPECT_EQ(verified[0].param1, 1u);
    EXPECT_EQ(verified[0].param2, 2u) << "second finger, 2 templates each";
    // 1002 does not own finger 1, giving 2; 1003 does not exist, giving 5.
    EXPECT_EQ(Ask(Request(0x18, 0, 0, Join(Id("1002"), mine)))[0].param1, 2u);
    EXPECT_EQ(Ask(Request(0x18, 0, 0, Join(Id("1003"), mine)))[0].param1, 5u);

    const auto identified = Ask(Request(0x19, 1, 0, second));
    EXPECT_EQ(identified[0].param1, 1u);
    EXPECT_EQ(identified[0].data, (Bytes{'1', '0', '0', '1', 0, 0, 0, 0, 0, 0, 2, 2}));
    const auto nobody = Ask(Request(0x19, 1, 0, stranger));
    EXPECT_EQ(nobody[0].param1, 2u);
    EXPECT_TRUE(nobody[0].data.empty());

    // Read as another layout, or cut short, it is refused before any capture.
    EXPECT_EQ(Ask(Request(0x15, format % 3 + 1, 0, mine))[0].param1, 22u);
    EXPECT_EQ(Ask(Request(0x18, 0, 0, Join(Id("1001"), Bytes(mine.begin(), mine.end() - 1))))[0].param1, 22u);
    EXPECT_EQ(Ask(Request(0x19, 1, 0, Bytes(mine.begin() + 1, mine.end())))[0].param1, 22u);
  }
  // The same seed makes the same fingers in a module started later.
  const Bytes saved = TemplateOf(3, 2);
  // The new module keeps the seed, so the template of finger 3 still identifies 1002, with '1' at
  // byte 0 and '2' at byte 3.
  Make(WithUsers());
  EXPECT_EQ(Ask(Request(0x19, 1, 0, saved))[0].data[0], '1');
  EXPECT_EQ(Ask(Request(0x19, 1, 0, saved))[0].data[3], '2');
}

TEST_F(Users, TemplateRequestsAreCheckedFirst) {
  // These requests fail on their parameters alone: 21 when data is missing, 9 for an unknown
  // format or mode, 22 for data that is not a template.
  const Bytes tmpl = TemplateOf(1, 1);
  struct Case {
    const char* what;
    Bytes request;
    std::uint32_t result;
  };
  const Case cases[] = {
      {"InstantMatch without data", Request(0x15, 1), 21},
      {"InstantMatch format 4", Request(0x15, 4, 0, tmpl), 9},
      {"InstantMatch junk", Request(0x15, 0, 0, Bytes(50, 0x33)), 22},
      {"InstantVerify ID only", Request(0x18, 0, 0, Id("1001")), 21},
      {"InstantVerify junk", Request(0x18, 0, 0, Join(Id("1001"), Bytes(3, 1))), 22},
      {"InstantIdentify without data", Request(0x19, 1), 21},
      {"InstantIdentify mode 0", Request(0x19, 0, 0, tmpl), 9},
      {"InstantIdentify junk", Request(0x19, 1, 0, Bytes{'F', 'M', 'R', 0}), 22},
      {"GetTemplate format 4", Request(0x16, 4), 9},
  };
  for (const Case& c : cases) {
    const auto r = Ask(c.request);
    ASSERT_EQ(r.size(), 1u) << c.what;
    EXPECT_EQ(r[0].param1, c.result) << c.what;
  }
  // Early family-1 firmware knows only its own layout; family 2 is always told the layout.
  struct Model {
    std::uint32_t product, firmware, command, param1, result;
  };
  // For product 51, format 2 is refused at firmware 0x0184 and accepted at 0x0185, and format 0 is
  // accepted at 0x0150. Product 0x3030 refuses InstantMatch with format 0.
  for (const Model m : {Model{51, 0x0184, 0x16, 2, 9}, Model{52, 0x0150, 0x16, 3, 9}, Model{51, 0x0185, 0x16, 2, 1},
                        Model{51, 0x0150, 0x16, 0, 1}, Model{0x3030, 0x0150, 0x15, 0, 9}}) {
    Make(With([&](SimConfig& c) { c.productCode = m.product; c.firmware = m.firmware; }));
    const Bytes request = m.command == 0x16 ? Request(0x16, m.param1) : Request(0x15, m.param1, 0, tmpl);
    EXPECT_EQ(Captured(request, 1).param1, m.result) << m.product << " " << m.param1;
  }
}

TEST_F(Users, EnteringMasterModeTakesTheRightCredentials) {
  // Finger 7 belongs to master 9, and finger 1 to user 1001.
  const Bytes masterTemplate = TemplateOf(7, 3);
  const Bytes userTemplate = TemplateOf(1, 2);
  struct Case {
    const char* what;
    std::uint32_t type;
    Bytes data;
    std::optional<int> finger;
    std::uint32_t result;
  };
  // Type 0 checks a finger against the ID, 1 the ID's password, 2 the device password and 4 a
  // template against the ID; type 3 asks with no credential at all. None of a user's credentials
  // enter master mode.
  const Case cases[] = {
      {"query with a master", 3, {}, std::nullopt, 2},
      {"finger of the master", 0, Id("9"), 7, 1},
      {"another finger", 0, Id("9"), 1, 2},
      {"a user is no master", 0, Id("1001"), 1, 2},
      {"no finger", 0, Id("9"), std::nullopt, 7},
      {"unknown ID", 0, Id("77"), 7, 5},
      {"master password", 1, Join(Id("9"), Pw("boss")), std::nullopt, 1},
      {"wrong password", 1, Join(Id("9"), Pw("bosS")), std::nullopt, 2},
      {"a user's password", 1, Join(Id("1001"), Pw("secret")), std::nullopt, 2},
      {"password, unknown ID", 1, Join(Id("77"), Pw("boss")), std::nullopt, 5},
      {"device password", 2, Pw("dev"), std::nullopt, 1},
      {"wrong device password", 2, Pw("de"), std::nullopt, 2},
      {"master's template", 4, Join(Id("9"), masterTemplate), std::nullopt, 1},
      {"a user's template", 4, Join(Id("9"), userTemplate), std::nullopt, 2},
      {"bad template", 4, Join(Id("9"), Bytes(20, 7)), std::nullopt, 22},
      {"template, unknown ID", 4, Join(Id("77"), masterTemplate), std::nullopt, 5},
      {"short ID field", 0, Bytes(5, '9'), 7, 21},
      {"short password field", 1, Join(Id("9"), Bytes(4, 'b')), std::nullopt, 21},
      {"short device password", 2, Bytes(15, 0), std::nullopt, 21},
      {"ID without template", 4, Id("9"), std::nullopt, 21},
      {"unknown type", 5, {}, std::nullopt, 9},
  };
  for (const Case& c : cases) {
    const Message m = Captured(Request(0x2F, c.type, 0, c.data), c.finger);
    EXPECT_EQ(m.command, 0x2Fu) << c.what;
    EXPECT_EQ(m.param1, c.result) << c.what;
    // param2 echoes the type.
    EXPECT_EQ(m.param2, c.type) << c.what;
    // Master mode is on exactly when entering succeeded; leaving it answers 1, then 3.
    EXPECT_EQ(sim->MasterMode(), c.result == 1) << c.what;
    EXPECT_EQ(Ask(Request(0x26))[0].param1, c.result == 1 ? 1u : 3u) << c.what;
  }
  Make({});
  EXPECT_EQ(Ask(Request(0x2F, 3))[0].param1, 1u) << "no master, no password: the door is open";
  EXPECT_TRUE(sim->MasterMode());
  // Only devicePassword is set and there is no master, so type 3 answers 2.
  Make(With([](SimConfig& c) { c.devicePassword = "x"; }));
  EXPECT_EQ(Ask(Request(0x2F, 3))[0].param1, 2u) << "a device password alone closes it";
}

TEST_F(Users, DatabaseCommandsNeedMasterMode) {
  // Every command in this list answers 3 outside master mode.
  const std::uint32_t masterOnly[] = {0x22, 0x23, 0x24, 0x30, 0x31, 0x33, 0x34, 0x35, 0x36, 0x38, 0x40, 0x42, 0x44, 0x48,
                                      0x4A, 0x4C, 0x4E, 0x4F, 0x50, 0x2B, 0x2C, 0x2D, 0x32, 0x37, 0x27, 0x2E, 0x67};
  const std::uint32_t built[] = {0x22, 0x23, 0x24, 0x27, 0x2B, 0x2C, 0x2D, 0x2E, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35,
                                 0x36, 0x37, 0x38, 0x40, 0x42, 0x44, 0x48, 0x4A, 0x4C, 0x4E, 0x4F, 0x50, 0x67};
  for (std::uint32_t command : masterOnly) EXPECT_EQ(Ask(Request(command))[0].param1, 3u) << command;
  // Master mode ends through 0x01 and through 0x02 alike, after which 0x22 answers 3 again.
  for (const std::uint32_t ends : {0x01u, 0x02u}) {
    ASSERT_EQ(Ask(Request(0x2F, 2, 0, Pw("dev")))[0].param1, 1u);
    for (std::uint32_t command : masterOnly) {
      if (std::find(std::begin(built), std::end(built), command) != std::end(built)) continue;
      EXPECT_EQ(Ask(Request(command))[0].param1, 9u) << command;
    }
    Ask(Request(ends));
    EXPECT_FALSE(sim->MasterMode()) << ends;
    EXPECT_EQ(Ask(Request(0x22))[0].param1, 3u) << ends;
  }
  // The device password: set, used, deleted.
  ASSERT_EQ(Ask(Request(0x2F, 1, 0, Join(Id("9"), Pw("boss"))))[0].param1, 1u);
  // 0x27 sets the device password. A 15-byte field is too short (21); an empty password and 16
  // characters are refused with 9.
  EXPECT_EQ(Ask(Request(0x27, 0, 0, Bytes(15, 'a')))[0].param1, 21u);
  EXPECT_EQ(Ask(Request(0x27, 0, 0, Pw("")))[0].param1, 9u);
  EXPECT_EQ(Ask(Request(0x27, 0, 0, Bytes(16, 'a')))[0].param1, 9u) << "16 characters do not fit";
  EXPECT_EQ(Ask(Request(0x27, 0, 0, Pw("new")))[0].param1, 1u);
  EXPECT_TRUE(HasEvent("master password set"));
  // After leaving master mode, only the new password enters it.
  Ask(Request(0x26));
  EXPECT_EQ(Ask(Request(0x2F, 2, 0, Pw("dev")))[0].param1, 2u);
  EXPECT_EQ(Ask(Request(0x2F, 2, 0, Pw("new")))[0].param1, 1u);
  // 0x2E deletes the device password. The second call has nothing to delete, and "new" no longer
  // enters.
  EXPECT_EQ(Ask(Request(0x2E))[0].param1, 1u);
  EXPECT_EQ(Ask(Request(0x2E))[0].param1, 2u) << "none left";
  EXPECT_EQ(Ask(Request(0x2F, 2, 0, Pw("new")))[0].param1, 2u);
  EXPECT_EQ(Ask(Request(0x01))[0].param2, 4u) << "Open counts users and masters";
}

TEST_F(Users, AutoOnReportsEachPlacementOnce) {
  Finger(std::nullopt);
  // Auto-On starts with param1 1, and the status then reads 4 in param2.
  ASSERT_EQ(Ask(Request(0x1A, 1))[0].param1, 1u);
  EXPECT_EQ(Ask(Request(0x62))[0].param2, 4u);
  Finger(3);
  // A placed finger is identified after 250 ms and reported once, with command 0x1B and data of
  // ten ID bytes plus one more byte.
  EXPECT_TRUE(Advance(249).empty());
  auto report = Advance(1);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].command, 0x1Bu);
  EXPECT_EQ(report[0].param1, 1u);
  EXPECT_EQ(report[0].data, (Bytes{'1', '0', '0', '2', 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(HasEvent("auto-identify finger 3 -> 1002"));
  EXPECT_TRUE(Advance(5000).empty()) << "one report per placement";

  Finger(std::nullopt);
  Finger(6);
  Advance(100);
  Finger(40);  // a finger put in place of another is a new placement
  report = Advance(250);
  ASSERT_EQ(report.size(), 1u);
  // Finger 40 matches nobody, so the report is 2 with no data.
  EXPECT_EQ(report[0].param1, 2u);
  EXPECT_TRUE(report[0].data.empty());

  // Open is refused with a SetAutoOn frame; the line may go and come back.
  auto open = Ask(Request(0x01));
  // While Auto-On is on, Open gets a 0x1A frame with 2 and 1 in place of its own reply.
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].command, 0x1Au);
  EXPECT_EQ(open[0].param1, 2u);
  EXPECT_EQ(open[0].param2, 1u);
  // DropOutput discards whatever is waiting on the line.
  sim->DropOutput();
  EXPECT_EQ(Ask(Request(0x01))[0].command, 0x1Au) << "Auto-On survives a pulled cable";

  // A reboot ends it and keeps the database.
  std::string error;
  ASSERT_TRUE(sim->Control("reboot", now, error)) << error;
  // After the reboot, Open answers normally with 4 entries and the status reads 0.
  open = Ask(Request(0x01));
  EXPECT_EQ(open[0].command, 0x01u);
  EXPECT_EQ(open[0].param2, 4u);
  EXPECT_EQ(Ask(Request(0x62))[0].param2, 0u);
  EXPECT_EQ(Ask(Request(0x2F, 2, 0, Pw("dev")))[0].param1, 1u) << "the device password stays";
  // Finger 7 is already on the sensor before Auto-On starts.
  Finger(7);

  // A finger already lying there when Auto-On comes counts as placed; switching off
  // before the report ends it.
  EXPECT_EQ(Ask(Request(0x1A, 1))[0].param1, 1u);
  const auto placed = Advance(250);
  ASSERT_EQ(placed.size(), 1u);
  // It is reported under the master's ID, 9.
  EXPECT_EQ(placed[0].data[0], '9');
  Finger(1);
  // Auto-On is switched off with param1 0 before the 250 ms pass. A param1 of 2 is not a mode and
  // answers 9.
  Ask(Request(0x1A, 0));
  EXPECT_TRUE(Advance(1000).empty());
  EXPECT_EQ(Ask(Request(0x1A, 2))[0].param1, 9u);
  // Products 51, 52 and 0x3030 refuse Auto-On with 9.
  for (const std::uint32_t product : {51u, 52u, 0x3030u}) {
    Make(With([&](SimConfig& c) { c.productCode = product; }));
    EXPECT_EQ(Ask(Request(0x1A, 1))[0].param1, 9u) << product << " has no Auto-On";
  }
}

TEST_F(Users, RebootEndsMasterModeAndPendingCaptureSilently) {
  // Identify is left pending in master mode when the reboot comes. No reply or time-out follows,
  // master mode is off, and cancel has nothing to end.
  Finger(std::nullopt);
  ASSERT_EQ(Ask(Request(0x2F, 2, 0, Pw("dev")))[0].param1, 1u);
  Ask(Request(0x12, 1));
  std::string error;
  ASSERT_TRUE(sim->Control("reboot", now, error));
  EXPECT_TRUE(Advance(10000).empty());
  EXPECT_FALSE(sim->MasterMode());
  EXPECT_EQ(Ask(Request(0x17))[0].param1, 16u);
}

TEST_F(Users, UsersLineListsTheDatabaseWithoutPasswords) {
  std::string error;
  // The users verb emits a count line, then one event per entry giving the ID, the role, the
  // fingers joined by + and only whether a password is set. An extra argument makes the verb fail.
  ASSERT_TRUE(sim->Control("users", now, error));
  const std::vector<std::string> expected = {
      "users 4", "user 1001 user fingers 1+2 password", "user 1002 user fingers 3 no-password",
      "user ABCDEFGHIJ user fingers 5+6 no-password", "user 9 master fingers 7 password"};
  EXPECT_EQ(sim->TakeEvents(), expected);
  EXPECT_FALSE(sim->Control("users all", now, error));
}

}  // namespace
}  // namespace modsim
