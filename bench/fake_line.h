/*
 * Written bytes go to the optional callback and are always reported as fully written, while reads
 * always find nothing. WaitForInput blocks on an atomic flag until Wake sets it, then clears it,
 * so each Wake releases one wait, even if it came first.
 */
#pragma once

// A serial line for benchmarks: every write is taken at once and handed to a callback;
// nothing is ever received.

#include <atomic>
#include <functional>
#include <span>
#include <string>

#include "serial/serial_backend.h"

namespace benchsupport {

class FakeLine final : public serial::SerialBackend {
 public:
  explicit FakeLine(std::function<void(std::span<const std::uint8_t>)> onWrite = {}) : m_onWrite(std::move(onWrite)) {}
  bool Open(const std::string&) override { return true; }
  bool RaiseRts() override { return true; }
  bool Configure(std::uint32_t) override { return true; }
  void Purge() override {}
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    // With no callback given, the bytes are simply dropped.
    if (m_onWrite) m_onWrite(bytes);
    return bytes.size();
  }
  bool PrepareWait() override { return true; }
  serial::WaitResult WaitForInput() override {
    while (!m_woken.load()) m_woken.wait(false);
    m_woken = false;
    return serial::WaitResult::Woken;
  }
  std::size_t BytesWaiting() override { return 0; }
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Wake() override {
    // The flag is set before notifying, so the waiter finds it set when it wakes.
    m_woken = true;
    m_woken.notify_all();
  }
  void Close() override {}

 private:
  std::function<void(std::span<const std::uint8_t>)> m_onWrite;
  std::atomic<bool> m_woken{false};
};

}  // namespace benchsupport
