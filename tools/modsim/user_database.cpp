/*
 * Builds the shared user database from the configuration and answers questions about IDs: which
 * user holds one, whether one may go to a new user, and which number is free for one. Every lookup
 * is a linear walk over the users in enrolment order.
 */
#include "user_database.h"

#include <algorithm>
#include <unordered_set>

#include "commands.h"

namespace modsim {

UserDatabase::UserDatabase(const SimConfig& config, const ModuleModel& model)
    : m_config(config),
      m_model(model),
      m_users(config.users),
      m_capacityAt2(config.templates == 4 ? config.capacity * 2 : config.capacity) {
  // Users given at start were enrolled one a minute from a fixed morning on.
  constexpr std::int64_t kPresetEnrolment = 1267434000;  // 2010-03-01 09:00:00
  for (std::size_t i = 0; i < m_users.size(); ++i) {
    // The index counts every user, so with two preset users and the second without a time, it gets
    // the fixed morning plus 60 seconds.
    if (m_users[i].enrolled == 0) m_users[i].enrolled = kPresetEnrolment + static_cast<std::int64_t>(i) * 60;
  }
}

std::optional<std::size_t> UserDatabase::Find(const std::string& id) const {
  for (std::size_t i = 0; i < m_users.size(); ++i) {
    if (m_users[i].id == id) return i;
  }
  return std::nullopt;
}

std::uint32_t UserDatabase::CheckNewId(const std::string& id) const {
  // One byte fewer than the ID field; an idLength of 0 or 1 allows no ID, so every ID is refused
  // as invalid.
  const std::size_t maxId = m_model.idLength > 1 ? static_cast<std::size_t>(m_model.idLength - 1) : 0;
  const bool printable = std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c <= '~'; });
  // The checks run in this order, so a malformed ID reports as invalid even when it is also in use
  // or the database is full.
  if (id.empty() || id.size() > maxId || !printable) return kInvalidId;
  if (Find(id)) return kUsedId;
  if (Full()) return kDatabaseFull;
  return 0;
}

std::string UserDatabase::FreeNumberId() const {
  std::unordered_set<std::string> used;
  for (const User& u : m_users) used.insert(u.id);
  // Compared as text, so an ID "01" does not take 1; with IDs "1", "2" and "4" the loop returns
  // "3".
  for (std::uint64_t n = 1;; ++n) {
    std::string id = std::to_string(n);
    if (used.count(id) == 0) return id;
  }
}

}  // namespace modsim
