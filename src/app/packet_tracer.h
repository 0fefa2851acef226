#pragma once

#include <cstdint>
#include <string>

#include "protocol/packet.h"
#include "ui/control.h"

namespace app {

// Options of the packet tracer, as listed on the Extra Functions page.
enum TracerOption : int {
  kTracerStandard = 0,  // hide packets while a bulk transfer runs
  kTracerShowAll = 1,
  kTracerDisabled = 2,
};

constexpr int kTracerMaxRows = 1000;
constexpr std::size_t kTracerPreviewBytes = 24;
constexpr std::uint32_t kTracerTextColour = 0x320A00;

// The packet tracer: one row per packet sent or received, in a report-style list view.
// Adding a row touches only that row (and the oldest one past the limit).
class PacketTracer {
 public:
  // Attaches to the list view and inserts the columns (once, at initialisation).
  void Attach(ui::Control& list);
  void Detach() { m_list = nullptr; }

  // Adds a row for `packet` (host-order header) unless the option hides it.
  void AddPacket(const protocol::CPacket& packet, bool received, int option, bool bulkTransfer);

  // "Pkt Clear".
  void Clear();

  int RowCount() const { return m_rowCount; }

  // The DATA column text: the first 24 data bytes, each "%x", concatenated. Bytes of a
  // password field of a request are written as "*" instead.
  static std::string DataPreview(const protocol::CPacket& packet, bool received, std::uint32_t idLength);

  // The ID length that decides where password fields lie in requests.
  void SetIdLength(std::uint32_t idLength) { m_idLength = idLength; }

 private:
  ui::Control* m_list = nullptr;
  int m_rowCount = 0;
  std::uint32_t m_idLength = 11;
};

// A header word as the tracer writes it: "0x%x" (lower case, no leading zeros).
std::string HexWord(std::uint32_t value);

// The byte range [begin, end) of a password field in a request's data, or an empty range.
struct ByteRange {
  std::uint32_t begin = 0, end = 0;
};
ByteRange PasswordFieldOf(const protocol::CPacket& request, std::uint32_t idLength);

}  // namespace app
