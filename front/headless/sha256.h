#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace headless {

// SHA-256 of a byte stream fed in pieces (for `expect file ... sha256`).
class Sha256 {
 public:
  Sha256();
  void Update(std::span<const std::uint8_t> bytes);
  // The digest; the object must not be updated afterwards.
  std::array<std::uint8_t, 32> Finish();

  // The digest of `bytes` in lower-case hexadecimal.
  static std::string Hex(std::span<const std::uint8_t> bytes);
  static std::string ToHex(const std::array<std::uint8_t, 32>& digest);

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> m_state;
  std::array<std::uint8_t, 64> m_buffer{};
  std::size_t m_buffered = 0;
  std::uint64_t m_totalBytes = 0;
};

}  // namespace headless
