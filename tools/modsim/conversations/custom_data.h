#pragma once

// The custom data area: ReadCustomData, WriteCustomData and DeleteCustomData on the
// module's 8 KiB of the host's own bytes, which a power cycle keeps.

#include <cstddef>
#include <vector>

#include "conversation.h"

namespace modsim {

// Bytes of the custom data area.
inline constexpr std::size_t kCustomDataBytes = 8192;

class CustomData : public Conversation {
 public:
  explicit CustomData(Outbox& out) : m_out(out) {}

  void Handle(const Message& request, Millis now) override;

 private:
  void OnRead(const Message& request, Millis now);
  void OnWrite(const Message& request, Millis now);
  void OnDelete(const Message& request, Millis now);

  Outbox& m_out;
  Bytes m_bytes = Bytes(kCustomDataBytes, 0);
  std::vector<bool> m_written = std::vector<bool>(kCustomDataBytes, false);  // since the last delete
};

}  // namespace modsim
