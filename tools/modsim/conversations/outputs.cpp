/*
 * Handles SetOutput by looking Param1 up in kOutputs. The entry's position in that table is the
 * index into m_on, and Text walks m_on in the same order for its names. The table and m_on must
 * therefore keep the same order and size.
 */
#include "conversations/outputs.h"

#include <algorithm>
#include <iterator>

#include "commands.h"
#include "fields.h"

namespace modsim {

namespace {

struct OutputCode {
  std::uint32_t code;
  const char* name;
};
constexpr OutputCode kOutputs[] = {{0x01, "led"}, {0x40, "relay0"}, {0x41, "relay1"}};

}  // namespace

// SetOutput: Param1 the output (1 LED, 0x40 RELAY 0, 0x41 RELAY 1), Param2 1 on or 0 off;
// another output or state answers 9.
void Outputs::Handle(const Message& request, Millis now) {
  const auto it = std::find_if(std::begin(kOutputs), std::end(kOutputs),
                               [&](const OutputCode& o) { return o.code == request.param1; });
  // Both an output code missing from the table and a state other than 0 or 1 are refused with 9.
  if (it == std::end(kOutputs) || request.param2 > 1) {
    m_out.Event("output " + Hex(request.param1) + " " + std::to_string(request.param2) + " -> 9");
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  const bool on = request.param2 == 1;
  // For example, Param1 0x41 is found at position 2, so m_on[2] holds relay1.
  m_on[static_cast<std::size_t>(it - std::begin(kOutputs))] = on;
  m_out.Event(std::string("output ") + it->name + (on ? " on" : " off"));
  m_out.ReplyResult(request, kOk, now);
}

std::string Outputs::Text() const {
  std::string text;
  for (std::size_t i = 0; i < m_on.size(); ++i) {
    text += std::string(i == 0 ? "" : " ") + kOutputs[i].name + (m_on[i] ? "=on" : "=off");
  }
  return text;
}

}  // namespace modsim
