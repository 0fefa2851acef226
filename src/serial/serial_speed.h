#pragma once

#include <cstdint>

namespace serial {

// Sets both directions of the open terminal `fd` to `baud` bits per second. Rates that
// have no termios constant (14400) go through the kernel's arbitrary-rate interface
// where there is one. Returns false when the rate cannot be expressed or the driver
// refuses it. The other termios settings are left as they are.
bool SetLineSpeed(int fd, std::uint32_t baud);

// The output speed the driver reports for `fd` in bits per second, 0 when unknown.
std::uint32_t GetLineSpeed(int fd);

}  // namespace serial
