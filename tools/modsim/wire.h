#pragma once

// The simulator's own reading and writing of the module's frames. It deliberately shares
// no code with the tool, so that a byte-order or checksum mistake on either side shows up
// when the two talk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace modsim {

using Bytes = std::vector<std::uint8_t>;

// A request or reply as numbers.
struct Message {
  std::uint32_t command = 0;
  std::uint32_t param1 = 0;
  std::uint32_t param2 = 0;
  std::uint32_t errorCode = 0;
  Bytes data;
};

// How to damage a frame on purpose.
struct Damage {
  bool headerSum = false;
  bool dataSum = false;
};

// Encodes a full frame: 7E, five big-endian words, the header sum, then (with data) the
// data and the data sum.
Bytes EncodeMessage(const Message& m, Damage damage = {});

// Encodes a short frame: 7E 5A code v1 v2 sum.
Bytes EncodeShortFrame(std::uint8_t code, std::uint8_t v1, std::uint8_t v2);

// Cuts the byte stream from the tool into requests. Bytes that do not start a frame are
// skipped; a frame whose announced data is larger than the module accepts is skipped
// after its header.
class RequestReader {
 public:
  enum class Outcome { Request, BadChecksum, Oversize };
  struct Result {
    Outcome outcome;
    Message message;  // for BadChecksum: the header as received
  };

  static constexpr std::uint32_t kMaxData = 65536;

  // Feeds one byte; returns a result when it ends a frame.
  std::optional<Result> Push(std::uint8_t byte);
  bool Idle() const { return m_have == 0 && !m_inFrame; }

 private:
  std::optional<Result> Finish();

  bool m_inFrame = false;
  std::uint8_t m_header[24] = {};
  std::size_t m_have = 0;  // header bytes held
  Bytes m_data;
  std::uint32_t m_dataSize = 0;
  std::uint8_t m_sum[4] = {};
  std::size_t m_sumHave = 0;
};

std::uint32_t ReadBe32(const std::uint8_t* p);
void AppendBe32(Bytes& out, std::uint32_t v);

}  // namespace modsim
