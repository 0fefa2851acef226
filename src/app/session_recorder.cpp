#include "app/session_recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "protocol/packet.h"
#include "quorvel_version.h"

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

SessionRecorder::SessionRecorder(std::uint64_t maxBytes, std::size_t maxFrames) : m_spool(maxBytes, maxFrames) {
  // Wall time at the start, then steady time from there.
  const std::int64_t wall = SystemMicros();
  const auto steady = std::chrono::steady_clock::now();
  m_clockUs = [wall, steady] {
    return wall + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - steady)
                      .count();
  };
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
  files::SessionFrame& f = m_frame;
  f.timeUs = std::max(m_lastUs, m_clockUs());
  m_lastUs = f.timeUs;
  f.line = LineIndex(line);
  f.received = received;
  f.complete = complete;
  f.bytes.assign(bytes.begin(), bytes.end());
  f.masked.clear();
  if (!masked.empty()) HideSecrets(f, masked);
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
