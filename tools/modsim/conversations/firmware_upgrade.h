#pragma once

// The firmware upgrade: FirmwareBlock requests carry the image in blocks of 3072 bytes,
// each with the whole size, in order (the previous block again after a result 2); the
// last one completes the image. FirmwareHexLine records are acknowledged like blocks.

#include <cstdint>
#include <optional>

#include "conversation.h"

namespace modsim {

class FirmwareUpgrade : public Conversation {
 public:
  explicit FirmwareUpgrade(Outbox& out) : m_out(out) {}

  void Handle(const Message& request, Millis now) override;
  // An upgrade under way is gone; the image received so far stays readable.
  void PowerCycle() override;

  // The image assembled from the blocks.
  const Bytes& Image() const { return m_image; }

 private:
  Outbox& m_out;
  Bytes m_image;
  std::optional<std::uint32_t> m_size;       // of the upgrade under way
  std::optional<std::uint32_t> m_nextBlock;  // the block it expects
};

}  // namespace modsim
