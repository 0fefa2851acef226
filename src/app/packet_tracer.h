#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/secret_fields.h"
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

// The tracer's columns by index. The first seven are the classic ones, in their order (the
// scripts and tests address them by index); the names follow at the end and are shown
// beside the codes they name.
enum TracerColumn : int {
  kColDir = 0,
  kColCommand,
  kColParam1,
  kColParam2,
  kColDataSize,
  kColErrCode,
  kColData,
  kColName,    // the command's name from the catalogue
  kColResult,  // a reply's result (Param1) by name, when the catalogue names it
  kColCause,   // what made the tool send a request (a control, a script line, a timer)
  kTracerColumns
};

// One entry of the tracer's filter: the label the filter box shows and the command code it
// keeps (none for every command).
struct TracerFilterEntry {
  std::string label;
  std::optional<std::uint32_t> command;
};

// The packet tracer: one row per packet sent or received, in a report-style list view.
// It keeps the last kTracerMaxRows packets it was given; the list shows those the filter
// lets through, in order. Adding a packet touches only its row (and the oldest one past
// the limit); a filter change fills the list again once.
class PacketTracer {
 public:
  // Attaches to the list view and inserts the columns (once, at initialisation).
  void Attach(ui::Control& list);
  void Detach() { m_list = nullptr; }

  // Adds a row for `packet` (host-order header) unless the option hides it.
  void AddPacket(const protocol::CPacket& packet, bool received, int option, bool bulkTransfer,
                 const std::string& cause = {});

  // "Pkt Clear": forgets every packet.
  void Clear();

  // Rows the list shows now.
  int RowCount() const { return m_list != nullptr ? m_list->RowCount() : 0; }
  // Packets kept, shown or not (at most kTracerMaxRows).
  int PacketCount() const { return static_cast<int>(m_packets.size()); }

  // The filter: every command (none), or only packets whose Command is `command`. The list
  // is filled again from the packets kept.
  void SetFilter(std::optional<std::uint32_t> command);
  const std::optional<std::uint32_t>& Filter() const { return m_filter; }
  // The filter box's entries: every command first, then each named command of the
  // catalogue, by name.
  static std::vector<TracerFilterEntry> FilterEntries();

  // The DATA column text: the first 24 data bytes, each "%x", concatenated. Secret bytes
  // (a password field, the module's own part of a user record) are written as "*" instead.
  static std::string DataPreview(const protocol::CPacket& packet, bool received, const SecretRules& rules);
  // The RESULT column text of a reply whose result is `param1`: the catalogue's text
  // without its trailing "!" marks; empty for a code the catalogue does not list.
  static std::string ResultName(std::uint32_t param1);

  // What decides where secrets lie in the packets to come.
  void SetSecretRules(const SecretRules& rules) { m_rules = rules; }

 private:
  struct Traced {
    std::uint32_t command;
    std::array<std::string, kTracerColumns> cells;
  };
  bool Passes(const Traced& traced) const { return !m_filter || traced.command == *m_filter; }
  void AppendRow(const Traced& traced);

  ui::Control* m_list = nullptr;
  std::deque<Traced> m_packets;  // oldest first
  std::optional<std::uint32_t> m_filter;
  SecretRules m_rules;
};

// A header word as the tracer writes it: "0x%x" (lower case, no leading zeros).
std::string HexWord(std::uint32_t value);

}  // namespace app
