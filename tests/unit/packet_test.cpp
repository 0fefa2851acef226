/*
 * Checks how a CPacket becomes wire bytes and how its checksums are judged. Each frame test fills
 * the packet's fields and runs PrepareAndFrame, which calls PrepareForSend and then WriteFrame.
 * The resulting bytes are compared with fixed expectations as hex text, so a mismatch prints the
 * whole frame. The other tests build packets in place and call the header and data checks, the
 * six-byte short-frame sum and the header-and-data copy directly.
 */
#include "protocol/packet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/frames.h"

namespace {

using protocol::CPacket;
using testsupport::Bytes;
using testsupport::Hex;

// PrepareForSend rewrites the packet in place and turns its header big-endian, so the caller's
// packet is changed by this call. Only the first n bytes, the count WriteFrame returns, are kept.
Bytes PrepareAndFrame(CPacket& p) {
  protocol::PrepareForSend(p);
  auto buffer = std::make_unique<std::array<std::uint8_t, protocol::kMaxFrameSize>>();
  const std::size_t n = protocol::WriteFrame(p, *buffer);
  return Bytes(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(n));
}

struct GoldenFrame {
  const char* name;
  std::uint32_t command, param1, param2;
  Bytes data;
  Bytes expected;
};

TEST(PacketFrame, GoldenFrames) {
  const std::vector<GoldenFrame> cases = {
      {"Open", 0x01, 0, 0, {},
       {0x7E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
      {"GetStatus", 0x62, 0, 0, {},
       {0x7E, 0, 0, 0, 0x62, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x62}},
      {"header sum 0x14E", 0x4C, 0x0102, 0xFF, {},
       {0x7E, 0, 0, 0, 0x4C, 0, 0, 0x01, 0x02, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x4E}},
      {"data 01 FF", 0x2C, 0, 0, {0x01, 0xFF},
       {0x7E, 0, 0, 0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x2E, 0x01, 0xFF, 0, 0, 0x01,
        0x00}},
  };
  // The data bytes are copied into Data before framing, and DataSize says how many of them count.
  for (const auto& c : cases) {
    auto p = std::make_unique<CPacket>();
    p->Command = c.command;
    p->Param1 = c.param1;
    p->Param2 = c.param2;
    p->DataSize = static_cast<std::uint32_t>(c.data.size());
    std::copy(c.data.begin(), c.data.end(), p->Data.begin());
    const Bytes frame = PrepareAndFrame(*p);
    EXPECT_EQ(Hex(frame), Hex(c.expected)) << c.name;
  }
}

TEST(PacketFrame, NoDataMeansNoDataChecksumWhateverTheMemberHolds) {
  auto p = std::make_unique<CPacket>();
  p->Command = 0x62;
  p->DataChecksum = 0xDEADBEEF;
  p->Data[0] = 0x55;
  const Bytes frame = PrepareAndFrame(*p);
  // With DataSize at zero the frame has no data part, so neither Data[0] nor the stale
  // DataChecksum reaches it; the frame is 25 bytes.
  EXPECT_EQ(frame.size(), 25u);
  EXPECT_EQ(p->DataChecksum, 0xDEADBEEFu) << "left untouched when DataSize is 0";
}

TEST(PacketFrame, PrepareTurnsHeaderBigEndianAndRestoreTurnsItBack) {
  auto p = std::make_unique<CPacket>();
  p->Command = 0x63;
  p->Param2 = 0x0105;
  protocol::PrepareForSend(*p);
  EXPECT_EQ(protocol::BigToHost(p->Command), 0x63u);
  // The header sum adds the bytes of the fields: 0x63 + 0x01 + 0x05 = 0x69.
  EXPECT_EQ(protocol::BigToHost(p->HeaderChecksum), 0x63u + 0x01 + 0x05);
  protocol::RestoreHeaderToHostOrder(*p);
  EXPECT_EQ(p->Command, 0x63u);
  EXPECT_EQ(p->Param2, 0x0105u);
  EXPECT_EQ(protocol::BigToHost(p->HeaderChecksum), 0x69u) << "checksums stay big-endian";
}

TEST(PacketChecksums, HeaderAndDataValidity) {
  auto p = std::make_unique<CPacket>();
  p->Command = 0x4C;
  p->Param1 = 0x0102;
  p->Param2 = 0xFF;
  // The byte sum of Command, Param1 and Param2 is 0x4C + 0x01 + 0x02 + 0xFF = 0x14E.
  p->HeaderChecksum = 0x14E;
  EXPECT_TRUE(protocol::IsHeaderValid(*p));
  p->HeaderChecksum = 0x14F;
  EXPECT_FALSE(protocol::IsHeaderValid(*p));

  // Every byte 0xFF over the whole area: the sum is the plain sum, no 8- or 16-bit wrap.
  p->Data.fill(0xFF);
  p->DataSize = protocol::kDataAreaSize;
  p->DataChecksum = 0xFFu * protocol::kDataAreaSize;
  EXPECT_TRUE(protocol::IsDataValid(*p));
  p->DataSize = 3;  // odd size: the last byte is counted once
  p->DataChecksum = 3 * 0xFF;
  EXPECT_TRUE(protocol::IsDataValid(*p));
  p->DataSize = protocol::kDataAreaSize + 1;
  EXPECT_FALSE(protocol::IsDataValid(*p)) << "a size beyond the area is never valid";
}

TEST(PacketChecksums, ShortFrameSum) {
  std::array<std::uint8_t, 6> record{0x7E, 0x5A, 0x01, 0x00, 0x00, 0x00};
  // The sum of the first five bytes goes into byte 5, for example 0x7E + 0x5A + 0x01 = 0xD9.
  protocol::ComputeShortFrameSum(record);
  EXPECT_EQ(record[5], 0xD9);
  record = {0x7E, 0x5A, 0x62, 0x00, 0x00, 0};
  protocol::ComputeShortFrameSum(record);
  EXPECT_EQ(record[5], 0x3A) << "low 8 bits of 0x13A";
}

TEST(PacketCopy, ImageCopyTakesHeaderAndValidDataOnly) {
  auto from = std::make_unique<CPacket>();
  auto to = std::make_unique<CPacket>();
  to->Data.fill(0xAA);
  from->Command = 0x63;
  from->DataSize = 3;
  from->Data[0] = 1;
  from->Data[1] = 2;
  from->Data[2] = 3;
  from->Data[3] = 4;
  from->DataChecksum = 6;
  // Only DataSize bytes of data are copied, so Data[3] keeps the 0xAA the destination already
  // held.
  to->CopyHeaderAndValidData(*from);
  EXPECT_EQ(to->Command, 0x63u);
  EXPECT_EQ(to->DataChecksum, 6u);
  EXPECT_EQ(to->Data[2], 3);
  EXPECT_EQ(to->Data[3], 0xAA);
}

}  // namespace
