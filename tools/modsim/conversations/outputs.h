#pragma once

// The module's outputs: SetOutput switches the LED and the two relays.

#include <array>
#include <string>

#include "conversation.h"

namespace modsim {

class Outputs : public Conversation {
 public:
  explicit Outputs(Outbox& out) : m_out(out) {}

  void Handle(const Message& request, Millis now) override;
  // The outputs fall back to off with the power.
  void PowerCycle() override { m_on = {}; }

  // Each output and its state, as the status line shows them: "led=off relay0=on ...".
  std::string Text() const;

 private:
  Outbox& m_out;
  std::array<bool, 3> m_on{};  // LED, RELAY 0, RELAY 1
};

}  // namespace modsim
