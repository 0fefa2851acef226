#pragma once

// Verification, identification and templates: Verify (by fingerprint or password),
// Identify, InstantMatch and GetTemplate on a live finger, InstantVerify and
// InstantIdentify on a template from the host. Keeps only the template an InstantMatch
// waits to compare with the finger.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "conversation.h"
#include "matcher.h"
#include "products.h"
#include "sim_config.h"
#include "templates.h"
#include "user_database.h"

namespace modsim {

class Matching : public Conversation {
 public:
  // `config` gives the product code and firmware, which decide the template layouts.
  Matching(Outbox& out, const SimConfig& config, const ModuleModel& model, Captures& captures, Matcher& matcher,
           const UserDatabase& users, Journal& journal)
      : m_out(out),
        m_config(config),
        m_model(model),
        m_captures(captures),
        m_matcher(matcher),
        m_users(users),
        m_journal(journal) {}

  void Handle(const Message& request, Millis now) override;
  void OnCaptured(const Message& request, int finger, Millis now) override;
  void PowerCycle() override { m_probe.reset(); }

 private:
  void OnVerify(const Message& request, Millis now);
  void OnIdentify(const Message& request, Millis now);
  void OnInstantMatch(const Message& request, Millis now);
  void OnGetTemplate(const Message& request, Millis now);
  void OnInstantVerify(const Message& request, Millis now);
  void OnInstantIdentify(const Message& request, Millis now);
  void VerifyCaptured(const Message& request, int finger, Millis now);
  void IdentifyCaptured(const Message& request, int finger, Millis now);
  void InstantMatchCaptured(const Message& request, int finger, Millis now);
  void TemplateCaptured(const Message& request, int finger, Millis now);
  // The user `id` a verification names; an unknown one is answered 5, with the event line
  // (`what` ID -> 5) and the log record `logCode`.
  std::optional<std::size_t> ClaimedUser(const Message& request, const std::string& id, const char* what,
                                         std::uint8_t logCode, Millis now);
  // Answers an identification: the user found (or none) in the event line (`said`, the
  // user, `note`), the log and the reply, which goes out at `at`.
  void ReplyIdentified(const Message& request, const std::optional<Match>& match, const std::string& said,
                       const std::string& note, std::uint8_t logCode, Millis at);

  Outbox& m_out;
  const SimConfig& m_config;
  const ModuleModel& m_model;
  Captures& m_captures;
  Matcher& m_matcher;
  const UserDatabase& m_users;
  Journal& m_journal;
  // The template of the InstantMatch whose capture waits (the sensor serves one capture
  // at a time, the latest asked for).
  std::optional<Template> m_probe;
};

}  // namespace modsim
