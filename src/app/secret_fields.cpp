#include "app/secret_fields.h"

#include <algorithm>

#include "protocol/catalogue.h"

namespace app {

namespace {

using protocol::Cmd;
using protocol::ToCode;

constexpr std::uint32_t kPasswordField = 16;
constexpr std::size_t kHeaderBytes = protocol::kHeaderFrameSize;

// The header words that place a packet's secrets.
struct Header {
  std::uint32_t command = 0;
  std::uint32_t param1 = 0;
  std::uint32_t dataSize = 0;
};

ByteRange PasswordField(const Header& h, std::uint32_t idLength) {
  switch (static_cast<Cmd>(h.command)) {
    case Cmd::Verify:
      if (h.param1 == 1) return {idLength, idLength + kPasswordField};
      break;
    case Cmd::EnterMasterMode:
      if (h.param1 == 1) return {idLength, idLength + kPasswordField};
      if (h.param1 == 2) return {0, kPasswordField};
      break;
    case Cmd::SetMasterPassword:
      return {0, kPasswordField};
    case Cmd::ModifyUser:
      // A password change carries ID field and password field (26 or 27 bytes).
      if (h.dataSize == idLength + kPasswordField) return {idLength, idLength + kPasswordField};
      break;
    case Cmd::RegisterUser:
    case Cmd::RegisterFingers:
      // Registration data blocks: an ID field (10 or 11 bytes) and a 16-byte password.
      if (h.dataSize == 26 || h.dataSize == 27) return {h.dataSize - kPasswordField, h.dataSize};
      break;
    default:
      break;
  }
  return {};
}

// Whether the packet's data is a whole user record.
bool CarriesRecord(const Header& h, bool received) {
  return h.command == ToCode(received ? Cmd::DownloadUser : Cmd::UploadUser);
}

std::vector<ByteRange> Secrets(const Header& h, std::uint8_t firstDataByte, bool received, const SecretRules& rules) {
  if (h.dataSize == 0) return {};
  if (CarriesRecord(h, received)) {
    const auto kept = files::RecordFieldRanges(rules.module, h.dataSize, firstDataByte);
    return files::RangesOutside(kept, h.dataSize);
  }
  if (received) return {};
  ByteRange field = PasswordField(h, rules.idLength);
  field.end = std::min(field.end, h.dataSize);
  if (field.begin >= field.end) return {};
  return {field};
}

std::uint32_t BigEndianAt(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A full frame whose header checksum holds: its header words can be trusted.
bool HeaderIntact(std::span<const std::uint8_t> frame) {
  return frame.size() >= kHeaderBytes && frame[0] == protocol::kStartCode && frame[1] != protocol::kShortFrameMark &&
         protocol::DataSum(frame.subspan(1, 20)) == BigEndianAt(frame, 21);
}

}  // namespace

ByteRange PasswordFieldOf(const protocol::CPacket& request, std::uint32_t idLength) {
  return PasswordField({request.Command, request.Param1, request.DataSize}, idLength);
}

std::vector<ByteRange> SecretDataRanges(const protocol::CPacket& packet, bool received, const SecretRules& rules) {
  const std::uint8_t first = packet.ValidDataSize() > 0 ? packet.Data[0] : 0;
  return Secrets({packet.Command, packet.Param1, packet.DataSize}, first, received, rules);
}

std::vector<ByteRange> FrameSecrets::Ranges(std::span<const std::uint8_t> frame, bool received,
                                            const SecretRules& rules) {
  const bool intact = HeaderIntact(frame);
  const bool fullFrame = frame.size() >= 5 && frame[0] == protocol::kStartCode && frame[1] != protocol::kShortFrameMark;
  // Untrusted when the header is not intact, but a damaged record still says what it is.
  const std::uint32_t command = fullFrame ? BigEndianAt(frame, 1) : 0;
  if (!received) {
    m_recordAwaited = command == ToCode(Cmd::DownloadUser);
  } else if (!intact) {
    if ((m_recordAwaited || command == ToCode(Cmd::DownloadUser)) && frame.size() > 1)
      return {{1, static_cast<std::uint32_t>(frame.size())}};
    return {};
  } else if (command == ToCode(Cmd::DownloadUser)) {
    m_recordAwaited = false;
  }
  if (!intact || frame.size() <= kHeaderBytes) return {};
  const Header h{command, BigEndianAt(frame, 5), BigEndianAt(frame, 13)};
  std::vector<ByteRange> ranges = Secrets(h, frame[kHeaderBytes], received, rules);
  // Into frame offsets, within the bytes the frame has (it may have been cut short).
  const auto size = static_cast<std::uint32_t>(frame.size());
  for (ByteRange& r : ranges) {
    r.begin = static_cast<std::uint32_t>(std::min<std::size_t>(kHeaderBytes + r.begin, size));
    r.end = static_cast<std::uint32_t>(std::min<std::size_t>(kHeaderBytes + r.end, size));
  }
  std::erase_if(ranges, [](const ByteRange& r) { return r.begin >= r.end; });
  return ranges;
}

}  // namespace app
