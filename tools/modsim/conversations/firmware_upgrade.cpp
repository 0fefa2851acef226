/*
 * Takes the firmware image in blocks whose data is a 4-byte big-endian total size followed by 3072
 * image bytes, with Param2 packing the block number and the last block's index. Block 0 always
 * starts over: it sizes the image and expects block 1 next. Each later block must be the expected
 * one or a resend of the one before, and must carry the same size. The last block's arrival logs
 * the image's CRC-32. PowerCycle forgets the size and the next block, so afterwards only a block 0
 * is accepted.
 */
#include "conversations/firmware_upgrade.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "commands.h"

namespace modsim {

namespace {

constexpr std::uint32_t kFirmwareBlockBytes = 3072;

}  // namespace

void FirmwareUpgrade::Handle(const Message& request, Millis now) {
  // Param2 is block << 8 | last: 0x0203 is block 2 of a transfer whose last block is 3.
  const std::uint32_t block = request.param2 >> 8;
  const std::uint32_t last = request.param2 & 0xFF;
  if (request.command == kFirmwareHexLine) {
    // A firmware record in the other format: acknowledged like a block.
    m_out.Event("firmware hex line " + std::to_string(block) + " bytes=" + std::to_string(request.data.size()));
    m_out.ReplyResult(request, kOk, now, request.param2);
    return;
  }
  const auto refuse = [&](const std::string& why) {
    m_out.Event("firmware refused block=" + std::to_string(block) + ": " + why);
    m_out.ReplyResult(request, kInvalidParameter, now, request.param2);
  };
  if (request.data.size() != kFirmwareBlockBytes + 4) return refuse("data size " + std::to_string(request.data.size()));
  const std::uint32_t size = ReadBe32(request.data.data());
  // The last index must be (size - 1) / 3072: a size of 3072 gives last 0 and 3073 gives last 1. A
  // size of 0 is refused first, so size - 1 cannot wrap.
  if (size == 0 || (size - 1) / kFirmwareBlockBytes != last) return refuse("last block does not match the size");
  if (block > last || (block >> 8) != 0) return refuse("block beyond the last");
  if (block == 0) {
    m_image.assign(size, 0);
    m_size = size;
    m_nextBlock = 0;
  }
  if (!m_size || *m_size != size) return refuse("size changed during the upgrade");
  // The expected block, or the previous one again (a resend after result 2).
  const std::uint32_t expected = *m_nextBlock;
  // A resend of the previous block passes because block + 1 equals the expected number; it
  // rewrites the same bytes.
  if (block != expected && block + 1 != expected) return refuse("expected block " + std::to_string(expected));

  const std::size_t offset = static_cast<std::size_t>(block) * kFirmwareBlockBytes;
  // Only the final block is partial: with size 7000, block 2 starts at 6144 and copies 856 bytes,
  // and the rest of its data is ignored.
  const std::size_t n = std::min<std::size_t>(kFirmwareBlockBytes, size - offset);
  std::copy_n(request.data.begin() + 4, n, m_image.begin() + static_cast<std::ptrdiff_t>(offset));
  m_nextBlock = block + 1;
  m_out.ReplyResult(request, kOk, now, block << 8 | last);
  if (block == last) {
    char crc[16];
    // The checksum covers the whole image, with crc32_z(0, nullptr, 0) giving zlib's starting
    // value.
    const auto crc32 = static_cast<std::uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), m_image.data(), m_image.size()));
    std::snprintf(crc, sizeof crc, "%08x", crc32);
    m_out.Event("firmware received size=" + std::to_string(size) + " crc32=" + crc);
  }
}

void FirmwareUpgrade::PowerCycle() {
  m_size.reset();
  m_nextBlock.reset();
}

}  // namespace modsim
