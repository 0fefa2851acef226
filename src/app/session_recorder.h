#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "files/session_file.h"

namespace app {

// Every frame that crosses the serial line, kept for saving: the bytes as they were on
// the line (bad checksums, short frames and frames cut short included), the time, the
// direction and the line (port, device, speed). Password fields of requests are replaced
// with '*' before a frame is kept, and the frame's data checksum is made right again, so
// no saved session shows them.
//
// Bounded: the newest kMaxFrames frames and kMaxBytes bytes of frames are kept; older
// ones are dropped and counted. Optionally every frame also goes to a file as it is
// recorded (a pcapng file flushed frame by frame, for runs that end in a crash or a
// pulled cable).
//
// Everything runs on the UI thread.
class SessionRecorder {
 public:
  static constexpr std::size_t kMaxFrames = 200000;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  SessionRecorder();
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Records one frame. `maskBegin`..`maskEnd` (frame byte offsets) is a password field
  // to hide; equal for none.
  void Record(const files::SessionLine& line, bool received, bool complete, std::span<const std::uint8_t> bytes,
              std::uint32_t maskBegin = 0, std::uint32_t maskEnd = 0);
  // Forgets every frame and the count of dropped ones (the live file goes on).
  void Clear();

  const std::deque<files::SessionFrame>& Frames() const { return m_frames; }
  const std::vector<files::SessionLine>& Lines() const { return m_lines; }
  std::uint64_t Dropped() const { return m_dropped; }

  // Starts writing every frame to `path` as well (a new pcapng file, replacing one that
  // exists). Returns false with `error` when the file cannot be created.
  bool StartLiveFile(const std::string& path, std::string& error);
  // Whether the live file failed since it was started (disk full, ...); its error.
  const std::string& LiveFileError() const { return m_liveError; }

  // The clock of the time stamps: microseconds since 1970 (tests fix it).
  std::function<std::int64_t()> m_clockUs;

 private:
  std::uint32_t LineIndex(const files::SessionLine& line);
  void WriteLive(std::span<const std::uint8_t> bytes);

  std::deque<files::SessionFrame> m_frames;
  std::vector<files::SessionLine> m_lines;
  std::size_t m_bytes = 0;
  std::uint64_t m_dropped = 0;
  // Monotonic time stamps: the wall clock read once, then moved on by a steady clock,
  // so a clock set back during a session cannot reorder its frames.
  std::int64_t m_lastUs = 0;

  std::FILE* m_live = nullptr;
  std::vector<bool> m_liveLines;  // lines already described in the live file
  std::string m_livePath;
  std::string m_liveError;
};

}  // namespace app
