#pragma once

// The system options: GetSystemOption and SetSystemOption by number, SaveSystemOption and
// SetDefaultOption, SetTemplateCount with the capacity that follows from it, and the
// legacy generation's own option commands (0x40 to 0x4B). The values are the module's
// (the core keeps them, the log and the line speed depend on them); this conversation
// reads and changes them as the requests ask.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "conversation.h"
#include "products.h"
#include "sim_config.h"
#include "system_options.h"
#include "user_database.h"

namespace modsim {

class Configuration : public Conversation {
 public:
  // `config` gives the firmware and, as they stand, templates per user and the capacity,
  // which change only through `settings`.
  Configuration(Outbox& out, const SimConfig& config, const ModuleModel& model, Settings& settings,
                SystemOptions& options, const UserDatabase& users)
      : m_out(out), m_config(config), m_model(model), m_settings(settings), m_options(options), m_users(users) {}

  void Handle(const Message& request, Millis now) override;

  // The value of a system option as the module holds it (templates per user and the
  // user capacity included); none for an option it does not have.
  std::optional<std::uint32_t> Option(std::uint32_t code) const;

 private:
  void OnGetSystemOption(const Message& request, Millis now);
  void OnSetSystemOption(const Message& request, Millis now);
  void OnSaveSystemOption(const Message& request, Millis now);
  void OnSetDefaultOption(const Message& request, Millis now);
  void OnSetTemplateCount(const Message& request, Millis now);
  // The legacy generation's own option commands, 0x40 to 0x4B.
  void OnLegacyOption(const Message& request, Millis now);
  // Sets options all together when the module has each and accepts each value (else
  // nothing changes), says so in an event line and returns the result.
  std::uint32_t SetOptions(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values);

  Outbox& m_out;
  const SimConfig& m_config;
  const ModuleModel& m_model;
  Settings& m_settings;
  SystemOptions& m_options;
  const UserDatabase& m_users;
};

}  // namespace modsim
