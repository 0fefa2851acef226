#include "output_line.h"

#include <algorithm>

namespace modsim {

void OutputLine::Queue(Bytes bytes, Millis at, std::uint32_t baud) {
  if (bytes.empty()) return;
  if (m_pace) {
    at = std::max(at, m_lineFreeAt);
    m_lineFreeAt = at + static_cast<Millis>((bytes.size() * 10000 + baud - 1) / baud);
  }
  // Keep the queue in time order: a held-back piece holds back what follows it.
  if (!m_out.empty()) at = std::max(at, m_out.back().readyAt);
  m_out.push_back(Segment{at, std::move(bytes), baud, 0});
}

Bytes OutputLine::Take(Millis now) {
  Bytes out;
  while (!m_out.empty()) {
    Segment& seg = m_out.front();
    if (seg.readyAt > now) break;
    std::size_t available = seg.bytes.size();
    if (m_pace) {
      // Ten bits a byte at the segment's speed.
      const auto elapsedUs = static_cast<std::uint64_t>(now - seg.readyAt) * 1000;
      available = std::min<std::size_t>(seg.bytes.size(), elapsedUs * seg.baud / 10 / 1000000 + 1);
    }
    out.insert(out.end(), seg.bytes.begin() + static_cast<std::ptrdiff_t>(seg.sent),
               seg.bytes.begin() + static_cast<std::ptrdiff_t>(available));
    seg.sent = available;
    if (seg.sent < seg.bytes.size()) break;
    m_out.pop_front();
  }
  return out;
}

std::size_t OutputLine::Drop() {
  const std::size_t lost = m_out.size();
  m_out.clear();
  m_lineFreeAt = 0;
  return lost;
}

std::optional<Millis> OutputLine::NextDue() const {
  if (m_out.empty()) return std::nullopt;
  const Segment& seg = m_out.front();
  // A paced segment in progress has more bytes due every millisecond.
  return seg.sent > 0 ? seg.readyAt + static_cast<Millis>(seg.sent * 10000 / seg.baud) : seg.readyAt;
}

}  // namespace modsim
