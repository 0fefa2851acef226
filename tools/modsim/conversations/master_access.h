#pragma once

// Master mode's way in and out: EnterMasterMode by finger, password, device password or
// template (or the query whether anyone may enter freely), LeaveMasterMode, and the device
// password's SetMasterPassword and DeleteMasterPassword. The device password is this
// conversation's own; master mode itself is the core's, which every conversation reads.

#include <string>

#include "conversation.h"
#include "matcher.h"
#include "products.h"
#include "user_database.h"

namespace modsim {

class MasterAccess : public Conversation {
 public:
  // `devicePassword` is the one the module starts with; empty: none.
  MasterAccess(Outbox& out, const ModuleModel& model, MasterSwitch& master, Captures& captures, const Matcher& matcher,
               const UserDatabase& users, Journal& journal, std::string devicePassword)
      : m_out(out),
        m_model(model),
        m_master(master),
        m_captures(captures),
        m_matcher(matcher),
        m_users(users),
        m_journal(journal),
        m_devicePassword(std::move(devicePassword)) {}

  void Handle(const Message& request, Millis now) override;
  void OnCaptured(const Message& request, int finger, Millis now) override;

 private:
  void OnEnterMasterMode(const Message& request, Millis now);
  void OnSetMasterPassword(const Message& request, Millis now);
  void OnDeleteMasterPassword(const Message& request, Millis now);
  // The result of an attempt to enter: said in an event line (`detail` names the way and
  // the user) and the log for `id`, master mode on when it succeeded, and the reply.
  void Answer(const Message& request, std::uint32_t result, const std::string& id, const std::string& detail,
              Millis now);

  Outbox& m_out;
  const ModuleModel& m_model;
  MasterSwitch& m_master;
  Captures& m_captures;
  const Matcher& m_matcher;
  const UserDatabase& m_users;
  Journal& m_journal;
  std::string m_devicePassword;  // empty: none
};

}  // namespace modsim
