#pragma once

// Registration of new users, scan by scan: RegisterUser (one finger, or two with four
// templates per user, two scans each) and RegisterFingers (up to ten fingers, then an
// end request). The registration under way between its scans is this conversation's
// own; the user is stored in the shared database once the last scan is done.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "conversation.h"
#include "conversations/module_clock.h"
#include "draws.h"
#include "products.h"
#include "sim_config.h"
#include "user_database.h"
#include "users.h"

namespace modsim {

class Registration : public Conversation {
 public:
  // `config` gives templates per user as they stand; `clock` the enrolment time.
  Registration(Outbox& out, const SimConfig& config, const ModuleModel& model, Captures& captures, UserDatabase& users,
               Journal& journal, const ModuleClock& clock)
      : m_out(out),
        m_config(config),
        m_model(model),
        m_captures(captures),
        m_users(users),
        m_journal(journal),
        m_clock(clock),
        m_enrolRng(StreamSeed(config.seed, kEnrolStream)) {}

  void Handle(const Message& request, Millis now) override;
  void OnCaptured(const Message& request, int finger, Millis now) override;
  bool WorkUnderway() const override { return m_underway.has_value(); }
  void AbandonWork() override;
  void PowerCycle() override { m_underway.reset(); }

 private:
  // A registration under way, between its scans.
  struct UnderWay {
    std::uint32_t command = 0;  // RegisterUser or RegisterFingers
    std::string id;
    bool autoId = false;  // the ID was picked by the module
    std::string password;
    bool master = false;
    std::optional<std::uint32_t> lastStep;  // the step of the last scan done; none before the first
    std::uint32_t fingerIndex = 0;          // RegisterFingers: the finger under way
    std::optional<int> firstScan;           // the slot under way: the finger its first scan saw
    std::vector<FingerSlot> done;           // slots with both scans
    bool failsToEnrol = false;              // the scans will be too poor for a template
  };

  void OnRegisterUser(const Message& request, Millis now);
  void OnRegisterFingers(const Message& request, Millis now);
  // The user, stored unless the database changed between the scans so that it cannot be.
  void Store(const Message& request, Millis now);
  // Whether the registration starting now will fail to enrol: one draw per registration,
  // none while failures to enrol are off.
  bool DrawFailureToEnrol();

  Outbox& m_out;
  const SimConfig& m_config;
  const ModuleModel& m_model;
  Captures& m_captures;
  UserDatabase& m_users;
  Journal& m_journal;
  const ModuleClock& m_clock;
  std::mt19937_64 m_enrolRng;
  std::optional<UnderWay> m_underway;
};

}  // namespace modsim
