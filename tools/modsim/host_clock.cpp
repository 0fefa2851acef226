/*
 * Supplies the simulator's two clocks: a monotonic millisecond count for pacing and time-outs, and
 * the PC's local calendar time as seconds since 1970.
 */
#include "host_clock.h"

#include <chrono>
#include <ctime>

namespace modsim {

std::int64_t SteadyMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t LocalWallSeconds() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &t);
  return static_cast<std::int64_t>(t) - _timezone;
#else
  localtime_r(&t, &local);
  return static_cast<std::int64_t>(t) + local.tm_gmtoff;
#endif
}

}  // namespace modsim
