#pragma once

// The module's clock: calendar time kept as an offset from the PC's, set by SetTime and
// read by GetTime. The rest of the module reads it for what it stamps with the time (log
// records, enrolments, uploaded records).

#include <cstdint>
#include <functional>

#include "conversation.h"

namespace modsim {

// Calendar time of the PC, in seconds since 1970-01-01 00:00:00 of the local clock. The
// module's clock is kept as an offset from it.
using WallClock = std::function<std::int64_t()>;

class ModuleClock : public Conversation {
 public:
  // Without a wall clock the PC's time is 0.
  ModuleClock(Outbox& out, WallClock wallClock) : m_out(out), m_wallClock(std::move(wallClock)) {}

  // The module's time, seconds since 1970. A power cycle keeps it.
  std::int64_t Now() const { return WallNow() + m_offset; }

  void Handle(const Message& request, Millis now) override;

 private:
  std::int64_t WallNow() const { return m_wallClock ? m_wallClock() : 0; }
  void OnSetTime(const Message& request, Millis now);
  void OnGetTime(const Message& request, Millis now);

  Outbox& m_out;
  WallClock m_wallClock;
  std::int64_t m_offset = 0;  // module clock minus PC clock, seconds
};

}  // namespace modsim
