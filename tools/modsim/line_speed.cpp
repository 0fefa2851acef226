// Kept apart: the kernel's termios2 header cannot live beside <termios.h>.
#include "line_speed.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace modsim {

std::uint32_t ReadLineSpeed(int masterFd) {
  struct termios2 tio {};
  if (ioctl(masterFd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}

}  // namespace modsim

#else
#include <termios.h>

namespace modsim {

std::uint32_t ReadLineSpeed(int masterFd) {
  struct termios tio {};
  if (tcgetattr(masterFd, &tio) != 0) return 0;
  return static_cast<std::uint32_t>(cfgetospeed(&tio));  // the rate itself on BSD-style systems
}

}  // namespace modsim
#endif
