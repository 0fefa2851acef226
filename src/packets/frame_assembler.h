#pragma once

#include <array>
#include <cstdint>

#include "protocol/packet.h"

namespace packets {

// Assembler states: 0 hunting, 9 start code seen, 1..6 header words, 7 data, 8 data
// checksum, 10..13 short frame.
enum AssemblerState : std::uint32_t {
  kHunting = 0,
  kCommand = 1,
  kParam1 = 2,
  kParam2 = 3,
  kDataSize = 4,
  kErrorCode = 5,
  kHeaderChecksum = 6,
  kData = 7,
  kDataChecksum = 8,
  kAfterStart = 9,
  kShortCode = 10,
  kShortValue1 = 11,
  kShortValue2 = 12,
  kShortSum = 13,
};

// What one byte completed.
enum class FrameEvent {
  None,               // the byte was absorbed; no frame ended
  Frame,              // a full frame with valid checksums is in the packet
  BadHeader,          // a full frame ended with a wrong header checksum
  BadData,            // a full frame ended with a right header and a wrong data checksum
  Oversize,           // a header announced more data than the data area holds; dropped
  ShortFrame,         // a short frame with a right sum is in the record
  BadShortFrame,      // a short frame ended with a wrong sum
};

// The receive side's byte-at-a-time frame assembler. It writes the frame being received
// into a caller-owned packet (fields shifted in most significant byte first, so they end
// up in host order) and short frames into its own 6-byte record. It never writes past
// the packet's data area: a header whose DataSize exceeds it ends as Oversize right after
// the header, and hunting resumes with the next byte.
class FrameAssembler {
 public:
  explicit FrameAssembler(protocol::CPacket& packet) : m_packet(packet) {}

  // Feeds one byte. Returns what it completed; after anything but None the assembler is
  // hunting again.
  FrameEvent Feed(std::uint8_t b);

  std::uint32_t State() const { return m_state; }
  std::uint32_t Position() const { return m_position; }
  // Abandons a frame in progress (state and position back to 0).
  void Reset() {
    m_state = kHunting;
    m_position = 0;
  }

  // The last short frame: 7E 5A code value1 value2 sum (sum as computed here).
  const std::array<std::uint8_t, protocol::kShortFrameSize>& ShortFrame() const { return m_shortFrame; }
  std::array<std::uint8_t, protocol::kShortFrameSize>& ShortFrame() { return m_shortFrame; }

 private:
  // Shifts `b` into `field`; after the fourth byte moves to `next`. Returns true then.
  bool ShiftInto(std::uint32_t& field, std::uint8_t b, std::uint32_t next);
  FrameEvent CheckFullFrame() const;

  protocol::CPacket& m_packet;
  std::uint32_t m_state = kHunting;
  std::uint32_t m_position = 0;
  std::array<std::uint8_t, protocol::kShortFrameSize> m_shortFrame{};
};

}  // namespace packets
