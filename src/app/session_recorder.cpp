#include "app/session_recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "protocol/packet.h"
#include "quorvel_version.h"
#include "serial/serial_port.h"

namespace app {

namespace {

constexpr std::size_t kHeaderBytes = protocol::kHeaderFrameSize;
constexpr std::size_t kDataSizeAt = 13;  // the fourth header word

// pcapng block types (the first, little-endian word of a block).
constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceBlock = 1;

std::uint32_t BlockType(std::span<const std::uint8_t> block) {
  if (block.size() < 4) return 0;
  return block[0] | static_cast<std::uint32_t>(block[1]) << 8 | static_cast<std::uint32_t>(block[2]) << 16 |
         static_cast<std::uint32_t>(block[3]) << 24;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string MiB(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// A new file at `path` that only its user can read (a file already there is replaced;
// O_EXCL so that nothing planted between the two steps is written through). Null with
// `reason` when it cannot be made.
std::FILE* CreateLiveFile(const std::string& path, std::string& reason) {
  ::unlink(path.c_str());  // when this fails, open says why
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    reason = std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
  }
  return f;
}

bool StatFreeSpace(const std::string& folder, std::uint64_t& freeBytes, std::string& error) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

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
  m_freeSpace = StatFreeSpace;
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

bool SessionRecorder::StartLiveFile(const std::string& path, std::string& error, const LiveFileLimits& limits) {
  const std::string first = limits.fileBytes > 0 ? RingFilePath(path, 1) : path;
  const std::string folder = FolderOf(first);
  std::uint64_t freeBytes = 0;
  std::string unknown;  // free space that cannot be read: a write that fails still says so
  if (m_freeSpace && m_freeSpace(folder, freeBytes, unknown) && freeBytes < kMinFreeBytes) {
    error = "Cannot record the session to " + first + ": only " + MiB(freeBytes) + " free on " + folder +
            " (a recording needs " + MiB(kMinFreeBytes) + ").";
    return false;
  }
  std::string reason;
  std::FILE* f = CreateLiveFile(first, reason);
  if (f == nullptr) {
    error = "Cannot record the session to " + first + ": " + reason;
    return false;
  }
  if (m_live != nullptr) std::fclose(m_live);
  m_live = f;
  m_livePath = path;
  m_liveNow = first;
  m_liveError.clear();
  m_liveFrames = 0;
  m_liveLimits = limits;
  m_liveNumber = limits.fileBytes > 0 ? 1 : 0;
  m_liveFileBytes = 0;
  m_liveFilePackets = 0;
  m_liveUnchecked = 0;
  m_liveHeader = files::PcapngSectionHeader(std::string("Quorvel ") + QUORVEL_VERSION_TEXT);
  m_liveInterfaces.clear();
  // Lines already known are described again as they carry frames: the file numbers
  // them from 0 like the recorder does, so all of them go first.
  m_liveLines.assign(m_lines.size(), false);
  WriteLive(m_liveHeader);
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
  if (m_livePath.empty()) return true;
  bool closed = true;
  int closeErrno = 0;
  if (m_live != nullptr) {
    closed = std::fclose(m_live) == 0;
    closeErrno = errno;
    m_live = nullptr;
  }
  const bool ok = closed && m_liveError.empty();
  if (!m_liveError.empty())
    error = m_liveError;
  else if (!closed)
    error = "Recording to " + m_liveNow + " stopped: " + std::strerror(closeErrno);
  m_livePath.clear();
  m_liveNow.clear();
  m_liveError.clear();
  return ok;
}

void SessionRecorder::WriteLive(std::span<const std::uint8_t> bytes) {
  if (m_live == nullptr || !m_liveError.empty()) return;
  const std::uint32_t type = BlockType(bytes);
  if (type != kSectionHeaderBlock && !MakeRoomInLive(bytes.size())) return;
  if (type == kInterfaceBlock)
    m_liveInterfaces.emplace_back(bytes.begin(), bytes.end());
  else if (type != kSectionHeaderBlock)
    ++m_liveFilePackets;
  PutLive(bytes);
}

bool SessionRecorder::PutLive(std::span<const std::uint8_t> block) {
  if (!m_liveError.empty()) return false;
  // Flushed block by block: what was recorded is on the disk when the program ends.
  if (std::fwrite(block.data(), 1, block.size(), m_live) != block.size() || std::fflush(m_live) != 0) {
    m_liveError = "Recording to " + m_liveNow + " stopped: " + std::strerror(errno);
    return false;
  }
  m_liveFileBytes += block.size();
  return FreeSpaceLeft(block.size());
}

bool SessionRecorder::MakeRoomInLive(std::size_t size) {
  // A block larger than the limit still goes into a file of its own.
  if (m_liveLimits.fileBytes == 0 || m_liveFilePackets == 0 || m_liveFileBytes + size <= m_liveLimits.fileBytes)
    return true;
  return OpenLive(RingFilePath(m_livePath, m_liveNumber + 1));
}

bool SessionRecorder::OpenLive(const std::string& path) {
  std::string reason;
  std::FILE* f = CreateLiveFile(path, reason);
  if (f == nullptr) {
    m_liveError = "Recording to " + m_livePath + " stopped: cannot create " + path + ": " + reason;
    return false;
  }
  const bool closed = std::fclose(m_live) == 0;
  const int closeErrno = errno;
  m_live = f;
  if (!closed) {
    // What the last file holds is not sure: the recording stops there.
    m_liveError = "Recording to " + m_liveNow + " stopped: " + std::strerror(closeErrno);
    std::fclose(m_live);
    m_live = nullptr;
    ::unlink(path.c_str());
    return false;
  }
  ++m_liveNumber;
  m_liveNow = path;
  m_liveFileBytes = 0;
  m_liveFilePackets = 0;
  if (m_liveLimits.files > 0 && m_liveNumber > m_liveLimits.files)
    ::unlink(RingFilePath(m_livePath, m_liveNumber - m_liveLimits.files).c_str());
  // Each file opens on its own: the section header and every interface so far, in the
  // order the first file has them, so packets keep their interface numbers.
  PutLive(m_liveHeader);
  for (const std::vector<std::uint8_t>& block : m_liveInterfaces) PutLive(block);
  return m_liveError.empty();
}

bool SessionRecorder::FreeSpaceLeft(std::uint64_t size) {
  m_liveUnchecked += size;
  if (m_liveUnchecked < kFreeSpaceEveryBytes || !m_liveError.empty()) return m_liveError.empty();
  m_liveUnchecked = 0;
  const std::string folder = FolderOf(m_liveNow);
  std::uint64_t freeBytes = 0;
  std::string unknown;
  if (!m_freeSpace || !m_freeSpace(folder, freeBytes, unknown) || freeBytes >= kMinFreeBytes) return true;
  m_liveError = "Recording to " + m_liveNow + " stopped: only " + MiB(freeBytes) + " free on " + folder +
                "; it stops below " + MiB(kMinFreeBytes) +
                " so that the disk does not fill (what was written is kept).";
  return false;
}

}  // namespace app
