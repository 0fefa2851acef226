#pragma once

// Who the module is and what it is doing: Open (refused in Auto-On), Close,
// GetVersion, GetProductCode and GetStatus. Keeps nothing of its own.

#include "conversation.h"
#include "conversations/sensor.h"
#include "matcher.h"
#include "sim_config.h"
#include "user_database.h"

namespace modsim {

class Connection : public Conversation {
 public:
  // `config` gives the product code and the firmware; `sensor`, `matcher` and `users`
  // what GetStatus reports.
  Connection(Outbox& out, const SimConfig& config, MasterSwitch& master, const UserDatabase& users,
             const Sensor& sensor, const Matcher& matcher)
      : m_out(out), m_config(config), m_master(master), m_users(users), m_sensor(sensor), m_matcher(matcher) {}

  void Handle(const Message& request, Millis now) override;

 private:
  void OnOpen(const Message& request, Millis now);

  Outbox& m_out;
  const SimConfig& m_config;
  MasterSwitch& m_master;
  const UserDatabase& m_users;
  const Sensor& m_sensor;
  const Matcher& m_matcher;
};

}  // namespace modsim
