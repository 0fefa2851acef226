#include "replay.h"

#include <algorithm>
#include <numeric>

#include "faults.h"

namespace modsim {

namespace {

constexpr std::uint8_t kMaskByte = 0x2A;
constexpr std::size_t kHeaderBytes = 25;  // 0x7E and six words
constexpr std::size_t kSumBytes = 4;
constexpr std::size_t kDataSizeAt = 13;  // the fourth word
// A recorded gap longer than this (a clock step in the recording) is cut to it.
constexpr std::uint64_t kMaxReplayGapMs = 3600000;

std::uint32_t SumOf(const Bytes& b, std::size_t from, std::size_t to) {
  return std::accumulate(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                         std::uint32_t{0});
}

bool InMasked(const RecordedFrame& f, std::size_t i) {
  return std::any_of(f.masked.begin(), f.masked.end(), [i](const auto& r) { return i >= r.first && i < r.second; });
}

// Whether byte 1..4 of `frame` hold a command: a full frame's start.
std::optional<std::uint32_t> CommandOf(const Bytes& frame) {
  if (frame.size() < 5 || frame[0] != 0x7E) return std::nullopt;
  return ReadBe32(frame.data() + 1);
}

}  // namespace

std::optional<std::size_t> FirstDifference(const Bytes& sent, const RecordedFrame& recorded) {
  Bytes masked = sent;
  if (!recorded.masked.empty()) {
    // A full frame whose data checksum was right gets one for the masked data, as the
    // recorder wrote it; a wrong one stays wrong and shows.
    const std::size_t dataSize = masked.size() >= kHeaderBytes ? ReadBe32(masked.data() + kDataSizeAt) : 0;
    const bool whole = dataSize > 0 && masked.size() == kHeaderBytes + dataSize + kSumBytes;
    const std::size_t sumAt = kHeaderBytes + dataSize;
    const bool sumRight = whole && SumOf(masked, kHeaderBytes, sumAt) == ReadBe32(masked.data() + sumAt);
    for (std::size_t i = 0; i < masked.size(); ++i)
      if (InMasked(recorded, i)) masked[i] = kMaskByte;
    if (sumRight) {
      masked.resize(sumAt);
      AppendBe32(masked, SumOf(masked, kHeaderBytes, sumAt));
    }
  }
  const Bytes& want = recorded.bytes;
  const std::size_t common = std::min(masked.size(), want.size());
  for (std::size_t i = 0; i < common; ++i)
    if (masked[i] != want[i] && !InMasked(recorded, i)) return i;
  if (masked.size() != want.size()) return common;
  return std::nullopt;
}

Replayer::Replayer(Recording recording, ReplayConfig config)
    : m_recording(std::move(recording)), m_config(config), m_line(config.pace) {}

void Replayer::Receive(std::span<const std::uint8_t> bytes, Millis now, std::uint32_t /*lineBaud*/) {
  for (const std::uint8_t b : bytes) {
    Millis at = now;
    if (m_config.pace) {
      m_inLineFreeUs =
          std::max<std::int64_t>(m_inLineFreeUs, now * 1000) + 10000000 / static_cast<std::int64_t>(m_config.baud);
      at = (m_inLineFreeUs + 999) / 1000;
    }
    // The frame's own bytes, from its 0x7E on: bytes between frames are no part of it.
    const bool wasIdle = m_reader.Idle();
    if (wasIdle) m_frame.clear();
    auto result = m_reader.Push(b);
    if (!wasIdle || !m_reader.Idle()) m_frame.push_back(b);
    if (!result) continue;
    if (result->outcome == RequestReader::Outcome::Oversize) {
      Event("replay rx-oversize " + CommandName(result->message.command));
      continue;
    }
    // A request with a bad checksum is compared like any other: the recorded one may
    // have had it too.
    Handle(m_frame, result->message.command, at);
  }
}

std::optional<std::size_t> Replayer::FindRequest(std::uint32_t command) const {
  const auto& frames = m_recording.frames;
  for (std::size_t i = m_next; i < frames.size(); ++i)
    if (frames[i].outbound && CommandOf(frames[i].bytes) == command) return i;
  return std::nullopt;
}

void Replayer::Handle(const Bytes& frame, std::uint32_t command, Millis at) {
  const std::string request = "request " + std::to_string(++m_requests) + " " + CommandName(command);
  const auto found = FindRequest(command);
  if (!found) {
    ++m_departures;
    Event("replay departs: " + request + " has no recorded match after " + std::to_string(m_lastMatched));
    return;
  }
  const auto& frames = m_recording.frames;
  std::optional<std::size_t> firstSkipped, lastSkipped;
  for (std::size_t i = m_next; i < *found; ++i) {
    if (!frames[i].outbound) continue;
    if (!firstSkipped) firstSkipped = frames[i].number;
    lastSkipped = frames[i].number;
  }
  if (firstSkipped) {
    Event("replay skipped recorded " + std::to_string(*firstSkipped) +
          (*lastSkipped != *firstSkipped ? ".." + std::to_string(*lastSkipped) : ""));
  }
  const RecordedFrame& recorded = frames[*found];
  if (const auto at = FirstDifference(frame, recorded)) {
    ++m_departures;
    Event("replay departs: " + request + " differs from recorded " + std::to_string(recorded.number) + " at byte " +
          std::to_string(*at));
  } else {
    Event("replay " + request + " matches recorded " + std::to_string(recorded.number));
  }
  m_next = *found + 1;
  m_lastMatched = recorded.number;
  QueueReplies(*found, at);
  const bool more = std::any_of(frames.begin() + static_cast<std::ptrdiff_t>(m_next), frames.end(),
                                [](const RecordedFrame& f) { return f.outbound; });
  if (!more && !m_ended) {
    m_ended = true;
    Event("replay end of recording");
  }
}

void Replayer::QueueReplies(std::size_t request, Millis at) {
  const auto& frames = m_recording.frames;
  // What the module sent by itself before the first recorded request goes out with the
  // first request matched, ahead of its replies.
  if (!m_leadingSent) {
    m_leadingSent = true;
    for (std::size_t i = 0; i < frames.size() && !frames[i].outbound; ++i)
      m_line.Queue(frames[i].bytes, at, m_config.baud);
  }
  const std::uint64_t requestUs = frames[request].timeUs;
  for (std::size_t i = request + 1; i < frames.size() && !frames[i].outbound; ++i) {
    Millis due = at;
    if (m_config.timing && frames[i].timeUs > requestUs)
      due += static_cast<Millis>(std::min((frames[i].timeUs - requestUs) / 1000, kMaxReplayGapMs));
    m_line.Queue(frames[i].bytes, due, m_config.baud);
  }
}

Bytes Replayer::TakeOutput(Millis now) { return m_line.Take(now); }

void Replayer::DropOutput() {
  if (const std::size_t lost = m_line.Drop(); lost > 0) Event("output lost: " + std::to_string(lost) + " replies");
}

std::optional<Millis> Replayer::NextDeadline() const { return m_line.NextDue(); }

std::vector<std::string> Replayer::TakeEvents() {
  std::vector<std::string> out;
  out.swap(m_events);
  return out;
}

bool Replayer::Control(const std::string& line, Millis /*now*/, std::string& error) {
  if (line == "status") {
    const std::size_t last = m_recording.frames.empty() ? 0 : m_recording.frames.back().number;
    Event("status replay position=" + std::to_string(m_lastMatched) + "/" + std::to_string(last) + " requests=" +
          std::to_string(m_requests) + " departures=" + std::to_string(m_departures) + (m_ended ? " ended" : ""));
    return true;
  }
  error = "replaying a recording: only status, unplug, plug and quit, not: " + line;
  return false;
}

}  // namespace modsim
