/*
 * Keeps session frames in an unlinked file in the cache folder that is used as a byte ring, and
 * memory holds only where each frame starts. Append is the only writer: the first call opens the
 * file through Open, then each call builds the frame's header, masked ranges and cause in
 * m_header. It places the frame so it never wraps, drops the frames it will write over, and writes
 * header and bytes with one pwritev. ForEach walks m_index, oldest first, reading each frame back
 * with pread into one reused frame. A failure sets m_error, and Append then refuses every frame
 * until Clear empties the error, the index and the file.
 */
#include "app/session_spool.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace app {

namespace {

// A frame in the file: its header, its masked ranges, its bytes. Numbers in the host's
// byte order: the file never leaves the program that writes it.
//   0  time (8 bytes)   8  line (4)   12  length of the bytes (4)
//   16 flags (1)        17 unused (1) 18  number of masked ranges (2)
//   20 time of the last byte (8)      28  length of the cause (2)   30 unused (2)
//   32 each masked range: begin (4), end (4); then the cause's text
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kRangeBytes = 8;
// The cause's length is stored in a 2-byte field, so a longer cause is cut to this many bytes.
constexpr std::size_t kMaxCause = 0xFFFF;
constexpr std::uint8_t kFlagReceived = 1;
constexpr std::uint8_t kFlagComplete = 2;
constexpr std::uint8_t kFlagUnframed = 4;
constexpr std::uint8_t kFlagEvent = 8;
// Folders made for the spool are for their owner only; the file itself is set to 0600 with fchmod
// after it is made.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Appends the value's raw bytes in host order, which is the layout the comment above describes.
template <typename T>
void Put(std::vector<std::uint8_t>& out, T value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// Uses memcpy because a field in the read buffer need not be aligned for T.
template <typename T>
T Get(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Reads `size` bytes at `offset` whole; false on an error or an early end.
bool ReadAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
  auto* p = static_cast<std::uint8_t*>(into);
  while (size > 0) {
    // pread may return fewer bytes than asked, so the loop moves on by what it got until all
    // `size` bytes are read.
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // An end of file before `size` bytes gives errno EIO, so the caller's strerror still has a
      // cause to report.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Writes the two pieces at `offset` whole; false on an error.
bool WriteAt(int fd, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second, std::uint64_t offset) {
  // iovec takes non-const pointers; pwritev only reads from them.
  iovec parts[2] = {{const_cast<std::uint8_t*>(first.data()), first.size()},
                    {const_cast<std::uint8_t*>(second.data()), second.size()}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    // Empty pieces are skipped, so a write with nothing left ends the loop. Without this, pwritev
    // would return 0 and that would count as a failure.
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    const ssize_t n = ::pwritev(fd, next, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Writing no bytes while data is left is reported as a full disk.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    offset += static_cast<std::uint64_t>(n);
    auto left = static_cast<std::size_t>(n);
    // Moves past what a partial write took. Example: pieces of 40 and 100 bytes and n = 60 use up
    // the first piece and leave 80 bytes of the second, starting 20 bytes in.
    while (left > 0 && count > 0) {
      const std::size_t take = std::min(left, next->iov_len);
      next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + take;
      next->iov_len -= take;
      left -= take;
      if (next->iov_len == 0) {
        ++next;
        --count;
      }
    }
  }
  return true;
}

}  // namespace

// A maxFrames of at least 1 lets the frame-count loop in Append stop once the deque is small
// enough. With 0, that loop would keep popping an empty deque.
SessionSpool::SessionSpool(std::uint64_t capacityBytes, std::size_t maxFrames)
    : m_capacity(capacityBytes), m_maxFrames(std::max<std::size_t>(maxFrames, 1)) {}

SessionSpool::~SessionSpool() {
  if (m_fd >= 0) ::close(m_fd);
}

// Only absolute paths are accepted: a relative XDG_CACHE_HOME or HOME is ignored. When HOME is
// unusable, the account's home folder from the password database is tried next.
std::string SessionSpool::CacheFolder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/quorvel";
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid());
             pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
    home = pw->pw_dir;
  }
  if (home.empty()) return {};
  return home + "/.cache/quorvel";
}

bool SessionSpool::Fail(std::string error) {
  m_error = std::move(error);
  return false;
}

bool SessionSpool::Open() {
  const std::string folder = CacheFolder();
  if (folder.empty())
    return Fail("Cannot keep the session recording: no cache folder (neither XDG_CACHE_HOME nor HOME is set)");
  // The missing levels, one at a time (the first ones usually exist).
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string level = folder.substr(0, at);
    if (::mkdir(level.c_str(), kFolderMode) != 0 && errno != EEXIST)
      return Fail("Cannot keep the session recording: cannot create " + level + ": " + std::strerror(errno));
  }
  std::string name = folder + "/session-XXXXXX";
  // mkostemp replaces XXXXXX with a unique name and opens the file, and O_CLOEXEC keeps the
  // descriptor out of child processes.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Fail("Cannot keep the session recording in " + folder + ": " + std::strerror(errno));
  if (::fchmod(fd, kFileMode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(name.c_str());
    return Fail("Cannot keep the session recording in " + name + ": " + std::strerror(error));
  }
  // Nobody else needs the name: without it the file goes when the descriptor closes,
  // whether the program ends normally or not.
  ::unlink(name.c_str());
  m_fd = fd;
  // The name is kept only for error messages, because the file is already unlinked.
  m_path = std::move(name);
  return true;
}

// Start positions rise along m_index, so every frame starting before `keepFrom` is at the front.
void SessionSpool::DropOverwritten(std::uint64_t keepFrom) {
  while (!m_index.empty() && m_index.front() < keepFrom) {
    m_index.pop_front();
    ++m_dropped;
  }
}

bool SessionSpool::Append(const files::SessionFrame& frame) {
  // The file is opened lazily, here on the first frame. A spool that has failed before counts each
  // later frame as not kept.
  if (!m_error.empty() || (m_fd < 0 && !Open())) {
    ++m_notKept;
    return false;
  }
  m_header.clear();
  Put<std::int64_t>(m_header, frame.timeUs);
  Put<std::uint32_t>(m_header, frame.line);
  Put<std::uint32_t>(m_header, static_cast<std::uint32_t>(frame.bytes.size()));
  const std::uint8_t flags = (frame.received ? kFlagReceived : 0) | (frame.complete ? kFlagComplete : 0) |
                            (frame.unframed ? kFlagUnframed : 0) | (frame.event ? kFlagEvent : 0);
  Put<std::uint8_t>(m_header, flags);
  Put<std::uint8_t>(m_header, 0);
  // The count field is 2 bytes, so at most 65535 ranges are counted, and the loop below writes the
  // same number.
  Put<std::uint16_t>(m_header, static_cast<std::uint16_t>(std::min<std::size_t>(frame.masked.size(), 0xFFFF)));
  const std::size_t causeLength = std::min(frame.cause.size(), kMaxCause);
  Put<std::int64_t>(m_header, frame.lastUs);
  Put<std::uint16_t>(m_header, static_cast<std::uint16_t>(causeLength));
  Put<std::uint16_t>(m_header, 0);
  for (std::size_t i = 0; i < frame.masked.size() && i < 0xFFFF; ++i) {
    Put<std::uint32_t>(m_header, frame.masked[i].begin);
    Put<std::uint32_t>(m_header, frame.masked[i].end);
  }
  m_header.insert(m_header.end(), frame.cause.begin(), frame.cause.begin() + static_cast<std::ptrdiff_t>(causeLength));
  const std::uint64_t size = m_header.size() + frame.bytes.size();
  // A frame larger than the whole ring is dropped and counted, and this is still a success.
  if (size > m_capacity) {
    ++m_dropped;
    return true;
  }
  std::uint64_t at = m_end;
  // A frame never wraps: one that does not fit before the ring's end starts the next lap.
  if (at % m_capacity + size > m_capacity) at += m_capacity - at % m_capacity;
  // The new frame covers ring bytes from the previous lap. With at 1000 and size 100, the frames
  // starting before position 100 are dropped.
  if (at + size > m_capacity) DropOverwritten(at + size - m_capacity);
  while (m_index.size() >= m_maxFrames) {
    m_index.pop_front();
    ++m_dropped;
  }
  // The write goes at file offset at % capacity. On failure the error is kept and the frame is
  // counted as not kept.
  if (!WriteAt(m_fd, m_header, frame.bytes, at % m_capacity)) {
    ++m_notKept;
    return Fail("The session recording stopped: cannot write " + m_path + ": " + std::strerror(errno));
  }
  m_index.push_back(at);
  // m_end counts every byte written since the last Clear, including a skipped tail such as
  // 950..1000 in the example above.
  m_end = at + size;
  return true;
}

// Reads back through the file alone. Nothing about a frame's size is kept in memory, so each size
// comes from its own header.
bool SessionSpool::ForEach(const std::function<void(const files::SessionFrame&)>& visit, std::string& error) const {
  std::uint8_t header[kHeaderBytes];
  for (const std::uint64_t start : m_index) {
    std::uint64_t at = start % m_capacity;
    const auto damaged = [&] {
      error = "the recording in " + m_path +
              " cannot be read back: " + (errno != 0 ? std::strerror(errno) : "its contents are damaged");
      return false;
    };
    // errno is cleared so that damaged() can tell a read error from a header that does not add up.
    errno = 0;
    if (!ReadAt(m_fd, header, sizeof header, at)) return damaged();
    const auto length = Get<std::uint32_t>(header + 12);
    const auto ranges = Get<std::uint16_t>(header + 18);
    const auto causeLength = Get<std::uint16_t>(header + 28);
    const std::uint64_t size = kHeaderBytes + std::uint64_t{ranges} * kRangeBytes + causeLength + length;
    // Frames never wrap, so a size that runs past the ring's end can only come from a damaged
    // header.
    if (at + size > m_capacity) return damaged();
    // m_read is reused for every frame, so the visitor's reference holds only until the next frame
    // is read.
    m_read.timeUs = Get<std::int64_t>(header);
    m_read.line = Get<std::uint32_t>(header + 8);
    m_read.received = (header[16] & kFlagReceived) != 0;
    m_read.complete = (header[16] & kFlagComplete) != 0;
    m_read.unframed = (header[16] & kFlagUnframed) != 0;
    m_read.event = (header[16] & kFlagEvent) != 0;
    m_read.lastUs = Get<std::int64_t>(header + 20);
    at += kHeaderBytes;
    m_read.masked.resize(ranges);
    for (files::ByteRange& r : m_read.masked) {
      std::uint8_t range[kRangeBytes];
      if (!ReadAt(m_fd, range, sizeof range, at)) return damaged();
      r.begin = Get<std::uint32_t>(range);
      r.end = Get<std::uint32_t>(range + 4);
      at += kRangeBytes;
    }
    m_read.cause.resize(causeLength);
    if (causeLength > 0 && !ReadAt(m_fd, m_read.cause.data(), causeLength, at)) return damaged();
    at += causeLength;
    m_read.bytes.resize(length);
    if (length > 0 && !ReadAt(m_fd, m_read.bytes.data(), length, at)) return damaged();
    visit(m_read);
  }
  return true;
}

// Setting m_end to 0 makes the next frame start at offset 0. The descriptor stays open, and the
// cleared error lets Append write again.
void SessionSpool::Clear() {
  m_index.clear();
  m_end = 0;
  m_dropped = 0;
  m_notKept = 0;
  m_error.clear();
  // Give the disk back; a descriptor that cannot be truncated is simply written over.
  if (m_fd >= 0) (void)::ftruncate(m_fd, 0);
}

}  // namespace app
