/*
 * Turns received bytes, one call at a time, into frames with a state machine. Feed dispatches on
 * m_state. Header words go through ShiftInto, which counts bytes in m_position and moves on after
 * the fourth; the same m_position then indexes the data. At a full frame's last byte
 * CheckFullFrame judges its checksums, while short frames fill m_shortFrame and are judged on
 * their sum.
 */
#include "packets/frame_assembler.h"

namespace packets {

using protocol::CPacket;

// Four shifts push any earlier value out of the 32-bit field, so it needs no clearing: bytes 00 00
// 01 2C leave 0x12C, that is 300.
bool FrameAssembler::ShiftInto(std::uint32_t& field, std::uint8_t b, std::uint32_t next) {
  field = (field << 8) + b;
  if (++m_position < 4) return false;
  m_position = 0;
  m_state = next;
  return true;
}

FrameEvent FrameAssembler::CheckFullFrame() const {
  if (!protocol::IsHeaderValid(m_packet)) return FrameEvent::BadHeader;
  if (m_packet.DataSize != 0 && !protocol::IsDataValid(m_packet)) return FrameEvent::BadData;
  return FrameEvent::Frame;
}

FrameEvent FrameAssembler::Feed(std::uint8_t b) {
  switch (m_state) {
    case kHunting:
      if (b == protocol::kStartCode) {
        m_position = 0;
        m_state = kAfterStart;
      }
      return FrameEvent::None;
    case kAfterStart:
      // Any other byte is already the command's first byte, so the position starts at 1 and three
      // more bytes complete the word.
      if (b == protocol::kShortFrameMark) {
        m_shortFrame[0] = protocol::kStartCode;
        m_shortFrame[1] = protocol::kShortFrameMark;
        m_state = kShortCode;
      } else {
        m_packet.Command = b;
        m_position = 1;
        m_state = kCommand;
      }
      return FrameEvent::None;
    case kCommand:
      ShiftInto(m_packet.Command, b, kParam1);
      return FrameEvent::None;
    case kParam1:
      ShiftInto(m_packet.Param1, b, kParam2);
      return FrameEvent::None;
    case kParam2:
      ShiftInto(m_packet.Param2, b, kDataSize);
      return FrameEvent::None;
    case kDataSize:
      ShiftInto(m_packet.DataSize, b, kErrorCode);
      return FrameEvent::None;
    case kErrorCode:
      ShiftInto(m_packet.ErrorCode, b, kHeaderChecksum);
      return FrameEvent::None;
    case kHeaderChecksum:
      if (!ShiftInto(m_packet.HeaderChecksum, b, kData)) return FrameEvent::None;
      if (m_packet.DataSize == 0) {
        m_state = kHunting;
        return CheckFullFrame();
      }
      // Checked before the first data byte, so the index used in kData stays inside the area.
      if (m_packet.DataSize > protocol::kDataAreaSize) {
        // More data than the area holds: drop the frame and hunt from the next byte.
        m_state = kHunting;
        return FrameEvent::Oversize;
      }
      return FrameEvent::None;
    case kData:
      m_packet.Data[m_position] = b;  // m_position < DataSize <= area size
      if (++m_position == m_packet.DataSize) {
        m_position = 0;
        m_state = kDataChecksum;
      }
      return FrameEvent::None;
    case kDataChecksum:
      if (!ShiftInto(m_packet.DataChecksum, b, kHunting)) return FrameEvent::None;
      return CheckFullFrame();
    case kShortCode:
      m_shortFrame[2] = b;
      m_state = kShortValue1;
      return FrameEvent::None;
    case kShortValue1:
      m_shortFrame[3] = b;
      m_state = kShortValue2;
      return FrameEvent::None;
    case kShortValue2:
      m_shortFrame[4] = b;
      m_state = kShortSum;
      return FrameEvent::None;
    case kShortSum:
    // An unknown state is handled like the sum byte and falls back to hunting.
    default:
      m_state = kHunting;
      // The computed sum overwrites m_shortFrame[5]; the received sum byte is only compared, never
      // stored.
      protocol::ComputeShortFrameSum(m_shortFrame);
      return b == m_shortFrame[5] ? FrameEvent::ShortFrame : FrameEvent::BadShortFrame;
  }
}

}  // namespace packets
