#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace protocol {

constexpr std::uint8_t kStartCode = 0x7E;
constexpr std::uint8_t kShortFrameMark = 0x5A;
constexpr std::size_t kDataAreaSize = 65536;
constexpr std::size_t kHeaderFrameSize = 25;   // start code + six 32-bit words
constexpr std::size_t kFrameOverhead = 29;     // header frame + data checksum
constexpr std::size_t kMaxFrameSize = kFrameOverhead + kDataAreaSize;
constexpr std::size_t kShortFrameSize = 6;

// One protocol packet. Between operations the five header fields hold host-order
// numbers; PrepareForSend turns them (and the checksums) big-endian for one send, and the
// sender turns the header fields back afterwards. The checksum members keep whatever
// form the last send or the assembler gave them.
class CPacket {
 public:
  // Start code 0x7E, every header word and the data checksum 0. The data area is left
  // uninitialised, as it is overwritten before use.
  CPacket() = default;
  CPacket(const CPacket&) = default;
  CPacket& operator=(const CPacket&) = default;
  virtual ~CPacket() = default;

  std::uint8_t StartCode = kStartCode;
  std::uint32_t Command = 0;
  std::uint32_t Param1 = 0;
  std::uint32_t Param2 = 0;
  std::uint32_t DataSize = 0;
  std::uint32_t ErrorCode = 0;
  std::uint32_t HeaderChecksum = 0;
  std::array<std::uint8_t, kDataAreaSize> Data;  // NOLINT: deliberately not cleared
  std::uint32_t DataChecksum = 0;

  // Number of data bytes that really lie in the data area: DataSize, bounded by the
  // area. Every reader of the data area goes through this.
  std::size_t ValidDataSize() const { return DataSize < kDataAreaSize ? DataSize : kDataAreaSize; }

  // Copies start code, the six header words, the first DataSize data bytes (bounded by
  // the area) and the data checksum from `from`. Used for the image packet.
  void CopyHeaderAndValidData(const CPacket& from);
};

// Sum of the 20 bytes of Command, Param1, Param2, DataSize and ErrorCode (byte order does
// not change it). At most 5100.
std::uint32_t HeaderSum(const CPacket& p);

// Sum of `bytes`, each 0..255, modulo 2^32.
std::uint32_t DataSum(std::span<const std::uint8_t> bytes);

// Computes the header checksum from the host-order header, the data checksum over
// DataSize bytes when DataSize is not 0 (the data checksum member is left as it is when
// DataSize is 0), then stores the five header fields and both checksums big-endian.
// Returns `p`.
CPacket& PrepareForSend(CPacket& p);

// Turns the five header fields back to host order after a send. The checksums stay
// big-endian, as the tracer and the saved request expect.
void RestoreHeaderToHostOrder(CPacket& p);

// For a received packet with host-order fields: the header checksum equals the sum of
// the header bytes.
bool IsHeaderValid(const CPacket& p);

// For a received packet: the data checksum equals the sum of the first DataSize data
// bytes. A DataSize beyond the data area is never valid.
bool IsDataValid(const CPacket& p);

// Writes into record[5] the low 8 bits of the sum of record[0..4].
void ComputeShortFrameSum(std::span<std::uint8_t, kShortFrameSize> record);

// Writes a packet prepared by PrepareForSend (big-endian fields) as a frame into `out`,
// which must hold kMaxFrameSize bytes. Returns the frame length: 25 without data, or
// 29 + DataSize. A DataSize beyond the data area is written as the header says but only
// the data area's bytes are copied; the frame then is 29 + 65536 bytes long.
std::size_t WriteFrame(const CPacket& prepared, std::span<std::uint8_t, kMaxFrameSize> out);

// Byte order helpers for 32-bit words.
constexpr std::uint32_t ByteSwap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
std::uint32_t HostToBig(std::uint32_t v);
std::uint32_t BigToHost(std::uint32_t v);

}  // namespace protocol
