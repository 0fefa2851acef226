#include "serial/port_discovery.h"

#include <algorithm>
#include <string_view>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace serial {

#if defined(__linux__)

namespace {

// A ttyS node exists for every possible UART; only those with hardware behind them
// answer a terminal query.
bool AnswersTermiosQuery(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios tio{};
  const bool ok = tcgetattr(fd, &tio) == 0;
  ::close(fd);
  return ok;
}

// Orders ttyUSB2 before ttyUSB10.
bool NaturalLess(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    std::size_t i = s.size();
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
    return std::pair<std::string, long>(s.substr(0, i), i < s.size() ? std::stol(s.substr(i)) : -1);
  };
  return split(a) < split(b);
}

}  // namespace

std::vector<std::string> DiscoverSerialDevices() {
  std::vector<std::string> found;
  DIR* dir = ::opendir("/dev");
  if (dir == nullptr) return found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    const std::string path = "/dev/" + std::string(name);
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
      found.push_back(path);
    } else if (name.rfind("ttyS", 0) == 0 && name.size() > 4 && AnswersTermiosQuery(path)) {
      found.push_back(path);
    }
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), NaturalLess);
  return found;
}

#else

std::vector<std::string> DiscoverSerialDevices() { return {}; }

#endif

}  // namespace serial
