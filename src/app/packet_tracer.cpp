/*
 * Turns each packet sent or received into a row of text cells, keeps the newest kTracerMaxRows of
 * them in a deque, and mirrors into the attached list only those that pass the command filter, in
 * the same order. AddPacket builds the cells once; SetFilter refills the list from the kept cells.
 * Attach must come first: while no list is attached, AddPacket keeps nothing.
 */
#include "app/packet_tracer.h"

#include <algorithm>
#include <cstdio>

#include "protocol/catalogue.h"

namespace app {

namespace {

constexpr std::string_view kAllCommands = "All commands";

}  // namespace

// 16 chars hold "0x", eight hex digits and the terminator; 26 gives "0x1a".
std::string HexWord(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", value);
  return buf;
}

std::string PacketTracer::DataPreview(const protocol::CPacket& packet, bool received, const SecretRules& rules) {
  // Digits are not padded, so bytes 0x05 then 0xAB read "5ab".
  const std::size_t n = std::min<std::size_t>(packet.ValidDataSize(), kTracerPreviewBytes);
  const std::vector<ByteRange> secrets = SecretDataRanges(packet, received, rules);
  // A byte is secret when any range holds it; ranges are half-open, begin included and end
  // excluded.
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

// Linear search of the catalogue; trailing '!' and '.' are stripped together, so "Done!." becomes
// "Done".
std::string PacketTracer::ResultName(std::uint32_t param1) {
  const auto table = protocol::ResultTable();
  const auto found = std::find_if(table.begin(), table.end(), [param1](const auto& r) { return r.result == param1; });
  if (found == table.end()) return {};
  std::string name(found->text);
  while (!name.empty() && (name.back() == '!' || name.back() == '.')) name.pop_back();
  return name;
}

// Unnamed commands are left out. "All commands" goes in front after sorting, so a filter box
// filled from this list matches it index for index.
std::vector<TracerFilterEntry> PacketTracer::FilterEntries() {
  std::vector<TracerFilterEntry> entries;
  for (const protocol::CommandInfo& c : protocol::CommandTable())
    if (!c.name.empty()) entries.push_back({std::string(c.name), c.code});
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
  entries.insert(entries.begin(), {std::string(kAllCommands), std::nullopt});
  return entries;
}

// Attaching forgets every kept packet and the filter.
void PacketTracer::Attach(ui::Control& list) {
  m_list = &list;
  m_packets.clear();
  m_filter.reset();
  const struct {
    const char* caption;
    int width;
    int shownAt;
  } columns[kTracerColumns] = {{"DIR", 35, -1},
                               {"COMMAND", 80, -1},
                               {"PARAM1", 75, -1},
                               {"PARAM2", 75, -1},
                               {"DATA SIZE", 75, -1},
                               {"ERR CODE", 75, -1},
                               {"DATA", 175, -1},
                               {"NAME", 120, kColCommand + 1},
                               {"RESULT", 110, kColErrCode + 2},
                               {"CAUSE", 180, -1}};
  // A cause is read from its start: left-aligned, cut at its end.
  for (const auto& c : columns)
    m_list->InsertColumn(
        {c.caption, c.width, &c == &columns[kColCause] ? ui::Align::Left : ui::Align::Centre, c.shownAt});
}

void PacketTracer::AddPacket(const protocol::CPacket& packet, bool received, int option, bool bulkTransfer,
                             const std::string& cause) {
  // Standard hides bulk-transfer packets; Disabled, or any other value, hides every packet. A
  // hidden packet is not kept, so a later filter change cannot bring it back.
  const bool show = option == kTracerShowAll || (option == kTracerStandard && !bulkTransfer);
  if (!show || m_list == nullptr) return;
  Traced traced{packet.Command, {}};
  auto& cells = traced.cells;
  cells[kColDir] = received ? "RCV" : "SND";
  cells[kColCommand] = HexWord(packet.Command);
  cells[kColParam1] = HexWord(packet.Param1);
  cells[kColParam2] = HexWord(packet.Param2);
  cells[kColDataSize] = HexWord(packet.DataSize);
  cells[kColErrCode] = HexWord(packet.ErrorCode);
  if (packet.DataSize != 0) cells[kColData] = DataPreview(packet, received, m_rules);
  if (const protocol::CommandInfo* info = protocol::FindCommand(packet.Command)) cells[kColName] = info->name;
  // Only replies carry a result name.
  if (received) cells[kColResult] = ResultName(packet.Param1);
  cells[kColCause] = cause;

  m_list->SetTextColour(kTracerTextColour);
  m_packets.push_back(std::move(traced));
  if (Passes(m_packets.back())) AppendRow(m_packets.back());
  // On the 1001st packet the oldest is dropped; its row is deleted only when it passed the filter,
  // because only passing packets have rows.
  if (static_cast<int>(m_packets.size()) > kTracerMaxRows) {
    // The list shows the kept packets in order, so a shown oldest packet is its first row.
    if (Passes(m_packets.front())) m_list->DeleteRow(0);
    m_packets.pop_front();
  }
}

// Column 0's text comes with the new row; empty cells are left unset.
void PacketTracer::AppendRow(const Traced& traced) {
  const int row = m_list->InsertRow(m_list->RowCount(), traced.cells[kColDir]);
  for (int c = 1; c < kTracerColumns; ++c)
    if (!traced.cells[static_cast<std::size_t>(c)].empty())
      m_list->SetCell(row, c, traced.cells[static_cast<std::size_t>(c)]);
}

// The filter is kept even while no list is attached.
void PacketTracer::SetFilter(std::optional<std::uint32_t> command) {
  m_filter = command;
  if (m_list == nullptr) return;
  ui::RowBatch batch(*m_list);
  m_list->DeleteAllRows();
  for (const Traced& traced : m_packets)
    if (Passes(traced)) AppendRow(traced);
}

// The filter stays as it was.
void PacketTracer::Clear() {
  m_packets.clear();
  if (m_list != nullptr) m_list->DeleteAllRows();
}

}  // namespace app
