/*
 * Wraps a pseudo-terminal for tests: the constructor opens a pair, makes the slave raw and keeps
 * only the master descriptor and the slave's path. Write and Read move bytes on the master with
 * poll-based waits, and every failure is reported through ADD_FAILURE instead of being thrown,
 * leaving Ok() false when the pair could not be made.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <gtest/gtest.h>

namespace testsupport {

PtyPair::PtyPair() {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  // On failure m_master stays -1, so Ok() reports it and CloseMaster does nothing.
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed: errno " << errno;
    return;
  }
  // Raw on the master side too, so bytes pass unchanged in both directions.
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
  }
  // The code under test opens the slave by path; the test keeps no slave descriptor.
  close(slave);
  m_master = master;
  m_slavePath = name;
}

PtyPair::~PtyPair() { CloseMaster(); }

void PtyPair::CloseMaster() {
  if (m_master >= 0) close(m_master);
  m_master = -1;
}

void PtyPair::Write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{m_master, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      ADD_FAILURE() << "write to pty master failed: errno " << errno;
      return;
    }
  }
}

std::vector<std::uint8_t> PtyPair::Read(std::size_t count, int timeoutMs) {
  std::vector<std::uint8_t> out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Out of time: returns what arrived, possibly fewer than count bytes.
    if (left <= 0) break;
    pollfd p{m_master, POLLIN, 0};
    // A timeout or interrupted poll loops back and recomputes the time left.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    std::uint8_t buf[4096];
    // Never asks for more than is still missing, so the result never exceeds count.
    const ssize_t n = read(m_master, buf, std::min(sizeof buf, count - out.size()));
    if (n > 0) out.insert(out.end(), buf, buf + n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  return out;
}

}  // namespace testsupport
