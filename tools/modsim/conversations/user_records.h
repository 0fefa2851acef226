#pragma once

// The user database as a whole: DeleteUser, DeleteAll and SetAuthority, the ID lists
// (GetUserList, GetMasterList) in packets, and whole user records out (DownloadUser, by
// ID or walking the database) and in (UploadUser). Keeps only where a walk of the
// database has got to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversation.h"
#include "conversations/module_clock.h"
#include "matcher.h"
#include "products.h"
#include "sim_config.h"
#include "templates.h"
#include "user_database.h"
#include "users.h"

namespace modsim {

// How long the module writes an uploaded record to its database.
inline constexpr std::int64_t kUploadStoreMs = 30;

class UserRecords : public Conversation {
 public:
  // `config` gives templates per user as they stand, which decide the record layouts;
  // `matcher` the minutiae of the module's own templates; `clock` the time stamp of a
  // record that carries none.
  UserRecords(Outbox& out, const SimConfig& config, const ModuleModel& model, UserDatabase& users,
              const Matcher& matcher, Journal& journal, const ModuleClock& clock)
      : m_out(out),
        m_config(config),
        m_model(model),
        m_users(users),
        m_matcher(matcher),
        m_journal(journal),
        m_clock(clock) {}

  void Handle(const Message& request, Millis now) override;

 private:
  void OnDeleteUser(const Message& request, Millis now);
  void OnDeleteAll(const Message& request, Millis now);
  void OnSetAuthority(const Message& request, Millis now);
  // GetUserList 0x30 and GetMasterList 0x31: the IDs in pages of at most 256.
  void OnGetList(const Message& request, Millis now);
  void OnDownloadUser(const Message& request, Millis now);
  void OnUploadUser(const Message& request, Millis now);
  // Why a record type is refused: the module's layouts do not have it.
  std::string NoSuchType() const;
  // The minutiae of a user's templates, two per slot, angles in 1/256 turns.
  std::vector<Minutiae> TemplatesOf(const User& user) const;

  Outbox& m_out;
  const SimConfig& m_config;
  const ModuleModel& m_model;
  UserDatabase& m_users;
  const Matcher& m_matcher;
  Journal& m_journal;
  const ModuleClock& m_clock;
  std::optional<std::size_t> m_walkNext;  // DownloadUser: the database index the next "next" gives
};

}  // namespace modsim
