#include "app/session_recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "protocol/packet.h"
#include "quorvel_version.h"
#include "serial/serial_port.h"

namespace app {

namespace {

constexpr std::size_t kHeaderBytes = protocol::kHeaderFrameSize;
constexpr std::size_t kDataSizeAt = 13;  // the fourth header word

std::uint32_t BigEndianAt(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

std::int64_t SystemMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Overwrites `masked` with '*' and notes them in the frame. A whole frame whose data
// checksum was right gets the one of its masked data; a wrong one is left as it came.
void HideSecrets(files::SessionFrame& f, std::span<const files::ByteRange> masked) {
  const bool whole = f.bytes.size() > kHeaderBytes + 4 && f.bytes[1] != protocol::kShortFrameMark &&
                     f.bytes.size() == kHeaderBytes + BigEndianAt(f.bytes, kDataSizeAt) + 4;
  const std::size_t sumAt = f.bytes.size() - 4;
  const bool sumRight = whole && protocol::DataSum(std::span(f.bytes).subspan(kHeaderBytes, sumAt - kHeaderBytes)) ==
                                     BigEndianAt(f.bytes, sumAt);
  for (const files::ByteRange& r : masked) {
    const std::size_t end = std::min<std::size_t>(r.end, f.bytes.size());
    if (r.begin >= end) continue;
    std::fill(f.bytes.begin() + r.begin, f.bytes.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{'*'});
    f.masked.push_back({r.begin, static_cast<std::uint32_t>(end)});
  }
  if (!sumRight) return;
  const std::uint32_t sum = protocol::DataSum(std::span(f.bytes).subspan(kHeaderBytes, sumAt - kHeaderBytes));
  for (std::size_t i = 0; i < 4; ++i) f.bytes[sumAt + i] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
}

}  // namespace

// Packets held back at most: a port whose drain times never come cannot hold the
// recording up for long.
constexpr std::size_t kMaxHeld = 4096;

SessionRecorder::SessionRecorder(std::uint64_t maxBytes, std::size_t maxFrames) : m_spool(maxBytes, maxFrames) {
  // Wall time at the start, then steady time from there.
  m_wallBaseUs = SystemMicros();
  m_steadyBaseNs = serial::SteadyNowNs();
  m_clockUs = [this] { return WallUs(serial::SteadyNowNs()); };
}

std::int64_t SessionRecorder::WallUs(std::int64_t steadyNs) const {
  return m_wallBaseUs + (steadyNs - m_steadyBaseNs) / 1000;
}

SessionRecorder::~SessionRecorder() {
  if (m_live != nullptr) std::fclose(m_live);
}

std::uint32_t SessionRecorder::LineIndex(const files::SessionLine& line) {
  const auto it = std::find(m_lines.begin(), m_lines.end(), line);
  if (it != m_lines.end()) return static_cast<std::uint32_t>(it - m_lines.begin());
  m_lines.push_back(line);
  return static_cast<std::uint32_t>(m_lines.size() - 1);
}

void SessionRecorder::Record(const files::SessionLine& line, bool received, bool complete,
                             std::span<const std::uint8_t> bytes, std::span<const files::ByteRange> masked) {
  files::SessionFrame f;
  f.timeUs = m_clockUs();
  f.received = received;
  f.complete = complete;
  f.bytes.assign(bytes.begin(), bytes.end());
  RecordFrame(line, std::move(f), masked);
}

void SessionRecorder::RecordFrame(const files::SessionLine& line, files::SessionFrame frame,
                                  std::span<const files::ByteRange> masked, std::uint64_t waitingFor) {
  frame.line = LineIndex(line);
  frame.masked.clear();
  if (!masked.empty()) HideSecrets(frame, masked);
  // In time order among the held packets (bytes still coming in were stamped earlier).
  auto at = m_held.end();
  while (at != m_held.begin() && std::prev(at)->frame.timeUs > frame.timeUs) --at;
  m_held.insert(at, HeldPacket{std::move(frame), waitingFor});
  Flush(m_horizonUs);
}

void SessionRecorder::RecordEvent(const std::string& portName, std::int64_t timeUs, std::string text) {
  files::SessionLine line;
  line.portName = portName;
  line.events = true;
  files::SessionFrame f;
  f.timeUs = timeUs;
  f.event = true;
  f.bytes.assign(text.begin(), text.end());
  RecordFrame(line, std::move(f), {});
}

void SessionRecorder::Drained(std::uint64_t writeSeq, std::int64_t timeUs) {
  for (HeldPacket& h : m_held)
    if (h.waitingFor == writeSeq) {
      h.waitingFor = 0;
      h.frame.lastUs = std::max(timeUs, h.frame.timeUs);
    }
  Flush(m_horizonUs);
}

void SessionRecorder::GiveUpWaiting() {
  for (HeldPacket& h : m_held) h.waitingFor = 0;
  Flush(m_horizonUs);
}

void SessionRecorder::Flush(std::int64_t horizonUs) {
  m_horizonUs = horizonUs;
  while (!m_held.empty()) {
    HeldPacket& h = m_held.front();
    const bool mayGo = h.waitingFor == 0 && (horizonUs == 0 || h.frame.timeUs < horizonUs);
    if (!mayGo && m_held.size() <= kMaxHeld) break;
    Keep(h.frame);
    m_held.pop_front();
  }
}

void SessionRecorder::Keep(files::SessionFrame& f) {
  // Never back in time, whatever the clocks did.
  if (f.timeUs < m_lastUs) {
    if (f.lastUs != 0) f.lastUs += m_lastUs - f.timeUs;
    f.timeUs = m_lastUs;
  }
  m_lastUs = f.timeUs;
  if (m_live != nullptr) {
    if (f.line >= m_liveLines.size()) m_liveLines.resize(f.line + 1, false);
    if (!m_liveLines[f.line]) {
      // Lines are described in the order they first carry a frame, so the file's
      // interface numbers are the recorder's.
      for (std::uint32_t i = 0; i <= f.line; ++i)
        if (!m_liveLines[i]) {
          WriteLive(files::PcapngInterface(m_lines[i]));
          m_liveLines[i] = true;
        }
    }
    WriteLive(files::PcapngPacket(f));
    if (m_liveError.empty()) ++m_liveFrames;
  }
  m_spool.Append(f);
}

void SessionRecorder::Clear() { m_spool.Clear(); }

bool SessionRecorder::StartLiveFile(const std::string& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = "Cannot record the session to " + path + ": " + std::strerror(errno);
    return false;
  }
  if (m_live != nullptr) std::fclose(m_live);
  m_live = f;
  m_livePath = path;
  m_liveError.clear();
  m_liveFrames = 0;
  // Lines already known are described again as they carry frames: the file numbers
  // them from 0 like the recorder does, so all of them go first.
  m_liveLines.assign(m_lines.size(), false);
  WriteLive(files::PcapngSectionHeader(std::string("Quorvel ") + QUORVEL_VERSION_TEXT));
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    WriteLive(files::PcapngInterface(m_lines[i]));
    m_liveLines[i] = true;
  }
  if (!m_liveError.empty()) {
    error = m_liveError;
    return false;
  }
  return true;
}

bool SessionRecorder::StopLiveFile(std::string& error) {
  if (m_live == nullptr) return true;
  const bool closed = std::fclose(m_live) == 0;
  const int closeErrno = errno;
  m_live = nullptr;
  const bool ok = closed && m_liveError.empty();
  if (!m_liveError.empty())
    error = m_liveError;
  else if (!closed)
    error = "Recording to " + m_livePath + " stopped: " + std::strerror(closeErrno);
  m_livePath.clear();
  m_liveError.clear();
  return ok;
}

void SessionRecorder::WriteLive(std::span<const std::uint8_t> bytes) {
  if (m_live == nullptr || !m_liveError.empty()) return;
  // Flushed frame by frame: what was recorded is on the disk when the program ends.
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_live) != bytes.size() || std::fflush(m_live) != 0)
    m_liveError = "Recording to " + m_livePath + " stopped: " + std::strerror(errno);
}

}  // namespace app
