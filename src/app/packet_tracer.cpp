#include "app/packet_tracer.h"

#include <algorithm>
#include <cstdio>

#include "protocol/catalogue.h"

namespace app {

std::string HexWord(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", value);
  return buf;
}

ByteRange PasswordFieldOf(const protocol::CPacket& request, std::uint32_t idLength) {
  using protocol::Cmd;
  constexpr std::uint32_t kPassword = 16;
  switch (static_cast<Cmd>(request.Command)) {
    case Cmd::Verify:
      if (request.Param1 == 1) return {idLength, idLength + kPassword};
      break;
    case Cmd::EnterMasterMode:
      if (request.Param1 == 1) return {idLength, idLength + kPassword};
      if (request.Param1 == 2) return {0, kPassword};
      break;
    case Cmd::SetMasterPassword:
      return {0, kPassword};
    case Cmd::ModifyUser:
      // A password change carries ID field and password field (26 or 27 bytes).
      if (request.DataSize == idLength + kPassword) return {idLength, idLength + kPassword};
      break;
    case Cmd::RegisterUser:
    case Cmd::RegisterFingers:
      // Registration data blocks: an ID field (10 or 11 bytes) and a 16-byte password.
      if (request.DataSize == 26 || request.DataSize == 27) return {request.DataSize - kPassword, request.DataSize};
      break;
    default:
      break;
  }
  return {};
}

std::string PacketTracer::DataPreview(const protocol::CPacket& packet, bool received, std::uint32_t idLength) {
  const std::size_t n = std::min<std::size_t>(packet.ValidDataSize(), kTracerPreviewBytes);
  const ByteRange secret = received ? ByteRange{} : PasswordFieldOf(packet, idLength);
  std::string out;
  out.reserve(2 * n);
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= secret.begin && i < secret.end) {
      out += '*';
      continue;
    }
    std::snprintf(buf, sizeof buf, "%x", packet.Data[i]);
    out += buf;
  }
  return out;
}

void PacketTracer::Attach(ui::Control& list) {
  m_list = &list;
  m_rowCount = 0;
  const struct {
    const char* caption;
    int width;
  } columns[] = {{"DIR", 35},       {"COMMAND", 80},  {"PARAM1", 75}, {"PARAM2", 75},
                 {"DATA SIZE", 75}, {"ERR CODE", 75}, {"DATA", 175}};
  for (const auto& c : columns) m_list->InsertColumn({c.caption, c.width, ui::Align::Centre});
}

void PacketTracer::AddPacket(const protocol::CPacket& packet, bool received, int option, bool bulkTransfer) {
  const bool show = option == kTracerShowAll || (option == kTracerStandard && !bulkTransfer);
  if (!show || m_list == nullptr) return;
  m_list->SetTextColour(kTracerTextColour);
  const int row = m_list->InsertRow(m_list->RowCount(), received ? "RCV" : "SND");
  m_list->SetCell(row, 1, HexWord(packet.Command));
  m_list->SetCell(row, 2, HexWord(packet.Param1));
  m_list->SetCell(row, 3, HexWord(packet.Param2));
  m_list->SetCell(row, 4, HexWord(packet.DataSize));
  m_list->SetCell(row, 5, HexWord(packet.ErrorCode));
  if (packet.DataSize != 0) m_list->SetCell(row, 6, DataPreview(packet, received, m_idLength));
  if (++m_rowCount > kTracerMaxRows) {
    m_list->DeleteRow(0);
    m_rowCount = kTracerMaxRows;
  }
}

void PacketTracer::Clear() {
  if (m_list != nullptr) m_list->DeleteAllRows();
  m_rowCount = 0;
}

}  // namespace app
