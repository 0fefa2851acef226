#pragma once

#include <atomic>

#include "serial/serial_backend.h"

namespace serial {

// SerialBackend over a POSIX terminal device (termios). The reader thread waits with
// poll() on the device and on a wake-up descriptor (an eventfd on Linux, a pipe
// elsewhere) that Wake() writes to.
class PosixSerialBackend final : public SerialBackend {
 public:
  PosixSerialBackend() = default;
  PosixSerialBackend(const PosixSerialBackend&) = delete;
  PosixSerialBackend& operator=(const PosixSerialBackend&) = delete;
  ~PosixSerialBackend() override { Close(); }

  // Exclusive: TIOCEXCL keeps other unprivileged openers out, and an flock() makes a
  // second open fail even for root and even within this process.
  bool Open(const std::string& device) override;
  bool RaiseRts() override;
  bool Configure(std::uint32_t baud) override;
  void Purge() override;
  std::size_t Write(std::span<const std::uint8_t> bytes) override;
  bool PrepareWait() override;
  // Input wins over a hangup while the driver still holds bytes; once nothing is left to
  // read, a hung-up line reports Hangup (and keeps doing so on later calls).
  WaitResult WaitForInput() override;
  std::size_t BytesWaiting() override;
  std::size_t Read(std::span<std::uint8_t> bytes) override;
  void Wake() override;
  std::size_t OutputQueued() override;
  int TransmitterEmpty() override;
  void Close() override;
  int LastError() const override { return m_lastError; }

  // The device descriptor, -1 when closed. For diagnostics and tests (reading back the
  // line settings).
  int Fd() const { return m_fd; }

 private:
  void DrainWake();
  void CloseWake();
  // Keeps errno (EIO when a call failed without one) as the last error; returns false.
  bool Fail();

  int m_fd = -1;  // set and cleared on the UI thread while the reader is not running
  int m_lastError = 0;  // UI thread
  // The wake-up descriptors are created by the reader thread (PrepareWait) while another
  // thread may already call Wake, hence atomics. With an eventfd both are the same.
  std::atomic<int> m_wakeRead{-1};
  std::atomic<int> m_wakeWrite{-1};
  // Set by every Wake; a Wake that comes before PrepareWait is delivered by PrepareWait.
  std::atomic<bool> m_wakeRequested{false};
};

}  // namespace serial
