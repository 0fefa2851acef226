#include "conversations/custom_data.h"

#include <algorithm>

#include "commands.h"

namespace modsim {

void CustomData::Handle(const Message& request, Millis now) {
  switch (request.command) {
    case kReadCustomData:
      return OnRead(request, now);
    case kWriteCustomData:
      return OnWrite(request, now);
    case kDeleteCustomData:
      return OnDelete(request, now);
    default:
      return m_out.ReplyResult(request, kInvalidParameter, now);  // not a command of this area
  }
}

// ReadCustomData: Param1 the address, Param2 the size. 9 for a size of 0 or bytes beyond
// the area, 2 when any byte asked for has not been written since the area was last
// deleted; else 1 with Param2 the size and the bytes.
void CustomData::OnRead(const Message& request, Millis now) {
  const std::uint32_t address = request.param1;
  const std::uint32_t size = request.param2;
  const std::string said = "custom-data read " + std::to_string(address) + "+" + std::to_string(size) + " -> ";
  std::uint32_t result = kOk;
  if (size == 0 || address >= kCustomDataBytes || size > kCustomDataBytes - address) {
    result = kInvalidParameter;
  } else if (!std::all_of(m_written.begin() + address, m_written.begin() + address + size,
                          [](bool written) { return written; })) {
    result = kFailed;
  }
  m_out.Event(said + std::to_string(result));
  if (result != kOk) return m_out.ReplyResult(request, result, now);
  Message reply{request.command, kOk, size, 0, {}};
  reply.data.assign(m_bytes.begin() + address, m_bytes.begin() + address + size);
  m_out.Reply(std::move(reply), now);
}

// WriteCustomData: Param1 the address, the data the bytes. Param2 is their number, or 0
// to take it from the data; 21 when it differs from the data's size or there is no data,
// 9 for bytes beyond the area; else 1 with Param2 the bytes written.
void CustomData::OnWrite(const Message& request, Millis now) {
  const std::uint32_t address = request.param1;
  const std::size_t length = request.data.size();
  const std::string said = "custom-data write " + std::to_string(address) + "+" + std::to_string(length) + " -> ";
  std::uint32_t result = kOk;
  if (length == 0 || (request.param2 != 0 && request.param2 != length)) {
    result = kInvalidDataSize;
  } else if (address >= kCustomDataBytes || length > kCustomDataBytes - address) {
    result = kInvalidParameter;
  }
  m_out.Event(said + std::to_string(result));
  if (result != kOk) return m_out.ReplyResult(request, result, now);
  std::copy(request.data.begin(), request.data.end(), m_bytes.begin() + address);
  std::fill_n(m_written.begin() + address, length, true);
  m_out.ReplyResult(request, kOk, now, static_cast<std::uint32_t>(length));
}

void CustomData::OnDelete(const Message& request, Millis now) {
  std::fill(m_bytes.begin(), m_bytes.end(), 0);
  std::fill(m_written.begin(), m_written.end(), false);
  m_out.Event("custom-data delete -> 1");
  m_out.ReplyResult(request, kOk, now);
}

}  // namespace modsim
