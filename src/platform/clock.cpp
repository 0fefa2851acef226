/*
 * Real steady-clock time in milliseconds, and a sleep that blocks the calling thread.
 */
#include "platform/clock.h"

#include <thread>

namespace platform {

Millis RealClock::Now() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::Sleep(Millis ms) {
  // Zero or negative waits return at once.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
