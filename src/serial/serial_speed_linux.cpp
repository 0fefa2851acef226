// Line speed setting. On Linux this uses termios2 from <asm/termbits.h>, whose struct
// termios clashes with the C library's <termios.h>; that is why it lives in a file of its
// own that includes nothing else termios-related.
#include "serial/serial_speed.h"

#if defined(__linux__)

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial {
namespace {

struct RateCode {
  std::uint32_t baud;
  unsigned code;
};

// Rates with a classic constant keep it, so tools that only know the constants read the
// setting back correctly; anything else is set as an exact number with BOTHER.
constexpr RateCode kRateCodes[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

bool SetLineSpeed(int fd, std::uint32_t baud) {
  // 0 would mean B0, which drops the modem lines instead of setting a speed.
  if (baud == 0) return false;
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  unsigned code = BOTHER;
  for (const RateCode& r : kRateCodes) {
    if (r.baud == baud) code = r.code;
  }
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD);
  tio.c_cflag |= code | (code << IBSHIFT);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

std::uint32_t GetLineSpeed(int fd) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}

}  // namespace serial

#elif !defined(_WIN32)

#include <termios.h>

namespace serial {
namespace {

#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) || \
    defined(__DragonFly__)
// These systems define speed_t as the rate itself, so any number can be asked for.
constexpr bool kNumericSpeeds = true;
#else
constexpr bool kNumericSpeeds = false;
#endif

struct RateCode {
  std::uint32_t baud;
  speed_t code;
};

constexpr RateCode kRateCodes[] = {
    {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#if defined(B57600)
    {57600, B57600},
#endif
#if defined(B115200)
    {115200, B115200},
#endif
};

}  // namespace

bool SetLineSpeed(int fd, std::uint32_t baud) {
  if (baud == 0) return false;
  speed_t code = 0;
  bool known = false;
  for (const RateCode& r : kRateCodes) {
    if (r.baud == baud) {
      code = r.code;
      known = true;
    }
  }
  if (!known) {
    if (!kNumericSpeeds) return false;
    code = static_cast<speed_t>(baud);
  }
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  if (cfsetispeed(&tio, code) != 0 || cfsetospeed(&tio, code) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::uint32_t GetLineSpeed(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return 0;
  const speed_t code = cfgetospeed(&tio);
  for (const RateCode& r : kRateCodes) {
    if (r.code == code) return r.baud;
  }
  return kNumericSpeeds ? static_cast<std::uint32_t>(code) : 0;
}

}  // namespace serial

#endif
