#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// Milliseconds on a monotonic time line. Only differences are meaningful.
using Millis = std::int64_t;

// The time source of the message loop. Timers, time-outs and Sleep all go through it,
// so tests can replace the passage of time with a ManualClock.
class Clock {
 public:
  virtual ~Clock() = default;

  // Current time in milliseconds. Any thread may call it.
  virtual Millis Now() const = 0;

  // Blocks the calling thread for `ms` milliseconds of this clock's time.
  virtual void Sleep(Millis ms) = 0;

  // True for a clock that moves only when told to (tests): the loop then jumps to the
  // next deadline instead of waiting for it.
  virtual bool IsManual() const = 0;
};

// Steady wall time.
class RealClock final : public Clock {
 public:
  Millis Now() const override;
  void Sleep(Millis ms) override;
  bool IsManual() const override { return false; }
};

// Time that moves only when a test (or Sleep) moves it. Thread-safe reads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Millis start = 0) : m_now(start) {}

  Millis Now() const override { return m_now.load(std::memory_order_acquire); }

  // Advances the time at once instead of blocking.
  void Sleep(Millis ms) override { Advance(ms); }
  bool IsManual() const override { return true; }

  void Advance(Millis ms) { m_now.fetch_add(ms < 0 ? 0 : ms, std::memory_order_acq_rel); }
  void Set(Millis now) { m_now.store(now, std::memory_order_release); }

 private:
  std::atomic<Millis> m_now;
};

}  // namespace platform
