#pragma once

// Reading the event log: GetLogData by its five types, one record or pages of them, and
// DeleteAllLogs. The records themselves are the module's (the core writes them as work is
// done); this conversation keeps only the paged read under way.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "conversation.h"
#include "event_log.h"
#include "sim_config.h"

namespace modsim {

class LogRead : public Conversation {
 public:
  // `config` gives the records per packet.
  LogRead(Outbox& out, const SimConfig& config, EventLog& log) : m_out(out), m_config(config), m_log(log) {}

  void Handle(const Message& request, Millis now) override;
  void PowerCycle() override { m_read.reset(); }

 private:
  void OnGetLogData(const Message& request, Millis now);
  void OnDeleteAllLogs(const Message& request, Millis now);

  Outbox& m_out;
  const SimConfig& m_config;
  EventLog& m_log;
  // A read of types 3 and 4 under way: the records its packet 0 chose, by their numbers,
  // and the records per packet. Later packets of the same type keep to it, so records
  // written meanwhile do not shift the pages.
  struct PagedRead {
    std::uint32_t type = 0;
    std::uint32_t firstNumber = 0;
    std::size_t count = 0;
    std::size_t page = 1;
  };
  std::optional<PagedRead> m_read;
};

}  // namespace modsim
