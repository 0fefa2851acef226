/*
 * Reads fields from a reply's data area, each bounded by ValidDataSize, so a short reply yields an
 * empty or partial field.
 */
#include "protocol/reply_fields.h"

#include <algorithm>

namespace protocol {

namespace {

constexpr std::size_t kIdTextBytes = 10;
constexpr std::size_t kIndexByte = 11;

}  // namespace

std::span<const std::uint8_t> ReplyData(const CPacket& reply) { return {reply.Data.data(), reply.ValidDataSize()}; }

std::string ReplyIdText(std::span<const std::uint8_t> data) {
  std::string id;
  // Stops at whichever comes first: ten bytes, the end of the data, or a zero byte.
  for (std::size_t i = 0; i < std::min(data.size(), kIdTextBytes) && data[i] != 0; ++i)
    id += data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '?';
  return id;
}

int ReplyTemplateIndex(const CPacket& reply) { return reply.ValidDataSize() > kIndexByte ? reply.Data[kIndexByte] : 0; }

}  // namespace protocol
