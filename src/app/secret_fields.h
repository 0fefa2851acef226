#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "files/byte_range.h"
#include "files/record_file.h"
#include "protocol/packet.h"

// Where secrets lie in what crosses the serial line: the password fields of requests, and
// a user record (a DownloadUser answer, an UploadUser request) beyond the few fields the
// tool reads itself. The session recording, its files and the packet tracer hide exactly
// these bytes. Plain functions and one small state object, for the UI thread.
namespace app {

using files::ByteRange;

// What places the secrets: the ID length of requests (by the product code) and the
// connected module (the layout of its records).
struct SecretRules {
  std::uint32_t idLength = 11;
  files::RecordModule module;
};

// The byte range of a password field in a request's data, or an empty range.
ByteRange PasswordFieldOf(const protocol::CPacket& request, std::uint32_t idLength);

// The secret bytes of a packet's data (host-order header), as offsets into its data:
// sorted, disjoint, within its data size. A request's password field; every byte of a
// record (UploadUser request, DownloadUser answer) but its authority, ID, time stamp and
// format tag.
std::vector<ByteRange> SecretDataRanges(const protocol::CPacket& packet, bool received, const SecretRules& rules);

// The secret bytes of frames as they cross the line, as offsets into each frame. Besides
// the ranges above (read from the frame's own header), a received frame whose header is
// not intact (a damaged or cut frame, noise that looked like one) is hidden whole but for
// its start code when it may hold a record: while one is awaited, or when its command
// word reads DownloadUser. A record is awaited from a DownloadUser request until an intact
// DownloadUser answer or the next request.
class FrameSecrets {
 public:
  std::vector<ByteRange> Ranges(std::span<const std::uint8_t> frame, bool received, const SecretRules& rules);

 private:
  bool m_recordAwaited = false;
};

}  // namespace app
