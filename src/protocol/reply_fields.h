#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "protocol/packet.h"

namespace protocol {

// Readers of the fields a reply carries in its data area. Each reads only the bytes the
// reply really carries (ValidDataSize), so a short or damaged reply gives an empty or
// partial field, never a read past its data.

// The data bytes the reply carries.
std::span<const std::uint8_t> ReplyData(const CPacket& reply);

// The ID text of a matching reply: the data bytes 0 to 9 up to the first zero byte, at
// most 10 characters, taken only from the bytes the reply really carries. Bytes that are
// not printable ASCII show as '?', so a damaged ID cannot break the status line.
std::string ReplyIdText(std::span<const std::uint8_t> data);

// The template index of an identification reply (data byte 11); 0 when the reply is
// shorter.
int ReplyTemplateIndex(const CPacket& reply);

}  // namespace protocol
