/*
 * Builds the bytes a module would send: a long frame is 0x7E, five big-endian 32-bit header words,
 * a 32-bit sum of those 20 bytes and, only when there is data, the data and its own 32-bit sum; a
 * short frame is six bytes ending in an 8-bit sum. FrameSpec's override fields yield deliberately
 * corrupt frames, and Hex prints bytes for failure messages.
 */
#pragma once

// Test-side frame encoding, written independently of the code under test so the two
// check each other.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

struct FrameSpec {
  std::uint32_t command = 0;
  std::uint32_t param1 = 0;
  std::uint32_t param2 = 0;
  std::uint32_t errorCode = 0;
  Bytes data;
  // Overrides for corrupt frames.
  bool breakHeaderSum = false;
  bool breakDataSum = false;
  bool hasDataSizeOverride = false;
  std::uint32_t dataSizeOverride = 0;
};

// Most significant byte first: 0x150 becomes 00 00 01 50.
inline void PutBe32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline Bytes EncodeFrame(const FrameSpec& f) {
  Bytes out{0x7E};
  const std::uint32_t dataSize = f.hasDataSizeOverride ? f.dataSizeOverride : static_cast<std::uint32_t>(f.data.size());
  // Order is command, param1, param2, DataSize, error code; an override changes only the DataSize
  // word, never the data appended.
  for (std::uint32_t v : {f.command, f.param1, f.param2, dataSize, f.errorCode}) PutBe32(out, v);
  std::uint32_t headerSum = 0;
  // Starts at 1 to leave out the start byte; wraps modulo 2^32.
  for (std::size_t i = 1; i < out.size(); ++i) headerSum += out[i];
  PutBe32(out, headerSum + (f.breakHeaderSum ? 1 : 0));
  // No data gives a 25-byte frame with no data sum; n data bytes give 29 + n.
  if (!f.data.empty()) {
    std::uint32_t dataSum = 0;
    for (std::uint8_t b : f.data) dataSum += b;
    out.insert(out.end(), f.data.begin(), f.data.end());
    PutBe32(out, dataSum + (f.breakDataSum ? 1 : 0));
  }
  return out;
}

inline Bytes Reply(std::uint32_t command, std::uint32_t param1 = 1, std::uint32_t param2 = 0, Bytes data = {}) {
  FrameSpec f;
  f.command = command;
  f.param1 = param1;
  f.param2 = param2;
  f.data = std::move(data);
  return EncodeFrame(f);
}

inline Bytes ShortFrame(std::uint8_t code, std::uint8_t v1 = 0, std::uint8_t v2 = 0, int sumDelta = 0) {
  // Sum of the first five bytes modulo 256: for code 0x62, 0x7E + 0x5A + 0x62 = 0x13A, sent as
  // 0x3A; sumDelta shifts it to make a bad frame.
  const auto sum = static_cast<std::uint8_t>(0x7E + 0x5A + code + v1 + v2 + sumDelta);
  return {0x7E, 0x5A, code, v1, v2, sum};
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace testsupport
