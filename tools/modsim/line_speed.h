#pragma once

#include <cstdint>

namespace modsim {

// The line speed the tool has set on the terminal, read from the master side of the
// pseudo-terminal (which sees the slave's settings). 0 when it cannot be read.
std::uint32_t ReadLineSpeed(int masterFd);

}  // namespace modsim
