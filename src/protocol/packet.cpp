/*
 * Turns packets into wire frames and checks received ones. To send, PrepareForSend sums the
 * host-order header and data and flips the five header fields and both checksums to big-endian.
 * WriteFrame then lays out those bytes, and RestoreHeaderToHostOrder turns only the header fields
 * back. On the receive side, IsHeaderValid and IsDataValid recompute the same byte sums over
 * host-order fields.
 */
#include "protocol/packet.h"

#include <bit>
#include <cstring>

namespace protocol {

namespace {

// Adds the four bytes of a word, so the sum does not depend on byte order; 0x01020304 gives
// 1+2+3+4 = 10, at most 4*255 = 1020.
std::uint32_t ByteSum32(std::uint32_t v) {
  return (v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF) + (v >> 24);
}

std::uint8_t* PutWord(std::uint8_t* out, std::uint32_t stored) {
  // `stored` is already big-endian in memory; copy its bytes as they lie.
  std::memcpy(out, &stored, 4);
  return out + 4;
}

}  // namespace

void CPacket::CopyHeaderAndValidData(const CPacket& from) {
  StartCode = from.StartCode;
  Command = from.Command;
  Param1 = from.Param1;
  Param2 = from.Param2;
  DataSize = from.DataSize;
  ErrorCode = from.ErrorCode;
  HeaderChecksum = from.HeaderChecksum;
  // Only ValidDataSize bytes are copied, so an oversized DataSize never reads past the source
  // area; the rest of this packet's data area keeps its old bytes.
  std::memcpy(Data.data(), from.Data.data(), from.ValidDataSize());
  DataChecksum = from.DataChecksum;
}

std::uint32_t HostToBig(std::uint32_t v) {
  return std::endian::native == std::endian::little ? ByteSwap32(v) : v;
}

// The byte swap is its own inverse, so the same conversion serves both directions.
std::uint32_t BigToHost(std::uint32_t v) { return HostToBig(v); }

std::uint32_t HeaderSum(const CPacket& p) {
  return ByteSum32(p.Command) + ByteSum32(p.Param1) + ByteSum32(p.Param2) + ByteSum32(p.DataSize) +
         ByteSum32(p.ErrorCode);
}

std::uint32_t DataSum(std::span<const std::uint8_t> bytes) {
  // Two accumulators over pairs, the odd byte last: the plain sum, a little faster.
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  const std::size_t pairs = bytes.size() / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    a += bytes[2 * i];
    b += bytes[2 * i + 1];
  }
  // For an odd length, e.g. {1,2,3}: one pair gives a=1, b=2, then the last byte makes a=4, so the
  // sum is 6.
  if (bytes.size() % 2 != 0) a += bytes.back();
  return a + b;
}

CPacket& PrepareForSend(CPacket& p) {
  p.HeaderChecksum = HostToBig(HeaderSum(p));
  // This must run before DataSize is swapped below, because ValidDataSize reads DataSize as a
  // host-order number.
  if (p.DataSize != 0) p.DataChecksum = HostToBig(DataSum({p.Data.data(), p.ValidDataSize()}));
  p.Command = HostToBig(p.Command);
  p.Param1 = HostToBig(p.Param1);
  p.Param2 = HostToBig(p.Param2);
  p.DataSize = HostToBig(p.DataSize);
  p.ErrorCode = HostToBig(p.ErrorCode);
  return p;
}

void RestoreHeaderToHostOrder(CPacket& p) {
  p.Command = BigToHost(p.Command);
  p.Param1 = BigToHost(p.Param1);
  p.Param2 = BigToHost(p.Param2);
  p.DataSize = BigToHost(p.DataSize);
  p.ErrorCode = BigToHost(p.ErrorCode);
}

// HeaderChecksum is compared as it stands, so here it must be in host order too.
bool IsHeaderValid(const CPacket& p) { return HeaderSum(p) == p.HeaderChecksum; }

bool IsDataValid(const CPacket& p) {
  // The bound is checked first, so the sum never reads past the data area.
  if (p.DataSize > kDataAreaSize) return false;
  return DataSum({p.Data.data(), p.DataSize}) == p.DataChecksum;
}

void ComputeShortFrameSum(std::span<std::uint8_t, kShortFrameSize> record) {
  record[5] = static_cast<std::uint8_t>(record[0] + record[1] + record[2] + record[3] + record[4]);
}

std::size_t WriteFrame(const CPacket& prepared, std::span<std::uint8_t, kMaxFrameSize> out) {
  std::uint8_t* w = out.data();
  *w++ = prepared.StartCode;
  w = PutWord(w, prepared.Command);
  w = PutWord(w, prepared.Param1);
  w = PutWord(w, prepared.Param2);
  w = PutWord(w, prepared.DataSize);
  w = PutWord(w, prepared.ErrorCode);
  w = PutWord(w, prepared.HeaderChecksum);
  // A prepared packet holds DataSize big-endian, so it is turned back to learn how many data bytes
  // follow.
  const std::uint32_t dataSize = BigToHost(prepared.DataSize);
  if (dataSize != 0) {
    const std::size_t n = dataSize < kDataAreaSize ? dataSize : kDataAreaSize;
    std::memcpy(w, prepared.Data.data(), n);
    w += n;
    w = PutWord(w, prepared.DataChecksum);
  }
  // E.g. DataSize 100 gives 25 + 100 + 4 = 129 bytes.
  return static_cast<std::size_t>(w - out.data());
}

}  // namespace protocol
