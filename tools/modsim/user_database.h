#pragma once

// The module's user database as every conversation that works with users shares it: the
// users in enrolment order, the records it has room for at the template count that holds
// now, and whether an uploaded record is still being written. The core owns it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output_line.h"
#include "products.h"
#include "sim_config.h"
#include "users.h"

namespace modsim {

class UserDatabase {
 public:
  // The users of `config`, those without an enrolment time enrolled one a minute from a
  // fixed morning on. `config` stays the say on templates per user and the capacity as
  // they change; `model` gives the ID length.
  UserDatabase(const SimConfig& config, const ModuleModel& model);

  const std::vector<User>& Users() const { return m_users; }
  std::vector<User>& Users() { return m_users; }
  // The index of the user with `id`, or none.
  std::optional<std::size_t> Find(const std::string& id) const;
  bool Full() const { return m_users.size() >= m_config.capacity; }
  // Records the database holds with `templates` per user: twice as many with 2 as with 4.
  std::size_t CapacityFor(int templates) const { return templates == 4 ? m_capacityAt2 / 2 : m_capacityAt2; }
  // 0 when `id` may be given to a new user, else the result that refuses it (5 not an
  // ID, 4 in use, 6 no room).
  std::uint32_t CheckNewId(const std::string& id) const;
  // The lowest positive number not in use as an ID, as text.
  std::string FreeNumberId() const;

  // An uploaded record is written until `until`; GetStatus says so meanwhile.
  void StoreUntil(Millis until) { m_storingUntil = until; }
  bool Storing(Millis now) const { return now < m_storingUntil; }

 private:
  const SimConfig& m_config;
  const ModuleModel& m_model;
  std::vector<User> m_users;
  std::size_t m_capacityAt2 = 0;  // the records it holds with 2 templates per user
  Millis m_storingUntil = 0;
};

}  // namespace modsim
