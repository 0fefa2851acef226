#pragma once

// Changes to one user: ModifyUser's authority, password and security level, and the
// replacement of a finger slot, template by template (from the host or scanned by the
// module). A slot's first template waits here for its second.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "conversation.h"
#include "matcher.h"
#include "products.h"
#include "sim_config.h"
#include "user_database.h"
#include "users.h"

namespace modsim {

class Modification : public Conversation {
 public:
  // `config` gives templates per user as they stand.
  Modification(Outbox& out, const SimConfig& config, const ModuleModel& model, Captures& captures, UserDatabase& users,
               const Matcher& matcher, Journal& journal)
      : m_out(out),
        m_config(config),
        m_model(model),
        m_captures(captures),
        m_users(users),
        m_matcher(matcher),
        m_journal(journal) {}

  void Handle(const Message& request, Millis now) override;
  void OnCaptured(const Message& request, int finger, Millis now) override;
  bool WorkUnderway() const override { return m_pendingSlot.has_value(); }
  void AbandonWork() override;
  void PowerCycle() override { m_pendingSlot.reset(); }

 private:
  // A slot's first template, waiting for the second.
  struct PendingSlot {
    std::string id;
    std::uint32_t code = 0;  // the first-template code it came with
    Print print;
  };

  // Whether the first template of the slot that the second-template `code` replaces waits
  // for user `id`, given the same way.
  bool FirstWaits(const std::string& id, std::uint32_t code) const;
  // Holds a slot's first template, or with the second replaces the slot (14 when it must
  // be of the first's finger and is not).
  std::uint32_t ApplySlotPrint(std::size_t user, std::uint32_t code, Print print);

  Outbox& m_out;
  const SimConfig& m_config;
  const ModuleModel& m_model;
  Captures& m_captures;
  UserDatabase& m_users;
  const Matcher& m_matcher;
  Journal& m_journal;
  std::optional<PendingSlot> m_pendingSlot;
};

}  // namespace modsim
