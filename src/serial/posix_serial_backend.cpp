#include "serial/posix_serial_backend.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#if defined(__linux__)
#include <sys/eventfd.h>
#endif

#include "serial/serial_speed.h"

namespace serial {
namespace {

// Write() gives up when the driver has taken nothing for this long (flow control held
// off forever, a wedged adapter), so the UI thread cannot hang on a dead line.
constexpr int kWriteStallMs = 5000;

#if !defined(__linux__)
bool SetNonBlockingCloexec(int fd) {
  const int fl = fcntl(fd, F_GETFL);
  const int fd_fl = fcntl(fd, F_GETFD);
  return fl >= 0 && fd_fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 &&
         fcntl(fd, F_SETFD, fd_fl | FD_CLOEXEC) == 0;
}
#endif

void WriteWakeToken(int fd) {
  // An eventfd takes an 8-byte counter increment; a pipe takes any bytes, so the same
  // 8 bytes serve both. A full pipe already holds a pending wake, so EAGAIN is fine.
  const std::uint64_t one = 1;
  ssize_t n;
  do {
    n = ::write(fd, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

}  // namespace

bool PosixSerialBackend::Fail() {
  m_lastError = errno != 0 ? errno : EIO;
  return false;
}

bool PosixSerialBackend::Open(const std::string& device) {
  Close();
  m_lastError = 0;
  // Another program's exclusive flag makes this fail with EBUSY (unless we are root).
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail();
  // The lock first: when another holder has the device, we must not touch its
  // exclusive flag. A held lock fails with EWOULDBLOCK.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    Fail();
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_wakeRequested.store(false);
  return true;
}

bool PosixSerialBackend::RaiseRts() {
  if (m_fd < 0) return false;
  int bits = TIOCM_RTS;
  if (ioctl(m_fd, TIOCMBIS, &bits) == 0) return true;
  // A pseudo-terminal (or an adapter without modem lines) has no RTS to raise.
  return errno == ENOTTY || errno == EINVAL || Fail();
}

bool PosixSerialBackend::Configure(std::uint32_t baud) {
  if (m_fd < 0) return false;
  termios tio{};
  if (tcgetattr(m_fd, &tio) != 0) return Fail();
  // Raw bytes both ways. CRTSCTS is deliberately not touched.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // read() returns at once with whatever has arrived; the reader thread waits in poll().
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(m_fd, TCSANOW, &tio) != 0) return Fail();
  errno = 0;
  return SetLineSpeed(m_fd, baud) || Fail();
}

void PosixSerialBackend::Purge() {
  if (m_fd >= 0) tcflush(m_fd, TCIOFLUSH);
}

std::size_t PosixSerialBackend::OutputQueued() {
  int n = 0;
  if (m_fd < 0 || ioctl(m_fd, TIOCOUTQ, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

int PosixSerialBackend::TransmitterEmpty() {
#if defined(TIOCSERGETLSR) && defined(TIOCSER_TEMT)
  unsigned int lsr = 0;
  if (m_fd < 0 || ioctl(m_fd, TIOCSERGETLSR, &lsr) != 0) return -1;
  return (lsr & TIOCSER_TEMT) != 0 ? 1 : 0;
#else
  return -1;
#endif
}

std::size_t PosixSerialBackend::Write(std::span<const std::uint8_t> bytes) {
  if (m_fd < 0) return 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{m_fd, POLLOUT, 0};
      const int r = poll(&p, 1, kWriteStallMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;  // stalled or poll failed
      if ((p.revents & POLLOUT) == 0) break;  // hung up or error
      continue;
    }
    break;
  }
  return done;
}

bool PosixSerialBackend::PrepareWait() {
  CloseWake();
  int readFd = -1;
  int writeFd = -1;
#if defined(__linux__)
  readFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (readFd < 0) return false;
  writeFd = readFd;
#else
  int p[2];
  if (pipe(p) != 0) return false;
  if (!SetNonBlockingCloexec(p[0]) || !SetNonBlockingCloexec(p[1])) {
    ::close(p[0]);
    ::close(p[1]);
    return false;
  }
  readFd = p[0];
  writeFd = p[1];
#endif
  m_wakeRead.store(readFd);
  m_wakeWrite.store(writeFd);
  // A Wake that ran before the descriptor existed found nothing to write to; deliver it
  // now. Both sides use sequentially consistent order (flag before descriptor in Wake,
  // descriptor before flag here), so one of them always sees the other.
  if (m_wakeRequested.exchange(false)) WriteWakeToken(writeFd);
  return true;
}

WaitResult PosixSerialBackend::WaitForInput() {
  if (m_fd < 0) return WaitResult::Error;
  for (;;) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeRead.load(), POLLIN, 0}};
    const int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Error;
    }
    // The wake-up goes first so that Close is not held back by a stream of input.
    if (fds[1].revents & POLLIN) {
      DrainWake();
      return WaitResult::Woken;
    }
    if (fds[1].revents & (POLLERR | POLLNVAL)) return WaitResult::Error;
    const short port = fds[0].revents;
    if (port & POLLNVAL) return WaitResult::Error;
    const bool gone = (port & (POLLHUP | POLLERR)) != 0;
    // A hung-up terminal also reports POLLIN, with reads returning end-of-file (or EIO),
    // so input counts only while the driver really holds bytes.
    if ((port & POLLIN) && (!gone || BytesWaiting() > 0)) return WaitResult::Input;
    if (gone) return WaitResult::Hangup;
  }
}

std::size_t PosixSerialBackend::BytesWaiting() {
  if (m_fd < 0) return 0;
  int n = 0;
  if (ioctl(m_fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

std::size_t PosixSerialBackend::Read(std::span<std::uint8_t> bytes) {
  if (m_fd < 0 || bytes.empty()) return 0;
  ssize_t n;
  do {
    n = ::read(m_fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void PosixSerialBackend::Wake() {
  m_wakeRequested.store(true);
  const int fd = m_wakeWrite.load();
  if (fd >= 0) WriteWakeToken(fd);
}

void PosixSerialBackend::DrainWake() {
  const int fd = m_wakeRead.load();
  if (fd < 0) return;
  std::uint64_t buf[8];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

void PosixSerialBackend::CloseWake() {
  const int readFd = m_wakeRead.exchange(-1);
  const int writeFd = m_wakeWrite.exchange(-1);
  if (readFd >= 0) ::close(readFd);
  if (writeFd >= 0 && writeFd != readFd) ::close(writeFd);
}

void PosixSerialBackend::Close() {
  CloseWake();
  if (m_fd >= 0) {
    // Drop the exclusive flag in case someone else still has the terminal open, so it
    // does not outlive us; closing releases the lock.
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
  }
  m_wakeRequested.store(false);
}

}  // namespace serial

#endif  // !_WIN32
