#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

// A pseudo-terminal pair for tests: the test plays the module on the master side; the
// code under test opens SlavePath() like a serial device.
class PtyPair {
 public:
  PtyPair();  // fails the current test (ADD_FAILURE) when no pty can be had
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return m_master >= 0; }
  const std::string& SlavePath() const { return m_slavePath; }
  int MasterFd() const { return m_master; }

  // Writes all bytes to the master side (they arrive at the slave as input).
  void Write(std::span<const std::uint8_t> bytes);
  // Reads what the slave side wrote, waiting up to `timeoutMs` for `count` bytes.
  std::vector<std::uint8_t> Read(std::size_t count, int timeoutMs);
  // Closes the master side, as a pulled cable.
  void CloseMaster();

 private:
  int m_master = -1;
  std::string m_slavePath;
};

}  // namespace testsupport
