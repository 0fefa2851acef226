/*
 * Writes the simulator's replies as full or short frames and cuts the tool's byte stream into
 * requests. A full frame is 0x7E, five big-endian words, a 32-bit sum of those 20 header bytes,
 * then, only when there is data, the data and its own 32-bit sum. RequestReader keeps its place
 * between Push calls, so a frame may arrive spread over any number of reads; Finish decodes the
 * gathered bytes and resets the reader for the next frame.
 */
#include "wire.h"

#include <numeric>

namespace modsim {

std::uint32_t ReadBe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

void AppendBe32(Bytes& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

namespace {
std::uint32_t SumOf(const std::uint8_t* begin, const std::uint8_t* end) {
  // The sum of unsigned bytes in a 32-bit word, wrapping modulo 2^32.
  return std::accumulate(begin, end, std::uint32_t{0});
}
}  // namespace

Bytes EncodeMessage(const Message& m, Damage damage) {
  Bytes out;
  // 29 bytes of framing at most: start byte, 20 header bytes, header sum and data sum.
  out.reserve(29 + m.data.size());
  out.push_back(0x7E);
  AppendBe32(out, m.command);
  AppendBe32(out, m.param1);
  AppendBe32(out, m.param2);
  AppendBe32(out, static_cast<std::uint32_t>(m.data.size()));
  AppendBe32(out, m.errorCode);
  // The start byte is not part of the header sum.
  const std::uint32_t headerSum = SumOf(out.data() + 1, out.data() + out.size());
  // Adding 0x11 makes the sum wrong on purpose, so the tool's checksum handling can be tried.
  AppendBe32(out, headerSum + (damage.headerSum ? 0x11 : 0));
  if (!m.data.empty()) {
    out.insert(out.end(), m.data.begin(), m.data.end());
    const std::uint32_t dataSum = SumOf(m.data.data(), m.data.data() + m.data.size());
    AppendBe32(out, dataSum + (damage.dataSum ? 0x11 : 0));
  }
  return out;
}

Bytes EncodeShortFrame(std::uint8_t code, std::uint8_t v1, std::uint8_t v2) {
  Bytes out{0x7E, 0x5A, code, v1, v2, 0};
  // Unlike the full frame, this sum covers the 0x7E and 0x5A too and keeps only its low byte.
  out[5] = static_cast<std::uint8_t>(SumOf(out.data(), out.data() + 5));
  return out;
}

std::optional<RequestReader::Result> RequestReader::Push(std::uint8_t byte) {
  if (!m_inFrame) {
    // Outside a frame every byte but 0x7E is dropped.
    if (byte == 0x7E) {
      m_inFrame = true;
      m_have = 0;
      m_sumHave = 0;
      m_data.clear();
    }
    return std::nullopt;
  }
  if (m_have < sizeof m_header) {
    m_header[m_have++] = byte;
    if (m_have < sizeof m_header) return std::nullopt;
    // m_header holds the 20 header bytes and then the 4-byte header sum; the data length is the
    // fourth word, at offset 12.
    m_dataSize = ReadBe32(m_header + 12);
    // With no data the frame ends after the header sum, and no data sum follows.
    if (m_dataSize == 0) return Finish();
    if (m_dataSize > kMaxData) {
      // The reader goes back to idle without reading the announced data, so those bytes are then
      // scanned like any stray bytes until the next 0x7E.
      m_inFrame = false;
      m_have = 0;
      Result r{Outcome::Oversize, {}};
      r.message.command = ReadBe32(m_header);
      return r;
    }
    m_data.reserve(m_dataSize);
    return std::nullopt;
  }
  if (m_data.size() < m_dataSize) {
    m_data.push_back(byte);
    return std::nullopt;
  }
  // After the data come the 4 bytes of its sum.
  m_sum[m_sumHave++] = byte;
  if (m_sumHave < 4) return std::nullopt;
  return Finish();
}

std::optional<RequestReader::Result> RequestReader::Finish() {
  m_inFrame = false;
  m_have = 0;
  Result r{Outcome::Request, {}};
  r.message.command = ReadBe32(m_header);
  r.message.param1 = ReadBe32(m_header + 4);
  r.message.param2 = ReadBe32(m_header + 8);
  r.message.errorCode = ReadBe32(m_header + 16);
  const bool headerOk = SumOf(m_header, m_header + 20) == ReadBe32(m_header + 20);
  // A frame without data has no data sum to check.
  const bool dataOk = m_dataSize == 0 || SumOf(m_data.data(), m_data.data() + m_data.size()) == ReadBe32(m_sum);
  r.message.data = std::move(m_data);
  // Set to empty after the move, so the next frame starts from a known empty buffer.
  m_data = {};
  // A bad sum still returns the decoded header and the data received.
  if (!headerOk || !dataOk) r.outcome = Outcome::BadChecksum;
  return r;
}

}  // namespace modsim
