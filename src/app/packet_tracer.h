#pragma once

#include <cstdint>
#include <string>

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

  // The DATA column text: the first 24 data bytes, each "%x", concatenated. Secret bytes
  // (a password field, the module's own part of a user record) are written as "*" instead.
  static std::string DataPreview(const protocol::CPacket& packet, bool received, const SecretRules& rules);

  // What decides where secrets lie in the packets to come.
  void SetSecretRules(const SecretRules& rules) { m_rules = rules; }

 private:
  ui::Control* m_list = nullptr;
  int m_rowCount = 0;
  SecretRules m_rules;
};

// A header word as the tracer writes it: "0x%x" (lower case, no leading zeros).
std::string HexWord(std::uint32_t value);

}  // namespace app
