#pragma once

// The module's transmit line: bytes queued to go out at a time, in order, optionally at
// the line rate. The simulator and the replay of a recording both send through it.

#include <cstdint>
#include <deque>
#include <optional>

#include "wire.h"

namespace modsim {

using Millis = std::int64_t;

class OutputLine {
 public:
  explicit OutputLine(bool pace = false) : m_pace(pace) {}

  // Queues `bytes` to go out from `at` (ms) at `baud` (bit/s, above 0). Paced, the line carries one thing
  // after another at ten bits a byte; either way nothing overtakes what was queued before.
  void Queue(Bytes bytes, Millis at, std::uint32_t baud);
  // The bytes on the line by `now`: all that are due, or, paced, as many as the line rate
  // has carried since each became due.
  Bytes Take(Millis now);
  // Forgets every byte not yet taken; returns how many queued pieces were lost.
  std::size_t Drop();
  // When more bytes become due; none with nothing queued.
  std::optional<Millis> NextDue() const;
  bool Empty() const { return m_out.empty(); }

 private:
  struct Segment {
    Millis readyAt;
    Bytes bytes;
    std::uint32_t baud;  // the line speed it goes out at
    std::size_t sent = 0;
  };

  bool m_pace;
  Millis m_lineFreeAt = 0;  // paced: when the line has sent everything queued so far
  std::deque<Segment> m_out;
};

}  // namespace modsim
