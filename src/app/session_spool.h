#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "files/session_file.h"

namespace app {

// The frames of a session recording, kept in a file rather than in memory: memory holds
// only where each frame lies. The file is made on the first frame in the user's cache
// folder ($XDG_CACHE_HOME/quorvel, else ~/.cache/quorvel; folders it makes are 0700), is
// readable and writable by its owner only (0600), and is unlinked as soon as it is open,
// so it goes with the program however the program ends; the spool reaches it through its
// descriptor alone.
//
// Bounded: the file is a ring of `capacityBytes`; a frame that does not fit before the
// ring's end starts again at its beginning, and the oldest frames it writes over, like
// frames beyond `maxFrames`, are dropped and counted. A frame longer than the ring is
// dropped at once.
//
// A spool that cannot be made or written stops: Error() says why, once set it stays, and
// every later frame is refused and counted as not kept. Frames kept before stay readable.
// Clear() forgets everything, the failure included, and lets the next frame try again.
//
// Everything runs on one thread (the UI thread).
class SessionSpool {
 public:
  SessionSpool(std::uint64_t capacityBytes, std::size_t maxFrames);
  ~SessionSpool();
  SessionSpool(const SessionSpool&) = delete;
  SessionSpool& operator=(const SessionSpool&) = delete;

  // Keeps `frame` (its bytes, time, line, direction, completeness and masked ranges).
  // False when the spool has failed (Error() says why; NotKept() counts the frame). A
  // frame longer than the ring is dropped and counted, which is no failure.
  bool Append(const files::SessionFrame& frame);
  // Calls `visit` with each frame kept, oldest first; the frame given is valid during the
  // call only. False with `error` set when the file cannot be read back.
  bool ForEach(const std::function<void(const files::SessionFrame&)>& visit, std::string& error) const;
  // Forgets every frame and both counts, and the failure; the file is emptied.
  void Clear();

  std::size_t Count() const { return m_index.size(); }
  std::uint64_t Dropped() const { return m_dropped; }
  std::uint64_t NotKept() const { return m_notKept; }
  const std::string& Error() const { return m_error; }
  // The file's name while it was being made (it is unlinked at once); empty before.
  const std::string& Path() const { return m_path; }

  // Where the spool goes: $XDG_CACHE_HOME/quorvel when that is an absolute path, else
  // $HOME/.cache/quorvel (the home folder of the user's account when HOME is not set).
  // Empty when neither can be found.
  static std::string CacheFolder();

 private:
  bool Open();
  bool Fail(std::string error);
  void DropOverwritten(std::uint64_t keepFrom);

  std::uint64_t m_capacity;
  std::size_t m_maxFrames;
  int m_fd = -1;
  std::string m_path;
  std::string m_error;
  // Where each frame starts, oldest first, counted in bytes written since the spool was
  // (last) emptied; byte p of that count lies at file offset p % capacity.
  std::deque<std::uint64_t> m_index;
  std::uint64_t m_end = 0;  // where the next frame goes, in the same count
  std::uint64_t m_dropped = 0;
  std::uint64_t m_notKept = 0;
  std::vector<std::uint8_t> m_header;  // scratch for a frame's header, reused
  mutable files::SessionFrame m_read;  // scratch for reading back, reused
};

}  // namespace app
