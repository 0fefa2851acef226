#pragma once

#include <cstdint>

namespace modsim {

// Milliseconds of the steady clock, the simulator's time for pacing and time-outs.
std::int64_t SteadyMillis();

// The PC's local calendar time in seconds since 1970, as a module clock would keep it.
std::int64_t LocalWallSeconds();

}  // namespace modsim
