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

std::string PacketTracer::DataPreview(const protocol::CPacket& packet, bool received, const SecretRules& rules) {
  const std::size_t n = std::min<std::size_t>(packet.ValidDataSize(), kTracerPreviewBytes);
  const std::vector<ByteRange> secrets = SecretDataRanges(packet, received, rules);
  const auto secret = [&](std::size_t i) {
    return std::any_of(secrets.begin(), secrets.end(), [i](const ByteRange& r) { return i >= r.begin && i < r.end; });
  };
  std::string out;
  out.reserve(2 * n);
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    if (secret(i)) {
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
  if (packet.DataSize != 0) m_list->SetCell(row, 6, DataPreview(packet, received, m_rules));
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
